/*
 * Edits a setup through its grid cells and checks the stored words, the displayed texts and the
 * Saved flag that result. The fixture loads the library, makes a setup for a chosen logger type
 * and wires one model into both the operations and the cells. Cell calls take 1-based rows, while
 * direct library calls take 0-based item indices, so the helpers convert between them. Edits made
 * past the cells need a list rebuild before the model's lists show them. The library cursor rests
 * on the logger item between calls, and each helper that opens an item closes it again.
 */
#include "logprog/setup/SetupCells.h"
#include "logprog/setup/SetupOperations.h"

#include "platform/os/MessageRecorder.h"

#include <gtest/gtest.h>

namespace qyr::logsetup::test {

namespace vlm = logmodel::vlm;

namespace {

// A host that answers with nothing: the save dialog yields an empty optional, the directory is an
// empty string and the notifications are dropped.
struct NoHost : SetupHost
{
    std::optional<std::string> SaveDialog(const SaveDialogRequest&) override { return {}; }
    std::string SetupDir() const override { return {}; }
    void SetSetupDir(const std::string&) override {}
    void SetSetupFile(const std::string&) override {}
    void AddSetupMRU(const std::string&) override {}
    void SProgramExecute() override {}
};

} // namespace

class SetupCells : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(logmodel::LoadVelmora()); }
    void TearDown() override
    {
        // Handle 0 counts as a session, hence the comparison with zero instead of a truth test.
        // The session has to go before the library is freed.
        if (model.Session >= 0)
            vlm::CloseSession(model.Session);
        logmodel::FreeVelmora();
    }
    void New(uint16_t type)
    {
        // The model reads the type through its callback, so it must be set before NewSetup builds
        // the contents.
        loggerType = type;
        ASSERT_TRUE(ops.NewSetup());
    }
    uint16_t Word(int row)
    {
        // The odd start value shows up in a failed comparison if the item has no input word to
        // read.
        uint16_t w = 0xEEEE;
        EXPECT_TRUE(vlm::OpenItem(item::Input, row - 1, -1));
        vlm::GetU16(value::InputWord, w, -1);
        vlm::CloseItem(-1);
        return w;
    }
    void SetWord(int row, uint16_t w)
    {
        ASSERT_TRUE(vlm::OpenItem(item::Input, row - 1, -1));
        vlm::PutU16(value::InputWord, w, -1);
        vlm::CloseItem(-1);
    }
    // Appends an item of that type with a name (and the given references) to the logger item.
    void Append(uint16_t type, const std::string& name,
                std::vector<std::pair<uint16_t, std::pair<uint16_t, std::string>>> refs = {})
    {
        ASSERT_TRUE(vlm::InsertItemBlocks(type, 1, -1));
        // Index 65535 opens the item just appended, so the caller needs no count. The same index
        // is used for each reference inside it.
        ASSERT_TRUE(vlm::OpenItem(type, 65535, -1));
        vlm::PutText(value::Name, name, -1);
        for (const auto& [number, target] : refs) {
            ASSERT_TRUE(vlm::InsertItemBlocks(item::Reference, 1, -1));
            ASSERT_TRUE(vlm::OpenItem(item::Reference, 65535, -1));
            vlm::PutU16(value::ReferenceNo, number, -1);
            vlm::PutU16(value::TargetType, target.first, -1);
            vlm::PutText(value::Name, target.second, -1);
            vlm::CloseItem(-1);
        }
        vlm::CloseItem(-1);
    }

    uint16_t loggerType = logger::Zoki;
    os::MessageRecorder messages;
    NoHost host;
    // The callback reads loggerType at each call, so changing the field is enough to switch type.
    // Members are built in declared order: the model must precede ops and cells, which take it by
    // reference.
    logsetup::SetupModel model{[this] { return loggerType; }};
    SetupOperations ops{model, host};
    logsetup::SetupCells cells{model};
};

TEST_F(SetupCells, CanIdCodeWritesTheGroupOfFourCanInputsOnly)
{
    New(logger::Xune);
    // Inputs 40..43 CAN (p1, p2, p1, p2), 44..47: 44 CAN, 45 internal.
    SetWord(40, 0x0000);
    SetWord(41, 0x5550);
    SetWord(42, 0x0002);
    SetWord(43, 0x7772);
    SetWord(44, 0x0000);
    SetWord(45, 0x0007);
    const CellChoice hex{CellEditor::Hex};
    EXPECT_EQ(cells.EditorFor(SetupPage::Inputs, 41, 3), hex);
    // The low four bits hold the source type and the upper twelve the code. The 4 of 0x1234 is
    // therefore dropped and row 41's own nibble, 0, goes to the group: row 42 changes from 0x0002
    // to 0x1230.
    cells.WriteValue(SetupPage::Inputs, 41, 3, 0x1234);
    for (int row : {40, 41, 42, 43})
        EXPECT_EQ(Word(row), 0x1230) << row; // input 41's source-type bits (CAN p1)
    EXPECT_EQ(cells.CellText(SetupPage::Inputs, 42, 3), "1230");

    // A CAN p2 row carries its own bits to the group; the internal member keeps its word.
    cells.WriteValue(SetupPage::Inputs, 44, 3, 0xABCD);
    EXPECT_EQ(Word(44), 0xABC0);
    EXPECT_EQ(Word(45), 0x0007);
    // An internal input in the CAN rows gets no editor and the write changes nothing.
    SetWord(105, 0x0007);
    SetWord(104, 0x0000);
    EXPECT_EQ(cells.EditorFor(SetupPage::Inputs, 105, 3), CellChoice{});
    cells.WriteValue(SetupPage::Inputs, 105, 3, 0x9990);
    EXPECT_EQ(Word(105), 0x0007);
    EXPECT_EQ(Word(104), 0x0000);
}

