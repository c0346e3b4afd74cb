// The logging setup file through the real structured-file library: the tree a save writes
// (dumped by vlmtool), the whole-or-nothing read, and what a load matches in definitions built
// in code, by option name and by parameter name.
#include "calprog/logging/LogSetupFile.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/tests/WritesFixture.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageRecorder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using qyr::logging::IntLogChannels;
using qyr::logging::LocateLogOptions;
using qyr::logging::LogCodeOf;
using qyr::logging::LogSetup;
using qyr::logging::LogSetupPlan;
using qyr::logging::LogSetupSettingNames;
using qyr::logging::LogSetupSettings;
using qyr::logging::LogSetupWindowState;
using qyr::logging::LogSetupWrite;
using qyr::logging::MakeLogSetup;
using qyr::logging::MatchLogSetup;
using writes::Byte;
using writes::Word;

namespace {

// What vlmtool prints for a file.
std::string Dump(const fs::path& file)
{
    // The text lands beside the dumped file and ends in .txt, the extension the fixture's
    // destructor skips when it keeps files as seeds.
    const fs::path out = file.string() + ".txt";
    std::string program = qyr::os::ProgramFolder() + "/vlmtool";
    // posix_spawn wants an argument array of writable char pointers, so each word sits in a named
    // string that outlives the call instead of being a literal.
    std::string open = "open", name = file.string(), dump = "dump";
    char* argv[] = {program.data(), open.data(), name.data(), dump.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is opened on the text file in the child alone, so the test's own output stays
    // where it was; O_TRUNC starts a repeated dump of one file from empty.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly. The text returned here matches none of the
    // patterns searched for, so the caller's checks fail and those that print the dump show the
    // reason.
    if (spawned != 0)
        return "cannot start vlmtool";
    int status = 0;
    // The text is complete only once the child has exited; reading earlier could give part of a
    // dump.
    waitpid(pid, &status, 0);
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The current calibration with the log options (all but those named in without) and four
// parameters, two of them on one address.
class LogSetupFile : public ::testing::Test
{
protected:
    LogSetupFile()
    {
        qyr::model::SetUiThread();
        // The process id keeps test processes running side by side out of each other's folders.
        // Tests within one process can share the name because the destructor removes the folder
        // after each.
        folder = fs::path(::testing::TempDir()) / ("lsf_" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    ~LogSetupFile() override
    {
        // QYR_LSF_SEEDS=fuzz/corpus/log_setup_file keeps the files as the fuzz target's seeds.
        if (const char* seeds = std::getenv("QYR_LSF_SEEDS"))
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() != ".txt")
                    fs::copy_file(
                        entry.path(),
                        fs::path(seeds) /
                            (::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             std::string("-") + entry.path().filename().string()),
                        fs::copy_options::overwrite_existing);
        fs::remove_all(folder);
    }

    // Only names from LogSetupSettingNames can be left out; the parameters and the fifteen "Log
    // Code" options are added regardless. Call it before Saved(), which needs the options and the
    // parameters.
    void Build(const std::vector<std::string>& without = {})
    {
        auto absent = [&](const std::string& name) {
            return std::find(without.begin(), without.end(), name) != without.end();
        };
        // The order gives the parameter indexes the tests rely on: RPM 0, Lambda 1, Lambda Raw 2,
        // TPS 3. Lambda and Lambda Raw share address 0x42, so a log code made from the address
        // cannot tell them apart.
        AddParam("RPM", Word(0, 0x40));
        AddParam("Lambda", Byte(0, 0x42));
        AddParam("Lambda Raw", Byte(0, 0x42));
        AddParam("TPS", Byte(0, 0x44));
        // The codes are words at 0x82 to 0x9E, the last one ending at 0x9F, just below the
        // settings that begin at 0xA0.
        for (int n = 1; n <= 15; ++n)
            cal.AddOption("Log Code " + std::to_string(n), Word(0, 0x80 + 2 * n));
        for (int i = 0; i < LogSetupSettings; ++i) {
            const std::string name = LogSetupSettingNames[i];
            if (absent(name))
                continue;
            // The address follows from the index in LogSetupSettingNames, not from the options
            // added so far, so leaving one out moves no other: "Log Load", index 6, is at 0xA6 and
            // "Log VSS", index 9, at 0xA9.
            ComConst<Stdcom> c = fixture::Item(name, Byte(0, 0xA0 + i));
            if (i >= 1 && i <= 5) {
                // On/off: one bit.
                c.BitField = 1;
                c.Mask = 1;
                c.Min = 0;
                c.Max = 1;
            } else if (name == "Log Load") {
                // A scaled threshold: the file holds what the user sees.
                c.Scale = 0.5f;
                c.Decimals = 1;
            }
            cal.AddOption(std::make_unique<Option<Stdcom>>(c));
        }
        cal.Image();
    }
    void AddParam(const std::string& name, const Stdcom& at)
    {
        ParamConst<Stdcom> p;
        p.Com = fixture::Item(name, at);
        // The old count is the index of the new last slot, which exists only after the count has
        // been raised.
        const int n = cal.d->ParamCount();
        cal.d->SetParamCount(n + 1);
        cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }
    int OptionAt(const std::string& name) { return OptionIndexByName(*cal.d, name, false); }
    int Raw(const std::string& name)
    {
        int raw = -1;
        cal.Image().ReadOption(*cal.d->GetOption(OptionAt(name)), raw);
        return raw;
    }
    // The setup a window with rate 20, "Log Always" and "Log PBW" ticked and RPM on Fast 1 and
    // TPS on Slow 8 saves.
    LogSetup Saved()
    {
        LogSetupWindowState shown;
        shown.rate = 20;
        // The five flags belong to settings 1 to 5 in order, so the first is "Log Always" and the
        // last "Log PBW".
        shown.onOff = {true, false, false, false, true};
        std::array<int, IntLogChannels> params;
        // -1 marks a channel without a parameter; it is saved with an empty name. The other
        // entries are parameter indexes, here 0 for RPM and 3 for TPS.
        params.fill(-1);
        params[0] = 0;
        params[14] = 3;
        return MakeLogSetup(*cal.d, &cal.Image(), LocateLogOptions(*cal.d), shown, params);
    }
    std::string File(const std::string& name) { return (folder / name).string(); }

    writes::Calibration cal;
    // Collects the message boxes that come up. The tests expect none, since failures are reported
    // through Error().
    qyr::os::MessageRecorder boxes;
    qyr::model::DLLInterface dll;
    fs::path folder;
};

} // namespace

TEST_F(LogSetupFile, SavesElevenSettingsAndFifteenChannelsAndReadsThemBack)
{
    Build();
    // Both bytes must be set before Saved(), which takes the settings the window state does not
    // carry from the image.
    cal.SetByte(0xA6, 30);  // "Log Load": 15.0 as shown
    cal.SetByte(0xA9, 200); // "Log VSS"
    const LogSetup setup = Saved();
    // The qualified name is needed: inside a test body plain LogSetupFile means the fixture.
    qyr::logging::LogSetupFile file(dll);
    ASSERT_TRUE(file.Write(setup, File("a.lsf"))) << file.Error();

    const std::string dump = Dump(File("a.lsf"));
    EXPECT_EQ(Count(dump, "type 170["), 1) << dump;
    // Every setting and every channel is an item of its own directly under the single type 170
    // item, whether or not it holds anything.
    EXPECT_EQ(Count(dump, "parent 1 type 179["), 11) << dump;
    EXPECT_EQ(Count(dump, "parent 1 type 181["), 15) << dump;
    // Fifteen channels less the two in use, RPM and TPS.
    EXPECT_EQ(Count(dump, "1002 = \"\""), 13) << "thirteen undefined channels";
    // The names in item order, the rate as a 64-bit float.
    std::size_t at = 0;
    // The search goes on from the previous hit, so a name that is present but out of order fails
    // too.
    for (const char* name : LogSetupSettingNames) {
        at = dump.find("1002 = \"" + std::string(name) + "\"", at);
        ASSERT_NE(at, std::string::npos) << name;
    }
    // The dump shows the value as an integer holding the float's bits, so 20.0 is looked for as
    // 4626322717216342016, not as 20.
    EXPECT_NE(dump.find("1002 = \"Log Rate\"\n      1056 = " +
                        std::to_string(std::bit_cast<uint64_t>(20.0))),
              std::string::npos);

    const auto back = file.Read(File("a.lsf"));
    ASSERT_TRUE(back) << file.Error();
    ASSERT_EQ(back->settings.size(), 11u);
    // A ticked setting is stored as 255 although its option's maximum is 1, and "Log Load" as the
    // shown 15, not raw 30.
    const double values[11] = {20, 255, 0, 0, 0, 255, 15, 0, 0, 200, 0};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(back->settings[std::size_t(i)].name, LogSetupSettingNames[i]);
        EXPECT_EQ(back->settings[std::size_t(i)].value, values[i]) << LogSetupSettingNames[i];
    }
    EXPECT_EQ(back->channels[0], "RPM");
    EXPECT_EQ(back->channels[14], "TPS");
    EXPECT_EQ(back->channels[1], "") << "an undefined channel";
    EXPECT_TRUE(boxes.Texts().empty());

    // An unchanged setup saved again gives the same tree and the same bytes.
    ASSERT_TRUE(file.Write(Saved(), File("b.lsf")));
    EXPECT_EQ(Dump(File("b.lsf")), dump);
    std::ifstream a(File("a.lsf"), std::ios::binary), b(File("b.lsf"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
              std::string(std::istreambuf_iterator<char>(b), {}));
}

TEST_F(LogSetupFile, ALoadMatchesSettingsByExactNameAndChannelsByParameterName)
{
    Build();
    LogSetup setup = Saved();
    // The changes are made before the write, so each one passes through the file as well as
    // through the matching.
    setup.settings[1].value = 255;          // "Log Always": the option's maximum
    setup.settings[6].value = 12.5;         // "Log Load" as shown: raw 25
    setup.settings[2].name = "log running"; // names compared exactly
    setup.settings[3].value.reset();        // "Log Wrap" without a value
    setup.channels[3] = "Boost";            // a parameter the definition lacks
    setup.channels[4] = "lambda raw";       // parameters found ignoring case
    qyr::logging::LogSetupFile file(dll);
    ASSERT_TRUE(file.Write(setup, File("match.lsf")));
    const auto back = file.Read(File("match.lsf"));
    ASSERT_TRUE(back);
    // No value has to stay distinct from 0, because a stored 0 is loaded into the option while a
    // missing value leaves it alone.
    EXPECT_FALSE(back->settings[3].value) << "written without 1056";
    const LogSetupPlan plan = MatchLogSetup(*cal.d, *back);

    // Keyed by option index, the writes can be checked without regard to their order, which the
    // next test covers.
    std::map<int, int> settings, codes;
    for (const LogSetupWrite& w : plan.settings)
        settings[w.option] = w.raw;
    for (const LogSetupWrite& w : plan.codes)
        codes[w.option] = w.raw;
    EXPECT_EQ(settings.at(OptionAt("Log Rate")), 20);
    EXPECT_EQ(settings.at(OptionAt("Log Always")), 1);
    EXPECT_EQ(settings.at(OptionAt("Log Load")), 25);
    EXPECT_FALSE(settings.count(OptionAt("Log Running"))) << "other case";
    EXPECT_FALSE(settings.count(OptionAt("Log Wrap"))) << "no value";
    // Eleven settings less the misspelt "log running" and "Log Wrap" without a value.
    EXPECT_EQ(settings.size(), 9u);

    const auto code = [&](int param) { return *LogCodeOf(cal.d->GetParam(param)->Address()); };
    EXPECT_EQ(codes.at(OptionAt("Log Code 1")), code(0));
    EXPECT_EQ(codes.at(OptionAt("Log Code 15")), code(3));
    EXPECT_FALSE(codes.count(OptionAt("Log Code 4"))) << "Boost is not in the definition";
    // The file names Lambda Raw, index 2, but Lambda, index 1, has the same address and therefore
    // the same code.
    EXPECT_EQ(codes.at(OptionAt("Log Code 5")), code(1)) << "the first at the address";
    // Channels 1, 5 and 15. Of the other twelve, "Boost" is unknown and eleven have no name; no
    // zero is written for any of them.
    EXPECT_EQ(codes.size(), 3u) << "undefined channels are left alone";
}

TEST_F(LogSetupFile, AFileFromAnotherDefinitionMatchesByName)
{
    // Saved where "Log Load" is missing: 0 goes into it where it exists.
    Build({"Log Load"});
    const LogSetup setup = Saved();
    // A setting whose option is missing is saved as a real 0, not as a setting without a value.
    EXPECT_EQ(setup.settings[6].value, 0.0);
    qyr::logging::LogSetupFile file(dll);
    ASSERT_TRUE(file.Write(setup, File("other.lsf")));

    // Another definition: the options in another order, the parameters elsewhere.
    Ini<Stdcom> other(nullptr, nullptr, 0, 0, 0, 0);
    other.SetRegionCount(1);
    other.SetRegion(0, fixture::MakeRegion(0, 0, 256));
    auto add = [&](std::unique_ptr<Option<Stdcom>> o) {
        const int n = other.OptionCount();
        other.SetOptionCount(n + 1);
        other.SetOption(n, std::move(o));
        return n;
    };
    // "Log Load" comes before "Log Rate" here, the reverse of the file, so the plan below shows
    // which order it follows.
    const int load = add(fixture::MakeOption("Log Load", Byte(0, 0x10)));
    const int rate = add(fixture::MakeOption("Log Rate", Byte(0, 0x11)));
    const int code1 = add(fixture::MakeOption("Log Code 1", Word(0, 0x20)));
    ParamConst<Stdcom> p;
    p.Com = fixture::Item("RPM", Word(1, 0x60));
    other.SetParamCount(1);
    other.SetParam(0, std::make_unique<Param<Stdcom>>(p));

    const auto back = file.Read(File("other.lsf"));
    ASSERT_TRUE(back);
    const LogSetupPlan plan = MatchLogSetup(other, *back);
    // Two of the file's eleven settings have an option here. Their writes come in the file's
    // order, rate before load, not in the definition's.
    ASSERT_EQ(plan.settings.size(), 2u);
    EXPECT_EQ(plan.settings[0].option, rate);
    EXPECT_EQ(plan.settings[0].raw, 20);
    EXPECT_EQ(plan.settings[1].option, load);
    EXPECT_EQ(plan.settings[1].raw, 0);
    // Only "Log Code 1" exists here; TPS on channel 15 has neither an option nor a parameter to
    // match.
    ASSERT_EQ(plan.codes.size(), 1u);
    EXPECT_EQ(plan.codes[0].option, code1);
    // The code comes from where this definition keeps RPM, not from the address it had when the
    // file was saved.
    EXPECT_EQ(plan.codes[0].raw, *LogCodeOf(Word(1, 0x60)));
}

TEST_F(LogSetupFile, AFileThatIsNoSetupIsRefusedWhole)
{
    Build();
    qyr::logging::LogSetupFile file(dll);
    ASSERT_TRUE(file.Write(Saved(), File("whole.lsf")));
    std::ifstream in(File("whole.lsf"), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // The temporary stream is closed at the end of the statement, so the half file is on disk
    // before it is read.
    std::ofstream(File("cut.lsf"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    ASSERT_TRUE(SaveCalibrationFile(File("a.cal")));

    // One file is damaged and the other is of a different kind; both get the same text and no
    // partial setup.
    for (const char* name : {"cut.lsf", "a.cal"}) {
        const auto read = file.Read(File(name));
        EXPECT_FALSE(read) << name;
        EXPECT_EQ(file.Error(), "The file is not a logging setup file.\n" + File(name)) << name;
    }
    // What cannot be read at all is not taken for a file of another kind.
    EXPECT_FALSE(file.Read(File("missing.lsf")));
    EXPECT_EQ(file.Error(), File("missing.lsf") + ": No such file or directory");
    // The path exists but holds no file contents, so the system's reason must come through here as
    // it does for the missing file.
    std::filesystem::create_directory(File("folder.lsf"));
    EXPECT_FALSE(file.Read(File("folder.lsf")));
    EXPECT_EQ(file.Error(), File("folder.lsf") + ": Is a directory");
    EXPECT_TRUE(boxes.Texts().empty()) << "the caller reports it, once";
}

TEST_F(LogSetupFile, AFailedSaveLeavesNoFileAndGivesTheLibrarysText)
{
    Build();
    qyr::logging::LogSetupFile file(dll);
    // The parent folder is never created, so the write fails whatever rights the user has.
    const std::string name = File("no-such-folder/a.lsf");
    EXPECT_FALSE(file.Write(Saved(), name));
    // The wording is the library's own, so the test asks only that there is some.
    EXPECT_FALSE(file.Error().empty());
    EXPECT_FALSE(fs::exists(name));
    EXPECT_TRUE(boxes.Texts().empty());
}
