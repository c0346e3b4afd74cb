/*
 * Exercises the table of live parameter rows and the helpers around it: cell positions, limit
 * checks, the filter for typed characters and the stored update rate. A table starts with one
 * entry row; filling it makes it a used row, and a new entry row follows while there is room. A
 * row's index doubles as its subscription key, so inserting or removing a row has to end and
 * restart the subscriptions of the rows below it. The table tests hand a RecordingServer to the
 * calls that subscribe and compare its log, because the order of those calls counts as much as the
 * rows that result.
 */
#include "calprog/setup/ParamRows.h"

#include "calprog/model/tests/IniFixture.h"
#include "testsupport/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qyr::setup;

namespace {

// The data server as the rows see it: it logs every call and refuses the keys it is told to.
struct RecordingServer : ParamSubscriber
{
    bool Subscribe(int parameter, int rate, int key) override
    {
        log.push_back("add " + std::to_string(key) + " p" + std::to_string(parameter) + " r" +
                      std::to_string(rate));
        // Logging comes before the verdict, so a refused call shows in the log like an accepted
        // one.
        return !refuseAdd.count(key);
    }
    bool Unsubscribe(int parameter, int rate, int key) override
    {
        log.push_back("remove " + std::to_string(key) + " p" + std::to_string(parameter) + " r" +
                      std::to_string(rate));
        return !refuseRemove.count(key);
    }
    std::vector<std::string> log;
    // Both sets start empty, so every call succeeds until a test fills them. A refusal lasts until
    // the test changes the set, and it is by key, that is by row, whatever the parameter.
    std::set<int> refuseAdd, refuseRemove;
};

// Rows 0..n-1 holding parameters 10, 11, ... as Bar at rate 1.
ParamRowTable Filled(int n, RecordingServer& server)
{
    ParamRowTable rows;
    // Each Add fills the entry row, so i is also the row index and the key: parameter 12 sits in
    // row 2 under key 2.
    for (int i = 0; i < n; ++i)
        rows.Add(10 + i, 100.0f, ParamDisplay::Bar, 1, 0.0f, server);
    // Drops the additions made while filling, so a test's log holds its own calls alone.
    server.log.clear();
    return rows;
}

// Lists the parameter of each grid row from the top. The entry row counts too and reads as -1, so
// an expected list ends in -1 unless the table is full.
std::vector<int> Parameters(const ParamRowTable& rows)
{
    std::vector<int> found;
    for (int r = 0; r < rows.GridRows(); ++r)
        found.push_back(rows.Row(r).parameter);
    return found;
}

// Builds an item on one byte whose shown value is raw * scale + offset. Scale thus sets the
// smallest step between two values, and offset is the value at raw 0.
ParamItem Item(float scale, float offset, int decimals = 0)
{
    ParamConst<Stdcom> p;
    p.Com = fixture::Item("Lambda", fixture::Byte(0, 0));
    p.Com.Scale = scale;
    p.Com.Offset = offset;
    p.Com.Decimals = uint8_t(decimals);
    return ParamItem(p);
}

} // namespace

TEST(ParamRowTable, ChoosingInTheEntryRowAddsAnotherUntilFortyRowsAreFilled)
{
    RecordingServer server;
    ParamRowTable rows;
    EXPECT_EQ(rows.GridRows(), 1);
    EXPECT_TRUE(rows.IsEntryRow(0));
    // True reports that another row was added. The same call on a used row returns false below.
    EXPECT_TRUE(rows.Choose(0, 4, 255, 0, 5, server));
    EXPECT_EQ(rows.GridRows(), 2);
    EXPECT_EQ(server.log, std::vector<std::string>({"add 0 p4 r5"}));
    const ParamRow& row = rows.Row(0);
    EXPECT_EQ(std::vector<int>({row.parameter, row.display, row.rate}),
              std::vector<int>({4, ParamDisplay::Mix, 5}));
    EXPECT_EQ(row.value, NoLiveValue);

    // Choosing again in a used row ends its subscription first and adds no row.
    server.log.clear();
    EXPECT_FALSE(rows.Choose(0, 7, 255, 0, 3, server));
    EXPECT_EQ(server.log, std::vector<std::string>({"remove 0 p4 r5", "add 0 p7 r3"}));
    EXPECT_EQ(rows.GridRows(), 2);

    // Row r is the entry row at each turn because the choice before it added it. The loop starts
    // at 1 since row 0 is already used, and its last turn fills row 39, after which the grid
    // cannot grow.
    for (int r = 1; r < ParamMaxRows; ++r)
        rows.Choose(r, r, 255, 0, 3, server);
    EXPECT_EQ(rows.GridRows(), ParamMaxRows);
    EXPECT_EQ(rows.FilledRows(), ParamMaxRows);
    EXPECT_FALSE(rows.HasEntryRow()) << "the 40th parameter is kept, with no entry row";
    EXPECT_TRUE(rows.ActsOn(39));
}

