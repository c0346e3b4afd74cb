/*
 * Binds the main window's menu and toolbar actions to code: groups of commands fill one map from
 * handler name to function. Handlers that need a graph look up the active one at the click and do
 * nothing without it. The groups share the frame, which gives them the settings, the work area and
 * the menu entries; a changed option goes into the settings and into the stored copy together.
 * Dialogs run event loops of their own, so a window used after one may be watched through a
 * QPointer. Registration order matters, because a later entry under the same name replaces an
 * earlier one.
 */
#include "logprog/shell/Vorn99Commands.h"

#include "logprog/shell/About.h"
#include "logprog/shell/AlarmSeam.h"
#include "logprog/shell/AutoExportCommands.h"
#include "logprog/shell/ExportCommands.h"
#include "logprog/shell/LoggerCommands.h"
#include "logprog/shell/OpenDataGraph.h"
#include "logprog/shell/RealTimeCommands.h"
#include "logprog/shell/RecentFileCommands.h"
#include "logprog/shell/SetupEditorCommands.h"
#include "logprog/shell/SetupMenuCommands.h"
#include "logprog/shell/TConfigForm.h"
#include "logprog/shell/TDownload.h"
#include "logprog/shell/TExportDlg.h"
#include "logprog/shell/TFilterForm.h"
#include "logprog/shell/TImportForm.h"
#include "logprog/shell/TMathsLib.h"
#include "logprog/shell/TOpenVelmoraDialog.h"
#include "logprog/shell/TemplateBars.h"
#include "logprog/shell/TrackCommands.h"
#include "logprog/shell/TrackSeam.h"
#include "logprog/shell/WindowTiling.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/DataAccess.h"
#include "logprog/model/FileIdentity.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/Printing.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStyle>
#include <QWidget>

#include <filesystem>

