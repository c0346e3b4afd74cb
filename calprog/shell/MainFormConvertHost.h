#pragma once

// The main window as the calibration converter sees it: the open dialog, the ECU picker, the
// changed mark and the save-as with a proposed name; and as the template import sees it: the
// open calibration's identity, the templates folder and its template windows.
#include "calprog/compare/TConvertForm.h"
#include "calprog/compare/TemplateImport.h"

namespace qyr::shell {

class CommandFrame;
class FileMenuCommands;
struct ProgramState;

class MainFormConvertHost final : public qyr::compare::ConvertHost
{
public:
    MainFormConvertHost(CommandFrame& frame, ProgramState& state, FileMenuCommands& file)
        : frame_(frame), state_(state), file_(file)
    {}

    bool ChooseSource(std::string& file, std::string& filterType,
                      std::string& filterVersion) override;
    bool ChooseTarget(QWidget* owner, const std::string& type, const std::string& version,
                      Target& target) override;
    bool ChooseCalibrationOf(const std::string& identity, std::string& file) override;
    void CalibrationChanged() override;
    bool SaveCalibrationAs(const std::string& proposedName) override;

private:
    CommandFrame& frame_;
    ProgramState& state_;
    FileMenuCommands& file_;
};

class MainFormTemplateImportHost final : public qyr::compare::TemplateImportHost
{
public:
    MainFormTemplateImportHost(CommandFrame& frame, const ProgramState& state)
        : frame_(frame), state_(state)
    {}

    std::string CurrentIdentity() const override;
    std::string TemplatesFolder() override;
    bool RunTemplate(const std::string& path) override;
    bool SaveOpenWindows(const std::string& path) override;

private:
    CommandFrame& frame_;
    const ProgramState& state_;
};

} // namespace qyr::shell
