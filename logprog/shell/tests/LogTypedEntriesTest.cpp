// Every box of the log program's windows that sets a limit, a range, a count, a time or a value
// that is saved or drawn, driven as the user drives it: the value taken is the value typed, or
// nothing is taken and one box says why. A comma, several points, an emptied box, values beyond
// each limit, hexadecimal, a start above its end and legal values, typed into each box in turn
// and left by Return, Tab, a click elsewhere and the window's close. The boxes are found by
// walking each window's children: one no entry drives fails, unless it is named with the reason
// it takes no number, and then it is driven too to show that it changes none. The windows are
// found by walking the program: every command of the main window run on the demo run, and a
// window it opens with a box that takes typing is one of the table's or named with why.
#include "logprog/graphs/AlarmWindows.h"
#include "logprog/graphs/TAlarmEditor.h"
#include "logprog/graphs/TCustomBound.h"
#include "logprog/graphs/TCustomMM.h"
#include "logprog/graphs/THistogram.h"
#include "logprog/graphs/TMainGraph.h"
#include "logprog/graphs/TRTForm.h"
#include "logprog/graphs/TRTSetup.h"
#include "logprog/graphs/TTrackCreate.h"
#include "logprog/graphs/TTrackForm.h"
#include "logprog/graphs/TTrackWizard.h"
#include "logprog/graphs/TXYPlot.h"
#include "logprog/graphs/TkzTiling.h"
#include "logprog/setup/SetupHost.h"
#include "logprog/setup/ui/TFTEditor.h"
#include "logprog/setup/ui/TSetupEditor.h"
#include "logprog/shell/AlarmSeam.h"
#include "logprog/shell/GraphWindowSeam.h"
#include "logprog/shell/OpenDataGraph.h"
#include "logprog/shell/RealTimeSeam.h"
#include "logprog/shell/TFilterForm.h"
#include "logprog/shell/TImportForm.h"
#include "logprog/shell/TMathsEdit.h"
#include "logprog/shell/TMathsLib.h"
#include "logprog/shell/TVorn99Form.h"
#include "logprog/shell/TrackSeam.h"

#include "logprog/graphs/tests/GeneratedLogs.h"
#include "logprog/graphs/tests/GraphHostWindow.h"

#include "common/components/ControlGrid.h"
#include "common/components/DrawGrid.h"
#include "common/components/VEdit.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/EquationText.h"
#include "logprog/model/MathsEquation.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qyr::graphs {
namespace {

using logmodel::TMaths;
using logmodel::TMathsItems;
namespace token = logmodel::MathsToken;

// How the user ends an entry: Return, Tab to the next box, a click on another control, or the
// window's close (its cancel).
enum class Leave
{
    Return,
    Tab,
    Click,
    Close
};
const char* LeaveName(Leave leave)
{
    switch (leave) {
    case Leave::Return:
        return "Return";
    case Leave::Tab:
        return "Tab";
    case Leave::Click:
        return "a click";
    case Leave::Close:
        return "the close";
    }
    return "";
}

struct EntryCase
{
    std::string typed;
    std::optional<double> taken; // none: refused, nothing taken
    const char* why = nullptr;   // what the box says (any of the '|'-separated words)
};

// A whole number of lo..hi: beyond each limit, a fraction with a point and with a comma, texts
// that are no number, hexadecimal, the limits and values between, a legal value after each
// refusal.
std::vector<EntryCase> CountCases(int lo, int hi)
{
    const int mid = (lo + hi) / 2;
    const std::string half = std::to_string(mid);
    return {{std::to_string(hi * 10 + 5), {}, "out of range"},
            {std::to_string(mid), mid},
            {half + ",5", {}, "comma|whole"},
            {std::to_string(mid + 1), mid + 1},
            {half + ".5", {}, "whole"},
            {"1.2.3", {}, "not a number|whole"},
            {"", {}, "empty"},
            {"0x" + std::to_string(hi), {}, "hexadecimal"},
            {std::to_string(lo - 1), {}, "out of range"},
            {std::to_string(hi), hi},
            {std::to_string(lo), lo},
            {std::to_string(mid), mid}};
}

// A real value: a comma, two points, an emptied box, hexadecimal; negative and fractional
// values are taken.
std::vector<EntryCase> RealCases()
{
    return {{"67.5", 67.5}, {"67,5", {}, "comma"}, {"-3.25", -3.25}, {"1.2.3", {}, "not a number"},
            {"12", 12},     {"", {}, "empty"},     {"-0.5", -0.5},   {"0x1F", {}, "hexadecimal"},
            {"45", 45}};
}

// The start of a range whose end is above every legal case, or the end of one whose start is
// below every legal case: then a start above its end too.
std::vector<EntryCase> RangeCases(bool start, const char* why)
{
    std::vector<EntryCase> cases = RealCases();
    cases.insert(cases.begin() + 2, {start ? "2000000" : "-2000000", {}, why});
    return cases;
}

bool SaysAnyOf(std::string text, const std::string& words)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::size_t from = 0;
    while (from <= words.size()) {
        const std::size_t bar = std::min(words.find('|', from), words.size());
        if (text.find(words.substr(from, bar - from)) != std::string::npos)
            return true;
        from = bar + 1;
    }
    return false;
}

// A box's text with each file path in it (from a '/' to the next blank or colon) taken out.
std::string WithoutPaths(std::string text)
{
    for (std::size_t slash = text.find('/'); slash != std::string::npos;
         slash = text.find('/', slash)) {
        const std::size_t end = text.find_first_of(" :", slash);
        text.erase(slash, end == std::string::npos ? std::string::npos : end - slash);
    }
    return text;
}

void Activate(QWidget& window)
{
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
}

// The whole text typed key by key into a box that was selected: emptied, then each character
// as the box takes or refuses it.
void TypeWholeText(QWidget& box, const std::string& typed)
{
    box.setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(&box))
        edit->selectAll();
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(&box))
        spin->selectAll();
    QTest::keyClick(&box, Qt::Key_Backspace);
    QTest::keyClicks(&box, QString::fromStdString(typed));
}

// One box: how the user types into it and leaves it, what its window took, and the widgets of
// its window it drives.
struct Entry
{
    std::string name;
    std::vector<EntryCase> cases;
    std::function<void(const std::string& typed, Leave leave)> type;
    std::function<double()> taken;
    std::vector<Leave> leaves;
    std::vector<QWidget*> drives;
    // A form the window's commit runs with a value taken (the import's save dialog); any other
    // form is a fault.
    std::string commitForm = {};
};

class LogTypedEntries : public test::GeneratedLogs
{
protected:
    void SetUp() override
    {
        test::GeneratedLogs::SetUp();
        // A box is a window of its own: while it is up it has the focus.
        previousBoxHandler = os::SetMessageHandler([this](const os::MessageBoxRequest& box) {
            if (QThread::currentThread() != qApp->thread())
                return previousBoxHandler(box);
            const QPointer<QWidget> active = QApplication::activeWindow();
            boxStandIn.show();
            QApplication::setActiveWindow(&boxStandIn);
            const os::MsgAnswer answer = previousBoxHandler(box);
            boxStandIn.hide();
            if (active)
                QApplication::setActiveWindow(active);
            return answer;
        });
        previousModal = ui::SetModalHook([this](QDialog& form) {
            formsRun.push_back(form.windowTitle().toStdString());
            return int(QDialog::Rejected);
        });
        previousFileDialog = ui::SetFileDialogHook(
            [this](ui::FileDialog& dialog, QFileDialog&) -> std::optional<QString> {
                formsRun.push_back(dialog.ShownTitle().toStdString());
                return std::nullopt;
            });
        ASSERT_TRUE(samples::WriteDemoLogFiles(folder.string(), demo));
        settings.setupFile = demo.setup;
        settings.alarmsDir = folder.string();
        host.show();
    }
    void TearDown() override
    {
        for (auto& window : windows)
            delete window.data();
        for (QMdiSubWindow* sub : host.area->subWindowList())
            delete sub;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::SetModalHook(std::move(previousModal));
        ui::SetFileDialogHook(std::move(previousFileDialog));
        os::SetMessageHandler(std::move(previousBoxHandler));
        logmodel::CloseAllDataFiles();
        test::GeneratedLogs::TearDown();
    }

    TMainGraph* OpenDemoGraph()
    {
        logmodel::SessionHandle session = -1;
        EXPECT_TRUE(logmodel::OpenDataFile(demo.run, session, "", false));
        logmodel::DataFileLookup& lookup = logmodel::OpenDataFiles();
        auto* graph = new TMainGraph(&host, lookup);
        QMdiSubWindow* sub = host.area->addSubWindow(graph);
        graph->SetSession(session, {lookup.GetRunTime(session)});
        graph->InitForFile();
        sub->show();
        graph->SetReady();
        return graph;
    }

