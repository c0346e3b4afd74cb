/*
 * Runs the data export command. The handler stored under FileMultExpExecute calls ExportAsData,
 * which prepares a TMultiExport window from the active graph's file or, with no active graph, from
 * files the user picks. A cancelled pick or a refusal by Prepare ends the command before the
 * window is run. After the modal run the window's report decides whether success is told, and the
 * open graphs are then asked to follow changed files.
 */
#include "logprog/shell/ExportCommands.h"

#include "logprog/shell/GraphWindowSeam.h"
#include "logprog/shell/TMultiExport.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/RegFunc.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QFile>
#include <QPointer>

#include <filesystem>

namespace qyr::logshell {

// The handler keeps a plain this pointer, so this object must outlive the use of the map.
void ExportCommands::Register(HandlerMap& handlers)
{
    handlers["FileMultExpExecute"] = [this](QAction&) { ExportAsData(); };
}

void ExportCommands::ExportAsData()
{
    TMultiExport dialog(frame_.Settings(), &frame_.Window());
    if (GraphWindowLink* graph = ActiveGraph(frame_.WorkArea())) {
        const auto [start, end] = graph->ZoomRange();
        if (!dialog.Prepare({logmodel::GetDataFileName(graph->Session())}, true, end, start))
            return;
    } else {
        ui::FileDialog open(ui::FileDialog::Mode::Open);
        open.SetTitle(QStringLiteral("Open data files for export"));
        // dataDir holds the path as encoded file name bytes: decodeName turns it into text here,
        // and encodeName below turns the picked names back.
        open.SetFolder(QFile::decodeName(QByteArray::fromStdString(frame_.Settings().dataDir)));
        open.SetFilter(QStringLiteral("Data Files (*.stf)|*.stf"));
        open.SetMultiSelect(true);
        if (!open.Execute(&frame_.Window()))
            return;
        std::vector<std::string> files;
        for (const QString& name : open.FileNames())
            files.push_back(QFile::encodeName(name).toStdString());
        if (!dialog.Prepare(files, false, 0, 0))
            return;
        // The first file's folder is remembered for the next pick: /logs/a.stf stores /logs. A
        // refused Prepare has already returned, so it leaves the old folder in place.
        std::string folder = std::filesystem::path(files.front()).parent_path().string();
        frame_.Settings().dataDir = folder;
        logmodel::RegString(logmodel::ProgramName, "Dir", "Data", folder, true);
    }
    ui::ExecModal(dialog);
    // What was written says it, not how the window was left: a window closed after its export
    // was refused wrote nothing.
    if (dialog.LastReport().written > 0)
        os::ShowMessage("Data Exported", "Information", os::MsgIcon::Information,
                        os::MsgButtons::Ok);
    // An export that found its file changed on disk: the graphs follow.
    for (GraphWindowLink* graph : GraphWindows(frame_.WorkArea()))
        graph->FollowChangedFiles();
}

} // namespace qyr::logshell
