#include "calprog/logging/LogSampler.h"

#include "calprog/editors/SelectionEdits.h"
#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/detail/RealToInt.h"

#include <cmath>

namespace qyr::logging {

namespace {

// Sampling writes this state into every cell it changes.
constexpr int SampledState = 1;

double DistanceWeight(int distance, const LogSampling& s)
{
    if (distance < s.inner)
        return 1.0;
    // Only reached with inner <= distance < outer / 2, so the divisor is above 0.
    return double(s.outer - distance) / double(s.outer - s.inner);
}

} // namespace

LogSampling SamplingOf(const Definition& definition, const LogMapSetup& setup)
{
    LogSampling s;
    const model::Log* log = definition.GetLog(setup.logIndex);
    if (!log)
        return s;
    s.settle = std::max(log->SettleTime(), 0);
    s.rampEnd = std::max(log->FullTime(), 0);
    s.outer = log->CaptureWidth();
    s.inner = log->FullWeightWidth();
    if (setup.gateParam != -1)
        if (const auto* gate = definition.GetParam(setup.gateParam)) {
            s.gated = true;
            s.gateLow = gate->ValueToRaw(float(log->FilterMin()));
            s.gateHigh = gate->ValueToRaw(float(log->FilterMax()));
        }
    return s;
}

int SiteDistance(float fraction)
{
    return int(std::fabs(double(fraction)) * 100.0);
}

LogSampler::LogSampler(int logIndex, int columns, int rows, const LogSampling& sampling,
                       const model::ComType<model::Stdcom>* logged)
    : logIndex(logIndex), columns(columns), rows(rows), sampling(sampling), logged(logged),
      gateOpen(!sampling.gated)
{}

void LogSampler::TrackX(int32_t site, float fraction, uint32_t time)
{
    if (site == model::NoAxisPosition || site < 0 || site >= columns) {
        xSite.reset();
        return;
    }
    xDistance = SiteDistance(fraction);
    if (xSite != site) {
        siteChange = time;
        xSite = site;
    }
}

void LogSampler::TrackY(int32_t site, float fraction, uint32_t time)
{
    if (site == model::NoAxisPosition || site < 0 || site >= rows) {
        ySite.reset();
        return;
    }
    yDistance = SiteDistance(fraction);
    if (ySite != site) {
        siteChange = time;
        ySite = site;
    }
}

void LogSampler::UpdateGate(int32_t raw)
{
    // As received: a narrow parameter is not sign-extended before the compare.
    gateOpen = sampling.gateLow <= raw && raw <= sampling.gateHigh;
}

float LogSampler::WeightAt(uint32_t time) const
{
    if (!xSite || !ySite || !gateOpen)
        return 0;
    // Modulo 2^32: the message clock wraps after 49.7 days.
    const auto dt = int32_t(time - siteChange);
    if (dt < 0 || dt < sampling.settle)
        return 0;
    double tw = 1.0;
    if (dt < sampling.rampEnd)
        tw = double(dt - sampling.settle) / double(sampling.rampEnd - sampling.settle);
    const int half = sampling.outer / 2;
    if (xDistance >= half || yDistance >= half)
        return 0;
    return float(tw * DistanceWeight(xDistance, sampling) * DistanceWeight(yDistance, sampling));
}

std::optional<LogSampler::Pending> LogSampler::Weigh(const Image& image, int32_t raw,
                                                     uint32_t time) const
{
    const float w = WeightAt(time);
    if (!(w > 0))
        return std::nullopt;
    Pending p;
    p.x = *xSite;
    p.y = *ySite;
    p.sample = w;
    if (!image.GetLogCell(logIndex, unsigned(p.x), unsigned(p.y), p.oldValue, p.oldWeight))
        return std::nullopt;
    const double r = logged ? logged->NormaliseRaw(raw) : raw;
    const double total = double(p.oldWeight) + w;
    p.value = float(r);
    p.weight = w;
    // A weight set below 0 by hand would make this a division by 0 or flip the average: the
    // site starts again from this sample instead.
    if (total > 0) {
        p.value = float((r * w + double(p.oldValue) * p.oldWeight) / total);
        p.weight = float(total);
    }
    return p;
}

LogSampler::Sample LogSampler::Store(Image& image, const Pending& p) const
{
    Sample sample;
    sample.x = p.x;
    sample.y = p.y;
    sample.weight = p.sample;
    image.SetLogCell(logIndex, unsigned(p.x), unsigned(p.y), p.value, p.weight, SampledState);
    sample.stored = true;
    // A site without samples showed "-", whatever value it held.
    sample.redraw = p.oldWeight == 0 || model::TruncToInt(p.oldValue) != model::TruncToInt(p.value);
    return sample;
}

LogSampler::Sample LogSampler::Take(Image& image, int32_t raw, uint32_t time)
{
    const std::optional<Pending> p = Weigh(image, raw, time);
    if (!p)
        return {};
    return Store(image, *p);
}

Weighting SetWeighting(Image& image, int logIndex, const SiteRange& range, std::string_view text)
{
    // No text clears the sites; a text that is no number whole clears nothing: a typo, or "2,5"
    // read as 2, must not become the weight of every selected site.
    float weight = 0;
    if (text.find_first_not_of(" \t") != std::string_view::npos) {
        std::string why;
        const std::optional<float> typed = editors::AnswerNumber(text, &why);
        if (!typed)
            return Weighting::Unreadable;
        weight = *typed;
    }
    if (weight < 0)
        return Weighting::Negative;
    for (int x = range.left; x <= range.right; ++x)
        for (int y = range.bottom; y <= range.top; ++y) {
            float v = 0;
            float old = 0;
            if (image.GetLogCell(logIndex, unsigned(x), unsigned(y), v, old))
                image.SetLogCell(logIndex, unsigned(x), unsigned(y), v, weight, model::KeepState);
        }
    return Weighting::Set;
}

} // namespace qyr::logging
