// The conversion of old ".zdf" calibrations: the batch and its answers on files written here
// from the demo calibration, the file search, names and moves, the recent-file entries, the
// wizard's windows offscreen, and the wizard at start-up and from the File menu. Each test has
// a folder and a settings store of its own.
#include "shell/CalConvert.h"
#include "shell/CalConvertBatch.h"
#include "ShellTestApp.h"
#include "shell/FileMenuCommands.h"
#include "shell/QyrProApplication.h"
#include "shell/TMainForm.h"

#include "TestFolder.h"
#include "model/CalibrationFile.h"
#include "model/IniMap.h"
#include "model/MainFormServices.h"
#include "model/RegFunc.h"
#include "model/Views.h"
#include "os/MessageRecorder.h"
#include "os/Registry.h"
#include "samples/DemoFiles.h"
#include "ui/Dialogs.h"
#include "ui/MessagePump.h"
#include "ui/Text.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace qyr::shell;
namespace fs = std::filesystem;
using qyr::os::RegistryValue;

namespace {

// One application object for the whole test program, made once the tests run (listing them
// needs none), with the message pump; the test thread is the UI thread.
} // namespace

namespace {

const std::string BaseKey = qyr::model::BaseKey;
const std::string DefaultsKey = BaseKey + "\\Defaults";
const std::string ReopenKey = BaseKey + "\\Reopen";
const std::string DirKey = BaseKey + "\\Dir";
constexpr char DemoIdentity[] = "QYRM4SPTV2.10";
constexpr char DemoCalName[] = ".QYRM4SPT.V2.10.cal";

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string Slash(const fs::path& folder)
{
    return folder.string() + "/";
}

// Answers the questions from a queue and records them, and what the window would be told.
class ScriptedHost : public ConvertHost
{
public:
    struct Question
    {
        bool oldFileMode;
        std::string path;
    };

    void Answer(OverwriteAnswer answer, std::string renameTo = {})
    {
        answers.emplace_back(answer, std::move(renameTo));
    }

    OverwriteAnswer AskOverwrite(bool oldFileMode, std::string& path) override
    {
        questions.push_back({oldFileMode, path});
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question for " << path;
            return OverwriteAnswer::Cancel;
        }
        auto [answer, renameTo] = answers.front();
        answers.pop_front();
        if (answer == OverwriteAnswer::Rename)
            path = renameTo;
        return answer;
    }

    void FileDone(size_t index, bool processMessages) override
    {
        ++filesDone;
        if (processMessages)
            repaints.push_back(index);
    }

    std::deque<std::pair<OverwriteAnswer, std::string>> answers;
    std::vector<Question> questions;
    std::vector<size_t> repaints;
    size_t filesDone = 0;
};

// The demo definition installed in the test's store, the legacy bytes of the demo calibration
// for writing ".zdf" files, and the folders a batch uses.
class CalConvertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = FreshTestFolder("calconvert");
        store = (root / "registry.db").string();
        setenv("QYR_REGISTRY", store.c_str(), 1);
        setenv("QYR_PROGRAM_DIR", (root / "program").c_str(), 1);
        fs::create_directories(root / "program");
        ASSERT_TRUE(qyr::samples::WriteDemoFiles((root / "demo").string(), store, demo));
        ASSERT_TRUE(qyr::model::LoadCalibrationFile(demo.calibration,
                                                    qyr::model::CalLoadFlags::Temporary |
                                                        qyr::model::CalLoadFlags::Silent));
        image = qyr::model::TakeTemporaryImage();
        definition = qyr::model::TakeTemporaryDefinition();
        ASSERT_TRUE(image);
        source = root / "source";
        cals = root / "cals";
        old = root / "old";
        for (const auto& folder : {source, cals, old})
            fs::create_directories(folder);
    }

    void TearDown() override
    {
        qyr::model::ReleaseCurrentCalibration();
        image.reset();
        definition.reset();
        unsetenv("QYR_REGISTRY");
        unsetenv("QYR_PROGRAM_DIR");
        fs::remove_all(root);
    }

    std::vector<uint8_t> Legacy(std::string_view identity = DemoIdentity) const
    {
        std::array<uint8_t, 256> header{};
        std::copy(identity.begin(), identity.end(), header.begin());
        return qyr::samples::LegacyCalibrationBytes(*image, header);
    }

    fs::path WriteZdf(const fs::path& path, std::string_view identity = DemoIdentity) const
    {
        WriteBytes(path, Legacy(identity));
        return path;
    }

    ConvertBatchSettings Settings(uint16_t choices, bool recurse = false) const
    {
        ConvertBatchSettings settings;
        settings.folder = Slash(source);
        settings.recurse = recurse;
        settings.choices = choices;
        settings.calFolderText = Slash(cals);
        settings.backupFolderText = Slash(old);
        return settings;
    }

    ConvertBatch Run(const ConvertBatchSettings& settings, ScriptedHost& host) const
    {
        ConvertBatch batch(settings);
        batch.Run(host);
        return batch;
    }

    // The region bytes of a saved ".cal" equal the demo calibration's.
    void ExpectConverted(const fs::path& cal) const
    {
        ASSERT_TRUE(fs::exists(cal)) << cal;
        ASSERT_TRUE(qyr::model::LoadCalibrationFile(
            cal.string(), qyr::model::CalLoadFlags::Temporary | qyr::model::CalLoadFlags::Silent))
            << cal;
        auto loaded = qyr::model::TakeTemporaryImage();
        qyr::model::TakeTemporaryDefinition();
        ASSERT_EQ(loaded->RegionBlockCount(), image->RegionBlockCount());
        for (int i = 0; i < image->RegionBlockCount(); ++i) {
            const auto a = loaded->RegionData(i);
            const auto b = image->RegionData(i);
            EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << cal << " " << i;
        }
    }

    std::optional<RegistryValue> Value(const std::string& key, const std::string& name) const
    {
        qyr::os::Registry registry(store);
        return registry.ReadValue(key, name);
    }

    void Write(const std::string& key, const std::string& name, const std::string& text) const
    {
        qyr::os::Registry registry(store);
        registry.WriteValue(key, name, RegistryValue::Text(text));
    }

    std::vector<std::string> ErrorLines(const ConvertBatch& batch) const
    {
        std::vector<std::string> lines;
        for (const auto& error : batch.Errors())
            lines.push_back(ErrorLine(error.path, error.message));
        return lines;
    }

    fs::path root;
    std::string store;
    qyr::samples::DemoPaths demo;
    std::unique_ptr<qyr::model::Ini<qyr::model::Stdcom>> definition;
    std::unique_ptr<qyr::model::IniMap<qyr::model::Stdcom>> image;
    fs::path source;
    fs::path cals;
    fs::path old;
    qyr::os::MessageRecorder boxes;
};

