// The simulated engine on the demo ECU, stepped by hand: what it puts into memory, how its
// lambda follows the fuel map, and the cycles that drive it.
#include "tools/ecusim/tests/EngineFixture.h"

#include "tools/ecusim/DriveCycle.h"
#include "tools/ecusim/EcuSimRunner.h"
#include "tools/ecusim/EngineModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

using namespace qyr::ecusim;
using qyr::ecusim::testing::DemoEcu;

namespace {

constexpr double kSiteSeconds = kRampSeconds + kDwellSeconds;

// A cycle that holds the engine warm at one speed and load.
DriveCycle Hold(double rpm, double load)
{
    return {{{1.0, {rpm, load, ThrottleForLoad(load), 90.0}}}, 0};
}

void Advance(EngineModel& engine, double seconds)
{
    engine.Advance(static_cast<int64_t>(seconds * 1000.0 + 0.5));
}

// Every cell of the demo fuel map set to what the true engine needs at its site.
void FuelMapToTrueNeed(DemoEcu& demo)
{
    const auto& fuel = demo.Map("Fuel");
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            demo.ecu.Poke(
                demo.CellAddress("Fuel", x, y),
                uint8_t(fuel.ValueToRaw(float(TrueFuelNeed(500.0 + 500.0 * x, 20.0 + 15.0 * y)))));
}

} // namespace

TEST(EngineModel, WarmUpRaisesCoolantFrom20To90ThroughTheScaling)
{
    DemoEcu demo;
    ASSERT_TRUE(demo.loaded);
    EngineModel engine(demo.ecu, demo.layout, BuiltInCycleFor(FuelSitesOf(demo.ecu, demo.layout)),
                       7);
    double last = demo.Value("Coolant Temp");
    EXPECT_EQ(last, 20.0);
    for (int step = 0; step < 600; ++step) {
        engine.Advance(100);
        const double now = demo.Value("Coolant Temp");
        ASSERT_GE(now, last) << "at " << engine.ElapsedMs() << " ms";
        last = now;
        if (step == 300) {
            EXPECT_EQ(demo.Value("Gear"), 0.0) << "warming up at idle, in neutral";
            EXPECT_EQ(demo.Value("Vehicle Speed"), 0.0);
            EXPECT_NEAR(demo.Value("Engine Speed"), kIdleRpm, 9.0);
        }
    }
    EXPECT_EQ(last, 90.0);
    EXPECT_EQ(demo.Value("Run Time"), 60.0);
}

TEST(EngineModel, DwellsAtEachSiteOfTheFuelMapInSerpentineOrder)
{
    DemoEcu demo;
    ASSERT_TRUE(demo.loaded);
    EngineModel engine(demo.ecu, demo.layout, BuiltInCycleFor(FuelSitesOf(demo.ecu, demo.layout)),
                       7);
    struct Site
    {
        int order; // place in the walk
        int x, y;
    };
    // Row 0 runs up the speeds, row 1 back down, and so on; the walk then starts again.
    const Site sites[] = {{0, 0, 0},  {5, 5, 0},    {16, 15, 1},    {19, 12, 1},
                          {32, 0, 2}, {255, 0, 15}, {256 + 3, 3, 0}};
    double elapsed = 0;
    for (const Site& site : sites) {
        // The middle of the site's dwell.
        const double at =
            kWarmUpSeconds + kSiteSeconds * site.order + kRampSeconds + kDwellSeconds / 2;
        Advance(engine, at - elapsed);
        elapsed = at;
        SCOPED_TRACE("site " + std::to_string(site.x) + "," + std::to_string(site.y));
        EXPECT_EQ(demo.Value("Map Site X"), site.x);
        EXPECT_EQ(demo.Value("Map Site Y"), site.y);
        EXPECT_NEAR(demo.Value("Engine Speed"), 500.0 + 500.0 * site.x, 9.0);
        EXPECT_NEAR(demo.Value("Manifold Pressure"), 20.0 + 15.0 * site.y, 1.0);
        EXPECT_EQ(demo.Value("Coolant Temp"), 90.0);
    }
}

