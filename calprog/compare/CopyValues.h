#pragma once

// The compare window's Copy: the compare side's values of chosen grid rows go into the current
// calibration through the write services, offline into the image with undo, online to the ECU
// through the link window. All writes of one Copy are one batch and one undo step.
#include "calprog/compare/Differences.h"

#include <functional>

namespace qyr::editors {
class EditorHost;
}
namespace qyr::model {
class LinkWindow;
}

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
// host: the main window, whose CalibrationChanged closes the copy (none: the undo step ends).
CopyOutcome CopyRows(editors::EditorHost* host, const CompareSides& sides, int32_t code,
                     const EntryGrid& grid, int first, int last);

// The warning after refused writes.
std::string RefusedText(int refused);
// The warning when options copied online are not all confirmed by the ECU yet.
const char* OptionsNotConfirmedText();

// One pass of writes to the write services. Online the link window hears of the batch, so it
// can show how much the ECU has taken; the close waits for it through the main window's
// CalibrationChanged, which also ends the undo step. Unlike an editor's batch, a refused write
// does not stop the rest: each row stands for itself.
class CopyBatch
{
public:
    CopyBatch(editors::EditorHost* host, int writes);
    ~CopyBatch();
    CopyBatch(const CopyBatch&) = delete;
    CopyBatch& operator=(const CopyBatch&) = delete;

    // Counts a write service's result and passes it on.
    bool Count(bool ok);
    // Closes the operation: CalibrationChanged when anything was written, the end of the link
    // window's batch, refresh, then the warnings: notConfirmed when the link window still
    // holds unanswered commands, and the count of refused writes.
    CopyOutcome Close(const std::function<void()>& refresh, const char* notConfirmed);

private:
    void EndLink();

    editors::EditorHost* host;
    model::LinkWindow* link;
    CopyOutcome outcome;
};

} // namespace qyr::compare
