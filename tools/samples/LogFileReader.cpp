/*
 * Turns a structured log file into plain vectors of sources, scalings, channels and stamps.
 * ReadLogFile drives a Reader, whose calls all act on one cursor in the library session: opening
 * an item moves it down, closing moves it back, and following a reference moves it elsewhere.
 * Sources are read first, then given their rates and data by name, because the channels need both
 * to split and convert samples. ConvertLogSample does the arithmetic and can be used without a
 * file.
 */
#include "tools/samples/LogFileReader.h"

#include "calprog/model/DLLInterface.h"

#include <algorithm>
#include <bit>
#include <map>
#include <tuple>

using qyr::model::DLLErr;
using qyr::model::DLLInterface;

namespace qyr::samples {

namespace {

// The layout's numbers, as the file format gives them; kept apart from the writer's on purpose,
// so that a wrong number in the writer cannot hide in its own read-back.
constexpr uint16_t RootType = 3;
constexpr uint16_t SourceType = 100;
constexpr uint16_t LinearType = 101;
constexpr uint16_t TableType = 102;
constexpr uint16_t ChannelType = 107;
constexpr uint16_t PointType = 108;
constexpr uint16_t ReferenceType = 112;
constexpr uint16_t BitMaskType = 126;
constexpr uint16_t RateType = 133;
constexpr uint16_t DataType = 135;
constexpr uint16_t StampType = 137;
constexpr uint16_t NotesType = 138;

constexpr uint16_t NameId = 1002;
constexpr uint16_t MinId = 1005;
constexpr uint16_t MaxId = 1006;
constexpr uint16_t SignedId = 1009;
constexpr uint16_t WidthId = 1010;
constexpr uint16_t GainId = 1011;
constexpr uint16_t OffsetId = 1012;
constexpr uint16_t AddressId = 1015;
constexpr uint16_t TimeId = 1018;
constexpr uint16_t TargetTypeId = 1024;
constexpr uint16_t BreakpointId = 1025;
constexpr uint16_t PointValueId = 1031;
constexpr uint16_t MaskId = 1048;
constexpr uint16_t RateId = 1050;
constexpr uint16_t ReferenceNumberId = 1052;
constexpr uint16_t BlobId = 1063;
constexpr uint16_t NotesTextId = 1135;

// Numbers of the references a channel carries: ReadLogFile follows the first to the source and the
// second to the scaling.
constexpr uint16_t SourceRef = 1;
constexpr uint16_t ScalingRef = 65;

// Thin access to the item under the session's cursor. It holds the library by reference and does
// not close the session, so the library object must outlive it and ReadLogFile must close the
// session itself.
class Reader
{
public:
    Reader(DLLInterface& dll, int32_t session) : dll(dll), session(session) {}

    bool Has(uint16_t id)
    {
        int32_t size = 0;
        return dll.GetValSize(id, &size, session);
    }
    // A little-endian number of size bytes; fallback without the value.
    uint64_t Number(uint16_t id, int size, uint64_t fallback = 0)
    {
        // The buffer limits size to 8.
        uint8_t bytes[8] = {};
        if (!dll.GetValue(id, bytes, session))
            return fallback;
        uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= uint64_t(bytes[i]) << (8 * i);
        return value;
    }
    // The file holds the eight bytes of an IEEE double, so they are gathered as an integer and
    // reinterpreted, not converted.
    double Real(uint16_t id, double fallback)
    {
        return Has(id) ? std::bit_cast<double>(Number(id, 8)) : fallback;
    }
    // Gives -1 for an absent value, which keeps it apart from a stored 0.
    int Flag(uint16_t id) { return Has(id) ? int(Number(id, 1)) : -1; }
    std::string Text(uint16_t id)
    {
        std::string text;
        dll.GetText(id, text, session);
        return text;
    }
    std::vector<uint8_t> Blob()
    {
        int32_t size = 0;
        if (!dll.GetValSize(BlobId, &size, session) || size <= 0)
            return {};
        std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
        if (!dll.GetValue(BlobId, bytes.data(), session))
            return {};
        return bytes;
    }
    // A failed count reads as 0, so the loops built on it simply do not run.
    uint16_t Count(uint16_t type)
    {
        uint16_t count = 0;
        if (!dll.GetItemCount(type, &count, session))
            return 0;
        return count;
    }
    // A successful Open needs a Close before the next sibling can be opened; after a failed one
    // the callers skip the Close.
    bool Open(uint16_t type, int index) { return dll.OpenItem(type, index, session); }
    void Close() { dll.CloseItem(session); }
    // Leaves the cursor on the run item inside the file's root, where sources, scalings, channels
    // and stamps are found. It works from any position, which makes it the way back after Follow.
    bool ToRoot() { return dll.GotoRoot(session) && Open(RootType, 0); }

