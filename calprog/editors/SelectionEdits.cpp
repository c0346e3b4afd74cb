#include "calprog/editors/SelectionEdits.h"

#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/ZelkClipbrd.h"

#include "calprog/model/FormatTwoDecimals.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/detail/RealToInt.h"
#include "common/components/VEditRules.h"
#include "platform/os/MessageBox.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>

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

// The shortest text that reads back as the float, without an exponent.
std::string NumberText(float value)
{
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

} // namespace

namespace {

// A value as the item's cells show it: two decimals, or a whole number.
std::string ShownText(const model::ComType<model::Stdcom>& item, double value)
{
    if (item.ShowsDecimals())
        return model::TwoDecimalText(static_cast<float>(value));
    return std::to_string(model::RoundForDisplay(value));
}

// A limit as the cell shows it, as the float ValueToRaw is given: the top of an item of scale
// 100/256 is 99.61 but shows as 100, and 100 must be the value that writes it.
float ShownLimit(const model::ComType<model::Stdcom>& item, double limit)
{
    if (item.ShowsDecimals())
        return static_cast<float>(std::round(limit * 100) / 100);
    return static_cast<float>(model::RoundForDisplay(limit));
}

std::string UnitsOf(const model::ComType<model::Stdcom>& item)
{
    const std::string& units = item.GetUnits();
    return units.empty() ? "" : " " + units;
}

} // namespace

std::optional<std::string> OutOfRangeText(const model::ComType<model::Stdcom>& item, double value)
{
    const std::optional<float> v = AsFloat(value);
    if (!v)
        return std::nullopt;
    const float low = ShownLimit(item, item.Min());
    const float high = ShownLimit(item, item.Max());
    if (*v >= low && *v <= high)
        return std::nullopt;
    return NumberText(*v) + " is out of range: " + item.Name() + " takes " + ShownText(item, low) +
           " to " + ShownText(item, high) + UnitsOf(item) + ". Nothing was written.";
}

std::optional<int> TypedRaw(const model::ComType<model::Stdcom>& item, double value,
                            std::string* why)
{
    const std::optional<float> v = AsFloat(value);
    if (!v) {
        *why = "Invalid value";
        return std::nullopt;
    }
    if (std::optional<std::string> refusal = OutOfRangeText(item, *v)) {
        *why = std::move(*refusal);
        return std::nullopt;
    }
    if (!item.ShowsDecimals() && *v != std::nearbyint(*v)) {
        *why = item.Name() + " takes whole numbers: " + NumberText(*v) +
               " cannot be written. Nothing was written.";
        return std::nullopt;
    }
    // The raw value must show as the value typed; between two of the item's steps it would not.
    const int raw = item.ValueToRaw(*v);
    const float written = item.RawToDisplayValue(raw);
    if (written == model::ComType<model::Stdcom>::ErrorValue ||
        ShownText(item, written) != ShownText(item, *v)) {
        *why = NumberText(*v) + " is not a value " + item.Name() + " holds: the nearest is " +
               ShownText(item, written) + UnitsOf(item) + ". Nothing was written.";
        return std::nullopt;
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

std::optional<float> AnswerNumber(std::string_view answer, std::string* why)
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
    const std::optional<float> value =
        read.Code == components::veUnreadable ? std::nullopt : AsFloat(read.Value);
    if (!value)
        *why = read.Code == components::veUnreadable ? components::UnreadableText(settings, number)
                                                     : std::string("Invalid value");
    return value;
}

std::optional<float> AskNumber(const std::string& prompt)
{
    const std::optional<std::string> answer = AskSelectionValue(prompt);
    if (!answer)
        return std::nullopt;
    std::string why;
    const std::optional<float> value = AnswerNumber(*answer, &why);
    if (!value)
        os::ShowMessage(why, model::MessageCaption(), os::MsgIcon::Warning);
    return value;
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
