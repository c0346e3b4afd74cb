/*
 * Opens data files into graph windows and reopens files changed on disk. OpenNamedDataFile checks
 * the name, calls OpenDataGraph and then shows alarms if the settings ask for them; ReopenDataFile
 * first closes the windows on the old session and ends in the same path. OpenDataGraph hands the
 * session to a new window, fills it, and runs either the automatic template or the setup dialog.
 * Windows can vanish while events are handled, so they are followed through guarded pointers.
 */
#include "logprog/shell/OpenDataGraph.h"

#include "logprog/shell/AlarmSeam.h"
#include "logprog/shell/TOpenVelmoraDialog.h"

#include "logprog/graphs/ChangedFileBox.h"
#include "logprog/graphs/GraphModel.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"

#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <filesystem>

namespace qyr::logshell {

namespace {

// The hourglass for the time the guard lives (also when the open road throws).
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    // Qt stacks override cursors, so each one set needs exactly one restore. The flag lets this be
    // called early and again from the destructor without removing someone else's cursor.
    void Restore()
    {
        if (shown_) {
            shown_ = false;
            QApplication::restoreOverrideCursor();
        }
    }

private:
    bool shown_ = true;
};

} // namespace

// Returns null when the file does not open, the setup is refused or the window is gone by the end;
// otherwise the graph is ready for use. Callers must test the result before using it.
GraphWindowLink* OpenDataGraph(Vorn99Frame& frame, const std::string& fileName, bool calculate)
{
    logmodel::LogSettings& settings = frame.Settings();
    WaitCursor wait;
    logmodel::SessionHandle session = -1;
    if (!logmodel::OpenDataFile(fileName, session, settings.mathsLibrary, calculate))
        return nullptr;

    // Reached only once the file is open, so a failed open changes neither the recent files nor
    // the data folder.
    frame.AddDataMRU(fileName);
    settings.dataDir = std::filesystem::path(fileName).parent_path().string();
    logmodel::RegString(logmodel::ProgramName, "Dir", "Data", settings.dataDir, true);
    // The lap plot setups offer the new file's laps too.
    for (GraphWindowLink* open : GraphWindows(frame.WorkArea()))
        if (GraphNavigationLink* navigation = Navigation(open))
            navigation->RefreshLapPlotSetup();

    GraphWindowLink* graph = MakeGraphWindow(&frame.Window());
    // Guards the widget, not the link: graph is a plain pointer and dangles once the window is
    // deleted, so later steps ask window first.
    QPointer<QWidget> window(&graph->Widget());
    QMdiSubWindow* child = frame.WorkArea().addSubWindow(window);
    child->setAttribute(Qt::WA_DeleteOnClose);
    graph->SetLineColours(GraphColoursOf(settings));
    // The session must be set before InitForFile, which takes the file name and contents from it.
    // From here the window is responsible for giving the session back.
    graph->SetSession(session, {logmodel::GetRunTime(session)});
    graph->InitForFile();
    child->show();
    frame.WorkArea().setActiveSubWindow(child);
    // Restored before the setup dialog, which would otherwise run under the hourglass.
    wait.Restore();

    // The template is used only when switched on, named and present on disk; if one of these
    // fails, the setup dialog is shown instead.
    const bool autoRun = settings.autoRunActive > 0 && !settings.autoRunTemplate.empty() &&
                         std::filesystem::exists(settings.autoRunTemplate);
    if (autoRun) {
        graph->ApplyTemplate(settings.autoRunTemplate);
        if (window) {
            graph->SetReady();
            graph->ExtractCurrentSetup();
        }
        return window ? graph : nullptr;
    }
    // The setup dialog runs a nested loop: the window may be gone afterwards.
    const bool setUp = graph->EditGraphSetup();
    if (!window)
        return nullptr;
    if (!setUp) {
        // A refused setup discards the new window, and its close handling releases the data file.
        child->close();
        return nullptr;
    }
    graph->SetReady();
    graph->ExtractCurrentSetup();
    return graph;
}

