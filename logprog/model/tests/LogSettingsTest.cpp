/*
 * Checks how settings are loaded from the registry store, how an older installation's values are
 * brought in, and how the "Settings" subtree is exported to a file and imported again. Tests put
 * values into the store first and then call LoadSettings, which runs the one-time import before it
 * reads them, creates default folders and can fill a SettingsDisplay with what the window shows.
 * Message boxes go to a recorder, so an answer has to be given before the call that asks. The
 * program folder and XDG_DATA_HOME both point into a scratch folder, which keeps the user's own
 * data folder out of the tests.
 */
#include "logprog/model/LogSettings.h"

#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace qyr::logmodel {
namespace {

namespace fs = std::filesystem;
using os::RegistryValue;

// Binary mode, as hive files are compared byte for byte. A file that cannot be opened gives an
// empty vector, not an error.
std::vector<char> ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LogSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("logmodel_settings_" + std::to_string(::getpid()));
        fs::remove_all(root);
        // Only the program folder is made; "xdg" is left out so that a test can tell whether the
        // fallback was used.
        fs::create_directories(root / "prog");
        program = (root / "prog").string();
        // Copied into a string, because the setenv below may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            oldData = old;
        ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    }
    void TearDown() override
    {
        // A variable that was set but empty ends up unset, which the XDG rules treat alike.
        if (oldData.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", oldData.c_str(), 1);
        fs::remove_all(root);
    }
    void Put(const std::string& name, const std::string& section, const std::string& value,
             const RegistryValue& data)
    {
        LogRegistry().WriteValue(SectionPath(name, section), value, data);
    }
    // For settings that name a file: these tests need the file to exist, and its content does not
    // matter.
    std::string Touch(const std::string& name)
    {
        const fs::path file = root / name;
        std::ofstream(file) << "x";
        return file.string();
    }

    // gtest builds a new fixture for each test, so values stored and boxes recorded in one test do
    // not reach the next.
    test::LogTestStore store;
    os::MessageRecorder boxes;
    fs::path root;
    std::string program;
    std::string oldData;
};

