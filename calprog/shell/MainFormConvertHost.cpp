/*
 * Answers the calibration converter's and the template import's requests by passing them to the
 * main window's frame, dialogs, file commands and program state. The choosing methods return false
 * when nothing was picked and leave their outputs unwritten, so a caller may read them only after
 * true. Both hosts hold plain references to the frame and the state, which must outlive them.
 */
#include "calprog/shell/MainFormConvertHost.h"

#include "calprog/files/ZelkTemplate.h"
#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/NewFileWnd.h"
#include "calprog/shell/ProgramState.h"
#include "calprog/shell/TemplateWindows.h"

#include "calprog/model/CalibrationRef.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/ui/Dialogs.h"

#include <QPointer>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace qyr::shell {

bool MainFormConvertHost::ChooseSource(std::string& file, std::string& filterType,
                                       std::string& filterVersion)
{
    KzDialogs* dialogs = state_.Hosts->dialogs;
    if (!dialogs || !dialogs->Execute(FileKind::OpenCalibration))
        return false;
    file = dialogs->FileName;
    filterType = dialogs->FilterEcuType();
    filterVersion = dialogs->FilterVersion();
    return true;
}

bool MainFormConvertHost::ChooseTarget(QWidget* owner, const std::string& type,
                                       const std::string& version, Target& target)
{
    std::optional<TNewFileForm> picker;
    // The picker's constructor throws when there is nothing to pick from; that counts as a
    // cancelled choice.
    try {
        picker.emplace(owner);
    } catch (const std::runtime_error&) {
        // Nothing installed: the picker has said so.
        return false;
    }
    picker->SelectEcu(type, version);
    // The owner can be destroyed while the modal picker runs its event loop; the guard then reads
    // null and the result is dropped.
    QPointer<QWidget> self(owner);
    const int result = ui::ExecModal(*picker);
    if (!self || result != ui::mrOk)
        return false;
    target = {picker->EcuType, picker->EcuVersion, picker->FileName};
    return true;
}

bool MainFormConvertHost::ChooseCalibrationOf(const std::string& identity, std::string& file)
{
    KzDialogs* dialogs = state_.Hosts->dialogs;
    if (!dialogs || !dialogs->Execute(FileKind::OpenCalibrationOfEcu, identity))
        return false;
    file = dialogs->FileName;
    // Only this choice updates the remembered calibrations folder here; ChooseSource leaves it as
    // it is.
    StoreFolderOfFile(state_.Hosts->general, FolderKind::Calibrations, file);
    return true;
}

void MainFormConvertHost::CalibrationChanged()
{
    frame_.CalibrationChanged();
}

bool MainFormConvertHost::SaveCalibrationAs(const std::string& proposedName)
{
    // The file is named and remembered under the converted calibration's identity, which the
    // converter put into the calibration header.
    const auto& header = state_.Current.Header();
    // Cleared first, so that no byte of the former identity stays behind the 13 copied ones.
    state_.EcuIdentity.fill(0);
    std::copy_n(header.begin(), 13, state_.EcuIdentity.begin());
    return file_.SaveCalibrationAs(proposedName);
}

std::string MainFormTemplateImportHost::CurrentIdentity() const
{
    return state_.EcuIdentityText();
}

std::string MainFormTemplateImportHost::TemplatesFolder()
{
    return FolderOfKind(state_.Hosts->general, FolderKind::Templates);
}

bool MainFormTemplateImportHost::RunTemplate(const std::string& path)
{
    // The template works on the open calibration and must know the frame's windows before it runs.
    files::ZelkTemplate opened(state_.Current);
    opened.SetWindows(&frame_.TemplateRunWindows());
    return opened.RunTemplate(path);
}

bool MainFormTemplateImportHost::SaveOpenWindows(const std::string& path)
{
    files::ZelkTemplate saved(state_.Current);
    // The entries are collected against the definition of the same template object that writes
    // them.
    return saved.SaveTemplate(path, frame_.TemplateRunWindows().OpenEntries(saved.Definition()));
}

} // namespace qyr::shell
