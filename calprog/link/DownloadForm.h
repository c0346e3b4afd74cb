#pragma once

#include <QDialog>

namespace qyr::link {

// The download of the ECU's internal log: creating it runs the whole download, then it is
// shown with the outcome. The download is not here yet: it says so.
class TDownloadForm : public QDialog
{
    Q_OBJECT

public:
    explicit TDownloadForm(QWidget* owner);
};

} // namespace qyr::link
