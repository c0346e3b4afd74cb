// The ECU Setup menu: the set-up wizard run again, the throttle range read from the ECU, basic
// ignition timing and the output configuration.
#include "calprog/shell/SetupMenuCommands.h"
#include "calprog/services/WindowContexts.h"

#include "calprog/setup/TParamForm.h"
#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/ProgramState.h"
#include "calprog/shell/SetupChain.h"
#include "calprog/shell/SetupWindows.h"

#include "calprog/model/Ini.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"

#include <QPointer>

#include <cmath>
#include <string>

namespace qyr::shell {

namespace {

using qyr::model::Stdcom;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

// Boxes that only report come through here with a single OK button; the throttle questions call
// ShowMessage directly because they carry the title "Confirm".
void Box(const std::string& text, MsgIcon icon)
{
    qyr::os::ShowMessage(text, qyr::model::MessageCaption(), icon, MsgButtons::Ok);
}

} // namespace

void SetupMenuCommands::RunWizClick()
{
    frame_.RequestSetupWizard();
}

// One match is enough, so true does not promise that SetThrottleClick can finish. A definition
// that names only "TPS Raw" gives true here, yet the click stops at the missing minimum option.
bool SetupMenuCommands::HasThrottleRange() const
{
    if (!state_.Current.Definition())
        return false;
    for (const char* option : {"TPS Min", "TPS Min Voltage", "TPS Max", "TPS Max Voltage"})
        if (state_.FindOption(option, true) >= 0)
            return true;
    for (const char* parameter : {"TPS Raw", "TPS Volts"})
        if (state_.FindParameter(parameter, true) >= 0)
            return true;
    return false;
}

// Finds the two options and the live parameter, shows that parameter in a small window, then asks
// for each end of the pedal travel and writes what the row reads at that moment. All three items
// are looked up first, so a missing one is reported before anything is written.
void SetupMenuCommands::SetThrottleClick()
{
    if (!state_.Online || !state_.Current.Definition())
        return;
    // The plain name is tried first and the voltage name only when it is absent. A negative index
    // means neither was found.
    int minOption = state_.FindOption("TPS Min", true);
    if (minOption < 0)
        minOption = state_.FindOption("TPS Min Voltage", true);
    if (minOption < 0) {
        Box(MissingItemText("TPS Min option", state_.MakerText), MsgIcon::Error);
        return;
    }
    int maxOption = state_.FindOption("TPS Max", true);
    if (maxOption < 0)
        maxOption = state_.FindOption("TPS Max Voltage", true);
    if (maxOption < 0) {
        Box(MissingItemText("TPS Max option", state_.MakerText), MsgIcon::Error);
        return;
    }
    int paramIndex = state_.FindParameter("TPS Raw", true);
    if (paramIndex < 0)
        paramIndex = state_.FindParameter("TPS Volts", true);
    if (paramIndex < 0) {
        Box(MissingItemText("TPS Parameter", state_.MakerText), MsgIcon::Error);
        return;
    }

    // Message boxes and the row's window let events run, so either window may be gone when a call
    // returns. Both pointers then read null, which is why they are tested again after each wait.
    QPointer<QWidget> self(frame_.Window());
    const qyr::model::Param<Stdcom>* param = state_.Current.Definition()->GetParam(paramIndex);
    QPointer<setup::TParamForm> window =
        new setup::TParamForm(Qt::WindowNoState, frame_.Window(), "", state_.Current.Definition(),
                              state_.Current, qyr::services::SetupContextOf(*state_.Hosts));
    window->setWindowFlag(Qt::Window);
    window->setWindowTitle("Calibrating throttle");
    // The limits go in as whole numbers, high before low, so a maximum of 4.6 becomes 5. The 0
    // between them is the update rate.
    window->AddRow(paramIndex, int(std::lround(param->Max())), setup::ParamDisplay::Mix, 0,
                   int(std::lround(param->Min())));
    window->showNormal();

    // One end of the range: the row's value when the user says the throttle is there, as the
    // option's raw value. A row that has had no value yet writes nothing.
    int written = 0;
    bool accepted = true;
    bool noValue = false;
    // Returning false also stops the second question, because the two calls are joined with &&.
    auto takeEnd = [&](const char* question, int optionIndex) {
        qyr::os::ShowMessage(question, "Confirm", MsgIcon::Question, MsgButtons::Ok);
        // The wait for OK is over here, and the definition is fetched afresh below for the same
        // reason as the windows are tested.
        if (!self || !window || !state_.Current.Definition())
            return false;
        const int32_t raw = window->RowRaw(0);
        if (raw == setup::TParamForm::NoValue) {
            noValue = true;
            return false;
        }
        const auto* p = state_.Current.Definition()->GetParam(paramIndex);
        const auto* option = state_.Current.Definition()->GetOption(optionIndex);
        // The parameter and the option may scale their raw numbers differently, so the reading
        // goes through the displayed value and is never copied raw to raw.
        const int optionRaw = option->ValueToRaw(p->RawToDisplayValue(raw));
        // The write stands left of && so that it still runs when the other end was refused.
        // Swapped round, a refused minimum would skip writing the maximum.
        accepted = qyr::model::WriteOptionValue(optionIndex, optionRaw) && accepted;
        ++written;
        return true;
    };
    const bool both =
        takeEnd("ENSURE ENGINE IS NOT RUNNING!\nThrottle Calibration:\nMake sure throttle is at "
                "minimum position and click OK",
                minOption) &&
        takeEnd("Throttle Calibration:\nMake sure throttle is fully depressed and click OK",
                maxOption);
    if (!self)
        return;
    if (window)
        window->close();
    // One written end is enough to mark the calibration changed, even when the second was never
    // taken.
    if (written > 0)
        frame_.CalibrationChanged();
    if (!self)
        return;
    // A missing reading is reported ahead of the other results. If the row's window was closed
    // between the questions, both and noValue are false and no box appears.
    if (noValue)
        Box("No throttle value has been read from the ECU yet.", MsgIcon::Warning);
    else if (both && accepted)
        Box("Throttle has been configured succesfully.", MsgIcon::Information);
    else if (both)
        Box("Throttle calibration failed.", MsgIcon::Error);
}

void SetupMenuCommands::SetIgnClick()
{
    if (!state_.Online)
        return;
    QPointer<QWidget> self(frame_.Window());
    {
        // The inner block destroys the dialog before the closing message and before the frame is
        // told of the change.
        TIgnSetup setup(frame_.Window(), state_.Current,
                        qyr::services::SetupContextOf(*state_.Hosts));
        ui::ExecModal(setup);
    }
    if (!self)
        return;
    Box("Basic ignition timing setup complete.", MsgIcon::Information);
    // The main window may have gone while the box was up, so the pointer is tested once more
    // before frame_ is used.
    if (self)
        frame_.CalibrationChanged();
}

// Unlike the throttle and ignition commands this one has no online test. The ECU type is set
// before the dialog runs, and the dialog lives only for this call.
void SetupMenuCommands::ConfigureOutputsClick()
{
    TOPCfgWnd window(frame_.Window(), state_.Current, qyr::services::SetupContextOf(*state_.Hosts));
    window.SetEcuType(state_.EcuType());
    ui::ExecModal(window);
}

} // namespace qyr::shell