TEST(ParamRowTable, InsertMovesTheSubscriptionsToTheirNewKeys)
{
    RecordingServer server;
    ParamRowTable rows = Filled(5, server);
    // Rows 2 to 4 move down by one, so p12 goes from key 2 to key 3. All the old keys are released
    // before a new one is taken; adding p12 under key 3 while p13 still held it would give one key
    // two parameters. The inserted row is subscribed last, under the key that is then free.
    ASSERT_TRUE(rows.Insert(2, server));
    EXPECT_EQ(server.log, std::vector<std::string>(
                              {"remove 2 p12 r1", "remove 3 p13 r1", "remove 4 p14 r1",
                               "add 3 p12 r1", "add 4 p13 r1", "add 5 p14 r1", "add 2 p0 r3"}));
    // An inserted row does not start empty: it holds parameter 0 at rate 3 with both limits unset.
    EXPECT_EQ(Parameters(rows), std::vector<int>({10, 11, 0, 12, 13, 14, -1}));
    const ParamRow& added = rows.Row(2);
    EXPECT_EQ(std::vector<int>({added.display, added.rate}),
              std::vector<int>({ParamDisplay::Mix, 3}));
    EXPECT_EQ(added.high, UnsetHigh);
    EXPECT_EQ(added.low, UnsetLow);

    // Neither the entry row nor a full list takes an insertion.
    server.log.clear();
    // Six rows are used after the insertion, so index 6 is the entry row. The refusal has to come
    // before the server is called, hence the empty log.
    EXPECT_FALSE(rows.Insert(6, server));
    EXPECT_TRUE(server.log.empty());
}

TEST(ParamRowTable, InsertStoppedByARefusedUnsubscriptionSubscribesTheRowsAgain)
{
    RecordingServer server;
    ParamRowTable rows = Filled(5, server);
    // Key 2 is released before key 3 refuses. The insertion then has to give up and subscribe row
    // 2 again; rows 3 and 4 never lost their subscriptions and need nothing.
    server.refuseRemove = {3};
    EXPECT_FALSE(rows.Insert(2, server));
    EXPECT_EQ(server.log,
              std::vector<std::string>({"remove 2 p12 r1", "remove 3 p13 r1", "add 2 p12 r1"}));
    EXPECT_EQ(Parameters(rows), std::vector<int>({10, 11, 12, 13, 14, -1}));
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(rows.Row(r).display, ParamDisplay::Bar) << r;

    // A row that cannot be subscribed again shows no value instead of a stale one.
    server.log.clear();
    server.refuseRemove.clear();
    server.refuseAdd = {3};
    // The old row 2 lands in row 3, whose key is refused. The insertion still succeeds: the row
    // keeps parameter 12 but its display becomes None, while row 4, which was accepted, stays a
    // Bar.
    ASSERT_TRUE(rows.Insert(2, server));
    EXPECT_EQ(rows.Row(3).parameter, 12);
    EXPECT_EQ(rows.Row(3).display, ParamDisplay::None);
    EXPECT_EQ(rows.Row(4).display, ParamDisplay::Bar);
}

TEST(ParamRowTable, RemoveOnAFullListLeavesAFreshEntryRow)
{
    RecordingServer server;
    // Parameters 10 to 49 fill rows 0 to 39, which leaves no entry row.
    ParamRowTable rows = Filled(ParamMaxRows, server);
    EXPECT_EQ(rows.FilledRows(), ParamMaxRows);
    EXPECT_FALSE(rows.Add(1, 10, ParamDisplay::Mix, 3, 0, server));
    EXPECT_FALSE(rows.Insert(0, server));
    ASSERT_TRUE(rows.Remove(0, server));
    // The grid keeps its 40 rows: 39 used ones and the entry row that takes the freed place.
    EXPECT_EQ(rows.GridRows(), ParamMaxRows);
    EXPECT_EQ(rows.FilledRows(), ParamMaxRows - 1);
    EXPECT_TRUE(rows.IsEntryRow(39));
    // Row 39 held parameter 49 before the removal. Nothing of it may remain, or the entry row
    // would look used.
    const ParamRow& last = rows.Row(39);
    EXPECT_EQ(std::vector<int>({last.parameter, last.display, last.value}),
              std::vector<int>({-1, ParamDisplay::None, NoLiveValue}));
    EXPECT_EQ(last.high, UnsetHigh);
    EXPECT_EQ(rows.Row(0).parameter, 11);
    EXPECT_EQ(rows.Row(38).parameter, 49);
    EXPECT_EQ(server.log.front(), "remove 0 p10 r1");
    // The last used row moves from key 39 to key 38. The entry row has no subscription, so no call
    // for key 39 follows.
    EXPECT_EQ(server.log.back(), "add 38 p49 r1");

    // Removing from a shorter list shrinks the grid.
    RecordingServer other;
    ParamRowTable few = Filled(3, other);
    // Three used rows and the entry row become two and the entry row, so index 2, still a used row
    // here, is the entry row in the check below.
    ASSERT_TRUE(few.Remove(1, other));
    EXPECT_EQ(Parameters(few), std::vector<int>({10, 12, -1}));
    EXPECT_FALSE(few.Remove(2, other)) << "the entry row";
}