    template <typename W> W& Keep(W* window)
    {
        windows.emplace_back(window);
        window->show();
        QApplication::processEvents();
        return *window;
    }

    // A dialog with an OK: the box left as the user leaves it, then OK, unless Return pressed
    // it (the dialog's default button) or the close cancelled the dialog.
    static void LeaveAndCommit(QDialog& dialog, QWidget& box, Leave leave, QWidget* other,
                               const std::function<void()>& ok)
    {
        switch (leave) {
        case Leave::Return:
            QTest::keyClick(&box, Qt::Key_Return);
            break;
        case Leave::Tab:
            QTest::keyClick(&box, Qt::Key_Tab);
            break;
        case Leave::Click:
            // The focus a click gives, without the click's own work on that control.
            other->setFocus(Qt::MouseFocusReason);
            break;
        case Leave::Close:
            dialog.close();
            break;
        }
        QApplication::processEvents();
        if ((leave == Leave::Tab || leave == Leave::Click) && dialog.isVisible())
            ok();
        QApplication::processEvents();
    }

    std::vector<Entry> Entries()
    {
        std::vector<Entry> entries;
        const std::vector<Leave> all = {Leave::Return, Leave::Tab, Leave::Click, Leave::Close};
        TMainGraph* graph = OpenDemoGraph();

        // Histogram Options over a histogram of the demo run: each box typed, then OK, with the
        // dialog shown again for the next as the menu shows it.
        auto* histogram = new THistogram(*graph);
        windows.emplace_back(histogram);
        auto& histo = Keep(new THistoOpt);
        const QPointer<THistoOpt> histoOpt(&histo);
        const QPointer<THistogram> histoOf(histogram);
        auto openHisto = [histoOpt, histoOf](bool manual) {
            if (!histoOpt->isVisible()) {
                histoOpt->LoadFromHistogram(*histoOf);
                histoOpt->show();
            }
            Activate(*histoOpt);
            // Every modifier row in use, so that each limit counts.
            histoOpt->Mod1Check->setChecked(true);
            histoOpt->Mod2Use->setCurrentIndex(1);
            histoOpt->Mod3Use->setCurrentIndex(1);
            (manual ? histoOpt->ManualRange : histoOpt->SAutoRange)->setChecked(true);
        };
        auto histoOk = [histoOpt] { histoOpt->OKBtn->click(); };
        histo.LoadFromHistogram(*histogram);
        entries.push_back({"Histogram: Number of Bars",
                           CountCases(HistoMinBars, HistoMaxBars),
                           [=](const std::string& typed, Leave leave) {
                               openHisto(false);
                               TypeWholeText(*histoOpt->SNumBars, typed);
                               LeaveAndCommit(*histoOpt, *histoOpt->SNumBars, leave,
                                              histoOpt->BaseChanCombo, histoOk);
                           },
                           [histoOf] { return double(histoOf->Settings().Bars); },
                           all,
                           {histo.SNumBars}});
        for (int i = 0; i < 3; ++i)
            entries.push_back({"Histogram: limit " + std::to_string(i + 1),
                               RealCases(),
                               [=](const std::string& typed, Leave leave) {
                                   openHisto(false);
                                   QLineEdit* box = histoOpt->ModLimit[size_t(i)];
                                   TypeWholeText(*box, typed);
                                   LeaveAndCommit(*histoOpt, *box, leave, histoOpt->BaseChanCombo,
                                                  histoOk);
                               },
                               [histoOf, i] { return histoOf->Settings().Mods[size_t(i)].Limit; },
                               all,
                               {histo.ModLimit[size_t(i)]}});
        // The automatic ranges: the other end far off, so that every legal value fits.
        for (const bool start : {true, false})
            entries.push_back(
                {start ? "Histogram: Start" : "Histogram: End",
                 RangeCases(start, "above the end"),
                 [=](const std::string& typed, Leave leave) {
                     openHisto(false);
                     components::TVEdit* box = start ? histoOpt->ARStart : histoOpt->AREnd;
                     (start ? histoOpt->AREnd : histoOpt->ARStart)
                         ->setText(start ? QStringLiteral("1000000") : QStringLiteral("-1000000"));
                     TypeWholeText(*box, typed);
                     LeaveAndCommit(*histoOpt, *box, leave, histoOpt->BaseChanCombo, histoOk);
                 },
                 [histoOf, start] {
                     return start ? histoOf->Settings().AutoStart : histoOf->Settings().AutoEnd;
                 },
                 all,
                 {start ? histo.ARStart : histo.AREnd}});
        // A manual bound: the second of ten bars' bounds, between -1000 and 1000 (the third).
        entries.push_back({"Histogram: a manual range",
                           [] {
                               std::vector<EntryCase> cases = RealCases();
                               cases.insert(cases.begin() + 2, {"5000", {}, "not above"});
                               cases.insert(cases.begin() + 4, {"-5000", {}, "not above"});
                               return cases;
                           }(),
                           [=](const std::string& typed, Leave leave) {
                               openHisto(true);
                               histoOpt->SNumBars->setValue(10);
                               QTableWidget* grid = histoOpt->RangesGrid;
                               for (int r = 0; r < HistoSlots; ++r)
                                   if (r != 1)
                                       grid->item(r, 0)->setText(
                                           QString::number(r == 0 ? -1000 : 1000 * (r - 1)));
                               grid->setFocus();
                               grid->setCurrentCell(1, 0);
                               grid->editItem(grid->item(1, 0));
                               auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                               ASSERT_NE(editor, nullptr);
                               TypeWholeText(*editor, typed);
                               // The cell's editor takes Return and Tab itself: OK follows every
                               // leave.
                               switch (leave) {
                               case Leave::Return:
                                   QTest::keyClick(editor, Qt::Key_Return);
                                   break;
                               case Leave::Tab:
                                   QTest::keyClick(editor, Qt::Key_Tab);
                                   break;
                               case Leave::Click:
                                   histoOpt->BaseChanCombo->setFocus(Qt::MouseFocusReason);
                                   break;
                               case Leave::Close:
                                   histoOpt->close();
                                   break;
                               }
                               QApplication::processEvents();
                               if (leave != Leave::Close)
                                   histoOpt->OKBtn->click();
                               QApplication::processEvents();
                           },
                           [histoOf] {
                               return histoOf->Settings().AutoRanges
                                          ? -1e300
                                          : histoOf->Settings().Bounds[1];
                           },
                           all,
                           {histo.RangesGrid}});

        // XY Options: the point size of each page.
        auto* plot = new TXYPlot(*graph);
        windows.emplace_back(plot);
        auto& xy = Keep(new TXYOpt);
        xy.LoadFromPlot(*plot);
        const QPointer<TXYOpt> xyOpt(&xy);
        const QPointer<TXYPlot> plotOf(plot);
        for (const bool first : {true, false})
            entries.push_back({first ? "XY Options: limit 1" : "XY Options: limit 2",
                               RealCases(),
                               [=](const std::string& typed, Leave leave) {
                                   if (!xyOpt->isVisible()) {
                                       xyOpt->LoadFromPlot(*plotOf);
                                       xyOpt->show();
                                   }
                                   Activate(*xyOpt);
                                   xyOpt->OptSingle->setChecked(true);
                                   // Both modifiers in use, so that each limit counts.
                                   xyOpt->Mod1Check->setChecked(true);
                                   xyOpt->Mod2Use->setCurrentIndex(1);
                                   QLineEdit* box = first ? xyOpt->Mod1Limit : xyOpt->Mod2Limit;
                                   TypeWholeText(*box, typed);
                                   LeaveAndCommit(*xyOpt, *box, leave, xyOpt->XChanCombo,
                                                  [xyOpt] { xyOpt->OKBtn->click(); });
                               },
                               [plotOf, first] {
                                   return first ? plotOf->Settings().Mod1.Limit
                                                : plotOf->Settings().Mod2.Limit;
                               },
                               all,
                               {first ? xy.Mod1Limit : xy.Mod2Limit}});
        for (const bool single : {true, false})
            entries.push_back(
                {single ? "XY Options: Point Size" : "XY Options: overlay Point Size",
                 CountCases(1, 6),
                 [=](const std::string& typed, Leave leave) {
                     if (!xyOpt->isVisible()) {
                         xyOpt->LoadFromPlot(*plotOf);
                         xyOpt->show();
                     }
                     Activate(*xyOpt);
                     (single ? xyOpt->OptSingle : xyOpt->OptOverlays)->setChecked(true);
                     QSpinBox* box = single ? xyOpt->PointSize : xyOpt->PointSizeOverlay;
                     TypeWholeText(*box, typed);
                     LeaveAndCommit(*xyOpt, *box, leave, xyOpt->XChanCombo,
                                    [xyOpt] { xyOpt->OKBtn->click(); });
                 },
                 [plotOf] { return double(plotOf->Settings().PointRadius + 1); },
                 all,
                 {single ? xy.PointSize : xy.PointSizeOverlay}});

        // A graph's y-axis limits and boundary lines: the values OK hands to the graph.
        auto& yLimits = Keep(new TCustomMM);
        yLimits.SetLimits(-1000000, 1000000);
        const QPointer<TCustomMM> mm(&yLimits);
        auto mmTaken = std::make_shared<std::pair<double, double>>(-1000000, 1000000);
        QObject::connect(&yLimits, &QDialog::accepted, &yLimits, [mm, mmTaken] {
            std::string error;
            mm->Limits(mmTaken->first, mmTaken->second, error);
        });
        for (const bool lower : {true, false})
            entries.push_back(
                {lower ? "y-axis limits: Minimum" : "y-axis limits: Maximum",
                 RangeCases(lower, "less than the maximum"),
                 [=](const std::string& typed, Leave leave) {
                     if (!mm->isVisible()) {
                         mm->SetLimits(mmTaken->first, mmTaken->second);
                         mm->show();
                     }
                     Activate(*mm);
                     (lower ? mm->Max : mm->Min)
                         ->setText(lower ? QStringLiteral("1000000") : QStringLiteral("-1000000"));
                     components::TVEdit* box = lower ? mm->Min : mm->Max;
                     TypeWholeText(*box, typed);
                     LeaveAndCommit(*mm, *box, leave, mm->CancelBtn, [mm] { mm->OKBtn->click(); });
                 },
                 [mmTaken, lower] { return lower ? mmTaken->first : mmTaken->second; },
                 all,
                 {lower ? yLimits.Min : yLimits.Max}});
        auto& bounds = Keep(new TCustomBound);
        bounds.SetChannelLimits(-1000000, 1000000);
        bounds.SetLines({"x", 0, true, 0, true, 0});
        const QPointer<TCustomBound> bound(&bounds);
        auto lines = std::make_shared<BoundaryLine>();
        QObject::connect(&bounds, &QDialog::accepted, &bounds, [bound, lines] {
            std::string error;
            bound->Lines(*lines, error);
        });
        for (const bool first : {true, false})
            entries.push_back({first ? "boundary lines: Line 1" : "boundary lines: Line 2",
                               RealCases(),
                               [=](const std::string& typed, Leave leave) {
                                   if (!bound->isVisible()) {
                                       bound->SetLines(*lines);
                                       bound->show();
                                   }
                                   Activate(*bound);
                                   components::TVEdit* box = first ? bound->Min : bound->Max;
                                   TypeWholeText(*box, typed);
                                   LeaveAndCommit(*bound, *box, leave, bound->CancelBtn,
                                                  [bound] { bound->OKBtn->click(); });
                               },
                               [lines, first] { return first ? lines->Line1 : lines->Line2; },
                               all,
                               {first ? bounds.Min : bounds.Max}});

        // Real Time Setup: the plot's width in seconds, taken by Draw.
        auto& rt = Keep(new TRTSetup);
        const QPointer<TRTSetup> rtSetup(&rt);
        auto width = std::make_shared<int>(rt.PlotWidth());
        QObject::connect(&rt, &QDialog::accepted, &rt,
                         [rtSetup, width] { *width = rtSetup->PlotWidth(); });
        entries.push_back({"Real Time Setup: Plot Width",
                           CountCases(RTMinPlotWidth, RTMaxPlotWidth),
                           [=](const std::string& typed, Leave leave) {
                               if (!rtSetup->isVisible()) {
                                   rtSetup->SetPlotWidth(*width);
                                   rtSetup->show();
                               }
                               Activate(*rtSetup);
                               TypeWholeText(*rtSetup->PW, typed);
                               LeaveAndCommit(*rtSetup, *rtSetup->PW, leave, rtSetup->Save,
                                              [rtSetup] { rtSetup->Draw->click(); });
                           },
                           [width] { return double(*width); },
                           all,
                           {rt.PW}});

        // The alarm editor: the demo's first alarm's first limit, typed on its cell and left.
        auto& alarms = Keep(new TAlarmEditor(settings));
        EXPECT_TRUE(alarms.OpenAlarmFile(demo.alarms)) << alarms.LastError();
        const QPointer<TAlarmEditor> alarmEditor(&alarms);
        entries.push_back({"Alarm Editor: a limit",
                           RealCases(),
                           [alarmEditor](const std::string& typed, Leave leave) {
                               Activate(*alarmEditor);
                               alarmEditor->AlarmGrid->FocusCell(3, 1);
                               alarmEditor->AlarmGridNewSelection();
                               // The cell's editor over it, its text selected and typed over.
                               TypeWholeText(*alarmEditor->VEdit, typed);
                               switch (leave) {
                               case Leave::Return:
                                   QTest::keyClick(alarmEditor->VEdit, Qt::Key_Return);
                                   break;
                               case Leave::Tab:
                                   QTest::keyClick(alarmEditor->VEdit, Qt::Key_Tab);
                                   break;
                               default:
                                   alarmEditor->AlarmGrid->setFocus(Qt::MouseFocusReason);
                                   break;
                               }
                               QApplication::processEvents();
                           },
                           [alarmEditor] {
                               const AlarmDefinition alarm =
                                   AlarmAt(alarmEditor->AlarmSession(), 1);
                               return alarm.conditions.empty()
                                          ? -1e300
                                          : alarm.conditions[0].limit.value_or(-1e300);
                           },
                           {Leave::Return, Leave::Tab, Leave::Click},
                           // The grid hands the keys typed on a limit's cell to this editor.
                           {alarms.VEdit, alarms.AlarmGrid}});
        AppendTrackEntries(entries);
        AppendShellEntries(entries);
        AppendSetupEntries(entries);
        return entries;
    }

