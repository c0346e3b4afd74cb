#pragma once

#include <QDialog>

namespace qyr::link {

// The pot-box set-up, shown modally. Its settings are not here yet: it says so.
class TConfigPotForm : public QDialog
{
    Q_OBJECT

public:
    explicit TConfigPotForm(QWidget* owner);
};

} // namespace qyr::link
