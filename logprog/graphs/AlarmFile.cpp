/*
 * Keeps alarm definitions as items in a vlm session and converts between that session, files,
 * AlarmDefinition lists and table cells. Alarm items lie at the root and hold a name and condition
 * items. The session has one cursor that value calls act on, so functions start from the root,
 * step into an item and go back to the root before the next one. Table rows count from 1, with row
 * 0 as the header, so row n stands for item n - 1. Setters for single cells go through EditRow,
 * which does this positioning for them.
 */
#include "logprog/graphs/AlarmFile.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace qyr::graphs {

using logmodel::SessionHandle;
namespace vlm = logmodel::vlm;

namespace {

// The cursor must be in a condition item. A value the item lacks leaves its optional empty instead
// of taking a default, so it can also be left out when the alarm is written again.
AlarmCondition ReadCondition(SessionHandle session)
{
    AlarmCondition c;
    std::string text;
    if (vlm::GetText(alarmvalue::Name, text, session))
        c.channel = text;
    uint8_t byte = 0;
    if (vlm::GetU8(alarmvalue::Direction, byte, session))
        c.direction = byte;
    if (vlm::GetU8(alarmvalue::Join, byte, session))
        c.join = byte;
    double limit = 0;
    if (vlm::GetF64(alarmvalue::Limit, limit, session))
        c.limit = limit;
    return c;
}

// The alarm item under the cursor with its conditions.
AlarmDefinition ReadAlarm(SessionHandle session)
{
    AlarmDefinition alarm;
    std::string name;
    if (vlm::GetText(alarmvalue::Name, name, session))
        alarm.name = name;
    const uint16_t count = vlm::GetItemCount(AlarmConditionItem, session);
    for (uint16_t j = 0; j < count; ++j) {
        // Conditions read so far are kept if one cannot be opened.
        if (!vlm::OpenItem(AlarmConditionItem, j, session))
            break;
        alarm.conditions.push_back(ReadCondition(session));
        // Steps back up to the alarm item, from which the next condition is opened.
        vlm::CloseItem(session);
    }
    return alarm;
}

// Writes only the fields that are set. After the first failure the remaining ones are skipped,
// because ok is tested before each call.
bool WriteCondition(const AlarmCondition& c, SessionHandle session)
{
    bool ok = true;
    if (c.channel)
        ok = ok && vlm::PutText(alarmvalue::Name, *c.channel, session);
    if (c.direction)
        ok = ok && vlm::PutU8(alarmvalue::Direction, *c.direction, session);
    if (c.limit)
        ok = ok && vlm::PutF64(alarmvalue::Limit, *c.limit, session);
    if (c.join)
        ok = ok && vlm::PutU8(alarmvalue::Join, *c.join, session);
    return ok;
}

// Moves the cursor onto the row's alarm item, making the item first when the row has none
// behind it (a file without alarms shows one empty row); with conditions > 0 the item holds
// at least that many conditions and the cursor goes on into number conditions - 1.
bool OpenRow(SessionHandle session, int row, int conditions)
{
    // Items are opened relative to the cursor, so it has to start at the root wherever an earlier
    // call left it.
    vlm::GotoRoot(session);
    if (row < 1)
        return false;
    const int count = vlm::GetItemCount(AlarmItem, session);
    if (row > count) {
        // Only the one empty row of a file without alarms stands for an item not yet made.
        if (count != 0 || row != 1 || !vlm::InsertItemBlocks(AlarmItem, 1, session))
            return false;
    }
    if (!vlm::OpenItem(AlarmItem, row - 1, session))
        return false;
    if (conditions <= 0)
        return true;
    const int have = vlm::GetItemCount(AlarmConditionItem, session);
    // Adds only what is missing: with no conditions yet and 2 asked for, it inserts two and then
    // opens index 1.
    if (have < conditions &&
        !vlm::InsertItemBlocks(AlarmConditionItem, uint16_t(conditions - have), session)) {
        vlm::GotoRoot(session);
        return false;
    }
    if (!vlm::OpenItem(AlarmConditionItem, conditions - 1, session)) {
        // A failure here would leave the cursor inside the alarm item, so it is moved out before
        // returning.
        vlm::GotoRoot(session);
        return false;
    }
    return true;
}

// Runs edit with the cursor inside the wanted item and returns to the root whether or not edit
// succeeded. If the row cannot be opened, edit does not run.
template <typename F> bool EditRow(SessionHandle session, int row, int conditions, F&& edit)
{
    if (!OpenRow(session, row, conditions))
        return false;
    const bool ok = edit();
    vlm::GotoRoot(session);
    return ok;
}

std::string DirectionText(const std::optional<uint8_t>& direction)
{
    return !direction || *direction == 1 ? "<" : ">";
}

} // namespace

