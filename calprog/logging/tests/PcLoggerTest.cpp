// The PC data logger's recording, driven with live values at chosen message times through a
// link stand-in that records the subscriptions; saved logs are read back with the layout's
// own reader.
#include "calprog/logging/PcLogger.h"
#include "calprog/logging/LoggingHost.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/User.h"
#include "calprog/model/Views.h"
#include "platform/os/MessageRecorder.h"
#include "tools/samples/LogFileReader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace qyr::model;
using qyr::logging::LogReader;
using Logger = qyr::logging::PcLogger;
using qyr::logging::PcUserScaling;
using qyr::os::MessageRecorder;
using qyr::samples::ReadLogFile;

namespace fs = std::filesystem;

namespace {

std::unique_ptr<Param<Stdcom>> MakeParam(const std::string& name, int low, bool word)
{
    ParamConst<Stdcom> p;
    p.Com.Name = name;
    p.Com.Address = Stdcom(0, uint8_t(low), word ? 1 : 0, 1, 0, 1);
    p.Com.Scale = 1.0f;
    return std::make_unique<Param<Stdcom>>(p);
}

// Parameters "P0", "P1" ... at addresses 0, 1 ...; the first one holds a word.
std::unique_ptr<Ini<Stdcom>> MakeDefinition(int count)
{
    auto ini = std::make_unique<Ini<Stdcom>>("QYRTEST1", "V1.00", 0, 0, 0, 0);
    ini->SetParamCount(count);
    for (int i = 0; i < count; ++i)
        ini->SetParam(i, MakeParam("P" + std::to_string(i), i, i == 0));
    return ini;
}

// The link as the logger sees it: records every subscription; AddReadParameter answers
// with result.
class Site : public qyr::logging::PcLogSite
{
public:
    int AddReadParameter(const uint8_t*, int key) override
    {
        calls.push_back("add " + std::to_string(key));
        return result;
    }
    int ClearReadParameter(const uint8_t*, int key) override
    {
        calls.push_back("clear " + std::to_string(key));
        return 0;
    }
    std::string AskNotes() override
    {
        ++notesAsked;
        return "Track day";
    }
    bool OpenLogOnSave() override { return openOnSave; }

    int result = 0;
    int notesAsked = 0;
    bool openOnSave = false;
    std::vector<std::string> calls;
};

class Host : public qyr::logging::LoggingHost
{
public:
    void SetAutoMapping(bool) override {}
    void SetPcLogging(bool logging) override { states.push_back(logging); }
    void OpenInLogProgram(const std::string& file) override { opened.push_back(file); }
    void PcLogEnded() override { ++ended; }
    std::vector<bool> states;
    int ended = 0;
    std::vector<std::string> opened;
};

class PcLogger : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) /
                 ("pclogger_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        Use(4);
    }
    void TearDown() override { fs::remove_all(folder); }
    void Use(int parameters)
    {
        logger.reset();
        definition = MakeDefinition(parameters);
        logger = std::make_unique<Logger>(dll, site, &host);
        logger->SetCalibration(definition.get(), nullptr);
    }
    // Parameter window rows: window 100, one row per parameter.
    static std::vector<LogReader> Rows(std::vector<int> parameters, qyr::os::WindowHandle w = 100)
    {
        std::vector<LogReader> rows;
        for (std::size_t i = 0; i < parameters.size(); ++i)
            rows.push_back({w, int(i), parameters[i]});
        return rows;
    }
    // The values of every channel at times from..to every step ms.
    void Feed(const std::vector<std::pair<int, int32_t>>& values, uint32_t from, uint32_t to,
              uint32_t step)
    {
        for (uint32_t t = from; t <= to; t += step)
            for (const auto& [key, value] : values)
                logger->OnLiveValue(key, value, t);
    }
    std::string File(const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
    DLLInterface dll;
    Site site;
    Host host;
    MessageRecorder boxes;
    std::unique_ptr<Ini<Stdcom>> definition;
    std::unique_ptr<Logger> logger;
};

} // namespace

