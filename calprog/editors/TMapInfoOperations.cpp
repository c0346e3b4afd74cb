// The operations of the map views' menus on a selection, and the fuel map's two tools.
#include "calprog/editors/TMapInfo.h"

#include "calprog/editors/ClipboardText.h"
#include "calprog/editors/EditBatch.h"
#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/Formula.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/ZelkClipbrd.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ViewRefresh.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::editors {

using model::CellState;
using model::ComType;
using model::Map;
using model::Stdcom;
using model::Table;

namespace {

constexpr char FuelToolCaption[] = "Vo95";
constexpr char MapReadOnlyText[] = "This map is read-only and cannot be modified.";
constexpr char MspbZeroText[] = "MSPB is currently set to zero! Cannot rescale the fuel map";
constexpr char MspbRangeText[] = "MSPB out of range! Cannot rescale the fuel map";

void Tell(const std::string& text, os::MsgIcon icon, const std::string& caption = {})
{
    os::ShowMessage(text, caption.empty() ? model::MessageCaption() : caption, icon);
}

// Whether a raw value fits the item's byte, word or bit field.
bool RawFits(const ComType<Stdcom>& item, int64_t raw)
{
    if (item.IsBitField())
        return raw >= 0 && (raw & ~int64_t(item.Mask() & 0xFF)) == 0;
    const int bits = item.IsWord() ? 16 : 8;
    if (item.IsSigned())
        return raw >= -(int64_t(1) << (bits - 1)) && raw < (int64_t(1) << (bits - 1));
    return raw >= 0 && raw < (int64_t(1) << bits);
}

// An axis table an operation acts on, and how many of its cells are sites of the map.
struct AxisTarget
{
    int index;
    const Table<Stdcom>* table;
    int count;
};

std::optional<AxisTarget> AxisOf(const TMapInfo& engine, int kind)
{
    const Map<Stdcom>* map = engine.DataMap();
    if (!map || (kind != XAxisSelection && kind != YAxisSelection))
        return std::nullopt;
    const bool x = kind == XAxisSelection;
    if (!(x ? map->XAxisFromTable() : map->YAxisFromTable()))
        return std::nullopt;
    const int index = x ? engine.XAxisItem() : engine.YAxisItem();
    const Table<Stdcom>* table = engine.GetDefinition().GetTable(index);
    if (!table)
        return std::nullopt;
    const int count = std::min(x ? engine.XCount() : engine.YCount(), int(table->Count()));
    if (count <= 0)
        return std::nullopt;
    return AxisTarget{index, table, count};
}

// The selected cells of an axis table, the first selected (left, or the lowest site) first.
std::vector<int> AxisCells(const TMapInfo& engine, const AxisTarget& axis, const MapSelection& s)
{
    int first = 0;
    int last = 0;
    if (s.kind == XAxisSelection) {
        first = std::min(s.left, s.right);
        last = std::max(s.left, s.right);
    } else {
        // Grid row r shows site Y count - 1 - r.
        first = engine.YCount() - 1 - std::max(s.bottom, s.top);
        last = engine.YCount() - 1 - std::min(s.bottom, s.top);
    }
    first = std::max(first, 0);
    last = std::min(last, axis.count - 1);
    std::vector<int> cells;
    for (int n = first; n <= last; ++n)
        cells.push_back(n);
    return cells;
}

// The order of the menu's selection: X from the left, Y from the top row down.
std::vector<int> SelectionOrder(std::vector<int> cells, int kind)
{
    if (kind == YAxisSelection)
        std::reverse(cells.begin(), cells.end());
    return cells;
}

// The selected block of map cells in sites: columns left .. right, y sites low .. high.
struct CellBlock
{
    int left;
    int right;
    int low;
    int high;
    int Columns() const { return right - left + 1; }
    int Rows() const { return high - low + 1; }
};

std::optional<CellBlock> BlockOf(const TMapInfo& engine, const MapSelection& s)
{
    CellBlock b;
    b.left = std::max(std::min(s.left, s.right), 0);
    b.right = std::min(std::max(s.left, s.right), engine.XCount() - 1);
    b.low = std::max(engine.YCount() - 1 - std::max(s.bottom, s.top), 0);
    b.high = std::min(engine.YCount() - 1 - std::min(s.bottom, s.top), engine.YCount() - 1);
    if (!engine.DataMap() || b.left > b.right || b.low > b.high)
        return std::nullopt;
    return b;
}

// What a value-changing operation works on: an axis, or a block of the map's cells. Nothing
// when the selection names neither or its target cannot be modified (which says why).
struct EditTarget
{
    std::optional<AxisTarget> axis;
    std::optional<CellBlock> block;
};

std::optional<EditTarget> ModifiableTarget(const TMapInfo& engine, const MapSelection& s)
{
    EditTarget target;
    if (s.kind != MapCellsSelection) {
        target.axis = AxisOf(engine, s.kind);
        if (!target.axis)
            return std::nullopt;
    }
    if (!engine.CanModify(s.kind))
        return std::nullopt;
    if (!target.axis && !(target.block = BlockOf(engine, s)))
        return std::nullopt;
    return target;
}

struct Site
{
    int x;
    int y;
};

// Column by column from the left, each column from the highest site down.
std::vector<Site> ByColumns(const CellBlock& b)
{
    std::vector<Site> sites;
    sites.reserve(std::size_t(b.Columns()) * std::size_t(b.Rows()));
    for (int x = b.left; x <= b.right; ++x)
        for (int y = b.high; y >= b.low; --y)
            sites.push_back({x, y});
    return sites;
}

// Row by row from the lowest site up, each row from the left.
std::vector<Site> RowsFromLowest(const CellBlock& b)
{
    std::vector<Site> sites;
    sites.reserve(std::size_t(b.Columns()) * std::size_t(b.Rows()));
    for (int y = b.low; y <= b.high; ++y)
        for (int x = b.left; x <= b.right; ++x)
            sites.push_back({x, y});
    return sites;
}

// Column by column from the left, each column from the lowest site up.
std::vector<Site> ColumnsFromLowest(const CellBlock& b)
{
    std::vector<Site> sites;
    sites.reserve(std::size_t(b.Columns()) * std::size_t(b.Rows()));
    for (int x = b.left; x <= b.right; ++x)
        for (int y = b.low; y <= b.high; ++y)
            sites.push_back({x, y});
    return sites;
}

// Row by row from the highest site down, each row from the left.
std::vector<Site> RowsFromTop(const CellBlock& b)
{
    std::vector<Site> sites;
    sites.reserve(std::size_t(b.Columns()) * std::size_t(b.Rows()));
    for (int y = b.high; y >= b.low; --y)
        for (int x = b.left; x <= b.right; ++x)
            sites.push_back({x, y});
    return sites;
}

std::optional<int> MapRaw(const TMapInfo& engine, int x, int y)
{
    const model::IniMap<Stdcom>* image = engine.Calibration().Image();
    const Map<Stdcom>* map = engine.DataMap();
    int raw = 0;
    if (!image || !map || x < 0 || y < 0 ||
        !image->ReadMapCell(*map, unsigned(x), unsigned(y), raw))
        return std::nullopt;
    return raw;
}

// A cell's value as the current view shows it (0 for a cell that cannot be read).
double ShownValue(const TMapInfo& engine, int x, int y)
{
    return engine.ToView(x, y,
                         engine.DataMap()->RawToDisplayValue(MapRaw(engine, x, y).value_or(0)));
}

// Writes the sites in the order given; next(x, y, raw) gives the cell's write or nothing to
// keep it. One batch, one CalibrationChanged, one refresh (RewriteTableCells for axis cells).
template <class Next>
void RewriteMap(const TMapInfo& engine, const std::vector<Site>& sites, Next next)
{
    EditBatch batch(engine.Context().host, int(sites.size()));
    for (const Site& site : sites) {
        const std::optional<int> raw = MapRaw(engine, site.x, site.y);
        if (!raw)
            continue;
        const std::optional<CellWrite> write = next(site.x, site.y, *raw);
        if (write &&
            !batch.WriteMapCell(engine.DataMapIndex(), site.x, site.y, write->raw, write->state))
            break;
    }
    batch.Close([&] { model::RefreshMapViews(engine.DataMapIndex()); });
}

// A value shown in the current view becomes the cell's raw value; nothing where the view has
// no inverse.
std::optional<int> ShownToRaw(const TMapInfo& engine, int x, int y, double shown)
{
    const std::optional<float> shownFloat = AsFloat(shown);
    if (!shownFloat)
        return std::nullopt;
    const std::optional<float> value = engine.FromView(x, y, *shownFloat);
    if (!value)
        return std::nullopt;
    return engine.DataMap()->ValueToRaw(*value);
}

} // namespace

