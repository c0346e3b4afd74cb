// The ECU menu: connecting, sending a calibration, waking and pausing the link, verify, the
// checksum and password commands, the pot box, log download, firmware update, installing a
// definition and the menu's settings.
#include "calprog/shell/EcuMenuCommands.h"
#include "calprog/services/ProgramHosts.h"

#include "calprog/compare/CompareWindows.h"
#include "calprog/files/EcuPasswordFile.h"
#include "calprog/link/BkgndForm.h"
#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/EcuMenu.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/InstallWnd.h"
#include "calprog/shell/LoggingMenuCommands.h"
#include "calprog/shell/ProgramState.h"
#include "calprog/shell/TMainFormLink.h"
#include "calprog/shell/Warnwnd.h"

#include "calprog/link/ConfigPotForm.h"
#include "calprog/link/ConnectForm.h"
#include "calprog/link/ConnectPort.h"
#include "calprog/link/DownloadForm.h"
#include "calprog/link/ISP2Form.h"
#include "calprog/link/ISPForm.h"
#include "calprog/link/PasswordForm.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/link/WakeUpForm.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ModalClose.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace qyr::shell {

namespace {

using qyr::model::BaseKey;
using Image = qyr::model::IniMap<qyr::model::Stdcom>;
namespace RegLayout = qyr::model::RegLayout;
using qyr::os::MsgAnswer;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

// The option whose presence says the ECU takes a password.
constexpr char PasswordOption[] = "ZELKEC1";
constexpr char PasswordRefused[] = "The ECU did not accept the password change.";

void Warn(const std::string& text)
{
    qyr::os::ShowMessage(text, qyr::model::MessageCaption(), MsgIcon::Warning, MsgButtons::Ok);
}

} // namespace

// Opens a status window, runs the connect dialog for sending a calibration, then takes one of
// three ways: block programming, going online, or dropping everything. Dialogs run their own event
// loop, in which the main window can be destroyed, so self is checked before members are used
// again.
void EcuMenuCommands::Upload1Click()
{
    QPointer<QWidget> self(frame_.Window());
    if (!file_.CloseCalibration(true) || !self)
        return;
    // A status window from an earlier connection has to go before a new one is made.
    FreeStatusWindow();
    QPointer<qyr::link::TStatusWnd> status = new qyr::link::TStatusWnd(
        frame_.Window(), state_.Current, state_.Hosts->linkHost, state_.LinkLibrary);
    status->show();
    // Tested only after the status window is up; null here counts as a failed connection.
    if (!qyr::model::CommsForm()) {
        Warn("Failure connecting to ECU");
        delete status.data();
        return;
    }

    auto connectForm = std::make_unique<qyr::link::TConnectForm>(
        frame_.Window(), qyr::link::ConnectOperation::SendCalibration, state_.Current,
        state_.Hosts->linkHost);
    // The dialog is a child of the main window. If that window dies during the modal loop, Qt
    // deletes the dialog too and guard turns null; release() then keeps the unique_ptr from
    // deleting it a second time.
    QPointer<qyr::link::TConnectForm> guard(connectForm.get());
    const int result = ui::ExecModal(*connectForm);
    if (!guard)
        connectForm.release(); // deleted with the main window's children
    if (!self)
        return;

    // connectForm is tested as well because it is null after the release above.
    if (result == ui::mrOk && connectForm && connectForm->BlockTransfer) {
        // The ECU takes this calibration only by programming it as one block.
        connectForm->close();
        FreeStatusWindow();
        // The programming dialog runs only if constructing it turned ready to true. connectForm
        // lives until the method returns, so its TransferImage can still be passed on after
        // close().
        bool ready = false;
        qyr::link::TISPForm isp(frame_.Window(), ready, connectForm->TransferImage);
        if (ready)
            ui::ExecModal(isp);
        return;
    }
    if (result == ui::mrOk) {
        state_.Online = true;
        qyr::model::UpdateUserScalars();
        frame_.BuildViewMenu();
        frame_.EnableFileMenus();
        frame_.LoadDefaultTemplate();
        if (!self)
            return;
        frame_.StartLogResetPulse();
        frame_.CheckInternalLogCodes();
        // The identity may fill its 13 characters without a terminating zero, so strnlen sets the
        // bound: "ABC" followed by a zero gives 3 characters, a full field gives 13.
        frame_.RememberLastEcu(
            std::string(state_.EcuIdentity.data(), strnlen(state_.EcuIdentity.data(), 13)));
        // Only state 0 is raised to 1, and only when the option is found (an index of 0 or more);
        // a state already set is kept.
        if (state_.PasswordState == 0 && state_.FindOption(PasswordOption, true) >= 0)
            frame_.SetPasswordState(1);
        return;
    }

    // Cancelled or failed: nothing stays current.
    FreeStatusWindow();
    // The blink, progress and logging values belong to the calibration being released, so they go
    // back to 0 with it.
    state_.Current.Release();
    state_.ChangedBlink = 0;
    state_.TransferProgress = 0;
    state_.OfflineBlink = 0;
    state_.KeyModeShown = 0;
    state_.AutoMappingCount = 0;
    state_.PcLogging = 0;
}

