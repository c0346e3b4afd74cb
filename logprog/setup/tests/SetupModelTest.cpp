/*
 * Builds default setups for the logger types and checks the model's rules on them: input words,
 * command codes, slots, references, unique names, rates and the Saved flag. The fixture opens a
 * session and hands it to the model, after which library calls with handle -1 work on that
 * session. DefaultContents fills it and leaves the cursor on the logger item, and AssignInputSlots
 * then works from there. Item indices are 0-based, while the tables in the tests mostly give
 * 1-based input numbers. Tests that switch to another session give the model its first one back.
 */
#include "logprog/setup/SetupModel.h"

#include "platform/os/MessageRecorder.h"

#include <gtest/gtest.h>

#include <tuple>

namespace qyr::logsetup::test {

namespace vlm = logmodel::vlm;

class SetupModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the library must be loaded before a session can exist, and the model
        // needs the handle before any contents are made.
        ASSERT_TRUE(logmodel::LoadVelmora());
        ASSERT_TRUE(vlm::NewSession(session));
        ASSERT_TRUE(model.UseSession(session));
    }
    void TearDown() override
    {
        // TearDown closes the fixture's own handle, not the one the model happens to use, so a
        // test that opens further sessions has to close them itself.
        vlm::CloseSession(session);
        logmodel::FreeVelmora();
    }

    // A new setup of the given logger type, cursor on its logger item.
    void NewSetup(uint16_t type)
    {
        // The type comes first because the model asks for it through the callback while it builds
        // the contents. Slots come last because they are written to the inputs that
        // DefaultContents has just made.
        loggerType = type;
        ASSERT_TRUE(model.DefaultContents()) << vlm::GetLastVEStr();
        model.AssignInputSlots();
    }
    std::string InputName(int index)
    {
        // The cursor must be on the logger item on entry, since inputs are opened relative to it,
        // and the close puts it back there.
        std::string name;
        EXPECT_TRUE(vlm::OpenItem(item::Input, index, -1));
        vlm::GetText(value::Name, name, -1);
        vlm::CloseItem(-1);
        return name;
    }
    template <typename T> T InputValue(int index, uint16_t id)
    {
        T v{};
        EXPECT_TRUE(vlm::OpenItem(item::Input, index, -1));
        bool ok = false;
        // The size of T picks the library call, so T must be uint8_t or uint16_t. The branch not
        // taken is discarded at compile time, which lets v bind to the reference of the matching
        // getter.
        if constexpr (sizeof(T) == 1)
            ok = vlm::GetU8(id, v, -1);
        else
            ok = vlm::GetU16(id, v, -1);
        EXPECT_TRUE(ok) << "input " << index << " value " << id;
        vlm::CloseItem(-1);
        return v;
    }

    uint16_t loggerType = logger::Zoki;
    SessionHandle session = 0;
    // The callback reads the field at each use, so a test can change logger type in the middle
    // without making a new model.
    logsetup::SetupModel model{[this] { return loggerType; }};
    os::MessageRecorder messages;
};

