#include "logprog/model/DFMgr.h"
#include "logprog/model/ChannelSamples.h"

#include "logprog/model/Abstract.h"
#include "logprog/model/CsvImport.h"

#include "filelib/ValueId.h"
#include "logprog/model/MathsEquation.h"
#include "logprog/model/MathsEvaluator.h"
#include "logprog/model/MathsLibrary.h"
#include "logprog/model/MathsSelection.h"
#include "logprog/model/ValidateSetup.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/WholeFile.h"
#include "platform/os/testsupport/BadFiles.h"
#include "platform/os/testsupport/ChangedOnDisk.h"
#include "testsupport/WatchedTempDir.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/ImportSample.h"
#include "tools/samples/LogFileReader.h"
#include "tools/samples/PcLogSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qyr::logmodel {
namespace {

namespace fs = std::filesystem;
namespace token = MathsToken;
using namespace samples;
using os::MsgAnswer;

constexpr int32_t RunTime = 10000; // 10 s, 1000 samples at 10 ms

// The open road's windows, answered by the test.
struct FakeViews : DataFileViews
{
    bool SelectMaths(SessionHandle library) override
    {
        ++selections;
        MathsSelection selection;
        if (!LoadMathsSelection(library, selection))
            return false;
        if (choose)
            selection.selected = *choose;
        SaveMathsSelection(library, selection);
        if (afterSelection)
            afterSelection();
        return true;
    }
    void CalculateMaths(SessionHandle session, const std::vector<int32_t>& pending) override
    {
        ++calculations;
        MathsEvaluator().CalculateAll(session, {}, pending);
    }
    std::string SaveDataFileAs(const std::string& title, const std::string& fileName) override
    {
        saves.push_back(title + "|" + fileName);
        if (saveAnswers.empty())
            return {};
        std::string answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }

    int selections = 0;
    int calculations = 0;
    std::optional<std::vector<uint8_t>> choose;
    std::function<void()> afterSelection;
    std::vector<std::string> saves;
    std::deque<std::string> saveAnswers;
};

TMathsItems In(const std::string& name)
{
    return TMathsItems::MakeInput(name);
}
TMathsItems Op(int code)
{
    return TMathsItems::MakeToken(uint16_t(code));
}
TMathsItems K(double value)
{
    return TMathsItems::MakeConstant(value);
}

// What a generated run holds beside speed (10 ms) and revs.
struct RunOptions
{
    int32_t runTime = RunTime;
    bool samples = true;
    bool speedInputNamedSpeed = false; // its data item then is named "Speed"
    bool secondReader = false;         // "Speed Copy" reads the same input
    bool pendingMaths = false;         // a stored maths channel "Half" = Speed / 2, pending
    int32_t count = 1000;              // samples a channel
    int32_t speedStep = 0;             // added to every speed sample
};

namespace demodamage {
struct Read;
}

class DFMgrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder =
            fs::path(qyr::tests::WatchedTempDir()) / ("logmodel_dfmgr_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "program");
        ASSERT_TRUE(LoadVelmora());
        previousViews = SetDataFileViews(&views);
        SetDataFileProgramDir((folder / "program").string());
    }
    void TearDown() override
    {
        CloseAllDataFiles();
        SetDataFileViews(previousViews);
        SetDataFileProgramDir({});
        FreeVelmora();
        fs::remove_all(folder);
    }

    // A run of speed (km/h, 10 ms) and revs; options change one thing.
    std::string WriteRun(const std::string& name, RunOptions o = {})
    {
        VlmNode logger = LoggerNode(3, o.runTime);
        std::vector<int32_t> speed, revs;
        for (int k = 0; k < o.count; ++k) {
            speed.push_back((k + o.speedStep) % 200);
            revs.push_back(1000 + 5 * (k % 1000));
        }
        const std::string speedInput = o.speedInputNamedSpeed ? "Speed" : "Speed In";
        auto samples = [&](const std::vector<int32_t>& v) {
            return o.samples ? std::optional(WordSamples(v)) : std::nullopt;
        };
        AddInput(logger, speedInput, 3, false, samples(speed));
        AddInput(logger, "RPM In", 3, false, samples(revs));
        logger.Add(LinearScaling("Speed", 1, 0));
        logger.Add(LinearScaling("RPM", 1, 0));
        logger.Add(Channel("Speed", 3, "Speed", "input:" + speedInput));
        logger.Add(Channel("RPM", 3, "RPM", "input:RPM In"));
        if (o.secondReader)
            logger.Add(Channel("Speed Copy", 3, "Speed", "input:" + speedInput));
        if (o.pendingMaths) {
            VlmNode equation = Node(130, "equation:*EQHalf");
            equation.Set(Text(1002, "*EQHalf"));
            for (auto t : {std::optional<int>(0), std::optional<int>(4), std::optional<int>()}) {
                VlmNode item = Node(110);
                item.Set(t ? U16(1055, uint16_t(*t)) : F64(1056, 2));
                equation.Add(std::move(item));
            }
            logger.Add(std::move(equation));
            VlmNode half = Node(107, "channel:Half");
            half.Set(Text(1002, "Half")).Set(U8(1086, 0));
            half.refs = {{65, "equation:*EQHalf", 1002}, {1, "channel:Speed", 1002}};
            logger.Add(std::move(half));
        }
        VlmNode root = Node(0, "root");
        root.Add(std::move(logger));
        const std::string file = (folder / name).string();
        EXPECT_TRUE(WriteVelmoraTree(root, file));
        return file;
    }
    std::string WriteLibrary(const std::string& name, const std::vector<TMaths>& rows)
    {
        SessionHandle s = -1;
        EXPECT_TRUE(BuildLibrary(rows, s));
        const std::string file = (folder / name).string();
        EXPECT_TRUE(vlm::SaveSession(file, s));
        vlm::CloseSession(s);
        return file;
    }
    // Channel names of the session's logger item, in item order.
    std::vector<std::string> Channels(SessionHandle s)
    {
        vlm::GotoRoot(s);
        DataFileKind(s);
        auto names = SetupChannelNames(s);
        return names;
    }
    bool HasData(SessionHandle s, const std::string& name)
    {
        vlm::GotoRoot(s);
        DataFileKind(s);
        const bool found = vlm::FindLocalType(135, 1002, name.c_str(), s);
        vlm::GotoRoot(s);
        DataFileKind(s);
        return found;
    }
    // The handle the next session will get: handles only grow.
    SessionHandle NextHandle()
    {
        SessionHandle probe = -1;
        vlm::NewSession(probe);
        vlm::CloseSession(probe);
        return probe + 1;
    }
    double Value(SessionHandle s, const std::string& channel, int32_t t)
    {
        TDA* tda = nullptr;
        EXPECT_TRUE(GetDataAccess(s, tda));
        const int32_t c = tda->FindChannel(channel);
        EXPECT_GE(c, 0) << channel;
        return c < 0 ? NAN : tda->GetRealValue(c, t);
    }

    bool CheckDamagedDemoRun(const std::string& file, const std::string& maths,
                             const std::vector<demodamage::Read>& sound,
                             const std::string& lostTold = {});
    std::vector<demodamage::Read> SoundDemoRun(const DemoLogPaths& demo);

    fs::path folder;
    FakeViews views;
    DataFileViews* previousViews = nullptr;
    os::MessageRecorder boxes;
};

TEST_F(DFMgrTest, AFileOpenedTwiceIsSharedAndItsMathsRunOnce)
{
    const std::string run = WriteRun("run.stf");
    const std::string library =
        WriteLibrary("lib.mth", {{"Double", {In("Speed"), Op(token::Times), K(2)}, 1, 0, 65535}});
    SessionHandle first = -1, second = -1;
    ASSERT_TRUE(OpenDataFile(run, first, library, true));
    ASSERT_TRUE(OpenDataFile(run, second, library, true));
    EXPECT_EQ(first, second);
    ASSERT_EQ(DataFileCount(), 1);
    EXPECT_EQ(DataFileTable()[0].UseCount, 2);
    EXPECT_EQ(views.calculations, 1);
    EXPECT_EQ(views.selections, 1);
    EXPECT_EQ(Channels(first), (std::vector<std::string>{"Speed", "RPM", "Double"}));
    EXPECT_DOUBLE_EQ(Value(first, "Double", 1230), 2 * (123 % 200));
    EXPECT_EQ(GetDataFileName(first), run);
    EXPECT_EQ(GetRunTime(first), RunTime); // the logger item stays the current block
    EXPECT_EQ(IndexOfSession(first), 0);
    EXPECT_EQ(SessionAtIndex(0), first);
    // The graph's view of the table answers the same.
    DataFileLookup& lookup = OpenDataFiles();
    TDA* tda = nullptr;
    ASSERT_TRUE(lookup.GetDataAccess(first, tda));
    EXPECT_NE(tda, nullptr);
    EXPECT_EQ(lookup.GetDataFileName(first), run);
    EXPECT_EQ(lookup.GetRunTime(first), RunTime);

    EXPECT_TRUE(lookup.CloseDataFile(first));
    EXPECT_EQ(DataFileCount(), 1);
    EXPECT_TRUE(CloseDataFile(first));
    EXPECT_EQ(DataFileCount(), 0);
    EXPECT_FALSE(vlm::GotoRoot(first));
    EXPECT_FALSE(CloseDataFile(first));
    EXPECT_TRUE(boxes.Texts().empty());

    // A name that differs only in letter case is another file.
    const std::string upper = (folder / "RUN.stf").string();
    fs::copy_file(run, upper);
    SessionHandle a = -1, b = -1;
    ASSERT_TRUE(OpenDataFile(run, a, "", false));
    ASSERT_TRUE(OpenDataFile(upper, b, "", false));
    EXPECT_NE(a, b);
    EXPECT_EQ(DataFileCount(), 2);
    EXPECT_EQ(IndexOfDataFile(upper), 1);
}

TEST_F(DFMgrTest, FilesThatCannotBeOpenedLeaveNothingBehind)
{
    const struct
    {
        const char* name;
        RunOptions options;
        bool write;
        const char* message;
        int helpContext;
    } cases[] = {
        {"missing.stf", {}, false, "File does not exist.", 6},
        {"nodata.stf", {RunTime, false}, true, "This file does not contain any data.", 0},
        {"zero.stf",
         {0},
         true,
         "This file has zero run time. Check record switch was activated.",
         0},
    };
    for (const auto& c : cases) {
        boxes.Clear();
        const std::string file = c.write ? WriteRun(c.name, c.options) : (folder / c.name).string();
        const SessionHandle next = NextHandle();
        SessionHandle session = -1;
        EXPECT_FALSE(OpenDataFile(file, session, "", true)) << c.name;
        EXPECT_EQ(DataFileCount(), 0) << c.name;
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.name;
        EXPECT_EQ(boxes.Boxes()[0].text, c.write ? c.message + ("\n" + file) : c.message);
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
        EXPECT_EQ(boxes.Boxes()[0].helpContext, c.helpContext);
        EXPECT_FALSE(vlm::GotoRoot(next)) << c.name << ": the session was left open";
    }
    // Not a structured file at all: the file and the library's text, help context 8.
    boxes.Clear();
    const std::string junk = (folder / "junk.stf").string();
    std::FILE* f = std::fopen(junk.c_str(), "w");
    std::fputs("not a file of ours", f);
    std::fclose(f);
    SessionHandle session = -1;
    EXPECT_FALSE(OpenDataFile(junk, session, "", true));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].helpContext, 8);
    EXPECT_TRUE(badfiles::NamesFileAndReason(boxes.Boxes()[0].text, junk));
}

// Each bad file is named with the reason in one box; the file open before stays open and
// nothing of the bad one is kept.
TEST_F(DFMgrTest, ABadFileIsNamedWithTheReason)
{
    const std::string run = WriteRun("run.stf");
    SessionHandle good = -1;
    ASSERT_TRUE(OpenDataFile(run, good, "", false));
    std::ifstream in(run, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto& bad : badfiles::MakeBadFiles(folder / "bad", "run", ".stf", bytes)) {
        SCOPED_TRACE(bad.what);
        boxes.Clear();
        SessionHandle session = -1;
        EXPECT_FALSE(OpenDataFile(bad.path, session, "", true));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_TRUE(badfiles::NamesFileAndReason(boxes.Boxes()[0].text, bad.path));
        EXPECT_EQ(DataFileCount(), 1);
        EXPECT_EQ(IndexOfDataFile(run), 0);
    }
}

// Times are signed 32-bit milliseconds: a stored count past them is named with its value,
// under the open road's own text, not taken for a run that never started.
TEST_F(DFMgrTest, ARunTimePastTheLongestRunIsNamedWithItsValue)
{
    const std::string file = WriteRun("huge.stf", {int32_t(0xFFFFFFF0u)});
    SessionHandle session = -1;
    EXPECT_FALSE(OpenDataFile(file, session, "", false));
    EXPECT_EQ(DataFileCount(), 0);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  "The run time of this file is too long to read.\n" + file +
                  ": the run time 4294967280 ms is longer than the longest run, 2147483647 ms"});
}

