// Auto-mapping over a calibration built in code: the correction of a site against its target
// within the limits around the baseline, the settings in the store, the live step offline and
// through a recording link window, and "Program changes"' direction guard.
#include "calprog/logging/AutoMap.h"

#include "calprog/model/RegFunc.h"
#include "calprog/model/tests/WritesFixture.h"
#include "platform/os/Registry.h"
#include "testsupport/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

using qyr::logging::AutoMapBaseline;
using qyr::logging::AutoMapKey;
using qyr::logging::AutoMapSettings;
using qyr::logging::Correction;
using qyr::logging::LiveAutoMap;
using qyr::logging::LiveOutcome;
using qyr::logging::LogSampling;
using qyr::logging::ProgramOutcome;
using Sampler = qyr::logging::LogSampler;
using writes::Byte;

namespace {

constexpr int FuelLog = 0;   // over the unsigned map "Fuel"
constexpr int SignedLog = 1; // over the signed map "Trim"

// Two 4 by 4 maps, one unsigned and one signed, each with a log whose targets are all raw 100,
// that is lambda 1.00. A test changes the few cells and settings it needs and can work out the
// result by hand from 50 in "Fuel" and 0 in "Trim".
class AutoMap : public ::testing::Test
{
protected:
    AutoMap()
    {
        qyr::model::SetUiThread();
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 1024));
        cal.d->SetEcuVersion("V2.10");
        // Lambda: raw 100 is 1.00.
        ParamConst<Stdcom> p;
        p.Com = fixture::Item("Lambda", Byte(0, 0));
        p.Com.Scale = 0.01f;
        p.Com.Decimals = 1;
        cal.d->SetParamCount(1);
        cal.d->SetParam(0, std::make_unique<Param<Stdcom>>(p));
        AddMap("Fuel", 1, false);
        AddMap("Trim", 2, true);
        cal.d->SetLogCount(2);
        // Log i lies over map i, so FuelLog and SignedLog serve as log index and as map index in
        // the helpers below.
        for (int i : {FuelLog, SignedLog}) {
            auto log = fixture::MakeLog("Log", i, true);
            log->SetValueParam(0);
            cal.d->SetLog(i, std::move(log));
        }
        cal.Image();
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
                SetMap(FuelLog, x, y, 50);
                SetMap(SignedLog, x, y, 0);
                cal.Image().SetLogTarget(FuelLog, unsigned(x), unsigned(y), 100);
                cal.Image().SetLogTarget(SignedLog, unsigned(x), unsigned(y), 100);
            }
        settings.accuracy = 0.01;
        settings.type = qyr::logging::Addition;
        // The correction is the error times this: a reading of raw 90 is 0.10 below the target,
        // which gives +10, and raw 110 gives -10.
        settings.m = 100;
        settings.weight = 10;
        // Wide enough not to matter for a cell of 50 moved by 10. Each test that looks at a limit
        // narrows just that one.
        settings.maxAbsolute = settings.minAbsolute = 100;
        settings.maxPercent = settings.minPercent = 100;
    }

    void AddMap(const std::string& name, int page, bool isSigned)
    {
        MapConst<Stdcom> m;
        m.Com = fixture::Item(name, Byte(page, 0));
        m.Com.Signed = isSigned ? 1 : 0;
        m.Com.Decimals = 1;
        m.XCount = 4;
        m.YCount = 4;
        m.XAxisIndex = -1;
        m.YAxisIndex = -1;
        cal.AddMap(std::make_unique<Map<Stdcom>>(m));
    }
    void SetMap(int map, int x, int y, int raw)
    {
        // A failed assertion here leaves this helper, not the test that called it, which goes on
        // with the old cell.
        ASSERT_TRUE(
            cal.Image().WriteMapCell(*cal.d->GetMap(map), unsigned(x), unsigned(y), raw, 0, -1));
    }
    int MapAt(int map, int x, int y)
    {
        int raw = 0;
        EXPECT_TRUE(cal.Image().ReadMapCell(*cal.d->GetMap(map), unsigned(x), unsigned(y), raw));
        // Brings the raw value into the map's own sign, so a signed cell compares with plain
        // numbers such as -20.
        return cal.d->GetMap(map)->NormaliseRaw(raw);
    }
    AutoMapBaseline Baseline(int log = FuelLog)
    {
        // Copies the map as it is at the call, so the order of SetMap() and Baseline() decides
        // what the limits are counted from.
        return qyr::logging::TakeBaseline(*cal.d, cal.Image(), log, 4, 4);
    }
    // Site (1, 2) corrected from a logged raw value.
    Correction Correct(float v, int log = FuelLog, bool guard = false)
    {
        // Takes a new baseline for each call, so here the limits are always counted from the
        // cell's present value. Tests that need an older baseline keep one of their own.
        return qyr::logging::CorrectSite(*cal.d, cal.Image(), log, settings, Baseline(log), 1, 2, v,
                                         guard);
    }

    writes::Calibration cal;
    AutoMapSettings settings;
};

} // namespace

