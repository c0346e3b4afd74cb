/*
 * Compares and copies between two calibrations whose definitions may number, size and scale their
 * items differently. PairAndCompare must run first: it matches items by name and keeps, for each
 * current index, the index of a differing compare item or -1. BuildCrossGrid turns one entry of
 * that pairing into rows, and CopyCrossRows writes chosen rows back through the same pairing.
 * Values cross over as engineering values, since raw values of the two definitions need not mean
 * the same. Pairing, grid and sides therefore have to belong together.
 */
#include "calprog/compare/CrossVersion.h"

#include "calprog/editors/EditBatch.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/model/AnsiToOem.h"
#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace qyr::compare {

namespace {

using model::ComType;
using model::Stdcom;

constexpr char DifferentSizes[] = "Different sizes";
constexpr char CurrentColumn[] = "Current File";

// The unsigned cast matters where char is signed: letters above 0x7F would be negative there and
// be cut as if they were control characters.
bool IsCut(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 0x7F;
}

// Keeps one slot per index, with empty text for a null item, so that a position in the result is
// also the item's index in the definition. Skipping nulls would shift every later pairing.
template <class Item, class Get>
std::vector<std::string> Names(const Definition* d, int count, Get get)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const Item* item = d ? (d->*get)(i) : nullptr;
        names.push_back(item ? item->Name() : std::string());
    }
    return names;
}

// An item that cannot be read counts as raw 0, in comparisons as well as in copies.
int Raw(const Image* image, const model::Option<Stdcom>& o)
{
    int raw = 0;
    return image && image->ReadOption(o, raw) ? raw : 0;
}

// The sign is tested before the cast, as -1 would turn into a huge unsigned cell number.
int Raw(const Image* image, const model::Table<Stdcom>& t, int n)
{
    int raw = 0;
    return image && n >= 0 && image->ReadTableCell(t, unsigned(n), raw) ? raw : 0;
}

int Raw(const Image* image, const model::Map<Stdcom>& m, int x, int y)
{
    int raw = 0;
    return image && x >= 0 && y >= 0 && image->ReadMapCell(m, unsigned(x), unsigned(y), raw) ? raw
                                                                                             : 0;
}

// A count of 0xFFFF stands for a single cell here; taken literally it would make the loops run
// over 65535 cells.
int Cells(const model::Table<Stdcom>& t)
{
    return t.Count() == 0xFFFF ? 1 : int(t.Count());
}

// Both vectors must have the same length, one flag per name. The suffix tells tables and maps
// apart in the list they share.
void Unpaired(const std::vector<std::string>& names, const std::vector<bool>& paired,
              const char* suffix, std::vector<std::string>& to)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!paired[i])
            to.push_back(names[i] + suffix);
}

// Turns the match around to the compare side's view: match {2, -1, 0} with three compare items
// gives {true, false, true}, so compare item 1 has no partner.
std::vector<bool> PairedCompare(const std::vector<int>& match, std::size_t compareCount)
{
    std::vector<bool> paired(compareCount, false);
    for (int j : match)
        if (j >= 0)
            paired[std::size_t(j)] = true;
    return paired;
}

std::vector<bool> PairedCurrent(const std::vector<int>& match)
{
    std::vector<bool> paired;
    for (int j : match)
        paired.push_back(j >= 0);
    return paired;
}

// Walks the current table's cells and reads the same positions on the other side, so it is meant
// for tables of equal size. Both items must exist, as they are dereferenced unchecked;
// PairAndCompare tests for null and size first.
bool TableCellsDiffer(const CompareSides& s, int t, int j)
{
    const auto& current = *s.currentDef->GetTable(t);
    const auto& other = *s.compareDef->GetTable(j);
    for (int n = 0; n < Cells(current); ++n)
        if (ValuesDiffer(other, Raw(s.compareImage, other, n), current,
                         Raw(s.currentImage, current, n)))
            return true;
    return false;
}