bool IsAlarmFile(SessionHandle session)
{
    if (!vlm::GotoRoot(session))
        return false;
    uint16_t count = 0;
    if (!vlm::GetTypeCount(count, session))
        return false;
    // No item types at the root means no alarms, which is still a valid alarm file.
    if (count == 0)
        return true;
    std::vector<int16_t> types(size_t(count) + 1, 0);
    if (!vlm::GetTypeList(types.data(), session))
        return false;
    // A single item of another type at the root is enough to refuse the file. Types arrive as
    // signed 16-bit values, and the cast keeps large ones from comparing as negative.
    for (uint16_t i = 0; i < count; ++i)
        if (uint16_t(types[i]) != AlarmItem)
            return false;
    return true;
}

bool ReadAlarms(SessionHandle session, std::vector<AlarmDefinition>& alarms, std::string& error)
{
    alarms.clear();
    if (!IsAlarmFile(session)) {
        error = "This is not an alarm file";
        return false;
    }
    // IsAlarmFile has already moved the cursor to the root, where the alarm items are counted.
    const uint16_t count = vlm::GetItemCount(AlarmItem, session);
    for (uint16_t i = 0; i < count; ++i) {
        if (!vlm::OpenItem(AlarmItem, i, session))
            break;
        alarms.push_back(ReadAlarm(session));
        // ReadAlarm leaves the cursor in the alarm item, and the next one has to be opened from
        // the root.
        vlm::GotoRoot(session);
    }
    return true;
}

bool ReadAlarmFile(const std::string& fileName, std::vector<AlarmDefinition>& alarms,
                   std::string& error)
{
    alarms.clear();
    // Starts at -1 so that a failed open shows whether a handle was allocated and must be closed.
    SessionHandle session = -1;
    if (!vlm::OpenSession(fileName, session)) {
        error = fileName + ": " + vlm::GetLastVEStr();
        // The library allocates a handle also when the read fails.
        if (session >= 0)
            vlm::CloseSession(session);
        return false;
    }
    const bool ok = ReadAlarms(session, alarms, error);
    vlm::CloseSession(session);
    // Replaces the general message from ReadAlarms with one that names the file, without its
    // folder.
    if (!ok)
        error = std::filesystem::path(fileName).filename().string() + " is not an alarm file";
    return ok;
}

// On success the caller owns the session and must close it. On failure session is -1 and the
// partly built one has been closed here.
bool BuildAlarmSession(const std::vector<AlarmDefinition>& alarms, SessionHandle& session)
{
    session = -1;
    SessionHandle built = -1;
    if (!vlm::NewSession(built))
        return false;
    // A session without a root saves as a file nothing can open again: a file without alarms
    // keeps its empty root.
    bool ok = !alarms.empty() ||
              (vlm::InsertItemBlocks(AlarmItem, 1, built) && vlm::DeleteItem(AlarmItem, 0, built));
    for (const AlarmDefinition& alarm : alarms) {
        vlm::GotoRoot(built);
        // The name and conditions that follow go into the item opened here, so it has to be the
        // one just inserted.
        ok = vlm::InsertItemBlocks(AlarmItem, 1, built) && vlm::OpenItem(AlarmItem, 65535, built);
        if (ok && alarm.name)
            ok = vlm::PutText(alarmvalue::Name, *alarm.name, built);
        // All condition items are made at once, then opened and filled one by one.
        if (ok && !alarm.conditions.empty())
            ok =
                vlm::InsertItemBlocks(AlarmConditionItem, uint16_t(alarm.conditions.size()), built);
        for (size_t j = 0; ok && j < alarm.conditions.size(); ++j) {
            ok = vlm::OpenItem(AlarmConditionItem, int32_t(j), built) &&
                 WriteCondition(alarm.conditions[j], built);
            // Returns to the alarm item so that the next index counts among its conditions.
            vlm::CloseItem(built);
        }
        if (!ok)
            break;
    }
    if (!ok) {
        vlm::CloseSession(built);
        return false;
    }
    vlm::GotoRoot(built);
    session = built;
    return true;
}

