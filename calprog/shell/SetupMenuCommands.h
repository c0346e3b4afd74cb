#pragma once

// The ECU Setup menu's commands: the set-up wizard, the throttle range, basic ignition timing
// and the outputs.

namespace qyr::shell {

class CommandFrame;
class TMainForm;

class SetupMenuCommands
{
public:
    // frame gives the dialogs' parent; program is the link state, the definition look-ups and
    // the changed state the commands set.
    SetupMenuCommands(CommandFrame& frame, TMainForm& program) : frame_(frame), program_(program) {}
    SetupMenuCommands(const SetupMenuCommands&) = delete;
    SetupMenuCommands& operator=(const SetupMenuCommands&) = delete;

    // Published handlers.
    void RunWizClick();
    void SetThrottleClick();
    void SetIgnClick();
    void ConfigureOutputsClick();

private:
    CommandFrame& frame_;
    TMainForm& program_;
};

} // namespace qyr::shell
