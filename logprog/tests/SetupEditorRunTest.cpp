// QyrLog run as a process offscreen: Setup > Create and Setup > Open through the setup editor,
// answered by the scripted UI, and what the run leaves in the log and on disk.
#include "logprog/tests/QyrLogRunFixture.h"

#include "platform/os/DynamicLibrary.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/VelmoraTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::Process;
using qyr::tests::ReadFile;

namespace {

// vlmtool's dump of a structured file.
std::string DumpTree(const fs::path& file, const fs::path& capture)
{
    // posix_spawn takes its arguments as char* const[], so each word needs a writable string of
    // its own that lives until the call returns. The array must end in nullptr.
    std::string tool = qyr::os::ProgramFolder() + "/vlmtool";
    std::string open = "open", name = file.string(), dump = "dump";
    char* argv[] = {tool.data(), open.data(), name.data(), dump.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool's standard output, descriptor 1, goes straight into the capture file, which is
    // created or emptied first. Standard error stays that of the test, so messages there don't mix
    // with the dump.
    posix_spawn_file_actions_addopen(&actions, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    // posix_spawn doesn't search PATH, so argv[0] has to be the full path. It returns the error
    // number instead of setting errno, and pid holds a process only when it returns 0.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The message is returned in place of the dump: the searches of a caller then fail, and their
    // output shows why.
    if (spawned != 0)
        return "cannot start vlmtool";
    int status = 0;
    // The capture is complete only once the tool has ended, so the wait must come before the read.
    // It also reaps the child.
    waitpid(pid, &status, 0);
    return ReadFile(capture);
}

// Opens the demo setup with Setup > Open's key; the script's steps run in the editor.
std::string OpenDemoSetup(const fs::path& setup)
{
    // The piece ends with a newline after "during TSetupEditor", so a caller can append its steps
    // directly. Those steps have to close the editor themselves and end with "quit".
    return "trigger LoggerZoki\n"
           "type Vorn99Form \\{F4}\n"
           "file " +
           setup.string() +
           "\n"
           "during TSetupEditor\n";
}

class TSetupEditorRun : public qyr::tests::QyrLogRunFixture
{
};

// One "form" line holds both clicks on Close, and the two "box" lines answer the questions in the
// order they come up. With Cancel the same editor stays open, which is what makes the second click
// possible.
TEST_F(TSetupEditorRun, CreateAsksBeforeThrowingAnEditAway)
{
    // A name typed, then Close twice: Cancel keeps the editor, No closes it unsaved.
    const auto code = RunScript("trigger LoggerZoki\n"
                                "trigger Create\n"
                                "form TSetupEditor NameEdit=\"Oil Pressure\" BtnClose=click "
                                "BtnClose=click Cancel\n"
                                "box Cancel\n"
                                "box No\n"
                                "quit\n");
    // The result is an optional. The assertion has to stop the test here when it is empty, because
    // the next line reads the value.
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    const auto boxes = Lines("box", "log");
    // An assertion and not an expectation, since the entries are indexed below. The fields of a
    // box line are the word "box", the title, the text, the kind, the buttons and the answer
    // given.
    ASSERT_EQ(boxes.size(), 2u) << ReadFile(folder / "log");
    for (const auto& box : boxes) {
        EXPECT_EQ(box[1], "QyrLog");
        EXPECT_EQ(box[2], "Save changes to this setup?");
        EXPECT_EQ(box[4], "YesNoCancel");
    }
    EXPECT_EQ(boxes[0][5], "Cancel");
    EXPECT_EQ(boxes[1][5], "No");
    const auto forms = Lines("form", "log");
    // One form line for two Close clicks: the editor was never opened a second time.
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0][1], "TSetupEditor");
    EXPECT_EQ(forms[0][2], "New Setup");
    EXPECT_TRUE(Lines("error", "log").empty()) << ReadFile(folder / "log");
}

// The setup is saved unchanged under a second name. The first "file" line answers the open dialog
// and the second the save dialog, so their order in the script matters.
TEST_F(TSetupEditorRun, OpenThenSaveWritesTheSetup)
{
    const fs::path setup = folder / "Demo.stu";
    const fs::path saved = folder / "Saved.stu";
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoSetupTree(), setup.string()));
    const auto code = RunScript("trigger LoggerZoki\n"
                                // Setup > Open is hidden; its key still opens a setup.
                                "type Vorn99Form \\{F4}\n"
                                "file " +
                                setup.string() +
                                "\n"
                                "form TSetupEditor BtnSave=click BtnClose=click Cancel\n"
                                "file " +
                                saved.string() +
                                "\n"
                                "quit\n");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(fs::exists(saved)) << ReadFile(folder / "log");
    const auto files = Lines("file", "log");
    // The open dialog is entry 0 and the save dialog entry 1. The title is looked for in all
    // fields of the entry, so the check doesn't depend on its position.
    ASSERT_EQ(files.size(), 2u) << ReadFile(folder / "log");
    EXPECT_NE(std::find(files[1].begin(), files[1].end(), "Save logger setup"), files[1].end());
    const auto forms = Lines("form", "log");
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0][2], saved.string()); // after the save the caption is the full name
    EXPECT_TRUE(Lines("box", "log").empty()) << ReadFile(folder / "log"); // saved: no question
    EXPECT_TRUE(Lines("error", "log").empty()) << ReadFile(folder / "log");
}

