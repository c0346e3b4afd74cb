#include "logprog/automation/AutomationClient.h"
#include "logprog/graphs/AlarmWindows.h"
#include "logprog/graphs/TMainGraph.h"
#include "logprog/graphs/TRTForm.h"
#include "logprog/graphs/TTrackForm.h"
#include "logprog/graphs/TkzTiling.h"
#include "logprog/shell/AlarmSeam.h"
#include "logprog/shell/GraphWindowSeam.h"
#include "logprog/shell/QyrLog.h"
#include "logprog/shell/RealTimeSeam.h"
#include "logprog/shell/TNotesForm.h"
#include "logprog/shell/TrackSeam.h"

#include "platform/ui/Dialogs.h"

int main(int argc, char** argv)
{
    using qyr::graphs::TMainGraph;
    // The program's graph window behind the main window's seam, with the notes window it opens.
    qyr::logshell::SetGraphWindowFactory(qyr::graphs::MakeMainGraph);
    qyr::logshell::SetAlarmWindows(qyr::graphs::MakeAlarmWindows());
    qyr::logshell::SetTrackCommands(qyr::graphs::MakeTrackCommands());
    // The automation server over its local socket, and the real-time window it feeds.
    qyr::automation::RegisterLocalAutomationServer();
    qyr::logshell::SetRealTimeWindowFactory(qyr::graphs::MakeRealTimeForm);
    qyr::logshell::SetLayoutDialog(qyr::graphs::RunTkzTiling);
    TMainGraph::SetNotesWindow([](QWidget& parent, qyr::logmodel::SessionHandle session) {
        qyr::logshell::TNotesForm notes(&parent);
        notes.SetSession(session);
        notes.LoadNotes();
        qyr::ui::ExecModal(notes);
    });
    return qyr::logshell::RunQyrLog(argc, argv);
}