namespace qyr::logshell {

using logmodel::ProgramName;

namespace {

// A ticked option: the item's tick is the value, stored at once.
Handler StoreTick(const char* section, const char* value, bool logmodel::LogSettings::*field,
                  Vorn99Frame& frame)
{
    // The frame is held by reference and the two names as bare pointers, so the frame must outlive
    // the handler and the names must be string literals or live as long. The field is a member
    // pointer, which lets one function serve any boolean option.
    return [section, value, field, &frame](QAction& item) {
        bool checked = item.isChecked();
        frame.Settings().*field = checked;
        logmodel::RegBool(ProgramName, section, value, checked, true);
    };
}

// A radio entry: its tag is the value, stored at once.
Handler StoreTag(const char* section, const char* value, int32_t logmodel::LogSettings::*field,
                 Vorn99Frame& frame)
{
    return [section, value, field, &frame](QAction& item) {
        // Ticked explicitly, since a click on a checkable entry that was already ticked can leave
        // it unticked, while a chosen radio value has to stay shown.
        item.setChecked(true);
        // A missing Tag property reads as 0, and that 0 would be stored like a real choice;
        // entries wired to this handler need their tag set.
        int32_t tag = item.property("Tag").toInt();
        frame.Settings().*field = tag;
        logmodel::RegInteger(ProgramName, section, value, tag, true);
    };
}

// Paths are kept in the settings as bytes in the platform's file name encoding, not as text;
// QFile::decodeName turns them into what a dialog or caption can show. ToFileName is the way back,
// and the two have to be used as a pair or names with accents change on a round trip.
QString FromFileName(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// Used on what a dialog returns before the name reaches std::filesystem, the settings or the data
// library, which take byte strings here.
std::string ToFileName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

// One print job, titled with the window's caption, into which the window prints itself. A job
// that cannot begin or be finished says why; a PDF target it would replace stays as it was.
void PrintChild(QWidget& window)
{
    // A child window opts into printing by also deriving from PrintableWindow; for another kind of
    // window the command ends without a message.
    auto* printable = dynamic_cast<ui::PrintableWindow*>(&window);
    if (!printable)
        return;
    // The orientation is asked of the window before the job begins, because it is an argument of
    // the job itself.
    ui::PrintJob job(window.windowTitle(), printable->PrintOrientation());
    if (!job.Begun()) {
        logmodel::ErrorBox(job.Error().toStdString());
        return;
    }
    // The window may be destroyed while it prints itself. The pointer then turns null and the
    // function leaves without ending the job or touching the window again.
    QPointer<QWidget> alive(&window);
    printable->PrintWindow(job.Printer(), job.Painter());
    if (!alive)
        return;
    // End is where a job that began well can still fail, so its result is checked apart from
    // Begun.
    if (!job.End())
        logmodel::ErrorBox(job.Error().toStdString());
}

// A save refused: the library's reason, and, when the reason is the run's own bytes (its file
// changed or its disk stopped reading), the run marked as the other commands mark it.
void SaveFailed(Vorn99Frame& frame, logmodel::SessionHandle session)
{
    // The library keeps the text of its last error; it is copied here so that the same words serve
    // the box, the test for a lost file and the mark on the run.
    const std::string error = logmodel::vlm::GetLastVEStr();
    logmodel::ErrorBox(error, logmodel::HelpFileError);
    logmodel::TDA* tda = nullptr;
    // The cause is recognised by fragments of the library's message, so these strings must stay in
    // step with its wording. A text such as "x.stf: changed on disk since it was opened" matches
    // the second one; an error about the target of the save matches none, and the run stays
    // unmarked.
    const bool lost = error.find(": could not be read from its disk") != std::string::npos ||
                      error.find(": changed on disk since it was opened") != std::string::npos ||
                      error.find(": cannot be read any more") != std::string::npos;
    // Without data access there is nothing to carry the mark, so the box already shown is the
    // whole report.
    if (!lost || !logmodel::GetDataAccess(session, tda) || !tda)
        return;
    // Told in the box just shown: the run's windows mark it, no second box.
    if (tda->SampleError.empty()) {
        // The first error found on a run is kept; a later failed save does not overwrite it. The
        // shown flag goes with the text because the user has just read it.
        tda->SampleError = error;
        tda->SampleErrorShown = true;
    }
    // Every graph window is told, not just the one being saved, since several windows can be
    // affected by the same changed file.
    for (GraphWindowLink* open : GraphWindows(frame.WorkArea()))
        open->FollowChangedFiles();
}

} // namespace

// Gives names an empty handler, so that an entry without a command still finds a function in the
// map. It assigns without looking, so a call made after the real handler was registered would
// silence that handler; placeholders have to come first.
void Vorn99Commands::Later(HandlerMap& handlers, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        handlers[name] = [](QAction&) {};
}

void FileCommands::Register(HandlerMap& handlers)
{
    // The logger read and, when it read a file, the file's road.
    handlers["ReadExecute"] = [this](QAction&) { ReadLoggerCommand(frame_); };
    handlers["Print1Click"] = [this](QAction&) { Print(); };
    handlers["OpenExecute"] = [this](QAction&) { Open(); };
    handlers["FileImportExecute"] = [this](QAction&) { Import(); };
    handlers["FileSaveExecute"] = [this](QAction&) { Save(); };
    handlers["FileSaveAsExecute"] = [this](QAction&) { SaveAs(); };
    handlers["FileExportExecute"] = [this](QAction&) { ExportData(false); };
    handlers["FileAbstractExecute"] = [this](QAction&) { ExportData(true); };
    // Notes, like export and save, resolves the graph when clicked. Holding a graph pointer in the
    // handler would leave it dangling once that window closed.
    handlers["NotesExecute"] = [this](QAction&) {
        if (GraphWindowLink* graph = ActiveGraph(frame_.WorkArea()))
            graph->ShowNotes();
    };
    handlers["Exit1Click"] = [this](QAction&) { frame_.Window().close(); };
    // File > Notes needs a graph window to act on.
    notesFollow_ = QObject::connect(
        &frame_.WorkArea(), &QMdiArea::subWindowActivated, &frame_.Window(),
        [this](QMdiSubWindow*) {
            // The window passed by the signal is ignored and the work area is asked instead: Qt
            // also sends the signal with a null window when the last active one goes, and the
            // entries must then be recomputed too.
            const bool graph = !GraphWindows(frame_.WorkArea()).empty();
            for (const char* name : {"Notes", "FileExport", "FileAbstract"}) {
                if (QAction* entry = frame_.Entry(name))
                    entry->setEnabled(graph);
            }
            // The template buttons follow a wider rule than the three entries above: a child
            // window of any kind enables them, while the entries need a graph window.
            frame_.EnableTemplateButtons(!frame_.WorkArea().subWindowList().isEmpty());
        });
}

void FileCommands::Open()
{
    TOpenVelmoraDialog dialog;
    dialog.Title = QStringLiteral("Open data File");
    dialog.Filter = QLatin1String(DataFilesFilter);
    dialog.InitialDir = FromFileName(frame_.Settings().dataDir);
    if (!dialog.Execute(&frame_.Window()))
        return;
    // The setting decides whether the maths library runs as part of opening. The result is null
    // when no graph came of it, and the alarm step is then skipped.
    GraphWindowLink* graph =
        OpenDataGraph(frame_, ToFileName(dialog.FileName), frame_.Settings().mathsOnOpen);
    if (graph && frame_.Settings().alarmActiveOnOpen)
        ShowAlarmsFor(frame_, *graph);
}

void FileCommands::Import()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetFilter(QStringLiteral("All Files (*.*)|*.*"));
    dialog.SetFolder(FromFileName(frame_.Settings().importDir));
    if (!dialog.Execute(&frame_.Window()))
        return;
    const std::string file = ToFileName(dialog.FileName());
    // Stays empty unless the form was accepted and its import succeeded; that emptiness is what
    // later decides whether a graph is opened.
    std::string saved;
    {
        // The form lives in its own block, so it is gone before the imported file is opened in a
        // graph window.
        TImportForm form(frame_.Settings(), &frame_.Window());
        if (!form.Preview(file))
            logmodel::ErrorBox("Error accessing import file\n" + form.PreviewError());
        else if (ui::ExecModal(form) == ui::mrOk && form.Result())
            saved = form.SavedFile();
    }
    // The folder is remembered even when the preview failed or the form was cancelled, because the
    // user did choose a file there. For "/data/in/run.csv" the stored folder is "/data/in".
    frame_.Settings().importDir = std::filesystem::path(file).parent_path().string();
    logmodel::RegString(ProgramName, "Dir", "Import", frame_.Settings().importDir, true);
    // Opened with false where Open passes the maths-on-open setting, so that setting has no say
    // over imported files.
    if (!saved.empty())
        OpenDataGraph(frame_, saved, false);
}

// Serves both Export and Abstract. They share the dialog and its preparation, and differ in the
// caption and in the call that switches the dialog to abstract mode.
void FileCommands::ExportData(bool abstract)
{
    GraphWindowLink* graph = ActiveGraph(frame_.WorkArea());
    if (!graph)
        return;
    const logmodel::SessionHandle session = graph->Session();
    TExportDlg dialog(&frame_.Window());
    dialog.Session = session;
    // The smallest sample period of the file's channels; 1 without its data access.
    logmodel::TDA* tda = nullptr;
    // Zero stands for "none found yet", which is why the loop tests for it before comparing.
    int32_t fastest = 0;
    if (logmodel::GetDataAccess(session, tda) && tda) {
        for (int32_t c = 0; c < static_cast<int32_t>(tda->Outputs.size()); ++c) {
            const int32_t period = tda->GetRatePeriod(c);
            // Periods of zero or less do not count as rates. With periods 100, 0, 20 and 50 the
            // value goes 100, 100, 20, 20, and the dialog gets 20.
            if (period > 0 && (fastest == 0 || period < fastest))
                fastest = period;
        }
    }
    dialog.FastestPeriod = fastest > 0 ? fastest : 1;
    // "Current zoom area" is the graph's zoom window; a graph without one offers the whole run.
    const auto [zoomStart, zoomEnd] = graph->ZoomRange();
    // Both ends are chosen by the same test, so they come from the same source. A zoom of 200 to
    // 500 is passed on as it is; an empty one, such as 0 to 0, becomes 0 to the run time.
    dialog.ZoomStart = zoomEnd > zoomStart ? zoomStart : 0;
    dialog.ZoomEnd = zoomEnd > zoomStart ? zoomEnd : logmodel::GetRunTime(session);
    const std::string title = ExportTitle(logmodel::GetDataFileName(session));
    dialog.setWindowTitle(
        QString::fromStdString((abstract ? "Abstract from " : "Export from ") + title));
    // Comes after the session, period and zoom have been set on the dialog, and before abstract
    // mode is applied.
    dialog.FillSourceList();
    if (abstract)
        dialog.SetAbstractMode();
    ui::ExecModal(dialog);
    // An export that found the file changed on disk: the graphs follow.
    for (GraphWindowLink* open : GraphWindows(frame_.WorkArea()))
        open->FollowChangedFiles();
}

// Writes the run back under its own name. Whatever stands under that name is looked at first, the
// user is asked if it is not simply the opened file, and the write is tied to that look, so that a
// file which arrives in between is not replaced unasked.
void FileCommands::Save()
{
    GraphWindowLink* graph = ActiveGraph(frame_.WorkArea());
    if (!graph)
        return;
    const logmodel::SessionHandle session = graph->Session();
    const std::string fileName = logmodel::GetDataFileName(session);
    // Watches the graph's window across the question box; if it closed meanwhile, the session must
    // not be saved through it.
    QPointer<QWidget> window(&graph->Widget());
    // Each pass takes a fresh look. A save that works leaves the loop; one that fails while the
    // name still holds what was seen is a real failure and returns; one that fails because the
    // name now holds something else starts again, and the new look brings a new question.
    for (;;) {
        // The run is still read from the file it was opened from; its name may now name
        // another file, or none: asked, as a save over a file changed since would be. Only
        // what the name named at this look is replaced.
        const logmodel::NameLook look(fileName);
        if (const std::string question = logmodel::SaveOverQuestion(session, fileName, look);
            !question.empty()) {
            // The box runs a loop of its own: the graph (and its file) may be gone after it.
            if (!logmodel::ConfirmBox(question) || !window)
                return;
        }
        // The look goes along with the session, so permission given for one file does not carry
        // over to another that took its name.
        if (logmodel::SaveOver(session, look))
            break;
        // Another file took the name during the box or the write: kept, and asked about.
        if (!look.Still())
            continue;
        // A failed save keeps the graph modified, so closing still asks about the changes.
        SaveFailed(frame_, session);
        return;
    }
    // Reached through the break alone, that is after a successful write.
    graph->SetModified(false);
}

void FileCommands::SaveAs()
{
    GraphWindowLink* graph = ActiveGraph(frame_.WorkArea());
    if (!graph)
        return;
    const logmodel::SessionHandle session = graph->Session();
    // Splits the current name so that the dialog opens on the run's own folder with its own name
    // filled in: "/data/runs/a.stf" gives "/data/runs" and "a.stf".
    const std::filesystem::path current(logmodel::GetDataFileName(session));
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QStringLiteral("Save data file"));
    dialog.SetFolder(FromFileName(current.parent_path().string()));
    dialog.SetFileName(FromFileName(current.filename().string()));
    dialog.SetDefaultExtension(QStringLiteral("stf"));
    dialog.SetFilter(QLatin1String(DataFilesFilter));
    if (!dialog.Execute(&frame_.Window()))
        return;
    const std::string fileName = ToFileName(dialog.FileName());
    // Two table entries of one name would share neither session nor file safely.
    if (const int32_t open = logmodel::IndexOfDataFile(fileName);
        open >= 0 && open != logmodel::IndexOfSession(session)) {
        logmodel::ErrorBox(fileName + " is open in another window", logmodel::HelpFileError);
        return;
    }
    // On failure nothing is renamed: the table, the caption and the flag keep the old file.
    if (!logmodel::vlm::SaveSession(fileName, session)) {
        SaveFailed(frame_, session);
        return;
    }
    // From here the new file exists, so the state follows it step by step: flag, recent list, file
    // table, caption. The linked windows are refreshed last, when the table and the caption
    // already carry the new name.
    graph->SetModified(false);
    frame_.AddDataMRU(fileName);
    logmodel::RenameDataFile(session, fileName);
    graph->Widget().setWindowTitle(FromFileName(fileName));
    if (GraphNavigationLink* navigation = Navigation(graph))
        navigation->UpdateLinkedWindows();
}

