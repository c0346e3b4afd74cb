#pragma once

// The Templates menu's commands: save, run, import and configure window templates, and the
// dash editor and dash runner.

namespace qyr::shell {

class CommandFrame;
struct ProgramState;

class TemplateMenuCommands
{
public:
    // frame gives the dialogs' parent, the windows a template opens and saves, and the template
    // buttons rebuilt after a change; state is the open calibration's identity and link state.
    TemplateMenuCommands(CommandFrame& frame, ProgramState& state) : frame_(frame), state_(state) {}
    TemplateMenuCommands(const TemplateMenuCommands&) = delete;
    TemplateMenuCommands& operator=(const TemplateMenuCommands&) = delete;

    // Published handlers.
    void SaveTemplateClick();
    void RunTemplateClick();
    void ImportTemplatesClick();
    void ConfigTemplateClick();
    void CfgDashClick();
    void RunDash1Click();

private:
    CommandFrame& frame_;
    ProgramState& state_;
};

} // namespace qyr::shell
