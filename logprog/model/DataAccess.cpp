#include "logprog/model/DataAccess.h"

#include "common/core/LittleEndian.h"
#include "logprog/model/EquationText.h"
#include "logprog/model/MathsEquation.h"
#include "logprog/model/Vorn99Procs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace qyr::logmodel {

using namespace dataitems;

namespace {

// Restores the session's cursor to where it stood when made, and forgets the place, on every
// way out.
class CursorGuard
{
public:
    explicit CursorGuard(SessionHandle session) { ok_ = vlm::AddBookMark(mark_, session); }
    ~CursorGuard()
    {
        if (ok_) {
            vlm::GotoBookMark(mark_);
            vlm::RemoveBookMark(mark_);
        }
    }
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;
    bool Ok() const { return ok_; }
    void Back() const { vlm::GotoBookMark(mark_); }
    int32_t Mark() const { return mark_; }

private:
    int32_t mark_ = 0;
    bool ok_ = false;
};

double ReadDouble(const uint8_t* bytes)
{
    return core::LoadF64LE(bytes);
}

int32_t Period(const TOutput& output)
{
    return RatePeriods[output.RateIndex];
}

// Sample number of a time, never before the first.
int64_t SampleAt(int32_t t, int32_t period)
{
    return t < 0 ? 0 : t / period;
}

int32_t SampleCount(const TOutput& output)
{
    if (!output.Data || output.DataSize <= 0)
        return 0;
    return output.EightBit ? output.DataSize : output.DataSize / 2;
}

// Raw value of sample n (0 <= n < SampleCount) as GetRawValue gives it.
int32_t RawSample(const TOutput& output, int64_t n)
{
    if (output.EightBit) {
        const uint8_t byte = output.Data[n];
        return output.IsSigned ? int32_t(int8_t(byte)) : int32_t(byte);
    }
    const uint32_t word = uint32_t(output.Data[2 * n]) << 8 | output.Data[2 * n + 1];
    const uint8_t shift = output.Stages.empty() ? 0 : output.Stages.back().Shift;
    if (shift != 0) {
        const auto bits = uint8_t(word >> ((shift - 1) % 32));
        return output.IsSigned ? int32_t(int8_t(bits)) : int32_t(bits);
    }
    return output.IsSigned ? int32_t(int16_t(uint16_t(word))) : int32_t(word);
}

void WriteSample(TOutput& output, int64_t n, int32_t value)
{
    if (output.EightBit) {
        output.Data[n] = uint8_t(value);
        return;
    }
    output.Data[2 * n] = uint8_t(value >> 8);
    output.Data[2 * n + 1] = uint8_t(value);
}

bool EqualNoCase(char a, char b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b));
}

bool LessNoCase(const std::string& a, const std::string& b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : int(c); };
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (!EqualNoCase(a[i], b[i]))
            return lower(static_cast<unsigned char>(a[i])) <
                   lower(static_cast<unsigned char>(b[i]));
    }
    return a.size() < b.size();
}

} // namespace

template <typename T> double TSensors::Lookup(T x) const
{
    if (Points.empty())
        return 0;
    size_t i = 0;
    while (i < Points.size() && static_cast<T>(Points[i].first) < x)
        ++i;
    if (i == 0)
        return Points[0].second;
    if (i == Points.size())
        return Points.back().second;
    const auto& [b0, v0] = Points[i - 1];
    const auto& [b1, v1] = Points[i];
    if (b1 == b0 || v1 == v0)
        return v1;
    return v0 + (double(x) - double(b0)) / (double(b1) - double(b0)) * (v1 - v0);
}

double TSensors::ConvertRaw(int32_t raw) const
{
    switch (Kind) {
    case Linear:
        return raw * Gain + Offset;
    case dataitems::Mask:
        return (raw & Mask) * Gain + Offset;
    case Table:
        return Lookup<int32_t>(raw);
    default:
        return 0;
    }
}

double TSensors::ConvertReal(double x) const
{
    switch (Kind) {
    case Linear:
        return x * Gain + Offset;
    case dataitems::Mask:
        return x;
    case Table:
        return Lookup<double>(x);
    default:
        return 0;
    }
}