// The delete key is pressed on a scalar that an output refers to. The editor has to refuse with a
// message and leave the setup as it was, so that Escape closes it without a question.
TEST_F(TSetupEditorRun, ReferencedScalarIsNotDeleted)
{
    const fs::path setup = folder / "DemoSetup.stu";
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoSetupTree(), setup.string()));
    // The bytes are kept before the run and compared after it, to show that the refused deletion
    // didn't reach the file.
    const std::string before = ReadFile(setup);
    const auto code = RunScript("trigger LoggerZoki\n"
                                "type Vorn99Form \\{F4}\n"
                                "file " +
                                setup.string() +
                                "\n"
                                "during TSetupEditor\n"
                                // Scalars: the first row, "Boost", is the sensor of an output.
                                "type SetupPC \\{Ctrl+Tab}\n"
                                "type SensorsGrid \\{Delete}\n"
                                "box OK\n"
                                "type SensorsGrid \\e\n"
                                "quit\n");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    const auto boxes = Lines("box", "log");
    // Exactly one box, the refusal. Had the scalar been removed, the setup would count as changed
    // and Escape would bring up the save question as a second one.
    ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log");
    EXPECT_EQ(boxes[0][2], "This sensor is currently in use and cannot be deleted");
    EXPECT_EQ(boxes[0][3], "Error");
    const auto forms = Lines("form", "log");
    ASSERT_EQ(forms.size(), 1u) << ReadFile(folder / "log");
    // The last field tells how the form was answered: here by a "during" block, whose steps ran
    // while the editor was open.
    EXPECT_EQ(forms[0].back(), "during");
    EXPECT_EQ(ReadFile(setup), before);
    EXPECT_TRUE(Lines("error", "log").empty()) << ReadFile(folder / "log");
    EXPECT_TRUE(Lines("unused", "log").empty()) << ReadFile(folder / "log");
}

// Ctrl+Tab steps through the pages in a fixed order: Inputs, scalars, function tables, bitmasks,
// integrators, outputs, Lights, then groups. One step reaches the scalars and four more the
// outputs, where the new row gets its name, its sensor "Temp" and its rate.
TEST_F(TSetupEditorRun, OutputRateShowsTheMaximumRunTime)
{
    const fs::path dump = folder / "dump.txt";
    // The scalar has to be named before the output is added, because the output's list is searched
    // for "Temp". In the rate list, Home and three times Down land on the fourth entry, 100Hz.
    const auto code = RunScript("trigger LoggerZoki\n"
                                "trigger Create\n"
                                "during TSetupEditor\n"
                                // A 16-bit scalar, then an output through it at 100 Hz.
                                "type SetupPC \\{Ctrl+Tab}\n"
                                "type SensorsGrid \\{Insert}\n"
                                "type NameEdit Temp\\n\n"
                                "type SetupPC \\{Ctrl+Tab}\n"
                                "type SetupPC \\{Ctrl+Tab}\n"
                                "type SetupPC \\{Ctrl+Tab}\n"
                                "type SetupPC \\{Ctrl+Tab}\n"
                                "type OutputsGrid \\{Insert}\n"
                                "type NameEdit Water\\n\n"
                                "type OutputsGrid \\{Right}\\{Right}\n"
                                "type Combo Temp\\n\n"
                                "type OutputsGrid \\{Right}\n"
                                // The rate by keys: a typed "100" would join the search for "Temp".
                                "type Combo \\{Home}\\{Down}\\{Down}\\{Down}\\n\n"
                                "dump " +
                                dump.string() +
                                "\n"
                                "type OutputsGrid \\e\n"
                                "box No\n"
                                "quit\n");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    const std::string text = ReadFile(dump);
    // The newline belongs to the search text: it pins the end of the line, so a longer value that
    // merely starts the same way doesn't match.
    EXPECT_NE(text.find("MRTStatus|Maximum run time = 21m50s\n"), std::string::npos)
        << text << ReadFile(folder / "log");
    // Row 5 is the inserted output, the last of 6 rows counted with the heading. Column 3 is the
    // rate, reached by two steps right to the sensor and one more.
    EXPECT_NE(text.find("SetupPage|Outputs|row=5|col=3|rows=6|100Hz\n"), std::string::npos) << text;
    const auto boxes = Lines("box", "log");
    // The added scalar and output make the setup a changed one, so Escape asks. The answer No
    // discards them, and the script needs no file name.
    ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log");
    EXPECT_EQ(boxes[0][2], "Save changes to this setup?");
    EXPECT_TRUE(Lines("error", "log").empty()) << ReadFile(folder / "log");
}

