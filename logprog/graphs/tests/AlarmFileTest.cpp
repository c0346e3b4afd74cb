/*
 * Tests alarm files at two levels: plain lists of alarm definitions that are written and read
 * back, and an open session that is edited cell by cell and then saved. Both meet in the fixture's
 * Saved, which writes the session to disk and returns what the reader finds there, so the edit
 * tests can judge the stored result as well as the session. The library has to be loaded before a
 * session is opened, and the session closed before the library is freed. Alarms count from 1 in
 * the session calls, while conditions and columns count from 0.
 */
#include "logprog/graphs/AlarmFile.h"

#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/VelmoraTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qyr::graphs {
namespace {

namespace fs = std::filesystem;
namespace vlm = logmodel::vlm;
using logmodel::SessionHandle;

// Binary mode keeps the bytes as stored. A file that cannot be opened comes back as an empty
// string, so the tests make sure of the write before they compare.
std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class AlarmFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name keep test processes running side by side out of each
        // other's folders.
        folder = fs::path(::testing::TempDir()) /
                 ("alarms_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        ASSERT_TRUE(logmodel::LoadVelmora());
    }
    void TearDown() override
    {
        // A handle of -1 means the test opened no session. An open one must go before FreeVelmora,
        // which takes the library away.
        if (session >= 0)
            vlm::CloseSession(session);
        logmodel::FreeVelmora();
        fs::remove_all(folder);
    }
    // A new alarm session as the editor starts one: a single empty alarm.
    void NewFile()
    {
        ASSERT_TRUE(vlm::NewSession(session));
        ASSERT_TRUE(vlm::InsertItemBlocks(AlarmItem, 1, session));
    }
    // Reading back from disk shows what was really stored. The checks are EXPECT because gtest's
    // ASSERT macros only work in functions returning void.
    std::vector<AlarmDefinition> Saved(const std::string& name)
    {
        std::string error;
        EXPECT_TRUE(SaveAlarmSession(session, (folder / name).string(), error)) << error;
        std::vector<AlarmDefinition> alarms;
        EXPECT_TRUE(ReadAlarmFile((folder / name).string(), alarms, error)) << error;
        return alarms;
    }

    fs::path folder;
    SessionHandle session = -1;
};

// Direction 2 is above and 1 below; join 0 is NONE, 1 AND, 2 OR. A join left out stays absent,
// which does not compare equal to a stored 0.
AlarmCondition Cond(std::string channel, uint8_t direction, double limit,
                    std::optional<uint8_t> join = {})
{
    return {channel, direction, limit, join};
}

// One alarm for each join value; the one with NONE has no second condition.
std::vector<AlarmDefinition> ThreeAlarms()
{
    return {
        {"Over-rev", {Cond("Engine Speed", 2, 7000, 0)}},
        {"Hot and slow", {Cond("Water Temp", 2, 95.5, 1), Cond("Engine Speed", 1, 1500)}},
        {"Boost", {Cond("Boost", 2, 120, 2), Cond("Manifold Pressure", 2, 220)}},
    };
}

TEST_F(AlarmFileTest, WrittenReadAndWrittenAgainIsByteEqual)
{
    std::string error;
    const fs::path first = folder / "first.alm", second = folder / "second.alm";
    std::vector<AlarmDefinition> alarms = ThreeAlarms();
    // Values that were never set must come back absent, not as zeros or empty strings, or the
    // comparison after reading fails.
    alarms.push_back({}); // an alarm without anything
    alarms.push_back({"Half", {AlarmCondition{{}, {}, 3.0, {}}}});
    ASSERT_TRUE(WriteAlarmFile(alarms, first.string(), error)) << error;
    std::vector<AlarmDefinition> read;
    ASSERT_TRUE(ReadAlarmFile(first.string(), read, error)) << error;
    EXPECT_EQ(read, alarms);
    ASSERT_TRUE(WriteAlarmFile(read, second.string(), error)) << error;
    EXPECT_EQ(Bytes(first), Bytes(second));

    // A file the editor's edits made, in whatever order they came, saves the same way.
    NewFile();
    ASSERT_TRUE(SetAlarmLimit(session, 1, 0, 7000));
    // The condition has no direction yet, so one toggle stores 2, the value expected at the end.
    ASSERT_TRUE(ToggleAlarmDirection(session, 1, 0));
    ASSERT_TRUE(SetAlarmChannel(session, 1, 0, "Engine Speed"));
    ASSERT_TRUE(SetAlarmJoin(session, 1, 0));
    ASSERT_TRUE(SetAlarmName(session, 1, "Over-rev"));
    const auto saved = Saved("edited.alm");
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_TRUE(WriteAlarmFile(saved, (folder / "again.alm").string(), error));
    EXPECT_EQ(Bytes(folder / "edited.alm"), Bytes(folder / "again.alm"));
    EXPECT_EQ(saved[0].conditions[0], Cond("Engine Speed", 2, 7000, 0));
}

