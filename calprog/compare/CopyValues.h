#pragma once

// The compare window's Copy: the compare side's values of chosen grid rows go into the current
// calibration through the write services, offline into the image with undo, online to the ECU
// through the link window. All writes of one Copy are one batch and one undo step.
#include "Differences.h"

namespace qyr::compare {

struct CopyOutcome
{
    int written = 0; // taken by the write services
    int refused = 0; // refused by them; their rows still differ
};

// Copies rows first to last (indexes into grid.rows, both included) of the entry with this
// code. A read-only item is not written ("Option '<n>' is read-only.": the copy stops at that
// row; "This table is read only", "This map is read only": nothing is written). Refused writes
// end the copy with one "<n> values could not be written"; online, commands the ECU has not
// answered by the end of the main window's wait give the batch's warning once. The caller
// builds the grid again from the images afterwards, so only rows whose value arrived leave it.
CopyOutcome CopyRows(const CompareSides& sides, int32_t code, const EntryGrid& grid, int first,
                     int last);

// The warning after refused writes.
std::string RefusedText(int refused);

} // namespace qyr::compare