// A channel whose samples the file describes wrongly is left out of the open file and named,
// with the file and the fault, in one box; the other channels open as they are. A sample size
// other than 0 or 1 over real 1-byte samples (a logger's sensor type) is no fault.
TEST_F(DFMgrTest, DamagedChannelsAreLeftOutAndNamed)
{
    const struct
    {
        const char* name;
        const char* label;
        std::optional<VlmValue> value;
        size_t keepBytes; // of the node's data, when not 0
        const char* channel;
        std::string fault; // empty: nothing is refused
    } cases[] = {
        {"size7.stf", "rate:RPM In", U8(1010, 7), 0, "Engine Speed",
         "sample size 7 reads its 48000 bytes as 1-byte samples, but they are the 24000 2-byte "
         "samples of the 240000 ms run"},
        {"rate255.stf", "rate:RPM In", U8(1050, 255), 0, "Engine Speed",
         "rate code 255 is not one of the rates 0 to 16"},
        {"rate17.stf", "rate:Yaw In", U8(1050, 17), 0, "Yaw Rate",
         "rate code 17 is not one of the rates 0 to 16"},
        {"short.stf", "data:RPM In", std::nullopt, 24000, "Engine Speed",
         "its 12000 samples at 10 ms end at 120000 ms, before the 240000 ms run does"},
        {"short8.stf", "data:Water In", std::nullopt, 120, "Water Temp",
         "its 120 samples at 1000 ms end at 120000 ms, before the 240000 ms run does"},
        {"sensor7.stf", "rate:TPS In", U8(1010, 7), 0, "Throttle", ""},
    };
    VlmNode demo = DemoRunTree();
    SessionHandle whole = -1;
    const std::string demoFile = (folder / "demo.stf").string();
    ASSERT_TRUE(WriteVelmoraTree(demo, demoFile));
    ASSERT_TRUE(OpenDataFile(demoFile, whole, "", false));
    ASSERT_TRUE(boxes.Texts().empty());
    TDA* complete = nullptr;
    ASSERT_TRUE(GetDataAccess(whole, complete));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        VlmNode root = DemoRunTree();
        VlmNode* node = FindNode(root, c.label);
        ASSERT_TRUE(node);
        if (c.value)
            node->Set(*c.value);
        if (c.keepBytes)
            node->data->resize(c.keepBytes);
        const std::string file = (folder / c.name).string();
        ASSERT_TRUE(WriteVelmoraTree(root, file));
        SessionHandle session = -1;
        ASSERT_TRUE(OpenDataFile(file, session, "", false));
        TDA* tda = nullptr;
        ASSERT_TRUE(GetDataAccess(session, tda));
        if (c.fault.empty()) {
            EXPECT_TRUE(boxes.Texts().empty());
            EXPECT_EQ(tda->ChannelCount, complete->ChannelCount);
            const int32_t kept = tda->FindChannel(c.channel);
            ASSERT_GE(kept, 0);
            EXPECT_EQ(tda->GetRealValue(kept, 60000),
                      complete->GetRealValue(complete->FindChannel(c.channel), 60000));
        } else {
            EXPECT_EQ(boxes.Texts(),
                      std::vector<std::string>{
                          "Some channels of this file cannot be read and are left out.\n" + file +
                          ": channel \"" + c.channel + "\": " + c.fault});
            EXPECT_EQ(tda->FindChannel(c.channel), -1);
            EXPECT_EQ(tda->ChannelCount, complete->ChannelCount - 1);
            EXPECT_GE(tda->FindChannel("Lateral G"), 0);
        }
        CloseDataFile(session);
    }
}

// Damage that left a channel flat at zero, or was named by its symptom, is named by its cause
// with the file, as a block that ends early is, and so is a channel whose links lead nowhere; a
// run whose every block is empty holds no data, nor does one whose recorded channels are all
// left out, whatever maths could be made of them.
TEST_F(DFMgrTest, DamagedRunsAreNamedByTheCause)
{
    const std::string noGroup = " to give the size and rate of its input's samples";
    // A whole demo block read against a run of 1 ms.
    const auto late = [](const char* channel, int samples, int period) {
        return "\"" + std::string(channel) + "\": its " + std::to_string(samples) + " samples at " +
               std::to_string(period) + " ms end at 240000 ms, long after the 1 ms run does";
    };
    const struct
    {
        const char* name;
        std::function<void(VlmNode&)> damage;
        std::vector<std::string> faults; // "channel: why"
        bool opens = true;
    } cases[] = {
        {"rate15.stf",
         [](VlmNode& r) { FindNode(r, "rate:RPM In")->Set(U8(1050, 15)); },
         {"\"Engine Speed\": its 24000 samples at 120000 ms end at 2880000000 ms, long after "
          "the 240000 ms run does"}},
        {"norate.stf",
         [](VlmNode& r) { RemoveNode(r, "rate:RPM In"); },
         {"\"Engine Speed\": no rate group is named \"RPM In\"" + noGroup}},
        {"noname.stf",
         [](VlmNode& r) { FindNode(r, "rate:RPM In")->Set(Text(1002, "")); },
         {"\"Engine Speed\": no rate group is named \"RPM In\"" + noGroup +
          " (a rate group has no name)"}},
        {"twice.stf",
         [](VlmNode& r) { FindNode(r, "rate:TPS In")->Set(Text(1002, "RPM In")); },
         {"\"Engine Speed\": 2 rate groups are named \"RPM In\", giving different sizes or rates "
          "of its samples",
          "\"Throttle\": no rate group is named \"TPS In\"" + noGroup}},
        {"empty.stf",
         [](VlmNode& r) { FindNode(r, "data:RPM In")->data.emplace(); },
         {"\"Engine Speed\": its sample block \"RPM In\" is empty"}},
        {"nodata.stf",
         [](VlmNode& r) { RemoveNode(r, "data:RPM In"); },
         {"\"Engine Speed\": no sample block is named \"RPM In\""}},
        {"renamed.stf",
         [](VlmNode& r) { FindNode(r, "data:RPM In")->Set(Text(1002, "RPM")); },
         {"\"Engine Speed\": no sample block is named \"RPM In\""}},
        {"nolink.stf",
         [](VlmNode& r) { FindNode(r, "channel:Engine Speed")->DropRef(1); },
         {"\"Engine Speed\": it has no link to its input"}},
        {"noscaling.stf",
         [](VlmNode& r) { FindNode(r, "channel:Engine Speed")->DropRef(65); },
         {"\"Engine Speed\": it has no link to its scaling"}},
        // Every recorded channel left out: the maths are not made of them.
        {"1ms.stf",
         [](VlmNode& r) { FindNode(r, "logger")->Set(I32(1018, 1)); },
         {late("Engine Speed", 24000, 10), late("Throttle", 12000, 20), late("Lateral G", 4800, 50),
          late("Water Temp", 240, 1000), late("Gear", 2400, 100),
          late("Manifold Pressure", 12000, 20), late("Boost", 12000, 20),
          late("Distance", 4800, 50), late("Yaw Rate", 4800, 50)},
         false},
        {"allempty.stf",
         [](VlmNode& r) {
             for (const char* input : {"RPM In", "TPS In", "LatG In", "Water In", "Gear In",
                                       "MAP In", "Dist In", "Yaw In"})
                 FindNode(r, std::string("data:") + input)->data.emplace();
         },
         {"\"Engine Speed\": its sample block \"RPM In\" is empty",
          "\"Throttle\": its sample block \"TPS In\" is empty",
          "\"Lateral G\": its sample block \"LatG In\" is empty",
          "\"Water Temp\": its sample block \"Water In\" is empty",
          "\"Gear\": its sample block \"Gear In\" is empty",
          "\"Manifold Pressure\": its sample block \"MAP In\" is empty",
          "\"Boost\": its sample block \"MAP In\" is empty",
          "\"Distance\": its sample block \"Dist In\" is empty",
          "\"Yaw Rate\": its sample block \"Yaw In\" is empty"},
         false},
    };
    const int32_t demoChannels = 10; // the nine logged ones and Speed
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        VlmNode root = DemoRunTree();
        c.damage(root);
        const std::string file = (folder / c.name).string();
        ASSERT_TRUE(WriteVelmoraTree(root, file));
        const SessionHandle next = NextHandle();
        SessionHandle session = -1;
        EXPECT_EQ(OpenDataFile(file, session, "", false), c.opens);
        std::string text = c.opens ? "Some channels of this file cannot be read and are left out."
                                   : "This file does not contain any data.";
        for (const std::string& fault : c.faults)
            text += "\n" + file + ": channel " + fault;
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{text});
        if (!c.opens) {
            EXPECT_EQ(DataFileCount(), 0);
            EXPECT_FALSE(vlm::GotoRoot(next)) << "the session was left open";
            continue;
        }
        TDA* tda = nullptr;
        ASSERT_TRUE(GetDataAccess(session, tda));
        EXPECT_EQ(tda->FindChannel("Engine Speed"), -1);
        // Speed is calculated from the distance, which is whole.
        EXPECT_EQ(tda->ChannelCount, demoChannels - int32_t(c.faults.size()));
        CloseDataFile(session);
    }
}

// What every writer makes opens without a word: the demo runs with their maths, a PC log,
// an imported table, a run with a stored maths result, the shape of a converted internal log,
// abstracts of the demo whole and cut to a zoom (the cut rounded out to the run's slowest
// period).
TEST_F(DFMgrTest, SoundRunsOpenWithoutAWord)
{
    DemoLogPaths demo;
    ASSERT_TRUE(WriteDemoLogFiles((folder / "demo").string(), demo));
    WriteLibrary("program/QyrFilter.mth",
                 {{"Throttle_F", {Op(token::Filter), K(5), In("Throttle")}, 1, 0, 65535}});
    std::vector<std::pair<std::string, std::string>> files = {{"demo run", demo.run},
                                                              {"second demo run", demo.run2}};
    const std::string pcLog = (folder / "pc log.stf").string();
    ASSERT_TRUE(WritePcLogSample(pcLog));
    files.emplace_back("PC log", pcLog);
    CsvImport csv;
    csv.SetText(DemoImportText());
    SessionHandle imported = -1;
    CsvImportOptions floats;
    floats.kind = ImportKind::Float;
    ASSERT_TRUE(csv.Parse(floats) && csv.Resample() && csv.Build(imported)) << csv.Error();
    const std::string table = (folder / "imported.stf").string();
    ASSERT_TRUE(vlm::SaveSession(table, imported));
    vlm::CloseSession(imported);
    files.emplace_back("imported table", table);
    TestLogContents stored;
    stored.runTime = 1000;
    TestChannel result;
    result.name = "Stored";
    result.rateIndex = 5;
    result.scaling = TestChannel::Scaling::Maths;
    result.values.assign(22, 1.5);
    stored.channels.push_back(result);
    TestChannel logged;
    logged.name = "Logged";
    logged.raw.assign(101, 3);
    stored.channels.push_back(logged);
    const std::string maths = (folder / "stored maths.stf").string();
    ASSERT_TRUE(WriteTestLog(maths, stored));
    files.emplace_back("stored maths result", maths);
    // The internal log's conversion: its 41 ms blocks resampled at 20 ms, one sample short of
    // the whole dump, under a run time short of it by the slow channels' 200 ms.
    for (const int blocks : {2, 40}) {
        const int32_t dumped = 8 * 10 * (4100 * (blocks - 1) / 1000);
        TestLogContents converted;
        converted.runTime = dumped - 200;
        for (const char* name : {"Fast", "Slow"}) {
            TestChannel channel;
            channel.name = name;
            channel.rateIndex = 4;
            channel.eightBit = true;
            channel.raw.assign(size_t(dumped / 20 - 1), 5);
            converted.channels.push_back(channel);
        }
        const std::string file =
            (folder / ("internal log " + std::to_string(blocks) + ".stf")).string();
        ASSERT_TRUE(WriteTestLog(file, converted));
        files.emplace_back("internal log of " + std::to_string(blocks) + " blocks", file);
    }

    // Abstracts of the demo as opened, its maths calculated.
    SessionHandle source = -1;
    ASSERT_TRUE(OpenDataFile(demo.run, source, demo.maths, true));
    const struct
    {
        const char* what;
        bool zoom;
        int32_t start, end;
    } cuts[] = {{"whole", false, 0, 0}, {"1 ms", true, 1001, 1002}, {"a lap", true, 60123, 121456}};
    for (const auto& cut : cuts) {
        AbstractRequest request;
        request.channels = {"Engine Speed", "Water Temp", "Speed", "Throttle Load"};
        request.zoom = cut.zoom;
        request.zoomStart = cut.start;
        request.zoomEnd = cut.end;
        std::string error;
        const std::string file = (folder / (std::string("abstract ") + cut.what + ".stf")).string();
        ASSERT_TRUE(WriteAbstract(source, file, request, error)) << error;
        files.emplace_back(std::string("abstract ") + cut.what, file);
    }
    ASSERT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];

    for (const auto& [what, file] : files) {
        SCOPED_TRACE(what);
        SessionHandle session = -1;
        ASSERT_TRUE(OpenDataFile(file, session, demo.maths, true));
        TDA* tda = nullptr;
        ASSERT_TRUE(GetDataAccess(session, tda));
        EXPECT_TRUE(tda->RefusedChannels.empty()) << tda->RefusedChannels[0];
        EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
        EXPECT_GE(tda->ChannelCount, 2);
        CloseDataFile(session);
    }
}

// A maths channel of the distance reads it as repaired, the same when calculated as the file
// opens as when recalculated later: the demo's Speed (its rate of change x 3.6) never goes
// below zero where the wheel sensor slipped.
TEST_F(DFMgrTest, AMathsChannelOfTheDistanceReadsItRepaired)
{
    const std::string file = (folder / "demo.stf").string();
    ASSERT_TRUE(WriteVelmoraTree(DemoRunTree(), file));
    SessionHandle s = -1;
    ASSERT_TRUE(OpenDataFile(file, s, "", false));
    TDA* tda = nullptr;
    ASSERT_TRUE(GetDataAccess(s, tda));
    const auto speeds = [&] {
        const int32_t speed = tda->FindChannel("Speed");
        EXPECT_GE(speed, 0);
        std::vector<double> values;
        for (int32_t t = 0; t <= DemoRunTime; t += tda->GetRatePeriod(speed))
            values.push_back(tda->GetRealValue(speed, t));
        return values;
    };
    const std::vector<double> onOpen = speeds();
    ASSERT_EQ(onOpen.size(), size_t(DemoRunTime / 50 + 1));
    EXPECT_GE(*std::min_element(onOpen.begin(), onOpen.end()), 0);
    EXPECT_GE(tda->GetMinimum(tda->FindChannel("Speed")), 0);
    // The distance itself never goes back.
    const int32_t distance = tda->GetDistanceChannel();
    ASSERT_EQ(distance, tda->FindChannel("Distance"));
    for (int32_t t = 50; t <= DemoRunTime; t += 50)
        ASSERT_GE(tda->GetRealValue(distance, t), tda->GetRealValue(distance, t - 50)) << t;

    // Maths > Recalculate, as the graph window does it.
    std::vector<int32_t> calculated, pending;
    ASSERT_TRUE(tda->GetMathsChannels(calculated, pending));
    ASSERT_EQ(calculated.size(), 1u);
    MathsEvaluator().CalculateAll(s, calculated, {});
    ASSERT_TRUE(tda->BuildConversionTables());
    tda->FixDistanceChannel();
    EXPECT_EQ(speeds(), onOpen);
    EXPECT_TRUE(boxes.Texts().empty());
}