// The same preconditions hold as for tables: both maps exist and their X and Y counts agree. It
// stops at the first differing cell.
bool MapCellsDiffer(const CompareSides& s, int m, int j)
{
    const auto& current = *s.currentDef->GetMap(m);
    const auto& other = *s.compareDef->GetMap(j);
    for (int x = 0; x < current.XCount(); ++x)
        for (int y = 0; y < current.YCount(); ++y)
            if (ValuesDiffer(other, Raw(s.compareImage, other, x, y), current,
                             Raw(s.currentImage, current, x, y)))
                return true;
    return false;
}

std::string Units(const ComType<Stdcom>& compare, const ComType<Stdcom>& current)
{
    return PairUnits(model::OemToAnsi(compare.GetUnits()), model::OemToAnsi(current.GetUnits()));
}

// The live parameter that positions an axis, or the site header without one.
std::string AxisHeader(const Definition& d, bool fromTable, uint16_t index, const char* none)
{
    // The index arrives unsigned, so 0xFFFF becomes -1 here and means that the axis has no source.
    if (int16_t(index) == -1)
        return none;
    int param = index;
    // An axis taken from a table is followed one step further: for index 4 the header is the
    // parameter that table 4's own axis index names. A missing table or parameter gives an empty
    // header, unlike an absent axis, which gets the site text.
    if (fromTable) {
        const auto* axisTable = d.GetTable(index);
        if (!axisTable)
            return {};
        param = int16_t(axisTable->AxisIndex());
        if (param == -1)
            return none;
    }
    const auto* p = d.GetParam(param);
    return p ? p->Name() : std::string();
}

// The single row holds only the notice and no cell position. The differentSizes flag is what makes
// CopyCrossRows turn this grid away.
EntryGrid SizesGrid(const std::string& units)
{
    EntryGrid grid;
    grid.infoVisible = true;
    grid.info = "Units : " + units;
    grid.differentSizes = true;
    grid.rows.push_back({{DifferentSizes}});
    return grid;
}

void Inform(const std::string& text)
{
    os::ShowMessage(text, model::MessageCaption(), os::MsgIcon::Information);
}

} // namespace

// Cuts blanks and control characters at both ends, then drops the spaces inside, so "\tIdle  Speed
// " becomes "IdleSpeed". Letter case still counts, and a control character inside the name stays.
std::string MatchName(std::string_view name)
{
    std::size_t first = 0;
    std::size_t last = name.size();
    while (first < last && IsCut(name[first]))
        ++first;
    while (last > first && IsCut(name[last - 1]))
        --last;
    std::string match;
    for (std::size_t i = first; i < last; ++i)
        if (name[i] != ' ')
            match += name[i];
    return match;
}

// Returns one compare index, or -1, per current name, and uses no compare index twice. Repeated
// names pair in index order: three current "A" against two compare "A" at 0 and 1 give {0, 1, -1}.
std::vector<int> PairByName(const std::vector<std::string>& current,
                            const std::vector<std::string>& compare)
{
    // The compare indexes of each match form, in index order: the first unpaired is the front.
    std::unordered_map<std::string, std::deque<int>> waiting;
    for (std::size_t j = 0; j < compare.size(); ++j) {
        std::string key = MatchName(compare[j]);
        // Names that come out empty are never queued, so null or blank items cannot pair with each
        // other.
        if (!key.empty())
            waiting[std::move(key)].push_back(int(j));
    }
    std::vector<int> pairs(current.size(), -1);
    for (std::size_t i = 0; i < current.size(); ++i) {
        const auto at = waiting.find(MatchName(current[i]));
        if (at == waiting.end() || at->second.empty())
            continue;
        pairs[i] = at->second.front();
        // Taking the index off the queue is what keeps a later current item of the same name from
        // getting it again.
        at->second.pop_front();
    }
    return pairs;
}

