/*
 * Gives a grid operation access to cell values, either the logged values of the map's sites or the
 * cells of one axis table. A grid selection is first turned into a clipped block of cells, and
 * reads and writes then work on cell coordinates. Writes belong between Begin and End. Site writes
 * go straight into the image and are counted, so that End can report one change; axis writes pass
 * through an edit batch that exists only between the two calls.
 */
#include "calprog/logging/LogCellStores.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/TableOperations.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ViewRefresh.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qyr::logging {

int LoggedRaw(float value)
{
    // NaN would pass through the clamp, and converting it to int is undefined; infinities also
    // give 0, not a limit.
    if (!std::isfinite(value))
        return 0;
    // Double holds INT_MAX exactly, which float can't. So -2.7 gives -2, and 3e9 gives 2147483647.
    const double t = std::trunc(double(value));
    return int(std::clamp(t, double(INT_MIN), double(INT_MAX)));
}

SiteStore::SiteStore(model::CalibrationRef calibration, const LogMapSetup& setup,
                     editors::EditorHost* host, std::function<void()> repaint)
    : calibration(calibration), setup(setup), host(host), repaint(std::move(repaint))
{}

const model::ComType<model::Stdcom>* SiteStore::Item() const
{
    const Definition* d = calibration.Definition();
    if (!d || !calibration.Image() || setup.columns <= 0 || setup.rows <= 0)
        return nullptr;
    return d->GetParam(setup.loggedParam);
}

CellBlock SiteStore::BlockOf(const GridSelection& s) const
{
    CellBlock b;
    b.left = std::max(std::min(s.left, s.right), 0);
    b.right = std::min(std::max(s.left, s.right), setup.columns - 1);
    // Grid rows count down while y sites count up, so the lowest grid row gives the low site: with
    // 16 rows, grid rows 2 to 5 are sites 10 to 13. A selection wholly outside the map ends with
    // its bounds crossed, an empty block.
    b.low = std::max(setup.rows - 1 - std::max(s.top, s.bottom), 0);
    b.high = std::min(setup.rows - 1 - std::min(s.top, s.bottom), setup.rows - 1);
    return b;
}

void SiteStore::Begin(int)
{
    written = 0;
}

void SiteStore::End()
{
    if (written > 0)
        editors::CalibrationChanged(host);
    // Runs even when no write succeeded; calling an empty std::function would throw.
    if (repaint)
        repaint();
}

std::optional<int> LogSiteStore::ReadRaw(int x, int y) const
{
    const Image* image = calibration.Image();
    float value = 0;
    float weight = 0;
    // Negatives must be stopped before the cast, which would turn -1 into a huge index.
    if (!image || x < 0 || y < 0 ||
        !image->GetLogCell(setup.logIndex, unsigned(x), unsigned(y), value, weight))
        return std::nullopt;
    return LoggedRaw(value);
}

bool LogSiteStore::Write(int x, int y, int raw, int state)
{
    // A float holds whole numbers exactly only up to 16777216, so a larger raw value may be
    // rounded.
    return WriteExact(x, y, float(raw), state, false);
}

std::optional<float> LogSiteStore::ReadExact(int x, int y) const
{
    const Image* image = calibration.Image();
    float value = 0;
    float weight = 0;
    if (!image || x < 0 || y < 0 ||
        !image->GetLogCell(setup.logIndex, unsigned(x), unsigned(y), value, weight))
        return std::nullopt;
    return value;
}

bool LogSiteStore::WriteExact(int x, int y, float value, int state, bool keepWeight)
{
    Image* image = calibration.Image();
    float old = 0;
    float weight = 1.0f;
    // The order matters: with keepWeight the read replaces the default weight of 1.0 before
    // SetLogCell uses it, and a failed read prevents the write.
    if (!image || x < 0 || y < 0 ||
        (keepWeight && !image->GetLogCell(setup.logIndex, unsigned(x), unsigned(y), old, weight)) ||
        !image->SetLogCell(setup.logIndex, unsigned(x), unsigned(y), value, weight, state))
        return false;
    ++written;
    return true;
}

AxisTableStore::AxisTableStore(model::CalibrationRef calibration, const LogMapSetup& setup,
                               editors::EditorHost* host, bool xAxis)
    : calibration(calibration), host(host), xAxis(xAxis), rows(setup.rows)
{
    const Definition* d = calibration.Definition();
    // Leaving early keeps tableIndex at -1 and count at 0, which makes Table() return null.
    if (!d || !(xAxis ? XAxisIsTable(*d, setup) : YAxisIsTable(*d, setup)))
        return;
    const int index = xAxis ? setup.xAxisIndex : setup.yAxisIndex;
    const model::Table<model::Stdcom>* table = d->GetTable(index);
    if (!table)
        return;
    tableIndex = index;
    count = std::min(xAxis ? setup.columns : setup.rows, int(table->Count()));
}

const model::Table<model::Stdcom>* AxisTableStore::Table() const
{
    const Definition* d = calibration.Definition();
    return d && tableIndex >= 0 && count > 0 ? d->GetTable(tableIndex) : nullptr;
}

const model::ComType<model::Stdcom>* AxisTableStore::Item() const
{
    return calibration.Image() ? Table() : nullptr;
}

bool AxisTableStore::Refuses() const
{
    // Without a table nothing is refused here. Each call on a read-only table shows the message
    // again.
    const model::Table<model::Stdcom>* table = Table();
    if (!table || !table->IsReadOnly())
        return false;
    os::ShowMessage(editors::TableReadOnlyText, model::MessageCaption(), os::MsgIcon::Information);
    return true;
}

CellBlock AxisTableStore::BlockOf(const GridSelection& s) const
{
    CellBlock b;
    b.low = b.high = 0;
    if (xAxis) {
        b.left = std::min(s.left, s.right);
        b.right = std::max(s.left, s.right);
    } else {
        // Grid row r shows cell rows - 1 - r.
        b.left = rows - 1 - std::max(s.top, s.bottom);
        // The flip uses the grid's rows, not count: with 16 rows and a 12-cell table, grid rows 0
        // to 5 give cells 10 to 15, clipped below to 10 and 11.
        b.right = rows - 1 - std::min(s.top, s.bottom);
    }
    b.left = std::max(b.left, 0);
    b.right = std::min(b.right, count - 1);
    return b;
}

std::optional<int> AxisTableStore::ReadRaw(int x, int y) const
{
    const model::Table<model::Stdcom>* table = Table();
    if (!table || y != 0 || x >= count)
        return std::nullopt;
    return editors::ReadTableRaw(calibration.Image(), *table, x);
}

void AxisTableStore::Begin(int writes)
{
    batch.reset();
    batch.emplace(host, writes);
}

bool AxisTableStore::Write(int x, int, int raw, int state)
{
    // Fails outside Begin and End, when there is no batch.
    return batch && batch->WriteTableCell(tableIndex, x, raw, state);
}

void AxisTableStore::End()
{
    if (!batch)
        return;
    // The callback captures a copy of the index, so it doesn't depend on this store.
    const int index = tableIndex;
    batch->Close([index] { model::RefreshTableViews(index); });
    batch.reset();
}

void AxisTableStore::ResetStates(const CellBlock& block)
{
    const model::Table<model::Stdcom>* table = Table();
    Image* image = calibration.Image();
    if (!table || !image)
        return;
    // Works on the image directly, without a batch; a block with crossed bounds clears nothing.
    for (int cell = block.left; cell <= block.right; ++cell)
        image->ClearTableCellState(*table, unsigned(cell));
    model::RefreshTableViews(tableIndex);
}

} // namespace qyr::logging