void EcuMenuCommands::ChecksumClick()
{
    // The link says how the programming ended; a command that is not sent says why here.
    qyr::model::LinkWindow* link = qyr::model::CommsForm();
    if (!link)
        Warn("The ECU is not connected: its calibration checksum cannot be programmed.");
    else if (!link->Program(-1))
        Warn("The ECU is still programming: try Program Checksum again when it has finished.");
}

// Asks for a password, offers to keep it as the default, then writes its bytes and waits for the
// command queue. The password state becomes 2 only after both the writes and the wait succeed.
void EcuMenuCommands::SetPasswordClick()
{
    const qyr::model::Ini<qyr::model::Stdcom>* definition = state_.Current.Definition();
    if (!definition)
        return;
    QPointer<QWidget> self(frame_.Window());
    // Outlives the dialog: the text is copied out before the block ends and the form with its edit
    // field is destroyed.
    std::string typed;
    {
        qyr::link::TPasswordForm form(frame_.Window(), qyr::link::TPasswordForm::Purpose::Set);
        if (ui::ExecModal(form) != ui::mrOk || !self)
            return;
        // The dialog's OK refuses these; a form closed as taken by other means is checked too.
        if (const std::string why = form.Refusal(); !why.empty()) {
            Warn(why + " The password was not set.");
            return;
        }
        typed = ui::FromQString(form.PwdEdit->text());
    }
    // Typed and stored passwords are compared in padded form, so the question about the default
    // appears only when the bytes themselves differ.
    const EcuPasswordFile::Password password = EcuPasswordFile::Padded(typed);
    const EcuPasswordFile::Password stored = EcuPasswordFile().Read();
    if (password != stored &&
        qyr::os::ShowMessage("Do you wish to set this password as the default?", "Default",
                             MsgIcon::Question, MsgButtons::YesNo) == MsgAnswer::Yes) {
        std::string error;
        // Failing to store the default only warns; the password is still written to the ECU below.
        if (!EcuPasswordFile().Write(typed, &error))
            Warn("The password could not be stored as the default: " + error);
    }
    // The definition is fetched again because the calibration may have been closed or replaced
    // while the dialogs were open, which would leave the earlier pointer dangling.
    if (!self || !(definition = state_.Current.Definition()))
        return;

    bool accepted = WritePasswordBytes(*definition, password, qyr::model::WriteRawByte);
    // Accepted writes are not enough: the queue must also finish well. After a refused write there
    // is no wait.
    if (accepted)
        accepted = frame_.WaitForCommandQueue();
    if (!self)
        return;
    if (accepted)
        frame_.SetPasswordState(2);
    else
        Warn(PasswordRefused);
}

// Takes the same path as SetPasswordClick, with the bytes of ClearedPassword in place of typed
// ones and a confirmation first.
void EcuMenuCommands::ClearPasswordClick()
{
    const qyr::model::Ini<qyr::model::Stdcom>* definition = state_.Current.Definition();
    if (!definition)
        return;
    QPointer<QWidget> self(frame_.Window());
    // Read once, so that the question and the closing message speak of the same target even if the
    // connection changes in between.
    const bool online = state_.Online;
    // Without its password the calibration is open to anyone who connects: asked first.
    if (qyr::os::ShowMessage(online ? "Clear the ECU's password? Anyone who connects can then "
                                      "change its calibration."
                                    : "Clear the password in this calibration? Anyone who "
                                      "connects to an ECU holding it can then change it.",
                             qyr::model::MessageCaption(), MsgIcon::Question,
                             MsgButtons::YesNo) != MsgAnswer::Yes ||
        !self || !(definition = state_.Current.Definition()))
        return;
    bool accepted = WritePasswordBytes(*definition, ClearedPassword(), qyr::model::WriteRawByte);
    if (accepted)
        accepted = frame_.WaitForCommandQueue();
    if (!self)
        return;
    if (!accepted) {
        Warn(PasswordRefused);
        return;
    }
    // State 1 is also what a new connection gets when the ECU has the password option; setting a
    // password gives 2.
    frame_.SetPasswordState(1);
    qyr::os::ShowMessage(online ? "The ECU's password was cleared."
                                : "The password was cleared in this calibration.",
                         qyr::model::MessageCaption(), MsgIcon::Information, MsgButtons::Ok);
}

