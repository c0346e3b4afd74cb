/*
 * Turns a telemetry setup into the lines of a plain-text listing. SerialListing walks the slots of
 * the stream and CANListing the eight byte positions of a message; both look the parameter up by
 * its code, begin a row with ColumnLine and let AppendScaling fill the numeric columns. Lookup
 * tables met on the way are gathered in a second vector and put after the rows, so that they don't
 * break the columns up. The link settings follow at the end, and nothing is kept between calls.
 */
#include "calprog/setup/TelemetryListing.h"

#include "calprog/setup/ParamCodes.h"
#include "calprog/setup/TelemetryFiles.h"

#include "calprog/model/IniMap.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qyr::setup {

namespace {

using qyr::model::Option;
using qyr::model::Param;
using qyr::model::Stdcom;

const Option<Stdcom>* OptionAt(const model::CalibrationRef& calibration, int index)
{
    // Gives null when the calibration has no definition, so callers test the option alone.
    const auto* definition = calibration.Definition();
    return definition ? definition->GetOption(index) : nullptr;
}

std::string Fixed(double value, int decimals)
{
    // In fixed form the largest double has 309 digits before the point; with sign, point and six
    // decimals that makes 317 characters, so 400 are enough for the decimals asked for here.
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string();
}

// The list text of a listed option's value (raw); empty when not listed.
std::string ListText(const model::CalibrationRef& calibration, const TeleOption& option, int raw)
{
    const Option<Stdcom>* item = OptionAt(calibration, option.index);
    const model::OptionList* list = item ? item->GetOptionList() : nullptr;
    const int position = list ? list->IndexOfValue(raw) : -1;
    return position >= 0 ? list->TextAt(position) : std::string();
}

// The engineering value's list text of an option held as an engineering value.
std::string ListTextOfValue(const model::CalibrationRef& calibration, const TeleOption& option)
{
    const Option<Stdcom>* item = OptionAt(calibration, option.index);
    // The option list is searched by raw value while this option holds an engineering value, so
    // the value is converted back first.
    return item ? ListText(calibration, option, item->ValueToRaw(float(option.value)))
                : std::string();
}

const char* YesNo(bool yes)
{
    return yes ? "y" : "n";
}

// The lines a parameter's lookup table adds to the table list.
void AddTable(std::vector<std::string>& tables, const Param<Stdcom>& q, const GainOffset& go)
{
    // Dereferenced without a test: the caller must already have seen that the parameter has a
    // function table.
    const model::FuncTable& table = *q.GetFuncTable();
    tables.push_back(q.Name());
    tables.push_back("Raw          Real");
    // Table values pass through the calibration's gain and offset: 2.5 with multiplier 2 and
    // offset 1 is listed as 6. The raw column stays as stored.
    for (uint16_t i = 0; i < table.Count(); ++i)
        tables.push_back(
            ColumnLine()
                .Insert(1, std::to_string(table.RawAt(i)))
                .Insert(13,
                        FormatNumber(double(table.ValueAt(i)) * go.multiplier + go.offset, false))
                .Text());
    tables.emplace_back();
}

// Scale, offset, limits, sign and mask at the columns given (scale's first).
struct Columns
{
    int scale, offset, min, max, sign, mask;
};

void AppendScaling(const model::CalibrationRef& calibration, ColumnLine& line,
                   const Param<Stdcom>& q, int index, bool highByte, const Columns& at,
                   bool hexMask, std::vector<std::string>& tables)
{
    // A bit field is listed with its own scale and offset as they are, without the calibration's
    // gain and offset, and has a mask where other parameters show a dash.
    if (q.IsBitField()) {
        line.Insert(at.scale, FormatNumber(q.Scale(), false))
            .Insert(at.offset, FormatNumber(q.Offset(), false))
            .Insert(at.min, FormatNumber(q.Min(), false))
            .Insert(at.max, FormatNumber(q.Max(), false))
            .Insert(at.sign, YesNo(q.IsSigned()))
            .Insert(at.mask, hexMask ? FormatNumber(q.Mask(), true) : std::to_string(q.Mask()));
        return;
    }
    const GainOffset go = ParameterGainOffset(calibration, index);
    if (q.GetFuncTable()) {
        // The text is 24 characters long and covers the offset column, so no offset is written. In
        // a serial row it ends at column 57, past the minimum's column 54, and Insert moves the
        // minimum to 59.
        line.Insert(at.scale, "- using function table -");
        AddTable(tables, q, go);
    } else {
        // When a word parameter is sent as one byte, a step of that byte is worth 256 raw steps: a
        // scale of 0.5 with multiplier 1 is listed as 128. The offset doesn't depend on the byte
        // and keeps its size.
        line.Insert(at.scale,
                    FormatNumber(double(q.Scale()) * go.multiplier * (highByte ? 256 : 1), false))
            .Insert(at.offset, FormatNumber(double(q.Offset()) * go.multiplier + go.offset, false));
    }
    // The limits are printed as the parameter gives them; gain, offset and the factor of 256 don't
    // touch them.
    line.Insert(at.min, FormatNumber(q.Min(), false))
        .Insert(at.max, FormatNumber(q.Max(), false))
        .Insert(at.sign, YesNo(q.IsSigned()))
        .Insert(at.mask, "-");
}

// Scale, offset, minimum and maximum start right under their titles in the heading strings further
// down, so a column moved here has to move there as well.
constexpr Columns SerialColumns{34, 44, 54, 64, 79, 85};
constexpr Columns CANColumns{37, 47, 57, 67, 80, 88};

// The lines of one byte position of a CAN message.
void AddCANPositionLines(const model::CalibrationRef& calibration, std::vector<std::string>& lines,
                         std::vector<std::string>& tables, const CANTeleMsg& m, int p)
{
    const auto* definition = calibration.Definition();
    // Two byte positions share one entry: positions 2 and 3 both give k = 1, with w[1] for the
    // pair and b[1] for its second byte.
    const std::size_t k = std::size_t(p / 2);
    auto paramOf = [definition](int code) {
        return code ? ParameterIndexByCode(definition, uint16_t(code)) : -1;
    };
    int index = -1;
    std::string label;
    bool oneByte = true;
    if (p % 2 == 0) {
        index = paramOf(m.w[k].value);
        if (index < 0)
            return;
        // The pair is one word when no second byte is set and the parameter is a word. Position 2
        // is then labelled "Word 2", otherwise "Byte 3".
        const bool word = !m.b[k].Present() && definition->GetParam(index)->IsWord();
        oneByte = !word;
        label = word ? "Word " + std::to_string(k + 1) : "Byte " + std::to_string(p + 1);
    } else {
        if (m.b[k].Present())
            index = paramOf(m.b[k].value);
        if (index < 0) {
            // With a word code in w[k] the second byte gets no line of its own; otherwise the gap
            // is shown, so that a receiver can still count the bytes.
            if (!IsWordCode(m.w[k].value))
                lines.push_back("Byte " + std::to_string(p + 1) + "             - undefined -");
            return;
        }
        label = "Byte " + std::to_string(p + 1);
    }
    const Param<Stdcom>& param = *definition->GetParam(index);
    // A byte can carry several parameters, such as bit fields, so all that share its address get a
    // row under the same label. A word is listed by itself.
    std::vector<int> shown;
    if (param.IsWord())
        shown.push_back(index);
    else
        for (int q = 0; q < definition->ParamCount(); ++q)
            if (const auto* other = definition->GetParam(q);
                other && other->Address() == param.Address())
                shown.push_back(q);
    for (int q : shown) {
        const Param<Stdcom>& out = *definition->GetParam(q);
        ColumnLine line;
        line.Insert(1, label).Insert(9, out.Name()).Insert(30, out.GetUnits());
        // Tested for the row's own parameter: one found through the shared address may be a word
        // even if the parameter sent is not.
        AppendScaling(calibration, line, out, q, out.IsWord() && oneByte, CANColumns, true, tables);
        lines.push_back(line.Text());
    }
}

} // namespace