void FileCommands::Print()
{
    // The current child is used rather than the active graph, so an analysis window in front
    // prints itself. Qt's currentSubWindow also keeps its answer while the application is not the
    // active one.
    if (QMdiSubWindow* child = frame_.WorkArea().currentSubWindow(); child && child->widget())
        PrintChild(*child->widget());
}

void GraphCommands::Register(HandlerMap& handlers)
{
    // No graph command shifts every overlay at once; the graph adds one entry per overlay.
    Later(handlers, {"ShiftAll1Click"});
    handlers["Filters1Click"] = [this](QAction&) { Filters(); };
    handlers["GraphExecute"] = [this](QAction&) {
        GraphWindowLink* graph = ActiveGraph(frame_.WorkArea());
        if (!graph)
            return;
        // The setup dialog can outlast its graph. EditGraphSetup is called first and the pointer
        // tested after it; the other order would test before the risk arises.
        QPointer<QWidget> window(&graph->Widget());
        if (graph->EditGraphSetup() && window)
            graph->SetReady();
    };
    // Unlike File > Print, this prints the graph even when one of its analysis windows is in
    // front.
    handlers["GraphPrint1Click"] = [this](QAction&) {
        if (GraphWindowLink* graph = ActiveGraph(frame_.WorkArea()))
            PrintChild(graph->Widget());
    };
    // The commands act on the active graph, or the graph owning the active analysis window.
    auto active = [this](const std::function<void(GraphNavigationLink&)>& run) {
        // The action is copied into the handler, because the builder's argument is gone by the
        // time of the click. Navigation is given the result of ActiveGraph directly, so it has to
        // cope with null, and its own null ends the command.
        return [this, run](QAction&) {
            if (GraphNavigationLink* graph = Navigation(ActiveGraph(frame_.WorkArea())))
                run(*graph);
        };
    };
    handlers["PvTExecute"] = [this](QAction&) { PlotVsDistance(false); };
    handlers["PvDExecute"] = [this](QAction&) { PlotVsDistance(true); };
    // Three entries for two flags: PAR is real values without raw, VaA real values with raw, and
    // PaA clears both. The ticks in ValueDisplay are derived from the same pairs.
    handlers["PARExecute"] = [this](QAction&) { ValueDisplay(true, false); };
    handlers["PaAExecute"] = [this](QAction&) { ValueDisplay(false, false); };
    handlers["VaAExecute"] = [this](QAction&) { ValueDisplay(true, true); };
    handlers["PtSExecute"] = [this](QAction&) { StandardPlot(); };
    handlers["LapPlotExecute"] = [this](QAction&) { LapPlot(); };
    handlers["InsMarkerExecute"] = active([](GraphNavigationLink& g) { g.InsertMarker(); });
    handlers["OverlayExecute"] = active([](GraphNavigationLink& g) { g.EditOverlays(); });
    handlers["ResetAll1Click"] = active([](GraphNavigationLink& g) { g.ResetAllClick(); });
    handlers["TapeMeasureExecute"] = active([](GraphNavigationLink& g) { g.ShowTapeMeasure(); });
    handlers["AbsTD1Click"] = active([](GraphNavigationLink& g) { g.ToggleAbsoluteTD(); });
    handlers["StretchDist1Click"] =
        active([](GraphNavigationLink& g) { g.ToggleStretchDistance(); });
    handlers["SetupEditExecute"] = active([](GraphNavigationLink& g) { g.EditLoggerSetup(); });
    handlers["UpdateExecute"] = active([](GraphNavigationLink& g) { g.SaveDataFileAs(); });
    // Zoom acts only on a graph window that is itself the active child.
    auto zoom = [this](const std::function<void(GraphNavigationLink&)>& run) {
        return [this, run](QAction&) {
            if (GraphNavigationLink* graph = Navigation(ActiveGraphWindow(frame_.WorkArea())))
                run(*graph);
        };
    };
    handlers["ZoomInExecute"] = zoom([](GraphNavigationLink& g) { g.ZoomIn(); });
    handlers["ZoomOutExecute"] = zoom([](GraphNavigationLink& g) { g.ZoomOut(); });
    handlers["ExpandExecute"] = zoom([](GraphNavigationLink& g) { g.ExpandY(); });
    handlers["ZResetExecute"] = zoom([](GraphNavigationLink& g) { g.ResetZoom(); });
    // Not built with the zoom helper, because it needs the clicked action: its Tag says which line
    // to contract.
    handlers["ContractExecute"] = [this](QAction& action) {
        if (GraphNavigationLink* graph = Navigation(ActiveGraphWindow(frame_.WorkArea())))
            graph->ContractLine(action.property("Tag").toInt());
    };
}