// The warning is answered before the save dialog appears, so the script gives "box OK" first and
// the file name after it.
TEST_F(TSetupEditorRun, SharedCanCodesWarnOnSave)
{
    // A new Zoki setup: the ID code of CAN 9 (row 48) typed as that of CAN 1, then saved.
    const fs::path saved = folder / "Shared.stu";
    // The cursor starts on row 1, so 47 steps down, for k from 1 to 47, end on row 48.
    std::string down;
    for (int k = 1; k < 48; ++k)
        down += "\\{Down}";
    // Three steps right reach the ID code. The key typed on the grid opens the field and becomes
    // its first digit, so "9" followed by "780" and Enter gives 9780.
    const auto code = RunScript("trigger LoggerZoki\n"
                                "trigger Create\n"
                                "during TSetupEditor\n"
                                "type InputsGrid " +
                                down +
                                "\\{Right}\\{Right}\\{Right}\n"
                                "type InputsGrid 9\n"
                                "type VEdit 780\\n\n"
                                "click BtnSave 5 5\n"
                                "box OK\n"
                                "file " +
                                saved.string() +
                                "\n"
                                "type InputsGrid \\e\n"
                                "quit\n");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    const auto boxes = Lines("box", "log");
    // One box only: the code clash. The save cleared the changed state, so Escape afterwards asks
    // nothing.
    ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log");
    EXPECT_EQ(boxes[0][2],
              "CAN channel group CAN 1 to CAN 4 are using the same CAN codes as channel group "
              "CAN 9 to CAN 12. Duplicate CAN codes can cause unpredicatable recording of CAN "
              "channels. You are advised to change the CAN code of one of these groups.");
    // The warning only advises. After OK the save goes on, and the file is written with the shared
    // codes in it.
    EXPECT_TRUE(fs::exists(saved)) << ReadFile(folder / "log");
    EXPECT_TRUE(Lines("error", "log").empty()) << ReadFile(folder / "log");
    EXPECT_TRUE(Lines("unused", "log").empty()) << ReadFile(folder / "log");
}

// A limit is entered in the sensor's unit but stored twice, as the value typed and as the count
// the sensor delivers for it. The saved file is dumped to check both.
TEST_F(TSetupEditorRun, LightLimitIsSavedWithItsRawValue)
{
    // Light 1 of the demo setup watches "Engine Speed" (0.5 rpm a count) above 6000 rpm.
    const fs::path setup = folder / "DemoSetup.stu";
    const fs::path saved = folder / "Lights.stu";
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoSetupTree(), setup.string()));
    // Six page changes lead from Inputs past scalars, function tables, bitmasks, integrators and
    // outputs to Lights.
    std::string tabs;
    for (int k = 0; k < 6; ++k) // Inputs to Lights
        tabs += "type SetupPC \\{Ctrl+Tab}\n";
    // One step right is the sensor, found in the list by typing "Engine". Two more are the limit,
    // where "6" opens the field and "000" completes it to 6000.
    const auto code = RunScript(OpenDemoSetup(setup) + tabs +
                                "type LightsGrid \\{Right}\n"
                                "type Combo Engine\\n\n"
                                "type LightsGrid \\{Right}\\{Right}\n"
                                "type LightsGrid 6\n"
                                "type VEdit 000\\n\n"
                                "click BtnSave 5 5\n"
                                "file " +
                                saved.string() +
                                "\n"
                                "type LightsGrid \\e\n"
                                "quit\n");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(Lines("box", "log").empty()) << ReadFile(folder / "log");
    EXPECT_TRUE(Lines("error", "log").empty()) << ReadFile(folder / "log");
    const std::string tree = DumpTree(saved, folder / "tree");
    EXPECT_NE(tree.find("1002 = \"Engine Speed\""), std::string::npos) << tree;
    // vlmtool shows a double by its bits.
    EXPECT_NE(tree.find("1056 = " + std::to_string(std::bit_cast<uint64_t>(6000.0))),
              std::string::npos)
        << tree;
    // The raw limit is the value divided by the size of a count: 6000 rpm / 0.5 rpm = 12000.
    EXPECT_NE(tree.find("1089 = 12000"), std::string::npos) << tree;
}