bool TMapInfo::CanModify(int kind) const
{
    const char* text = nullptr;
    if (kind == XAxisSelection && xAxisReadOnly)
        text = "The x-axis table is read-only and cannot be modified.";
    else if (kind == YAxisSelection && yAxisReadOnly)
        text = "The y-axis table is read-only and cannot be modified.";
    else if (kind == MapCellsSelection && mapReadOnly)
        text = MapReadOnlyText;
    else if (kind < XAxisSelection || kind > MapCellsSelection)
        return false;
    if (!text)
        return true;
    Tell(text, os::MsgIcon::Information);
    return false;
}

void TMapInfo::Copy(const MapSelection& s) const
{
    ZelkClipbrd* clipboard = context.clipboard;
    if (!clipboard)
        return;
    std::vector<double> values;
    uint32_t columns = 0;
    uint32_t rows = 0;
    if (s.kind == MapCellsSelection) {
        const std::optional<CellBlock> block = BlockOf(*this, s);
        if (!block)
            return;
        for (int y = block->low; y <= block->high; ++y)
            for (int x = block->left; x <= block->right; ++x)
                values.push_back(ShownValue(*this, x, y));
        columns = uint32_t(block->Columns());
        rows = uint32_t(block->Rows());
    } else {
        const std::optional<AxisTarget> axis = AxisOf(*this, s.kind);
        if (!axis)
            return;
        // One row, the lowest site first, for either axis.
        for (const int cell : AxisCells(*this, *axis, s))
            values.push_back(axis->table->RawToDisplayValue(
                ReadTableRaw(calibration.Image(), *axis->table, cell).value_or(0)));
        columns = uint32_t(values.size());
        rows = 1;
    }
    if (values.empty())
        return;
    clipboard->SetData(values.data(), columns, rows);
    clipboard->CopyToClipboard();
}