using ConvertBatchTest = CalConvertTest;

} // namespace

TEST_F(ConvertBatchTest, ConvertsEachFileAndPlacesBothFilesAsChosen)
{
    const struct
    {
        uint16_t choices;
        bool calBeside;
        bool oldStays;
    } cases[] = {
        {ConvertFlags::CalCalibrations | ConvertFlags::BackupOld, false, false},
        {ConvertFlags::CalCurrent | ConvertFlags::BackupCurrent, true, true},
        {ConvertFlags::CalUser | ConvertFlags::BackupUser, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choices);
        for (const auto& folder : {source, cals, old}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        const fs::path zdf = WriteZdf(source / "engine.old.zdf");
        ScriptedHost host;
        const ConvertBatch batch = Run(Settings(c.choices), host);
        EXPECT_TRUE(batch.Errors().empty()) << ErrorLines(batch).front();
        EXPECT_TRUE(host.questions.empty());
        // Every extension goes, and the type and version name the file.
        const std::string calName = std::string("engine") + DemoCalName;
        ExpectConverted((c.calBeside ? source : cals) / calName);
        EXPECT_EQ(fs::exists(zdf), c.oldStays);
        EXPECT_EQ(fs::exists(old / "engine.old.zdf"), !c.oldStays);
        EXPECT_EQ(qyr::model::CurrentIni(), nullptr);
        EXPECT_EQ(qyr::model::CurrentIniMap(), nullptr);
        // The batch stored the folders it was given.
        EXPECT_EQ(Value(DirKey, "Cal"), RegistryValue::Text(Slash(cals)));
        EXPECT_EQ(Value(DirKey, "ZDF_Files"), RegistryValue::Text(Slash(old)));
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ConvertBatchTest, AFileThatCannotBeLoadedIsListedStaysAndTheBatchGoesOn)
{
    WriteZdf(source / "a.zdf", "OTHER   V1.00");
    auto cut = Legacy();
    cut.resize(100);
    WriteBytes(source / "b.zdf", cut);
    WriteZdf(source / "c.zdf");
    ScriptedHost host;
    const ConvertBatch batch = Run(Settings(ConvertFlags::CalUser | ConvertFlags::BackupOld), host);
    EXPECT_EQ(ErrorLines(batch), (std::vector<std::string>{
                                     "a.zdf :- The file selected \"a.zdf\" can not be converted.",
                                     "b.zdf :- The file selected \"b.zdf\" can not be converted.",
                                 }));
    EXPECT_TRUE(fs::exists(source / "a.zdf"));
    EXPECT_TRUE(fs::exists(source / "b.zdf"));
    ExpectConverted(cals / (std::string("c") + DemoCalName));
    EXPECT_TRUE(fs::exists(old / "c.zdf"));
    EXPECT_EQ(host.filesDone, 3u);
    // Silent: the loader showed nothing of its own.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ConvertBatchTest, AFolderThatCannotBeReadIsListedOnce)
{
    ConvertBatchSettings settings = Settings(ConvertFlags::CalUser | ConvertFlags::BackupOld, true);
    settings.folder = (root / "missing").string();
    ScriptedHost host;
    const ConvertBatch batch = Run(settings, host);
    EXPECT_TRUE(batch.Files().empty());
    EXPECT_EQ(ErrorLines(batch), std::vector<std::string>{"missing :- Cannot read the folder."});
    EXPECT_EQ(host.filesDone, 0u);
}

TEST_F(ConvertBatchTest, SubFoldersAreSearchedOnlyWhenAskedAndGetTheirCalFilesBeside)
{
    WriteZdf(source / "top.zdf");
    WriteZdf(source / "sub" / "inner.ZDF");
    const uint16_t beside = ConvertFlags::CalCurrent | ConvertFlags::BackupCurrent;
    ScriptedHost host;
    Run(Settings(beside, false), host);
    EXPECT_TRUE(fs::exists(source / (std::string("top") + DemoCalName)));
    EXPECT_FALSE(fs::exists(source / "sub" / (std::string("inner") + DemoCalName)));

    Run(Settings(beside, true), host);
    ExpectConverted(source / "sub" / (std::string("inner") + DemoCalName));
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(ConvertBatchTest, RecentFileEntriesNamingTheOldFileArePointedAtTheCalFile)
{
    const std::string oldPath = WriteZdf(source / "engine.zdf").string();
    std::string otherCase = oldPath;
    std::transform(otherCase.begin(), otherCase.end(), otherCase.begin(), ::toupper);
    Write(ReopenKey, "Reopen1", "/elsewhere/x.cal");
    Write(ReopenKey, "Reopen3", otherCase);
    Write(ReopenKey, "Reopen5", oldPath);
    Write(DefaultsKey, "LastZDF", oldPath);
    const std::string second = WriteZdf(source / "second.zdf").string();
    Write(ReopenKey, "Reopen2", second);

    ScriptedHost host;
    const ConvertBatch batch = Run(Settings(ConvertFlags::CalUser | ConvertFlags::BackupOld), host);
    ASSERT_TRUE(batch.Errors().empty());
    const std::string cal = Slash(cals) + "engine" + DemoCalName;
    EXPECT_EQ(Value(ReopenKey, "Reopen3"), RegistryValue::Text(cal));
    EXPECT_EQ(Value(DefaultsKey, "LastZDF"), RegistryValue::Text(cal));
    // Only the first entry naming it changes.
    EXPECT_EQ(Value(ReopenKey, "Reopen5"), RegistryValue::Text(oldPath));
    EXPECT_EQ(Value(ReopenKey, "Reopen1"), RegistryValue::Text("/elsewhere/x.cal"));
    // "LastZDF" follows only the file it named.
    EXPECT_EQ(Value(ReopenKey, "Reopen2"),
              RegistryValue::Text(Slash(cals) + "second" + DemoCalName));
}

TEST_F(ConvertBatchTest, SaveOverAllHoldsForTheBatchAndANewBatchAsksAgain)
{
    const std::vector<uint8_t> stale{'s', 't', 'a', 'l', 'e'};
    auto prepare = [&] {
        for (const char* name : {"a.zdf", "b.zdf", "c.zdf"}) {
            WriteZdf(source / name);
            WriteBytes(old / name, stale);
        }
    };
    prepare();
    ScriptedHost host;
    host.Answer(OverwriteAnswer::SaveOverAll);
    ConvertBatch batch = Run(Settings(ConvertFlags::CalCurrent | ConvertFlags::BackupOld), host);
    EXPECT_TRUE(batch.Errors().empty());
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_TRUE(host.questions[0].oldFileMode);
    EXPECT_EQ(host.questions[0].path, Slash(old) + "a.zdf");
    for (const char* name : {"a.zdf", "b.zdf", "c.zdf"}) {
        EXPECT_EQ(ReadBytes(old / name), Legacy()) << name;
        EXPECT_FALSE(fs::exists(source / name)) << name;
    }

    prepare();
    ScriptedHost again;
    for (int i = 0; i < 3; ++i)
        again.Answer(OverwriteAnswer::SaveOver);
    batch = Run(Settings(ConvertFlags::CalCurrent | ConvertFlags::BackupOld), again);
    EXPECT_EQ(again.questions.size(), 3u);
    EXPECT_TRUE(batch.Errors().empty());
}

TEST_F(ConvertBatchTest, SkipGoesOnAndCancelTouchesNoFurtherFile)
{
    const std::vector<uint8_t> stale{'s', 't', 'a', 'l', 'e'};
    for (const char* name : {"a", "b", "c", "d"}) {
        WriteZdf(source / (std::string(name) + ".zdf"));
        WriteBytes(cals / (std::string(name) + DemoCalName), stale);
    }
    ScriptedHost host;
    host.Answer(OverwriteAnswer::Skip);
    host.Answer(OverwriteAnswer::SaveOver);
    host.Answer(OverwriteAnswer::Cancel);
    const ConvertBatch batch = Run(Settings(ConvertFlags::CalUser | ConvertFlags::BackupOld), host);
    EXPECT_EQ(ErrorLines(batch), (std::vector<std::string>{"a.zdf :- Conversion canceled.",
                                                           "c.zdf :- All conversions canceled."}));
    EXPECT_TRUE(batch.Canceled());
    ASSERT_EQ(host.questions.size(), 3u);
    EXPECT_FALSE(host.questions[0].oldFileMode);
    EXPECT_EQ(host.questions[0].path, Slash(cals) + "a" + DemoCalName);
    EXPECT_EQ(host.filesDone, 3u);
    // Only b was converted and moved; a skipped or cancelled file stays where it was.
    ExpectConverted(cals / (std::string("b") + DemoCalName));
    EXPECT_TRUE(fs::exists(old / "b.zdf"));
    for (const char* name : {"a", "c", "d"}) {
        EXPECT_EQ(ReadBytes(cals / (std::string(name) + DemoCalName)), stale) << name;
        EXPECT_TRUE(fs::exists(source / (std::string(name) + ".zdf"))) << name;
        EXPECT_FALSE(fs::exists(old / (std::string(name) + ".zdf"))) << name;
    }
}

TEST_F(ConvertBatchTest, RenameAtTheQuestions)
{
    // At the old-file question a name that exists cannot be taken: nothing is written.
    WriteZdf(source / "a.zdf");
    WriteBytes(old / "a.zdf", {1});
    WriteBytes(old / "taken.zdf", {2});
    ScriptedHost host;
    host.Answer(OverwriteAnswer::Rename, Slash(old) + "taken.zdf");
    ConvertBatch batch = Run(Settings(ConvertFlags::CalUser | ConvertFlags::BackupOld), host);
    EXPECT_EQ(ErrorLines(batch),
              std::vector<std::string>{"a.zdf :- Cannot copy \"" + Slash(source) + "a.zdf\" to \"" +
                                       Slash(old) + "taken.zdf\"."});
    EXPECT_TRUE(fs::exists(source / "a.zdf"));
    EXPECT_EQ(ReadBytes(old / "taken.zdf"), std::vector<uint8_t>{2});
    EXPECT_FALSE(fs::exists(cals / (std::string("a") + DemoCalName)));

    // A free name takes the old file; at the .cal question the chosen name is written over.
    fs::remove(old / "a.zdf");
    WriteBytes(cals / (std::string("a") + DemoCalName), {3});
    WriteBytes(cals / "mine.cal", {4});
    ScriptedHost second;
    second.Answer(OverwriteAnswer::Rename, Slash(cals) + "mine.cal");
    batch = Run(Settings(ConvertFlags::CalUser | ConvertFlags::BackupOld), second);
    EXPECT_TRUE(batch.Errors().empty());
    ExpectConverted(cals / "mine.cal");
    EXPECT_EQ(ReadBytes(cals / (std::string("a") + DemoCalName)), std::vector<uint8_t>{3});
    EXPECT_TRUE(fs::exists(old / "a.zdf"));
}

TEST_F(ConvertBatchTest, ACalFileThatCannotBeWrittenLeavesTheOldFileAndItsEntries)
{
    const std::string oldPath = WriteZdf(source / "a.zdf").string();
    Write(DefaultsKey, "LastZDF", oldPath);
    // A folder below a plain file cannot exist, whoever runs the test.
    WriteBytes(root / "blocker", {0});
    ConvertBatchSettings settings = Settings(ConvertFlags::CalUser | ConvertFlags::BackupOld);
    settings.calFolderText = (root / "blocker" / "cals").string() + "/";
    ScriptedHost host;
    const ConvertBatch batch = Run(settings, host);
    EXPECT_EQ(ErrorLines(batch),
              std::vector<std::string>{"a.zdf :- The file selected \"a.zdf\" can not be saved."});
    EXPECT_TRUE(fs::exists(oldPath));
    EXPECT_TRUE(fs::is_empty(old));
    EXPECT_EQ(Value(DefaultsKey, "LastZDF"), RegistryValue::Text(oldPath));
}

TEST_F(ConvertBatchTest, TheWindowRepaintsAfterTheFirstEleventhAndTwentyFirstFile)
{
    for (int i = 0; i < 21; ++i)
        WriteZdf(source / ("f" + std::to_string(100 + i) + ".zdf"));
    ScriptedHost host;
    const ConvertBatch batch =
        Run(Settings(ConvertFlags::CalCurrent | ConvertFlags::BackupCurrent), host);
    EXPECT_TRUE(batch.Errors().empty());
    EXPECT_EQ(host.filesDone, 21u);
    EXPECT_EQ(host.repaints, (std::vector<size_t>{0, 10, 20}));
}

TEST_F(ConvertBatchTest, WithoutTheFolderSettingsNothingIsTouched)
{
    const fs::path zdf = WriteZdf(source / "a.zdf");
    ScriptedHost host;
    try {
        ConvertOldCalibration(
            host, zdf.string(),
            ConvertFlags::RaiseErrors | ConvertFlags::CalUser | ConvertFlags::BackupOld, true);
        ADD_FAILURE() << "no failure";
    } catch (const TCalConvertError& error) {
        EXPECT_EQ(error.Failure, ConvertFailure::FoldersMissing);
        EXPECT_STREQ(error.what(), "Cannot find the old ZDF folder.");
    }
    EXPECT_TRUE(fs::exists(zdf));
    qyr::os::Registry registry(store);
    EXPECT_FALSE(registry.KeyExists(DirKey));
}

TEST(ConversionFlags, MarkTheChoicesAndTheOldFileInTheRecentList)
{
    const std::vector<std::string> recent{"/a/last.zdf", "/a/x.zdf", "/A/X.ZDF"};
    const uint16_t choices = ConvertFlags::CalUser | ConvertFlags::BackupCurrent;
    const uint16_t base = ConvertFlags::RaiseErrors | choices;
    const struct
    {
        const char* path;
        bool lastFound;
        uint16_t flags;
    } cases[] = {
        {"/a/last.zdf", true, base | ConvertFlags::InRecentList | ConvertFlags::IsLastZdf},
        {"/A/LAST.zdf", true, base | ConvertFlags::InRecentList | ConvertFlags::IsLastZdf},
        {"/a/last.zdf", false, base | ConvertFlags::InRecentList},
        {"/a/X.zdf", true, base | ConvertFlags::InRecentList},
        {"/a/y.zdf", true, base},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConversionFlags(c.path, recent, c.lastFound, choices), c.flags) << c.path;
    EXPECT_EQ(ConversionFlags("/a/x.zdf", {}, true, choices), base);
}

TEST(MakeConvertedName, EveryExtensionGoesAndOnlyAFileNameIdentityIsTaken)
{
    const struct
    {
        const char* path;
        const char* identity;
        const char* name; // empty: refused
    } cases[] = {
        {"/cals/engine.old.zdf", "QYRM4SPTV2.10", "/cals/engine.QYRM4SPT.V2.10.cal"},
        {"/cals/engine.zdf", "M4      V1.00", "/cals/engine.M4      .V1.00.cal"},
        {"/cals/v1.2/plain", "QYRM4SPTV2.10", "/cals/v1.2/plain.QYRM4SPT.V2.10.cal"},
        {"/cals/a.zdf", "../../etV2.10", ""},
        {"/cals/a.zdf", "QYRM4SPT..\\x", ""},
        {"/cals/a.zdf", "M4:SPORTV2.10", ""},
        {"/cals/a.zdf", "QYRM4SPT", ""},
        {"/cals/a.zdf", "", ""},
    };
    auto& header = qyr::model::CalibrationHeader();
    for (const auto& c : cases) {
        header.fill(0);
        std::copy_n(c.identity, std::strlen(c.identity), header.begin());
        if (*c.name) {
            EXPECT_EQ(MakeConvertedName(c.path), c.name) << c.identity;
            continue;
        }
        try {
            MakeConvertedName(c.path);
            ADD_FAILURE() << c.identity;
        } catch (const TCalConvertError& error) {
            EXPECT_EQ(error.Failure, ConvertFailure::LoadFailed);
            EXPECT_STREQ(error.what(), "The file selected \"a.zdf\" can not be converted.");
        }
    }
    header.fill(0);
}

TEST(FindOldCalibrations, OwnFilesFirstThenSubFoldersDepthFirstWithoutFollowingLinks)
{
    const fs::path root = FreshTestFolder("calconvert-find");
    for (const char* file : {"b.zdf", "A.ZDF", "notes.txt", "sub/c.zdf", "sub/deeper/d.Zdf",
                             "x.zdf/y.zdf", "later/e.zdf"})
        WriteBytes(root / file, {0});
    fs::create_symlink(root / "b.zdf", root / "link.zdf");
    fs::create_symlink(root / "gone", root / "dead.zdf");
    // A loop of links to folders: never searched.
    fs::create_directory_symlink(root, root / "sub" / "loop");
    fs::create_directory_symlink(root / "sub", root / "linked");

    std::vector<std::string> found;
    FindOldCalibrations(found, root.string(), false);
    const std::string r = Slash(root);
    EXPECT_EQ(found, (std::vector<std::string>{r + "A.ZDF", r + "b.zdf", r + "link.zdf"}));

    found.clear();
    std::vector<std::string> unreadable;
    FindOldCalibrations(found, r, true, &unreadable);
    EXPECT_EQ(found, (std::vector<std::string>{r + "A.ZDF", r + "b.zdf", r + "link.zdf",
                                               r + "later/e.zdf", r + "sub/c.zdf",
                                               r + "sub/deeper/d.Zdf", r + "x.zdf/y.zdf"}));
    EXPECT_TRUE(unreadable.empty());

    found.clear();
    FindOldCalibrations(found, r + "missing/", true, &unreadable);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(unreadable, std::vector<std::string>{r + "missing"});
    fs::remove_all(root);
}

TEST(FindOldCalibrations, WalksAFolderOfTenThousandFiles)
{
    const fs::path root = FreshTestFolder("calconvert-many");
    for (int i = 0; i < 10000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%05d.zdf", i);
        std::ofstream(root / name);
    }
    std::vector<std::string> found;
    FindOldCalibrations(found, root.string(), true);
    ASSERT_EQ(found.size(), 10000u);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    fs::remove_all(root);
}

TEST(MoveOldFile, NeverReplacesUnlessAskedOnOneFileSystemAndAcross)
{
    const fs::path here = FreshTestFolder("calconvert-move");
    std::vector<fs::path> targets{here / "target"};
    // A tmpfs beside the test folder, when it is another file system, covers the copy.
    struct stat a, b;
    const fs::path shm = fs::path("/dev/shm") / here.filename();
    if (::stat(here.c_str(), &a) == 0 && ::stat("/dev/shm", &b) == 0 && a.st_dev != b.st_dev)
        targets.push_back(shm);
    for (const auto& folder : targets) {
        SCOPED_TRACE(folder.string());
        fs::remove_all(folder);
        fs::create_directories(folder);
        WriteBytes(here / "old.zdf", {1, 2, 3});
        WriteBytes(folder / "old.zdf", {9});
        const std::string from = (here / "old.zdf").string();
        const std::string to = (folder / "old.zdf").string();
        EXPECT_FALSE(MoveOldFile(from, to, false));
        EXPECT_EQ(ReadBytes(to), std::vector<uint8_t>{9});
        EXPECT_TRUE(fs::exists(from));

        EXPECT_TRUE(MoveOldFile(from, (folder / "free.zdf").string(), false));
        EXPECT_EQ(ReadBytes(folder / "free.zdf"), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_FALSE(fs::exists(from));

        WriteBytes(here / "old.zdf", {4, 5});
        EXPECT_TRUE(MoveOldFile(from, to, true));
        EXPECT_EQ(ReadBytes(to), (std::vector<uint8_t>{4, 5}));
        EXPECT_FALSE(fs::exists(from));
        // No temporary file stays behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    }
    fs::remove_all(shm);
    fs::remove_all(here);
}

TEST_F(CalConvertTest, UpdateRecentFileNamesMakesNoKeyThatIsAbsent)
{
    UpdateRecentFileNames("/a/x.zdf", "/a/x.cal",
                          ConvertFlags::InRecentList | ConvertFlags::IsLastZdf);
    qyr::os::Registry registry(store);
    EXPECT_FALSE(registry.KeyExists(ReopenKey));
    EXPECT_FALSE(registry.ReadValue(DefaultsKey, "LastZDF"));
}

namespace {

// The wizard's windows offscreen: modal forms and file dialogs are answered here.
class WizardTest : public CalConvertTest
{
protected:
    void SetUp() override
    {
        CalConvertTest::SetUp();
        // The program has stored its defaults once, so the wizard opens.
        qyr::os::Registry(store).OpenKey(DefaultsKey, true);
        previousModal = qyr::ui::SetModalHook([this](QDialog& dialog) {
            forms.push_back(dialog.metaObject()->className());
            if (answer)
                return answer(dialog);
            dialog.reject();
            return dialog.result();
        });
        previousFiles = qyr::ui::SetFileDialogHook(
            [this](qyr::ui::FileDialog& dialog, QFileDialog&) -> std::optional<QString> {
                fileDialogs.push_back(dialog.Folder());
                if (chosenFolders.empty())
                    return std::nullopt;
                const QString chosen = chosenFolders.front();
                chosenFolders.pop_front();
                return chosen;
            });
    }
    void TearDown() override
    {
        qyr::ui::SetModalHook(std::move(previousModal));
        qyr::ui::SetFileDialogHook(std::move(previousFiles));
        CalConvertTest::TearDown();
    }

    void Screenshot(QWidget& window, const char* name)
    {
        window.grab().save(QString::fromLatin1(name));
    }

    qyr::ui::ModalHook previousModal;
    qyr::ui::FileDialogHook previousFiles;
    std::vector<std::string> forms;
    std::function<int(QDialog&)> answer;
    std::deque<QString> chosenFolders;
    std::vector<QString> fileDialogs;
};

std::string Text(const QLabel* label)
{
    return qyr::ui::FromQString(label->text());
}

} // namespace

TEST_F(WizardTest, TCalConvertFormOpensWithItsHelpAndTheProgramsFolders)
{
    TCalConvertForm wizard(nullptr, true);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, CalConvertHelpText("QyrPro"));
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Information);
    EXPECT_EQ(wizard.windowTitle(), "Calibration Import Wizard");
    const std::string program = Slash(root / "program");
    EXPECT_EQ(Text(wizard.ConvertLabel), program);
    EXPECT_EQ(Text(wizard.CalLabel), program + "Calibrations/");
    EXPECT_EQ(Text(wizard.BackupLabel), program + "Calibrations/ZDF Files/");
    EXPECT_TRUE(fs::is_directory(program + "Calibrations/ZDF Files/"));
    EXPECT_TRUE(wizard.CalCalRadio->isChecked());
    EXPECT_TRUE(wizard.BackupOldRadio->isChecked());
    EXPECT_FALSE(wizard.RecurseBox->isChecked());
    EXPECT_FALSE(wizard.CalBrowseButton->isEnabled());
    EXPECT_FALSE(wizard.BackupBrowseButton->isEnabled());
    EXPECT_TRUE(wizard.ConvertButton->isEnabled());
    EXPECT_GE(wizard.minimumWidth(), 400);
    EXPECT_EQ(wizard.minimumHeight(), wizard.maximumHeight());
    EXPECT_GE(wizard.height(), 366);
    EXPECT_EQ(Value(BaseKey, "ConvertedCals"), RegistryValue::Integer(1));
    wizard.show();
    Screenshot(wizard, "TCalConvertForm.png");
    // Every radio shows its whole caption.
    for (QRadioButton* radio : wizard.findChildren<QRadioButton*>())
        EXPECT_GE(radio->width(), radio->sizeHint().width()) << radio->objectName().toStdString();
    // Every control fits: the buttons lie inside the window.
    EXPECT_LE(wizard.ButtonPanel->geometry().bottom(), wizard.height());

    // The stored folders are the defaults once a batch wrote them.
    Write(DirKey, "Cal", Slash(cals));
    wizard.CalUserRadio->click();
    EXPECT_TRUE(wizard.CalBrowseButton->isEnabled());
    EXPECT_EQ(Text(wizard.CalLabel), Slash(cals));
    wizard.CalCurrentRadio->click();
    EXPECT_FALSE(wizard.CalBrowseButton->isEnabled());
    EXPECT_EQ(Text(wizard.CalLabel), program);
    wizard.BackupUserRadio->click();
    chosenFolders.push_back(QString::fromStdString((root / "mine" / "Select Folder Only").string()));
    wizard.BackupBrowseButton->click();
    EXPECT_EQ(Text(wizard.BackupLabel), Slash(root / "mine"));
    EXPECT_TRUE(fs::is_directory(root / "mine"));
    EXPECT_EQ(wizard.ConversionFlags("/x.zdf", {}, false),
              ConvertFlags::RaiseErrors | ConvertFlags::CalCurrent | ConvertFlags::BackupUser);
}

TEST_F(WizardTest, TheFolderChoiceListsTheOldCalibrationsAndTakesTheFolderOfWhatIsConfirmed)
{
    WriteZdf(source / "road.zdf");
    WriteZdf(source / "TRACK.ZDF");
    WriteBytes(source / "notes.txt", {1});
    fs::create_directories(source / "sub");
    TCalConvertForm wizard(nullptr, false);
    wizard.show();
    QStringList listed;
    QString proposed, keptAfterMoving;
    auto previous = qyr::ui::SetFileDialogHook(
        [&](qyr::ui::FileDialog& dialog, QFileDialog& shown) -> std::optional<QString> {
            proposed = dialog.FileName();
            shown.show();
            shown.setDirectory(QString::fromStdString(source.string()));
            auto* list = shown.findChild<QListView*>("listView");
            auto* model = shown.findChild<QFileSystemModel*>();
            auto* name = shown.findChild<QLineEdit*>("fileNameEdit");
            if (!list || !model || !name)
                return std::nullopt;
            // The file system model reads the folder on a thread of its own.
            const auto rows = [&] { return list->model()->rowCount(list->rootIndex()); };
            QEventLoop loop;
            QObject::connect(model, &QFileSystemModel::directoryLoaded, &loop, [&] {
                if (rows() >= 3)
                    loop.quit();
            });
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            if (rows() < 3)
                loop.exec();
            const QModelIndex at = list->rootIndex();
            for (int row = 0; row < rows(); ++row)
                listed << list->model()->index(row, 0, at).data().toString();
            keptAfterMoving = name->text();
            shown.grab().save("FolderChoice.png");
            // One of the listed calibrations confirmed: its folder is the choice.
            return QString::fromStdString((source / "road.zdf").string());
        });
    wizard.ConvertBrowseButton->click();
    qyr::ui::SetFileDialogHook(std::move(previous));
    EXPECT_EQ(proposed.toStdString(), Slash(root / "program") + "Select Folder Only");
    EXPECT_EQ(keptAfterMoving, "Select Folder Only");
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"TRACK.ZDF", "road.zdf", "sub"}));
    EXPECT_EQ(Text(wizard.ConvertLabel), Slash(source));

    // The placeholder confirmed in a folder stands for that folder.
    chosenFolders.push_back(QString::fromStdString((source / "sub" / "Select Folder Only").string()));
    wizard.ConvertBrowseButton->click();
    EXPECT_EQ(Text(wizard.ConvertLabel), Slash(source / "sub"));
}

TEST_F(WizardTest, TCalConvertFormRefusesToOpenBeforeTheDefaultsWereStored)
{
    qyr::os::Registry(store).DeleteKey(DefaultsKey);
    EXPECT_THROW(TCalConvertForm(nullptr, true), std::runtime_error);
    // Offered all the same: the start does not try again.
    EXPECT_EQ(Value(BaseKey, "ConvertedCals"), RegistryValue::Integer(1));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WizardTest, TCalConvertFormWithAnEmptyFolderSaysSoAndLeavesConvertDisabled)
{
    TCalConvertForm wizard(nullptr, false);
    const fs::path empty = root / "empty";
    fs::create_directories(empty);
    chosenFolders.push_back(QString::fromStdString(empty.string()));
    wizard.ConvertBrowseButton->click();
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_EQ(fileDialogs[0], QString::fromStdString(Slash(root / "program")));
    EXPECT_EQ(Text(wizard.ConvertLabel), Slash(empty));
    EXPECT_TRUE(wizard.ConvertButton->isEnabled());
    wizard.ConvertButton->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "No *.zdf files found in folder \"" + Slash(empty) + "\"");
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Error);
    EXPECT_FALSE(wizard.ConvertButton->isEnabled());
    EXPECT_TRUE(wizard.ButtonPanel->isEnabled());
    EXPECT_TRUE(forms.empty());
    // The folders were stored before the search.
    EXPECT_EQ(Value(DirKey, "Cal"), RegistryValue::Text(Text(wizard.CalLabel)));
}