TEST_F(AlarmFileTest, ReaderRefusesWhatIsNoAlarmFile)
{
    std::string error;
    std::vector<AlarmDefinition> alarms;
    const fs::path setup = folder / "setup.stu";
    // This is a well-formed file of the same library, so the refusal has to come from its content.
    // The message names the file without its folder.
    ASSERT_TRUE(samples::WriteVelmoraTree(samples::DemoSetupTree(), setup.string()));
    EXPECT_FALSE(ReadAlarmFile(setup.string(), alarms, error));
    EXPECT_EQ(error, "setup.stu is not an alarm file");

    // An alarm item beside another kind of item is no alarm file either.
    samples::VlmNode mixed = samples::Node(0);
    mixed.Add(samples::Node(AlarmItem));
    mixed.Add(samples::Node(137));
    ASSERT_TRUE(samples::WriteVelmoraTree(mixed, (folder / "mixed.alm").string()));
    EXPECT_FALSE(ReadAlarmFile((folder / "mixed.alm").string(), alarms, error));

    // Missing and truncated files give the library's reason.
    EXPECT_FALSE(ReadAlarmFile((folder / "none.alm").string(), alarms, error));
    EXPECT_NE(error.find("none.alm: "), std::string::npos) << error;
    ASSERT_TRUE(WriteAlarmFile(ThreeAlarms(), (folder / "whole.alm").string(), error));
    const std::string whole = Bytes(folder / "whole.alm");
    // The cuts run from an empty file to one that lacks only its last byte.
    for (size_t cut : {size_t(0), size_t(5), whole.size() / 2, whole.size() - 1}) {
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the reader opens the file.
        std::ofstream(folder / "cut.alm", std::ios::binary) << whole.substr(0, cut);
        // Cleared so that a text found afterwards belongs to this cut.
        error.clear();
        EXPECT_FALSE(ReadAlarmFile((folder / "cut.alm").string(), alarms, error)) << cut;
        EXPECT_FALSE(error.empty()) << cut;
        EXPECT_TRUE(alarms.empty());
    }
}

TEST_F(AlarmFileTest, CellTextsFollowTheStoredValues)
{
    const AlarmDefinition none;
    // Unknown codes: directions 7 and 3 show as ">", and join 9 shows "NONE" yet leaves the second
    // condition visible. Only a join of 0 or an absent one hides it.
    const AlarmDefinition odd{"Odd", {Cond("A", 7, 1.5, 9), Cond("B", 3, 2)}};
    const AlarmDefinition stored{"Kept", {Cond("A", 2, 0.25, 0), Cond("B", 2, 1e7)}};
    const AlarmDefinition partial{{}, {AlarmCondition{}, AlarmCondition{}}};
    // A missing limit shows as "-" in the second condition but as an empty text in the first.
    const AlarmDefinition orJoin{"Or", {Cond("A", 1, -3, 2), AlarmCondition{"B", {}, {}, {}}}};
    const struct
    {
        // A reference is enough, as the alarms above outlive the table. Each list of texts needs
        // AlarmColumns entries, because the loop indexes it by column.
        const AlarmDefinition& alarm;
        std::vector<std::string> texts;
    } cases[] = {
        {none, {"", "", "<", "", "NONE", "-", "-", "-"}},
        {odd, {"Odd", "A", ">", "1.5", "NONE", "B", ">", "2"}},
        {stored, {"Kept", "A", ">", "0.25", "NONE", "-", "-", "-"}},
        {partial, {"", "", "<", "", "NONE", "-", "-", "-"}},
        {orJoin, {"Or", "A", "<", "-3", "OR", "B", "<", "-"}},
    };
    for (const auto& c : cases) {
        for (int column = 0; column < AlarmColumns; ++column)
            EXPECT_EQ(AlarmCellText(c.alarm, column), c.texts[size_t(column)])
                << c.alarm.name.value_or("(none)") << " column " << column;
    }
    // Six significant digits without trailing zeros: 123456.7 rounds to 123457 and 99.99999 to
    // 100, while 1234567 needs an exponent, written without padding zeros as E+6.
    const struct
    {
        double value;
        const char* text;
    } numbers[] = {{7000, "7000"},          {0.5, "0.5"},         {-80, "-80"},
                   {1234567, "1.23457E+6"}, {123456.7, "123457"}, {0.0001234, "0.0001234"},
                   {0.000001, "1E-6"},      {99.99999, "100"},    {0, "0"}};
    for (const auto& n : numbers)
        EXPECT_EQ(AlarmNumberText(n.value), n.text) << n.value;
}

