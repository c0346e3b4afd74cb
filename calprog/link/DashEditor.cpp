/*
 * Holds the dashboard editor's rules without drawing or window code: turning a pointer position
 * into edges, a cursor and a new element rectangle, adding and deleting elements in a TDispList,
 * converting field text to numbers and back, and checking an element's scale. EdgesAt feeds both
 * CursorFor and DragElement, so the cursor shown matches the drag that follows if both get the
 * same edges. No state is kept between calls; selection lives in the list's own elements.
 */
#include "calprog/link/DashEditor.h"

#include "calprog/link/DashDraw.h"
#include "calprog/model/ExtraCalibration.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace qyr::link {

namespace {

// An edge never comes this close to the opposite one.
constexpr int MinDragSide = 20;

} // namespace

// Coordinates are relative to the element's top left corner. With a width of 100, x from 0 to 9 is
// the left edge and x from 91 up is the right. On a very small element opposite edges can both be
// set.
DashEdges EdgesAt(int x, int y, int width, int height)
{
    return {.top = y <= 9, .bottom = y > height - 10, .left = x <= 9, .right = x > width - 10};
}

DashCursor CursorFor(const DashEdges& e)
{
    // Corners are tested before single edges, since a corner also has a single edge set.
    if ((e.top && e.left) || (e.bottom && e.right))
        return DashCursor::SizeNwse;
    if ((e.top && e.right) || (e.bottom && e.left))
        return DashCursor::SizeNesw;
    if (e.left || e.right)
        return DashCursor::SizeHorizontal;
    if (e.top || e.bottom)
        return DashCursor::SizeVertical;
    return DashCursor::Default;
}

// x and y are relative to the element's current top left corner; the press point matters only when
// the whole element moves.
void DragElement(DashElementRecord& r, const DashEdges& e, int x, int y, int pressX, int pressY)
{
    if (!e.Any()) {
        r.x += x - pressX;
        r.y += y - pressY;
        return;
    }
    // The opposite edge stays put: with height 100 and y = 30 the height becomes 70 and the top
    // moves down 30. At y = 80 or more nothing changes.
    if (e.top && y < r.height - MinDragSide) {
        r.height -= y;
        r.y += y;
    }
    // Measured from the top left corner, the pointer's position is itself the new height.
    if (e.bottom && y > MinDragSide)
        r.height = y;
    if (e.left && x < r.width - MinDragSide) {
        r.width -= x;
        r.x += x;
    }
    if (e.right && x > MinDragSide)
        r.width = x;
}

void DeselectAll(TDispList& list)
{
    for (auto& e : list.elements)
        e->selected = false;
}

bool PlaceElement(TDispList& list, int tool, int x, int y)
{
    // Tested before the selection is touched, so a refused placement leaves the list as it was.
    if (!IsDashElementType(tool) || list.Count() >= MaxDashElements)
        return false;
    DeselectAll(list);
    DashElementRecord r = DefaultDashElement(DashElementType(tool));
    r.x = x;
    r.y = y;
    list.Add(r);
    list.elements.back()->selected = true;
    return true;
}

int DeleteSelected(TDispList& list)
{
    const auto before = list.elements.size();
    std::erase_if(list.elements, [](const auto& e) { return e->selected; });
    return static_cast<int>(before - list.elements.size());
}