bool WriteAlarmFile(const std::vector<AlarmDefinition>& alarms, const std::string& fileName,
                    std::string& error)
{
    SessionHandle session = -1;
    if (!BuildAlarmSession(alarms, session)) {
        error = vlm::GetLastVEStr();
        return false;
    }
    const bool ok = vlm::SaveSession(fileName, session);
    // The error text is fetched before the session is closed, as closing is another library call.
    if (!ok)
        error = vlm::GetLastVEStr();
    vlm::CloseSession(session);
    return ok;
}

// Saves by reading the alarms out and building a new session from them, so the file receives only
// what AlarmDefinition can hold.
bool SaveAlarmSession(SessionHandle session, const std::string& fileName, std::string& error)
{
    std::vector<AlarmDefinition> alarms;
    if (!ReadAlarms(session, alarms, error))
        return false;
    return WriteAlarmFile(alarms, fileName, error);
}

// Rounds to six significant digits in scientific form, then lays out the digits itself, as plain
// decimals or with an exponent.
std::string AlarmNumberText(double value)
{
    // Also catches negative zero, which would otherwise get a minus sign.
    if (value == 0)
        return "0";
    if (!std::isfinite(value))
        return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    char buffer[64];
    // Five digits after the point make six in all. The exponent is taken from this rounded text,
    // so 999999.7 becomes 1.00000e+06 and ends as "1E+6".
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 5);
    const std::string scientific(buffer, written.ptr);
    const size_t e = scientific.find('e');
    const bool negative = scientific[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (scientific[i] != '.')
            digits += scientific[i];
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    // Keeps at least one digit: "700000" shrinks to "7".
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string text = negative ? "-" : "";
    // Exponents from -5 to 5 are written plainly: 0.00001 stays as it is, while 1234567 becomes
    // "1.23457E+6".
    if (exponent < -5 || exponent >= 6) {
        text += digits[0];
        if (digits.size() > 1)
            text += "." + digits.substr(1);
        text += exponent < 0 ? "E-" : "E+";
        text += std::to_string(std::abs(exponent));
        return text;
    }
    // For 0.05 the exponent is -2, so one zero goes between the point and the digit 5.
    if (exponent < 0)
        return text + "0." + std::string(size_t(-exponent - 1), '0') + digits;
    const size_t whole = size_t(exponent) + 1;
    // Puts back zeros dropped above: 7000 has the digit "7" and four whole places, so three zeros
    // follow.
    if (digits.size() <= whole)
        return text + digits + std::string(whole - digits.size(), '0');
    // 12.5 has the digits "125" and two whole places, which puts the point after "12".
    return text + digits.substr(0, whole) + "." + digits.substr(whole);
}

int AlarmRowCount(SessionHandle session)
{
    vlm::GotoRoot(session);
    const int count = vlm::GetItemCount(AlarmItem, session);
    // At least one row is reported, even before its item exists; OpenRow makes the item on the
    // first edit.
    return count < 1 ? 1 : count;
}

AlarmDefinition AlarmAt(SessionHandle session, int row)
{
    vlm::GotoRoot(session);
    AlarmDefinition alarm;
    // A row without an item gives an empty definition. Unlike OpenRow, reading does not create
    // anything.
    if (row < 1 || row > vlm::GetItemCount(AlarmItem, session))
        return alarm;
    if (vlm::OpenItem(AlarmItem, row - 1, session))
        alarm = ReadAlarm(session);
    vlm::GotoRoot(session);
    return alarm;
}