TEST(EngineModel, LambdaFollowsTheFuelMapAgainstTheTrueEngine)
{
    DemoEcu demo;
    ASSERT_TRUE(demo.loaded);
    FuelMapToTrueNeed(demo);
    // A site with long injector times, where the map's 0.1 ms steps are fine enough.
    const int x = 8, y = 12;
    const double rpm = 500.0 + 500.0 * x, load = 20.0 + 15.0 * y;
    const auto& fuel = demo.Map("Fuel");
    EngineModel engine(demo.ecu, demo.layout, Hold(rpm, load), 3);
    engine.Advance(100);
    const double target = demo.Value("Target Lambda");
    EXPECT_NEAR(target, 1.0 - 0.18 * (load - 100.0) / 140.0, 0.01) << "the target map's value";
    EXPECT_NEAR(demo.Value("Lambda") / target, 1.0, 0.01) << "fuel as needed: on target";

    demo.ecu.Poke(demo.CellAddress("Fuel", x, y),
                  uint8_t(fuel.ValueToRaw(float(TrueFuelNeed(rpm, load) * 1.1))));
    engine.Advance(100);
    EXPECT_NEAR(demo.Value("Lambda") / demo.Value("Target Lambda"), 1 / 1.1, 0.01) << "10 % rich";
}

TEST(EngineModel, TheDemoCalibrationIsTheTrueEngineWithItsKnownError)
{
    DemoEcu demo;
    ASSERT_TRUE(demo.loaded);
    const auto& fuel = demo.Map("Fuel");
    for (int x = 0; x < 16; x += 3) {
        for (int y = 2; y < 16; y += 3) {
            const double rpm = 500.0 + 500.0 * x, load = 20.0 + 15.0 * y;
            const double cell = fuel.RawToValue(demo.ecu.Peek(demo.CellAddress("Fuel", x, y)));
            // Within the map's 0.1 ms steps.
            EXPECT_NEAR(cell, TrueFuelNeed(rpm, load) * (1 + DemoFuelError(rpm, load)), 0.051)
                << x << "," << y;
        }
    }
    // So the lambda the demo shows tells how far each cell is off.
    EngineModel engine(demo.ecu, demo.layout, Hold(3000, 170), 3);
    engine.Advance(100);
    EXPECT_NEAR(demo.Value("Lambda") / demo.Value("Target Lambda"),
                1 / (1 + DemoFuelError(3000, 170)), 0.015);
}

TEST(EngineModel, AWriteToTheFuelMapThroughTheProtocolShowsOnTheNextStep)
{
    DemoEcu demo;
    ASSERT_TRUE(demo.loaded);
    FuelMapToTrueNeed(demo);
    const int x = 6, y = 10;
    EngineModel engine(demo.ecu, demo.layout, Hold(500.0 + 500.0 * x, 20.0 + 15.0 * y), 5);
    engine.Advance(50);
    const double before = engine.State().lambda;
    const uint16_t cell = demo.CellAddress("Fuel", x, y);
    const uint8_t raw = demo.ecu.Peek(cell);
    // A byte write frame, as the link sends it.
    const auto written = demo.ecu.Handle(
        {uint8_t(0x80 | (cell >> 8)), uint8_t(cell & 0xFF), 0, uint8_t(raw * 1.25)}, 38400);
    ASSERT_TRUE(written);
    engine.Advance(kEngineStepMs);
    EXPECT_NEAR(engine.State().lambda / before, 1 / 1.25, 0.02);
    EXPECT_NEAR(demo.Value("Lambda") / demo.Value("Target Lambda"), 1 / 1.25, 0.02);
}

