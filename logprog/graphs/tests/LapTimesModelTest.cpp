/*
 * Tests the lap marker table from the marker rows to the shown texts, and the writes back to the
 * log file. Rows are sorted by time, the times are calculated from the sorted rows, and a cell's
 * text is made from both by row number. The tests on LapTimesWrites open a generated log, change
 * it through the library and read the rows again to see what was stored. FailingLibrary replaces
 * the library where a write has to fail.
 */
#include "logprog/graphs/LapTimesModel.h"

#include "logprog/graphs/tests/GeneratedLogs.h"

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

namespace items = logmodel::dataitems;

// The counter gives each row its own item number, rising in the order of a braced list, which is
// evaluated from left to right. Without a mode the row has HasMode false and Mode 0, which is not
// the same as a stored 0.
LapMarkerRow Marker(int32_t time, uint8_t source = 44, std::optional<uint8_t> mode = {})
{
    static int32_t item = 0;
    LapMarkerRow row;
    row.Item = item++;
    row.Time = time;
    row.Source = source;
    row.HasMode = mode.has_value();
    row.Mode = mode.value_or(0);
    return row;
}

// The table's columns 2 to 4 of every row, as shown.
std::vector<std::string> Column(const std::vector<LapMarkerRow>& markers, int column)
{
    // The times belong to the sorted rows, so the sorting comes first and both are read with the
    // same row number.
    const auto sorted = SortMarkers(markers);
    const auto times = CalculateLapTimes(sorted);
    std::vector<std::string> texts;
    for (int r = 0; r < int(sorted.size()); ++r)
        texts.push_back(LapTimesCell(sorted, times, r, column));
    return texts;
}

using Texts = std::vector<std::string>;
// Column numbers as LapTimesCell takes them; column 0 is the marker's source.
constexpr int Difference = 2, Split = 3, Lap = 4, Mode = 5;

TEST(LapTimesModel, TimesOfTheTable)
{
    // Beacon markers without a mode count as S/E, so each one ends a lap: 166000 - 83456 = 82544
    // ms. The first has no lap before it.
    EXPECT_EQ(Column({Marker(0), Marker(83456), Marker(166000)}, Lap),
              (Texts{"-", "1m23.456s", "1m22.544s"}));
    EXPECT_EQ(Column({Marker(0, 44, 1), Marker(5500, 44, 2)}, Split), (Texts{"-", "0m5.500s"}));
    // A split before any S/E has nothing to be measured from.
    EXPECT_EQ(Column({Marker(100, 44, 1), Marker(50, 44, 2)}, Split), (Texts{"-", "-"}));
    // Modes are 0 for OFF, 1 for S/E and 2 for SPLIT. The lap runs from S/E to S/E, 4000 - 1000,
    // and the OFF and SPLIT markers between them do not cut it.
    EXPECT_EQ(
        Column({Marker(1000, 44, 1), Marker(2000, 44, 0), Marker(2500, 44, 2), Marker(4000, 44, 1)},
               Lap),
        (Texts{"-", "-", "-", "0m3.000s"}));
    // The split is measured from the last S/E at 1000, not from the OFF marker at 2000 just before
    // it.
    EXPECT_EQ(
        Column({Marker(1000, 44, 1), Marker(2000, 44, 0), Marker(2500, 44, 2), Marker(4000, 44, 1)},
               Split),
        (Texts{"-", "-", "0m1.500s", "-"}));
    // Two markers at one time give a real difference of zero, not the dash of a missing value.
    EXPECT_EQ(Column({Marker(1000), Marker(1000)}, Difference), (Texts{"-", "0m0.000s"}));
    // A damaged mode counts and shows as OFF.
    EXPECT_EQ(Column({Marker(0, 44, 1), Marker(10, 44, 9), Marker(70000, 44, 1)}, Lap),
              (Texts{"-", "-", "1m10.000s"}));
    // The last marker has no mode and shows as S/E, while the damaged 9 shows as OFF.
    EXPECT_EQ(Column({Marker(0, 44, 1), Marker(10, 44, 9), Marker(20, 44, 2), Marker(30, 0)}, Mode),
              (Texts{"S/E", "OFF", "SPLIT", "S/E"}));
}

TEST(LapTimesModel, EqualTimesKeepTheirStoredOrder)
{
    // The two markers at 0 must stay in the order given, Power Up before Custom, while the one at
    // 500, given first, moves to the end.
    const auto sorted = SortMarkers({Marker(500, CustomSource), Marker(0, PowerUpSource),
                                     Marker(0, CustomSource), Marker(200, 44)});
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(LapTimesCell(sorted, CalculateLapTimes(sorted), 0, 0), "Power Up");
    EXPECT_EQ(LapTimesCell(sorted, CalculateLapTimes(sorted), 1, 0), "Custom");
    EXPECT_EQ(LapTimesCell(sorted, CalculateLapTimes(sorted), 2, 0), "Beacon 44");
    EXPECT_EQ(sorted[3].Time, 500);
}

