/*
 * Runs the wizard window over a small calibration and wizard files written by the tests, and
 * checks the matches it marks, the notes it shows and the bytes OK writes. The window reads the
 * file while it is constructed, so the file and the calibration bytes must be in place before. The
 * fixture registers a main window service that names the program folder, and an editor host that
 * counts changes and ends undo steps. The tests of the name functions need no window: they read
 * wizard names from files, good and bad, as the menu does.
 */
#include "calprog/setup/TWizardForm.h"
#include "calprog/services/WindowContexts.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/link/LinkServices.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/WriteServices.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/testsupport/BadFiles.h"
#include "platform/ui/Dialogs.h"
#include "tools/samples/WizardSamples.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;
using qyr::setup::TWizardForm;
using namespace qyr::samples;

namespace {

// The main window as the wizard sees it: the program folder, and CalibrationChanged ending the
// open undo step.
class WizardHost : public qyr::editors::EditorHost
{
public:
    // Registers the host for as long as it lives, so the window finds it among the program's
    // hosts.
    WizardHost() : entry_(qyr::services::Hosts().editorHost, this) {}
    bool CalibrationChanged() override
    {
        ++changed;
        if (auto* image = CurrentIniMap())
            image->GetUndo().EndStep();
        return true;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}
    int changed = 0;

private:
    qyr::model::ViewRegistration<qyr::editors::EditorHost> entry_;
};

// Serves the wizard as the main window of a program that is offline. Its one real answer is the
// program folder, where the tests put WizInfo.wcf; the other calls do nothing or give a fixed
// reply.
class WizardMain : public qyr::link::MainWindowServices
{
public:
    explicit WizardMain(std::string folder)
        : folder_(std::move(folder)), entry_(qyr::services::Hosts().linkHost, this)
    {}
    std::string ProgramFolder() const override { return folder_; }
    bool UsesUsb() const override { return false; }
    bool AutoBaud() const override { return false; }
    bool Online() const override { return false; }
    qyr::model::CalibrationRef OnlineCalibration() const override
    {
        return qyr::model::CurrentCalibration();
    }
    void SetEcuOffline(bool) override {}
    void SaveDefaultTemplate() override {}
    bool CloseCalibration(bool) override { return true; }
    void AddTimer(int, int, std::function<void()>) override {}
    void RemoveTimer(int) override {}

private:
    std::string folder_;

private:
    qyr::model::ViewRegistration<qyr::link::MainWindowServices> entry_;
};

struct TWizardFormFixture : ::testing::Test
{
    TWizardFormFixture()
    {
        // An earlier process with the same id may have left its folder behind, and an old wizard
        // file in it would spoil the case that expects none.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // byte option at 0x10, word option at 0x12, bit field 0x30 at 0x14, an 8-cell table
        // at 0x20 and a 4 x 3 map at 0x40.
        cal.AddOption("Byte Opt", writes::Byte(0, 0x10));
        cal.AddOption("Word Opt", writes::Word(0, 0x12));
        cal.AddOption("Bits Opt", writes::Byte(0, 0x14), 0x30);
        // The eight cells fill 0x20 to 0x27 and the map's twelve fill 0x40 to 0x4B, so a write
        // past either end lands on a byte of its own where a test can see it.
        cal.AddTable("Battery Offset", writes::Byte(0, 0x20), 8);
        cal.AddMap("Boost", writes::Byte(0, 0x40), 4, 3);
        cal.Image();
    }
    ~TWizardFormFixture() override { fs::remove_all(folder); }

    // A wizard file for the fixture's ECU type holding one wizard.
    void Write(const std::vector<WizardConfigurationDescription>& configurations,
               const std::string& wizard = "Battery")
    {
        ASSERT_TRUE(WriteWizardFile((folder / "WizInfo.wcf").string(),
                                    {{{"ECU TEST", {{wizard, configurations}}}}}));
    }
    int Cell(int low) { return cal.ByteAt(low); }

