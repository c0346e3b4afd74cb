#pragma once

// The Templates menu's commands: save, run, import and configure window templates, and the
// dash editor and dash runner.

namespace qyr::shell {

class CommandFrame;
class TMainForm;

class TemplateMenuCommands
{
public:
    // frame gives the dialogs' parent; program is the open calibration's identity, the windows
    // a template opens and saves, and the template buttons rebuilt after a change.
    TemplateMenuCommands(CommandFrame& frame, TMainForm& program) : frame_(frame), program_(program)
    {}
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
    TMainForm& program_;
};

} // namespace qyr::shell