// The repair of the run's distance writes into the session, and a save keeps it; it reaches only
// the run's distance. Where another channel is named "Distance" too (one before the distance or
// after it renamed so), which is the distance cannot be told: both are named as the file opens,
// nothing is taken as the distance and no channel's samples are rewritten, so a save
// writes every sample as it was read. A name that differs in case is no second distance.
TEST_F(DFMgrTest, ADistanceRepairTouchesOnlyTheRunsOwnDistance)
{
    const struct
    {
        const char* what;
        const char* renamed; // the label of the channel given the name
        const char* name;
        bool shared;
    } cases[] = {
        {"a channel before the distance named so", "channel:Lateral G", "Distance", true},
        {"a channel after the distance named so", "channel:Yaw Rate", "Distance", true},
        {"the demo run as written", nullptr, "", false},
        {"a channel named so in lower case", "channel:Lateral G", "distance", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.Clear();
        VlmNode tree = DemoRunTree();
        if (c.renamed) {
            VlmNode* channel = FindNode(tree, c.renamed);
            ASSERT_TRUE(channel);
            channel->Set(Text(dataitems::Name, c.name));
        }
        const std::string file = (folder / "named.stf").string();
        const std::string copy = (folder / "saved.stf").string();
        fs::remove(file);
        fs::remove(copy);
        ASSERT_TRUE(WriteVelmoraTree(tree, file));
        const LogFileContents written = ReadLogFile(file);
        ASSERT_TRUE(written.ok) << written.error;

        SessionHandle s = -1;
        ASSERT_TRUE(OpenDataFile(file, s, "", false));
        TDA* tda = nullptr;
        ASSERT_TRUE(GetDataAccess(s, tda));
        if (c.shared) {
            // Both channels of the name are left out and named, in the one box of the opening.
            EXPECT_EQ(tda->GetDistanceChannel(), -1);
            ASSERT_EQ(boxes.Texts().size(), 1u);
            EXPECT_NE(boxes.Texts()[0].find("channel \"Distance\": 2 channels have this name"),
                      std::string::npos)
                << boxes.Texts()[0];
        } else {
            EXPECT_EQ(tda->GetDistanceChannel(), tda->FindChannel("Distance"));
            EXPECT_GE(tda->GetDistanceChannel(), 0);
            EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
        }
        // Maths > Recalculate, as the graph window does it, repairs no more.
        std::vector<int32_t> calculated, pending;
        ASSERT_TRUE(tda->GetMathsChannels(calculated, pending));
        MathsEvaluator().CalculateAll(s, calculated, pending);
        ASSERT_TRUE(tda->BuildConversionTables());
        tda->FixDistanceChannel();
        EXPECT_EQ(tda->GetDistanceChannel() >= 0, !c.shared);

        // File > Save As writes the session: the other channels' samples as written, the
        // distance's repaired only where it is the run's own.
        ASSERT_TRUE(vlm::SaveSession(copy, s));
        CloseDataFile(s);
        const LogFileContents saved = ReadLogFile(copy);
        ASSERT_TRUE(saved.ok) << saved.error;
        for (const char* input : {"LatG In", "Yaw In", "RPM In", "Dist In"}) {
            SCOPED_TRACE(input);
            ASSERT_TRUE(written.Source(input) && saved.Source(input));
            const bool repaired = !c.shared && std::string(input) == "Dist In";
            EXPECT_EQ(saved.Source(input)->bytes == written.Source(input)->bytes, !repaired);
        }
    }
}

// A maths channel whose input the open leaves out is never calculated on it: not as the file
// opens, not by Maths > Recalculate, so no save writes a result of it. Each form leaves the
// demo's distance out another way.
TEST_F(DFMgrTest, MathsOfALeftOutInputAreNeitherCalculatedNorSaved)
{
    const struct
    {
        const char* what;
        const char* label; // the node changed
        VlmValue value;
    } cases[] = {
        {"two channels of one name", "channel:Lateral G", Text(dataitems::Name, "Distance")},
        {"a rate its block ends before", "rate:Dist In", U8(dataitems::Rate, 6)},
        {"a sample size that halves its samples", "rate:Dist In", U8(dataitems::ByteSelect, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.Clear();
        VlmNode tree = DemoRunTree();
        VlmNode* node = FindNode(tree, c.label);
        ASSERT_TRUE(node);
        node->Set(c.value);
        const std::string file = (folder / "left.stf").string();
        const std::string copy = (folder / "saved.stf").string();
        fs::remove(copy);
        ASSERT_TRUE(WriteVelmoraTree(tree, file));

        SessionHandle s = -1;
        ASSERT_TRUE(OpenDataFile(file, s, "", false));
        TDA* tda = nullptr;
        ASSERT_TRUE(GetDataAccess(s, tda));
        EXPECT_LT(tda->FindChannel("Speed"), 0);
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_NE(boxes.Texts()[0].find("channel \"Speed\": its input \"Distance\" is left out"),
                  std::string::npos)
            << boxes.Texts()[0];
        EXPECT_FALSE(HasData(s, "Speed"));
        // Maths > Recalculate, as the graph window does it.
        std::vector<int32_t> calculated, pending;
        tda->GetMathsChannels(calculated, pending);
        MathsEvaluator().CalculateAll(s, calculated, pending);
        EXPECT_FALSE(HasData(s, "Speed"));
        tda->BuildConversionTables();
        EXPECT_LT(tda->FindChannel("Speed"), 0);
        // File > Save As writes the session: Speed as it was, not calculated.
        ASSERT_TRUE(vlm::SaveSession(copy, s));
        CloseDataFile(s);
        SessionHandle saved = -1;
        ASSERT_TRUE(vlm::OpenSession(copy, saved));
        EXPECT_FALSE(HasData(saved, "Speed"));
        vlm::CloseSession(saved);
    }
}

// A log that records one parameter in two of its channels (an internal-log setup may) holds
// two channels, scalings, rate groups and sample blocks of one name, the copies alike: it opens
// whole and without a word, the parameter once. Copies that differ in what they read are named.
TEST_F(DFMgrTest, AParameterRecordedTwiceOpensOnceAndQuietly)
{
    const struct
    {
        const char* what;
        double secondGain;
        int32_t secondStep; // added to the second block's samples
        uint8_t secondRate;
        const char* said; // empty: no box
        int copies = 2;   // a third copy is alike the first
    } cases[] = {
        {"copies alike", 0.5, 0, 3, ""},
        {"samples that differ", 0.5, 1, 3,
         "channel \"Engine Speed\": 2 channels have this name; it reads \"Engine Speed\" "
         "through the scaling \"Engine Speed\"; 2 sample blocks are named \"Engine Speed\""},
        {"scalings that differ", 0.25, 0, 3,
         "channel \"Engine Speed\": 2 channels have this name; it reads \"Engine Speed\" "
         "through the scaling \"Engine Speed\"; 2 scalings are named \"Engine Speed\""},
        {"rates that differ", 0.5, 0, 4, "channel \"Engine Speed\": 2 channels have this name"},
        // Every block or scaling of the name is counted, the two alike too.
        {"samples that differ, three copies", 0.5, 1, 3,
         "channel \"Engine Speed\": 3 channels have this name; it reads \"Engine Speed\" "
         "through the scaling \"Engine Speed\"; 3 sample blocks are named \"Engine Speed\", not "
         "all "
         "alike",
         3},
        {"scalings that differ, three copies", 0.25, 0, 3,
         "channel \"Engine Speed\": 3 channels have this name; it reads \"Engine Speed\" "
         "through the scaling \"Engine Speed\"; 3 scalings are named \"Engine Speed\", not all "
         "alike",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.Clear();
        VlmNode logger = LoggerNode(3, RunTime);
        std::vector<int32_t> revs, speed;
        for (int k = 0; k < 1000; ++k) {
            revs.push_back(1000 + 5 * k);
            speed.push_back(k % 200);
        }
        // As the internal-log download writes a log: per logged channel its source, rate group
        // and samples, then its scaling and channel, each named after the parameter.
        for (int copy = 0; copy < c.copies; ++copy) {
            std::vector<int32_t> samples = revs;
            for (int32_t& v : samples)
                v += copy == 1 ? c.secondStep : 0;
            AddInput(logger, "Engine Speed", copy == 1 ? c.secondRate : 3, false,
                     WordSamples(samples));
            logger.Add(LinearScaling("Engine Speed", copy == 1 ? c.secondGain : 0.5, 0));
            logger.Add(Channel("Engine Speed", copy == 1 ? c.secondRate : 3, "Engine Speed",
                               "input:Engine Speed"));
        }
        AddInput(logger, "Speed", 3, false, WordSamples(speed));
        logger.Add(LinearScaling("Speed", 1, 0));
        logger.Add(Channel("Speed", 3, "Speed", "input:Speed"));
        VlmNode root = Node(0, "root");
        root.Add(std::move(logger));
        const std::string file = (folder / "twice.stf").string();
        ASSERT_TRUE(WriteVelmoraTree(root, file));

        SessionHandle s = -1;
        ASSERT_TRUE(OpenDataFile(file, s, "", false));
        TDA* tda = nullptr;
        ASSERT_TRUE(GetDataAccess(s, tda));
        if (*c.said == '\0') {
            EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
            ASSERT_EQ(tda->ChannelCount, 2);
            const int32_t engine = tda->FindChannel("Engine Speed");
            ASSERT_GE(engine, 0);
            EXPECT_EQ(tda->GetRealValue(engine, 5000), 0.5 * (1000 + 5 * 500));
        } else {
            ASSERT_EQ(boxes.Texts().size(), 1u);
            EXPECT_NE(boxes.Texts()[0].find(file + ": " + c.said), std::string::npos)
                << boxes.Texts()[0];
            EXPECT_EQ(tda->ChannelCount, 1);
        }
        CloseDataFile(s);
    }
}

// A run whose distance chain (input, rate group, samples, scaling, channel) is written twice,
// the copies byte for byte alike: the distance repair keeps the copies alike, so the open reads
// Distance and the Speed made of it without a word, and a save writes both blocks repaired
// alike, so the saved file opens the same way again.
TEST_F(DFMgrTest, ADistanceRecordedTwiceAlikeOpensWholeAndSavesItsCopiesAlike)
{
    VlmNode tree = DemoRunTree();
    VlmNode* logger = FindNode(tree, "logger");
    ASSERT_TRUE(logger);
    for (const char* label : {"input:Dist In", "rate:Dist In", "data:Dist In", "scaling:Distance",
                              "channel:Distance"}) {
        const VlmNode* node = FindNode(tree, label);
        ASSERT_TRUE(node) << label;
        VlmNode copy = *node;
        copy.label += " copy";
        for (VlmRef& ref : copy.refs)
            ref.target += " copy";
        logger->Add(std::move(copy));
    }
    // The blocks of one name in the saved file, in their order.
    const auto blocks = [](const std::string& file) {
        std::vector<std::string> found;
        SessionHandle f = -1;
        if (!vlm::OpenSession(file, f))
            return found;
        vlm::GotoRoot(f);
        DataFileKind(f);
        const uint16_t count = vlm::GetItemCount(dataitems::Data, f);
        for (uint16_t k = 0; k < count; ++k) {
            vlm::GotoRoot(f);
            DataFileKind(f);
            std::string name;
            int32_t size = 0;
            if (!vlm::OpenItem(dataitems::Data, k, f) || !vlm::GetText(1002, name, f) ||
                name != "Dist In" || !vlm::GetValSize(dataitems::Blob, size, f))
                continue;
            std::string bytes(size_t(size), '\0');
            vlm::GetValue(dataitems::Blob, bytes.data(), f);
            found.push_back(bytes);
        }
        vlm::CloseSession(f);
        return found;
    };
    const std::string file = (folder / "twice.stf").string();
    ASSERT_TRUE(WriteVelmoraTree(tree, file));
    const std::vector<std::string> written = blocks(file);
    ASSERT_EQ(written.size(), 2u);
    ASSERT_EQ(written[0], written[1]);

    const std::string saved = (folder / "saved.stf").string();
    for (const std::string& open : {file, saved}) {
        SCOPED_TRACE(open);
        boxes.Clear();
        SessionHandle s = -1;
        ASSERT_TRUE(OpenDataFile(open, s, "", false));
        TDA* tda = nullptr;
        ASSERT_TRUE(GetDataAccess(s, tda));
        EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
        EXPECT_TRUE(tda->RefusedChannels.empty());
        const int32_t distance = tda->FindChannel("Distance");
        ASSERT_GE(distance, 0);
        EXPECT_EQ(tda->GetDistanceChannel(), distance);
        EXPECT_GE(tda->FindChannel("Speed"), 0);
        // Repaired: the run's distance never falls.
        double last = 0;
        for (int32_t t = 0; t <= DemoRunTime; t += 50) {
            const double d = tda->GetRealValue(distance, t);
            EXPECT_GE(d, last) << t;
            last = std::max(last, d);
        }
        if (open == file) {
            // Maths > Recalculate reads the channels again and repairs the distance again
            // before the save.
            ASSERT_TRUE(tda->BuildConversionTables());
            tda->FixDistanceChannel();
            EXPECT_TRUE(tda->RefusedChannels.empty());
            EXPECT_EQ(tda->GetDistanceChannel(), tda->FindChannel("Distance"));
            ASSERT_TRUE(vlm::SaveSession(saved, s));
        }
        CloseDataFile(s);
    }
    const std::vector<std::string> copies = blocks(saved);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0], copies[1]);
    EXPECT_NE(copies[0], written[0]); // the repair is saved, in both
}

// Lap markers past the end of the run (a time past it, or one the clock counts back from its
// end) make no lap and are named as the file opens; the rest make their laps as before.
TEST_F(DFMgrTest, LapMarkersPastTheRunsEndAreNamedAndMakeNoLap)
{
    const std::string sound = (folder / "sound.stf").string();
    ASSERT_TRUE(WriteVelmoraTree(DemoRunTree(), sound));
    SessionHandle s = -1;
    ASSERT_TRUE(OpenDataFile(sound, s, "", false));
    TDA* tda = nullptr;
    ASSERT_TRUE(GetDataAccess(s, tda));
    int32_t beacon = -1;
    const int32_t soundLaps = tda->BuildLapList(beacon);
    ASSERT_GE(soundLaps, 2);
    ASSERT_TRUE(boxes.Texts().empty());
    CloseDataFile(s);

    for (const int64_t time : {int64_t(300000), int64_t(1) << 31, (int64_t(1) << 32) - 1}) {
        SCOPED_TRACE(time);
        boxes.Clear();
        VlmNode tree = DemoRunTree();
        VlmNode* marker = FindNode(tree, "marker:1");
        ASSERT_TRUE(marker);
        marker->Set(I32(dataitems::Time, int32_t(uint32_t(time))));
        const std::string file = (folder / "marked.stf").string();
        ASSERT_TRUE(WriteVelmoraTree(tree, file));
        ASSERT_TRUE(OpenDataFile(file, s, "", false));
        ASSERT_TRUE(GetDataAccess(s, tda));
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_NE(boxes.Texts()[0].find(file + ": lap marker "), std::string::npos)
            << boxes.Texts()[0];
        EXPECT_NE(boxes.Texts()[0].find(" at " + std::to_string(time) +
                                        " ms lies past the end of the 240000 ms run"),
                  std::string::npos)
            << boxes.Texts()[0];
        beacon = -1;
        const int32_t laps = tda->BuildLapList(beacon);
        EXPECT_GE(laps, 1);
        for (const TLT& lap : tda->Laps) {
            EXPECT_GE(lap.StartTime, 0);
            EXPECT_LE(lap.EndTime, DemoRunTime);
            EXPECT_GT(lap.LapTime, 0);
        }
        CloseDataFile(s);
    }
}

TEST_F(DFMgrTest, LibrariesAndTheFilterTableApplyAsAsked)
{
    // Channels without any equation: nothing is applied, not even the channels.
    SessionHandle lib = -1;
    ASSERT_TRUE(vlm::NewSession(lib));
    vlm::InsertItemBlocks(107, 1, lib);
    vlm::OpenItem(107, 0, lib);
    vlm::PutText(1002, "Orphan", lib);
    const std::string orphans = (folder / "orphans.mth").string();
    ASSERT_TRUE(vlm::SaveSession(orphans, lib));
    vlm::CloseSession(lib);
    SessionHandle s = -1;
    ASSERT_TRUE(OpenDataFile(WriteRun("a.stf"), s, orphans, true));
    EXPECT_EQ(Channels(s), (std::vector<std::string>{"Speed", "RPM"}));
    EXPECT_EQ(views.selections, 0);

    // "Calculate On Open" off: the user's library is not applied, the filter table is (without
    // the selection), and a maths channel stored pending is calculated.
    const std::string library =
        WriteLibrary("lib.mth", {{"Double", {In("Speed"), Op(token::Times), K(2)}, 1, 0, 65535}});
    WriteLibrary("program/QyrFilter.mth",
                 {{"Speed_F", {Op(token::Filter), K(5), In("Speed")}, 1, 0, 65535}});
    SessionHandle t = -1;
    RunOptions pending;
    pending.pendingMaths = true;
    ASSERT_TRUE(OpenDataFile(WriteRun("b.stf", pending), t, library, false));
    EXPECT_EQ(Channels(t), (std::vector<std::string>{"Speed", "RPM", "Half", "Speed_F"}));
    EXPECT_EQ(views.selections, 0);
    EXPECT_DOUBLE_EQ(Value(t, "Half", 1000), 50);
    // An 11-point average: samples 95..105 of a ramp average to 100.
    EXPECT_DOUBLE_EQ(Value(t, "Speed_F", 1000), 100);
    double sum = 0;
    for (int k = -5; k <= 5; ++k)
        sum += (150 + k) % 200;
    EXPECT_DOUBLE_EQ(Value(t, "Speed_F", 1500), sum / 11);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(DFMgrTest, ALibraryAppliedAgainLeavesTheRunReadable)
{
    // Maths > Recalculate applies the library over the channels it made on open: their items
    // are replaced, and the samples read from the old ones must not count as the file changed.
    const std::string library =
        WriteLibrary("lib.mth", {{"Double", {In("Speed"), Op(token::Times), K(2)}, 1, 0, 65535}});
    SessionHandle s = -1;
    ASSERT_TRUE(OpenDataFile(WriteRun("again.stf"), s, library, true));
    EXPECT_DOUBLE_EQ(Value(s, "Double", 1000), 200);
    TDA* tda = nullptr;
    ASSERT_TRUE(GetDataAccess(s, tda));
    ApplyMathsLibrary(*tda, s, library, false);
    CalculateMaths(*tda, s);
    std::string why;
    EXPECT_TRUE(tda->CheckSamples(&why)) << why;
    // Calculated again in place, as the evaluator does while its window paints the graph.
    ASSERT_TRUE(tda->BuildConversionTables());
    EXPECT_DOUBLE_EQ(Value(s, "Double", 1000), 200);
    std::vector<int32_t> calculated, pending;
    ASSERT_TRUE(tda->GetMathsChannels(calculated, pending));
    MathsEvaluator().CalculateAll(s, calculated, {});
    EXPECT_TRUE(tda->CheckSamples(&why)) << why;
    ASSERT_TRUE(tda->BuildConversionTables());
    EXPECT_DOUBLE_EQ(Value(s, "Double", 1000), 200);
    EXPECT_DOUBLE_EQ(Value(s, "Speed", 1000), 100);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(DFMgrTest, ALibraryChannelOverALoggedOneAsksFirst)
{
    const std::string library =
        WriteLibrary("lib.mth", {{"Speed", {In("RPM"), Op(token::Divide), K(100)}, 1, 0, 65535}});
    const std::string question =
        "Speed already exists as a data channel. Replace with maths channel?";
    RunOptions sameName;
    sameName.speedInputNamedSpeed = true;
    {
        boxes.Answer(MsgAnswer::No);
        SessionHandle s = -1;
        ASSERT_TRUE(OpenDataFile(WriteRun("no.stf", sameName), s, library, true));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
        EXPECT_EQ(Channels(s), (std::vector<std::string>{"Speed", "RPM"}));
        EXPECT_DOUBLE_EQ(Value(s, "Speed", 1230), 123);
    }
    {
        // Yes: the logged channel and its same-named samples go; the maths result is read.
        boxes.Clear();
        boxes.Answer(MsgAnswer::Yes);
        SessionHandle s = -1;
        ASSERT_TRUE(OpenDataFile(WriteRun("yes.stf", sameName), s, library, true));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
        EXPECT_EQ(Channels(s), (std::vector<std::string>{"RPM", "Speed"}));
        EXPECT_DOUBLE_EQ(Value(s, "Speed", 1230), (1000 + 5 * 123) / 100.0);
    }
    {
        // Another channel still reads those samples: kept, and the library channel skipped.
        boxes.Clear();
        boxes.Answer(MsgAnswer::Yes);
        sameName.secondReader = true;
        SessionHandle s = -1;
        ASSERT_TRUE(OpenDataFile(WriteRun("shared.stf", sameName), s, library, true));
        EXPECT_EQ(boxes.Texts(),
                  (std::vector<std::string>{
                      question, "Speed is used by other channels and cannot be replaced."}));
        EXPECT_EQ(Channels(s), (std::vector<std::string>{"Speed", "RPM", "Speed Copy"}));
        EXPECT_DOUBLE_EQ(Value(s, "Speed Copy", 1230), 123);
        EXPECT_TRUE(HasData(s, "Speed"));
    }
}

TEST_F(DFMgrTest, TheSelectionIsSavedIntoTheLibrary)
{
    const std::vector<TMaths> rows = {
        {"Double", {In("Speed"), Op(token::Times), K(2)}, 1, 0, 65535},
        {"Triple", {In("Speed"), Op(token::Times), K(3)}, 1, 0, 65535}};
    const std::string library = WriteLibrary("lib.mth", rows);
    views.choose = std::vector<uint8_t>{0, 1};
    SessionHandle s = -1;
    ASSERT_TRUE(OpenDataFile(WriteRun("a.stf"), s, library, true));
    EXPECT_EQ(Channels(s), (std::vector<std::string>{"Speed", "RPM", "Triple"}));
    SessionHandle lib = -1;
    ASSERT_TRUE(vlm::OpenSession(library, lib));
    MathsSelection saved;
    vlm::GotoRoot(lib);
    ASSERT_TRUE(LoadMathsSelection(lib, saved));
    vlm::CloseSession(lib);
    EXPECT_EQ(saved.selected, (std::vector<uint8_t>{0, 1}));

    // A library that cannot be written: said, and the choices still apply to the file.
    views.afterSelection = [&] {
        fs::remove(library);
        fs::create_directories(fs::path(library) / "blocked");
    };
    views.choose = std::vector<uint8_t>{1, 0};
    SessionHandle t = -1;
    ASSERT_TRUE(OpenDataFile(WriteRun("b.stf"), t, library, true));
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Error updating maths library. File may be read only."});
    EXPECT_EQ(Channels(t), (std::vector<std::string>{"Speed", "RPM", "Double"}));
}

TEST_F(DFMgrTest, AModifiedFileAsksToBeSavedWhenItCloses)
{
    const std::string run = WriteRun("run.stf");
    SessionHandle s = -1;
    ASSERT_TRUE(OpenDataFile(run, s, "", false));
    SetDataFileModified(s, true);
    boxes.Answer(MsgAnswer::No);
    ASSERT_TRUE(CloseDataFile(s));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Save changes to " + run + "?"});
    EXPECT_TRUE(views.saves.empty());

    // A folder that cannot be written: the library's text, the dialog again, Cancel closes.
    boxes.Clear();
    ASSERT_TRUE(OpenDataFile(run, s, "", false));
    SetDataFileModified(s, true);
    views.saveAnswers = {(folder / "no such folder" / "copy.stf").string(), ""};
    ASSERT_TRUE(CloseDataFile(s));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Save changes to " + run + "?");
    EXPECT_EQ(boxes.Boxes()[1].icon, os::MsgIcon::Error);
    EXPECT_EQ(boxes.Boxes()[1].helpContext, 8);
    EXPECT_EQ(views.saves,
              (std::vector<std::string>{"Save data file|" + run, "Save data file|" + run}));
    EXPECT_EQ(DataFileCount(), 0);

    // Yes and a name: saved there; the table's entry kept its own name until the close.
    boxes.Clear();
    views.saves.clear();
    const std::string copy = (folder / "copy.stf").string();
    SessionHandle t = -1;
    ASSERT_TRUE(OpenDataFile(run, t, "", false));
    SetDataFileModified(t, true);
    views.saveAnswers = {copy};
    CloseAllDataFiles();
    EXPECT_EQ(DataFileCount(), 0);
    EXPECT_TRUE(fs::exists(copy));
}

// A window reaches a file's samples through the table: a file cut or rewritten in place since
// they were read (its time put back or not) gives no samples from then on, for every channel,
// and the user is told once, by name. The samples of the pages not read yet would otherwise
// show zeros past the cut, or the new bytes.
TEST_F(DFMgrTest, AFileChangedOnDiskSinceItsSamplesWereReadIsToldOnceAndReadsAsEmpty)
{
    std::vector<std::string> told;
    const SampleErrorNotifier before =
        SetSampleErrorNotifier([&](const std::string& text) { told.push_back(text); });
    // 100 KB a channel: left in the file by the open, mapped from it when read.
    RunOptions large;
    large.count = 50000;
    large.runTime = 500000;
    RunOptions other = large;
    other.speedStep = 1;
    const std::string otherFile = WriteRun("other.stf", other);
    const auto cases = changedondisk::Changes(otherFile);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        const std::string run = WriteRun("run.stf", large);
        SessionHandle s = -1;
        ASSERT_TRUE(OpenDataFile(run, s, "", false));
        EXPECT_DOUBLE_EQ(Value(s, "Speed", 450010), 45001 % 200);
        EXPECT_DOUBLE_EQ(Value(s, "RPM", 1230), 1000 + 5 * 123);
        c.change(run);
        EXPECT_DOUBLE_EQ(Value(s, "Speed", 450010), 0);
        EXPECT_DOUBLE_EQ(Value(s, "RPM", 1230), 0) << "nor a channel read before";
        TDA* tda = nullptr;
        ASSERT_TRUE(GetDataAccess(s, tda));
        EXPECT_TRUE(ChannelSamples(*tda, tda->FindChannel("Speed")).Empty());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], "Error code 1: Error accessing file (" + run +
                               ": changed on disk since it was opened (" + c.how + "))");
        EXPECT_TRUE(CloseDataFile(s));
    }
    SetSampleErrorNotifier(before);
}

// What another program does to an open run without writing into it (a chmod, a backup's hard
// link, a move into another folder, a rename and back, an extended attribute) tells nothing
// and leaves every channel readable; a write into it is found by the next window's access
// wherever its name went, with its times put back, and told once. The check is on the file
// held open, not on whatever the name names.
TEST_F(DFMgrTest, ARunIsCheckedByTheFileHeldOpenNotByItsName)
{
    std::vector<std::string> told;
    const SampleErrorNotifier before =
        SetSampleErrorNotifier([&](const std::string& text) { told.push_back(text); });
    RunOptions large; // 100 KB a channel: mapped from the file when read
    large.count = 50000;
    large.runTime = 500000;
    const fs::path elsewhere = folder / "elsewhere";
    fs::create_directories(elsewhere);
    std::string moved; // where the last change put the run
    const struct
    {
        const char* what;
        std::function<int(const std::string&)> change; // 0, or the system's error
    } cases[] = {
        {"chmod", [](const std::string& run) { return ::chmod(run.c_str(), 0400) ? errno : 0; }},
        {"a hard link",
         [&](const std::string& run) {
             return ::link(run.c_str(), (folder / "backup.stf").c_str()) ? errno : 0;
         }},
        {"moved into another folder",
         [&](const std::string& run) {
             moved = (elsewhere / "run.stf").string();
             return ::rename(run.c_str(), moved.c_str()) ? errno : 0;
         }},
        {"renamed and back",
         [&](const std::string& run) {
             const std::string away = run + ".moving";
             return ::rename(run.c_str(), away.c_str()) || ::rename(away.c_str(), run.c_str())
                        ? errno
                        : 0;
         }},
        {"an extended attribute",
         [](const std::string& run) {
             return ::setxattr(run.c_str(), "user.xdg.tags", "race", 4, 0) ? errno : 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        moved.clear();
        fs::remove(folder / "backup.stf");
        fs::remove(elsewhere / "run.stf");
        fs::remove(folder / "run.stf");
        const std::string run = WriteRun("run.stf", large);
        SessionHandle s = -1;
        ASSERT_TRUE(OpenDataFile(run, s, "", false));
        EXPECT_DOUBLE_EQ(Value(s, "RPM", 1230), 1000 + 5 * 123);
        if (const int error = c.change(run); error == ENOTSUP || error == EOPNOTSUPP) {
            std::printf("[ SKIPPED  ] %s: not supported by this file system\n", c.what);
            EXPECT_TRUE(CloseDataFile(s));
            continue;
        } else {
            ASSERT_EQ(error, 0) << std::strerror(error);
        }
        EXPECT_DOUBLE_EQ(Value(s, "RPM", 1230), 1000 + 5 * 123);
        EXPECT_DOUBLE_EQ(Value(s, "Speed", 450010), 45001 % 200) << "a channel not read before";
        EXPECT_TRUE(told.empty()) << told[0];
        // Written in place where it now is, its modification time put back.
        const std::string now = moved.empty() ? run : moved;
        struct stat st = {};
        ASSERT_EQ(::stat(now.c_str(), &st), 0);
        ASSERT_EQ(::chmod(now.c_str(), 0600), 0);
        {
            std::fstream file(now, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(std::streamoff(st.st_size / 2));
            file.put('\x55');
        }
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, now.c_str(), times, 0), 0);
        EXPECT_DOUBLE_EQ(Value(s, "RPM", 1230), 0);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], "Error code 1: Error accessing file (" + run +
                               ": changed on disk since it was opened (rewritten))");
        EXPECT_DOUBLE_EQ(Value(s, "Speed", 450010), 0);
        EXPECT_EQ(told.size(), 1u) << "told once";
        EXPECT_TRUE(CloseDataFile(s));
    }
    SetSampleErrorNotifier(before);
}