TEST_F(PcLogger, AnUnchangedValueIsRecordedEveryTick)
{
    EXPECT_EQ(logger->StartLog(Rows({1})), 1);
    EXPECT_EQ(logger->StartLog(Rows({1})), 2);
    EXPECT_EQ(site.calls, std::vector<std::string>{"add 1"});
    // One second: values at 0 .. 980 ms, a little faster than the tick.
    Feed({{1, 77}}, 5000, 5980, 10);
    ASSERT_TRUE(logger->SaveLogAs(File("steady.stf")));
    const auto file = ReadLogFile(File("steady.stf"));
    ASSERT_TRUE(file.ok) << file.error;
    const auto* channel = file.Channel("P1");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->raw, std::vector<int>(50, 77));
    EXPECT_EQ(file.runTime, 980);
    ASSERT_EQ(file.stamps.size(), 2u);
    EXPECT_EQ(file.stamps[0].time, 0u);
    EXPECT_EQ(file.stamps[1].time, 980u);
    EXPECT_TRUE(file.notes.starts_with("PC log of ECU type 'QYRTEST1' version 'V1.00'\r\n"));
    EXPECT_TRUE(file.notes.ends_with("\r\nTrack day"));
    EXPECT_EQ(host.states, (std::vector<bool>{true, false}));
    EXPECT_EQ(site.calls, (std::vector<std::string>{"add 1", "clear 1"}));
    EXPECT_TRUE(host.opened.empty());
}

TEST_F(PcLogger, ALateValueFillsTheTicksBeforeItWithThePreviousValue)
{
    logger->StartLog(Rows({1}));
    logger->OnLiveValue(1, 10, 1000);
    logger->OnLiveValue(1, 20, 1055);
    EXPECT_EQ(logger->Samples(0), (std::vector<uint8_t>{10, 10, 10}));
    logger->OnLiveValue(1, 30, 1061);
    logger->OnLiveValue(1, 30, 1100);
    // Tick 60 holds 20, the newest value up to it; ticks 80 and 100 hold 30.
    EXPECT_EQ(logger->Samples(0), (std::vector<uint8_t>{10, 10, 10, 20, 30, 30}));
    EXPECT_EQ(logger->BufferSize(0), Logger::BufferStep);
}

TEST_F(PcLogger, WordChannelsStoreTheHighByteFirstAndBuffersGrowInSteps)
{
    logger->StartLog(Rows({0}));
    logger->OnLiveValue(0, 0x1234, 0);
    logger->OnLiveValue(0, 0x1234, 40);
    EXPECT_EQ(logger->Samples(0), (std::vector<uint8_t>{0x12, 0x34, 0x12, 0x34, 0x12, 0x34}));
    // 2048 ticks of two bytes reach the first 4096 bytes: the buffer grows once.
    logger->OnLiveValue(0, 0x1234, 20 * 2047);
    EXPECT_EQ(logger->Samples(0).size(), 4096u);
    EXPECT_EQ(logger->BufferSize(0), 2 * Logger::BufferStep);
}

