/*
 * Runs the setup operations (new, open, save, view, program and raw import) and checks the
 * resulting data tree, message boxes, captions and calls on the window. Tests build a node tree in
 * memory, write it to a temporary folder, let SetupOperations load it, then read values back
 * through the vlm cursor. That cursor is shared state: the reading helpers expect it on the logger
 * item and leave it there again, so an unbalanced open or close would upset later reads. Answers
 * to questions and save dialogs are queued before the operation that asks for them.
 */
#include "logprog/setup/SetupOperations.h"

#include "platform/os/MessageRecorder.h"
#include "tools/samples/RawSetupSample.h"
#include "tools/samples/VelmoraTree.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qyr::logsetup::test {

namespace fs = std::filesystem;
namespace vlm = logmodel::vlm;
using samples::F64;
using samples::Node;
using samples::Text;
using samples::U16;
using samples::U8;
using samples::VlmNode;

// The main window as the operations see it: every call recorded, the save dialog answered
// from a queue (a cancel when it runs dry).
struct RecordingHost : SetupHost
{
    std::optional<std::string> SaveDialog(const SaveDialogRequest& request) override
    {
        // Recorded before the queue is looked at, so a cancelled dialog still counts in dialogs.
        dialogs.push_back(request);
        if (answers.empty())
            return std::nullopt;
        // Copied, not bound by reference: pop_front destroys the element.
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::string SetupDir() const override { return setupDir; }
    void SetSetupDir(const std::string& folder) override
    {
        // The new folder is kept as well as logged, so a later SetupDir call returns it.
        setupDir = folder;
        calls.push_back("dir " + folder);
    }
    void SetSetupFile(const std::string& file) override { calls.push_back("file " + file); }
    void AddSetupMRU(const std::string& file) override { calls.push_back("mru " + file); }
    void SProgramExecute() override { calls.push_back("program"); }

    std::vector<SaveDialogRequest> dialogs;
    // An empty optional in the queue is a cancel in the middle of a sequence: {nullopt, path}
    // cancels the first dialog and answers the second.
    std::deque<std::optional<std::string>> answers;
    std::string setupDir = "/setups";
    // One list for all the setters, so a test can check the order across them, for example "file",
    // "mru", "dir" after a save.
    std::vector<std::string> calls;
};

// A logger item of that type with inputs "In 1".."In n", the scalar "Speed Scale" (x 2 + 10),
// the table "Temp Table" and the outputs "Speed" (In 1, scalar, recorded) and "Temp" (In 2,
// table).
VlmNode LoggerWith(uint16_t type, int inputs, bool sensors = true)
{
    // The type prefix keeps node keys apart when one file holds several loggers. Tests rely on the
    // resulting keys, such as "3:speed" or "2:in3".
    const std::string tag = std::to_string(type) + ":";
    VlmNode logger = Node(type, tag + "logger");
    for (int n = 1; n <= inputs; ++n)
        logger.Add(Node(100, tag + "in" + std::to_string(n))
                       .Set(Text(value::Name, "In " + std::to_string(n))));
    // The "Temp" output refers to input 2, so with fewer than two inputs the sensors and outputs
    // are left out altogether.
    if (!sensors || inputs < 2)
        return logger;
    logger.Add(Node(101, tag + "scalar")
                   .Set(Text(value::Name, "Speed Scale"))
                   .Set(U8(value::Resolution, 0))
                   .Set(F64(value::Multiplier, 2))
                   .Set(F64(value::Offset, 10)));
    VlmNode table = Node(102, tag + "table");
    table.Set(Text(value::Name, "Temp Table")).Set(U8(value::Resolution, 0));
    // The two segments cover both interpolation cases: 100 to 200 rises from -10 to 50, while 200
    // to 300 is flat at 50.
    for (auto [x, y] : {std::pair{100, -10.0}, {200, 50.0}, {300, 50.0}})
        table.Add(Node(108).Set(U16(1025, uint16_t(x))).Set(F64(1031, y)));
    logger.Add(std::move(table));
    VlmNode speed = Node(107, tag + "speed");
    speed.Set(Text(value::Name, "Speed")).Set(U8(value::Rate, 3));
    // The source reference must stay last: the failed save test removes it with pop_back.
    speed.refs = {{SensorRef, tag + "scalar", value::Name}, {SourceRef, tag + "in1", value::Name}};
    logger.Add(std::move(speed));
    VlmNode temp = Node(107, tag + "temp");
    temp.Set(Text(value::Name, "Temp"));
    temp.refs = {{SensorRef, tag + "table", value::Name}, {SourceRef, tag + "in2", value::Name}};
    logger.Add(std::move(temp));
    return logger;
}

class SetupOpenSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run in parallel from sharing or
        // deleting each other's files.
        folder = fs::path(::testing::TempDir()) /
                 ("setup_open_save_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        ASSERT_TRUE(logmodel::LoadVelmora());
    }
    void TearDown() override
    {
        // The session is closed while the library is still loaded. A test that closes the last
        // session itself must leave NoSession in the model, or the same handle would be closed
        // twice here.
        if (model.Session >= 0)
            vlm::CloseSession(model.Session);
        logmodel::FreeVelmora();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    // Takes the loggers by value because they are moved into the root. It reports a failed write
    // with EXPECT, since ASSERT can only be used in functions returning void; the helpers below
    // that return values do the same.
    std::string Write(const std::string& name, std::vector<VlmNode> loggers)
    {
        VlmNode root = Node(0, "root");
        for (auto& l : loggers)
            root.Add(std::move(l));
        const std::string file = Path(name);
        EXPECT_TRUE(samples::WriteVelmoraTree(root, file)) << name;
        return file;
    }
    // Counts only direct children of the item under the cursor, so the same call gives the inputs
    // of a logger or, inside a table, its points.
    int Count(uint16_t type) { return vlm::GetItemCount(type, -1); }
    std::vector<std::string> Names(uint16_t type)
    {
        std::vector<std::string> names;
        for (int k = 0; k < Count(type); ++k) {
            std::string name;
            // Each open is paired with a close, so the next index is again looked up below the
            // logger.
            EXPECT_TRUE(vlm::OpenItem(type, k, -1));
            vlm::GetText(value::Name, name, -1);
            vlm::CloseItem(-1);
            names.push_back(name);
        }
        return names;
    }
    // Runs get with the cursor inside the item and closes the item afterwards. The callback must
    // leave the cursor where it found it and return its value, as the item is closed by the time
    // the caller sees it.
    template <typename Get> auto ValueOf(uint16_t type, int index, Get get)
    {
        EXPECT_TRUE(vlm::OpenItem(type, index, -1)) << type << " " << index;
        auto v = get();
        vlm::CloseItem(-1);
        return v;
    }
    uint16_t CurrentType()
    {
        uint16_t type = 0;
        int32_t index = 0;
        vlm::GetParentTID(type, index, -1);
        return type;
    }

    fs::path folder;
    // The model's lambda reads this on every call, so assigning it between two opens changes the
    // selected logger without building a new model.
    uint16_t loggerType = logger::Zoki;
    os::MessageRecorder messages;
    RecordingHost host;
    logsetup::SetupModel model{[this] { return loggerType; }};
    // Holds on to the model and the host, so it is declared after both: members are constructed in
    // this order and destroyed in reverse.
    SetupOperations ops{model, host};
};

// Decides by the selected type and the loggers in the file whether the setup opens directly or a
// conversion is offered. The question is answered with No here, so asking also means that nothing
// is opened.
TEST_F(SetupOpenSave, OpenTakesTheSelectedLoggerOrAsks)
{
    struct Case
    {
        const char* what;
        uint16_t selected;
        std::vector<uint16_t> inFile;
        bool asks;
        // Only compared when the setup is shown; 0 in the asking cases is a filler.
        uint16_t editedItem;
    };
    const Case cases[] = {
        {"items 2 and 3, Zoki", logger::Zoki, {2, 3}, false, 3},
        {"items 2 and 3, Yabe", logger::Yabe, {2, 3}, false, 2},
        {"item 3, Ruvo takes it", logger::Ruvo, {3}, false, 3},
        {"item 10, Ruvo never matches it", logger::Ruvo, {10}, true, 0},
        {"item 2, Xune", logger::Xune, {2}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loggerType = c.selected;
        std::vector<VlmNode> loggers;
        for (uint16_t t : c.inFile)
            loggers.push_back(LoggerWith(t, 3));
        const std::string file = Write("case.stu", std::move(loggers));
        messages.Clear();
        messages.Answer(os::MsgAnswer::No);
        const bool shown = ops.OpenSetup(file);
        EXPECT_EQ(shown, !c.asks);
        EXPECT_EQ(messages.Boxes().size(), c.asks ? 1u : 0u);
        // The caption names the file even when the conversion is declined.
        EXPECT_EQ(ops.Caption, "Setup - case.stu");
        EXPECT_TRUE(model.Saved);
        if (shown) {
            EXPECT_EQ(CurrentType(), c.editedItem);
            EXPECT_EQ(model.FileName, file);
            // Closed by hand before the next round opens another file. The table ends with a
            // declined case, which leaves NoSession for TearDown.
            vlm::CloseSession(model.Session);
        } else {
            EXPECT_EQ(messages.Texts()[0],
                      "This file does not contain the required logger type. Convert?");
            EXPECT_EQ(model.Session, NoSession);
        }
    }
}

TEST_F(SetupOpenSave, RuvoConversionGivesZokiDefaultsPlusTheFilesItems)
{
    loggerType = logger::Ruvo;
    const std::string file = Write("ruvo.stu", {LoggerWith(logger::Ruvo, 3)});
    messages.Answer(os::MsgAnswer::Yes);
    ASSERT_TRUE(ops.OpenSetup(file));
    // The converted setup differs from the file on disk, so it counts as unsaved, unlike a plain
    // open.
    EXPECT_FALSE(model.Saved);
    EXPECT_EQ(CurrentType(), logger::Zoki);
    // The Zoki's fixed 154 inputs, none of the file's.
    const auto inputs = Names(item::Input);
    // The file brought three inputs, but the count stays at 154: inputs are replaced by the
    // defaults, whereas outputs and sensors are merged.
    ASSERT_EQ(inputs.size(), 154u);
    EXPECT_EQ(inputs.back(), "Logger CheckSum");
    EXPECT_EQ(std::count(inputs.begin(), inputs.end(), "In 1"), 0);
    // The four fixed outputs, then the file's two; the sensors copied.
    EXPECT_EQ(Names(item::Output),
              (std::vector<std::string>{"Logger Status", "ECU String 1", "ECU String 2",
                                        "ECU String 3", "Speed", "Temp"}));
    EXPECT_EQ(Names(item::Scalar), std::vector<std::string>{"Speed Scale"});
    EXPECT_EQ(Count(item::TablePoint), 0); // points stay below their table
    ASSERT_EQ(model.ScalarList.size(), 1u);
    // The list is sorted but the tree is not: "Logger Status" is the first output item, yet "ECU
    // String 1" leads the list.
    EXPECT_EQ(model.OutputList.front().text, "ECU String 1"); // sorted by name
    // Slots were numbered.
    EXPECT_EQ(ValueOf(item::Input, 40,
                      [] {
                          uint8_t m = 0;
                          vlm::GetU8(value::SlotMask, m, -1);
                          return m;
                      }),
              3);
}

// Opening a matching file may add items or values that it lacks, and this must not mark the setup
// as altered. For Zoki it is the checksum input, for Tufo the rate.
TEST_F(SetupOpenSave, PlainOpenRepairsZokiAndTufoItems)
{
    loggerType = logger::Zoki;
    ASSERT_TRUE(ops.OpenSetup(Write("zoki.stu", {LoggerWith(logger::Zoki, 3)})));
    auto inputs = Names(item::Input);
    // Three inputs from the file plus the added one, which goes to the end and so has index 3 in
    // the checks below.
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_EQ(inputs.back(), "Logger CheckSum");
    EXPECT_EQ(ValueOf(item::Input, 3,
                      [] {
                          uint16_t v = 0;
                          vlm::GetU16(value::CommandCode, v, -1);
                          return v;
                      }),
              0xDBC0);
    EXPECT_EQ(ValueOf(item::Input, 3,
                      [] {
                          uint16_t v = 0;
                          vlm::GetU16(value::InputWord, v, -1);
                          return v;
                      }),
              3);
    EXPECT_TRUE(model.Saved);
    // Saved and opened again: nothing more is added.
    host.answers.push_back(Path("zoki2.stu"));
    ASSERT_TRUE(ops.SaveSetup());
    vlm::CloseSession(model.Session);
    ASSERT_TRUE(ops.OpenSetup(Path("zoki2.stu")));
    // Would be 5 if the checksum input were added without looking for an existing one.
    EXPECT_EQ(Names(item::Input).size(), 4u);
    vlm::CloseSession(model.Session);

    struct Case
    {
        std::optional<uint8_t> rate;
        uint8_t stored;
        int entry;
    };
    // A missing rate is stored as 3 and selects entry 0; a rate of 7 is kept and selects entry 4.
    // Both pairs fit an entry of rate minus 3.
    for (const Case& c : {Case{std::nullopt, 3, 0}, Case{7, 7, 4}}) {
        loggerType = logger::Tufo;
        VlmNode tufo = LoggerWith(logger::Tufo, 2, false);
        if (c.rate)
            tufo.Set(U8(value::Rate, *c.rate));
        ASSERT_TRUE(ops.OpenSetup(Write("tufo.stu", {std::move(tufo)})));
        uint8_t rate = 0;
        // Read without opening an item: after OpenSetup the cursor is already on the logger, which
        // holds the rate.
        EXPECT_TRUE(vlm::GetU8(value::Rate, rate, -1));
        EXPECT_EQ(rate, c.stored);
        EXPECT_EQ(ops.TufoRateIndex, c.entry);
        EXPECT_TRUE(model.Saved);
        // Tufo inputs get no slots.
        EXPECT_FALSE(ValueOf(item::Input, 0, [] {
            uint16_t v = 0;
            return vlm::GetU16(value::SlotAddress, v, -1);
        }));
        vlm::CloseSession(model.Session);
    }
    // The loop closed the last session but the model still holds its handle; without this TearDown
    // would close it again.
    model.Session = NoSession;
}

// Separates a readable file without a logger, which has its own text and help page, from files
// that cannot be read at all, which share the file error page.
TEST_F(SetupOpenSave, OpenFailuresShowTheirBoxes)
{
    VlmNode root = Node(0, "root");
    root.Add(Node(138, "notes").Set(Text(1007, "no logger here")));
    ASSERT_TRUE(samples::WriteVelmoraTree(root, Path("none.stu")));
    std::ofstream(Path("junk.stu")) << "not a structured file";

    EXPECT_FALSE(ops.OpenSetup(Path("none.stu")));
    EXPECT_FALSE(ops.OpenSetup(Path("junk.stu")));
    EXPECT_FALSE(ops.OpenSetup(Path("missing.stu")));
    const auto boxes = messages.Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "No logger information in this file");
    EXPECT_EQ(boxes[0].helpContext, HelpNoLogger);
    for (int k : {1, 2}) {
        // Only checked for being present, so the wording of read errors may change without
        // breaking the test.
        EXPECT_FALSE(boxes[k].text.empty());
        EXPECT_EQ(boxes[k].helpContext, HelpFileError);
    }
    // The caption follows the last attempt although it failed.
    EXPECT_EQ(ops.Caption, "Setup - missing.stu");
    EXPECT_TRUE(model.Saved);
}

// A Yabe setup converted to Xune, so the raw file's records meet inputs and outputs.
class SetupOpenSaveRaw : public SetupOpenSave
{
protected:
    void SetUp() override
    {
        // The base must run first: it creates the folder and loads the library that the conversion
        // below needs.
        SetupOpenSave::SetUp();
        loggerType = logger::Xune;
        // Sixteen inputs, because the raw flags apply to inputs 9 to 16.
        VlmNode yabe = LoggerWith(logger::Yabe, 16);
        // "In 3" is referred to by a scalar only: not an output.
        VlmNode equation = Node(130, "2:eq");
        equation.Set(Text(value::Name, "Eq"));
        equation.refs = {{1, "2:in3", value::Name}};
        yabe.Add(std::move(equation));
        messages.Answer(os::MsgAnswer::Yes);
        ASSERT_TRUE(ops.OpenSetup(Write("yabe.stu", {std::move(yabe)})));
        ASSERT_EQ(CurrentType(), logger::Xune);
        // Drops the conversion question, so the tests count only the boxes raised by the raw
        // import.
        messages.Clear();
    }
    struct Condition
    {
        // The defaults remain when a value is absent from the item, so an empty output means that
        // the condition names none.
        std::string output;
        uint16_t raw = 0;
        double limit = 0;
        uint8_t comparison = 0;
        int combination = -1; // -1: absent
    };
    // The conditions of light k; empty when it has none.
    std::vector<Condition> Light(int k)
    {
        std::vector<Condition> conditions;
        // Two levels are opened, the light and then each condition, and closed in reverse, which
        // brings the cursor back to the logger.
        EXPECT_TRUE(vlm::OpenItem(item::Light, k, -1));
        for (int c = 0; c < vlm::GetItemCount(item::Token, -1); ++c) {
            EXPECT_TRUE(vlm::OpenItem(item::Token, c, -1));
            Condition d;
            uint8_t combination = 0;
            vlm::GetText(value::Name, d.output, -1);
            vlm::GetU16(lightvalue::RawLimit, d.raw, -1);
            vlm::GetF64(lightvalue::Limit, d.limit, -1);
            vlm::GetU8(lightvalue::Comparison, d.comparison, -1);
            if (vlm::GetU8(lightvalue::Combination, combination, -1))
                d.combination = combination;
            vlm::CloseItem(-1);
            conditions.push_back(d);
        }
        vlm::CloseItem(-1);
        return conditions;
    }
    // Takes the input number counted from 1, as in "In 9", while items are indexed from 0.
    uint8_t Flag(int input)
    {
        return ValueOf(item::Input, input - 1, [] {
            // A preset that is neither 0 nor 1, so an input that never received a flag can be told
            // from one whose flag is 0.
            uint8_t v = 0xEE;
            vlm::GetU8(value::InputFlag, v, -1);
            return v;
        });
    }
};

// Follows raw records into light items: an input number is resolved to the output that has this
// input as its source, and the raw limit is converted through that output's sensor. The last field
// of a record holds bits: bit 0 picks the first comparison (set gives 2, clear gives 1), bit 1
// enables the combination, bit 2 chooses AND (1) or OR (2), and bit 3 picks the second comparison.
// So 0b0111 gives 2, AND, 1, and 0b1010 gives 1, OR, 2.
TEST_F(SetupOpenSaveRaw, FeFileGivesLightsFlagsAndRate)
{
    samples::RawFeDescription raw;
    // Light 0: In 1 above 50 (x 2 + 10), AND In 2 below 250 (on the table's flat end).
    raw.lights[0] = {1, 50, 2, 250, 0b0111};
    // Light 1: In 2 at 150, OR (bit 2 clear) In 1, second comparison set.
    raw.lights[1] = {2, 150, 1, 7, 0b1010};
    // Light 2: no combination: the second input is not read.
    raw.lights[2] = {1, 0, 2, 0, 0};
    // Light 3: "In 3" is referred to only by an equation; light 4: input 200 does not exist.
    raw.lights[3] = {3, 1, 0, 0, 0};
    raw.lights[4] = {200, 1, 1, 1, 0b0110};
    // Light 5: the first input exists, the second does not.
    raw.lights[5] = {1, 5, 99, 1, 0b0110};
    // Bits 0, 2 and 7 are set, which are inputs 9, 11 and 16.
    raw.inputFlags = 0b1000'0101;
    raw.rate = 9;
    ASSERT_TRUE(samples::WriteRawFeSetup(Path("raw.fe"), raw));
    ops.ApplyRawSetupFile(Path("raw.fe"));
    EXPECT_TRUE(messages.Boxes().empty());

    // All sixteen lights get an item, even those without conditions, so the index of a light item
    // equals its number in the raw file.
    ASSERT_EQ(Count(item::Light), 16);
    auto l0 = Light(0);
    ASSERT_EQ(l0.size(), 2u);
    EXPECT_EQ(l0[0].output, "Speed");
    EXPECT_EQ(l0[0].raw, 50);
    // 50 x 2 + 10.
    EXPECT_DOUBLE_EQ(l0[0].limit, 110);
    EXPECT_EQ(l0[0].comparison, 2);
    EXPECT_EQ(l0[0].combination, 1);
    EXPECT_EQ(l0[1].output, "Temp");
    // 250 lies between the points at 200 and 300, which both give 50.
    EXPECT_DOUBLE_EQ(l0[1].limit, 50);
    EXPECT_EQ(l0[1].comparison, 1);
    auto l1 = Light(1);
    ASSERT_EQ(l1.size(), 2u);
    EXPECT_EQ(l1[0].output, "Temp");
    EXPECT_DOUBLE_EQ(l1[0].limit, 20); // halfway between -10 and 50
    EXPECT_EQ(l1[0].comparison, 1);
    EXPECT_EQ(l1[0].combination, 2);
    EXPECT_EQ(l1[1].output, "Speed");
    EXPECT_EQ(l1[1].comparison, 2);
    auto l2 = Light(2);
    ASSERT_EQ(l2.size(), 2u);
    // Without a combination the light still gets two conditions: 0 is stored in the first, and the
    // second has no output.
    EXPECT_EQ(l2[0].combination, 0);
    EXPECT_TRUE(l2[1].output.empty());
    EXPECT_TRUE(Light(3).empty());
    // An unresolved first input drops the whole light, even though the second input here exists.
    // An unresolved second input, as in light 5, only leaves that condition without an output.
    EXPECT_TRUE(Light(4).empty());
    auto l5 = Light(5);
    ASSERT_EQ(l5.size(), 2u);
    EXPECT_EQ(l5[0].output, "Speed");
    EXPECT_TRUE(l5[1].output.empty());

    for (int n = 9; n <= 16; ++n)
        EXPECT_EQ(Flag(n), (raw.inputFlags >> (n - 9)) & 1) << "input " << n;
    EXPECT_EQ(Flag(8), 0xEE); // untouched
    uint8_t rate = 0;
    EXPECT_TRUE(vlm::GetU8(value::Rate, rate, -1));
    EXPECT_EQ(rate, 9);
    EXPECT_EQ(CurrentType(), logger::Xune); // the cursor came back
}

// A file that begins with "Fe" but is too short raises a warning, while a file without that start
// is passed over silently. In both cases no lights or flags are written.
TEST_F(SetupOpenSaveRaw, ShortOrOtherFilesApplyNothing)
{
    samples::RawFeDescription raw = samples::SampleRawFe();
    raw.size = 4000;
    ASSERT_TRUE(samples::WriteRawFeSetup(Path("short.fe"), raw));
    ops.ApplyRawSetupFile(Path("short.fe"));
    ASSERT_EQ(messages.Texts(),
              std::vector<std::string>{
                  "The raw setup file is too short; its lights and flags were not read."});
    EXPECT_EQ(messages.Boxes()[0].icon, os::MsgIcon::Warning);
    // The setup file itself does not begin with "Fe".
    ops.ApplyRawSetupFile(Path("yabe.stu"));
    // Still the one box from the short file.
    EXPECT_EQ(messages.Boxes().size(), 1u);
    EXPECT_EQ(Count(item::Light), 0);
    EXPECT_EQ(Flag(9), 0xEE);
}

// Needs no fixture, as the parser works on bytes alone without a session.
TEST(RawSetupFile, ParsesOnlyWholeFeFiles)
{
    std::vector<uint8_t> bytes(RawSetupMinSize, 0);
    bytes[0] = 'F';
    bytes[1] = 'e';
    // Light records are 7 bytes long, so light 15 starts 105 bytes into the table. Using the last
    // light also checks the stride, and limits are stored high byte first: 0x12, 0x34 reads as
    // 0x1234.
    bytes[RawLightsOffset + 7 * 15 + 1] = 0x12; // light 15, first limit, high byte
    bytes[RawLightsOffset + 7 * 15 + 2] = 0x34;
    bytes[RawRateOffset] = 0x77;
    RawSetup setup;
    EXPECT_EQ(ParseRawSetup(bytes, setup), RawSetupRead::Read);
    EXPECT_EQ(setup.lights[15].firstLimit, 0x1234);
    EXPECT_EQ(setup.rate, 0x77);
    EXPECT_EQ(ParseRawSetup(std::span(bytes).first(RawSetupMinSize - 1), setup),
              RawSetupRead::TooShort);
    bytes[1] = 'E';
    EXPECT_EQ(ParseRawSetup(bytes, setup), RawSetupRead::NotRaw);
    // Empty input is NotRaw and not TooShort: a file is called too short only once its first two
    // bytes have matched.
    EXPECT_EQ(ParseRawSetup({}, setup), RawSetupRead::NotRaw);
}

// The conversion takes its sensor from the output under the cursor, so each case first moves
// there. Covers scalars, tables inside and outside their range, and outputs for which no value can
// be worked out, which give 0.
TEST_F(SetupOpenSave, RawToEngineeringThroughEachSensor)
{
    // One output per sensor; cursor on the output for each conversion.
    VlmNode logger = LoggerWith(logger::Zoki, 2);
    logger.Add(Node(101, "s8")
                   .Set(Text(value::Name, "Eight"))
                   .Set(U8(value::Resolution, 3))
                   .Set(F64(value::Multiplier, 1))
                   .Set(F64(value::Offset, 0)));
    logger.Add(Node(102, "empty").Set(Text(value::Name, "Empty Table")));
    // Adds to logger by reference, so all calls must come before logger is moved into the file
    // below.
    const auto output = [&](const char* name, const char* sensor) {
        VlmNode o = Node(107, std::string("o:") + name);
        o.Set(Text(value::Name, name));
        if (sensor)
            o.refs = {{SensorRef, sensor, value::Name}};
        logger.Add(std::move(o));
    };
    output("O Eight", "s8");
    output("O Empty", "empty");
    output("O None", nullptr);
    ASSERT_TRUE(ops.OpenSetup(Write("sensors.stu", {std::move(logger)})));

    // Worked values: 7 x 2 + 10 = 24; 150 is halfway from 100 to 200, so -10 + 0.5 x 60 = 20;
    // 0x0404 shifted right by 2 is 0x0101, whose low byte is 1.
    const struct
    {
        const char* output;
        uint16_t raw;
        double value;
    } cases[] = {
        {"Speed", 7, 24},       // scalar x 2 + 10
        {"Temp", 50, -10},      // below the first point
        {"Temp", 150, 20},      // between two points
        {"Temp", 250, 50},      // equal outputs: the found point's
        {"Temp", 999, 50},      // above the last point
        {"O Eight", 0x0404, 1}, // 8x4: shifted by 2, low byte
        {"O Empty", 100, 0},    // a table without points
        {"O None", 100, 0},     // no sensor
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(vlm::FindLocalType(item::Output, value::Name, c.output, -1)) << c.output;
        EXPECT_DOUBLE_EQ(ops.RawToEngineering(c.raw), c.value) << c.output << " " << c.raw;
        // The conversion visits the sensor but must return to the output; otherwise the close
        // below would leave the wrong item and the next search would start in the wrong place.
        EXPECT_EQ(CurrentType(), item::Output);
        vlm::CloseItem(-1);
    }
}

TEST_F(SetupOpenSave, SaveThenOpenShowsTheirCaptions)
{
    loggerType = logger::Zoki;
    ASSERT_TRUE(ops.NewSetup());
    EXPECT_EQ(ops.Caption, "New Setup");
    EXPECT_FALSE(model.Saved);
    const std::string file = Path("fresh.stu");
    host.answers.push_back(file);
    ASSERT_TRUE(ops.SaveSetup());
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].title, "Save logger setup");
    EXPECT_EQ(host.dialogs[0].filterIndex, 1);
    EXPECT_EQ(host.dialogs[0].defaultExtension, "stu");
    EXPECT_EQ(host.dialogs[0].folder, "/setups");
    EXPECT_EQ(host.dialogs[0].fileName, "New Setup");
    EXPECT_TRUE(model.Saved);
    // A save shows the full path, while opening the same file shows only its name after "Setup -
    // ".
    EXPECT_EQ(ops.Caption, file);
    EXPECT_EQ(model.FileName, file);
    // The window learns of the file only after a successful save; the folder is passed on last and
    // becomes the start of the next dialog.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"file " + file, "mru " + file, "dir " + folder.string()}));
    vlm::CloseSession(model.Session);

    ASSERT_TRUE(ops.OpenSetup(file));
    EXPECT_EQ(ops.Caption, "Setup - fresh.stu");
    // A new setup already has the full set of inputs, so reopening adds none.
    EXPECT_EQ(Names(item::Input).size(), 154u);
}