TEST(EngineModel, AReaderNeverSeesHalfAWord)
{
    DemoEcu demo;
    ASSERT_TRUE(demo.loaded);
    const DriveCycle cycle = BuiltInCycleFor(FuelSitesOf(demo.ecu, demo.layout));
    constexpr int kSteps = 100000;
    // Every engine speed the engine writes, from a run of its own: the same seed, the same run.
    std::set<int> written;
    {
        DemoEcu quiet;
        EngineModel engine(quiet.ecu, quiet.layout, cycle, 11);
        for (int i = 0; i <= kSteps; ++i) {
            written.insert(quiet.ecu.Peek(0) * 256 + quiet.ecu.Peek(1));
            engine.Advance(kEngineStepMs);
        }
    }
    EngineModel engine(demo.ecu, demo.layout, cycle, 11);
    std::atomic<bool> done{false};
    std::vector<int> torn;
    size_t reads = 0;
    std::thread reader([&] {
        while (!done) {
            // A word read of "Engine Speed" at 0x0000.
            const auto answer = demo.ecu.Handle({0xE0, 0x00}, 38400);
            ++reads;
            const int value = answer->reply[2] * 256 + answer->reply[3];
            if (!written.count(value))
                torn.push_back(value);
            if (reads % 4096 == 0)
                demo.ecu.ClearRequests();
        }
    });
    for (int i = 0; i < kSteps; ++i)
        engine.Advance(kEngineStepMs);
    done = true;
    reader.join();
    EXPECT_GT(reads, 100u);
    EXPECT_TRUE(torn.empty()) << torn.size() << " torn reads, the first " << torn.front();
}

TEST(EngineModel, TheSameSeedGivesTheSameMemory)
{
    const auto run = [](uint32_t seed) {
        DemoEcu demo;
        EngineModel engine(demo.ecu, demo.layout,
                           BuiltInCycleFor(FuelSitesOf(demo.ecu, demo.layout)), seed);
        engine.Advance(10000);
        return demo.ecu.Memory();
    };
    const auto first = run(42);
    EXPECT_EQ(first, run(42));
    EXPECT_NE(first, run(43));
}

TEST(EngineModel, RunsWithoutTheParametersTheDefinitionLacks)
{
    auto definition =
        std::make_shared<qyr::model::Ini<qyr::model::Stdcom>>("QYR15M4S", "V2.10", 0, 0, 0, 0);
    // The same from an image that names no values.
    std::vector<std::string> missing[2];
    const EngineLayout layouts[] = {EngineLayoutOf(definition, missing[0]),
                                    EngineLayoutOfImage(EcuImage{}, missing[1])};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "definition" : "image");
        EXPECT_EQ(missing[i], (std::vector<std::string>{"Engine Speed", "Manifold Pressure"}));
        EcuSimulator ecu;
        ecu.PokeBytes(0, std::vector<uint8_t>(64, 0xA5));
        const auto before = ecu.Memory();
        EngineModel engine(ecu, layouts[i], BuiltInCycleFor(FuelSitesOf(ecu, layouts[i])), 1);
        engine.Advance(5000);
        EXPECT_GT(engine.State().rpm, 0.0) << "the engine itself runs";
        EXPECT_EQ(ecu.Memory(), before) << "parameters it does not know keep their memory";
    }
}

TEST(EngineModel, LeavesParametersItDoesNotKnowAlone)
{
    DemoEcu demo;
    ASSERT_TRUE(demo.loaded);
    // "Oil Pressure" (0x11) and the flag bits at 0x1B are no engine values.
    demo.ecu.PokeBytes(0x11, {0x37});
    demo.ecu.PokeBytes(0x1B, {0x05});
    EngineModel engine(demo.ecu, demo.layout, Hold(3000, 80), 1);
    engine.Advance(1000);
    EXPECT_EQ(demo.ecu.Peek(0x11), 0x37);
    EXPECT_EQ(demo.ecu.Peek(0x1B), 0x05);
    EXPECT_NEAR(demo.Value("Engine Speed"), 3000, 9);
}