    // The track creation window over the demo run (lap markers) and the wizard on its limits
    // page: their spins and time boxes. The creator acts on each value taken, so it has no
    // close that cancels: its boxes are left by Return, Tab and a click.
    void AppendTrackEntries(std::vector<Entry>& entries)
    {
        logmodel::SessionHandle session = -1;
        EXPECT_TRUE(logmodel::OpenDataFile(demo.run, session, "", false));
        logmodel::DataFileLookup& lookup = logmodel::OpenDataFiles();
        auto& creator = Keep(new TTrackCreate(lookup, session, 0, lookup.GetRunTime(session)));
        creator.InitFromData();
        logmodel::TDA* tda = nullptr;
        lookup.GetDataAccess(session, tda);
        TrackWizardChoices choices;
        choices.type = TrackType::Circuit;
        choices.limitSource = TrackLimitSource::LapMarkers;
        choices.lapNumber = 1;
        choices.rateChannel = std::max(tda->FindChannel("Yaw Rate"), 0);
        creator.TakeWizardChoices(choices);
        const QPointer<TTrackCreate> track(&creator);
        const std::vector<Leave> live = {Leave::Return, Leave::Tab, Leave::Click};
        auto openOn = [track](TrackLimitSource source) {
            Activate(*track);
            track->PageControl->setCurrentIndex(0);
            track->GetTLFrom->button(int(source))->click();
        };
        auto typeInto = [track](QWidget& box, const std::string& typed, Leave leave) {
            TypeWholeText(box, typed);
            if (leave == Leave::Click)
                track->CircuitName->setFocus(Qt::MouseFocusReason);
            else
                QTest::keyClick(&box, leave == Leave::Return ? Qt::Key_Return : Qt::Key_Tab);
        };
        const int laps = creator.LNumSel->maximum();
        const struct
        {
            const char* name;
            QSpinBox* spin;
            std::vector<EntryCase> cases;
            std::function<double()> taken;
        } spins[] = {
            {"Lap Number", creator.LNumSel, CountCases(1, laps),
             [track] { return double(track->Model().settings.lapNumber); }},
            {"Lap Start Beacon", creator.LSBSel, CountCases(0, creator.LSBSel->maximum()),
             [track] { return double(track->LSBSel->value()); }},
            {"Skip", creator.SkipBeacSel, CountCases(0, 100),
             [track] { return double(track->SkipBeacSel->value()); }},
            // A rotation is an angle: typed past a turn it is shown as the same angle within one.
            {"Rotate",
             creator.Rotate,
             {{"1500", {}, "out of range"},
              {"45", 45},
              {"7,5", {}, "comma|whole"},
              {"7.5", {}, "whole"},
              {"", {}, "empty"},
              {"0x10", {}, "hexadecimal"},
              {"-1001", {}, "out of range"},
              {"359", 359},
              {"0", 0}},
             [track] { return double(track->Model().settings.input.rotation); }},
            {"Offset", creator.yOff, CountCases(-1000, 1000),
             [track] { return std::round(track->Model().settings.input.offset * 100); }},
            {"Multiplier", creator.ymult, CountCases(0, 1000),
             [track] { return double(track->ymult->value()); }},
        };
        for (const auto& spin : spins) {
            QSpinBox* box = spin.spin;
            entries.push_back({std::string("Track creation: ") + spin.name,
                               spin.cases,
                               [=](const std::string& typed, Leave leave) {
                                   openOn(TrackLimitSource::LapMarkers);
                                   // The multiplier is an open track's.
                                   if (box == track->ymult && !box->isVisible())
                                       track->TrackType->button(0)->click();
                                   typeInto(*box, typed, leave);
                               },
                               spin.taken,
                               live,
                               {box}});
        }
        // The times of the track's limits, held to the run as shown: values within it.
        const std::vector<EntryCase> times = {
            {"12.5", 12.5},  {"12,5", {}, "comma"}, {"1.2.3", {}, "not a number"},
            {"7", 7},        {"", {}, "empty"},     {"0x1F", {}, "hexadecimal"},
            {"30.25", 30.25}};
        for (const bool start : {true, false})
            entries.push_back(
                {start ? "Track creation: Start" : "Track creation: End",
                 times,
                 [=](const std::string& typed, Leave leave) {
                     openOn(TrackLimitSource::AbsoluteTime);
                     // The other end far off, so that no time typed is put in order.
                     components::TVEdit* other = start ? track->LSEEdit : track->LSTEdit;
                     if (start ? track->Model().settings.input.end < 40000
                               : track->Model().settings.input.start > 0) {
                         other->setText(start ? QStringLiteral("40") : QStringLiteral("0"));
                         emit other->editingFinished();
                     }
                     typeInto(*(start ? track->LSTEdit : track->LSEEdit), typed, leave);
                 },
                 [track, start] {
                     return (start ? track->Model().settings.input.start
                                   : track->Model().settings.input.end) /
                            1000.0;
                 },
                 live,
                 {start ? creator.LSTEdit : creator.LSEEdit}});

        // A segment's start, typed on its cell of the segments grid (the one segment's).
        entries.push_back({"Track creation: a segment's Start",
                           {{"120", 120},
                            {"2,5", {}, "not a valid integer"},
                            {"12.5", {}, "not a valid integer"},
                            {"45", 45},
                            {"1.2.3", {}, "not a valid integer"},
                            {"", {}, "not a valid integer"},
                            {"0x10", {}, "not a valid integer"},
                            {"0", 0}},
                           [=](const std::string& typed, Leave leave) {
                               Activate(*track);
                               track->PageControl->setCurrentIndex(1);
                               track->SegmentsGrid->setFocus();
                               track->SegmentsGrid->FocusCell(2, 1);
                               track->SegmentsGridNewSelection();
                               typeInto(*track->SegStart, typed, leave);
                               QApplication::processEvents();
                           },
                           [track] { return double(track->Track().Segments.at(1).Start); },
                           live,
                           // The grid hands the keys typed on a start's cell to this editor.
                           {creator.SegStart, creator.SegmentsGrid}});

        // The wizard on its limits page: the lap, and the times of Absolute Time. Return is its
        // Next: a value taken goes on to the next page, and the entry comes back for the next.
        std::vector<std::string> channels;
        for (int32_t c = 0; c < tda->ChannelCount; ++c)
            channels.push_back(tda->GetChannelName(c));
        auto& wizardWindow = Keep(new TTrackWizard(tda, channels, lookup.GetRunTime(session), 0,
                                                   lookup.GetRunTime(session)));
        const QPointer<TTrackWizard> wizard(&wizardWindow);
        auto onLimits = [wizard](const char* source) {
            Activate(*wizard);
            while (wizard->windowTitle() != QStringLiteral("Set track limits")) {
                if (wizard->Page() > 3)
                    wizard->PrevBtn->click();
                else
                    wizard->NextBtn->click();
            }
            if (auto* button = wizard->findChild<QAbstractButton*>(QLatin1String(source));
                !button->isChecked())
                button->click();
        };
        onLimits("LapMarkers");
        auto typeOnPage = [wizard](const char* name, const std::string& typed, Leave leave) {
            QWidget* box = wizard->findChild<QWidget*>(QLatin1String(name));
            ASSERT_NE(box, nullptr) << name;
            TypeWholeText(*box, typed);
            if (leave == Leave::Click)
                wizard->PrevBtn->setFocus(Qt::MouseFocusReason);
            else
                QTest::keyClick(box, leave == Leave::Return ? Qt::Key_Return : Qt::Key_Tab);
        };
        const int wizardLaps = wizard->findChild<QSpinBox*>(QStringLiteral("LapSel"))->maximum();
        entries.push_back({"Track wizard: Lap",
                           CountCases(1, wizardLaps),
                           [=](const std::string& typed, Leave leave) {
                               onLimits("LapMarkers");
                               typeOnPage("LapSel", typed, leave);
                           },
                           [wizard] { return double(wizard->Choices().lapNumber); },
                           live,
                           {wizard->findChild<QWidget*>(QStringLiteral("LapSel"))}});
        for (const bool start : {true, false})
            entries.push_back(
                {start ? "Track wizard: Start" : "Track wizard: End",
                 times,
                 [=](const std::string& typed, Leave leave) {
                     onLimits("AbsoluteTime");
                     typeOnPage(start ? "StartEdit" : "EndEdit", typed, leave);
                 },
                 [wizard, start] {
                     return (start ? wizard->Choices().start : wizard->Choices().end) / 1000.0;
                 },
                 live,
                 {wizard->findChild<QWidget*>(start ? QStringLiteral("StartEdit")
                                                    : QStringLiteral("EndEdit"))}});
        // Walked on the limits page, where its boxes are.
        onLimits("LapMarkers");
    }