// A maths channel whose input's file is cut while it is calculated keeps no result made of
// what the file holds then (zeros past the cut), and says why, naming the file.
TEST_F(DFMgrTest, AMathsResultOfAFileCutWhileCalculatedIsNotKept)
{
    struct CutHalfway : MathsReport
    {
        void ShowStatus(const std::string&) override {}
        void ShowProgress(int percent) override
        {
            if (percent == 50)
                fs::resize_file(file, fs::file_size(file) / 10);
        }
        void Pump() override {}
        std::string file;
    } report;
    RunOptions o;
    o.count = 50000; // 100 KB a channel: mapped from the file
    o.runTime = 500000;
    o.pendingMaths = true;
    report.file = WriteRun("run.stf", o);
    SessionHandle s = -1;
    ASSERT_TRUE(vlm::OpenSession(report.file, s));
    vlm::GotoRoot(s);
    ASSERT_NE(DataFileKind(s), 0);
    ASSERT_EQ(Channels(s), (std::vector<std::string>{"Speed", "RPM", "Half"}));
    MathsEvaluator evaluator(&report);
    EXPECT_EQ(evaluator.CalculateChannel(s, 2), MathsEvaluator::Outcome::Stopped);
    EXPECT_FALSE(HasData(s, "Half"));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Error code 1: Error accessing file (" + report.file +
                                    ": changed on disk since it was opened (cut short))");
    vlm::CloseSession(s);
}