TEST_F(WizardTest, TCalConvertFormAsksThroughItsQuestionAndListsWhatFailed)
{
    TCalConvertForm wizard(nullptr, false);
    WriteZdf(source / "bad.zdf", "OTHER   V1.00");
    WriteZdf(source / "good.zdf");
    chosenFolders.push_back(QString::fromStdString(source.string()));
    wizard.ConvertBrowseButton->click();
    wizard.CalCurrentRadio->click();
    // An old file of the same name is already in the backup folder.
    const std::string backup = Text(wizard.BackupLabel);
    WriteBytes(backup + "good.zdf", {7});

    std::string question;
    std::string errors;
    std::string movedTo;
    answer = [&](QDialog& dialog) {
        if (auto* ask = qobject_cast<TCalConvertMsgForm*>(&dialog)) {
            question = qyr::ui::FromQString(ask->MsgLabel->text());
            EXPECT_EQ(ask->windowTitle(), "Message");
            EXPECT_GE(ask->width(), 470);
            ask->show();
            Screenshot(*ask, "TCalConvertMsgForm.png");
            ask->SaveOverButton->click();
        } else if (auto* list = qobject_cast<TCalConvertErrorForm*>(&dialog)) {
            errors = qyr::ui::FromQString(list->Memo->toPlainText());
            movedTo = Text(list->MoveLabel);
            EXPECT_EQ(list->windowTitle(), "Conversion Errors");
            EXPECT_EQ(Text(list->FromLabel), "Files from :- " + Slash(source));
            list->show();
            Screenshot(*list, "TCalConvertErrorForm.png");
            list->OKButton->click();
        }
        return dialog.result();
    };
    wizard.ConvertButton->click();
    EXPECT_EQ(forms, (std::vector<std::string>{"qyr::shell::TCalConvertMsgForm",
                                               "qyr::shell::TCalConvertErrorForm"}));
    EXPECT_EQ(question, "The ZDF File \"" + backup + "good.zdf\" already exists");
    EXPECT_EQ(errors, "bad.zdf :- The file selected \"bad.zdf\" can not be converted.");
    EXPECT_EQ(movedTo, "All ZDF File are moved to \"" + backup + "\"");
    ExpectConverted(source / (std::string("good") + DemoCalName));
    EXPECT_EQ(ReadBytes(backup + "good.zdf"), Legacy());
    EXPECT_EQ(wizard.ProgressBar->value(), 0);
    EXPECT_FALSE(wizard.ConvertButton->isEnabled());
    EXPECT_TRUE(wizard.CalPanel->isEnabled());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WizardTest, TCalConvertMsgFormAnswersByItsButtonsAndRenamesThroughTheSaveDialog)
{
    const struct
    {
        bool oldFileMode;
        const char* text;
    } modes[] = {
        {true, "The ZDF File \"/a/b.zdf\" already exists"},
        {false, "The Calibration File \"/a/b.zdf\" already exists"},
    };
    for (const auto& m : modes) {
        TCalConvertMsgForm question(nullptr, m.oldFileMode, "/a/b.zdf");
        EXPECT_EQ(Text(question.MsgLabel), m.text);
        EXPECT_GE(question.width(), 470);
    }
    const struct
    {
        QPushButton* TCalConvertMsgForm::*button;
        OverwriteAnswer answer;
    } buttons[] = {
        {&TCalConvertMsgForm::SaveOverButton, OverwriteAnswer::SaveOver},
        {&TCalConvertMsgForm::SaveOverAllButton, OverwriteAnswer::SaveOverAll},
        {&TCalConvertMsgForm::SkipButton, OverwriteAnswer::Skip},
        {&TCalConvertMsgForm::CancelButton, OverwriteAnswer::Cancel},
    };
    for (const auto& b : buttons) {
        TCalConvertMsgForm question(nullptr, true, "/a/b.zdf");
        (question.*b.button)->click();
        std::string path;
        EXPECT_EQ(question.GetAnswer(path), b.answer);
        EXPECT_EQ(path, "/a/b.zdf");
        EXPECT_EQ(question.result(), QDialog::Accepted);
    }

    // Closed without a button: Cancel, never Save Over.
    TCalConvertMsgForm closed(nullptr, false, "/a/b.cal");
    closed.reject();
    std::string path;
    EXPECT_EQ(closed.GetAnswer(path), OverwriteAnswer::Cancel);

    // A cancelled save dialog keeps the question open; a chosen name answers Rename.
    TCalConvertMsgForm rename(nullptr, false, Slash(cals) + "b.cal");
    rename.show();
    rename.RenameButton->click();
    EXPECT_TRUE(rename.isVisible());
    chosenFolders.push_back("other");
    rename.RenameButton->click();
    EXPECT_FALSE(rename.isVisible());
    EXPECT_EQ(rename.GetAnswer(path), OverwriteAnswer::Rename);
    EXPECT_EQ(path, Slash(cals) + "other.cal");
}

