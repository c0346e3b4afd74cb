#include "CommandWindows.h"
#include "ConfigTempBtns.h"
#include "General.h"
#include "KzDialogs.h"
#include "MainFormConvertHost.h"
#include "TMainForm.h"
#include "TemplateWindows.h"
#include "compare/TImportTmpForm.h"
#include "files/ZelkTemplate.h"

#include "model/Ini.h"
#include "model/MainFormServices.h"
#include "os/MessageBox.h"
#include "ui/Dialogs.h"

#include <QPointer>

#include <cstring>
#include <string_view>

// The Templates menu's Save and Run, and the default template of the ECU that every
// calibration opens with and leaves behind when it closes.

namespace qyr::shell {

namespace {

// Runs the kind's dialog; the chosen file, or nothing after a cancel.
std::optional<std::string> ChooseFile(int kind, bool* addButton = nullptr)
{
    std::unique_ptr<KzDialogs> own;
    KzDialogs* dialogs = GlobalDialogs().get();
    if (!dialogs) {
        own = std::make_unique<KzDialogs>();
        dialogs = own.get();
    }
    if (!dialogs->Execute(kind))
        return std::nullopt;
    if (addButton)
        *addButton = dialogs->AddTemplateButton();
    return dialogs->FileName;
}

} // namespace

TemplateWindows& TMainForm::TemplateRunWindows()
{
    if (!templateWindows_)
        templateWindows_ = MakeShellTemplateWindows(this);
    return *templateWindows_;
}

void TMainForm::SetTemplateWindows(std::unique_ptr<TemplateWindows> windows)
{
    templateWindows_ = std::move(windows);
}

std::string TMainForm::DefaultTemplateFile() const
{
    return DefaultTemplatePath(FolderOfKind(FolderKind::Templates),
                               std::string_view(EcuIdentity.data(), EcuIdentity.size()));
}

void TMainForm::LoadDefaultTemplate()
{
    const std::string path = DefaultTemplateFile();
    if (path.empty())
        return;
    // A missing default template opens nothing and says nothing.
    ZelkTemplate opened;
    opened.SetWindows(&TemplateRunWindows());
    switch (TemplateRunWindows().BackgroundLoadState()) {
    case BackgroundLoad::None:
        opened.RunTemplate(path);
        break;
    case BackgroundLoad::Running:
        opened.RunLiveWindows(path);
        break;
    case BackgroundLoad::Finished:
        opened.RunCalibrationWindows(path);
        break;
    }
}

void TMainForm::SaveDefaultTemplate()
{
    const std::string path = DefaultTemplateFile();
    if (path.empty())
        return;
    ZelkTemplate saved;
    if (!saved.SaveTemplate(path, TemplateRunWindows().OpenEntries(saved.Definition())))
        os::ShowMessage("Cannot open default template file for writing.", "Warning",
                        os::MsgIcon::Warning, os::MsgButtons::Ok);
}

// Templates > Save...: the open windows under the chosen name made the ECU's own.
void TMainForm::SaveTemplateClick()
{
    bool addButton = false;
    const auto chosen = ChooseFile(FileKind::SaveTemplate, &addButton);
    if (!chosen)
        return;
    StoreFolderOfFile(FolderKind::Templates, *chosen);
    const char* identity = EcuIdentity.data();
    const std::string type(identity, strnlen(identity, 8));
    const std::string version(identity + 8, strnlen(identity + 8, 5));
    const std::string path = TemplateSaveName(*chosen, type, version);
    ZelkTemplate saved;
    if (!saved.SaveTemplate(path, TemplateRunWindows().OpenEntries(saved.Definition()))) {
        os::ShowMessage("Cannot open template file for writing.", "Warning", os::MsgIcon::Warning,
                        os::MsgButtons::Ok);
        return;
    }
    if (addButton) {
        try {
            TConfigTempBtns buttons(this, path);
            ui::ExecModal(buttons);
        } catch (const ETemplateExists&) {
            // The template has its button already.
            return;
        }
        LoadTemplateButtons();
    }
}

// Templates > Run...
void TMainForm::RunTemplateClick()
{
    const auto chosen = ChooseFile(FileKind::OpenTemplate);
    if (!chosen)
        return;
    ZelkTemplate opened;
    opened.SetWindows(&TemplateRunWindows());
    if (!opened.RunTemplate(*chosen))
        os::ShowMessage("Error opening template", "Error", os::MsgIcon::Error, os::MsgButtons::Ok);
    StoreFolderOfFile(FolderKind::Templates, *chosen);
}

// Templates > Import...
void TMainForm::ImportTemplatesClick()
{
    QPointer<TMainForm> self(this);
    {
        MainFormTemplateImportHost host(*this);
        compare::TImportTmpForm import(host, this);
        ui::ExecModal(import);
    }
    if (self)
        LoadTemplateButtons();
}

} // namespace qyr::shell
