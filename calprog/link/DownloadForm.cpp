#include "DownloadForm.h"

#include "NoticeDialog.h"

namespace qyr::link {

TDownloadForm::TDownloadForm(QWidget* owner) : QDialog(owner)
{
    BuildNoticeDialog(*this, "DownloadForm", "Download log data",
                      "Downloading the ECU's log data is not available in this version.");
}

} // namespace qyr::link
