// Live values gathered onto a log's sites, placed in time by hand: the weights, the gate, the
// running average in the image's log cells and "Set weighting".
#include "calprog/logging/LogSampler.h"

#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/tests/WritesFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using qyr::logging::LogSampling;
using qyr::logging::MakeLogMapSetup;
using qyr::logging::SamplingOf;
using qyr::logging::SetWeighting;
using qyr::logging::SiteRange;
using qyr::logging::Weighting;
using Sampler = qyr::logging::LogSampler;
using writes::Byte;

namespace {

// These are parameter indexes and must follow the order of the AddParam calls in the fixture's
// constructor.
constexpr int Lambda = 0;
constexpr int Gate = 1;
constexpr int SignedLambda = 2;

// The fixture carries the name of the class under test, because TEST_F uses it as the suite name.
// Inside the tests the real class is therefore reached through the alias Sampler.
class LogSampler : public ::testing::Test
{
protected:
    LogSampler()
    {
        qyr::model::SetUiThread();
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 1024));
        AddParam("Lambda", false);
        AddParam("Gate", false);
        AddParam("Signed", true);
        MapConst<Stdcom> m;
        m.Com = fixture::Item("Fuel", Byte(0, 0x100));
        m.XCount = 4;
        m.YCount = 4;
        m.YAxisIndex = -1;
        m.XAxisIndex = -1;
        cal.AddMap(std::make_unique<Map<Stdcom>>(m));
        Log& log = cal.AddLog(0);
        log.SetValueParam(Lambda);
        log.SetFilterParam(Gate);
        // These values differ from the defaults of Plain, 80 and 20 against 100 and 0, and are
        // read back through SamplingOf.
        log.SetSettleTime(100);
        log.SetFullTime(300);
        log.SetCaptureWidth(80);
        log.SetFullWeightWidth(20);
        log.SetFilterMin(0x10);
        log.SetFilterMax(0x80);
        cal.Image();
    }

    void AddParam(const std::string& name, bool isSigned)
    {
        ParamConst<Stdcom> p;
        p.Com = fixture::Item(name, Byte(0, 0));
        p.Com.Signed = isSigned ? 1 : 0;
        // The old count is the new parameter's index, so it is read before the count grows; the
        // slot must exist before SetParam fills it.
        const int n = cal.d->ParamCount();
        cal.d->SetParamCount(n + 1);
        cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }

    // A sampler without a gate on site (1, 2), the site entered at time 1000 at the distances
    // given.
    Sampler At(const LogSampling& s, int xDistance = 0, int yDistance = 0, int logged = Lambda)
    {
        // The sampler starts with no site, so both axes have to be tracked before it gives a
        // weight. Distances are written as whole percent here and passed as fractions: 30 becomes
        // 0.30.
        Sampler sampler(0, 4, 4, s, cal.d->GetParam(logged));
        sampler.TrackX(1, float(xDistance) / 100.0f, 1000);
        sampler.TrackY(2, float(yDistance) / 100.0f, 1000);
        return sampler;
    }

    struct Cell
    {
        float value = 0, weight = 0;
        int state = 0;
    };
    Cell CellAt(int x, int y)
    {
        Cell c;
        // A failed read is reported but does not stop the test; the returned cell then may hold
        // only its zero defaults.
        EXPECT_TRUE(
            cal.Image().GetLogCell(0, unsigned(x), unsigned(y), c.value, c.weight, &c.state));
        return c;
    }
    void SetCell(int x, int y, float value, float weight)
    {
        // The state is written as 0 so that a test can tell whether a later sample set it.
        // ASSERT_TRUE leaves only this helper on failure, and the calling test goes on.
        ASSERT_TRUE(cal.Image().SetLogCell(0, unsigned(x), unsigned(y), value, weight, 0));
    }

    writes::Calibration cal;
};

// By default the weight is 0 up to 100 ms after the site change and rises to 1 at 300 ms. Passing
// 0, 0 for the times removes the ramp, so that distance alone decides. The gate is left as
// LogSampling has it.
LogSampling Plain(int settle = 100, int rampEnd = 300, int outer = 100, int inner = 0)
{
    LogSampling s;
    s.settle = settle;
    s.rampEnd = rampEnd;
    s.outer = outer;
    s.inner = inner;
    return s;
}

} // namespace

