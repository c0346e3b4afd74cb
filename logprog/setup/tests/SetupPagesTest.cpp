// The inputs, scalars, function-table and outputs pages without a window: their texts, which
// cells take an editor, and adding and deleting rows with the in-use refusals.
#include "logprog/setup/tests/SetupFixture.h"

namespace qyr::logsetup::test {

namespace vlm = logmodel::vlm;

// Rows passed to cells and pages count from 1 and columns from 0: on a Sefa, column 1 is ComCode.
// On the inputs page, item index = row - 1.
class SetupPages : public SetupSessionTest
{
protected:
    // Reads the stored word of an input given by its page row, so row 1 is item 0. The start value
    // 0xEEEE matches none of the words expected below, so a read that sets nothing shows up as a
    // mismatch.
    uint16_t Word(int row)
    {
        uint16_t w = 0xEEEE;
        Put(item::Input, row - 1, [&] { vlm::GetU16(value::InputWord, w, -1); });
        return w;
    }
    void SetWord(int row, uint16_t w)
    {
        Put(item::Input, row - 1, [&] { vlm::PutU16(value::InputWord, w, -1); });
    }
    std::string LastBox() const
    {
        const auto texts = messages.Texts();
        return texts.empty() ? std::string() : texts.back();
    }
};

// With the stored code deleted, the cell falls back to a default that depends on the row: FC00 on
// row 1 and FC04 on row 3.
TEST_F(SetupPages, InputCellsShowTheirRowsForm)
{
    New(logger::Sefa);
    EXPECT_EQ(cells.Columns(SetupPage::Inputs),
              (std::vector<std::string>{"Input Name", "ComCode"}));
    Put(item::Input, 0, [] { vlm::DeleteValue(value::CommandCode, -1); });
    EXPECT_EQ(cells.InputCellText(1, 1), "FC00"); // the row's default code
    Put(item::Input, 2, [] { vlm::DeleteValue(value::CommandCode, -1); });
    EXPECT_EQ(cells.InputCellText(3, 1), "FC04");

    New(logger::Zoki);
    // The cell shows the upper byte as a fraction of 256: 0x80 is 128, and 128 / 256 gives 0.500,
    // where a division by 255 would give 0.502. The 9 in the lower byte must not show.
    SetWord(34, 0x8009); // upper byte 128
    SetWord(85, 0x0035); // three pull-ups
    // Items 8 and 17 are rows 9 and 18. The same flag reads differently by row: a tick on row 9
    // but S/E on row 18, while rows 10 and 19, not set here, give a cross and DIFF.
    Put(item::Input, 8, [] { vlm::PutU8(value::InputFlag, 1, -1); });
    Put(item::Input, 17, [] { vlm::PutU8(value::InputFlag, 1, -1); });
    const struct
    {
        int row, col;
        const char* text;
        CellLook look;
        CellChoice editor;
    } cases[] = {
        {34, 3, "0.500", {}, {CellEditor::Float}},
        {85, 4, "3", {}, {CellEditor::Integer}},
        {85, 3, "Subaru", {}, {CellEditor::Combo, 7}},
        {9, 4, "1", {CellMark::Tick}, {}},
        {10, 4, "0", {CellMark::Cross}, {}},
        {18, 4, "S/E", {CellMark::None, true}, {}},
        {19, 4, "DIFF", {}, {}},
        {33, 4, "No Dist", {}, {}},
        {2, 4, "-", {}, {}},
        {2, 3, "-", {}, {}},
        {41, 3, "9780", {}, {CellEditor::Hex}},
        {41, 2, "CAN p1", {}, {CellEditor::Combo, 5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cells.InputCellText(c.row, c.col), c.text) << c.row << "," << c.col;
        EXPECT_EQ(cells.LookOf(SetupPage::Inputs, c.row, c.col), c.look) << c.row << "," << c.col;
        EXPECT_EQ(cells.EditorFor(SetupPage::Inputs, c.row, c.col), c.editor)
            << c.row << "," << c.col;
    }
    // The fractions take no typed key; the pull-up number does.
    EXPECT_FALSE(cells.TakesTypedKey(SetupPage::Inputs, 34, 3));
    EXPECT_TRUE(cells.TakesTypedKey(SetupPage::Inputs, 85, 4));

    // A double click toggles the flag on every row, also where the cell shows "-".
    model.Saved = true;
    // Row 9 had its flag set and turns to a cross; row 10 goes the other way. Saved was made true
    // just before, so that the toggle has something to clear.
    EXPECT_TRUE(cells.ToggleFlag(SetupPage::Inputs, 9, 4));
    EXPECT_EQ(cells.LookOf(SetupPage::Inputs, 9, 4).mark, CellMark::Cross);
    EXPECT_FALSE(model.Saved);
    EXPECT_TRUE(cells.ToggleFlag(SetupPage::Inputs, 10, 4));
    EXPECT_EQ(cells.LookOf(SetupPage::Inputs, 10, 4).mark, CellMark::Tick);
    EXPECT_TRUE(cells.ToggleFlag(SetupPage::Inputs, 2, 4));
    uint8_t flag = 0;
    Put(item::Input, 1, [&] { vlm::GetU8(value::InputFlag, flag, -1); });
    EXPECT_EQ(flag, 1);
    EXPECT_FALSE(cells.ToggleFlag(SetupPage::Inputs, 2, 3)); // not the pull-up column
}

// The sign column has no editor and takes no keys; it is changed by toggling. The function table
// is appended with a name only, which is why its minimum reads ERROR.
TEST_F(SetupPages, ScalarSignAndFunctionEditCells)
{
    New(logger::Zoki);
    Scalar("Temp");
    Append(item::FunctionTable, "Curve");
    Relist();
    EXPECT_EQ(cells.EditorFor(SetupPage::Scalars, 1, 6), CellChoice{}); // "Sign": no editor
    EXPECT_FALSE(cells.TakesTypedKey(SetupPage::Scalars, 1, 6));
    EXPECT_EQ(cells.LookOf(SetupPage::Scalars, 1, 6).mark, CellMark::Cross);
    EXPECT_TRUE(cells.ToggleFlag(SetupPage::Scalars, 1, 6));
    EXPECT_EQ(cells.LookOf(SetupPage::Scalars, 1, 6).mark, CellMark::Tick);
    EXPECT_EQ(cells.FunctionCellText(1, 4), "(...)");
    EXPECT_TRUE(cells.LookOf(SetupPage::Functions, 1, 4).button);
    EXPECT_EQ(cells.FunctionCellText(1, 2), "ERROR"); // no minimum
}

// The output's sensor reference names an equation, so column 1 shows that equation with the source
// put in for the input token: Speed 1, times, 2.0 becomes "Speed 1 * 2". Column 2 keeps the
// equation's name.
TEST_F(SetupPages, MathsOutputShowsItsEquation)
{
    New(logger::Zoki);
    Append(item::Equation, "Double");
    Put(item::Equation, 0, [] {
        // A failed ASSERT inside a lambda leaves only the lambda, not the test; the checks on the
        // cell texts still run after it.
        ASSERT_TRUE(vlm::InsertItemBlocks(item::Token, 3, -1));
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(vlm::OpenItem(item::Token, k, -1));
            if (k < 2)
                vlm::PutU16(1055, k == 0 ? 0 : 3, -1); // input, times
            else
                vlm::PutF64(1056, 2.0, -1);
            vlm::CloseItem(-1);
        }
    });
    Append(item::Output, "Speed x2",
           {{SensorRef, item::Equation, "Double"}, {SourceRef, item::Input, "Speed 1"}});
    Output("Plain", "Speed 2", "", NoRecord, item::Input);
    Relist();
    const int maths = 1 + [&] {
        for (size_t k = 0; k < model.OutputList.size(); ++k)
            if (model.OutputList[k].text == "Speed x2")
                return int(k);
        return -1;
    }();
    EXPECT_EQ(cells.OutputCellText(maths, 1), "Speed 1 * 2");
    EXPECT_EQ(cells.OutputCellText(maths, 2), "Double");
    EXPECT_EQ(cells.OutputCellText(maths, 3), "No Record");
    // The equation text is not one of the sources the combo offers, so no entry is selected.
    EXPECT_EQ(
        logsetup::SetupCells::SelectComboText(cells.FillCombo(1), cells.OutputCellText(maths, 1)),
        -1);
    int plain = 0;
    for (size_t k = 0; k < model.OutputList.size(); ++k)
        if (model.OutputList[k].text == "Plain")
            plain = int(k) + 1;
    EXPECT_EQ(cells.OutputCellText(plain, 1), "Speed 2");
    EXPECT_EQ(cells.OutputCellText(plain, 2), "?");
}

TEST_F(SetupPages, OutputSourceAndSensorCombosReplaceTheirReference)
{
    New(logger::Zoki);
    Scalar("Temp");
    Scalar("Press", 1);
    // out is the item's index in the session, while row is its place in the output list. The two
    // need not agree, so each is kept for its own use.
    const int out = Output("Oil", "Analogue 1", "Temp", NoRecord, item::Input);
    Relist();
    const int row = 1 + int(std::find_if(model.OutputList.begin(), model.OutputList.end(),
                                         [](const RowEntry& e) { return e.text == "Oil"; }) -
                            model.OutputList.begin());
    const auto sensors = cells.FillCombo(2);
    cells.WriteCombo(SetupPage::Outputs, row, 2,
                     logsetup::SetupCells::SelectComboText(sensors, "Press"), sensors);
    const auto sources = cells.FillCombo(1);
    model.Saved = true;
    cells.WriteCombo(SetupPage::Outputs, row, 1,
                     logsetup::SetupCells::SelectComboText(sources, "Analogue 2"), sources);
    EXPECT_FALSE(model.Saved);
    EXPECT_EQ(cells.OutputCellText(row, 1), "Analogue 2");
    EXPECT_EQ(cells.OutputCellText(row, 2), "Press");
    Put(item::Output, out, [&] {
        EXPECT_EQ(vlm::GetItemCount(item::Reference, -1), 2); // replaced, not added
        EXPECT_EQ(model.ReferenceType(SourceRef), item::Input);
        EXPECT_EQ(model.ReferenceType(SensorRef), item::Scalar);
    });
}

// Add returns the new row counted from 1, which equals the list's size because the row is put at
// the end. Each page brings its own defaults, and a page that cannot add returns -1.
TEST_F(SetupPages, AddGivesEachPageItsDefaults)
{
    New(logger::Zoki);
    Relist();
    model.Saved = true;
    const int scalarRow = pages.Add(SetupPage::Scalars);
    EXPECT_EQ(scalarRow, int(model.ScalarList.size()));
    const int index = model.ScalarList.back().object;
    // Each start value differs from the expected default, for instance offset -1 against 0.0, so a
    // value that was not written fails its check.
    double multiplier = 0, offset = -1, minimum = -1, maximum = 0;
    uint8_t resolution = 9;
    Put(item::Scalar, index, [&] {
        EXPECT_TRUE(vlm::GetU8(value::Resolution, resolution, -1));
        vlm::GetF64(value::Multiplier, multiplier, -1);
        vlm::GetF64(value::Offset, offset, -1);
        vlm::GetF64(value::Minimum, minimum, -1);
        vlm::GetF64(value::Maximum, maximum, -1);
        std::string name;
        EXPECT_FALSE(vlm::GetText(value::Name, name, -1));
    });
    EXPECT_EQ(resolution, 0);
    EXPECT_EQ(multiplier, 1.0);
    EXPECT_EQ(offset, 0.0);
    EXPECT_EQ(minimum, 0.0);
    EXPECT_EQ(maximum, 65535.0);
    EXPECT_FALSE(model.Saved); // mend: an added row is an unsaved change

    // Listed last until named, then sorted among the others.
    Scalar("Zeta");
    Scalar("Beta");
    Relist();
    const int unnamed = pages.Add(SetupPage::Scalars);
    // One unnamed row from the first Add, then Zeta, Beta and this one make 4.
    EXPECT_EQ(unnamed, 4);
    EXPECT_EQ(model.ScalarList.back().text, "");
    EXPECT_TRUE(cells.WriteName(SetupPage::Scalars, unnamed, "Alpha"));
    EXPECT_EQ(model.ScalarList.front().text, ""); // the first, still unnamed, sorts first
    EXPECT_EQ(model.ScalarList[1].text, "Alpha");
    // Naming sorts the list to empty, Alpha, Beta, Zeta. Alpha moves from row 4 to row 2, and
    // PendingRow tells where it went.
    EXPECT_EQ(model.PendingRow, 2);

    const int functionRow = pages.Add(SetupPage::Functions);
    EXPECT_EQ(cells.FunctionCellText(functionRow, 1), "16 bit");
    EXPECT_EQ(cells.FunctionCellText(functionRow, 3), "65535");
    const int inputs = vlm::GetItemCount(item::Input, -1);
    EXPECT_EQ(pages.Add(SetupPage::Inputs), inputs + 1);
    const int outputRow = pages.Add(SetupPage::Outputs);
    EXPECT_EQ(outputRow, int(model.OutputList.size()));
    uint16_t flag = 0;
    Put(item::Output, model.OutputList.back().object,
        [&] { vlm::GetU16(value::ChannelFlag, flag, -1); });
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(pages.Add(SetupPage::Bitmask), 1);
    EXPECT_EQ(pages.Add(SetupPage::Lights), -1); // lights are never added by hand
}

// References run from A to B and Temp, from B to Analogue 1 and Curve, and from C to B. These
// three outputs are unrecorded, which shows that a reference blocks deletion even without a
// recording rate.
TEST_F(SetupPages, DeleteRefusesWhatIsInUse)
{
    New(logger::Zoki);
    Scalar("Temp");
    Append(item::FunctionTable, "Curve");
    Output("A", "B", "Temp", NoRecord);
    Output("B", "Analogue 1", "Curve", NoRecord, item::Input);
    Output("C", "B", "", NoRecord);
    Relist();
    const auto rowOf = [](const RowList& list, const std::string& name) {
        for (size_t k = 0; k < list.size(); ++k)
            if (list[k].text == name)
                return int(k) + 1;
        return -1;
    };
    const struct
    {
        SetupPage page;
        int row;
        const char* box;
    } refusals[] = {
        {SetupPage::Scalars, rowOf(model.ScalarList, "Temp"),
         "This sensor is currently in use and cannot be deleted"},
        {SetupPage::Functions, rowOf(model.FunctionList, "Curve"),
         "This function table is currently in use and cannot be deleted"},
        {SetupPage::Inputs, 1, "This Input is currently in use and cannot be deleted"},
        {SetupPage::Outputs, rowOf(model.OutputList, "B"),
         "This output is required by the following outputs: A, C. It cannot be deleted unless "
         "these references are changed."},
    };
    // The rows in refusals were taken before this output exists. They stay right because D sorts
    // after B; a name sorting before B would shift its row.
    Output("D", "Analogue 1", "", NoRecord, item::Input);
    Relist();
    for (const auto& r : refusals) {
        const int before = cells.ItemCount(r.page);
        model.Saved = true;
        EXPECT_FALSE(pages.Delete(r.page, r.row)) << r.box;
        EXPECT_EQ(LastBox(), r.box);
        EXPECT_EQ(messages.Boxes().back().icon, os::MsgIcon::Error);
        EXPECT_EQ(cells.ItemCount(r.page), before);
        EXPECT_TRUE(model.Saved);
    }
    // Unreferenced rows go; the output list is rebuilt.
    const int outputs = cells.ItemCount(SetupPage::Outputs);
    // Nothing refers to A, so it can go. Its deletion also frees Temp, which was refused above, so
    // it has to come before the scalar deletion below.
    EXPECT_TRUE(pages.Delete(SetupPage::Outputs, rowOf(model.OutputList, "A")));
    EXPECT_FALSE(model.Saved);
    EXPECT_EQ(cells.ItemCount(SetupPage::Outputs), outputs - 1);
    EXPECT_EQ(rowOf(model.OutputList, "A"), -1);
    EXPECT_TRUE(pages.Delete(SetupPage::Scalars, rowOf(model.ScalarList, "Temp")));
    EXPECT_TRUE(model.ScalarList.empty());
}

// An empty source name must not count as a use of an unnamed item: both outputs refer to an empty
// name, and yet the unnamed input and the unnamed output are deleted without a box.
TEST_F(SetupPages, UnnamedItemsAreDeletable)
{
    New(logger::Zoki);
    // Input 1 loses its name; outputs refer to unnamed sources.
    Put(item::Input, 0, [] { vlm::DeleteValue(value::Name, -1); });
    Append(item::Output, "", {{SourceRef, item::Input, ""}});
    Append(item::Output, "E", {{SourceRef, item::Output, ""}});
    Relist();
    const int inputs = cells.ItemCount(SetupPage::Inputs);
    EXPECT_TRUE(pages.Delete(SetupPage::Inputs, 1));
    EXPECT_EQ(cells.ItemCount(SetupPage::Inputs), inputs - 1);
    const int outputs = cells.ItemCount(SetupPage::Outputs);
    EXPECT_EQ(model.OutputList.front().text, ""); // the unnamed output sorts first
    EXPECT_TRUE(pages.Delete(SetupPage::Outputs, 1));
    EXPECT_EQ(cells.ItemCount(SetupPage::Outputs), outputs - 1);
    EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(SetupPages, DeletedOutputLeavesItsGroups)
{
    New(logger::Zoki);
    Output("A", "Analogue 1", "", NoRecord, item::Input);
    Append(item::Token, "Engine");
    // The group is a Token item holding one Token per member, and a member is known by its
    // output's name. Deleting the output must take out its own name and leave the other.
    Put(item::Token, 0, [] {
        ASSERT_TRUE(vlm::InsertItemBlocks(item::Token, 2, -1));
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(vlm::OpenItem(item::Token, k, -1));
            vlm::PutText(value::Name, k == 0 ? "A" : "Logger Status", -1);
            vlm::CloseItem(-1);
        }
    });
    Relist();
    int row = 0;
    for (size_t k = 0; k < model.OutputList.size(); ++k)
        if (model.OutputList[k].text == "A")
            row = int(k) + 1;
    ASSERT_TRUE(pages.Delete(SetupPage::Outputs, row));
    Put(item::Token, 0, [] {
        ASSERT_EQ(vlm::GetItemCount(item::Token, -1), 1);
        std::string member;
        ASSERT_TRUE(vlm::OpenItem(item::Token, 0, -1));
        vlm::GetText(value::Name, member, -1);
        vlm::CloseItem(-1);
        EXPECT_EQ(member, "Logger Status");
    });
}

TEST_F(SetupPages, ZokiSEditsTheRowsItShows)
{
    New(logger::ZokiS); // an empty session: its logger item is made here
    // Put expects the session to stand inside the logger item, so the item is left open here for
    // the calls below.
    ASSERT_TRUE(vlm::GotoRoot(-1));
    ASSERT_TRUE(vlm::InsertItemBlocks(logger::ZokiS, 1, -1));
    ASSERT_TRUE(vlm::OpenItem(logger::ZokiS, 0, -1));
    ASSERT_TRUE(vlm::InsertItemBlocks(item::Input, 130, -1));
    // Rows 104 to 123 get 0x0005, rows 39 to 103 get 0x1230 and the rest 0x0001, so a write that
    // strays into a neighbouring range changes a known word.
    for (int row = 1; row <= 130; ++row)
        SetWord(row, row >= 104 && row <= 123 ? 0x0005 : row >= 39 && row <= 103 ? 0x1230 : 0x0001);
    Put(item::Input, 49, [] { vlm::PutU16(1137, 0x0456, -1); });

    // Row 104: protocol, written on the twenty rows 104..123 and nowhere else.
    EXPECT_EQ(cells.EditorFor(SetupPage::Inputs, 104, 3), (CellChoice{CellEditor::Combo, 7}));
    // Choice 2 goes into the bits from 11 up: 2 << 11 is 0x1000, and with the low bits kept the
    // word becomes 0x1005.
    cells.WriteCombo(SetupPage::Inputs, 104, 3, 2);
    for (int row : {104, 110, 123})
        EXPECT_EQ(Word(row), (2 << 11) | 0x0005) << row;
    for (int row : {85, 103})
        EXPECT_EQ(Word(row), 0x1230) << row;
    EXPECT_EQ(Word(124), 0x0001);
    EXPECT_EQ(cells.InputCellText(104, 3), "Motec 1200");
    // Pull-ups on the same rows.
    EXPECT_EQ(cells.EditorFor(SetupPage::Inputs, 110, 4), CellChoice{CellEditor::Integer});
    EXPECT_EQ(cells.EditorFor(SetupPage::Inputs, 85, 4), CellChoice{});
    // Written on row 110 and read back on row 123, since the pull-up number is common to the
    // twenty rows.
    cells.WriteValue(SetupPage::Inputs, 110, 4, 7);
    EXPECT_EQ(cells.InputCellText(123, 4), "7");
    // CAN rows 39..103: the address where there is one, else the word; only that input.
    EXPECT_EQ(cells.InputCellText(50, 3), "0456");
    EXPECT_EQ(cells.InputCellText(85, 3), "1230");
    cells.WriteValue(SetupPage::Inputs, 50, 3, 0x0789);
    EXPECT_EQ(cells.InputCellText(50, 3), "0789");
    // Row 39 has no address, so the word itself is written. Its lowest four bits do not take the
    // typed digit: 0xABCD is stored as 0xABC0.
    cells.WriteValue(SetupPage::Inputs, 39, 3, 0xABCD);
    EXPECT_EQ(Word(39), 0xABC0);
    EXPECT_EQ(Word(40), 0x1230);
    EXPECT_EQ(cells.InputCellText(20, 3), "-");
}

} // namespace qyr::logsetup::test
