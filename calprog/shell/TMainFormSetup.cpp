// The ECU Setup menu: the set-up chain that brings a new ECU into service over one or more
// runs of the program, the throttle range, ignition, outputs and units commands, the injector
// and coil option windows, the Log Reset pulse and the check of the internal-log codes.
#include "calprog/services/WindowContexts.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/files/InstalledEcus.h"
#include "calprog/setup/TParamForm.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/InstallWnd.h"
#include "calprog/shell/SetupChain.h"
#include "calprog/shell/SetupMenuCommands.h"
#include "calprog/shell/SetupWindows.h"
#include "calprog/shell/USSetup.h"

#include "calprog/link/ConnectForm.h"
#include "calprog/link/ISPForm.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/WriteServices.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QPointer>

#include <cmath>
#include <exception>
#include <memory>

namespace qyr::shell {

// The program's own files this code reads and writes.
using namespace files;

namespace {

using qyr::model::Stdcom;
namespace RegLayout = qyr::model::RegLayout;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

void Box(const std::string& text, MsgIcon icon)
{
    qyr::os::ShowMessage(text, qyr::model::MessageCaption(), icon, MsgButtons::Ok);
}

// The chain's pending steps, each a value of the Startup key. A value of the wrong kind counts
// as absent; the store's failures are silent.
class StartupValues
{
public:
    StartupValues() : registry_(qyr::model::BaseKey) {}

