/*
 * Holds the samples of the plotted channels in numbered slots and turns them into line pieces and
 * scrolls on an abstract surface. Assign builds the slot table and has to come first, because
 * Store and RTDrawTick find a channel's slot through it and skip channels without one. In a tick
 * the batches are stored and drawn, then KeepLast cuts each slot to its last sample, from which
 * the next tick's line goes on. The free functions supply the colours, labels, bands and scaling.
 */
#include "logprog/graphs/RTPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qyr::graphs {

RTColour RTColourOf(int index)
{
    static constexpr RTColour colours[12] = {
        {0, 0, 0},     {255, 0, 0}, {0, 128, 0},   {0, 0, 255}, {128, 0, 128}, {0, 255, 255},
        {255, 255, 0}, {0, 255, 0}, {0, 128, 128}, {0, 0, 128}, {128, 0, 0},   {128, 128, 0},
    };
    // The second modulo brings negative indices into range: -1 gives 11, the last colour, and 13
    // gives 1, red.
    return colours[((index % 12) + 12) % 12];
}

std::string RTTimeLabel(int64_t ms)
{
    // The sign is taken off first because division and remainder would both be negative otherwise.
    // 61500 becomes "1:01.5", 60000 "1:00" and -61500 "-1:01.5"; the width of 4 pads the seconds
    // with a zero.
    const bool negative = ms < 0;
    const int64_t t = negative ? -ms : ms;
    const int64_t minutes = t / 60000;
    const int64_t rest = t % 60000;
    char seconds[32];
    if (rest % 1000 == 0)
        std::snprintf(seconds, sizeof seconds, "%02lld", static_cast<long long>(rest / 1000));
    else
        std::snprintf(seconds, sizeof seconds, "%04.1f", double(rest) / 1000.0);
    return (negative ? "-" : "") + std::to_string(minutes) + ":" + seconds;
}

