/*
 * Turns the light items of a setup into grid texts, writes grid edits back and converts
 * engineering limits to raw 16-bit values. Conditions are reached through AtCondition, which moves
 * the session's cursor down from the logger item and back, so its callers must start there. Lights
 * count from 1 and conditions from 0. Reading a missing condition gives default texts and writing
 * to one stores nothing, so EnsureLights has to run before new lights can be edited. Edits touch
 * the engineering limit alone; the raw one follows when ComputeLightLimits runs.
 */
#include "logprog/setup/SetupLights.h"

#include "logprog/setup/SetupOperations.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace qyr::logsetup {

namespace vlm = logmodel::vlm;

namespace {

constexpr uint16_t PointInput = 1025;
constexpr uint16_t PointOutput = 1031;

std::string LimitText(double v)
{
    // Six significant digits: 12.5 stays "12.5" and 1234567 becomes "1.23457e+06". The stored
    // limit keeps its full precision.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// Runs with the cursor on child index of type, only when it exists (OpenItem past the last
// child would open the last one), and closes back.
bool AtChild(SessionHandle h, uint16_t type, int index, const std::function<void()>& work)
{
    if (index < 0 || index >= vlm::GetItemCount(type, h) || !vlm::OpenItem(type, index, h))
        return false;
    work();
    vlm::CloseItem(h);
    return true;
}

// Condition number (0 or 1) of light number light (1-based).
bool AtCondition(SetupModel& model, int light, int condition, const std::function<void()>& work)
{
    const SessionHandle h = model.H();
    // The outer AtChild tells only that the light was opened, so the inner result is kept apart to
    // report a missing condition.
    bool done = false;
    AtChild(h, item::Light, light - 1, [&] { done = AtChild(h, item::Token, condition, work); });
    return done;
}

// The texts of one condition's output, comparison and limit columns.
struct ConditionText
{
    // These defaults are what a condition that does not exist shows.
    std::string output = "-";
    bool above = false;
    std::string limit = "0";
    std::string Comparison() const { return above ? ">" : "<"; }
};

ConditionText ReadCondition(SetupModel& model, int light, int condition, uint8_t* join)
{
    const SessionHandle h = model.H();
    ConditionText text;
    AtCondition(model, light, condition, [&] {
        // An existing condition without an output gives an empty cell, not the "-" of a missing
        // one.
        text.output.clear();
        vlm::GetText(value::Name, text.output, h);
        uint8_t comparison = 1;
        // A comparison that is missing or 1 reads as "<", any other value as ">".
        text.above = vlm::GetU8(lightvalue::Comparison, comparison, h) && comparison != 1;
        double limit = 0;
        if (vlm::GetF64(lightvalue::Limit, limit, h))
            text.limit = LimitText(limit);
        // The combination belongs to the first condition, so the second is read with a null join.
        if (join)
            vlm::GetU8(lightvalue::Combination, *join, h);
    });
    return text;
}

} // namespace

int LightCount(uint16_t loggerType)
{
    return loggerType == logger::Xune || loggerType == logger::ZokiL1 ? 16 : 8;
}

std::string LightHeader(int col)
{
    static const char* const headers[] = {"Light", "Output", "<>", "Limit",
                                          "With",  "Output", "<>", "Limit"};
    return col >= 0 && col < int(std::size(headers)) ? headers[col] : std::string();
}

std::string LogHeader(int col)
{
    return col == 0 ? "Condition" : LightHeader(col);
}

std::string LightCellText(SetupModel& model, int light, int col)
{
    if (col < 0 || col >= int(LightColumnWidths.size()))
        return {};
    if (light == 0)
        return LightHeader(col);
    // Answered before the existence check, so a missing light still shows its number beside cells
    // of "-".
    if (col == 0)
        return std::to_string(light);
    if (light < 1 || light > vlm::GetItemCount(item::Light, model.H()))
        return "-";
    uint8_t join = 0;
    const ConditionText first = ReadCondition(model, light, 0, &join);
    switch (col) {
    case 1:
        return first.output;
    case 2:
        return first.Comparison();
    case 3:
        return first.limit;
    case 4:
        return join == 0 ? "NONE" : join == 1 ? "AND" : join == 2 ? "OR" : "Error";
    default:
        break;
    }
    // The second condition only counts when the first is combined with it.
    if (join == 0)
        return "-";
    const ConditionText second = ReadCondition(model, light, 1, nullptr);
    return col == 5 ? second.output : col == 6 ? second.Comparison() : second.limit;
}

std::string LogCellText(SetupModel& model, int row, int col)
{
    static const char* const rows[] = {"Start", "Stop", "Log On"};
    if (row == 0)
        return LogHeader(col);
    if (col == 0)
        return row >= 1 && row <= 3 ? rows[row - 1] : std::string();
    // Row 1 gives light 1 + 6 - 1 = 6 and row 3 gives light 8, so both grids show the same stored
    // items.
    return LightCellText(model, row + FirstLogLight - 1, col);
}

void EnsureLights(SetupModel& model)
{
    const SessionHandle h = model.H();
    const int count = LightCount(model.LoggerType());
    const int have = vlm::GetItemCount(item::Light, h);
    if (have < count)
        vlm::InsertItemBlocks(item::Light, uint16_t(count - have), h);
    // Visits the lights that were already there as well, since they may lack conditions. Once
    // everything is in place, a further call adds nothing.
    for (int k = 0; k < count; ++k)
        AtChild(h, item::Light, k, [&] {
            if (vlm::GetItemCount(item::Token, h) < 2)
                vlm::InsertItemBlocks(item::Token, 2, h);
        });
}

bool ToggleComparison(SetupModel& model, int light, int col)
{
    if (col != 2 && col != 6)
        return false;
    const SessionHandle h = model.H();
    const bool done = AtCondition(model, light, col == 2 ? 0 : 1, [&] {
        // Stays 1 when no comparison is stored, so the first toggle turns the "<" on show to ">".
        uint8_t old = 1;
        vlm::GetU8(lightvalue::Comparison, old, h);
        vlm::PutU8(lightvalue::Comparison, old == 2 ? 1 : 2, h);
    });
    if (done)
        model.Note(SetupEvent::CellEdited);
    return done;
}

uint16_t EngineeringToRaw(SetupModel& model, double value)
{
    const SessionHandle h = model.H();
    int32_t output = -1;
    // Following the reference moves the cursor away to the sensor, so the output is marked first.
    // Without a mark there is no way back, and the result is 0.
    if (!vlm::AddBookMark(output, h))
        return 0;
    double raw = 0;
    uint8_t resolution = 0;
    if (vlm::GotoReference(SensorRef, h)) {
        uint16_t type = 0;
        int32_t index = 0;
        vlm::GetParentTID(type, index, h);
        vlm::GetU8(value::Resolution, resolution, h);
        if (type == item::Scalar) {
            double multiplier = 0, offset = 0;
            // With offset 10 and multiplier 0.5, a value of 50 gives (50 - 10) / 0.5 = 80.
            vlm::GetF64(value::Offset, offset, h);
            // A multiplier typed as 0 (or missing) converts nothing.
            raw = vlm::GetF64(value::Multiplier, multiplier, h) && multiplier != 0
                      ? (value - offset) / multiplier
                      : 0;
        } else if (type == item::FunctionTable) {
            std::vector<std::pair<double, double>> points; // input, output
            const int count = vlm::GetItemCount(item::TablePoint, h);
            for (int k = 0; k < count; ++k)
                AtChild(h, item::TablePoint, k, [&] {
                    uint16_t in = 0;
                    double out = 0;
                    vlm::GetU16(PointInput, in, h);
                    vlm::GetF64(PointOutput, out, h);
                    points.emplace_back(in, out);
                });
            // The nearest point by output (the first of equal distances), then the nearest of
            // the others: interpolation between them, or extrapolation beyond.
            const auto nearest = [&](std::optional<size_t> skip) {
                std::optional<size_t> best;
                for (size_t k = 0; k < points.size(); ++k) {
                    // An empty skip equals no index, so the first search looks at every point.
                    if (k == skip)
                        continue;
                    if (!best ||
                        std::abs(points[k].second - value) < std::abs(points[*best].second - value))
                        best = k;
                }
                return best;
            };
            // A table with one point gives that point's input for any value; an empty table leaves
            // 0.
            if (points.size() == 1) {
                raw = points[0].first;
            } else if (points.size() >= 2) {
                const size_t a = *nearest(std::nullopt);
                const size_t b = *nearest(a);
                const auto [i1, o1] = points[a];
                const auto [i2, o2] = points[b];
                // For points 200 to 10 and 300 to 20, the value 12 gives (12 - 10) / 10 * 100 +
                // 200 = 220, and 25 extrapolates to 350. Equal outputs would divide by zero, so
                // they give the nearest point's input.
                raw = o2 == o1 || i2 == i1 ? i1 : (value - o1) / (o2 - o1) * (i2 - i1) + i1;
            }
        }
    }
    // The caller's CloseItem counts on the cursor being on the output again.
    vlm::GotoBookMark(output);
    vlm::RemoveBookMark(output);
    // Code 1 multiplies by 1, code 2 by 2 and code 3 by 4, so a raw 80 with code 3 becomes 320.
    // Code 0 scales nothing.
    if (resolution != 0)
        raw *= std::ldexp(1.0, std::min<int>(resolution, 64) - 1);
    // Tested before the clamp, which would let a NaN through and turn infinity into 65535.
    if (!std::isfinite(raw))
        return 0;
    // Casting a double outside the 16-bit range to uint16_t is undefined, so the clamp has to come
    // first.
    raw = std::clamp(raw, 0.0, 65535.0);
    // Halves to the even neighbour, whatever rounding mode the process runs in.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    // 2.5 becomes 2 and 3.5 becomes 4.
    const double rounded = std::nearbyint(raw);
    std::fesetround(mode);
    return uint16_t(rounded);
}

void ComputeLightLimits(SetupModel& model)
{
    const SessionHandle h = model.H();
    const int lights = vlm::GetItemCount(item::Light, h);
    for (int light = 1; light <= lights; ++light) {
        for (int condition = 0; condition < 2; ++condition) {
            double limit = 0;
            std::string name;
            // Reading and writing are two separate visits, because the search for the output
            // between them has to start from the logger item.
            const bool exists = AtCondition(model, light, condition, [&] {
                vlm::GetF64(lightvalue::Limit, limit, h);
                vlm::GetText(value::Name, name, h);
            });
            if (!exists || name.empty())
                continue;
            std::optional<uint16_t> raw;
            // FindLocalType leaves the cursor on the output it found, which is where
            // EngineeringToRaw must start; CloseItem then returns to the logger item.
            if (vlm::FindLocalType(item::Output, value::Name, name.c_str(), h)) {
                raw = EngineeringToRaw(model, limit);
                vlm::CloseItem(h);
            }
            // A condition naming no output keeps what it held.
            if (raw)
                AtCondition(model, light, condition,
                            [&] { vlm::PutU16(lightvalue::RawLimit, *raw, h); });
        }
    }
}

void WriteLightLimit(SetupModel& model, int light, int col, double limit)
{
    model.Note(SetupEvent::CellEdited);
    if (col != 3 && col != 7)
        return;
    // Column 3 is the first condition's limit and column 7 the second's. The raw limit keeps its
    // old value until ComputeLightLimits runs.
    AtCondition(model, light, col == 3 ? 0 : 1,
                [&] { vlm::PutF64(lightvalue::Limit, limit, model.H()); });
}

void WriteLightOutput(SetupModel& model, int light, int col, const std::string& output)
{
    model.Note(SetupEvent::CellEdited);
    if (col != 1 && col != 5)
        return;
    AtCondition(model, light, col == 1 ? 0 : 1,
                [&] { vlm::PutText(value::Name, output, model.H()); });
}

void WriteLightCombination(SetupModel& model, int light, int combination)
{
    model.Note(SetupEvent::CellEdited);
    // Stored on condition 0, where LightCellText reads it back: 0 is NONE, 1 AND, 2 OR.
    AtCondition(model, light, 0,
                [&] { vlm::PutU8(lightvalue::Combination, uint8_t(combination), model.H()); });
}

} // namespace qyr::logsetup
