/*
 * Turns logged samples into the coloured pixels of an X-Y plot, and works out its title, ranges
 * and screen layout. XYMapping converts between values and pixels of a frame. PlotSingle steps
 * through the zoomed time, drops samples that fail the conditions or fall outside the frame, and
 * collects the rest in an XYHitGrid, whose Pass makes the picture. PlotOverlays draws several
 * channels as percentages against one X channel and keeps its own marks instead. Ranges go through
 * WidenRange before they divide anything, so that a constant channel can still be drawn.
 */
#include "logprog/graphs/XYPlotModel.h"

#include "logprog/model/Vorn99Procs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qyr::graphs {

namespace {

// clang-format off
constexpr uint32_t DensityTable[XYColourSteps] = {
    0x000000, 0x000010, 0x000020, 0x000030, 0x000040, 0x000050, 0x000060, 0x000070, 0x000080,
    0x001080, 0x002080, 0x004070, 0x005060, 0x006050, 0x007040, 0x107030, 0x207020, 0x307010,
    0x407000, 0x606010, 0x805010, 0x9F4010, 0xAF3010, 0xBF3010, 0xCF3010, 0xDF3010, 0xEF3010,
    0xFF3010, 0xFF4000, 0xFF5000, 0xFF6000, 0xFF7000, 0xFF8000, 0xFF9000, 0xFFA000, 0xFFB000,
    0xFFC000, 0xFFD000, 0xFFE000, 0xFFF000, 0xFFFF10, 0xFFFF20, 0xFFFF30, 0xFFFF40, 0xFFFF50,
    0xFFFF60,
};
constexpr uint32_t OverlayTable[15] = {
    0x000000, 0xFF0000, 0x008000, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFF00, 0x00FF00,
    0x008080, 0x800080, 0x808000, 0x000080, 0x800000, 0xC0C0C0, 0xFFFFFF,
};
// clang-format on

int32_t RoundPixel(double v)
{
    // Infinity and NaN cannot be converted to a whole number, so they get a pixel far off any
    // usual frame. The clamp below keeps large finite values within 32 bits.
    if (!std::isfinite(v))
        return std::numeric_limits<int32_t>::min();
    return int32_t(std::lround(std::clamp(v, -1e9, 1e9)));
}

} // namespace

int32_t ClampPointRadius(int32_t radius)
{
    return std::clamp(radius, 0, 5);
}

int32_t ClampColourMode(int32_t mode)
{
    return std::clamp(mode, 0, 2);
}

// Puts the limits in order and gives a range without extent a width of 2: 5 and 5 become 4 and 6.
void WidenRange(double& minimum, double& maximum)
{
    if (minimum > maximum)
        std::swap(minimum, maximum);
    if (minimum == maximum) {
        minimum -= 1;
        maximum += 1;
    }
}

XYMapping::XYMapping(const XYFrame& frame, XYRanges ranges) : frame_(frame), ranges_(ranges)
{
    // Widening the mapping's own copy here is what lets Px and Py divide by the ranges without a
    // check.
    WidenRange(ranges_.XMin, ranges_.XMax);
    WidenRange(ranges_.YMin, ranges_.YMax);
}

int32_t XYMapping::Px(double x) const
{
    // With the left edge at 40, a width of 400 and a range of 0 to 100, x = 25 lands on pixel 140.
    return RoundPixel(frame_.Left +
                      (x - ranges_.XMin) * frame_.Width() / (ranges_.XMax - ranges_.XMin));
}

int32_t XYMapping::Py(double y) const
{
    // Pixels count downwards and values upwards, so the offset is taken from the bottom edge:
    // bottom 500, height 400 and range 0 to 100 put y = 25 at pixel 400.
    return RoundPixel(frame_.Bottom -
                      (y - ranges_.YMin) * frame_.Height() / (ranges_.YMax - ranges_.YMin));
}

double XYMapping::XAt(int32_t px) const
{
    // A frame without width counts as one pixel wide, to avoid dividing by zero. Pixels outside
    // the frame give values outside the range.
    const int32_t w = std::max(1, frame_.Width());
    return ranges_.XMin + double(px - frame_.Left) * (ranges_.XMax - ranges_.XMin) / w;
}

