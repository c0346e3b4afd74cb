/*
 * Converts dash elements between panel pixels and the design units of a DashFile, and prepares
 * them for drawing. Saving scales a copy of each record, so the list itself stays in pixels;
 * loading clears the list and refills it through Add. Both directions scale by the panel size held
 * in the list, which must therefore be set before any element is converted.
 */
#include "calprog/link/DispList.h"

#include <algorithm>
#include <cmath>

namespace qyr::link {

namespace {

// Casting a double outside the int32_t range is undefined, so it is clamped first: 3e9 gives
// 2147483647. NaN passes through a clamp and is caught separately.
int32_t Trunc(double v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

DashFace TDisplay::Face(int32_t dashBackground, int panelWidth, int panelHeight) const
{
    // An image never exceeds the panel it is shown on: a file's element far larger than its
    // design area would otherwise be held as an image of up to 4096 x 4096 pixels, 256 times.
    const int maxW = std::clamp(panelWidth, 1, MaxFaceSide) - 1;
    // W and H are the last pixel's coordinates, not sizes, hence the minus one: a width of 100
    // gives W = 99, and a panel 640 wide limits it to 639.
    const int maxH = std::clamp(panelHeight, 1, MaxFaceSide) - 1;
    DashFace f;
    f.type = fields.type;
    // Widened to 64 bits so that subtracting one from the smallest int32_t cannot overflow. A
    // width of zero or less gives 0.
    f.W = static_cast<int>(std::clamp<int64_t>(int64_t(fields.width) - 1, 0, maxW));
    f.H = static_cast<int>(std::clamp<int64_t>(int64_t(fields.height) - 1, 0, maxH));
    f.F = std::clamp(fields.fontSize, 1, MaxFaceSide);
    f.background = fields.background;
    f.fill = fields.fill;
    f.line = fields.line;
    f.max = fields.blockMax;
    f.min = fields.blockMin;
    f.tick = fields.tickSize;
    f.block = fields.blockSize;
    f.title = fields.title;
    f.fontName = fields.fontName;
    f.dashBackground = dashBackground;
    return f;
}

void TDisplay::Draw(int32_t dashBackground, int panelWidth, int panelHeight)
{
    const DashFace face = Face(dashBackground, panelWidth, panelHeight);
    // The image is made anew at each call and does not follow later changes of the fields; call
    // Draw again after changing them.
    image = NewFaceImage(face);
    DrawPreviewFace(image, face, selected);
}

bool TDispList::Add(const DashElementRecord& fields)
{
    if (Count() >= MaxDashElements)
        return false;
    // Each element has its own heap allocation, so a pointer from Element stays valid when the
    // vector grows.
    elements.push_back(std::make_unique<TDisplay>(fields));
    return true;
}

DashFile ToDashFile(const TDispList& list)
{
    DashFile dash;
    dash.header.width = list.width;
    dash.header.height = list.height;
    dash.header.count = list.Count();
    dash.header.background = list.background;
    dash.header.warning = list.warningColour;
    // A panel of no size cannot be measured in: keep the pixels as design units.
    const double w = list.width > 0 ? list.width : DesignWidth;
    const double h = list.height > 0 ? list.height : DesignHeight;
    for (const auto& e : list.elements) {
        DashElementRecord r = e->fields;
        // The font scales with the width alone and truncates: 16 pixels on a panel 800 wide give
        // 16 * 640 / 800 = 12.8, so 12. The result is at least 1.
        const int64_t font = int64_t(r.fontSize) * DesignWidth / int64_t(w);
        r.fontSize = font <= 0 ? 1 : Trunc(double(font));
        // Adding 0.5 before truncating rounds to the nearest unit: x = 101 on a panel 800 wide
        // gives 80.8 + 0.5 = 81.3, so 81.
        r.x = Trunc(r.x * double(DesignWidth) / w + 0.5);
        r.y = Trunc(r.y * double(DesignHeight) / h + 0.5);
        r.width = Trunc(r.width * double(DesignWidth) / w + 0.5);
        r.height = Trunc(r.height * double(DesignHeight) / h + 0.5);
        dash.elements.push_back(std::move(r));
    }
    return dash;
}

void FromDashFile(const DashFile& dash, TDispList& list)
{
    list.Clear();
    list.width = dash.header.width;
    list.height = dash.header.height;
    list.background = dash.header.background;
    list.warningColour = dash.header.warning;
    const double w = list.width;
    const double h = list.height;
    for (const DashElementRecord& d : dash.elements) {
        DashElementRecord r = d;
        // Positions truncate, the font rounds.
        r.fontSize = Trunc(w * d.fontSize / DesignWidth + 0.5);
        // Truncation undoes the rounding of ToDashFile in the same example: 81 * 800 / 640 =
        // 101.25, so 101 again.
        r.x = Trunc(d.x * w / DesignWidth);
        r.width = Trunc(d.width * w / DesignWidth);
        r.y = Trunc(d.y * h / DesignHeight);
        r.height = Trunc(d.height * h / DesignHeight);
        list.Add(r);
    }
}

bool SaveDash(const TDispList& list, const std::string& path, const std::string& ecuType,
              const std::string& ecuVersion, std::string* savedAs, std::string* error)
{
    const std::string name = DashFileName(path, ecuType, ecuVersion);
    if (name.empty()) {
        if (error)
            *error = "The ECU type and version cannot be part of a file name";
        return false;
    }
    // Set before the write, so the caller has the name even when writing fails.
    if (savedAs)
        *savedAs = name;
    return WriteDashFile(name, ToDashFile(list), error);
}

bool LoadDash(TDispList& list, const std::string& path, int paramCount, std::string* error)
{
    // Cleared before reading, so a failed load leaves no elements, while the panel size and
    // colours keep their old values.
    list.Clear();
    DashFile dash;
    if (!ReadDashFile(path, paramCount, dash, error))
        return false;
    FromDashFile(dash, list);
    return true;
}

} // namespace qyr::link