    // The maths editor's fixed range, and the text import's start row.
    void AppendShellEntries(std::vector<Entry>& entries)
    {
        const TMaths equation{"Wheel Slip",
                              {TMathsItems::MakeToken(token::Filter), TMathsItems::MakeConstant(5),
                               TMathsItems::MakeInput("Speed"),
                               TMathsItems::MakeToken(token::Times),
                               TMathsItems::MakeConstant(1.5)},
                              0,
                              10,
                              90};
        // The row the library's Add makes, as its "(...)" hands it over: under Auto Range, the
        // range fields hidden, with the range it holds. Unticked, the fields show that range:
        // its minimum typed is taken against the maximum held, which the entry leaves alone.
        TMaths added;
        {
            logshell::TMathsLib library(settings);
            library.AddEqClick();
            added = library.Rows().front();
        }
        EXPECT_NE(added.AutoRange, 0);
        std::vector<EntryCase> belowHeld = RealCases();
        belowHeld.insert(
            belowHeld.begin() + 2,
            {logmodel::ShortestNumberText(added.Maximum + 1), {}, "above the maximum"});
        for (const bool newRow : {false, true}) {
            auto& editor = Keep(new logshell::TMathsEdit(newRow ? added : equation, {}));
            const QPointer<logshell::TMathsEdit> maths(&editor);
            auto row = std::make_shared<TMaths>(newRow ? added : equation);
            QObject::connect(&editor, &QDialog::accepted, &editor,
                             [maths, row] { logmodel::TakeEditedEquation(*row, maths->Result()); });
            const std::string name =
                newRow ? "Maths editor of a library's new row: " : "Maths editor: ";
            for (const bool lower : {true, false})
                entries.push_back(
                    {name + (lower ? "Minimum" : "Maximum"),
                     newRow && lower ? belowHeld : RangeCases(lower, "above the maximum"),
                     [=](const std::string& typed, Leave leave) {
                         if (!maths->isVisible())
                             maths->show();
                         Activate(*maths);
                         if (maths->AutoCal->isChecked())
                             maths->AutoCal->click();
                         if (!newRow || !lower)
                             (lower ? maths->GEnd : maths->GStart)
                                 ->setText(lower ? QStringLiteral("1000000")
                                                 : QStringLiteral("-1000000"));
                         components::TVEdit* box = lower ? maths->GStart : maths->GEnd;
                         TypeWholeText(*box, typed);
                         LeaveAndCommit(*maths, *box, leave, maths->CancelBtn,
                                        [maths] { maths->OKBtn->click(); });
                         // The editor's keys type the equation: it has no default button, and
                         // Return leaves the range as typed for OK.
                         if (leave == Leave::Return && maths->isVisible())
                             maths->OKBtn->click();
                     },
                     [row, lower] { return lower ? row->Minimum : row->Maximum; },
                     {Leave::Return, Leave::Tab, Leave::Click, Leave::Close},
                     {lower ? editor.GStart : editor.GEnd}});
        }

        // The filters' table: a filter's width, typed on its cell. The table is saved as the
        // window closes, so the close takes what was typed too: the box is left the other ways.
        const std::filesystem::path filterDir = folder / "filters";
        std::filesystem::create_directories(filterDir);
        auto& filterWindow = Keep(new logshell::TFilterForm(filterDir.string()));
        filterWindow.InsBtn->click();
        const QPointer<logshell::TFilterForm> filters(&filterWindow);
        filterWindow.EquationGrid->setCurrentCell(0, 1);
        entries.push_back({"Filters: Filter Width",
                           CountCases(0, 100),
                           [filters](const std::string& typed, Leave leave) {
                               Activate(*filters);
                               filters->EquationGrid->setCurrentCell(0, 0);
                               filters->EquationGrid->setCurrentCell(0, 1);
                               TypeWholeText(*filters->VEditBox, typed);
                               if (leave == Leave::Click)
                                   filters->EquationGrid->setFocus(Qt::MouseFocusReason);
                               else
                                   QTest::keyClick(filters->VEditBox, leave == Leave::Return
                                                                          ? Qt::Key_Return
                                                                          : Qt::Key_Tab);
                               QApplication::processEvents();
                           },
                           [filters] { return double(filters->WidthOf(0)); },
                           {Leave::Return, Leave::Tab, Leave::Click},
                           {filterWindow.VEditBox}});

        // Five data rows: the start row is one of 0 to 5. The import's commit asks where to save
        // the data (cancelled here): the row it imported from is the value taken.
        const std::string source = (folder / "typed.csv").string();
        std::ofstream(source) << "Time,A\n0,1\n0.1,2\n0.2,3\n0.3,4\n0.4,5\n";
        auto& importWindow = Keep(new logshell::TImportForm(settings));
        EXPECT_TRUE(importWindow.Preview(source));
        const QPointer<logshell::TImportForm> import(&importWindow);
        auto imported = std::make_shared<int>(-1);
        // With channel labels the start row holds them: the last row leaves no data.
        const int lastRow = importWindow.StartRow->maximum();
        std::vector<EntryCase> rows = CountCases(0, lastRow - 1);
        rows.insert(rows.begin() + 2, {std::to_string(lastRow), {}, "no data rows"});
        entries.push_back({"Import: Start Row",
                           rows,
                           [=, this](const std::string& typed, Leave leave) {
                               if (!import->isVisible())
                                   import->show();
                               Activate(*import);
                               TypeWholeText(*import->StartRow, typed);
                               LeaveAndCommit(*import, *import->StartRow, leave,
                                              import->PreviewGrid,
                                              [import] { import->ImportBtnClick(); });
                               if (std::find(formsRun.begin(), formsRun.end(),
                                             "Save Imported Data") != formsRun.end())
                                   *imported = import->Options().startRow;
                           },
                           [imported] { return double(*imported); },
                           {Leave::Return, Leave::Tab, Leave::Click, Leave::Close},
                           {importWindow.StartRow},
                           "Save Imported Data"});
    }

