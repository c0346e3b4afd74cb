#include "calprog/logging/SelectionOps.h"

#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/Formula.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/ZelkClipbrd.h"

#include "calprog/model/CellStateColour.h"
#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"

#include <cstdint>
#include <vector>

namespace qyr::logging {

using model::CellState;

const char* const NothingToPasteText = "Nothing in clipboard to paste or bad format";
const char* const IllegalFunctionText = "Illegal function";

namespace {

struct Cell
{
    int x;
    int y;
};

// Row by row from the lowest site up, or from the highest down; each row from the left.
std::vector<Cell> CellsOf(const CellBlock& b, bool fromTop)
{
    std::vector<Cell> cells;
    cells.reserve(std::size_t(b.Columns()) * std::size_t(b.Rows()));
    for (int j = 0; j < b.Rows(); ++j) {
        const int y = fromTop ? b.high - j : b.low + j;
        for (int x = b.left; x <= b.right; ++x)
            cells.push_back({x, y});
    }
    return cells;
}

void Tell(const char* text)
{
    os::ShowMessage(text, model::MessageCaption(), os::MsgIcon::None);
}

} // namespace

std::optional<CellBlock> SelectionOps::Target(const GridSelection& selection) const
{
    if (!store.Item())
        return std::nullopt;
    const CellBlock block = store.BlockOf(selection);
    if (block.Empty() || store.Refuses())
        return std::nullopt;
    return block;
}

double SelectionOps::ValueAt(int x, int y) const
{
    return store.Item()->RawToDisplayValue(store.ReadRaw(x, y).value_or(0));
}

// Writes the block's cells, each cell's new value from value(x, y, old value) or nothing to
// keep it; a cell that cannot be read is kept.
template <class NewValue>
void SelectionOps::Rewrite(const CellBlock& block, bool fromTop, int state, NewValue value)
{
    const model::ComType<model::Stdcom>& item = *store.Item();
    const std::vector<Cell> cells = CellsOf(block, fromTop);
    store.Begin(int(cells.size()));
    for (const Cell& c : cells) {
        const std::optional<int> raw = store.ReadRaw(c.x, c.y);
        if (!raw)
            continue;
        const std::optional<double> v = value(c.x, c.y, double(item.RawToDisplayValue(*raw)));
        if (!v)
            continue;
        const std::optional<int> newRaw = editors::ToRaw(item, *v);
        if (newRaw && !store.Write(c.x, c.y, *newRaw, state))
            break;
    }
    store.End();
}

// Writes the block's cells from the top selected row down, state Changed, each cell's new raw
// value from next(raw) or nothing to keep it; a cell that cannot be read is kept.
template <class Next>
SelectionOps::RawRewrite SelectionOps::RewriteRaw(const CellBlock& block, Next next)
{
    RawRewrite done;
    const std::vector<Cell> cells = CellsOf(block, true);
    store.Begin(int(cells.size()));
    for (const Cell& c : cells) {
        const std::optional<int> raw = store.ReadRaw(c.x, c.y);
        if (!raw)
            continue;
        const std::optional<editors::NearestWrite> write = next(*raw);
        if (!write)
            continue;
        ++done.cells;
        done.rounded += write->rounded ? 1 : 0;
        if (!store.Write(c.x, c.y, write->raw, CellState::Changed))
            break;
    }
    store.End();
    return done;
}

void SelectionOps::Copy(const GridSelection& selection, editors::ZelkClipbrd* clipboard) const
{
    const std::optional<CellBlock> block = Target(selection);
    if (!block || !clipboard)
        return;
    std::vector<double> values;
    for (const Cell& c : CellsOf(*block, false))
        values.push_back(ValueAt(c.x, c.y));
    clipboard->SetData(values.data(), uint32_t(block->Columns()), uint32_t(block->Rows()));
    clipboard->CopyToClipboard();
}

void SelectionOps::Paste(const GridSelection& selection, editors::ZelkClipbrd* clipboard)
{
    const std::optional<CellBlock> block = Target(selection);
    if (!block)
        return;
    if (!clipboard || !clipboard->ReadClipboard()) {
        Tell(NothingToPasteText);
        return;
    }
    clipboard->Resample(uint32_t(block->Columns()), uint32_t(block->Rows()));
    Rewrite(*block, false, CellState::Pasted, [&](int x, int y, double) -> std::optional<double> {
        return clipboard->GetResampled(uint32_t(x - block->left), uint32_t(y - block->low));
    });
}

void SelectionOps::Calculate(const GridSelection& selection)
{
    const std::optional<CellBlock> block = Target(selection);
    if (!block)
        return;
    const CellBlock& b = *block;
    // The corners (on a line its two ends) span the surface; a local grid leaves the
    // clipboard alone.
    editors::NumberGrid corners;
    corners.columns = 2;
    corners.rows = 2;
    corners.values = {ValueAt(b.left, b.low), ValueAt(b.right, b.low), ValueAt(b.left, b.high),
                      ValueAt(b.right, b.high)};
    const editors::NumberGrid grid =
        editors::ResampleGrid(corners, std::size_t(b.Columns()), std::size_t(b.Rows()));
    const auto at = [&](int x, int y) {
        return grid.values[std::size_t(x - b.left) + std::size_t(y - b.low) * grid.columns];
    };
    const std::vector<Cell> cells = CellsOf(b, false);
    const model::ComType<model::Stdcom>& item = *store.Item();
    store.Begin(int(cells.size()));
    for (const Cell& c : cells) {
        if (!store.ReadRaw(c.x, c.y))
            continue;
        const bool corner = (c.x == b.left || c.x == b.right) && (c.y == b.low || c.y == b.high);
        const std::optional<int> raw = editors::ToRaw(item, at(c.x, c.y));
        if (raw && !store.Write(c.x, c.y, *raw, corner ? model::KeepState : CellState::Calculated))
            break;
    }
    store.End();
}

// Straight lines between the two end cells of every row (alongX) or column of the block.
void SelectionOps::Line(const CellBlock& b, bool alongX)
{
    const model::ComType<model::Stdcom>& item = *store.Item();
    const std::vector<Cell> cells = CellsOf(b, false);
    std::vector<std::vector<double>> lines;
    const int count = alongX ? b.Rows() : b.Columns();
    for (int k = 0; k < count; ++k)
        lines.push_back(alongX ? editors::InterpolatedLine(ValueAt(b.left, b.low + k),
                                                           ValueAt(b.right, b.low + k), b.Columns())
                               : editors::InterpolatedLine(ValueAt(b.left + k, b.low),
                                                           ValueAt(b.left + k, b.high), b.Rows()));
    store.Begin(int(cells.size()));
    for (const Cell& c : cells) {
        if (!store.ReadRaw(c.x, c.y))
            continue;
        const int line = alongX ? c.y - b.low : c.x - b.left;
        const int i = alongX ? c.x - b.left : c.y - b.low;
        const int last = alongX ? b.Columns() - 1 : b.Rows() - 1;
        const std::optional<int> raw =
            editors::ToRaw(item, lines[std::size_t(line)][std::size_t(i)]);
        const int state = i == 0 || i == last ? model::KeepState : CellState::Calculated;
        if (raw && !store.Write(c.x, c.y, *raw, state))
            break;
    }
    store.End();
}

void SelectionOps::CalculateRows(const GridSelection& selection)
{
    switch (store.GetShape()) {
    case CellStore::Shape::XLine:
        Calculate(selection);
        return;
    case CellStore::Shape::YLine:
        return;
    case CellStore::Shape::Sites:
        if (const std::optional<CellBlock> block = Target(selection))
            Line(*block, true);
        return;
    }
}

void SelectionOps::CalculateColumns(const GridSelection& selection)
{
    switch (store.GetShape()) {
    case CellStore::Shape::XLine:
        return;
    case CellStore::Shape::YLine:
        Calculate(selection);
        return;
    case CellStore::Shape::Sites:
        if (const std::optional<CellBlock> block = Target(selection))
            Line(*block, false);
        return;
    }
}

// The raw values of the block's cells that can be read.
std::vector<int> SelectionOps::RawsOf(const CellBlock& block) const
{
    std::vector<int> raws;
    for (const Cell& c : CellsOf(block, true))
        if (const std::optional<int> raw = store.ReadRaw(c.x, c.y))
            raws.push_back(*raw);
    return raws;
}

void SelectionOps::Change(const GridSelection& selection)
{
    const std::optional<CellBlock> block = Target(selection);
    if (!block)
        return;
    // A site holds a raw value of the logged parameter, so the amount must be whole steps of it,
    // as on the map: half a step would round each cell its own way. The prompt stays open over a
    // refused amount.
    const model::ComType<model::Stdcom>& item = *store.Item();
    const std::vector<int> raws = RawsOf(*block);
    if (const std::optional<double> v =
            editors::AskCheckedNumber("Change selection by value", [&](double amount) {
                return editors::ChangeAmountRefusal(item, amount, raws);
            }))
        ChangeBy(selection, *v);
}

void SelectionOps::SetValue(const GridSelection& selection)
{
    if (!Target(selection))
        return;
    const model::ComType<model::Stdcom>& item = *store.Item();
    if (const std::optional<double> v =
            editors::AskCheckedNumber("Set selection to", [&](double value) {
                std::string why;
                if (!editors::TypedRaw(item, value, &why))
                    return std::optional<std::string>(why);
                return std::optional<std::string>();
            }))
        SetTo(selection, *v);
}

void SelectionOps::PercentChange(const GridSelection& selection)
{
    if (!Target(selection))
        return;
    // The new value as a percentage of the old (110 raises by a tenth): the box opens on the
    // value that keeps every cell, never on an empty line whose first digit cuts a row.
    if (const std::optional<double> v = editors::AskCheckedNumber(
            editors::PercentPrompt, {}, std::string(editors::PercentKeeps)))
        ChangeByPercent(selection, *v);
}

void SelectionOps::Function(const GridSelection& selection)
{
    if (!Target(selection))
        return;
    if (const std::optional<std::string> formula =
            editors::AskSelectionValue("Function on selection"))
        ApplyFunction(selection, *formula);
}

// The prompted operations write from the top selected row down.
void SelectionOps::ChangeBy(const GridSelection& selection, double v)
{
    const std::optional<CellBlock> block = Target(selection);
    if (!block)
        return;
    const model::ComType<model::Stdcom>& item = *store.Item();
    // The last word before anything is written, for a caller that did not ask through the
    // prompt's check.
    if (const std::optional<std::string> refusal =
            editors::ChangeAmountRefusal(item, v, RawsOf(*block))) {
        os::ShowMessage(*refusal, model::MessageCaption(), os::MsgIcon::Warning);
        return;
    }
    RewriteRaw(*block, [&](int raw) {
        return editors::NearestRaw(item, double(item.RawToValue(raw)) + v);
    });
}

void SelectionOps::SetTo(const GridSelection& selection, double v)
{
    const std::optional<CellBlock> block = Target(selection);
    const model::ComType<model::Stdcom>* item = store.Item();
    if (!block || !item)
        return;
    // The value typed, or nothing: never the nearest limit or step in its place.
    const std::optional<int> raw = editors::TypedRawOrSay(*item, v);
    if (!raw)
        return;
    // The raw value itself: through the shown value and back it could become a neighbour.
    RewriteRaw(*block, [write = editors::NearestWrite{*raw, false}](int) {
        return std::optional<editors::NearestWrite>(write);
    });
}

void SelectionOps::ChangeByPercent(const GridSelection& selection, double v)
{
    const std::optional<CellBlock> block = Target(selection);
    if (!block)
        return;
    const model::ComType<model::Stdcom>& item = *store.Item();
    // Named now: the writes may wait for the link, and the window with them.
    const std::string name = item.Name();
    const double factor = v / 100;
    // Every cell between two steps rounds the same way, and the user is told once.
    const RawRewrite done = RewriteRaw(*block, [&](int raw) {
        return editors::NearestRaw(item, double(item.RawToValue(raw)) * factor);
    });
    if (done.rounded > 0)
        os::ShowMessage(editors::RoundedCellsText(name, done.rounded, done.cells),
                        model::MessageCaption(), os::MsgIcon::Information);
}

bool SelectionOps::ApplyFunction(const GridSelection& selection, const std::string& formula)
{
    const std::optional<CellBlock> block = Target(selection);
    if (!block)
        return true;
    // A formula the working buffer cannot hold is refused rather than cut to another one.
    if (formula.size() > MaxFunctionLength ||
        editors::EvaluateFormula(10.0f, formula) == model::ComType<model::Stdcom>::ErrorValue) {
        Tell(IllegalFunctionText);
        return false;
    }
    Rewrite(*block, true, CellState::Changed,
            [&formula](int, int, double old) -> std::optional<double> {
                return double(editors::EvaluateFormula(float(old), formula));
            });
    return true;
}

void SelectionOps::ResetStates(const GridSelection& selection)
{
    if (const std::optional<CellBlock> block = Target(selection))
        store.ResetStates(*block);
}

} // namespace qyr::logging