void TMapInfo::Paste(const MapSelection& s)
{
    std::optional<AxisTarget> axis;
    if (s.kind != MapCellsSelection) {
        axis = AxisOf(*this, s.kind);
        if (!axis)
            return;
    }
    ZelkClipbrd* clipboard = context.clipboard;
    if (!clipboard || !clipboard->ReadClipboard()) {
        Tell("Nothing in clipboard to paste or bad format", os::MsgIcon::None);
        return;
    }
    if (!CanModify(s.kind))
        return;
    if (axis) {
        const std::vector<int> cells = AxisCells(*this, *axis, s);
        if (cells.empty())
            return;
        clipboard->Resample(uint32_t(cells.size()), 1);
        RewriteTableCells(
            context.host, calibration.Image(), axis->index, *axis->table, cells,
            [&](int cell, int) -> std::optional<CellWrite> {
                return WriteOf(
                    ToRaw(*axis->table, clipboard->GetResampled(uint32_t(cell - cells.front()), 0)),
                    CellState::Pasted);
            });
        return;
    }
    const std::optional<CellBlock> block = BlockOf(*this, s);
    if (!block)
        return;
    clipboard->Resample(uint32_t(block->Columns()), uint32_t(block->Rows()));
    RewriteMap(*this, RowsFromLowest(*block), [&](int x, int y, int) -> std::optional<CellWrite> {
        const double shown =
            clipboard->GetResampled(uint32_t(x - block->left), uint32_t(y - block->low));
        return WriteOf(ShownToRaw(*this, x, y, shown), CellState::Pasted);
    });
}