TEST_F(SetupModel, NewSetupPerLoggerType)
{
    // The item type is not unique to a logger: Yabe, Xune and ZokiL1 all use 2, and Zoki and Ruvo
    // both use 3. The last input's name shows that the list ends where it should, beyond the plain
    // count.
    struct Case
    {
        uint16_t loggerType;
        uint16_t itemType; // 0: no logger item
        int inputs;
        const char* lastInput;
    };
    const Case cases[] = {
        {logger::Sefa, 1, 22, "Serial 10"},
        {logger::Wiko, 7, 70, "Internal 12"},
        {logger::Yabe, 2, 123, "ECU String 3"},
        {logger::Xune, 2, 123, "ECU String 3"},
        {logger::ZokiL1, 2, 123, "ECU String 3"},
        {logger::Benchlog, 8, 123, "ECUString 3"},
        {logger::Zoki, 3, 154, "Logger CheckSum"},
        {logger::Ruvo, 3, 154, "Logger CheckSum"},
        {logger::ZokiL2, 12, 109, "Logger CheckSum"},
        {logger::Tufo, 21, 0, ""},
        {logger::ZokiS, 0, 0, ""},
        {logger::Jux, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loggerType);
        SessionHandle s = 0;
        // Each case gets a session of its own, so the contents of one logger type cannot add to
        // the counts of the next.
        ASSERT_TRUE(vlm::NewSession(s));
        ASSERT_TRUE(model.UseSession(s));
        NewSetup(c.loggerType);
        // NewSetup leaves the cursor inside the logger item, and that item can be counted just
        // from its parent, the root.
        vlm::GotoRoot(-1);
        // Types without a logger item still build successfully. They leave the root with no item
        // types at all.
        if (c.itemType == 0) {
            uint16_t types = 0;
            vlm::GetTypeCount(types, -1);
            EXPECT_EQ(types, 0);
        } else {
            EXPECT_EQ(vlm::GetItemCount(c.itemType, -1), 1);
            ASSERT_TRUE(vlm::OpenItem(c.itemType, 0, -1));
            EXPECT_EQ(vlm::GetItemCount(item::Input, -1), c.inputs);
            if (c.inputs > 0) {
                EXPECT_EQ(InputName(c.inputs - 1), c.lastInput);
            }
        }
        // The cursor is still on the logger item opened above, so the rate is read from the logger
        // itself and not from an output.
        if (c.loggerType == logger::Tufo) {
            uint8_t rate = 0;
            EXPECT_TRUE(vlm::GetU8(value::Rate, rate, -1));
            EXPECT_EQ(rate, 3);
            // No slots for the network logger.
        }
        vlm::CloseSession(s);
    }
    // The session of the last case is closed, so the model goes back to the fixture's, which is
    // still open.
    model.UseSession(session);
}

