#pragma once

// The writes of one multi-cell editing operation, offline or online. Every write goes to the
// write services in one pass; Close then ends the operation with one CalibrationChanged (the
// main window's, which closes the undo step and, online, waits for the link window's queue)
// and one refresh. Online the image is written only as the ECU answers, so the refresh shows
// exactly the cells the ECU has confirmed; what it has not answered stays with the link
// window, which keeps it until answered, and the user is told so.
#include <functional>

namespace qyr::model {
class LinkWindow;
}

namespace qyr::editors {

class EditorHost;

// The window whose views the batch's warning speaks of.
enum class BatchWindow
{
    Map,
    Table
};

class EditBatch
{
public:
    // writes: how many writes the operation is about to hand over; online the link window is
    // told, so it can show how much of the batch the ECU has taken.
    explicit EditBatch(int writes, BatchWindow shown = BatchWindow::Map);
    // host: the main window whose CalibrationChanged closes the operation (none: the undo step
    // is ended).
    EditBatch(EditorHost* host, int writes, BatchWindow shown = BatchWindow::Map);
    // Ends the link window's batch when Close did not run.
    ~EditBatch();
    EditBatch(const EditBatch&) = delete;
    EditBatch& operator=(const EditBatch&) = delete;

    // The write services' calls. After a refusal every further write is refused too: the
    // operation ends at that cell. Online, a link window that closed (or was replaced) during
    // the operation refuses the rest, so nothing meant for the ECU lands in the image alone.
    bool WriteMapCell(int mapIndex, int x, int y, int raw, int state);
    bool WriteTableCell(int tableIndex, int cell, int raw, int state);
    bool WriteOptionValue(int optionIndex, int raw);

    bool Online() const { return link != nullptr; }
    // A write was refused.
    bool Stopped() const { return stopped; }
    int Written() const { return written; }

    // Closes the operation: CalibrationChanged when anything was written, the end of the link
    // window's batch, then refresh (the operation's RefreshMapViews, RefreshTableViews or
    // OptionChanged), and, when the link window still holds unanswered commands, the warning
    // that the views show only what the ECU has confirmed. Runs once; true when every write
    // was taken and nothing is left waiting for the ECU.
    bool Close(const std::function<void()>& refresh);

private:
    bool Count(bool ok);
    bool LinkGone() const;
    void EndLinkBatch();

    EditorHost* host = nullptr;
    model::LinkWindow* link = nullptr;
    bool batchOpen = false;
    bool stopped = false;
    bool closed = false;
    bool complete = false;
    int written = 0;
    BatchWindow shown;
};

// The warning shown when a batch's wait ended with commands still queued.
const char* NotConfirmedText(BatchWindow shown);

} // namespace qyr::editors