void TMapInfo::Calculate(const MapSelection& s)
{
    if (s.kind != MapCellsSelection) {
        const std::optional<AxisTarget> axis = AxisOf(*this, s.kind);
        if (!axis || !CanModify(s.kind))
            return;
        const std::vector<int> cells = AxisCells(*this, *axis, s);
        if (cells.empty())
            return;
        const Table<Stdcom>& table = *axis->table;
        const int n = int(cells.size());
        const std::vector<double> line = InterpolatedLine(
            table.RawToDisplayValue(
                ReadTableRaw(calibration.Image(), *axis->table, cells.front()).value_or(0)),
            table.RawToDisplayValue(
                ReadTableRaw(calibration.Image(), *axis->table, cells.back()).value_or(0)),
            n);
        RewriteTableCells(context.host, calibration.Image(), axis->index, *axis->table, cells,
                          [&](int cell, int raw) -> std::optional<CellWrite> {
                              const int i = cell - cells.front();
                              if (i == 0 || i == n - 1)
                                  return Anchor(raw);
                              return WriteOf(ToRaw(table, line[std::size_t(i)]),
                                             CellState::Calculated);
                          });
        return;
    }
    if (!CanModify(s.kind))
        return;
    const std::optional<CellBlock> block = BlockOf(*this, s);
    if (!block)
        return;
    const auto shown = [&](int x, int y) { return ShownValue(*this, x, y); };
    NumberGrid corners;
    corners.columns = 2;
    corners.rows = 2;
    corners.values = {shown(block->left, block->low), shown(block->right, block->low),
                      shown(block->left, block->high), shown(block->right, block->high)};
    const NumberGrid grid =
        ResampleGrid(corners, std::size_t(block->Columns()), std::size_t(block->Rows()));
    RewriteMap(*this, RowsFromLowest(*block),
               [&](int x, int y, int raw) -> std::optional<CellWrite> {
                   const bool cornerColumn = x == block->left || x == block->right;
                   const bool cornerRow = y == block->low || y == block->high;
                   if (cornerColumn && cornerRow)
                       return Anchor(raw);
                   const std::size_t j = std::size_t(x - block->left);
                   const std::size_t i = std::size_t(y - block->low);
                   return WriteOf(ShownToRaw(*this, x, y, grid.values[j + i * grid.columns]),
                                  CellState::Calculated);
               });
}

void TMapInfo::CalculateRows(const MapSelection& s)
{
    CalculateLines(s, true);
}

void TMapInfo::CalculateColumns(const MapSelection& s)
{
    CalculateLines(s, false);
}

void TMapInfo::CalculateLines(const MapSelection& s, bool rows)
{
    // The axis that runs along the lines is calculated on its own.
    if (s.kind == (rows ? XAxisSelection : YAxisSelection))
        Calculate(s);
    if (s.kind != MapCellsSelection || !CanModify(s.kind))
        return;
    const std::optional<CellBlock> block = BlockOf(*this, s);
    if (!block)
        return;
    // A site's line and its place along it: rows run along x, columns along y.
    const auto line = [&](int x, int y) {
        return std::size_t(rows ? y - block->low : x - block->left);
    };
    const auto along = [&](int x, int y) {
        return std::size_t(rows ? x - block->left : y - block->low);
    };
    // Each line between its own two ends, all lines in one operation.
    const int length = rows ? block->Columns() : block->Rows();
    std::vector<std::vector<double>> lines(std::size_t(rows ? block->Rows() : block->Columns()));
    for (int i = 0; i < int(lines.size()); ++i) {
        const Site first =
            rows ? Site{block->left, block->low + i} : Site{block->left + i, block->low};
        const Site last = rows ? Site{block->right, first.y} : Site{first.x, block->high};
        lines[std::size_t(i)] = InterpolatedLine(ShownValue(*this, first.x, first.y),
                                                 ShownValue(*this, last.x, last.y), length);
    }
    RewriteMap(*this, rows ? RowsFromTop(*block) : ColumnsFromLowest(*block),
               [&](int x, int y, int raw) -> std::optional<CellWrite> {
                   const std::size_t at = along(x, y);
                   if (at == 0 || at + 1 == std::size_t(length))
                       return Anchor(raw);
                   return WriteOf(ShownToRaw(*this, x, y, lines[line(x, y)][at]),
                                  CellState::Calculated);
               });
}