    // The setup editor on the demo setup: an entry for each cell of each page's grid whose
    // editor takes a number (SetupCells::EditorFor), on the first row that has one, with the
    // cases of its kind: four hexadecimal digits, a whole number within the cell's limits
    // (SetupCells::LimitsFor), or a real value. A page with no row gets one by its Add, as the
    // user gets one. The value taken is the cell's text as the editor shows it.
    void AppendSetupEntries(std::vector<Entry>& entries)
    {
        auto& setupWindow = Keep(new logsetup::TSetupEditor(
            [this] { return uint16_t(settings.loggerType); }, setupHost));
        EXPECT_TRUE(setupWindow.OpenSetup(demo.setup));
        setupWindow.FormShow();
        const QPointer<logsetup::TSetupEditor> setup(&setupWindow);
        logsetup::SetupCells& cells = setupWindow.Cells();
        const std::vector<EntryCase> hexCases = {{"FFFF0", {}, "at most 4"},
                                                 {"1F", 31},
                                                 {"1G", {}, "hexadecimal digits"},
                                                 {"", {}, "empty"},
                                                 {"-1", {}, "negative"},
                                                 {"FFFF", 65535},
                                                 {"12.5", {}, "point"},
                                                 {"0", 0},
                                                 {"7A", 122}};
        for (int p = 0; p < logsetup::SetupPageCount; ++p) {
            const auto page = logsetup::SetupPage(p);
            components::TControlGrid* grid = setupWindow.PageGrid(page);
            if (!grid || !setupWindow.SetupPC->isTabVisible(p))
                continue;
            // Shown as the user shows it: the page makes what its rows need (the lights).
            setupWindow.SetupPC->setCurrentIndex(p);
            QApplication::processEvents();
            if (cells.ItemCount(page) == 0 && page == logsetup::SetupPage::Bitmask)
                setupWindow.BitmaskIns->click();
            if (cells.ItemCount(page) == 0 && page == logsetup::SetupPage::Integrators)
                setupWindow.IntAdd->click();
            const int columns = int(cells.Columns(page).size());
            const auto numeric = [&](int row, int col) {
                const logsetup::CellEditor kind = cells.EditorFor(page, row, col).editor;
                return kind == logsetup::CellEditor::Hex || kind == logsetup::CellEditor::Integer ||
                       kind == logsetup::CellEditor::Float;
            };
            int row = 1;
            while (row < grid->RowCount() && [&] {
                for (int col = 0; col < columns; ++col)
                    if (numeric(row, col))
                        return false;
                return true;
            }())
                ++row;
            for (int col = 0; col < columns && row < grid->RowCount(); ++col) {
                if (!numeric(row, col))
                    continue;
                const logsetup::CellEditor kind = cells.EditorFor(page, row, col).editor;
                std::vector<EntryCase> cases = RealCases();
                if (kind == logsetup::CellEditor::Hex)
                    cases = hexCases;
                if (kind == logsetup::CellEditor::Integer) {
                    const auto limits = cells.LimitsFor(page, row, col);
                    EXPECT_TRUE(limits)
                        << "a whole-number cell without limits: page " << p << ", column " << col;
                    cases =
                        limits ? CountCases(int(limits->first), int(limits->second)) : RealCases();
                }
                entries.push_back(
                    {"Setup editor: " + setupWindow.SetupPC->tabText(p).toStdString() + ", " +
                         cells.Columns(page)[size_t(col)] + " of row " + std::to_string(row),
                     cases,
                     [setup, page, grid, row, col](const std::string& typed, Leave leave) {
                         Activate(*setup);
                         setup->SetupPC->setCurrentIndex(int(page));
                         grid->setFocus();
                         grid->FocusCell(col, row);
                         setup->GridNewSelection();
                         ASSERT_EQ(grid->ActiveControl(), setup->VEdit);
                         TypeWholeText(*setup->VEdit, typed);
                         if (leave == Leave::Click)
                             grid->setFocus(Qt::MouseFocusReason);
                         else
                             QTest::keyClick(setup->VEdit,
                                             leave == Leave::Return ? Qt::Key_Return : Qt::Key_Tab);
                         QApplication::processEvents();
                     },
                     [setup, page, row, col, kind] {
                         const std::string text = setup->Cells().CellText(page, row, col);
                         char* end = nullptr;
                         const double value = kind == logsetup::CellEditor::Hex
                                                  ? double(std::strtoul(text.c_str(), &end, 16))
                                                  : std::strtod(text.c_str(), &end);
                         return text.empty() || *end ? -1e300 : value;
                     },
                     {Leave::Return, Leave::Tab, Leave::Click},
                     {grid, setupWindow.VEdit}});
            }
        }

        // The function table editor of the setup's first table, as its Functions row's "(...)"
        // opens it: a point's input (a 16-bit raw value) and output.
        ASSERT_FALSE(setupWindow.Model().FunctionList.empty());
        auto& tableWindow = Keep(new logsetup::TFTEditor(
            setupWindow.Model(), setupWindow.Model().FunctionList.front().object));
        const QPointer<logsetup::TFTEditor> table(&tableWindow);
        for (const int col : {0, 1})
            entries.push_back(
                {col == 0 ? "Function table: a point's Input" : "Function table: a point's Output",
                 col == 0 ? CountCases(0, 65535) : RealCases(),
                 [table, col](const std::string& typed, Leave leave) {
                     Activate(*table);
                     table->FTGrid->setFocus();
                     table->FTGrid->FocusCell(col, 1);
                     table->FTGridNewSelection();
                     TypeWholeText(*table->VEdit, typed);
                     if (leave == Leave::Click)
                         table->FTGrid->setFocus(Qt::MouseFocusReason);
                     else
                         QTest::keyClick(table->VEdit,
                                         leave == Leave::Return ? Qt::Key_Return : Qt::Key_Tab);
                     QApplication::processEvents();
                 },
                 [table, col] {
                     const std::string text = table->Points().CellText(1, col);
                     char* end = nullptr;
                     const double value = std::strtod(text.c_str(), &end);
                     return text.empty() || *end ? -1e300 : value;
                 },
                 {Leave::Return, Leave::Tab, Leave::Click},
                 {tableWindow.FTGrid, tableWindow.VEdit}});
    }

