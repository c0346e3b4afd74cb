/*
 * Turns the telemetry window's serial and CAN settings into a tree of numbered items and values,
 * and reads such a tree back. Saving goes through Writer, which builds a session under item 198
 * and saves it only when the steps before have succeeded; loading goes through Reader, which
 * treats absent values as optional. The serial form lists its parameters in slot order as output
 * items that carry their own scaling, while the CAN form ties each output by references to an
 * input and a scaling item. Both loaders fill a copy of the caller's object and assign it as the
 * last step.
 */
#include "calprog/setup/TelemetryFiles.h"

#include "calprog/setup/ParamCodes.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/SameText.h"
#include "calprog/model/UserScaling.h"
#include "common/core/LittleEndian.h"
#include "platform/os/WholeFile.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace qyr::setup {

namespace {

using qyr::model::DLLInterface;
using qyr::model::Option;
using qyr::model::Param;
using qyr::model::Stdcom;

// Items and values of both files.
constexpr uint16_t SetupType = 198;
// A serial file puts only output items (107) under the setup item, while a CAN file also has
// inputs (100) and scalings (101 or 102) beside them. Points (108) sit inside whatever item
// carries a function table.
constexpr uint16_t InputType = 100;
constexpr uint16_t LinearType = 101;
constexpr uint16_t TableType = 102;
constexpr uint16_t OutputType = 107;
constexpr uint16_t PointType = 108;
constexpr uint16_t NameId = 1002;
constexpr uint16_t UnitsId = 1004;
constexpr uint16_t MinId = 1005;
constexpr uint16_t MaxId = 1006;
constexpr uint16_t SignedId = 1009;
constexpr uint16_t OneByteId = 1010;
constexpr uint16_t ScaleId = 1011;
constexpr uint16_t OffsetId = 1012;
constexpr uint16_t RawPointId = 1025;
constexpr uint16_t PointValueId = 1031;
constexpr uint16_t MaskId = 1048;
constexpr uint16_t ByteMaskId = 1090;
constexpr uint16_t EnableId = 1097;
constexpr uint16_t StandardId = 1124;
constexpr uint16_t ExtendedId = 1144;
constexpr uint16_t RateId = 1150;
constexpr uint16_t SpeedId = 4000;
constexpr uint16_t HeaderId = 6018;
constexpr uint16_t ChecksumId = 6019;
constexpr uint16_t CountId = 6020;
constexpr uint16_t Mode9bitId = 6021;
constexpr uint16_t ModeOddId = 6022;
constexpr uint16_t ModeParityId = 6023;
constexpr uint16_t UartEnableId = 6024;
constexpr uint16_t ChannelId = 6025;
constexpr uint16_t StreamSizeId = 6026;
constexpr uint16_t WordFlagId = 6027;
constexpr uint16_t BaudId = 10011;
// An output in a CAN file has two links: reference 1 leads to its input and reference 65 to its
// scaling item. Loading follows only the first.
constexpr uint16_t SourceRef = 1;
constexpr uint16_t ScalingRef = 65;
// Passed as the index to OpenItem straight after an insert, so that the item just added is the one
// entered.
constexpr int32_t NewestItem = 65535;

// Null when no definition is open. Callers that have not asked Present() first must test the
// result.
const Option<Stdcom>* OptionAt(const model::CalibrationRef& calibration, int index)
{
    const auto* definition = calibration.Definition();
    return definition ? definition->GetOption(index) : nullptr;
}

// The list text of an option's raw value; empty when the value is not listed.
std::string ListText(const model::CalibrationRef& calibration, const TeleOption& option, int raw)
{
    const Option<Stdcom>* item = OptionAt(calibration, option.index);
    const model::OptionList* list = item ? item->GetOptionList() : nullptr;
    const int position = list ? list->IndexOfValue(raw) : -1;
    return position >= 0 ? list->TextAt(position) : std::string();
}

// Spaces at both ends are dropped and the rest must be a number to its last character: " 9600 "
// gives 9600, while "9600 baud", "" and blanks give nothing. A minus sign is accepted, so the
// caller checks the range.
std::optional<long long> WholeNumber(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    long long value = 0;
    const char* end = text.data() + last + 1;
    const auto [ptr, ec] = std::from_chars(text.data() + first, end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// One new file: every call checked, the first failure kept and the rest skipped, so nothing
// is written into the wrong item and no half-built file is saved.
class Writer
{
public:
    explicit Writer(DLLInterface& dll) : dll(dll) {}
    // Bookmarks still listed here were left by a chain that stopped half way. They are released
    // while the session they belong to is still open.
    ~Writer()
    {
        for (int32_t mark : marks)
            dll.RemoveBookMark(mark);
        if (session >= 0)
            dll.CloseSession(session);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool Begin() { return Check(dll.NewSession(&session)) && Open(SetupType); }
    // Adds one item below the current one and enters it, so the values that follow land in it
    // until Leave. Each successful Open needs its own Leave, or the next item is nested too deep.
    bool Open(uint16_t type)
    {
        return Check(dll.InsertItemBlocks(type, 1, session)) &&
               Check(dll.OpenItem(type, NewestItem, session));
    }
    bool Leave() { return Check(dll.CloseItem(session)); }
    bool Bytes(uint16_t id, const void* data) { return Check(dll.InsertValue(id, data, session)); }
    // Only a pointer is handed over, with no length, so the text ends at its first zero byte.
    // SpeedFileText relies on this rule when it chooses a form without zero bytes.
    bool Text(uint16_t id, const std::string& text) { return Bytes(id, text.c_str()); }
    // Only the low eight bits are kept, so 300 would be stored as 44. InsertValue is given no
    // size, so the helper chosen must match the width its id stands for.
    bool U8(uint16_t id, int value)
    {
        const uint8_t byte = uint8_t(value);
        return Bytes(id, &byte);
    }
    bool U16(uint16_t id, uint32_t value)
    {
        uint8_t bytes[2];
        core::StoreU16LE(bytes, uint16_t(value));
        return Bytes(id, bytes);
    }
    bool U32(uint16_t id, uint32_t value)
    {
        uint8_t bytes[4];
        core::StoreU32LE(bytes, value);
        return Bytes(id, bytes);
    }
    bool F64(uint16_t id, double value)
    {
        uint8_t bytes[8];
        core::StoreF64LE(bytes, value);
        return Bytes(id, bytes);
    }
    // A mark is listed as soon as it exists, so the destructor releases it if a later step of the
    // chain fails.
    bool Mark(int32_t& mark)
    {
        if (!Check(dll.AddBookMark(&mark, session)))
            return false;
        marks.push_back(mark);
        return true;
    }
    bool Unmark(int32_t mark)
    {
        // Taken off the list before the release, so the destructor does not release the same mark
        // again.
        std::erase(marks, mark);
        return Check(dll.RemoveBookMark(mark));
    }
    bool Refer(int32_t mark, uint16_t reference)
    {
        return Check(dll.CreateReference(mark, reference, NameId, session));
    }
    bool Save(const std::string& path) { return Check(dll.SaveSession(path, session)); }

    std::string Error() const
    {
        if (!failed)
            return {};
        // Callers read an empty text as success, so a failure without a text from the DLL still
        // needs one of its own.
        return error.empty() ? "The telemetry setup could not be saved" : error;
    }

private:
    // This only records the result and does not block later calls. The skipping after a failure
    // comes from the && chains and the ok flags of the callers, so new calls must be joined to
    // them.
    bool Check(bool ok)
    {
        if (!ok && !failed) {
            failed = true;
            error = dll.LastErrorText();
        }
        return ok;
    }

    DLLInterface::QuietScope quiet;
    DLLInterface& dll;
    int32_t session = -1;
    std::vector<int32_t> marks;
    bool failed = false;
    std::string error;
};

// One file read: values are optional, a missing one is no failure.
class Reader
{
public:
    explicit Reader(DLLInterface& dll) : dll(dll) {}
    ~Reader()
    {
        if (session >= 0)
            dll.CloseSession(session);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool Open(const std::string& path)
    {
        int32_t opened = -1;
        const bool ok = dll.OpenSession(path, &opened);
        // The handle is kept even when the call fails, so the destructor can close a session that
        // was opened all the same. The load also needs item 198 to be there, since Setup must
        // succeed.
        session = opened;
        return ok && session >= 0 && Setup();
    }
    // Back to item 198.
    bool Setup() { return dll.GotoRoot(session) && dll.OpenItem(SetupType, 0, session); }
    bool Child(uint16_t type, int index) { return dll.OpenItem(type, index, session); }
    bool Leave() { return dll.CloseItem(session); }
    // A count that cannot be read is taken as no items.
    int Count(uint16_t type)
    {
        uint16_t count = 0;
        return dll.GetItemCount(type, &count, session) ? count : 0;
    }
    // On success the reader stands in the item referred to, no longer in the one that held the
    // reference. Leave would then not lead back to where the caller was, so use Setup to return.
    bool Follow(uint16_t reference)
    {
        bool found = false;
        return dll.GotoReference(found, reference, session) && found;
    }
    // The stored size must equal the size asked for, which keeps GetValue within the eight-byte
    // buffer and makes a value of another width count as missing. The size passed must therefore
    // be at most 8.
    std::optional<uint64_t> Fixed(uint16_t id, int size)
    {
        int32_t held = 0;
        uint8_t bytes[8] = {};
        if (!dll.GetValSize(id, &held, session) || held != size ||
            !dll.GetValue(id, bytes, session))
            return std::nullopt;
        return core::LoadLE(bytes, size_t(size));
    }
    std::optional<double> F64(uint16_t id)
    {
        const auto bits = Fixed(id, 8);
        return bits ? std::optional<double>(std::bit_cast<double>(*bits)) : std::nullopt;
    }
    std::optional<std::string> Text(uint16_t id)
    {
        std::string text;
        if (!dll.GetText(id, text, session))
            return std::nullopt;
        return text;
    }

private:
    DLLInterface::QuietScope quiet;
    DLLInterface& dll;
    int32_t session = -1;
};

int FindParam(const model::CalibrationRef& calibration, const std::string& name)
{
    const auto* definition = calibration.Definition();
    return definition ? model::ParamIndexByName(*definition, name, true) : -1;
}

// How one parameter goes out: as two bytes (a word), or as one; a 16-bit parameter sent as one
// byte sends its high byte.
struct Width
{
    bool word = false;
    bool highByte = false;
};
// An 8-bit parameter gets neither flag, a 16-bit one sent whole gets word, and a 16-bit one sent
// as a byte gets highByte. The two flags are never set together.
Width WidthOf(const Param<Stdcom>& q, bool word)
{
    return {word, q.IsWord() && !word};
}

// One step of a high byte is worth 256 raw steps. With a scale of 0.01 and a multiplier of 1, raw
// 4660 (0x1234) is sent as 18, and 18 x 2.56 gives 46.08, close to the full 46.60.
double ScaleOf(const Param<Stdcom>& q, const GainOffset& go, Width width)
{
    return double(q.Scale()) * go.multiplier * (width.highByte ? 256.0 : 1.0);
}

bool WritePoints(Writer& w, const model::FuncTable& table, const GainOffset& go, Width width,
                 bool oneByteAfterFirst)
{
    for (uint16_t i = 0; i < table.Count(); ++i) {
        // The raw points must be in the units that are sent, so a high byte divides them by 256:
        // raw 512 becomes 2. The value goes through the user gain instead: 10 with multiplier 2
        // and offset 1 is written as 21.
        const int32_t raw = table.RawAt(i) / (width.highByte ? 256 : 1);
        if (!w.Open(PointType) || !w.U16(RawPointId, uint32_t(raw)) ||
            !w.F64(PointValueId, double(table.ValueAt(i)) * go.multiplier + go.offset) ||
            !w.Leave())
            return false;
        // Written after the first point has been left, so it belongs to the table item and not to
        // a point. The serial writer passes false and adds this value itself.
        if (i == 0 && oneByteAfterFirst && !w.U8(OneByteId, width.word ? 0 : 1))
            return false;
    }
    return true;
}

// The scaling values of a serial item 107, after its name, units and word flag.
bool WriteSerialScaling(const model::CalibrationRef& calibration, Writer& w, const Param<Stdcom>& q,
                        int index, Width width)
{
    // A bit field is described by its mask and its own scale and is always one byte here. It
    // returns before the user gain is looked up, so none is applied, and no offset or sign is
    // written.
    if (q.IsBitField())
        return w.F64(ScaleId, double(q.Scale())) && w.U16(MaskId, uint32_t(q.Mask())) &&
               w.F64(MaxId, q.Max()) && w.F64(MinId, q.Min()) && w.U8(OneByteId, 1);
    const GainOffset go = ParameterGainOffset(calibration, index);
    if (const model::FuncTable* table = q.GetFuncTable()) {
        return WritePoints(w, *table, go, width, false) && w.F64(MinId, q.Min()) &&
               w.F64(MaxId, q.Max()) && w.U8(SignedId, q.IsSigned()) &&
               w.U8(OneByteId, width.word ? 0 : 1);
    }
    // Scale and offset fold two linear steps into one. Scale 0.5 and offset -40 with multiplier 2
    // and user offset 10 become scale 1 and offset -70: raw 100 gives 10, then 30, and directly
    // 100 - 70 = 30.
    return w.F64(ScaleId, ScaleOf(q, go, width)) &&
           w.F64(OffsetId, double(q.Offset()) * go.multiplier + go.offset) &&
           w.F64(MinId, q.Min()) && w.F64(MaxId, q.Max()) && w.U8(SignedId, q.IsSigned()) &&
           w.U8(OneByteId, width.word ? 0 : 1);
}

// A CAN scaling item ("_FT" or "_SC"), left bookmarked in mark.
bool WriteCANScaling(const model::CalibrationRef& calibration, Writer& w, const Param<Stdcom>& q,
                     int index, Width width, int32_t& mark)
{
    const GainOffset go = ParameterGainOffset(calibration, index);
    // A bit field takes the linear form even when it has a function table, because only that form
    // carries the mask. In both forms the mark is set before Leave, while the item to be referred
    // to is still the current one.
    if (const model::FuncTable* table = q.GetFuncTable(); table && !q.IsBitField()) {
        return w.Open(TableType) && w.Text(NameId, q.Name() + "_FT") && w.F64(MinId, q.Min()) &&
               w.F64(MaxId, q.Max()) && WritePoints(w, *table, go, width, true) && w.Mark(mark) &&
               w.Leave();
    }
    return w.Open(LinearType) && w.Text(NameId, q.Name() + "_SC") && w.F64(MinId, q.Min()) &&
           w.F64(MaxId, q.Max()) && w.U8(SignedId, q.IsSigned()) &&
           (!q.IsBitField() || w.U16(MaskId, uint32_t(q.Mask()))) &&
           w.F64(ScaleId, ScaleOf(q, go, width)) &&
           w.F64(OffsetId, double(q.Offset()) * go.multiplier + go.offset) &&
           w.U8(OneByteId, width.word ? 0 : 1) && w.Mark(mark) && w.Leave();
}

std::string Name(const char* format, int a, int b)
{
    char text[32];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// One byte position of message i: its input, and a scaling item and output for the parameter,
// or for every parameter at an 8-bit parameter's address (bit fields sharing one byte).
bool WriteCANPosition(const model::CalibrationRef& calibration, Writer& w, const CANTeleMsg& m,
                      int i, int p)
{
    const auto* definition = calibration.Definition();
    // The eight positions form four pairs: an even p reads w[k] and an odd one b[k]. Position 5
    // gives k = 2 and reads b[2].
    const std::size_t k = std::size_t(p / 2);
    const bool odd = p % 2 != 0;
    if (odd && !m.b[k].Present())
        return true;
    const int code = odd ? m.b[k].value : m.w[k].value;
    const int index = code ? ParameterIndexByCode(definition, uint16_t(code)) : -1;
    // A code of 0 or one without a parameter leaves this position out of the file. That is no
    // failure, so the remaining positions are still written.
    if (index < 0)
        return true;
    const Param<Stdcom>& param = *definition->GetParam(index);
    // A word fills both bytes of its pair, so it is sent whole only from the even position and
    // only when b[k] is not present. Otherwise a 16-bit parameter sends its high byte here.
    const bool word = !odd && param.IsWord() && !m.b[k].Present();
    // Words count pairs and bytes count positions, both from 1: in message 3, p = 2 is "CAN3
    // Word2" or "CAN3 Byte3". MessageOfInput takes the message index from the fourth character, so
    // the prefix must stay three characters long.
    const std::string name =
        word ? Name("CAN%d Word%d", i, int(k) + 1) : Name("CAN%d Byte%d", i, p + 1);
    const uint32_t id = uint32_t(m.id);
    int32_t input = -1;
    // Identifiers are stored against the top of their field: standard 0x123 shifted by 5 is 0x2460
    // in 16 bits, and an extended one is shifted by 3 in 32 bits. An id of -1 goes out unshifted
    // with all bits set. The byte mask has a bit for each byte used: a word at p = 2 gives 12, a
    // byte at p = 5 gives 32.
    if (!w.Open(InputType) || !w.Text(NameId, name) ||
        !(m.Extended() ? w.U32(ExtendedId, m.id == -1 ? id : id << 3)
                       : w.U16(StandardId, m.id == -1 ? id : id << 5)) ||
        !w.U8(ByteMaskId, (word ? 3 : 1) << p) || !w.Mark(input) || !w.Leave())
        return false;
    std::vector<int> outputs;
    if (param.IsWord())
        outputs.push_back(index);
    else
        for (int q = 0; q < definition->ParamCount(); ++q)
            if (const auto* other = definition->GetParam(q);
                other && other->Address() == param.Address())
                outputs.push_back(q);
    // The outputs share one input, so its mark is held until the loop ends. Each scaling item
    // serves a single output, and its mark is released as soon as the reference is made.
    for (int q : outputs) {
        const Param<Stdcom>& out = *definition->GetParam(q);
        int32_t scaling = -1;
        if (!WriteCANScaling(calibration, w, out, q, WidthOf(out, word), scaling) ||
            !w.Open(OutputType) || !w.Text(NameId, out.Name()) || !w.Refer(input, SourceRef) ||
            !w.Refer(scaling, ScalingRef) || !w.Unmark(scaling) || !w.Leave())
            return false;
    }
    return w.Unmark(input);
}

} // namespace

// Without a definition the result is the neutral pair 1 and 0, which leaves a scaling unchanged.
GainOffset ParameterGainOffset(const model::CalibrationRef& calibration, int param)
{
    const auto* definition = calibration.Definition();
    if (!definition)
        return {};
    const model::UserScaling scaling =
        model::PcUserScaling(*definition, calibration.Image(), param);
    return {scaling.multiplier, scaling.offset};
}

uint32_t SpeedBits(const std::string& text)
{
    // "500 kHz" splits into "500" and " kHz" and becomes 500000. A text that does not start with a
    // digit or point, or a number such as "1.2.3" that does not parse to its end, counts as 0.
    const std::size_t end = text.find_first_not_of("0123456789.");
    const std::string number = text.substr(0, end);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || ptr != number.data() + number.size())
        value = 0;
    std::string unit = end == std::string::npos ? std::string() : text.substr(end);
    unit.erase(0, unit.find_first_not_of(' '));
    unit.erase(unit.find_last_not_of(' ') + 1);
    if (model::SameText(unit, "MHZ"))
        value *= 1000000;
    else if (model::SameText(unit, "KHZ"))
        value *= 1000;
    // Capped before the cast, because converting a double beyond the range of uint32_t is
    // undefined.
    return value >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(value);
}

// 500000 is 0x07A120 and becomes the bytes 20 A1 07. 65536 has a zero low byte, so no bytes are
// collected and "65536" is written. 12337 is 0x3031, whose bytes would read as "10", so it is
// written as "12337".
std::string SpeedFileText(uint32_t bits)
{
    std::string bytes;
    for (uint32_t rest = bits; rest & 0xFF; rest >>= 8)
        bytes.push_back(char(rest & 0xFF));
    // The byte form stops at a zero byte: a speed with one below its top byte, or bytes that
    // read as decimal digits, is written as its digits instead.
    const bool holds = (bits >> (8 * bytes.size())) == 0;
    const bool digits =
        !bytes.empty() && bytes.find_first_not_of("0123456789") == std::string::npos;
    return holds && !digits ? bytes : std::to_string(bits);
}

uint32_t SpeedFromFileText(const std::string& text)
{
    // Digits are tested first, which works because SpeedFileText never writes a byte form made
    // only of digits. A number too large for 32 bits gives 0, and LoadCANSetup matches 0 to no
    // speed.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        uint32_t value = 0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        return ec == std::errc() ? value : 0;
    }
    uint32_t value = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(text.size(), 4); ++i)
        value |= uint32_t(uint8_t(text[i])) << (8 * i);
    return value;
}

bool SendsWord(const SerialTelemetry& s, int slot)
{
    const std::size_t j = std::size_t(slot);
    return IsWordCode(s.data[j].value) && s.hasWordFlags && s.words[j].Present() &&
           s.words[j].value != 0;
}

std::string SaveSerialSetup(const model::CalibrationRef& calibration, DLLInterface& dll,
                            const SerialTelemetry& s, const std::string& path)
{
    const auto* definition = calibration.Definition();
    if (!definition)
        return "No ECU definition is open";
    long long baud = 0;
    if (s.baud.Present()) {
        const Option<Stdcom>* option = OptionAt(calibration, s.baud.index);
        // The setting holds the displayed value, so it is turned into the raw one before its list
        // text is looked up. The text must then fit an unsigned 32-bit value. This check comes
        // before the Writer exists, so a refusal starts no session.
        const std::string text =
            ListText(calibration, s.baud, option->ValueToRaw(float(s.baud.value)));
        const auto number = WholeNumber(text);
        if (!number || *number < 0 || *number > 0xFFFFFFFFll)
            return "The baud rate \"" + text +
                   "\" is not a whole number, so the serial telemetry setup was not saved.";
        baud = *number;
    }
    // The slots sent: up to the count, stopping at the first empty one.
    const int slots = std::min(s.count.value, s.slotCount);
    int used = 0;
    int size = 2;
    while (used < slots && s.data[std::size_t(used)].value != 0) {
        size += SendsWord(s, used) ? 2 : 1;
        ++used;
    }

    Writer w(dll);
    bool ok = w.Begin();
    // An option that is not present leaves no value in the file, and ok is shared by reference, so
    // nothing more is put after a failure.
    auto put = [&](const TeleOption& option, uint16_t id) {
        if (ok && option.Present())
            ok = w.U8(id, option.value);
    };
    put(s.header, HeaderId);
    put(s.checksumInv, ChecksumId);
    if (ok && s.baud.Present())
        ok = w.U32(BaudId, uint32_t(baud));
    // The count is stored as the window holds it, not cut to the slots in use.
    ok = ok && w.U8(CountId, s.count.value);
    put(s.mode9bit, Mode9bitId);
    put(s.modeOdd, ModeOddId);
    put(s.modeParity, ModeParityId);
    put(s.uartEnable, UartEnableId);
    put(s.channel, ChannelId);
    ok = ok && w.U8(StreamSizeId, size);
    for (int j = 0; ok && j < used; ++j) {
        const int index = ParameterIndexByCode(definition, uint16_t(s.data[std::size_t(j)].value));
        if (index < 0)
            continue; // no parameter to describe; the stream size still counts its byte
        const Param<Stdcom>& q = *definition->GetParam(index);
        const bool word = SendsWord(s, j);
        ok = w.Open(OutputType) && w.Text(NameId, q.Name()) && w.Text(UnitsId, q.GetUnits()) &&
             (!word || w.U8(WordFlagId, 1)) &&
             WriteSerialScaling(calibration, w, q, index, WidthOf(q, word)) && w.Leave();
    }
    ok = ok && w.Save(path);
    return w.Error();
}

std::string SaveCANSetup(const model::CalibrationRef& calibration, DLLInterface& dll,
                         const CANTelemetry& c, const std::string& path)
{
    if (!calibration.Definition())
        return "No ECU definition is open";
    Writer w(dll);
    bool ok = w.Begin();
    // The speed goes from its list text to bit/s and then to the file's text form, so the file
    // does not depend on this ECU's raw list values.
    if (ok && c.speed.Present())
        ok = w.Text(SpeedId,
                    SpeedFileText(SpeedBits(ListText(calibration, c.speed, c.speed.value))));
    // Rate and enable are stored as displayed values, not raw ones. The enable value is cut to a
    // whole number to fit its byte.
    if (const Option<Stdcom>* rate = OptionAt(calibration, c.rate.index); ok && rate)
        ok = w.F64(RateId, double(rate->RawToDisplayValue(c.rate.value)));
    if (const Option<Stdcom>* enable = OptionAt(calibration, c.enable.index); ok && enable)
        ok = w.U8(EnableId, int(std::trunc(enable->RawToDisplayValue(c.enable.value))));
    for (int i = 0; ok && i < c.count; ++i) {
        const auto& message = c.messages[std::size_t(i)];
        // Entries without a message are passed over, but i still counts them, so the index in an
        // input's name matches the entry it came from.
        for (int p = 0; ok && message && p < 8; ++p)
            ok = WriteCANPosition(calibration, w, *message, i, p);
    }
    ok = ok && w.Save(path);
    return w.Error();
}

namespace {

// A folder or a file that cannot be read is named with the system's reason, not taken for a
// setup of the wrong kind. False when it is one.
bool ReadableSetup(const std::string& path, LoadOutcome& outcome)
{
    outcome.error = os::UnreadableFile(path);
    return outcome.error.empty();
}

} // namespace

LoadOutcome LoadSerialSetup(const model::CalibrationRef& calibration, DLLInterface& dll,
                            SerialTelemetry& s, const std::string& path)
{
    LoadOutcome outcome;
    if (!ReadableSetup(path, outcome))
        return outcome;
    Reader r(dll);
    if (!calibration.Definition() || !r.Open(path)) {
        outcome.error = os::TextFileAndReason(SerialSetupInvalid, path);
        return outcome;
    }
    SerialTelemetry t = s;
    // A value missing from the file leaves the current setting in place, and an option this ECU
    // lacks is not touched.
    auto byte = [&](TeleOption& option, uint16_t id) {
        if (!option.Present())
            return;
        if (const auto value = r.Fixed(id, 1))
            option.value = int(*value);
    };
    byte(t.header, HeaderId);
    byte(t.checksumInv, ChecksumId);
    // The rate is matched by the number in the list text, and a text that is no whole number
    // matches nothing. The first match is turned back into the displayed value, the reverse of the
    // step in SaveSerialSetup.
    if (const auto baud = t.baud.Present() ? r.Fixed(BaudId, 4) : std::nullopt) {
        const Option<Stdcom>* option = OptionAt(calibration, t.baud.index);
        const model::OptionList* list = option->GetOptionList();
        int position = -1;
        for (int i = 0; i < list->Count() && position < 0; ++i)
            if (WholeNumber(list->TextAt(i)) == static_cast<long long>(*baud))
                position = i;
        if (position >= 0)
            t.baud.value = int(std::trunc(option->RawToDisplayValue(list->ValueAt(position))));
        else
            outcome.notices.push_back("The file's baud rate " + std::to_string(*baud) +
                                      " is not available for this ECU.");
    }
    byte(t.count, CountId);
    byte(t.mode9bit, Mode9bitId);
    byte(t.modeOdd, ModeOddId);
    byte(t.modeParity, ModeParityId);
    byte(t.uartEnable, UartEnableId);
    byte(t.channel, ChannelId);
    // Bounded by the items in the file, the fixed slot limit and the slots of this ECU, so a
    // longer list is cut off.
    const int items = std::min({r.Count(OutputType), SerialTelemetry::MaxSlots, t.slotCount});
    for (int j = 0; j < t.slotCount; ++j) {
        int code = 0;
        bool word = false;
        // Slots beyond the file's items get code 0, which SaveSerialSetup takes as the end of the
        // list. A name this ECU does not know also gives 0.
        if (j < items) {
            if (!r.Child(OutputType, j)) {
                outcome.error = os::TextFileAndReason(SerialSetupInvalid, path);
                outcome.notices.clear();
                return outcome;
            }
            const int index = FindParam(calibration, r.Text(NameId).value_or(std::string()));
            code = index >= 0 ? CommCode(*calibration.Definition()->GetParam(index)) : 0;
            word = r.Fixed(WordFlagId, 1).value_or(0) != 0;
            // Back to item 198, because the next Child counts output items from there.
            r.Leave();
        }
        t.data[std::size_t(j)].value = code;
        if (t.words[std::size_t(j)].Present())
            t.words[std::size_t(j)].value = word ? 1 : 0;
    }
    // The only write to the caller's object, reached after the last item has been read.
    s = t;
    outcome.applied = true;
    return outcome;
}

namespace {

// The slot a byte mask names: W1..W4 as 0..3, B2..B8 as 4..7; -1 for any other mask.
int SlotOfMask(int mask)
{
    // A word mask and the mask of its lower bit alone name the same slot, since a 16-bit parameter
    // may be sent whole or as one byte: 12 and 4 both give slot 1. The odd positions have
    // single-bit masks, so 32 gives slot 6, which the loader stores in b[2].
    switch (mask) {
    case 1:
    case 3:
        return 0;
    case 4:
    case 12:
        return 1;
    case 16:
    case 48:
        return 2;
    case 64:
    case 192:
        return 3;
    case 2:
        return 4;
    case 8:
        return 5;
    case 32:
        return 6;
    case 128:
        return 7;
    default:
        return -1;
    }
}

// The message index in an input's name ("CAN3 Byte2"); -1 when its 4th character is no digit.
int MessageOfInput(const std::string& name)
{
    // Only one character is read, so the index lies between 0 and 9, and the caller still compares
    // it with its message count.
    return name.size() >= 4 && name[3] >= '0' && name[3] <= '9' ? name[3] - '0' : -1;
}

} // namespace

LoadOutcome LoadCANSetup(const model::CalibrationRef& calibration, DLLInterface& dll,
                         CANTelemetry& c, const std::string& path)
{
    LoadOutcome outcome;
    if (!ReadableSetup(path, outcome))
        return outcome;
    const auto* definition = calibration.Definition();
    Reader r(dll);
    // The outcome is cleared first, so notices gathered before the failure are not shown next to
    // the error.
    auto invalid = [&outcome, &path] {
        outcome = {};
        outcome.error = os::TextFileAndReason(CANSetupInvalid, path);
        return outcome;
    };
    if (!definition || !r.Open(path))
        return invalid();
    // Read into a copy, so a file that fails half way changes nothing.
    CANTelemetry t = c;
    // The file names only the positions that carry a parameter, so whatever it leaves out must
    // read as empty instead of keeping the old setting. The speed is not reset and stays as it was
    // when the file has none that fits.
    t.rate.value = 0;
    t.enable.value = 0;
    for (int i = 0; i < t.count; ++i)
        if (auto& m = t.messages[std::size_t(i)]) {
            for (std::size_t k = 0; k < 4; ++k) {
                m->w[k].value = 0;
                m->b[k].value = 0;
            }
            m->ext.value = 0;
            m->rate.value = 0;
            m->id = 0;
        }
    if (const auto text = t.speed.Present() ? r.Text(SpeedId) : std::nullopt) {
        const uint32_t bits = SpeedFromFileText(*text);
        const model::OptionList* list = OptionAt(calibration, t.speed.index)->GetOptionList();
        // The texts in the order the window lists them.
        std::vector<int> order(std::size_t(list->Count()));
        for (int i = 0; i < list->Count(); ++i)
            order[std::size_t(i)] = i;
        // The order decides between texts of equal speed: "1 MHz" and "1000 kHz" both give
        // 1000000, and "1 MHz" wins because a space sorts before a digit.
        std::stable_sort(order.begin(), order.end(),
                         [list](int a, int b) { return list->TextAt(a) < list->TextAt(b); });
        int position = -1;
        // A speed of 0 is never matched, since a list text without a leading number also comes out
        // as 0.
        for (int i : order)
            if (position < 0 && bits != 0 && SpeedBits(list->TextAt(i)) == bits)
                position = i;
        if (position >= 0)
            t.speed.value = list->ValueAt(position);
        else
            outcome.notices.push_back("The file's CAN speed " + std::to_string(bits) +
                                      " is not available for this ECU.");
    }
    if (const Option<Stdcom>* rate = OptionAt(calibration, t.rate.index))
        if (const auto value = r.F64(RateId))
            t.rate.value = rate->ValueToRaw(float(*value));
    if (t.enable.Present())
        if (const auto value = r.Fixed(EnableId, 1))
            t.enable.value = int(*value);

    // The first pass takes only the identifiers from the inputs. Which parameter belongs in which
    // slot is known from the outputs, read in the second pass.
    const int inputs = r.Count(InputType);
    for (int j = 0; j < inputs; ++j) {
        if (!r.Child(InputType, j))
            return invalid();
        const int i = MessageOfInput(r.Text(NameId).value_or(std::string()));
        auto* m = i >= 0 && i < t.count ? &t.messages[std::size_t(i)] : nullptr;
        if (m && *m) {
            // The shifts undo those made on saving: 0x2460 gives 0x123 again. Which of the two
            // values is present tells the kind of identifier, and 255 marks an extended one.
            if (const auto standard = r.Fixed(StandardId, 2)) {
                (*m)->id = int(uint16_t(*standard) >> 5);
                (*m)->ext.value = 0;
            } else if (const auto extended = r.Fixed(ExtendedId, 4)) {
                (*m)->id = int(uint32_t(*extended) >> 3);
                (*m)->ext.value = 255;
            }
        }
        if (!r.Leave())
            return invalid();
    }
    const int outputs = r.Count(OutputType);
    for (int j = 0; j < outputs; ++j) {
        if (!r.Child(OutputType, j))
            return invalid();
        // The parameter's name has to be read before Follow, because afterwards the same NameId
        // gives the name of the input.
        const int index = FindParam(calibration, r.Text(NameId).value_or(std::string()));
        if (index >= 0 && r.Follow(SourceRef)) {
            const int i = MessageOfInput(r.Text(NameId).value_or(std::string()));
            // A missing mask is read as 0, which names no slot, so the output is ignored.
            const int slot = SlotOfMask(int(r.Fixed(ByteMaskId, 1).value_or(0)));
            auto* m = i >= 0 && i < t.count ? &t.messages[std::size_t(i)] : nullptr;
            if (m && *m && slot >= 0) {
                TeleOption& option =
                    slot < 4 ? (*m)->w[std::size_t(slot)] : (*m)->b[std::size_t(slot - 4)];
                // Outputs that share an input name the same slot, so the last one whose parameter
                // is found sets it.
                if (option.Present())
                    option.value = CommCode(*definition->GetParam(index));
            }
        }
        // The reader may stand in an input or still in the output here. Going back through the
        // root works from either place, where a single Leave would not.
        if (!r.Setup())
            return invalid();
    }
    c = t;
    outcome.applied = true;
    return outcome;
}

} // namespace qyr::setup
