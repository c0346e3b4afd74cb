// A tour of QyrLog on the demo run: every menu command and tool button that is enabled with the
// run's graph open, and the graph window's own popup items, each dialog answered with Cancel.
// Every command opens its window or dialog, shows a message, or visibly changes the program;
// none does nothing at all, and the program is alive at the end.
#include "logprog/tests/QyrLogRunFixture.h"
#include "testsupport/MenuTour.h"
#include "testsupport/ProgramProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using qyr::tests::ReadFile;

namespace {

// How the tour visits a command. Run: it must show something. Last: it closes or hides the
// graph, so it runs after the others. Quiet: run, and it rightly shows nothing (the reason says
// why). Skip: not run, with the reason.
enum class Visit
{
    Run,
    Last,
    Quiet,
    Skip,
};

struct Row
{
    const char* command; // object name or menu path without "&"
    Visit tour;
    const char* why;
    // Script steps after the command's dump that put the graph back as it was, so the next
    // command meets the state the tour started from.
    const char* after = "";
    // Steps that answer the command's dialog (unscripted ones are cancelled), so that it goes
    // on to what it is for.
    const char* answer = "";
};

// Commands that are not plain Run. Everything else enabled must show something.
const Row Rows[] = {
    {"Exit1", Visit::Skip, "ends the program; the tour's quit closes it the same way"},
    // In this order, after every other command.
    {"WindowMinimizeAll1", Visit::Last, "minimises the graph the other commands act on"},
    {"WindowClose1", Visit::Last, "closes the graph"},
    {"FileSave", Visit::Quiet, "saves the unchanged run under its name without a word"},
    {"PvT", Visit::Quiet, "the graph is plotted against time already"},
    {"PAR", Visit::Quiet, "the graph shows real values already"},
    {"PtS", Visit::Quiet, "the graph is a standard plot already"},
    {"WindowArrange1", Visit::Quiet, "lines up minimised windows, and none is minimised"},
    // One graph window: both tilings fill the work area with it, so the second meets a
    // cascade (and the cascade then meets a tiling).
    {"WindowTileVertical1", Visit::Run, "", "trigger WindowCascade1\n"},
    // Its print setup names a file of its own: Qt asks before overwriting the menu's.
    {"GraphPopupPrint", Visit::Run, "", "", "form QPrintDialog filename=POPUP_PDF OK\n"},
    {"ZoomIn1", Visit::Run, "", "type GPaper \\e\n"},
    {"ZoomIn", Visit::Run, "", "type GPaper \\e\n"},
    {"Expand", Visit::Run, "", "type GPaper \\e\n"},
    {"PvD", Visit::Run, "", "trigger PvT\n"},
    {"PaA", Visit::Run, "", "trigger PAR\n"},
    {"VaA", Visit::Run, "", "trigger PAR\n"},
    {"LapPlot", Visit::Run, "", "trigger PtS\n"},
    {"InsMarker", Visit::Run, ""},
    // Each window the graph opens is closed by its class: the active window is not always it.
    {"TapeMeasure", Visit::Run, "", "close TMeasure\n"},
    {"LapTimes", Visit::Run, "", "close TLTForm\n"},
    {"Statistics", Visit::Run, "", "close TStats\n"},
    {"Histogram", Visit::Run, "", "close THistogram\n", "form THistoOpt OK\n"},
    {"XYPlot", Visit::Run, "", "close TXYPlot\n", "form TXYOpt OK\n"},
    {"AlarmSFC", Visit::Run, "", "close TAlarmForm\n"},
    // A new alarm file counts as changed until saved: closing the editor asks, and No closes it.
    {"AlarmCreate", Visit::Run, "", "", "box No\n"},
    {"AutoExpand1", Visit::Run, "", "trigger ZReset\n"},
    {"AutoExpand2", Visit::Run, "", "trigger ZReset\n"},
    {"AutoExpand3", Visit::Run, "", "trigger ZReset\n"},
    {"AutoExpandAll", Visit::Run, "", "trigger ZReset\n"},
};

const Row* RowOf(const std::string& command)
{
    for (const Row& row : Rows)
        if (command == row.command)
            return &row;
    return nullptr;
}

// The graph window's own popup items; its other items are the main window's actions.
const char* const GraphPopupItems[] = {"GraphPopupPrint", "AutoExpand1", "AutoExpand2",
                                       "AutoExpand3", "AutoExpandAll"};

class QyrLogMenuTour : public qyr::tests::MenuTourFixture
{
};

} // namespace