// Three ways for a save to fail: the dialog is cancelled, the file cannot be created, or the setup
// cannot be laid out. Each must leave the setup unsaved, and a cancel shows no box.
TEST_F(SetupOpenSave, FailedSavesLeaveNoFile)
{
    loggerType = logger::Zoki;
    ASSERT_TRUE(ops.NewSetup());
    // The dialog cancelled.
    EXPECT_FALSE(ops.SaveSetup());
    EXPECT_FALSE(model.Saved);
    // A folder that cannot hold the file (below a plain file, so even root cannot write).
    std::ofstream(Path("plain")) << "x";
    host.answers.push_back(Path("plain/setup.stu"));
    EXPECT_FALSE(ops.SaveSetup());
    EXPECT_FALSE(model.Saved);
    ASSERT_EQ(messages.Boxes().size(), 1u);
    EXPECT_EQ(messages.Boxes()[0].helpContext, HelpFileError);
    EXPECT_FALSE(messages.Boxes()[0].text.empty());
    EXPECT_EQ(ops.Caption, "New Setup");
    // Neither failure may reach the recent files or change the setup folder.
    EXPECT_TRUE(host.calls.empty());

    // A recorded output without a source: the record table cannot be laid out.
    vlm::CloseSession(model.Session);
    // The variable hides nothing in logger::Zoki: a name before :: is looked up only among
    // namespaces and types.
    VlmNode logger = LoggerWith(logger::Zoki, 2);
    logger.Add(Node(107, "orphan").Set(Text(value::Name, "Orphan")).Set(U8(value::Rate, 3)));
    samples::FindNode(logger, "3:speed")->refs.pop_back(); // its source reference too
    // Opening tolerates the missing source; only saving needs it.
    ASSERT_TRUE(ops.OpenSetup(Write("orphan.stu", {std::move(logger)})));
    messages.Clear();
    host.answers.push_back(Path("orphan2.stu"));
    EXPECT_FALSE(ops.SaveSetup());
    EXPECT_FALSE(model.Saved);
    EXPECT_EQ(messages.Boxes().size(), 1u);
    // A failed layout must not leave a partial file behind.
    EXPECT_FALSE(fs::exists(Path("orphan2.stu")));
}

