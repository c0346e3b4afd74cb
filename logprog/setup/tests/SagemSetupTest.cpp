/*
 * Checks the way of a Sagem parameter list from text through the editor into a CST file or a built
 * logger setup, and the merging of channels from another setup. Input comes from sample
 * descriptions that a test changes before they are turned into text or files. Results are checked
 * on the editor itself, on raw bytes, or by opening the written setup again through a library
 * session. The fixture loads the library before each test and frees it afterwards, so editors and
 * sessions live inside the test body.
 */
#include "logprog/setup/SagemSetup.h"
#include "logprog/setup/SetupModel.h"

#include "tools/samples/SagemSample.h"
#include "tools/samples/VelmoraTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qyr::logsetup::test {

namespace fs = std::filesystem;
namespace vlm = logmodel::vlm;
using Editor = logsetup::SagemSetup;
using samples::SagemFileDescription;
using samples::SagemLine;

// Inside this namespace the fixture's name hides the editor class of the same name, which is why
// the tests reach the editor through the alias Editor.
class SagemSetup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(logmodel::LoadVelmora());
        // The process id and the test name keep test runs side by side out of each other's files;
        // what an earlier run left under the same name is removed first.
        folder = fs::path(::testing::TempDir()) /
                 ("sagem_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        fs::remove_all(folder);
        logmodel::FreeVelmora();
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    // Works on text in memory, so reader tests need no file. The result is the reader's own
    // verdict, and list is whatever the reader left in it.
    bool Parse(const SagemFileDescription& d, SagemParamList& list)
    {
        return ParseParameterFile(samples::SagemFileText(d), list);
    }
    // The sample parameters loaded from a file named "engine.txt".
    Editor Loaded()
    {
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns an editor.
        Editor setup;
        const std::string file = Path("engine.txt");
        EXPECT_TRUE(samples::WriteSagemParameterFile(file, samples::SampleSagemParameters()));
        EXPECT_TRUE(setup.LoadParameterFile(file));
        return setup;
    }
    // Gives the index in the parameter list, found by the standard name even while aliases are
    // shown. An unknown name fails the test here, so callers pass the result on unchecked.
    int ParamNamed(const Editor& setup, const std::string& name)
    {
        for (int k = 0; k < int(setup.Params().size()); ++k)
            if (setup.Params()[size_t(k)].Name == name)
                return k;
        ADD_FAILURE() << name;
        return -1;
    }

    fs::path folder;
};

// A built or merged setup opened again, with the cursor on its Zoki S logger item.
class OpenedSetup
{
public:
    // Each step runs only if the one before succeeded, and ok tells whether the cursor reached the
    // logger item. The other methods count and open items from that position, so each has to leave
    // the cursor there again.
    explicit OpenedSetup(const std::string& file)
    {
        ok = vlm::OpenSession(file, s) && vlm::GotoRoot(s) && vlm::OpenItem(logger::ZokiS, 0, s);
    }
    ~OpenedSetup() { vlm::CloseSession(s); }
    int Count(uint16_t type) { return vlm::GetItemCount(type, s); }
    // Opens the item, reads its name and closes it, which puts the cursor back where it was. An
    // item that cannot be opened gives an empty string.
    std::string Name(uint16_t type, int index)
    {
        std::string text;
        if (vlm::OpenItem(type, index, s)) {
            vlm::GetText(value::Name, text, s);
            vlm::CloseItem(s);
        }
        return text;
    }
    std::vector<std::string> Names(uint16_t type)
    {
        std::vector<std::string> names;
        for (int k = 0; k < Count(type); ++k)
            names.push_back(Name(type, k));
        return names;
    }
    // Returns the first match in file order, or -1; with duplicate names the later ones are not
    // reachable this way.
    int Index(uint16_t type, const std::string& name)
    {
        for (int k = 0; k < Count(type); ++k)
            if (Name(type, k) == name)
                return k;
        return -1;
    }
    // Runs read with the cursor on the named item; false when there is none.
    template <class Read> bool On(uint16_t type, const std::string& name, Read read)
    {
        // Index opens and closes items itself, so it has to finish before the wanted item is
        // opened for read.
        const int index = Index(type, name);
        if (index < 0 || !vlm::OpenItem(type, index, s))
            return false;
        read();
        vlm::CloseItem(s);
        return true;
    }
    // The type and name of what reference number of the named output resolves to.
    std::pair<uint16_t, std::string> Target(const std::string& output, uint16_t number)
    {
        // This pair is also the answer when the output or the reference does not exist.
        std::pair<uint16_t, std::string> result{0, ""};
        int32_t logger = -1;
        // GotoReference takes the cursor out of the output, so the close in On does not start from
        // there. The bookmark brings it back to the logger item wherever it ended up, and is then
        // removed.
        vlm::AddBookMark(logger, s);
        On(item::Output, output, [&] {
            int32_t index = 0;
            if (vlm::GotoReference(number, s) && vlm::GetParentTID(result.first, index, s))
                vlm::GetText(value::Name, result.second, s);
        });
        vlm::GotoBookMark(logger);
        vlm::RemoveBookMark(logger);
        return result;
    }
    SessionHandle s = -2;
    bool ok = false;
};