namespace {

std::string Quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

// The most a gain, offset or table value may be: a logged value's range (a float's). Past it a
// reading is no sensor's, and the greatest doubles turn into infinities in the stages after.
constexpr double LargestScale = std::numeric_limits<float>::max();
// The most a reading or a display limit may be: half a float's range, so that the span between
// two of them (an axis, a histogram's bars) is a float too.
constexpr double LargestReading = std::numeric_limits<float>::max() / 2;

// A number as a box says it: its shortest text (1e+300, not its 301 digits).
std::string NumberText(double value)
{
    if (std::isnan(value))
        return "NAN";
    return ShortestNumberText(value);
}

// Why a gain, offset or table value cannot convert a sample: not a number, infinite or past
// any value logged; empty when it can.
std::string NumberFault(double value, double largest = LargestScale)
{
    if (std::isnan(value))
        return "is not a number";
    if (std::isinf(value))
        return value > 0 ? "is infinite" : "is minus infinity";
    if (std::abs(value) > largest)
        return "of " + NumberText(value) + " is past any logged value";
    return {};
}

// Why a channel's display limits cannot be drawn: not numbers, infinite or past any reading.
std::string LimitFault(const TOutput& output)
{
    std::string fault;
    if (std::string why = NumberFault(output.Minimum, LargestReading);
        output.MinimumKnown && !why.empty())
        fault = "its least display limit " + why;
    if (std::string why = NumberFault(output.Maximum, LargestReading);
        output.MaximumKnown && !why.empty())
        fault += (fault.empty() ? "" : "; ") + ("its greatest display limit " + why);
    return fault;
}

// What tells an item from another of its kind and name: a sample block by its samples, a
// scaling by every value a stage reads and its points. A link reaching one of several alike
// reads the same as from any of them (a log that records one parameter twice writes its
// scaling and samples twice). Other kinds are told apart by their place.
std::string ItemContent(SessionHandle session, uint16_t type, int32_t index)
{
    std::string content;
    const auto value = [&](uint16_t id) {
        int32_t size = 0;
        content += std::to_string(id);
        if (!vlm::GetValSize(id, size, session) || size < 0) {
            content += "-;";
            return;
        }
        std::string bytes(size_t(size), '\0');
        if (size > 0 && !vlm::GetValue(id, bytes.data(), session))
            bytes = "?";
        content += ":" + std::to_string(size) + ":" + bytes + ";";
    };
    switch (type) {
    case Data:
        value(Blob);
        return content;
    case Linear:
    case Table:
    case Mask: {
        for (uint16_t id : {ByteSelect, Gain, Offset, Signed, Minimum, Maximum, MaskBits})
            value(id);
        const uint16_t points = vlm::GetItemCount(Point, session);
        for (uint16_t k = 0; k < points; ++k) {
            if (!vlm::OpenItem(Point, k, session))
                return std::to_string(index);
            value(Breakpoint);
            value(PointValue);
            vlm::CloseItem(session);
        }
        return content;
    }
    default:
        return "#" + std::to_string(index);
    }
}

// The names of the items of one kind under one parent, counted in one pass; for a name that
// several items bear, how many of them differ (ItemContent), found when first asked.
struct SiblingNames
{
    struct Named
    {
        std::vector<int32_t> indexes;
        int32_t differing = 0; // 0 until counted
    };
    std::unordered_map<std::string, Named> byName;
};

// While one lasts, the names of siblings are counted once per parent and kind instead of at
// every ask: an open asks for the scaling, input and sample block of every channel, and a
// count at each ask grows with the square of the channels. Nothing may add, delete or rename
// an item meanwhile.
class NameCountScope
{
public:
    NameCountScope() : outer_(current_) { current_ = this; }
    ~NameCountScope() { current_ = outer_; }
    NameCountScope(const NameCountScope&) = delete;
    NameCountScope& operator=(const NameCountScope&) = delete;
    static NameCountScope* Current() { return current_; }
    // Keyed by the session and the parent's path from the root, as (kind, index) pairs, and
    // the kind counted.
    std::map<std::pair<SessionHandle, std::vector<int32_t>>, SiblingNames> counted;

private:
    NameCountScope* outer_;
    static inline NameCountScope* current_ = nullptr;
};

// The names of the items of the kind under the cursor's block, walked once (the cursor stays).
SiblingNames CountSiblingNames(SessionHandle session, uint16_t type)
{
    SiblingNames names;
    const CursorGuard parent(session);
    if (!parent.Ok())
        return names;
    const uint16_t items = vlm::GetItemCount(type, session);
    if (items == 0 || !vlm::OpenItem(type, 0, session))
        return names;
    // Stepped from one to the next: opening each by its index walks the siblings before it.
    for (int32_t k = 0; k < items; ++k) {
        if (k > 0 && !vlm::NextItem(session))
            break;
        std::string name;
        if (vlm::GetText(Name, name, session))
            names.byName[name].indexes.push_back(k);
    }
    return names;
}

// The path of the cursor's block from the root as (kind, index) pairs; the cursor ends at the
// root.
std::vector<int32_t> PathFromRoot(SessionHandle session)
{
    std::vector<int32_t> path;
    uint16_t type = 0;
    int32_t index = 0;
    while (vlm::GetParentTID(type, index, session)) {
        path.insert(path.begin(), {int32_t(type), index});
        if (!vlm::CloseItem(session))
            break;
    }
    return path;
}

// The number of different items (ItemContent) of the kind and name of the one under the cursor
// among its siblings: a link follows the first, so with two that differ it may read another's
// (the cursor stays). The caller knows the kind and name: asking the library for the kind walks
// the siblings. total, when given, gets how many bear the name, alike or not.
int32_t ItemsOfItsName(SessionHandle session, uint16_t type, const std::string& name,
                       int32_t* total = nullptr)
{
    if (total)
        *total = 1;
    if (name.empty())
        return 1;
    const CursorGuard here(session);
    if (!here.Ok() || !vlm::CloseItem(session))
        return 1;
    SiblingNames once;
    SiblingNames* names = &once;
    if (NameCountScope* scope = NameCountScope::Current()) {
        int32_t parent = 0;
        if (!vlm::AddBookMark(parent, session))
            return 1;
        std::vector<int32_t> key = PathFromRoot(session);
        key.push_back(type);
        vlm::GotoBookMark(parent);
        vlm::RemoveBookMark(parent);
        auto at = scope->counted.find({session, key});
        if (at == scope->counted.end())
            at = scope->counted.emplace(std::pair{session, key}, CountSiblingNames(session, type))
                     .first;
        names = &at->second;
    } else {
        once = CountSiblingNames(session, type);
    }
    const auto named = names->byName.find(name);
    if (named == names->byName.end() || named->second.indexes.size() < 2)
        return 1;
    SiblingNames::Named& same = named->second;
    if (total)
        *total = int32_t(same.indexes.size());
    if (same.differing == 0) {
        const CursorGuard parent(session);
        std::vector<std::string> contents;
        for (int32_t k : same.indexes) {
            parent.Back();
            std::string content = vlm::OpenItem(type, k, session) ? ItemContent(session, type, k)
                                                                  : "#" + std::to_string(k);
            if (std::find(contents.begin(), contents.end(), content) == contents.end())
                contents.push_back(std::move(content));
        }
        same.differing = int32_t(contents.size());
    }
    return same.differing;
}

// The fault of a link that may read another item of its name: every item of the name is
// counted, those alike too, as the user finds them in the file.
std::string SameNameFault(int32_t differing, int32_t total, const std::string& items,
                          const std::string& name)
{
    return std::to_string(total) + " " + items + " are named " + Quoted(name) +
           (differing < total ? ", not all alike" : "");
}

// Adds the stage of the scaling under the cursor. Returns why it cannot convert the samples as
// its writer meant, where a lost value would read as a default: a gain, an offset, a mask, a
// table's point; empty when it can.
std::string AddStage(SessionHandle session, TOutput& output, bool first)
{
    TSensors stage;
    int32_t index = 0;
    vlm::GetParentTID(stage.Kind, index, session);
    std::string name;
    vlm::GetText(Name, name, session);
    const std::string scaling = "its scaling " + Quoted(name);
    // Every fault of the stage is named, so one mended does not leave the next to be told at
    // the next open; a value that is missing or no number is not judged further.
    std::string fault;
    const auto add = [&fault](const std::string& why) {
        if (!why.empty())
            fault += (fault.empty() ? "" : "; ") + why;
    };
    output.IsSigned = false;
    auto real = [&](uint16_t id, double fallback) {
        double value = fallback;
        vlm::GetF64(id, value, session);
        return value;
    };
    // Gain and offset are written with every linear and bit mask scaling.
    std::vector<uint16_t> missing;
    auto required = [&](uint16_t id, const char* what) {
        double value = 0;
        if (!vlm::GetF64(id, value, session)) {
            add(scaling + " has no " + what);
            missing.push_back(id);
        }
        return value;
    };
    // A gain of 0 reads every sample as the offset; a gain, offset or table value that is no
    // number reads none.
    auto scale = [&](uint16_t id, double value, const char* what, bool gain) {
        if (std::find(missing.begin(), missing.end(), id) != missing.end())
            return;
        if (std::string why = NumberFault(value); !why.empty())
            add(scaling + "'s " + what + " " + why);
        else if (gain && value == 0)
            add(scaling + " has a gain of 0, which reads every sample alike");
        else if (gain && std::abs(value) < std::numeric_limits<float>::min())
            add(scaling + " has a gain of " + NumberText(value) +
                ", below any logged value's step, which reads every sample alike");
    };
    // Bits from k - 1 of a 16-bit sample: from 17 on none are left.
    auto select = [&](uint8_t shift) {
        if (shift > 16 && shift != 10)
            add(scaling + " selects the byte at bit " + std::to_string(shift - 1) +
                ", past the 16 bits of a sample");
        return shift;
    };
    uint8_t byte = 0;
    switch (stage.Kind) {
    case Linear:
        stage.Shift = vlm::GetU8(ByteSelect, byte, session) ? select(byte) : 10;
        stage.Gain = required(Gain, "gain");
        stage.Offset = required(Offset, "offset");
        scale(Gain, stage.Gain, "gain", true);
        scale(Offset, stage.Offset, "offset", false);
        output.IsSigned = vlm::GetU8(Signed, byte, session) && byte != 0;
        if (first) {
            output.MinimumKnown = vlm::GetF64(Minimum, output.Minimum, session);
            output.MaximumKnown = vlm::GetF64(Maximum, output.Maximum, session);
            const std::string limits = LimitFault(output);
            add(limits);
            // Limits even about the offset are a signed channel's: unsigned, its samples never
            // read below the offset, so its signed flag is what was lost (-1 would read 65535).
            if (limits.empty() && missing.empty() && std::isfinite(stage.Offset) &&
                !output.IsSigned && output.MinimumKnown && output.MaximumKnown && stage.Gain > 0 &&
                output.Minimum < stage.Offset &&
                output.Minimum - stage.Offset == -(output.Maximum - stage.Offset))
                add(scaling + " has no signed flag, but its limits " + NumberText(output.Minimum) +
                    " to " + NumberText(output.Maximum) + " are a signed channel's");
        }
        break;
    case Table: {
        stage.Shift = vlm::GetU8(ByteSelect, byte, session) ? select(byte) : 10;
        const uint16_t count = vlm::GetItemCount(Point, session);
        if (count == 0)
            add(scaling + " is a table without points");
        bool pointsRead = true;
        for (uint16_t k = 0; k < count; ++k) {
            if (!vlm::OpenItem(Point, k, session))
                break;
            uint16_t breakpoint = 0;
            double value = 0;
            const bool hasBreakpoint = vlm::GetU16(Breakpoint, breakpoint, session);
            const bool hasValue = vlm::GetF64(PointValue, value, session);
            const std::string point = "point " + std::to_string(k + 1) + " of " + scaling;
            if (!(hasBreakpoint && hasValue)) {
                add(point + " has no " + (hasBreakpoint ? "value" : "raw breakpoint"));
                pointsRead = false;
            }
            if (std::string why = NumberFault(value); hasValue && !why.empty()) {
                add("the value of " + point + " " + why);
                pointsRead = false;
            }
            // The lookup walks the breakpoints upwards: one that does not rise hides the points
            // past it.
            if (hasBreakpoint && !stage.Points.empty() && breakpoint <= stage.Points.back().first)
                add(point + " has the raw breakpoint " + std::to_string(breakpoint) +
                    ", not above " + std::to_string(stage.Points.back().first) +
                    " of the point before: its breakpoints do not rise");
            stage.Points.emplace_back(breakpoint, value);
            vlm::CloseItem(session);
        }
        if (pointsRead && stage.Points.size() == 1)
            add(scaling + " is a table of one point, which reads every sample alike");
        else if (pointsRead && stage.Points.size() > 1 &&
                 std::all_of(stage.Points.begin(), stage.Points.end(), [&](const auto& point) {
                     return point.second == stage.Points.front().second;
                 }))
            add(scaling + " has the value " + NumberText(stage.Points.front().second) +
                " at every point, which reads every sample alike");
        if (first) {
            double low = 0, high = 0;
            for (size_t k = 0; k < stage.Points.size(); ++k) {
                const double v = stage.Points[k].second;
                low = k == 0 ? v : std::min(low, v);
                high = k == 0 ? v : std::max(high, v);
            }
            output.Maximum = real(Maximum, high);
            output.Minimum = real(Minimum, low);
            output.MinimumKnown = output.MaximumKnown = true;
            // Limits taken from the points are judged with the points.
            if (pointsRead ||
                (vlm::GetF64(Minimum, low, session) && vlm::GetF64(Maximum, high, session)))
                add(LimitFault(output));
        }
        break;
    }
    case Mask: {
        uint16_t mask = 255;
        if (!vlm::GetU16(MaskBits, mask, session))
            add(scaling + " is a bit mask without its mask");
        else if (mask == 0)
            add(scaling + " is a bit mask of no bits, which reads every sample alike");
        stage.Mask = mask;
        stage.Gain = real(Gain, 1.0);
        stage.Offset = real(Offset, 0.0);
        scale(Gain, stage.Gain, "gain", true);
        scale(Offset, stage.Offset, "offset", false);
        if (first) {
            output.Minimum = real(Minimum, 0.0);
            output.Maximum = real(Maximum, double(stage.Mask));
            output.MinimumKnown = output.MaximumKnown = true;
            add(LimitFault(output));
        }
        break;
    }
    default:
        // Read as a scaling, an item of another kind converts every sample to 0.
        fault = "its scaling link leads to " + Quoted(name) + ", an item of kind " +
                std::to_string(stage.Kind) + ", which is no scaling";
        output.Stages.push_back(std::move(stage));
        return fault;
    }
    // Which of several scalings of its name the link reads cannot be known: what is wrong with
    // this one is named after that.
    int32_t total = 1;
    if (const int32_t named = ItemsOfItsName(session, stage.Kind, name, &total); named > 1)
        fault = SameNameFault(named, total, "scalings", name) + ", so its link may read another's" +
                (fault.empty() ? "" : "; " + fault);
    output.Stages.push_back(std::move(stage));
    return fault;
}

// Why a byte select that reaches past the top of 16-bit samples (from bit 10 on: the byte holds
// only the sample's top bits) reads them all alike although they differ: the bits it keeps never
// move in this run, so it shows a line where the samples vary. Only such a select is looked at
// in the samples: a byte inside the sample that stays still is a field of a packed word.
// withValue: the value they all read as is said too (not where a fault of the chain's stages
// makes it a value the file does not mean).
std::string SelectFault(SessionHandle session, const TOutput& output, bool withValue)
{
    if (output.Stages.empty() || output.EightBit != 0 || output.DataMark < 0)
        return {};
    const TSensors& raw = output.Stages.back();
    if (raw.Shift < 11 || raw.Shift > 16)
        return {};
    const CursorGuard here(session);
    void* data = nullptr;
    int32_t size = 0;
    if (!here.Ok() || !vlm::GotoBookMark(output.DataMark) ||
        !vlm::GetValSize(Blob, size, session) || size < 4 ||
        !vlm::GetValuePtr(Blob, data, session) || !data)
        return {};
    TOutput probe = output;
    probe.Data = static_cast<uint8_t*>(data);
    probe.DataSize = size;
    const int32_t first = RawSample(probe, 0);
    const auto word = [&](int64_t n) {
        return uint32_t(probe.Data[2 * n]) << 8 | probe.Data[2 * n + 1];
    };
    bool varies = false;
    for (int64_t n = 1; n < size / 2; ++n) {
        if (RawSample(probe, n) != first)
            return {};
        varies = varies || word(n) != word(0);
    }
    if (!varies)
        return {};
    const std::string fault =
        "its scaling selects the byte at bit " + std::to_string(raw.Shift - 1) +
        ", past the top of its 16-bit samples, which reads every sample alike";
    if (!withValue)
        return fault;
    double value = raw.ConvertRaw(first);
    for (size_t k = output.Stages.size() - 1; k-- > 0;)
        value = output.Stages[k].ConvertReal(value);
    return fault + ", as " + NumberText(value);
}

// Why the bit mask nearest the samples cannot be what its writer meant: bits past the width
// of the samples it masks (an 8-bit sample or a selected byte); empty otherwise.
std::string MaskWidthFault(const TOutput& output)
{
    if (output.Stages.empty() || output.Stages.back().Kind != Mask)
        return {};
    const TSensors& stage = output.Stages.back();
    const bool eight = output.EightBit != 0 || stage.Shift != 0;
    if (!eight || stage.Mask <= 0xFF)
        return {};
    return "its bit mask " + std::to_string(stage.Mask) + " has bits past its 8-bit samples";
}

// Why the finished stages cannot read the samples as readings: a sample read past any reading
// (a float's range, halved), or every sample read alike where no single stage shows it (an
// offset so great that the gain's steps are lost in it, a chain whose stages cancel). The raw
// values probed are the sample's least and greatest and the breakpoints of a table nearest the
// samples.
std::string ReadingFault(const TOutput& output, const std::string& scaling)
{
    if (output.Stages.empty())
        return {};
    const TSensors& raw = output.Stages.back();
    const bool eight = output.EightBit != 0 || raw.Shift != 0;
    const int32_t low = !output.IsSigned ? 0 : eight ? -128 : -32768;
    const int32_t high = output.IsSigned ? (eight ? 127 : 32767) : (eight ? 255 : 65535);
    std::vector<int32_t> probes{low, high};
    for (const auto& point : raw.Kind == Table ? raw.Points : decltype(raw.Points){})
        probes.push_back(std::clamp<int32_t>(point.first, low, high));
    std::vector<double> readings;
    for (int32_t probe : probes) {
        double value = raw.ConvertRaw(probe);
        for (size_t k = output.Stages.size() - 1; k-- > 0;)
            value = output.Stages[k].ConvertReal(value);
        if (!(std::abs(value) <= LargestReading))
            return "its scaling " + Quoted(scaling) + " reads the raw value " +
                   std::to_string(probe) + " as " + NumberText(value) + ", past any logged value";
        readings.push_back(value);
    }
    if (std::all_of(readings.begin(), readings.end(),
                    [&](double value) { return value == readings.front(); }))
        return "its scaling " + Quoted(scaling) + " reads every sample alike, as " +
               NumberText(readings.front());
    return {};
}

void FinishStages(TOutput& output)
{
    for (auto& stage : output.Stages) {
        if (stage.Shift == 10)
            stage.Shift = output.EightBit;
    }
    if ((output.MinimumKnown && output.MaximumKnown) || output.Stages.empty() ||
        output.Stages.front().Kind != Linear)
        return;
    const TSensors& first = output.Stages.front();
    const bool eight = first.Shift != 0;
    const double rawMin = !output.IsSigned ? 0 : eight ? -128 : -32768;
    const double rawMax = output.IsSigned ? (eight ? 127 : 32767) : (eight ? 255 : 65535);
    if (!output.MinimumKnown)
        output.Minimum = rawMin * first.Gain + first.Offset;
    if (!output.MaximumKnown)
        output.Maximum = rawMax * first.Gain + first.Offset;
}

// The samples of the data item under the cursor, or with defer a bookmark of it; why says
// what the library said when they cannot be read.
void TakeData(SessionHandle session, TOutput& output, bool defer, std::string* why)
{
    void* data = nullptr;
    int32_t size = 0;
    if (!vlm::GetValSize(Blob, size, session) || size <= 0)
        return;
    if (defer) {
        if (vlm::AddBookMark(output.DataMark, session))
            output.DataSize = size;
        else
            output.DataMark = -1;
    } else if (vlm::GetValuePtr(Blob, data, session) && data) {
        output.Data = static_cast<uint8_t*>(data);
        output.DataSize = size;
    } else if (why) {
        *why = vlm::GetLastVEStr();
    }
}

// sameName gets the number of different sample blocks of that name (with two, the first is
// read), and allNamed how many there are.
bool FindData(SessionHandle session, TOutput& output, const std::string& name, bool defer,
              std::string* why = nullptr, int32_t* sameName = nullptr, int32_t* allNamed = nullptr)
{
    if (!vlm::FindLocalType(Data, Name, name.c_str(), session))
        return false;
    TakeData(session, output, defer, why);
    if (sameName)
        *sameName = ItemsOfItsName(session, Data, name, allNamed);
    vlm::CloseItem(session);
    return true;
}

constexpr int32_t NoReferenceError = 11; // the item holds no link of that number

// Why the link to what (a scaling, an input) of holder ("it", or a channel it reads) cannot be
// followed, just after GotoReference said so: no link, or nothing of what the link names.
std::string LinkFault(const std::string& holder, const std::string& what)
{
    if (vlm::GetLastVE() == NoReferenceError)
        return holder + " has no link to its " + what;
    return "the " + what + " " + holder + " links to cannot be found";
}

} // namespace