    const fs::path folder =
        fs::temp_directory_path() / ("wizardform-" + std::to_string(::getpid()));
    writes::Calibration cal;
    // Built from folder, so it must be declared after it. The slash at the end belongs to the
    // folder's name as the program gives it.
    WizardMain main{folder.string() + "/"};
    WizardHost host;
    qyr::os::MessageRecorder boxes;
};

QString Memo(const TWizardForm& form)
{
    return form.Memo->toPlainText();
}

} // namespace

TEST_F(TWizardFormFixture, MarksTheMatchesSelectsTheLastAndCountsThem)
{
    cal.SetByte(0x10, 5);
    Write({{"Five", {{"Byte Opt", 5}}, {}, {}, "Five notes"},
           {"Six", {{"Byte Opt", 6}}, {}, {}, "Six notes"},
           {"Anything", {}, {}, {}, "Anything notes"}});
    // The name comes as a menu caption. The ampersand that marks the shortcut key is dropped for
    // the title and for the search in the file.
    TWizardForm form(nullptr, "&Battery", qyr::model::CurrentCalibration(),
                     qyr::services::SetupContextOf(qyr::services::Hosts()));
    EXPECT_EQ(form.windowTitle(), "Wizard : Battery");
    EXPECT_EQ(form.WizardName(), "Battery");
    EXPECT_TRUE(form.SessionOpen());
    ASSERT_EQ(form.ConfigurationCount(), 3);
    EXPECT_EQ(form.Grid->headerItem()->text(0), "Configuration");
    EXPECT_EQ(form.Grid->headerItem()->text(1), "Match");
    EXPECT_TRUE(form.Matches(0));
    EXPECT_FALSE(form.Matches(1));
    EXPECT_TRUE(form.Matches(2)); // nothing applies: it matches
    // CurrentRow counts from 1 and Matches from 0: the last match, index 2, is row 3. The memo
    // holds the number of matches until a row is selected, and then the notes of that row.
    EXPECT_EQ(form.CurrentRow(), 3);
    EXPECT_EQ(Memo(form), "2 configurations match your current calibration");
    EXPECT_TRUE(boxes.Texts().empty());

    form.show();
    form.grab().save("TWizardForm.png");
    form.GridSelectCell(2);
    EXPECT_EQ(Memo(form), "Six notes");
}

TEST_F(TWizardFormFixture, WithoutAMatchRowOneIsCurrentAndItsNotesWaitForTheUser)
{
    cal.SetByte(0x10, 9);
    Write({{"Five", {{"Byte Opt", 5}}, {}, {}, "Five notes"},
           {"Six", {{"Byte Opt", 6}}, {}, {}, std::nullopt}});
    TWizardForm form(nullptr, "Battery", qyr::model::CurrentCalibration(),
                     qyr::services::SetupContextOf(qyr::services::Hosts()));
    EXPECT_EQ(form.MatchCount(), 0);
    EXPECT_EQ(form.CurrentRow(), 1);
    EXPECT_EQ(Memo(form), "");
    // Goes to the second row first: the first is current already, and making it current again
    // would raise no change, so its notes would not appear.
    form.Grid->setCurrentItem(form.Grid->topLevelItem(1));
    EXPECT_EQ(Memo(form), "No notes on this configuration are availiable");
    form.Grid->setCurrentItem(form.Grid->topLevelItem(0));
    EXPECT_EQ(Memo(form), "Five notes");
}