TEST_F(SagemSetup, ParameterFileFieldRules)
{
    // Six lines of a valid sample get one odd field each. None of these fields may cost a line:
    // the file is still read and all 12 parameters are there.
    SagemFileDescription d = samples::SampleSagemParameters();
    d.lines[0].multiplier = "0";
    d.lines[1].multiplier = "x";
    d.lines[2].function = "258";
    d.lines[3].type = "long";
    d.lines[10].type = "sw";
    d.lines[7].bit = "3";
    SagemParamList list;
    ASSERT_TRUE(Parse(d, list));
    ASSERT_EQ(list.size(), 12u);
    // A multiplier of zero and one that is no number both fall back to 1, so a parameter never
    // ends up scaled by zero.
    EXPECT_EQ(list[0].Multiplier, 1.0);
    EXPECT_EQ(list[1].Multiplier, 1.0);
    // 258 leaves 2 in a single byte (258 - 256), the size the function also has in a CST record.
    EXPECT_EQ(list[2].Function, 2);
    // An unknown type word gives code 0 instead of refusing the line.
    EXPECT_EQ(list[3].TypeCode, 0);
    EXPECT_EQ(list[0].Bit, NoBit);
    EXPECT_EQ(SagemBitText(list[0].Bit), "n/a");
    EXPECT_EQ(list[7].Bit, 3);
    EXPECT_EQ(list[10].TypeCode, sagemtype::SignedWord);
    EXPECT_EQ(SagemTypeText(list[10].TypeCode), "s w");
    EXPECT_EQ(SagemTypeText(sagemtype::Bool), "u bool");
    // The six hex digits are split into a high byte, 10, and a low word, C000; the display text
    // joins them with a colon.
    EXPECT_EQ(list[0].AddressHigh, 0x10);
    EXPECT_EQ(list[0].AddressLow, 0xC000);
    EXPECT_EQ(SagemAddressText(list[0]), "10:C000");
    EXPECT_EQ(list[2].Offset, 10);
    EXPECT_EQ(list[0].AliasName, "EngineSpeed");
    EXPECT_EQ(list[0].AliasGroup, "Motor");
    EXPECT_EQ(SagemNumberText(0.004), "0.004");
    // The exponent is written without padding, where printf's %G would give 1E-05.
    EXPECT_EQ(SagemNumberText(1e-5), "1E-5");
}

TEST_F(SagemSetup, ParameterFileRejectedWhole)
{
    const struct
    {
        const char* what;
        void (*spoil)(SagemFileDescription&);
    } cases[] = {
        {"lower-case header", [](SagemFileDescription& d) { d.header = "address\tbit"; }},
        {"lower-case hex on line 7",
         [](SagemFileDescription& d) { d.lines[5].address = "10c010"; }},
        {"empty address", [](SagemFileDescription& d) { d.lines[3].address = ""; }},
        {"unreadable bit", [](SagemFileDescription& d) { d.lines[2].bit = "x"; }},
        {"no parameter line", [](SagemFileDescription& d) { d.lines.clear(); }},
        {"an empty line inside", [](SagemFileDescription& d) { d.lines[4].address = "\r\n1A"; }},
    };
    for (const auto& c : cases) {
        SagemFileDescription d = samples::SampleSagemParameters();
        c.spoil(d);
        // Three entries are put in beforehand, so an empty list afterwards proves that a refused
        // file clears it.
        SagemParamList list(3);
        EXPECT_FALSE(Parse(d, list)) << c.what;
        EXPECT_TRUE(list.empty()) << c.what;
    }
}

TEST_F(SagemSetup, ParameterFileLineEnds)
{
    // Three ways a file may end its lines, all of which must give the same 12 parameters: trailing
    // empty lines add none, and a last line without an end is not lost.
    const struct
    {
        const char* what;
        bool finalEnd;
        int emptyLines;
        const char* lineEnd;
    } cases[] = {
        {"no final line end", false, 0, "\r\n"},
        {"two trailing empty lines", true, 2, "\r\n"},
        {"bare line feeds", true, 0, "\n"},
    };
    for (const auto& c : cases) {
        SagemFileDescription d = samples::SampleSagemParameters();
        d.finalLineEnd = c.finalEnd;
        d.trailingEmptyLines = c.emptyLines;
        d.lineEnd = c.lineEnd;
        SagemParamList list;
        ASSERT_TRUE(Parse(d, list)) << c.what;
        ASSERT_EQ(list.size(), 12u) << c.what;
        // The last record is the one a missing line end or extra empty lines would damage, so it
        // is checked by value.
        EXPECT_EQ(list.back().AliasName, "Battery") << c.what;
    }
}

