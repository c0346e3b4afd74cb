/*
 * Holds the settings of one log channel behind getters and setters, with no link to the map or
 * parameter objects, which it knows only by number. Values enter through a constructor or a setter
 * and are adjusted on the way in, so the getters return them without further checks. The filter
 * flag is derived from the filter parameter and has no setter of its own.
 */
#pragma once

#include "calprog/model/ComConst.h"

#include <cstdint>
#include <string>

namespace qyr::model {

// One internal-log channel of the ECU with its log map: which live parameter is gathered on
// which map's sites, how samples are weighted and filtered, and the auto-mapping limits.
// Every setter applies its field's clamp.
class Log
{
public:
    // Takes no change limits, so a channel built this way starts with the defaults of the last
    // four fields.
    Log(const std::string& name, int32_t mapIndex, int32_t valueParam, int32_t settleTime,
        int32_t fullTime, int16_t captureWidth, int16_t fullWeightWidth, int32_t logSwitch,
        int16_t logPercent, int32_t filterParam, double filterMin, double filterMax,
        uint8_t extended);
    explicit Log(const LogConst& record);

    const std::string& Name() const { return name; }
    int32_t MapIndex() const { return mapIndex; }
    int32_t ValueParam() const { return valueParam; }
    int32_t SettleTime() const { return settleTime; }
    int32_t FullTime() const { return fullTime; }
    // Ask this before using FilterParam(), which returns -1 when there is no filter.
    bool HasFilterParam() const { return hasFilterParam != 0; }
    int32_t FilterParam() const { return filterParam; }
    double FilterMin() const { return filterMin; }
    double FilterMax() const { return filterMax; }
    int16_t CaptureWidth() const { return captureWidth; }
    int16_t FullWeightWidth() const { return fullWeightWidth; }
    int32_t LogSwitch() const { return logSwitch; }
    int16_t LogPercent() const { return logPercent; }
    // Any nonzero byte reads as true; the stored byte itself is not normalized.
    bool Extended() const { return extended != 0; }
    double MaxAbsoluteChange() const { return maxAbsoluteChange; }
    double MaxPercentChange() const { return maxPercentChange; }
    double MinAbsoluteChange() const { return minAbsoluteChange; }
    double MinPercentChange() const { return minPercentChange; }

    void SetName(const std::string& text);
    void SetMapIndex(int32_t value);
    void SetValueParam(int32_t value);
    void SetSettleTime(int32_t value);
    void SetFullTime(int32_t value);
    void SetFilterParam(int32_t value);
    void SetFilterMin(double value);
    void SetFilterMax(double value);
    void SetCaptureWidth(int16_t value);
    void SetFullWeightWidth(int16_t value);
    void SetLogSwitch(int32_t value);
    void SetLogPercent(int16_t value);
    void SetExtended(uint8_t value);
    void SetMaxAbsoluteChange(double value);
    void SetMaxPercentChange(double value);
    void SetMinAbsoluteChange(double value);
    void SetMinPercentChange(double value);

private:
    std::string name;
    // Has no default here, like valueParam, the filter bounds and extended: a new constructor must
    // initialize these five itself.
    int32_t mapIndex;
    int32_t valueParam;
    int32_t settleTime = 0;
    int32_t fullTime = 0;
    // Written only by SetFilterParam together with filterParam, so the two always agree; the
    // defaults 0 and -1 also match.
    uint8_t hasFilterParam = 0;
    int32_t filterParam = -1;
    double filterMin;
    double filterMax;
    int16_t captureWidth = 0;
    int16_t fullWeightWidth = 0;
    int32_t logSwitch = 0;
    int16_t logPercent = 0;
    uint8_t extended;
    double maxAbsoluteChange = 10.0;
    double maxPercentChange = 50.0;
    double minAbsoluteChange = 10.0;
    double minPercentChange = 50.0;
};

} // namespace qyr::model
