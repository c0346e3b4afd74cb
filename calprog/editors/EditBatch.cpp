#include "calprog/editors/EditBatch.h"

#include "calprog/editors/EditorHost.h"

#include "calprog/model/LiveValues.h"
#include "calprog/model/Views.h"
#include "calprog/model/WriteServices.h"

namespace qyr::editors {

const char* NotConfirmedText(BatchWindow shown)
{
    return shown == BatchWindow::Table
               ? "Not every value has reached the ECU yet. The table shows the values the ECU "
                 "has confirmed."
               : "Not every value has reached the ECU yet. The map shows the values the ECU has "
                 "confirmed.";
}

EditBatch::EditBatch(EditorHost* host, int writes, BatchWindow shown)
    : host(host), link(model::CommsForm()), shown(shown)
{
    if (link) {
        link->BeginWriteBatch(writes);
        batchOpen = true;
    }
}

EditBatch::~EditBatch()
{
    EndLinkBatch();
}

bool EditBatch::LinkGone() const
{
    return link && model::CommsForm() != link;
}

void EditBatch::EndLinkBatch()
{
    // The window may have closed while the operation waited; only the one that was told of
    // the batch hears its end.
    if (batchOpen && !LinkGone())
        link->EndWriteBatch();
    batchOpen = false;
}

bool EditBatch::Count(bool ok)
{
    if (!ok) {
        stopped = true;
        return false;
    }
    ++written;
    return true;
}

bool EditBatch::WriteMapCell(int mapIndex, int x, int y, int raw, int state)
{
    if (stopped || closed || LinkGone())
        return Count(false);
    return Count(model::WriteMapCell(mapIndex, x, y, raw, state));
}

bool EditBatch::WriteTableCell(int tableIndex, int cell, int raw, int state)
{
    if (stopped || closed || LinkGone())
        return Count(false);
    return Count(model::WriteTableCell(tableIndex, cell, raw, state));
}

bool EditBatch::WriteOptionValue(int optionIndex, int raw)
{
    if (stopped || closed || LinkGone())
        return Count(false);
    return Count(model::WriteOptionValue(optionIndex, raw));
}

bool EditBatch::Close(const std::function<void()>& refresh)
{
    if (closed)
        return complete;
    closed = true;
    // The wait for the link window's queue belongs to the main window; the editor neither
    // drops nor re-sends what is still queued, and adds no time limit of its own.
    if (written > 0)
        CalibrationChanged(host);
    EndLinkBatch();
    if (refresh)
        refresh();
    const bool outstanding = link && !LinkGone() && link->OutstandingCommands() > 0;
    if (outstanding)
        model::ShowNotConfirmed(NotConfirmedText(shown));
    complete = !stopped && !outstanding;
    return complete;
}

} // namespace qyr::editors
