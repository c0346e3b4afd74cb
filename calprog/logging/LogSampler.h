#pragma once

// Live values gathered onto the sites of a log's map: which site the engine is at, whether the
// gate is open, how much a logged value weighs (time since the site changed, distance from the
// site) and the weighted running average per site in the image's log cells. Plain code without
// a clock: every call carries the message time of the value it handles, so tests and the
// benchmark place values in time exactly as the link does.
#include "calprog/logging/LogMapCells.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qyr::logging {

// What a log sets for its sampling, taken once when the window is made.
struct LogSampling
{
    int32_t settle = 0;  // ms after a site change in which values are ignored
    int32_t rampEnd = 0; // ms after a site change from which a value has full time weight
    int outer = 0;       // percent of a site spacing; samples only within half of it
    int inner = 0;       // within this, full distance weight
    bool gated = false;
    int32_t gateLow = 0; // raw values of the gate parameter
    int32_t gateHigh = 0;
};

// The log's sampling: its times and distances, and the gate's limits as raw values of the gate
// parameter (only when the setup has a gate).
LogSampling SamplingOf(const Definition& definition, const LogMapSetup& setup);

// The map sites a selection covers, in sites (y upwards), inclusive.
struct SiteRange
{
    int left = 0;
    int right = -1;
    int bottom = 0;
    int top = -1;
};

class LogSampler
{
public:
    // Gathers into the log cells of logIndex; logged normalises the received values (cut to
    // the parameter's width and sign-extended); null takes them as they come.
    LogSampler(int logIndex, int columns, int rows, const LogSampling& sampling,
               const model::ComType<model::Stdcom>* logged);

    // The axis positions of a new value (model::MapXAxisPosition): a change of either site
    // restarts the settle time of both. NoAxisPosition or a site off the map leaves the axis
    // without a site, which stops sampling.
    void TrackX(int32_t site, float fraction, uint32_t time);
    void TrackY(int32_t site, float fraction, uint32_t time);
    void UpdateGate(int32_t raw);

    struct Sample
    {
        bool stored = false; // the site's average took the value
        bool redraw = false; // what the site's cell shows changed
        int x = 0;
        int y = 0;
        float weight = 0; // the sample's weight
    };
    // Adds a value of the logged parameter to the current site's average in image.
    Sample Take(Image& image, int32_t raw, uint32_t time);

    // Take in two halves, for auto-mapping to step in between: the new average and weight of
    // the current site (none when the value is dropped), then their storing.
    struct Pending
    {
        int x = 0;
        int y = 0;
        float value = 0;     // v'
        float weight = 0;    // W'
        float oldValue = 0;  // v
        float oldWeight = 0; // W
        float sample = 0;    // the sample's own weight
    };
    std::optional<Pending> Weigh(const Image& image, int32_t raw, uint32_t time) const;
    Sample Store(Image& image, const Pending& pending) const;
    // The settle time starts again at time, as after a site change (a corrected site).
    void RestartSettle(uint32_t time) { siteChange = time; }

    // The weight of a sample taken now at time t, 0 when it would be dropped.
    float WeightAt(uint32_t time) const;

    std::optional<int> XSite() const { return xSite; }
    std::optional<int> YSite() const { return ySite; }
    int XDistance() const { return xDistance; }
    int YDistance() const { return yDistance; }
    bool GateOpen() const { return gateOpen; }
    uint32_t SiteChangeTime() const { return siteChange; }

private:
    int logIndex;
    int columns;
    int rows;
    LogSampling sampling;
    const model::ComType<model::Stdcom>* logged;
    std::optional<int> xSite;
    std::optional<int> ySite;
    int xDistance = 0;
    int yDistance = 0;
    uint32_t siteChange = 0;
    bool gateOpen;
};

enum class Weighting
{
    Set,
    Negative,   // refused: nothing changed
    Unreadable, // refused: the text is no number read whole; nothing changed
};
// "Set weighting": the weight of every site of the log in range becomes the number of text
// (read whole, a units word after it allowed: editors::AnswerNumber; 0 for no text, which clears
// the sites), the values and states kept. A negative weight is refused: the next sample would
// divide by the total weight; so is a text that is no number.
Weighting SetWeighting(Image& image, int logIndex, const SiteRange& range, std::string_view text);

// How far a fraction of a site spacing lies from the site, in whole percent.
int SiteDistance(float fraction);

} // namespace qyr::logging