void OpenNamedDataFile(Vorn99Frame& frame, const std::string& fileName, bool checkExists)
{
    // With the error code filled instead of an exception, a path that cannot be examined is
    // reported as not existing.
    std::error_code error;
    if (checkExists && !std::filesystem::exists(fileName, error)) {
        logmodel::ErrorBox("File " + fileName + " does not exist");
        return;
    }
    GraphWindowLink* graph = OpenDataGraph(frame, fileName, frame.Settings().mathsOnOpen);
    if (graph && frame.Settings().alarmActiveOnOpen)
        ShowAlarmsFor(frame, *graph);
}

// Returns false when a window refuses to close, leaving the file as it was opened, though windows
// closed before it stay closed. True means only that the reopening was tried, since a failed open
// is not passed back.
bool ReopenDataFile(Vorn99Frame& frame, const std::string& fileName)
{
    const int32_t index = logmodel::IndexOfDataFile(fileName);
    if (index >= 0) {
        const logmodel::SessionHandle session = logmodel::SessionAtIndex(index);
        // Collected before closing, because closing changes the set of graph windows; closing one
        // may also delete another, so the guarded pointers are tested again.
        std::vector<QPointer<QWidget>> windows;
        for (GraphWindowLink* graph : GraphWindows(frame.WorkArea()))
            if (graph->Session() == session)
                windows.emplace_back(&graph->Widget());
        for (const QPointer<QWidget>& window : windows) {
            if (!window)
                continue;
            // A graph inside the work area is closed through its frame, which would otherwise be
            // left behind; one without such a frame is closed itself.
            auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
            if (!(sub ? sub->close() : window->close()))
                return false;
        }
        // The old session can still be in use elsewhere after its windows are gone. Renaming its
        // entry frees the plain file name, so the reopening below is not matched by name to the
        // old data.
        if (logmodel::IndexOfSession(session) >= 0) {
            // Named as its windows' captions name it (a file unreadable from its disk, too).
            logmodel::TDA* tda = nullptr;
            std::string mark = graphs::ChangedOnDiskCaption;
            if (logmodel::GetDataAccess(session, tda) && tda && graphs::SamplesLost(*tda))
                mark = graphs::SamplesLostMark(*tda);
            logmodel::RenameDataFile(session, fileName + mark);
        }
    }
    OpenNamedDataFile(frame, fileName, true);
    return true;
}

void TellChangedDataFile(Vorn99Frame& frame, const std::string& text)
{
    // The file is found by its stored error text, and the first entry with that text is taken. Its
    // name is passed on with the frame so that the file can be reopened.
    for (const logmodel::TDMS& entry : logmodel::DataFileTable()) {
        if (entry.DataAccess && entry.DataAccess->SampleError == text) {
            graphs::PostChangedFileTell(&frame, entry.FileName, text);
            return;
        }
    }
    // Not a file of the table: there is nothing to reopen.
    graphs::PostChangedFileTell(nullptr, {}, text);
}

void Vorn99Frame::ReopenDataFile(const std::string& fileName)
{
    // The namespace is needed: inside the class the bare name means this member, which hides the
    // free function. The result is dropped.
    logshell::ReopenDataFile(*this, fileName);
}

QString Vorn99Frame::ChooseDataFile(QWidget& parent, const QString& title)
{
    TOpenVelmoraDialog dialog;
    dialog.Title = title;
    dialog.Filter = QLatin1String(DataFilesFilter);
    dialog.FilterIndex = 1;
    dialog.InitialDir = QFile::decodeName(QByteArray::fromStdString(Settings().dataDir));
    // A cancelled dialog gives an empty string, which callers must take as no choice.
    return dialog.Execute(&parent) ? dialog.FileName : QString();
}

} // namespace qyr::logshell