TEST_F(DFMgrTest, TheDemoRunWithTheDemoLibrary)
{
    DemoLogPaths demo;
    ASSERT_TRUE(WriteDemoLogFiles(folder.string(), demo));
    WriteLibrary("program/QyrFilter.mth",
                 {{"Throttle_F", {Op(token::Filter), K(5), In("Throttle")}, 1, 0, 65535}});
    SessionHandle s = -1;
    ASSERT_TRUE(OpenDataFile(demo.run, s, demo.maths, true));
    TDA* tda = nullptr;
    ASSERT_TRUE(GetDataAccess(s, tda));
    const int32_t throttle = tda->FindChannel("Throttle");
    const int32_t revs = tda->FindChannel("Engine Speed");
    const int32_t period = tda->GetRatePeriod(throttle);
    ASSERT_GT(period, 0);
    for (int32_t t : {60000, 120000, 180000}) {
        auto mean = [&](int n) {
            double sum = 0;
            for (int k = -n; k <= n; ++k)
                sum += tda->GetRealValue(throttle, t + k * period);
            return sum / (2 * n + 1);
        };
        EXPECT_NEAR(Value(s, "Throttle Smooth", t), mean(9), 1e-9) << t;
        EXPECT_NEAR(Value(s, "Throttle_F", t), mean(5), 1e-9) << t;
        EXPECT_NEAR(Value(s, "Throttle Load", t),
                    Value(s, "Throttle Smooth", t) * tda->GetRealValue(revs, t) / 1000, 1e-9)
            << t;
    }
}

// The demo run's values and what its channels read, for the tables that damage it in turn.
namespace demodamage {

using Path = std::vector<std::pair<uint16_t, int32_t>>;

// One value of the file, by the steps from the root to its item.
struct Site
{
    Path path;
    uint16_t id;
};

std::string PathText(const Path& path)
{
    std::string out = "root";
    for (const auto& [type, index] : path)
        out += "/" + std::to_string(type) + "[" + std::to_string(index) + "]";
    return out;
}

// Every value of the file, walked through the library item by item.
std::vector<Site> Sites(const std::string& file)
{
    std::vector<Site> sites;
    SessionHandle s = -1;
    if (!vlm::OpenSession(file, s))
        return sites;
    const auto& v = Velmora();
    Path path;
    std::function<void()> walk = [&] {
        uint16_t count = 0;
        v.GetValueCount(&count, s);
        std::vector<int16_t> ids(count);
        if (count > 0)
            v.GetValueList(ids.data(), s);
        for (const int16_t id : ids)
            sites.push_back({path, uint16_t(id)});
        count = 0;
        vlm::GetTypeCount(count, s);
        std::vector<int16_t> types(count);
        if (count > 0)
            vlm::GetTypeList(types.data(), s);
        for (const int16_t type : types) {
            const uint16_t children = vlm::GetItemCount(uint16_t(type), s);
            for (int32_t i = 0; i < children; ++i) {
                if (!vlm::OpenItem(uint16_t(type), i, s))
                    continue;
                path.emplace_back(uint16_t(type), i);
                walk();
                path.pop_back();
                vlm::CloseItem(s);
            }
        }
    };
    vlm::GotoRoot(s);
    walk();
    vlm::CloseSession(s);
    return sites;
}

bool GotoSite(const Site& site, SessionHandle s)
{
    vlm::GotoRoot(s);
    for (const auto& [type, index] : site.path) {
        if (!vlm::OpenItem(type, index, s))
            return false;
    }
    return true;
}

struct Read
{
    std::string name;
    std::vector<double> values; // every 10 ms of the run
};

std::vector<Read> ReadAll(const TDA& tda)
{
    std::vector<Read> reads;
    for (int32_t c = 0; c < tda.ChannelCount; ++c) {
        Read read{tda.GetChannelName(c), {}};
        for (int32_t t = 0; t <= DemoRunTime; t += 10)
            read.values.push_back(tda.GetRealValue(c, t));
        reads.push_back(std::move(read));
    }
    return reads;
}

} // namespace demodamage

// Opens a damaged copy of the demo run as QyrLog opens it, with the demo maths library, and
// checks that it is refused with the file named, or opens with every channel reading as the
// sound run does, or names each channel that does not (or is left out), with the file; it never
// lists a channel the sound run lacks. nameless: a channel's name was deleted, so it may be named
// as the nameless channel. Returns whether the file opened.
bool DFMgrTest::CheckDamagedDemoRun(const std::string& file, const std::string& maths,
                                    const std::vector<demodamage::Read>& sound,
                                    const std::string& lostTold)
{
    using demodamage::Read;
    boxes.Clear();
    SessionHandle session = -1;
    const bool opened = OpenDataFile(file, session, maths, true);
    std::string said;
    for (const std::string& box : boxes.Texts())
        said += box + "\n";
    if (!opened) {
        EXPECT_NE(said.find(file), std::string::npos) << "refused without a word";
        return false;
    }
    TDA* tda = nullptr;
    if (!GetDataAccess(session, tda)) {
        ADD_FAILURE() << "no run data";
        return true;
    }
    const std::vector<Read> reads = demodamage::ReadAll(*tda);
    // A channel whose name was lost is named with what it reads (lostTold); maths of it then
    // find no input of its name, which is no damage of theirs to name.
    const auto named = [&](const std::string& name) {
        return said.find(file) != std::string::npos &&
               (said.find("\"" + name + "\"") != std::string::npos ||
                (!lostTold.empty() && said.find(lostTold) != std::string::npos));
    };
    for (const Read& read : reads) {
        const bool known = std::any_of(sound.begin(), sound.end(),
                                       [&](const Read& r) { return r.name == read.name; });
        EXPECT_TRUE(known) << "a channel the sound run lacks: \"" << read.name << "\"";
    }
    for (const Read& expected : sound) {
        const auto found = std::find_if(reads.begin(), reads.end(),
                                        [&](const Read& r) { return r.name == expected.name; });
        if (found == reads.end()) {
            EXPECT_TRUE(named(expected.name))
                << expected.name << " left out without a word; said: " << said;
            continue;
        }
        const auto differs = std::mismatch(
            expected.values.begin(), expected.values.end(), found->values.begin(),
            [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); });
        if (differs.first != expected.values.end()) {
            EXPECT_TRUE(named(expected.name))
                << expected.name << " reads " << *differs.second << " at "
                << 10 * (differs.first - expected.values.begin()) << " ms, not " << *differs.first
                << ", without a word; said: " << said;
        }
    }
    CloseDataFile(session);
    return true;
}

// What the sound demo run reads, opened as QyrLog opens it: every channel, without a word.
std::vector<demodamage::Read> DFMgrTest::SoundDemoRun(const DemoLogPaths& demo)
{
    std::vector<demodamage::Read> sound;
    SessionHandle s = -1;
    EXPECT_TRUE(OpenDataFile(demo.run, s, demo.maths, true));
    TDA* tda = nullptr;
    if (!GetDataAccess(s, tda))
        return sound;
    sound = demodamage::ReadAll(*tda);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
    CloseDataFile(s);
    EXPECT_EQ(sound.size(), 12u); // nine logged, Speed and the library's two
    return sound;
}

// Every value the demo run holds, and every link it makes, deleted in turn: each run either
// opens with every channel reading as the sound run does (every 10 ms of the run), or names
// each channel it lost, with the file; it never lists a channel the sound run lacks (one
// without its name). Beside single values, a value deleted from every item of one kind under
// one parent (every channel's rate code, every point's value of a table) and every value of a
// link at once. The run is opened as QyrLog opens it, with the demo maths library.
TEST_F(DFMgrTest, EveryValueOfTheDemoRunDeletedReadsAsBeforeOrIsNamed)
{
    using namespace demodamage;
    DemoLogPaths demo;
    ASSERT_TRUE(WriteDemoLogFiles((folder / "demo").string(), demo));
    const std::vector<Site> sites = Sites(demo.run);
    ASSERT_FALSE(sites.empty());
    struct Damage
    {
        std::string what;
        std::vector<Site> values;
    };
    std::vector<Damage> damages;
    for (const Site& site : sites)
        damages.push_back(
            {"value " + std::to_string(site.id) + " of " + PathText(site.path), {site}});
    // A link emptied: every value of a reference item.
    for (const Site& site : sites) {
        if (site.path.empty() || site.path.back().first != dataitems::Reference)
            continue;
        const std::string what = "every value of the link " + PathText(site.path);
        if (damages.back().what != what)
            damages.push_back({what, {}});
        damages.back().values.push_back(site);
    }
    // One value of every item of a kind under one parent.
    std::map<std::pair<std::string, uint16_t>, std::vector<Site>> kinds;
    for (const Site& site : sites) {
        if (site.path.empty())
            continue;
        const Path parent(site.path.begin(), site.path.end() - 1);
        kinds[{PathText(parent) + "/" + std::to_string(site.path.back().first), site.id}].push_back(
            site);
    }
    for (const auto& [kind, values] : kinds) {
        if (values.size() >= 2)
            damages.push_back(
                {"value " + std::to_string(kind.second) + " of every " + kind.first, values});
    }
    ASSERT_GT(damages.size(), sites.size());
    constexpr uint16_t BlockSize = 1066; // the size the library writes before a sample block

    const std::vector<Read> sound = SoundDemoRun(demo);
    ASSERT_FALSE(sound.empty());

    int k = 0;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        const std::string file = (folder / ("damaged" + std::to_string(k++) + ".stf")).string();
        bool written = false;
        {
            SessionHandle s = -1;
            ASSERT_TRUE(vlm::OpenSession(demo.run, s));
            for (const Site& site : damage.values) {
                ASSERT_TRUE(GotoSite(site, s));
                ASSERT_TRUE(vlm::DeleteValue(site.id, s));
            }
            written = vlm::SaveSession(file, s);
            vlm::CloseSession(s);
        }
        // The one form the library does not write: a sample block without its size, which
        // belongs to the file's framing (a file damaged so is refused as a bad file).
        if (!written) {
            EXPECT_TRUE(std::all_of(damage.values.begin(), damage.values.end(),
                                    [](const Site& site) { return site.id == BlockSize; }));
            continue;
        }
        const bool nameless =
            std::any_of(damage.values.begin(), damage.values.end(), [](const Site& site) {
                return site.id == dataitems::Name && !site.path.empty() &&
                       site.path.back().first == dataitems::Channel;
            });
        CheckDamagedDemoRun(file, demo.maths, sound,
                            nameless ? "channel \"\": it has no name" : std::string());
        fs::remove(file);
    }
}

// One stored term of an equation: an operation's code, or a number.
struct Term
{
    int32_t code = 0;
    double number = 0;
    bool isNumber = false;
};

// What an equation of stored terms means, sample by sample, as the file format defines it:
// strictly left to right, each operation taking the one operand after it (none: 0), an operand
// replacing the running value, brackets grouping, the input terms standing for the links in the
// order they come, and the windowed operations reading their operand over the samples around
// the time (the first sample standing for the ones before the start, the last for the ones
// after the end). Knows the operations the generated equations use; an operation it does not
// know, or a windowed operation inside another's operand, leaves it without an answer.
class TermMeaning
{
public:
    // input: the value at a time of the one input the channel links to (an equation of more
    // input terms than links is named before it is read).
    TermMeaning(std::vector<Term> terms, std::function<double(int32_t)> input, int32_t period,
                int32_t runTime)
        : terms_(std::move(terms)), input_(std::move(input)), period_(period), runTime_(runTime)
    {}

    // The value at every sample of the channel; empty without an answer.
    std::vector<double> Samples()
    {
        std::vector<double> values;
        for (int32_t t = 0; t <= runTime_ && known_; t += period_) {
            position_ = 0;
            instance_ = -1;
            double a = 0;
            while (position_ < terms_.size() && known_)
                a = Step(a, t);
            values.push_back(a);
        }
        if (!known_)
            values.clear();
        return values;
    }

private:
    int32_t Code(size_t at) const
    {
        return terms_[at].isNumber ? token::Constant : terms_[at].code;
    }

    // One term at the running value a, as the equation's top level and a bracket take it.
    double Step(double a, int32_t t)
    {
        const int32_t code = Code(position_);
        if (code == token::Input || code == token::Constant)
            return Operand(t);
        if (code == token::Open) {
            ++position_;
            return Bracket(t);
        }
        if (token::IsSpecial(code))
            return Special(t);
        if (code >= token::Plus && code <= token::Divide)
            return Apply(a, t);
        known_ = false;
        return 0;
    }

    double Bracket(int32_t t)
    {
        double a = 0;
        while (position_ < terms_.size() && Code(position_) != token::Close && known_)
            a = Step(a, t);
        ++position_;
        return a;
    }

    // The one operand at the position; a closing bracket is none (0) and stays.
    double Operand(int32_t t)
    {
        const int32_t code = Code(position_);
        if (code == token::Input) {
            ++position_;
            return input_(t);
        }
        if (code == token::Constant)
            return terms_[position_++].number;
        if (code == token::Open) {
            ++position_;
            return Bracket(t);
        }
        if (token::IsSpecial(code))
            return Special(t);
        if (code >= token::Plus && code <= token::Divide)
            return Apply(0, t);
        if (code != token::Close)
            known_ = false;
        return 0;
    }