    // Every case typed into every entry, left each way: what the window took and the boxes.
    void RunTheTable(const std::vector<Entry>& entries)
    {
        for (const Entry& entry : entries)
            for (const Leave leave : entry.leaves)
                for (const EntryCase& c : entry.cases) {
                    SCOPED_TRACE(entry.name + ": \"" + c.typed + "\" left by " + LeaveName(leave));
                    boxes.Clear();
                    formsRun.clear();
                    const double before = entry.taken();
                    entry.type(c.typed, leave);
                    QApplication::processEvents();
                    if (c.taken && leave != Leave::Close) {
                        EXPECT_EQ(entry.taken(), *c.taken);
                        EXPECT_TRUE(boxes.Boxes().empty())
                            << (boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text);
                    } else if (leave == Leave::Close) {
                        // Closed, the dialog takes nothing and says nothing.
                        EXPECT_EQ(entry.taken(), before);
                        EXPECT_TRUE(boxes.Boxes().empty())
                            << (boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text);
                    } else {
                        EXPECT_EQ(entry.taken(), before);
                        // One box, never two for one entry.
                        EXPECT_EQ(boxes.Boxes().size(), 1u);
                        if (!boxes.Boxes().empty()) {
                            EXPECT_TRUE(SaysAnyOf(boxes.Boxes()[0].text, c.why))
                                << boxes.Boxes()[0].text;
                            // It names what was typed, the way it was typed (not as part of
                            // a file's path the box names too).
                            EXPECT_NE(WithoutPaths(boxes.Boxes()[0].text).find(c.typed),
                                      std::string::npos)
                                << boxes.Boxes()[0].text;
                        }
                    }
                    formsRun.erase(std::remove(formsRun.begin(), formsRun.end(), entry.commitForm),
                                   formsRun.end());
                    EXPECT_TRUE(formsRun.empty()) << "a form ran: " << formsRun.front();
                }
    }

    struct SetupHostStandIn : logsetup::SetupHost
    {
        std::optional<std::string> SaveDialog(const logsetup::SaveDialogRequest&) override
        {
            return std::nullopt;
        }
        std::string SetupDir() const override { return {}; }
        void SetSetupDir(const std::string&) override {}
        void SetSetupFile(const std::string&) override {}
        void AddSetupMRU(const std::string&) override {}
        void SProgramExecute() override {}
    };

    samples::DemoLogPaths demo;
    logmodel::LogSettings settings;
    SetupHostStandIn setupHost;
    logmodel::test::LogTestStore store;
    test::NamedActionsWindow host{{"Graph", "Histogram", "XYPlot", "Print1"}, false, {1100, 750}};
    os::MessageRecorder boxes;
    os::MessageHandler previousBoxHandler;
    QWidget boxStandIn;
    ui::ModalHook previousModal;
    ui::FileDialogHook previousFileDialog;
    std::vector<std::string> formsRun;
    std::vector<QPointer<QWidget>> windows;
};

// The widgets of a window that take typing: boxes of their own (not the line of a spin or combo
// box), hidden or not, spin boxes, grids of cells and tables.
std::vector<QWidget*> TypingWidgets(QWidget& window)
{
    std::vector<QWidget*> found;
    for (QLineEdit* edit : window.findChildren<QLineEdit*>())
        if (!qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) &&
            !qobject_cast<QComboBox*>(edit->parentWidget()) && !edit->isReadOnly())
            found.push_back(edit);
    for (QAbstractSpinBox* spin : window.findChildren<QAbstractSpinBox*>())
        found.push_back(spin);
    for (auto* grid : window.findChildren<components::TDrawGrid*>())
        found.push_back(grid);
    for (QTableView* table : window.findChildren<QTableView*>())
        if (table->editTriggers() != QAbstractItemView::NoEditTriggers)
            found.push_back(table);
    return found;
}

// A window as the program's scripts name it: its class, or for a plain Qt class its object
// name.
std::string WindowName(const QWidget& window)
{
    const std::string name = window.metaObject()->className();
    const std::string plain =
        name.substr(name.rfind(':') == std::string::npos ? 0 : name.rfind(':') + 1);
    if (plain.rfind('Q', 0) == 0 && !window.objectName().isEmpty())
        return window.objectName().toStdString();
    return plain;
}

// The typing widgets of a window by their names; a wizard's earlier page's, hidden and nameless
// while they wait to be deleted, aside.
std::set<std::string> TypingWidgetNames(QWidget& window)
{
    std::set<std::string> names;
    for (QWidget* widget : TypingWidgets(window))
        if (!widget->objectName().isEmpty() || widget->isVisibleTo(&window))
            names.insert(widget->objectName().toStdString());
    return names;
}

} // namespace

TEST_F(LogTypedEntries, EveryBoxTakesTheValueTypedOrNothingAndSaysWhy)
{
    const std::vector<Entry> entries = Entries();
    // Widgets that take typing but set no number, and why.
    const std::map<std::string, std::string> noNumber = {
        {"Edit", "the alarm's name, a text taken as typed"},
        {"OverlayGrid", "its cells are lists that choose a file, a channel and a colour"},
        {"CircuitName", "the track's name, a text taken as typed"},
        {"SegName", "a segment's name, a text taken as typed"},
        {"NameEdit", "the setup editor's name cells, a text taken as typed"},
        {"GroupName", "a group's name in the setup editor, a text taken as typed"},
        {"OutputsGrid",
         "the setup editor's outputs: lists that choose an input, a sensor and a rate"},
    };
    std::vector<QWidget*> listed;
    std::set<QWidget*> walked;
    for (const QPointer<QWidget>& window : windows) {
        ASSERT_TRUE(window);
        if (!qobject_cast<QDialog*>(window.data()))
            continue; // the drawn windows the dialogs set
        for (QWidget* widget : TypingWidgets(*window)) {
            walked.insert(widget);
            const std::string name = widget->objectName().toStdString();
            const bool driven = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
                return std::find(e.drives.begin(), e.drives.end(), widget) != e.drives.end();
            });
            if (!driven && noNumber.count(name))
                listed.push_back(widget);
            EXPECT_TRUE(driven || noNumber.count(name))
                << window->windowTitle().toStdString() << ": " << widget->metaObject()->className()
                << " \"" << name << "\" takes typing and no entry of the table drives it";
        }
    }
    // Each widget an entry drives is one the walk found.
    for (const Entry& e : entries)
        for (QWidget* widget : e.drives)
            EXPECT_TRUE(walked.count(widget)) << e.name << " drives a widget the walk did not find";
    RunTheTable(entries);

    // The named ones typed into and left, their windows committed: no number taken changes.
    std::vector<double> taken;
    for (const Entry& e : entries)
        taken.push_back(e.taken());
    for (QWidget* widget : listed) {
        SCOPED_TRACE(widget->objectName().toStdString());
        boxes.Clear();
        QWidget* window = widget->window();
        window->show();
        Activate(*window);
        // A widget on a tab page is typed into with its page shown, as the user reaches it.
        for (QWidget* page = widget; page && page != window; page = page->parentWidget())
            for (QWidget* up = page->parentWidget(); up && up != window; up = up->parentWidget())
                if (auto* tabs = qobject_cast<QTabWidget*>(up); tabs && tabs->indexOf(page) >= 0)
                    tabs->setCurrentWidget(page);
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->show();
            TypeWholeText(*edit, "67,5");
            QTest::keyClick(edit, Qt::Key_Tab);
        } else {
            widget->setFocus();
            QTest::keyClicks(widget, "67,5");
            QTest::keyClick(widget, Qt::Key_Tab);
        }
        QApplication::processEvents();
        if (auto* ok = window->findChild<QPushButton*>(QStringLiteral("OKBtn"));
            ok && window->isVisible())
            if (!qobject_cast<TAlarmEditor*>(window))
                ok->click();
        QApplication::processEvents();
        for (std::size_t n = 0; n < entries.size(); ++n)
            EXPECT_EQ(entries[n].taken(), taken[n]) << entries[n].name;
        EXPECT_TRUE(boxes.Boxes().empty()) << (boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text);
    }
}

