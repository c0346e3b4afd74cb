#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace qyr::link {

// "Access": the ECU password as the user types it. It opens empty: the stored password is
// never shown.
class TPasswordForm : public QDialog
{
    Q_OBJECT

public:
    explicit TPasswordForm(QWidget* owner);

    QLineEdit* PwdEdit = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
};

} // namespace qyr::link
