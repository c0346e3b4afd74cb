#include "calprog/model/ViewRefresh.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/TargetViews.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/Views.h"

#include <algorithm>
#include <optional>

namespace qyr::model {

namespace {

using Definition = Ini<Stdcom>;

// Calls f on every open window of a vector. By index, so that a window opened meanwhile
// cannot invalidate the walk.
template <class View, class F> void EachOpen(std::vector<View*>& views, F f)
{
    for (std::size_t i = 0; i < views.size(); ++i)
        if (views[i])
            f(*views[i]);
}

template <class T> void Repeat(int times, T* view, void (T::*operation)())
{
    if (!view)
        return;
    for (int i = 0; i < times; ++i)
        (view->*operation)();
}

// Whether a stored axis field (the option's index when an option holds it) names option c.
bool Names(float stored, int c)
{
    return double(stored) == double(c);
}

// Two bit fields at one address whose masks share no bit never show each other's bits.
bool DisjointBitFields(const Option<Stdcom>& a, const Option<Stdcom>& b)
{
    return a.IsBitField() && b.IsBitField() && (a.Mask() & b.Mask()) == 0;
}

// The axes of a map held by option c: start and step of each axis.
struct AxisHits
{
    int x = 0;
    int y = 0;
};

AxisHits OptionAxisHits(const Map<Stdcom>& map, int c)
{
    AxisHits hits;
    hits.x = int(map.XStartFromOption() && Names(map.StoredXStart(), c)) +
             int(map.XStepFromOption() && Names(map.StoredXStep(), c));
    hits.y = int(map.YStartFromOption() && Names(map.StoredYStart(), c)) +
             int(map.YStepFromOption() && Names(map.StoredYStep(), c));
    return hits;
}

const Table<Stdcom>* AxisTable(const Definition& d, bool fromTable, int index)
{
    return fromTable ? d.GetTable(index) : nullptr;
}

bool SameBytes(const Table<Stdcom>* table, const Stdcom& address)
{
    return table && table->Address() == address;
}

// The axes of a map taken from a table over the given bytes.
AxisHits TableAxisHits(const Definition& d, const Map<Stdcom>& map, const Stdcom& address)
{
    AxisHits hits;
    hits.x = int(SameBytes(AxisTable(d, map.XAxisFromTable(), map.XAxisIndex()), address));
    hits.y = int(SameBytes(AxisTable(d, map.YAxisFromTable(), map.YAxisIndex()), address));
    return hits;
}

void InvalidateAxes(MapView* view, const AxisHits& hits)
{
    Repeat(hits.x, view, &MapView::InvalidateXGrid);
    Repeat(hits.y, view, &MapView::InvalidateYGrid);
}

void InvalidateAxes(LogMapView* view, const AxisHits& hits)
{
    Repeat(hits.x, view, &LogMapView::InvalidateXGrid);
    Repeat(hits.y, view, &LogMapView::InvalidateYGrid);
}

void RefreshMapAxes(int m, const AxisHits& hits)
{
    InvalidateAxes(MapForm()[std::size_t(m)], hits);
    Repeat(hits.x + hits.y, MapGraphForm()[std::size_t(m)], &MapGraphView::InvalidateGraph);
    Repeat(hits.x + hits.y, MapSliceForm()[std::size_t(m)], &MapSliceView::Redraw);
}

// The engineering value of a source option as shown, as a 32-bit float; nothing when the
// image cannot give it.
std::optional<double> SourceValue(const Option<Stdcom>* option)
{
    const IniMap<Stdcom>* image = CurrentIniMap();
    int raw = 0;
    if (!option || !image || !image->ReadOption(*option, raw))
        return std::nullopt;
    return static_cast<float>(option->RawToDisplayValue(raw));
}

// Variable user scalars fed by option c take its value from the image first, so that every
// window refreshed after them shows the new units.
void FeedVariableScalars(Definition& d, int c)
{
    const Option<Stdcom>* option = d.GetOption(c);
    for (int i = 0; i < d.UserCount(); ++i) {
        User* scalar = d.GetUser(i);
        if (!scalar || !scalar->IsVariable())
            continue;
        if (scalar->IsVariableMultiplier() && scalar->MultSource() == c) {
            if (const auto value = SourceValue(option))
                scalar->SetMultSourceValue(*value);
            ApplyUserScalar(d, i);
            RefreshUserScalarViews(i);
        }
        if (scalar->IsVariableOffset() && scalar->OffsetSource() == c) {
            if (const auto value = SourceValue(option))
                scalar->SetOffsetSourceValue(*value);
            ApplyUserScalar(d, i);
            RefreshUserScalarViews(i);
        }
    }
}

void RefreshTablesForOption(Definition& d, int c)
{
    for (int t = 0; t < d.TableCount(); ++t) {
        const Table<Stdcom>* table = d.GetTable(t);
        if (!table)
            continue;
        const int hits = int(table->StartFromOption() && Names(table->StoredStart(), c)) +
                         int(table->StepFromOption() && Names(table->StoredStep(), c)) +
                         int(table->HasUser() || table->HasAxisUser());
        Repeat(hits, TableForm()[std::size_t(t)], &TableView::Refresh);
        Repeat(hits, TableGraphForm()[std::size_t(t)], &TableGraphView::Invalidate);
    }
}

void RefreshMapsForOption(Definition& d, int c)
{
    for (int m = 0; m < d.MapCount(); ++m)
        if (const Map<Stdcom>* map = d.GetMap(m))
            RefreshMapAxes(m, OptionAxisHits(*map, c));
}

// The fuel map's values are shown through its "MSPB" option.
void RefreshFuelMapForOption(Definition& d, int c)
{
    const int maps = std::min<int>(d.MapCount(), MapViewSlots);
    for (int m = 0; m < maps; ++m) {
        const MapEditEngine* engine = MapInfos()[std::size_t(m)];
        if (!engine || !engine->IsFuelMap() || engine->MspbOption() != c)
            continue;
        if (MapView* view = MapForm()[std::size_t(m)])
            view->InvalidateMapGrid();
        if (MapGraphView* graph = MapGraphForm()[std::size_t(m)])
            graph->InvalidateGraph();
        if (MapSliceView* slice = MapSliceForm()[std::size_t(m)])
            slice->Redraw();
    }
}

// The axis grids of the open log map and target grid windows; hitsOf gives the axes of a
// channel's map to invalidate.
template <class HitsOf> void RefreshLogMaps(const Definition& d, HitsOf hitsOf)
{
    const int logs = std::min<int>(d.LogCount(), LogViewSlots);
    for (int j = 0; j < logs; ++j) {
        const Log* log = d.GetLog(j);
        const Map<Stdcom>* map = log ? d.GetMap(log->MapIndex()) : nullptr;
        if (!map)
            continue;
        for (auto* table : {&LogForms(), &TargetForms()})
            if (LogMapView* view = (*table)[std::size_t(j)])
                InvalidateAxes(view, hitsOf(*map));
    }
}

void RefreshOne(Definition& d, int c)
{
    FeedVariableScalars(d, c);
    EachOpen(ScalarForms(), [c](ScalarView& v) { v.RefreshScalar(c); });
    EachOpen(OptionForms(), [c](OptionView& v) { v.RefreshOption(c); });
    for (OptionGroupView* group : CustGenOPWnd())
        if (group)
            group->RefreshOption(c);
    RefreshTablesForOption(d, c);
    RefreshMapsForOption(d, c);
    RefreshFuelMapForOption(d, c);
    RefreshLogMaps(d, [c](const Map<Stdcom>& map) { return OptionAxisHits(map, c); });
    for (MapEditEngine* engine : MapInfos())
        if (engine)
            engine->OptionChanged(c);
}

// How the walk from a changed option treats option c: options at the same address show the
// same byte, unless both are bit fields with separate bits; another address ends the walk.
enum class Neighbour
{
    Refresh,
    Skip,
    End
};

Neighbour Classify(const Definition& d, const Option<Stdcom>& changed, int c)
{
    const Option<Stdcom>* option = d.GetOption(c);
    if (!option || option->Address() != changed.Address())
        return Neighbour::End;
    return DisjointBitFields(*option, changed) ? Neighbour::Skip : Neighbour::Refresh;
}

void WalkNeighbours(Definition& d, const Option<Stdcom>& changed, int k, int direction)
{
    for (int c = k + direction; c >= 0 && c < d.OptionCount(); c += direction) {
        const Neighbour n = Classify(d, changed, c);
        if (n == Neighbour::End)
            return;
        if (n == Neighbour::Refresh)
            RefreshOne(d, c);
    }
}

template <class Item>
void RecalcLimitsOf(const Definition& d, int count, Item* (Definition::*itemAt)(int) const)
{
    for (int i = 0; i < count; ++i)
        if (Item* item = (d.*itemAt)(i))
            RecalcItemLimits(*item);
}

} // namespace

void RecalcItemLimits(ComType<Stdcom>& item)
{
    if (!item.HasUser())
        return;
    // Linking the scalar again resets the limits to the natural range in its units.
    item.SetUser(item.GetUser());
}

void OptionChanged(int optionIndex)
{
    Definition* d = CurrentIni();
    const Option<Stdcom>* changed = d ? d->GetOption(optionIndex) : nullptr;
    if (!changed)
        return;
    RefreshOne(*d, optionIndex);
    WalkNeighbours(*d, *changed, optionIndex, -1);
    WalkNeighbours(*d, *changed, optionIndex, +1);
}

void RefreshTableViews(int tableIndex)
{
    Definition* d = CurrentIni();
    const Table<Stdcom>* changed = d ? d->GetTable(tableIndex) : nullptr;
    if (!changed)
        return;
    const Stdcom& address = changed->Address();
    for (int j = 0; j < d->TableCount(); ++j) {
        Table<Stdcom>* table = d->GetTable(j);
        TableView* view = TableForm()[std::size_t(j)];
        TableGraphView* graph = TableGraphForm()[std::size_t(j)];
        if (!table || (!view && !graph))
            continue;
        if (j == tableIndex) {
            Repeat(1, view, &TableView::InvalidateTableGrid);
            Repeat(1, graph, &TableGraphView::Refresh);
            continue;
        }
        // A table whose axis is the changed table recomputes its breakpoints; a table over
        // the same bytes only repaints its values.
        if (table->AxisFromTable()) {
            const bool axisChanged = SameBytes(d->GetTable(table->AxisIndex()), address);
            Repeat(int(axisChanged), view, &TableView::Refresh);
            Repeat(int(axisChanged), graph, &TableGraphView::Refresh);
            continue;
        }
        const bool sameBytes = table->Address() == address;
        Repeat(int(sameBytes), view, &TableView::InvalidateTableGrid);
        Repeat(int(sameBytes), graph, &TableGraphView::Refresh);
    }
    for (int m = 0; m < d->MapCount(); ++m)
        if (const Map<Stdcom>* map = d->GetMap(m))
            RefreshMapAxes(m, TableAxisHits(*d, *map, address));
    RefreshLogMaps(*d, [&](const Map<Stdcom>& map) { return TableAxisHits(*d, map, address); });
}

void RefreshMapViews(int mapIndex)
{
    const Definition* d = CurrentIni();
    const Map<Stdcom>* changed = d ? d->GetMap(mapIndex) : nullptr;
    if (!changed)
        return;
    const std::size_t m = std::size_t(mapIndex);
    if (MapView* view = MapForm()[m])
        view->InvalidateMapGrid();
    if (MapGraphView* graph = MapGraphForm()[m])
        graph->InvalidateGraph();
    if (MapSliceView* slice = MapSliceForm()[m])
        slice->Redraw();
    // Another map over the same bytes shows the same values; its graph and slice wait for
    // their own refresh.
    for (int i = 0; i < d->MapCount(); ++i) {
        const Map<Stdcom>* map = d->GetMap(i);
        MapView* view = MapForm()[std::size_t(i)];
        if (i != mapIndex && map && view && map->Address() == changed->Address())
            view->InvalidateMapGrid();
    }
}

void RefreshAllViews()
{
    const Definition* d = CurrentIni();
    if (!d)
        return;
    RecalcLimitsOf(*d, d->ParamCount(), &Definition::GetParam);
    RecalcLimitsOf(*d, d->OptionCount(), &Definition::GetOption);
    RecalcLimitsOf(*d, d->TableCount(), &Definition::GetTable);
    RecalcLimitsOf(*d, d->MapCount(), &Definition::GetMap);

    EachOpen(ParamForms(), [](ParamView& v) { v.RefreshUserScaled(); });
    EachOpen(OptionForms(), [](OptionView& v) { v.RefreshUserScaled(); });
    EachOpen(ScalarForms(), [](ScalarView& v) { v.RefreshUserScaled(); });
    for (OptionGroupView* group : CustGenOPWnd())
        if (group)
            group->RefreshAll();

    for (int t = 0; t < d->TableCount(); ++t) {
        Repeat(1, TableForm()[std::size_t(t)], &TableView::Rebuild);
        Repeat(1, TableGraphForm()[std::size_t(t)], &TableGraphView::Rebuild);
    }
    for (int m = 0; m < d->MapCount(); ++m) {
        Repeat(1, MapForm()[std::size_t(m)], &MapView::Rebuild);
        Repeat(1, MapGraphForm()[std::size_t(m)], &MapGraphView::Rebuild);
        Repeat(1, MapSliceForm()[std::size_t(m)], &MapSliceView::Rebuild);
    }
}

} // namespace qyr::model
