#pragma once

// The XY plot without a window: its settings, the mapping of values onto the plot frame's
// pixels, the points of one channel against another over a zoom range (filtered by up to two
// conditions), the density and channel colour scales, and the "Overlays" mode's points. The
// window (TXYPlot), qyrlogdata and the benchmark draw what these return.
#include "logprog/graphs/ChannelReader.h"

#include "logprog/model/DataAccess.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qyr::graphs {

inline constexpr int XYOverlayRows = 4;
inline constexpr int XYColourSteps = 46;

enum XYColourMode : int32_t
{
    XYBlack = 0,
    XYPointDensity = 1,
    XYUseChannel = 2,
};

struct XYOverlayRow
{
    int32_t File = -1; // index into the overlay file list, -1 none
    int32_t Channel = 0;
    int32_t Colour = 0; // overlay colour index 0..14
    bool operator==(const XYOverlayRow&) const = default;
};

struct XYSettings
{
    int32_t XChannel = 0;
    int32_t YChannel = 0;
    int32_t ColourMode = XYBlack;
    int32_t ColourChannel = 0;
    int32_t PointRadius = 1;
    bool When = false;
    ChannelCondition Mod1;
    int32_t Join2 = JoinNone;
    ChannelCondition Mod2;
    int32_t YAxisType = 0; // 0 "Single", 1 "Overlays"
    bool SwapAxes = false; // kept with the options; drawing ignores it
    std::array<XYOverlayRow, XYOverlayRows> Rows = DefaultRows();

    static std::array<XYOverlayRow, XYOverlayRows> DefaultRows()
    {
        return {{{-1, 0, 0}, {-1, 1, 1}, {-1, 2, 2}, {-1, 3, 3}}};
    }
    bool operator==(const XYSettings&) const = default;
};

// Values from elsewhere (the settings store, a template) brought into range: the density pass
// is (2r + 1)^2 per pixel, so the radius must stay small.
int32_t ClampPointRadius(int32_t radius);
int32_t ClampColourMode(int32_t mode);

// A range of zero width becomes [value - 1, value + 1]; reversed limits are ordered.
void WidenRange(double& minimum, double& maximum);

// The plot frame's edges in pixels; points count only strictly inside them.
struct XYFrame
{
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
};

struct XYRanges
{
    double XMin = 0, XMax = 1, YMin = 0, YMax = 1;
    bool operator==(const XYRanges&) const = default;
};

// Value <-> pixel through the frame and ranges (ranges of zero width widened first).
class XYMapping
{
public:
    XYMapping(const XYFrame& frame, XYRanges ranges);
    int32_t Px(double x) const;
    int32_t Py(double y) const;
    double XAt(int32_t px) const;
    double YAt(int32_t py) const;
    bool Inside(int32_t px, int32_t py) const
    {
        return px > frame_.Left && px < frame_.Right && py > frame_.Top && py < frame_.Bottom;
    }
    const XYFrame& Frame() const { return frame_; }
    const XYRanges& Ranges() const { return ranges_; }

private:
    XYFrame frame_;
    XYRanges ranges_;
};

// One pixel to draw, in drawing order; Rgb as 0xRRGGBB.
struct XYPoint
{
    int32_t X = 0, Y = 0;
    uint32_t Rgb = 0;
    bool operator==(const XYPoint&) const = default;
};

struct XYPicture
{
    std::vector<XYPoint> Points;
    // Colour mode 1: the largest density count at the end of the pass (the legend's right text).
    int32_t LargestCount = 0;
    int32_t Step = 0; // the time step walked, ms
};