bool BuildChannelChain(SessionHandle session, int32_t index, int32_t logger, TOutput& output,
                       ChainSource* source, bool deferSamples)
{
    const auto stop = [source](std::string why) {
        if (source)
            source->broken = std::move(why);
        return false;
    };
    int32_t mark = 0;
    if (!vlm::AddBookMark(mark, session))
        return stop(vlm::GetLastVEStr());
    if (!vlm::GotoReference(ScalingRef, session)) {
        const std::string why = LinkFault("it", "scaling");
        vlm::RemoveBookMark(mark);
        return stop(why);
    }
    if (source)
        vlm::GetText(Name, source->scaling, session);
    std::string damaged = AddStage(session, output, true);
    // Every channel the walk has passed; a chain that comes back to one of them never ends.
    std::vector<int32_t> visited{index};
    std::string holder = "it"; // the channel whose links are followed, as a reason names it
    for (;;) {
        vlm::GotoBookMark(mark);
        vlm::RemoveBookMark(mark);
        if (!vlm::GotoReference(SourceRef, session))
            return stop(LinkFault(holder, "input"));
        uint16_t type = 0;
        int32_t at = -1;
        vlm::GetParentTID(type, at, session);
        if (type == Channel) {
            std::string name;
            vlm::GetText(Name, name, session);
            holder = "channel \"" + name + "\"";
            if (std::find(visited.begin(), visited.end(), at) != visited.end())
                return stop("its chain of channels comes back to " + holder);
            int32_t total = 1;
            if (const int32_t named = ItemsOfItsName(session, Channel, name, &total); named > 1)
                return stop(SameNameFault(named, total, "channels", name) +
                            ", so its link may read another's");
            visited.push_back(at);
            if (!vlm::AddBookMark(mark, session))
                return stop(vlm::GetLastVEStr());
            if (!vlm::GotoReference(ScalingRef, session)) {
                const std::string why = LinkFault(holder, "scaling");
                vlm::RemoveBookMark(mark);
                return stop(why);
            }
            if (std::string why = AddStage(session, output, false); !why.empty())
                damaged += (damaged.empty() ? "" : "; ") + holder + ": " + why;
            FinishStages(output);
            continue;
        }
        std::string input;
        vlm::GetText(Name, input, session);
        vlm::GotoBookMark(logger);
        const bool rateGroup = vlm::FindLocalType(RateGroup, Name, input.c_str(), session);
        bool rate = false;
        if (rateGroup) {
            vlm::GetU8(ByteSelect, output.EightBit, session);
            rate = vlm::GetU8(Rate, output.RateIndex, session);
            vlm::CloseItem(session);
        }
        int32_t blocks = 1, allBlocks = 1;
        const bool dataItem = FindData(session, output, input, deferSamples,
                                       source ? &source->error : nullptr, &blocks, &allBlocks);
        FinishStages(output);
        // A chain whose stages are sound may still read every sample alike or past any reading
        // as a whole; with a stage named, that is what it reads.
        const std::string stages = damaged;
        if (std::string why = MaskWidthFault(output); !why.empty())
            damaged += (damaged.empty() ? "" : "; ") + why;
        if (stages.empty()) {
            std::string scaling;
            if (source)
                scaling = source->scaling;
            if (std::string why = ReadingFault(output, scaling); !why.empty())
                damaged += (damaged.empty() ? "" : "; ") + why;
        }
        if (source) {
            source->dataBlocks = blocks;
            source->allDataBlocks = allBlocks;
            source->input = input;
            source->rateGroup = rateGroup;
            source->rate = rate;
            source->dataItem = dataItem;
            source->data = output.Data != nullptr || output.DataMark >= 0;
            source->damaged = std::move(damaged);
        }
        return true;
    }
}

