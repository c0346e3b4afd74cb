#pragma once

// The ECU Setup menu's commands: the set-up wizard, the throttle range, basic ignition timing
// and the outputs.

namespace qyr::shell {

class CommandFrame;
struct ProgramState;

class SetupMenuCommands
{
public:
    // frame gives the dialogs' parent and marks the calibration changed; state is the link
    // state and the definition look-ups.
    SetupMenuCommands(CommandFrame& frame, ProgramState& state) : frame_(frame), state_(state) {}
    SetupMenuCommands(const SetupMenuCommands&) = delete;
    SetupMenuCommands& operator=(const SetupMenuCommands&) = delete;

    // Published handlers.
    void RunWizClick();
    void SetThrottleClick();
    // Whether the current definition names any of the items Set Throttle Range works with. A
    // definition that names none (the demo's) has no throttle range to set.
    bool HasThrottleRange() const;
    void SetIgnClick();
    void ConfigureOutputsClick();

private:
    CommandFrame& frame_;
    ProgramState& state_;
};

} // namespace qyr::shell