// Each row is one reading at site (1, 2). Raw 90 gives a correction of 10: as a percentage, 50
// becomes 55, and as an addition, 60. With a factor of 1 the correction is only 0.1, less than one
// raw step, yet the cell still moves by one step. With a percent limit of 10, a cell of 45 may
// rise to 49.5, which is cut to 49.
TEST_F(AutoMap, ACorrectionMovesTheCellByTypeWithinTheLimits)
{
    // Target 1.00 throughout; old value 50 unless the case sets another.
    const struct
    {
        const char* what;
        int type;
        double m, c;
        float v; // logged raw
        int old;
        int log;
        double maxAbsolute, maxPercent;
        // Empty also for a cell already at the end of its range or a baseline of 0 under a percent
        // limit, where the limited result equals the old value.
        std::optional<int> written; // none: nothing written
    } cases[] = {
        {"percentage, corr 10 on 50", 0, 100, 0, 90, 50, FuelLog, 100, 100, 55},
        {"addition, corr 10 on 50", 1, 100, 0, 90, 50, FuelLog, 100, 100, 60},
        {"below one raw step, up", 1, 1, 0, 90, 50, FuelLog, 100, 100, 51},
        {"below one raw step, down", 1, 1, 0, 110, 50, FuelLog, 100, 100, 49},
        {"at the item's maximum", 1, 1, 0, 90, 255, FuelLog, 1000, 1000, std::nullopt},
        {"a signed byte at -128, down", 1, 1, 0, 110, -128, SignedLog, 1000, 1000, std::nullopt},
        {"no correction beyond the accuracy", 1, 0, 0, 90, 50, FuelLog, 100, 100, std::nullopt},
        {"above baseline + MaxAbsoluteChange", 1, 100, 0, 90, 50, FuelLog, 3, 100, 53},
        {"above the percent limit: truncated", 1, 100, 0, 90, 45, FuelLog, 100, 10, 49},
        {"baseline raw 0 keeps 0", 1, 100, 0, 90, 0, FuelLog, 100, 10, std::nullopt},
        {"within the accuracy", 1, 100, 0, 100, 50, FuelLog, 100, 100, std::nullopt},
        {"type -1", -1, 100, 0, 90, 50, FuelLog, 100, 100, std::nullopt},
        {"type 7", 7, 100, 0, 90, 50, FuelLog, 100, 100, std::nullopt},
        {"the additive alone", 1, 0, -4, 90, 50, FuelLog, 100, 100, 46},
    };
    for (const auto& t : cases) {
        // Set before Correct(), whose fresh baseline then equals the old value of the case.
        SetMap(t.log, 1, 2, t.old);
        settings.type = t.type;
        settings.m = t.m;
        settings.c = t.c;
        settings.maxAbsolute = t.maxAbsolute;
        // The minimum limits stay at the fixture's 100, so a falling case is not held by them.
        settings.maxPercent = t.maxPercent;
        const Correction c = Correct(t.v, t.log);
        EXPECT_EQ(c.r0, t.old) << t.what;
        // The new value is compared only when a write is expected; otherwise it is merely printed
        // to help explain a failure.
        EXPECT_EQ(c.Writes(), t.written.has_value()) << t.what << " r1 " << c.r1;
        if (t.written) {
            EXPECT_EQ(c.r1, *t.written) << t.what;
        }
    }
}