TEST_F(PcLogger, RecordingStartsWhenEveryChannelHasAValue)
{
    logger->StartLog(Rows({1, 2}));
    logger->InsertMarker();
    logger->OnLiveValue(1, 5, 1000);
    logger->OnLiveValue(1, 6, 1020);
    EXPECT_TRUE(logger->WaitingForFirstValues());
    logger->OnLiveValue(2, 9, 1030);
    EXPECT_FALSE(logger->WaitingForFirstValues());
    EXPECT_EQ(logger->Samples(0), std::vector<uint8_t>{6});
    EXPECT_EQ(logger->Samples(1), std::vector<uint8_t>{9});
    logger->OnLiveValue(1, 7, 1075);
    logger->InsertMarker();
    logger->OnLiveValue(2, 9, 1110);
    ASSERT_TRUE(logger->SaveLogAs(File("two.stf")));
    const auto file = ReadLogFile(File("two.stf"));
    ASSERT_TRUE(file.ok) << file.error;
    // Markers: before the first values at 0, then at the latest value's time (45 ms).
    ASSERT_EQ(file.stamps.size(), 4u);
    const std::pair<int, uint32_t> stamps[] = {{1, 0}, {0, 0}, {1, 45}, {0, 80}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(file.stamps[i].source, stamps[i].first) << i;
        EXPECT_EQ(file.stamps[i].time, stamps[i].second) << i;
    }
    // 0, 20, 40: 6; 60, 80: 7 (both completed to 80 ms at the stop).
    EXPECT_EQ(file.Channel("P1")->raw, (std::vector<int>{6, 6, 6, 7, 7}));
    EXPECT_EQ(file.Channel("P2")->raw, (std::vector<int>{9, 9, 9, 9, 9}));
}

TEST_F(PcLogger, IntervalsAreRightAcrossTheWrapOfTheMessageClock)
{
    logger->StartLog(Rows({1}));
    logger->OnLiveValue(1, 1, 0xFFFFFFF0u);
    logger->OnLiveValue(1, 2, 0x00000014u); // 36 ms later
    logger->OnLiveValue(1, 3, 0x00000030u); // 64 ms after the start
    EXPECT_EQ(logger->Elapsed(), 64u);
    EXPECT_EQ(logger->Samples(0), (std::vector<uint8_t>{1, 1, 2, 2}));
}

TEST_F(PcLogger, AParameterStaysRecordedWhileAnyWindowShowsIt)
{
    std::vector<LogReader> rows = Rows({1, 2});
    rows.push_back({200, 0, 1}); // the second window shows P1 too
    logger->StartLog(rows);
    EXPECT_EQ(logger->ReaderCount(1), 2);
    Feed({{1, 4}, {2, 8}}, 0, 100, 20);
    logger->RemoveReader({200, 0, 1});
    EXPECT_EQ(logger->ChannelCount(), 2);
    EXPECT_EQ(logger->Samples(0).size(), 6u) << "still recording";
    logger->RemoveReader({100, 0, 1});
    ASSERT_EQ(logger->ChannelCount(), 1);
    EXPECT_EQ(logger->ChannelParameter(0), 2);
    EXPECT_TRUE(logger->WaitingForFirstValues()) << "the recording restarts";
    EXPECT_EQ(site.calls, (std::vector<std::string>{"add 1", "add 2", "clear 1"}));
    // A window opened during the recording adds its parameter and restarts again.
    logger->AddReader({300, 4, 3});
    EXPECT_EQ(logger->ChannelCount(), 2);
    logger->OnLiveValue(2, 8, 500);
    logger->OnLiveValue(3, 1, 510);
    EXPECT_FALSE(logger->WaitingForFirstValues());
}

TEST_F(PcLogger, AReaderThatWasNeverCountedChangesNothing)
{
    logger->StartLog(Rows({1}));
    Feed({{1, 4}}, 0, 100, 20);
    // A dashboard that subscribed P1 before the start closes.
    logger->RemoveReader({900, 3, 1});
    EXPECT_EQ(logger->ChannelCount(), 1);
    EXPECT_EQ(logger->ReaderCount(1), 1);
    EXPECT_EQ(logger->Samples(0).size(), 6u);
}

TEST_F(PcLogger, FortyChannelsAtMost)
{
    Use(41);
    std::vector<int> all;
    for (int i = 0; i < 41; ++i)
        all.push_back(i);
    logger->StartLog(Rows(all));
    EXPECT_EQ(logger->ChannelCount(), 40);
    EXPECT_EQ(logger->ReaderCount(40), 0);
    EXPECT_EQ(site.calls.size(), 40u);
    // Its window closing is no reader going either.
    logger->RemoveReader({100, 40, 40});
    EXPECT_EQ(logger->ChannelCount(), 40);
}