    double Apply(double left, int32_t t)
    {
        const int32_t code = Code(position_++);
        if (position_ >= terms_.size())
            return 0;
        const double y = Operand(t);
        switch (code) {
        case token::Plus:
            return left + y;
        case token::Minus:
            return left - y;
        case token::Times:
            return left * y;
        default:
            return y == 0 ? 0 : left / y;
        }
    }

    double Special(int32_t t)
    {
        if (inWindow_)
            known_ = false;
        const size_t instance = size_t(++instance_);
        if (state_.size() <= instance)
            state_.resize(instance + 1, 0.0);
        const int32_t code = Code(position_++);
        int32_t n = 0;
        if (code == token::Differentiate || code == token::Filter) {
            n = code == token::Differentiate ? 1 : 5;
            if (position_ < terms_.size() && terms_[position_].isNumber)
                n = int32_t(std::nearbyint(terms_[position_++].number));
        }
        if (position_ >= terms_.size() || !known_)
            return 0;
        // The operand at each time of the window, from n periods before to n after.
        const size_t start = position_;
        std::vector<double> window;
        inWindow_ = true;
        for (int32_t i = -n; i <= n; ++i) {
            position_ = start;
            window.push_back(Operand(std::clamp(t + i * period_, 0, runTime_)));
        }
        inWindow_ = false;
        const double e = window.back();
        const double seconds = period_ / 1000.0;
        double& previous = state_[instance];
        switch (code) {
        case token::Differentiate:
            if (n == 0) {
                const double change = (e - previous) / seconds;
                previous = e;
                return change;
            }
            return (window.back() - window.front()) / (seconds * 2 * n);
        case token::Integrate:
            previous += period_ * e / 1000.0;
            return previous;
        case token::LapIntegrate:
            return 0;
        default: {
            double sum = 0;
            for (const double x : window)
                sum += x;
            return sum / double(window.size());
        }
        }
    }

    std::vector<Term> terms_;
    std::function<double(int32_t)> input_;
    int32_t period_;
    int32_t runTime_;
    size_t position_ = 0;
    int32_t instance_ = -1;
    std::vector<double> state_;
    bool inWindow_ = false;
    bool known_ = true;
};

// Values a reader can tell are wrong are named by channel and what is wrong; their ordinary
// look-alikes open without a word. Each case changes the demo run in one way.
TEST_F(DFMgrTest, ChangedScalingsAreNamedAndTheirLookAlikesOpenQuietly)
{
    DemoLogPaths demo;
    ASSERT_TRUE(WriteDemoLogFiles((folder / "demo").string(), demo));
    // The cursor on an item of the logger by its steps from it.
    // Paths are kept as vectors: an edit runs after the list it was written with has gone.
    using Path = std::vector<std::pair<uint16_t, int32_t>>;
    const auto at = [](SessionHandle s, const Path& path) {
        vlm::GotoRoot(s);
        bool ok = vlm::OpenItem(DemoLoggerKind, 0, s);
        for (const auto& [type, index] : path)
            ok = ok && vlm::OpenItem(type, index, s);
        return ok;
    };
    using Edit = std::function<bool(SessionHandle)>;
    const auto real = [&](std::initializer_list<std::pair<uint16_t, int32_t>> list, uint16_t id,
                          double value) -> Edit {
        return [=, path = Path(list)](SessionHandle s) {
            return at(s, path) && vlm::PutF64(id, value, s);
        };
    };
    const auto word = [&](std::initializer_list<std::pair<uint16_t, int32_t>> list, uint16_t id,
                          uint16_t value) -> Edit {
        return [=, path = Path(list)](SessionHandle s) {
            return at(s, path) && vlm::PutU16(id, value, s);
        };
    };
    const auto text = [&](std::initializer_list<std::pair<uint16_t, int32_t>> list, uint16_t id,
                          const char* value) -> Edit {
        return [=, path = Path(list)](SessionHandle s) {
            return at(s, path) && vlm::PutText(id, value, s);
        };
    };
    const auto all = [](std::vector<Edit> edits) -> Edit {
        return [=](SessionHandle s) {
            return std::all_of(edits.begin(), edits.end(), [&](const Edit& e) { return e(s); });
        };
    };
    using namespace dataitems;
    const std::pair<uint16_t, int32_t> engine{Linear, 0}, boost{Linear, 4}, water{Table, 0},
        gear{Mask, 0};
    const auto point = [](int32_t k) { return std::pair<uint16_t, int32_t>{Point, k}; };
    struct Case
    {
        std::string what;
        Edit edit;
        std::string said; // what the box says of it, after the file's name; empty: no box
        std::vector<std::string> also{};         // and further on in the box, in this order
        std::function<void(const TDA&)> reads{}; // of a quiet case: what it must read
    };
    std::vector<Case> cases = {
        {"a gain that is not a number", real({engine}, Gain, NAN),
         "channel \"Engine Speed\": its scaling \"Engine Speed\"'s gain is not a number"},
        {"an infinite offset", real({boost}, Offset, INFINITY),
         "channel \"Boost\": its scaling \"Boost\"'s offset is infinite"},
        {"a table value past any logged value", real({water, point(2)}, PointValue, -DBL_MAX),
         "channel \"Water Temp\": the value of point 3 of its scaling \"Water Temp\" of "},
        {"a gain of 0", real({engine}, Gain, 0),
         "channel \"Engine Speed\": its scaling \"Engine Speed\" has a gain of 0"},
        {"a mask of 0", word({gear}, MaskBits, 0),
         "channel \"Gear\": its scaling \"Gear\" is a bit mask of no bits"},
        {"a mask past its 8-bit samples", word({gear}, MaskBits, 0x1FF),
         "channel \"Gear\": its bit mask 511 has bits past its 8-bit samples"},
        {"breakpoints that repeat", word({water, point(2)}, Breakpoint, 60),
         "channel \"Water Temp\": point 3 of its scaling \"Water Temp\" has the raw breakpoint 60, "
         "not above 60"},
        {"breakpoints that fall", word({water, point(1)}, Breakpoint, 200),
         "channel \"Water Temp\": point 3 of its scaling \"Water Temp\" has the raw breakpoint "
         "120, not above 200"},
        {"a table without points",
         [&](SessionHandle s) {
             if (!at(s, {water}))
                 return false;
             while (vlm::GetItemCount(Point, s) > 0) {
                 if (!vlm::DeleteItem(Point, 0, s))
                     return false;
             }
             return true;
         },
         "channel \"Water Temp\": its scaling \"Water Temp\" is a table without points"},
        {"a scaling link aimed at a channel",
         word({{Channel, 0}, {Reference, 0}}, TargetType, Channel),
         "channel \"Engine Speed\": its scaling link leads to \"Engine Speed\", an item of kind "
         "107, "
         "which is no scaling"},
        {"two channels of one name", text({{Channel, 2}}, Name, "Throttle"),
         "channel \"Throttle\": 2 channels have this name; it reads \"LatG In\" through the "
         "scaling \"Lateral G\""},
        {"two scalings of one name", text({{Linear, 1}}, Name, "Engine Speed"),
         "channel \"Engine Speed\": 2 scalings are named \"Engine Speed\""},
        {"two sample blocks of one name", text({{Data, 6}}, Name, "Yaw In"),
         "channel \"Yaw Rate\": 2 sample blocks are named \"Yaw In\""},
        {"an equation link aimed at a scaling",
         word({{Channel, 8}, {Reference, 0}}, TargetType, Linear),
         "channel \"Speed\": the equation it links to cannot be found"},
        {"an equation link aimed at a scaling of the equation's name",
         all({word({{Channel, 8}, {Reference, 0}}, TargetType, Linear),
              text({{Channel, 8}, {Reference, 0}}, Name, "Engine Speed")}),
         "channel \"Speed\": its equation link leads to \"Engine Speed\", an item of kind 101, "
         "which is no equation"},
        {"an equation term of no operation",
         word({{Equation, 0}, {mathsitems::Token, 0}}, mathsitems::Code, 65535),
         "channel \"Speed\": term 1 of its equation has the code 65535, which is no operation"},
        {"an equation term of the constant's code",
         word({{Equation, 0}, {mathsitems::Token, 2}}, mathsitems::Code, MathsToken::Constant),
         "channel \"Speed\": term 3 of its equation has the code 255, which is no operation"},
        {"an equation of two inputs for its one link",
         word({{Equation, 0}, {mathsitems::Token, 0}}, mathsitems::Code, MathsToken::Input),
         "channel \"Speed\": its equation has 2 input terms, but it links to 1 input"},
        {"an equation without terms",
         [&](SessionHandle s) {
             if (!at(s, {{Equation, 0}}))
                 return false;
             while (vlm::GetItemCount(mathsitems::Token, s) > 0) {
                 if (!vlm::DeleteItem(mathsitems::Token, 0, s))
                     return false;
             }
             return true;
         },
         "channel \"Speed\": its equation has no terms"},
        {"an equation bracket never closed",
         word({{Equation, 0}, {mathsitems::Token, 0}}, mathsitems::Code, MathsToken::Open),
         "channel \"Speed\": its equation leaves 1 bracket open"},
        {"an equation bracket never opened",
         word({{Equation, 0}, {mathsitems::Token, 2}}, mathsitems::Code, MathsToken::Close),
         "channel \"Speed\": term 3 of its equation closes a bracket that was not opened"},
        {"a table of one point",
         [&](SessionHandle s) {
             if (!at(s, {water}))
                 return false;
             while (vlm::GetItemCount(Point, s) > 1) {
                 if (!vlm::DeleteItem(Point, 1, s))
                     return false;
             }
             return true;
         },
         "channel \"Water Temp\": its scaling \"Water Temp\" is a table of one point, which "
         "reads every sample alike"},
        {"a table of one value at every point",
         all({real({water, point(0)}, PointValue, 80), real({water, point(1)}, PointValue, 80),
              real({water, point(2)}, PointValue, 80), real({water, point(3)}, PointValue, 80),
              real({water, point(4)}, PointValue, 80)}),
         "channel \"Water Temp\": its scaling \"Water Temp\" has the value 80 at every point, "
         "which reads every sample alike"},
        {"a byte select past the sample's bits", word({engine}, ByteSelect, 40),
         "channel \"Engine Speed\": its scaling \"Engine Speed\" selects the byte at bit 39"},
        {"a gain at the float range's edge", real({engine}, Gain, 3.4e38),
         "channel \"Engine Speed\": its scaling \"Engine Speed\" reads the raw value 65535 as "},
        {"a gain that leaves the float range at the greatest samples", real({engine}, Gain, 5e34),
         "channel \"Engine Speed\": its scaling \"Engine Speed\" reads the raw value 65535 as "},
        {"an offset at the float range's edge", real({boost}, Offset, 3.4e38),
         "channel \"Boost\": its scaling \"Boost\" reads the raw value 0 as 3.4e+38, past any "
         "logged value"},
        {"a table value at the float range's edge", real({water, point(2)}, PointValue, 3.4e38),
         "channel \"Water Temp\": its scaling \"Water Temp\" reads the raw value "},
        {"a gain below a float's least step", real({engine}, Gain, 1e-310),
         "channel \"Engine Speed\": its scaling \"Engine Speed\" has a gain of 1e-310, below "
         "any logged value's step, which reads every sample alike"},
        {"a display limit that is not a number", real({engine}, Maximum, NAN),
         "channel \"Engine Speed\": its greatest display limit is not a number"},
        {"a display limit past any reading", real({engine}, Maximum, 1e300),
         "channel \"Engine Speed\": its greatest display limit of 1e+300 is past any logged "
         "value"},
        {"infinite display limits",
         all({real({engine}, Minimum, -INFINITY), real({engine}, Maximum, INFINITY)}),
         "channel \"Engine Speed\": its least display limit is minus infinity"},
        // The look-alikes.
        {"a gain below 0", real({engine}, Gain, -0.25), ""},
        {"a tiny gain", real({engine}, Gain, 1e-30), ""},
        {"an offset of 0", real({boost}, Offset, 0), ""},
        {"a table that falls, with equal neighbouring values",
         all({real({water, point(0)}, PointValue, 150), real({water, point(1)}, PointValue, 100),
              real({water, point(2)}, PointValue, 100), real({water, point(3)}, PointValue, 60),
              real({water, point(4)}, PointValue, -40)}),
         ""},
        {"a last breakpoint of the greatest raw value", word({water, point(4)}, Breakpoint, 65535),
         ""},
        {"a mask of every bit of its 8-bit samples", word({gear}, MaskBits, 0xFF), ""},
        {"the highest byte of a 16-bit sample", word({engine}, ByteSelect, 9), ""},
        {"two channels read through one scaling",
         text({{Channel, 6}, {Reference, 0}}, Name, "Manifold Pressure"), ""},
        {"an equation constant of 0",
         real({{Equation, 0}, {mathsitems::Token, 3}}, mathsitems::Value, 0), ""},
        {"a gain at a float's least normal step", real({engine}, Gain, 1.2e-38), ""},
        {"an offset far from 0", real({boost}, Offset, 1e12), ""},
        {"display limits far from 0",
         all({real({engine}, Minimum, -1e30), real({engine}, Maximum, 2e30)}), ""},
    };

    // Generated: every item of a kind in the demo run, each value changed to each hostile value
    // of its kind and to its look-alike. The items are counted and named through the library.
    std::vector<std::pair<uint16_t, std::vector<std::string>>> scalings;
    std::map<std::string, double> offsets; // of the linear scalings
    int32_t markers = 0;
    {
        SessionHandle s = -1;
        ASSERT_TRUE(vlm::OpenSession(demo.run, s));
        for (const uint16_t kind : {Linear, Table, Mask}) {
            scalings.push_back({kind, {}});
            ASSERT_TRUE(at(s, {}));
            const int32_t count = vlm::GetItemCount(kind, s);
            for (int32_t i = 0; i < count; ++i) {
                std::string name;
                ASSERT_TRUE(at(s, {{kind, i}}) && vlm::GetText(Name, name, s));
                scalings.back().second.push_back(name);
                double offset = 0;
                if (kind == Linear && vlm::GetF64(Offset, offset, s))
                    offsets[name] = offset;
            }
        }
        ASSERT_TRUE(at(s, {}));
        markers = vlm::GetItemCount(LapMarker, s);
        vlm::CloseSession(s);
    }
    ASSERT_GE(markers, 2);
    // Display limits of every scaling: no number, infinite, past half the float range; their
    // look-alikes at the float range's edge and far from 0.
    const struct
    {
        const char* what;
        double value;
        const char* said; // empty: a look-alike
    } limits[] = {
        {"not a number", NAN, " is not a number"},
        {"infinite", INFINITY, " is infinite"},
        {"minus infinity", -INFINITY, " is minus infinity"},
        {"past any reading", 1e300, " is past any logged value"},
        {"past any reading below", -1e300, " is past any logged value"},
        {"the float range's edge", 1.7e38, ""},
        {"the float range's edge below", -1.7e38, ""},
    };
    // Gains, offsets and table values at the float range's edges, and their look-alikes. The
    // least normal gain reads every sample alike where an offset swallows it, and a tenth of
    // the greatest float as an offset swallows any gain.
    const struct
    {
        uint16_t kind, id;
        const char* what;
        double value;
        const char* said; // empty: a look-alike
    } edges[] = {
        {Linear, Gain, "the greatest float", FLT_MAX, "reads the raw value "},
        {Linear, Gain, "minus the greatest float", -FLT_MAX, "reads the raw value "},
        {Linear, Gain, "the least float", FLT_TRUE_MIN, "below any logged value's step"},
        {Linear, Gain, "the least normal float", FLT_MIN, "reads every sample alike"},
        {Linear, Gain, "minus the least normal float", -FLT_MIN, "reads every sample alike"},
        {Linear, Offset, "the greatest float", FLT_MAX, "reads the raw value "},
        {Linear, Offset, "minus the greatest float", -FLT_MAX, "reads the raw value "},
        {Linear, Offset, "the least float", FLT_TRUE_MIN, ""},
        {Linear, Offset, "a tenth of the greatest float", FLT_MAX / 10, "reads every sample alike"},
        {Table, PointValue, "the greatest float", FLT_MAX, "reads the raw value "},
        {Table, PointValue, "minus the greatest float", -FLT_MAX, "reads the raw value "},
        {Table, PointValue, "a tenth of the greatest float", FLT_MAX / 10, ""},
    };
    for (const auto& [kind, names] : scalings) {
        for (int32_t i = 0; i < int32_t(names.size()); ++i) {
            const std::pair<uint16_t, int32_t> item{kind, i};
            const std::string scaling = "scaling \"" + names[size_t(i)] + "\"";
            for (const uint16_t id : {Minimum, Maximum}) {
                for (const auto& limit : limits) {
                    const bool named = *limit.said != '\0';
                    cases.push_back({std::string(id == Minimum ? "least" : "greatest") +
                                         " display limit of " + scaling + ", " + limit.what,
                                     real({item}, id, limit.value),
                                     named ? "channel \"" : "",
                                     {}});
                    if (named)
                        cases.back().also = {
                            std::string(id == Minimum ? "its least" : "its greatest") +
                                " display limit",
                            limit.said};
                }
            }
            for (const auto& edge : edges) {
                if (edge.kind != kind)
                    continue;
                // Where it is not swallowed, a channel reading through the scaling may still
                // add an offset of its own: the fixed look-alike above stands for those.
                if (edge.id == Gain && std::abs(edge.value) == FLT_MIN &&
                    offsets[names[size_t(i)]] == 0)
                    continue;
                const bool named = *edge.said != '\0';
                const Edit edit = edge.id == PointValue
                                      ? real({item, point(2)}, edge.id, edge.value)
                                      : real({item}, edge.id, edge.value);
                cases.push_back({std::to_string(edge.id) + " of " + scaling + " " + edge.what,
                                 edit,
                                 named ? "channel \"" : "",
                                 {}});
                if (named)
                    cases.back().also = {"its " + scaling, edge.said};
            }
        }
    }
    // Lap markers: past the run's end (just past, at 2^31, at the clock's last count) are
    // named; at its very end or its start they are look-alikes.
    const struct
    {
        const char* what;
        int64_t time;
        bool named;
    } times[] = {{"just past the run's end", DemoRunTime + 1, true},
                 {"at 2^31 ms", int64_t(1) << 31, true},
                 {"at the clock's last count", (int64_t(1) << 32) - 1, true},
                 {"at the run's end", DemoRunTime, false},
                 {"at the run's start", 0, false}};
    for (int32_t m = 0; m < markers; ++m) {
        for (const auto& t : times) {
            const int32_t stored = int32_t(uint32_t(t.time));
            cases.push_back({"lap marker " + std::to_string(m + 1) + " " + t.what,
                             [=](SessionHandle s) {
                                 return at(s, {{LapMarker, m}}) && vlm::PutI32(Time, stored, s);
                             },
                             t.named ? "lap marker " : "",
                             {}});
            if (t.named)
                cases.back().also = {" at " + std::to_string(t.time) +
                                     " ms lies past the end of the 240000 ms run"};
        }
    }

    // Equation terms: Speed's equation in every other order of its terms, each term left out,
    // each term but the windowed one doubled (a windowed operation inside another's operand
    // counts its state by the times it is asked, which only the evaluator itself can say), each
    // term changed to an operation of each kind, and brackets around each run of terms. Where
    // every term is a known operation, brackets pair and no input term lacks a link, the run
    // opens quietly and Speed reads what its terms now mean; otherwise Speed is named.
    std::vector<Term> speedTerms;
    {
        SessionHandle s = -1;
        ASSERT_TRUE(vlm::OpenSession(demo.run, s));
        ASSERT_TRUE(at(s, {{Equation, 0}}));
        const int32_t count = vlm::GetItemCount(mathsitems::Token, s);
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_TRUE(at(s, {{Equation, 0}, {mathsitems::Token, i}}));
            Term term;
            uint16_t code = 0;
            if (vlm::GetU16(mathsitems::Code, code, s))
                term.code = code;
            else
                ASSERT_TRUE(term.isNumber = vlm::GetF64(mathsitems::Value, term.number, s));
            speedTerms.push_back(term);
        }
        vlm::CloseSession(s);
    }
    ASSERT_EQ(speedTerms.size(), 4u);
    const auto writeTerms = [&](std::vector<Term> terms) -> Edit {
        return [=](SessionHandle s) {
            if (!at(s, {{Equation, 0}}))
                return false;
            while (vlm::GetItemCount(mathsitems::Token, s) > 0)
                if (!vlm::DeleteItem(mathsitems::Token, 0, s))
                    return false;
            if (!vlm::InsertItemBlocks(mathsitems::Token, uint16_t(terms.size()), s))
                return false;
            for (size_t i = 0; i < terms.size(); ++i) {
                const Term& term = terms[i];
                if (!vlm::OpenItem(mathsitems::Token, int32_t(i), s) ||
                    !(term.isNumber ? vlm::PutF64(mathsitems::Value, term.number, s)
                                    : vlm::PutU16(mathsitems::Code, uint16_t(term.code), s)) ||
                    !vlm::CloseItem(s))
                    return false;
            }
            return true;
        };
    };
    // What the box must say of an equation, by the format's rules; empty: it is calculated.
    const auto fault = [](const std::vector<Term>& terms) -> std::string {
        int open = 0, inputs = 0;
        for (const Term& term : terms) {
            if (term.isNumber)
                continue;
            const int32_t c = term.code;
            if (!(c == token::Input || token::IsOperator(c) || token::IsSpecial(c) ||
                  c == token::Open || c == token::Close))
                return "which is no operation";
            if (c == token::Close && --open < 0)
                return "closes a bracket that was not opened";
            open += c == token::Open;
            inputs += c == token::Input;
        }
        if (open > 0)
            return "open";
        return inputs > 1 ? "input terms, but it links to 1 input" : "";
    };
    const auto termsText = [](const std::vector<Term>& terms) {
        std::string text;
        for (const Term& term : terms)
            text += (text.empty() ? "" : " ") +
                    (term.isNumber ? "#" + std::to_string(term.number) : std::to_string(term.code));
        return text;
    };
    std::vector<std::pair<std::string, std::vector<Term>>> equations;
    {
        std::vector<size_t> order(speedTerms.size());
        std::iota(order.begin(), order.end(), 0);
        while (std::next_permutation(order.begin(), order.end())) {
            std::vector<Term> terms;
            for (const size_t i : order)
                terms.push_back(speedTerms[i]);
            equations.push_back({"terms reordered", terms});
        }
        for (size_t i = 0; i < speedTerms.size(); ++i) {
            std::vector<Term> without = speedTerms;
            without.erase(without.begin() + long(i));
            equations.push_back({"term " + std::to_string(i + 1) + " left out", without});
            if (!speedTerms[i].isNumber && token::IsSpecial(speedTerms[i].code))
                continue;
            std::vector<Term> doubled = speedTerms;
            doubled.insert(doubled.begin() + long(i), speedTerms[i]);
            equations.push_back({"term " + std::to_string(i + 1) + " doubled", doubled});
        }
        const Term others[] = {
            {token::Plus},
            {token::Minus},
            {token::Times},
            {token::Divide},
            {token::Input},
            {token::Open},
            {token::Close},
            {token::Constant},
            {7},
            {65535},
            {token::Differentiate},
            {token::Filter},
            {token::LapIntegrate},
            {token::Integrate},
            {0, 2.0, true},
        };
        for (size_t i = 0; i < speedTerms.size(); ++i) {
            for (const Term& other : others) {
                std::vector<Term> changed = speedTerms;
                changed[i] = other;
                equations.push_back({"term " + std::to_string(i + 1) + " changed", changed});
            }
        }
        for (size_t from = 0; from < speedTerms.size(); ++from) {
            for (size_t to = from + 1; to <= speedTerms.size(); ++to) {
                std::vector<Term> bracketed = speedTerms;
                bracketed.insert(bracketed.begin() + long(to), Term{token::Close});
                bracketed.insert(bracketed.begin() + long(from), Term{token::Open});
                equations.push_back({"terms " + std::to_string(from + 1) + " to " +
                                         std::to_string(to) + " in brackets",
                                     bracketed});
            }
        }
    }
    for (const auto& [change, terms] : equations) {
        const std::string named = fault(terms);
        Case c{"equation of Speed, " + change + ": " + termsText(terms),
               writeTerms(terms),
               named.empty() ? "" : "channel \"Speed\": ",
               {}};
        if (!named.empty()) {
            c.also = {"its equation", named};
        } else {
            c.reads = [terms](const TDA& tda) {
                const int32_t speed = tda.FindChannel("Speed");
                const int32_t distance = tda.FindChannel("Distance");
                ASSERT_GE(speed, 0);
                ASSERT_GE(distance, 0);
                const int32_t period = tda.GetRatePeriod(speed);
                TermMeaning meaning(
                    terms, [&](int32_t t) { return tda.GetRealValue(distance, t); }, period,
                    DemoRunTime);
                const std::vector<double> expected = meaning.Samples();
                if (expected.empty())
                    return; // a windowed operation inside another's operand
                int wrong = 0;
                for (size_t k = 0; k < expected.size() && wrong < 3; ++k) {
                    const double got = tda.GetRealValue(speed, int32_t(k) * period);
                    if (std::abs(got - expected[k]) > 1e-9 * (1 + std::abs(expected[k]))) {
                        ++wrong;
                        ADD_FAILURE() << "Speed reads " << got << " at " << k * size_t(period)
                                      << " ms; its terms mean " << expected[k];
                    }
                }
            };
        }
        cases.push_back(std::move(c));
    }

    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = (folder / ("case" + std::to_string(k++) + ".stf")).string();
        SessionHandle s = -1;
        ASSERT_TRUE(vlm::OpenSession(demo.run, s));
        ASSERT_TRUE(c.edit(s));
        ASSERT_TRUE(vlm::SaveSession(file, s));
        vlm::CloseSession(s);
        boxes.Clear();
        SessionHandle session = -1;
        ASSERT_TRUE(OpenDataFile(file, session, demo.maths, true));
        TDA* tda = nullptr;
        ASSERT_TRUE(GetDataAccess(session, tda));
        const bool lapMarker = c.said.rfind("lap marker ", 0) == 0;
        if (c.said.empty()) {
            EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
            EXPECT_EQ(tda->ChannelCount, 12);
            if (c.reads)
                c.reads(*tda);
        } else if (boxes.Texts().size() != 1u) {
            ADD_FAILURE() << boxes.Texts().size() << " boxes, not one";
        } else {
            const size_t said = boxes.Texts()[0].find(file + ": " + c.said);
            EXPECT_NE(said, std::string::npos) << boxes.Texts()[0];
            size_t from = said;
            for (const std::string& fragment : c.also) {
                if (from == std::string::npos)
                    break;
                from = boxes.Texts()[0].find(fragment, from);
                EXPECT_NE(from, std::string::npos) << fragment << " in " << boxes.Texts()[0];
            }
            // A lap marker past the end leaves every channel; it makes no lap.
            if (lapMarker)
                EXPECT_EQ(tda->ChannelCount, 12);
            else
                EXPECT_LT(tda->ChannelCount, 12);
        }
        CloseDataFile(session);
    }
}