namespace {

// The main window on the test's store, its start questions answered Cancel.
class MainWindowWizardTest : public WizardTest
{
};

} // namespace

TEST_F(MainWindowWizardTest, TMainFormShowsTheHelpAndTheWizardOnceAtStart)
{
    {
        TMainForm form;
        EXPECT_EQ(std::count(forms.begin(), forms.end(), "qyr::shell::TCalConvertForm"), 1);
        ASSERT_FALSE(boxes.Boxes().empty());
        EXPECT_EQ(boxes.Boxes()[0].text, CalConvertHelpText("QyrPro"));
        EXPECT_EQ(Value(BaseKey, "ConvertedCals"), RegistryValue::Integer(1));
    }
    forms.clear();
    boxes.Clear();
    TMainForm form;
    EXPECT_EQ(std::count(forms.begin(), forms.end(), "qyr::shell::TCalConvertForm"), 0);
    for (const auto& text : boxes.Texts())
        EXPECT_NE(text, CalConvertHelpText("QyrPro"));

    // The menu opens it whenever asked, without its help.
    form.File().Batchimport1Click();
    EXPECT_EQ(std::count(forms.begin(), forms.end(), "qyr::shell::TCalConvertForm"), 1);
    for (const auto& text : boxes.Texts())
        EXPECT_NE(text, CalConvertHelpText("QyrPro"));
}