// Values compare at the option's width: a word option holding 5 is not 0x0105, and a bit field
// compares under its mask whatever else the setting holds.
TEST_F(TWizardFormFixture, OptionsMatchAtTheirWidth)
{
    // 0x0105 cut to a byte is 5 and matches a stored 5, but a word option compares all of it.
    // Under mask 0x30 a setting of 255 is 0x30; the stored 0x1F gives only 0x10 there, so it does
    // not match.
    const struct
    {
        const char* option;
        int low;
        int stored;
        uint16_t setting;
        bool match;
    } cases[] = {
        {"Byte Opt", 0x10, 5, 0x0105, true},         {"Word Opt", 0x12, 5, 0x0105, false},
        {"Word Opt", 0x12, 0x0105, 0x0105, true},    {"Bits Opt", 0x14, 0x30, 255, true},
        {"Bits Opt", 0x14, 0x10 | 0x0F, 255, false},
    };
    for (const auto& c : cases) {
        cal.SetByte(c.low, uint8_t(c.stored));
        // Word values are stored first byte high.
        if (std::string(c.option) == "Word Opt") {
            // Overwrites the low byte put at 0x12 just above: 0x0105 is stored as 1 at 0x12 and 5
            // at 0x13.
            cal.SetByte(0x12, uint8_t(c.stored >> 8));
            cal.SetByte(0x13, uint8_t(c.stored));
        }
        Write({{"Only", {{c.option, c.setting}}, {}, {}, std::nullopt}});
        TWizardForm form(nullptr, "Battery", qyr::model::CurrentCalibration(),
                         qyr::services::SetupContextOf(qyr::services::Hosts()));
        EXPECT_EQ(form.Matches(0), c.match) << c.option << " " << c.stored;
    }
}

// Options, then table cells, then map cells, in one undo step with the edit made before; cells
// outside the table, map cells with row 0 or without a column, and unknown items are skipped.
TEST_F(TWizardFormFixture, ApplyWritesInOrderAsOneUndoStepWithThePreviousEdit)
{
    // Option 1 is "Word Opt", the second one added, and its two bytes count in the undo step
    // below. The wizard's entry for it has no value, so applying leaves 0x0203 alone.
    qyr::model::WriteOptionValue(1, 0x0203); // the user's last edit
    qyr::model::CurrentIniMap()->GetUndo().EndStep();
    ASSERT_EQ(CurrentIniMap()->GetUndo().StepCount(), 1);
    std::vector<std::optional<uint16_t>> cells;
    // Ten values for a table of eight cells: the last two lie beyond its end, and the fourth is
    // left empty and must keep its cell at 0.
    for (int j = 0; j < 10; ++j)
        cells.push_back(uint16_t(10 + j));
    cells[3] = std::nullopt;
    // "byte opt" must find "Byte Opt", so case does not matter in names. A map entry is row,
    // column and value, both places counted from 1: {3, 4, 51} is column 3 and row 2 counted from
    // 0. {4, 1, 54} names a fourth row of three and {2, 5, 55} a fifth column of four, so both are
    // skipped.
    Write({{"Apply",
            {{"byte opt", 7}, {"Missing", 1}, {"Bits Opt", 255}, {"Word Opt", std::nullopt}},
            {{"Battery Offset", cells}},
            {{"Boost",
              {{1, 1, 50}, {3, 4, 51}, {0, 1, 52}, {1, std::nullopt, 53}, {4, 1, 54}, {2, 5, 55}}}},
            std::nullopt}});
    TWizardForm form(nullptr, "Battery", qyr::model::CurrentCalibration(),
                     qyr::services::SetupContextOf(qyr::services::Hosts()));
    ASSERT_EQ(form.ConfigurationCount(), 1);
    form.OKButtonClick();

    EXPECT_EQ(form.result(), qyr::ui::mrOk);
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(Cell(0x10), 7);
    EXPECT_EQ(Cell(0x14), 0x30);
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(Cell(0x20 + j), j == 3 ? 0 : 10 + j) << j;
    EXPECT_EQ(Cell(0x28), 0); // beyond the table
    EXPECT_EQ(cal.StateAt(0x20), 1);
    // Cell (x, y) at x * rows + y: (0, 0) and (3, 2) are written, the rest skipped.
    EXPECT_EQ(Cell(0x40), 50);
    // Cells lie column by column with three rows each, so (3, 2) is at 3 * 3 + 2 = 11, the map's
    // last byte.
    EXPECT_EQ(Cell(0x40 + 3 * 3 + 2), 51);
    EXPECT_EQ(cal.StateAt(0x40), 1);
    int written = 0;
    // The map starts out as zeros, so counting the cells that are not zero finds a skipped entry
    // that was written somewhere after all.
    for (int i = 0; i < 12; ++i)
        written += Cell(0x40 + i) != 0;
    EXPECT_EQ(written, 2);

    const auto& undo = CurrentIniMap()->GetUndo();
    // The step closed before the wizard ran and the wizard's own writes now form one step, so a
    // single undo takes back both.
    ASSERT_EQ(undo.StepCount(), 1);
    // The earlier edit's two bytes, two options, seven table cells and two map cells.
    EXPECT_EQ(undo.Step(0)->Count(), 2u + 2u + 7u + 2u);
    // Applied, it matches.
    TWizardForm again(nullptr, "Battery", qyr::model::CurrentCalibration(),
                      qyr::services::SetupContextOf(qyr::services::Hosts()));
    EXPECT_TRUE(again.Matches(0));
}