TEST_F(PcLogger, ARefusedSubscriptionIsToldAndTheRecordingWaits)
{
    site.result = 102;
    logger->StartLog(Rows({1, 2}));
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>(2, "Comms library overload -- cannot add parameter")));
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Warning);
    EXPECT_EQ(logger->ChannelCount(), 2);
    logger->OnLiveValue(1, 3, 0);
    EXPECT_TRUE(logger->WaitingForFirstValues());
    site.result = 101;
    logger->AddReader({100, 5, 3});
    EXPECT_EQ(boxes.Texts().back(), "Comms library failure 4");
}

TEST_F(PcLogger, AFailedSaveKeepsTheRecordingForAnotherName)
{
    // A folder that is not there fails for every user, root included.
    const fs::path locked = folder / "missing";
    logger->StartLog(Rows({1}));
    Feed({{1, 42}}, 0, 200, 20);
    EXPECT_FALSE(logger->SaveLogAs((locked / "log.stf").string()));
    EXPECT_FALSE(boxes.Texts().empty()) << "the library says why";
    EXPECT_FALSE(logger->Running());
    EXPECT_TRUE(logger->HoldsUnsavedLog());
    EXPECT_EQ(host.states, (std::vector<bool>{true, false}));
    // Nothing more is appended.
    logger->OnLiveValue(1, 43, 400);
    site.openOnSave = true;
    ASSERT_TRUE(logger->SaveLogAs(File("second.stf")));
    const auto file = ReadLogFile(File("second.stf"));
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(file.Channel("P1")->raw, std::vector<int>(11, 42));
    EXPECT_EQ(host.opened, std::vector<std::string>{File("second.stf")});
    EXPECT_EQ(site.notesAsked, 1);
}