double XYMapping::YAt(int32_t py) const
{
    const int32_t h = std::max(1, frame_.Height());
    return ranges_.YMin + double(frame_.Bottom - py) * (ranges_.YMax - ranges_.YMin) / h;
}

XYHitGrid::XYHitGrid(const XYFrame& frame)
{
    Reset(frame);
}

void XYHitGrid::Reset(const XYFrame& frame)
{
    frame_ = frame;
    // The pixels on both edges belong to the grid, so a width of 400 needs 401 columns.
    columns_ = std::max(0, frame.Width() + 1);
    rows_ = std::max(0, frame.Height() + 1);
    counts_.assign(size_t(columns_) * size_t(rows_), 0);
    // Left empty until the first Keep, so a grid that only counts hits does not allocate it.
    values_.clear();
    largest_ = 0;
}

void XYHitGrid::Hit(int32_t px, int32_t py)
{
    // The pixel must lie inside the frame; PlotSingle asks Inside before it calls this or Keep.
    int32_t& c = counts_[Index(px, py)];
    ++c;
    largest_ = std::max(largest_, c);
}

void XYHitGrid::Keep(int32_t px, int32_t py, double value)
{
    if (values_.empty())
        values_.assign(counts_.size(), 0);
    const size_t i = Index(px, py);
    // The largest value at a pixel wins. The test for a zero count lets the first value in even
    // when it is negative: -5 and then -8 leave -5, not the initial 0.
    if (counts_[i] == 0 || value > values_[i])
        values_[i] = value;
    // The count only marks the pixel as occupied here; it does not add up and largest_ is not
    // raised.
    counts_[i] = 1;
}

XYPicture XYHitGrid::Pass(int32_t mode, int32_t radius, double colourMin, double colourMax) const
{
    XYPicture picture;
    Pass(mode, radius, colourMin, colourMax, picture);
    return picture;
}

void XYHitGrid::Pass(int32_t mode, int32_t radius, double colourMin, double colourMax,
                     XYPicture& picture) const
{
    // Clearing keeps the vector's capacity, so a picture passed in again can be refilled without a
    // new allocation.
    picture.Points.clear();
    radius = ClampPointRadius(radius);
    int32_t largest = largest_;
    const int32_t columns = columns_, rows = rows_;
    const int32_t* counts = counts_.data();
    // Occupied pixels as a summed-area table: the hits around a pixel off its own row and
    // column are then the square's sum less its row's and column's, whatever the radius.
    const size_t stride = size_t(rows) + 1;
    // The table is a member reused between passes. Although Pass is const it writes here, so two
    // passes on one grid must not run at the same time.
    std::vector<int32_t>& area = area_;
    size_t marked = 0;
    if (mode == XYPointDensity) {
        // One extra row and column of zeros at the start spare the box sums a special case at the
        // edges.
        area.assign((size_t(columns) + 1) * stride, 0);
        for (int32_t c = 0; c < columns; ++c) {
            int32_t run = 0;
            const int32_t* column = counts + size_t(c) * size_t(rows);
            int32_t* left = area.data() + size_t(c) * stride;
            int32_t* here = left + stride;
            for (int32_t r = 0; r < rows; ++r) {
                // run counts the occupied pixels down this column; with the total of the columns
                // to the left it gives the whole rectangle up to this pixel.
                run += column[r] != 0;
                here[r + 1] = left[r + 1] + run;
            }
        }
    }
    for (int32_t v : counts_)
        marked += v != 0;
    picture.Points.reserve(marked);
    const int32_t* sat = area.data();
    // Both ends of each range are included. The far corner less the two strips outside, plus the
    // corner subtracted twice, gives the number of occupied pixels.
    auto box = [sat, stride](int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
        return sat[size_t(c1 + 1) * stride + size_t(r1 + 1)] -
               sat[size_t(c0) * stride + size_t(r1 + 1)] -
               sat[size_t(c1 + 1) * stride + size_t(r0)] + sat[size_t(c0) * stride + size_t(r0)];
    };
    for (int32_t c = 0; c < columns; ++c) {
        const int32_t* column = counts + size_t(c) * size_t(rows);
        // The square is cut off at the edges of the grid, so pixels there have fewer neighbours to
        // count.
        const int32_t c0 = std::max(0, c - radius), c1 = std::min(columns - 1, c + radius);
        for (int32_t r = 0; r < rows; ++r) {
            if (column[r] == 0)
                continue;
            uint32_t rgb = 0;
            if (mode == XYPointDensity) {
                const int32_t r0 = std::max(0, r - radius), r1 = std::min(rows - 1, r + radius);
                // The pixel itself lies in both the row and the column subtracted, hence the 1
                // added back. With radius 1 and all nine pixels occupied this is 9 - 3 - 3 + 1 =
                // 4, the four diagonal neighbours.
                const int32_t around =
                    box(c0, c1, r0, r1) - box(c, c, r0, r1) - box(c0, c1, r, r) + 1;
                const int32_t count = column[r] + around;
                // Hits and neighbours together can exceed the largest hit count. Raising the
                // maximum before the colour is chosen keeps count within the scale.
                largest = std::max(largest, count);
                rgb = DensityColour(count, 0, largest);
            } else if (mode == XYUseChannel) {
                // Reads values_, so this mode needs a grid filled through Keep.
                rgb = DensityColour(values_[size_t(c) * size_t(rows) + size_t(r)], colourMin,
                                    colourMax);
            }
            picture.Points.push_back({frame_.Left + c, frame_.Top + r, rgb});
        }
    }
    picture.LargestCount = largest;
}