void TMapInfo::Change(const MapSelection& s)
{
    if (s.kind != MapCellsSelection) {
        const std::optional<AxisTarget> axis = AxisOf(*this, s.kind);
        if (!axis || !CanModify(s.kind))
            return;
        const Table<Stdcom>& table = *axis->table;
        const std::vector<int> cells = SelectionOrder(AxisCells(*this, *axis, s), s.kind);
        std::vector<int> raws;
        for (const int cell : cells)
            if (const std::optional<int> raw = ReadTableRaw(calibration.Image(), table, cell))
                raws.push_back(*raw);
        const std::optional<double> v =
            AskCheckedNumber("Change selection by value", [&](double amount) {
                return ChangeAmountRefusal(table, amount, raws);
            });
        if (!v)
            return;
        RewriteTableCells(context.host, calibration.Image(), axis->index, *axis->table, cells,
                          [&](int, int raw) -> std::optional<CellWrite> {
                              const std::optional<NearestWrite> write =
                                  NearestRaw(table, double(table.RawToValue(raw)) + *v);
                              if (!write)
                                  return std::nullopt;
                              return CellWrite{write->raw, CellState::Changed};
                          });
        return;
    }
    if (!CanModify(s.kind))
        return;
    // Asked before the value: a duty cycle changes with engine speed, so no one step fits.
    if (valueView == DutyCycleView) {
        Tell("Cannot change duty cycle maps by specified value. Duty cycle is dependant upon "
             "engine speed.",
             os::MsgIcon::Information, FuelToolCaption);
        return;
    }
    const std::optional<CellBlock> block = BlockOf(*this, s);
    if (!block)
        return;
    const Map<Stdcom>* map = DataMap();
    const std::vector<Site> sites = RowsFromTop(*block);
    // In the map's own values the amount must be whole steps, as a typed cell must be a step:
    // half a step would round each cell its own way. Another view has no step of the map.
    const bool ownValues = valueView == RawValueView;
    std::vector<int> raws;
    if (ownValues)
        for (const Site& site : sites)
            if (const std::optional<int> raw = MapRaw(*this, site.x, site.y))
                raws.push_back(*raw);
    const std::optional<double> v =
        AskCheckedNumber("Change selection by value", [&](double amount) {
            return ownValues ? ChangeAmountRefusal(*map, amount, raws) : std::nullopt;
        });
    if (!v)
        return;
    RewriteMap(*this, sites, [&](int x, int y, int raw) -> std::optional<CellWrite> {
        if (ownValues) {
            const std::optional<NearestWrite> write =
                NearestRaw(*map, double(map->RawToValue(raw)) + *v);
            if (!write)
                return std::nullopt;
            return CellWrite{write->raw, CellState::Changed};
        }
        const std::optional<float> shown = AsFloat(ToView(x, y, map->RawToDisplayValue(raw)) + *v);
        if (!shown)
            return std::nullopt;
        return WriteOf(ShownToRaw(*this, x, y, *shown), CellState::Changed);
    });
}

void TMapInfo::ApplyFunction(const MapSelection& s)
{
    const std::optional<EditTarget> target = ModifiableTarget(*this, s);
    if (!target)
        return;
    const std::optional<AxisTarget>& axis = target->axis;
    const std::optional<CellBlock>& block = target->block;
    const std::optional<std::string> formula = AskSelectionValue("Function on selection");
    if (!formula)
        return;
    if (EvaluateFormula(10.0f, *formula) == ComType<Stdcom>::ErrorValue) {
        Tell("Illegal function", os::MsgIcon::None);
        return;
    }
    // The engineering value itself, not the view: the formula means the same in every view.
    const auto apply = [&](const ComType<Stdcom>& item, int raw) -> std::optional<CellWrite> {
        return WriteOf(ToRaw(item, EvaluateFormula(item.RawToDisplayValue(raw), *formula)),
                       CellState::Changed);
    };
    if (axis) {
        RewriteTableCells(context.host, calibration.Image(), axis->index, *axis->table,
                          SelectionOrder(AxisCells(*this, *axis, s), s.kind),
                          [&](int, int raw) { return apply(*axis->table, raw); });
        return;
    }
    RewriteMap(*this, ByColumns(*block), [&](int, int, int raw) { return apply(*DataMap(), raw); });
}