TEST_F(AlarmFileTest, EditsMakeOnlyTheItemsTheyNeed)
{
    // A new file saved without edits holds one alarm item without values.
    NewFile();
    auto alarms = Saved("new.alm");
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0], AlarmDefinition{});

    // "Output 2" on an empty alarm: two conditions, the first empty.
    ASSERT_TRUE(SetAlarmChannel(session, 1, 1, "Throttle"));
    alarms = Saved("second.alm");
    ASSERT_EQ(alarms[0].conditions.size(), 2u);
    EXPECT_EQ(alarms[0].conditions[0], AlarmCondition{});
    EXPECT_EQ(alarms[0].conditions[1].channel, "Throttle");

    // The direction toggle on a condition without one stores 2, then 1.
    ASSERT_TRUE(ToggleAlarmDirection(session, 1, 0));
    EXPECT_EQ(AlarmAt(session, 1).conditions[0].direction, 2);
    EXPECT_EQ(AlarmCellText(session, 1, 2), ">");
    ASSERT_TRUE(ToggleAlarmDirection(session, 1, 0));
    EXPECT_EQ(AlarmAt(session, 1).conditions[0].direction, 1);

    // Join NONE hides a stored second condition, which stays in the file.
    ASSERT_TRUE(SetAlarmJoin(session, 1, 1));
    // The channel was stored earlier, but shows only now that a join other than NONE is set.
    EXPECT_EQ(AlarmCellText(session, 1, 5), "Throttle");
    ASSERT_TRUE(SetAlarmJoin(session, 1, 0));
    for (int column : {5, 6, 7})
        EXPECT_EQ(AlarmCellText(session, 1, column), "-");
    EXPECT_EQ(Saved("none.alm")[0].conditions[1].channel, "Throttle");

    // Only one alarm: no delete. Add, then delete the first.
    EXPECT_FALSE(DeleteAlarm(session, 1));
    ASSERT_TRUE(AddAlarm(session));
    ASSERT_TRUE(SetAlarmName(session, 2, "Second"));
    EXPECT_EQ(AlarmRowCount(session), 2);
    ASSERT_TRUE(DeleteAlarm(session, 1));
    EXPECT_EQ(AlarmRowCount(session), 1);
    // The remaining alarm moves up: row 2 has become row 1.
    EXPECT_EQ(AlarmCellText(session, 1, 0), "Second");
    // Row 0 holds the column headings.
    EXPECT_EQ(AlarmCellText(session, 0, 4), "With");
}

TEST_F(AlarmFileTest, FileWithoutAlarmsGetsOneOnItsFirstEdit)
{
    // A root without items (the library keeps no file without anything in it).
    samples::VlmNode root = samples::Node(0);
    root.Set(samples::U8(1050, 1));
    ASSERT_TRUE(samples::WriteVelmoraTree(root, (folder / "empty.alm").string()));
    ASSERT_TRUE(vlm::OpenSession((folder / "empty.alm").string(), session));
    ASSERT_TRUE(IsAlarmFile(session));
    // One empty row is shown although no alarm item exists yet, so there is something to edit.
    EXPECT_EQ(AlarmRowCount(session), 1);
    EXPECT_EQ(AlarmCellText(session, 1, 0), "");
    ASSERT_TRUE(SetAlarmName(session, 1, "First"));
    // Values are looked up at the session's current position, so it goes back to the root before
    // the check that the name went to a new item instead.
    vlm::GotoRoot(session);
    int32_t size = 0;
    EXPECT_FALSE(vlm::GetValSize(alarmvalue::Name, size, session)); // no name on the root
    EXPECT_EQ(vlm::GetItemCount(AlarmItem, session), 1);
    EXPECT_EQ(AlarmCellText(session, 1, 0), "First");
    // Rows beyond the items are no rows.
    EXPECT_FALSE(SetAlarmName(session, 3, "Far"));
}

// Found by the fuzz target: a file without alarms, saved again, was a file without a root,
// which the library cannot open.
TEST_F(AlarmFileTest, FileWithoutAlarmsSavesAsOneThatOpens)
{
    std::string error;
    const std::string file = (folder / "none.alm").string();
    ASSERT_TRUE(WriteAlarmFile({}, file, error)) << error;
    // Starts with one alarm, so an empty list afterwards proves that the reader replaced the old
    // content.
    std::vector<AlarmDefinition> alarms{AlarmDefinition{}};
    ASSERT_TRUE(ReadAlarmFile(file, alarms, error)) << error;
    EXPECT_TRUE(alarms.empty());
    ASSERT_TRUE(vlm::OpenSession(file, session));
    // An empty list alone could also come from a failed read; the checks inside Saved rule that
    // out.
    EXPECT_TRUE(Saved("again.alm").empty());
}

} // namespace
} // namespace qyr::graphs