// Items differ only if copying would change what the current item shows. Suppose the compare side
// shows 10.1 and the current item, with steps of 0.5, shows 10.0: if 10.1 converts to the raw
// value for 10.0, the two count as equal. Without this second test such a row would remain after
// every copy. The sides are not interchangeable, because the rounding is the current item's.
bool ValuesDiffer(const ComType<Stdcom>& compareItem, int compareRaw,
                  const ComType<Stdcom>& currentItem, int currentRaw)
{
    const float cv = compareItem.RawToDisplayValue(compareRaw);
    const float uv = currentItem.RawToDisplayValue(currentRaw);
    if (cv == uv)
        return false;
    // The compare value as the current item would hold it.
    const float w = currentItem.RawToDisplayValue(currentItem.ValueToRaw(cv));
    return w != uv;
}

// Goes through Cells, so a count of 0xFFFF equals a count of 1.
bool TableSizesDiffer(const CompareSides& s, int t, int j)
{
    return Cells(*s.currentDef->GetTable(t)) != Cells(*s.compareDef->GetTable(j));
}

// Each axis is compared by itself: 8 by 4 against 4 by 8 differs although both have 32 cells.
bool MapSizesDiffer(const CompareSides& s, int m, int j)
{
    const auto& a = *s.currentDef->GetMap(m);
    const auto& b = *s.compareDef->GetMap(j);
    return a.XCount() != b.XCount() || a.YCount() != b.YCount();
}

// For each kind of item the order is fixed: pair by name, list the items without a partner, then
// reset the pairs that hold equal values to -1. Listing after the reset would report equal items
// as added and removed. A missing definition or image gives an empty result.
CrossPairing PairAndCompare(const CompareSides& s)
{
    CrossPairing p;
    if (!s.currentDef || !s.compareDef || !s.currentImage || !s.compareImage)
        return p;
    const Definition* cur = s.currentDef;
    const Definition* cmp = s.compareDef;

    const auto curOptions =
        Names<model::Option<Stdcom>>(cur, cur->OptionCount(), &Definition::GetOption);
    const auto cmpOptions =
        Names<model::Option<Stdcom>>(cmp, cmp->OptionCount(), &Definition::GetOption);
    p.optionMatch = PairByName(curOptions, cmpOptions);
    Unpaired(curOptions, PairedCurrent(p.optionMatch), "", p.addedOptions);
    Unpaired(cmpOptions, PairedCompare(p.optionMatch, cmpOptions.size()), "", p.removedOptions);
    for (std::size_t i = 0; i < p.optionMatch.size(); ++i) {
        // A reference, so the assignment below changes the stored match: from then on -1 covers
        // both "no partner" and "no difference".
        int& j = p.optionMatch[i];
        if (j < 0)
            continue;
        const auto* current = cur->GetOption(int(i));
        const auto* other = cmp->GetOption(j);
        if (!current || !other ||
            !ValuesDiffer(*other, Raw(s.compareImage, *other), *current,
                          Raw(s.currentImage, *current)))
            j = -1;
    }
    // All differing options share one entry, whereas tables and maps get one each.
    if (std::any_of(p.optionMatch.begin(), p.optionMatch.end(), [](int j) { return j >= 0; }))
        p.entries.push_back({EntryCode::Options, "Options"});

    const auto curTables =
        Names<model::Table<Stdcom>>(cur, cur->TableCount(), &Definition::GetTable);
    const auto cmpTables =
        Names<model::Table<Stdcom>>(cmp, cmp->TableCount(), &Definition::GetTable);
    p.tableMatch = PairByName(curTables, cmpTables);
    Unpaired(curTables, PairedCurrent(p.tableMatch), " table", p.addedOther);
    Unpaired(cmpTables, PairedCompare(p.tableMatch, cmpTables.size()), " table", p.removedOther);
    for (std::size_t t = 0; t < p.tableMatch.size(); ++t) {
        int& j = p.tableMatch[t];
        if (j < 0)
            continue;
        // The order of the tests matters: null items go first, and cells are compared only when
        // the sizes agree. A table of another size is listed without looking at its values.
        if (!cur->GetTable(int(t)) || !cmp->GetTable(j) ||
            (!TableSizesDiffer(s, int(t), j) && !TableCellsDiffer(s, int(t), j))) {
            j = -1;
            continue;
        }
        // The code carries the current table's index, from which the grid and the copy find the
        // pair again through tableMatch.
        p.entries.push_back({EntryCode::Table + int(t), curTables[t] + " table"});
    }

    const auto curMaps = Names<model::Map<Stdcom>>(cur, cur->MapCount(), &Definition::GetMap);
    const auto cmpMaps = Names<model::Map<Stdcom>>(cmp, cmp->MapCount(), &Definition::GetMap);
    p.mapMatch = PairByName(curMaps, cmpMaps);
    Unpaired(curMaps, PairedCurrent(p.mapMatch), " map", p.addedOther);
    Unpaired(cmpMaps, PairedCompare(p.mapMatch, cmpMaps.size()), " map", p.removedOther);
    for (std::size_t m = 0; m < p.mapMatch.size(); ++m) {
        int& j = p.mapMatch[m];
        if (j < 0)
            continue;
        // As for tables, a missing item ends the test before any dereference, and differing sizes
        // alone are enough for an entry.
        if (!cur->GetMap(int(m)) || !cmp->GetMap(j) ||
            (!MapSizesDiffer(s, int(m), j) && !MapCellsDiffer(s, int(m), j))) {
            j = -1;
            continue;
        }
        p.entries.push_back({EntryCode::Map + int(m), curMaps[m] + " map"});
    }
    return p;
}

