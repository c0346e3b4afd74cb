#pragma once

// The points of one function table of a setup (items 108 of table 102 number TableIndex: 1025
// raw input, 16-bit; 1031 output), as the function table editor shows and edits them: cell
// texts, the commit of a typed value, insert, delete and the stable sort by input on close.
// Plain C++ on the setup editor's session; the cursor comes back to the logger item.
#include "logprog/setup/SetupModel.h"

#include <string>

namespace qyr::logsetup {

class FunctionTablePoints
{
public:
    FunctionTablePoints(SetupModel& model, int tableIndex) : model_(model), tableIndex_(tableIndex)
    {}

    int Count();
    // Row 0 is the header; a missing value shows 0.
    std::string CellText(int row, int col);
    // Writes a typed value (inputs clamped to 0..65535) into the point of grid row row; nothing
    // when the row has no point. Marks the setup changed in every case.
    void Commit(int row, int col, double value);
    // Appends an empty point.
    bool Insert();
    // Deletes the point of grid row row.
    bool Delete(int row);
    // Orders the points by input; points of equal input keep their order, outputs move with
    // their inputs. Every point is rewritten.
    void SortPoints();

private:
    SetupModel& model_;
    int tableIndex_;
};

} // namespace qyr::logsetup