namespace {

// Sets a tick to match a mode already chosen. QAction::setChecked sends toggled but not triggered,
// and an entry that does not exist is passed over.
void Check(Vorn99Frame& frame, const char* name, bool checked)
{
    if (QAction* entry = frame.Entry(name))
        entry->setChecked(checked);
}

// After a change of mode: the graph repainted, its values and following windows refreshed.
void ModeChanged(GraphWindowLink& graph, GraphNavigationLink& navigation)
{
    // The graph's repaint is just queued by update(), so it runs after the values and linked
    // windows below have been brought up to date.
    graph.Widget().update();
    navigation.RefreshValues();
    navigation.UpdateLinkedWindows();
}

} // namespace

void GraphCommands::PlotVsDistance(bool distance)
{
    GraphWindowLink* graph = ActiveGraph(frame_.WorkArea());
    GraphNavigationLink* navigation = Navigation(graph);
    if (!navigation)
        return;
    // The graph changes first, then the two ticks, which are opposites, and then the stored
    // preference. With no graph the method has already returned, so neither the ticks nor the
    // stored value can drift from what is shown.
    navigation->SetPlotVsDistance(distance);
    Check(frame_, "PvD", distance);
    Check(frame_, "PvT", !distance);
    bool stored = distance;
    logmodel::RegBool(ProgramName, "Settings\\Graph", "DistPlot", stored, true);
    // The stretch entry's state is brought in line with the new axis before the general refresh.
    navigation->ShowStretchState();
    ModeChanged(*graph, *navigation);
}

void GraphCommands::ValueDisplay(bool realValues, bool showRaw)
{
    GraphWindowLink* graph = ActiveGraph(frame_.WorkArea());
    GraphNavigationLink* navigation = Navigation(graph);
    if (!navigation)
        return;
    navigation->SetValueDisplay(realValues, showRaw);
    // For (true, false) this gives true, false, false over the three ticks; for (false, false)
    // false, true, false; for (true, true) false, false, true. One tick is set for each of the
    // combinations the menu sends.
    Check(frame_, "PAR", realValues && !showRaw);
    Check(frame_, "PaA", !realValues);
    Check(frame_, "VaA", realValues && showRaw);
    ModeChanged(*graph, *navigation);
}

void GraphCommands::StandardPlot()
{
    GraphWindowLink* graph = ActiveGraph(frame_.WorkArea());
    GraphNavigationLink* navigation = Navigation(graph);
    if (!navigation)
        return;
    QPointer<QWidget> window(&graph->Widget());
    navigation->SetStandardPlot();
    // The ticks belong to the main window, so they are set before the check on the graph's window
    // and are right even if that window has gone.
    Check(frame_, "PtS", true);
    Check(frame_, "LapPlot", false);
    if (!window)
        return;
    navigation->ShowStretchState();
    ModeChanged(*graph, *navigation);
}