std::string EquationFault(const std::vector<int32_t>& codes)
{
    namespace T = MathsToken;
    // The evaluator steps over a code it does not know as a 0 and goes on; no writer stores one,
    // so the equation is not the one its writer meant. Every other order of known terms is
    // calculated by the evaluator's rules, as the equation has always been.
    if (codes.empty())
        return "its equation has no terms";
    // Every term at fault is named, so one mended does not leave the next to be told later.
    std::string fault;
    const auto add = [&fault](const std::string& why) {
        fault += (fault.empty() ? "" : "; ") + why;
    };
    int32_t open = 0;
    for (size_t k = 0; k < codes.size(); ++k) {
        const int32_t code = codes[k];
        const std::string term = "term " + std::to_string(k + 1) + " of its equation";
        // A bracket the walk cannot pair is taken as a 0 or closes the equation early.
        if (code == T::Close && open == 0) {
            add(term + " closes a bracket that was not opened");
            continue;
        }
        open += code == T::Open;
        open -= code == T::Close;
        if (code == T::Input || code == T::Constant || T::IsOperator(code) || code == T::Open ||
            code == T::Close || T::IsSpecial(code))
            continue;
        add(term + " has the code " + std::to_string(code) + ", which is no operation");
    }
    if (open > 0)
        add("its equation leaves " + std::to_string(open) + " bracket" + (open > 1 ? "s" : "") +
            " open");
    return fault;
}

std::string MathsChannelFault(SessionHandle session, std::vector<std::string>* inputs)
{
    int32_t self = 0;
    if (!vlm::AddBookMark(self, session))
        return vlm::GetLastVEStr();
    const auto done = [self](std::string why) {
        vlm::GotoBookMark(self);
        vlm::RemoveBookMark(self);
        return why;
    };
    // Every fault is named: the equation's link, each term at fault, its inputs' links.
    std::string why;
    const auto add = [&why](const std::string& fault) {
        if (!fault.empty())
            why += (why.empty() ? "" : "; ") + fault;
    };
    std::vector<int32_t> codes;
    bool termsRead = false; // every term read as an operation or a number
    if (!vlm::GotoReference(ScalingRef, session)) {
        why = LinkFault("it", "equation");
    } else {
        uint16_t kind = 0;
        int32_t at = 0;
        std::string name;
        vlm::GetParentTID(kind, at, session);
        vlm::GetText(Name, name, session);
        int32_t total = 1;
        const int32_t named = kind == Equation ? ItemsOfItsName(session, kind, name, &total) : 1;
        if (kind != Equation)
            why = "its equation link leads to " + Quoted(name) + ", an item of kind " +
                  std::to_string(kind) + ", which is no equation";
        else if (named > 1)
            why =
                SameNameFault(named, total, "equations", name) + ", so its link may read another's";
        const uint16_t tokens =
            kind == Equation ? vlm::GetItemCount(mathsitems::Token, session) : 0;
        termsRead = kind == Equation;
        for (uint16_t k = 0; k < tokens; ++k) {
            if (!vlm::OpenItem(mathsitems::Token, k, session))
                break;
            uint16_t code = 0;
            double constant = 0;
            // A constant is stored as its number: the constant's own code stored as a term
            // reads as 0.
            if (vlm::GetU16(mathsitems::Code, code, session) && code == MathsToken::Constant) {
                add("term " + std::to_string(k + 1) +
                    " of its equation has the code 255, which is no operation");
                termsRead = false;
            } else if (vlm::GetU16(mathsitems::Code, code, session)) {
                codes.push_back(code);
            } else if (vlm::GetF64(mathsitems::Value, constant, session)) {
                codes.push_back(MathsToken::Constant);
            } else {
                add("term " + std::to_string(k + 1) +
                    " of its equation is neither an operation nor a number");
                termsRead = false;
            }
            vlm::CloseItem(session);
        }
        // With a term not read, the others' order (their brackets, inputs) is not the
        // equation's: only what the terms say themselves is named then.
        if (termsRead)
            add(EquationFault(codes));
    }
    // The inputs, by reference numbers 1, 2, ... up to the highest one.
    vlm::GotoBookMark(self);
    uint16_t highest = 0;
    const uint16_t refs = vlm::GetItemCount(Reference, session);
    for (uint16_t r = 0; r < refs; ++r) {
        if (!vlm::OpenItem(Reference, r, session))
            break;
        uint16_t number = 0;
        if (vlm::GetU16(ReferenceNumber, number, session) && number >= 1 && number <= 64)
            highest = std::max(highest, number);
        vlm::CloseItem(session);
    }
    if (highest == 0)
        add("it has no link to its input");
    // The equation's inputs are its links 1, 2, ... in the order its input terms come: one past
    // its links reads as 0.
    if (const auto terms = std::count(codes.begin(), codes.end(), MathsToken::Input);
        termsRead && highest > 0 && terms > highest)
        add("its equation has " + std::to_string(terms) + " input terms, but it links to " +
            std::to_string(highest) + " input" + (highest == 1 ? "" : "s"));
    bool linkNamed = false;
    for (uint16_t number = 1; number <= highest; ++number) {
        vlm::GotoBookMark(self);
        if (!vlm::GotoReference(number, session)) {
            if (!linkNamed)
                add(LinkFault("it", "input"));
            linkNamed = true;
            continue;
        }
        std::string name;
        vlm::GetText(Name, name, session);
        if (inputs)
            inputs->push_back(std::move(name));
    }
    return done(why);
}

