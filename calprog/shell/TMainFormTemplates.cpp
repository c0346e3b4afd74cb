/*
 * Opens and saves the default template of the current ECU, whose path is derived from the
 * templates folder and the ECU identity. Loading and saving use that same path and stop quietly
 * when it is empty. Both reach the windows through one TemplateWindows object, made on first use
 * unless another was set before.
 */
#include "calprog/compare/TImportTmpForm.h"
#include "calprog/files/ZelkTemplate.h"
#include "calprog/shell/CommandWindows.h"
#include "calprog/shell/ConfigTempBtns.h"
#include "calprog/shell/General.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/MainFormConvertHost.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/TemplateWindows.h"

#include "calprog/model/Ini.h"
#include "calprog/model/ProgramServices.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"

#include <QPointer>

#include <cstring>
#include <string_view>

// The Templates menu's Save and Run, and the default template of the ECU that every
// calibration opens with and leaves behind when it closes.

namespace qyr::shell {

TemplateWindows& TMainForm::TemplateRunWindows()
{
    // Setting a null object is allowed: the next call here then makes the shell's own again.
    if (!templateWindows_)
        templateWindows_ = MakeShellTemplateWindows(this, state_);
    return *templateWindows_;
}

void TMainForm::SetTemplateWindows(std::unique_ptr<TemplateWindows> windows)
{
    templateWindows_ = std::move(windows);
}

std::string TMainForm::DefaultTemplateFile() const
{
    // The view is given the full size of the identity, so a zero byte in it doesn't cut it short.
    return DefaultTemplatePath(
        FolderOfKind(state_.Hosts->general, FolderKind::Templates),
        std::string_view(state_.EcuIdentity.data(), state_.EcuIdentity.size()));
}

void TMainForm::LoadDefaultTemplate()
{
    const std::string path = DefaultTemplateFile();
    if (path.empty())
        return;
    // A missing default template opens nothing and says nothing.
    ZelkTemplate opened(state_.Current);
    opened.SetWindows(&TemplateRunWindows());
    // The results of the runs are dropped, which is what keeps a failure quiet here, while a click
    // on a template button reports it.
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
    ZelkTemplate saved(state_.Current);
    if (!saved.SaveTemplate(path, TemplateRunWindows().OpenEntries(saved.Definition())))
        os::ShowMessage("Cannot open default template file for writing.", "Warning",
                        os::MsgIcon::Warning, os::MsgButtons::Ok);
}

} // namespace qyr::shell
