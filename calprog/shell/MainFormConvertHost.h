#pragma once

// The main window as the calibration converter sees it: the open dialog, the ECU picker, the
// changed mark and the save-as with a proposed name; and as the template import sees it: the
// open calibration's identity, the templates folder and its template windows.
#include "calprog/compare/TConvertForm.h"
#include "calprog/compare/TemplateImport.h"

namespace qyr::shell {

class TMainForm;

class MainFormConvertHost final : public qyr::compare::ConvertHost
{
public:
    explicit MainFormConvertHost(TMainForm& form) : form_(form) {}

    bool ChooseSource(std::string& file, std::string& filterType,
                      std::string& filterVersion) override;
    bool ChooseTarget(QWidget* owner, const std::string& type, const std::string& version,
                      Target& target) override;
    bool ChooseCalibrationOf(const std::string& identity, std::string& file) override;
    void CalibrationChanged() override;
    bool SaveCalibrationAs(const std::string& proposedName) override;

private:
    TMainForm& form_;
};

class MainFormTemplateImportHost final : public qyr::compare::TemplateImportHost
{
public:
    explicit MainFormTemplateImportHost(TMainForm& form) : form_(form) {}

    std::string CurrentIdentity() const override;
    std::string TemplatesFolder() override;
    bool RunTemplate(const std::string& path) override;
    bool SaveOpenWindows(const std::string& path) override;

private:
    TMainForm& form_;
};

} // namespace qyr::shell