XYPicture PlotSingle(const logmodel::TDA& tda, const XYSettings& settings, int32_t zoomStart,
                     int32_t zoomEnd, const XYMapping& mapping)
{
    const int32_t mode = ClampColourMode(settings.ColourMode);
    const ChannelReader x(tda, settings.XChannel), y(tda, settings.YChannel);
    const ChannelReader m1(tda, settings.Mod1.Channel), m2(tda, settings.Mod2.Channel);
    const ChannelReader colour(tda, mode == XYUseChannel ? settings.ColourChannel : -1);
    // The shorter period sets the step, so the faster channel is sampled at its own rate: periods
    // of 100 and 20 give steps of 20.
    const int32_t step = std::min(x.Period(), y.Period());
    const bool join = settings.When && settings.Join2 != JoinNone;
    XYHitGrid grid(mapping.Frame());
    // t is 64 bits wide so that the last step past zoomEnd cannot overflow; inside the loop it
    // still fits 32 bits.
    for (int64_t t = FirstMultiple(zoomStart, step); t <= zoomEnd; t += step) {
        const auto at = int32_t(t);
        if (settings.When) {
            bool c = TestCondition(settings.Mod1, m1.At(at));
            if (join)
                c = JoinConditions(c, settings.Join2, TestCondition(settings.Mod2, m2.At(at)));
            if (!c)
                continue;
        }
        const int32_t px = mapping.Px(x.At(at)), py = mapping.Py(y.At(at));
        if (!mapping.Inside(px, py))
            continue;
        if (mode == XYUseChannel)
            grid.Keep(px, py, colour.At(at));
        else
            grid.Hit(px, py);
    }
    // The colour scale spans the channel's minimum and maximum, not just the samples plotted here,
    // so zooming does not change a value's colour.
    XYPicture picture =
        grid.Pass(mode, settings.PointRadius, tda.GetMinimum(settings.ColourChannel),
                  tda.GetMaximum(settings.ColourChannel));
    picture.Step = step;
    return picture;
}