// The alarm editor's limit typed with a comma ("67,5" of the demo's "High revs") is refused with
// one box, not stored as the 67 before it; typed with a point it is stored.
TEST_F(LogTypedEntries, AlarmEditorRefusesALimitTypedWithAComma)
{
    TAlarmEditor& editor = Keep(new TAlarmEditor(settings));
    ASSERT_TRUE(editor.OpenAlarmFile(demo.alarms)) << editor.LastError();
    Activate(editor);
    const double before = AlarmAt(editor.AlarmSession(), 1).conditions.at(0).limit.value_or(-1);
    for (const char* typed : {"67,5", "67.5"}) {
        boxes.Clear();
        Activate(editor);
        editor.AlarmGrid->FocusCell(3, 1);
        editor.AlarmGridNewSelection();
        TypeWholeText(*editor.VEdit, typed);
        QTest::keyClick(editor.VEdit, Qt::Key_Return);
        QApplication::processEvents();
        const double limit = AlarmAt(editor.AlarmSession(), 1).conditions.at(0).limit.value_or(-1);
        if (std::string(typed) == "67,5") {
            EXPECT_EQ(limit, before);
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_TRUE(SaysAnyOf(boxes.Boxes()[0].text, "comma")) << boxes.Boxes()[0].text;
            // The cell's editor shows the limit held, not the digits left.
            EXPECT_EQ(editor.VEdit->text().toStdString(), editor.CellText(1, 3));
        } else {
            EXPECT_EQ(limit, 67.5);
            EXPECT_TRUE(boxes.Boxes().empty());
        }
    }
}

} // namespace qyr::graphs

namespace qyr::graphs {
namespace {

// The windows of the running program's main window, found by walking it: every command of its
// menus run on the demo run (the few that end the program or close its graph aside), the graph
// popup's on the plot a right click on its row chooses, every button of each window that opens,
// and the row of a grid that opens a window of its own (the maths library's, the setup editor's
// Functions), each form that shows walked for the widgets that take typing. A window whose
// widgets take typing must be one of the table's, each of those widgets driven by an entry or
// named with the reason it takes no number; a window the table does not hold is named here with
// the reason it holds no typed number of the program's work.
TEST_F(LogTypedEntries, EveryWindowTheProgramOpensIsAMemberOfTheTable)
{
    const std::vector<Entry> entries = Entries();
    // What the table covers: each of its windows' typing widgets, driven or named.
    std::map<std::string, std::set<std::string>> covered;
    for (const QPointer<QWidget>& window : windows)
        if (window)
            for (const std::string& name : TypingWidgetNames(*window))
                covered[WindowName(*window)].insert(name);

    // The program's own seams, as its start sets them.
    auto graphFactory = logshell::SetGraphWindowFactory(MakeMainGraph);
    auto alarmWindows = logshell::SetAlarmWindows(MakeAlarmWindows());
    auto trackCommands = logshell::SetTrackCommands(MakeTrackCommands());
    auto realTimeFactory = logshell::SetRealTimeWindowFactory(MakeRealTimeForm);
    auto layoutDialog = logshell::SetLayoutDialog(RunTkzTiling);

    // Every form shown is walked, then cancelled; a form that sets the run's graph up is taken
    // with its OK while the run opens.
    std::map<std::string, std::set<std::string>> found;
    std::map<std::string, std::string> openedBy;
    std::string running;
    bool opening = true;
    auto walk = [&](QWidget& window) {
        const std::string name = WindowName(window);
        for (const std::string& widget : TypingWidgetNames(window))
            found[name].insert(widget);
        found[name];
        openedBy.emplace(name, running);
    };
    std::function<void(QWidget&)> drive;
    // A wizard is walked page by page, and finished, so that the window it opens is too.
    auto walkPages = [&walk](QWidget& window) {
        auto* next = window.findChild<QPushButton*>(QStringLiteral("NextBtn"));
        if (!next)
            return false;
        const QPointer<QWidget> alive(&window);
        // A form under the modal hook is not shown: its pages are made all the same.
        auto* dialog = qobject_cast<QDialog*>(&window);
        for (int page = 0; page < 10 && alive && next->isEnabled() &&
                           !(dialog && dialog->result() == QDialog::Accepted);
             ++page) {
            next->click();
            QApplication::processEvents();
            if (alive)
                walk(window);
        }
        return true;
    };
    // Windows that open another from a row of their grid, and the user's way there: a row added
    // when there is none, chosen, and its "(...)" pressed. The walk does the same, shown, so
    // that the window the row opens is walked too.
    const std::map<std::string, std::function<void(QWidget&)>> openRow = {
        {"TMathsLib",
         [](QWidget& window) {
             auto& library = static_cast<logshell::TMathsLib&>(window);
             if (library.Rows().empty())
                 library.AddEq->click();
             library.EquationGrid->setCurrentCell(0, 0);
             auto* open = qobject_cast<QPushButton*>(library.EquationGrid->cellWidget(0, 2));
             ASSERT_NE(open, nullptr) << "the library's row has no (...)";
             open->click();
         }},
        {"TSetupEditor",
         [](QWidget& window) {
             auto& setup = static_cast<logsetup::TSetupEditor&>(window);
             const auto page = logsetup::SetupPage::Functions;
             setup.SetupPC->setCurrentIndex(int(page));
             QApplication::processEvents();
             if (setup.Cells().ItemCount(page) == 0) {
                 // A new setup's page shows only its empty label: its popup adds the first.
                 QLabel* empty = setup.EmptyLabels[size_t(page)];
                 ASSERT_TRUE(empty->isVisible());
                 QContextMenuEvent click(QContextMenuEvent::Mouse, empty->rect().center(),
                                         empty->mapToGlobal(empty->rect().center()));
                 QApplication::sendEvent(empty, &click);
                 QApplication::processEvents();
                 ASSERT_TRUE(setup.InsDelPopup->isVisible()) << "the empty page has no popup";
                 QTest::mouseClick(setup.InsDelPopup, Qt::LeftButton, {},
                                   setup.InsDelPopup->actionGeometry(setup.Insert1).center());
                 QApplication::processEvents();
                 ASSERT_EQ(setup.Cells().ItemCount(page), 1);
             }
             int col = 0;
             while (col < setup.FuncTabGrid->ColCount() &&
                    setup.Cells().EditorFor(page, 1, col).editor != logsetup::CellEditor::Button)
                 ++col;
             setup.FuncTabGrid->setFocus();
             setup.FuncTabGrid->FocusCell(col, 1);
             setup.GridNewSelection();
             ASSERT_TRUE(setup.EllipsisBtn->isVisible()) << "the Functions row shows no (...)";
             setup.EllipsisBtn->click();
         }},
    };
    const std::string csvToImport = (folder / "walked.csv").string();
    std::ofstream(csvToImport) << "Time,A\n0,1\n0.1,2\n0.2,3\n";
    const ui::ModalHook before = ui::SetModalHook([&](QDialog& form) {
        if (drive) {
            drive(form);
            return int(QDialog::Rejected);
        }
        walk(form);
        if (walkPages(form))
            return form.result();
        if (const auto opens = openRow.find(WindowName(form)); opens != openRow.end()) {
            form.show();
            Activate(form);
            opens->second(form);
            QApplication::processEvents();
            form.hide();
        }
        if (opening)
            for (QPushButton* ok : form.findChildren<QPushButton*>())
                if (ok->text().remove('&') == QStringLiteral("OK")) {
                    ok->click();
                    return form.result();
                }
        return int(QDialog::Rejected);
    });
    const ui::FileDialogHook beforeFiles =
        ui::SetFileDialogHook([&](ui::FileDialog& dialog, QFileDialog&) -> std::optional<QString> {
            found["file dialog: " + dialog.ShownTitle().toStdString()];
            // A text table to import is chosen, so that the import's window is walked too.
            if (running == "FileImport" && !drive)
                return QString::fromStdString(csvToImport);
            return std::nullopt;
        });

    const std::filesystem::path programDir = folder / "program";
    std::filesystem::create_directories(programDir);
    auto main = std::make_unique<logshell::TVorn99Form>(programDir.string(), nullptr);
    ASSERT_TRUE(main->Created());
    main->FormShow();
    main->show();
    // A copy of the run: the table's windows hold the run itself open.
    const std::string walkedRun = (folder / "walked.stf").string();
    std::filesystem::copy_file(demo.run, walkedRun);
    ASSERT_NE(logshell::OpenDataGraph(*main, walkedRun, false), nullptr)
        << (boxes.Texts().empty() ? "" : boxes.Texts().back());
    QApplication::processEvents();
    opening = false;

    // The windows shown now, so that each command's own are told apart and closed after it.
    auto shownWindows = [&main] {
        std::set<QWidget*> shown;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != main.get())
                shown.insert(top);
        for (QMdiSubWindow* sub : main->WorkAreaWidget()->subWindowList())
            shown.insert(sub);
        return shown;
    };
    const std::set<QWidget*> atStart = shownWindows();
    // Commands that end the program or take away the graph the others act on, and why.
    const std::map<std::string, std::string> notRun = {
        {"Exit1", "ends the program"},
        {"WindowClose1", "closes the graph the other commands act on"},
        {"WindowCloseAll1", "closes the graph the other commands act on"},
        {"FileClose", "closes the run the other commands act on"},
    };
    std::vector<QAction*> commands;
    std::function<void(QMenu&)> collect = [&](QMenu& menu) {
        for (QAction* action : menu.actions()) {
            if (action->menu())
                collect(*action->menu());
            else if (!action->isSeparator())
                commands.push_back(action);
        }
    };
    for (QAction* action : main->menuBar()->actions())
        if (action->menu())
            collect(*action->menu());
    // The graph window's own popup: its items that are not the main window's.
    QMdiSubWindow* graphWindow = main->WorkAreaWidget()->subWindowList().value(0);
    const QPointer<TMainGraph> walkedGraph =
        graphWindow ? qobject_cast<TMainGraph*>(graphWindow->widget()) : nullptr;
    if (TMainGraph* graph = walkedGraph)
        for (QAction* action : graph->VGPopup()->actions())
            if (!action->isSeparator() && !action->menu() &&
                std::find(commands.begin(), commands.end(), action) == commands.end())
                commands.push_back(action);
    ASSERT_GT(commands.size(), 40u);
    int run = 0;
    for (QAction* action : commands) {
        const std::string name = action->objectName().toStdString();
        if (!action->isEnabled() || !action->isVisible() || notRun.count(name))
            continue;
        running = name;
        ++run;
        if (QMenu* popup = walkedGraph ? walkedGraph->VGPopup() : nullptr;
            popup && popup->actions().contains(action)) {
            // The values grid's popup acts on the plotted channel whose row was right-clicked:
            // the first row's, then the item chosen in the menu that click pops up.
            QTableWidget* values = walkedGraph->ValuesGrid();
            ASSERT_GT(values->rowCount(), 0) << "the graph plots no channel";
            QTest::mousePress(values->viewport(), Qt::RightButton, {},
                              values->visualRect(values->model()->index(0, 0)).center());
            QApplication::processEvents();
            ASSERT_TRUE(popup->isVisible()) << name;
            QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(action).center());
        } else {
            action->trigger();
        }
        QApplication::processEvents();
        // The windows the command opened: walked, their buttons pressed (each form they open
        // walked too), then closed.
        std::set<QWidget*> opened;
        for (QWidget* window : shownWindows())
            if (!atStart.count(window))
                opened.insert(window);
        for (QWidget* window : opened) {
            QWidget* inner = window;
            if (auto* sub = qobject_cast<QMdiSubWindow*>(window); sub && sub->widget())
                inner = sub->widget();
            walk(*inner);
            const QPointer<QWidget> stillThere(inner);
            if (walkPages(*inner))
                continue;
            running = name + " > " + WindowName(*inner);
            for (QPushButton* button : inner->findChildren<QPushButton*>()) {
                const QString text = button->text().remove('&').toLower();
                if (!button->isVisible() || !button->isEnabled() || text == "ok" ||
                    text == "cancel" || text == "close" || text.contains("delete") ||
                    text.contains("save") || text == "help")
                    continue;
                const QPointer<QPushButton> alive(button);
                button->click();
                QApplication::processEvents();
                if (!alive || !inner->isVisible())
                    break;
            }
            running = name;
        }
        for (QWidget* window : shownWindows())
            if (!atStart.count(window)) {
                window->close();
                delete window;
            }
        QApplication::processEvents();
        boxes.Clear();
    }
    EXPECT_GT(run, 30);

