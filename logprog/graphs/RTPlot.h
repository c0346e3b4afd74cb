#pragma once

// The real-time plot's samples and arithmetic without a window: channel slots with fixed sample
// arrays, storing a ParamList batch, the bands, scaling, labels and colours, and one tick's
// drawing over a small surface (lines and scrolls), so the scrolling can be checked without
// pixels.
#include "logprog/automation/AutomationServer.h"
#include "logprog/graphs/RTSetupFile.h"
#include "logprog/graphs/RTSetupModel.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qyr::graphs {

inline constexpr int RTSlotCount = RTPlotCount * (RTMaxOverlays + 1);
inline constexpr int RTSlotSamples = 1000;
inline constexpr int64_t RTDefaultPlotWidthMs = 50000;

struct RTSlot
{
    std::string name;
    logmodel::TSensors calibration;
    double minimum = 0;
    double maximum = 0;
    double latest = 0;
    int count = 0;
    std::array<int32_t, RTSlotSamples> times{};
    std::array<int32_t, RTSlotSamples> raws{};

    double Value(int k) const { return calibration.ConvertRaw(raws[size_t(k)]); }
};

struct RTColour
{
    uint8_t r, g, b;
};
// The trace and grid row colour of colour index i (slot s has colour s mod 12).
RTColour RTColourOf(int index);

// "m:ss.s": minutes, seconds with one decimal (none on a whole second).
std::string RTTimeLabel(int64_t ms);
// Axis labels: two decimals within -10 .. 10, none from 100 in size, one otherwise.
std::string RTAxisLabel(double value);

struct RTBand
{
    int bottom = 0;
    int top = 0;
};
// The bands of 1 to 3 plots in a strip of labelHeight pixels with text of textHeight.
std::array<RTBand, RTPlotCount> RTBands(int plots, int labelHeight, int textHeight);
// The y of value within band, limited to it; a range without span counts as a span of 1.
int RTScaleY(double value, double minimum, double maximum, const RTBand& band);

// The channel slots of the plotted channels: slot numbers from 1, in order of plots and list
// entries; per setup channel its slot or -1.
class RTPlotData
{
public:
    // Assigns the slots; channels outside the setup are left out. Returns the slot count.
    int Assign(const RTSetup& setup, const std::array<RTChannelList, RTPlotCount>& lists,
               int plots);
    // The setup channel numbers to register, plot after plot in list order.
    const std::vector<int32_t>& Registered() const { return registered_; }
    int SlotCount() const { return slotCount_; }
    // Slot s (1-based) and the slot of setup channel c (-1 when not plotted or out of range).
    RTSlot& Slot(int s) { return slots_[size_t(s - 1)]; }
    const RTSlot& Slot(int s) const { return slots_[size_t(s - 1)]; }
    int SlotOf(int32_t channel) const;

    // Stores entries 0 .. n-1 of a ParamList batch (n within the arrays); each slot keeps at
    // most 1000 samples, the last overwriting the 1000th. Unplotted or unknown channels are
    // ignored.
    void Store(int32_t n, const automation::AutomationSamples& channels,
               const automation::AutomationSamples& raws,
               const automation::AutomationSamples& times);
    // After a tick: every slot keeps only its last sample; returns its latest time (or
    // lastTime when no slot has samples).
    int64_t KeepLast(int64_t lastTime);
    void ResetCounts();

private:
    std::array<RTSlot, RTSlotCount> slots_;
    std::vector<int> slotOf_;
    std::vector<int32_t> registered_;
    int slotCount_ = 0;
};

// The visible time window and the picture's geometry.
struct RTView
{
    int64_t left = 0;
    int64_t right = RTDefaultPlotWidthMs;
    int64_t plotWidth = RTDefaultPlotWidthMs;
    int64_t step = RTDefaultPlotWidthMs / 10;
    int width = 1;
    std::array<RTBand, RTPlotCount> bands{};
};

struct RTPoint
{
    int x, y;
};

// Where a tick draws: a line of points in a colour, and a scroll by one step (the view's edges
// have already moved when it is called).
class RTSurface
{
public:
    virtual ~RTSurface() = default;
    virtual void Line(int colourIndex, const RTPoint* points, int count) = 0;
    virtual void Scroll(const RTView& view) = 0;
};

// Draws every plotted slot's new points into its band, scrolling by one step whenever a
// sample passes the right edge (repeatedly); points is a buffer kept between ticks.
void RTDrawTick(const RTPlotData& data, const std::array<RTChannelList, RTPlotCount>& lists,
                int plots, RTView& view, RTSurface& surface, std::vector<RTPoint>& points);

} // namespace qyr::graphs
