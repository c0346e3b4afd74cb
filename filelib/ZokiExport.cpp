#include "filelib/detail/ZokiExport.h"

#include "filelib/Editing.h"
#include "filelib/LoggerSupport.h"
#include "filelib/Lzrw1kh.h"
#include "filelib/Navigation.h"
#include "filelib/SetupImage.h"
#include "filelib/VelmoraError.h"
#include "filelib/VelmoraFile.h"
#include "filelib/detail/LoggerChecksums.h"
#include "filelib/detail/LoggerValues.h"
#include "filelib/detail/LoggerWalk.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <unistd.h>
#include <vector>

namespace velmora {

using namespace ids;
using namespace ids::loggerfiles;

namespace {

using namespace logger;

constexpr size_t kLightSlotSize = 7;
constexpr uint32_t kZokiLights = 8;
constexpr uint8_t kNoRate = 255;
constexpr uint8_t kSlotEnd = 255;
constexpr int kBins = 7;
// Relative rate r is sampled in every D(r)-th of the 100 slots.
constexpr std::array<int, kBins> kSlotDivisors = {1, 2, 5, 10, 20, 50, 100};
constexpr char kCompressedMark[] = "COMPRESSED v1.00";
constexpr size_t kLimit8 = 255;
constexpr size_t kMaxFileSize = 65535; // offsets and the length are 16 bits

enum class Version
{
    V1, // logger types 3 and 12
    V2, // Zoki S, type 16: 4-byte channel entries
    V3  // ExportZokiPSession: an extra block, every offset from 43 on two bytes later
};

// The file as it is built: bytes and which of them are written; the others keep what the
// card's file holds there.
class CardFile
{
public:
    size_t Position() const { return position_; }
    void Skip(size_t n) { position_ += n; }
    void Put(uint8_t b) { PutAt(position_++, b); }
    void PutBytes(const uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            Put(p[i]);
    }
    void PutU16(uint16_t v)
    {
        Put(static_cast<uint8_t>(v >> 8));
        Put(static_cast<uint8_t>(v));
    }
    void PutU16At(size_t at, uint16_t v)
    {
        PutAt(at, static_cast<uint8_t>(v >> 8));
        PutAt(at + 1, static_cast<uint8_t>(v));
    }
    void PutAt(size_t at, uint8_t b)
    {
        if (bytes.size() <= at) {
            bytes.resize(at + 1, 0);
            written.resize(at + 1, false);
        }
        bytes[at] = b;
        written[at] = true;
    }