// Fields of every length put the tabs and line ends at every position of the reader's
// sixteen-byte steps, and the last line into its byte-by-byte tail.
TEST_F(SagemSetup, ParameterFileFieldsOfEveryLength)
{
    // One sample line stays at the front unchanged; the 40 lines added below are copies of it with
    // three fields replaced.
    SagemFileDescription d = samples::SampleSagemParameters();
    d.lines.resize(1);
    for (size_t n = 0; n < 40; ++n) {
        SagemLine line = d.lines[0];
        // The name runs from 0 to 39 characters, while units and alias name wrap at 5 and 17. The
        // lengths therefore combine differently from line to line and shift the fields that
        // follow. With n = 20 the name has 20 characters, the units none and the alias name 3 + 3.
        line.name = std::string(n, 'N');
        line.units = std::string(n % 5, 'u');
        // The tab in the alias name must come back as part of the name and not end the field.
        line.aliasName = "a\tb" + std::string(n % 17, 'x');
        d.lines.push_back(line);
    }
    // Without the final line end the last record has to be closed by the end of the text instead.
    for (const bool finalEnd : {true, false}) {
        d.finalLineEnd = finalEnd;
        SagemParamList list;
        ASSERT_TRUE(Parse(d, list));
        ASSERT_EQ(list.size(), d.lines.size());
        for (size_t k = 1; k < list.size(); ++k) {
            EXPECT_EQ(list[k].Name, d.lines[k].name) << k;
            EXPECT_EQ(list[k].Units, d.lines[k].units) << k;
            EXPECT_EQ(list[k].AliasName, d.lines[k].aliasName) << k;
            EXPECT_EQ(list[k].Group, d.lines[k].group) << k;
        }
    }
}

TEST_F(SagemSetup, CstRoundTripIsByteExact)
{
    Editor setup = Loaded();
    // Slots are numbered from 1 here but from 0 in the file and in Data().Slots, so slot 33 is
    // stored as entry 32.
    EXPECT_EQ(setup.ChooseParameter(1, 3), 0);
    EXPECT_EQ(setup.ChooseParameter(33, 10), 0);
    setup.SetRate(33, 9);
    const std::string file = Path("slots.cst");
    ASSERT_TRUE(setup.SaveCANSetup(file));

    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(bytes.size(), 339u);
    // Layout checked below: 15 bytes of signature, then 5 bytes per slot from 15 to 335 (64
    // slots), the parameter count in 4 bytes, and the records from 339 on.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 15), std::string("CST V1.00 file\x1A"));
    // A slot is its parameter index as a 32-bit little-endian number followed by the rate code. An
    // empty slot holds -1, four FF bytes, and still carries the default rate code 6.
    const std::vector<uint8_t> slot1{3, 0, 0, 0, 6}, slot2{0xFF, 0xFF, 0xFF, 0xFF, 6};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 15, bytes.begin() + 20), slot1);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 25), slot2);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 15 + 32 * 5, bytes.begin() + 20 + 32 * 5),
              (std::vector<uint8_t>{10, 0, 0, 0, 9}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 335, bytes.begin() + 339),
              (std::vector<uint8_t>{12, 0, 0, 0}));
    // The first record: address 10:C000, no bit, unsigned word, scalar.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 339, bytes.begin() + 345),
              (std::vector<uint8_t>{0x10, 0x00, 0xC0, 0xFF, 2, 1}));
    // The source name last.
    const std::string tail(bytes.end() - 14, bytes.end());
    EXPECT_EQ(tail, std::string("\x0A\0\0\0engine.txt", 14));

    // This editor never sees engine.txt: parameters, slots and the name in the caption all have to
    // come out of the CST file.
    Editor again;
    ASSERT_TRUE(again.LoadCANSetup(file));
    EXPECT_EQ(again.Data().Slots, setup.Data().Slots);
    EXPECT_EQ(again.Params(), setup.Params());
    EXPECT_EQ(again.Caption(), "Sagem CAN Setup Editor - From engine.txt");
    // Encoding the loaded data again must give the same bytes, so nothing stored in the file is
    // lost or changed by reading it.
    EXPECT_EQ(CstBytes(again.Data()), bytes);
}