TEST_F(SetupModel, ZokiDefaultsHoldCodesWordsSensorsAndFixedOutputs)
{
    NewSetup(logger::Zoki);
    EXPECT_EQ(InputName(38), "Distance Raw");
    EXPECT_EQ(InputName(39), "CAN 1");
    EXPECT_EQ(InputName(99), "CAN 41");
    // Command codes by position, the last five special.
    EXPECT_EQ(InputValue<uint16_t>(0, value::CommandCode), 0xFC00);
    EXPECT_EQ(InputValue<uint16_t>(10, value::CommandCode), 0xFC14);
    const uint16_t special[] = {0xD99C, 0xDBD7, 0xDBD1, 0xDCD7, 0xDBC0};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(InputValue<uint16_t>(149 + k, value::CommandCode), special[k]);
    // Input words (1-based input n at index n - 1).
    const std::pair<int, uint16_t> words[] = {
        {1, 0x0001},   {32, 0x0001},  {33, 0x0009},  {39, 0x0009}, {40, 0x9780},
        {43, 0x9780},  {44, 0x9680},  {79, 0xCFF0},  {80, 0x0005}, {99, 0x0005},
        {100, 0x9782}, {139, 0xCFF2}, {140, 0x0003}, {154, 0x0003}};
    for (auto [n, word] : words)
        EXPECT_EQ(InputValue<uint16_t>(n - 1, value::InputWord), word) << "input " << n;

    // The fixed outputs refer to the sensors first and their sources second.
    ASSERT_EQ(vlm::GetItemCount(item::Output, -1), 4);
    const std::tuple<const char*, const char*, uint16_t, const char*> outputs[] = {
        {"Logger Status", "Logger Status", item::StatusSensor, "Logger Status Raw"},
        {"ECU String 1", "8 byte string", item::StringSensor, "ECU String 1"},
        {"ECU String 3", "8 byte string", item::StringSensor, "ECU String 3"},
    };
    for (auto [name, sensor, sensorType, source] : outputs) {
        // Finding the output also moves the cursor onto it, and the name and reference calls below
        // all read from that position.
        ASSERT_TRUE(vlm::FindLocalType(item::Output, value::Name, name, -1)) << name;
        EXPECT_TRUE(model.CurrentNameIs(name));
        EXPECT_EQ(model.ReferenceName(SensorRef), sensor);
        EXPECT_EQ(model.ReferenceType(SensorRef), sensorType);
        EXPECT_EQ(model.ReferenceName(SourceRef), source);
        EXPECT_EQ(model.ReferenceType(SourceRef), item::Input);
        // Reference number 7 does not exist here. The model answers with "?" and the scalar type
        // instead of an error, so callers get a displayable text.
        EXPECT_EQ(model.ReferenceName(7), "?");
        EXPECT_EQ(model.ReferenceType(7), item::Scalar);
        uint16_t flag = 0;
        EXPECT_TRUE(vlm::GetU16(value::ChannelFlag, flag, -1));
        EXPECT_EQ(flag, 2);
        uint16_t firstType = 0;
        // The lookups above go by reference number and would pass in either order. Opening
        // reference 0 directly checks the stored order, with the sensor first.
        ASSERT_TRUE(vlm::OpenItem(item::Reference, 0, -1));
        vlm::GetU16(value::TargetType, firstType, -1);
        vlm::CloseItem(-1);
        EXPECT_EQ(firstType, sensorType);
        vlm::CloseItem(-1);
        // This call takes an index and needs the cursor on the logger item, hence the close before
        // it. The output has no rate value, which reads as NoRecord.
        EXPECT_EQ(model.OutputRate(0), NoRecord);
        // The references resolve.
        ASSERT_TRUE(vlm::FindLocalType(item::Output, value::Name, name, -1));
        EXPECT_TRUE(vlm::GotoReference(SensorRef, -1));
        // GotoReference leaves the cursor on the target sensor, so the way back for the next round
        // is through the root to the logger item.
        vlm::GotoRoot(-1);
        vlm::OpenItem(logger::Zoki, 0, -1);
    }
    ASSERT_TRUE(vlm::OpenItem(item::StatusSensor, 0, -1));
    ASSERT_EQ(vlm::GetItemCount(item::Token, -1), 5);
    // The fifth status entry has the mask 16, which is bit 4, while its order is 1, so the order
    // does not follow the position in the list.
    ASSERT_TRUE(vlm::OpenItem(item::Token, 4, -1));
    uint16_t order = 0, mask = 0;
    std::string text;
    vlm::GetU16(value::StatusOrder, order, -1);
    vlm::GetU16(value::Mask, mask, -1);
    vlm::GetText(value::Text, text, -1);
    EXPECT_EQ(order, 1);
    EXPECT_EQ(mask, 16);
    EXPECT_EQ(text, "Setup Failiure");
}

TEST_F(SetupModel, ZokiL2DefaultsGroupCanIdentifiersInFours)
{
    NewSetup(logger::ZokiL2);
    EXPECT_EQ(InputName(0), "CAN1");
    EXPECT_EQ(InputName(103), "CAN104");
    // Inputs 1 to 4 share one word, and input 5 starts the next group 0x20 higher. The pairs 52
    // and 53, and 104 and 105, mark where one run of words ends and another begins.
    const std::pair<int, uint16_t> words[] = {{1, 0xB000},   {4, 0xB000},  {5, 0xB020},
                                              {52, 0xE020},  {53, 0x9882}, {104, 0xA002},
                                              {105, 0x0003}, {109, 0x0003}};
    for (auto [n, word] : words)
        EXPECT_EQ(InputValue<uint16_t>(n - 1, value::InputWord), word) << "input " << n;
    // Index 105 is input 106, the second one after the 104 CAN inputs.
    EXPECT_EQ(InputValue<uint16_t>(105, value::CommandCode), 0xDBD7);
    EXPECT_EQ(vlm::GetItemCount(item::Output, -1), 4);
}

TEST_F(SetupModel, YabeDefaultsEndWithTheirOwnCommandCodes)
{
    NewSetup(logger::Yabe);
    // These replace the regular codes on the last four of the 123 inputs, indices 119 to 122. The
    // third differs from the Zoki list.
    const uint16_t special[] = {0xD99C, 0xDBD7, 0xDBDF, 0xDCD7};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(InputValue<uint16_t>(119 + k, value::CommandCode), special[k]);
    // Input 119 is the last with a code by position, so the special ones must not start one early.
    EXPECT_EQ(InputValue<uint16_t>(118, value::CommandCode), DefaultCommandCode(119));
    EXPECT_EQ(vlm::GetItemCount(item::Output, -1), 0);
}

