/*
 * Fills and changes one log channel, bringing out-of-range numbers into range instead of rejecting
 * them. Both constructors end up in the same setters, so a channel built from a record obeys the
 * same limits as one edited later. Map index, value parameter, filter bounds and change limits are
 * stored as given.
 */
#include "calprog/model/Log.h"

#include <algorithm>

namespace qyr::model {

namespace {

// 0 to 100 stays; anything else, negative values included, is 100.
int16_t Percentage(int16_t value)
{
    // The unsigned cast lets one comparison catch negatives too: -1 becomes 65535 and gives 100,
    // while 0 stays 0.
    return static_cast<uint16_t>(value) <= 100 ? value : int16_t(100);
}

} // namespace

Log::Log(const std::string& name, int32_t mapIndex, int32_t valueParam, int32_t settleTime,
         int32_t fullTime, int16_t captureWidth, int16_t fullWeightWidth, int32_t logSwitch,
         int16_t logPercent, int32_t filterParam, double filterMin, double filterMax,
         uint8_t extended)
    : mapIndex(mapIndex), valueParam(valueParam), filterMin(filterMin), filterMax(filterMax),
      extended(extended)
{
    // These fields go through their setters, not the initializer list, so that the clamps apply.
    SetName(name);
    SetSettleTime(settleTime);
    SetFullTime(fullTime);
    SetCaptureWidth(captureWidth);
    SetFullWeightWidth(fullWeightWidth);
    SetLogSwitch(logSwitch);
    SetLogPercent(logPercent);
    SetFilterParam(filterParam);
}

Log::Log(const LogConst& r)
    : Log(r.Name, r.MapIndex, r.ValueParam, r.SettleTime, r.FullTime, r.CaptureWidth,
          r.FullWeightWidth, r.LogSwitch, r.LogPercent, r.FilterParam, r.FilterMin, r.FilterMax,
          r.Extended)
{
    // The delegated constructor leaves the four change limits at their defaults; the record's
    // values replace them here.
    SetMaxAbsoluteChange(r.MaxAbsoluteChange);
    SetMaxPercentChange(r.MaxPercentChange);
    SetMinAbsoluteChange(r.MinAbsoluteChange);
    SetMinPercentChange(r.MinPercentChange);
}

void Log::SetName(const std::string& text)
{
    // Ends at the first NUL or after 20 bytes; without a NUL, find gives npos and 20 wins.
    name = text.substr(0, std::min<size_t>(20, text.find('\0')));
}

void Log::SetMapIndex(int32_t value)
{
    mapIndex = value;
}

void Log::SetValueParam(int32_t value)
{
    valueParam = value;
}

void Log::SetSettleTime(int32_t value)
{
    settleTime = std::max(value, 0);
}

void Log::SetFullTime(int32_t value)
{
    fullTime = std::max(value, 0);
}

void Log::SetFilterParam(int32_t value)
{
    filterParam = value;
    // Only -1 means no filter; other negative values still set the flag.
    hasFilterParam = value != -1;
}

void Log::SetFilterMin(double value)
{
    filterMin = value;
}

void Log::SetFilterMax(double value)
{
    filterMax = value;
}

void Log::SetCaptureWidth(int16_t value)
{
    captureWidth = Percentage(value);
}

void Log::SetFullWeightWidth(int16_t value)
{
    fullWeightWidth = Percentage(value);
}

void Log::SetLogSwitch(int32_t value)
{
    // Only the upper side is limited: 5 becomes 1, but -1 stays -1.
    logSwitch = value > 1 ? 1 : value;
}

void Log::SetLogPercent(int16_t value)
{
    logPercent = Percentage(value);
}

void Log::SetExtended(uint8_t value)
{
    extended = value;
}

void Log::SetMaxAbsoluteChange(double value)
{
    maxAbsoluteChange = value;
}

void Log::SetMaxPercentChange(double value)
{
    maxPercentChange = value;
}

void Log::SetMinAbsoluteChange(double value)
{
    minAbsoluteChange = value;
}

void Log::SetMinPercentChange(double value)
{
    minPercentChange = value;
}

} // namespace qyr::model