void TMapInfo::SetValue(const MapSelection& s)
{
    const std::optional<EditTarget> target = ModifiableTarget(*this, s);
    if (!target)
        return;
    const std::optional<AxisTarget>& axis = target->axis;
    const std::optional<CellBlock>& block = target->block;
    const Map<Stdcom>* map = DataMap();
    // Checked while the prompt is up, so a refused value is retyped there.
    const auto check = [&](double value) -> std::optional<std::string> {
        std::string why;
        if (axis || valueView == RawValueView) {
            const ComType<Stdcom>& item =
                axis ? static_cast<const ComType<Stdcom>&>(*axis->table) : *map;
            if (!TypedRaw(item, value, &why))
                return why;
            return std::nullopt;
        }
        const std::optional<float> typed = AsFloat(value);
        if (!typed)
            return std::string("Invalid value");
        for (int x = block->left; x <= block->right; ++x)
            for (int y = block->low; y <= block->high; ++y)
                if (const std::optional<float> cell = FromView(x, y, *typed))
                    if (std::optional<std::string> refusal = OutOfRangeText(*map, *cell))
                        return refusal;
        return std::nullopt;
    };
    const std::optional<double> v = AskCheckedNumber("Set selection to", check);
    if (!v)
        return;
    if (axis) {
        const std::optional<int> typed = TypedRawOrSay(*axis->table, *v);
        if (!typed)
            return;
        const int raw = *typed;
        RewriteTableCells(context.host, calibration.Image(), axis->index, *axis->table,
                          SelectionOrder(AxisCells(*this, *axis, s), s.kind), [&](int, int) {
                              return std::optional<CellWrite>({raw, CellState::Changed});
                          });
        return;
    }
    // The map's own values: one raw value that shows as typed, or nothing written.
    if (valueView == RawValueView) {
        const std::optional<int> raw = TypedRawOrSay(*DataMap(), *v);
        if (!raw)
            return;
        RewriteMap(*this, ByColumns(*block), [&](int, int, int) {
            return std::optional<CellWrite>({*raw, CellState::Changed});
        });
        return;
    }
    // In the pulse-width or duty-cycle view each row or site gets its own raw value, none of
    // them beyond the map's limits (checked above).
    if (check(*v))
        return;
    RewriteMap(*this, ByColumns(*block), [&](int x, int y, int) -> std::optional<CellWrite> {
        return WriteOf(ShownToRaw(*this, x, y, *v), CellState::Changed);
    });
}

void TMapInfo::PercentChange(const MapSelection& s)
{
    const std::optional<EditTarget> target = ModifiableTarget(*this, s);
    if (!target)
        return;
    const std::optional<AxisTarget>& axis = target->axis;
    const std::optional<CellBlock>& block = target->block;
    // The new value as a percentage of the old: 110 raises by a tenth, and the box opens on the
    // value that keeps every cell, never on an empty line whose first digit cuts a row.
    const std::optional<double> p = AskCheckedNumber(PercentPrompt, {}, std::string(PercentKeeps));
    if (!p)
        return;
    const double factor = *p / 100;
    int rounded = 0;
    int cells = 0;
    // On engineering values, so the proportion is the same in every view; every cell between
    // two steps is rounded the same way, and the user is told once.
    const auto scale = [&](const ComType<Stdcom>& item, int raw) -> std::optional<CellWrite> {
        const std::optional<NearestWrite> write =
            NearestRaw(item, double(item.RawToValue(raw)) * factor);
        if (!write)
            return std::nullopt;
        ++cells;
        rounded += write->rounded ? 1 : 0;
        return CellWrite{write->raw, CellState::Changed};
    };
    // Named now: the writes may wait for the link, and the window with them.
    const std::string name = axis ? axis->table->Name() : DataMap()->Name();
    if (axis)
        RewriteTableCells(context.host, calibration.Image(), axis->index, *axis->table,
                          SelectionOrder(AxisCells(*this, *axis, s), s.kind),
                          [&](int, int raw) { return scale(*axis->table, raw); });
    else
        RewriteMap(*this, ByColumns(*block),
                   [&](int, int, int raw) { return scale(*DataMap(), raw); });
    if (rounded > 0)
        Tell(RoundedCellsText(name, rounded, cells), os::MsgIcon::Information);
}

