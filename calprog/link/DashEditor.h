#pragma once

// The decisions of the dash editor and its element properties dialog, without widgets: where
// a mouse over an element grabs it, how a drag changes it, placing and deleting, the checks a
// properties dialog runs before it closes, and which dash windows a save reloads.

#include "calprog/link/DispList.h"
#include "calprog/model/Ini.h"

#include <optional>
#include <string>
#include <vector>

namespace qyr::model {
class DashWindow;
}

namespace qyr::link {

// The four edges a mouse inside an element's image is near.
struct DashEdges
{
    bool top = false;
    bool bottom = false;
    bool left = false;
    bool right = false;

    bool Any() const { return top || bottom || left || right; }
    bool operator==(const DashEdges&) const = default;
};

enum class DashCursor
{
    Default,
    SizeNwse, // top-left or bottom-right corner
    SizeNesw, // top-right or bottom-left corner
    SizeHorizontal,
    SizeVertical,
};

// The edges at (x, y) inside an image of width x height: within 9 pixels of the top and left,
// within 10 of the bottom and right.
DashEdges EdgesAt(int x, int y, int width, int height);
DashCursor CursorFor(const DashEdges& edges);

// One drag step of an element (x, y, width and height in panel pixels) with the mouse at
// (x, y) inside its image, the edges taken at the last hover and the press position. An edge
// never makes the element 20 pixels or less; without an edge the element moves.
void DragElement(DashElementRecord& element, const DashEdges& edges, int x, int y, int pressX,
                 int pressY);

// Deselects every element and adds one of the tool's type with its defaults, its top left at
// (x, y), selected. False (nothing changes) for the pointer tool, an unknown type or a full
// list.
bool PlaceElement(TDispList& list, int tool, int x, int y);
void DeselectAll(TDispList& list);
// Frees every selected element; the list closes up. The number removed.
int DeleteSelected(TDispList& list);

// The properties dialog's field rules.
// A number as the user typed it; nothing when the text is not one (blanks around are fine).
std::optional<double> ParseDashNumber(const std::string& text);
// A number shown again in the standard format.
std::string DashNumberText(double value);
// An empty limit is no limit: +NoLimit for the upper one, -NoLimit for the lower one.
std::optional<float> ParseDashLimit(const std::string& text, bool upper);
// The shown limit: empty for no limit.
std::string DashLimitText(float value, bool upper);
int LimitFontSize(long long size);
// A title of up to 60 characters is kept whole, a longer one is cut to its first 59.
std::string EditedTitle(const std::string& text);
// The index of the parameter named so (the last of equal names); -1 when none.
int ParamIndexByName(const qyr::model::Ini<qyr::model::Stdcom>* ini, const std::string& name);
// The definition's parameter names, sorted.
std::vector<std::string> SortedParamNames(const qyr::model::Ini<qyr::model::Stdcom>* ini);

// The first check the element fails, as the message the dialog shows; nothing when it may be
// kept. Every element that passes can be drawn with its scale.
std::optional<std::string> CheckDashElement(const DashElementRecord& element);

// A circular tacho keeps its needle colour XOR the element's background, so the run-time
// window can draw and erase the needle with an XOR pen; the dialog shows the colour itself.
inline int32_t StoredNeedleFill(int32_t needle, int32_t background)
{
    return needle ^ background;
}
inline int32_t NeedleColour(int32_t storedFill, int32_t background)
{
    return storedFill ^ background;
}

// The dash windows a save of savedName from an editor of definition reloads: only when that
// is the current definition and a calibration is loaded, the windows of that definition
// showing that file.
std::vector<qyr::model::DashWindow*>
DashWindowsToReload(const qyr::model::Ini<qyr::model::Stdcom>* definition,
                    const qyr::model::Ini<qyr::model::Stdcom>* current, bool calibrationLoaded,
                    const std::string& savedName);

} // namespace qyr::link
