#pragma once

// The setup editor's grids without widgets: which editor each cell gets, the cell texts the
// editor needs, the combo lists, and what leaving an editor writes into the session. The
// window places the editors and copies these texts; every decision is made here.
#include "SetupModel.h"

#include <string>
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

class SetupCells
{
public:
    explicit SetupCells(SetupModel& model) : model_(model) {}

    // The items a page's grid shows (its rows below the header); 0 for the other pages.
    int ItemCount(SetupPage page);
    std::vector<std::string> Columns(SetupPage page) const;
    std::string CellText(SetupPage page, int row, int col);
    CellChoice EditorFor(SetupPage page, int row, int col);

    // The entries of combo kind 0..7, sorted where the kind is.
    std::vector<ComboEntry> FillCombo(int kind);
    // The entry whose text equals text exactly; -1 (shown as "?") when none does.
    static int SelectComboText(const std::vector<ComboEntry>& entries, const std::string& text);

    // Write-backs of the editor left on a cell. Each clears Saved, written or not.
    // A name that clashes is refused (the warning was shown); a renamed sensor's row is kept
    // selected through PendingRow.
    bool WriteName(SetupPage page, int row, const std::string& text);
    void WriteValue(SetupPage page, int row, int col, double value);
    void WriteCombo(SetupPage page, int row, int col, int index);

    // The root's notes text (1007, else 1135); false when there is no notes item.
    bool LoadNotes(std::string& text);
    void StoreNotes(const std::string& text);

    // Closing asks first when there are unsaved changes, except in View mode.
    bool AsksBeforeClose() const { return !model_.Saved && !model_.ReadOnly; }

private:
    enum class InputColumn { None, Name, ComCode, Type, IdCode, PullUps, Word };
    InputColumn InputColumnAt(int col) const;
    uint16_t ItemType(SetupPage page) const;
    // The item a row of the page stands for: its index under the logger item, or -1.
    int ItemIndex(SetupPage page, int row) const;
    RowList* List(SetupPage page);
    bool Tufo() const;
    bool InputWordOf(int row, uint16_t& word);
    void SetInputWord(int row, uint16_t word);
    bool CanRow(int row) const;
    bool IsCanInput(int row);
    void WriteInput(int row, int col, double value);

    SetupModel& model_;
};

} // namespace qyr::logsetup
