/*
 * Reads one row or column of a map, with its axis, titles and caption, through a TMapInfo, and
 * holds the arithmetic for selecting, stepping and marking points in it. ReadSliceAxis and
 * ReadSlicePoints index by site, whereas the engine's cells and y axis texts go by grid row, so
 * both flip y on the way. LiveMarkerPlace takes an axis such as ReadSliceAxis returns, with values
 * in the same site order. Apart from HeldAdjustment, nothing here keeps state between calls.
 */
#include "calprog/editors/MapSlice.h"

#include "calprog/model/IniMap.h"

#include <algorithm>
#include <cmath>

namespace qyr::editors {

using model::Map;
using model::Stdcom;

namespace {

std::optional<double> OptionValue(const model::Ini<Stdcom>& d, const model::IniMap<Stdcom>* image,
                                  float field)
{
    // field carries an option number as a float, so its fraction is dropped before the lookup.
    const model::Option<Stdcom>* option = d.GetOption(int(std::trunc(field)));
    int raw = 0;
    if (!option || !image || !image->ReadOption(*option, raw))
        return std::nullopt;
    return option->RawToDisplayValue(raw);
}

} // namespace

SliceAxis ReadSliceAxis(const TMapInfo& engine, bool xAxis)
{
    SliceAxis axis;
    const Map<Stdcom>* map = engine.DataMap();
    if (!map)
        return axis;
    const model::Ini<Stdcom>& d = engine.GetDefinition();
    axis.fromTable = xAxis ? map->XAxisFromTable() : map->YAxisFromTable();
    axis.channel = xAxis ? engine.XChannel() : engine.YChannel();
    const int count = xAxis ? engine.XCount() : engine.YCount();
    if (axis.fromTable) {
        axis.table = xAxis ? engine.XAxisItem() : engine.YAxisItem();
        if (const model::Table<Stdcom>* table = d.GetTable(axis.table))
            axis.tableName = table->Name();
    } else {
        // An option the definition does not have reads as 0, as in the engine's site texts.
        const bool startOption = xAxis ? map->XStartFromOption() : map->YStartFromOption();
        const bool stepOption = xAxis ? map->XStepFromOption() : map->YStepFromOption();
        axis.start = startOption ? OptionValue(d, engine.Calibration().Image(),
                                               xAxis ? map->StoredXStart() : map->StoredYStart())
                                       .value_or(0.0)
                                 : (xAxis ? map->XStart() : map->YStart());
        axis.step = stepOption ? OptionValue(d, engine.Calibration().Image(),
                                             xAxis ? map->StoredXStep() : map->StoredYStep())
                                     .value_or(0.0)
                               : (xAxis ? map->XStep() : map->YStep());
    }
    axis.values.reserve(std::size_t(std::max(count, 0)));
    for (int n = 0; n < count; ++n) {
        double value = 0;
        std::string text;
        bool editable = false;
        int state = 0;
        // The y axis is read by grid row, the highest site in row 0.
        const bool ok = xAxis ? engine.XSiteText(n, value, text, editable, state)
                              : engine.YSiteText(count - 1 - n, value, text, editable, state);
        // A site that cannot be read still adds a 0, which keeps the index in values equal to the
        // site number.
        axis.values.push_back(ok ? value : 0.0);
    }
    return axis;
}

SlicePoints ReadSlicePoints(const TMapInfo& engine, bool alongY, int position)
{
    SlicePoints points;
    const int n = alongY ? engine.YCount() : engine.XCount();
    for (int site = 0; site < n; ++site) {
        const SliceCell c = CellAt(alongY, position, site);
        std::string text;
        int state = 0;
        double value = 0;
        // CellText takes a grid row, so y is flipped: with 10 rows, y 3 is row 6. A failed read is
        // reset to 0 and still added, so values and states stay equally long and indexed by site.
        if (!engine.CellText(c.x, engine.YCount() - 1 - c.y, text, state, value)) {
            value = 0;
            state = 0;
        }
        points.values.push_back(value);
        points.states.push_back(state);
    }
    return points;
}

std::vector<double> ReadMapValues(const TMapInfo& engine)
{
    std::vector<double> values;
    for (int x = 0; x < engine.XCount(); ++x)
        for (int row = 0; row < engine.YCount(); ++row) {
            std::string text;
            int state = 0;
            double value = 0;
            // Unlike in ReadSlicePoints, cells that cannot be read are left out, so the result can
            // be shorter than the map and an index does not identify a cell.
            if (engine.CellText(x, row, text, state, value))
                values.push_back(value);
        }
    return values;
}

std::string SliceCaption(const TMapInfo& engine, bool alongY, bool withView)
{
    std::string caption = engine.MapName() + " slice of " + (alongY ? "y" : "x") + " axis";
    if (!withView)
        return caption;
    switch (engine.ValueView()) {
    case RawValueView:
        return caption + " - Raw";
    case PulseWidthView:
        return caption + " - Pulse Width";
    case DutyCycleView:
        return caption + " - Duty Cycle";
    default:
        return caption;
    }
}

SliceTitles ReadSliceTitles(const TMapInfo& engine, bool alongY)
{
    SliceTitles t;
    // The slice is named after the axis held fixed: a slice along y sits at one x, so its own
    // title comes from x and its axis title from y.
    t.sliceTitle = alongY ? engine.XTitle() : engine.YTitle();
    t.sliceUnits = alongY ? engine.XUnits() : engine.YUnits();
    t.axisTitle = alongY ? engine.YTitle() : engine.XTitle();
    t.axisUnits = alongY ? engine.YUnits() : engine.XUnits();
    if (const Map<Stdcom>* map = engine.DataMap())
        t.mapUnits = map->GetUnits();
    return t;
}

// With shift, a selection reaching right of the anchor shrinks before it grows left: anchor 3 with
// 3..5 becomes 3..4, 3..3, then 2..3. Without shift it collapses to the site left of start,
// stopping at 0.
SliceSelection MoveSelectionLeft(SliceSelection s, bool shift)
{
    if (!shift) {
        s.start = std::max(s.start - 1, 0);
        s.anchor = s.end = s.start;
    } else if (s.end == s.anchor) {
        s.start = std::max(s.start - 1, 0);
    } else {
        s.end = std::max(s.end - 1, s.start);
    }
    return s;
}

// Mirrors MoveSelectionLeft: anchor 3 with 1..3 becomes 2..3, 3..3, then 3..4. The upper limit is
// held at 0 when there are no sites.
SliceSelection MoveSelectionRight(SliceSelection s, bool shift, int n)
{
    const int last = std::max(n - 1, 0);
    if (!shift) {
        s.end = std::min(s.end + 1, last);
        s.anchor = s.start = s.end;
    } else if (s.start == s.anchor) {
        s.end = std::min(s.end + 1, last);
    } else {
        s.start = std::min(s.start + 1, s.end);
    }
    return s;
}

// These must stay the same codes that SliceKeyOf answers with Step.
bool IsStepKey(int vk)
{
    return vk == 107 || vk == 187 || vk == 109 || vk == 189;
}

SliceKey SliceKeyOf(int vk, bool ctrl, bool online)
{
    switch (vk) {
    case 37:
        return {SliceKeyAction::Left, 0};
    case 39:
        return {SliceKeyAction::Right, 0};
    case 38:
        return {SliceKeyAction::Up, 0};
    case 40:
        return {SliceKeyAction::Down, 0};
    case 70:
    case 102:
        return online ? SliceKey{SliceKeyAction::ToggleFollow, 0} : SliceKey{};
    case 83:
    case 115:
        return {SliceKeyAction::Turn, 0};
    case 107:
    case 187:
        return {SliceKeyAction::Step, ctrl ? 10 : 1};
    case 109:
    case 189:
        return {SliceKeyAction::Step, ctrl ? -10 : -1};
    default:
        return {};
    }
}

int NearestSite(const std::vector<int>& xs, int x, bool laterOnTie)
{
    const int n = int(xs.size());
    if (n == 0)
        return -1;
    if (n == 1)
        return 0;
    // The default covers an x beyond the last site. Starting the search at 1 keeps earlier from
    // becoming -1, and taking the first site at or past x relies on xs not falling.
    int later = n - 1;
    for (int s = 1; s < n; ++s)
        if (xs[std::size_t(s)] >= x) {
            later = s;
            break;
        }
    const int earlier = later - 1;
    const long dEarlier = std::labs(long(x) - xs[std::size_t(earlier)]);
    const long dLater = std::labs(long(xs[std::size_t(later)]) - x);
    // For xs 10, 20, 30 and x 15 both distances are 5, so laterOnTie picks site 1 and otherwise
    // site 0 wins.
    if (dLater < dEarlier || (laterOnTie && dLater == dEarlier))
        return later;
    return earlier;
}

void HeldAdjustment::Begin(const SliceSelection& selection, std::vector<int> raws)
{
    held = std::move(raws);
    // The bounds are inclusive and cut to the values held: 2..9 over 6 values becomes 2..5. With
    // no values end is -1 and Take returns an empty list. The size comes from held because raws
    // has been moved from.
    start = std::max(selection.start, 0);
    end = std::min(selection.end, int(held.size()) - 1);
    active = true;
}

std::vector<int> HeldAdjustment::Take()
{
    active = false;
    std::vector<int> values;
    for (int s = start; s <= end && s < int(held.size()); ++s)
        values.push_back(held[std::size_t(s)]);
    return values;
}

std::optional<MarkerPlace> LiveMarkerPlace(const SliceAxis& axis, const std::vector<double>& values,
                                           const PlotRect& plot, double v)
{
    // The shorter list sets the site count, so no index below runs past either. A step of 0 is
    // refused even for a single site; further down it would be a divisor.
    const int n = int(std::min(axis.values.size(), values.size()));
    if (n == 0 || (!axis.fromTable && axis.step == 0))
        return std::nullopt;
    if (n == 1)
        return MarkerPlace{plot.Middle(), values[0]};
    const ValueRange a =
        AxisRange(std::vector<double>(axis.values.begin(), axis.values.begin() + n));
    if (a.min == a.max)
        return std::nullopt;
    v = std::clamp(v, a.min, a.max);
    MarkerPlace place;
    if (!axis.fromTable) {
        // The fractional site, so a falling axis puts the marker over its own sites too.
        const double q = std::clamp((v - axis.start) / axis.step, 0.0, double(n - 1));
        // Stopping k at n - 2 keeps k + 1 a valid site: at q = n - 1, f becomes 1 and the last
        // value results. With start 100, step -10 and 5 sites, v 75 gives q 2.5, halfway between
        // sites 2 and 3.
        const int k = std::min(int(q), n - 2);
        const double f = q - k;
        place.value = (1 - f) * values[std::size_t(k)] + f * values[std::size_t(k) + 1];
        place.x = int(plot.left + q * (plot.right - plot.left) / (n - 1));
        return place;
    }
    // Here the position follows the axis value, not the site number, so unevenly spaced
    // breakpoints lie unevenly across the plot.
    place.x = int(plot.left + (plot.right - plot.left) * (v - a.min) / (a.max - a.min));
    const std::vector<double>& at = axis.values;
    if (at[0] >= v) {
        place.value = values[0];
        return place;
    }
    // Stops at the first breakpoint at or above v, which suits a rising axis: with breakpoints 0,
    // 10, 30 and values 1, 2, 6, v 20 gives 2 + 10 * 4 / 20 = 4.
    for (int i = 1; i < n; ++i) {
        if (at[std::size_t(i)] < v)
            continue;
        const double a0 = at[std::size_t(i) - 1];
        const double a1 = at[std::size_t(i)];
        const double v0 = values[std::size_t(i) - 1];
        const double v1 = values[std::size_t(i)];
        place.value = a1 == a0 ? v1 : v0 + (v - a0) * (v1 - v0) / (a1 - a0);
        return place;
    }
    place.value = values[std::size_t(n) - 1];
    return place;
}

} // namespace qyr::editors