TEST_F(QyrLogMenuTour, EveryCommandOfferedOnTheDemoRunAnswers)
{
    // The run opens with its maths calculated and the first graph set up as the store offers.
    const std::string start = "let CalcMaths 20000\nform TGraphSetup OK\n";
    const fs::path first = folder / "start.dump";
    ASSERT_EQ(RunDemo(start + "dump " + first.string() + "\nquit\n", {"--log"}), 0)
        << ReadFile(folder / "log");
    std::vector<std::string> commands = qyr::tests::Commands(ReadFile(first));
    ASSERT_GT(commands.size(), 40u) << ReadFile(first);
    commands.insert(commands.end(), std::begin(GraphPopupItems), std::end(GraphPopupItems));
    // The commands that close or hide the graph go last, in the table's order.
    auto lastRank = [](const std::string& c) {
        const Row* row = RowOf(c);
        return row && row->tour == Visit::Last ? 1 + int(row - Rows) : 0;
    };
    std::stable_sort(
        commands.begin(), commands.end(),
        [&](const std::string& a, const std::string& b) { return lastRank(a) < lastRank(b); });

    // Each command between a dump of the state it meets and one of the state it leaves.
    std::string script = start;
    std::vector<std::string> toured;
    for (const std::string& command : commands) {
        const Row* row = RowOf(command);
        if (row && row->tour == Visit::Skip)
            continue;
        const size_t i = toured.size();
        toured.push_back(command);
        std::string answer = row ? row->answer : "";
        if (const size_t at = answer.find("POPUP_PDF"); at != std::string::npos)
            answer.replace(at, 9, (folder / "popup.pdf").string());
        script += "dump " + Dump(2 * i).string() + "\nmark " + command + "\ntrigger " + command +
                  "\n" + answer + "dump " + Dump(2 * i + 1).string() + "\n";
        if (row && *row->after)
            script += "mark after " + command + "\n" + row->after;
    }
    script += "mark end\ndump " + (folder / "end.dump").string() + "\nquit\n";
    ASSERT_EQ(RunDemo(script, {"--log"}, std::chrono::seconds(300)), 0) << ReadFile(folder / "log");

    // What each command left in the log, by its mark (the steps after it under their own).
    const auto logged = qyr::tests::LoggedByMark(ReadFile(folder / "log"));
    for (const auto& [mark, lines] : logged) {
        for (const std::string& line : lines)
            EXPECT_NE(line.rfind("error|", 0), 0u) << mark << ": " << line;
    }
    // Each command changed what it met, or said something.
    for (size_t i = 0; i < toured.size(); ++i) {
        const std::string& command = toured[i];
        const Row* row = RowOf(command);
        if (row && row->tour == Visit::Quiet)
            continue;
        const auto said = logged.find(command);
        const bool saidSomething = said != logged.end() && !said->second.empty();
        const bool changed = qyr::tests::Steady(ReadFile(Dump(2 * i))) !=
                             qyr::tests::Steady(ReadFile(Dump(2 * i + 1)));
        EXPECT_TRUE(saidSomething || changed) << command << " did nothing that can be seen";
    }
    // Printing says where the pages went.
    for (const char* print : {"Print1", "GraphPopupPrint"}) {
        const auto said = logged.find(print);
        ASSERT_NE(said, logged.end()) << print;
        EXPECT_TRUE(std::any_of(said->second.begin(), said->second.end(), [](const auto& line) {
            return line.find("The pages were printed to the file") != std::string::npos;
        })) << print;
    }
    // Every window a command placed lies inside the work area, its last rows and frame in sight.
    for (size_t i = 0; i < 2 * toured.size(); ++i) {
        const std::string dump = ReadFile(Dump(i));
        EXPECT_TRUE(qyr::tests::WindowsOutsideWorkArea(dump).empty())
            << (i % 2 ? "after " : "before ") << toured[i / 2] << ": "
            << qyr::tests::WindowsOutsideWorkArea(dump);
    }
    const std::string end = ReadFile(folder / "end.dump");
    EXPECT_EQ(end.rfind("caption|", 0), 0u) << "the program is not alive at the end";
}