// The hits of the frame's pixels: per pixel the hit count (modes 0 and 1) or the largest colour
// channel value (mode 2), then the pixel pass that colours them.
class XYHitGrid
{
public:
    explicit XYHitGrid(const XYFrame& frame);
    // Empty again for that frame, keeping the memory already held (a plot drawn again).
    void Reset(const XYFrame& frame);
    void Hit(int32_t px, int32_t py);
    void Keep(int32_t px, int32_t py, double value);
    int32_t Count(int32_t px, int32_t py) const { return counts_[Index(px, py)]; }
    int32_t LargestCount() const { return largest_; }
    // Columns left to right, each top to bottom: the colour of every marked pixel.
    XYPicture Pass(int32_t mode, int32_t radius, double colourMin, double colourMax) const;
    // The same into picture, whose memory is used again.
    void Pass(int32_t mode, int32_t radius, double colourMin, double colourMax,
              XYPicture& picture) const;

private:
    size_t Index(int32_t px, int32_t py) const
    {
        return size_t(px - frame_.Left) * size_t(rows_) + size_t(py - frame_.Top);
    }
    XYFrame frame_;
    int32_t columns_ = 0, rows_ = 0;
    std::vector<int32_t> counts_;
    std::vector<double> values_;
    mutable std::vector<int32_t> area_; // the density pass's summed-area table
    int32_t largest_ = 0;
};

// "Single" mode: the X channel against the Y channel at every multiple of the smaller sample
// period within the zoom range, where the conditions hold.
XYPicture PlotSingle(const logmodel::TDA& tda, const XYSettings& settings, int32_t zoomStart,
                     int32_t zoomEnd, const XYMapping& mapping);

// A file of the overlay list and its rows' channels; null tda for a file no longer open.
struct XYOverlaySource
{
    const logmodel::TDA* Tda = nullptr;
    int32_t Channel = 0;
    int32_t Colour = 0;
};

// "Overlays" mode: each row's channel in percent of its own display range against the own
// file's X channel; a later row (or time) overwrites a shared pixel. mapping's Y range is the
// percent range.
XYPicture PlotOverlays(const logmodel::TDA& own, int32_t xChannel,
                       const std::vector<XYOverlaySource>& rows, int32_t zoomStart, int32_t zoomEnd,
                       const XYMapping& mapping);

// The colour scale: value between minimum and maximum onto 46 steps, cyan above the top.
uint32_t DensityColour(double value, double minimum, double maximum);
// The 15 overlay colours; any other index black.
uint32_t OverlayColour(int32_t index);

// The X title: the X channel's name, and with "When" the conditions.
std::string XYTitle(const logmodel::TDA& tda, const XYSettings& settings);

// The full ranges: the X channel's display limits, the Y channel's ("Single") or 0..100.
XYRanges XYFullRanges(const logmodel::TDA& tda, const XYSettings& settings);

// A rubber band's two corners (values) as new ranges: ordered; an empty one keeps the old
// minimum when it lay below the new value, else the old maximum.
XYRanges XYZoomRanges(const XYRanges& old, double x1, double y1, double x2, double y2);

// The plot frame inside a client area: margins left 40, right 20, bottom 55, top 10 in black
// "Single", else 40 (room for the legend or the overlay names).
XYFrame XYScreenFrame(int32_t width, int32_t height, const XYSettings& settings);

// A text's box in client pixels.
struct XYBox
{
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool Empty() const { return Width <= 0 || Height <= 0; }
    bool Intersects(const XYBox& other) const;
    bool operator==(const XYBox&) const = default;
};

// What the plot's texts measure: the tick labels' line height and widest labels, and the box
// of the Y title as drawn (turned a quarter; 0 x 0 for none) and the X title's width.
struct XYTextSizes
{
    int32_t LineHeight = 0;
    int32_t WidestYLabel = 0;
    int32_t WidestXLabel = 0;
    int32_t YTitleWidth = 0, YTitleHeight = 0;
    int32_t XTitleWidth = 0;
};

// The screen plot's frame and the boxes of its titles and five tick labels per axis (index 0
// at the minimum). The margins of XYScreenFrame grow where the texts need more, so a title
// never covers a tick label and a label never runs off the client area.
struct XYScreenLayout
{
    XYFrame Frame;
    XYBox YTitle, XTitle;
    std::array<XYBox, 5> YLabels{}, XLabels{};
};
XYScreenLayout XYLayout(int32_t width, int32_t height, const XYSettings& settings,
                        const XYTextSizes& sizes);

} // namespace qyr::graphs