TEST_F(SetupModel, InputSlots)
{
    // Zoki keeps slot 39 back for input 150.
    NewSetup(logger::Zoki);
    // Four inputs share an address, each with two mask bits, and addresses are 32 apart. Slot s
    // has address 0xB000 + 32 * (s / 4) and mask 3 << (2 * (s % 4)). Input 39 uses slot 38: group
    // 9 gives 0xB120 and place 2 gives 48. Input 40 skips to slot 40, at 0xB140 with mask 3. Input
    // 150 takes the free slot 39, at 0xB120 with mask 192, and 151 goes on at slot 151.
    const std::tuple<int, uint16_t, uint8_t> zoki[] = {
        {1, 0xB000, 3},    {2, 0xB000, 12},    {39, 0xB120, 48},   {40, 0xB140, 3},
        {149, 0xB4A0, 12}, {150, 0xB120, 192}, {151, 0xB4A0, 192}, {154, 0xB4C0, 48}};
    for (auto [n, address, mask] : zoki) {
        EXPECT_EQ(InputValue<uint16_t>(n - 1, value::SlotAddress), address) << "input " << n;
        EXPECT_EQ(InputValue<uint8_t>(n - 1, value::SlotMask), mask) << "input " << n;
    }
    uint16_t type = 0;
    int32_t index = 0;
    // Assigning slots opens each input in turn and must end on the logger item, where callers go
    // on working.
    EXPECT_TRUE(vlm::GetParentTID(type, index, -1));
    EXPECT_EQ(type, logger::Zoki);
}

TEST_F(SetupModel, InputSlotsOfOtherLoggersAreConsecutive)
{
    // A Sefa setup grown to 150 inputs: input 150 keeps slot 149.
    loggerType = logger::Sefa;
    ASSERT_TRUE(model.DefaultContents());
    // A new Sefa setup has 22 inputs, so 128 more make exactly 150, enough to reach the number
    // Zoki treats specially.
    ASSERT_TRUE(vlm::InsertItemBlocks(item::Input, 128, -1));
    model.AssignInputSlots();
    // Index 149 is slot 149 here: 149 / 4 is 37 with remainder 1, so the mask is 12. Index 39
    // keeps slot 39, which Zoki would leave free.
    EXPECT_EQ(InputValue<uint16_t>(149, value::SlotAddress), 0xB000 + 32 * 37);
    EXPECT_EQ(InputValue<uint8_t>(149, value::SlotMask), 12);
    EXPECT_EQ(InputValue<uint16_t>(39, value::SlotAddress), 0xB000 + 32 * 9);
    EXPECT_EQ(InputValue<uint8_t>(39, value::SlotMask), 192);

    // Tufo and a logger item without inputs are left alone.
    SessionHandle s = 0;
    ASSERT_TRUE(vlm::NewSession(s));
    model.UseSession(s);
    loggerType = logger::Wiko;
    ASSERT_TRUE(vlm::InsertItemBlocks(logger::Wiko, 1, -1));
    ASSERT_TRUE(vlm::OpenItem(logger::Wiko, 0, -1));
    // With no inputs in the item the call has nothing to number, and it must not create one.
    model.AssignInputSlots();
    EXPECT_EQ(vlm::GetItemCount(item::Input, -1), 0);
    ASSERT_TRUE(vlm::InsertItemBlocks(item::Input, 1, -1));
    // The item is still a Wiko item with one input. Changing just the type the callback returns is
    // enough to stop slots being assigned.
    loggerType = logger::Tufo;
    model.AssignInputSlots();
    int32_t size = 0;
    ASSERT_TRUE(vlm::OpenItem(item::Input, 0, -1));
    // Asking for the size fails when the value is absent, which proves that no address was
    // written, not even a zero.
    EXPECT_FALSE(vlm::GetValSize(value::SlotAddress, size, -1));
    vlm::CloseSession(s);
    model.UseSession(session);
}

