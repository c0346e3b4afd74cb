/*
 * Carries out the menu actions for the real-time window and for playback through an automation
 * server. Register ties the action names to the methods, and the window calls back through the
 * RealTimeHost side. The real-time window has its own server and is followed by rtForm_ and
 * rtWidget_ together, while playbackServer_ belongs to this object and is lent to the open graphs.
 * Both halves tile the main window beside their server and put its position back when they end.
 * Calls into the window can end it, so several methods ask RealTimeWindow() again before going on.
 */
#include "logprog/shell/RealTimeCommands.h"

#include "logprog/shell/OpenDataGraph.h"
#include "logprog/shell/Vorn99Layout.h"
#include "logprog/shell/Vorn99Pictures.h"
#include "logprog/shell/WindowTiling.h"

#include "logprog/model/RegFunc.h"
#include "logprog/model/Vorn99Procs.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

namespace qyr::logshell {

namespace {

void ErrorBox(const char* text, int helpContext = 0)
{
    os::ShowMessage(text, "Error", os::MsgIcon::Error, os::MsgButtons::Ok, helpContext);
}

// Names the frame has no action for are passed over.
void Enable(Vorn99Frame& frame, std::initializer_list<const char*> names, bool on)
{
    for (const char* name : names)
        if (QAction* action = frame.Entry(name))
            action->setEnabled(on);
}

// The order here is style, side, percent, while TileWithServer takes percent before side. All are
// plain ints, so the compiler would not notice a swap. The final true makes RegInteger write;
// ValuesPanelWidth reads with false.
void StoreLayout(const char* style, const char* side, const char* percent, int32_t s, int32_t d,
                 int32_t p)
{
    logmodel::RegInteger(logmodel::ProgramName, "vo95", style, s, true);
    logmodel::RegInteger(logmodel::ProgramName, "vo95", side, d, true);
    logmodel::RegInteger(logmodel::ProgramName, "vo95", percent, p, true);
}

// Looks up the picture number PBOn starts with, or -1 when the table has no such action.
// PlaybackOnOff counts up and down from it.
int StartGlyph(const char* name)
{
    for (const ActionDef& def : Vorn99Actions())
        if (std::string_view(def.name) == name)
            return def.glyph;
    return -1;
}

} // namespace

RealTimeCommands::RealTimeCommands(Vorn99Frame& frame)
    : Vorn99Commands(frame), playbackGlyph_(StartGlyph("PBOn"))
{
    // The values are read when the dump is made, not now. With playback off, no real-time window
    // and no PBOn in the table, the line is automation|playback=0|glyph=-1|realtime=0.
    ui::AddDumpLines(&frame.Window(), [this] {
        return QStringList{ui::EscapeLogField(QStringLiteral("automation")) +
                           QStringLiteral("|playback=%1|glyph=%2|realtime=%3")
                               .arg(playbackOn_ ? 1 : 0)
                               .arg(playbackGlyph_)
                               .arg(realTimeOn_ ? 1 : 0)};
    });
}

RealTimeCommands::~RealTimeCommands()
{
    // The window would otherwise be deleted with the work area, after these commands, and
    // call back into them; the main window's actions may already be gone.
    shuttingDown_ = true;
    // Null when the window has already gone, as the QPointer clears itself. A callback to
    // RealTimeWindowGone from this delete returns at once because of the flag set above.
    if (rtWidget_)
        delete rtWidget_.data();
    // The graphs outlive the server they hold while playback is on: they let it go first.
    if (playbackOn_)
        for (GraphWindowLink* graph : GraphWindows(frame_.WorkArea()))
            if (auto* playback = dynamic_cast<PlaybackLink*>(graph))
                playback->DisconnectPlayback();
}

void RealTimeCommands::Register(HandlerMap& handlers)
{
    handlers["RTConnectExecute"] = [this](QAction&) { Connect(); };
    handlers["RTDisconnectExecute"] = [this](QAction&) { Disconnect(); };
    handlers["RTStartLogExecute"] = [this](QAction&) { StartLogging(); };
    handlers["RTStopLogExecute"] = [this](QAction&) { StopAndSaveLog(); };
    handlers["RTOptionsExecute"] = [this](QAction&) { Options(); };
    handlers["RTPauseExecute"] = [this](QAction&) { Pause(); };
    handlers["RTLayoutExecute"] = [this](QAction&) { Layout(); };
    handlers["PBOnExecute"] = [this](QAction& action) { PlaybackOnOff(action); };
    handlers["PBLayout1Click"] = [this](QAction&) { PlaybackLayout(); };
    // Auto playback does nothing.
    handlers["PBAutoStartExecute"] = [](QAction&) {};
    handlers["PBAutoPauseExecute"] = [](QAction&) {};
}

// rtForm_ is a plain pointer and would not notice the window's deletion. rtWidget_ does, so it
// decides whether rtForm_ may still be used. Go through this method instead of reading rtForm_
// directly.
RealTimeWindowLink* RealTimeCommands::RealTimeWindow() const
{
    return rtWidget_ ? rtForm_ : nullptr;
}

int RealTimeCommands::RealTimePort() const
{
    return frame_.Settings().rtComPort;
}

int RealTimeCommands::RealTimeBaud() const
{
    return frame_.Settings().rtBaudRate;
}

std::string RealTimeCommands::CurrentSetupFile() const
{
    return frame_.Settings().setupFile;
}

int RealTimeCommands::ValuesPanelWidth() const
{
    // 110 is both the starting value and the fallback: a stored 0 or -5 gives 110, a stored 200
    // gives 200.
    int32_t width = 110;
    logmodel::RegInteger(logmodel::ProgramName, "Windows", "VWinSize", width, false);
    return width > 0 ? width : 110;
}

void RealTimeCommands::BringToFront()
{
    QWidget& window = frame_.Window();
    window.raise();
    window.activateWindow();
}

void RealTimeCommands::SetDisconnectedActions()
{
    Enable(frame_, {"RTConnect", "RTLayout"}, true);
    Enable(frame_, {"RTDisconnect", "RTStartLog", "RTStopLog", "RTOptions", "RTPause"}, false);
}

// The window's word that it has ended. rtWidget_ needs no reset, since it clears itself when the
// widget is deleted.
void RealTimeCommands::RealTimeWindowGone()
{
    if (shuttingDown_)
        return;
    realTimeOn_ = false;
    rtForm_ = nullptr;
    SetDisconnectedActions();
    RestoreWindowPosition(frame_.Window());
}

// Makes the window first and connects it afterwards, so a failed connection has to take the window
// down again. realTimeOn_ becomes true only once the connection stands and the window still
// exists.
void RealTimeCommands::Connect()
{
    if (realTimeOn_ && RealTimeWindow())
        return;
    RealTimeWindowLink* form = MakeRealTimeWindow(*this, &frame_.Window());
    if (!form)
        return;
    rtForm_ = form;
    rtWidget_ = &form->Widget();
    QMdiSubWindow* sub = frame_.WorkArea().addSubWindow(&form->Widget());
    sub->setAttribute(Qt::WA_DeleteOnClose);
    if (!form->Connect()) {
        if (rtWidget_) {
            // Deleting the widget may take its sub-window along. The guarded pointer tells whether
            // the sub-window is still there, so it is not deleted twice.
            QPointer<QMdiSubWindow> frameOf(sub);
            delete rtWidget_.data();
            if (frameOf)
                delete frameOf.data();
        }
        return;
    }
    if (!RealTimeWindow())
        return;
    form->Widget().showMaximized();
    realTimeOn_ = true;
    logmodel::LogSettings& s = frame_.Settings();
    if (automation::AutomationServer* server = form->Server())
        TileWithServer(*server, frame_.Window(), s.rtTiling, s.rtPercent, s.rtHorV);
    // Tiling and the setup editor can both run long enough for the window to be closed meanwhile,
    // so its existence is checked before each use of form.
    if (RealTimeWindow())
        form->EditSetup();
    if (RealTimeWindow())
        form->UpdateStatus();
}

void RealTimeCommands::Disconnect()
{
    RealTimeWindowLink* form = RealTimeWindow();
    if (!form)
        return;
    QWidget* window = &form->Widget();
    QWidget* sub = window->parentWidget();
    window->close();
    if (auto* mdi = qobject_cast<QMdiSubWindow*>(sub))
        mdi->close();
    // Does the same resetting as RealTimeWindowGone, so the menus and the window position are
    // right by the end of this call whether or not the window has reported its end.
    realTimeOn_ = false;
    SetDisconnectedActions();
    RestoreWindowPosition(frame_.Window());
}

void RealTimeCommands::StartLogging()
{
    RealTimeWindowLink* form = RealTimeWindow();
    if (!form || !form->Server())
        return;
    int32_t result = 0;
    try {
        result = form->Server()->StartLogging();
    } catch (const automation::AutomationError&) {
        return;
    }
    // Only 1 means that logging has started. Any other answer, like an exception, ends the command
    // without a message and leaves the graph and the actions as they were.
    if (result != 1)
        return;
    form->ResetGraph();
    Enable(frame_, {"RTStartLog"}, false);
    Enable(frame_, {"RTStopLog"}, true);
}

void RealTimeCommands::StopAndSaveLog()
{
    RealTimeWindowLink* form = RealTimeWindow();
    if (!form || !form->Server())
        return;
    logmodel::LogSettings& s = frame_.Settings();
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QStringLiteral("Save real time log as"));
    dialog.SetFilter(QStringLiteral("Data Files (*.stf)|*.stf"));
    dialog.SetDefaultExtension(QStringLiteral("stf"));
    dialog.SetFolder(ui::ToQString(s.dataDir));
    // A name is proposed only when files are named by date; otherwise the user types one.
    if (s.fileNamingByDate)
        dialog.SetFileName(ui::ToQString(logmodel::NextRunFileName(s.dataDir)));
    // Cancelling returns before the server is asked for anything, so the Start and Stop actions
    // keep their state.
    if (!dialog.Execute(&frame_.Window()))
        return;
    const std::string file = ui::FromQString(dialog.FileName());
    int32_t result = 0;
    try {
        result = form->Server()->SaveLog(file);
    } catch (const automation::AutomationError&) {
        // An exception counts as the answer 0, so both kinds of failure reach the one message
        // below. RTStopLog is not touched then, and the command can be tried again.
        result = 0;
    }
    if (result != 1) {
        ErrorBox("Could not save log file.");
        return;
    }
    Enable(frame_, {"RTStartLog"}, true);
    Enable(frame_, {"RTStopLog"}, false);
    if (RealTimeWindow()) {
        form->ResetGraph();
        form->UpdateStatus();
    }
    // The saved log opens as an ordinary data graph, with false for calculate, so the maths
    // channels are not run.
    OpenDataGraph(frame_, file, false);
    QAction* onRead = frame_.Entry("AlarmOnRead1");
    if (onRead && onRead->isChecked())
        if (QAction* show = frame_.Entry("AlarmSFC"))
            show->trigger();
}

