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

void SelectionOps::Change(const GridSelection& selection)
{
    if (!Target(selection))
        return;
    if (const std::optional<float> v = editors::AskNumber("Change selection by value"))
        ChangeBy(selection, *v);
}

void SelectionOps::SetValue(const GridSelection& selection)
{
    if (!Target(selection))
        return;
    if (const std::optional<float> v = editors::AskNumber("Set selection to"))
        SetTo(selection, *v);
}

void SelectionOps::PercentChange(const GridSelection& selection)
{
    if (!Target(selection))
        return;
    if (const std::optional<float> v = editors::AskNumber("Change selection by percent"))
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
void SelectionOps::ChangeBy(const GridSelection& selection, float v)
{
    if (const std::optional<CellBlock> block = Target(selection))
        Rewrite(*block, true, CellState::Changed,
                [v](int, int, double old) -> std::optional<double> { return old + double(v); });
}

void SelectionOps::SetTo(const GridSelection& selection, float v)
{
    const std::optional<CellBlock> block = Target(selection);
    const model::ComType<model::Stdcom>* item = store.Item();
    if (!block || !item)
        return;
    // The value typed, or nothing: never the nearest limit or step in its place.
    const std::optional<int> raw = editors::TypedRawOrSay(*item, v);
    if (!raw)
        return;
    Rewrite(*block, true, CellState::Changed,
            [value = double(item->RawToDisplayValue(*raw))](
                int, int, double) -> std::optional<double> { return value; });
}

void SelectionOps::ChangeByPercent(const GridSelection& selection, float v)
{
    const float f = v * 0.01f;
    if (const std::optional<CellBlock> block = Target(selection))
        Rewrite(*block, true, CellState::Changed,
                [f](int, int, double old) -> std::optional<double> { return old * double(f); });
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