void GraphCommands::LapPlot()
{
    GraphWindowLink* graph = ActiveGraph(frame_.WorkArea());
    GraphNavigationLink* navigation = Navigation(graph);
    if (!navigation)
        return;
    // Its warning box runs a nested loop: the window may be gone afterwards.
    QPointer<QWidget> window(&graph->Widget());
    // The graph has the last word: it returns whether lap plot is really in force. A refusal
    // returns false, and the tick goes back to the standard plot.
    const bool lapPlot = navigation->SetLapPlot();
    Check(frame_, "LapPlot", lapPlot);
    Check(frame_, "PtS", !lapPlot);
    if (!window)
        return;
    navigation->ShowStretchState();
    ModeChanged(*graph, *navigation);
}

void GraphCommands::Filters()
{
    // Copied, so the same folder is used for the form and for finding the filter table afterwards,
    // whatever happens while the form is open.
    const std::string programDir = frame_.Settings().programDir;
    TFilterForm filters(programDir, &frame_.Window());
    if (!filters.LoadChannelNames(frame_.Settings().setupFile)) {
        logmodel::ErrorBox("Could not open setup file.");
        return;
    }
    ui::ExecModal(filters);
    // The form's own record of changes decides, not the button that closed it, so without a change
    // no graph is recalculated.
    if (!filters.Changed())
        return;
    // Filters apply to the program as a whole, hence every open graph is recalculated from the
    // filter table and repainted, not just the active one.
    for (GraphWindowLink* graph : GraphWindows(frame_.WorkArea())) {
        graph->RecalculateMaths(FilterTableFile(programDir), false);
        graph->Widget().update();
    }
}

void AnalysisCommands::Register(HandlerMap& handlers)
{
    // The analysis windows belong to the graph: the active one, or the owner of the active
    // analysis window.
    auto active = [this](void (GraphNavigationLink::*show)()) {
        // Takes a member function pointer instead of a function object, since these commands are
        // plain calls without arguments.
        return [this, show](QAction&) {
            if (GraphNavigationLink* graph = Navigation(ActiveGraph(frame_.WorkArea())))
                (graph->*show)();
        };
    };
    handlers["LapTimesExecute"] = active(&GraphNavigationLink::ShowLapTimes);
    handlers["StatisticsExecute"] = active(&GraphNavigationLink::ShowStatistics);
    handlers["HistogramExecute"] = active(&GraphNavigationLink::ShowHistogram);
    handlers["XYPlotExecute"] = active(&GraphNavigationLink::ShowXYPlot);
    // No behaviour at all: offered, as the program always did, and inert.
    Later(handlers, {"SegmentAnalysisExecute", "SegmentTimesExecute"});
}

void AlarmCommands::Register(HandlerMap& handlers)
{
    handlers["AlarmCreateExecute"] = [this](QAction&) { Create(); };
    handlers["AlarmOpenExecute"] = [this](QAction&) { Open(); };
    handlers["AlarmEditExecute"] = [this](QAction&) { Edit(); };
    handlers["AlarmSFCExecute"] = [this](QAction&) {
        if (GraphWindowLink* graph = ActiveGraph(frame_.WorkArea()))
            ShowAlarmsFor(frame_, *graph);
    };
    handlers["AlarmOnRead1Click"] =
        StoreTick("Alarm", "ActiveOnRead", &logmodel::LogSettings::alarmActiveOnRead, frame_);
    handlers["AlarmOnOpen1Click"] =
        StoreTick("Alarm", "ActiveOnOpen", &logmodel::LogSettings::alarmActiveOnOpen, frame_);
}

// Common path of Create, Open and Edit. The editor is reached through an installed function and
// handed the callback "prepared", where the caller puts what must happen once the file is ready.
// Without an installed editor the callback is not called at all, so callers must not rely on it
// having run.
void AlarmCommands::RunEditor(const std::string& file, const std::function<void()>& prepared)
{
    const auto& run = InstalledAlarmWindows().runEditor;
    if (!run)
        return;
    std::string error;
    // False with an error text means a box is shown; false with an empty text ends quietly. In
    // both cases the shown file name has been refreshed and the alarm reports are left as they
    // were.
    const bool shown = run(frame_.Window(), frame_.Settings(), file, prepared, error);
    // A save in the editor may have made another file the current one.
    frame_.ShowAlarmFile();
    if (!shown) {
        if (!error.empty())
            logmodel::ErrorBox(error);
        return;
    }
    RefreshAlarmReports(frame_);
}

void AlarmCommands::Create()
{
    // An empty name asks for a new alarm file, and the empty callback means there is nothing to
    // store beforehand.
    RunEditor({}, {});
}

void AlarmCommands::Open()
{
    logmodel::LogSettings& settings = frame_.Settings();
    TOpenVelmoraDialog dialog;
    dialog.Filter = QStringLiteral("Alarms (*.alm)|*.alm");
    dialog.InitialDir = FromFileName(settings.alarmsDir);
    if (!dialog.Execute(&frame_.Window()))
        return;
    const std::string file = ToFileName(dialog.FileName);
    // The folder and current name are stored in the callback rather than before the call, so a
    // file the editor never got ready leaves the stored values alone. The file name is captured by
    // value.
    RunEditor(file, [this, file] {
        logmodel::LogSettings& s = frame_.Settings();
        s.alarmsDir = std::filesystem::path(file).parent_path().string();
        logmodel::RegString(ProgramName, "Dir", "Alarms", s.alarmsDir, true);
        // What is stored is the current alarm file as the settings hold it at this moment, not the
        // name picked in the dialog.
        logmodel::RegString(ProgramName, "Alarm", "FileName", s.alarmFile, true);
        frame_.ShowAlarmFile();
    });
}

void AlarmCommands::Edit()
{
    const std::string file = frame_.Settings().alarmFile;
    if (file.empty())
        return;
    // Qt keeps override cursors on a stack, so this one has to be taken off exactly once. The
    // callback does that as soon as the editor is ready, so that the user does not work in it
    // under a wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool waiting = true;
    RunEditor(file, [&waiting] {
        QApplication::restoreOverrideCursor();
        waiting = false;
    });
    // Still true when the callback did not run, for instance because no editor is installed or the
    // file was refused; the cursor is then restored here.
    if (waiting)
        QApplication::restoreOverrideCursor();
}

