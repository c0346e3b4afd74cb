// The ECU menu: sending a calibration, waking and pausing the link, the checksum and password
// commands, firmware update, log download and the menu's settings.
#include "TMainForm.h"

#include "EcuMenu.h"
#include "FileMenuCommands.h"
#include "LoggingMenuCommands.h"
#include "ViewWindows.h"
#include "compare/TDifferenceForm.h"
#include "files/EcuPasswordFile.h"

#include "link/ConfigPotForm.h"
#include "link/ConnectForm.h"
#include "link/DownloadForm.h"
#include "link/ISP2Form.h"
#include "link/ISPForm.h"
#include "link/PasswordForm.h"
#include "link/StatusWnd.h"
#include "link/WakeUpForm.h"
#include "model/CalibrationFile.h"
#include "model/Ini.h"
#include "model/IniMap.h"
#include "model/MainFormServices.h"
#include "model/RegFunc.h"
#include "model/UserScalarSettings.h"
#include "model/WriteServices.h"
#include "os/MessageBox.h"
#include "ui/Dialogs.h"
#include "ui/Text.h"

#include <QAction>
#include <QActionGroup>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qyr::shell {

namespace {

namespace RegLayout = qyr::model::RegLayout;
using qyr::os::MsgAnswer;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

// The option whose presence says the ECU takes a password.
constexpr char PasswordOption[] = "ZELKEC1";
constexpr char PasswordRefused[] = "The ECU did not accept the password change.";

// Closes and frees the link status window, and with it the link, when one is open.
void FreeStatusWindow()
{
    delete qyr::link::StatusWnd();
}

void Warn(const std::string& text)
{
    qyr::os::ShowMessage(text, qyr::model::MessageCaption(), MsgIcon::Warning, MsgButtons::Ok);
}

} // namespace

void TMainForm::Upload1Click()
{
    QPointer<TMainForm> self(this);
    if (!file_->CloseCalibration(true) || !self)
        return;
    FreeStatusWindow();
    QPointer<qyr::link::TStatusWnd> status =
        new qyr::link::TStatusWnd(this, qyr::model::CurrentCalibration(), LinkLibrary);
    status->show();
    if (!qyr::model::CommsForm()) {
        Warn("Failure connecting to ECU");
        delete status.data();
        return;
    }

    auto connectForm = std::make_unique<qyr::link::TConnectForm>(
        this, qyr::link::ConnectOperation::SendCalibration, qyr::model::CurrentCalibration());
    QPointer<qyr::link::TConnectForm> guard(connectForm.get());
    const int result = ui::ExecModal(*connectForm);
    if (!guard)
        connectForm.release(); // deleted with the main window's children
    if (!self)
        return;

    if (result == ui::mrOk && connectForm && connectForm->BlockTransfer) {
        // The ECU takes this calibration only by programming it as one block.
        connectForm->close();
        FreeStatusWindow();
        bool ready = false;
        qyr::link::TISPForm isp(this, ready, connectForm->TransferImage);
        if (ready)
            ui::ExecModal(isp);
        return;
    }
    if (result == ui::mrOk) {
        Online = true;
        qyr::model::UpdateUserScalars();
        BuildViewMenu();
        EnableFileMenus();
        LoadDefaultTemplate();
        if (!self)
            return;
        StartLogResetPulse();
        CheckInternalLogCodes();
        RememberLastEcu(std::string(EcuIdentity.data(), strnlen(EcuIdentity.data(), 13)));
        if (PasswordState == 0 && FindOption(PasswordOption, true) >= 0)
            SetPasswordState(1);
        return;
    }

    // Cancelled or failed: nothing stays current.
    FreeStatusWindow();
    qyr::model::ReleaseCurrentCalibration();
    ChangedBlink = 0;
    TransferProgress = 0;
    OfflineBlink = 0;
    KeyModeShown = 0;
    AutoMappingCount = 0;
    PcLogging = 0;
}

void TMainForm::ChecksumClick()
{
    if (qyr::model::LinkWindow* link = qyr::model::CommsForm())
        link->Program(-1);
}

void TMainForm::SetPasswordClick()
{
    const qyr::model::Ini<qyr::model::Stdcom>* definition = qyr::model::CurrentIni();
    if (!definition)
        return;
    QPointer<TMainForm> self(this);
    std::string typed;
    {
        qyr::link::TPasswordForm form(this);
        if (ui::ExecModal(form) != ui::mrOk || !self)
            return;
        typed = ui::FromQString(form.PwdEdit->text());
    }
    const EcuPasswordFile::Password password = EcuPasswordFile::Padded(typed);
    EcuPasswordFile::Password stored;
    GetDefaultPassword(stored.data());
    if (password != stored &&
        qyr::os::ShowMessage("Do you wish to set this password as the default?", "Default",
                             MsgIcon::Question, MsgButtons::YesNo) == MsgAnswer::Yes) {
        std::string error;
        if (!EcuPasswordFile().Write(typed, &error))
            Warn("The password could not be stored as the default: " + error);
    }
    if (!self || !(definition = qyr::model::CurrentIni()))
        return;

    bool accepted = WritePasswordBytes(*definition, password, qyr::model::WriteRawByte);
    if (accepted)
        accepted = WaitForCommandQueue();
    if (!self)
        return;
    if (accepted)
        SetPasswordState(2);
    else
        Warn(PasswordRefused);
}