TEST_F(PcLogger, ACancelAfterAFailedSaveSavesNothing)
{
    logger->StartLog(Rows({1}));
    Feed({{1, 42}}, 0, 100, 20);
    EXPECT_FALSE(logger->SaveLogAs(File("missing/log.stf")));
    logger->DiscardLog();
    EXPECT_FALSE(logger->HoldsUnsavedLog());
    logger->StartLog(Rows({1}));
    Feed({{1, 42}}, 0, 100, 20);
    EXPECT_EQ(logger->StopLog(), 1);
    EXPECT_EQ(logger->StopLog(), 2);
    EXPECT_EQ(site.notesAsked, 1);
    EXPECT_FALSE(fs::exists(File("missing/log.stf")));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(PcUserScaling, AMultiplierOfZeroIsReadAsOne)
{
    auto definition = MakeDefinition(2);
    User fixed("Fixed", "", 0.0f, 3.0f, 1, 0, 0);
    User variable("Variable", "", 5.0f, 0.0f, 1, 0, 0);
    variable.SetVariable(1);
    variable.SetVariableMultiplier(1);
    variable.SetMultSource(0); // reads 0: no image
    variable.SetMultGain(2.0);
    variable.SetMultProduct(1);
    User chained("Chained", "", 0.0f, 1.5f, 1, 0, 0);
    const struct
    {
        User* user;
        User* chain;
        double multiplier;
        double offset;
    } cases[] = {
        {&fixed, nullptr, 1.0, 3.0},
        {&variable, nullptr, 1.0, 0.0},
        {&variable, &chained, 1.0, 1.5},
    };
    for (const auto& c : cases) {
        if (c.chain) {
            c.user->SetChainIndex(1);
            c.user->SetChain(c.chain);
        }
        Param<Stdcom>* param = definition->GetParam(1);
        param->SetUserIndex(0);
        param->SetUser(c.user);
        const auto scaling = PcUserScaling(*definition, nullptr, 1);
        EXPECT_EQ(scaling.multiplier, c.multiplier) << c.user->Name();
        EXPECT_EQ(scaling.offset, c.offset) << c.user->Name();
    }
    // A divided source of 0 divides by 1: gain 2 / 1 + bias 0.5.
    variable.SetMultProduct(0);
    variable.SetMultBias(0.5);
    variable.SetChain(nullptr);
    EXPECT_EQ(PcUserScaling(*definition, nullptr, 1).multiplier, 2.5);
}

TEST_F(PcLogger, NothingStartsWithoutACalibration)
{
    logger->SetCalibration(nullptr, nullptr);
    EXPECT_EQ(logger->StartLog(Rows({1})), 0);
    EXPECT_FALSE(logger->Running());
    EXPECT_TRUE(site.calls.empty());
    EXPECT_TRUE(host.states.empty());
    EXPECT_TRUE(logger->SaveLogAs(File("none.stf")));
    EXPECT_FALSE(fs::exists(File("none.stf")));
}

// A recording ended by the lost ECU is closed: a parameter window opened or closed before Stop
// and save neither drops what it holds nor starts a new recording when the ECU answers again,
// and the status bar stops saying it logs. Its box comes only once every window watching the
// link has been told, so no window shows the last values as live behind it.
TEST_F(PcLogger, AnEndedRecordingIsKeptUntilStopAndSaveWhateverWindowsDo)
{
    const struct Case
    {
        const char* name;
        bool opened, closed;
    } cases[] = {
        {"nothing opened or closed", false, false},
        {"a window opened", true, false},
        {"a window closed", false, true},
        {"one opened, one closed", true, true},
    };
    struct LinkFound
    {
        ~LinkFound() { SetLiveLinkLost(false); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        host.states.clear();
        host.ended = 0;
        const std::string name = File(std::string(c.name) + ".stf");
        ASSERT_EQ(logger->StartLog(Rows({1, 2})), 1);
        Feed({{1, 11}, {2, 22}}, 1000, 1990, 10);
        // A window watching the link made after the logger: told before any box shows.
        bool windowOffline = false;
        std::vector<bool> offlineAtBox;
        LiveLinkWatch window([&](bool lost) { windowOffline = lost; });
        const auto previous =
            qyr::os::SetMessageHandler([&](const qyr::os::MessageBoxRequest& box) {
                offlineAtBox.push_back(windowOffline);
                return qyr::os::FirstButton(box.buttons);
            });
        SetLiveLinkLost(true);
        qyr::os::SetMessageHandler(previous);
        EXPECT_EQ(offlineAtBox, std::vector<bool>{true});
        EXPECT_EQ(host.ended, 1);
        if (c.opened)
            logger->AddReader({200, 0, 3});
        if (c.closed)
            logger->RemoveReader({100, 1, 2});
        SetLiveLinkLost(false);
        Feed({{1, 33}, {2, 44}, {3, 55}}, 5000, 5990, 10);
        EXPECT_TRUE(logger->Running());
        EXPECT_TRUE(logger->EndedByLostLink());
        EXPECT_EQ(logger->ChannelCount(), 2);
        ASSERT_TRUE(logger->SaveLogAs(name));
        EXPECT_EQ(host.states, (std::vector<bool>{true, false}));
        const auto file = ReadLogFile(name);
        ASSERT_TRUE(file.ok) << file.error;
        EXPECT_EQ(file.runTime, 990);
        const auto* p1 = file.Channel("P1");
        const auto* p2 = file.Channel("P2");
        ASSERT_TRUE(p1 && p2);
        EXPECT_EQ(file.Channel("P3"), nullptr);
        EXPECT_EQ(p1->raw, std::vector<int>(50, 11));
        EXPECT_EQ(p2->raw, std::vector<int>(50, 22));
    }
}

// While the link has lost its ECU no value arrives: the ticks of the outage must not be filled
// with the last values read, nor the ticks up to a stop during it. The recording ends at the
// last values received and the user is told once; without a loss a late value still fills the
// ticks before it.
TEST_F(PcLogger, TheLogEndsAtTheLastValuesReceivedBeforeTheEcuWasLost)
{
    enum class End
    {
        Normal,
        LostThenBack,
        LostThenStop,
        LostThenLinkClosed,
        LostWhileWaiting
    };
    const struct Case
    {
        const char* name;
        End end;
        uint32_t runTime;
        std::vector<int> p1, p2; // first and last samples
        std::size_t samples;
        std::size_t boxes;
    } cases[] = {
        // 1000..1990, a pause without loss, 5000..5990: the pause holds the last values.
        {"normal", End::Normal, 4990, {11, 33}, {22, 44}, 250, 0},
        {"lost then back", End::LostThenBack, 990, {11, 11}, {22, 22}, 50, 1},
        {"lost then stopped", End::LostThenStop, 990, {11, 11}, {22, 22}, 50, 1},
        {"lost, never back", End::LostThenLinkClosed, 990, {11, 11}, {22, 22}, 50, 1},
        // P1's value before the loss is not the start's: the log begins with its next one.
        {"lost while waiting", End::LostWhileWaiting, 990, {33, 33}, {44, 44}, 50, 0},
    };
    struct LinkFound
    {
        ~LinkFound() { SetLiveLinkLost(false); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        const std::string name = File(std::string(c.name) + ".stf");
        ASSERT_EQ(logger->StartLog(Rows({1, 2})), 1);
        if (c.end == End::LostWhileWaiting)
            logger->OnLiveValue(1, 11, 1000);
        else
            Feed({{1, 11}, {2, 22}}, 1000, 1990, 10);
        if (c.end != End::Normal)
            SetLiveLinkLost(true);
        // The link polls on: a stop here saves the log as it stands.
        if (c.end == End::LostThenStop) {
            ASSERT_TRUE(logger->SaveLogAs(name));
        }
        if (c.end == End::LostThenBack || c.end == End::LostWhileWaiting ||
            c.end == End::LostThenLinkClosed)
            SetLiveLinkLost(false);
        // After the return P2 answers first: P1's value from before the loss must not join it.
        if (c.end == End::LostWhileWaiting)
            logger->OnLiveValue(2, 44, 4960);
        if (c.end != End::LostThenStop && c.end != End::LostThenLinkClosed)
            Feed({{1, 33}, {2, 44}}, 5000, 5990, 10);
        // A second loss of an ended recording says nothing more.
        if (c.boxes) {
            SetLiveLinkLost(true);
            SetLiveLinkLost(false);
        }
        if (logger->Running()) {
            ASSERT_TRUE(logger->SaveLogAs(name));
        }
        EXPECT_FALSE(logger->Running());
        const auto file = ReadLogFile(name);
        ASSERT_TRUE(file.ok) << file.error;
        EXPECT_EQ(file.runTime, c.runTime);
        const auto* p1 = file.Channel("P1");
        const auto* p2 = file.Channel("P2");
        ASSERT_TRUE(p1 && p2);
        ASSERT_FALSE(p1->raw.empty() || p2->raw.empty());
        EXPECT_EQ(p1->raw.size(), c.samples);
        EXPECT_EQ(p2->raw.size(), c.samples);
        EXPECT_EQ(p1->raw.front(), c.p1[0]);
        EXPECT_EQ(p1->raw.back(), c.p1[1]);
        EXPECT_EQ(p2->raw.front(), c.p2[0]);
        EXPECT_EQ(p2->raw.back(), c.p2[1]);
        EXPECT_EQ(boxes.Texts().size(), c.boxes);
        if (c.boxes && !boxes.Texts().empty()) {
            EXPECT_TRUE(boxes.Texts()[0].starts_with("Logging stopped: the ECU stopped answering. "
                                                     "The log ends with the values read at 0.99 s"))
                << boxes.Texts()[0];
        }
    }
}