std::string RTAxisLabel(double value)
{
    // The limits themselves take fewer decimals: 9.5 is written "9.50", 10 "10.0" and 100 "100".
    const int decimals = (value > -10 && value < 10) ? 2 : (value >= 100 || value <= -100) ? 0 : 1;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::array<RTBand, RTPlotCount> RTBands(int plots, int labelHeight, int textHeight)
{
    // Room for the text and 6 pixels is taken off the strip; one that is too low gives bands of no
    // height. A labelHeight of 320 and a textHeight of 14 leave 300: two plots get 0 to 142 and
    // 160 to 300, three get 0 to 92, 107 to 193 and 208 to 300.
    const int a = std::max(0, labelHeight - textHeight - 6);
    std::array<RTBand, RTPlotCount> bands{};
    if (plots <= 1) {
        bands[0] = {a, 0};
    } else if (plots == 2) {
        const int h = a / 2;
        bands[0] = {h - a / 35, 0};
        bands[1] = {a, a / 30 + h};
    } else {
        const int h = a / 3;
        bands[0] = {h - a / 35, 0};
        bands[1] = {2 * h - a / 40, h + a / 40};
        bands[2] = {a, 2 * h + a / 35};
    }
    return bands;
}

int RTScaleY(double value, double minimum, double maximum, const RTBand& band)
{
    const double span = maximum - minimum;
    // y grows downwards, so the minimum lies on the bottom: with 0 to 100 in a band from 0 to 200,
    // the value 25 gives 200 - 50 = 150.
    const double y = band.bottom - (value - minimum) * (band.bottom - band.top) /
                                       (span != 0 && std::isfinite(span) ? span : 1.0);
    // This test has to come before the rounding, as lround has no defined result for a NaN or an
    // infinity.
    if (!std::isfinite(y))
        return band.bottom;
    return int(std::lround(std::clamp(y, double(band.top), double(band.bottom))));
}

int RTPlotData::Assign(const RTSetup& setup, const std::array<RTChannelList, RTPlotCount>& lists,
                       int plots)
{
    slotOf_.assign(setup.channels.size(), -1);
    registered_.clear();
    slotCount_ = 0;
    for (int p = 0; p < std::clamp(plots, 1, RTPlotCount); ++p) {
        const RTChannelList& list = lists[size_t(p)];
        // Entry 0 of a list is its count and the channels follow from entry 1. The clamp keeps a
        // wrong count from reading past the array.
        const int channels = std::clamp(list[0], 0, RTMaxOverlays + 1);
        for (int j = 0; j < channels; ++j) {
            const int32_t channel = list[size_t(1 + j)];
            if (channel < 0 || size_t(channel) >= setup.channels.size() ||
                slotCount_ >= RTSlotCount)
                continue;
            RTSlot& slot = slots_[size_t(slotCount_)];
            const RTSetupChannel& source = setup.channels[size_t(channel)];
            slot.name = source.name;
            slot.calibration = source.calibration;
            slot.minimum = source.minimum;
            slot.maximum = source.maximum;
            slot.latest = 0;
            slot.count = 0;
            // The number is one above the array index: the first channel fills slots_[0] and
            // becomes slot 1. Channels left out above use up no number, so the slots stay without
            // gaps.
            slotOf_[size_t(channel)] = ++slotCount_;
            registered_.push_back(channel);
        }
    }
    return slotCount_;
}

int RTPlotData::SlotOf(int32_t channel) const
{
    // Callers test the result for being below 1, which covers both an unknown channel and one that
    // is not plotted.
    if (channel < 0 || size_t(channel) >= slotOf_.size())
        return -1;
    return slotOf_[size_t(channel)];
}

void RTPlotData::Store(int32_t n, const automation::AutomationSamples& channels,
                       const automation::AutomationSamples& raws,
                       const automation::AutomationSamples& times)
{
    n = std::clamp(n, 0, automation::AutomationSampleSlots);
    for (int32_t i = 0; i < n; ++i) {
        const int s = SlotOf(channels[size_t(i)]);
        if (s < 1)
            continue;
        RTSlot& slot = slots_[size_t(s - 1)];
        slot.count = std::min(slot.count + 1, RTSlotSamples);
        slot.times[size_t(slot.count - 1)] = times[size_t(i)];
        slot.raws[size_t(slot.count - 1)] = raws[size_t(i)];
        // The raw value is what the slot stores, and Value converts it again when drawing; latest
        // holds the converted newest value.
        slot.latest = slot.calibration.ConvertRaw(raws[size_t(i)]);
    }
}

int64_t RTPlotData::KeepLast(int64_t lastTime)
{
    for (int s = 0; s < slotCount_; ++s) {
        RTSlot& slot = slots_[size_t(s)];
        if (slot.count < 1)
            continue;
        slot.times[0] = slot.times[size_t(slot.count - 1)];
        slot.raws[0] = slot.raws[size_t(slot.count - 1)];
        // Each slot with samples overwrites lastTime, so the result is the time of the
        // highest-numbered one.
        lastTime = slot.times[0];
        slot.count = 1;
    }
    return lastTime;
}

void RTPlotData::ResetCounts()
{
    // This covers the whole array, not just the assigned slots. The next line then starts without
    // a link to earlier samples, while latest keeps its value.
    for (RTSlot& slot : slots_)
        slot.count = 0;
}

void RTDrawTick(const RTPlotData& data, const std::array<RTChannelList, RTPlotCount>& lists,
                int plots, RTView& view, RTSurface& surface, std::vector<RTPoint>& points)
{
    const int64_t plotWidth = std::max<int64_t>(1, view.plotWidth);
    // A step of at least 1 makes the scrolling below come to an end, since each pass moves the
    // right edge on. The floor on plotWidth keeps it usable as a divisor.
    const int64_t step = std::max<int64_t>(1, view.step);
    int colour = 0;
    for (int p = 0; p < std::clamp(plots, 1, RTPlotCount); ++p) {
        const RTChannelList& list = lists[size_t(p)];
        const int channels = std::clamp(list[0], 0, RTMaxOverlays + 1);
        const RTBand band = view.bands[size_t(p)];
        for (int j = 0; j < channels; ++j) {
            // Counted before the slot is looked up, so an entry without a slot still uses up a
            // colour index.
            ++colour;
            const int s = data.SlotOf(list[size_t(1 + j)]);
            if (s < 1)
                continue;
            const RTSlot& slot = data.Slot(s);
            points.clear();
            int k = 0;
            while (k < slot.count) {
                const int64_t t = slot.times[size_t(k)];
                // The right edge itself is outside the picture. The piece collected so far is
                // drawn before the scroll, while its x values still fit the view; then the same
                // sample is tried again against the moved edges.
                if (t >= view.right) {
                    if (points.size() >= 2)
                        surface.Line(colour, points.data(), int(points.size()));
                    const bool resume = !points.empty() && k > 0;
                    points.clear();
                    // A jump far beyond the picture would only scroll it blank many times
                    // over: the edges skip whole steps to one picture width short of it.
                    if (t - view.right > plotWidth + step) {
                        // With right at 50000, a width of 50000 and a step of 5000, a sample at
                        // 200000 skips 100000. The edge then needs 11 scrolls to reach 205000
                        // instead of 31. Rounding down to whole steps keeps the edges on the step
                        // grid.
                        const int64_t skip = (t - view.right - plotWidth) / step * step;
                        view.left += skip;
                        view.right += skip;
                    }
                    view.left += step;
                    view.right += step;
                    surface.Scroll(view);
                    // The previous sample starts the next piece of the line.
                    if (resume)
                        --k;
                    continue;
                }
                // A sample taken up again after a scroll may lie left of the view and get a
                // negative x, so the line enters from the edge. At a width of 500, a time 12500
                // into 50000 gives x 125.
                const int x = int((t - view.left) * view.width / plotWidth);
                points.push_back({x, RTScaleY(slot.Value(k), slot.minimum, slot.maximum, band)});
                ++k;
            }
            // Draws the last piece; a single point makes no line.
            if (points.size() >= 2)
                surface.Line(colour, points.data(), int(points.size()));
        }
    }
}

} // namespace qyr::graphs