XYPicture PlotOverlays(const logmodel::TDA& own, int32_t xChannel,
                       const std::vector<XYOverlaySource>& rows, int32_t zoomStart, int32_t zoomEnd,
                       const XYMapping& mapping)
{
    struct Row
    {
        ChannelReader Reader;
        double Min, Max;
        int32_t Colour;
    };
    const ChannelReader x(own, xChannel);
    int32_t step = x.Period();
    std::vector<Row> used;
    for (const XYOverlaySource& s : rows) {
        // A source without a file is left out and has no influence on the step.
        if (!s.Tda)
            continue;
        double lo = s.Tda->GetMinimum(s.Channel), hi = s.Tda->GetMaximum(s.Channel);
        WidenRange(lo, hi);
        used.push_back({ChannelReader(*s.Tda, s.Channel), lo, hi, s.Colour});
        step = std::min(step, used.back().Reader.Period());
    }
    const XYFrame& f = mapping.Frame();
    const int32_t columns = std::max(0, f.Width() + 1), height = std::max(0, f.Height() + 1);
    // 0: unmarked, else the colour index + 1.
    std::vector<uint8_t> marks(size_t(columns) * size_t(height), 0);
    for (int64_t t = FirstMultiple(zoomStart, step); t <= zoomEnd; t += step) {
        const int32_t px = mapping.Px(x.At(int32_t(t)));
        for (const Row& r : used) {
            // Each overlay is scaled to percent of its own range: 45 in a range of 20 to 70 is 50.
            // The mapping therefore needs a Y range in percent, as XYFullRanges gives for
            // overlays.
            const double p = (r.Reader.At(int32_t(t)) - r.Min) / (r.Max - r.Min) * 100;
            const int32_t py = mapping.Py(p);
            // Where overlays meet, the later row replaces the earlier mark. The clamp fits the
            // colour into a byte; a colour of -1 becomes 0, which leaves the pixel unmarked.
            if (mapping.Inside(px, py))
                marks[size_t(px - f.Left) * size_t(height) + size_t(py - f.Top)] =
                    uint8_t(std::clamp(r.Colour, -1, 254) + 1);
        }
    }
    XYPicture picture;
    picture.Step = step;
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t r = 0; r < height; ++r)
            if (const uint8_t m = marks[size_t(c) * size_t(height) + size_t(r)])
                picture.Points.push_back({f.Left + c, f.Top + r, OverlayColour(int32_t(m) - 1)});
    return picture;
}

uint32_t DensityColour(double value, double minimum, double maximum)
{
    if (maximum == minimum)
        return DensityTable[0];
    // Scales the value to steps 0 to 45, the table's index range: 50 in a range of 0 to 100 is
    // 22.5, rounded to step 23.
    const double k = std::round((value - minimum) / (maximum - minimum) * 45);
    // Written as a negation so that NaN ends here too, before it could be turned into an index.
    if (!(k >= 0))
        return DensityTable[0];
    // A value clearly above the maximum gets a colour of its own instead of the table's last one.
    if (k > 45)
        return 0x00FFFF;
    return DensityTable[int(k)];
}

uint32_t OverlayColour(int32_t index)
{
    return index >= 0 && index < 15 ? OverlayTable[index] : 0x000000;
}

std::string XYTitle(const logmodel::TDA& tda, const XYSettings& settings)
{
    std::string title = tda.GetChannelName(settings.XChannel);
    // Without conditions the title is just the X channel's name; the second condition is added
    // only when it is joined.
    if (!settings.When)
        return title;
    auto condition = [&tda](const ChannelCondition& c) {
        return tda.GetChannelName(c.Channel) + DirectionText(c.Above) +
               logmodel::FormatReal(c.Limit);
    };
    title += " with " + condition(settings.Mod1);
    if (settings.Join2 != JoinNone)
        title += (settings.Join2 == JoinAnd ? " AND " : " OR ") + condition(settings.Mod2);
    return title;
}

XYRanges XYFullRanges(const logmodel::TDA& tda, const XYSettings& settings)
{
    XYRanges r;
    r.XMin = tda.GetMinimum(settings.XChannel);
    r.XMax = tda.GetMaximum(settings.XChannel);
    // Type 0 plots a channel in its own units. Other types use a fixed scale of 0 to 100, matching
    // the percentages PlotOverlays computes.
    if (settings.YAxisType == 0) {
        r.YMin = tda.GetMinimum(settings.YChannel);
        r.YMax = tda.GetMaximum(settings.YChannel);
    } else {
        r.YMin = 0;
        r.YMax = 100;
    }
    WidenRange(r.XMin, r.XMax);
    WidenRange(r.YMin, r.YMax);
    return r;
}

XYRanges XYZoomRanges(const XYRanges& old, double x1, double y1, double x2, double y2)
{
    auto axis = [](double oldMin, double oldMax, double a, double b, double& lo, double& hi) {
        lo = std::min(a, b);
        hi = std::max(a, b);
        // A drag without extent on this axis reaches to the old minimum, or to the old maximum if
        // it started at or below the minimum. In an old range of 0 to 100, 30 gives 0 to 30 and 0
        // gives 0 to 100.
        if (lo == hi) {
            if (oldMin < lo)
                lo = oldMin;
            else
                hi = oldMax;
        }
        WidenRange(lo, hi);
    };
    XYRanges r;
    axis(old.XMin, old.XMax, x1, x2, r.XMin, r.XMax);
    axis(old.YMin, old.YMax, y1, y2, r.YMin, r.YMax);
    return r;
}

