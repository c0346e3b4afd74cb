/*
 * Checks how the marker items of a log file become laps: the name and mode each source gives, the
 * insertion of a new marker item, and the rebuilding of laps from the stored items. The fixture's
 * tests generate a file, open it as a session, run InsertMarkerItem or RebuildLaps, and read the
 * result back. Inserting only writes the item, so the tests call RebuildLaps afterwards before
 * they look at laps. Library reads act on the session's current item, which is why helpers that
 * walk the markers have to return to where they began.
 */
#include "logprog/graphs/LapMarkers.h"

#include "logprog/graphs/tests/GeneratedLogs.h"

#include "logprog/graphs/GraphDrawing.h"

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

namespace vlm = logmodel::vlm;
namespace items = logmodel::dataitems;

TEST(LapMarkerRules, SourceNamesAndModes)
{
    // The rows sit on both sides of the boundary: sources 0 to 2 default to mode 0, while 3, 44
    // and 255 default to mode 1.
    const struct
    {
        uint8_t source;
        const char* name;
        uint8_t mode;
    } cases[] = {{0, "Power Up", 0}, {1, "HandMarker", 0}, {2, "Rec Switch", 0},
                 {3, "Custom", 1},   {44, "Beacon 44", 1}, {255, "Beacon 255", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(MarkerSourceName(c.source), c.name);
        EXPECT_EQ(DefaultMarkerMode(c.source), c.mode) << int(c.source);
        // With false for a stored mode, the 2 passed along is ignored and the source decides.
        EXPECT_EQ(EffectiveMarkerMode(c.source, false, 2), c.mode);
        // A mode no writer makes counts as the source's default.
        EXPECT_EQ(EffectiveMarkerMode(c.source, true, 9), c.mode);
        EXPECT_EQ(EffectiveMarkerMode(c.source, true, 2), 2);
    }
}

// The library with one call made to fail.
class FailingLibrary : public MarkerLibrary
{
public:
    enum class Fail
    {
        Open,
        Time,
        Close
    } fail = Fail::Open;
    bool OpenItem(uint16_t type, int32_t index, int32_t session) override
    {
        // Only the lap marker open with index 65535 fails. Opens by an ordinary index still reach
        // the real library.
        if (fail == Fail::Open && type == items::LapMarker && index == 65535)
            return false;
        return MarkerLibrary::OpenItem(type, index, session);
    }
    bool PutI32(uint16_t id, int32_t value, int32_t session) override
    {
        // Fails after the item has been opened, so the insertion has to undo an item that is
        // already begun.
        if (fail == Fail::Time && id == items::Time)
            return false;
        return MarkerLibrary::PutI32(id, value, session);
    }
    bool CloseItem(int32_t session) override
    {
        // The base is not called here, so the item is still open when the insertion learns of the
        // failure.
        if (fail == Fail::Close)
            return false;
        return MarkerLibrary::CloseItem(session);
    }
    std::string LastError() override { return "injected failure"; }
};

// Fixture that builds small marker files and reads their items straight from the library,
// independent of the lap code under test.
class LapMarkers : public test::GeneratedLogs
{
protected:
    static samples::TestLogContents Contents(std::vector<samples::TestMarker> markers)
    {
        samples::TestLogContents c;
        c.runTime = 20000;
        samples::TestChannel speed;
        speed.name = "Speed";
        speed.rateIndex = 6;
        speed.raw = std::vector<int32_t>(200, 10);
        c.channels = {speed};
        c.markers = std::move(markers);
        return c;
    }
    GraphState Graph(int32_t session)
    {
        GraphState state;
        state.Session = session;
        state.RunTimes = {files->GetRunTime(session)};
        return state;
    }
    struct Stored
    {
        int32_t time = 0;
        uint8_t source = 0;
        int mode = -1; // -1: none stored
        bool operator==(const Stored&) const = default;
    };
    // Reads all lap markers in stored order. The bookmark taken at the start brings the session
    // back to its current item at the end, so a HomeTime check after this call still means
    // something.
    static std::vector<Stored> Markers(int32_t session)
    {
        std::vector<Stored> out;
        int32_t home = 0;
        EXPECT_TRUE(vlm::AddBookMark(home, session));
        const uint16_t n = vlm::GetItemCount(items::LapMarker, session);
        for (uint16_t k = 0; k < n; ++k) {
            // Opening a marker moves the current item, so each lookup by index has to start again
            // from home.
            vlm::GotoBookMark(home);
            EXPECT_TRUE(vlm::OpenItem(items::LapMarker, k, session));
            Stored m;
            vlm::GetI32(items::Time, m.time, session);
            vlm::GetU8(items::SourceCode, m.source, session);
            uint8_t mode = 0;
            // The return value tells a missing mode from a stored 0; a missing one stays -1.
            if (vlm::GetU8(items::MarkerMode, mode, session))
                m.mode = mode;
            out.push_back(m);
        }
        vlm::GotoBookMark(home);
        vlm::RemoveBookMark(home);
        return out;
    }
    // Reads the time of whatever item is current, or gives -1 if it has none. A marker time such
    // as 5000 here would show that an insertion left the session on the new item or wrote into the
    // wrong one.
    static int32_t HomeTime(int32_t session)
    {
        int32_t t = -1;
        vlm::GetI32(items::Time, t, session);
        return t;
    }
};

TEST_F(LapMarkers, CustomMarkerAtZeroSortsAfterThePowerUpStampAndMakesTheFileLapped)
{
    const int32_t session = Open(Contents({{0, 0, {}}, {20000, 0, {}}}));
    GraphState state = Graph(session);
    ASSERT_TRUE(RebuildLaps(state, *files));
    EXPECT_EQ(files->Tda(session).BeaconMode, -1);
    EXPECT_TRUE(files->Tda(session).Laps.empty());

    const MarkerClock clock{345, 6, 7, 8, 9, 10, 2026};
    ASSERT_TRUE(InsertMarkerItem(session, 0, clock).Ok);
    ASSERT_TRUE(RebuildLaps(state, *files));
    // The power-up markers were generated without a mode; the 0 they now hold was stored by
    // RebuildLaps.
    EXPECT_EQ(Markers(session), (std::vector<Stored>{{0, 0, 0}, {0, 3, 1}, {20000, 0, 0}}));
    EXPECT_EQ(files->Tda(session).BeaconMode, 3);
    EXPECT_TRUE(files->Tda(session).Laps.empty()); // a start, no complete lap yet

    // A second one at the same time is stored after the first; two make a lap.
    ASSERT_TRUE(InsertMarkerItem(session, 0, clock).Ok);
    ASSERT_TRUE(InsertMarkerItem(session, 12000, clock).Ok);
    ASSERT_TRUE(RebuildLaps(state, *files));
    // The custom markers at 0, 0 and 12000 bound two laps, the first of zero length. The power-up
    // marker at 20000 has mode 0 and ends none.
    ASSERT_EQ(files->Tda(session).Laps.size(), 2u);
    EXPECT_EQ(files->Tda(session).Laps[1].LapTime, 12000);
    EXPECT_EQ(HomeTime(session), 20000);

    // Saved and read back: every value of the new item.
    const std::string saved = (folder / "saved.stf").string();
    ASSERT_TRUE(vlm::SaveSession(saved, session));
    const int32_t again = files->Open(saved);
    ASSERT_GE(again, 0);
    EXPECT_EQ(HomeTime(again), 20000);
    // Index 3 is the marker at 12000: the three markers at 0 come before it and the one at 20000
    // after.
    ASSERT_TRUE(vlm::OpenItem(items::LapMarker, 3, again));
    std::array<int32_t, 7> fields{};
    uint16_t word = 0;
    uint8_t byte = 0;
    ASSERT_TRUE(vlm::GetU16(items::DateFirst, word, again));
    fields[0] = word;
    // The first and last of the seven clock values are 16-bit items, the five between them single
    // bytes; 345 and 2026 would not fit in a byte.
    for (uint16_t k = 1; k < 6; ++k) {
        ASSERT_TRUE(vlm::GetU8(uint16_t(items::DateFirst + k), byte, again));
        fields[k] = byte;
    }
    ASSERT_TRUE(vlm::GetU16(items::DateFirst + 6, word, again));
    fields[6] = word;
    EXPECT_EQ(fields, (std::array<int32_t, 7>{345, 6, 7, 8, 9, 10, 2026}));
    int32_t time = 0;
    ASSERT_TRUE(vlm::GetI32(items::Time, time, again));
    EXPECT_EQ(time, 12000);
    ASSERT_TRUE(vlm::GetU8(items::SourceCode, byte, again));
    EXPECT_EQ(byte, 3);
}

TEST_F(LapMarkers, BeaconFromTheFirstSourceAboveTwoOrTheChosenOne)
{
    // Only "Rec Switch" markers and no chosen beacon: no laps.
    const int32_t plain = Open(Contents({{1000, 2, 1}, {5000, 2, 1}, {9000, 2, 1}}));
    GraphState state = Graph(plain);
    ASSERT_TRUE(RebuildLaps(state, *files));
    EXPECT_TRUE(files->Tda(plain).Laps.empty());
    EXPECT_EQ(files->Tda(plain).BeaconMode, -1);

    // The same with a chosen beacon on the logger item: laps between the lap markers.
    samples::VlmNode tree =
        samples::TestLogTree(Contents({{1000, 2, 1}, {5000, 2, 1}, {9000, 2, 1}}));
    // The beacon is set in the tree before the file is written, so it is read back like any stored
    // value.
    for (auto& child : tree.children)
        if (child.label == "logger")
            child.Set(samples::U8(items::Beacon, 2));
    const int32_t chosen = OpenTree(tree, "chosen.stf");
    GraphState second = Graph(chosen);
    EXPECT_EQ(FileBeacon(files->Tda(chosen)), 2);
    ASSERT_TRUE(RebuildLaps(second, *files));
    EXPECT_EQ(files->Tda(chosen).Laps.size(), 2u);

    // A file that is not open is left alone.
    files->Close(chosen);
    EXPECT_FALSE(RebuildLaps(second, *files));
}

TEST_F(LapMarkers, MarkersWithoutAModeGetOneBySourceAndAnUnknownModeCountsAsIt)
{
    const int32_t session = Open(Contents(
        {{1000, 1, {}}, {2000, 44, {}}, {3000, 2, {}}, {4000, 44, 9}, {6000, 3, 9}, {7000, 0, 9}}));
    GraphState state = Graph(session);
    ASSERT_TRUE(RebuildLaps(state, *files));
    const auto stored = Markers(session);
    ASSERT_EQ(stored.size(), 6u);
    EXPECT_EQ(stored[0].mode, 0);
    EXPECT_EQ(stored[1].mode, 1);
    EXPECT_EQ(stored[2].mode, 0);
    // Mode 9 is kept as stored but counts as a lap marker for sources above 2.
    const auto& laps = files->Tda(session).Laps;
    // Markers at 2000, 4000 and 6000 give two laps, although the last has source 3 and the others
    // 44. The one at 7000 has source 0, so its mode 9 counts as 0 and starts no third lap.
    ASSERT_EQ(laps.size(), 2u);
    EXPECT_EQ(laps[0].StartTime, 2000);
    EXPECT_EQ(laps[0].EndTime, 4000);
    EXPECT_EQ(laps[1].EndTime, 6000);

    // Drawing such markers stays within the bitmap kinds.
    const auto drawn = ReadLapMarkers(session);
    EXPECT_EQ(drawn.size(), 6u);
}

TEST_F(LapMarkers, FailedLibraryCallsLeaveNoItemAndTheHomeItemUntouched)
{
    const int32_t session = Open(Contents({{0, 0, {}}, {20000, 0, {}}}));
    for (auto fail :
         {FailingLibrary::Fail::Open, FailingLibrary::Fail::Time, FailingLibrary::Fail::Close}) {
        FailingLibrary library;
        library.fail = fail;
        const MarkerWrite result = InsertMarkerItem(session, 5000, MarkerClock{}, library);
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Error, "injected failure");
        EXPECT_EQ(HomeTime(session), 20000) << int(fail);
        // Modes remain -1 because RebuildLaps is not run in this test.
        EXPECT_EQ(Markers(session), (std::vector<Stored>{{0, 0, -1}, {20000, 0, -1}})) << int(fail);
    }
    // And the library in use is the structured-file library again.
    EXPECT_TRUE(InsertMarkerItem(session, 5000, MarkerClock{}).Ok);
    EXPECT_EQ(Markers(session).size(), 3u);
}

TEST(LapMarkerClock, InjectedClockAndTheLocalOne)
{
    SetMarkerClock([] { return MarkerClock{1, 2, 3, 4, 5, 6, 2031}; });
    EXPECT_EQ(MarkerClockNow(), (MarkerClock{1, 2, 3, 4, 5, 6, 2031}));
    // An empty function brings back the local clock; without this the fixed 2031 time would stay
    // in force for later callers.
    SetMarkerClock({});
    const MarkerClock now = MarkerClockNow();
    EXPECT_GE(now.Year, 2024);
    EXPECT_GE(now.Month, 1);
    EXPECT_LE(now.Month, 12);
    EXPECT_LE(now.Millisecond, 999);
    EXPECT_LE(now.Hour, 23);
}

} // namespace
} // namespace qyr::graphs