// The compare side comes first: empty against "rpm" gives "none vs rpm". Two empty texts are equal
// and stay empty.
std::string PairUnits(const std::string& compareUnits, const std::string& currentUnits)
{
    if (compareUnits == currentUnits)
        return currentUnits;
    const auto shown = [](const std::string& u) { return u.empty() ? std::string("none") : u; };
    return shown(compareUnits) + " vs " + shown(currentUnits);
}

// Returns a grid without rows when the entry has no pair or the code belongs to no group. Rows
// keep the current item's index or cell position, which CopyCrossRows relies on to find the
// target.
EntryGrid BuildCrossGrid(const CompareSides& s, const CrossPairing& p, int32_t code,
                         const std::string& compareName)
{
    EntryGrid grid;
    if (!s.currentDef || !s.compareDef || !s.currentImage)
        return grid;
    if (code == EntryCode::Options) {
        grid.header = {"Option", compareName, CurrentColumn, "Units"};
        // Option values are not compared again: the match already holds only differing options,
        // and a successful copy removes its option from it.
        for (std::size_t i = 0; i < p.optionMatch.size(); ++i) {
            const int j = p.optionMatch[i];
            const auto* current = s.currentDef->GetOption(int(i));
            const auto* other = j >= 0 ? s.compareDef->GetOption(j) : nullptr;
            if (!current || !other)
                continue;
            const int cr = Raw(s.compareImage, *other);
            grid.rows.push_back(
                {{current->Name(), other->ValueText(cr),
                  current->ValueText(Raw(s.currentImage, *current)), Units(*other, *current)},
                 int(i)});
        }
        return grid;
    }
    if (IsTableCode(code)) {
        const int t = code - EntryCode::Table;
        // A table index beyond the pairing is treated as unpaired instead of being looked up.
        const int j = t < int(p.tableMatch.size()) ? p.tableMatch[std::size_t(t)] : -1;
        const auto* current = s.currentDef->GetTable(t);
        const auto* other = j >= 0 ? s.compareDef->GetTable(j) : nullptr;
        if (!current || !other)
            return grid;
        // Has to come before the cell loop, which assumes that both tables have the same number of
        // cells.
        if (TableSizesDiffer(s, t, j))
            return SizesGrid(Units(*other, *current));
        grid.infoVisible = true;
        grid.info = "Units : " + Units(*other, *current);
        grid.header = {AxisHeader(*s.currentDef, model::AxisKindFromTable(current->AxisKind()),
                                  current->AxisIndex(), "Site"),
                       compareName, CurrentColumn};
        // Cells are compared afresh on each build, because a copy leaves tableMatch alone. Cells
        // whose values have since become equal drop out here.
        for (int n = 0; n < Cells(*current); ++n) {
            const int cr = Raw(s.compareImage, *other, n);
            const int ur = Raw(s.currentImage, *current, n);
            if (ValuesDiffer(*other, cr, *current, ur))
                grid.rows.push_back(
                    {{model::TableAxisText(s.currentDef, t, n, current->AxisIndex()),
                      other->ValueText(cr), current->ValueText(ur)},
                     n});
        }
        return grid;
    }
    if (IsMapCode(code)) {
        const int m = code - EntryCode::Map;
        const int j = m < int(p.mapMatch.size()) ? p.mapMatch[std::size_t(m)] : -1;
        const auto* current = s.currentDef->GetMap(m);
        const auto* other = j >= 0 ? s.compareDef->GetMap(j) : nullptr;
        if (!current || !other)
            return grid;
        if (MapSizesDiffer(s, m, j))
            return SizesGrid(Units(*other, *current));
        grid.infoVisible = true;
        grid.info = "Units : " + Units(*other, *current);
        grid.header = {
            AxisHeader(*s.currentDef, current->XAxisFromTable(), current->XAxisIndex(), "X Site"),
            AxisHeader(*s.currentDef, current->YAxisFromTable(), current->YAxisIndex(), "Y Site"),
            compareName, CurrentColumn};
        const int xTable = current->XAxisIndex();
        const int yTable = current->YAxisIndex();
        // Y is the outer loop, so the rows run through all X positions of one Y before the next.
        for (int y = 0; y < current->YCount(); ++y) {
            for (int x = 0; x < current->XCount(); ++x) {
                const int cr = Raw(s.compareImage, *other, x, y);
                const int ur = Raw(s.currentImage, *current, x, y);
                if (!ValuesDiffer(*other, cr, *current, ur))
                    continue;
                // The item field is -1 because a map row is identified by its x and y; the copy
                // reads those two.
                grid.rows.push_back({{model::MapXAxisText(s.currentDef, m, x, y, xTable, yTable),
                                      model::MapYAxisText(s.currentDef, m, x, y, xTable, yTable),
                                      other->ValueText(cr), current->ValueText(ur)},
                                     -1,
                                     x,
                                     y});
            }
        }
    }
    return grid;
}

