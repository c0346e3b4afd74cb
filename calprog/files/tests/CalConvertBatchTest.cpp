// The conversion of old ".zdf" calibrations without a window: the batch and its answers on
// files written here from the demo calibration, the file search, names and moves, and the
// recent-file entries. Each test has a folder and a settings store of its own.
#include "calprog/files/tests/CalConvertFixture.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/ProgramServices.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace calconverttest;

// Most tests here write old-form files into a source folder, run a ConvertBatch over them with a
// ScriptedHost, and then compare the three folders, the error list, the questions asked and the
// stored registry values with what the chosen flags call for. The later tests call the helpers
// directly: the flag choice, the name building, the file search, the move and the recent-file
// update. The current calibration belongs to the whole process, so tests check that a batch leaves
// no definition or image in it, or clear what they put there. ScriptedHost fails a test on a
// question without a queued answer, so an empty queue is itself a check.
TEST_F(ConvertBatchTest, ConvertsEachFileAndPlacesBothFilesAsChosen)
{
    // Each row pairs a place for the ".cal" file with a place for the old file. In the second row
    // both stay in the source folder, so the backup folder must remain without the file.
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
        // All three folders are emptied for each row. Otherwise the ".cal" file that the first row
        // leaves in cals would still be there for the third, which writes the same name and would
        // raise an overwrite question.
        for (const auto& folder : {source, cals, old}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        const fs::path zdf = WriteZdf(source / "engine.old.zdf");
        ScriptedHost host;
        const ConvertBatch batch = Run(Settings(c.choices), host);
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // reached while the error list is empty.
        EXPECT_TRUE(batch.Errors().empty()) << ErrorLines(batch).front();
        EXPECT_TRUE(host.questions.empty());
        // Every extension goes, and the type and version name the file.
        const std::string calName = std::string("engine") + DemoCalName;
        ExpectConverted((c.calBeside ? source : cals) / calName);
        EXPECT_EQ(fs::exists(zdf), c.oldStays);
        EXPECT_EQ(fs::exists(old / "engine.old.zdf"), !c.oldStays);
        // The batch loads definitions and images to convert with; neither may be left as the
        // current one afterwards.
        EXPECT_EQ(qyr::model::CurrentIni(), nullptr);
        EXPECT_EQ(qyr::model::CurrentIniMap(), nullptr);
        // The batch stored the folders it was given.
        EXPECT_EQ(Value(DirKey, "Cal"), RegistryValue::Text(Slash(cals)));
        EXPECT_EQ(Value(DirKey, "ZDF_Files"), RegistryValue::Text(Slash(old)));
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Two files fail for different reasons and sort before a good one, so the good one is reached only
// if the batch carries on after each failure.
TEST_F(ConvertBatchTest, AFileThatCannotBeLoadedIsListedStaysAndTheBatchGoesOn)
{
    // The identity differs from that of the demo definition, which is the one the fixture
    // installs.
    WriteZdf(source / "a.zdf", "OTHER   V1.00");
    auto cut = Legacy();
    // 100 bytes is less than even the 256-byte header the file's bytes are built from.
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
    // The host is told about failed files too: two failures and one success make three.
    EXPECT_EQ(host.filesDone, 3u);
    // Silent: the loader showed nothing of its own.
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The batch reads the definition once and then each file of the same identity into it: every
// file still gets its own values, whatever failed between them.
TEST_F(ConvertBatchTest, EachFileKeepsItsOwnValuesThroughAKeptDefinition)
{
    // Patches the first byte of region 0 in the fixture's own image, takes the file bytes, then
    // puts the old value back. The restore matters because the same image is the reference for the
    // comparisons below.
    const auto withFirstByte = [&](uint8_t value) {
        const auto data = image->RegionData(0);
        const uint8_t was = data[0];
        data[0] = value;
        auto bytes = Legacy();
        data[0] = was;
        return bytes;
    };
    // The order puts a good file after each kind of failure (c after the cut b, e after the
    // foreign d) and one good file directly after another (f after e). A value carried over from
    // an earlier file would show as the wrong first byte.
    WriteBytes(source / "a.zdf", withFirstByte(0x11));
    auto cut = Legacy();
    cut.resize(100);
    WriteBytes(source / "b.zdf", cut);
    WriteBytes(source / "c.zdf", withFirstByte(0x22));
    WriteZdf(source / "d.zdf", "OTHER   V1.00");
    WriteBytes(source / "e.zdf", withFirstByte(0x33));
    WriteBytes(source / "f.zdf", withFirstByte(0x44));
    ScriptedHost host;
    const ConvertBatch batch = Run(Settings(ConvertFlags::CalUser | ConvertFlags::BackupOld), host);
    EXPECT_EQ(ErrorLines(batch), (std::vector<std::string>{
                                     "b.zdf :- The file selected \"b.zdf\" can not be converted.",
                                     "d.zdf :- The file selected \"d.zdf\" can not be converted.",
                                 }));
    for (const auto& [name, first] : std::vector<std::pair<std::string, uint8_t>>{
             {"a", 0x11}, {"c", 0x22}, {"e", 0x33}, {"f", 0x44}}) {
        const fs::path cal = cals / (name + DemoCalName);
        ASSERT_TRUE(qyr::model::LoadCalibrationFile(
            cal.string(), qyr::model::CalLoadFlags::Temporary | qyr::model::CalLoadFlags::Silent))
            << cal;
        const auto loaded = qyr::model::TakeTemporaryImage();
        qyr::model::TakeTemporaryDefinition();
        const auto a = loaded->RegionData(0);
        const auto b = image->RegionData(0);
        // The sizes must match before the comparison below, since std::equal with three iterators
        // reads as many elements from the second range as the first one has.
        ASSERT_EQ(a.size(), b.size());
        // Byte 0 has to be the file's own value and all the rest of the region the demo's, so
        // neither a mixed-up file nor a partly filled image passes.
        EXPECT_EQ(a[0], first) << name;
        EXPECT_TRUE(std::equal(a.begin() + 1, a.end(), b.begin() + 1)) << name;
    }
    EXPECT_EQ(qyr::model::CurrentIni(), nullptr);
    EXPECT_EQ(qyr::model::CurrentIniMap(), nullptr);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A folder that fails gives one error line under its own last name and no file, so the host hears
// of nothing done, even with sub-folders asked for.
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

// Runs twice over the same tree, first without and then with sub-folders. The upper-case extension
// of the inner file must be found as well.
TEST_F(ConvertBatchTest, SubFoldersAreSearchedOnlyWhenAskedAndGetTheirCalFilesBeside)
{
    WriteZdf(source / "top.zdf");
    WriteZdf(source / "sub" / "inner.ZDF");
    const uint16_t beside = ConvertFlags::CalCurrent | ConvertFlags::BackupCurrent;
    ScriptedHost host;
    Run(Settings(beside, false), host);
    EXPECT_TRUE(fs::exists(source / (std::string("top") + DemoCalName)));
    EXPECT_FALSE(fs::exists(source / "sub" / (std::string("inner") + DemoCalName)));

    // top.zdf stayed in place, so this run meets it again together with the ".cal" file of the
    // first run. The empty question list below requires that a ".cal" file beside its source
    // raises no question.
    Run(Settings(beside, true), host);
    ExpectConverted(source / "sub" / (std::string("inner") + DemoCalName));
    EXPECT_TRUE(host.questions.empty());
}

// The entries are set up so that the lowest-numbered match differs from the old path in case, and
// the exact spelling comes later. Reopen3 must therefore change and Reopen5 must not.
TEST_F(ConvertBatchTest, RecentFileEntriesNamingTheOldFileArePointedAtTheCalFile)
{
    const std::string oldPath = WriteZdf(source / "engine.zdf").string();
    std::string otherCase = oldPath;
    // The whole path is put in upper case, folders included, so the match has to ignore case
    // throughout.
    std::transform(otherCase.begin(), otherCase.end(), otherCase.begin(), ::toupper);
    Write(ReopenKey, "Reopen1", "/elsewhere/x.cal");
    Write(ReopenKey, "Reopen3", otherCase);
    Write(ReopenKey, "Reopen5", oldPath);
    Write(DefaultsKey, "LastZDF", oldPath);
    const std::string second = WriteZdf(source / "second.zdf").string();
    // second.zdf is converted after engine.zdf. Its own entry changes, but by then LastZDF already
    // names engine's ".cal" file and has to keep it.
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

// Files of the same names already lie in the backup folder, so each of the three moves would ask.
// One SaveOverAll must answer for the other two, and must not outlive its batch.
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
    // Only one answer was queued, so a question for b or c would also fail inside the host.
    ASSERT_EQ(host.questions.size(), 1u);
    // The mode tells that the question is about the place of the old file, and the path offered is
    // the target in the backup folder, not the source.
    EXPECT_TRUE(host.questions[0].oldFileMode);
    EXPECT_EQ(host.questions[0].path, Slash(old) + "a.zdf");
    for (const char* name : {"a.zdf", "b.zdf", "c.zdf"}) {
        // The backup now holds the old file's bytes instead of the stale ones, and the source is
        // gone: a move, not a copy.
        EXPECT_EQ(ReadBytes(old / name), Legacy()) << name;
        EXPECT_FALSE(fs::exists(source / name)) << name;
    }

    prepare();
    ScriptedHost again;
    // SaveOver holds for one file, so three answers are needed. The ".cal" files left beside the
    // sources by the first batch must add no questions to these three.
    for (int i = 0; i < 3; ++i)
        again.Answer(OverwriteAnswer::SaveOver);
    batch = Run(Settings(ConvertFlags::CalCurrent | ConvertFlags::BackupOld), again);
    EXPECT_EQ(again.questions.size(), 3u);
    EXPECT_TRUE(batch.Errors().empty());
}

// Every target exists, so each file reached asks once: a is skipped, b is written, c cancels the
// batch and d is not reached.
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
    // Both answers end up in the error list, but with different texts: Skip speaks of one
    // conversion, Cancel of all. The file after the cancel gets no line.
    EXPECT_EQ(ErrorLines(batch), (std::vector<std::string>{"a.zdf :- Conversion canceled.",
                                                           "c.zdf :- All conversions canceled."}));
    EXPECT_TRUE(batch.Canceled());
    ASSERT_EQ(host.questions.size(), 3u);
    EXPECT_FALSE(host.questions[0].oldFileMode);
    EXPECT_EQ(host.questions[0].path, Slash(cals) + "a" + DemoCalName);
    // The skipped and the cancelling file count as done; d was not begun and does not count, which
    // leaves three of four.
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

// The two halves show that a rename is treated differently at each question: an existing name is
// refused for the old file but accepted for the ".cal" file.
TEST_F(ConvertBatchTest, RenameAtTheQuestions)
{
    // At the old-file question a name that exists cannot be taken: nothing is written.
    WriteZdf(source / "a.zdf");
    WriteBytes(old / "a.zdf", {1});
    WriteBytes(old / "taken.zdf", {2});
    ScriptedHost host;
    // The chosen name is taken too. The result must be a copy error and not a second question, for
    // which no answer is queued.
    host.Answer(OverwriteAnswer::Rename, Slash(old) + "taken.zdf");
    ConvertBatch batch = Run(Settings(ConvertFlags::CalUser | ConvertFlags::BackupOld), host);
    EXPECT_EQ(ErrorLines(batch),
              std::vector<std::string>{"a.zdf :- Cannot copy \"" + Slash(source) + "a.zdf\" to \"" +
                                       Slash(old) + "taken.zdf\"."});
    EXPECT_TRUE(fs::exists(source / "a.zdf"));
    EXPECT_EQ(ReadBytes(old / "taken.zdf"), std::vector<uint8_t>{2});
    // A failure at the old-file step must leave no ".cal" file behind either.
    EXPECT_FALSE(fs::exists(cals / (std::string("a") + DemoCalName)));

    // A free name takes the old file; at the .cal question the chosen name is written over.
    fs::remove(old / "a.zdf");
    WriteBytes(cals / (std::string("a") + DemoCalName), {3});
    WriteBytes(cals / "mine.cal", {4});
    // One answer is enough: mine.cal exists as well, yet choosing it must not lead to another
    // question. The file under the default name keeps its byte 3.
    ScriptedHost second;
    second.Answer(OverwriteAnswer::Rename, Slash(cals) + "mine.cal");
    batch = Run(Settings(ConvertFlags::CalUser | ConvertFlags::BackupOld), second);
    EXPECT_TRUE(batch.Errors().empty());
    ExpectConverted(cals / "mine.cal");
    EXPECT_EQ(ReadBytes(cals / (std::string("a") + DemoCalName)), std::vector<uint8_t>{3});
    EXPECT_TRUE(fs::exists(old / "a.zdf"));
}

// The old file may be moved, and the entries pointed at the new file, only once the ".cal" file
// has been saved. Here saving fails, so the source, the empty backup folder and LastZDF must all
// be as before.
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

// Repainting goes by the zero-based index, once in ten files: of the indexes 0 to 20 only 0, 10
// and 20 ask for it, while the host is told of all 21.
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

// Calls the conversion of a single file directly. It is the batch that stores the folders under
// the Dir key, so without one the key is absent and the conversion has to refuse.
TEST_F(ConvertBatchTest, WithoutTheFolderSettingsNothingIsTouched)
{
    const fs::path zdf = WriteZdf(source / "a.zdf");
    ScriptedHost host;
    try {
        ConvertOldCalibration(
            host, qyr::model::CurrentCalibration(), zdf.string(),
            ConvertFlags::RaiseErrors | ConvertFlags::CalUser | ConvertFlags::BackupOld, true);
        // Reached only when the call returns, which would mean that the missing folders went
        // unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const TCalConvertError& error) {
        EXPECT_EQ(error.Failure, ConvertFailure::FoldersMissing);
        EXPECT_STREQ(error.what(), "Cannot find the old ZDF folder.");
    }
    EXPECT_TRUE(fs::exists(zdf));
    qyr::os::Registry registry(store);
    // Looking for the folders must not create the key.
    EXPECT_FALSE(registry.KeyExists(DirKey));
}

// The list's first entry stands for LastZDF when lastFound is true. Otherwise it is an ordinary
// recent file, so the same path gives one flag fewer.
TEST(ConversionFlags, MarkTheChoicesAndTheOldFileInTheRecentList)
{
    const std::vector<std::string> recent{"/a/last.zdf", "/a/x.zdf", "/A/X.ZDF"};
    const uint16_t choices = ConvertFlags::CalUser | ConvertFlags::BackupCurrent;
    // RaiseErrors is in every expected result, whether or not the file is in the list.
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
    // With an empty list there is no first entry to compare, so lastFound alone must not set a
    // flag.
    EXPECT_EQ(ConversionFlags("/a/x.zdf", {}, true, choices), base);
}

// The identity is split after eight characters and the parts are joined with dots: "QYR15M4SV2.10"
// gives ".QYR15M4S.V2.10.cal". Padding blanks are kept, as in "M4      V1.00". A dot in a folder
// name, as in "/cals/v1.2/plain", does not count as an extension.
TEST(MakeConvertedName, EveryExtensionGoesAndOnlyAFileNameIdentityIsTaken)
{
    const struct
    {
        // The refused rows hold a slash, a backslash or a colon, which could lead out of the
        // folder or name something other than a plain file, or they lack the version or the whole
        // identity.
        const char* path;
        const char* identity;
        const char* name; // empty: refused
    } cases[] = {
        {"/cals/engine.old.zdf", "QYR15M4SV2.10", "/cals/engine.QYR15M4S.V2.10.cal"},
        {"/cals/engine.zdf", "M4      V1.00", "/cals/engine.M4      .V1.00.cal"},
        {"/cals/v1.2/plain", "QYR15M4SV2.10", "/cals/v1.2/plain.QYR15M4S.V2.10.cal"},
        {"/cals/a.zdf", "../../etV2.10", ""},
        {"/cals/a.zdf", "QYR15M4S..\\x", ""},
        {"/cals/a.zdf", "M4:SPORTV2.10", ""},
        {"/cals/a.zdf", "QYR15M4S", ""},
        {"/cals/a.zdf", "", ""},
    };
    for (const auto& c : cases) {
        // The header starts as zeros and the identity is copied without its terminator, so the
        // bytes after it read as zero however short it is.
        std::array<uint8_t, 256> header{};
        std::copy_n(c.identity, std::strlen(c.identity), header.begin());
        qyr::model::CurrentCalibration().SetHeader(header);
        if (*c.name) {
            EXPECT_EQ(MakeConvertedName(c.path, qyr::model::CurrentCalibration()), c.name)
                << c.identity;
            continue;
        }
        try {
            MakeConvertedName(c.path, qyr::model::CurrentCalibration());
            ADD_FAILURE() << c.identity;
        } catch (const TCalConvertError& error) {
            EXPECT_EQ(error.Failure, ConvertFailure::LoadFailed);
            EXPECT_STREQ(error.what(), "The file selected \"a.zdf\" can not be converted.");
        }
    }
    // The header belongs to the process-wide current calibration, so the last identity is cleared
    // for the tests that follow.
    qyr::model::CurrentCalibration().SetHeader({});
}

// Fixes both the set of files found and their order: the folder's own files by name, then each
// sub-folder by name, with its files before its deeper folders.
TEST(FindOldCalibrations, OwnFilesFirstThenSubFoldersDepthFirstWithoutFollowingLinks)
{
    const fs::path root = FreshTestFolder("calconvert-find");
    // "x.zdf" is a folder here. It must not be listed as a file, but is searched like other
    // folders, so that y.zdf inside it is found.
    for (const char* file : {"b.zdf", "A.ZDF", "notes.txt", "sub/c.zdf", "sub/deeper/d.Zdf",
                             "x.zdf/y.zdf", "later/e.zdf"})
        WriteBytes(root / file, {0});
    // A link to an existing file counts as a file; the next one points nowhere and must be left
    // out.
    fs::create_symlink(root / "b.zdf", root / "link.zdf");
    fs::create_symlink(root / "gone", root / "dead.zdf");
    // A loop of links to folders: never searched.
    fs::create_directory_symlink(root, root / "sub" / "loop");
    fs::create_directory_symlink(root / "sub", root / "linked");

    std::vector<std::string> found;
    // The root is passed without a trailing slash here and with one below; the paths found must
    // have exactly one slash in both cases.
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
    // The folder was passed with a trailing slash but is reported without it.
    EXPECT_EQ(unreadable, std::vector<std::string>{r + "missing"});
    fs::remove_all(root);
}

// Checks that a large folder gives every file in sorted order. The numbers are padded to five
// digits, so the order of the names is also the order of creation.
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

// Takes one file through a refused move, a move to a free name and a replacing move, on the test's
// own file system and, where possible, onto another one.
TEST(MoveOldFile, NeverReplacesUnlessAskedOnOneFileSystemAndAcross)
{
    const fs::path here = FreshTestFolder("calconvert-move");
    std::vector<fs::path> targets{here / "target"};
    // A tmpfs beside the test folder, when it is another file system, covers the copy.
    struct stat a, b;
    const fs::path shm = fs::path("/dev/shm") / here.filename();
    // Differing device numbers mean two file systems, between which a plain rename fails and the
    // data has to be copied. Where they are equal or /dev/shm is absent, only the first target is
    // tested.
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
        // A refusal must leave both sides whole: the target keeps its byte 9 and the source still
        // exists.
        EXPECT_FALSE(MoveOldFile(from, to, false));
        EXPECT_EQ(ReadBytes(to), std::vector<uint8_t>{9});
        EXPECT_TRUE(fs::exists(from));

        EXPECT_TRUE(MoveOldFile(from, (folder / "free.zdf").string(), false));
        EXPECT_EQ(ReadBytes(folder / "free.zdf"), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_FALSE(fs::exists(from));

        // The previous move took the source away, so it is written anew, with other bytes that
        // tell a real replacement from a leftover.
        WriteBytes(here / "old.zdf", {4, 5});
        EXPECT_TRUE(MoveOldFile(from, to, true));
        EXPECT_EQ(ReadBytes(to), (std::vector<uint8_t>{4, 5}));
        EXPECT_FALSE(fs::exists(from));
        // No temporary file stays behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    }
    // remove_all does nothing for a path that does not exist, so this also holds when the second
    // target was not used.
    fs::remove_all(shm);
    fs::remove_all(here);
}

// Both flags claim that there are entries to change while the fresh store has none. The update may
// change values that exist but must not add any.
TEST_F(CalConvertTest, UpdateRecentFileNamesMakesNoKeyThatIsAbsent)
{
    UpdateRecentFileNames("/a/x.zdf", "/a/x.cal",
                          ConvertFlags::InRecentList | ConvertFlags::IsLastZdf);
    qyr::os::Registry registry(store);
    EXPECT_FALSE(registry.KeyExists(ReopenKey));
    EXPECT_FALSE(registry.ReadValue(DefaultsKey, "LastZDF"));
}