TEST_F(TWizardFormFixture, EachOutcomeIsOneBoxAndDisablesOK)
{
    const WizardConfigurationDescription one{"One", {}, {}, {}, std::nullopt};
    const struct
    {
        const char* name;
        // Lays down the wizard file for the case. The first one writes nothing, so that the file
        // is missing.
        std::function<void()> write;
        const char* text;
    } cases[] = {
        {"missing", [] {}, "Cannot find wizard file"},
        {"not structured",
         [&] { std::ofstream(folder / "WizInfo.wcf") << "plain text, no structure"; },
         "The wizard file is invalid"},
        {"no 176",
         [&] {
             VlmNode root = Node(0);
             root.Add(Node(100)).Set(Text(1002, "ECU TEST"));
             ASSERT_TRUE(WriteVelmoraTree(root, (folder / "WizInfo.wcf").string()));
         },
         "No ECU types are defined in wizard file"},
        {"no 177",
         [&] {
             ASSERT_TRUE(WriteWizardFile((folder / "WizInfo.wcf").string(), {{{"ECU TEST", {}}}}));
         },
         "No Wizards are defined in the wizard file"},
        {"wizard not found", [&] { Write({one}, "Other"); },
         "The selected wizard cannot be found in the wizard file"},
        {"no 178", [&] { Write({}); }, ""},
    };
    for (const auto& c : cases) {
        // Removes the file of the case before, so none is judged by a leftover. The box comes up
        // while the window is being constructed, which is why the recorder is emptied ahead of
        // that.
        fs::remove(folder / "WizInfo.wcf");
        c.write();
        boxes.Clear();
        TWizardForm form(nullptr, "Battery", qyr::model::CurrentCalibration(),
                         qyr::services::SetupContextOf(qyr::services::Hosts()));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.text}) << c.name;
        EXPECT_EQ(form.windowTitle(), "Wizard : Battery (No configuartions found)") << c.name;
        EXPECT_FALSE(form.OKButton->isEnabled()) << c.name;
        EXPECT_EQ(form.ConfigurationCount(), 0) << c.name;
    }
}

TEST_F(TWizardFormFixture, AnotherEcuTypeShowsAnEmptyListAndOKChangesNothing)
{
    ASSERT_TRUE(
        WriteWizardFile((folder / "WizInfo.wcf").string(),
                        {{{"OTHER", {{"Battery", {{"One", {{"Byte Opt", 9}}, {}, {}, {}}}}}}}}));
    TWizardForm form(nullptr, "Battery", qyr::model::CurrentCalibration(),
                     qyr::services::SetupContextOf(qyr::services::Hosts()));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(form.windowTitle(), "Wizard : Battery");
    EXPECT_EQ(form.Grid->topLevelItemCount(), 0);
    form.OKButtonClick();
    EXPECT_EQ(Cell(0x10), 0);
    EXPECT_EQ(host.changed, 0);
}