TEST(ParamRowTable, RatesAndDisplaysActOnUsedRowsOnly)
{
    RecordingServer server;
    ParamRowTable rows = Filled(2, server);
    server.refuseRemove = {1};
    // A new rate needs the old subscription ended first. When the server refuses that, the row
    // keeps its old rate, so it still agrees with what the server sends.
    EXPECT_FALSE(rows.SetRate(1, 6, server)) << "the old subscription stays";
    EXPECT_EQ(rows.Row(1).rate, 1);
    EXPECT_TRUE(rows.SetRate(0, 6, server));
    EXPECT_EQ(rows.Row(0).rate, 6);
    EXPECT_EQ(server.log.back(), "add 0 p10 r6");
    EXPECT_FALSE(rows.SetRate(2, 6, server)) << "the entry row";
    EXPECT_TRUE(rows.SetDisplay(0, ParamDisplay::Scope));
    EXPECT_FALSE(rows.SetDisplay(2, ParamDisplay::Scope));

    // A row whose subscription failed reads as empty to the template writer and stays so.
    server.refuseAdd = {2};
    // Add returns true although the server refuses key 2: it reports that the row was taken, not
    // that values will arrive.
    EXPECT_TRUE(rows.Add(3, 0, ParamDisplay::Mix, 3, 0, server));
    EXPECT_EQ(rows.Row(2).display, ParamDisplay::None);
    EXPECT_FALSE(rows.SetDisplay(2, ParamDisplay::Bar));
}

TEST(ParamRowTable, PositionsStayInsideTheCellWhateverTheLimits)
{
    // In a cell 100 wide, 25 between 0 and 100 gives 25, and -40.5 between -81 and 0 lies halfway
    // and gives 50. Values beyond a limit stop at the cell's edge. Unset, equal or reversed limits
    // give the middle, so the span is never used as a divisor when it is zero or negative.
    const struct
    {
        float x, high, low;
        int w, expected;
    } positions[] = {
        {25, 100, 0, 100, 25},     {150, 100, 0, 100, 100},
        {-5, 100, 0, 100, 0},      {0, UnsetHigh, UnsetLow, 100, 50},
        {7, 40, 40, 100, 50},      {7, 10, 20, 100, 50},
        {-40.5f, 0, -81, 100, 50},
    };
    for (const auto& c : positions)
        EXPECT_EQ(ValuePosition(c.x, c.high, c.low, c.w), c.expected) << c.x << " " << c.high;
    // A trace is measured from the top: the upper limit is at 0 and the lower one at height - 1,
    // here 10.
    EXPECT_EQ(TracePosition(100, 100, 0, 11), 0);
    EXPECT_EQ(TracePosition(0, 100, 0, 11), 10);
    EXPECT_EQ(TracePosition(50, 100, 0, 11), 5);
    // One less than the 5 that a value halfway between real limits gets.
    EXPECT_EQ(TracePosition(50, 40, 40, 11), 4)
        << "equal limits count as unset: just above the middle";
    // A value equal to a limit is still in range. With equal limits there is no range to leave, so
    // even 1e9 is not reported.
    EXPECT_TRUE(OutOfRange(101, 100, 0));
    EXPECT_FALSE(OutOfRange(100, 100, 0));
    EXPECT_FALSE(OutOfRange(1e9f, 40, 40));
}