TEST_F(SetupModel, SourceTypeRoundTrip)
{
    // Entry t is the low nibble stored for source type t, and the two numberings differ: type 2 is
    // stored as 1 and type 1 as 2.
    const uint16_t nibbles[] = {0, 2, 1, 3, 5, 7, 9, 11};
    for (int t = 0; t < 8; ++t) {
        // The starting word ends in 7, so the old nibble must be cleared and not merely combined:
        // type 0 has to give 0x9780.
        const uint16_t word = WithSourceType(0x9787, t);
        EXPECT_EQ(word & 0xF, nibbles[t]) << t;
        EXPECT_EQ(word & 0xFFF0, 0x9780) << t;
        EXPECT_EQ(SourceTypeOf(word), t) << t;
    }
    // A nibble that stands for no type maps to 9, which displays as "ERROR".
    EXPECT_EQ(SourceTypeOf(0x000F), 9);
    EXPECT_EQ(SourceTypeText(9, false), "ERROR");
    EXPECT_EQ(SourceTypeText(4, false), "Serial p1");
    // The model picks the wording from the current logger type, so the same code 1 reads
    // differently on a Tufo.
    loggerType = logger::Tufo;
    EXPECT_EQ(model.SourceTypeText(1), "CAN Ext");
    loggerType = logger::Zoki;
    EXPECT_EQ(model.SourceTypeText(1), "CAN p2");
}

TEST_F(SetupModel, Texts)
{
    // Codes just outside 0..9 on both sides are included, since they must give a text and not
    // index past the table.
    const std::pair<int, const char*> resolutions[] = {{0, "16 bit"}, {1, "8x1"},    {3, "8x4"},
                                                       {9, "8x256"},  {10, "ERROR"}, {-1, "ERROR"}};
    for (auto [code, text] : resolutions)
        EXPECT_EQ(ResolutionText(code), text) << code;
    // Rate indices run from the fastest to the slowest, with 16 the last real rate and 17 standing
    // for no recording.
    const std::pair<int, const char*> rates[] = {{0, "1kHz"},   {3, "100Hz"},  {9, "1s"},
                                                 {15, "2 min"}, {16, "5 min"}, {17, "No Record"}};
    for (auto [index, text] : rates)
        EXPECT_EQ(model.RateText(index), text) << index;
    EXPECT_EQ(DefaultCommandCode(1), 0xFC00);
    // The argument is a 1-based input number: (3 - 1) * 2 gives an offset of 4.
    EXPECT_EQ(DefaultCommandCode(3), 0xFC04);
}

TEST_F(SetupModel, RenamingAnInputRenamesTheReferencesAndKeepsItInUse)
{
    NewSetup(logger::Zoki);
    // Input 149 is "Logger Status Raw", the source of output "Logger Status".
    const int raw = 149;
    ASSERT_EQ(InputName(raw), "Logger Status Raw");
    EXPECT_TRUE(model.RenameItem(item::Input, raw, "Status In"));
    EXPECT_EQ(InputName(raw), "Status In");
    ASSERT_TRUE(vlm::OpenItem(item::Output, 0, -1));
    // References hold the target's name, so a rename has to rewrite them. Otherwise the output
    // would point at a name that no longer exists, and GotoReference could not find it.
    EXPECT_EQ(model.ReferenceName(SourceRef), "Status In");
    EXPECT_TRUE(vlm::GotoReference(SourceRef, -1));
    EXPECT_TRUE(model.CurrentNameIs("Status In"));
    vlm::CloseItem(-1);

    EXPECT_TRUE(model.ItemInUse(item::Input, raw));
    // The output still refers to this input under its new name, so the deletion is refused with a
    // message and the count stays at 154.
    EXPECT_FALSE(model.DeleteItem(item::Input, raw));
    EXPECT_EQ(messages.Texts().back(), "This Input is currently in use and cannot be deleted");
    EXPECT_EQ(vlm::GetItemCount(item::Input, -1), 154);
    // An unused input goes.
    EXPECT_TRUE(model.DeleteItem(item::Input, 0));
    EXPECT_EQ(vlm::GetItemCount(item::Input, -1), 153);

    // A name given to an unnamed item is written as a new value.
    ASSERT_TRUE(vlm::InsertItemBlocks(item::Scalar, 1, -1));
    EXPECT_TRUE(model.RenameItem(item::Scalar, 0, "Oil"));
    ASSERT_TRUE(vlm::OpenItem(item::Scalar, 0, -1));
    EXPECT_TRUE(model.CurrentNameIs("Oil"));
    // Names are compared with case, which also decides what counts as a duplicate in the name
    // checks.
    EXPECT_FALSE(model.CurrentNameIs("oil"));
}