TEST_F(SetupCells, InputWordsAndCodesAreClamped)
{
    New(logger::Zoki);
    // Serial row 85, protocol 3: bits 11..15 on all twenty serial inputs.
    const uint16_t can79 = Word(79);
    EXPECT_EQ(cells.EditorFor(SetupPage::Inputs, 85, 3), (CellChoice{CellEditor::Combo, 7}));
    cells.WriteCombo(SetupPage::Inputs, 85, 3, 3);
    // The protocol goes in above the pull-up bits: 3 << 11 is 0x1800, and with the kept type
    // nibble 5 each word becomes 0x1805. Row 79, just before the serial rows, guards the lower
    // edge of the range.
    for (int row = 80; row <= 99; ++row)
        EXPECT_EQ(Word(row), (3 << 11) | 0x0005) << row;
    EXPECT_EQ(cells.CellText(SetupPage::Inputs, 99, 3), "Motec 9600");
    EXPECT_EQ(Word(79), can79);
    // Pull-ups: bits 4..10 on the twenty.
    cells.WriteValue(SetupPage::Inputs, 90, 4, 200);
    EXPECT_EQ(Word(80), (3 << 11) | (127 << 4) | 0x0005);
    EXPECT_EQ(cells.CellText(SetupPage::Inputs, 80, 4), "127");

    // Rows 33..38: the fraction in the upper byte, bits 0..4 kept.
    const struct
    {
        double value;
        uint16_t word;
    } fractions[] = {{0.5, 0x8009}, {2.0, 0xFF09}, {0.0, 0x0009}};
    // The fraction is scaled by 256: 0.5 gives 128, or 0x80. 2.0 would need 512 and is held at
    // 0xFF. The 9 in the low byte is the row's existing type nibble.
    for (const auto& f : fractions) {
        cells.WriteValue(SetupPage::Inputs, 33, 3, f.value);
        EXPECT_EQ(Word(33), f.word) << f.value;
    }
    cells.WriteValue(SetupPage::Inputs, 34, 3, 0.5);
    EXPECT_EQ(cells.CellText(SetupPage::Inputs, 34, 3), "0.500");

    // ComCode above 0xFFFF.
    cells.WriteValue(SetupPage::Inputs, 1, 1, 0x1FFFF);
    EXPECT_EQ(cells.CellText(SetupPage::Inputs, 1, 1), "FFFF");
    // A type picked keeps the upper bits.
    cells.WriteCombo(SetupPage::Inputs, 33, 2, 2);
    EXPECT_EQ(Word(33), 0x0001);
    EXPECT_EQ(cells.CellText(SetupPage::Inputs, 33, 2), "Analogue");

    // Tufo: the word column holds at most 3.
    vlm::CloseSession(model.Session);
    New(logger::Tufo);
    // A new Tufo setup has no inputs, so row 1 has to be made first.
    Append(item::Input, "Net 1");
    EXPECT_EQ(cells.EditorFor(SetupPage::Inputs, 1, 3), CellChoice{CellEditor::Integer});
    cells.WriteValue(SetupPage::Inputs, 1, 3, 5);
    EXPECT_EQ(cells.CellText(SetupPage::Inputs, 1, 3), "3");
    cells.WriteValue(SetupPage::Inputs, 1, 2, 0x1FFFF);
    EXPECT_EQ(cells.CellText(SetupPage::Inputs, 1, 2), "FFFF");
}