TEST_F(SagemSetup, CstCheckedNotTrusted)
{
    Editor setup = Loaded();
    setup.ChooseParameter(2, 4);
    const std::vector<uint8_t> good = CstBytes(setup.Data());
    // Overwrites four bytes with v, lowest byte first, which is the order the file uses.
    const auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    // Offsets follow the layout of the round-trip test: the count is at 335, and the first record
    // at 339 has its name length 22 bytes in. The source name's length is 14 bytes before the end,
    // 4 for itself and 10 for "engine.txt". Cutting at 200 falls among the slots, cutting at 350
    // inside the first record.
    const struct
    {
        const char* what;
        // Some of these lambdas capture put32, so a plain function pointer as in the parameter
        // file cases would not hold them.
        std::function<void(std::vector<uint8_t>&)> spoil;
    } cases[] = {
        {"count 10^9", [&](std::vector<uint8_t>& b) { put32(b, 335, 1000000000); }},
        {"name length beyond the file",
         [&](std::vector<uint8_t>& b) { put32(b, 339 + 22, uint32_t(b.size())); }},
        {"source name length beyond the file",
         [&](std::vector<uint8_t>& b) { put32(b, b.size() - 14, 0xFFFFFFFF); }},
        {"ends inside the slots", [](std::vector<uint8_t>& b) { b.resize(200); }},
        {"ends inside a record", [](std::vector<uint8_t>& b) { b.resize(350); }},
        {"signature", [](std::vector<uint8_t>& b) { b[3] = 'x'; }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        CstSetup read;
        // The name is a marker: a failed read must leave the target as it was, unlike the
        // parameter reader, which clears its list.
        read.sourceFileName = "kept";
        EXPECT_FALSE(ParseCst(bytes, read)) << c.what;
        EXPECT_EQ(read.sourceFileName, "kept") << c.what;
        EXPECT_TRUE(read.params.empty()) << c.what;
    }
    // A slot naming no parameter of the list reads as empty.
    std::vector<uint8_t> bytes = good;
    // Byte 20 starts the second slot and byte 25 the third. With 12 parameters the last valid
    // index is 11, so 12 is the first one too high; -7 covers the negative side. Only the slot is
    // emptied, the file itself is still accepted.
    put32(bytes, 15 + 5, 12);
    put32(bytes, 15 + 10, uint32_t(-7));
    CstSetup read;
    ASSERT_TRUE(ParseCst(bytes, read));
    EXPECT_EQ(read.Slots[1].ParamIndex, -1);
    EXPECT_EQ(read.Slots[2].ParamIndex, -1);
}

TEST_F(SagemSetup, ChoosingParametersAndRates)
{
    Editor setup = Loaded();
    for (int s = 1; s <= CANSlotCount; ++s) {
        EXPECT_EQ(setup.CANCell(s, cancol::Parameter), "NONE");
        EXPECT_EQ(setup.CANCell(s, cancol::Address), "-");
        EXPECT_EQ(setup.CANCell(s, cancol::Rate), "-");
    }
    // Each port carries 32 slots, so slot 32 is the last on port 1 and slot 33 the first on port
    // 2.
    EXPECT_EQ(setup.CANCell(32, cancol::Port), "1");
    EXPECT_EQ(setup.CANCell(33, cancol::Port), "2");
    const int n = ParamNamed(setup, "N");
    EXPECT_EQ(setup.ChooseParameter(5, n), 0);
    EXPECT_EQ(setup.CANCell(5, cancol::Parameter), "N");
    EXPECT_EQ(setup.CANCell(5, cancol::Address), "10:C000");
    // The slot already had rate code 6 while empty; the rate is shown as a dash until a parameter
    // is chosen.
    EXPECT_EQ(setup.CANCell(5, cancol::Rate), "10 Hz");
    // The same parameter on a second slot is refused.
    EXPECT_EQ(setup.ChooseParameter(9, n), 5);
    EXPECT_EQ(setup.Slot(9).ParamIndex, -1);
    // Another parameter keeps the slot's rate.
    setup.SetRate(5, 2);
    EXPECT_EQ(setup.ChooseParameter(5, ParamNamed(setup, "TI")), 0);
    EXPECT_EQ(setup.CANCell(5, cancol::Rate), "200 Hz");
    // Rate codes end at 10, so 11 is ignored and the 2 set before remains.
    setup.SetRate(5, 11);
    EXPECT_EQ(setup.Slot(5).RateCode, 2);
}

TEST_F(SagemSetup, GroupAndDisplayChoices)
{
    Editor setup = Loaded();
    // The entry for all parameters comes first and the groups follow in alphabetical order, so
    // index 3 chosen below is "Fuel".
    EXPECT_EQ(setup.GroupList(), (std::vector<std::string>{"All Parameters", "Chassis", "Engine",
                                                           "Fuel", "Ignition"}));
    EXPECT_EQ(setup.Listed().size(), 12u);
    EXPECT_EQ(setup.ShownName(setup.Listed().front()), "B_LL");
    setup.SetGroupIndex(3);
    std::vector<std::string> fuel;
    for (int p : setup.Listed())
        fuel.push_back(setup.ShownName(p));
    // Listed gives indices into the parameter list, ordered by the name shown and not by position
    // in the file.
    EXPECT_EQ(fuel, (std::vector<std::string>{"B_LL", "LAMBDA", "TI"}));
    setup.SetAlias(true);
    // Switching to aliases brings a different set of groups, so an index into the old list would
    // mean nothing and the choice returns to all parameters.
    EXPECT_EQ(setup.GroupIndex(), 0);
    EXPECT_EQ(setup.GroupList(),
              (std::vector<std::string>{"All Parameters", "Fahrwerk", "Kraftstoff", "Motor"}));
    EXPECT_EQ(setup.ShownName(setup.Listed().front()), "AirTemp");
    // The lookup uses the standard name TANS, yet the cells show the alias name and alias group
    // because the alias display is still on.
    const auto cells = setup.ParameterCells(ParamNamed(setup, "TANS"));
    EXPECT_EQ(cells, (std::vector<std::string>{"10:C003", "n/a", "AirTemp", "s b", "degC", "Scalar",
                                               "0.5", "10", "Motor"}));
}

TEST_F(SagemSetup, BuiltSetup)
{
    Editor setup = Loaded();
    // The slots are filled out of order on purpose: the outputs are expected as DKW, N, TANS,
    // which is slots 2, 7 and 33, after the four outputs a built setup has in any case.
    setup.ChooseParameter(33, ParamNamed(setup, "TANS")); // signed byte x 0.5 + 10
    setup.ChooseParameter(2, ParamNamed(setup, "DKW"));   // signed word
    setup.ChooseParameter(7, ParamNamed(setup, "N"));     // unsigned word
    setup.SetRate(2, 8);
    setup.SetRate(7, 9);
    setup.SetRate(33, 10);
    const std::string file = Path("built.stu");
    std::string error;
    ASSERT_TRUE(setup.MakeLoggerSetup(file, &error)) << error;

    OpenedSetup built(file);
    ASSERT_TRUE(built.ok);
    // All inputs are present however few slots are used, since unused ones are written as well.
    ASSERT_EQ(built.Count(item::Input), 138);
    EXPECT_EQ(built.Names(item::Input), ZokiSInputNames());
    EXPECT_EQ(built.Names(item::Output),
              (std::vector<std::string>{"Logger Status", "ECU String 1", "ECU String 2",
                                        "ECU String 3", "DKW", "N", "TANS"}));
    // A channel's source reference leads to the CAN input with the slot's number, and its sensor
    // reference to the scalar that bears the output's name.
    EXPECT_EQ(built.Target("TANS", SourceRef), (std::pair<uint16_t, std::string>{100, "CAN 33"}));
    EXPECT_EQ(built.Target("TANS", SensorRef), (std::pair<uint16_t, std::string>{101, "TANS"}));
    EXPECT_EQ(built.Target("Logger Status", SourceRef),
              (std::pair<uint16_t, std::string>{100, "Logger Status Raw"}));
    EXPECT_EQ(built.Target("ECU String 2", SensorRef),
              (std::pair<uint16_t, std::string>{125, "8 byte string"}));

    // Used and unused inputs side by side. The command code of a CAN input rises by 2 per slot:
    // from CAN 2 to CAN 33 are 31 steps, 64592 + 62 = 64654. Only the inputs of used slots carry
    // an address; CAN 34 has none.
    const struct
    {
        const char* input;
        uint16_t code, word;
        int addressHigh, addressLow; // -1: none
    } inputs[] = {
        {"Analogue 1", 64512, 1, -1, -1},      {"Speed 1", 64576, 9, -1, -1},
        {"CAN 2", 64592, 0, 0x10, 0xC024},     {"CAN 33", 64654, 2, 0x10, 0xC003},
        {"CAN 34", 64656, 2, -1, -1},          {"Serial 1", 64718, 5, -1, -1},
        {"Internal 10", 64776, 3, -1, -1},     {"Logger Status Raw", 55708, 3, -1, -1},
        {"Logger CheckSum", 56256, 3, -1, -1},
    };
    for (const auto& c : inputs) {
        // Declared inside the loop so that a value missing from one input cannot be covered by the
        // one read from the input before.
        uint16_t code = 0, word = 0, low = 0;
        uint8_t high = 0;
        bool hasHigh = false, hasLow = false;
        ASSERT_TRUE(built.On(item::Input, c.input, [&] {
            vlm::GetU16(value::CommandCode, code, built.s);
            vlm::GetU16(value::InputWord, word, built.s);
            // The result of the call tells a missing address from an address of zero, which the
            // value alone could not.
            hasHigh = vlm::GetU8(1136, high, built.s);
            hasLow = vlm::GetU16(1137, low, built.s);
        })) << c.input;
        EXPECT_EQ(code, c.code) << c.input;
        EXPECT_EQ(word, c.word) << c.input;
        EXPECT_EQ(hasHigh ? int(high) : -1, c.addressHigh) << c.input;
        EXPECT_EQ(hasLow ? int(low) : -1, c.addressLow) << c.input;
    }

    // Scalars: limits from the raw range; signed flag and resolution by type.
    const struct
    {
        const char* name;
        double low, high;
        int isSigned, resolution;
    } scalars[] = {
        {"TANS", -54, 73.5, 1, 1},
        {"DKW", -327.68, 327.67, 1, 0},
        {"N", 0, 65535, -1, 0},
    };
    for (const auto& c : scalars) {
        double low = 0, high = 0;
        // Resolution starts at 9, which no row expects, so a value missing from the file fails the
        // check instead of passing as 0.
        uint8_t isSigned = 0, resolution = 9;
        bool hasSigned = false;
        ASSERT_TRUE(built.On(item::Scalar, c.name, [&] {
            vlm::GetF64(value::Minimum, low, built.s);
            vlm::GetF64(value::Maximum, high, built.s);
            hasSigned = vlm::GetU8(value::Signed, isSigned, built.s);
            vlm::GetU8(value::Resolution, resolution, built.s);
        })) << c.name;
        EXPECT_DOUBLE_EQ(low, c.low) << c.name;
        EXPECT_DOUBLE_EQ(high, c.high) << c.name;
        EXPECT_EQ(hasSigned ? int(isSigned) : -1, c.isSigned) << c.name;
        EXPECT_EQ(resolution, c.resolution) << c.name;
    }

    // "1 sec", "2 sec", "5 sec" are recorded every 1, 2 and 5 seconds.
    for (auto [name, rate] : {std::pair{"DKW", 9}, {"N", 10}, {"TANS", 11}}) {
        uint8_t stored = 0;
        built.On(item::Output, name, [&] { vlm::GetU8(value::Rate, stored, built.s); });
        EXPECT_EQ(stored, rate) << name;
    }
    // The shift of the rate happens only in the written setup; building must not alter the
    // editor's own slots.
    EXPECT_EQ(setup.Slot(2).RateCode, 8);

    // One group per group of the display, the outputs under their parameters' groups.
    EXPECT_EQ(built.Names(item::Token),
              (std::vector<std::string>{"Chassis", "Engine", "Fuel", "Ignition"}));
    std::vector<std::string> engine;
    // Groups and the entries inside them have the same item type. Opening group 1, "Engine", moves
    // the cursor so that the same calls now count and name its entries, and closing it returns to
    // the logger.
    vlm::OpenItem(item::Token, 1, built.s);
    for (int k = 0; k < vlm::GetItemCount(item::Token, built.s); ++k)
        engine.push_back(built.Name(item::Token, k));
    vlm::CloseItem(built.s);
    EXPECT_EQ(engine, (std::vector<std::string>{"N", "TANS"}));
    // The root's notes.
    std::string notes;
    // This leaves the logger item on which the helpers of OpenedSetup rely, so it comes last.
    vlm::GotoRoot(built.s);
    vlm::OpenItem(item::Notes, 0, built.s);
    vlm::GetText(value::Text, notes, built.s);
    EXPECT_EQ(notes, "Created from engine.txt");
}

TEST_F(SagemSetup, NoSlotUsedStillBuildsASetup)
{
    // Nothing records, so there is no record table to lay out; the setup is written all the same.
    Editor setup = Loaded();
    // The inputs and the four fixed outputs do not depend on the slots, which is why 138 and 4 are
    // expected here too.
    const std::string file = Path("empty.stu");
    std::string error;
    ASSERT_TRUE(setup.MakeLoggerSetup(file, &error)) << error;
    OpenedSetup built(file);
    EXPECT_EQ(built.Count(item::Input), 138);
    EXPECT_EQ(built.Count(item::Output), 4);
}

TEST_F(SagemSetup, BuiltSetupAliasNames)
{
    Editor setup = Loaded();
    setup.SetAlias(true);
    setup.ChooseParameter(1, ParamNamed(setup, "N"));
    EXPECT_EQ(setup.CANCell(1, cancol::Parameter), "N"); // the grid keeps the standard name
    const std::string file = Path("alias.stu");
    ASSERT_TRUE(setup.MakeLoggerSetup(file));
    OpenedSetup built(file);
    // Only the written setup takes the alias; the channel's output stands last, after the four
    // fixed ones.
    EXPECT_EQ(built.Names(item::Output).back(), "EngineSpeed");
    EXPECT_EQ(built.Names(item::Scalar), (std::vector<std::string>{"EngineSpeed"}));
    // Every alias group is written, although the single channel used belongs to just one of them.
    EXPECT_EQ(built.Names(item::Token),
              (std::vector<std::string>{"Fahrwerk", "Kraftstoff", "Motor"}));
}

TEST_F(SagemSetup, OneParameterOnTwoSlotsKeepsNamesUnique)
{
    // A .cst written elsewhere may hold the pair the editor refuses.
    Editor loaded = Loaded();
    CstSetup data = loaded.Data();
    const int n = ParamNamed(loaded, "N");
    // Written straight into the data because ChooseParameter would refuse the second slot. Entries
    // 2 and 4 are slots 3 and 5.
    data.Slots[2].ParamIndex = n;
    data.Slots[4].ParamIndex = n;
    const std::string cst = Path("twice.cst");
    ASSERT_TRUE(WriteCstFile(cst, data));
    Editor setup;
    ASSERT_TRUE(setup.LoadCANSetup(cst));
    const std::string file = Path("twice.stu");
    ASSERT_TRUE(setup.MakeLoggerSetup(file));
    OpenedSetup built(file);
    const auto outputs = built.Names(item::Output);
    // The first slot keeps the plain name and the later one gets its slot number added. Each has
    // its own input and its own scalar, so the references by name stay distinct.
    EXPECT_EQ(std::vector<std::string>(outputs.end() - 2, outputs.end()),
              (std::vector<std::string>{"N", "N (slot 5)"}));
    EXPECT_EQ(built.Target("N", SourceRef).second, "CAN 3");
    EXPECT_EQ(built.Target("N", SensorRef).second, "N");
    EXPECT_EQ(built.Target("N (slot 5)", SourceRef).second, "CAN 5");
    EXPECT_EQ(built.Target("N (slot 5)", SensorRef).second, "N (slot 5)");
}

// A Zoki S setup to merge from: outputs on "Analogue 3" and "Analogue 4" sharing the scalar
// "Shared", one on "Serial 1" through the table "Tab", one on "Speed 1" without a sensor, one
// on "CAN 5" with its own scalar and one on "Internal 2"; flags on "Analogue 9" and "Speed 2".
samples::VlmNode MergeSource(uint16_t loggerType = logger::ZokiS)
{
    using namespace samples;
    VlmNode root = Node(0, "root");
    VlmNode lg = Node(loggerType, "logger");
    const auto& names = ZokiSInputNames();
    for (size_t k = 0; k < names.size(); ++k) {
        VlmNode input = Node(item::Input, names[k]);
        input.Set(Text(value::Name, names[k])).Set(U16(value::InputWord, ZokiSInputWord(int(k))));
        // The flag and the altered word mark two inputs that no output uses, so the merge test can
        // see that input settings are copied even without a channel.
        if (names[k] == "Analogue 9")
            input.Set(U8(value::InputFlag, 7));
        if (names[k] == "Speed 2")
            input.Set(U16(value::InputWord, 0x19));
        lg.Add(std::move(input));
    }
    lg.Add(Node(item::Scalar, "Shared")
               .Set(Text(value::Name, "Shared"))
               .Set(F64(value::Multiplier, 2)));
    // Used by the CAN output alone, so it shows whether sensors of channels left out are left out
    // too.
    lg.Add(Node(item::Scalar, "CanScale").Set(Text(value::Name, "CanScale")));
    lg.Add(Node(item::FunctionTable, "Tab").Set(Text(value::Name, "Tab")));
    const struct
    {
        const char* name;
        const char* input;
        // Null leaves the output without any sensor reference.
        const char* sensor;
    } outputs[] = {{"Oil", "Analogue 3", "Shared"},  {"CanOut", "CAN 5", "CanScale"},
                   {"Fuel", "Analogue 4", "Shared"}, {"Brake", "Serial 1", "Tab"},
                   {"Wheel", "Speed 1", nullptr},    {"Aux", "Internal 2", "Shared"}};
    for (const auto& o : outputs) {
        VlmNode output = Node(item::Output, o.name);
        output.Set(Text(value::Name, o.name)).Set(U8(value::Rate, 3));
        // References are given by the name of their target, so every name here has to match an
        // input, scalar or table added above.
        output.refs.push_back({SourceRef, o.input, value::Name});
        if (o.sensor)
            output.refs.push_back({SensorRef, o.sensor, value::Name});
        lg.Add(std::move(output));
    }
    root.Add(std::move(lg));
    return root;
}

// This name hides the merge class in the same way as the base fixture hides the editor, so the
// tests write logsetup::SagemMerge in full.
class SagemMerge : public SagemSetup
{
protected:
    // Writes the same file on each call, so a test holds one source at a time. The logger type can
    // be changed to get a setup that merging must refuse.
    std::string Source(uint16_t loggerType = logger::ZokiS)
    {
        const std::string file = Path("source.stu");
        EXPECT_TRUE(samples::WriteVelmoraTree(MergeSource(loggerType), file));
        return file;
    }
};

TEST_F(SagemMerge, RefusesWhatIsNotAZokiSSetup)
{
    logsetup::SagemMerge merge;
    EXPECT_EQ(merge.Open(Path("missing.stu")), logsetup::SagemMerge::Opened::CannotOpen);
    EXPECT_EQ(merge.Open(Source(logger::Zoki)), logsetup::SagemMerge::Opened::NotZokiS);
    Editor setup = Loaded();
    // After a refused Open there is no source to merge from: Merge reports failure and must not
    // create the output file.
    EXPECT_FALSE(merge.Merge(setup, Path("out.stu")));
    EXPECT_FALSE(fs::exists(Path("out.stu")));
}

TEST_F(SagemMerge, CopiesTheNonCanChannelsWithTheirSensorsOnce)
{
    Editor setup = Loaded();
    // Slot 5 uses CAN 5, the very input that "CanOut" has in the source, so a CAN channel copied
    // by mistake would meet the editor's own.
    setup.ChooseParameter(5, ParamNamed(setup, "N"));
    logsetup::SagemMerge merge;
    ASSERT_EQ(merge.Open(Source()), logsetup::SagemMerge::Opened::Ok);
    const std::string file = Path("merged.stu");
    std::string error;
    ASSERT_TRUE(merge.Merge(setup, file, &error)) << error;

    OpenedSetup merged(file);
    ASSERT_TRUE(merged.ok);
    EXPECT_EQ(merged.Count(item::Input), 138);
    // The editor's outputs come first and the copied ones follow in source order. "CanOut" is left
    // out, and so is "Aux" on an internal input.
    EXPECT_EQ(merged.Names(item::Output),
              (std::vector<std::string>{"Logger Status", "ECU String 1", "ECU String 2",
                                        "ECU String 3", "N", "Oil", "Fuel", "Brake", "Wheel"}));
    // "Oil" and "Fuel" both refer to "Shared", yet it is copied once, and "CanScale" not at all.
    EXPECT_EQ(merged.Names(item::Scalar), (std::vector<std::string>{"N", "Shared"}));
    EXPECT_EQ(merged.Names(item::FunctionTable), (std::vector<std::string>{"Tab"}));
    EXPECT_EQ(merged.Target("Oil", SourceRef),
              (std::pair<uint16_t, std::string>{100, "Analogue 3"}));
    EXPECT_EQ(merged.Target("Fuel", SensorRef), (std::pair<uint16_t, std::string>{101, "Shared"}));
    EXPECT_EQ(merged.Target("Brake", SensorRef), (std::pair<uint16_t, std::string>{102, "Tab"}));
    // CAN 5 still belongs to the editor's own channel after the merge.
    EXPECT_EQ(merged.Target("N", SourceRef), (std::pair<uint16_t, std::string>{100, "CAN 5"}));
    uint8_t flag = 0;
    uint16_t word = 0;
    merged.On(item::Input, "Analogue 9", [&] { vlm::GetU8(value::InputFlag, flag, merged.s); });
    merged.On(item::Input, "Speed 2", [&] { vlm::GetU16(value::InputWord, word, merged.s); });
    // Both values differ from what the inputs would have without the copy: the flag variable
    // starts at 0, and the word was changed in the source.
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(word, 0x19);
}

TEST_F(SagemMerge, LibraryFailingDuringTheCopyWritesNothing)
{
    Editor setup = Loaded();
    const std::string file = Path("merged.stu");
    // Failing at the first, third and fifth call stops the merge at different depths. The test
    // also relies on at least five copies being made, since the merge would otherwise succeed.
    for (int failAt : {1, 3, 5}) {
        logsetup::SagemMerge merge;
        ASSERT_EQ(merge.Open(Source()), logsetup::SagemMerge::Opened::Ok);
        int calls = 0;
        const auto copy = [&](SessionHandle from, SessionHandle to) {
            // The counter goes up on every call, and at the chosen one && skips the real copy, so
            // the failure leaves nothing copied for that call.
            return ++calls != failAt && vlm::CopyBlocks(from, to);
        };
        EXPECT_FALSE(merge.Merge(setup, file, nullptr, copy)) << failAt;
        EXPECT_FALSE(fs::exists(file)) << failAt;
    }
    // An earlier setup under the name stays as it was.
    std::ofstream(file) << "before";
    logsetup::SagemMerge merge;
    ASSERT_EQ(merge.Open(Source()), logsetup::SagemMerge::Opened::Ok);
    // Here the very first copy fails while a file already exists under the output name. It must be
    // neither emptied nor removed, so the output may not be opened for writing before the copying
    // has succeeded.
    EXPECT_FALSE(
        merge.Merge(setup, file, nullptr, [](SessionHandle, SessionHandle) { return false; }));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "before");
}

} // namespace qyr::logsetup::test