void TMainForm::ClearPasswordClick()
{
    const qyr::model::Ini<qyr::model::Stdcom>* definition = qyr::model::CurrentIni();
    if (!definition)
        return;
    QPointer<TMainForm> self(this);
    bool accepted = WritePasswordBytes(*definition, ClearedPassword(), qyr::model::WriteRawByte);
    if (accepted)
        accepted = WaitForCommandQueue();
    if (!self)
        return;
    if (accepted)
        SetPasswordState(1);
    else
        Warn(PasswordRefused);
}

void TMainForm::GetDefaultPassword(char* password) const
{
    const EcuPasswordFile::Password stored = EcuPasswordFile().Read();
    std::copy(stored.begin(), stored.end(), password);
}

void TMainForm::Wakeup1Click()
{
    QPointer<TMainForm> self(this);
    if (!file_->CloseCalibration(true) || !self)
        return;
    QPointer<qyr::link::TStatusWnd> status =
        new qyr::link::TStatusWnd(this, qyr::model::CurrentCalibration(), LinkLibrary);
    status->show();
    {
        qyr::link::TWakeUpForm form(this);
        ui::ExecModal(form);
    }
    delete status.data();
}

void TMainForm::PauseClick()
{
    if (qyr::link::TStatusWnd* status = qyr::link::StatusWnd())
        status->PauseComms();
}

void TMainForm::DownloadLogDataClick()
{
    QPointer<TMainForm> self(this);
    if (PcLogging) {
        const MsgAnswer answer = qyr::os::ShowMessage(
            "PC-based logging is currently running - stop and save the log?",
            qyr::model::MessageCaption(), MsgIcon::Question, MsgButtons::YesNoCancel);
        if (answer == MsgAnswer::Cancel || !self)
            return;
        if (answer == MsgAnswer::Yes)
            logging_->SaveLogClick();
        else
            logging_->CancelLogClick();
        if (!self)
            return;
    }
    const bool wasConnected = qyr::link::StatusWnd() != nullptr;
    if (!file_->CloseCalibration(true) || !self)
        return;
    {
        qyr::link::TDownloadForm form(this, qyr::model::CurrentCalibration(), LinkLibrary);
        // The downloaded ECU's definition is current: the conversion matches the log's codes
        // against it. A failed download says how it ended.
        if (form.Downloaded())
            logging_->ProcessDump(form.RawLogFile(), form.SourceValues());
        else if (form.HasOutcome())
            ui::ExecModal(form);
    }
    // The download leaves the program offline with no calibration open.
    if (self)
        qyr::model::FreeDefinitionSlot(qyr::model::CalLoadFlags::Current);
    if (self && wasConnected)
        AutoConnectClick();
}

void TMainForm::InSystemProgrammingClick()
{
    QPointer<TMainForm> self(this);
    if (!file_->CloseCalibration(true) || !self)
        return;
    qyr::link::TISP2Form wizard(this, qyr::model::CurrentCalibration(), LinkLibrary);
    ui::ExecModal(wizard);
}

void TMainForm::SetupPotboxClick()
{
    qyr::link::TConfigPotForm form(this, qyr::model::CurrentCalibration());
    ui::ExecModal(form);
}

void TMainForm::ShowVerifyDifferences()
{
    std::unique_ptr<qyr::model::IniMap<qyr::model::Stdcom>> image(VerifyImage);
    VerifyImage = nullptr;
    auto* form = new compare::TDifferenceForm(std::move(image), this);
    // Nothing differing, the window has said so and closed.
    if (form->IsShowing())
        ShowInWorkArea(form);
}

// Checkable items have their new check state when their handlers run.
void TMainForm::BkLoadClick()
{
    bool checked = Item("BkLoad")->isChecked();
    qyr::model::RegFunc(qyr::model::BaseKey)
        .ReadWriteBool(RegLayout::Defaults, RegLayout::BackgroundRead, true, &checked);
}

void TMainForm::CheckAllFilesClick()
{
    bool checked = Item("CheckAllFiles")->isChecked();
    qyr::model::RegFunc(qyr::model::BaseKey)
        .ReadWriteBool(RegLayout::Defaults, RegLayout::CheckAllFiles, true, &checked);
}

bool TMainForm::CheckAllFilesEnabled() const
{
    bool enabled = false;
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    if (!registry.ReadWriteBool(RegLayout::Defaults, RegLayout::CheckAllFiles, false, &enabled))
        return false;
    return enabled;
}

void TMainForm::RememberLastEcu(const std::string& identity)
{
    std::string text = identity;
    qyr::model::RegFunc(qyr::model::BaseKey)
        .ReadWriteString(RegLayout::Defaults, RegLayout::LastECU, true, &text);
}

void TMainForm::AutoBaudMenuClick()
{
    AutoBaud = Item("AutoBaudMenu")->isChecked();
    bool autoBaud = AutoBaud;
    qyr::model::RegFunc(qyr::model::BaseKey)
        .ReadWriteBool(RegLayout::Connect, RegLayout::AutoBaudRate, true, &autoBaud);
}

void TMainForm::N9600Click()
{
    // Every rate item runs this; the item clicked carries its rate.
    const auto* item = qobject_cast<const QAction*>(sender());
    if (!item)
        return;
    SetBaudRate(item->property("Tag").toInt());
}

int TMainForm::GetBaudRate()
{
    qyr::link::TStatusWnd* status = qyr::link::StatusWnd();
    if (Online && status && status->LibraryLoaded())
        return status->GetBaudRate();
    return 9600;
}

} // namespace qyr::shell