std::string AlarmCellText(const AlarmDefinition& alarm, int column)
{
    const AlarmCondition* first = alarm.conditions.empty() ? nullptr : &alarm.conditions[0];
    const uint8_t join = first && first->join ? *first->join : 0;
    // The second condition shows only while a join is set, even if the item holds one; otherwise
    // its columns contain dashes.
    const AlarmCondition* second =
        join != 0 && alarm.conditions.size() > 1 ? &alarm.conditions[1] : nullptr;
    switch (column) {
    case 0:
        return alarm.name.value_or("");
    case 1:
        return first ? first->channel.value_or("") : "";
    case 2:
        return first ? DirectionText(first->direction) : "<";
    case 3:
        return first && first->limit ? AlarmNumberText(*first->limit) : "";
    case 4:
        return join == 1 ? "AND" : join == 2 ? "OR" : "NONE";
    case 5:
        return second ? second->channel.value_or("-") : "-";
    case 6:
        return second ? DirectionText(second->direction) : "-";
    case 7:
        return second && second->limit ? AlarmNumberText(*second->limit) : "-";
    default:
        return "";
    }
}

std::string AlarmCellText(SessionHandle session, int row, int column)
{
    static const char* const headers[AlarmColumns] = {"Name", "Output 1", "<>", "Limit",
                                                      "With", "Output 2", "<>", "Limit"};
    // Also guards the header lookup below, which uses column as an index.
    if (column < 0 || column >= AlarmColumns)
        return "";
    if (row == 0)
        return headers[column];
    return AlarmCellText(AlarmAt(session, row), column);
}

bool SetAlarmName(SessionHandle session, int row, const std::string& name)
{
    // With 0 conditions the cursor stays on the alarm item. The same value id inside a condition
    // item is the channel name, so the depth decides which of the two is written.
    return EditRow(session, row, 0, [&] { return vlm::PutText(alarmvalue::Name, name, session); });
}

bool SetAlarmChannel(SessionHandle session, int row, int condition, const std::string& channel)
{
    // condition counts from 0 while OpenRow expects a number of conditions: condition 1 asks for
    // two and ends in the second.
    return EditRow(session, row, condition + 1,
                   [&] { return vlm::PutText(alarmvalue::Name, channel, session); });
}

bool SetAlarmLimit(SessionHandle session, int row, int condition, double limit)
{
    return EditRow(session, row, condition + 1,
                   [&] { return vlm::PutF64(alarmvalue::Limit, limit, session); });
}

bool SetAlarmJoin(SessionHandle session, int row, uint8_t join)
{
    // Written to the first condition, where the evaluation and the cell texts look for it.
    return EditRow(session, row, 1, [&] { return vlm::PutU8(alarmvalue::Join, join, session); });
}

bool ToggleAlarmDirection(SessionHandle session, int row, int condition)
{
    return EditRow(session, row, condition + 1, [&] {
        // Starts from 1, the default for a missing direction, so the first toggle of such a
        // condition stores 2.
        uint8_t direction = 1;
        vlm::GetU8(alarmvalue::Direction, direction, session);
        return vlm::PutU8(alarmvalue::Direction, direction == 2 ? 1 : 2, session);
    });
}

bool AddAlarm(SessionHandle session)
{
    vlm::GotoRoot(session);
    // A file without alarms shows one empty row already: that row gets its item too, so every
    // row keeps standing for its own item.
    const uint16_t count = vlm::GetItemCount(AlarmItem, session) == 0 ? 2 : 1;
    const bool ok = vlm::InsertItemBlocks(AlarmItem, count, session);
    vlm::GotoRoot(session);
    return ok;
}

bool DeleteAlarm(SessionHandle session, int row)
{
    // The last remaining row cannot be deleted, so the table does not run out of rows.
    if (AlarmRowCount(session) <= 1 || row < 1)
        return false;
    vlm::GotoRoot(session);
    const bool ok = vlm::DeleteItem(AlarmItem, row - 1, session);
    vlm::GotoRoot(session);
    return ok;
}

} // namespace qyr::graphs
