/*
 * Copies the compare side's raw values for a range of grid rows into the current calibration,
 * taking the same item index in both definitions. CopyRows checks the sides, limits the range and
 * hands the rows to the copier for options, one table or one map, chosen by the entry code. Each
 * copier settles read-only items first, then opens a CopyBatch, passes each write result through
 * Count and finishes with Close. The batch owns the tally and the link window's begin and end
 * calls, so Close has to follow the last write.
 */
#include "calprog/compare/CopyValues.h"

#include "calprog/editors/EditBatch.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/Views.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <functional>

namespace qyr::compare {

namespace {

using model::CellState::Pasted;
using os::MsgIcon;

void Inform(const std::string& text)
{
    os::ShowMessage(text, model::MessageCaption(), MsgIcon::Information);
}

// Matches the exact text, skipping null options. When two options share a name the lower index
// wins; -1 means no option has it.
int FirstOptionNamed(const Definition& d, const std::string& name)
{
    for (int i = 0; i < d.OptionCount(); ++i)
        if (const auto* o = d.GetOption(i); o && o->Name() == name)
            return i;
    return -1;
}

CopyOutcome CopyOptions(editors::EditorHost* host, const CompareSides& s,
                        const std::vector<DiffRow>& rows)
{
    // The rows up to the first read-only option; the box tells which one stopped the copy.
    std::vector<int> options;
    // Collecting before writing gives the batch its exact number of writes and shows the read-only
    // message before anything changes. With rows A, B (read-only) and C, only A is copied. Rows
    // without cells or with an unknown name are passed over.
    for (const DiffRow& row : rows) {
        const int i = row.cells.empty() ? -1 : FirstOptionNamed(*s.currentDef, row.cells[0]);
        if (i < 0)
            continue;
        if (s.currentDef->GetOption(i)->IsReadOnly()) {
            Inform("Option '" + row.cells[0] + "' is read-only.");
            break;
        }
        options.push_back(i);
    }
    if (options.empty())
        return {};
    CopyBatch batch(host, int(options.size()));
    for (int i : options) {
        // The raw value moves over unconverted; one that cannot be read is written as 0.
        const auto* from = s.compareDef ? s.compareDef->GetOption(i) : nullptr;
        int raw = 0;
        if (!from || !s.compareImage->ReadOption(*from, raw))
            raw = 0;
        // Only an accepted write is announced, and because that happens per option, Close gets no
        // refresh function.
        if (batch.Count(model::WriteOptionValue(i, raw)))
            model::OptionChanged(i);
    }
    return batch.Close({}, OptionsNotConfirmedText());
}

CopyOutcome CopyTableCells(editors::EditorHost* host, const CompareSides& s, int t,
                           const std::vector<DiffRow>& rows)
{
    const auto* table = s.currentDef->GetTable(t);
    if (!table)
        return {};
    if (table->IsReadOnly()) {
        Inform("This table is read only");
        return {};
    }
    const auto* from = s.compareDef ? s.compareDef->GetTable(t) : nullptr;
    CopyBatch batch(host, int(rows.size()));
    for (const DiffRow& row : rows) {
        int raw = 0;
        if (!from || !s.compareImage->ReadTableCell(*from, unsigned(row.item), raw))
            raw = 0;
        // The result is not tested here: a refused cell is only tallied and the remaining rows
        // still go out.
        batch.Count(model::WriteTableCell(t, row.item, raw, Pasted));
    }
    return batch.Close([t] { model::RefreshTableViews(t); },
                       editors::NotConfirmedText(editors::BatchWindow::Table));
}

CopyOutcome CopyMapCells(editors::EditorHost* host, const CompareSides& s, int m,
                         const std::vector<DiffRow>& rows)
{
    const auto* map = s.currentDef->GetMap(m);
    if (!map)
        return {};
    if (map->IsReadOnly()) {
        Inform("This map is read only");
        return {};
    }
    const auto* from = s.compareDef ? s.compareDef->GetMap(m) : nullptr;
    CopyBatch batch(host, int(rows.size()));
    for (const DiffRow& row : rows) {
        int raw = 0;
        if (!from || !s.compareImage->ReadMapCell(*from, unsigned(row.x), unsigned(row.y), raw))
            raw = 0;
        batch.Count(model::WriteMapCell(m, row.x, row.y, raw, Pasted));
    }
    return batch.Close([m] { model::RefreshMapViews(m); },
                       editors::NotConfirmedText(editors::BatchWindow::Map));
}

} // namespace

// The link window is looked up once and kept, so that the same window that heard the start also
// hears the end.
CopyBatch::CopyBatch(editors::EditorHost* host, int writes) : host(host), link(model::CommsForm())
{
    if (link)
        link->BeginWriteBatch(writes);
}

// Covers leaving without Close; after Close the link is already null and this does nothing.
CopyBatch::~CopyBatch()
{
    EndLink();
}

bool CopyBatch::Count(bool ok)
{
    ++(ok ? outcome.written : outcome.refused);
    return ok;
}

CopyOutcome CopyBatch::Close(const std::function<void()>& refresh, const char* notConfirmed)
{
    if (outcome.written > 0)
        editors::CalibrationChanged(host);
    // Looked up again after CalibrationChanged, during which the window may have closed. The
    // pointer is saved separately because EndLink clears link before the outstanding commands are
    // asked for.
    model::LinkWindow* stays = link && model::CommsForm() == link ? link : nullptr;
    EndLink();
    if (refresh)
        refresh();
    if (stays && stays->OutstandingCommands() > 0)
        model::ShowNotConfirmed(notConfirmed);
    if (outcome.refused > 0)
        os::ShowMessage(RefusedText(outcome.refused), model::MessageCaption(), MsgIcon::Warning);
    return outcome;
}

void CopyBatch::EndLink()
{
    // The window may have closed during the wait; only the one told of the batch hears its
    // end.
    if (link && model::CommsForm() == link)
        link->EndWriteBatch();
    // Makes a second call harmless, so Close and the destructor can both end the batch.
    link = nullptr;
}

const char* OptionsNotConfirmedText()
{
    return "Not every value has reached the ECU yet. The compare window shows the values the ECU "
           "has confirmed.";
}

std::string RefusedText(int refused)
{
    return std::to_string(refused) + " values could not be written";
}

CopyOutcome CopyRows(editors::EditorHost* host, const CompareSides& s, int32_t code,
                     const EntryGrid& grid, int first, int last)
{
    if (!s.currentDef || !s.compareImage || !grid.copyable || grid.rows.empty())
        return {};
    // With 5 rows, first -2 and last 9 become 0 and 4. A range that is still reversed, such as 3
    // to 1, copies nothing.
    first = std::max(first, 0);
    last = std::min(last, int(grid.rows.size()) - 1);
    if (first > last)
        return {};
    const std::vector<DiffRow> rows(grid.rows.begin() + first, grid.rows.begin() + last + 1);
    if (code == EntryCode::Options)
        return CopyOptions(host, s, rows);
    // The item index is the distance of the code from the group's base code, and must lie below
    // the definition's count.
    if (IsTableCode(code) && code - EntryCode::Table < s.currentDef->TableCount())
        return CopyTableCells(host, s, code - EntryCode::Table, rows);
    if (IsMapCode(code) && code - EntryCode::Map < s.currentDef->MapCount())
        return CopyMapCells(host, s, code - EntryCode::Map, rows);
    return {};
}

} // namespace qyr::compare
