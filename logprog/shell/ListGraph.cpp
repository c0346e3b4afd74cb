/*
 * Shows one open data file as plain lists of channels and laps with its notes below. The opener
 * calls SetSession first, then InitForFile, which takes the caption from the session's file name
 * and fills the lists; Fill runs again after a maths recalculation. The window owns one use of the
 * session, tracked by holdsFile_, and gives it back once, either on close or in the destructor.
 * Edited notes are read back from the model after the notes window ends.
 */
#include "logprog/shell/ListGraph.h"

#include "logprog/shell/TNotesForm.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/FileNotes.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

namespace qyr::logshell {

namespace {

// Six significant digits, with an exponent when the value needs one: 1234.5678 gives 1234.57 and
// 1234567 gives 1.23457e+06.
QString Number(double value)
{
    return QString::number(value, 'g', 6);
}

// Seconds with three decimals, from whole and remaining milliseconds: 62045 gives 62 and 45, and
// the zero padding makes that 62.045 rather than 62.45.
QString Milliseconds(int32_t ms)
{
    return QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QTreeWidget* MakeList(const char* name, const QStringList& headers, QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setRootIsDecorated(false);
    list->setHeaderLabels(headers);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return list;
}

} // namespace

TListGraph::TListGraph(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GraphWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(300, 85);
    auto* layout = new QVBoxLayout(this);
    ChannelList =
        MakeList("ChannelList",
                 {QStringLiteral("Channel"), QStringLiteral("Rate (ms)"), QStringLiteral("Minimum"),
                  QStringLiteral("Maximum"), QStringLiteral("At start")},
                 this);
    LapList = MakeList(
        "LapList", {QStringLiteral("Lap"), QStringLiteral("Start (s)"), QStringLiteral("Time (s)")},
        this);
    NotesView = new QPlainTextEdit(this);
    NotesView->setObjectName(QStringLiteral("NotesView"));
    NotesView->setReadOnly(true);
    NotesView->setMaximumHeight(80);
    layout->addWidget(ChannelList, 3);
    layout->addWidget(new QLabel(QStringLiteral("Laps"), this));
    layout->addWidget(LapList, 1);
    layout->addWidget(new QLabel(QStringLiteral("Notes"), this));
    layout->addWidget(NotesView);
    // The state is read when a dump is asked for, not now. Fields are joined with a bar, as in
    // graph|run1.stf|ready=1|channels=12|laps=3|modified=0, and the title, being free text, is
    // escaped first.
    ui::AddDumpLines(this, [this] {
        return QStringList{
            QStringList{QStringLiteral("graph"), ui::EscapeLogField(windowTitle()),
                        QStringLiteral("ready=%1").arg(ready_ ? 1 : 0),
                        QStringLiteral("channels=%1").arg(ChannelList->topLevelItemCount()),
                        QStringLiteral("laps=%1").arg(LapList->topLevelItemCount()),
                        QStringLiteral("modified=%1").arg(Modified() ? 1 : 0)}
                .join(u'|')};
    });
}

TListGraph::~TListGraph()
{
    // A window deleted without a close (the program's end) still gives its use back.
    if (holdsFile_) {
        // Not done through Release, which would put up a message box on failure; here the result
        // is dropped.
        holdsFile_ = false;
        logmodel::CloseDataFile(session_);
    }
}

// Takes over one use of the session: from here on this window must close it. InitForFile and Fill
// depend on the handle set here.
void TListGraph::SetSession(logmodel::SessionHandle session, std::vector<int32_t> runTimes)
{
    session_ = session;
    holdsFile_ = true;
    runTimes_ = std::move(runTimes);
}

void TListGraph::InitForFile()
{
    const std::string name = logmodel::GetDataFileName(session_);
    setWindowTitle(ui::ToQString(name));
    Fill();
}

void TListGraph::Fill()
{
    // Clearing deletes the old rows, so a second Fill does not list channels and laps twice.
    // Without data access both lists stay empty, but the notes are still loaded.
    ChannelList->clear();
    LapList->clear();
    logmodel::TDA* tda = nullptr;
    if (logmodel::GetDataAccess(session_, tda) && tda) {
        std::vector<std::pair<std::string, int32_t>> channels;
        logmodel::FillChannelList(*tda, channels, 0, session_);
        for (const auto& [name, channel] : channels) {
            new QTreeWidgetItem(ChannelList,
                                {ui::ToQString(name), QString::number(tda->GetRatePeriod(channel)),
                                 Number(tda->GetMinimum(channel)), Number(tda->GetMaximum(channel)),
                                 Number(tda->GetRealValue(channel, 0))});
        }
        // As the graph does when it takes a file: the laps from the markers.
        int32_t beacon = tda->BeaconMode;
        // Must come before the loop below, which reads the laps this call builds.
        tda->BuildLapList(beacon);
        int number = 1;
        for (const logmodel::TLT& lap : tda->Laps) {
            new QTreeWidgetItem(LapList, {QString::number(number++), Milliseconds(lap.StartTime),
                                          Milliseconds(lap.LapTime)});
        }
    }
    NotesView->setPlainText(
        ui::ToQString(logmodel::LoadNotes(session_, logmodel::GetDataFileName(session_))));
}

void TListGraph::SetReady()
{
    ready_ = true;
    update();
}

void TListGraph::ShowNotes()
{
    // The modal loop handles events, so this window can be closed and deleted meanwhile. The
    // guarded pointer tells whether NotesView may still be touched.
    QPointer<TListGraph> self(this);
    TNotesForm notes(this);
    notes.SetSession(session_);
    notes.LoadNotes();
    ui::ExecModal(notes);
    if (self)
        NotesView->setPlainText(
            ui::ToQString(logmodel::LoadNotes(session_, logmodel::GetDataFileName(session_))));
}

void TListGraph::RecalculateMaths(const std::string& library, bool select)
{
    logmodel::TDA* tda = nullptr;
    if (!logmodel::GetDataAccess(session_, tda) || !tda)
        return;
    logmodel::ApplyMathsLibrary(*tda, session_, library, select);
    // The maths can change the channels and their values, so the lists are rebuilt from the data
    // rather than patched.
    Fill();
    update();
}

// The flag lives in the open-file table, not in the window. A session without an entry there has a
// negative index and counts as unmodified.
bool TListGraph::Modified() const
{
    const int32_t index = logmodel::IndexOfSession(session_);
    return index >= 0 && logmodel::DataFileTable()[size_t(index)].Modified;
}

void TListGraph::SetModified(bool modified)
{
    logmodel::SetDataFileModified(session_, modified);
}

void TListGraph::Release()
{
    if (!holdsFile_)
        return;
    // Cleared before the close is tried, so neither a second close nor the destructor gives the
    // same use back again, even when CloseDataFile fails.
    holdsFile_ = false;
    if (!logmodel::CloseDataFile(session_))
        os::ShowMessage("Error closing data session.", "Error", os::MsgIcon::Error,
                        os::MsgButtons::Ok);
}

void TListGraph::closeEvent(QCloseEvent* event)
{
    Release();
    // A failed file close is reported by Release but does not keep the window open.
    event->accept();
}

} // namespace qyr::logshell
