#include "calprog/editors/SelectionEdits.h"

#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/ZelkClipbrd.h"

#include "calprog/model/FormatTwoDecimals.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/detail/RealToInt.h"
#include "common/components/VEditRules.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace qyr::editors {

std::optional<float> AsFloat(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > double(FLT_MAX))
        return std::nullopt;
    return static_cast<float>(value);
}

std::optional<int> ToRaw(const model::ComType<model::Stdcom>& item, double value)
{
    const std::optional<float> v = AsFloat(value);
    if (!v)
        return std::nullopt;
    return item.ValueToRaw(*v);
}

namespace {

// The shortest text that reads back as the number typed, without an exponent: a float's own
// digits when it is one, so that a value that went through a float keeps its short text.
std::string NumberText(double value)
{
    char text[64];
    const float single = static_cast<float>(value);
    const auto [end, ec] =
        double(single) == value
            ? std::to_chars(text, text + sizeof text, single, std::chars_format::fixed)
            : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

} // namespace

namespace {

// A value as the item's cells show it: two decimals, or a whole number. A typed value is given
// as read, a double, so that a whole number beyond a float's 2^24 is not rounded to a float
// before it is compared with what the cell will show.
std::string ShownText(const model::ComType<model::Stdcom>& item, double value)
{
    if (!item.ShowsDecimals()) {
        // RoundForDisplay's rule, in 64 bits.
        const double whole =
            value >= 0 ? std::floor(value + 0.4999999) : std::ceil(value - 0.4999999);
        if (std::fabs(whole) >= 9e18)
            return NumberText(whole);
        return std::to_string(int64_t(whole));
    }
    if (std::fabs(value) < 16777216.0)
        return model::TwoDecimalText(static_cast<float>(value));
    char digits[64];
    const auto r = std::to_chars(digits, digits + sizeof digits, std::fabs(value),
                                 std::chars_format::fixed, 2);
    return (value < 0 ? "-" : "") + std::string(digits, r.ptr);
}

// A limit as the cell shows it, as the float ValueToRaw is given: the top of an item of scale
// 100/256 is 99.61 but shows as 100, and 100 must be the value that writes it.
float ShownLimit(const model::ComType<model::Stdcom>& item, double limit)
{
    if (item.ShowsDecimals())
        return static_cast<float>(std::round(limit * 100) / 100);
    return static_cast<float>(model::RoundForDisplay(limit));
}

// The same limit as the number its cell shows, for a typed value read as a double: 1.4 typed
// is the top of an item whose top is the float 1.39999998.
double ShownLimitTyped(const model::ComType<model::Stdcom>& item, double limit)
{
    if (item.ShowsDecimals())
        return std::round(limit * 100) / 100;
    return double(model::RoundForDisplay(limit));
}

std::string UnitsOf(const model::ComType<model::Stdcom>& item)
{
    const std::string& units = item.GetUnits();
    return units.empty() ? "" : " " + units;
}

} // namespace

namespace {

// Whether a typed value has no more than the two decimals a cell shows.
bool ShowsAsTyped(double value)
{
    if (std::fabs(value) >= 1e13)
        return true;
    return std::fabs(std::round(value * 100) / 100 - value) <=
           1e-9 * std::max(1.0, std::fabs(value));
}

// The steps of an item around a typed value: whether the value is one of them within the float's
// noise (and which raw value holds it), else the nearest step below and above it.
struct StepsAround
{
    bool on = false;
    int raw = 0;
    double below = 0;
    double above = 0;
};

StepsAround StepsAroundValue(const model::ComType<model::Stdcom>& item, int raw, double value)
{
    StepsAround around;
    std::optional<double> below;
    std::optional<double> above;
    double step = 0;
    for (int r = raw - 2; r <= raw + 2; ++r) {
        if (item.NormaliseRaw(r) != r)
            continue;
        const float v = item.RawToValue(r);
        if (v == model::ComType<model::Stdcom>::ErrorValue)
            continue;
        if (r != raw && std::abs(r - raw) == 1) {
            const double gap = std::fabs(double(v) - double(item.RawToValue(raw)));
            if (gap > 0 && (step == 0 || gap < step))
                step = gap;
        }
        if (double(v) <= value && (!below || double(v) > *below))
            below = v;
        if (double(v) >= value && (!above || double(v) < *above))
            above = v;
    }
    // The conversion's float arithmetic: a thousandth of a step, or a float's own precision.
    const double noise = std::max(step * 1e-3, std::fabs(value) * 4e-7);
    for (const int r : {raw, raw - 1, raw + 1}) {
        if (item.NormaliseRaw(r) != r)
            continue;
        const float v = item.RawToValue(r);
        if (v != model::ComType<model::Stdcom>::ErrorValue &&
            std::fabs(double(v) - value) <= noise) {
            around.on = true;
            around.raw = r;
            return around;
        }
    }
    around.below = below.value_or(value);
    around.above = above.value_or(value);
    return around;
}

// The decimals that show every one of the values (two at least, six at most), none of them
// with a float's noise.
int DecimalsFor(std::initializer_list<double> values)
{
    for (int decimals = 2; decimals < 6; ++decimals) {
        bool exact = true;
        for (const double value : values) {
            char text[64];
            std::snprintf(text, sizeof text, "%.*f", decimals, value);
            exact = exact && std::fabs(std::strtod(text, nullptr) - value) <=
                                 4e-7 * std::max(1.0, std::fabs(value));
        }
        if (exact)
            return decimals;
    }
    return 6;
}

std::string FixedText(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Two steps' values with the decimals they need, alike: "0.020 and 0.022".
std::string StepsText(double below, double above)
{
    const int decimals = DecimalsFor({below, above});
    return FixedText(below, decimals) + " and " + FixedText(above, decimals);
}

} // namespace

std::optional<std::string> OutOfRangeText(const model::ComType<model::Stdcom>& item, double value)
{
    if (!AsFloat(value))
        return std::nullopt;
    // Compared as typed: a float would take 65535001 for 65535000 and let it in.
    const float low = ShownLimit(item, item.Min());
    const float high = ShownLimit(item, item.Max());
    if (value >= ShownLimitTyped(item, item.Min()) && value <= ShownLimitTyped(item, item.Max()))
        return std::nullopt;
    return NumberText(value) + " is out of range: " + item.Name() + " takes " +
           ShownText(item, low) + " to " + ShownText(item, high) + UnitsOf(item) +
           ". Nothing was written.";
}

std::optional<int> TypedRaw(const model::ComType<model::Stdcom>& item, double value,
                            std::string* why)
{
    const std::optional<float> v = AsFloat(value);
    if (!v) {
        *why = "Invalid value";
        return std::nullopt;
    }
    if (std::optional<std::string> refusal = OutOfRangeText(item, value)) {
        *why = std::move(*refusal);
        return std::nullopt;
    }
    if (!item.ShowsDecimals() && value != std::nearbyint(value)) {
        *why = item.Name() + " takes whole numbers: " + NumberText(value) +
               " cannot be written. Nothing was written.";
        return std::nullopt;
    }
    // The raw value must show as the value typed; between two of the item's steps it would not.
    const int raw = item.ValueToRaw(*v);
    const float written = item.RawToDisplayValue(raw);
    if (written == model::ComType<model::Stdcom>::ErrorValue ||
        ShownText(item, written) != ShownText(item, value)) {
        *why = NumberText(value) + " is not a value " + item.Name() + " holds: the nearest is " +
               ShownText(item, written) + UnitsOf(item) + ". Nothing was written.";
        return std::nullopt;
    }
    // Two decimals cannot tell 8.005 from 8.01 on an item of 0.01 steps: a value typed with more
    // decimals than the cell shows must itself be a step, within the float's noise.
    if (item.ShowsDecimals() && !ShowsAsTyped(value)) {
        const StepsAround around = StepsAroundValue(item, raw, value);
        if (!around.on) {
            *why = NumberText(value) + " is not a value " + item.Name() +
                   " holds: it lies between two of its steps, the nearest being " +
                   StepsText(around.below, around.above) + UnitsOf(item) + ". Nothing was written.";
            return std::nullopt;
        }
        return around.raw;
    }
    return raw;
}

std::optional<int> TypedTextRaw(const model::ComType<model::Stdcom>& item, std::string_view text,
                                std::string* why)
{
    const bool listed = item.HasOptionList() && item.GetOptionList();
    if (listed || item.IsSingleBit() || item.GetRadix() != 0) {
        // A list's text, an on/off word or a number in another base: the item reads its own.
        bool readable = false;
        const int raw = item.TextToRaw(std::string(text), &readable);
        if (!readable) {
            *why = "Invalid value";
            return std::nullopt;
        }
        return raw;
    }
    components::VEditSettings settings;
    settings.EditType = components::etFloat;
    settings.DecimalSeparator = components::UserDecimalSeparator();
    const components::VEditResult read = components::ValidateText(settings, text);
    if (read.Code == components::veUnreadable) {
        *why = components::UnreadableText(settings, text);
        return std::nullopt;
    }
    return TypedRaw(item, read.Value, why);
}

std::optional<int> TypedRawOrSay(const model::ComType<model::Stdcom>& item, double value)
{
    std::string why;
    const std::optional<int> raw = TypedRaw(item, value, &why);
    if (!raw)
        os::ShowMessage(why, model::MessageCaption(), os::MsgIcon::Warning);
    return raw;
}

namespace {

// The raw values the item's bytes hold: a lookup item's table gives a value beyond them too.
int BytesLow(const model::ComType<model::Stdcom>& item)
{
    return item.IsSigned() ? (item.IsWord() ? -32768 : -128) : 0;
}

int BytesHigh(const model::ComType<model::Stdcom>& item)
{
    if (item.IsWord())
        return item.IsSigned() ? 32767 : 65535;
    return item.IsSigned() ? 127 : 255;
}

// Whether the item's value is its raw value times its scale plus its offset, with nothing
// between: then the nearest raw value of a value is a division.
bool IsLinear(const model::ComType<model::Stdcom>& item)
{
    const model::User* user = item.GetUser();
    return !item.HasFuncTable() && !item.IsReciprocal() && !item.HasOptionList() &&
           !item.IsBitField() && !(item.HasUser() && user && user->IsEnabled());
}

// How far the float arithmetic may move a value of the item (a cell's value, and a sum or
// product the item can hold): a few units in the last place of its largest value. A value of
// the item is a float, so a sum that lands on zero carries the noise of the cell it came from,
// not of the zero.
double FloatNoise(double largest)
{
    return std::fabs(largest) * 0x1p-22;
}

// NearestRaw by search, for items whose steps are not one division apart: the conversion's
// own answer and its two neighbours, decided by their own values.
std::optional<NearestWrite> NearestRawBySearch(const model::ComType<model::Stdcom>& item,
                                               double value, int first, double low, double high)
{
    const int rawLow = BytesLow(item);
    const int rawHigh = BytesHigh(item);
    const double largest =
        std::max({std::fabs(double(item.RawToValue(rawLow))),
                  std::fabs(double(item.RawToValue(rawHigh))), std::fabs(value)});
    const double noise = FloatNoise(largest);
    std::optional<int> best;
    double bestValue = 0;
    double bestDistance = 0;
    double step = 0;
    // The conversion's own answer first, so that it stands where a neighbour's value is the same.
    for (const int raw : {first, first - 1, first + 1}) {
        if (item.NormaliseRaw(raw) != raw || raw < rawLow || raw > rawHigh)
            continue;
        const float shown = item.RawToValue(raw);
        if (shown == model::ComType<model::Stdcom>::ErrorValue ||
            shown < low - 1e-6 * std::fabs(low) || shown > high + 1e-6 * std::fabs(high))
            continue;
        const double distance = std::fabs(double(shown) - value);
        if (!best) {
            best = raw;
            bestValue = shown;
            bestDistance = distance;
            continue;
        }
        const double gap = std::fabs(double(shown) - bestValue);
        if (gap > 0 && (step == 0 || gap < step))
            step = gap;
        // A tie within the float's noise is a value half way: the step further from zero.
        const double tie = std::max(1e-4 * gap, noise);
        if (distance < bestDistance - tie ||
            (distance <= bestDistance + tie && std::fabs(double(shown)) > std::fabs(bestValue))) {
            best = raw;
            bestValue = shown;
            bestDistance = distance;
        }
    }
    if (!best)
        return NearestWrite{first, false};
    // Exact within the float's noise, judged against the step: a sum on zero is as exact as
    // the cell it came from.
    return NearestWrite{*best, bestDistance > std::max(1e-4 * step, noise)};
}

} // namespace

namespace {

// The nearest step of a straight-line item by division: its raw value (not yet checked against
// the item's bytes or limits) and whether the value lay off it. The float noise of the item's
// values is judged in steps, held to a small part of a step for an item whose floats barely
// tell its steps apart.
struct LineStep
{
    double raw;
    bool rounded;
};

LineStep NearestOnLine(const model::ComType<model::Stdcom>& item, double value)
{
    const double scale = item.Scale();
    const double offset = item.Offset();
    const double perStep = 1.0 / scale;
    const double largest = std::max(std::fabs(BytesLow(item) * scale + offset),
                                    std::fabs(BytesHigh(item) * scale + offset));
    const double noise = std::clamp(FloatNoise(largest) * std::fabs(perStep), 1e-9, 0.05);
    const double steps = (value - offset) * perStep;
    // The floor, without a call: steps lies within the item's bytes here.
    double below = double(int64_t(steps));
    if (below > steps)
        below -= 1;
    const double fraction = steps - below;
    double nearest = fraction < 0.5 ? below : below + 1;
    if (std::fabs(fraction - 0.5) <= noise) {
        // Half way: the step further from zero, as the value-to-raw conversion's own rounding.
        const double down = std::fabs(below * scale + offset);
        const double up = std::fabs((below + 1) * scale + offset);
        nearest = up > down ? below + 1 : up < down ? below : nearest;
    }
    return {nearest, std::fabs(steps - nearest) > noise};
}

} // namespace

std::optional<NearestWrite> NearestRaw(const model::ComType<model::Stdcom>& item, double value)
{
    if (!AsFloat(value))
        return std::nullopt;
    if (item.HasOptionList() || item.IsBitField())
        return NearestWrite{item.ValueToRaw(static_cast<float>(value)), false};
    const bool linear = IsLinear(item);
    if (linear) {
        // Well inside the limits (a limit as shown lies within half a unit of the limit, the
        // nearest step within a step of the value), nothing but the division decides.
        const double margin = 0.5 + std::fabs(double(item.Scale()));
        if (value >= item.Min() + margin && value <= item.Max() - margin) {
            const LineStep step = NearestOnLine(item, value);
            if (step.raw >= BytesLow(item) && step.raw <= BytesHigh(item))
                return NearestWrite{int(step.raw), step.rounded};
        }
    }
    const double low = ShownLimit(item, item.Min());
    const double high = ShownLimit(item, item.Max());
    if (value < low || value > high)
        return NearestWrite{item.ValueToRaw(static_cast<float>(value)), false};
    if (linear) {
        const LineStep step = NearestOnLine(item, value);
        const float shown = static_cast<float>(step.raw * item.Scale() + item.Offset());
        // Beyond a limit the user set between two steps, the neighbours decide.
        if (step.raw >= BytesLow(item) && step.raw <= BytesHigh(item) &&
            shown >= low - 1e-6 * std::fabs(low) && shown <= high + 1e-6 * std::fabs(high))
            return NearestWrite{int(step.raw), step.rounded};
    }
    return NearestRawBySearch(item, value, item.ValueToRaw(static_cast<float>(value)), low, high);
}

std::optional<std::string> ChangeAmountRefusal(const model::ComType<model::Stdcom>& item,
                                               double amount, const std::vector<int>& raws)
{
    if (item.HasOptionList() || item.IsBitField())
        return std::nullopt;
    std::optional<int> between;
    // A straight line's step is its scale, the same at every cell.
    const bool linear = IsLinear(item);
    std::optional<double> step;
    if (linear)
        step = std::fabs(double(item.Scale()));
    bool evenSteps = true;
    for (const int raw : raws) {
        const float value = item.RawToValue(raw);
        if (value == model::ComType<model::Stdcom>::ErrorValue)
            continue;
        const double sum = double(value) + amount;
        const std::optional<NearestWrite> write = NearestRaw(item, sum);
        if (write && write->rounded && !between)
            between = raw;
        if (linear)
            continue;
        // The step at the cell, upwards where the item goes on.
        const int next = item.NormaliseRaw(raw + 1) == raw + 1 ? raw + 1 : raw - 1;
        const double here = std::fabs(double(item.RawToValue(next)) - value);
        if (!step)
            step = here;
        else if (std::fabs(here - *step) > 1e-4 * *step)
            evenSteps = false;
    }
    if (!between)
        return std::nullopt;
    const std::string amountText = NumberText(amount);
    if (evenSteps && step && *step > 0) {
        const double steps = amount / *step;
        // Named in the decimals of the steps themselves: two floats' difference would name
        // 2.099998 for 21 steps of 0.1.
        const int decimals = DecimalsFor({*step});
        const double unit = std::pow(10.0, decimals);
        const double below = std::round(std::floor(steps) * *step * unit) / unit;
        const double above = std::round(std::ceil(steps) * *step * unit) / unit;
        const auto text = [&](double v) {
            return item.ShowsDecimals() ? FixedText(v, decimals) : ShownText(item, v);
        };
        // A zero amount changes nothing: not worth naming.
        std::string nearest = "amounts are " + text(below) + " and " + text(above);
        if (std::floor(steps) == 0)
            nearest = "amount is " + text(above);
        else if (std::ceil(steps) == 0)
            nearest = "amount is " + text(below);
        return amountText + " is not a whole number of " + item.Name() + "'s steps of " +
               text(*step) + UnitsOf(item) +
               ", so each cell would be rounded its own way: the nearest " + nearest +
               UnitsOf(item) + ". Nothing was written.";
    }
    const double value = item.RawToValue(*between);
    const std::optional<NearestWrite> write = NearestRaw(item, value + amount);
    return "Adding " + amountText + " to " + ShownText(item, value) + " gives " +
           ShownText(item, value + amount) + ", which is not a value " + item.Name() +
           " holds (the nearest is " +
           ShownText(item, write ? item.RawToValue(write->raw) : value) + UnitsOf(item) +
           "), and its steps differ from cell to cell: no one amount changes every cell alike. "
           "Nothing was written.";
}

std::string RoundedCellsText(const std::string& name, int rounded, int cells)
{
    return std::to_string(rounded) + " of the " + std::to_string(cells) +
           " cells came out between two of " + name +
           "'s steps: each was set to the nearest step, a half step away from zero.";
}

std::optional<int> ComputedAxisStepRaw(const model::ComType<model::Stdcom>& stepOption,
                                       double start, int n, double typed, std::string* why)
{
    const std::optional<float> asked = AsFloat((typed - start) / n);
    if (n < 1 || !asked) {
        *why = "Invalid value";
        return std::nullopt;
    }
    // The cell as the axis shows it: start + n * step at two decimals.
    const auto cellText = [&](int raw) {
        return model::TwoDecimalText(
            static_cast<float>(start + double(stepOption.RawToDisplayValue(raw)) * n));
    };
    const std::string wanted = model::TwoDecimalText(static_cast<float>(typed));
    const int first = stepOption.ValueToRaw(*asked);
    std::vector<int> near;
    for (const int raw : {first, first - 1, first + 1}) {
        if (stepOption.NormaliseRaw(raw) != raw ||
            stepOption.ValueToRaw(stepOption.RawToDisplayValue(raw)) != raw)
            continue;
        if (cellText(raw) == wanted) {
            // The step must itself be one the option takes as typed.
            std::string stepWhy;
            if (TypedRaw(stepOption, stepOption.RawToDisplayValue(raw), &stepWhy))
                return raw;
        }
        near.push_back(raw);
    }
    if (const std::optional<std::string> refusal = OutOfRangeText(stepOption, *asked)) {
        *why = NumberText(typed) + " at this cell needs a step of " + NumberText(*asked) + ": " +
               *refusal;
        return std::nullopt;
    }
    std::sort(near.begin(), near.end());
    std::string shown;
    for (const int raw : near) {
        if (!shown.empty())
            shown += raw == near.back() ? " and " : ", ";
        shown += model::FloatText(
                     static_cast<float>(start + double(stepOption.RawToDisplayValue(raw)) * n)) +
                 " (step " + ShownText(stepOption, stepOption.RawToDisplayValue(raw)) + ")";
    }
    *why = NumberText(typed) + " cannot be shown at this cell: its value is the start and " +
           std::to_string(n) + " steps of " + stepOption.Name() + ", and the nearest steps give " +
           (shown.empty() ? std::string("none") : shown) + ". Nothing was written.";
    return std::nullopt;
}

std::optional<float> LeadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const auto digit = [&](std::size_t k) {
        return k < text.size() && text[k] >= '0' && text[k] <= '9';
    };
    // Only digits or a point before digits start a number: "inf" and "nan" are not values.
    if (!digit(i) && !(i < text.size() && text[i] == '.' && digit(i + 1)))
        return std::nullopt;
    double value = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                   std::chars_format::general);
    if (r.ec != std::errc())
        return std::nullopt;
    return AsFloat(negative ? -value : value);
}