// The table editor is opened with Enter from the fifth column of the table's row, and its steps
// run in a "during" block of their own. "gone TFTEditor" has to come before the click on Save,
// which belongs to the setup editor again.
TEST_F(TSetupEditorRun, FunctionTablePointsAreSortedOnClose)
{
    // "Water Temp", the demo's one function table: its first input typed as 300 and a point of
    // input 200 added at the end; the editor sorts them when it closes.
    const fs::path setup = folder / "DemoSetup.stu";
    const fs::path saved = folder / "Table.stu";
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoSetupTree(), setup.string()));
    // "3" and "00" turn the first input into 300. After the insert, five steps down from the first
    // row reach the sixth point, which becomes 200. The inputs 60, 120, 180 and 255 stay
    // untouched.
    const auto code = RunScript(OpenDemoSetup(setup) +
                                "type SetupPC \\{Ctrl+Tab}\\{Ctrl+Tab}\n"
                                "type FuncTabGrid \\{Right}\\{Right}\\{Right}\\{Right}\n"
                                "type FuncTabGrid \\n\n"
                                "during TFTEditor\n"
                                "type FTGrid 3\n"
                                "type VEdit 00\\n\n"
                                "type FTGrid \\{Insert}\n"
                                "type FTGrid \\{Down}\\{Down}\\{Down}\\{Down}\\{Down}\n"
                                "type FTGrid 2\n"
                                "type VEdit 00\\n\n"
                                "type FTGrid \\e\n"
                                "gone TFTEditor\n"
                                "click BtnSave 5 5\n"
                                "file " +
                                saved.string() +
                                "\n"
                                "type FuncTabGrid \\e\n"
                                "quit\n");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(Lines("box", "log").empty()) << ReadFile(folder / "log");
    EXPECT_TRUE(Lines("error", "log").empty()) << ReadFile(folder / "log");
    EXPECT_TRUE(Lines("unused", "log").empty()) << ReadFile(folder / "log");
    const auto forms = Lines("form", "log");
    // The table editor is opened inside the setup editor, so two forms are logged. Searching by
    // class name keeps the check free of the order in which they are written.
    EXPECT_NE(std::find_if(forms.begin(), forms.end(),
                           [](const auto& form) { return form[1] == "TFTEditor"; }),
              forms.end())
        << ReadFile(folder / "log");
    // Only table points carry 1025.
    const std::string tree = DumpTree(saved, folder / "tree");
    // The inputs are collected in the order of the file and not sorted here, since that order is
    // what the test checks.
    std::vector<std::string> inputs;
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);)
        if (const auto at = line.find("1025 = "); at != std::string::npos)
            inputs.push_back(line.substr(at + 7));
    // The values are compared as text but must be in numeric order: sorted as text, "120" would
    // come before "60".
    EXPECT_EQ(inputs, (std::vector<std::string>{"60", "120", "180", "200", "255", "300"})) << tree;
}

