/*
 * Checks the rules for making and editing a track map: segment rows, rotation and direction
 * arithmetic, automatic segments, the preview's size, time limits and the wizard's pages. The
 * segment tests change a TTrackDef from a helper and look at its rows, which count from 1. The
 * model test feeds a source with simple arithmetic to TrackCreateModel, which builds only once it
 * is ready and its start and end differ.
 */
#include "logprog/graphs/TrackCreate.h"
#include "logprog/graphs/TrackWizard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qyr::graphs {
namespace {

// SetSegments takes a plain list from 0 but the track keeps its rows from 1, so WithSegments(3)
// has S1 with start 0 at row 1 and S3 with start 200 at row 3.
TTrackDef WithSegments(int count)
{
    TTrackDef track;
    std::vector<TTrackSegment> segments(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        segments[size_t(i)].SetName("S" + std::to_string(i + 1));
        segments[size_t(i)].Start = i * 100;
    }
    track.SetSegments(segments);
    return track;
}

// Points along a path given as (dx, dy) steps of 10 m each.
TTrackDef Path(const std::vector<std::pair<double, double>>& steps)
{
    TTrackDef track;
    double x = 0, y = 0;
    int32_t d = 0;
    for (const auto& [dx, dy] : steps) {
        x += dx, y += dy, d += 10;
        // Points count from 1 like the segments. This relies on a new track already holding the
        // unused entry 0, which PointCount leaves out.
        track.Points.push_back({x, y});
        track.Distances.push_back(d);
    }
    track.PointCount = int32_t(steps.size());
    return track;
}

TEST(TrackCreate, SegmentNamesAreCutToTwelve)
{
    EXPECT_EQ(InsertedSegmentName(3), "Segment 3   ");
    EXPECT_EQ(InsertedSegmentName(100), "Segment 100 ");
    EXPECT_EQ(AutoSegmentName(1), "Seg. 1      ");
    EXPECT_EQ(AutoSegmentName(42), "Seg. 42     ");
    TTrackDef track = WithSegments(1);
    StoreSegmentName(track, 1, "A fifteen chars");
    EXPECT_EQ(track.Segments[1].NameText(), "A fifteen ch");
    // An empty name is stored as one blank and a terminator, so the row still has a text.
    StoreSegmentName(track, 1, "");
    EXPECT_EQ(track.Segments[1].NameText(), " ");
    EXPECT_EQ(track.Segments[1].Name[1], '\0');
}

TEST(TrackCreate, RotationWrapsAtTheEnds)
{
    // This is no remainder: below 0 gives 359 and above 359 gives 0, however far off the value is.
    // A modulo would turn -1000 into 80 and 1000 into 280.
    const struct
    {
        int32_t typed, shown;
    } cases[] = {{-1, 359}, {-1000, 359}, {0, 0}, {359, 359}, {360, 0}, {1000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(WrapRotation(c.typed), c.shown) << c.typed;
}

TEST(TrackCreate, DirectionSignAndStepAngle)
{
    // The limit itself still counts as no direction; a sign appears only beyond 0.01.
    EXPECT_EQ(DirectionSign(0.02), 1);
    EXPECT_EQ(DirectionSign(0.01), 0);
    EXPECT_EQ(DirectionSign(0.0), 0);
    EXPECT_EQ(DirectionSign(-0.01), 0);
    EXPECT_EQ(DirectionSign(-0.02), -1);
    EXPECT_EQ(DirectionSign(-0.5), -1);
    EXPECT_DOUBLE_EQ(StepAngle(0, 5), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(StepAngle(0, 0), std::numbers::pi / 2); // no change at all: still a value
    // The sign of the step is dropped: atan2(2, -2) would give 135 degrees, but 45 is expected.
    EXPECT_DOUBLE_EQ(StepAngle(-2, 2), std::numbers::pi / 4);
    EXPECT_DOUBLE_EQ(StepAngle(3, 0), 0);
}

TEST(TrackCreate, InsertAndDeleteStopAtTheirLimits)
{
    TTrackDef full = WithSegments(MaxTrackSegments);
    const TTrackDef before = full;
    EXPECT_FALSE(InsertSegment(full, 5));
    EXPECT_EQ(full, before);
    TTrackDef one = WithSegments(1);
    EXPECT_FALSE(DeleteSegment(one, 1));
    EXPECT_EQ(one.SegCount, 1);

    // Inserting at row 2 moves rows 2.. down; the new row keeps the start it had.
    TTrackDef three = WithSegments(3);
    ASSERT_TRUE(InsertSegment(three, 2));
    EXPECT_EQ(three.SegCount, 4);
    ASSERT_EQ(three.Segments.size(), 5u);
    EXPECT_EQ(three.Segments[2].NameText(), "Segment 2   ");
    EXPECT_EQ(three.Segments[2].Start, 100);
    EXPECT_EQ(three.Segments[3].NameText(), "S2");
    ASSERT_TRUE(DeleteSegment(three, 2));
    EXPECT_EQ(three, WithSegments(3));
    // Row 0 is the unused entry and row 4 lies past the three rows, so both are refused.
    EXPECT_FALSE(InsertSegment(three, 0));
    EXPECT_FALSE(DeleteSegment(three, 4));
}

TEST(TrackCreate, StartEditSortsStably)
{
    TTrackDef track = WithSegments(4); // 0, 100, 200, 300
    // Starts 250, 100, 200, 300 sort to 100, 200, 250, 300. The edited row ends up third, and that
    // new row is the result.
    EXPECT_EQ(StoreSegmentStart(track, 1, 250), 3);
    std::vector<std::string> names;
    for (int r = 1; r <= 4; ++r)
        names.push_back(track.Segments[size_t(r)].NameText());
    EXPECT_EQ(names, (std::vector<std::string>{"S2", "S3", "S1", "S4"}));
    // Equal starts keep their order.
    EXPECT_EQ(StoreSegmentStart(track, 4, 200), 3);
    // S4 went from 300 to 200, level with S3. It came from further down, so it stays behind S3,
    // and S1 at 250 becomes the last row.
    EXPECT_EQ(track.Segments[2].NameText(), "S3");
    EXPECT_EQ(track.Segments[3].NameText(), "S4");
}

TEST(TrackCreate, AutoCalOnAStraightTrackKeepsOneSegment)
{
    std::vector<std::pair<double, double>> straight(200, {10.0, 0.0});
    const auto segments = AutoCalSegments(Path(straight));
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].NameText(), "Seg. 1      ");
    EXPECT_EQ(segments[0].Start, 0);
    // Straight up: every step has no change of x, and nothing is NaN.
    std::vector<std::pair<double, double>> upright(200, {0.0, 10.0});
    EXPECT_EQ(AutoCalSegments(Path(upright)).size(), 1u);
    EXPECT_EQ(AutoCalSegments(TTrackDef{}).size(), 1u);
}

TEST(TrackCreate, AutoCalCutsWhereTheTrendChangesPast300m)
{
    // 50 points turning left gradually, then 50 straightening, then 50 turning again.
    std::vector<std::pair<double, double>> steps;
    for (int i = 0; i < 150; ++i) {
        // The heading climbs from 0 to 0.98 rad, falls from 1.0 to 0.02, then climbs from 0 again.
        // At 10 m a step each trend lasts 500 m.
        const double a = (i < 50 ? i : i < 100 ? 100 - i : i - 100) * 0.02;
        steps.push_back({10 * std::cos(a), 10 * std::sin(a)});
    }
    const TTrackDef track = Path(steps);
    const auto segments = AutoCalSegments(track);
    ASSERT_GE(segments.size(), 2u);
    for (size_t i = 1; i < segments.size(); ++i) {
        EXPECT_GT(segments[i].Start - segments[i - 1].Start, AutoCalMinSpacing);
        EXPECT_EQ(segments[i].NameText(), AutoSegmentName(int32_t(i + 1)));
    }
}

TEST(TrackCreate, PreviewKeepsTheMapsProportions)
{
    // The box is 200 by 232 and the aspect is width over height. Aspect 2 is bound by the width,
    // 200 / 2 = 100; aspect 0.8 by the height, 232 * 0.8 = 185.6, rounded to 186. Aspect 0 gives
    // the whole box.
    const struct
    {
        float aspect;
        std::pair<int32_t, int32_t> size;
    } cases[] = {
        {2.0f, {200, 100}}, {0.5f, {116, 232}}, {1.0f, {200, 200}},
        {0.8f, {186, 232}}, {0.0f, {200, 232}}, {100.0f, {200, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewFit(200, 232, c.aspect), c.size) << c.aspect;
}

// A straight run at 20 m/s turning at 18 deg/s: a circle of 20 s.
struct Circle : TrackSource
{
    int32_t RatePeriod() const override { return 10; }
    double Rate(int32_t) const override { return 18; }
    // With no speed, the length checked below has to come from Distance.
    double Speed(int32_t) const override { return 0; }
    double Distance(int32_t t) const override { return 20.0 * t / 1000; }
};

TEST(TrackCreate, LimitsFromAbsoluteTimes)
{
    TrackCreateModel model;
    model.settings.runTime = 60000;
    model.settings.ready = true;
    model.settings.input.type = TrackType::Circuit;
    // Seconds go in and milliseconds are kept. A reversed pair is put in order and still returns
    // true.
    EXPECT_TRUE(model.SetAbsoluteTime(30, 20));
    EXPECT_EQ(model.settings.input.start, 20000);
    EXPECT_EQ(model.settings.input.end, 30000);
    EXPECT_TRUE(model.Build(Circle()).valid);
    // From 20 s to 30 s the source's distance goes from 400 m to 600 m.
    EXPECT_EQ(model.result.circLength, "Circuit Length = 200m");
    // Held to the run.
    EXPECT_FALSE(model.SetAbsoluteTime(-5, 90));
    // Limits outside the run are cut to 0 and to runTime; the false result tells that the typed
    // values were changed.
    EXPECT_EQ(model.settings.input.start, 0);
    EXPECT_EQ(model.settings.input.end, 60000);
    // A start equal to the end computes nothing.
    model.SetAbsoluteTime(12.5, 12.5);
    EXPECT_FALSE(model.Build(Circle()).valid);
    EXPECT_EQ(model.result.circLength, "N/A");
    // Not shown yet: nothing is computed.
    TrackCreateModel hidden;
    hidden.settings.input.end = 20000;
    EXPECT_FALSE(hidden.Build(Circle()).valid);
    EXPECT_EQ(hidden.track.PointCount, 0);
}

TEST(TrackWizard, NextBackAndFinish)
{
    TrackWizardModel wizard(100, 900);
    EXPECT_EQ(wizard.choices.start, 100);
    EXPECT_EQ(wizard.choices.limitSource, TrackLimitSource::ZoomRange);
    EXPECT_EQ(wizard.NextCaption(), "&Next >>");
    // Next returns true only when pressed on the last page, so the four presses from page 0 to
    // page 4 return false.
    for (int page = 1; page <= 4; ++page)
        EXPECT_FALSE(wizard.Next());
    EXPECT_EQ(wizard.Page(), 4);
    EXPECT_EQ(wizard.NextCaption(), "Finish");
    wizard.Back();
    EXPECT_EQ(wizard.NextCaption(), "&Next >>");
    // Six presses from page 3 stop at page 0.
    for (int i = 0; i < 6; ++i)
        wizard.Back();
    EXPECT_EQ(wizard.Page(), 0);
    for (int page = 1; page <= 4; ++page)
        wizard.Next();
    EXPECT_TRUE(wizard.Next());
    EXPECT_STREQ(TrackWizardPageText(2).caption, "Set outputs");
    EXPECT_STREQ(TrackWizardPageText(9).caption, "Track creation wizard");
}

} // namespace
} // namespace qyr::graphs