void MathsCommands::Register(HandlerMap& handlers)
{
    handlers["RecalculateExecute"] = [this](QAction&) { Recalculate(); };
    handlers["MathsOpenExecute"] = [this](QAction&) { OpenLibrary(); };
    handlers["MathsEditExecute"] = [this](QAction&) { EditLibrary(); };
    handlers["MathsCreate1Click"] = [this](QAction&) { CreateLibrary(); };
    handlers["CalcOnOpen1Click"] =
        StoreTick("Maths", "OnOpen", &logmodel::LogSettings::mathsOnOpen, frame_);
    handlers["CalcOnRead1Click"] =
        StoreTick("Maths", "OnRead", &logmodel::LogSettings::mathsOnRead, frame_);
}

void MathsCommands::OpenLibrary()
{
    logmodel::LogSettings& settings = frame_.Settings();
    TOpenVelmoraDialog dialog;
    dialog.Title = QStringLiteral("Open maths library");
    dialog.Filter = QStringLiteral("Maths Libraries (*.mth)|*.mth");
    dialog.InitialDir = FromFileName(settings.mathsDir);
    if (!dialog.Execute(&frame_.Window()))
        return;
    const std::string library = ToFileName(dialog.FileName);
    // This folder is kept with a slash at the end, unlike the other stored folders:
    // "/data/maths/a.mth" gives "/data/maths/". It is stored before the editor is tried, so the
    // next dialog starts there even if the library is refused.
    settings.mathsDir = std::filesystem::path(library).parent_path().string() + "/";
    logmodel::RegString(ProgramName, "Dir", "Maths", settings.mathsDir, true);
    // The library becomes current only when the editor can open it: a bad file is named and
    // refused, and the library that was current stays.
    RunEditor([&](TMathsLib& editor) {
        // Returning false makes RunEditor stop before the dialog is shown, with the settings below
        // untouched.
        if (!editor.OpenLibrary(library, settings.setupFile))
            return false;
        settings.mathsLibrary = library;
        logmodel::RegString(ProgramName, "Maths", "Library", settings.mathsLibrary, true);
        frame_.ShowMathsLibrary();
        return true;
    });
}

void MathsCommands::EditLibrary()
{
    logmodel::LogSettings& settings = frame_.Settings();
    // Only the preparation differs between opening, editing and creating; the dialog and the
    // recalculation after it are left to RunEditor.
    RunEditor([&settings](TMathsLib& editor) {
        return editor.OpenLibrary(settings.mathsLibrary, settings.setupFile);
    });
}

void MathsCommands::CreateLibrary()
{
    logmodel::LogSettings& settings = frame_.Settings();
    RunEditor([&settings](TMathsLib& editor) { return editor.NewLibrary(settings.setupFile); });
}

void MathsCommands::Recalculate()
{
    GraphWindowLink* graph = ActiveGraph(frame_.WorkArea());
    if (!graph)
        return;
    QPointer<QWidget> window(&graph->Widget());
    // Acts on the active graph alone, with the current library. The calculation may bring the
    // window down, so the repaint goes through the watched pointer.
    graph->RecalculateMaths(frame_.Settings().mathsLibrary, true);
    if (window)
        window->update();
}

// Builds the editor, lets the caller load it, shows it and then applies the result. The caller's
// function runs while the editor is not yet visible, and its false ends everything without a
// dialog.
void MathsCommands::RunEditor(const std::function<bool(TMathsLib&)>& prepare)
{
    logmodel::LogSettings& settings = frame_.Settings();
    TMathsLib editor(settings, &frame_.Window());
    if (!prepare(editor))
        return;
    ui::ExecModal(editor);
    // A save of a new library makes it the current one.
    frame_.ShowMathsLibrary();
    // Both conditions are needed: an unchanged library gives the same results, and a new one that
    // was never saved leaves no current library to calculate with.
    if (!editor.Changed() || settings.mathsLibrary.empty())
        return;
    // The library is shared by the open graphs, so an edit reaches all of them.
    for (GraphWindowLink* graph : GraphWindows(frame_.WorkArea())) {
        graph->RecalculateMaths(settings.mathsLibrary, true);
        graph->Widget().update();
    }
}

void TemplateCommands::Register(HandlerMap& handlers)
{
    handlers["TemplateSaveExecute"] = [this](QAction&) { SaveTemplate(); };
    handlers["TemplateRunExecute"] = [this](QAction&) { RunTemplate(); };
    Later(handlers, {"TemplateConfigureExecute", "AutoExpConfigExecute", "AutoExpEditExecute",
                     "AutoExpConfButtonsExecute", "AutoExpRunExecute", "PBOnExecute",
                     "PBAutoStartExecute", "PBAutoPauseExecute", "PBLayout1Click",
                     "RTConnectExecute", "RTDisconnectExecute", "RTStartLogExecute",
                     "RTStopLogExecute", "RTOptionsExecute", "RTLayoutExecute", "RTPauseExecute"});
    // The port and speed entries have their final handlers here; the real-time names above get
    // empty ones that groups registered later fill in.
    handlers["RTCOMClick"] =
        StoreTag("vo95", "RTCOMPort", &logmodel::LogSettings::rtComPort, frame_);
    handlers["RTBaudClick"] =
        StoreTag("vo95", "RTBaudRate", &logmodel::LogSettings::rtBaudRate, frame_);
}

namespace {

constexpr char TemplatesFilter[] = "Templates (*.dgt)|*.dgt";

// Shared by saving and running a template, so both dialogs open next time in the folder used last,
// whichever command used it.
void StoreTemplatesDir(Vorn99Frame& frame, const std::string& file)
{
    frame.Settings().templatesDir = std::filesystem::path(file).parent_path().string();
    logmodel::RegString(ProgramName, "Dir", "Templates", frame.Settings().templatesDir, true);
}

} // namespace