TEST_F(LogSampler, TheLogsTimesDistancesAndGateAreTakenAtCreation)
{
    const auto setup = MakeLogMapSetup(*cal.d, 0);
    ASSERT_TRUE(setup);
    const LogSampling s = SamplingOf(*cal.d, *setup);
    EXPECT_EQ(s.settle, 100);
    EXPECT_EQ(s.rampEnd, 300);
    EXPECT_EQ(s.outer, 80);
    EXPECT_EQ(s.inner, 20);
    // The log has a filter parameter, so its sampling is gated, with the filter's minimum and
    // maximum as limits.
    EXPECT_TRUE(s.gated);
    EXPECT_EQ(s.gateLow, 0x10);
    EXPECT_EQ(s.gateHigh, 0x80);
}

TEST_F(LogSampler, TimeAndDistanceGiveTheSamplesWeight)
{
    // The weight is the time factor times one factor for each axis. At 1200 the site is 200 ms
    // old: (200 - 100) / (300 - 100) = 0.5. With inner 20 and outer 100, distance 30 gives (100 -
    // 30) / (100 - 20) = 0.875. The line stops at half the outer distance: 49 of 100 still gives
    // 0.51, but 50 gives 0.
    const struct
    {
        const char* what;
        LogSampling sampling;
        int xDistance, yDistance;
        uint32_t time; // the site was entered at 1000
        float weight;
    } cases[] = {
        {"at the settle time", Plain(), 0, 0, 1100, 0.0f},
        {"inside the settle time", Plain(), 0, 0, 1099, 0.0f},
        {"half way up the ramp", Plain(), 0, 0, 1200, 0.5f},
        {"at the ramp end", Plain(), 0, 0, 1300, 1.0f},
        {"after the ramp end", Plain(), 0, 0, 9000, 1.0f},
        {"ramp end below settle", Plain(100, 50), 0, 0, 1100, 1.0f},
        {"older than the site change", Plain(0, 0), 0, 0, 999, 0.0f},
        {"outer 0", Plain(0, 0, 0, 0), 0, 0, 5000, 0.0f},
        {"distance 30 of 100", Plain(0, 0), 30, 0, 1000, 0.7f},
        {"distance 49 of 100", Plain(0, 0), 0, 49, 1000, 0.51f},
        {"distance 50 of 100", Plain(0, 0), 50, 0, 1000, 0.0f},
        {"both axes", Plain(0, 0), 30, 40, 1000, 0.7f * 0.6f},
        {"inside the inner distance", Plain(0, 0, 100, 20), 19, 0, 1000, 1.0f},
        {"at the inner distance", Plain(0, 0, 100, 20), 20, 0, 1000, 1.0f},
        {"beyond it", Plain(0, 0, 100, 20), 30, 0, 1000, 70.0f / 80.0f},
        {"inner 100 with outer 100", Plain(0, 0, 100, 100), 49, 49, 1000, 1.0f},
        {"inner 80 with outer 60", Plain(0, 0, 60, 80), 29, 0, 1000, 1.0f},
        {"time and distance", Plain(), 30, 0, 1200, 0.5f * 0.7f},
    };
    for (const auto& c : cases) {
        const Sampler sampler = At(c.sampling, c.xDistance, c.yDistance);
        // WeightAt only computes and needs no image, so the cases can share the fixture. The
        // tolerance covers float rounding in the products.
        EXPECT_NEAR(sampler.WeightAt(c.time), c.weight, 1e-6) << c.what;
    }
}

TEST_F(LogSampler, AWeightOfZeroChangesNothingAndTheAverageIsWeighted)
{
    SetCell(1, 2, 10.0f, 1.0f);
    Sampler sampler = At(Plain());
    // Exactly at the settle time the ramp is still at 0, so the sample is dropped and value,
    // weight and state stay as they were.
    EXPECT_FALSE(sampler.Take(cal.Image(), 40, 1100).stored) << "dt at the settle time";
    EXPECT_EQ(CellAt(1, 2).weight, 1.0f);
    EXPECT_EQ(CellAt(1, 2).state, 0);

    // 200 ms after the site change the sample counts half, against a stored value of 10 with
    // weight 1.
    const Sampler::Sample half = sampler.Take(cal.Image(), 40, 1200);
    EXPECT_TRUE(half.stored);
    EXPECT_TRUE(half.redraw) << "10 to 20";
    EXPECT_EQ(half.x, 1);
    EXPECT_EQ(half.y, 2);
    const Cell c = CellAt(1, 2);
    EXPECT_FLOAT_EQ(c.value, 20.0f); // (40 x 0.5 + 10 x 1) / 1.5
    EXPECT_FLOAT_EQ(c.weight, 1.5f);
    EXPECT_EQ(c.state, 1);
    // A value whose whole part stays the same asks for no redraw.
    EXPECT_FALSE(sampler.Take(cal.Image(), 20, 1400).redraw);
    // No redraw does not mean no store: the full weight of 1 is still added to 1.5.
    EXPECT_FLOAT_EQ(CellAt(1, 2).weight, 2.5f);
}