TEST(ParamLimits, TheThreeRefusalsAndTheRoundedLimits)
{
    const ParamItem coarse = Item(10, 0);       // one raw step is 10 units
    const ParamItem offset = Item(1, 40.7f, 1); // min 40.7
    ParamRow row;
    row.high = 100;
    row.low = 0;
    // The text replaces the upper or the lower limit, as upper says, and is checked against the
    // other one. 97 under 100 is refused because the gap of 3 is smaller than the item's step of
    // 10. Accepted limits become whole numbers: -40.7 gives -41, -40.4 gives -40 and 60.5 gives
    // 61. An empty text means the item's own limit, so 40.7 becomes 41, which is refused when the
    // upper limit is 41 too.
    const struct
    {
        const ParamItem* item;
        bool upper;
        const char* text;
        float low, high;
        bool ok;
        float value;
        const char* refusal;
    } cases[] = {
        {&coarse, false, "150", 0, 100, false, 0,
         "Cannot set lower limit greater than upper limit."},
        {&coarse, true, "-10", 0, 100, false, 0, "Cannot set upper limit less than lower limit."},
        {&coarse, false, "97", 0, 100, false, 0,
         "The upper and lower limits are not sufficiently different."},
        {&coarse, false, "-40.7", 0, 100, true, -41, ""},
        {&coarse, false, "-40.4", 0, 100, true, -40, ""},
        {&coarse, true, "60.5", 0, 100, true, 61, ""},
        {&offset, false, "", 0, 100, true, 41, ""},
        {&offset, false, "", 0, 41, false, 0,
         "The upper and lower limits are not sufficiently different."},
        {&coarse, false, "abc", 0, 100, false, 0, "Invalid value"},
        {&coarse, false, "5", UnsetLow, UnsetHigh, true, 5, ""},
    };
    for (const auto& c : cases) {
        row.low = c.low;
        row.high = c.high;
        const LimitResult result = CheckLimit(*c.item, row, c.upper, c.text);
        EXPECT_EQ(result.accepted, c.ok) << c.text;
        EXPECT_EQ(result.refusal, c.refusal) << c.text;
        // The value of a refused result is not compared; its 0 in the table means nothing.
        if (c.ok) {
            EXPECT_EQ(result.value, c.value) << c.text;
        }
    }
    // The dialog starts empty for an unset limit and for the item's own.
    row.high = UnsetHigh;
    EXPECT_EQ(LimitPromptFor(coarse, row, true).preset, "");
    EXPECT_EQ(LimitPromptFor(coarse, row, true).prompt, "Upper limit");
    row.low = 12.5f;
    // A fraction is written with two decimals although the item has none, and a whole number
    // without any.
    EXPECT_EQ(LimitPromptFor(coarse, row, false).preset, "12.50");
    row.low = 12;
    EXPECT_EQ(LimitPromptFor(coarse, row, false).preset, "12");
    // The row holds 41, the rounded form of 40.7, so the prompt has to compare against the rounded
    // minimum. Comparing with 40.7 itself would offer 41 as if the user had set it.
    row.low = RoundLimit(offset.Min());
    EXPECT_EQ(LimitPromptFor(offset, row, false).preset, "");
}

TEST(ParamValueEdit, KeepsOnlyTheCharactersOfANumber)
{
    // Hex digits are kept in upper case and the x in lower case, whichever way they are typed.
    // Backspace passes so that the edit can still delete. Signs are refused.
    const struct
    {
        char typed;
        int kept;
    } cases[] = {
        {'7', '7'},   {'.', '.'}, {'A', 'A'}, {'f', 'F'}, {'X', 'x'}, {'x', 'x'},
        {'\b', '\b'}, {'g', -1},  {'-', -1},  {' ', -1},  {'+', -1},
    };
    for (const auto& c : cases) {
        const std::optional<char> kept = FilterValueChar(c.typed);
        // -1 marks an empty optional; it cannot clash with a kept character, since those tested
        // are all positive.
        EXPECT_EQ(kept ? int(*kept) : -1, c.kept) << c.typed;
    }
}

TEST(ParamUpdateRates, TheLastChosenRateIsKeptByName)
{
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer;
    // path then keeps a copy of the result.
    std::string folder = (std::filesystem::temp_directory_path() / "paramrates-XXXXXX").string();
    const std::string path = mkdtemp(folder.data());
    // Has to be set before the first read. The new folder holds no registry yet, so that read
    // gives the default rate of 3.
    setenv("QYR_REGISTRY", (path + "/registry.db").c_str(), 1);
    EXPECT_EQ(ReadUpdateRate("Lambda"), 3);
    SaveUpdateRate("Lambda", 5);
    EXPECT_EQ(ReadUpdateRate("Lambda"), 5);
    EXPECT_EQ(ReadUpdateRate("RPM"), 3);
    // Unset before the folder goes, so that later tests in this process are not left with a path
    // that no longer exists.
    unsetenv("QYR_REGISTRY");
    qyr::tests::RemoveTestFolder(path);
}
