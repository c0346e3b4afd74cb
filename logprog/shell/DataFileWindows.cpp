/*
 * Implements the model's DataFileViews calls with dialogs, so that model code can ask for a maths
 * selection, a calculation or a file name through that interface alone.
 */
#include "logprog/shell/DataFileWindows.h"

#include "logprog/shell/TMathsSelector.h"

#include "logprog/graphs/TCalcMaths.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <filesystem>
#include <memory>

namespace qyr::logshell {

bool DataFileWindows::SelectMaths(logmodel::SessionHandle library)
{
    TMathsSelector selector(parent_);
    if (!selector.LoadSelection(library))
        return false;
    ui::ExecModal(selector);
    // Runs once the dialog closes, whatever its result; a false return is kept for a selection
    // that could not be loaded, when no dialog appears.
    selector.SaveSelection(library);
    return true;
}

void DataFileWindows::CalculateMaths(logmodel::SessionHandle session,
                                     const std::vector<int32_t>& pending)
{
    graphs::RunMathsEvaluator(session, {}, pending, parent_);
}

std::string DataFileWindows::SaveDataFileAs(const std::string& title, const std::string& fileName)
{
    const std::filesystem::path path(fileName);
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(ui::ToQString(title));
    dialog.SetFolder(ui::ToQString(path.parent_path().string()));
    dialog.SetFileName(ui::ToQString(path.filename().string()));
    dialog.SetFilter("Data Files|*.stf|All Files|*");
    dialog.SetDefaultExtension("stf");
    // An empty name tells the caller that no file was chosen.
    if (!dialog.Execute(parent_))
        return {};
    return ui::FromQString(dialog.FileName());
}

void InstallDataFileWindows(QWidget* parent, const std::string& programDir)
{
    // SetDataFileViews gets a plain pointer, so this static keeps the object alive after the
    // function returns.
    static std::unique_ptr<DataFileWindows> windows;
    windows = std::make_unique<DataFileWindows>(parent);
    logmodel::SetDataFileViews(windows.get());
    logmodel::SetDataFileProgramDir(programDir);
}

} // namespace qyr::logshell