std::string ChannelFault(const TOutput& output, int32_t runTime, int32_t longestPeriod)
{
    if (output.RateIndex >= RatePeriods.size())
        return "rate code " + std::to_string(output.RateIndex) + " is not one of the rates 0 to " +
               std::to_string(RatePeriods.size() - 1);
    if (runTime <= 0 || output.DataSize <= 0)
        return {};
    const int64_t period = Period(output);
    const int64_t width = output.IsMaths ? 8 : output.EightBit ? 1 : 2;
    const int64_t count = output.DataSize / width;
    // Writers store a sample for every period the run began, or one more for its last moment.
    const int64_t needed = runTime / period;
    const auto ms = [](int64_t n) { return std::to_string(n) + " ms"; };
    if (count < needed)
        return "its " + std::to_string(count) + " samples at " + ms(period) + " end at " +
               ms(count * period) + ", before the " + ms(runTime) + " run does";
    // Beside the one for the run's last moment, writers store a few more (the internal log up
    // to 9, a maths result 2), and a cut of a run keeps up to one of the file's longest periods
    // on each side of it.
    const int64_t spare = 16 + 2 * std::max<int64_t>(longestPeriod, period) / period;
    if (count <= needed + 1 + spare)
        return {};
    // Any non-zero size means 1-byte samples (the loggers store their sensor types there), so
    // the size alone is no fault: a block that holds the run exactly as 2-byte samples is.
    const int64_t words = output.DataSize / 2;
    if (!output.IsMaths && output.EightBit != 0 && words >= needed && words <= needed + 1)
        return "sample size " + std::to_string(output.EightBit) + " reads its " +
               std::to_string(output.DataSize) + " bytes as 1-byte samples, but they are the " +
               std::to_string(words) + " 2-byte samples of the " + ms(runTime) + " run";
    return "its " + std::to_string(count) + " samples at " + ms(period) + " end at " +
           ms(count * period) + ", long after the " + ms(runTime) + " run does";
}

int32_t RawValueOf(const TOutput& output, int32_t t)
{
    if (output.IsMaths || output.RateIndex >= RatePeriods.size())
        return 0;
    const int32_t count = SampleCount(output);
    if (count <= 0)
        return 0;
    return RawSample(output, std::min<int64_t>(SampleAt(t, Period(output)), count - 1));
}

double RealValueOf(const TOutput& output, int32_t t)
{
    if (output.RateIndex >= RatePeriods.size())
        return 0;
    if (output.IsMaths) {
        const int32_t count = output.Data ? output.DataSize / 8 : 0;
        if (count <= 0)
            return 0;
        const int64_t n = std::min<int64_t>(SampleAt(t, Period(output)), count - 1);
        return ReadDouble(output.Data + 8 * n);
    }
    const auto& stages = output.Stages;
    if (stages.empty())
        return 0;
    double value = stages.back().ConvertRaw(RawValueOf(output, t));
    for (size_t k = stages.size() - 1; k-- > 0;)
        value = stages[k].ConvertReal(value);
    return value;
}

namespace {

// The channels' bookmarks go newest first: the library keeps every bookmark in the order it was
// made and takes one out by moving each made after it, so that oldest first a run of thousands
// of channels moved the rest of its bookmarks once per channel.
void RemoveDataMarks(std::vector<TOutput>& outputs)
{
    for (auto output = outputs.rbegin(); output != outputs.rend(); ++output) {
        if (output->DataMark >= 0)
            vlm::RemoveBookMark(output->DataMark);
        output->DataMark = -1;
    }
}

} // namespace

TDA::~TDA()
{
    RemoveDataMarks(Outputs);
}

namespace {

SampleErrorNotifier& Notifier()
{
    static SampleErrorNotifier notifier;
    return notifier;
}

} // namespace

SampleErrorNotifier SetSampleErrorNotifier(SampleErrorNotifier notifier)
{
    return std::exchange(Notifier(), std::move(notifier));
}

bool TDA::LoadSamples(int32_t channel) const
{
    if (!Valid(channel))
        return false;
    TOutput& output = Outputs[size_t(channel)];
    if (output.Data || output.DataMark < 0)
        return output.Data != nullptr && output.DataSize > 0;
    if (!SampleError.empty()) {
        DropSamples();
        return false;
    }
    bool read = false;
    {
        const CursorGuard here(Session);
        void* data = nullptr;
        read = here.Ok() && vlm::GotoBookMark(output.DataMark) &&
               vlm::GetValuePtr(Blob, data, Session) && data;
        if (read)
            output.Data = static_cast<uint8_t*>(data);
        else if (SampleError.empty())
            SampleError = vlm::GetLastVEStr();
    }
    // A file changed since the open: what was read of it before is no better.
    if (!read)
        DropSamples();
    return read;
}

bool TDA::CheckSamples(std::string* why) const
{
    // The library's answer for one channel's samples stands for every value of the run mapped
    // from its file, which it looks at once: one channel asked, however many are in use.
    const auto asked = std::find_if(Outputs.begin(), Outputs.end(), [](const TOutput& output) {
        return output.Data && output.DataMark >= 0;
    });
    if (SampleError.empty() && asked != Outputs.end()) {
        const CursorGuard here(Session);
        void* data = nullptr;
        if (!here.Ok() || !vlm::GotoBookMark(asked->DataMark) ||
            !vlm::GetValuePtr(Blob, data, Session) || data != asked->Data)
            SampleError = vlm::GetLastVEStr();
    }
    if (SampleError.empty())
        return true;
    DropSamples();
    if (why) {
        *why = SampleError;
        SampleErrorShown = true;
    } else if (!SampleErrorShown && Notifier()) {
        SampleErrorShown = true;
        Notifier()(SampleError);
    }
    return false;
}

void TDA::ForgetSamples(const std::string& name) const
{
    for (TOutput& output : Outputs) {
        if (output.Name != name)
            continue;
        if (output.DataMark >= 0)
            vlm::RemoveBookMark(output.DataMark);
        output.DataMark = -1;
        output.Data = nullptr;
        output.DataSize = 0;
    }
}

void TDA::DropSamples() const
{
    RemoveDataMarks(Outputs);
    for (TOutput& output : Outputs) {
        output.Data = nullptr;
        output.DataSize = 0;
    }
}

namespace {

// The rate groups of a logger item by name, for what a channel's walk cannot see: whether
// the one it found shares its name with another that reads the samples otherwise, and
// whether one has no name at all.
struct RateGroups
{
    struct Entry
    {
        uint8_t rate = 255; // 255: none
        bool eightBit = false;
        int32_t count = 0;
        bool differ = false;
    };
    std::unordered_map<std::string, Entry> byName;
    bool nameless = false;
};

RateGroups ReadRateGroups(SessionHandle session)
{
    RateGroups groups;
    const CursorGuard logger(session);
    if (!logger.Ok())
        return groups;
    const uint16_t count = vlm::GetItemCount(RateGroup, session);
    for (uint16_t k = 0; k < count; ++k) {
        logger.Back();
        if (!vlm::OpenItem(RateGroup, k, session))
            break;
        std::string name;
        if (!vlm::GetText(Name, name, session) || name.empty()) {
            groups.nameless = true;
            continue;
        }
        uint8_t rate = 255, size = 0;
        vlm::GetU8(Rate, rate, session);
        vlm::GetU8(ByteSelect, size, session);
        RateGroups::Entry& entry = groups.byName[name];
        if (entry.count++ == 0) {
            entry.rate = rate;
            entry.eightBit = size != 0;
        } else if (entry.rate != rate || entry.eightBit != (size != 0)) {
            entry.differ = true;
        }
    }
    return groups;
}

// Why a logged channel has no samples to read, or none it can time: the cause, where the
// samples alone would show a flat zero or a block that ends at the wrong time.
std::string SourceFault(const ChainSource& source, const RateGroups& groups)
{
    if (source.input.empty())
        return "its input has no name, so no rate group or sample block can be found for it";
    if (!source.rateGroup)
        return "no rate group is named " + Quoted(source.input) +
               " to give the size and rate of its input's samples" +
               (groups.nameless ? " (a rate group has no name)" : "");
    const auto group = groups.byName.find(source.input);
    if (group != groups.byName.end() && group->second.differ)
        return std::to_string(group->second.count) + " rate groups are named " +
               Quoted(source.input) + ", giving different sizes or rates of its samples";
    if (!source.rate)
        return "its rate group " + Quoted(source.input) + " has no rate code";
    if (!source.dataItem)
        return "no sample block is named " + Quoted(source.input);
    if (source.dataBlocks > 1)
        return SameNameFault(source.dataBlocks, source.allDataBlocks, "sample blocks",
                             source.input) +
               ", so it may read another input's samples";
    if (!source.data)
        return "its sample block " + Quoted(source.input) + " is empty";
    return {};
}

} // namespace

