/*
 * Corrects map cells from logged values: the gap between a log's target and the measured value
 * becomes a change to the cell, held within limits around a baseline. TakeBaseline is run before
 * any correction, and CorrectSite works out one cell without writing it. LiveAutoMap::Step applies
 * it to samples as they arrive, ProgramSite to samples already stored in the image. Both write
 * through the model and then call CalibrationChanged, after which the image must be fetched again.
 * Settings live in the registry under a key for each ECU and log, with the change limits also held
 * in the log.
 */
#include "calprog/logging/AutoMap.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/Views.h"
#include "calprog/model/WriteServices.h"
#include "calprog/model/detail/RealToInt.h"

#include <algorithm>
#include <cmath>

namespace qyr::logging {

namespace {

// Auto-mapping writes and samples with this state.
constexpr int CorrectedState = 1;

using namespace AutoMapValues;

// Returns false and leaves out as it was when the registry has no value to give, so callers can
// fill it with a default first.
bool ReadDouble(model::RegFunc& registry, const std::string& key, const char* name, double& out)
{
    double value = 0;
    if (!registry.ReadWriteFloat(key, name, false, &value))
        return false;
    out = value;
    return true;
}

bool ReadInteger(model::RegFunc& registry, const std::string& key, const char* name, int& out)
{
    int value = 0;
    if (!registry.ReadWriteInteger(key, name, false, &value))
        return false;
    out = value;
    return true;
}

// Takes the value by copy because ReadWriteFloat wants a pointer it could write through.
void WriteDouble(model::RegFunc& registry, const std::string& key, const char* name, double value)
{
    registry.ReadWriteFloat(key, name, true, &value);
}

// The raw values the map item can hold: its limits converted, within its width.
void RawRange(const model::Map<model::Stdcom>& map, int& low, int& high)
{
    // A scale with a negative slope turns the largest display value into the smallest raw one, so
    // the two ends are sorted after conversion.
    const int a = map.ValueToRaw(float(map.Max()));
    const int b = map.ValueToRaw(float(map.Min()));
    low = std::min(a, b);
    high = std::max(a, b);
    // The limits may convert to more than the cell can store, so both ends are held to its width:
    // -128 to 127 for a signed byte, 0 to 65535 for an unsigned word.
    const int bits = map.IsWord() ? 16 : 8;
    const int widthLow = map.IsSigned() ? -(1 << (bits - 1)) : 0;
    const int widthHigh = map.IsSigned() ? (1 << (bits - 1)) - 1 : (1 << bits) - 1;
    low = std::clamp(low, widthLow, widthHigh);
    high = std::clamp(high, widthLow, widthHigh);
}

// Gives null when the log is missing, so a caller needs only one check for both.
const model::Map<model::Stdcom>* MapOf(const Definition& definition, int logIndex)
{
    const model::Log* log = definition.GetLog(logIndex);
    return log ? definition.GetMap(log->MapIndex()) : nullptr;
}

} // namespace

// Type and version go into the key only if both pass the check. If either fails, both are left
// out, and all such ECUs share one key for each log number.
std::string AutoMapKey(std::string_view ecuType, std::string_view ecuVersion, int logIndex)
{
    const std::string log = "Log" + std::to_string(logIndex);
    std::string key = model::RegLayout::Ecu;
    if (model::IsSafeEcuTypeKey(ecuType) && model::IsSafeEcuTypeKey(ecuVersion))
        key += "\\" + std::string(ecuType) + "\\" + std::string(ecuVersion);
    return key + "\\" + log;
}

std::string AutoMapKeyOf(const Definition& definition, int logIndex)
{
    return AutoMapKey(definition.EcuType(), definition.EcuVersion(), logIndex);
}

// Stops at the first value that is missing and returns false. Those read before it are already in
// settings, so after a failure the struct can be a mixture of old and new.
bool ReadAutoMapSettings(model::RegFunc& registry, const std::string& key,
                         AutoMapSettings& settings)
{
    return ReadDouble(registry, key, Accuracy, settings.accuracy) &&
           ReadDouble(registry, key, M, settings.m) && ReadDouble(registry, key, C, settings.c) &&
           ReadInteger(registry, key, Type, settings.type) &&
           ReadDouble(registry, key, Weight, settings.weight);
}

void TakeLimits(AutoMapSettings& settings, const model::Log& log)
{
    settings.maxAbsolute = log.MaxAbsoluteChange();
    settings.maxPercent = log.MaxPercentChange();
    settings.minAbsolute = log.MinAbsoluteChange();
    settings.minPercent = log.MinPercentChange();
}

// Reads each value on its own, unlike ReadAutoMapSettings, so one that is missing does not stop
// the rest. A missing limit keeps the log's own, which is why TakeLimits has to come first.
AutoMapSettings DialogSettings(model::RegFunc& registry, const std::string& key,
                               const model::Log& log)
{
    AutoMapSettings s;
    TakeLimits(s, log);
    ReadDouble(registry, key, Accuracy, s.accuracy);
    ReadDouble(registry, key, M, s.m);
    ReadDouble(registry, key, C, s.c);
    ReadInteger(registry, key, Type, s.type);
    ReadDouble(registry, key, Weight, s.weight);
    ReadDouble(registry, key, MaxAbsoluteChange, s.maxAbsolute);
    ReadDouble(registry, key, MaxPercentChange, s.maxPercent);
    ReadDouble(registry, key, MinAbsoluteChange, s.minAbsolute);
    ReadDouble(registry, key, MinPercentChange, s.minPercent);
    return s;
}

void StoreAutoMapSettings(model::RegFunc& registry, const std::string& key, model::Log& log,
                          const AutoMapSettings& s)
{
    // The limits go to the log as well as the registry, so a later TakeLimits picks up what was
    // stored here.
    log.SetMaxAbsoluteChange(s.maxAbsolute);
    log.SetMaxPercentChange(s.maxPercent);
    log.SetMinAbsoluteChange(s.minAbsolute);
    log.SetMinPercentChange(s.minPercent);
    WriteDouble(registry, key, Accuracy, s.accuracy);
    WriteDouble(registry, key, M, s.m);
    WriteDouble(registry, key, C, s.c);
    int type = s.type;
    registry.ReadWriteInteger(key, Type, true, &type);
    WriteDouble(registry, key, Weight, s.weight);
    WriteDouble(registry, key, MaxAbsoluteChange, s.maxAbsolute);
    WriteDouble(registry, key, MaxPercentChange, s.maxPercent);
    WriteDouble(registry, key, MinAbsoluteChange, s.minAbsolute);
    WriteDouble(registry, key, MinPercentChange, s.minPercent);
}

AutoMapBaseline TakeBaseline(const Definition& definition, const Image& image, int mapIndex,
                             int columns, int rows)
{
    AutoMapBaseline baseline{Array<int>(columns, rows), Array<float>(columns, rows)};
    const model::Map<model::Stdcom>* map = definition.GetMap(mapIndex);
    // Without a map the arrays still come back in the requested size, only unfilled.
    if (!map)
        return baseline;
    for (int x = 0; x < columns; ++x)
        for (int y = 0; y < rows; ++y) {
            int raw = 0;
            if (!image.ReadMapCell(*map, unsigned(x), unsigned(y), raw))
                continue;
            // A signed cell's baseline is its signed raw value, as the correction compares.
            raw = map->NormaliseRaw(raw);
            baseline.raw.Set(x, y, raw);
            baseline.value.Set(x, y, map->RawToDisplayValue(raw));
        }
    return baseline;
}

// Works out the new raw value r1 from the present one, r0, and changes nothing itself. A missing
// log, map, parameter, target or cell returns the Correction as constructed.
Correction CorrectSite(const Definition& definition, const Image& image, int logIndex,
                       const AutoMapSettings& s, const AutoMapBaseline& baseline, int x, int y,
                       float v, bool guardDirection)
{
    Correction c;
    const model::Log* log = definition.GetLog(logIndex);
    const model::Map<model::Stdcom>* map = MapOf(definition, logIndex);
    const auto* logged = log ? definition.GetParam(log->ValueParam()) : nullptr;
    int target = 0;
    int raw = 0;
    if (!map || !logged || !image.GetLogTarget(logIndex, unsigned(x), unsigned(y), target) ||
        !image.ReadMapCell(*map, unsigned(x), unsigned(y), raw))
        return c;
    c.r0 = map->NormaliseRaw(raw);
    c.r1 = c.r0;
    // Average and target go through the same conversion, so their difference is in the logged
    // parameter's display units. Those are also the units of the accuracy band.
    const double avg = logged->RawToDisplayValue(model::TruncToInt(double(v)));
    const double tv = logged->RawToDisplayValue(target);
    const double err = tv - avg;
    if (std::fabs(err) <= s.accuracy) {
        c.outcome = Correction::WithinAccuracy;
        return c;
    }
    c.outcome = Correction::Corrected;
    c.corr = err * s.m + s.c;
    // The site still counts as Corrected here, but r1 equals r0, so there is no new value to
    // write.
    if (!s.Corrects())
        return c;
    const double old = map->RawToDisplayValue(c.r0);
    // With a target of 100, an average of 90, m = 0.5 and c = 0, corr is 5. A cell at 200 then
    // goes to 210 as a percentage, or to 205 as an absolute change.
    double value = s.type == Percentage ? old + old * c.corr * 0.01 : old + c.corr;
    c.r1 = map->ValueToRaw(float(value));
    if (c.r1 == c.r0) {
        // Smaller than one raw step: one step in the correction's direction, within what the
        // item can hold; no correction, no step.
        int low = 0, high = 0;
        RawRange(*map, low, high);
        if (c.corr > 0 && c.r0 < high)
            c.r1 = c.r0 + 1;
        else if (c.corr < 0 && c.r0 > low)
            c.r1 = c.r0 - 1;
        value = map->RawToDisplayValue(c.r1);
    }
    // The limits are measured from the baseline and not from the present value, so repeated
    // corrections cannot creep past them. With a baseline of 50 and maxAbsolute 5, the cell stops
    // at 55 however often it is corrected.
    const double b = baseline.value.At(x, y);
    if (value > b + s.maxAbsolute) {
        value = b + s.maxAbsolute;
        c.r1 = map->ValueToRaw(float(value));
    } else if (value < b - s.minAbsolute) {
        value = b - s.minAbsolute;
        c.r1 = map->ValueToRaw(float(value));
    }
    // The percentage limits come second and work on raw values: a raw baseline of 200 with
    // maxPercent 10 allows up to 220. The tighter of the two kinds of limit therefore decides.
    const double base = baseline.raw.At(x, y);
    const double top = base * (100.0 + s.maxPercent) * 0.01;
    const double bottom = base * (100.0 - s.minPercent) * 0.01;
    if (base < c.r1 && c.r1 > top)
        c.r1 = model::TruncToInt(top);
    else if (base > c.r1 && c.r1 < bottom)
        c.r1 = model::TruncToInt(bottom);
    if (guardDirection) {
        if (c.corr > 0 && c.r1 < c.r0)
            c.r1 = map->ValueToRaw(float(map->Max()));
        else if (c.corr <= 0 && c.r1 > c.r0)
            c.r1 = map->ValueToRaw(float(map->Min()));
    }
    return c;
}

LiveAutoMap::LiveAutoMap(int logIndex, int mapIndex) : logIndex(logIndex), mapIndex(mapIndex)
{}

// Handles one pending sample. When no correction is made or the write is refused, the sample is
// stored as an ordinary one, so it is not lost.
LiveOutcome LiveAutoMap::Step(model::CalibrationRef calibration, editors::EditorHost* host,
                              LogSampler& sampler, const LogSampler::Pending& p, uint32_t time,
                              const std::function<bool()>& stillThere)
{
    if (!Wants(p))
        return LiveOutcome::NotMine;
    const Definition* d = calibration.Definition();
    Image* i = calibration.Image();
    if (!d || !i)
        return LiveOutcome::NoImage;
    const Definition& definition = *d;
    Image& image = *i;
    // The ECU has not yet answered this cell's last correction: the image still holds the old
    // value, and a correction from it would overshoot.
    const model::LinkWindow* link = model::CommsForm();
    if (link && link->MapCellOutstanding(mapIndex, p.x, p.y)) {
        sampler.Store(image, p);
        return LiveOutcome::Stored;
    }
    const Correction c =
        CorrectSite(definition, image, logIndex, settings, baseline, p.x, p.y, p.value);
    if (c.outcome != Correction::Corrected) {
        sampler.Store(image, p);
        return LiveOutcome::Stored;
    }
    if (c.Writes()) {
        if (!model::WriteMapCell(mapIndex, p.x, p.y, c.r1, CorrectedState)) {
            sampler.Store(image, p);
            return LiveOutcome::Stored;
        }
        ++writes;
        // Waits for the ECU while online; the calibration, or the window, may be gone after it.
        const bool changed = editors::CalibrationChanged(host);
        // Asked before anything else, because this object may have been destroyed during the wait
        // and its members must not be touched then.
        if (stillThere && !stillThere())
            return LiveOutcome::Gone;
        if (!changed)
            return LiveOutcome::NoImage;
    }
    // Fetched afresh, since the image referred to above may have been replaced during the wait.
    Image* current = calibration.Image();
    if (!current)
        return LiveOutcome::NoImage;
    // The weight goes back to 0 because the sample was measured with the old cell value. The site
    // has to gather weight again before ProgramSite would use it.
    current->SetLogCell(logIndex, unsigned(p.x), unsigned(p.y), p.value, 0, CorrectedState);
    sampler.RestartSettle(time);
    return LiveOutcome::Corrected;
}

// Corrects one site from its stored sample, and leaves it alone if that sample weighs less than
// settings.weight. A refused write also leaves the sample and its weight in place, so the site can
// be tried again.
ProgramOutcome ProgramSite(model::CalibrationRef calibration, editors::EditorHost* host,
                           int logIndex, const AutoMapSettings& settings,
                           const AutoMapBaseline& baseline, int x, int y)
{
    const Definition* d = calibration.Definition();
    Image* i = calibration.Image();
    if (!d || !i)
        return ProgramOutcome::NoImage;
    const Definition& definition = *d;
    Image& image = *i;
    const model::Log* log = definition.GetLog(logIndex);
    float v = 0, w = 0;
    if (!log || !settings.Corrects() ||
        !image.GetLogCell(logIndex, unsigned(x), unsigned(y), v, w) || double(w) < settings.weight)
        return ProgramOutcome::Left;
    const Correction c =
        CorrectSite(definition, image, logIndex, settings, baseline, x, y, v, true);
    if (c.outcome != Correction::Corrected)
        return ProgramOutcome::Left;
    if (c.Writes()) {
        if (!model::WriteMapCell(log->MapIndex(), x, y, c.r1, CorrectedState))
            return ProgramOutcome::Left;
        if (!editors::CalibrationChanged(host))
            return ProgramOutcome::NoImage;
    }
    Image* current = calibration.Image();
    if (!current)
        return ProgramOutcome::NoImage;
    current->SetLogCell(logIndex, unsigned(x), unsigned(y), v, 0, CorrectedState);
    return ProgramOutcome::Corrected;
}

} // namespace qyr::logging