TEST_F(LogSampler, ASiteWithoutSamplesTakesTheFirstValueWhole)
{
    // Weight 0 marks a site without samples, so the 77 left in the cell must not enter the
    // average.
    SetCell(1, 2, 77.0f, 0.0f);
    Sampler sampler = At(Plain(0, 0));
    const Sampler::Sample s = sampler.Take(cal.Image(), 40, 2000);
    EXPECT_TRUE(s.redraw);
    EXPECT_EQ(CellAt(1, 2).value, 40.0f);
    EXPECT_EQ(CellAt(1, 2).weight, 1.0f);
    // "-" to "77" is a redraw too, though the whole part did not change.
    SetCell(1, 2, 77.0f, 0.0f);
    EXPECT_TRUE(sampler.Take(cal.Image(), 77, 2001).redraw);
}

TEST_F(LogSampler, ANegativeTotalWeightStartsTheSiteAgainInsteadOfDividing)
{
    // With a new sample of weight 1, -1 gives a total of 0 and would divide by zero. -5 gives -4,
    // where the formula would yield a finite but meaningless (40 - 150) / -4 = 27.5.
    for (float stored : {-1.0f, -5.0f}) {
        SetCell(1, 2, 30.0f, stored);
        Sampler sampler = At(Plain(0, 0));
        ASSERT_TRUE(sampler.Take(cal.Image(), 40, 2000).stored);
        const Cell c = CellAt(1, 2);
        EXPECT_TRUE(std::isfinite(c.value)) << stored;
        EXPECT_EQ(c.value, 40.0f) << stored;
        EXPECT_EQ(c.weight, 1.0f) << stored;
    }
}

TEST_F(LogSampler, AChangeOfEitherSiteRestartsTheSettleTimeOfBoth)
{
    // Settle time and ramp end are both 100, so the time factor jumps from 0 to 1 at 100 ms.
    Sampler sampler = At(Plain(100, 100));
    EXPECT_EQ(sampler.WeightAt(1100), 1.0f);
    // A repeated site updates the distance but keeps the change time; otherwise steady running
    // would never get past the settle time.
    sampler.TrackY(2, 0.1f, 1050); // the same site
    EXPECT_EQ(sampler.SiteChangeTime(), 1000u);
    EXPECT_EQ(sampler.YDistance(), 10);
    sampler.TrackX(2, 0.0f, 1050);
    EXPECT_EQ(sampler.SiteChangeTime(), 1050u);
    EXPECT_EQ(sampler.WeightAt(1100), 0.0f) << "y unchanged, settling again";
    // 100 ms after the x change the time factor is 1 again, and y's distance of 10 leaves 0.9.
    EXPECT_FLOAT_EQ(sampler.WeightAt(1150), 0.9f) << "y 10 % from its site";
    // Off the axis: no site, nothing sampled until the axis has one again.
    sampler.TrackX(qyr::model::NoAxisPosition, 0.0f, 1200);
    EXPECT_FALSE(sampler.XSite());
    EXPECT_EQ(sampler.WeightAt(5000), 0.0f);
    EXPECT_FALSE(sampler.Take(cal.Image(), 1, 5000).stored);
}

TEST_F(LogSampler, IntervalsAreTakenAcrossTheClocksWrap)
{
    // At() enters the site at time 1000, so this test builds its own sampler to place the entry
    // just before the wrap.
    Sampler sampler(0, 4, 4, Plain(100, 300), cal.d->GetParam(Lambda));
    sampler.TrackX(0, 0, 0xFFFFFFA0u); // 96 ms before the wrap
    sampler.TrackY(0, 0, 0xFFFFFFA0u);
    EXPECT_NEAR(sampler.WeightAt(104), 0.5f, 1e-6); // 200 ms on
    // This is 160 ms before the site change. A plain unsigned difference would be a huge age and
    // give full weight, so such a time has to be recognised as earlier.
    EXPECT_EQ(sampler.WeightAt(0xFFFFFF00u), 0.0f) << "before the change";
    // At 300 the site is 96 + 300 = 396 ms old, past the ramp end, so the 9 is stored whole.
    EXPECT_TRUE(sampler.Take(cal.Image(), 9, 300).stored);
    EXPECT_EQ(CellAt(0, 0).value, 9.0f);
}