// Programming needs a saved setup. The question and the save dialog repeat until a save succeeds
// or the question itself is cancelled; cancelling only the dialog leads back to the question.
TEST_F(SetupOpenSave, ProgramSavesFirstOrStops)
{
    loggerType = logger::Zoki;
    ASSERT_TRUE(ops.NewSetup());
    const std::string mustSave = "Must save new or altered setup before \rprogramming logger.";
    // Cancel in the question: nothing.
    messages.Answer(os::MsgAnswer::Cancel);
    ops.Program();
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{mustSave});
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_TRUE(host.calls.empty());

    // OK, the dialog cancelled, asked again; OK, saved; then programmed.
    messages.Clear();
    messages.Answer(os::MsgAnswer::Ok);
    messages.Answer(os::MsgAnswer::Ok);
    host.answers = {std::nullopt, Path("prog.stu")};
    ops.Program();
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{mustSave, mustSave}));
    EXPECT_EQ(messages.Boxes()[0].buttons, os::MsgButtons::OkCancel);
    EXPECT_EQ(host.dialogs.size(), 2u);
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back(), "program");
    // A save ends with the "dir" call, so "file" directly before "program" shows that the file
    // name is handed over once more just before programming.
    EXPECT_EQ(host.calls[host.calls.size() - 2], "file " + Path("prog.stu"));

    // Saved: programs at once.
    messages.Clear();
    host.calls.clear();
    ops.Program();
    EXPECT_TRUE(messages.Boxes().empty());
    EXPECT_EQ(host.calls.back(), "program");
}

// Viewing borrows a session that the caller has opened and does not alter its content, so the
// additions made by a plain open are left out.
TEST_F(SetupOpenSave, ViewIsReadOnlyAndSaved)
{
    SessionHandle data = 0;
    ASSERT_TRUE(vlm::OpenSession(Write("run.stf", {LoggerWith(logger::Zoki, 3)}), data));
    // ViewSetup gets only the session, so the cursor is put on the logger beforehand.
    ASSERT_TRUE(vlm::OpenItem(logger::Zoki, 0, data));
    ops.ViewSetup(data, "run.stf");
    EXPECT_TRUE(model.ReadOnly);
    EXPECT_TRUE(model.Saved);
    EXPECT_EQ(ops.Caption, "run.stf");
    EXPECT_EQ(model.Session, data);
    ASSERT_EQ(model.OutputList.size(), 2u);
    EXPECT_EQ(model.OutputList[0].text, "Speed");
    // A plain open of the same items would give 4, with the checksum input added.
    EXPECT_EQ(Names(item::Input).size(), 3u); // nothing added to a viewed setup
    vlm::CloseSession(data);
    // The model shares the handle just closed, so it is cleared before TearDown looks at it.
    model.Session = NoSession;
}

} // namespace qyr::logsetup::test