// A runner with the demo image and an engine held at 3000 rpm, run at 100 times real time.
struct RunningDemo
{
    explicit RunningDemo(const EcuImage& image)
    {
        LoadEcuImage(runner.Ecu(), image);
        engine.emplace(runner.Ecu(), EngineLayoutOfImage(image, missing), Hold(3000, 80), 1);
        runner.SetEngine(&*engine, 100);
    }
    // "Run Time", a word of whole seconds at 0x0020.
    int RunTime() { return runner.Ecu().Peek(0x20) * 256 + runner.Ecu().Peek(0x21); }
    // Started, until its engine has run the simulated seconds (at most 30 s), then stopped.
    void RunFor(int seconds)
    {
        ASSERT_TRUE(runner.Start()) << runner.Error();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (RunTime() < seconds && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        runner.Stop();
    }

    std::optional<EngineModel> engine; // outlives the runner, which stops before it goes
    EcuSimRunner runner;
    std::vector<std::string> missing;
};

TEST(EcuSimRunner, AdvancesItsEngineWhileStartedAndNotAfterStop)
{
    const auto& files = qyr::ecusim::testing::DemoFiles::Get();
    ASSERT_TRUE(files.written);
    std::string error;
    const auto image = ReadEcuImageFile(files.ecuImage, error);
    ASSERT_TRUE(image) << error;
    RunningDemo demo(*image);
    EXPECT_EQ(demo.RunTime(), 0);
    demo.RunFor(3);
    EXPECT_GE(demo.RunTime(), 3) << "three simulated seconds, 30 ms at 100 times real time";
    const auto stopped = demo.runner.Ecu().Memory();
    // A second runner at the same speed, started after the stop, runs its engine three
    // simulated seconds (300 steps): the stopped one's engine had as many chances to step.
    RunningDemo witness(*image);
    witness.RunFor(3);
    ASSERT_GE(witness.RunTime(), 3);
    EXPECT_EQ(demo.runner.Ecu().Memory(), stopped) << "no step after Stop";
}

TEST(DriveCycle, MovesInStraightLinesAndRepeats)
{
    DriveCycle cycle;
    cycle.segments = {{0, {1000, 30, 0, 20}},
                      {10, {1000, 30, 0, 80}},  // warm up
                      {2, {3000, 80, 50, 80}},  // ramp
                      {1, {3000, 80, 50, 80}}}; // dwell
    cycle.repeatFrom = 2;
    CycleCursor cursor(cycle);
    EXPECT_EQ(cursor.Now().coolant, 20);
    EXPECT_NEAR(cursor.Advance(5).coolant, 50, 1e-9);
    const CyclePoint halfway = cursor.Advance(6);
    EXPECT_NEAR(halfway.rpm, 2000, 1e-9);
    EXPECT_NEAR(halfway.load, 55, 1e-9);
    EXPECT_NEAR(cursor.Advance(1.5).rpm, 3000, 1e-9) << "dwelling";
    // The repeat ramps from the last point to the first repeated one: both (3000, 80).
    EXPECT_NEAR(cursor.Advance(1).rpm, 3000, 1e-9);
    EXPECT_NEAR(cursor.Now().coolant, 80, 1e-9) << "the warm-up runs once";
}

TEST(DriveCycle, ACycleFileIsReadOrRefusedWithItsLineNumber)
{
    const CycleLimits limits{500, 8000, 20, 245};
    std::string error;
    const auto good = ParseDriveCycle("# a short run\n"
                                      "0 900 35 10 20\n"
                                      "\n"
                                      "30 900 35 10 90   # warm\n"
                                      "2.5 3000 80 60 90\n",
                                      limits, error);
    ASSERT_TRUE(good) << error;
    ASSERT_EQ(good->segments.size(), 3u);
    EXPECT_EQ(good->segments[2].seconds, 2.5);
    EXPECT_EQ(good->segments[2].to.load, 80);

    struct Case
    {
        const char* third;
        const char* says;
    };
    const Case cases[] = {
        {"-1 3000 80 60 90", "negative duration"},
        {"1 9000 80 60 90", "engine speed 9000 is outside"},
        {"1 400 80 60 90", "engine speed 400 is outside"},
        {"1 3000 250 60 90", "load 250 is outside"},
        {"1 3000 80 sixty 90", "not a number: sixty"},
        {"1 3000 80 60", "needs five numbers"},
        {"1 3000 80 60 90 5", "needs five numbers"},
        {"1 3000 80 120 90", "throttle 120"},
        {"1 3000 80 60 nan", "not a number: nan"},
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string("0 900 35 10 20\n10 900 35 10 90\n") + c.third + "\n1 900 35 10 90\n";
        EXPECT_FALSE(ParseDriveCycle(text, limits, error)) << c.third;
        EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }

    std::string many;
    for (int i = 0; i < 10001; ++i)
        many += "1 900 35 10 90\n";
    EXPECT_FALSE(ParseDriveCycle(many, limits, error));
    EXPECT_EQ(error.rfind("line 10001: ", 0), 0u) << error;
    EXPECT_FALSE(ParseDriveCycle("# nothing\n", limits, error));
}
