#include "DownloadForm.h"

#include "ConnectForm.h"
#include "LinkServices.h"
#include "NoticeDialog.h"
#include "StatusWnd.h"

#include "model/ProgramServices.h"
#include "model/Views.h"
#include "os/MessageBox.h"
#include "ui/Dialogs.h"

#include <QLabel>

namespace qyr::link {

TDownloadForm::TDownloadForm(QWidget* owner, model::CalibrationRef calibration, std::string library)
    : QDialog(owner), calibration_(calibration)
{
    StatusWindowHold status(owner, calibration_, std::move(library));
    if (!model::CommsForm()) {
        os::ShowMessage("Failure connecting to ECU", model::Services().messageCaption,
                        os::MsgIcon::Warning, os::MsgButtons::Ok);
        status.Close();
        BuildNoticeDialog(*this, "DownloadForm", "Downloading...", "No log data was downloaded.");
        return;
    }
    const std::string folder =
        model::Services().linkHost ? model::Services().linkHost->ProgramFolder() : std::string();
    rawLogFile_ = folder + "QyrRawLog.bin";
    int result = ui::mrCancel;
    {
        TConnectForm connect(ConnectOperation::DownloadLog, owner, calibration_, &sourceValues_,
                             rawLogFile_);
        result = ui::ExecModal(connect);
    }
    status.Close();
    downloaded_ = result == ui::mrOk;
    hasOutcome_ = true;
    BuildNoticeDialog(*this, "DownloadForm", "Downloading...",
                      downloaded_ ? "The ECU's log data was saved in " + rawLogFile_ + "."
                                  : "No log data was downloaded.");
    MessageLabel = findChild<QLabel*>("InfoLabel");
}

} // namespace qyr::link