TEST_F(SetupCells, RenamedScalarRenamesItsReferencesAndStaysSelected)
{
    New(logger::Zoki);
    Append(item::Scalar, "Beta");
    Append(item::Scalar, "Delta");
    for (const char* name : {"O1", "O2", "O3"})
        Append(item::Output, name, {{SensorRef, {item::Scalar, "Beta"}}});
    // The items were appended straight through the library, so the sorted lists are rebuilt before
    // rows are looked up in them.
    ops.RebuildLists();
    model.Saved = true;
    ASSERT_EQ(model.ScalarList.size(), 2u);
    EXPECT_EQ(model.ScalarList[0].text, "Beta");

    // The row counts within the sorted list, where Beta is first. Zeta sorts after Delta, so the
    // item moves to row 2 and PendingRow carries that 1-based row to keep it selected.
    ASSERT_TRUE(cells.WriteName(SetupPage::Scalars, 1, "Zeta"));
    EXPECT_FALSE(model.Saved);
    EXPECT_EQ(model.ScalarList[0].text, "Delta");
    EXPECT_EQ(model.ScalarList[1].text, "Zeta");
    EXPECT_EQ(model.PendingRow, 2);
    EXPECT_EQ(cells.CellText(SetupPage::Scalars, 2, 0), "Zeta");
    int renamed = 0;
    for (int k = 0; k < vlm::GetItemCount(item::Output, -1); ++k) {
        ASSERT_TRUE(vlm::OpenItem(item::Output, k, -1));
        // ReferenceName reads from the item the cursor is on, so each output is opened first. The
        // comparison adds 1 for a match, and all three outputs must follow the new name.
        renamed += model.ReferenceName(SensorRef) == "Zeta";
        vlm::CloseItem(-1);
    }
    EXPECT_EQ(renamed, 3);
}

TEST_F(SetupCells, OutputNamedLikeAnInputIsRefused)
{
    New(logger::Zoki);
    ops.RebuildLists();
    model.Saved = true;
    const auto before = model.OutputList;
    EXPECT_FALSE(cells.WriteName(SetupPage::Outputs, 1, "Analogue 1"));
    EXPECT_FALSE(model.Saved);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_NE(messages.Texts()[0].find(" is already in use as the name for a source. "),
              std::string::npos);
    EXPECT_EQ(cells.CellText(SetupPage::Outputs, 1, 0), before[0].text);
}

TEST_F(SetupCells, LeavingACellUnchangedClearsSaved)
{
    New(logger::Zoki);
    model.Saved = true;
    // Writing back the text already shown still counts as an edit.
    cells.WriteName(SetupPage::Inputs, 1, cells.CellText(SetupPage::Inputs, 1, 0));
    EXPECT_FALSE(model.Saved);
    model.Saved = true;
    // 0xFC02 is the code input 2 starts with, as codes run from 0xFC00 in steps of two, so this
    // write changes no data either.
    cells.WriteValue(SetupPage::Inputs, 2, 1, 0xFC02);
    EXPECT_FALSE(model.Saved);
    EXPECT_TRUE(cells.AsksBeforeClose());
    model.ReadOnly = true;
    EXPECT_FALSE(cells.AsksBeforeClose());
}

TEST_F(SetupCells, ComboListsByKind)
{
    New(logger::Zoki);
    Append(item::Scalar, "Speed Scale");
    Append(item::FunctionTable, "Alpha Table");
    // A table with an empty name must stay out of the sensor list, which merges tables and scalars
    // in one name order.
    Append(item::FunctionTable, "");
    const auto texts = [&](int kind) {
        std::vector<std::string> t;
        for (const auto& e : cells.FillCombo(kind))
            t.push_back(e.text);
        return t;
    };
    EXPECT_EQ(texts(0).size(), 10u);
    EXPECT_EQ(texts(0)[9], "8x256");
    EXPECT_EQ(texts(2), (std::vector<std::string>{"Alpha Table", "Speed Scale"}));
    EXPECT_EQ(texts(3).back(), "No Record");
    EXPECT_EQ(texts(5).size(), 8u);
    EXPECT_EQ(texts(6), (std::vector<std::string>{"NONE", "AND", "OR"}));
    EXPECT_EQ(texts(7).back(), "ZELK-GPS");
    const auto sources = cells.FillCombo(1);
    EXPECT_TRUE(std::is_sorted(sources.begin(), sources.end(),
                               [](const auto& a, const auto& b) { return a.text < b.text; }));
    // The source list holds the 154 inputs of a new Zoki setup and its 4 fixed outputs.
    EXPECT_EQ(sources.size(), 154u + 4u);
    // A text no entry matches selects nothing ("?" shown).
    EXPECT_EQ(logsetup::SetupCells::SelectComboText(cells.FillCombo(6), "XOR"), -1);
    EXPECT_EQ(logsetup::SetupCells::SelectComboText(cells.FillCombo(6), "OR"), 2);
    model.Saved = true;
    // Index -1, the result of an unmatched text, must write nothing and leave Saved as it was.
    cells.WriteCombo(SetupPage::Inputs, 1, 2, -1);
    EXPECT_TRUE(model.Saved);
}

TEST_F(SetupCells, NotesAreReadAndWritten)
{
    New(logger::Zoki);
    std::string text = "kept";
    // With no notes stored, the call returns false and leaves the caller's string untouched.
    EXPECT_FALSE(cells.LoadNotes(text));
    EXPECT_EQ(text, "kept");
    cells.StoreNotes("Dry run\r\nsecond line");
    EXPECT_TRUE(cells.LoadNotes(text));
    EXPECT_EQ(text, "Dry run\r\nsecond line");
    // The cursor is back on the logger item.
    uint16_t type = 0;
    int32_t index = 0;
    vlm::GetParentTID(type, index, -1);
    EXPECT_EQ(type, logger::Zoki);
}

} // namespace qyr::logsetup::test