    // Returns whether the value is present, while value receives its content. The chain tests
    // presence, so a step stored as false is still pending.
    bool ReadBool(const char* name, bool& value)
    {
        return registry_.ReadWriteBool(RegLayout::Startup, name, false, &value);
    }
    bool ReadText(const char* name, std::string& value)
    {
        return registry_.ReadWriteString(RegLayout::Startup, name, false, &value);
    }
    void WriteBool(const char* name, bool value)
    {
        try {
            registry_.ReadWriteBool(RegLayout::Startup, name, true, &value);
        } catch (const std::exception&) {
        }
    }
    // The text is taken by value because the store call wants a pointer to a string it may change,
    // for reading and writing alike.
    void WriteText(const char* name, std::string value)
    {
        try {
            registry_.ReadWriteString(RegLayout::Startup, name, true, &value);
        } catch (const std::exception&) {
        }
    }
    void Delete(const char* name)
    {
        try {
            registry_.DeleteValue(RegLayout::Startup, name);
        } catch (const std::exception&) {
        }
    }

private:
    qyr::model::RegFunc registry_;
};

void FreeStatusWindow()
{
    // Deleting null does nothing, so callers need not check whether a status window is open.
    delete qyr::link::StatusWnd();
}

std::string StandardFolder(int kind, const ProgramState& state)
{
    // The program's shared object answers when there is one; otherwise a temporary one is built on
    // the program directory just for this question.
    if (state.Hosts->general)
        return state.Hosts->general->GetFolder(kind);
    return General(state.ProgramDirectory).GetFolder(kind);
}

// The code a live parameter's read command asks the ECU for, flag byte high.
uint16_t LogCodeOf(const qyr::model::Param<Stdcom>& param)
{
    // Zeroed first, so a byte that ReadCommand leaves alone counts as 0. Only the first two bytes
    // matter: 0x01 and 0x2C give 0x012C, that is 300.
    uint8_t command[4] = {};
    param.ReadCommand(command);
    return uint16_t((command[0] << 8) | command[1]);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The set-up chain.

bool TMainForm::RunSetupChain()
{
    // Runs the first pending step in the fixed order wizard, firmware, calibration, throttle,
    // ignition. The step methods call back here after removing their own value, which is how one
    // start can work through several steps. The result is true for the first three, the stored
    // flag for the last two, and false when nothing is pending.
    StartupValues startup;
    bool flag = false;
    std::string file;
    if (startup.ReadBool(RegLayout::RunWizard, flag)) {
        RunWizardStep();
        return true;
    }
    if (startup.ReadText(RegLayout::AutoISP, file)) {
        RunFirmwareStep(file);
        return true;
    }
    if (startup.ReadText(RegLayout::AutoCal, file)) {
        RunCalibrationStep(file);
        return true;
    }
    QPointer<TMainForm> self(this);
    if (startup.ReadBool(RegLayout::SetTPS, flag)) {
        // Removed before the window opens, unlike the firmware and calibration steps, so closing
        // the program during this step does not bring it back. The nested call below also relies
        // on it being gone.
        startup.Delete(RegLayout::SetTPS);
        // An ECU with no throttle range at all has no step here; one that names only part of
        // it still hears from Set Throttle Range what its definition lacks.
        if (setup_->HasThrottleRange())
            setup_->SetThrottleClick();
        // Goes on to the ignition step. The nested result is dropped: the caller gets this step's
        // own flag, held in a local that outlives the main window.
        if (self)
            RunSetupChain();
        return flag;
    }
    if (startup.ReadBool(RegLayout::SetIgn, flag)) {
        startup.Delete(RegLayout::SetIgn);
        setup_->SetIgnClick();
        return flag;
    }
    return false;
}

void TMainForm::RunWizardStep()
{
    QPointer<TMainForm> self(this);
    int result = ui::mrCancel;
    // The paths are copied out because the wizard is destroyed at the end of the block, before any
    // message box or later step opens.
    std::string paths[3];
    {
        TConfigWizard wizard(this, state_.Hosts->linkHost);
        result = ui::ExecModal(wizard);
        paths[0] = wizard.DefinitionPath;
        paths[1] = wizard.FirmwarePath;
        paths[2] = wizard.CalibrationPath;
    }
    if (!self)
        return;
    StartupValues startup;
    // Removed whatever the answer was, so a cancelled wizard does not return at the next start. If
    // it stayed, the RunSetupChain call at the end would open the wizard again instead of reaching
    // the firmware.
    startup.Delete(RegLayout::RunWizard);
    if (result != ui::mrOk)
        return;

    // Each file goes into its standard folder by its own name, never beside the program,
    // whose files a wizard entry could otherwise replace.
    auto copy = [&](const std::string& path, const WizardFileKind& kind) {
        std::optional<std::string> copied =
            CopyWizardFile(path, kind.extension, StandardFolder(kind.folderKind, state_));
        if (!copied)
            Box(CouldNotFindText(path, state_.MakerText), MsgIcon::Error);
        return copied;
    };
    const std::optional<std::string> definition = copy(paths[0], WizardDefinition);
    // Without its definition the ECU could not be worked with: nothing is programmed.
    if (!definition || !InstallDefinitionFile(*definition) || !self)
        return;
    // Without firmware no later step is recorded, but the definition installed above stays
    // installed.
    const std::optional<std::string> firmware = copy(paths[1], WizardFirmware);
    if (!firmware)
        return;
    // All remaining steps are recorded before the first of them runs, so closing the program part
    // way leaves the rest for a later start. A calibration that could not be copied only leaves
    // out its own step.
    startup.WriteText(RegLayout::AutoISP, *firmware);
    if (const std::optional<std::string> calibration = copy(paths[2], WizardCalibration))
        startup.WriteText(RegLayout::AutoCal, *calibration);
    startup.WriteBool(RegLayout::SetTPS, true);
    startup.WriteBool(RegLayout::SetIgn, true);
    RunSetupChain();
}

void TMainForm::RunFirmwareStep(const std::string& file)
{
    QPointer<TMainForm> self(this);
    Box("About to In System Program ECU. Make sure ECU is powered and connected to your computer",
        MsgIcon::Information);
    if (!self)
        return;
    // The form's constructor sets this; the dialog is run only if it comes back true.
    bool ready = false;
    {
        qyr::link::TISPForm isp(this, state_.Hosts->linkHost, nullptr, nullptr, ready, false, false,
                                file);
        if (ready)
            ui::ExecModal(isp);
    }
    if (!self)
        return;
    StartupValues startup;
    // The step is spent once the form has been tried, whatever the dialog returned. Closing the
    // program at the message or in the dialog leaves it pending.
    startup.Delete(RegLayout::AutoISP);
    if (!ready) {
        // The chain stops here; the throttle and ignition steps stay for a later start.
        startup.Delete(RegLayout::AutoCal);
        return;
    }
    RunSetupChain();
}

void TMainForm::RunCalibrationStep(const std::string& file)
{
    QPointer<TMainForm> self(this);
    Box("Base calibration will now be loaded into ECU.", MsgIcon::Information);
    // Both the message and the closing of the old calibration can let the main window go, hence
    // the two checks of self. A refused close also ends here.
    if (!self || !file_->CloseCalibration(true) || !self)
        return; // the step stays pending
    FreeStatusWindow();
    QPointer<qyr::link::TStatusWnd> status =
        new qyr::link::TStatusWnd(this, state_.Current, state_.Hosts->linkHost, state_.LinkLibrary);
    status->show();
    // The link window should exist once the status window has been made and shown; null means that
    // no connection came up.
    if (!qyr::model::CommsForm()) {
        Box("Failure connecting to ECU", MsgIcon::Warning);
        // The guarded pointer has turned null if the window went away while the message was open,
        // and the delete then does nothing.
        delete status.data();
        return; // the step stays pending: the next offline start tries again
    }

    int result = ui::mrCancel;
    {
        auto connectForm = std::make_unique<qyr::link::TConnectForm>(
            this, qyr::link::ConnectOperation::SendCalibration, state_.Current,
            state_.Hosts->linkHost, file);
        QPointer<qyr::link::TConnectForm> guard(connectForm.get());
        result = ui::ExecModal(*connectForm);
        if (!guard)
            connectForm.release(); // deleted with the main window's children
    }
    if (!self)
        return;
    if (result == ui::mrOk) {
        state_.Online = true;
        BuildViewMenu();
        EnableFileMenus();
        LoadDefaultTemplate();
    } else {
        // Any other answer takes down the status window and lets go of the calibration, so the
        // program is not left half connected.
        FreeStatusWindow();
        state_.Current.Release();
    }
    // Removed after success and failure alike, so the chain moves on to the throttle step and does
    // not ask for this calibration again.
    StartupValues().Delete(RegLayout::AutoCal);
    RunSetupChain();
}

bool TMainForm::InstallDefinitionFile(const std::string& path)
{
    // Type and version come from inside the definition file, not from its name. A file that
    // declares none is not installed.
    const std::optional<DeclaredEcu> ecu = ReadDeclaredEcu(path);
    if (!ecu)
        return false;
    if (!InstallEcuDefinition(ecu->type, ecu->version, path))
        return false;
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    // This key is an extra: with no store, or one that refuses, the definition still counts as
    // installed.
    if (qyr::os::Registry* store = registry.Registry()) {
        try {
            store->OpenKey(registry.Base() + "\\" + RegLayout::Ecu + "\\" + RegLayout::EcuTemplates,
                           true);
        } catch (const std::exception&) {
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The ECU Setup menu's steps that stay with the set-up chain.

void TMainForm::RequestSetupWizard()
{
    // The request goes through the store so that the wizard opens by the same path as at start-up,
    // and stays pending if the program closes while it is open.
    StartupValues().WriteBool(RegLayout::RunWizard, true);
    RunSetupChain();
}

void TMainForm::RefreshOutputNames()
{
    // The window is never shown. It is built only to run its own loading of the names, and is
    // destroyed on return.
    TOPCfgWnd window(this, state_.Current, qyr::services::SetupContextOf(*state_.Hosts));
    window.SetEcuType(state_.EcuType());
    window.BuildOutputList();
    window.LoadOutputNames();
}

QWidget* TMainForm::ShowInjectorOrCoilOptions(int kind)
{
    // Kind 0 is the injector window and kind 3 the coil window; any other kind gives null. A
    // window that is already open is reused.
    QWidget* window = nullptr;
    if (kind == 0)
        window = FuelOpWnd() ? FuelOpWnd()
                             : new TFuelOpWnd(this, state_.Current,
                                              qyr::services::SetupContextOf(*state_.Hosts));
    else if (kind == 3)
        window = IgnOpWnd() ? IgnOpWnd()
                            : new TIgnOpWnd(this, state_.Current,
                                            qyr::services::SetupContextOf(*state_.Hosts));
    if (!window)
        return nullptr;
    // Brings a reused window back from minimised or maximised to its normal size before it is
    // raised.
    window->setWindowState(window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    window->show();
    window->raise();
    return window;
}

// ---------------------------------------------------------------------------------------------
// After a connect: the Log Reset pulse and the internal-log codes.

void TMainForm::StartLogResetPulse()
{
    // The pulse takes two ticks: the first, 250 after this call, sets Log Reset high, and the
    // second, another 250 later, sets it back to 0. The flag tells the handler which tick it is
    // in.
    state_.LogResetHigh = false;
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->Add(250, MultiTimerId::LogReset, 0, [this](MultiTimer&) { LogResetTimerTimer(); });
}

void TMainForm::LogResetTimerTimer()
{
    MultiTimer* timer = GlobalMultiTimer();
    // The multi-timer ignores a second registration of an id, so the old one must go before the
    // handler can add the next tick. It also makes each tick run once.
    if (timer)
        timer->Remove(MultiTimerId::LogReset);
    const int option = FindOption("Log Reset", true);
    if (state_.LogResetHigh) {
        if (option >= 0)
            qyr::model::WriteOptionValue(option, 0);
        return;
    }
    if (option >= 0) {
        // The definition supplies the raw value one step up from 0, instead of a fixed 1.
        qyr::model::WriteOptionValue(option,
                                     state_.Current.Definition()->GetOption(option)->StepRaw(0, 1));
    } else {
        // An ECU definition without the option may have a live parameter of that name, which is
        // sent 128 over the link. The second tick then has nothing to write.
        const int param = FindParameter("Log Reset", true);
        if (param >= 0)
            if (qyr::model::LinkWindow* link = qyr::model::CommsForm())
                link->SendParameter(param, 128);
    }
    state_.LogResetHigh = true;
    if (timer)
        timer->Add(250, MultiTimerId::LogReset, 0, [this](MultiTimer&) { LogResetTimerTimer(); });
}

void TMainForm::CheckInternalLogCodes()
{
    const auto* definition = state_.Current.Definition();
    const auto* image = state_.Current.Image();
    if (!definition || !image)
        return;
    // The two lists run in parallel: entry 0 belongs to Log Code 1, entry 1 to Log Code 2. Reading
    // stops at the first missing number, so with codes 1 to 4 and 6 defined, 6 is not looked at.
    std::vector<int> options;
    std::vector<int> codes;
    for (int n = 1; n <= 15; ++n) {
        const int index = FindOption("Log Code " + std::to_string(n), true);
        if (index < 0)
            break;
        int raw = 0;
        image->ReadOption(*definition->GetOption(index), raw);
        options.push_back(index);
        codes.push_back(raw);
    }
    std::vector<uint16_t> paramCodes;
    for (int i = 0; i < definition->ParamCount(); ++i)
        if (const auto* param = definition->GetParam(i))
            paramCodes.push_back(LogCodeOf(*param));
    // The whole plan is made before anything is written, and an empty plan ends without a message.
    const std::vector<LogCodeRepair> repairs = PlanLogCodeRepairs(codes, paramCodes);
    if (repairs.empty())
        return;
    QPointer<TMainForm> self(this);
    for (const LogCodeRepair& repair : repairs) {
        // The slot counts from 0, so slot 2 is the option Log Code 3.
        const int option = options[size_t(repair.slot)];
        qyr::model::WriteOptionValue(option, repair.code);
        qyr::model::OptionChanged(option);
        // Closes the undo step, so each repair can be undone by itself. With a live link it also
        // waits for the command queue, and during that wait the window or the calibration may
        // close, hence the check before the next repair.
        CalibrationChanged();
        if (!self || !state_.Current.Definition())
            return;
    }
    WaitForCommandQueue();
    if (!self)
        return;
    Box("One or more internal logging parameters were undefined. These have been set to valid "
        "parameters to ensure correct operation of the internal logging.",
        MsgIcon::Information);
}

} // namespace qyr::shell