void RealTimeCommands::Options()
{
    if (RealTimeWindowLink* form = RealTimeWindow())
        form->Options1Click();
}

void RealTimeCommands::Pause()
{
    if (RealTimeWindowLink* form = RealTimeWindow())
        form->TogglePause();
}

void RealTimeCommands::Layout()
{
    logmodel::LogSettings& s = frame_.Settings();
    // The dialog works on copies, so cancelling leaves the settings alone. After OK the values go
    // to the settings and the store, and a connected window is tiled again at once. Without one
    // they wait for the next Connect, which reads them from the settings.
    int style = s.rtTiling, side = s.rtHorV, percent = s.rtPercent;
    if (!RunLayoutDialog(&frame_.Window(), style, side, percent))
        return;
    s.rtTiling = style;
    s.rtHorV = side;
    s.rtPercent = percent;
    StoreLayout("RT_Tiling", "RT_HorV", "RT_Percent", style, side, percent);
    RealTimeWindowLink* form = RealTimeWindow();
    if (realTimeOn_ && form && form->Server())
        TileWithServer(*form->Server(), frame_.Window(), style, percent, side);
}

// One action switches both ways, depending on playbackOn_. The graphs concerned are those open now
// that also implement PlaybackLink; other graph windows are left out.
void RealTimeCommands::PlaybackOnOff(QAction& action)
{
    std::vector<PlaybackLink*> graphs;
    for (GraphWindowLink* graph : GraphWindows(frame_.WorkArea()))
        if (auto* playback = dynamic_cast<PlaybackLink*>(graph))
            graphs.push_back(playback);
    if (playbackOn_) {
        try {
            for (PlaybackLink* graph : graphs)
                graph->DisconnectPlayback();
        } catch (const automation::AutomationError&) {
            ErrorBox("Error closing Vo95 and associated files.");
        }
        // Reached after an error too: the message is shown, and playback still ends with the main
        // window put back. The server is released after the graphs were asked to let go of it,
        // because they hold it by reference.
        playbackServer_.reset();
        playbackOn_ = false;
        // The on picture is the one after the off picture. If PBOn started with glyph 40,
        // switching on shows 41 and switching off shows 40 again.
        action.setIcon(QIcon(ActionGlyph(--playbackGlyph_)));
        RestoreWindowPosition(frame_.Window());
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        playbackServer_ = automation::CreateAutomationServer(automation::AutomationServerId);
        logmodel::LogSettings& s = frame_.Settings();
        TileWithServer(*playbackServer_, frame_.Window(), s.tiling, s.percent, s.horV);
        playbackOn_ = true;
        action.setIcon(QIcon(ActionGlyph(++playbackGlyph_)));
        // The server is started and tiled before a graph is handed to it.
        for (PlaybackLink* graph : graphs)
            graph->ConnectPlayback(*playbackServer_);
        BringToFront();
    } catch (const automation::AutomationError&) {
        // Restored before the box opens, so the user does not answer it under a wait cursor.
        // Override cursors stack in Qt, so each way out must restore exactly once.
        QApplication::restoreOverrideCursor();
        playbackServer_.reset();
        playbackOn_ = false;
        ErrorBox("Failed to open/setup Vo95 server.", AutomationHelpContext);
        return;
    }
    QApplication::restoreOverrideCursor();
}

// Works as Layout does, but on the playback settings and their own keys, so the two layouts can
// differ.
void RealTimeCommands::PlaybackLayout()
{
    logmodel::LogSettings& s = frame_.Settings();
    int style = s.tiling, side = s.horV, percent = s.percent;
    if (!RunLayoutDialog(&frame_.Window(), style, side, percent))
        return;
    s.tiling = style;
    s.horV = side;
    s.percent = percent;
    StoreLayout("Tiling", "HorV", "Percent", style, side, percent);
    if (playbackOn_ && playbackServer_)
        TileWithServer(*playbackServer_, frame_.Window(), style, percent, side);
}

} // namespace qyr::logshell
