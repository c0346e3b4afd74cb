/*
 * Runs a whole log download inside the constructor: it holds the status window, lets a modal
 * TConnectForm do the transfer and then builds itself as a notice of the outcome. When the caller
 * shows this dialog, the download is already over.
 */
#include "calprog/link/DownloadForm.h"

#include "calprog/link/ConnectForm.h"
#include "calprog/link/LinkServices.h"
#include "calprog/link/NoticeDialog.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/MessageCaption.h"
#include "calprog/model/Views.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"

#include <QLabel>

namespace qyr::link {

TDownloadForm::TDownloadForm(QWidget* owner, model::CalibrationRef calibration,
                             MainWindowServices* main, std::string library)
    : QDialog(owner), calibration_(calibration)
{
    StatusWindowHold status(owner, calibration_, main, std::move(library));
    if (!model::CommsForm()) {
        os::ShowMessage("Failure connecting to ECU", model::MessageCaption(), os::MsgIcon::Warning,
                        os::MsgButtons::Ok);
        status.Close();
        BuildNoticeDialog(*this, "DownloadForm", "Downloading...", "No log data was downloaded.");
        return;
    }
    // The file name is appended directly, so ProgramFolder must end with a separator. Without a
    // main window the name is relative to the current directory.
    const std::string folder = main ? main->ProgramFolder() : std::string();
    rawLogFile_ = folder + "QyrRawLog.bin";
    int result = ui::mrCancel;
    {
        TConnectForm connect(ConnectOperation::DownloadLog, owner, calibration_, main,
                             &sourceValues_, rawLogFile_);
        result = ui::ExecModal(connect);
    }
    // The inner block has destroyed the connect dialog by now, so it is gone before the status
    // window is closed.
    status.Close();
    downloaded_ = result == ui::mrOk;
    hasOutcome_ = true;
    BuildNoticeDialog(*this, "DownloadForm", "Downloading...",
                      downloaded_ ? "The ECU's log data was saved in " + rawLogFile_ + "."
                                  : "No log data was downloaded.");
    // The label exists only after BuildNoticeDialog, so it is looked up last.
    MessageLabel = findChild<QLabel*>("InfoLabel");
}

} // namespace qyr::link
