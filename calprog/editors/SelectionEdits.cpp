#include "calprog/editors/SelectionEdits.h"

#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/ZelkClipbrd.h"

#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"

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

std::optional<std::string> OutOfRangeText(const model::ComType<model::Stdcom>& item, double value)
{
    const std::optional<float> v = AsFloat(value);
    if (!v)
        return std::nullopt;
    // Compared as the floats ValueToRaw is given, so a limit typed as shown fits.
    const float low = static_cast<float>(item.Min());
    const float high = static_cast<float>(item.Max());
    if (*v >= low && *v <= high)
        return std::nullopt;
    const std::string& units = item.GetUnits();
    return NumberText(*v) + " is out of range: " + item.Name() + " takes " + NumberText(low) +
           " to " + NumberText(high) + (units.empty() ? "" : " " + units) +
           ". Nothing was written.";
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

std::optional<float> AskNumber(const std::string& prompt)
{
    const std::optional<std::string> answer = AskSelectionValue(prompt);
    if (!answer)
        return std::nullopt;
    const std::optional<float> value = LeadingNumber(*answer);
    if (!value)
        os::ShowMessage("Invalid value", model::MessageCaption(), os::MsgIcon::Warning);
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