TEST_F(LogSettingsTest, EmptyStoreGivesEveryDefaultAndMakesTheFolders)
{
    SettingsDisplay shown;
    const LogSettings s = LoadSettings(program, &shown);
    // Not loaded from anywhere: the struct's own initial values, compared with the layout table at
    // the end.
    const LogSettings defaults;
    EXPECT_EQ(s.loggerType, 3);
    EXPECT_EQ(s.comPort, 1);
    EXPECT_EQ(s.setupDir, program + "/Setup");
    EXPECT_EQ(s.dataDir, program + "/Data");
    EXPECT_EQ(s.templatesDir, program + "/Templates");
    EXPECT_EQ(s.mathsDir, program + "/Maths");
    EXPECT_EQ(s.alarmsDir, program + "/Alarms");
    EXPECT_EQ(s.tracksDir, program + "/Tracks");
    EXPECT_EQ(s.exportDir, program + "/Data/Export");
    EXPECT_EQ(s.importDir, program + "/Data"); // among the data files, not the program's own
    for (const char* folder :
         {"Setup", "Data", "Templates", "Maths", "Alarms", "Tracks", "Data/Export"})
        EXPECT_TRUE(fs::is_directory(fs::path(program) / folder)) << folder;
    // The program folder was writable, so the user data folder must not even be created.
    EXPECT_FALSE(fs::exists(root / "xdg"));

    EXPECT_EQ(s.cardMapping, "DE");
    EXPECT_EQ(s.cardActive, 0);
    EXPECT_FALSE(s.fileNamingByDate);
    EXPECT_FALSE(s.forceRadioBeacons);
    EXPECT_EQ(s.paperColour, 0xFFFFFFu);
    // 12632256 is 0xC0C0C0, equal parts of the three colours.
    EXPECT_EQ(s.gridColour, 12632256u);
    EXPECT_EQ(s.axisLabelColour, 0u);
    EXPECT_EQ(s.lines, DefaultLineColours());
    EXPECT_EQ(s.lines[0], (LineSlot{0x0000FF, true}));
    EXPECT_EQ(s.lines[14], (LineSlot{0xFFFFFF, false}));
    EXPECT_EQ(s.rtBaudRate, 9600);
    EXPECT_EQ(s.tiling, 2);
    EXPECT_EQ(s.percent, 50);
    EXPECT_EQ(s.headerPos, 2);
    EXPECT_TRUE(s.mathsLibrary.empty());
    EXPECT_TRUE(s.templates.empty());
    EXPECT_EQ(s.autoRunActive, 0);

    EXPECT_EQ(shown.mathsPanel, "No Maths");
    EXPECT_EQ(shown.alarmPanel, "No Alarms");
    EXPECT_FALSE(shown.alarmEditEnabled);
    EXPECT_FALSE(shown.setupActionsEnabled);
    EXPECT_FALSE(shown.tufoEntriesVisible);
    const struct
    {
        const char* item;
        bool checked;
    } ticks[] = {
        {"Logger 3", true},           {"COM 1", true},
        {"Active On &Read", true},    {"Active On O&pen", true},
        {"Use ATA Flash", false},     {"Show Absolute t/D", true},
        {"Stretch Distance", false},  {"Real-time Port 1", true},
        {"Baud Rate 9600", true},     {"&Notes On Read", true},
        {"&Close On Read", true},     {"Calculate On Read", true},
        {"Calculate On Open", false},
    };
    // Checked apart from the tick, so that an entry missing from the menu cannot pass as one that
    // is merely unticked.
    for (const auto& t : ticks) {
        EXPECT_TRUE(shown.Lists(t.item)) << t.item;
        EXPECT_EQ(shown.Ticked(t.item), t.checked) << t.item;
    }
    // The import ran and asked nothing.
    EXPECT_TRUE(boxes.Texts().empty());
    // The mark is set even though there was nothing to import.
    EXPECT_EQ(LogRegistry().ReadValue(SectionPath(ProgramName, "Settings"), "Import"),
              RegistryValue::Integer(1));
    // Every boolean and integer default of the layout table is what the struct starts with.
    EXPECT_EQ(SettingOf("Settings", "Logger").number, defaults.loggerType);
    EXPECT_EQ(SettingOf("vo95", "RTBaudRate").number, defaults.rtBaudRate);
    EXPECT_EQ(SettingOf("Maths", "OnRead").number, 1);
}