TEST_F(LogSampler, TheGateComparesTheRawValueAsReceived)
{
    const auto setup = MakeLogMapSetup(*cal.d, 0);
    Sampler sampler(0, 4, 4, SamplingOf(*cal.d, *setup), cal.d->GetParam(Lambda));
    sampler.TrackX(0, 0, 0);
    sampler.TrackY(0, 0, 0);
    EXPECT_FALSE(sampler.GateOpen()) << "closed until the first gate value";
    // Both limits are inside the gate: 0x10 and 0x80 open it. 0x80 must stay 128; read as a signed
    // byte it would be -128 and close the gate.
    const struct
    {
        int32_t raw;
        bool open;
    } cases[] = {{0x10, true}, {0x80, true}, {0x90, false}, {0x0F, false}, {-1, false}};
    for (const auto& c : cases) {
        sampler.UpdateGate(c.raw);
        EXPECT_EQ(sampler.GateOpen(), c.open) << c.raw;
        // At 5000 the ramp is long over and both distances are 0, so only the gate can bring the
        // weight to 0.
        EXPECT_EQ(sampler.WeightAt(5000) > 0, c.open) << c.raw;
    }
}

TEST_F(LogSampler, ValuesAreCutToTheLoggedParametersWidth)
{
    Sampler sampler = At(Plain(0, 0), 0, 0, SignedLambda);
    // The parameter is one signed byte: 0x1FF keeps its low byte 0xFF, which reads as -1.
    sampler.Take(cal.Image(), 0x1FF, 2000);
    EXPECT_EQ(CellAt(1, 2).value, -1.0f);
}

TEST_F(LogSampler, SetWeightingSetsTheSelectedSitesOrRefusesANegativeWeight)
{
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            SetCell(x, y, 50.0f, 3.0f);
    // The range is x 1 to 2 and y 0 to 1, both ends included, as the changed and unchanged cells
    // below show.
    const SiteRange range{1, 2, 0, 1};
    // Leading blanks are skipped and letters after the number are ignored, unlike the comma or
    // second point in the refused texts further down.
    EXPECT_EQ(SetWeighting(cal.Image(), 0, range, " 2.5xyz"), Weighting::Set);
    EXPECT_EQ(CellAt(1, 0).weight, 2.5f);
    EXPECT_EQ(CellAt(2, 1).weight, 2.5f);
    EXPECT_EQ(CellAt(1, 0).value, 50.0f);
    EXPECT_EQ(CellAt(1, 0).state, 0) << "the state kept";
    EXPECT_EQ(CellAt(3, 1).weight, 3.0f) << "outside the range";
    EXPECT_EQ(CellAt(1, 2).weight, 3.0f);
    // Blank text is accepted and sets the weight to 0, which makes the next sample start the
    // site's average again.
    for (const char* none : {"", "  "}) {
        EXPECT_EQ(SetWeighting(cal.Image(), 0, range, none), Weighting::Set);
        EXPECT_EQ(CellAt(2, 0).weight, 0.0f) << none;
        // Back to 1, so that the next pass sees a real change to 0 and the refusals below have a
        // known weight to leave alone.
        SetWeighting(cal.Image(), 0, range, "1");
    }
    // A text that is no number whole is no weight: neither 0 for a typo nor 2 for "2,5".
    for (const char* typo : {"abc", "2,5", "1.2.3"}) {
        EXPECT_EQ(SetWeighting(cal.Image(), 0, range, typo), Weighting::Unreadable) << typo;
        EXPECT_EQ(CellAt(2, 0).weight, 1.0f) << typo;
    }
    // A negative weight reads as a number but is refused with its own result, and the cells keep
    // their 1.
    EXPECT_EQ(SetWeighting(cal.Image(), 0, range, "-5"), Weighting::Negative);
    EXPECT_EQ(CellAt(2, 0).weight, 1.0f);
}