// The status window exists only for the length of the wake-up dialog. Whatever the dialog's
// result, no calibration is loaded and Online is not set here.
void EcuMenuCommands::Wakeup1Click()
{
    QPointer<QWidget> self(frame_.Window());
    if (!file_.CloseCalibration(true) || !self)
        return;
    QPointer<qyr::link::TStatusWnd> status = new qyr::link::TStatusWnd(
        frame_.Window(), state_.Current, state_.Hosts->linkHost, state_.LinkLibrary);
    status->show();
    {
        qyr::link::TWakeUpForm form(frame_.Window(), state_.Hosts->linkHost);
        ui::ExecModal(form);
    }
    // The QPointer is null if the status window has already been deleted, and deleting null does
    // nothing.
    delete status.data();
}

// Without a status window there is no link to pause, and the click does nothing.
void EcuMenuCommands::PauseClick()
{
    if (qyr::link::TStatusWnd* status = qyr::link::StatusWnd())
        status->PauseComms();
}

// The order matters: the PC log is ended first, then the calibration is closed, the ECU log
// downloaded and converted while its definition is still current, the definition freed, and an
// earlier connection made again.
void EcuMenuCommands::DownloadLogDataClick()
{
    QPointer<QWidget> self(frame_.Window());
    if (state_.PcLogging) {
        const MsgAnswer answer = qyr::os::ShowMessage(
            "PC-based logging is currently running - stop and save the log?",
            qyr::model::MessageCaption(), MsgIcon::Question, MsgButtons::YesNoCancel);
        if (answer == MsgAnswer::Cancel || !self)
            return;
        // Yes saves the running log and No cancels it, and either way the download goes on; Cancel
        // leaves the log running and gives up the download.
        if (answer == MsgAnswer::Yes)
            logging_.SaveLogClick();
        else
            logging_.CancelLogClick();
        if (!self)
            return;
    }
    // Noted before the calibration is closed and the download runs, since the status window can no
    // longer answer this afterwards.
    const bool wasConnected = qyr::link::StatusWnd() != nullptr;
    if (!file_.CloseCalibration(true) || !self)
        return;
    {
        qyr::link::TDownloadForm form(frame_.Window(), state_.Current, state_.Hosts->linkHost,
                                      state_.LinkLibrary);
        // The downloaded ECU's definition is current: the conversion matches the log's codes
        // against it. A failed download says how it ended, unless the program is quitting (the
        // quit ended it): the notice would only flash as the close takes it down.
        // A quit that came after the log was written leaves it in the program folder.
        if (form.Downloaded()) {
            if (!self || !ui::CloseDeferred(*self))
                logging_.ProcessDump(form.RawLogFile(), form.SourceValues());
        } else if (form.HasOutcome() && self && !ui::CloseDeferred(*self))
            ui::ExecModal(form);
    }
    // The download leaves the program offline with no calibration open; a quit does not
    // connect again.
    if (self)
        qyr::model::FreeDefinitionSlot(qyr::model::CalLoadFlags::Current);
    // Reconnecting waits until the download form is destroyed at the end of the block above.
    if (self && wasConnected && !ui::CloseDeferred(*self))
        AutoConnectClick();
}

// The wizard gets both the current and the compare calibration slots, so the open calibration is
// closed before it starts.
void EcuMenuCommands::InSystemProgrammingClick()
{
    QPointer<QWidget> self(frame_.Window());
    if (!file_.CloseCalibration(true) || !self)
        return;
    qyr::link::TISP2Form wizard(frame_.Window(), state_.Current, state_.Compare,
                                state_.Hosts->linkHost, state_.LinkLibrary);
    ui::ExecModal(wizard);
}

void EcuMenuCommands::SetupPotboxClick()
{
    qyr::link::TConfigPotForm form(frame_.Window(), state_.Current);
    ui::ExecModal(form);
}

// The item already has its new check state, which is stored as it stands. The true argument asks
// for a write; ConnectionPort1Click passes false to read.
void EcuMenuCommands::BkLoadClick()
{
    bool checked = frame_.ItemChecked("BkLoad");
    qyr::model::RegFunc(qyr::model::BaseKey)
        .ReadWriteBool(RegLayout::Defaults, RegLayout::BackgroundRead, true, &checked);
}

void EcuMenuCommands::CheckAllFilesClick()
{
    bool checked = frame_.ItemChecked("CheckAllFiles");
    qyr::model::RegFunc(qyr::model::BaseKey)
        .ReadWriteBool(RegLayout::Defaults, RegLayout::CheckAllFiles, true, &checked);
}