// Every value of every item of the demo run changed in turn to each hostile value of its kind,
// found by walking the file through the library and its table of value identifiers: a number to
// 0 and its type's least and greatest (a real also to NaN and either infinity), a name to
// another item's of its kind (two channels, scalings or sample blocks of one name) or to none,
// a raw breakpoint out of order with its neighbours (equal to one, or past it), a link's number
// to another link's and its kind to every other kind of item the file holds. Each run is
// refused with the file named, or opens with every channel reading as the sound run does, or
// names each channel that does not, with the file. What the test does not do: a table's value
// or a link's name made another of its kind, which no reader can tell from the writer's own
// (tables may fall as well as rise; two channels may read one input or share one scaling); and
// the samples, which are the run itself.
TEST_F(DFMgrTest, EveryValueOfTheDemoRunChangedReadsAsBeforeOrIsNamed)
{
    using namespace demodamage;
    DemoLogPaths demo;
    ASSERT_TRUE(WriteDemoLogFiles((folder / "demo").string(), demo));
    const std::vector<Site> sites = Sites(demo.run);
    ASSERT_FALSE(sites.empty());
    // What each value holds in the sound file.
    std::map<std::pair<Path, uint16_t>, std::vector<uint8_t>> held;
    std::vector<uint16_t> linkNumbers, kinds;
    {
        SessionHandle s = -1;
        ASSERT_TRUE(vlm::OpenSession(demo.run, s));
        for (const Site& site : sites) {
            ASSERT_TRUE(GotoSite(site, s));
            for (const auto& step : site.path) {
                if (std::find(kinds.begin(), kinds.end(), step.first) == kinds.end())
                    kinds.push_back(step.first);
            }
            std::vector<uint8_t> bytes;
            if (velmora::IsText(site.id)) {
                std::string text;
                ASSERT_TRUE(vlm::GetText(site.id, text, s));
                bytes.assign(text.begin(), text.end());
            } else if (velmora::ClassOf(site.id) == velmora::ValueClass::Fixed) {
                bytes.resize(velmora::FixedSize(site.id));
                ASSERT_TRUE(vlm::GetValue(site.id, bytes.data(), s));
            }
            uint16_t number = 0;
            if (site.id == dataitems::ReferenceNumber && vlm::GetU16(site.id, number, s) &&
                std::find(linkNumbers.begin(), linkNumbers.end(), number) == linkNumbers.end())
                linkNumbers.push_back(number);
            held[{site.path, site.id}] = std::move(bytes);
        }
        vlm::CloseSession(s);
    }
    ASSERT_GE(linkNumbers.size(), 2u);

    struct Change
    {
        std::string what;
        Site site;
        std::vector<uint8_t> bytes; // a text without its zero
    };
    std::vector<Change> changes;
    const auto number = [](uint64_t value, uint32_t size) {
        std::vector<uint8_t> bytes(size);
        for (uint32_t b = 0; b < size; ++b)
            bytes[b] = uint8_t(value >> (8 * b));
        return bytes;
    };
    const auto real = [&](double value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return number(bits, 8);
    };
    // The same value of the item's siblings (items of its kind under its parent), in order.
    const auto neighbours = [&](const Site& site) {
        std::vector<std::pair<int32_t, const std::vector<uint8_t>*>> out;
        for (const auto& [key, bytes] : held) {
            const Path& path = key.first;
            if (key.second != site.id || path.size() != site.path.size() || path.empty() ||
                path.back().first != site.path.back().first ||
                path.back().second == site.path.back().second ||
                !std::equal(path.begin(), path.end() - 1, site.path.begin()))
                continue;
            out.emplace_back(path.back().second, &bytes);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const Site& site : sites) {
        const std::string where =
            "value " + std::to_string(site.id) + " of " + PathText(site.path) + " changed to ";
        // Of the reals, 0 is an ordinary offset, table value or equation constant, but a gain
        // of 0 reads every sample alike. Of the whole numbers it is hostile but for a token
        // code, where it is an input, which the evaluator takes in any place.
        const bool zeroIsHostile = velmora::FixedSize(site.id) == 8 ? site.id == dataitems::Gain
                                                                    : site.id != mathsitems::Code;
        const auto add = [&](const std::string& what, std::vector<uint8_t> bytes) {
            if (bytes != held[{site.path, site.id}])
                changes.push_back({where + what, site, std::move(bytes)});
        };
        if (velmora::IsText(site.id)) {
            add("no text", {});
            if (site.path.empty())
                continue;
            // Another item's name: the one before and the one after it.
            const auto others = neighbours(site);
            const int32_t at = site.path.back().second;
            const auto before = std::find_if(others.rbegin(), others.rend(),
                                             [&](const auto& n) { return n.first < at; });
            const auto after = std::find_if(others.begin(), others.end(),
                                            [&](const auto& n) { return n.first > at; });
            // A link's name made that of another item of the kind it leads to is a link the
            // file could hold; made that of an item of another kind, it leads nowhere.
            const auto linkable = [&](const std::vector<uint8_t>& name) {
                if (site.path.back().first != dataitems::Reference)
                    return true;
                const std::vector<uint8_t>& target = held[{site.path, dataitems::TargetType}];
                const uint16_t kind = target.size() == 2 ? uint16_t(target[0] | target[1] << 8) : 0;
                return std::none_of(held.begin(), held.end(), [&](const auto& value) {
                    const Path& path = value.first.first;
                    return value.first.second == dataitems::Name && !path.empty() &&
                           path.back().first == kind && value.second == name;
                });
            };
            if (before != others.rend() && linkable(*before->second))
                add("the name of item " + std::to_string(before->first),
                    std::vector<uint8_t>(*before->second));
            if (after != others.end() && linkable(*after->second))
                add("the name of item " + std::to_string(after->first),
                    std::vector<uint8_t>(*after->second));
            continue;
        }
        if (velmora::ClassOf(site.id) != velmora::ValueClass::Fixed)
            continue; // the samples and their size, the run itself and the file's framing
        const uint32_t size = velmora::FixedSize(site.id);
        if (size == 8) {
            add("NaN", real(std::numeric_limits<double>::quiet_NaN()));
            add("infinity", real(std::numeric_limits<double>::infinity()));
            add("-infinity", real(-std::numeric_limits<double>::infinity()));
            if (zeroIsHostile)
                add("0", real(0));
            add("the least double", real(std::numeric_limits<double>::lowest()));
            add("the greatest double", real(std::numeric_limits<double>::max()));
            continue;
        }
        if (zeroIsHostile)
            add("0", number(0, size));
        if (size == 4) { // times and sizes, signed
            add("the least", number(uint32_t(INT32_MIN), 4));
            add("the greatest", number(uint32_t(INT32_MAX), 4));
            add("-1", number(UINT32_MAX, 4));
        } else {
            add("the greatest", number((uint64_t(1) << (8 * size)) - 1, size));
        }
        if (site.id == dataitems::ReferenceNumber) {
            for (const uint16_t other : linkNumbers)
                add("link number " + std::to_string(other), number(other, 2));
        }
        if (site.id == dataitems::TargetType) {
            for (const uint16_t kind : kinds)
                add("a link to an item of kind " + std::to_string(kind), number(kind, 2));
        }
        // A raw breakpoint must rise from point to point: equal to a neighbour, or past it.
        if (site.id == dataitems::Breakpoint) {
            for (const auto& [index, bytes] : neighbours(site)) {
                if (std::abs(index - site.path.back().second) != 1)
                    continue;
                uint16_t value = uint16_t((*bytes)[0] | (*bytes)[1] << 8);
                add("point " + std::to_string(index) + "'s", number(value, 2));
                value = index < site.path.back().second ? value - 1 : value + 1;
                add("past point " + std::to_string(index) + "'s", number(value, 2));
            }
        }
    }
    ASSERT_GT(changes.size(), 3 * sites.size() / 2);

    const std::vector<Read> sound = SoundDemoRun(demo);
    ASSERT_FALSE(sound.empty());
    constexpr uint16_t BlockSize = 1066;
    int k = 0;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const std::string file = (folder / ("changed" + std::to_string(k++) + ".stf")).string();
        {
            SessionHandle s = -1;
            ASSERT_TRUE(vlm::OpenSession(demo.run, s));
            ASSERT_TRUE(GotoSite(change.site, s));
            const bool put =
                velmora::IsText(change.site.id)
                    ? vlm::PutText(change.site.id,
                                   std::string(change.bytes.begin(), change.bytes.end()), s)
                    : vlm::InsertValue(change.site.id, change.bytes.data(), s);
            // The library keeps a sample block's size to the block: the file's framing, which
            // it does not write otherwise.
            if (!put) {
                EXPECT_EQ(change.site.id, BlockSize);
                vlm::CloseSession(s);
                continue;
            }
            ASSERT_TRUE(vlm::SaveSession(file, s));
            vlm::CloseSession(s);
        }
        // A channel whose name is made another's or none is named with what it reads: the
        // scaling or equation its link 65 names.
        std::string lostTold;
        if (velmora::IsText(change.site.id) && !change.site.path.empty() &&
            change.site.path.back().first == dataitems::Channel) {
            for (const auto& [key, bytes] : held) {
                const Path& path = key.first;
                if (path.size() == change.site.path.size() + 1 &&
                    std::equal(change.site.path.begin(), change.site.path.end(), path.begin()) &&
                    key.second == dataitems::ReferenceNumber && bytes == number(65, 2))
                    lostTold = "\"" +
                               std::string(held[{path, dataitems::Name}].begin(),
                                           held[{path, dataitems::Name}].end()) +
                               "\"";
            }
        }
        CheckDamagedDemoRun(file, demo.maths, sound, lostTold);
        fs::remove(file);
    }
}