TEST(LapTimesModel, TextsColoursAndModes)
{
    EXPECT_EQ(LapTimeText(5500), "0m5.500s");
    EXPECT_EQ(LapTimeText(83456), "1m23.456s");
    EXPECT_EQ(LapTimeText(0), "0m0.000s");
    // Minutes and seconds are not padded: 125432 ms is 2 minutes and 5.432 s.
    EXPECT_EQ(MarkerTimeText(125432), "2m5.432s");
    EXPECT_EQ(LapTimesHeader(0), "Lap Marker");
    EXPECT_EQ(LapTimesHeader(5), "Mode");
    // 4 and 10 share a colour and so do 11 and 44, which pins the change between 10 and 11.
    const std::pair<uint8_t, uint32_t> colours[] = {{0, 0x000000},  {1, 0x008000}, {2, 0x000000},
                                                    {3, 0x800080},  {4, 0x0000FF}, {10, 0x0000FF},
                                                    {11, 0xFF0000}, {44, 0xFF0000}};
    for (const auto& [source, colour] : colours)
        EXPECT_EQ(MarkerSourceColour(source), colour) << int(source);
    // Missing counts as 0 here: 0 -> 1 -> 2 -> 0.
    LapMarkerRow m = Marker(0);
    std::vector<int> cycle;
    for (int i = 0; i < 3; ++i) {
        m.Mode = NextMarkerMode(m);
        // From here on the mode counts as stored, so the next step starts from it.
        m.HasMode = true;
        cycle.push_back(m.Mode);
    }
    EXPECT_EQ(cycle, (std::vector<int>{1, 2, 0}));
    // A damaged mode goes back to 0, from where the cycle runs as usual.
    m.Mode = 7;
    EXPECT_EQ(NextMarkerMode(m), 0);
}

TEST(LapTimesModel, StepperAcceleratesAndStaysInTheRun)
{
    // The first ten clicks in a row move 1 ms each, to 1010, and the eleventh moves 2. The later
    // ones would pass the run's end and are held at 1030.
    MarkerTimeStepper stepper(1000, 1030);
    for (int i = 0; i < 10; ++i)
        stepper.Click(true);
    EXPECT_EQ(stepper.Time(), 1010);
    stepper.Click(true);
    EXPECT_EQ(stepper.Time(), 1012);
    for (int i = 0; i < 20; ++i)
        stepper.Click(true);
    EXPECT_EQ(stepper.Time(), 1030);
    // Letting go sets the step back to 1 ms, so the next click gives 1029 and not a jump of the
    // grown step.
    stepper.Release();
    stepper.Click(false);
    EXPECT_EQ(stepper.Time(), 1029);
    // The lower limit is 0, the run's start: five clicks down from 3 stop there.
    MarkerTimeStepper low(3, 100);
    for (int i = 0; i < 5; ++i)
        low.Click(false);
    EXPECT_EQ(low.Time(), 0);
    // Held for a long time the step stops growing.
    for (int i = 0; i < 1000; ++i)
        low.Click(false);
    // A step that grew with every click could overflow and turn zero or negative, which would stop
    // or reverse the movement.
    EXPECT_GT(low.Step(), 0);
}

// The library with one call made to fail.
class FailingLibrary : public MarkerLibrary
{
public:
    uint16_t failing = 0; // the value whose write fails
    bool failDelete = false;
    bool PutU8(uint16_t id, uint8_t value, int32_t session) override
    {
        // The failing write returns before the real library is called, so nothing of it reaches
        // the file. Other values are written as usual.
        return id != failing && MarkerLibrary::PutU8(id, value, session);
    }
    bool PutI32(uint16_t id, int32_t value, int32_t session) override
    {
        return id != failing && MarkerLibrary::PutI32(id, value, session);
    }
    bool DeleteItem(uint16_t type, int32_t index, int32_t session) override
    {
        return !failDelete && MarkerLibrary::DeleteItem(type, index, session);
    }
    // A fixed text lets a test see that the error was taken from the library object passed in.
    std::string LastError() override { return "injected failure"; }
};

