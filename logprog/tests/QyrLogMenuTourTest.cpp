// A tour of QyrLog on the demo run: every menu command and tool button that is enabled with the
// run's graph open, and the graph window's own popup items, each dialog answered with Cancel.
// Every command opens its window or dialog, shows a message, or visibly changes the program;
// none does nothing at all, and the program is alive at the end.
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
    {"Print1", Visit::Quiet, "prints to the demo's PDF file without a word"},
    {"GraphPopupPrint", Visit::Quiet, "prints to the demo's PDF file without a word"},
    {"WindowArrange1", Visit::Quiet, "lines up minimised windows, and none is minimised"},
    {"ZoomIn1", Visit::Run, "", "type GPaper \\e\n"},
    {"ZoomIn", Visit::Run, "", "type GPaper \\e\n"},
    {"Expand", Visit::Run, "", "type GPaper \\e\n"},
    {"PvD", Visit::Run, "", "trigger PvT\n"},
    {"PaA", Visit::Run, "", "trigger PAR\n"},
    {"VaA", Visit::Run, "", "trigger PAR\n"},
    {"LapPlot", Visit::Run, "", "trigger PtS\n"},
    {"InsMarker", Visit::Run, ""},
    {"LapTimes", Visit::Run, "", "trigger WindowClose1\n"},
    {"Statistics", Visit::Run, "", "trigger WindowClose1\n"},
    {"Histogram", Visit::Run, "", "trigger WindowClose1\n"},
    {"XYPlot", Visit::Run, "", "trigger WindowClose1\n"},
    {"Create", Visit::Skip,
     "a new setup editor closed unscripted asks \"Save changes to this setup?\", whose Cancel "
     "keeps it open, so the script cannot close it"},
    {"AlarmSFC", Visit::Run, "", "trigger WindowClose1\n"},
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

// Disabled until the tour puts the graph back after each analysis window (see the report).
TEST_F(QyrLogMenuTour, DISABLED_EveryCommandOfferedOnTheDemoRunAnswers)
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

    std::string script = start + "dump " + Dump(0).string() + "\n";
    std::vector<std::string> toured;
    for (const std::string& command : commands) {
        const Row* row = RowOf(command);
        if (row && row->tour == Visit::Skip)
            continue;
        toured.push_back(command);
        script += "mark " + command + "\ntrigger " + command + "\ndump " +
                  Dump(toured.size()).string() + "\n";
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
    // After each command its state is put back: the next one starts from the dump before it.
    for (size_t i = 0; i < toured.size(); ++i) {
        const std::string& command = toured[i];
        const Row* row = RowOf(command);
        if (row && row->tour == Visit::Quiet)
            continue;
        const auto said = logged.find(command);
        const bool saidSomething = said != logged.end() && !said->second.empty();
        const bool changed =
            qyr::tests::Steady(ReadFile(Dump(i))) != qyr::tests::Steady(ReadFile(Dump(i + 1)));
        EXPECT_TRUE(saidSomething || changed) << command << " did nothing that can be seen";
    }
    const std::string end = ReadFile(folder / "end.dump");
    EXPECT_EQ(end.rfind("caption|", 0), 0u) << "the program is not alive at the end";
}