std::string FormatNumber(double value, bool hex)
{
    char text[64];
    if (hex) {
        // The value passes through a signed 64-bit integer before it is cut to unsigned, so -1
        // prints as 0xffffffff.
        std::snprintf(text, sizeof text, "0x%x", unsigned(int64_t(std::trunc(value))));
        return text;
    }
    // Zero is handled apart because a negative zero would otherwise print as "-0".
    if (std::isfinite(value) && value == std::trunc(value))
        return value == 0 ? "0" : Fixed(value, 0);
    std::string six = Fixed(value, 6);
    // 12.345678 takes nine characters with six decimals and is shortened to 12.34568; 1.234568
    // takes eight and stays.
    return six.size() > 8 ? Fixed(value, 5) : six;
}

ColumnLine& ColumnLine::Insert(int column, const std::string& field)
{
    // A 25-character name put at column 6 ends at column 30, so units meant for column 27 start at
    // 32, after one blank. Columns below 1 count as 1.
    std::size_t at = std::size_t(std::max(column, 1) - 1);
    if (line.size() > at)
        at = line.size() + 1; // the field before ran past this column
    line.resize(at, ' ');
    line += field;
    return *this;
}

std::string ColumnLine::Text() const
{
    const auto end = line.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

std::vector<std::string> SerialListing(const model::CalibrationRef& calibration,
                                       const SerialTelemetry& s)
{
    const auto* definition = calibration.Definition();
    std::vector<std::string> lines;
    // The blank line and the title are there from the start, so a size above 2 further down means
    // that a table was added.
    std::vector<std::string> tables = {"", "Function Tables"};
    lines.push_back(
        "Byte Name                 Units  Scalar    Offset    Min       Max       Signed? Bitmask");
    int b = 1;
    // Neither the count set by the user nor the number of slots may be exceeded, and a zero code
    // ends the stream earlier.
    const int slots = std::min(s.count.value, s.slotCount);
    for (int j = 0; j < slots && s.data[std::size_t(j)].value != 0; ++j) {
        const int code = s.data[std::size_t(j)].value;
        const int index = ParameterIndexByCode(definition, uint16_t(code));
        ColumnLine line;
        line.Insert(1, std::to_string(b));
        if (index < 0) {
            // The ECU still sends a byte for a slot naming no parameter.
            lines.push_back(line.Insert(6, "- undefined -").Text());
            ++b;
            continue;
        }
        const Param<Stdcom>& q = *definition->GetParam(index);
        line.Insert(6, q.Name()).Insert(27, q.GetUnits());
        // b has to advance by the bytes really sent, since it numbers the rows and later gives the
        // stream size. A bit field counts as one byte.
        const bool word = !q.IsBitField() && SendsWord(s, j);
        b += word ? 2 : 1;
        AppendScaling(calibration, line, q, index, q.IsWord() && !word, SerialColumns, false,
                      tables);
        lines.push_back(line.Text());
    }
    if (tables.size() > 2) {
        lines.emplace_back();
        lines.insert(lines.end(), tables.begin(), tables.end());
    }
    lines.emplace_back();
    lines.push_back("Serial Port Settings");
    lines.push_back("Transmission sequence : Header byte, stream data, checksum byte");
    lines.push_back("Header byte : " +
                    (s.header.Present() ? FormatNumber(s.header.value, true) : "0x55"));
    lines.push_back("Baud rate : " +
                    (s.baud.Present() ? ListTextOfValue(calibration, s.baud) : "9600"));
    std::string parity = "Even";
    // The order matters: without the ninth bit the other parity options have no effect, and a
    // parity value of 0 hides the odd setting. Even is what remains.
    if (!s.modeParity.Present() || s.mode9bit.value == 0)
        parity = "None";
    else if (s.modeParity.value == 0)
        parity = "Ignore";
    else if (s.modeOdd.Present() && s.modeOdd.value != 0)
        parity = "Odd";
    lines.push_back("Parity : " + parity);
    lines.push_back("Data size : 8 bits");
    lines.push_back("Stop bits : 1");
    // b is already one past the last data byte, so adding one covers header and checksum: 10 data
    // bytes leave b at 11 and give a size of 12.
    lines.push_back("Stream size : " + std::to_string(b + 1));
    lines.push_back(std::string("Checksum : ") + (s.checksumInv.Present() && s.checksumInv.value
                                                      ? "inverted data sum"
                                                      : "standard data sum"));
    if (s.uartEnable.Present() && s.uartEnable.value == 0)
        lines.push_back("Telemetry disabled");
    if (s.channel.Present())
        lines.push_back("Channel : " + ListTextOfValue(calibration, s.channel));
    return lines;
}

std::vector<std::string> CANListing(const model::CalibrationRef& calibration, const CANTelemetry& c,
                                    bool form16)
{
    std::vector<std::string> lines;
    // Shared by all messages, so the tables appear once after the last message; a parameter sent
    // in two messages adds its table twice.
    std::vector<std::string> tables;
    for (int i = 0; i < c.count; ++i) {
        const auto& m = c.messages[std::size_t(i)];
        if (!m)
            continue;
        // The number is that of the slot, so it keeps counting past empty slots.
        lines.push_back("CAN message " + std::to_string(i + 1) + ":");
        if (m->id != -1)
            lines.push_back("CAN ID: " + IdText(unsigned(m->id), m->Extended(), form16) +
                            (m->Extended() ? " (extended)" : " (standard)"));
        lines.push_back("Byte    Name                 Units  Scalar    Offset    Min       Max     "
                        "  Signed? Bitmask");
        for (int p = 0; p < 8; ++p)
            AddCANPositionLines(calibration, lines, tables, *m, p);
        lines.emplace_back();
    }
    if (!tables.empty()) {
        lines.insert(lines.end(), tables.begin(), tables.end());
        lines.emplace_back();
    }
    if (c.speed.Present())
        lines.push_back("CAN speed : " + ListText(calibration, c.speed, c.speed.value));
    // Rate and enable depend on whether the definition has the option, not on Present() as the
    // speed does.
    if (const Option<Stdcom>* rate = OptionAt(calibration, c.rate.index))
        lines.push_back("Rate: " + FormatNumber(rate->RawToDisplayValue(c.rate.value), false) +
                        " " + rate->GetUnits());
    if (const Option<Stdcom>* enable = OptionAt(calibration, c.enable.index))
        lines.push_back(std::string("Enabled: ") +
                        (enable->RawToDisplayValue(c.enable.value) != 0 ? "Yes" : "No"));
    lines.push_back(form16 ? "All CAN codes are displayed as 16 or 32 bit values"
                           : "All CAN codes are displayed as 11 or 29 bit values");
    return lines;
}

} // namespace qyr::setup
