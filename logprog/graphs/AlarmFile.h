#pragma once

// Alarm files (".alm"): named alarms, each watching one channel against a limit, below or
// above it, optionally joined with a second channel condition by AND or OR. The root holds
// only alarm items (131); each holds its conditions as items 110, number 0 the first and
// number 1 the second (used only while the first's join is not 0).
//
// The reader takes any structured file and refuses one of another kind with a clear error;
// values are kept as stored (a missing one stays missing), so what the editor and the report
// make of a missing or unknown code is their own rule. The editing functions work on an open
// alarm session the way the alarm editor needs them: every one starts and ends at the root.
#include "logprog/model/VelmoraImport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::graphs {

inline constexpr uint16_t AlarmItem = 131;
inline constexpr uint16_t AlarmConditionItem = 110;
namespace alarmvalue {
inline constexpr uint16_t Name = 1002;      // alarm name; a condition's channel name
inline constexpr uint16_t Limit = 1056;     // 8-byte real, in the channel's real units
inline constexpr uint16_t Direction = 1057; // 1 below, 2 above; missing counts as 1
inline constexpr uint16_t Join = 1058;      // 0 none, 1 AND, 2 OR; missing counts as 0
} // namespace alarmvalue

struct AlarmCondition
{
    std::optional<std::string> channel;
    std::optional<uint8_t> direction;
    std::optional<double> limit;
    std::optional<uint8_t> join; // read and written on every condition, used on the first
    bool operator==(const AlarmCondition&) const = default;
};

struct AlarmDefinition
{
    std::optional<std::string> name;
    std::vector<AlarmCondition> conditions; // every item 110 in stored order
    bool operator==(const AlarmDefinition&) const = default;
};

// Whether the session's root holds nothing but alarm items (an empty root is a new file that
// lost its alarm). Leaves the cursor at the root.
bool IsAlarmFile(logmodel::SessionHandle session);

// The alarms of an open alarm session, from its root; false with the reason when the session
// is not an alarm file. Leaves the cursor at the root.
bool ReadAlarms(logmodel::SessionHandle session, std::vector<AlarmDefinition>& alarms,
                std::string& error);
// Opens, reads and closes the file (the session is closed on every path); false with the
// library's reason or "<file> is not an alarm file".
bool ReadAlarmFile(const std::string& fileName, std::vector<AlarmDefinition>& alarms,
                   std::string& error);

// A new session holding exactly those alarms (values only where set); false (no session) when
// the library refuses a step.
bool BuildAlarmSession(const std::vector<AlarmDefinition>& alarms,
                       logmodel::SessionHandle& session);
// Builds and saves (atomically, by the library); false with the library's reason.
bool WriteAlarmFile(const std::vector<AlarmDefinition>& alarms, const std::string& fileName,
                    std::string& error);

// Saves an alarm session as the editor does: its alarms written in the writer's own order,
// so a file saved, read and written again is byte-equal. False with the library's reason.
bool SaveAlarmSession(logmodel::SessionHandle session, const std::string& fileName,
                      std::string& error);

// A real in general number format with 6 significant digits and the point ("7000", "0.5",
// "1.23457E+6").
std::string AlarmNumberText(double value);

// ---- the editor's operations on an open alarm session; rows count from 1 (data rows) ----

// The data rows the grid shows: one per alarm item, at least one.
int AlarmRowCount(logmodel::SessionHandle session);
// The alarm of a data row as stored (empty when the row has no item behind it).
AlarmDefinition AlarmAt(logmodel::SessionHandle session, int row);
// The text of a grid cell; row 0 is the header row.
std::string AlarmCellText(const AlarmDefinition& alarm, int column);
std::string AlarmCellText(logmodel::SessionHandle session, int row, int column);
inline constexpr int AlarmColumns = 8;

// The edits. A row without an item behind it (a file without alarm items) gets one first;
// conditions are appended as far as the edit needs them ("ensure n").
bool SetAlarmName(logmodel::SessionHandle session, int row, const std::string& name);
// condition 0 or 1
bool SetAlarmChannel(logmodel::SessionHandle session, int row, int condition,
                     const std::string& channel);
bool SetAlarmLimit(logmodel::SessionHandle session, int row, int condition, double limit);
// 0 NONE, 1 AND, 2 OR, on the first condition.
bool SetAlarmJoin(logmodel::SessionHandle session, int row, uint8_t join);
// 2 when the direction was 1 or missing, else 1.
bool ToggleAlarmDirection(logmodel::SessionHandle session, int row, int condition);
// Appends an empty alarm item.
bool AddAlarm(logmodel::SessionHandle session);
// Deletes the row's alarm item; false with only one row left.
bool DeleteAlarm(logmodel::SessionHandle session, int row);

} // namespace qyr::graphs