void TMapInfo::ResetSelectedStates(const MapSelection& s)
{
    model::IniMap<Stdcom>* image = calibration.Image();
    if (!image)
        return;
    if (s.kind != MapCellsSelection) {
        const std::optional<AxisTarget> axis = AxisOf(*this, s.kind);
        if (!axis)
            return;
        for (const int cell : AxisCells(*this, *axis, s))
            image->ClearTableCellState(*axis->table, unsigned(cell));
        model::RefreshTableViews(axis->index);
        return;
    }
    const std::optional<CellBlock> block = BlockOf(*this, s);
    if (!block)
        return;
    for (const Site& site : ByColumns(*block))
        image->ResetMapCellState(*DataMap(), unsigned(site.x), unsigned(site.y));
    model::RefreshMapViews(dataMapIndex);
}

void TMapInfo::ResetAllStates()
{
    model::IniMap<Stdcom>* image = calibration.Image();
    const Map<Stdcom>* map = DataMap();
    if (!image || !map)
        return;
    image->ResetMapStates(*map);
    for (const int kind : {XAxisSelection, YAxisSelection}) {
        if (const std::optional<AxisTarget> axis = AxisOf(*this, kind)) {
            image->ResetTableStates(*axis->table);
            model::RefreshTableViews(axis->index);
        }
    }
    model::RefreshMapViews(dataMapIndex);
}

void TMapInfo::RescaleFuelMap()
{
    const Map<Stdcom>* map = DataMap();
    const model::Option<Stdcom>* mspb = definition.GetOption(mspbOption);
    model::IniMap<Stdcom>* image = calibration.Image();
    if (!map || !mspb || !image)
        return;
    if (mapReadOnly) {
        Tell(MapReadOnlyText, os::MsgIcon::Information);
        return;
    }
    const int64_t m = OptionRaw(calibration.Image(), mspb).value_or(0);
    if (m == 0) {
        Tell(MspbZeroText, os::MsgIcon::Information, FuelToolCaption);
        return;
    }
    int64_t largest = 0;
    for (int x = 0; x < xCount; ++x)
        for (int y = 0; y < yCount; ++y)
            largest = std::max<int64_t>(largest, MapRaw(*this, x, y).value_or(0));
    if (largest == 0) {
        Tell("The fuel map is set to zero! Cannot rescale the fuel map", os::MsgIcon::Information,
             FuelToolCaption);
        return;
    }
    // From 1 at least: a product below 240 would start the search at a divisor of 0.
    const int64_t product = largest * m;
    int64_t j = std::max<int64_t>(product / 240, 1);
    while (product / j > 245)
        ++j;
    if (j == m) {
        Tell("Fuel map is already optimal", os::MsgIcon::Information, FuelToolCaption);
        return;
    }
    // Cells scaled for one MSPB while the option holds another would be a fuelling error.
    if (!RawFits(*mspb, j)) {
        Tell(MspbRangeText, os::MsgIcon::Information, FuelToolCaption);
        return;
    }
    EditBatch batch(context.host, 1 + xCount * yCount);
    if (batch.WriteOptionValue(mspbOption, int(j))) {
        // Offline the cells join the MSPB change's step. Online nothing is recorded before
        // the ECU answers, and a reopened step would be the previous operation's.
        if (!batch.Online())
            image->GetUndo().ContinueStep();
        for (int x = 0; x < xCount && !batch.Stopped(); ++x)
            for (int y = 0; y < yCount; ++y) {
                const std::optional<int> raw = MapRaw(*this, x, y);
                if (raw && !batch.WriteMapCell(dataMapIndex, x, y, int(*raw * m / j),
                                               CellState::Optimised))
                    break;
            }
    }
    const bool complete = batch.Close([&] {
        model::RefreshMapViews(dataMapIndex);
        model::OptionChanged(mspbOption);
    });
    if (complete)
        Tell("Fuel map optimally rescaled", os::MsgIcon::Information, FuelToolCaption);
}