std::optional<double> ParseDashNumber(const std::string& text)
{
    // The cast matters: isspace is undefined for negative char values.
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    const std::string t = text.substr(b, e - b);
    // Decimal digits only: strtod would also take hexadecimal, "inf" and "nan".
    if (t.empty() || t.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // The character filter lets "1-2" through, but strtod stops after the 1, so the text is
    // refused as a whole.
    if (end != t.c_str() + t.size())
        return std::nullopt;
    return v;
}

std::string DashNumberText(double value)
{
    // The fields hold single-precision values: seven digits show them without noise.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.7g", value);
    return buf;
}

// Empty text means no limit, stored as NoLimit or its negative; an empty result means the text is
// not a number. DashLimitText reverses this.
std::optional<float> ParseDashLimit(const std::string& text, bool upper)
{
    if (text.empty())
        return upper ? NoLimit : -NoLimit;
    const auto v = ParseDashNumber(text);
    if (!v)
        return std::nullopt;
    return static_cast<float>(*v);
}

std::string DashLimitText(float value, bool upper)
{
    if (value == (upper ? NoLimit : -NoLimit))
        return {};
    return DashNumberText(value);
}

int LimitFontSize(long long size)
{
    return static_cast<int>(std::clamp<long long>(size, 8, 100));
}

std::string EditedTitle(const std::string& text)
{
    if (text.size() <= DashTitleEditLength)
        return text;
    return text.substr(0, DashTitleEditLength - 1);
}

// Returns -1 for a null definition or an unknown name; among duplicate names the last index wins.
int ParamIndexByName(const qyr::model::Ini<qyr::model::Stdcom>* ini, const std::string& name)
{
    int found = -1;
    if (!ini)
        return found;
    for (int i = 0; i < ini->ParamCount(); ++i) {
        const auto* p = ini->GetParam(i);
        if (p && p->Name() == name)
            found = i;
    }
    return found;
}

// Positions here are not parameter indices, because of the sorting and the skipped null entries;
// ParamIndexByName leads back from a name. Duplicates stay.
std::vector<std::string> SortedParamNames(const qyr::model::Ini<qyr::model::Stdcom>* ini)
{
    std::vector<std::string> names;
    if (!ini)
        return names;
    for (int i = 0; i < ini->ParamCount(); ++i)
        if (const auto* p = ini->GetParam(i))
            names.push_back(p->Name());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the message of the first rule broken, or nothing if the element passes.
std::optional<std::string> CheckDashElement(const DashElementRecord& e)
{
    const double max = e.blockMax, min = e.blockMin, block = e.blockSize, tick = e.tickSize;
    const bool ticks = e.type == BarTacho || e.type == CircularTacho;
    const bool finite = std::isfinite(max) && std::isfinite(min) && std::isfinite(block) &&
                        (!ticks || std::isfinite(tick));
    // Written as a negation so that NaN fails too.
    if (e.type != LimitMarks && !(max > min))
        return "Block maximum must be greater than block miniumum";
    // For limit marks the fields change meaning: blockSize is the number of boxes and blockMin the
    // step between them, so the range rules below don't apply.
    if (e.type == LimitMarks) {
        if (block > MaxLimitBoxes)
            return "Limit box has maximum of 20 blocks";
        if (!(min > 0))
            return "Block offset must be positive";
        if (!finite)
            return "Invalid block size";
        return std::nullopt;
    }
    if (block == 0 || !finite)
        return "Invalid block size";
    // A negative block size gives a negative count and is refused here as well.
    const double blocks = (max - min) / block;
    if (blocks < 3)
        return "Must have more than 2 blocks -- increase the block maximum";
    // Past the drawing's limit an element would show its frame only.
    if ((e.type != CircularTacho && blocks > 100) || blocks > MaxScaleSteps ||
        !std::isfinite(blocks))
        return "Too many blocks -- increase the block size";
    if (ticks) {
        if (!(tick > 0))
            return "Invalid tick size";
        const float q = static_cast<float>(tick) / static_cast<float>(block);
        // Tick 5 with block 2 gives 2.5 and is refused; tick 6 gives 3 and passes.
        if (std::fabs(q - std::trunc(q)) > 0.0001f)
            return "Tick size must be integer scalar of block size";
        if ((max - min) / tick > MaxScaleSteps)
            return "Too many blocks -- increase the block size";
    }
    return std::nullopt;
}

std::vector<qyr::model::DashWindow*>
DashWindowsToReload(const qyr::model::Ini<qyr::model::Stdcom>* definition,
                    const qyr::model::Ini<qyr::model::Stdcom>* current, bool calibrationLoaded,
                    const std::string& savedName)
{
    std::vector<qyr::model::DashWindow*> windows;
    // Definitions are compared by address, so an equal copy doesn't count as the current one.
    if (!definition || definition != current || !calibrationLoaded || savedName.empty())
        return windows;
    for (auto* w : qyr::model::DashForms())
        if (w && w->Definition() == definition && w->DashName() == savedName)
            windows.push_back(w);
    return windows;
}

} // namespace qyr::link