class LapTimesWrites : public test::GeneratedLogs
{
protected:
    static constexpr int32_t RunTime = 20000;
    // The three markers cover the cases the writes need: one at the run's start without a mode, a
    // beacon with mode S/E, and a custom one without a mode.
    int32_t OpenMarkers()
    {
        samples::TestLogContents c;
        c.runTime = RunTime;
        samples::TestChannel speed;
        speed.name = "Speed";
        speed.raw = std::vector<int32_t>(200, 10);
        c.channels = {speed};
        c.markers = {{0, 0, {}}, {5000, 44, 1}, {9000, 3, {}}};
        return Open(c);
    }
};

TEST_F(LapTimesWrites, ModeTimeBeaconAndDeleteReachTheFile)
{
    const int32_t s = OpenMarkers();
    auto markers = ReadMarkerRows(s, RunTime);
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_FALSE(markers[0].HasMode);
    EXPECT_EQ(markers[2].Source, CustomSource);
    // This marker had no mode, so the write has to add the value, not just replace it.
    ASSERT_TRUE(WriteMarkerMode(s, 0, 2).Ok);
    ASSERT_TRUE(WriteMarkerTime(s, 2, 9500).Ok);
    ASSERT_TRUE(WriteFileBeacon(s, 42).Ok);
    // Read again, because the rows fetched earlier do not follow the file.
    markers = ReadMarkerRows(s, RunTime);
    EXPECT_TRUE(markers[0].HasMode);
    EXPECT_EQ(markers[0].Mode, 2);
    EXPECT_EQ(markers[2].Time, 9500);
    uint8_t beacon = 0;
    EXPECT_TRUE(logmodel::vlm::GetU8(items::Beacon, beacon, s));
    EXPECT_EQ(beacon, 42);
    ASSERT_TRUE(DeleteMarker(s, 1).Ok);
    markers = ReadMarkerRows(s, RunTime);
    ASSERT_EQ(markers.size(), 2u);
    // Deleting marker 1 moves the following one down, so the marker changed to 9500 is now at
    // index 1.
    EXPECT_EQ(markers[1].Time, 9500);
}

// A marker before the run's start or past its end makes no row; those at its ends do, and a
// run time not known keeps every marker.
TEST_F(LapTimesWrites, MarkersOutsideTheRunMakeNoRow)
{
    struct Case
    {
        int32_t time;
        bool row;
    };
    const Case cases[] = {{0, true},          {RunTime, true}, {RunTime + 1, false},
                          {300000, false},    {-1, false}, // 2^32 - 1 ms read as a signed time
                          {INT32_MIN, false}, {-1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        samples::TestLogContents contents;
        contents.runTime = RunTime;
        samples::TestChannel speed;
        speed.name = "Speed";
        speed.raw = std::vector<int32_t>(200, 10);
        contents.channels = {speed};
        // The tested marker lies between two good ones, so leaving it out must not lose the one
        // after it.
        contents.markers = {{5000, 44, 1}, {c.time, 44, 1}, {9000, 44, 1}};
        const int32_t s = Open(contents);
        std::vector<int32_t> times;
        for (const LapMarkerRow& row : ReadMarkerRows(s, RunTime))
            times.push_back(row.Time);
        // Rows come in stored order, not sorted by time: a marker at 0 still stands after the one
        // at 5000.
        const std::vector<int32_t> expected =
            c.row ? std::vector<int32_t>{5000, c.time, 9000} : std::vector<int32_t>{5000, 9000};
        EXPECT_EQ(times, expected);
        // A run time of 0 means not known, so even the negative times keep their rows.
        EXPECT_EQ(ReadMarkerRows(s, 0).size(), 3u);
    }
}

TEST_F(LapTimesWrites, AFailedWriteGivesTheLibraryTextAndChangesNothing)
{
    // All three attempts go to marker 2, at 9000 and without a mode, so a write that got through
    // would show in its time, its mode or the count.
    const int32_t s = OpenMarkers();
    FailingLibrary library;
    library.failing = items::Time;
    MarkerWrite written = WriteMarkerTime(s, 2, 100, library);
    EXPECT_FALSE(written.Ok);
    EXPECT_EQ(written.Error, "injected failure");
    library.failing = items::MarkerMode;
    EXPECT_FALSE(WriteMarkerMode(s, 2, 1, library).Ok);
    library.failDelete = true;
    EXPECT_FALSE(DeleteMarker(s, 2, library).Ok);
    // Read through the normal library, so the check sees the file and not the failing object.
    const auto markers = ReadMarkerRows(s, RunTime);
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[2].Time, 9000);
    EXPECT_FALSE(markers[2].HasMode);
    // The cursor is back on the logger item: its markers are found again.
    EXPECT_EQ(logmodel::vlm::GetItemCount(items::LapMarker, s), 3);
}

} // namespace
} // namespace qyr::graphs