void TMapInfo::OptimiseFuelMap()
{
    const Map<Stdcom>* map = DataMap();
    const model::Option<Stdcom>* mspb = definition.GetOption(mspbOption);
    const model::Option<Stdcom>* ld0mpc = definition.GetOption(ld0mpcOption);
    if (!map || !mspb || !ld0mpc || !calibration.Image() || xCount <= 0 || yCount <= 0)
        return;
    if (mapReadOnly) {
        Tell(MapReadOnlyText, os::MsgIcon::Information);
        return;
    }
    const auto cell = [&](int x, int y) { return int64_t(MapRaw(*this, x, y).value_or(0)); };
    int64_t before = 255;
    for (int x = 0; x < xCount; ++x)
        for (int y = 0; y < yCount; ++y)
            before = std::min(before, cell(x, y));

    // The columns whose load lines differ most and least set the ramp.
    int64_t largestD = 0;
    int64_t largestHi = 0;
    int64_t smallestD = 0;
    int64_t smallestHi = 0;
    for (int x = 0; x < xCount; ++x) {
        const int64_t hi = cell(x, yCount - 1);
        if (hi == 0) {
            Tell("Maximum load line contains a zero fuel value! Cannot optimise fuel map",
                 os::MsgIcon::Information);
            return;
        }
        const int64_t lo = cell(x, 0);
        if (lo == 0) {
            Tell("Minimum load line contains a zero fuel value! Cannot optimise fuel map",
                 os::MsgIcon::Information);
            return;
        }
        const int64_t d = hi - lo;
        if (x == 0 || d > largestD) {
            largestD = d;
            largestHi = hi;
        }
        if (x == 0 || d < smallestD) {
            smallestD = d;
            smallestHi = hi;
        }
    }
    const double a = double(largestD + smallestD) * 0.5;
    const double h = double(largestHi + smallestHi) * 0.5;
    const int64_t e = int64_t((h - a) * 256.0 / h);
    const double g = double(e) / 256.0;
    const auto ramp = [&](int y) {
        return yCount > 1 ? double(y) / double(yCount - 1) * (1.0 - g) + g : 1.0;
    };

    int64_t widest = 0;
    for (int x = 0; x < xCount; ++x)
        for (int y = 0; y < yCount; ++y) {
            const double q = double(cell(x, y)) / ramp(y);
            int64_t w = int64_t(q);
            if (q - double(w) > 0.5)
                ++w;
            widest = std::max(widest, w);
        }

    const int64_t o = OptionRaw(calibration.Image(), mspb).value_or(0);
    if (o == 0) {
        Tell(MspbZeroText, os::MsgIcon::Information);
        return;
    }
    const int64_t product = widest * o;
    int64_t u = std::max<int64_t>(product / 240, 1);
    while (product / u > 245)
        ++u;
    const int64_t l = OptionRaw(calibration.Image(), ld0mpc).value_or(0);
    const int64_t newLd0mpc = l != 0 && l != 255 ? int64_t(double(e) * double(l) / 256.0) : e;
    // A ramp of 0 would divide the cells by 0; an option that cannot hold its new value
    // would leave the cells scaled for values the ECU does not have.
    if (e < 1 || !RawFits(*mspb, u) || !RawFits(*ld0mpc, newLd0mpc)) {
        Tell(MspbRangeText, os::MsgIcon::Information);
        return;
    }

    EditBatch batch(context.host, xCount * yCount + 2);
    // Computed from the values written: online the image shows them only as the ECU answers.
    int64_t after = 255;
    if (batch.WriteOptionValue(mspbOption, int(u))) {
        const double factor = double(o) / double(u);
        for (int x = 0; x < xCount && !batch.Stopped(); ++x)
            for (int y = 0; y < yCount; ++y) {
                const int64_t next = int64_t(double(cell(x, y)) / ramp(y) * factor);
                after = std::min(after, next);
                if (!batch.WriteMapCell(dataMapIndex, x, y, int(next), CellState::Optimised))
                    break;
            }
        batch.WriteOptionValue(ld0mpcOption, int(newLd0mpc));
    }
    const bool complete = batch.Close([&] {
        model::RefreshMapViews(dataMapIndex);
        model::OptionChanged(mspbOption);
        // The engine reads its load ramp back from the image here.
        model::OptionChanged(ld0mpcOption);
    });
    if (!complete)
        return;
    if (before != 0)
        Tell("Increase in lowest fuelling resolution is " +
                 std::to_string((after - before) * 100 / before) + "%",
             os::MsgIcon::Information);
    else
        Tell("No change in lowest fuelling resolution after compression", os::MsgIcon::Information);
}

} // namespace qyr::editors
