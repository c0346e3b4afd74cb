/*
 * Maps a cell of the setup grids, given by page, row and column, to a value in the logger session,
 * and turns it into text, an editor choice, limits or a write. The session has one cursor, which
 * the methods expect to find on the logger item: ItemAt steps into an item and back out, while
 * jumps along a reference or to the root are bracketed by a bookmark. Rows count from 1 below the
 * header, and ItemIndex translates them to item indexes. An edit runs from EditorFor through
 * FillCombo or LimitsFor to WriteName, WriteValue or WriteCombo. Lights, groups and rates are
 * handed to their own helpers on the same model.
 */
#include "logprog/setup/SetupCells.h"

#include "logprog/setup/SetupGroups.h"
#include "logprog/setup/SetupLights.h"
#include "logprog/setup/SetupOperations.h"
#include "logprog/setup/SetupSettings.h"

#include "logprog/model/Vorn99Procs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qyr::logsetup {

namespace vlm = logmodel::vlm;

namespace {

// Both notes values can hold the text: LoadNotes tries this one first, StoreNotes writes the long
// one and removes this one.
constexpr uint16_t NotesText = 1007;
constexpr uint16_t NotesLongText = 1135;
constexpr uint16_t IntegratorLow = 1087;
constexpr uint16_t IntegratorHigh = 1088;
constexpr uint16_t Constant = 1056;
constexpr uint16_t TokenCode = 1055;
constexpr uint16_t CanAddress = 1137;

// Six significant digits, so 0.1234567 shows as 0.123457 and 1234567 as 1.23457e+06. The stored
// double keeps its full precision; the rounding is in the text.
std::string General(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// Reads or writes values of one item below the logger item, closing back to it.
class ItemAt
{
public:
    // A negative index, as ItemIndex returns for a row without an item, fails here before the
    // session is touched, so the cursor stays where it was.
    ItemAt(uint16_t type, int index, SessionHandle h)
        : h_(h), open_(index >= 0 && vlm::OpenItem(type, index, h))
    {}
    // Closing after a failed open would step out of the enclosing item instead. Nested guards
    // close in reverse order of opening, which is what the cursor needs.
    ~ItemAt()
    {
        if (open_)
            vlm::CloseItem(h_);
    }
    // A copy would close the same item twice and leave the cursor one level too high.
    ItemAt(const ItemAt&) = delete;
    ItemAt& operator=(const ItemAt&) = delete;
    explicit operator bool() const { return open_; }

private:
    SessionHandle h_;
    bool open_;
};

} // namespace

std::string ProtocolText(int code)
{
    static const char* const names[] = {"Subaru",   "ZELK",      "Motec 1200", "Motec 9600",
                                        "Qyr/ZELK", "Qyr/Stack", "ZELK-GPS"};
    // The code comes from five bits of an input word and can reach 31, while seven names exist: 7
    // and above give an empty text.
    return code >= 0 && code < int(std::size(names)) ? names[code] : std::string();
}

bool SetupCells::Tufo() const
{
    return model_.LoggerType() == logger::Tufo;
}

// Lights and Log share one item type and differ in the index ItemIndex gives them. The result 0
// marks a page without grid items, which ItemCount and WriteName test for.
uint16_t SetupCells::ItemType(SetupPage page) const
{
    switch (page) {
    case SetupPage::Inputs:
        return item::Input;
    case SetupPage::Scalars:
        return item::Scalar;
    case SetupPage::Functions:
        return item::FunctionTable;
    case SetupPage::Bitmask:
        return item::Bitmask;
    case SetupPage::Integrators:
        return item::Integrator;
    case SetupPage::Outputs:
        return item::Output;
    case SetupPage::Lights:
    case SetupPage::Log:
        return item::Light;
    default:
        return 0;
    }
}

// Pages shown through a row list, whose order can differ from the item order in the session. For
// the others the result is null, and ItemIndex computes the index from the row.
RowList* SetupCells::List(SetupPage page)
{
    switch (page) {
    case SetupPage::Scalars:
        return &model_.ScalarList;
    case SetupPage::Functions:
        return &model_.FunctionList;
    case SetupPage::Bitmask:
        return &model_.BitmaskList;
    case SetupPage::Integrators:
        return &model_.IntegratorList;
    case SetupPage::Outputs:
        return &model_.OutputList;
    default:
        return nullptr;
    }
}

// Translates a grid row to a zero-based item index. For inputs, lights and log the result is plain
// arithmetic and doesn't prove that the item exists; opening it decides that.
int SetupCells::ItemIndex(SetupPage page, int row) const
{
    if (row < 1)
        return -1;
    switch (page) {
    case SetupPage::Inputs:
    case SetupPage::Lights:
        return row - 1;
    case SetupPage::Log:
        // The log grid starts further down the same lights: its row 1 is light index 5.
        return row + 4;
    default: {
        // The const_cast lets this const method share List; the list is only read. Row 3 takes the
        // object of list entry 2, and a row past the end gives -1.
        const RowList* list = const_cast<SetupCells*>(this)->List(page);
        return list && row <= int(list->size()) ? (*list)[size_t(row - 1)].object : -1;
    }
    }
}

int SetupCells::ItemCount(SetupPage page)
{
    const uint16_t type = ItemType(page);
    if (page == SetupPage::Outputs) // the rows the group filter lets through
        return int(model_.OutputList.size());
    return type == 0 || page == SetupPage::Lights || page == SetupPage::Log
               ? 0
               : vlm::GetItemCount(type, model_.H());
}

// The header texts double as keys: CellText, EditorFor, LimitsFor, WriteInput and WriteCombo
// compare them, so rewording one here changes what its cells do. The order of the input columns
// has to match the tables in InputColumnAt.
std::vector<std::string> SetupCells::Columns(SetupPage page) const
{
    const uint16_t type = model_.LoggerType();
    const bool simple = type == logger::Sefa || type == logger::Yabe || type == logger::Wiko ||
                        type == logger::Benchlog;
    switch (page) {
    case SetupPage::Inputs:
        if (simple)
            return {"Input Name", "ComCode"};
        if (type == logger::ZokiL2)
            return {"Input Name", "ComCode", "Type", "ID Code"};
        if (type == logger::Tufo)
            return {"Input Name", "Type", "ID Code", "Word"};
        return {"Input Name", "ComCode", "Type", "ID Code", "Pull Ups"};
    case SetupPage::Scalars:
        if (simple)
            return {"Name", "Gain", "Multiplier", "Offset", "Min", "Max"};
        // LookOf and ToggleFlag recognise the Sign column by this list having seven entries and by
        // its position 6.
        return {"Name", "Gain", "Multiplier", "Offset", "Min", "Max", "Sign"};
    case SetupPage::Functions:
        return {"Name", "Gain", "Min", "Max", "Edit"};
    case SetupPage::Bitmask:
        return {"Name", "Bitmask", "Multiplier", "Offset", "Min", "Max"};
    case SetupPage::Integrators:
        return {"Name", "Gain", "Multiplier", "Min", "Max"};
    case SetupPage::Outputs:
        if (type == logger::Tufo)
            return {"Name", "Input", "Sensor"};
        return {"Name", "Input", "Sensor", "Rec Rate"};
    case SetupPage::Lights:
    case SetupPage::Log: {
        std::vector<std::string> columns;
        for (int c = 0; c < int(LightColumnWidths.size()); ++c)
            columns.push_back(page == SetupPage::Lights ? LightHeader(c) : LogHeader(c));
        return columns;
    }
    default:
        return {};
    }
}

SetupCells::InputColumn SetupCells::InputColumnAt(int col) const
{
    const uint16_t type = model_.LoggerType();
    static constexpr InputColumn simple[] = {InputColumn::Name, InputColumn::ComCode};
    static constexpr InputColumn zokiL2[] = {InputColumn::Name, InputColumn::ComCode,
                                             InputColumn::Type, InputColumn::IdCode};
    static constexpr InputColumn tufo[] = {InputColumn::Name, InputColumn::Type,
                                           InputColumn::IdCode, InputColumn::Word};
    static constexpr InputColumn other[] = {InputColumn::Name, InputColumn::ComCode,
                                            InputColumn::Type, InputColumn::IdCode,
                                            InputColumn::PullUps};
    // A generic lambda, because the tables are arrays of different lengths and std::size must see
    // the array itself. A column outside the table becomes None, which shows nothing.
    const auto pick = [col](const auto& columns) {
        return col >= 0 && col < int(std::size(columns)) ? columns[col] : InputColumn::None;
    };
    if (type == logger::Sefa || type == logger::Yabe || type == logger::Wiko ||
        type == logger::Benchlog)
        return pick(simple);
    if (type == logger::ZokiL2)
        return pick(zokiL2);
    if (type == logger::Tufo)
        return pick(tufo);
    return pick(other);
}

// False covers both an input that doesn't open and one without a word. Callers that go on
// regardless set word to 0 beforehand. The input is closed again on return, so the cursor is back
// on the logger item.
bool SetupCells::InputWordOf(int row, uint16_t& word)
{
    const ItemAt input(item::Input, row - 1, model_.H());
    return input && vlm::GetU16(value::InputWord, word, model_.H());
}

void SetupCells::SetInputWord(int row, uint16_t word)
{
    const ItemAt input(item::Input, row - 1, model_.H());
    if (input)
        vlm::PutU16(value::InputWord, word, model_.H());
}

bool SetupCells::ZokiS() const
{
    return model_.LoggerType() == logger::ZokiS;
}

// Zoki S edits the rows it shows: its CAN addresses on rows 39..103 and its serial inputs on
// rows 104..123, so an edit never lands on a row other than the one shown.
bool SetupCells::CanRow(int row) const
{
    // Here the CAN range also covers the rows that SerialRow accepts, so code that tells the kinds
    // apart has to ask CanRow before SerialRow, as EditorFor does.
    if (model_.LoggerItemType() == logger::ZokiL2)
        return row >= 1 && row <= 139;
    if (ZokiS())
        return row >= 39 && row <= 103;
    // The gap, rows 80 to 99, holds the twenty serial inputs counted from FirstSerialRow.
    return (row >= 40 && row <= 79) || (row >= 100 && row <= 139);
}

int SetupCells::FirstSerialRow() const
{
    return ZokiS() ? 104 : 80;
}

bool SetupCells::SerialRow(int row) const
{
    return row >= FirstSerialRow() && row < FirstSerialRow() + 20;
}

// Rows 33 to 38 lie just below the CAN rows of the other loggers. Zoki L2 is left out because its
// CAN range starts at row 1 and would overlap them.
bool SetupCells::FractionRow(int row) const
{
    return row >= 33 && row <= 38 && model_.LoggerItemType() != logger::ZokiL2;
}

bool SetupCells::HasCanAddress(int row)
{
    const ItemAt input(item::Input, row - 1, model_.H());
    uint16_t address = 0;
    // What counts is whether the value exists; the address read is dropped.
    return input && vlm::GetU16(CanAddress, address, model_.H());
}

bool SetupCells::IsCanInput(int row)
{
    uint16_t word = 0;
    // Source types 0 and 1 are the CAN ones. An input without a word is not a CAN input.
    return InputWordOf(row, word) && SourceTypeOf(word) <= 1;
}

int SetupCells::LightNumber(SetupPage page, int row)
{
    return page == SetupPage::Log ? row + FirstLogLight - 1 : row;
}

std::string SetupCells::CellText(SetupPage page, int row, int col)
{
    // The light pages leave before the item is opened below: their helpers get the model and the
    // row and do their own lookup.
    if (page == SetupPage::Lights)
        return LightCellText(model_, row, col);
    if (page == SetupPage::Log)
        return LogCellText(model_, row, col);
    const SessionHandle h = model_.H();
    // Stays open until the function returns. InputText, OutputText and EquationText rely on it:
    // they read at the cursor without opening the item themselves.
    const ItemAt it(ItemType(page), ItemIndex(page, row), h);
    if (!it)
        return {};
    std::string name;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    double f = 0;
    if (col == 0) {
        vlm::GetText(value::Name, name, h);
        return name;
    }
    switch (page) {
    case SetupPage::Inputs:
        return InputText(row, InputColumnAt(col));
    case SetupPage::Scalars:
    case SetupPage::Functions:
    case SetupPage::Bitmask:
    case SetupPage::Integrators: {
        // Columns are told apart by header text, since the same position means different things on
        // these four pages. col has to lie within Columns(page).
        const std::string column = Columns(page)[size_t(col)];
        if (column == "Gain")
            return vlm::GetU8(value::Resolution, u8, h) ? ResolutionText(u8) : "ERROR";
        if (column == "Bitmask")
            return vlm::GetU16(value::Mask, u16, h) ? std::to_string(u16) : "ERROR";
        if (column == "Edit")
            return "(...)";
        if (column == "Sign")
            return vlm::GetU8(value::Signed, u8, h) && u8 ? "1" : "0";
        // Column Max is the remaining case. An id of 0 stands for the integrator's multiplier,
        // which is not a value of the integrator itself.
        const uint16_t id =
            column == "Multiplier" ? (page == SetupPage::Integrators ? 0 : value::Multiplier)
            : column == "Offset"   ? value::Offset
            : column == "Min" ? (page == SetupPage::Integrators ? IntegratorLow : value::Minimum)
                              : (page == SetupPage::Integrators ? IntegratorHigh : value::Maximum);
        if (id == 0) { // the integrator's multiplier is its constant token
            // Token index 4 is the fifth token below the integrator. This guard closes before the
            // outer one, so the cursor climbs back level by level.
            const ItemAt token(item::Token, 4, h);
            return token && vlm::GetF64(Constant, f, h) ? General(f) : "ERROR";
        }
        if (vlm::GetF64(id, f, h))
            return General(f);
        // A missing gain factor or offset is reported as ERROR, and so is a missing limit of a
        // function table. On the other pages a missing Min or Max is left blank.
        return column == "Multiplier" || column == "Offset" || page == SetupPage::Functions
                   ? "ERROR"
                   : "";
    }
    case SetupPage::Outputs:
        return OutputText(col);
    default:
        return {};
    }
}

// Expects the cursor on the input of this row, as CellText leaves it. The row is still needed
// because the meaning of the word depends on it.
std::string SetupCells::InputText(int row, InputColumn column)
{
    const SessionHandle h = model_.H();
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    switch (column) {
    case InputColumn::None:
    case InputColumn::Name:
        return {};
    case InputColumn::ComCode:
        // Without a stored code the cell shows the row's default; nothing is written by showing
        // it.
        return logmodel::WordToHex(
            vlm::GetU16(value::CommandCode, u16, h) ? u16 : DefaultCommandCode(row));
    case InputColumn::Type:
        // Tufo keeps the source type in a byte of its own, the other loggers inside the input
        // word.
        if (Tufo())
            return vlm::GetU8(value::TufoSourceType, u8, h) ? model_.SourceTypeText(u8) : "";
        return vlm::GetU16(value::InputWord, u16, h) ? model_.SourceTypeText(SourceTypeOf(u16))
                                                     : "";
    case InputColumn::Word:
        return vlm::GetU8(value::SlotMask, u8, h) ? std::to_string(u8) : "";
    default:
        break;
    }
    // From here on the column is Pull Ups or ID Code. The flag has keeps a missing word apart from
    // a word of 0.
    const bool has = vlm::GetU16(value::InputWord, u16, h);
    const bool numbered = (model_.LoggerItemType() == logger::Zoki || ZokiS()) && SerialRow(row);
    if (column == InputColumn::PullUps) {
        // Bits 4 to 10 of a serial word are the pull-up number and bits 11 to 15 the protocol:
        // 0x0A50 gives 37 here and protocol 1, "ZELK", under ID Code.
        if (numbered)
            return std::to_string(has ? (u16 >> 4) & 127 : 0);
        // Other rows show the input flag in the form their row gives it.
        const bool flag = vlm::GetU8(value::InputFlag, u8, h) && u8 == 1;
        // LookOf compares these exact texts to choose tick, cross or red, so the two have to
        // change together.
        if (row >= 9 && row <= 16)
            return flag ? "1" : "0";
        if (row >= 17 && row <= 24)
            return flag ? "S/E" : "DIFF";
        if (row >= 33 && row <= 38)
            return flag ? "Dist" : "No Dist";
        return "-";
    }
    // ID Code
    if (Tufo())
        return has ? logmodel::WordToHex(u16) : "";
    // The low four bits are not part of the identifier and are masked off: 0x1235 shows as 1230
    // hex. WriteInput keeps them when a new identifier is stored.
    const uint16_t w = u16 & 0xFFF0;
    const uint16_t itemType = model_.LoggerItemType();
    // Loggers other than Zoki and Zoki S show the masked word on every row; the distinctions by
    // row below don't apply to them.
    if (itemType != logger::Zoki && !ZokiS())
        return has ? logmodel::WordToHex(w) : "";
    if (FractionRow(row)) {
        if (!has)
            return {};
        char text[16];
        // The upper byte counts 256ths: a word of 0x4010 has 64 there and shows as "0.250".
        std::snprintf(text, sizeof text, "%.3f", (w >> 8) / 256.0);
        return text;
    }
    if (SerialRow(row))
        return has ? ProtocolText(w >> 11) : "";
    if (ZokiS() && CanRow(row)) {
        // The separate address wins over the word. WriteInput makes the same choice through
        // HasCanAddress, so an edit lands on the value shown.
        if (vlm::GetU16(CanAddress, u16, h))
            return logmodel::WordToHex(u16);
        return has ? logmodel::WordToHex(w) : "";
    }
    if (!has)
        return {};
    return CanRow(row) ? logmodel::WordToHex(w) : "-";
}

std::string SetupCells::EquationText()
{
    // The cursor stands on the output; its sensor is the equation.
    const SessionHandle h = model_.H();
    // The cursor leaves the output to follow the reference, and the guard in CellText will later
    // close whatever item it stands on. The bookmark brings it back to the output first. Without a
    // bookmark the jump isn't attempted.
    int32_t here = -1;
    if (!vlm::AddBookMark(here, h))
        return {};
    std::string text;
    if (vlm::GotoReference(SensorRef, h)) {
        const int tokens = vlm::GetItemCount(item::Token, h);
        for (int k = 0; k < tokens; ++k) {
            if (!vlm::OpenItem(item::Token, k, h))
                continue;
            uint16_t code = 0;
            double constant = 0;
            // A token holds either a code or a constant; one with neither adds nothing to the
            // text.
            if (vlm::GetU16(TokenCode, code, h))
                text += logmodel::MathsTokenText(code, true);
            else if (vlm::GetF64(Constant, constant, h))
                text += General(constant);
            // Closing returns to the equation, below which the next token index is counted.
            vlm::CloseItem(h);
        }
    }
    // Also reached when the reference couldn't be followed; the text is then empty. The jump has
    // to come before the bookmark is removed.
    vlm::GotoBookMark(here);
    vlm::RemoveBookMark(here);
    // The k-th input token stands for the output's own reference k.
    std::string shown;
    int input = 0;
    // Names are filled in after the return, because the references belong to the output. With
    // references 1 and 2 named A and B, "&+&" becomes "A +B ".
    for (char c : text) {
        if (c == '&')
            shown += model_.ReferenceName(++input) + " ";
        else
            shown += c;
    }
    return shown;
}

std::string SetupCells::OutputText(int col)
{
    uint8_t rate = 0;
    switch (col) {
    case 1:
        // An output computed by an equation shows the equation with its input names in place of a
        // single source.
        if (model_.ReferenceType(SensorRef) == item::Equation)
            return EquationText();
        return model_.ReferenceName(SourceRef);
    case 2:
        return model_.ReferenceName(SensorRef);
    case 3:
        // An output without a stored rate is shown as not recorded.
        return RateText(vlm::GetU8(value::Rate, rate, model_.H()) ? rate : NoRecord);
    default:
        return {};
    }
}

CellLook SetupCells::LookOf(SetupPage page, int row, int col)
{
    if (row < 1)
        return {};
    if (page == SetupPage::Functions && col == 4)
        return {CellMark::None, false, true};
    const bool pullUps = page == SetupPage::Inputs && InputColumnAt(col) == InputColumn::PullUps;
    const bool sign = page == SetupPage::Scalars && col == 6 && Columns(page).size() == 7;
    if (!pullUps && !sign)
        return {};
    // The look is derived from the displayed text, so both follow the same value. Sign cells and
    // input rows 9 to 16 get a tick or cross; "S/E" and "Dist" are drawn red; a number or "-"
    // stays plain.
    const std::string text = CellText(page, row, col);
    if (sign || (row >= 9 && row <= 16))
        return {text == "1" ? CellMark::Tick : CellMark::Cross};
    return {CellMark::None, text == "S/E" || text == "Dist"};
}

bool SetupCells::ToggleFlag(SetupPage page, int row, int col)
{
    if (page == SetupPage::Lights || page == SetupPage::Log)
        return row >= 1 && ToggleComparison(model_, LightNumber(page, row), col);
    const bool pullUps = page == SetupPage::Inputs && InputColumnAt(col) == InputColumn::PullUps;
    const bool sign = page == SetupPage::Scalars && col == 6 && Columns(page).size() == 7;
    if ((!pullUps && !sign) || row < 1)
        return false;
    const SessionHandle h = model_.H();
    const uint16_t id = pullUps ? value::InputFlag : value::Signed;
    const ItemAt it(ItemType(page), ItemIndex(page, row), h);
    if (!it)
        return false;
    // A missing flag counts as 0, so the first toggle writes 1. A stored value other than 1 also
    // becomes 1.
    uint8_t flag = 0;
    vlm::GetU8(id, flag, h);
    vlm::PutU8(id, flag == 1 ? 0 : 1, h);
    model_.Note(SetupEvent::CellEdited);
    return true;
}

bool SetupCells::TakesTypedKey(SetupPage page, int row, int col)
{
    if (EditorFor(page, row, col).editor == CellEditor::None)
        return false;
    // The exceptions below concern the ID Code column of the loggers other than Tufo; elsewhere a
    // cell with an editor accepts typing.
    if (page != SetupPage::Inputs || InputColumnAt(col) != InputColumn::IdCode || Tufo())
        return true;
    if (model_.LoggerItemType() == logger::ZokiL2)
        return row < 104;
    // A fraction row still has its Float editor, but a key pressed on the grid doesn't open it.
    return !FractionRow(row);
}

CellChoice SetupCells::EditorFor(SetupPage page, int row, int col)
{
    if (row < 1 || ItemIndex(page, row) < 0)
        return {};
    // On the light pages column 0 is no editable name, so it falls through to the switch and ends
    // without an editor.
    if (col == 0 && page != SetupPage::Lights && page != SetupPage::Log)
        return {CellEditor::Name};
    // The number is the kind that FillCombo takes. WriteCombo depends on the pairing, because for
    // several kinds it stores the position in the list.
    const auto combo = [](int kind) { return CellChoice{CellEditor::Combo, kind}; };
    switch (page) {
    case SetupPage::Inputs: {
        const auto columns = Columns(page);
        if (col >= int(columns.size()))
            return {};
        const std::string& column = columns[size_t(col)];
        if (Tufo()) {
            if (column == "Type")
                return combo(5);
            return {column == "ID Code" ? CellEditor::Hex : CellEditor::Integer};
        }
        if (column == "ComCode")
            return {CellEditor::Hex};
        if (column == "Type")
            return combo(5);
        // The number can be typed on serial rows. The flags on other rows have no editor and
        // change through ToggleFlag.
        if (column == "Pull Ups")
            return SerialRow(row) ? CellChoice{CellEditor::Integer} : CellChoice{};
        // ID Code. Only a CAN input carries an identifier in its word; a Zoki S CAN address
        // is its own value.
        if (CanRow(row))
            return IsCanInput(row) || (ZokiS() && HasCanAddress(row)) ? CellChoice{CellEditor::Hex}
                                                                      : CellChoice{};
        if (FractionRow(row))
            return {CellEditor::Float};
        if (SerialRow(row))
            return combo(7);
        return {};
    }
    case SetupPage::Scalars:
        if (col == 1)
            return combo(0);
        // Column 6, Sign, gets no editor; ToggleFlag switches it.
        return col <= 5 ? CellChoice{CellEditor::Float} : CellChoice{};
    case SetupPage::Functions:
        if (col == 1)
            return combo(0);
        if (col == 4)
            return {CellEditor::Button};
        return col <= 3 ? CellChoice{CellEditor::Float} : CellChoice{};
    case SetupPage::Bitmask:
        if (col == 1)
            return {CellEditor::Integer};
        return col <= 5 ? CellChoice{CellEditor::Float} : CellChoice{};
    case SetupPage::Integrators:
        if (col == 1)
            return combo(0);
        return col <= 4 ? CellChoice{CellEditor::Float} : CellChoice{};
    case SetupPage::Outputs:
        if (col == 1)
            return combo(1);
        if (col == 2)
            return combo(2);
        return col == 3 && !Tufo() ? combo(3) : CellChoice{};
    case SetupPage::Lights:
    case SetupPage::Log:
        // A cell shown as "-" (a light not made yet, or the second condition while the first
        // is combined with none) holds nothing the grid shows: a value typed there would be
        // written unseen. "With" is chosen first.
        if (CellText(page, row, col) == "-")
            return {};
        // Columns 1 and 5 choose an output, 4 the combination, 3 and 7 take limits. The remaining
        // columns have no editor.
        if (col == 1 || col == 5)
            return combo(4);
        if (col == 4)
            return combo(6);
        return col == 3 || col == 7 ? CellChoice{CellEditor::Float} : CellChoice{};
    default:
        return {};
    }
}

std::optional<std::pair<double, double>> SetupCells::LimitsFor(SetupPage page, int row, int col)
{
    const CellEditor editor = EditorFor(page, row, col).editor;
    // A fraction row keeps its value in the word's upper byte, in 256ths.
    if (editor == CellEditor::Float && page == SetupPage::Inputs && FractionRow(row))
        return std::pair(0.0, 255.0 / 256.0);
    // Hex, name and combo cells leave here without limits, as do Float cells outside the fraction
    // rows.
    if (editor != CellEditor::Integer)
        return std::nullopt;
    if (page == SetupPage::Bitmask)
        return std::pair(0.0, 65535.0); // the mask's 16 bits
    if (page != SetupPage::Inputs)
        return std::nullopt;
    const auto columns = Columns(page);
    const std::string& column = columns[size_t(col)];
    if (column == "Pull Ups")
        return std::pair(0.0, 127.0); // the serial protocol's seven bits
    if (column == "Word")
        return std::pair(0.0, 3.0); // the slot mask's two bits
    return std::pair(0.0, 65535.0);
}

std::vector<ComboEntry> SetupCells::FillCombo(int kind)
{
    std::vector<ComboEntry> entries;
    const SessionHandle h = model_.H();
    // Collects the named items of the given types. Each entry carries its item type, which
    // ReplaceReference stores as the target type. Unnamed items are skipped, as a reference is
    // made by name.
    const auto names = [&](std::initializer_list<uint16_t> types) {
        for (uint16_t type : types) {
            const int count = vlm::GetItemCount(type, h);
            for (int k = 0; k < count; ++k) {
                const ItemAt it(type, k, h);
                std::string name;
                if (it && vlm::GetText(value::Name, name, h) && !name.empty())
                    entries.push_back({name, type});
            }
        }
        // Items with equal names keep the order of the types and then of the items, so
        // SelectComboText finds the earlier one. The comparison is by character code: "Zeta" comes
        // before "alpha".
        std::stable_sort(entries.begin(), entries.end(),
                         [](const ComboEntry& a, const ComboEntry& b) { return a.text < b.text; });
    };
    switch (kind) {
    case 0:
        // The position in the list is the code WriteCombo stores, so the fixed lists (kinds 0, 3,
        // 5, 6 and 7) must stay complete and unsorted.
        for (int code = 0; code <= 9; ++code)
            entries.push_back({ResolutionText(code), 0});
        break;
    case 1:
        names({item::Input, item::Output});
        break;
    case 2:
        names({item::Scalar, item::FunctionTable, item::Bitmask, item::Equation, item::Integrator});
        break;
    case 3:
        // NoRecord itself is included and forms the last entry.
        for (int index = 0; index <= NoRecord; ++index)
            entries.push_back({RateText(index), 0});
        break;
    case 4:
        names({item::Output});
        break;
    case 5:
        for (int t = 0; t < (Tufo() ? 4 : 8); ++t)
            entries.push_back({model_.SourceTypeText(t), 0});
        break;
    case 6:
        for (const char* text : {"NONE", "AND", "OR"})
            entries.push_back({text, 0});
        break;
    case 7:
        for (int code = 0; code < 7; ++code)
            entries.push_back({ProtocolText(code), 0});
        break;
    default:
        break;
    }
    return entries;
}

int SetupCells::SelectComboText(const std::vector<ComboEntry>& entries, const std::string& text)
{
    for (size_t k = 0; k < entries.size(); ++k)
        if (entries[k].text == text)
            return int(k);
    return -1;
}

bool SetupCells::WriteName(SetupPage page, int row, const std::string& text)
{
    model_.Note(SetupEvent::CellEdited);
    const uint16_t type = ItemType(page);
    const int index = ItemIndex(page, row);
    if (type == 0 || index < 0)
        return false;
    // The groups follow an output's new name, once the name is known to be acceptable.
    if (page == SetupPage::Outputs) {
        // Checking first means a refused name leaves the groups untouched. The groups are updated
        // while the output still carries its old name, since RenameItem comes after.
        if (!model_.CheckChannelName(text, type, index))
            return false;
        SetupGroups(model_).RenameInGroups(text, index);
    }
    if (!model_.RenameItem(type, index, text))
        return false;
    RowList* list = List(page);
    // Input names have no list to rebuild. Outputs sorted by a column other than the name keep
    // their present order.
    if (!list || (page == SetupPage::Outputs && model_.OutputSortColumn != 0))
        return true;
    *list = page == SetupPage::Outputs ? BuildOutputList(model_) : SortedRowList(model_, type);
    // The new name may have moved the item to another row, while its index stays the same. If it
    // is found at list position 4, row 5 becomes the pending one; if a filter hides it, PendingRow
    // keeps its value.
    for (size_t k = 0; k < list->size(); ++k)
        if ((*list)[k].object == index)
            model_.PendingRow = int(k) + 1;
    return true;
}

void SetupCells::WriteInput(int row, int col, double value)
{
    const SessionHandle h = model_.H();
    const auto columns = Columns(SetupPage::Inputs);
    if (col >= int(columns.size()))
        return;
    const std::string& column = columns[size_t(col)];
    // Clamping comes before the cast, because converting a double outside the 16-bit range is
    // undefined. 70000 becomes 65535, -5 becomes 0, and a fraction is cut off.
    const auto clamp16 = [](double v) { return uint16_t(std::clamp(v, 0.0, 65535.0)); };
    if (column == "ComCode") {
        const ItemAt input(item::Input, row - 1, h);
        if (input)
            vlm::PutU16(value::CommandCode, clamp16(value), h);
        return;
    }
    if (Tufo()) {
        const ItemAt input(item::Input, row - 1, h);
        if (!input)
            return;
        // For Tufo the whole word is the identifier, so no bits of the old word are kept.
        if (column == "ID Code")
            vlm::PutU16(value::InputWord, clamp16(value), h);
        else if (column == "Word")
            vlm::PutU8(value::SlotMask, uint8_t(std::clamp(value, 0.0, 3.0)), h);
        return;
    }
    // The word packs several fields. The old one is read first so that the edits below replace
    // their own bits and keep the others.
    uint16_t old = 0;
    const bool has = InputWordOf(row, old);
    if (column == "Pull Ups") {
        if (!SerialRow(row))
            return;
        // Replaces bits 4 to 10 and keeps the protocol above and the low four bits: 0x0A50 with a
        // value of 5 becomes 0x0850. The call takes the whole word and no row.
        SetupSettings(model_).SetSerialProtocol(
            uint16_t((old & ~0x07F0) | ((uint16_t(std::clamp(value, 0.0, 127.0)) & 127) << 4)));
        return;
    }
    if (column != "ID Code")
        return;
    if (CanRow(row) && ZokiS() && HasCanAddress(row)) {
        const ItemAt input(item::Input, row - 1, h);
        if (input)
            vlm::PutU16(CanAddress, clamp16(value), h);
        return;
    }
    if (CanRow(row)) {
        if (!has || SourceTypeOf(old) > 1)
            return; // not a CAN input: its word holds no identifier
        // The typed value supplies the upper twelve bits, the old word the low four: 0x1237 typed
        // over 0x5551 gives 0x1231.
        const uint16_t word = uint16_t((clamp16(value) & 0xFFF0) | (old & 0x000F));
        SetInputWord(row, word);
        if (model_.LoggerType() == logger::ZokiS)
            return;
        // CAN rows come in blocks of four that share one identifier, and the integer division
        // finds the first row of the block. Row 47 gives 40 + 7 / 4 * 4 = 44, so rows 44 to 47; on
        // Zoki L2 row 6 gives 5.
        const int first = model_.LoggerItemType() == logger::ZokiL2 ? 1 + (row - 1) / 4 * 4
                          : row >= 100                              ? 100 + (row - 100) / 4 * 4
                                                                    : 40 + (row - 40) / 4 * 4;
        for (int r = first; r < first + 4; ++r)
            if (r != row && IsCanInput(r))
                SetInputWord(r, word);
        return;
    }
    if (FractionRow(row)) {
        // Rounds to the nearest 256th and stops at 255, so that 1.0, which would be 256, still
        // fits the upper byte. With 0.5 over an old word of 0x4013 the result is 0x8013.
        const long upper = std::min<long>(std::lround(value * 256), 255);
        // The low five bits survive; bits 5 to 7 are cleared.
        const uint16_t low = has ? old & 0x1F : 0;
        SetInputWord(row, uint16_t((std::max<long>(upper, 0) << 8) | low));
    }
}

void SetupCells::WriteValue(SetupPage page, int row, int col, double value)
{
    model_.Note(SetupEvent::CellEdited);
    const SessionHandle h = model_.H();
    // Inputs and lights must branch off before the guard below: WriteInput opens its input from
    // the logger item and would look in the wrong place with another item already open.
    if (page == SetupPage::Inputs) {
        WriteInput(row, col, value);
        return;
    }
    if (page == SetupPage::Lights || page == SetupPage::Log) {
        WriteLightLimit(model_, LightNumber(page, row), col, value);
        return;
    }
    const ItemAt it(ItemType(page), ItemIndex(page, row), h);
    if (!it)
        return;
    switch (page) {
    case SetupPage::Scalars: {
        // Indexed by column. The two zeros fill the places of Name and Gain, which the range check
        // keeps out.
        static const uint16_t ids[] = {
            0, 0, value::Multiplier, value::Offset, value::Minimum, value::Maximum};
        if (col >= 2 && col <= 5)
            vlm::PutF64(ids[col], value, h);
        break;
    }
    case SetupPage::Functions:
        if (col == 2 || col == 3)
            vlm::PutF64(col == 2 ? value::Minimum : value::Maximum, value, h);
        break;
    case SetupPage::Bitmask: {
        static const uint16_t ids[] = {
            0, 0, value::Multiplier, value::Offset, value::Minimum, value::Maximum};
        if (col == 1)
            vlm::PutU16(value::Mask, uint16_t(std::clamp(value, 0.0, 65535.0)), h);
        else if (col >= 2 && col <= 5)
            vlm::PutF64(ids[col], value, h);
        break;
    }
    case SetupPage::Integrators:
        if (col == 2) {
            // The same token that CellText reads the multiplier from; it is found below the
            // integrator opened above.
            const ItemAt token(item::Token, 4, h);
            if (token)
                vlm::PutF64(Constant, value, h);
        } else if (col == 3 || col == 4) {
            vlm::PutF64(col == 3 ? IntegratorLow : IntegratorHigh, value, h);
        }
        break;
    default:
        break;
    }
}

// Points reference number of an output to another item. A reference is identified by its number
// and names its target by type and name, so the old one is removed before a new one is added.
void SetupCells::ReplaceReference(int output, uint16_t number, const ComboEntry& target)
{
    const SessionHandle h = model_.H();
    const ItemAt it(item::Output, output, h);
    if (!it)
        return;
    if (vlm::FindLocalType(item::Reference, value::ReferenceNo, &number, h))
        vlm::DeleteCurrentItem(h); // back on the output
    // The three values that follow go into the item opened here with index 65535, so it has to be
    // the block just inserted.
    if (vlm::InsertItemBlocks(item::Reference, 1, h) && vlm::OpenItem(item::Reference, 65535, h)) {
        vlm::PutU16(value::ReferenceNo, number, h);
        vlm::PutU16(value::TargetType, uint16_t(target.object), h);
        vlm::PutText(value::Name, target.text, h);
        vlm::CloseItem(h);
    }
}

void SetupCells::WriteCombo(SetupPage page, int row, int col, int index,
                            const std::vector<ComboEntry>& entries)
{
    if (index < 0)
        return; // no entry picked: nothing is written
    const SessionHandle h = model_.H();
    if (page == SetupPage::Lights || page == SetupPage::Log) {
        // The combination is stored by position; for the other columns the entry's text, the
        // output's name, is what counts.
        if (col == 4)
            WriteLightCombination(model_, LightNumber(page, row), index);
        else if (index < int(entries.size()))
            WriteLightOutput(model_, LightNumber(page, row), col, entries[size_t(index)].text);
        return;
    }
    if (page == SetupPage::Outputs) {
        const int output = ItemIndex(page, row);
        if (output < 0)
            return;
        // The index itself is the rate, so this works with an empty entries list and comes before
        // the check against its size.
        if (col == 3) {
            rates_.ChooseRate(output, index);
            return;
        }
        if ((col != 1 && col != 2) || index >= int(entries.size()))
            return;
        ReplaceReference(output, col == 1 ? SourceRef : SensorRef, entries[size_t(index)]);
        if (col == 1) // the new source must keep up with the output
            rates_.PropagateRate(output, model_.OutputRate(output));
        model_.Note(SetupEvent::CellEdited);
        return;
    }
    if (page == SetupPage::Inputs) {
        const auto columns = Columns(page);
        const std::string column = col < int(columns.size()) ? columns[size_t(col)] : "";
        if (column == "Type") {
            const ItemAt input(item::Input, row - 1, h);
            if (input && Tufo()) {
                vlm::PutU8(value::TufoSourceType, uint8_t(index), h);
            } else if (input) {
                uint16_t word = 0;
                // Without a stored word the source type is set into 0. Otherwise the word is the
                // base, so that its other fields are carried over.
                vlm::GetU16(value::InputWord, word, h);
                vlm::PutU16(value::InputWord, WithSourceType(word, index), h);
            }
        } else if (column == "ID Code" && SerialRow(row)) {
            uint16_t old = 0;
            InputWordOf(row, old);
            // The counterpart of the pull-up edit in WriteInput: the low eleven bits stay and the
            // index becomes the protocol. Index 2 over 0x0A50 gives 0x1250.
            SetupSettings(model_).SetSerialProtocol(
                uint16_t((old & 0x07FF) | ((index & 0x1F) << 11)));
        }
    } else if (col == 1 && (page == SetupPage::Scalars || page == SetupPage::Functions ||
                            page == SetupPage::Integrators)) {
        // Bitmask is missing from the condition because its column 1 is a typed number, not a
        // resolution.
        const ItemAt it(ItemType(page), ItemIndex(page, row), h);
        if (it)
            vlm::PutU8(value::Resolution, uint8_t(index), h);
    }
    model_.Note(SetupEvent::CellEdited);
}

bool SetupCells::LoadNotes(std::string& text)
{
    const SessionHandle h = model_.H();
    int32_t here = -1;
    if (!vlm::AddBookMark(here, h))
        return false;
    // The notes hang below the root, not below the logger item, hence the bookmark around the
    // trip. The result tells whether the item exists, even if it holds neither text.
    bool has = vlm::GotoRoot(h) && vlm::OpenItem(item::Notes, 0, h);
    if (has && !vlm::GetText(NotesText, text, h))
        vlm::GetText(NotesLongText, text, h);
    vlm::GotoBookMark(here);
    vlm::RemoveBookMark(here);
    return has;
}

void SetupCells::StoreNotes(const std::string& text)
{
    const SessionHandle h = model_.H();
    int32_t here = -1;
    if (!vlm::AddBookMark(here, h))
        return;
    // Opens the existing notes item, or inserts one on the first store. If neither works, nothing
    // is written and the cursor still returns to the bookmark.
    if (vlm::GotoRoot(h) &&
        (vlm::OpenItem(item::Notes, 0, h) ||
         (vlm::InsertItemBlocks(item::Notes, 1, h) && vlm::OpenItem(item::Notes, 0, h)))) {
        // LoadNotes prefers this value, so leaving it in place would bring back the old text after
        // the new one was stored.
        vlm::DeleteValue(NotesText, h);
        vlm::PutText(NotesLongText, text, h);
    }
    vlm::GotoBookMark(here);
    vlm::RemoveBookMark(here);
}

} // namespace qyr::logsetup