// Several pages are visited in one run. The clicks on the CAN settings come first because the
// editor opens on Inputs. Three page changes then reach the bitmasks, one more the integrators,
// and another three the groups.
TEST_F(TSetupEditorRun, SettingsPagesOfTheDemoSetup)
{
    // The demo setup: its bitmask "Gear" stays (an output uses it), an integrator is added and
    // named, CAN 1 set to 160 kHz with loop logging, and its group "Engine" filled up.
    const fs::path setup = folder / "DemoSetup.stu";
    const fs::path saved = folder / "Settings.stu";
    const fs::path dump = folder / "dump.txt";
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoSetupTree(), setup.string()));
    // The dump is taken before the save and shows the controls, while the saved file shows what
    // was stored. Saving before Escape keeps the save question away.
    const auto code = RunScript(OpenDemoSetup(setup) +
                                "click CS1160 5 5\n"
                                "click LoopLog 5 5\n"
                                "type SetupPC \\{Ctrl+Tab}\\{Ctrl+Tab}\\{Ctrl+Tab}\n"
                                "click BitmaskDel 5 5\n"
                                "box OK\n"
                                "type SetupPC \\{Ctrl+Tab}\n"
                                "click IntAdd 5 5\n"
                                "type NameEdit Fuel Used\\n\n"
                                "type SetupPC \\{Ctrl+Tab}\\{Ctrl+Tab}\\{Ctrl+Tab}\n"
                                "type GroupBox \\{Down}\n"
                                "click IncAllBtn 5 5\n"
                                "dump " +
                                dump.string() +
                                "\n"
                                "click BtnSave 5 5\n"
                                "file " +
                                saved.string() +
                                "\n"
                                "type GroupBox \\e\n"
                                "quit\n");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    const auto boxes = Lines("box", "log");
    // The single box is the refusal to delete the bitmask. The setup has been saved by the time
    // the editor closes, so no second one follows.
    ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log");
    EXPECT_EQ(boxes[0][2], "This sensor is currently in use and cannot be deleted");
    EXPECT_TRUE(Lines("error", "log").empty()) << ReadFile(folder / "log");
    EXPECT_TRUE(Lines("unused", "log").empty()) << ReadFile(folder / "log");
    const std::string text = ReadFile(dump);
    // CS2160=0 matters as much as CS1160=1: the click must not change the speed of the second CAN.
    EXPECT_NE(text.find("CanSpeed|CS1160=1|CS2160=0|LoopLog=1\n"), std::string::npos) << text;
    // Every recorded sensor of the demo has its resolution: the card's run time is summed.
    EXPECT_NE(text.find("MRTStatus|Maximum run time = 7m39s\n"), std::string::npos) << text;
    // The group holds ten sensors in alphabetical order after the button. The integrator "Fuel
    // Used" was added earlier in the same run and is not among them.
    EXPECT_NE(text.find("Groups|Engine||Boost, Distance, Engine Speed, Gear, Lateral G, "
                        "Manifold Pressure, Speed, Throttle, Water Temp, Yaw Rate\n"),
              std::string::npos)
        << text;
    const std::string tree = DumpTree(saved, folder / "tree");
    EXPECT_NE(tree.find("1002 = \"Fuel Used\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("type 126[0]"), std::string::npos) << tree; // the bitmask kept
    EXPECT_NE(tree.find("type 144[0]"), std::string::npos) << tree;
    EXPECT_NE(tree.find("1050 = 5"), std::string::npos); // CAN 1 at 160 kHz, loop logging
}

} // namespace

namespace {

// Setup > Print (hidden) on the demo's Zoki setup, opened with Setup > Open's key so it is the
// current setup: the print setup dialog answered OK writes a PDF whose pages pdftoppm renders.
TEST_F(TSetupEditorRun, PrintTheCurrentSetupToPdf)
{
    const fs::path setup = folder / qyr::samples::DemoSetupName;
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoSetupTree(), setup.string()));
    // Closing the editor with OK leaves the opened file as the current setup, which is what the
    // print command takes. A run that couldn't start gives an empty optional, which is unequal to
    // 0 and fails here too.
    ASSERT_EQ(RunScript("trigger LoggerZoki\n"
                        "type Vorn99Form \\{F4}\n"
                        "file " +
                        setup.string() +
                        "\n"
                        "form TSetupEditor OK\n"
                        "trigger SPrint\n"
                        "form TPSetup PrintScalars=0 OK\n"
                        "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TPSetup|Print Setup File Info|OK"), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(folder / "print.pdf")) << log;
    const std::string pages = (folder / "page").string();
    // 50 dots per inch keep the rendering quick. The last argument is a name prefix: pdftoppm adds
    // the page number and .png to it, one file a page.
    Process render(
        {"/usr/bin/pdftoppm", "-r", "50", "-png", (folder / "print.pdf").string(), pages}, {});
    ASSERT_TRUE(render.Started());
    ASSERT_EQ(render.Wait(), 0);
    std::vector<fs::path> rendered;
    // The folder also holds the script, the log and the setup, so only names beginning with "page"
    // are taken. A directory is listed in no particular order. Sorting gives the page order,
    // because pdftoppm pads its numbers to equal width.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("page", 0) == 0)
            rendered.push_back(entry.path());
    std::sort(rendered.begin(), rendered.end());
    // Inputs over more than one page, then the other sections each on pages of their own.
    EXPECT_GE(rendered.size(), 4u);
    // The expectation above lets the test go on after a failure, and front() of an empty vector is
    // undefined.
    ASSERT_FALSE(rendered.empty());
    // The picture is put outside the test's folder, in the working directory. Without
    // overwrite_existing, one left by an earlier run would make copy_file throw.
    fs::copy_file(rendered.front(), fs::current_path() / "SetupPrintRun_FirstPage.png",
                  fs::copy_options::overwrite_existing);
}

} // namespace
