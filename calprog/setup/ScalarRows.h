#pragma once

// The plain decisions of the selected-options list (TScalarForm): which option each of its 40
// rows holds, and what choosing, adding, inserting, removing and appending do to them. No
// widgets, so the tests need no display.
#include <array>

namespace qyr::setup {

inline constexpr int ScalarMaxRows = 40;

// The filled rows come first; while fewer than 40 are filled the grid's last row is the entry
// row (option -1), where the next option is chosen.
class ScalarRowTable
{
public:
    int GridRows() const { return gridRows_; }
    int FilledRows() const;
    bool HasEntryRow() const { return options_[std::size_t(gridRows_ - 1)] < 0; }
    bool IsEntryRow(int row) const { return HasEntryRow() && row == gridRows_ - 1; }
    // The option of a row; -1 for the entry row and rows outside the list.
    int Option(int row) const
    {
        return row >= 0 && row < ScalarMaxRows ? options_[std::size_t(row)] : -1;
    }
    // Insert, Remove and the value editor act on a filled row.
    bool Filled(int row) const { return row >= 0 && row < gridRows_ && !IsEntryRow(row); }

    // The row takes option; true when it was the entry row and a new one was added below.
    bool Choose(int row, int option);
    // Fills the entry row; false when every row is filled.
    bool Add(int option);
    // Option 0 in front of a filled row, the rest moving down; false when the list is full.
    bool Insert(int row);
    // The rows after a filled row move up and a fresh entry row follows the last one.
    bool Remove(int row);
    // Tab from the last filled row: the entry row takes option 0.
    bool Append();

private:
    std::array<int, ScalarMaxRows> options_ = Empty();
    int gridRows_ = 1;
    static std::array<int, ScalarMaxRows> Empty()
    {
        std::array<int, ScalarMaxRows> rows{};
        rows.fill(-1);
        return rows;
    }
};

// What a typed character does on the value edit of a row.
enum class ScalarChar
{
    Enter,  // typed into the edit
    Drop,   // refused
    Toggle, // an on/off row's bit flips once
    Search, // "F"/"f" on an on/off row: neither toggles nor is refused
};
ScalarChar ScalarCharAction(char c, bool onOff, bool readOnly);

} // namespace qyr::setup