bool TDA::BuildConversionTables()
{
    uint8_t beacon = 0;
    if (vlm::GetU8(Beacon, beacon, Session))
        BeaconMode = beacon;
    RemoveDataMarks(Outputs);
    Outputs.clear();
    RefusedChannels.clear();
    RefusedNames.clear();
    ChannelCount = 0;
    bool result = false;
    const NameCountScope names;
    CursorGuard logger(Session);
    if (!logger.Ok())
        return false;
    // Measured against the run time, a channel without samples is damage to name, as is one
    // whose rate group is missing or ambiguous (read at 1 ms, its samples would end early).
    const bool measure = CheckRunTime > 0;
    const RateGroups groups = measure ? ReadRateGroups(Session) : RateGroups{};
    struct Built
    {
        TOutput output;
        std::string why;
        std::vector<std::string> inputs; // of a maths channel, by name
        std::string reads;               // what it reads, to tell it from one of its name
        // Whether its samples are found where its description says: only then are they
        // measured against the run, beside any other fault of it.
        bool placed = true;
    };
    std::vector<Built> built;
    // Maths channels not calculated, with why they could not be and the inputs they reach.
    std::vector<Built> pending;
    const uint16_t count = vlm::GetItemCount(Channel, Session);
    for (uint16_t i = 0; i < count; ++i) {
        logger.Back();
        if (!vlm::OpenItem(Channel, i, Session))
            continue;
        uint8_t rate = 0;
        const bool rated = vlm::GetU8(Rate, rate, Session);
        uint8_t calculated = 0;
        const bool maths = vlm::GetU8(Calculated, calculated, Session);
        // A maths channel is given its rate when it is calculated; a logged one without a rate
        // was not recorded, unless its input was (below).
        if (!rated && !measure)
            continue;
        if (rated)
            result = true;
        Built entry;
        TOutput& output = entry.output;
        vlm::GetText(Name, output.Name, Session);
        std::string& why = entry.why;
        if (maths) {
            if (measure) {
                const CursorGuard channel(Session);
                std::string equation;
                if (vlm::GotoReference(ScalingRef, Session) &&
                    vlm::GetText(Name, equation, Session))
                    entry.reads = "it is calculated by the equation " + Quoted(equation);
            }
            if (calculated != 1 || !rated) {
                if (measure && calculated != 1) {
                    entry.why = MathsChannelFault(Session, &entry.inputs);
                    if (output.Name.empty())
                        entry.why = "it has no name" +
                                    (entry.reads.empty() ? "" : " (" + entry.reads + ")") +
                                    (entry.why.empty() ? "" : "; " + entry.why);
                    pending.push_back(std::move(entry));
                } else if (measure) {
                    result = true;
                    RefusedChannels.push_back("channel " + Quoted(output.Name) +
                                              ": it is calculated, but has no rate code");
                    RefusedNames.push_back(output.Name);
                }
                continue;
            }
            output.IsMaths = true;
            output.RateIndex = rate;
            output.MinimumKnown = vlm::GetF64(Minimum, output.Minimum, Session);
            output.MaximumKnown = vlm::GetF64(Maximum, output.Maximum, Session);
            if (measure)
                why = LimitFault(output);
            if (measure) {
                const CursorGuard channel(Session);
                MathsChannelFault(Session, &entry.inputs);
            }
            logger.Back();
            const bool found = FindData(Session, output, output.Name, true);
            std::string lies;
            if (measure && !found)
                lies = "no sample block is named " + Quoted(output.Name);
            else if (measure && output.DataMark < 0)
                lies = "its sample block " + Quoted(output.Name) + " is empty";
            if (!lies.empty())
                why += (why.empty() ? "" : "; ") + lies;
        } else {
            ChainSource source;
            const bool chained =
                BuildChannelChain(Session, i, logger.Mark(), output, &source, true);
            // Without a rate a channel is one its logger did not record, unless its input was:
            // then the rate code is what was lost.
            if (!rated) {
                if (!chained || !source.data) {
                    if (output.DataMark >= 0)
                        vlm::RemoveBookMark(output.DataMark);
                    continue;
                }
                result = true;
                why = "it has no rate code, though its input " + Quoted(source.input) +
                      " was recorded";
                entry.placed = false;
            }
            // Measured, a channel whose links lead nowhere is damage to name like the rest: left
            // out quietly, a graph's plot of it would move to another channel without a word.
            if (!chained && !measure)
                continue;
            // Every fault of the chain is named: its scalings' and where its samples lie.
            if (measure && !chained) {
                if (why.empty())
                    why = source.broken;
                entry.placed = false;
            } else if (measure) {
                const std::string lies = SourceFault(source, groups);
                for (const std::string& fault : {source.damaged, lies}) {
                    if (!fault.empty())
                        why += (why.empty() ? "" : "; ") + fault;
                }
                entry.placed = entry.placed && lies.empty();
                // Named beside the stages' faults too: mending those leaves it.
                if (entry.placed) {
                    if (std::string alike = SelectFault(Session, output, source.damaged.empty());
                        !alike.empty())
                        why += (why.empty() ? "" : "; ") + alike;
                }
            }
            entry.reads = "it reads " + Quoted(source.input) + " through the scaling " +
                          Quoted(source.scaling);
            if (measure && output.Name.empty())
                why = "it has no name (" + entry.reads + ")" + (why.empty() ? "" : "; " + why);
        }
        if (measure && output.Name.empty() && output.IsMaths)
            why = "it has no name" + (entry.reads.empty() ? "" : " (" + entry.reads + ")");
        built.push_back(std::move(entry));
    }
    // A logged channel written twice (a log that records one parameter in two of its channels)
    // reads the same values through the same scaling from the same samples: it is one channel.
    const auto alike = [](const Built& a, const Built& b) {
        const TOutput& x = a.output;
        const TOutput& y = b.output;
        return !x.IsMaths && !y.IsMaths && a.why.empty() && b.why.empty() && !x.Name.empty() &&
               x.Name == y.Name && a.reads == b.reads && x.Stages == y.Stages &&
               x.EightBit == y.EightBit && x.RateIndex == y.RateIndex && x.IsSigned == y.IsSigned &&
               x.DataSize == y.DataSize && x.MinimumKnown == y.MinimumKnown &&
               x.MaximumKnown == y.MaximumKnown && (!x.MinimumKnown || x.Minimum == y.Minimum) &&
               (!x.MaximumKnown || x.Maximum == y.Maximum);
    };
    std::unordered_map<std::string, size_t> firstOfName;
    for (size_t k = 0; k < built.size(); ++k) {
        const auto [first, added] = firstOfName.emplace(built[k].output.Name, k);
        if (added || !alike(built[first->second], built[k]))
            continue;
        if (built[k].output.DataMark >= 0)
            vlm::RemoveBookMark(built[k].output.DataMark);
        built.erase(built.begin() + std::ptrdiff_t(k));
        --k;
    }
    // Channels of one name: every reader asks for a channel by its name and gets the first, so
    // none of them can be shown as itself.
    std::unordered_map<std::string, int32_t> named;
    for (const std::vector<Built>* list : {&built, &pending}) {
        for (const Built& entry : *list)
            ++named[entry.output.Name];
    }
    for (std::vector<Built>* list : {&built, &pending}) {
        for (Built& entry : *list) {
            const int32_t n = named[entry.output.Name];
            if (!measure || entry.output.Name.empty() || n < 2)
                continue;
            std::string why = std::to_string(n) + " channels have this name";
            if (!entry.reads.empty())
                why += "; " + entry.reads;
            entry.why = entry.why.empty() ? why : why + "; " + entry.why;
        }
    }
    int32_t longest = 0;
    for (const Built& entry : built) {
        if (entry.output.RateIndex < RatePeriods.size())
            longest = std::max(longest, Period(entry.output));
    }
    for (Built& entry : built) {
        if (!entry.placed && !entry.why.empty())
            continue;
        if (std::string why = ChannelFault(entry.output, CheckRunTime, longest); !why.empty())
            entry.why += (entry.why.empty() ? "" : "; ") + why;
    }
    // A maths result stands only while every input it was made of is a channel read here: one
    // made of a channel left out was made of samples read wrongly, or of none. Inputs its links
    // no longer reach leave a stored result as it is.
    const auto accepted = [&](const std::string& name) {
        return std::any_of(built.begin(), built.end(), [&](const Built& entry) {
            return entry.why.empty() && entry.output.Name == name;
        });
    };
    const auto known = [&](const std::string& name) {
        return std::any_of(built.begin(), built.end(),
                           [&](const Built& entry) { return entry.output.Name == name; }) ||
               std::any_of(pending.begin(), pending.end(),
                           [&](const Built& entry) { return entry.output.Name == name; });
    };
    for (bool changed = measure; changed;) {
        changed = false;
        for (Built& entry : built) {
            if (!entry.why.empty() || !entry.output.IsMaths)
                continue;
            for (const std::string& input : entry.inputs) {
                if (known(input) && !accepted(input)) {
                    entry.why = "its input " + Quoted(input) + " is left out";
                    changed = true;
                    break;
                }
            }
        }
    }
    // Maths not calculated once the open has calculated what it could: each is named, unless
    // a library brought it for inputs this run does not have.
    std::vector<std::string> uncalculated;
    for (const Built& entry : NamePendingMaths ? pending : std::vector<Built>{}) {
        const std::string& name = entry.output.Name;
        const bool optional =
            std::find(OptionalMaths.begin(), OptionalMaths.end(), name) != OptionalMaths.end();
        if (optional && (!entry.why.empty() ||
                         std::any_of(entry.inputs.begin(), entry.inputs.end(),
                                     [&](const std::string& input) { return !known(input); })))
            continue;
        std::string why = entry.why;
        for (const std::string& input : entry.inputs) {
            if (why.empty() && !accepted(input))
                why = "its input " + Quoted(input) + " is left out";
        }
        if (why.empty())
            why = "it could not be calculated";
        uncalculated.push_back("channel " + Quoted(name) + ": " + why);
    }
    for (Built& entry : built) {
        TOutput& output = entry.output;
        if (!entry.why.empty()) {
            if (output.DataMark >= 0)
                vlm::RemoveBookMark(output.DataMark);
            RefusedChannels.push_back("channel " + Quoted(output.Name) + ": " + entry.why);
            RefusedNames.push_back(output.Name);
            continue;
        }
        Outputs.push_back(std::move(output));
    }
    RefusedChannels.insert(RefusedChannels.end(), uncalculated.begin(), uncalculated.end());
    ChannelCount = static_cast<int32_t>(Outputs.size());
    return result;
}

