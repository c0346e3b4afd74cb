/*
 * Holds the row list as a fixed array of option indices in which the filled rows form a prefix and
 * -1 marks every row after it, and sorts typed characters for a row's value edit. Choose, Insert
 * and Remove each keep that prefix unbroken and move gridRows_ with it, between 1 and 40.
 */
#include "calprog/setup/ScalarRows.h"

namespace qyr::setup {

int ScalarRowTable::FilledRows() const
{
    int n = 0;
    while (n < ScalarMaxRows && options_[std::size_t(n)] >= 0)
        ++n;
    return n;
}

bool ScalarRowTable::Choose(int row, int option)
{
    if (row < 0 || row >= gridRows_ || option < 0)
        return false;
    // Asked before the write, because storing the option turns the entry row into a filled one.
    const bool wasEntry = IsEntryRow(row);
    options_[std::size_t(row)] = option;
    if (!wasEntry || gridRows_ >= ScalarMaxRows)
        return false;
    ++gridRows_;
    return true;
}

bool ScalarRowTable::Add(int option)
{
    if (option < 0 || !HasEntryRow())
        return false;
    Choose(gridRows_ - 1, option);
    return true;
}

bool ScalarRowTable::Insert(int row)
{
    if (!Filled(row) || !HasEntryRow())
        return false;
    // Runs from the bottom up so that no row is overwritten before it is copied: with 4 grid rows
    // and row 1, option 2 goes to 3, then 1 to 2.
    for (int i = gridRows_ - 2; i >= row; --i)
        options_[std::size_t(i + 1)] = options_[std::size_t(i)];
    options_[std::size_t(row)] = 0;
    if (gridRows_ < ScalarMaxRows)
        ++gridRows_;
    return true;
}

bool ScalarRowTable::Remove(int row)
{
    if (!Filled(row))
        return false;
    const bool full = !HasEntryRow();
    for (int i = row; i < ScalarMaxRows - 1; ++i)
        options_[std::size_t(i)] = options_[std::size_t(i + 1)];
    options_[ScalarMaxRows - 1] = -1;
    // A full list keeps its 40 grid rows: the freed last one becomes the entry row.
    if (!full)
        --gridRows_;
    return true;
}

bool ScalarRowTable::Append()
{
    return Add(0);
}

ScalarChar ScalarCharAction(char c, bool onOff, bool readOnly)
{
    // A byte from 0x80 up may be negative as plain char and would pass for a control key.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f)
        return ScalarChar::Enter; // control keys do what the key table says
    if (readOnly)
        return ScalarChar::Drop;
    if (onOff)
        return c == 'F' || c == 'f' ? ScalarChar::Search : ScalarChar::Toggle;
    if (c == '+' || c == '-' || c == '=' || c == 'k' || c == 'm')
        return ScalarChar::Drop;
    return ScalarChar::Enter;
}

} // namespace qyr::setup
