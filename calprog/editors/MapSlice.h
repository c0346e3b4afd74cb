#pragma once

// The plain part of the map slice view: what one row or column of a map shows (its sites'
// axis values, cell values and states, the titles and caption), the selection along it, what
// each key does, the nearest site to the pointer, the +/- adjustment held until the key is
// released, the point being dragged, and where the live marker sits on the curve. No Qt: the
// window copies these into its controls and draws them.
#include "calprog/editors/PlotScale.h"
#include "calprog/editors/TMapInfo.h"

#include <optional>
#include <string>
#include <vector>

namespace qyr::editors {

// The cell of own-axis site s at cross-axis position p: (s, p) along X, (p, s) along Y.
struct SliceCell
{
    int x = 0;
    int y = 0;
};
inline SliceCell CellAt(bool alongY, int position, int site)
{
    return alongY ? SliceCell{position, site} : SliceCell{site, position};
}

// One axis of the map as the slice reads it.
struct SliceAxis
{
    bool fromTable = false;
    int table = -1;             // the axis table, when the axis comes from one
    std::string tableName;      // for the message about a table of equal values
    int channel = -1;           // the live parameter that positions the axis, -1 none
    std::vector<double> values; // one per site, in site order
    // Of an axis not from a table: site n lies at start + n x step.
    double start = 0;
    double step = 0;
};
SliceAxis ReadSliceAxis(const TMapInfo& engine, bool xAxis);

// The points of the slice: the cell value in the current view and the cell state per site.
struct SlicePoints
{
    std::vector<double> values;
    std::vector<int> states;
};
SlicePoints ReadSlicePoints(const TMapInfo& engine, bool alongY, int position);
// Every cell value of the whole map in the current view, for the value scale.
std::vector<double> ReadMapValues(const TMapInfo& engine);

// "<map> slice of x axis"; with the view, " - Raw", " - Pulse Width" or " - Duty Cycle"
// follows (nothing for another view).
std::string SliceCaption(const TMapInfo& engine, bool alongY, bool withView);

// The titles of the slice window's labels for a direction.
struct SliceTitles
{
    std::string sliceTitle; // the cross axis
    std::string sliceUnits;
    std::string axisTitle; // the own axis, also under the plot
    std::string axisUnits;
    std::string mapUnits;
};
SliceTitles ReadSliceTitles(const TMapInfo& engine, bool alongY);

// The selected sites of the slice; the anchor's values are shown in the labels.
struct SliceSelection
{
    int anchor = 0;
    int start = 0;
    int end = 0;
};
// The left and right keys on n sites, with or without Shift.
SliceSelection MoveSelectionLeft(SliceSelection s, bool shift);
SliceSelection MoveSelectionRight(SliceSelection s, bool shift, int n);

// What a key (by its virtual-key code) does in the slice window.
enum class SliceKeyAction
{
    None,
    Left,
    Right,
    Up,
    Down,
    ToggleFollow, // online only
    Turn,
    Step,
};
struct SliceKey
{
    SliceKeyAction action = SliceKeyAction::None;
    int step = 0; // of a step key: +1, -1, or +10, -10 with Ctrl
};
SliceKey SliceKeyOf(int virtualKey, bool ctrl, bool online);
bool IsStepKey(int virtualKey);

// The nearest site to pointer x among the site positions: the first site from site 1 on whose
// x is at least the pointer's (or the last) against the one before it. At equal distance the
// earlier wins, or the later with laterOnTie. -1 without sites.
int NearestSite(const std::vector<int>& sitePositions, int x, bool laterOnTie);

// The +/- adjustment: the raw values of the selected cells, stepped on every press and repeat,
// written when the key is released. Sized to the slice.
class HeldAdjustment
{
public:
    bool Active() const { return active; }
    // The first press: the selected cells' raw values (raws by site, the slice's size).
    void Begin(const SliceSelection& selection, std::vector<int> raws);
    // Each held value moves by step(raw).
    template <class Step> void Apply(Step step)
    {
        for (int s = start; s <= end && s < int(held.size()); ++s)
            held[std::size_t(s)] = step(held[std::size_t(s)]);
    }
    // Ends the adjustment; nothing is kept.
    void Discard() { active = false; }
    // Ends it and gives the held raw value of each selected site, start first.
    std::vector<int> Take();
    int Start() const { return start; }
    int End() const { return end; }
    int Value(int site) const { return held.at(std::size_t(site)); }
    int Size() const { return int(held.size()); }

private:
    bool active = false;
    int start = 0;
    int end = 0;
    std::vector<int> held;
};

// The point dragged by the mouse and the height of its band.
class SliceDrag
{
public:
    bool Active() const { return active; }
    void Start(int site, int bandHeight)
    {
        active = true;
        point = site;
        band = bandHeight;
    }
    // The pointer moved to the nearest site at band height y; the point left behind when it
    // is another site (the caller commits it), else nothing.
    std::optional<int> Move(int site, int y)
    {
        band = y;
        if (!active || site == point)
            return std::nullopt;
        const int left = point;
        point = site;
        return left;
    }
    // Ends the drag; the point it held.
    int Finish()
    {
        active = false;
        return point;
    }
    void Discard() { active = false; }
    int Point() const { return point; }
    int BandHeight() const { return band; }

private:
    bool active = false;
    int point = 0;
    int band = 0;
};

// The live marker for own-axis value v: its x on the plot and the curve's value there,
// interpolated between the sites' values, v limited to the axis's range. Nothing for an evenly
// spaced axis of step 0 or a slice without sites; a slice of one site has it in the middle.
struct MarkerPlace
{
    int x = 0;
    double value = 0;
};
std::optional<MarkerPlace> LiveMarkerPlace(const SliceAxis& axis, const std::vector<double>& values,
                                           const PlotRect& plot, double v);

} // namespace qyr::editors