int32_t TDA::GetRawValue(int32_t channel, int32_t t) const
{
    return LoadSamples(channel) ? RawValueOf(Outputs[size_t(channel)], t) : 0;
}

double TDA::GetRealValue(int32_t channel, int32_t t) const
{
    // A channel without samples still has a value: its stages' value of raw 0.
    LoadSamples(channel);
    return Valid(channel) ? RealValueOf(Outputs[size_t(channel)], t) : 0;
}

double TDA::RawToReal(int32_t channel, int32_t raw) const
{
    if (!Valid(channel) || Outputs[size_t(channel)].IsMaths)
        return 0;
    const auto& stages = Outputs[size_t(channel)].Stages;
    if (stages.empty())
        return 0;
    double value = stages.back().ConvertRaw(raw);
    for (size_t k = stages.size() - 1; k-- > 0;)
        value = stages[k].ConvertReal(value);
    return value;
}

double TDA::GetMinimum(int32_t channel) const
{
    return Valid(channel) ? Outputs[size_t(channel)].Minimum : 0;
}

double TDA::GetMaximum(int32_t channel) const
{
    return Valid(channel) ? Outputs[size_t(channel)].Maximum : 255;
}

bool TDA::IsWordChannel(int32_t channel) const
{
    return !Valid(channel) || Outputs[size_t(channel)].EightBit == 0;
}

bool TDA::IsMathsChannel(int32_t channel) const
{
    return Valid(channel) && Outputs[size_t(channel)].IsMaths;
}

int32_t TDA::GetRatePeriod(int32_t channel) const
{
    return Valid(channel) ? Period(Outputs[size_t(channel)]) : 1;
}

std::string TDA::GetChannelName(int32_t channel) const
{
    return Valid(channel) ? Outputs[size_t(channel)].Name : std::string();
}

const TSensors* TDA::GetFirstStage(int32_t channel) const
{
    const int32_t c = channel < 0 ? 0 : channel;
    if (!Valid(c) || Outputs[size_t(c)].Stages.empty())
        return nullptr;
    return &Outputs[size_t(c)].Stages.front();
}