    // Windows with no typed number of the program's work, and why.
    const std::map<std::string, std::string> noTypedNumber = {
        {"TAutoExpEditor", "folder, file and program names"},
        {"TConfigForm", "the main window's caption, a text"},
        {"TConfigTemplate", "template file names and the list of templates"},
        {"TLTForm", "a grid that shows the laps' times; it has no cell editor"},
        {"TStats", "a grid that shows the statistics; it has no cell editor"},
        {"TMeasure", "a grid that shows the measured values; it has no cell editor"},
        {"TMathsLib", "a grid that lists the equations; the maths editor edits them"},
    };
    for (const auto& [window, widgets] : found) {
        if (widgets.empty() || noTypedNumber.count(window))
            continue;
        const auto cover = covered.find(window);
        for (const std::string& widget : widgets)
            EXPECT_TRUE(cover != covered.end() && cover->second.count(widget))
                << window << " (opened by " << openedBy[window] << "): \"" << widget
                << "\" takes typing and is no member of the walked table";
    }

    // And the other way: each window of the table is one the program opens, found by the walk,
    // or named with what the walk does not do to reach it.
    const std::map<std::string, std::string> notReached = {
        {"TRTSetup", "the real-time commands are hidden without the automation server"},
    };
    for (const auto& [window, widgets] : covered)
        EXPECT_TRUE(found.count(window) || notReached.count(window))
            << window << " is in the table and the walk did not find it";
    for (const auto& [window, why] : notReached)
        EXPECT_FALSE(found.count(window)) << window << " is found now: it needs no reason";
    // The windows named as holding no typed number, opened again by their commands and driven:
    // the hostile texts typed into each typing widget, each left by Tab or Return, the window
    // then closed. No box, and no file of the program's or of the run's changes.
    auto files = [this] {
        std::map<std::string, std::string> bytes;
        for (const auto& file : std::filesystem::recursive_directory_iterator(folder))
            if (file.is_regular_file()) {
                std::ifstream in(file.path(), std::ios::binary);
                bytes[file.path().string()].assign(std::istreambuf_iterator<char>(in), {});
            }
        return bytes;
    };
    std::set<std::string> drivenWindows;
    drive = [&](QWidget& window) {
        const std::string name = WindowName(window);
        if (!noTypedNumber.count(name))
            return;
        drivenWindows.insert(name);
        for (QWidget* widget : TypingWidgets(window)) {
            if (!widget->isVisible() || !widget->isEnabled())
                continue;
            for (const char* typed : {"67,5", "-5", "0x1F", "", "1e309", "25"}) {
                if (qobject_cast<QLineEdit*>(widget)) {
                    TypeWholeText(*widget, typed);
                    QTest::keyClick(widget, Qt::Key_Tab);
                } else {
                    widget->setFocus();
                    QTest::keyClicks(widget, QString::fromLatin1(typed));
                    QTest::keyClick(widget, Qt::Key_Return);
                }
                QApplication::processEvents();
            }
        }
    };
    std::set<std::string> again;
    for (const auto& [window, reason] : noTypedNumber)
        if (found.count(window))
            again.insert(openedBy[window]);
    const auto filesBefore = files();
    boxes.Clear();
    for (const std::string& command : again) {
        SCOPED_TRACE(command);
        QAction* action = main->Entry(command);
        ASSERT_NE(action, nullptr) << "opened by a window's button, not a command";
        action->trigger();
        QApplication::processEvents();
        for (QWidget* window : shownWindows())
            if (!atStart.count(window)) {
                QWidget* inner = window;
                if (auto* sub = qobject_cast<QMdiSubWindow*>(window); sub && sub->widget())
                    inner = sub->widget();
                drive(*inner);
                window->close();
                delete window;
            }
        QApplication::processEvents();
    }
    drive = nullptr;
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text;
    const auto filesAfter = files();
    for (const auto& [file, bytes] : filesAfter) {
        const auto was = filesBefore.find(file);
        EXPECT_TRUE(was != filesBefore.end() && was->second == bytes) << file << " was written";
    }
    for (const auto& [window, reason] : noTypedNumber)
        EXPECT_TRUE(!found.count(window) || drivenWindows.count(window)) << window << " not driven";
    // Insert Marker changed the run: the close asks, and the change goes.
    boxes.Answer(os::MsgAnswer::No);
    main->close();
    EXPECT_FALSE(main->isVisible());
    main.reset();
    ui::SetModalHook(before);
    ui::SetFileDialogHook(beforeFiles);
    logshell::SetGraphWindowFactory(std::move(graphFactory));
    logshell::SetAlarmWindows(std::move(alarmWindows));
    logshell::SetTrackCommands(std::move(trackCommands));
    logshell::SetRealTimeWindowFactory(std::move(realTimeFactory));
    logshell::SetLayoutDialog(std::move(layoutDialog));
}

} // namespace
} // namespace qyr::graphs