void TemplateCommands::SaveTemplate()
{
    GraphWindowLink* graph = ActiveGraph(frame_.WorkArea());
    if (!graph)
        return;
    QPointer<QWidget> window(&graph->Widget());
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QStringLiteral("Save settings as template"));
    dialog.SetFilter(QLatin1String(TemplatesFilter));
    dialog.SetDefaultExtension(QStringLiteral("dgt"));
    dialog.SetFolder(FromFileName(frame_.Settings().templatesDir));
    // Cancel and a graph that closed under the dialog are treated alike: nothing is stored and
    // nothing is written.
    if (!dialog.Execute(&frame_.Window()) || !window)
        return;
    const std::string file = ToFileName(dialog.FileName());
    StoreTemplatesDir(frame_, file);
    // Saving goes through the navigation side of the graph, which may be absent. The folder has
    // been remembered by then in any case.
    if (GraphNavigationLink* navigation = Navigation(graph))
        navigation->SaveTemplate(file);
}

void TemplateCommands::RunTemplate()
{
    GraphWindowLink* graph = ActiveGraph(frame_.WorkArea());
    if (!graph)
        return;
    QPointer<QWidget> window(&graph->Widget());
    TOpenVelmoraDialog dialog;
    dialog.Title = QStringLiteral("Open Vorn99 template");
    dialog.Filter = QLatin1String(TemplatesFilter);
    dialog.InitialDir = FromFileName(frame_.Settings().templatesDir);
    // The window is tested after the dialog has returned, because the graph pointer taken before
    // it may no longer be valid.
    if (!dialog.Execute(&frame_.Window()) || !window)
        return;
    const std::string file = ToFileName(dialog.FileName);
    StoreTemplatesDir(frame_, file);
    graph->ApplyTemplate(file);
}

void WindowCommands::Register(HandlerMap& handlers)
{
    // Side by side (vertical) or one above the other (horizontal), over the whole work area.
    auto tile = [this](bool vertically) {
        // Minimised windows are left out, so they keep their place and take no share of the area.
        QMdiArea& area = frame_.WorkArea();
        QList<QMdiSubWindow*> windows;
        for (QMdiSubWindow* window : area.subWindowList())
            if (!window->isMinimized())
                windows << window;
        if (windows.isEmpty())
            return;
        const QRect all = area.viewport()->rect();
        const int n = int(windows.size());
        for (int i = 0; i < n; ++i) {
            // A maximised window has to leave that state first, or the geometry set next would not
            // be what is shown.
            windows[i]->showNormal();
            if (vertically)
                windows[i]->setGeometry(all.width() * i / n, 0, all.width() / n, all.height());
            else
                windows[i]->setGeometry(0, all.height() * i / n, all.width(), all.height() / n);
        }
    };
    handlers["WindowTileVertical1Execute"] = [tile](QAction&) { tile(true); };
    handlers["WindowTileHorizontal1Execute"] = [tile](QAction&) { tile(false); };
    // Qt's own cascade shrinks a single window to its smallest size.
    handlers["WindowCascade1Execute"] = [this](QAction&) {
        QMdiArea& area = frame_.WorkArea();
        QList<QMdiSubWindow*> windows;
        for (QMdiSubWindow* window : area.subWindowList())
            if (!window->isMinimized())
                windows << window;
        if (windows.isEmpty())
            return;
        // The title bar's height is the step of the cascade, so each window's title can show above
        // the next one.
        const int step = windows.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr,
                                                               windows.front());
        const auto places = CascadePlaces(int(windows.size()), area.viewport()->size(), step);
        for (qsizetype i = 0; i < windows.size(); ++i) {
            windows[i]->showNormal();
            windows[i]->setGeometry(places[size_t(i)]);
            // Raised in list order, so that the stacking agrees with the places; the last window
            // ends on top and is made active below.
            windows[i]->raise();
        }
        area.setActiveSubWindow(windows.back());
    };
    handlers["WindowMinimizeAll1Execute"] = [this](QAction&) {
        for (QMdiSubWindow* window : frame_.WorkArea().subWindowList())
            window->showMinimized();
    };
    handlers["WindowArrange1Execute"] = [this](QAction&) {
        // Lines the minimised windows up along the bottom of the work area.
        QMdiArea& area = frame_.WorkArea();
        // Running left edge: three minimised windows 160 wide land at 0, 160 and 320, in one row.
        int x = 0;
        for (QMdiSubWindow* window : area.subWindowList()) {
            if (!window->isMinimized())
                continue;
            window->move(x, area.viewport()->height() - window->height());
            x += window->width();
        }
    };
    handlers["WindowClose1Execute"] = [this](QAction&) {
        frame_.WorkArea().closeActiveSubWindow();
    };
}