int32_t TDA::FindChannel(const std::string& name) const
{
    for (size_t i = 0; i < Outputs.size(); ++i) {
        if (Outputs[i].Name == name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Finds the distance channel; for a maths one decides at once. Returns the run time, or -1
// when nothing is left to repair.
int32_t TDA::DistanceStart()
{
    DistanceChannel = FindChannel("Distance");
    // A second channel of the name (another renamed "Distance", or a file written so) leaves
    // the run's distance unknown: repairing the first would rewrite another channel's samples.
    DistanceNameShared = std::count_if(Outputs.begin(), Outputs.end(), [](const TOutput& output) {
                             return output.Name == "Distance";
                         }) > 1;
    if (DistanceNameShared)
        DistanceChannel = -1;
    if (DistanceChannel < 0)
        return -1;
    int32_t runTime = 0;
    vlm::GetI32(Time, runTime, Session);
    LoadSamples(DistanceChannel);
    const TOutput& output = Outputs[size_t(DistanceChannel)];
    if (!output.IsMaths)
        return runTime;
    const int32_t count = output.Data ? output.DataSize / 8 : 0;
    if (count <= 0 || GetRealValue(DistanceChannel, runTime) <= ReadDouble(output.Data))
        DistanceChannel = -1;
    return -1;
}

namespace {

// The other sample blocks of the name of the block output reads, beside it and byte for byte
// equal to it: a log that records the distance twice writes its samples twice, and a link
// reaches the first. Each is given what the repair writes into the first, so the copies stay
// alike as the file had them and none reads as another channel of the name.
std::vector<uint8_t*> AlikeSampleCopies(SessionHandle session, const TOutput& output)
{
    std::vector<uint8_t*> copies;
    const CursorGuard here(session);
    std::string name;
    if (!here.Ok() || !output.Data || output.DataMark < 0 || !vlm::GotoBookMark(output.DataMark) ||
        !vlm::GetText(Name, name, session) || !vlm::CloseItem(session))
        return copies;
    const CursorGuard parent(session);
    const uint16_t count = vlm::GetItemCount(Data, session);
    for (uint16_t k = 0; k < count; ++k) {
        parent.Back();
        std::string other;
        int32_t size = 0;
        void* data = nullptr;
        if (vlm::OpenItem(Data, k, session) && vlm::GetText(Name, other, session) &&
            other == name && vlm::GetValSize(Blob, size, session) && size == output.DataSize &&
            vlm::GetValuePtr(Blob, data, session) && data && data != output.Data &&
            std::memcmp(data, output.Data, size_t(size)) == 0)
            copies.push_back(static_cast<uint8_t*>(data));
    }
    return copies;
}

void CopyRepair(const TOutput& output, const std::vector<uint8_t*>& copies)
{
    for (uint8_t* copy : copies) {
        if (std::memcmp(copy, output.Data, size_t(output.DataSize)) != 0)
            std::memcpy(copy, output.Data, size_t(output.DataSize));
    }
}

} // namespace

void TDA::FixDistanceChannel()
{
    const int32_t runTime = DistanceStart();
    if (DistanceChannel < 0 || Outputs[size_t(DistanceChannel)].IsMaths)
        return;
    TOutput& output = Outputs[size_t(DistanceChannel)];
    const std::vector<uint8_t*> copies = AlikeSampleCopies(Session, output);
    const int64_t period = Period(output);
    const int64_t count = SampleCount(output);
    int32_t m = 0;
    // The per-millisecond repair reads each sample once per millisecond it covers; after two
    // reads of one sample nothing changes any more, so at most three are made here.
    const int64_t last = runTime < 0 ? -1 : std::min<int64_t>(runTime / period, count - 1);
    for (int64_t n = 0; n <= last; ++n) {
        const int64_t reads = n == last ? int64_t(runTime) - n * period + 1 : period;
        for (int64_t k = 0; k < std::min<int64_t>(reads, 3); ++k) {
            const int32_t r = RawSample(output, n);
            if (r >= m)
                m = r;
            else
                WriteSample(output, n, m);
        }
    }
    CopyRepair(output, copies);
    if (m == 0)
        DistanceChannel = -1;
}

void TDA::FixDistanceChannelPerMillisecond()
{
    const int32_t runTime = DistanceStart();
    if (DistanceChannel < 0 || Outputs[size_t(DistanceChannel)].IsMaths)
        return;
    TOutput& output = Outputs[size_t(DistanceChannel)];
    const std::vector<uint8_t*> copies = AlikeSampleCopies(Session, output);
    const int32_t count = SampleCount(output);
    int32_t m = 0;
    for (int64_t t = 0; t <= runTime; ++t) {
        const int32_t r = GetRawValue(DistanceChannel, int32_t(t));
        if (r >= m)
            m = r;
        else if (count > 0)
            WriteSample(output, std::min<int64_t>(t / Period(output), count - 1), m);
    }
    CopyRepair(output, copies);
    if (m == 0)
        DistanceChannel = -1;
}

void TDA::SortLapMarkers()
{
    struct Marker
    {
        uint16_t ms = 0, year = 0;
        uint8_t second = 0, minute = 0, hour = 0, day = 0, month = 0, code = 0, mode = 0;
        uint32_t time = 0;
    };
    CursorGuard logger(Session);
    if (!logger.Ok())
        return;
    const uint16_t count = vlm::GetItemCount(LapMarker, Session);
    std::vector<Marker> markers;
    for (uint16_t k = 0; k < count; ++k) {
        logger.Back();
        if (!vlm::OpenItem(LapMarker, k, Session))
            break;
        Marker m;
        vlm::GetU16(1067, m.ms, Session);
        vlm::GetU8(1068, m.second, Session);
        vlm::GetU8(1069, m.minute, Session);
        vlm::GetU8(1070, m.hour, Session);
        vlm::GetU8(1071, m.day, Session);
        vlm::GetU8(1072, m.month, Session);
        vlm::GetU16(1073, m.year, Session);
        vlm::GetU8(SourceCode, m.code, Session);
        int32_t time = 0;
        vlm::GetI32(Time, time, Session);
        m.time = uint32_t(time);
        if (!vlm::GetU8(MarkerMode, m.mode, Session))
            m.mode = m.code < 3 ? 0 : 1;
        markers.push_back(m);
    }
    std::stable_sort(markers.begin(), markers.end(),
                     [](const Marker& a, const Marker& b) { return a.time < b.time; });
    for (size_t k = 0; k < markers.size(); ++k) {
        logger.Back();
        if (!vlm::OpenItem(LapMarker, int32_t(k), Session))
            break;
        const Marker& m = markers[k];
        vlm::PutU16(1067, m.ms, Session);
        vlm::PutU8(1068, m.second, Session);
        vlm::PutU8(1069, m.minute, Session);
        vlm::PutU8(1070, m.hour, Session);
        vlm::PutU8(1071, m.day, Session);
        vlm::PutU8(1072, m.month, Session);
        vlm::PutU16(1073, m.year, Session);
        vlm::PutU8(SourceCode, m.code, Session);
        vlm::PutI32(Time, int32_t(m.time), Session);
        vlm::PutU8(MarkerMode, m.mode, Session);
    }
}

std::vector<std::string> LapMarkerFaults(SessionHandle session, int32_t runTime)
{
    std::vector<std::string> faults;
    const CursorGuard logger(session);
    if (!logger.Ok() || runTime <= 0)
        return faults;
    const uint16_t count = vlm::GetItemCount(LapMarker, session);
    for (uint16_t k = 0; k < count; ++k) {
        logger.Back();
        if (!vlm::OpenItem(LapMarker, k, session))
            break;
        int32_t time = 0;
        if (vlm::GetI32(Time, time, session) && !LapMarkerInRun(time, runTime))
            faults.push_back("lap marker " + std::to_string(k + 1) + " at " +
                             std::to_string(uint32_t(time)) + " ms lies past the end of the " +
                             std::to_string(runTime) + " ms run");
    }
    return faults;
}

int32_t TDA::MarkerRunTime() const
{
    if (CheckRunTime > 0)
        return CheckRunTime;
    int32_t runTime = 0;
    const CursorGuard logger(Session);
    if (logger.Ok())
        vlm::GetI32(Time, runTime, Session);
    return runTime;
}

int32_t TDA::BuildLapList(int32_t& beacon)
{
    SortLapMarkers();
    Laps.clear();
    FastestLap = 0;
    int32_t fastest = INT32_MAX;
    CursorGuard logger(Session);
    if (!logger.Ok())
        return 0;
    // A marker past the run's end (named at the open) makes no lap: one ending after the run,
    // or a time counted back from the end of the clock.
    const int32_t runTime = MarkerRunTime();
    const uint16_t count = vlm::GetItemCount(LapMarker, Session);
    if (beacon == -1) {
        for (uint16_t k = 0; k < count; ++k) {
            logger.Back();
            if (!vlm::OpenItem(LapMarker, k, Session))
                break;
            uint8_t code = 0;
            if (vlm::GetU8(SourceCode, code, Session) && code > 2) {
                beacon = NormaliseBeaconNumber(code);
                break;
            }
        }
    }
    if (beacon >= 0) {
        bool started = false;
        int32_t start = 0;
        std::vector<int32_t> splits;
        for (uint16_t k = 0; k < count; ++k) {
            logger.Back();
            if (!vlm::OpenItem(LapMarker, k, Session))
                break;
            uint8_t mode = 1;
            vlm::GetU8(MarkerMode, mode, Session);
            uint8_t code = 0;
            if (vlm::GetU8(SourceCode, code, Session))
                vlm::PutU8(SourceCode, NormaliseBeaconNumber(code), Session);
            // A mode no writer makes counts as the default of the marker's source.
            if (mode > 2)
                mode = code < 3 ? 0 : 1;
            int32_t time = 0;
            vlm::GetI32(Time, time, Session);
            if (!LapMarkerInRun(time, runTime))
                continue;
            if (mode == 1) {
                if (started) {
                    TLT lap;
                    lap.StartTime = start;
                    lap.EndTime = time;
                    lap.LapTime = int32_t(uint32_t(time) - uint32_t(start));
                    if (lap.LapTime < fastest) {
                        fastest = lap.LapTime;
                        FastestLap = static_cast<int32_t>(Laps.size());
                    }
                    Laps.push_back(std::move(lap));
                }
                started = true;
                start = time;
            } else if (mode == 2) {
                splits.push_back(time);
            }
        }
        if (!Laps.empty()) {
            size_t current = 0;
            for (int32_t t : splits) {
                for (size_t j = current; j < Laps.size(); ++j) {
                    if (Laps[j].StartTime <= t && t < Laps[j].EndTime) {
                        current = j;
                        break;
                    }
                }
                Laps[current].Splits.push_back(t);
            }
        }
    }
    BeaconMode = beacon;
    return static_cast<int32_t>(Laps.size());
}

bool TDA::GetMathsChannels(std::vector<int32_t>& calculated, std::vector<int32_t>& pending)
{
    calculated.clear();
    pending.clear();
    bool any = false;
    CursorGuard logger(Session);
    if (!logger.Ok())
        return false;
    const uint16_t count = vlm::GetItemCount(Channel, Session);
    for (uint16_t i = 0; i < count; ++i) {
        logger.Back();
        if (!vlm::OpenItem(Channel, i, Session))
            break;
        const uint16_t refs = vlm::GetItemCount(Reference, Session);
        for (uint16_t r = 0; r < refs; ++r) {
            if (!vlm::OpenItem(Reference, r, Session))
                break;
            uint16_t number = 0, type = 0;
            const bool decides = vlm::GetU16(ReferenceNumber, number, Session) &&
                                 number == ScalingRef && vlm::GetU16(TargetType, type, Session);
            vlm::CloseItem(Session);
            if (!decides)
                continue;
            uint8_t flag = 0;
            const bool flagged = vlm::GetU8(Calculated, flag, Session);
            if (type == Equation || type == Integrator) {
                (flag == 1 ? calculated : pending).push_back(i);
                any = true;
            } else if (flagged) {
                // The flag left on a maths channel made a logged one (recorded, so with its
                // rate) goes; a maths channel whose equation link leads to no equation is one
                // whose link is damaged, which is not calculated and is named with why
                // (MathsChannelFault).
                uint16_t kind = 0;
                int32_t at = 0;
                uint8_t rate = 0;
                const bool recorded = vlm::GetU8(Rate, rate, Session);
                const bool scaling = recorded && vlm::GotoReference(ScalingRef, Session) &&
                                     vlm::GetParentTID(kind, at, Session) &&
                                     (kind == Linear || kind == Table || kind == Mask);
                logger.Back();
                if (!vlm::OpenItem(Channel, i, Session))
                    break;
                if (scaling) {
                    vlm::DeleteValue(Calculated, Session);
                } else {
                    pending.push_back(i);
                    any = true;
                }
            }
            break;
        }
    }
    return any;
}

void FillChannelList(const TDA& tda, std::vector<std::pair<std::string, int32_t>>& list,
                     int32_t group, SessionHandle session)
{
    list.clear();
    if (group <= 0) {
        for (int32_t i = 0; i < tda.ChannelCount && i < int32_t(tda.Outputs.size()); ++i)
            list.emplace_back(tda.Outputs[size_t(i)].Name, i);
    } else if (group <= vlm::GetItemCount(Group, session) &&
               vlm::OpenItem(Group, group - 1, session)) {
        // (The library would take an index past the end as the last group.)
        const uint16_t count = vlm::GetItemCount(Group, session);
        std::vector<std::string> names;
        for (uint16_t k = 0; k < count; ++k) {
            if (!vlm::OpenItem(Group, k, session))
                break;
            std::string name;
            vlm::GetText(Name, name, session);
            names.push_back(std::move(name));
            vlm::CloseItem(session);
        }
        vlm::CloseItem(session);
        for (auto& name : names) {
            const int32_t channel = tda.FindChannel(name);
            if (channel >= 0)
                list.emplace_back(std::move(name), channel);
        }
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return LessNoCase(a.first, b.first); });
}

uint8_t NormaliseBeaconNumber(uint8_t code)
{
    static constexpr uint8_t nominal[] = {40,  47,  54,  62,  69,  76,  84,  92,  99,
                                          106, 114, 121, 128, 136, 143, 150, 158, 165,
                                          172, 180, 187, 195, 202, 210, 217, 224, 231};
    if (code >= 5 && code <= 35)
        return 32;
    for (uint8_t t : nominal) {
        if (t <= code && code <= t + 5)
            return uint8_t(t + 2);
    }
    return code;
}

} // namespace qyr::logmodel