// The samples of the data item named name, as the session holds them.
std::vector<uint8_t> SavedSamples(SessionHandle s, const std::string& name)
{
    vlm::GotoRoot(s);
    DataFileKind(s);
    std::vector<uint8_t> bytes;
    int32_t size = 0;
    void* data = nullptr;
    if (vlm::FindLocalType(dataitems::Data, dataitems::Name, name.c_str(), s) &&
        vlm::GetValSize(dataitems::Blob, size, s) && vlm::GetValuePtr(dataitems::Blob, data, s) &&
        data)
        bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    vlm::GotoRoot(s);
    return bytes;
}

// The demo run with the demo library's channels calculated and saved, its throttle then renamed
// "Throttle X": "Throttle Smooth" (of the throttle) and "Throttle Load" (of the smooth throttle)
// hold results the library can no longer calculate.
std::string WriteRunWithSavedMaths(const DemoLogPaths& demo, const fs::path& folder)
{
    DataFileViews* views = SetDataFileViews(nullptr);
    const std::string file = (folder / "renamed.stf").string();
    SessionHandle s = -1;
    EXPECT_TRUE(OpenDataFile(demo.run, s, demo.maths, true));
    vlm::GotoRoot(s);
    DataFileKind(s);
    EXPECT_TRUE(vlm::FindLocalType(dataitems::Channel, dataitems::Name, "Throttle", s));
    EXPECT_TRUE(vlm::PutText(dataitems::Name, "Throttle X", s));
    EXPECT_TRUE(vlm::SaveSession(file, s));
    CloseDataFile(s);
    SetDataFileViews(views);
    return file;
}

// A run holding maths results whose input is gone: the library's channels of those names cannot
// be calculated, so the saved results stay as they are, named once, at the open with Calculate
// On Open and at Maths > Recalculate; no save removes them. A save after a library that added
// nothing writes the file as it was read, without the library's equations.
TEST_F(DFMgrTest, SavedMathsTheLibraryCannotCalculateAreKeptAsSaved)
{
    DemoLogPaths demo;
    ASSERT_TRUE(WriteDemoLogFiles((folder / "demo").string(), demo));
    const std::string file = WriteRunWithSavedMaths(demo, folder);
    boxes.Clear();
    SessionHandle original = -1;
    ASSERT_TRUE(vlm::OpenSession(file, original));
    const std::vector<uint8_t> smooth = SavedSamples(original, "Throttle Smooth");
    const std::vector<uint8_t> load = SavedSamples(original, "Throttle Load");
    vlm::CloseSession(original);
    ASSERT_FALSE(smooth.empty());
    ASSERT_FALSE(load.empty());
    const std::string kept =
        std::string(MathsKeptAsSavedText) + "\n" + file +
        ": channel \"Throttle Smooth\": its input \"Throttle\" is not a channel of this run\n" +
        file +
        ": channel \"Throttle Load\": its input \"Throttle Smooth\" cannot be calculated "
        "either";
    const struct
    {
        const char* what;
        bool onOpen; // Calculate On Open, else Maths > Recalculate after a plain open
    } cases[] = {{"calculate on open", true}, {"recalculate", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.Clear();
        views.calculations = 0;
        const std::string copy = (folder / "saved.stf").string();
        fs::remove(copy);
        SessionHandle s = -1;
        ASSERT_TRUE(OpenDataFile(file, s, demo.maths, c.onOpen));
        TDA* tda = nullptr;
        ASSERT_TRUE(GetDataAccess(s, tda));
        if (c.onOpen) {
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kept});
        } else {
            EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
            // As the graph window recalculates.
            const MathsApplied applied = ApplyMathsLibrary(*tda, s, demo.maths, false);
            EXPECT_EQ(applied.added, 0);
            EXPECT_TRUE(applied.notAdded.empty());
            ASSERT_EQ(applied.kept.size(), 2u);
            EXPECT_EQ(std::string(MathsKeptAsSavedText) + "\n" + file + ": " + applied.kept[0] +
                          "\n" + file + ": " + applied.kept[1],
                      kept);
            CalculateMaths(*tda, s);
            EXPECT_TRUE(DropUncalculableMaths(*tda, s).empty());
            ASSERT_TRUE(tda->BuildConversionTables());
        }
        EXPECT_EQ(views.calculations, 0);
        EXPECT_GE(tda->FindChannel("Throttle Smooth"), 0);
        EXPECT_GE(tda->FindChannel("Throttle Load"), 0);
        EXPECT_TRUE(tda->RefusedChannels.empty()) << tda->RefusedChannels[0];
        // File > Save As: the file as it was read, byte for byte.
        ASSERT_TRUE(vlm::SaveSession(copy, s));
        CloseDataFile(s);
        EXPECT_TRUE(os::ReadWholeFile(copy).bytes == os::ReadWholeFile(file).bytes);
        SessionHandle saved = -1;
        ASSERT_TRUE(vlm::OpenSession(copy, saved));
        EXPECT_EQ(SavedSamples(saved, "Throttle Smooth"), smooth);
        EXPECT_EQ(SavedSamples(saved, "Throttle Load"), load);
        vlm::CloseSession(saved);
    }

    // A log without the throttle: the library adds neither, nor their equations, and names
    // both as not added; a save writes the file as it was read.
    const std::string pcLog = (folder / "Engine speed.stf").string();
    const std::string pcCopy = (folder / "Engine speed saved.stf").string();
    ASSERT_TRUE(WritePcLogSample(pcLog, {"Engine Speed"}));
    {
        SessionHandle s = -1;
        ASSERT_TRUE(OpenDataFile(pcLog, s, "", false));
        TDA* tda = nullptr;
        ASSERT_TRUE(GetDataAccess(s, tda));
        const MathsApplied applied = ApplyMathsLibrary(*tda, s, demo.maths, false);
        EXPECT_EQ(applied.added, 0);
        EXPECT_TRUE(applied.kept.empty());
        EXPECT_EQ(applied.notAdded,
                  (std::vector<std::string>{
                      "channel \"Throttle Smooth\": its input \"Throttle\" is not a channel of "
                      "this run",
                      "channel \"Throttle Load\": its input \"Throttle Smooth\" is not a channel "
                      "of this run"}));
        ASSERT_TRUE(vlm::SaveSession(pcCopy, s));
        CloseDataFile(s);
        EXPECT_TRUE(os::ReadWholeFile(pcCopy).bytes == os::ReadWholeFile(pcLog).bytes);
        EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
    }

    // The run with its throttle: the library adds both and calculates them.
    boxes.Clear();
    SessionHandle s = -1;
    ASSERT_TRUE(OpenDataFile(demo.run, s, "", false));
    TDA* tda = nullptr;
    ASSERT_TRUE(GetDataAccess(s, tda));
    const MathsApplied applied = ApplyMathsLibrary(*tda, s, demo.maths, false);
    EXPECT_EQ(applied.added, 2);
    EXPECT_TRUE(applied.kept.empty() && applied.notAdded.empty());
    CalculateMaths(*tda, s);
    ASSERT_TRUE(tda->BuildConversionTables());
    EXPECT_GE(tda->FindChannel("Throttle Load"), 0);
    std::vector<int32_t> calculated, pending;
    ASSERT_TRUE(tda->GetMathsChannels(calculated, pending));
    EXPECT_EQ(calculated.size(), 3u); // the demo's Speed and the two
    EXPECT_TRUE(pending.empty());
    EXPECT_TRUE(HasData(s, "Throttle Load"));
    EXPECT_TRUE(boxes.Texts().empty());
}

} // namespace
} // namespace qyr::logmodel