TEST_F(LogSettingsTest, UnwritableProgramFolderUsesTheUserDataFolder)
{
    // A program folder that is not there is as unwritable as a read-only one, also for root.
    const std::string missing = (root / "installed").string();
    // The parent folder is writable, so the program folder could have been created; the last check
    // makes sure it was not.
    const LogSettings s = LoadSettings(missing);
    const fs::path data = root / "xdg" / "qyr" / "QyrLog";
    EXPECT_EQ(s.setupDir, (data / "Setup").string());
    EXPECT_EQ(s.exportDir, (data / "Data" / "Export").string());
    for (const char* folder :
         {"Setup", "Data", "Templates", "Maths", "Alarms", "Tracks", "Data/Export"})
        EXPECT_TRUE(fs::is_directory(data / folder)) << folder;
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(LogSettingsTest, StoredValuesAreUsedAsTheyStand)
{
    // Neither level exists. A stored folder is taken as it is and not created, unlike the default
    // folders.
    const std::string elsewhere = (root / "nowhere" / "data").string();
    Put(ProgramName, "Dir", "Data", RegistryValue::Text(elsewhere));
    Put(ProgramName, "Settings", "Logger", RegistryValue::Integer(21));
    const std::string maths = Touch("lib.mth");
    Put(ProgramName, "Maths", "Library", RegistryValue::Text(maths));
    Put(ProgramName, "Alarm", "FileName", RegistryValue::Text((root / "gone.alm").string()));
    const std::string setup1 = Touch("one.stu");
    // The first entry names a missing file and is dropped, so the second moves up to the front and
    // becomes the current setup.
    Put(ProgramName, "MRUList\\Setup", "SRO1", RegistryValue::Text((root / "gone.stu").string()));
    Put(ProgramName, "MRUList\\Setup", "SRO2", RegistryValue::Text(setup1));
    const std::string tpl = Touch("a.tpl");
    // Only T0 should come out. T3 has both an icon and an existing file, and its absence from the
    // result shows that the list does not resume after the gap at T2.
    Put(ProgramName, "Settings\\Templates\\T0", "Icon", RegistryValue::Integer(4));
    Put(ProgramName, "Settings\\Templates\\T0", "FileName", RegistryValue::Text(tpl));
    Put(ProgramName, "Settings\\Templates\\T1", "Icon", RegistryValue::Integer(5));
    Put(ProgramName, "Settings\\Templates\\T1", "FileName", RegistryValue::Text("/gone.tpl"));
    Put(ProgramName, "Settings\\Templates\\T2", "FileName", RegistryValue::Text(tpl));
    Put(ProgramName, "Settings\\Templates\\T3", "Icon", RegistryValue::Integer(6));
    Put(ProgramName, "Settings\\Templates\\T3", "FileName", RegistryValue::Text(tpl));
    // Eight bytes cover slot 0 alone. 11 22 33 is read low byte first as 0x332211, and the zeros
    // that follow turn the slot's flag from its default true to false.
    const uint8_t lines[8] = {0x11, 0x22, 0x33, 0, 0, 0, 0, 0};
    Put(ProgramName, "Settings\\Colours", "Lines", RegistryValue::Binary(lines, sizeof lines));

    SettingsDisplay shown;
    const LogSettings s = LoadSettings(program, &shown);
    EXPECT_EQ(s.dataDir, elsewhere);
    EXPECT_FALSE(fs::exists(elsewhere));
    // Export follows the stored data folder; its one level cannot be made there.
    EXPECT_EQ(s.exportDir, elsewhere + "/Export");
    EXPECT_EQ(s.loggerType, 21);
    EXPECT_TRUE(shown.tufoEntriesVisible);
    EXPECT_EQ(s.mathsLibrary, maths);
    EXPECT_EQ(shown.mathsPanel, "Maths - lib.mth");
    EXPECT_TRUE(s.alarmFile.empty());
    EXPECT_EQ(shown.alarmPanel, "No Alarms");
    EXPECT_EQ(s.setupMru, std::vector<std::string>{setup1});
    EXPECT_EQ(s.setupFile, setup1);
    EXPECT_TRUE(shown.setupActionsEnabled);
    // T2 has no icon: the list ends there, and T1's file is gone.
    EXPECT_EQ(s.templates, (std::vector<TemplateButton>{{4, tpl}}));
    // A short stored block changes only the slots it covers.
    EXPECT_EQ(s.lines[0], (LineSlot{0x332211, false}));
    EXPECT_EQ(s.lines[1], DefaultLineColours()[1]);
}

TEST_F(LogSettingsTest, CardMappingRule)
{
    const struct
    {
        const char* stored;
        const char* mapping;
    } cases[] = {{"E", "EE"}, {"", "DE"}, {"FG", "FG"}};
    for (const auto& c : cases) {
        // The same value is overwritten on each pass and everything is loaded again. A single E
        // comes out as EE, while the two letters FG stay as they are.
        Put(ProgramName, "Card", "Mapping", RegistryValue::Text(c.stored));
        EXPECT_EQ(LoadSettings(program).cardMapping, c.mapping) << c.stored;
    }
}

TEST_F(LogSettingsTest, ImportsAnOlderInstallationOnceOnYes)
{
    const std::string wiko = "Vorn97 for Wiko";
    // The version number is what puts an installation on the list in the question; its text
    // appears there after a "v".
    Put(wiko, "Version", "VerNum", RegistryValue::Text("3.10"));
    Put(wiko, "Card", "Mapping", RegistryValue::Text("DE"));
    Put(wiko, "Card", "Source", RegistryValue::Integer(2));
    Put(wiko, "Card", "Card Size", RegistryValue::Integer(3));
    // The older keys have their own section names: "Closed Data" and "Close Setup" go to the two
    // MRU lists, and "Coms" goes to "Comms". The spelling here has to match what the import looks
    // for.
    Put(wiko, "Closed Data", "DRO1", RegistryValue::Text("/d/run1.stf"));
    Put(wiko, "Close Setup", "SRO2", RegistryValue::Text("/d/setup.stu"));
    Put(wiko, "Coms", "ComPort", RegistryValue::Integer(4));
    // Another installation's key without a version is not listed.
    Put("Vorn97", "Card", "Card Size", RegistryValue::Integer(9));

    // Given beforehand, since the question is asked inside LoadSettings.
    boxes.Answer(os::MsgAnswer::Yes);
    const LogSettings s = LoadSettings(program);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const auto box = boxes.Boxes()[0];
    EXPECT_EQ(box.text, "The following previous installations have been found: \n"
                        "Vorn97 for Wiko v3.10\n\nImport settings into Vorn99?");
    EXPECT_EQ(box.buttons, os::MsgButtons::YesNo);

    auto read = [](const char* section, const char* value) {
        return LogRegistry().ReadValue(SectionPath(ProgramName, section), value);
    };
    // The old DE is stored as E, which the card mapping rule then loads as EE. That the returned
    // struct already has it shows that the import comes before the values are read.
    EXPECT_EQ(read("Card", "Mapping"), RegistryValue::Text("E"));
    EXPECT_EQ(s.cardMapping, "EE");
    // On Yes every older key is copied, listed or not; Vorn97 comes last and wins.
    EXPECT_EQ(read("Card", "Card Size"), RegistryValue::Integer(9));
    EXPECT_EQ(read("MRUList\\Data", "DRO1"), RegistryValue::Text("/d/run1.stf"));
    EXPECT_EQ(read("MRUList\\Setup", "SRO2"), RegistryValue::Text("/d/setup.stu"));
    EXPECT_EQ(read("Comms", "ComPort"), RegistryValue::Integer(4));
    EXPECT_EQ(read("Settings", "Import"), RegistryValue::Integer(1));

    // A second load finds the import mark and asks nothing, so the count stays at one box.
    LoadSettings(program);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(LogSettingsTest, ImportAnsweredNoCopiesNothingAndIsNotAskedAgain)
{
    Put("Vorn97 for Sefa", "Version", "VerNum", RegistryValue::Text("2.0"));
    Put("Vorn97 for Sefa", "Coms", "ComPort", RegistryValue::Integer(2));
    boxes.Answer(os::MsgAnswer::No);
    // True says that the import was carried out, not that anything was copied: it is returned on
    // No as well. The second call returns false because the mark is already set.
    EXPECT_TRUE(ImportOldSettings());
    EXPECT_FALSE(LogRegistry().ReadValue(SectionPath(ProgramName, "Comms"), "ComPort"));
    EXPECT_FALSE(ImportOldSettings());
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(LogSettingsTest, ExportThenImportRestoresTheSubtreeByteForByte)
{
    // An integer, a text and a binary value at different depths, so the round trip covers each of
    // these kinds; "Dir" lies outside the exported subtree.
    Put(ProgramName, "Settings", "Logger", RegistryValue::Integer(7));
    Put(ProgramName, "Settings\\Printing", "HeaderText", RegistryValue::Text("Team Qyr"));
    const uint8_t lines[3] = {1, 2, 3};
    Put(ProgramName, "Settings\\Colours", "Lines", RegistryValue::Binary(lines, sizeof lines));
    Put(ProgramName, "Dir", "Data", RegistryValue::Text("/outside"));

    LogSettings settings;
    const std::string hive = (root / "hives" / "mine.reg").string();
    // The target folder has to exist, as the export does not create it.
    fs::create_directories(root / "hives");
    ASSERT_TRUE(ExportSettings(hive, settings));
    // Exporting also changes the settings passed in: the templates folder becomes the folder of
    // the saved file.
    EXPECT_EQ(settings.templatesDir, (root / "hives").string());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Settings saved."});
    const auto saved = ReadBytes(hive);

    RegDeleteKey(ProgramName, "Settings");
    // A value the saved file does not have. The import must replace the subtree, since a merge
    // would leave this behind and the saved bytes would differ.
    Put(ProgramName, "Settings", "Stray", RegistryValue::Integer(1));
    ASSERT_TRUE(ImportSettings(hive, settings));
    EXPECT_EQ(boxes.Texts().back(), "Settings imported.");
    const std::string again = (root / "again.reg").string();
    // Saved again through the same store, so equal bytes mean equal keys, values and types.
    LogRegistry().SaveTree(SectionPath(ProgramName, "Settings"), again);
    EXPECT_EQ(ReadBytes(again), saved);
    // Outside "Settings" nothing was touched.
    EXPECT_EQ(LogRegistry().ReadValue(SectionPath(ProgramName, "Dir"), "Data"),
              RegistryValue::Text("/outside"));
}

TEST_F(LogSettingsTest, DamagedOrForeignImportChangesNothing)
{
    Put(ProgramName, "Settings", "Logger", RegistryValue::Integer(7));
    LogSettings settings;
    const std::string hive = (root / "mine.reg").string();
    ASSERT_TRUE(ExportSettings(hive, settings));
    const auto saved = ReadBytes(hive);
    // Differs from the exported 7, so a damaged file that was applied even in part would show
    // against the state saved next.
    Put(ProgramName, "Settings", "Logger", RegistryValue::Integer(12));
    const std::string before = (root / "before.reg").string();
    LogRegistry().SaveTree(SectionPath(ProgramName, "Settings"), before);

    const std::string cut = (root / "cut.reg").string();
    // The first half of a valid export: it starts correctly and then breaks off.
    std::ofstream(cut, std::ios::binary).write(saved.data(), std::streamsize(saved.size() / 2));
    const std::string foreign = (root / "foreign.reg").string();
    std::ofstream(foreign) << "Windows Registry Editor Version 5.00\r\n";
    for (const std::string& file : {cut, foreign, (root / "absent.reg").string()}) {
        // Clears the messages of the case before, so that exactly one is expected for each file.
        boxes.Clear();
        EXPECT_FALSE(ImportSettings(file, settings)) << file;
        ASSERT_EQ(boxes.Texts().size(), 1u);
        // Finding the prefix at position 0 means that the text starts with it; the next check
        // requires some reason after it, without fixing its wording.
        EXPECT_EQ(boxes.Texts()[0].rfind("Error importing settings: ", 0), 0u) << boxes.Texts()[0];
        EXPECT_GT(boxes.Texts()[0].size(), std::string("Error importing settings: ").size());
        const std::string after = (root / "after.reg").string();
        LogRegistry().SaveTree(SectionPath(ProgramName, "Settings"), after);
        EXPECT_EQ(ReadBytes(after), ReadBytes(before)) << file;
    }
}

TEST_F(LogSettingsTest, ExportToAnUnwritableFolderReportsTheError)
{
    LogSettings settings;
    // Missing parent folders make the write fail even for root, whom permission bits would not
    // stop.
    EXPECT_FALSE(ExportSettings((root / "no" / "such" / "x.reg").string(), settings));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Error saving settings."});
}

// A setup dialog opens beside the current setup, which may lie anywhere (the demo's does), else
// in the setup folder.
TEST_F(LogSettingsTest, SetupDialogFolderIsTheCurrentSetupsFolder)
{
    LogSettings s = LoadSettings(program);
    // Only the folder is made, not DemoSetup.stu: the folder's existence decides. "gone" is never
    // created, so the third case falls back to the setup folder.
    fs::create_directories(root / "demo");
    const struct
    {
        std::string setupFile;
        std::string folder;
    } cases[] = {
        {(root / "demo" / "DemoSetup.stu").string(), (root / "demo").string()},
        {"", s.setupDir},
        {(root / "gone" / "Old.stu").string(), s.setupDir},
    };
    for (const auto& c : cases) {
        s.setupFile = c.setupFile;
        EXPECT_EQ(SetupDialogFolder(s), c.folder) << c.setupFile;
    }
}

} // namespace
} // namespace qyr::logmodel