// An error exactly as large as the accuracy is within it: set to one logged step's difference,
// a reading one step off the target leaves the cell alone, two steps off correct it.
TEST_F(AutoMap, AnErrorEqualToTheAccuracyIsNotCorrected)
{
    const auto* lambda = cal.d->GetParam(0);
    ASSERT_TRUE(lambda);
    // Both sides of the target: readings 99 and 101 must be left alone, 98 and 102 corrected.
    for (int below : {1, -1}) {
        SCOPED_TRACE(below);
        // Formed from the parameter's own display values rather than written as 0.01, so that it
        // carries the same rounding as the error it is compared with. A literal could differ in
        // the last digits and tip the comparison.
        settings.accuracy = lambda->RawToDisplayValue(100) - lambda->RawToDisplayValue(100 - below);
        // The difference is negative for a reading above the target, while the accuracy is a size.
        if (below < 0)
            settings.accuracy = -settings.accuracy;
        const Correction within = Correct(float(100 - below));
        EXPECT_EQ(within.outcome, Correction::WithinAccuracy);
        EXPECT_FALSE(within.Writes());
        const Correction beyond = Correct(float(100 - 2 * below));
        EXPECT_EQ(beyond.outcome, Correction::Corrected);
        EXPECT_TRUE(beyond.Writes());
    }
}

TEST_F(AutoMap, TheMinimumLimitsHoldAFallAsTheMaximumsARise)
{
    settings.minAbsolute = 4;
    EXPECT_EQ(Correct(110).r1, 46) << "50 - 10 held at the baseline less 4";
    // Widened again, so that the percent limit alone holds the next fall.
    settings.minAbsolute = 100;
    settings.minPercent = 10;
    EXPECT_EQ(Correct(110).r1, 45) << "50 x 0.9";
    // The baseline moves with the cell: the fall of 10 would give 37, and the limit is taken from
    // 47, not from 50.
    SetMap(FuelLog, 1, 2, 47);
    EXPECT_EQ(Correct(110).r1, 42) << "47 x 0.9 = 42.3, truncated";
}

