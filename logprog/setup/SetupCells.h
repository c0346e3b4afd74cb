#pragma once

// The setup editor's grids without widgets: which editor each cell gets, the cell texts the
// editor needs, the combo lists, and what leaving an editor writes into the session. The
// window places the editors and copies these texts; every decision is made here.
#include "logprog/setup/SetupModel.h"
#include "logprog/setup/SetupRates.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qyr::logsetup {

// The pages of the editor by index (hidden tabs count too).
enum class SetupPage
{
    Inputs = 0,
    Scalars = 1,
    Functions = 2,
    Bitmask = 3,
    Integrators = 4,
    Outputs = 5,
    Lights = 6,
    Notes = 7,
    Groups = 8,
    Log = 9,
};
inline constexpr int SetupPageCount = 10;

enum class CellEditor
{
    None,
    Name,
    Hex,
    Integer,
    Float,
    Combo,
    Button, // "(...)": opens the function table editor
};

struct CellChoice
{
    CellEditor editor = CellEditor::None;
    int comboKind = -1;
    bool operator==(const CellChoice&) const = default;
};

struct ComboEntry
{
    std::string text;
    int object = 0;
    bool operator==(const ComboEntry&) const = default;
};

// Serial protocol names by code.
std::string ProtocolText(int code);

// What a cell shows besides its text: the tick or cross of a flag, a text drawn in red.
enum class CellMark
{
    None,
    Tick,
    Cross,
};
struct CellLook
{
    CellMark mark = CellMark::None;
    bool red = false;
    bool button = false; // drawn as a button ("(...)")
    bool operator==(const CellLook&) const = default;
};

class SetupCells
{
public:
    explicit SetupCells(SetupModel& model) : model_(model), rates_(model) {}

    SetupRates& Rates() { return rates_; }

    // The items a page's grid shows (its rows below the header); 0 for the other pages.
    int ItemCount(SetupPage page);
    std::vector<std::string> Columns(SetupPage page) const;
    std::string CellText(SetupPage page, int row, int col);
    // The texts of the four channel pages by row and column (the print-out uses them too).
    std::string InputCellText(int row, int col) { return CellText(SetupPage::Inputs, row, col); }
    std::string ScalarCellText(int row, int col) { return CellText(SetupPage::Scalars, row, col); }
    std::string FunctionCellText(int row, int col)
    {
        return CellText(SetupPage::Functions, row, col);
    }
    std::string OutputCellText(int row, int col) { return CellText(SetupPage::Outputs, row, col); }
    CellLook LookOf(SetupPage page, int row, int col);
    CellChoice EditorFor(SetupPage page, int row, int col);
    // The values a whole-number or fraction cell takes, min to max; none for a cell whose
    // editor bounds it (a hex cell's four digits) or that takes any value. The editor refuses a
    // value beyond them with the reason: the write would clamp it unseen (-1001 stored as 0).
    std::optional<std::pair<double, double>> LimitsFor(SetupPage page, int row, int col);
    // Whether a key typed on the grid starts an edit of the cell (some editors take none).
    bool TakesTypedKey(SetupPage page, int row, int col);
    // Double click: toggles the input flag under "Pull Ups" (every row) or a scalar's "Sign".
    // True when a flag changed.
    bool ToggleFlag(SetupPage page, int row, int col);

    // The entries of combo kind 0..7, sorted where the kind is.
    std::vector<ComboEntry> FillCombo(int kind);
    // The entry whose text equals text exactly; -1 (shown as "?") when none does.
    static int SelectComboText(const std::vector<ComboEntry>& entries, const std::string& text);

    // Write-backs of the editor left on a cell. Each clears Saved, written or not.
    // A name that clashes is refused (the warning was shown); a renamed sensor's row is kept
    // selected through PendingRow.
    bool WriteName(SetupPage page, int row, const std::string& text);
    void WriteValue(SetupPage page, int row, int col, double value);
    // entries are the combo's list (the object of an output's source or sensor entry is its
    // item type).
    void WriteCombo(SetupPage page, int row, int col, int index,
                    const std::vector<ComboEntry>& entries = {});

    // The root's notes text (1007, else 1135); false when there is no notes item.
    bool LoadNotes(std::string& text);
    void StoreNotes(const std::string& text);

    // Closing asks first when there are unsaved changes, except in View mode and for a new
    // setup left as it was made.
    bool AsksBeforeClose() const
    {
        return !model_.Saved && !model_.ReadOnly && !model_.UntouchedNew;
    }

private:
    enum class InputColumn
    {
        None,
        Name,
        ComCode,
        Type,
        IdCode,
        PullUps,
        Word
    };
    InputColumn InputColumnAt(int col) const;
    // The light a row of the lights or log grid stands for (1-based).
    static int LightNumber(SetupPage page, int row);
    uint16_t ItemType(SetupPage page) const;
    // The item a row of the page stands for: its index under the logger item, or -1.
    int ItemIndex(SetupPage page, int row) const;
    RowList* List(SetupPage page);
    bool Tufo() const;
    bool InputWordOf(int row, uint16_t& word);
    void SetInputWord(int row, uint16_t word);
    bool CanRow(int row) const;
    bool IsCanInput(int row);
    bool HasCanAddress(int row);
    bool ZokiS() const;
    // The twenty serial inputs' rows: protocols and pull-ups.
    bool SerialRow(int row) const;
    int FirstSerialRow() const;
    bool FractionRow(int row) const;
    void WriteInput(int row, int col, double value);
    void ReplaceReference(int output, uint16_t number, const ComboEntry& target);
    std::string InputText(int row, InputColumn column);
    std::string OutputText(int col);
    std::string EquationText();

    SetupModel& model_;
    SetupRates rates_;
};

} // namespace qyr::logsetup