    std::vector<uint8_t> bytes;
    std::vector<bool> written;

private:
    size_t position_ = 0;
};

// Closes a descriptor, frees a session of the table and removes a file on every path.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct TableSession
{
    SessionHandle handle = TheLibrary().NewSessionHandle();
    TSession& session = TheLibrary().Session(handle);
    ~TableSession()
    {
        const int32_t error = LastError();
        TheLibrary().FreeSession(handle);
        SetError(error);
    }
};

struct TemporaryFile
{
    std::string name = MakeTempFileName();
    ~TemporaryFile()
    {
        if (!name.empty())
            std::remove(name.c_str());
    }
};

struct Channel
{
    std::string name;
    uint16_t word = 0; // 1059
    std::optional<uint64_t> inputFlag;
    uint8_t v2Byte = 0;  // 1136
    uint16_t v2Word = 0; // 1137
    uint8_t type = 0;    // of its rate group
    uint8_t rate = kNoRate;
};

// The sample type (1010) of what the named channel converts through; 0 when it leads nowhere.
uint8_t SensorTypeOf(TSession& session, const std::optional<std::string>& name)
{
    const int32_t target = NamedChannelReference(session, name, SampleRef);
    if (target < 0)
        return 0;
    const TValues* type = session.Block(target).Value(SampleSizeId);
    return type ? static_cast<uint8_t>(NumberOf(*type)) : 0;
}

void PutLightSlot(TSession& session, CardFile& file)
{
    const Condition first = ReadCondition(session, 0);
    const Condition second = ReadCondition(session, 1);
    const bool combined = first.combination.value_or(0) != 0;
    file.Put(LightChannelNumber(session, first.name));
    file.PutU16(first.threshold);
    file.Put(combined ? LightChannelNumber(session, second.name) : 0);
    file.PutU16(combined ? second.threshold : first.threshold);
    const uint8_t type0 = SensorTypeOf(session, first.name);
    const uint8_t type1 = SensorTypeOf(session, second.name);
    uint8_t flags = 0;
    if (first.comparison.value_or(0) != 1)
        flags |= 0x01;
    if (combined)
        flags |= 0x02;
    if (first.combination == 1u)
        flags |= 0x04;
    if (second.comparison == 2u)
        flags |= 0x08;
    if (type0 == 1)
        flags |= 0x10;
    if (type0 == 9)
        flags |= 0x20;
    if (type1 == 1)
        flags |= 0x40;
    else if (type1 != 0)
        flags |= 0x80;
    file.Put(flags);
}

// Bit i set when the standard channel at source address 0xFC10 + 2i has an input flag.
uint8_t InputMask(TSession& session)
{
    const Cursor item = session.cursor;
    uint8_t mask = 0;
    for (int i = 0; i < 8; ++i) {
        uint8_t address[2];
        logger::PutU16(address, static_cast<uint16_t>(0xFC10 + 2 * i));
        session.cursor = item;
        if (FindLocalType(session, StandardChannelType, AddressId, address) &&
            CurrentNumber(session, InputFlagId).value_or(0) > 0)
            mask |= static_cast<uint8_t>(1u << i);
    }
    session.cursor = item;
    return mask;
}

std::vector<Channel> ReadChannels(TSession& session)
{
    std::vector<Channel> channels;
    const Cursor item = session.cursor;
    ForEachChild(session, StandardChannelType, [&](uint32_t) {
        Channel c;
        const auto name = CurrentText(session, NameId);
        c.name = name.value_or("");
        c.word = static_cast<uint16_t>(CurrentNumber(session, ChannelWordId).value_or(0));
        c.inputFlag = CurrentNumber(session, InputFlagId);
        c.v2Byte = static_cast<uint8_t>(CurrentNumber(session, ChannelByteId).value_or(0));
        c.v2Word = static_cast<uint16_t>(CurrentNumber(session, ChannelExtraWordId).value_or(0));
        const Cursor standard = session.cursor;
        session.cursor = item;
        if (name && FindLocalType(session, RateGroupBType, NameId, name->c_str())) {
            c.type = static_cast<uint8_t>(CurrentNumber(session, SampleSizeId).value_or(0));
            c.rate = static_cast<uint8_t>(CurrentNumber(session, RateCodeId).value_or(kNoRate));
        }
        session.cursor = standard;
        channels.push_back(std::move(c));
    });
    return channels;
}

void PutChannelEntry(CardFile& file, const Channel& c, size_t i, Version version,
                     ItemType loggerType)
{
    if (version == Version::V2) {
        if (i < 39 || i > 102) {
            file.PutBytes(std::array<uint8_t, 4>{}.data(), 4);
            return;
        }
        file.Put(c.v2Byte);
        file.Put(static_cast<uint8_t>(c.v2Word));
        file.Put(static_cast<uint8_t>(c.v2Word >> 8));
        file.Put(static_cast<uint8_t>((c.word & 0x0F) | (c.type == 0 ? 0x10 : 0)));
        return;
    }
    uint16_t word = c.word;
    if (loggerType == 3) {
        if (i >= 16 && i <= 23 && c.inputFlag == 1u)
            word |= 0x0010;
        if (version == Version::V3 && i >= 32 && i <= 37 && c.inputFlag.value_or(0) == 0)
            word &= 0x00FF;
    }
    file.PutU16(word);
}

// The window of rate codes the file samples: base code B (0, 3 or 6) to hi, at most six codes
// apart, and the base period's divisor byte.
struct RateWindow
{
    int base = 0;
    int hi = 0;
    uint8_t divisor = 1;
    bool tooSlow = false;
};

RateWindow WindowOf(const std::vector<Channel>& channels, bool flash)
{
    int lo = 16;
    int hi = 0;
    for (const Channel& c : channels) {
        if (c.rate == kNoRate)
            continue;
        lo = std::min<int>(lo, c.rate);
        hi = std::max<int>(hi, c.rate);
    }
    if (lo > 6)
        lo = 6;
    if (hi < lo)
        hi = lo;
    // Memory cards sample from six codes below the slowest rate, at a whole decade.
    if (!flash && hi - lo < 6) {
        lo = std::max(hi - 6, 0);
        lo = (lo + 2) / 3 * 3;
    }
    RateWindow w;
    w.divisor = lo < 3 ? 1 : lo < 6 ? 10 : 100;
    w.base = lo / 3 * 3;
    w.hi = hi;
    if (w.hi - w.base > 6) {
        w.tooSlow = true;
        w.hi = w.base + 6;
    }
    return w;
}

// The session copy the file carries: the setup item alone, without lap markers, its rates
// held to the window; saved through a temporary file and compressed.
bool CompressedCopy(TSession& session, ItemType loggerType, int hi, std::vector<uint8_t>& out)
{
    TemporaryFile temp;
    if (temp.name.empty())
        return false;
    {
        TableSession copy;
        CopyBlocks(session, copy.session);
        TSession& s = copy.session;
        GotoRoot(s);
        if (!OpenItem(s, loggerType, 0))
            return false;
        if (GetItemCount(s, LapMarkerType) > 0)
            DeleteItemBlocks(s, LapMarkerType);
        ForEachChild(s, RateGroupBType, [&](uint32_t) {
            const auto rate = CurrentNumber(s, RateCodeId);
            if (rate && *rate > static_cast<uint64_t>(hi))
                StoreValue(s, s.Block(s.cursor.block),
                           FixedValue(RateCodeId, static_cast<uint64_t>(hi)));
        });
        GotoRoot(s);
        if (!ComputeBlockSizes(s) || !SaveSessionFile(s, temp.name))
            return false;
    }
    std::ifstream in(temp.name, std::ios::binary);
    const std::vector<uint8_t> plain((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return false;
    out.resize(plain.size() + 1);
    out.resize(Lzrw1khCompress(plain.data(), out.data(), plain.size()));
    return true;
}

void PutExtraBlock(CardFile& file, TSession& extra)
{
    if (!OpenItem(extra, LapMarkerType, 0)) {
        file.PutU16(0);
        return;
    }
    const uint64_t time = CurrentNumber(extra, TimeId).value_or(0);
    file.PutU16(static_cast<uint16_t>(CurrentNumber(extra, ThresholdId).value_or(0)));
    file.Put(static_cast<uint8_t>(CurrentNumber(extra, ExtraByteId).value_or(0)));
    file.Put(static_cast<uint8_t>(time / 60000));
    file.PutU16(static_cast<uint16_t>(time % 60000));
    ForEachChild(extra, SubItemType, [&](uint32_t) {
        file.PutU16(static_cast<uint16_t>(CurrentNumber(extra, ThresholdId).value_or(0)));
    });
}

// Writes the file into the card's file from offset 0, keeping what lies in the bytes it does
// not write and after its end; the checksum covers the bytes as they end up.
bool WriteInPlace(int fd, CardFile& file, uint8_t addend, uint8_t& checksum)
{
    auto& bytes = file.bytes;
    std::vector<uint8_t> old(bytes.size(), 0);
    ssize_t got = ::pread(fd, old.data(), old.size(), 0);
    if (got < 0)
        return false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!file.written[i])
            bytes[i] = old[i];
    }
    checksum = Checksum(std::span(bytes.data(), bytes.size() - 1), addend);
    bytes.back() = checksum;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The logger item the file is written for, the cursor left on it: type 3, 12 or 16 (not 16
// for version 3); 0 when there is none, with the search's error code.
ItemType FindLoggerItem(TSession& session, Version version)
{
    GotoRoot(session);
    for (ItemType type : {3, 12, 16}) {
        if (version == Version::V3 && type == 16)
            break;
        if (FindLocalType(session, type, 0, nullptr))
            return type;
    }
    return 0;
}

// Where the parts of the file's fixed head start, for n channels.
struct HeadLayout
{
    size_t width = 2; // bytes of a channel entry
    size_t shift = 0; // version 3's extra block offset
    size_t entries = 0;
    size_t types = 0;
    size_t divisor = 0;
};

HeadLayout HeadLayoutOf(Version version, size_t n)
{
    HeadLayout head;
    head.width = version == Version::V2 ? 4 : 2;
    head.shift = version == Version::V3 ? 2 : 0;
    head.entries = 158 + head.shift;
    head.types = head.entries + head.width * n;
    head.divisor = head.types + n;
    return head;
}

// The signature and the table of offsets; the bytes sampled per cycle are left for the end.
void PutSignatureAndOffsets(CardFile& file, Version version, const HeadLayout& head)
{
    const char* signature = version == Version::V1   ? "Zoki v1.00 STUP file\x1A"
                            : version == Version::V2 ? "Zoki v2.00 STUP file\x1A"
                                                     : "Zoki v3.00 STUP file\x1A";
    file.PutBytes(reinterpret_cast<const uint8_t*>(signature), kImageSignatureSize);
    file.Skip(2);
    const size_t shift = head.shift;
    for (size_t offset :
         {43 + shift, 44 + shift, 156 + shift, 157 + shift, head.entries, head.types, head.divisor})
        file.PutU16(static_cast<uint16_t>(offset));
}

// The input mask and the light slots of the logger item at the cursor; the cursor stays.
void PutInputsAndLights(TSession& session, CardFile& file, size_t shift)
{
    const Cursor item = session.cursor;
    file.PutAt(43 + shift, InputMask(session));
    size_t light = 44 + shift;
    ForEachChild(
        session, LightType,
        [&](uint32_t) {
            CardFile slot;
            PutLightSlot(session, slot);
            for (size_t i = 0; i < kLightSlotSize; ++i)
                file.PutAt(light + i, slot.bytes[i]);
            light += kLightSlotSize;
        },
        kZokiLights);
    session.cursor = item;
}

// The item's rate code, the channel count, one entry per channel and the channels' types.
void PutChannelTable(TSession& session, CardFile& file, const std::vector<Channel>& channels,
                     Version version, ItemType loggerType, size_t shift)
{
    file.Skip(156 + shift - file.Position());
    file.Put(static_cast<uint8_t>(CurrentNumber(session, RateCodeId).value_or(0)));
    file.Put(static_cast<uint8_t>(channels.size()));
    for (size_t i = 0; i < channels.size(); ++i)
        PutChannelEntry(file, channels[i], i, version, loggerType);
    for (const Channel& c : channels)
        file.Put(c.type);
}

using Bins = std::array<std::vector<uint8_t>, kBins>;

// The base period's divisor and each channel's rate bin (255 for none); the channels of each
// bin, in order.
Bins PutRateBins(CardFile& file, const std::vector<Channel>& channels, const RateWindow& window)
{
    file.Put(window.divisor);
    Bins bins;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].rate == kNoRate) {
            file.Put(kNoRate);
            continue;
        }
        const int code = std::clamp<int>(channels[i].rate, window.base, window.hi);
        const int bin = code - window.base;
        bins[static_cast<size_t>(bin)].push_back(static_cast<uint8_t>(i));
        file.Put(static_cast<uint8_t>(bin));
    }
    file.Skip(1);
    return bins;
}

// The 100 sampling slots: bin r's channels spread over every D(r)-th slot, each slot ended by
// 255. Its offset goes to byte 37.
void PutSlotSchedule(CardFile& file, const Bins& bins)
{
    file.PutU16At(37, static_cast<uint16_t>(file.Position()));
    for (int t = 1; t <= 100; ++t) {
        for (int r = 0; r < kBins; ++r) {
            const auto& bin = bins[static_cast<size_t>(r)];
            const size_t count = bin.size();
            const int d = kSlotDivisors[static_cast<size_t>(r)];
            const size_t k = static_cast<size_t>((t - 1) % d);
            for (size_t e = k * count / d; e < (k + 1) * count / d; ++e)
                file.Put(bin[e]);
        }
        file.Put(kSlotEnd);
    }
}

// The compressed session copy (its offset to byte 39), version 3's extra block (its offset to
// byte 41) and the file's length at its end and in the head; the length is returned.
size_t PutCopyAndLength(CardFile& file, const std::vector<uint8_t>& compressed, Version version,
                        TSession* extra)
{
    file.PutU16At(39, static_cast<uint16_t>(file.Position()));
    file.PutBytes(reinterpret_cast<const uint8_t*>(kCompressedMark), sizeof kCompressedMark - 1);
    file.PutBytes(compressed.data(), compressed.size());
    if (version == Version::V3) {
        file.PutU16At(41, static_cast<uint16_t>(file.Position() + 1));
        file.Skip(1);
        PutExtraBlock(file, *extra);
    }
    const size_t length = file.Position() + 2;
    file.PutU16(static_cast<uint16_t>(length));
    file.PutU16At(version == Version::V3 ? 43 : 41, static_cast<uint16_t>(length));
    return length;
}

// Bytes sampled in 100 slots: two for a channel of type 0, one for others, weighted by how
// often its bin is sampled.
uint16_t SamplesPerCycle(const Bins& bins, const std::vector<Channel>& channels)
{
    unsigned perCycle = 0;
    for (int r = 0; r < kBins; ++r) {
        unsigned weight = 0;
        for (uint8_t i : bins[static_cast<size_t>(r)])
            weight += channels[i].type == 0 ? 2 : 1;
        perCycle += weight * 100 / static_cast<unsigned>(kSlotDivisors[static_cast<size_t>(r)]);
    }
    return static_cast<uint16_t>(perCycle);
}

bool ExportZoki(const std::string& fileName, bool flash, Version version, TSession* extra,
                TSession& session)
{
    SavedCursor keep(session);
    const ItemType loggerType = FindLoggerItem(session, version);
    if (loggerType == 0)
        return false; // the search's error code stands
    if (loggerType == 16)
        version = Version::V2;

    Descriptor target;
    target.fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
    if (target.fd < 0) {
        SetFileError(errFileAccess, "cannot open " + fileName + ": " + std::strerror(errno));
        return false;
    }

    const Cursor item = session.cursor;
    const std::vector<Channel> channels = ReadChannels(session);
    if (channels.size() > kLimit8) {
        SetError(errSizeUnknown);
        return false;
    }
    const HeadLayout head = HeadLayoutOf(version, channels.size());

    CardFile file;
    PutSignatureAndOffsets(file, version, head);
    session.cursor = item;
    PutInputsAndLights(session, file, head.shift);
    PutChannelTable(session, file, channels, version, loggerType, head.shift);

    const RateWindow window = WindowOf(channels, flash);
    std::vector<uint8_t> compressed;
    if (!CompressedCopy(session, loggerType, window.hi, compressed)) {
        SetError(errFileAccess);
        return false;
    }
    session.cursor = item;

    const Bins bins = PutRateBins(file, channels, window);
    PutSlotSchedule(file, bins);
    const size_t length = PutCopyAndLength(file, compressed, version, extra);
    file.PutU16At(21, SamplesPerCycle(bins, channels));

    // Every count and offset must fit its field, or the logger would read a different file.
    const bool binsFit = std::all_of(bins.begin(), bins.end(),
                                     [](const auto& bin) { return bin.size() <= kLimit8; });
    if (!binsFit || length > kMaxFileSize) {
        SetError(errSizeUnknown);
        return false;
    }
    const uint8_t addend = version == Version::V2 ? kZokiSChecksumAddend : kZokiChecksumAddend;
    uint8_t checksum = 0;
    if (!WriteInPlace(target.fd, file, addend, checksum)) {
        SetFileError(errFileAccess, "cannot write " + fileName + ": " + std::strerror(errno));
        return false;
    }
    session.checksum = checksum;
    SetError(window.tooSlow ? errRateOutOfRange : errNone);
    return !window.tooSlow;
}

} // namespace

bool ExportZokiSetup(const std::string& fileName, int32_t flash, TSession& session)
{
    return ExportZoki(fileName, flash != 0, Version::V1, nullptr, session);
}

bool ExportZokiSetupV3(const std::string& fileName, int32_t flash, TSession& extra, TSession& setup)
{
    return ExportZoki(fileName, flash != 0, Version::V3, &extra, setup);
}

} // namespace velmora