TEST_F(SetupModel, ChannelNamesAreUniqueAcrossInputsAndOutputs)
{
    NewSetup(logger::Zoki);
    messages.Clear();
    // An output may not take an input's name, nor another output's.
    EXPECT_FALSE(model.CheckChannelName("Analogue 3", item::Output, 1));
    EXPECT_FALSE(model.CheckChannelName("ECU String 2", item::Output, 1));
    EXPECT_FALSE(model.CheckChannelName("Logger Status", item::Input, 0));
    ASSERT_EQ(messages.Texts().size(), 3u);
    EXPECT_EQ(messages.Texts()[0],
              "Analogue 3 is already in use as the name for a source. Please enter another name.");
    EXPECT_EQ(messages.Texts()[2], "Logger Status is already in use as the name for an output. "
                                   "Please enter another name.");
    EXPECT_EQ(messages.Boxes()[0].icon, os::MsgIcon::Warning);
    // The item itself does not clash, a differently cased name does not either.
    EXPECT_TRUE(model.CheckChannelName("Logger Status", item::Output, 0));
    EXPECT_TRUE(model.CheckChannelName("Analogue 3", item::Input, 2));
    EXPECT_TRUE(model.CheckChannelName("analogue 3", item::Output, 1));
    // The three accepted names must add no message to those of the three refusals.
    EXPECT_EQ(messages.Texts().size(), 3u);
    // A failed rename leaves the name.
    EXPECT_FALSE(model.RenameItem(item::Output, 1, "Analogue 1"));
    ASSERT_TRUE(vlm::OpenItem(item::Output, 1, -1));
    EXPECT_TRUE(model.CurrentNameIs("ECU String 1"));
}

TEST_F(SetupModel, SensorNames)
{
    NewSetup(logger::Sefa);
    ASSERT_TRUE(vlm::InsertItemBlocks(item::Scalar, 1, -1));
    ASSERT_TRUE(vlm::InsertItemBlocks(item::FunctionTable, 1, -1));
    ASSERT_TRUE(vlm::InsertItemBlocks(item::Equation, 1, -1));
    ASSERT_TRUE(vlm::InsertItemBlocks(item::Bitmask, 2, -1));
    const std::pair<uint16_t, const char*> named[] = {
        {item::Scalar, "Oil"}, {item::FunctionTable, "Water"}, {item::Equation, "Speed"}};
    for (auto [type, name] : named) {
        ASSERT_TRUE(vlm::OpenItem(type, 0, -1));
        vlm::PutText(value::Name, name, -1);
        vlm::CloseItem(-1);
    }
    messages.Clear();
    // Two bitmasks may share a name.
    EXPECT_TRUE(model.RenameItem(item::Bitmask, 0, "Gear"));
    EXPECT_TRUE(model.RenameItem(item::Bitmask, 1, "Gear"));
    EXPECT_TRUE(model.CheckSensorName("Gear", item::Integrator, 0));
    EXPECT_TRUE(messages.Texts().empty());
    // Not a scalar's, table's or equation's.
    EXPECT_FALSE(model.RenameItem(item::Bitmask, 1, "Oil"));
    EXPECT_FALSE(model.CheckSensorName("Water", item::Scalar, 0));
    EXPECT_FALSE(model.CheckSensorName("Speed", item::Integrator, 0));
    ASSERT_EQ(messages.Texts().size(), 3u);
    EXPECT_EQ(messages.Texts()[0],
              "Oil is already used as the name for a scalar. Please enter another name.");
    EXPECT_EQ(messages.Texts()[1], "Water is already used as the name for a function table. "
                                   "Please enter another name.");
    EXPECT_EQ(messages.Texts()[2], "Speed is already used as the name for a maths equation. "
                                   "Please enter another name.");
    // The item itself excepted.
    EXPECT_TRUE(model.CheckSensorName("Oil", item::Scalar, 0));
    // The exception needs both type and index to match. The table has index 0 like the scalar Oil,
    // but it is another item, so the name is refused.
    EXPECT_FALSE(model.CheckSensorName("Oil", item::FunctionTable, 0));
}