TEST(WizardFile, GetWizardNamesListsTheTypesWizardsInFileOrder)
{
    const fs::path file =
        fs::temp_directory_path() / ("wiznames-" + std::to_string(::getpid()) + ".wcf");
    // The type stands in the file twice and only its first entry counts, so "C" is not listed. The
    // names keep the file's order, "B" before "A".
    ASSERT_TRUE(WriteWizardFile(file.string(), {{{"OTHER", {{"X", {}}}},
                                                 {"ECU TEST", {{"B", {}}, {"A", {}}}},
                                                 {"ECU TEST", {{"C", {}}}}}}));
    std::vector<std::string> names;
    EXPECT_TRUE(qyr::setup::GetWizardNames(file.string(), "ECU TEST", names));
    EXPECT_EQ(names, (std::vector<std::string>{"B", "A"}));
    // A type must be equal in full: "ECU" does not find "ECU TEST". The file itself was read, so
    // the answer is still true, and the names of the call before are cleared.
    EXPECT_TRUE(qyr::setup::GetWizardNames(file.string(), "ECU", names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(qyr::setup::GetWizardNames(file.string() + ".gone", "ECU TEST", names));
    fs::remove(file);
}

// No file is no wizards, without a word; a file that is there and cannot be read or opened is
// named with the reason for the menu to say once.
TEST(WizardFile, GetWizardNamesNamesAFileThatCannotBeRead)
{
    const fs::path folder = fs::temp_directory_path() / ("wizbad-" + std::to_string(::getpid()));
    const fs::path good = folder / "good.wcf";
    fs::create_directories(folder);
    ASSERT_TRUE(WriteWizardFile(good.string(), {{{"ECU TEST", {{"B", {}}}}}}));
    // Read and closed: a file left open keeps the folder from its removal on a FUSE mount.
    const std::string bytes = [&] {
        std::ifstream in(good, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }();
    std::vector<std::string> names;
    std::string unreadable;
    // A missing file returns false like an unreadable one. Only the reason tells them apart: it
    // stays empty here.
    EXPECT_FALSE(
        qyr::setup::GetWizardNames((folder / "gone.wcf").string(), "ECU TEST", names, &unreadable));
    EXPECT_EQ(unreadable, "");
    for (const auto& bad : qyr::badfiles::MakeBadFiles(folder, "wizard", ".wcf", bytes)) {
        SCOPED_TRACE(bad.what);
        // Emptied for each file, so that a reason left from the one before cannot pass for this
        // one's.
        unreadable.clear();
        EXPECT_FALSE(qyr::setup::GetWizardNames(bad.path, "ECU TEST", names, &unreadable));
        EXPECT_TRUE(names.empty());
        EXPECT_TRUE(qyr::badfiles::NamesFileAndReason(unreadable, bad.path));
    }
    // The menu, asking at every build, says it once; a file put right and spoilt again anew.
    qyr::os::MessageRecorder boxes;
    const std::string wizards = (folder / "wizard-folder.wcf").string();
    // Carries the problem already told from one build to the next. The caller keeps it, and
    // passing the same string each time is what holds three builds to one box.
    std::string reported;
    for (int build = 0; build < 3; ++build)
        EXPECT_TRUE(qyr::setup::MenuWizardNames(wizards, "ECU TEST", reported).empty());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{wizards + ": Is a directory"});
    // The folder under the file's name is empty, so remove can delete it and the good file can
    // take its place. Reading that file well clears the way for the same problem to be told again.
    fs::remove(wizards);
    fs::copy_file(good, wizards);
    EXPECT_EQ(qyr::setup::MenuWizardNames(wizards, "ECU TEST", reported),
              std::vector<std::string>{"B"});
    fs::remove(wizards);
    fs::create_directories(wizards);
    qyr::setup::MenuWizardNames(wizards, "ECU TEST", reported);
    // Two boxes in all: one from the three builds above and one from the folder that came back.
    EXPECT_EQ(boxes.Texts().size(), 2u);
    fs::remove_all(folder);
}