void SetupCommands::Register(HandlerMap& handlers)
{
    handlers["CreateExecute"] = [this](QAction&) { CreateSetupCommand(frame_); };
    handlers["SOpenExecute"] = [this](QAction&) { OpenSetupCommand(frame_); };
    // Extraction needs the graph that owns the data, so it is looked up here, while the other
    // setup commands are given the frame.
    handlers["SExtractExecute"] = [this](QAction&) {
        if (GraphNavigationLink* graph = Navigation(ActiveGraph(frame_.WorkArea())))
            graph->ExtractSetup();
    };
    handlers["SEditExecute"] = [this](QAction&) { EditSetupCommand(frame_); };
    handlers["SPrintExecute"] = [this](QAction&) { PrintSetupCommand(frame_); };
    handlers["SProgramExecute"] = [this](QAction&) { ProgramSetupCommand(frame_); };
    handlers["TufoDateTime1Click"] = [this](QAction&) { TufoDateTimeCommand(frame_); };
    handlers["TufoFirmware1Click"] = [this](QAction&) { TufoFirmwareCommand(frame_); };
    handlers["SagemParameters1Click"] = [this](QAction&) {
        OpenSagemCommand(frame_, logsetup::SagemSource::ParameterFile);
    };
    handlers["SagemCAN1Click"] = [this](QAction&) {
        OpenSagemCommand(frame_, logsetup::SagemSource::CANSetup);
    };
    handlers["EraseCard1Click"] = [this](QAction&) { EraseCardCommand(frame_); };
    handlers["FormatCard1Click"] = [this](QAction&) { FormatCardCommand(frame_); };
    // The track editor is not part of this program; its entry stays invisible.
    Later(handlers, {"TrackEditExecute"});
    handlers["TrackOpenExecute"] = [this](QAction&) { OpenTrackCommand(frame_); };
    handlers["TrackCreatorExecute"] = [this](QAction&) { CreateTrackCommand(frame_); };
    // Passes on the tick as it is after the click, so one handler serves both showing and hiding
    // the map.
    handlers["TrackShowExecute"] = [this](QAction& item) {
        ShowTrackCommand(frame_, item.isChecked());
    };
    // The command set is asked at the click, so a set installed after registration is still found;
    // an empty slot does nothing.
    handlers["TrackPrint1Click"] = [this](QAction&) {
        if (const auto& print = InstalledTrackCommands().print)
            print(frame_);
    };
    handlers["LoggerClick"] = [this](QAction& item) {
        // Builds the ordinary radio handler and runs it at once. The next line reads the logger
        // type it has just written, so the two must stay in this order.
        StoreTag("Settings", "Logger", &logmodel::LogSettings::loggerType, frame_)(item);
        const bool tufo = frame_.Settings().loggerType == 21;
        for (const char* name : {"TufoSep", "TufoDateTime1", "TufoFirmware1"})
            if (QAction* entry = frame_.Entry(name))
                entry->setVisible(tufo);
    };
    handlers["COMClick"] = StoreTag("Settings", "COMPort", &logmodel::LogSettings::comPort, frame_);
    handlers["UseFlash1Click"] =
        StoreTick("Settings", "UseFlash", &logmodel::LogSettings::useFlash, frame_);
    handlers["CloseOnRead1Click"] =
        StoreTick("Settings\\Config", "COR", &logmodel::LogSettings::closeOnRead, frame_);
    handlers["NotesOnRead1Click"] =
        StoreTick("Settings\\Config", "NOR", &logmodel::LogSettings::notesOnRead, frame_);
}

void ConfigCommands::Register(HandlerMap& handlers)
{
    handlers["ExportSettings1Click"] = [this](QAction&) { ExportSettings(); };
    handlers["ImportSettings1Click"] = [this](QAction&) { ImportSettings(); };
    handlers["ConfigOptionsExecute"] = [this](QAction&) { ConfigOptions(); };
}

void ConfigCommands::ExportSettings()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QStringLiteral("Save application settings to file"));
    dialog.SetFilter(QStringLiteral("Registry Hives (*.reg)|*.reg"));
    dialog.SetDefaultExtension(QStringLiteral("reg"));
    dialog.SetFolder(FromFileName(frame_.Settings().templatesDir));
    if (!dialog.Execute(&frame_.Window()))
        return;
    logmodel::ExportSettings(ToFileName(dialog.FileName()), frame_.Settings());
}

void ConfigCommands::ImportSettings()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(QStringLiteral("Import settings from file"));
    dialog.SetFilter(QStringLiteral("Registry Hives (*.reg)|*.reg"));
    dialog.SetFolder(FromFileName(frame_.Settings().templatesDir));
    // Cancel skips just the import; the reload below is shared by both outcomes.
    if (dialog.Execute(&frame_.Window()))
        logmodel::ImportSettings(ToFileName(dialog.FileName()), frame_.Settings());
    // Also after Cancel: what the store holds now is what the program shows.
    frame_.ReloadSettings();
}

void ConfigCommands::ConfigOptions()
{
    // The form works on a copy of the options, so leaving it with anything but OK needs no
    // undoing.
    TConfigForm options(OptionsFrom(frame_.Settings()), &frame_.Window());
    if (ui::ExecModal(options) != ui::mrOk)
        return;
    // The settings in memory are filled first, then the store, and the colours are applied last
    // because they are to show the new values.
    OptionsInto(options.Values(), frame_.Settings());
    StoreOptions(options.Values());
    frame_.ApplyGraphColours();
}

void HelpCommands::Register(HandlerMap& handlers)
{
    handlers["HelpTopics1Click"] = [](QAction&) {
        ui::RunHelp(QStringLiteral("QyrLog"), QStringLiteral("contents"));
    };
    handlers["About1Click"] = [this](QAction&) {
        TAboutBox about(frame_.VelmoraVersion(), &frame_.Window());
        ui::ExecModal(about);
    };
}

// Makes the groups in registration order. The caller must keep the list for as long as the
// handlers can run, since they capture pointers to these objects; held by unique_ptr, the objects
// stay put when the vector grows or is moved.
std::vector<std::unique_ptr<Vorn99Commands>> MakeVorn99Commands(Vorn99Frame& frame)
{
    std::vector<std::unique_ptr<Vorn99Commands>> commands;
    commands.push_back(std::make_unique<FileCommands>(frame));
    commands.push_back(std::make_unique<ExportCommands>(frame));
    commands.push_back(std::make_unique<SetupCommands>(frame));
    commands.push_back(std::make_unique<GraphCommands>(frame));
    commands.push_back(std::make_unique<AnalysisCommands>(frame));
    commands.push_back(std::make_unique<TemplateCommands>(frame));
    commands.push_back(std::make_unique<MathsCommands>(frame));
    commands.push_back(std::make_unique<AlarmCommands>(frame));
    commands.push_back(std::make_unique<ConfigCommands>(frame));
    commands.push_back(std::make_unique<WindowCommands>(frame));
    commands.push_back(std::make_unique<HelpCommands>(frame));
    // After the placeholder lists, whose entries it replaces.
    commands.push_back(std::make_unique<AutoExportCommands>(frame));
    // Late in the list for the same reason as its neighbours: what these groups register wins over
    // an earlier entry of the same name.
    commands.push_back(std::make_unique<RecentFileCommands>(frame));
    commands.push_back(std::make_unique<TemplateBars>(frame));
    // Real-time and playback, in place of their placeholders.
    commands.push_back(std::make_unique<RealTimeCommands>(frame));
    return commands;
}

} // namespace qyr::logshell
