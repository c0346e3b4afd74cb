#pragma once

// The alarm report's evaluation: every alarm of an alarm file walked over one data file's run
// on its first channel's sample grid from time 0, listing each span of time during which the
// alarm held, with the first channel's smallest and largest value over the span.
//
// Conditions are strict (a value equal to the limit never alarms) and compare real values;
// a second channel is read at its own sample period (held between its samples). Alarms whose
// conditions are incomplete, or whose channels the file lacks or holds no samples of, are
// skipped.
#include "logprog/graphs/AlarmFile.h"

#include "logprog/model/DataAccess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qyr::graphs {

struct TActiveAlarm
{
    std::string name;
    std::string reason;
    int32_t start = 0;
    int32_t duration = 0;
    double minimum = 0;
    double maximum = 0;
    bool operator==(const TActiveAlarm&) const = default;
};

// The conditions as text: "RPM > 7000", "RPM > 7000 AND Water < 80" (" OR ", " WITHOUT " for
// a join code that is neither); only the first condition when the join is 0 or missing.
std::string AlarmReason(const AlarmDefinition& alarm);

// The spans of every alarm over the run [0, runTime), alarm by alarm in list order, each
// alarm's spans in time order.
std::vector<TActiveAlarm> EvaluateAlarms(const std::vector<AlarmDefinition>& alarms,
                                         const logmodel::TDA& tda, int32_t runTime);

// Reads the alarm file (its session closed again) and evaluates it; false with the reader's
// error when the file cannot be read as an alarm file.
bool EvaluateAlarmFile(const std::string& alarmFile, const logmodel::TDA& tda, int32_t runTime,
                       std::vector<TActiveAlarm>& spans, std::string& error);

// One row of the report as text: name, reason, start and duration as lap-time texts (trailing
// fraction zeros dropped), minimum and maximum with 6 significant digits.
std::vector<std::string> AlarmRowTexts(const TActiveAlarm& span);
inline constexpr int AlarmReportColumns = 6;
const char* AlarmReportHeader(int column);

} // namespace qyr::graphs