std::optional<double> AnswerNumber(std::string_view answer, std::string* why)
{
    // A units word after the number is allowed ("77kg"); the number itself is read whole, as
    // a real box reads it, so "12,5" never becomes 12.
    std::string_view number(answer);
    while (!number.empty() &&
           (std::isalpha(static_cast<unsigned char>(number.back())) || number.back() == '%' ||
            number.back() == '/' || number.back() == ' ' || number.back() == '\t'))
        number.remove_suffix(1);
    components::VEditSettings settings;
    settings.EditType = components::etFloat;
    settings.DecimalSeparator = components::UserDecimalSeparator();
    const components::VEditResult read = components::ValidateText(settings, number);
    // Kept as read: a whole number beyond 2^24 is compared as typed, not as the float nearest.
    const std::optional<double> value =
        read.Code == components::veUnreadable || !AsFloat(read.Value)
            ? std::nullopt
            : std::optional<double>(read.Value);
    if (!value)
        *why = read.Code == components::veUnreadable ? components::UnreadableText(settings, number)
                                                     : std::string("Invalid value");
    return value;
}

std::optional<double> AskNumber(const std::string& prompt)
{
    const std::optional<std::string> answer = AskSelectionValue(prompt);
    if (!answer)
        return std::nullopt;
    std::string why;
    const std::optional<double> value = AnswerNumber(*answer, &why);
    if (!value)
        os::ShowMessage(why, model::MessageCaption(), os::MsgIcon::Warning);
    return value;
}

std::optional<double> AskCheckedNumber(const std::string& prompt, const NumberCheck& check,
                                       const std::optional<std::string>& preset)
{
    const std::optional<std::string> answer =
        AskCheckedSelectionValue(prompt, preset, [&](const std::string& text) {
            std::string why;
            const std::optional<double> value = AnswerNumber(text, &why);
            if (!value)
                return std::optional<std::string>(why);
            return check ? check(*value) : std::nullopt;
        });
    if (!answer)
        return std::nullopt;
    std::string why;
    return AnswerNumber(*answer, &why);
}

std::vector<double> InterpolatedLine(double a, double b, int n)
{
    NumberGrid ends;
    ends.columns = 2;
    ends.rows = 1;
    ends.values = {a, b};
    return ResampleGrid(ends, std::size_t(n), 1).values;
}

std::optional<int> ReadTableRaw(const model::IniMap<model::Stdcom>* image,
                                const model::Table<model::Stdcom>& table, int cell)
{
    int raw = 0;
    if (!image || cell < 0 || !image->ReadTableCell(table, unsigned(cell), raw))
        return std::nullopt;
    return raw;
}

} // namespace qyr::editors