TEST_F(SetupModel, OutputRate)
{
    NewSetup(logger::Zoki);
    ASSERT_TRUE(vlm::OpenItem(item::Output, 2, -1));
    // The rate is a value of the output item itself. Output 2 gets one here, while output 1 is
    // left without and must still read as NoRecord.
    ASSERT_TRUE(vlm::PutU8(value::Rate, 4, -1));
    vlm::CloseItem(-1);
    EXPECT_EQ(model.OutputRate(2), 4);
    EXPECT_EQ(model.OutputRate(1), NoRecord);
}

TEST_F(SetupModel, SavedFollowsTheEditorsEvents)
{
    EXPECT_FALSE(model.Saved);
    EXPECT_EQ(model.OutputSortColumn, 0);
    EXPECT_EQ(model.PendingRow, -1);
    EXPECT_FALSE(model.ReadOnly);
    EXPECT_EQ(model.FileName, "New Setup");
    // Steps alternate between true and false, so each event has to change the flag and none can
    // pass by leaving it alone. A cancelled save clears it even right after a successful one.
    const std::pair<SetupEvent, bool> steps[] = {
        {SetupEvent::PlainOpen, true},     {SetupEvent::InputAdded, false},
        {SetupEvent::PlainOpen, true},     {SetupEvent::ScalarDeleted, false},
        {SetupEvent::PlainOpen, true},     {SetupEvent::CellEdited, false},
        {SetupEvent::SaveSucceeded, true}, {SetupEvent::RateChanged, false},
        {SetupEvent::Viewed, true},        {SetupEvent::NotesChanged, false},
        {SetupEvent::SaveSucceeded, true}, {SetupEvent::SaveCancelled, false},
        {SetupEvent::SaveSucceeded, true}, {SetupEvent::OutputDeleted, false},
        {SetupEvent::SaveSucceeded, true}, {SetupEvent::ConvertedOnOpen, false},
    };
    for (auto [event, saved] : steps) {
        model.Note(event);
        EXPECT_EQ(model.Saved, saved) << int(event);
    }
}

TEST_F(SetupModel, TwoModelsOnTheirOwnSessions)
{
    // Each model passes its own handle; neither touches the default session.
    SessionHandle a = 0, b = 0;
    ASSERT_TRUE(vlm::NewSession(a));
    ASSERT_TRUE(vlm::NewSession(b));
    uint16_t typeA = logger::Sefa, typeB = logger::Wiko;
    // The second argument gives the model a handle of its own in place of the default. The
    // callbacks hold references to typeA and typeB, which must outlive both models.
    logsetup::SetupModel first([&] { return typeA; }, a), second([&] { return typeB; }, b);
    EXPECT_EQ(first.H(), a);
    ASSERT_TRUE(first.DefaultContents());
    ASSERT_TRUE(second.DefaultContents());
    EXPECT_EQ(vlm::GetItemCount(item::Input, a), 22);
    EXPECT_EQ(vlm::GetItemCount(item::Input, b), 70);
    // The root of the fixture's session must still be empty. If a model had dropped its handle and
    // fallen back to -1, a logger item would turn up here.
    vlm::GotoRoot(-1);
    uint16_t types = 0;
    vlm::GetTypeCount(types, -1);
    EXPECT_EQ(types, 0);
    // TearDown knows nothing of these two sessions, so they are closed before the library is
    // freed.
    vlm::CloseSession(a);
    vlm::CloseSession(b);
}

} // namespace qyr::logsetup::test