// The rate setting is kept twice: in the state for the running program and in the registry for
// later runs.
void EcuMenuCommands::AutoBaudMenuClick()
{
    state_.AutoBaud = frame_.ItemChecked("AutoBaudMenu");
    bool autoBaud = state_.AutoBaud;
    qyr::model::RegFunc(qyr::model::BaseKey)
        .ReadWriteBool(RegLayout::Connect, RegLayout::AutoBaudRate, true, &autoBaud);
}

// One handler serves all rate items, so the rate comes from the Tag property of the item that was
// clicked. With no such item the rate stays as it is.
void EcuMenuCommands::N9600Click()
{
    const QAction* item = frame_.TriggeredItem();
    if (!item)
        return;
    frame_.SetBaudRate(item->property("Tag").toInt());
}

// Closes the calibration, opens a status window, shows the warning if wanted and runs the connect
// dialog. Success brings the menus, template and password state up to date; cancelling at either
// dialog frees the status window again.
void EcuMenuCommands::AutoConnectClick()
{
    if (!file_.CloseCalibration(true))
        return;
    QPointer<QWidget> self(frame_.Window());
    (new qyr::link::TStatusWnd(frame_.Window(), state_.Current, state_.Hosts->linkHost,
                               state_.LinkLibrary))
        ->show();
    if (!qyr::model::CommsForm()) {
        Warn("Failure connecting to ECU");
        FreeStatusWindow();
        return;
    }
    // Only mrCancel gives up the connection; another result goes on to the connect dialog.
    // Starting from mrCancel keeps an unanswered warning from counting as consent.
    if (TWarnForm::WarningWanted()) {
        int result = ui::mrCancel;
        {
            TWarnForm warning(frame_.Window());
            result = ui::ExecModal(warning);
        }
        if (!self)
            return;
        if (result == ui::mrCancel) {
            FreeStatusWindow();
            return;
        }
    }
    int result = ui::mrCancel;
    {
        qyr::link::TConnectForm connect(frame_.Window(), qyr::link::ConnectOperation::Connect,
                                        state_.Current, state_.Hosts->linkHost);
        result = ui::ExecModal(connect);
    }
    if (!self)
        return;
    if (result == ui::mrOk) {
        state_.Online = true;
        frame_.BuildViewMenu();
        frame_.RefreshOutputNames();
        if (link::BkgndForm()) {
            // The rest follows when the background load ends.
            frame_.LoadDefaultTemplate();
        } else {
            qyr::model::UpdateUserScalars();
            frame_.LoadDefaultTemplate();
            frame_.EnableFileMenus();
            frame_.CheckInternalLogCodes();
        }
        // Sets the current rate once more now that the link is up; a USB link skips this.
        if (!state_.UseUsb)
            frame_.SetBaudRate(frame_.GetBaudRate());
        frame_.RememberLastEcu(state_.EcuIdentityText());
        if (state_.PasswordState == 0 && state_.FindOption(PasswordOption, true) >= 0)
            frame_.SetPasswordState(1);
    } else if (result == ui::mrCancel) {
        // The status window was given a reference to state_.Current, so it goes before the
        // calibration is released, as in Upload1Click.
        FreeStatusWindow();
        state_.Current.Release();
        frame_.ResetStatusIndicators();
    }
}

// Does nothing while a background form exists, so two background reads never run at once, or when
// there is no image to verify against.
void EcuMenuCommands::VerifyClick()
{
    if (link::BkgndForm() || !state_.Current.Image())
        return;
    // The image for the read-back is built from the current one and replaces that of an earlier
    // verify. It must exist before the background form starts.
    state_.VerifyImage = std::make_unique<Image>(state_.Current.Image());
    new link::TBkgndForm(1, frame_.Window(), state_.Current, state_.Hosts->linkHost);
}

void EcuMenuCommands::InstallClick()
{
    TInstallForm form(state_.Hosts->dialogs, frame_.Window());
    ui::ExecModal(form);
}

void EcuMenuCommands::ConnectionPort1Click()
{
    qyr::model::RegFunc registry(BaseKey);
    int useUsb = 0;
    registry.ReadWriteInteger(RegLayout::Connect, RegLayout::UseUSB, false, &useUsb);
    // Stays unset when no port is stored, which differs from a stored text that names none: unset
    // opens the dialog at 1, "COM3" at 3, other text at 0.
    std::optional<std::string> port;
    if (std::string text;
        registry.ReadWriteString(RegLayout::Connect, RegLayout::Port, false, &text))
        port = text;
    qyr::link::TConnectPortForm form(frame_.Window());
    form.ShowSelection(PortForDialog(port), useUsb != 0);
    QPointer<QWidget> self(frame_.Window());
    // USB is passed on as port 0, so a single number carries both choices.
    if (ui::ExecModal(form) == ui::mrOk && self)
        frame_.SetConnectionPort(form.UsbSelected() ? 0 : form.SelectedPort());
}

} // namespace qyr::shell
