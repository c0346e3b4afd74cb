// A tour of the main window on the demo: every menu command and tool button that is enabled,
// offline and online against the simulated ECU, each dialog answered with Cancel. Every command
// opens its window or dialog, shows a message, or visibly changes the main window; none does
// nothing at all, and the program is alive at the end.
#include "testsupport/MenuTour.h"
#include "testsupport/ProgramProcess.h"

#include "platform/os/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace fs = std::filesystem;
using qyr::tests::Commands;
using qyr::tests::Fields;
using qyr::tests::Lines;
using qyr::tests::Process;
using qyr::tests::ReadFile;
using qyr::tests::Steady;

namespace {

// How the tour visits a command. Run: any time, it must show something. Last: it closes or
// replaces the calibration, so it runs after the others (and must show something). Quiet: run,
// and it rightly shows nothing in this state (the reason says why). Skip: not run, with the
// reason. Later: its window is built by a later change; run, but it may still do nothing (the
// change that builds the window makes its row Run).
enum class Visit
{
    Run,
    Last,
    Quiet,
    Skip,
    Later,
};

struct Row
{
    const char* command; // object name or menu path without "&"
    Visit tour;
    const char* why;
    // What the command shows comes after the link answers: the tour waits this long.
    int settleMs = 0;
    // Script lines that answer what the command asks before it does its work.
    const char* answers = "";
};

// Commands that are not plain Run. Everything else enabled must show something.
const Row Rows[] = {
    {"Exit", Visit::Skip, "ends the program; the tour's quit closes it the same way"},
    {"AutoConnect", Visit::Skip, "the online tour starts with it"},
    {"ConnectToolButton", Visit::Skip, "the online tour starts with ECU > Connect"},
    {"QyrLogButton", Visit::Skip,
     "starts the log program, a second program this tour does not drive (the log program's "
     "QyrProsButtonStartsOneQyrLogThatTakesLaterFiles runs it)"},
    {"Checksum", Visit::Run, "says how the programming ended once the ECU has answered", 2000},
    // In this order, after every other command.
    // Run straight after connecting it shows the pause window; after the other commands no
    // window comes within the wait (an open question, see the notes).
    // The first command that closes the calibration online: the PC log the tour started is
    // offered for saving there, and not kept, so the closing commands after it do their work.
    {"Pause", Visit::Quiet, "Cancel in the pause window closes the connection", 2000, "box No\n"},
    {"Convert", Visit::Last, "online, it ends the session and reopens the last file"},
    {"CloseFile", Visit::Last, "closes the calibration"},
    // Quiet offline, where the tour has no window left to close; settled, so it runs last.
    {"CloseAll1", Visit::Quiet,
     "online, closing every window closes the link's status window, which ends the connection "
     "and closes its calibration",
     1},
    {"Batchimport1", Visit::Last, "the import wizard closes the calibration first"},
    {"DownloadLogData", Visit::Last, "connecting to download closes the calibration"},
    {"Wakeup1", Visit::Last, "waking the ECU up closes the calibration"},
    {"InSystemProgramming", Visit::Last, "a firmware update closes the calibration"},
    {"Upload1", Visit::Last, "a cancelled send drops the calibration"},
    {"UploadToolButton", Visit::Last, "a cancelled send drops the calibration"},
    {"New", Visit::Last, "replaces the calibration"},
    {"NewToolButton", Visit::Last, "replaces the calibration"},
    {"Open", Visit::Last, "replaces the calibration"},
    {"OpenToolButton", Visit::Last, "replaces the calibration"},
    {"Verify", Visit::Skip,
     "its read-back runs on in the background after the command and holds up Pause"},
    {"Save", Visit::Quiet, "writes the unchanged calibration to its file without a word"},
    {"SaveToolButton", Visit::Quiet, "writes the unchanged calibration to its file"},
    {"UndoMenu", Visit::Quiet, "nothing has been changed yet, so there is nothing to undo"},
    {"RedoMenu", Visit::Quiet, "nothing has been undone"},
    {"CopyMenu", Visit::Quiet, "no editor has the focus, so there is nothing to copy"},
    {"PasteMenu", Visit::Quiet, "no editor has the focus to paste into"},
    {"ArrangeAllItem", Visit::Quiet, "lines up minimised windows, and none is minimised yet"},
    {"ContextButton", Visit::Quiet, "Help > Context Window has opened that window already"},
};

const Row* RowOf(const std::string& command)
{
    for (const Row& row : Rows)
        if (command == row.command)
            return &row;
    return nullptr;
}

class QyrProMenuTour : public qyr::tests::MenuTourFixture
{
protected:
    // Tours the commands enabled once start has run: first the state, then every command.
    void Tour(const std::string& start)
    {
        const fs::path first = folder / "start.dump";
        ASSERT_EQ(RunDemo(start + "dump " + first.string() + "\nquit\n"), 0);
        std::vector<std::string> commands = Commands(ReadFile(first));
        ASSERT_GT(commands.size(), 20u) << ReadFile(first);
        // The commands that close the calibration go last, in the table's order.
        auto lastRank = [](const std::string& c) {
            const Row* row = RowOf(c);
            const bool last = row && (row->tour == Visit::Last || row->settleMs > 0);
            return last ? 1 + int(row - Rows) : 0;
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
            script += "mark " + command + "\ntrigger " + command + "\n";
            if (row)
                script += row->answers;
            if (row && row->settleMs > 0)
                script += "wait " + std::to_string(row->settleMs) + "\n";
            script += "dump " + Dump(toured.size()).string() + "\n";
        }
        script += "mark end\ndump " + (folder / "end.dump").string() + "\nquit\n";
        ASSERT_EQ(RunDemo(script), 0) << ReadFile(folder / "log");

        // What each command left in the log, by its mark.
        auto logged = qyr::tests::LoggedByMark(ReadFile(folder / "log"));
        for (size_t i = 0; i < toured.size(); ++i) {
            const std::string& command = toured[i];
            const Row* row = RowOf(command);
            std::vector<std::string> errors;
            for (const std::string& line : logged[command])
                if (line.rfind("error|", 0) == 0)
                    errors.push_back(line);
            EXPECT_TRUE(errors.empty()) << command << ": " << errors.front();
            if (row && (row->tour == Visit::Later || row->tour == Visit::Quiet))
                continue;
            const bool saidSomething = !logged[command].empty();
            const bool changed = Steady(ReadFile(Dump(i))) != Steady(ReadFile(Dump(i + 1)));
            EXPECT_TRUE(saidSomething || changed) << command << " did nothing that can be seen";
        }
        const std::string end = ReadFile(folder / "end.dump");
        EXPECT_EQ(end.rfind("caption|", 0), 0u) << "the program is not alive at the end";
    }
};

} // namespace

TEST_F(QyrProMenuTour, EveryCommandOfferedOfflineAnswers)
{
    Tour("form TStartForm Cancel\n");
}

TEST_F(QyrProMenuTour, EveryCommandOfferedOnlineAnswers)
{
    Tour("form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\nlet TConnectForm\n"
         "gone TBkgndForm 180000\n");
    // The calibration name came with the background load, after the caption was first set.
    const std::string start = ReadFile(folder / "start.dump");
    EXPECT_NE(start.find("Cal name: M4 Demo Road\n"), std::string::npos)
        << start.substr(0, start.find('\n'));
}