XYFrame XYScreenFrame(int32_t width, int32_t height, const XYSettings& settings)
{
    // Overlays and coloured points get 40 pixels above the frame instead of 10. A plain black plot
    // in a window of 800 by 600 has the frame 40, 10, 780, 545.
    const bool tall = settings.YAxisType != 0 || ClampColourMode(settings.ColourMode) != XYBlack;
    return {40, tall ? 40 : 10, width - 20, height - 55};
}

bool XYBox::Intersects(const XYBox& other) const
{
    if (Empty() || other.Empty())
        return false;
    // Boxes that only share an edge do not intersect: one from 0 with width 10 and one starting at
    // 10 are apart.
    return Left < other.Left + other.Width && other.Left < Left + Width &&
           Top < other.Top + other.Height && other.Top < Top + Height;
}

XYScreenLayout XYLayout(int32_t width, int32_t height, const XYSettings& settings,
                        const XYTextSizes& sizes)
{
    constexpr int32_t Gap = 3; // between a title and the labels, a label and the frame
    XYScreenLayout layout;
    XYFrame& f = layout.Frame;
    // The standard frame is the starting point; the steps below move its edges inwards where the
    // texts need more room.
    f = XYScreenFrame(width, height, settings);
    const int32_t h = sizes.LineHeight;
    // The x labels 5 below the frame, and below the lowest y label centred on it.
    const int32_t tickGap = std::max(5, h - h / 2 + 1);
    const bool yTitle = sizes.YTitleWidth > 0 && sizes.YTitleHeight > 0;
    // Left: the Y title, then the labels right-aligned against the frame.
    const int32_t titleRoom = yTitle ? 1 + sizes.YTitleWidth + Gap : 0;
    // A title 14 wide takes 18 with its margins; with labels 30 wide the edge moves from 40 to 51.
    f.Left = std::max(f.Left, titleRoom + sizes.WidestYLabel + Gap);
    // Top: half the top y label, centred on the frame's edge.
    f.Top = std::max(f.Top, h / 2 + 1);
    // Right: half the last x label.
    f.Right = std::min(f.Right, width - 1 - (sizes.WidestXLabel + 1) / 2);
    // Bottom: the x labels, then the X title under them.
    const int32_t titleGap = std::max(20, tickGap + h + Gap);
    // Line height 13 gives a tickGap of 8 and a titleGap of 24. At window height 600 the limit is
    // 561, so the standard edge at 545 stays.
    f.Bottom = std::min(f.Bottom, height - 2 - titleGap - h);
    // A window too small for its texts still gets a frame of one pixel.
    f.Right = std::max(f.Right, f.Left + 1);
    // The minimum size has to come after all edge moves and before the labels, which are placed
    // from the final frame.
    f.Bottom = std::max(f.Bottom, f.Top + 1);
    // Index 0 is the lowest value, at the bottom and at the left. Multiplying before dividing puts
    // label 4 exactly on the far edge: a height of 402 gives offsets 0, 100, 201, 301 and 402.
    for (int32_t i = 0; i <= 4; ++i) {
        const int32_t y = f.Bottom - f.Height() * i / 4;
        const int32_t x = f.Left + i * f.Width() / 4;
        layout.YLabels[size_t(i)] = {f.Left - Gap - sizes.WidestYLabel, y - h / 2,
                                     sizes.WidestYLabel, h};
        layout.XLabels[size_t(i)] = {x - sizes.WidestXLabel / 2, f.Bottom + tickGap,
                                     sizes.WidestXLabel, h};
    }
    if (yTitle)
        layout.YTitle = {1, f.Top + f.Height() / 2 - sizes.YTitleHeight / 2, sizes.YTitleWidth,
                         sizes.YTitleHeight};
    // The X title is centred on the window, while the Y title is centred on the frame.
    layout.XTitle = {width / 2 - sizes.XTitleWidth / 2, f.Bottom + titleGap, sizes.XTitleWidth, h};
    return layout;
}

} // namespace qyr::graphs