    // The scaling item at the cursor.
    LogFileScaling Scaling(uint16_t type)
    {
        LogFileScaling s;
        s.type = type;
        s.name = Text(NameId);
        s.gain = Real(GainId, 1.0);
        s.offset = Real(OffsetId, 0.0);
        // Without a stored mask, the low eight bits are kept.
        s.mask = static_cast<uint16_t>(Number(MaskId, 2, 0xFF));
        s.min = Real(MinId, 0.0);
        s.max = Real(MaxId, 0.0);
        s.isSigned = Flag(SignedId);
        s.oneByte = Flag(WidthId);
        // Points keep their file order; TableValue searches them in that order and needs rising
        // breakpoints.
        const uint16_t points = Count(PointType);
        for (uint16_t i = 0; i < points; ++i) {
            if (!Open(PointType, i))
                continue;
            s.points.push_back(
                {static_cast<uint16_t>(Number(BreakpointId, 2)), Real(PointValueId, 0.0)});
            Close();
        }
        return s;
    }

    // The type and name of the item that the current item's reference number leads to; the
    // cursor is left there. Type 0 when there is no such reference or no target.
    std::pair<uint16_t, std::string> Follow(uint16_t number)
    {
        uint16_t targetType = 0;
        const uint16_t refs = Count(ReferenceType);
        for (uint16_t i = 0; i < refs; ++i) {
            if (!Open(ReferenceType, i))
                continue;
            // The target's type is stored in the reference item, so it is picked up here, before
            // the jump that leaves this item.
            if (Number(ReferenceNumberId, 2) == number)
                targetType = static_cast<uint16_t>(Number(TargetTypeId, 2));
            Close();
        }
        bool found = false;
        // The jump is tried only when a type was found; from here on a success leaves the cursor
        // on the target, so Text reads the target's name.
        if (targetType == 0 || !dll.GotoReference(found, number, session) || !found)
            return {0, {}};
        return {targetType, Text(NameId)};
    }

private:
    DLLInterface& dll;
    int32_t session;
};

// Flipping the sign bit and subtracting it maps the upper half of the range to negative numbers:
// for 8 bits, 254 becomes 126 and then -2, while 5 becomes 133 and then 5 again. The value must
// have no bits set above the given width.
int SignExtend(int value, int bits)
{
    const int sign = 1 << (bits - 1);
    return (value ^ sign) - sign;
}

// Interpolates linearly between neighbouring points and holds the end values outside the table.
// With points 10 -> 0.0 and 20 -> 5.0, raw 15 gives 2.5, raw 3 gives 0.0 and raw 40 gives 5.0.
double TableValue(const LogFileScaling& s, int raw)
{
    if (s.points.empty())
        return 0.0;
    // Breakpoints are stored unsigned. For a signed table they must be read as signed too, since
    // the caller has already sign-extended raw: 0xFFF0 then counts as -16, not 65520.
    auto breakpoint = [&](std::size_t i) {
        return s.isSigned == 1 ? double(int16_t(s.points[i].first)) : double(s.points[i].first);
    };
    if (raw <= breakpoint(0))
        return s.points.front().second;
    for (std::size_t i = 1; i < s.points.size(); ++i) {
        const double b0 = breakpoint(i - 1), b1 = breakpoint(i);
        // Raw lies above this segment, so the first segment whose upper end reaches it is the one
        // used.
        if (raw > b1)
            continue;
        const double v0 = s.points[i - 1].second, v1 = s.points[i].second;
        if (b1 == b0)
            return v1;
        return v0 + (raw - b0) / (b1 - b0) * (v1 - v0);
    }
    return s.points.back().second;
}

} // namespace

// Nth counts from 0 among channels of the same name, and goes down only on a name match. The
// pointer leads into the channels vector and holds until that vector changes; Source and Scaling
// return pointers of the same kind, to the first match.
const LogFileChannel* LogFileContents::Channel(const std::string& name, int nth) const
{
    for (const auto& c : channels) {
        if (c.name == name && nth-- == 0)
            return &c;
    }
    return nullptr;
}

const LogFileSource* LogFileContents::Source(const std::string& name) const
{
    auto it = std::find_if(sources.begin(), sources.end(),
                           [&](const LogFileSource& s) { return s.name == name; });
    return it == sources.end() ? nullptr : &*it;
}

const LogFileScaling* LogFileContents::Scaling(const std::string& name) const
{
    auto it = std::find_if(scalings.begin(), scalings.end(),
                           [&](const LogFileScaling& s) { return s.name == name; });
    return it == scalings.end() ? nullptr : &*it;
}

// Expects raw already sign-extended where the scaling is signed. A bit mask is applied before gain
// and offset: raw 0x35 with mask 0x0F, gain 2 and offset 1 gives 5 * 2 + 1 = 11. An unknown type,
// including the 0 of a channel without scaling, gives 0.
double ConvertLogSample(const LogFileScaling& s, int raw)
{
    switch (s.type) {
    case LinearType:
        return raw * s.gain + s.offset;
    case TableType:
        return TableValue(s, raw);
    case BitMaskType:
        return (raw & s.mask) * s.gain + s.offset;
    default:
        return 0.0;
    }
}

// Reports failure through ok and error instead of throwing DLLErr. Single items that cannot be
// opened are skipped, so ok means that the reading ran to its end, not that each item was found.
LogFileContents ReadLogFile(const std::string& fileName)
{
    LogFileContents file;
    try {
        DLLInterface dll;
        int32_t session = -1;
        if (!dll.OpenSession(fileName, &session)) {
            file.error = "cannot open " + fileName;
            return file;
        }
        Reader r(dll, session);
        if (!r.ToRoot()) {
            dll.CloseSession(session);
            file.error = "no root item 3";
            return file;
        }
        if (r.Has(TimeId))
            file.runTime = static_cast<int64_t>(r.Number(TimeId, 4));

        for (uint16_t i = 0, n = r.Count(SourceType); i < n; ++i) {
            if (!r.Open(SourceType, i))
                continue;
            LogFileSource s;
            s.name = r.Text(NameId);
            const uint64_t address = r.Number(AddressId, 2);
            s.lowByte = static_cast<uint8_t>(address);
            s.flagByte = static_cast<uint8_t>(address >> 8);
            file.sources.push_back(std::move(s));
            r.Close();
        }
        // Rate and data items belong to the source of the same name.
        for (uint16_t i = 0, n = r.Count(RateType); i < n; ++i) {
            if (!r.Open(RateType, i))
                continue;
            const std::string name = r.Text(NameId);
            for (auto& s : file.sources) {
                // Only a source still without a rate takes one, so with two sources of the same
                // name the second rate item goes to the second source. The data loop below pairs
                // its items in the same way.
                if (s.name == name && s.rate < 0) {
                    s.rate = r.Flag(RateId);
                    s.oneByte = r.Flag(WidthId);
                    break;
                }
            }
            r.Close();
        }
        for (uint16_t i = 0, n = r.Count(DataType); i < n; ++i) {
            if (!r.Open(DataType, i))
                continue;
            const std::string name = r.Text(NameId);
            for (auto& s : file.sources) {
                if (s.name == name && s.bytes.empty()) {
                    s.bytes = r.Blob();
                    break;
                }
            }
            r.Close();
        }
        for (uint16_t type : {LinearType, TableType, BitMaskType}) {
            for (uint16_t i = 0, n = r.Count(type); i < n; ++i) {
                if (!r.Open(type, i))
                    continue;
                file.scalings.push_back(r.Scaling(type));
                r.Close();
            }
        }

        for (uint16_t i = 0, n = r.Count(ChannelType); i < n; ++i) {
            // Follow left the cursor on the previous channel's scaling, so the channel can be
            // reached only from the root again.
            if (!r.ToRoot() || !r.Open(ChannelType, i))
                continue;
            LogFileChannel c;
            c.name = r.Text(NameId);
            c.rate = r.Flag(RateId);
            std::tie(c.sourceType, c.source) = r.Follow(SourceRef);
            // The first Follow moved to the source; the channel must be reopened before its second
            // reference can be looked up.
            if (!r.ToRoot() || !r.Open(ChannelType, i))
                continue;
            LogFileScaling scaling;
            std::tie(c.scalingType, c.scaling) = r.Follow(ScalingRef);
            // Must come right after Follow, while the cursor is still on the scaling item.
            if (c.scalingType != 0)
                scaling = r.Scaling(c.scalingType);
            if (const LogFileSource* s = file.Source(c.source)) {
                // The width comes from the source's rate item, not the scaling's own flag. Without
                // a rate item the value is -1, which counts as one byte.
                const bool oneByte = s->oneByte != 0;
                const std::size_t width = oneByte ? 1 : 2;
                // An odd byte left at the end of two-byte data is dropped.
                for (std::size_t at = 0; at + width <= s->bytes.size(); at += width) {
                    // Samples are stored high byte first, unlike the numbers read by Number: bytes
                    // 0x03 0x84 give 900.
                    int raw = oneByte ? s->bytes[at] : s->bytes[at] * 256 + s->bytes[at + 1];
                    // Bit masks work on the unsigned pattern, so those samples are never
                    // sign-extended.
                    if (scaling.type != BitMaskType && scaling.isSigned == 1)
                        raw = SignExtend(raw, oneByte ? 8 : 16);
                    c.raw.push_back(raw);
                    c.values.push_back(ConvertLogSample(scaling, raw));
                }
            }
            file.channels.push_back(std::move(c));
        }

        // The channel loop can end on a scaling item; the stamps are counted from the run item.
        r.ToRoot();
        for (uint16_t i = 0, n = r.Count(StampType); i < n; ++i) {
            if (!r.Open(StampType, i))
                continue;
            LogFileStamp t;
            t.millisecond = int(r.Number(1067, 2));
            t.second = int(r.Number(1068, 1));
            t.minute = int(r.Number(1069, 1));
            t.hour = int(r.Number(1070, 1));
            t.day = int(r.Number(1071, 1));
            t.month = int(r.Number(1072, 1));
            t.year = int(r.Number(1073, 2));
            t.source = int(r.Number(1074, 1));
            t.time = static_cast<uint32_t>(r.Number(TimeId, 4));
            file.stamps.push_back(t);
            r.Close();
        }
        // The notes sit under the file's root, beside the run item.
        if (dll.GotoRoot(session) && r.Count(NotesType) > 0 && r.Open(NotesType, 0)) {
            file.notes = r.Text(NotesTextId);
            r.Close();
        }
        dll.CloseSession(session);
        // Set last, so an exception on the way leaves ok false.
        file.ok = true;
    } catch (const DLLErr&) {
        file.error = "the structured-file library cannot be loaded";
    }
    return file;
}

} // namespace qyr::samples