// Writes the paired compare values of rows first to last, both included, after limiting the range
// to the grid. The option branch also updates the pairing, which is why that is passed by a
// modifiable reference.
CopyOutcome CopyCrossRows(editors::EditorHost* host, const CompareSides& s, CrossPairing& p,
                          int32_t code, const EntryGrid& grid, int first, int last)
{
    if (!s.currentDef || !s.compareDef || !s.compareImage || grid.differentSizes ||
        grid.rows.empty())
        return {};
    first = std::max(first, 0);
    last = std::min(last, int(grid.rows.size()) - 1);
    if (first > last)
        return {};
    // Each value its own undo step: the main window closes one after every write.
    const auto step = [host](bool ok) {
        // A refused write changed nothing, so there is no undo step to close for it; the result is
        // handed on for the caller to test.
        if (ok)
            editors::CalibrationChanged(host);
        return ok;
    };
    if (code == EntryCode::Options) {
        std::vector<int> options;
        for (int r = first; r <= last; ++r) {
            const int i = grid.rows[std::size_t(r)].item;
            const auto* current = s.currentDef->GetOption(i);
            // Skips an option that has vanished or whose pair was already cleared by an earlier
            // copy, since -1 is no valid compare index for the loop below.
            if (!current || p.optionMatch[std::size_t(i)] < 0)
                continue;
            if (current->IsReadOnly()) {
                Inform("Option '" + current->Name() + "' is read-only.");
                // Ends the collecting, not the copy: options gathered before the read-only one are
                // still written.
                break;
            }
            options.push_back(i);
        }
        if (options.empty())
            return {};
        CopyBatch batch(host, int(options.size()));
        for (int i : options) {
            const auto* current = s.currentDef->GetOption(i);
            const auto* other = s.compareDef->GetOption(p.optionMatch[std::size_t(i)]);
            // Converts through the engineering value: if raw 100 means 50.0 on the compare side
            // and the current item counts in tenths, raw 500 is written. Copying the raw 100 would
            // store 10.0.
            const float value = other->RawToDisplayValue(Raw(s.compareImage, *other));
            if (step(batch.Count(model::WriteOptionValue(i, current->ValueToRaw(value))))) {
                // Done only after an accepted write, so a refused option keeps its pair and shows
                // up in the next grid.
                p.optionMatch[std::size_t(i)] = -1;
                model::OptionChanged(i);
            }
        }
        return batch.Close({}, OptionsNotConfirmedText());
    }
    if (IsTableCode(code)) {
        const int t = code - EntryCode::Table;
        const auto* current = s.currentDef->GetTable(t);
        // The current table is checked first because its existence also vouches for the index into
        // tableMatch, provided the pairing was made from this definition.
        const int j = current ? p.tableMatch[std::size_t(t)] : -1;
        const auto* other = j >= 0 ? s.compareDef->GetTable(j) : nullptr;
        if (!other)
            return {};
        // Tested before the batch opens, so a read-only table starts nothing on the link window.
        if (current->IsReadOnly()) {
            Inform("This table is read only");
            return {};
        }
        CopyBatch batch(host, last - first + 1);
        for (int r = first; r <= last; ++r) {
            const int n = grid.rows[std::size_t(r)].item;
            const float value = other->RawToDisplayValue(Raw(s.compareImage, *other, n));
            // A refused cell is counted and the loop goes on. Accepted ones are marked Pasted and
            // closed as undo steps one by one.
            step(batch.Count(
                model::WriteTableCell(t, n, current->ValueToRaw(value), model::CellState::Pasted)));
        }
        return batch.Close([t] { model::RefreshTableViews(t); },
                           editors::NotConfirmedText(editors::BatchWindow::Table));
    }
    if (IsMapCode(code)) {
        const int m = code - EntryCode::Map;
        const auto* current = s.currentDef->GetMap(m);
        // The same guard as for tables: no current map means no access to mapMatch, and no pair
        // means nothing to copy.
        const int j = current ? p.mapMatch[std::size_t(m)] : -1;
        const auto* other = j >= 0 ? s.compareDef->GetMap(j) : nullptr;
        if (!other)
            return {};
        if (current->IsReadOnly()) {
            Inform("This map is read only");
            return {};
        }
        CopyBatch batch(host, last - first + 1);
        for (int r = first; r <= last; ++r) {
            const DiffRow& row = grid.rows[std::size_t(r)];
            // The same x and y address both maps, which is valid because grids of differently
            // sized maps were turned away at the start.
            const float value = other->RawToDisplayValue(Raw(s.compareImage, *other, row.x, row.y));
            step(batch.Count(model::WriteMapCell(m, row.x, row.y, current->ValueToRaw(value),
                                                 model::CellState::Pasted)));
        }
        return batch.Close([m] { model::RefreshMapViews(m); },
                           editors::NotConfirmedText(editors::BatchWindow::Map));
    }
    return {};
}

} // namespace qyr::compare