TEST_F(AutoMap, SettingsAreReadInOrderAndStopAtTheFirstMissingOne)
{
    // The process number in the name keeps test runs going on at the same time out of each other's
    // store.
    const fs::path dir = fs::temp_directory_path() / ("automap-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "registry.db").string();
    // Kept as a string of its own, because the pointer from getenv need not survive the setenv
    // below.
    std::optional<std::string> old;
    if (const char* o = std::getenv("QYR_REGISTRY"))
        old = o;
    setenv("QYR_REGISTRY", path.c_str(), 1);
    {
        const std::string key = AutoMapKey("QYR15M4S", "V2.10", 0);
        EXPECT_EQ(key, "ECU\\QYR15M4S\\V2.10\\Log0");
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        double accuracy = 0.5;
        registry.ReadWriteFloat(key, "Accuracy", true, &accuracy);
        // "M" of the wrong kind, "C" and "Type" present, "Weight" missing.
        int m = 3;
        // Stored as an integer where a floating value is read, so the reading in order stops here
        // although "C" after it is well formed.
        registry.ReadWriteInteger(key, "M", true, &m);
        double c = 7;
        registry.ReadWriteFloat(key, "C", true, &c);
        AutoMapSettings s;
        // False does not mean untouched: the accuracy read before the stop has already been taken
        // over, while the rest keep their defaults.
        EXPECT_FALSE(qyr::logging::ReadAutoMapSettings(registry, key, s));
        EXPECT_EQ(s.accuracy, 0.5);
        EXPECT_EQ(s.m, 1) << "from M on nothing is taken";
        EXPECT_EQ(s.c, 0);

        // The dialog reads each by itself; the limits are the log's.
        cal.d->GetLog(0)->SetMaxPercentChange(20);
        // The same store read value by value: "M" falls back to its default of 1, but "C" behind
        // it is now taken. Type and weight were never stored and show their defaults.
        const AutoMapSettings d = qyr::logging::DialogSettings(registry, key, *cal.d->GetLog(0));
        EXPECT_EQ(d.accuracy, 0.5);
        EXPECT_EQ(d.m, 1);
        EXPECT_EQ(d.c, 7);
        EXPECT_EQ(d.type, -1);
        EXPECT_EQ(d.weight, 1000);
        EXPECT_EQ(d.maxPercent, 20);
        EXPECT_EQ(d.maxAbsolute, 10);

        // Stored, the nine read back and the log's limits follow.
        AutoMapSettings n;
        n.accuracy = 0.01;
        n.m = -100;
        n.c = 0.5;
        n.type = 0;
        n.weight = 200;
        n.maxAbsolute = 1;
        n.maxPercent = 2;
        n.minAbsolute = 3;
        n.minPercent = 4;
        qyr::logging::StoreAutoMapSettings(registry, key, *cal.d->GetLog(0), n);
        AutoMapSettings r;
        EXPECT_TRUE(qyr::logging::ReadAutoMapSettings(registry, key, r));
        EXPECT_EQ(r.m, -100);
        EXPECT_EQ(r.type, 0);
        EXPECT_EQ(r.weight, 200);
        // Storing changed the log as well as the registry, replacing the limits it had before.
        EXPECT_EQ(cal.d->GetLog(0)->MinPercentChange(), 4);
        // Copies the limits from the log into the settings, the opposite direction to storing.
        qyr::logging::TakeLimits(r, *cal.d->GetLog(0));
        EXPECT_EQ(r.maxAbsolute, 1);
        EXPECT_EQ(r.minAbsolute, 3);

        // A type that cannot name a key: the log's key directly under "ECU", nothing outside.
        const std::string unsafe = AutoMapKey("../x", "V2.10", 3);
        // Both type and version are dropped as soon as one of them cannot be a key name, as the
        // next two cases show with a backslash in the type and an empty version.
        EXPECT_EQ(unsafe, "ECU\\Log3");
        EXPECT_EQ(AutoMapKey("A\\B", "V2.10", 3), "ECU\\Log3");
        EXPECT_EQ(AutoMapKey("QYR15M4S", "", 3), "ECU\\Log3");
        // Written for real, to see where it ends up: the key must appear under "ECU", with no ".."
        // key there and no "x" beside it.
        qyr::logging::StoreAutoMapSettings(registry, unsafe, *cal.d->GetLog(0), n);
        qyr::os::Registry& store = *registry.Registry();
        const std::string ecu = std::string(qyr::model::BaseKey) + "\\ECU";
        EXPECT_TRUE(store.KeyExists(ecu + "\\Log3"));
        EXPECT_FALSE(store.KeyExists(ecu + "\\.."));
        EXPECT_FALSE(store.KeyExists(std::string(qyr::model::BaseKey) + "\\x"));
    }
    // Puts the variable back as it was, and removes it if it had not been set, so later tests in
    // the process see their own store.
    old ? setenv("QYR_REGISTRY", old->c_str(), 1) : unsetenv("QYR_REGISTRY");
    qyr::tests::RemoveTestFolder(dir);
}

TEST_F(AutoMap, TheBaselineHoldsTheMapAsItStoodAndOutsideReadsMinusOne)
{
    SetMap(SignedLog, 3, 1, -20);
    const AutoMapBaseline b = Baseline(SignedLog);
    EXPECT_EQ(b.raw.At(3, 1), -20);
    EXPECT_EQ(b.value.At(3, 1), -20.0f);
    // A column or row of 4 is just past the 4 by 4 map. In a signed map -1 is also a possible cell
    // value, so it does not by itself tell that a site lies outside.
    EXPECT_EQ(b.raw.At(4, 0), -1);
    EXPECT_EQ(b.value.At(0, 4), -1.0f);
}

// Offline: the sampler's site (1, 2) gathers lambda 0.90 against a target of 1.00.
TEST_F(AutoMap, TheLiveStepCorrectsOnceTheWeightIsReachedAndRestartsTheSite)
{
    LogSampling sampling;
    sampling.outer = 100;
    Sampler sampler(FuelLog, 4, 4, sampling, cal.d->GetParam(0));
    // The position is entered a full 1000 ms before the first sample at 2000, so the samples do
    // not fall right after a change of site.
    sampler.TrackX(1, 0, 1000);
    sampler.TrackY(2, 0, 1000);
    LiveAutoMap live(FuelLog, 0);
    live.Settings() = settings;
    // Settings and baseline are in place before the mapping is switched on, since Step() works
    // from both.
    live.Baseline() = Baseline();
    live.SetRunning(true);
    uint32_t t = 2000;
    // Nine samples of weight 1: below the threshold of 10, the sampler stores them.
    for (int i = 0; i < 9; ++i, t += 10) {
        const auto p = sampler.Weigh(cal.Image(), 90, t);
        ASSERT_TRUE(p);
        // NotMine hands the sample back: the caller has to store it, as the line after does, or
        // the weight would never grow.
        EXPECT_EQ(live.Step(qyr::model::CurrentCalibration(), nullptr, sampler, *p, t),
                  LiveOutcome::NotMine);
        sampler.Store(cal.Image(), *p);
    }
    EXPECT_EQ(MapAt(FuelLog, 1, 2), 50);
    const auto p = sampler.Weigh(cal.Image(), 90, t);
    ASSERT_TRUE(p);
    // Nine stored samples and this one make 10. Reaching the threshold is enough; it need not be
    // passed.
    EXPECT_EQ(p->weight, 10.0f);
    EXPECT_EQ(live.Step(qyr::model::CurrentCalibration(), nullptr, sampler, *p, t),
              LiveOutcome::Corrected);
    // 50 plus the correction of 10 for a reading of 0.90 against 1.00.
    EXPECT_EQ(MapAt(FuelLog, 1, 2), 60);
    EXPECT_EQ(live.Writes(), 1);
    float v = 0, w = -1;
    int state = 0;
    ASSERT_TRUE(cal.Image().GetLogCell(FuelLog, 1, 2, v, w, &state));
    EXPECT_EQ(v, 90.0f);
    // The logged value stays for display but its weight is gone, so the next correction needs ten
    // new samples, taken with the corrected fuel.
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(sampler.SiteChangeTime(), t) << "the settle time restarts";

    // Stopped, or without a type: the sampler keeps the sample.
    live.SetRunning(false);
    // A stopped mapping wants nothing even though this sample has weight enough.
    EXPECT_FALSE(live.Wants(*p));
    live.SetRunning(true);
    // Running again, so this time the missing type alone makes it refuse.
    live.Settings().type = -1;
    EXPECT_FALSE(live.Wants(*p));
}

// Online: the write waits for the ECU; until it answers the site is not corrected again.
TEST_F(AutoMap, OnlineASiteWithAWriteStillQueuedIsNotCorrectedAgain)
{
    writes::RecordingLink link;
    LogSampling sampling;
    sampling.outer = 100;
    Sampler sampler(FuelLog, 4, 4, sampling, cal.d->GetParam(0));
    sampler.TrackX(1, 0, 1000);
    sampler.TrackY(2, 0, 1000);
    LiveAutoMap live(FuelLog, 0);
    // One sample is now enough, so in what follows it is the outstanding write and not the weight
    // that holds a correction back.
    settings.weight = 1;
    live.Settings() = settings;
    live.Baseline() = Baseline();
    live.SetRunning(true);
    auto p = sampler.Weigh(cal.Image(), 90, 2000);
    ASSERT_TRUE(p);
    EXPECT_EQ(live.Step(qyr::model::CurrentCalibration(), nullptr, sampler, *p, 2000),
              LiveOutcome::Corrected);
    ASSERT_EQ(link.queue.size(), 1u);
    // The queued command carries the finished raw value, 50 + 10, not the difference.
    EXPECT_EQ(link.queue[0].raw, 60);
    EXPECT_EQ(MapAt(FuelLog, 1, 2), 50) << "the image waits for the ECU";
    EXPECT_TRUE(link.MapCellOutstanding(0, 1, 2));
    // The same numbers exchanged must not match, which shows that x and y are not mixed up.
    EXPECT_FALSE(link.MapCellOutstanding(0, 2, 1));

    p = sampler.Weigh(cal.Image(), 90, 2100);
    ASSERT_TRUE(p);
    // Stored, unlike NotMine, says that the step has put the sample into the log itself, so the
    // caller must not store it again.
    EXPECT_EQ(live.Step(qyr::model::CurrentCalibration(), nullptr, sampler, *p, 2100),
              LiveOutcome::Stored);
    EXPECT_EQ(link.queue.size(), 1u) << "no second write";
    float v = 0, w = 0;
    ASSERT_TRUE(cal.Image().GetLogCell(FuelLog, 1, 2, v, w));
    // The first correction set the weight to 0, so this sample is the only one counted since.
    EXPECT_EQ(w, 1.0f) << "a plain sample";

    // Plays the ECU's answer: the image takes the value and the cell is no longer outstanding.
    link.CompleteNext();
    EXPECT_EQ(MapAt(FuelLog, 1, 2), 60);
    p = sampler.Weigh(cal.Image(), 90, 2200);
    ASSERT_TRUE(p);
    EXPECT_EQ(live.Step(qyr::model::CurrentCalibration(), nullptr, sampler, *p, 2200),
              LiveOutcome::Corrected);
    ASSERT_EQ(link.queue.size(), 1u);
    // 60 + 10. The limits still count from the baseline of 50, which allows 100 at most, so they
    // do not hold this step.
    EXPECT_EQ(link.queue[0].raw, 70) << "from the answered value";
}

TEST_F(AutoMap, ProgramChangesGuardsTheDirectionAndLeavesLightSitesAlone)
{
    // Baseline 10; the cells were raised to 20 since, so the percent limit (15) would pull a
    // rise below where the cell is: the guard sends it to the item's maximum.
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            SetMap(FuelLog, x, y, 10);
    // Taken while the four cells are at 10 and kept through the raise below, so that cell and
    // baseline differ.
    const AutoMapBaseline base = Baseline();
    settings.maxPercent = 50;
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) {
            SetMap(FuelLog, x, y, 20);
            // Weight 10 equals the threshold in the settings and is therefore enough.
            ASSERT_TRUE(cal.Image().SetLogCell(FuelLog, unsigned(x), unsigned(y), 90, 10, 1));
        }
    // One short of the threshold, and in a cell still at 50, so a wrong correction would be seen.
    ASSERT_TRUE(cal.Image().SetLogCell(FuelLog, 3, 3, 90, 9, 1));
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(qyr::logging::ProgramSite(qyr::model::CurrentCalibration(), nullptr, FuelLog,
                                                settings, base, x, y),
                      ProgramOutcome::Corrected);
    EXPECT_EQ(qyr::logging::ProgramSite(qyr::model::CurrentCalibration(), nullptr, FuelLog,
                                        settings, base, 3, 3),
              ProgramOutcome::Left)
        << "below the weight";
    // The maximum is taken from the map through its own conversion; the next line pins it to 255
    // for an unsigned byte.
    const int top = cal.d->GetMap(0)->ValueToRaw(float(cal.d->GetMap(0)->Max()));
    EXPECT_EQ(top, 255);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) {
            EXPECT_EQ(MapAt(FuelLog, x, y), top);
            float v = 0, w = -1;
            ASSERT_TRUE(cal.Image().GetLogCell(FuelLog, unsigned(x), unsigned(y), v, w));
            // Cleared as after a live correction, so a second run over the same samples changes
            // nothing.
            EXPECT_EQ(w, 0.0f);
        }
    EXPECT_EQ(MapAt(FuelLog, 3, 3), 50);
    // Corrected once, the site waits for new samples.
    EXPECT_EQ(qyr::logging::ProgramSite(qyr::model::CurrentCalibration(), nullptr, FuelLog,
                                        settings, base, 0, 0),
              ProgramOutcome::Left);
}
