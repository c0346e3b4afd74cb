/*
 * Decodes a binary definition into an Ini, either from a stream or from bytes in memory. The first
 * 19 bytes of a 64-byte header block choose the version, and the rest is decoded from one memory
 * buffer. V2 bodies have their own decoder, while one reader walks the V3 versions through a table
 * of record offsets computed at compile time. Fixed records and the variable-length data behind
 * them share a single read position, so sections must be read strictly in file order. User scalars
 * and option lists come before the items that point to them. A failed read returns false and
 * leaves in the Ini whatever was already stored.
 */
#include "calprog/model/IniFile.h"

#include "common/core/LittleEndian.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qyr::model {

namespace {

// The body starts at this file offset in both V2 and V3.
constexpr size_t HeaderSize = 64;
// Length of a header text such as "ZELK INI File V3.00" without its terminator; the rest of the
// header block is not compared.
constexpr size_t HeaderTextSize = 19;
// A map with more cells than the ECU has addresses cannot exist.
constexpr int64_t MaxMapCells = 8192;
// NoMin and NoMax span the int32 range and serve as limits for items whose record carries none: V2
// and V3 before V3.04.
constexpr double NoMin = -2147483648.0;
constexpr double NoMax = 2147483647.0;
// Whole size of a log record. FillLog reads the bytes up to offset 98; taking the full 227 keeps
// the next record aligned.
constexpr size_t LogRecordSize = 227;

// ---------------------------------------------------------------------------------------------
// Record layouts. The V3 versions differ only in which fields they hold, where and in what
// record sizes, so one reader walks them all from this table. An offset of -1 means the
// version does not hold the field, which then takes the value that stands for none.

struct ItemLayout
{
    // Byte offsets within an item record. DecodeItem tests each for -1 before reading, so a new
    // optional field needs an offset here, a default in ItemFields and such a test.
    int16_t usesTableAt = -1;
    int16_t limitsAt = -1; // Min here, Max 8 bytes on
    int16_t userAt = -1;
    int16_t reciprocalAt = -1;
    int16_t optionListAt = -1;
    int16_t formatAt = -1;
    int16_t paramCodeAt = -1;
};

struct RecordLayout
{
    // Bytes taken from the file for one record, including any that no field reads. A wrong size
    // shifts everything read after it.
    uint16_t size = 0;
    ItemLayout item;
    // Parameters: the linked map; tables and maps: the first axis field; strings: the length;
    // the data stream: the entry count.
    int16_t kindAt = -1;
    int16_t trimModeAt = -1;
    int16_t axisUserAt = -1; // tables; the x axis of maps
    int16_t yAxisUserAt = -1;
};

// Which user scalar record a version holds. Whatever its size, the record is followed by further
// data that User::Read takes from the stream.
enum class UserRecord : uint8_t
{
    None,
    Short,   // 37 bytes: fixed scalars only
    Full,    // 207 bytes, the chain index not read
    Chained, // 207 bytes with the chain index
};

// Describes a whole V3 version: which fields the fixed part holds, which sections follow and how
// their records are laid out. V3Reader decides by these flags and offsets, not by the version
// number.
struct VersionLayout
{
    int version = 0;
    // Fixed part after LogSlotCount.
    bool calFields = false; // Author, SerialNo and CalName addresses and CalNameLength
    bool wordTransfer = false;
    bool bigEndian = false;
    // How many u16 counts the count block holds, in the order of V3Reader::SetCount. The parameter
    // list count is not among them; paramTblCount covers it.
    uint8_t counts = 5;
    bool trimLinks = false;
    bool dataStreamFlag = false;
    bool paramTblCount = false;
    // Sections.
    UserRecord users = UserRecord::None;
    bool optionLists = false;
    bool strings = false;
    bool passwordAndLogs = false;
    bool paramTbls = false;
    bool markTrimModes = false;
    RecordLayout param, option, table, map, string, stream;
};

constexpr bool Between(int v, int first, int last)
{
    return v >= first && v <= last;
}

// The common item fields each version holds: the uses-table byte from V3.02, the limits
// from V3.04, the user scalar and reciprocal flag from V3.07, the 124-byte record with option
// list and format from V3.09, the parameter code from V3.12.
constexpr ItemLayout CommonItem(int v)
{
    ItemLayout l;
    if (v >= 302)
        l.usesTableAt = 58;
    // Min takes bytes 59 to 66 and Max 67 to 74, which is why the user index starts at 75.
    if (v >= 304)
        l.limitsAt = 59;
    if (v >= 307) {
        l.userAt = 75;
        l.reciprocalAt = 77;
    }
    // The i16 option-list index fills 78 and 79 and the 12-byte format 80 to 91, so the parameter
    // code lands on 92.
    if (v >= 309) {
        l.optionListAt = 78;
        l.formatAt = 80;
    }
    if (v >= 312)
        l.paramCodeAt = 92;
    return l;
}

// Builds the layout of one version, with v as 100 times the version number: 309 for V3.09. The
// sizes follow from the fields: common part, then kind-specific fields, then user indexes where
// the version puts them last.
constexpr VersionLayout MakeLayout(int v)
{
    const bool early = Between(v, 305, 306); // user indexes among the kind-specific fields
    const bool middle = Between(v, 307, 308);
    const bool late = v >= 309;
    // Where the kind-specific fields begin. It moves from 78 to 124 with V3.09, when the common
    // part grows.
    const int16_t base = late ? 124 : 78;

    VersionLayout l;
    l.version = v;
    l.calFields = v >= 301;
    l.wordTransfer = v >= 310;
    l.bigEndian = v >= 313;
    // The count block grows with the sections: users make it 6 at V3.05, strings 7 from V3.06 and
    // option lists 8 from V3.09. These steps must agree with the users, strings and optionLists
    // flags below.
    l.counts = v < 305 ? 5 : v == 305 ? 6 : v <= 308 ? 7 : 8;
    l.trimLinks = v >= 302;
    l.dataStreamFlag = v >= 303;
    l.paramTblCount = v >= 313;
    l.users = v < 305   ? UserRecord::None
              : v < 308 ? UserRecord::Short
              : v < 311 ? UserRecord::Full
                        : UserRecord::Chained;
    l.optionLists = v >= 309;
    l.strings = v >= 306;
    l.passwordAndLogs = v >= 308;
    l.paramTbls = v >= 313;
    // From V3.12 the parameter record has its own trim mode byte, so deriving modes from the map
    // links afterwards would overwrite what the file says.
    l.markTrimModes = Between(v, 306, 311);

    const ItemLayout common = CommonItem(v);

    // V3.12 gives 124 common bytes, 2 for the linked map and 1 for the trim mode, 127 in all;
    // V3.09 to V3.11 stop at 126.
    l.param.size = v >= 312 ? 127 : late ? 126 : early ? 84 : 80;
    l.param.item = common;
    l.param.kindAt = base;
    l.param.trimModeAt = v >= 312 ? 126 : -1;
    // In V3.05 and V3.06 CommonItem leaves the user index at -1, because it sits behind the
    // kind-specific fields. For parameters that is 78 + 2 = 80.
    if (early)
        l.param.item.userAt = 80;

    l.option.size = late ? 124 : early ? 82 : 78;
    l.option.item = common;
    if (early)
        l.option.item.userAt = 78;

    // The axis fields take 14 bytes from base. For V3.09 on that is 124 + 14 = 138, where the axis
    // user index lies, and its 2 bytes end the record at 140. V3.07 and V3.08 give 78 + 14 = 92
    // and a size of 94.
    l.table.size = late ? 140 : early ? 100 : middle ? 94 : 92;
    l.table.item = common;
    l.table.kindAt = base;
    l.table.axisUserAt = late ? 138 : early ? 96 : middle ? 92 : -1;
    if (early)
        l.table.item.userAt = 92;

    // The two axes and the spare values take 49 bytes from base: 78 + 49 = 127 before V3.05, 124 +
    // 49 = 173 from V3.09, where two i16 user indexes bring the size to 177.
    l.map.size = late ? 177 : early ? 139 : middle ? 131 : 127;
    l.map.item = common;
    l.map.kindAt = base;
    l.map.axisUserAt = late ? 173 : early ? 131 : middle ? 127 : -1;
    l.map.yAxisUserAt = late ? 175 : early ? 135 : middle ? 129 : -1;
    if (early)
        l.map.item.userAt = 127;

    // Strings carry their length where the others carry the option-list index, and never a
    // lookup table, option list or format.
    l.string.size = late ? 124 : 80;
    // Starts from the common fields and then withdraws those a string record lacks. Leaving
    // usesTableAt, optionListAt or formatAt set would decode bytes that mean something else here.
    l.string.item = common;
    l.string.item.usesTableAt = -1;
    l.string.item.optionListAt = -1;
    l.string.item.formatAt = -1;
    // A string holds a user index in V3.06 to V3.08 alone, though CommonItem gives one to later
    // versions too.
    l.string.item.userAt = Between(v, 306, 308) ? 75 : -1;
    l.string.item.paramCodeAt = v >= 313 ? 92 : -1;
    l.string.kindAt = 78;

    // Stream records are as long as the plain parameter records: the common part and 2 bytes for
    // the entry count.
    l.stream.size = late ? 126 : 80;
    l.stream.kindAt = base;
    return l;
}

// Indexed by version - 300, so the entries must stay in order without gaps.
constexpr std::array<VersionLayout, 14> V3Layouts = {
    MakeLayout(300), MakeLayout(301), MakeLayout(302), MakeLayout(303), MakeLayout(304),
    MakeLayout(305), MakeLayout(306), MakeLayout(307), MakeLayout(308), MakeLayout(309),
    MakeLayout(310), MakeLayout(311), MakeLayout(312), MakeLayout(313),
};

// The version must lie in 300 to 313, as there is no range check. V3Reader keeps a reference to
// the entry, which is valid for the whole run.
const VersionLayout& LayoutOf(int version)
{
    return V3Layouts[size_t(version - 300)];
}

// ---------------------------------------------------------------------------------------------
// Decoding from the file in memory.

// The bytes of the file after the header block. Fixed-size pieces are taken straight from
// the buffer; the lookup tables and option lists are read through a stream over the same
// bytes by their own classes.
class ZinSource : public std::streambuf
{
public:
    // setg wants non-const pointers, hence the cast. Just a get area is set, and with no underflow
    // override a stream reading past its end meets end of file. The bytes are not copied and must
    // outlive the source.
    ZinSource(const uint8_t* data, size_t size)
    {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }

    // The next n bytes, or null when fewer remain.
    const uint8_t* Take(size_t n)
    {
        // Comparing with the remaining length before moving keeps the position unchanged on
        // failure. A request for 0 bytes gives the current position.
        const size_t left = static_cast<size_t>(egptr() - gptr());
        if (n > left)
            return nullptr;
        const auto* p = reinterpret_cast<const uint8_t*>(gptr());
        // Moves the same get pointer that the istream reads from, so a Take and a stream read can
        // follow each other without resynchronising. setg is used because gbump takes an int,
        // narrower than size_t on common 64-bit platforms.
        setg(eback(), gptr() + n, egptr());
        return p;
    }
};

// Little-endian fields of one record.
class Rec
{
public:
    // No offset is checked here. The pointer must come from a Take of the full record size, and
    // the offsets must stay below that size.
    explicit Rec(const uint8_t* p) : p(p) {}

    uint8_t U8(size_t at) const { return p[at]; }
    // Any non-zero byte becomes 1, so a stored 0xFF and a stored 1 decode alike.
    uint8_t Flag(size_t at) const { return p[at] != 0 ? 1 : 0; }
    uint16_t U16(size_t at) const { return core::LoadU16LE(p + at); }
    int16_t I16(size_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(size_t at) const { return core::LoadU32LE(p + at); }
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
    float F32(size_t at) const { return core::LoadF32LE(p + at); }
    double F64(size_t at) const { return core::LoadF64LE(p + at); }
    // A NUL-padded text field: up to its first NUL, never past its width.
    std::string Text(size_t at, size_t width) const
    {
        const char* s = reinterpret_cast<const char*>(p + at);
        return std::string(s, strnlen(s, width));
    }
    // The field has no guaranteed terminator; whoever uses the pointer has to know the width.
    const char* Chars(size_t at) const { return reinterpret_cast<const char*>(p + at); }
    // Address record: page, low byte, word flag, bit-7 flag, read flag.
    Stdcom Address(size_t at, uint8_t order) const
    {
        // Five u16 fields make 10 bytes. The first two are cut to their low byte, so a stored
        // 0x0102 gives 0x02; the other three count as set when non-zero.
        return Stdcom(static_cast<uint8_t>(U16(at)), static_cast<uint8_t>(U16(at + 2)),
                      U16(at + 4) != 0, U16(at + 6) != 0, U16(at + 8) != 0, order);
    }
    // A V2 address: flag byte, then low byte.
    Stdcom PackedAddress(size_t at) const { return Stdcom(p[at], p[at + 1]); }

private:
    const uint8_t* p;
};

// The fields an item's constructor takes, with the values that stand for none.
struct ItemFields
{
    // Name, units and address have no defaults, so a decoder must supply them at once; the members
    // below start at the values an absent field takes.
    ItemFields(std::string name, std::string units, const Stdcom& address)
        : name(std::move(name)), units(std::move(units)), address(address)
    {}

    std::string name;
    std::string units;
    Stdcom address;
    float scale = 1.0f;
    float offset = 0.0f;
    uint8_t readOnly = 0;
    uint8_t bitField = 0;
    uint8_t isSigned = 0;
    uint8_t decimals = 0;
    int16_t displayBase = 0;
    uint32_t mask = 0;
    uint32_t word = 0;
    uint8_t usesTable = 0;
    double min = NoMin;
    double max = NoMax;
    // -1 means no user scalar; the option-list index below uses the same convention.
    int16_t userIndex = -1;
    uint8_t reciprocal = 0;
    int16_t optionListIndex = -1;
    std::string format;
    uint8_t paramCode = 0;
};

ItemFields DecodeItem(const Rec& r, const ItemLayout& l, uint8_t order)
{
    // The address is built in place: assigning a Stdcom keeps the target's byte order.
    ItemFields f{r.Text(0, 20), r.Text(20, 6), r.Address(26, order)};
    // Bytes 0 to 57 have the same meaning in every V3 version: name 20, units 6, address 10, then
    // the fields from 36 up to the u32 at 54. What follows depends on the layout.
    f.scale = r.F32(36);
    f.offset = r.F32(40);
    f.readOnly = r.Flag(44);
    f.bitField = r.Flag(45);
    f.isSigned = r.Flag(46);
    f.decimals = r.Flag(47);
    f.displayBase = r.I16(48);
    f.mask = r.U32(50);
    f.word = r.U32(54);
    // An offset of -1 skips the read and keeps the ItemFields default. A V3.00 record, for
    // instance, ends with usesTable 0, the int32-wide limits and no user scalar.
    if (l.usesTableAt >= 0)
        f.usesTable = r.Flag(size_t(l.usesTableAt));
    if (l.limitsAt >= 0) {
        f.min = r.F64(size_t(l.limitsAt));
        f.max = r.F64(size_t(l.limitsAt) + 8);
    }
    if (l.userAt >= 0)
        f.userIndex = r.I16(size_t(l.userAt));
    if (l.reciprocalAt >= 0)
        f.reciprocal = r.Flag(size_t(l.reciprocalAt));
    if (l.optionListAt >= 0)
        f.optionListIndex = r.I16(size_t(l.optionListAt));
    if (l.formatAt >= 0)
        f.format = r.Text(size_t(l.formatAt), 12);
    if (l.paramCodeAt >= 0)
        f.paramCode = r.Flag(size_t(l.paramCodeAt));
    return f;
}

// The V2 item record's common part: packed flags and a scale in 1/256 steps.
ItemFields DecodeItemV2(const Rec& r)
{
    // Here the 2-byte address stands between name and units, and the units are 5 bytes wide, not
    // 6.
    ItemFields f{r.Text(0, 20), r.Text(22, 5), r.PackedAddress(20)};
    // A stored 384 gives a scale of 1.5, and a stored -256 gives -1. The offset below is a plain
    // whole number.
    f.scale = static_cast<float>(r.I16(27)) / 256.0f;
    f.offset = static_cast<float>(r.I16(29));
    f.readOnly = r.U8(31) & 1;
    // One byte packs four fields. 0x1B, for example, gives bitField 1, isSigned 1, decimals 0 and
    // displayBase 3 from bits 3 and 4.
    const uint8_t bits = r.U8(32);
    f.bitField = bits & 1;
    f.isSigned = (bits >> 1) & 1;
    f.decimals = (bits >> 2) & 1;
    f.displayBase = static_cast<int16_t>((bits >> 3) & 3);
    f.mask = r.U8(33);
    return f;
}

bool MapSizeHeld(int32_t xCount, int32_t yCount)
{
    // The product is formed in 64 bits because two int32 counts from a file, such as 65536 by
    // 65536, would overflow 32. 64 by 128 is exactly 8192 and passes; a zero or negative count
    // fails.
    return xCount > 0 && yCount > 0 && int64_t(xCount) * yCount <= MaxMapCells;
}

// The constructor takes a long positional list in which many neighbours convert to each other
// silently. A change in its order has to be made here as well, and the compiler may not notice a
// slip.
std::unique_ptr<Param<Stdcom>> MakeParam(const ItemFields& f, int16_t linkedMap, uint8_t trimMode)
{
    return std::make_unique<Param<Stdcom>>(
        f.name, f.units, f.address, f.scale, f.offset, f.readOnly, f.bitField, f.isSigned,
        f.decimals, f.displayBase, f.mask, f.word, f.usesTable, linkedMap, trimMode, f.min, f.max,
        f.userIndex, f.reciprocal, f.optionListIndex, f.format, f.paramCode);
}

// Follows the order of MakeParam, but without a linked map and trim mode between usesTable and the
// limits.
std::unique_ptr<Option<Stdcom>> MakeOption(const ItemFields& f)
{
    return std::make_unique<Option<Stdcom>>(
        f.name, f.units, f.address, f.scale, f.offset, f.readOnly, f.bitField, f.isSigned,
        f.decimals, f.displayBase, f.mask, f.word, f.usesTable, f.min, f.max, f.userIndex,
        f.reciprocal, f.optionListIndex, f.format, f.paramCode);
}

// Filled by brace initialisation in member order. userIndex stays last so that five initialisers
// leave it at -1 for versions without an axis scalar.
struct TableAxis
{
    uint16_t count = 1;
    int16_t kind = 0;
    float start = 0.0f;
    float step = 1.0f;
    int16_t index = 0;
    int16_t userIndex = -1;
};

std::unique_ptr<Table<Stdcom>> MakeTable(const ItemFields& f, const TableAxis& a)
{
    return std::make_unique<Table<Stdcom>>(
        f.name, f.units, f.address, f.scale, f.offset, f.readOnly, f.bitField, f.isSigned,
        f.decimals, f.displayBase, f.mask, f.word, f.usesTable, a.count, a.kind, a.start, a.step,
        a.index, f.min, f.max, f.userIndex, a.userIndex, f.reciprocal, f.optionListIndex, f.format,
        f.paramCode);
}

// Count and kind are 32 bits wide here, against 16 in a table's axis, to match the V3 map record.
// The member order matters in the same way as in TableAxis.
struct MapAxis
{
    int32_t count = 1;
    int32_t kind = 0;
    float start = 0.0f;
    float step = 1.0f;
    int16_t index = 0;
    int16_t userIndex = -1;
};

// Trailing values of a V3 map record, handed to the Map constructor as they were read. V2 maps
// pass zeros.
struct MapSpare
{
    int32_t words[3] = {0, 0, 0};
    int16_t byte = 0;
};

// Each axis goes in as one block from count to index, x before y. The axis user indexes follow
// much later, after the item's own user index.
std::unique_ptr<Map<Stdcom>> MakeMap(const ItemFields& f, const MapAxis& x, const MapAxis& y,
                                     const MapSpare& s)
{
    return std::make_unique<Map<Stdcom>>(
        f.name, f.units, f.address, f.scale, f.offset, f.readOnly, f.bitField, f.isSigned,
        f.decimals, f.displayBase, f.mask, f.word, f.usesTable, x.count, x.kind, x.start, x.step,
        x.index, y.count, y.kind, y.start, y.step, y.index, s.words[0], s.words[1], s.words[2],
        s.byte, f.min, f.max, f.userIndex, x.userIndex, y.userIndex, f.reciprocal,
        f.optionListIndex, f.format, f.paramCode);
}

// ---------------------------------------------------------------------------------------------
// The V3 reader: the fixed part, then each section the version holds, in file order.

class V3Reader
{
public:
    // layout is kept by reference and data by pointer, so both must outlive the reader.
    V3Reader(Ini<Stdcom>& ini, const uint8_t* data, size_t size, const VersionLayout& layout)
        : ini(ini), source(data, size), stream(&source), l(layout)
    {}

    // The order is that of the file and cannot be changed. It also lets items take pointers to
    // scalars and option lists that are already in place.
    bool Read()
    {
        if (!ReadFixed() || !ReadRegions() || !ReadUsers())
            return false;
        // Runs after the last scalar is read, since a chain may name a scalar that comes later in
        // the file.
        LinkChains();
        if (!ReadOptionLists() || !ReadStrings() || !ReadParams() || !ReadOptions() ||
            !ReadTables() || !ReadMaps() || !ReadDataStream() || !ReadPasswordAndLogs())
            return false;
        KeepDefaultUsers();
        if (!ReadParamTbls())
            return false;
        // Needs both the parameters and the maps, so it comes after those sections.
        if (l.markTrimModes)
            ini.MarkTrimModes();
        return true;
    }

private:
    const uint8_t* Take(size_t n) { return source.Take(n); }

    bool TakeAddress(Stdcom& address)
    {
        const uint8_t* p = Take(10);
        if (!p)
            return false;
        // Header addresses are always high byte first.
        address = Rec(p).Address(0, 1);
        return true;
    }

    // Reads one address and hands it to the setter, which runs just when all 10 bytes were there.
    // ReadFixed can then chain the addresses with || and stop at the first short read.
    template <class Setter> bool TakeHeaderAddress(Setter set)
    {
        Stdcom a;
        if (!TakeAddress(a))
            return false;
        set(a);
        return true;
    }

    bool TakeU16(uint16_t& value)
    {
        const uint8_t* p = Take(2);
        if (!p)
            return false;
        value = Rec(p).U16(0);
        return true;
    }

    bool TakeU8(uint8_t& value)
    {
        const uint8_t* p = Take(1);
        if (!p)
            return false;
        value = *p;
        return true;
    }

    bool ReadFixed()
    {
        // 8 bytes of type and 5 of version. The views carry explicit lengths because neither field
        // need end in a NUL.
        const uint8_t* id = Take(13);
        if (!id)
            return false;
        ini.SetEcuType(std::string_view(reinterpret_cast<const char*>(id), 8));
        ini.SetEcuVersion(std::string_view(reinterpret_cast<const char*>(id) + 8, 5));
        uint16_t n = 0;
        // || evaluates from left to right, which keeps the addresses in file order: Pctl, Pack,
        // Stat1, Log, then the slot count.
        if (!TakeHeaderAddress([&](const Stdcom& a) { ini.SetPctlAddress(a); }) ||
            !TakeHeaderAddress([&](const Stdcom& a) { ini.SetPackAddress(a); }) ||
            !TakeHeaderAddress([&](const Stdcom& a) { ini.SetStat1Address(a); }) ||
            !TakeHeaderAddress([&](const Stdcom& a) { ini.SetLogAddress(a); }) || !TakeU16(n))
            return false;
        ini.SetLogSlotCount(n);
        if (!TakeHeaderAddress([&](const Stdcom& a) { ini.SetTitleAddress(a); }))
            return false;
        // V3.00 holds no length, so the definition reports 0 instead of a value left from before.
        ini.SetCalNameLength(0);
        if (l.calFields) {
            if (!TakeHeaderAddress([&](const Stdcom& a) { ini.SetAuthorAddress(a); }) ||
                !TakeHeaderAddress([&](const Stdcom& a) { ini.SetSerialNoAddress(a); }) ||
                !TakeHeaderAddress([&](const Stdcom& a) { ini.SetCalNameAddress(a); }) ||
                !TakeU16(n))
                return false;
            ini.SetCalNameLength(n);
        }
        uint8_t flag = 0;
        if (l.wordTransfer) {
            if (!TakeU8(flag))
                return false;
            ini.SetWordTransfer(flag != 0);
        }
        if (l.bigEndian) {
            if (!TakeU8(flag))
                return false;
            ini.SetBigEndian(flag != 0);
        }
        // Later records build their addresses with this byte order, so it has to be settled before
        // ReadRegions. Versions without the flag use what the definition already has, which is 1
        // for a new one.
        order = ini.BigEndian() != 0;
        return ReadCounts();
    }

    // The counts in file order.
    bool SetCount(size_t i, int n)
    {
        // i is the position in the count block, not a version. With 6 counts (V3.05) the loop ends
        // at the user count; position 7, the option lists, reaches the default branch.
        switch (i) {
        case 0:
            return ini.SetRegionCount(n);
        case 1:
            return ini.SetParamCount(n);
        case 2:
            return ini.SetOptionCount(n);
        case 3:
            return ini.SetTableCount(n);
        case 4:
            return ini.SetMapCount(n);
        case 5:
            return ini.SetUserCount(n);
        case 6:
            return ini.SetStringCount(n);
        default:
            return ini.SetOptionListCount(n);
        }
    }

    bool ReadCounts()
    {
        // Two bytes per count: 10 for V3.00 and 16 from V3.09 on.
        const uint8_t* p = Take(2 * size_t(l.counts));
        if (!p)
            return false;
        const Rec r(p);
        // A count above the list's capacity fails the whole read. Cutting it, as the Ini
        // constructor does, would leave unread records in front of the next section.
        for (size_t i = 0; i < l.counts; ++i)
            if (!SetCount(i, r.U16(2 * i)))
                return false;
        uint8_t flag = 0;
        if (l.trimLinks) {
            if (!TakeU8(flag))
                return false;
            ini.SetTrimLinks(flag);
        }
        if (l.dataStreamFlag) {
            if (!TakeU8(flag))
                return false;
            ini.SetHasDataStream(flag);
        }
        if (l.paramTblCount) {
            uint16_t n = 0;
            // This count lies behind the flags, apart from the count block. It too is refused
            // above its capacity.
            if (!TakeU16(n) || !ini.SetParamTblCount(n))
                return false;
        }
        return true;
    }

    bool ReadRegions()
    {
        for (int i = 0; i < ini.RegionCount(); ++i) {
            // The 43 bytes are a u16, a 20-byte name, two 10-byte addresses at 22 and 32, and a
            // last byte at 42.
            const uint8_t* p = Take(43);
            if (!p)
                return false;
            const Rec r(p);
            ini.SetRegion(i, std::make_unique<Region<Stdcom>>(r.U16(0), r.Address(22, order),
                                                              r.Address(32, order), r.Chars(2),
                                                              r.U8(42)));
        }
        return true;
    }

    bool ReadUsers()
    {
        if (l.users == UserRecord::None)
            return true;
        // The longer record begins with the same 37 bytes, so the common fields decode alike and
        // just MakeVariable looks beyond them.
        const size_t size = l.users == UserRecord::Short ? 37 : 207;
        for (int i = 0; i < ini.UserCount(); ++i) {
            const uint8_t* p = Take(size);
            if (!p)
                return false;
            const Rec r(p);
            // The reserved byte 34 is not read: every scalar starts enabled.
            auto user = std::make_unique<User>(r.Text(0, 20), r.Text(20, 6), r.F32(26), r.F32(30),
                                               1, r.Flag(35), r.Flag(36));
            if (l.users != UserRecord::Short)
                MakeVariable(*user, r);
            // Ownership moves to the definition, and the raw pointer stays usable because i is
            // below the count and SetUser therefore keeps the object.
            User* placed = user.get();
            ini.SetUser(i, std::move(user));
            // The scalar takes its own data from the stream right behind the record. Taking the
            // next record before this would start in the middle of that data.
            if (!placed->Read(stream))
                return false;
        }
        return true;
    }

    // Turns a fixed scalar into one whose multiplier, offset or both depend on another source. The
    // multiplier's fields lie at 37 to 57 and the offset's at 58 to 78, each group ending in its
    // i32 source index.
    void MakeVariable(User& user, const Rec& r) const
    {
        const int32_t multSource = r.I32(54);
        const int32_t offsetSource = r.I32(75);
        // -1 marks a part without a source. With both at -1 the scalar stays fixed, and its chain
        // index is not read either.
        if (multSource == -1 && offsetSource == -1)
            return;
        user.SetVariable(1);
        if (multSource != -1) {
            user.SetVariableMultiplier(1);
            user.SetMultSource(multSource);
            user.SetMultGain(r.F64(37));
            user.SetMultBias(r.F64(45));
            user.SetMultProduct(r.Flag(53));
        }
        if (offsetSource != -1) {
            user.SetVariableOffset(1);
            user.SetOffsetSource(offsetSource);
            user.SetOffsetGain(r.F64(58));
            user.SetOffsetBias(r.F64(66));
            user.SetOffsetProduct(r.Flag(74));
        }
        if (l.users == UserRecord::Chained)
            user.SetChainIndex(r.I32(79));
    }

    // A chain index that names no scalar is cleared; so is a chain that would loop.
    void LinkChains()
    {
        for (int i = 0; i < ini.UserCount(); ++i) {
            User* user = ini.GetUser(i);
            if (!user || !user->IsChained())
                continue;
            const int target = user->ChainIndex();
            // With 3 scalars, an index of 2 is linked and an index of 3 is reset to -1. The link
            // is a pointer to a scalar that the definition owns.
            if (target >= 0 && target < ini.UserCount())
                user->SetChain(ini.GetUser(target));
            else
                user->SetChainIndex(-1);
        }
    }

    bool ReadOptionLists()
    {
        if (!l.optionLists)
            return true;
        for (int i = 0; i < ini.OptionListCount(); ++i) {
            // An option list has no fixed record; it reads its whole form from the stream, which
            // also moves the position that Take continues from.
            auto list = std::make_unique<OptionList>();
            OptionList* placed = list.get();
            ini.SetOptionList(i, std::move(list));
            if (!placed->Read(stream))
                return false;
        }
        return true;
    }

    bool ReadStrings()
    {
        if (!l.strings)
            return true;
        const RecordLayout& s = l.string;
        for (int i = 0; i < ini.StringCount(); ++i) {
            const uint8_t* p = Take(s.size);
            if (!p)
                return false;
            const Rec r(p);
            // No Finish call follows, because a string record has no lookup table behind it and no
            // option list to link.
            const ItemFields f = DecodeItem(r, s.item, order);
            ini.SetString(i, std::make_unique<ComStr<Stdcom>>(
                                 f.name, f.units, f.address, f.scale, f.offset, f.readOnly,
                                 f.bitField, f.isSigned, f.decimals, f.displayBase, f.mask, f.word,
                                 0, r.I16(size_t(s.kindAt)), f.min, f.max, f.userIndex,
                                 f.reciprocal, -1, "", f.paramCode));
        }
        return true;
    }

    // The item's lookup table follows its record; then its links.
    template <class Item> bool Finish(Item& item)
    {
        // This must come before anything else is taken, since the table data stands directly
        // behind the item's record. On a short read the item is left unlinked and the whole read
        // fails.
        if (!item.ReadFuncTable(stream))
            return false;
        LinkUser(item);
        if (item.HasOptionList()) {
            const int index = item.OptionListIndex();
            // An index at or above the number of lists read gives null, so a bad link costs the
            // item its list but does not fail the file.
            item.SetOptionList(index < ini.OptionListCount() ? ini.GetOptionList(index) : nullptr);
        }
        return true;
    }

    template <class Item> void LinkUser(Item& item) const
    {
        if (User* user = UserAt(item.HasUser(), item.UserIndex()))
            item.SetUser(user);
    }

    // The scalar an index names, or null when the item has none or the index names nothing.
    User* UserAt(bool has, int index) const
    {
        // A null from here leaves the item without a linked scalar; reading goes on.
        return has && index < ini.UserCount() ? ini.GetUser(index) : nullptr;
    }

    bool ReadParams()
    {
        const RecordLayout& s = l.param;
        for (int i = 0; i < ini.ParamCount(); ++i) {
            const uint8_t* p = Take(s.size);
            if (!p)
                return false;
            const Rec r(p);
            // Versions before V3.12 start with 0, which MarkTrimModes may replace at the end for
            // V3.06 to V3.11.
            const uint8_t trimMode = s.trimModeAt >= 0 ? r.U8(size_t(s.trimModeAt)) : 0;
            auto param = MakeParam(DecodeItem(r, s.item, order), r.I16(size_t(s.kindAt)), trimMode);
            Param<Stdcom>* placed = param.get();
            ini.SetParam(i, std::move(param));
            // The item is already in the definition at this point, so a failure here leaves it
            // there, owned and later freed by the Ini.
            if (!Finish(*placed))
                return false;
        }
        return true;
    }

    bool ReadOptions()
    {
        for (int i = 0; i < ini.OptionCount(); ++i) {
            // An option is the bare item record: it has no kind-specific fields, so kindAt stays
            // -1 and is not used.
            const uint8_t* p = Take(l.option.size);
            if (!p)
                return false;
            auto option = MakeOption(DecodeItem(Rec(p), l.option.item, order));
            Option<Stdcom>* placed = option.get();
            ini.SetOption(i, std::move(option));
            if (!Finish(*placed))
                return false;
        }
        return true;
    }

    bool ReadTables()
    {
        const RecordLayout& s = l.table;
        for (int i = 0; i < ini.TableCount(); ++i) {
            const uint8_t* p = Take(s.size);
            if (!p)
                return false;
            const Rec r(p);
            const size_t b = size_t(s.kindAt);
            // 14 bytes from b: count, kind, start, step, index. For V3.09 b is 124, so start is
            // read at 128, step at 132 and index at 136.
            TableAxis axis{r.U16(b), r.I16(b + 2), r.F32(b + 4), r.F32(b + 8), r.I16(b + 12)};
            if (s.axisUserAt >= 0)
                axis.userIndex = r.I16(size_t(s.axisUserAt));
            auto table = MakeTable(DecodeItem(r, s.item, order), axis);
            Table<Stdcom>* placed = table.get();
            ini.SetTable(i, std::move(table));
            if (!Finish(*placed))
                return false;
            // A table can have two scalars: Finish links the one for its values, and this links
            // the one for its axis.
            if (User* user = UserAt(placed->HasAxisUser(), placed->AxisUserIndex()))
                placed->SetAxisUser(user);
        }
        return true;
    }

    bool ReadMaps()
    {
        const RecordLayout& s = l.map;
        for (int i = 0; i < ini.MapCount(); ++i) {
            const uint8_t* p = Take(s.size);
            if (!p)
                return false;
            const Rec r(p);
            const size_t b = size_t(s.kindAt);
            // Each axis takes 18 bytes, x from b and y from b + 18, and the spare values start at
            // b + 36. With b at 78 the last of them is byte 126, the end of a 127-byte V3.00
            // record.
            MapAxis x{r.I32(b), r.I32(b + 4), r.F32(b + 8), r.F32(b + 12), r.I16(b + 16)};
            MapAxis y{r.I32(b + 18), r.I32(b + 22), r.F32(b + 26), r.F32(b + 30), r.I16(b + 34)};
            // Checked before the map is built, so a refused size does not reach the Map
            // constructor. It ends the read instead of skipping the map.
            if (!MapSizeHeld(x.count, y.count))
                return false;
            // One test serves both axes, because MakeLayout sets the x and y offsets for the same
            // versions.
            if (s.axisUserAt >= 0) {
                x.userIndex = r.I16(size_t(s.axisUserAt));
                y.userIndex = r.I16(size_t(s.yAxisUserAt));
            }
            const MapSpare spare{{r.I32(b + 36), r.I32(b + 40), r.I32(b + 44)}, r.U8(b + 48)};
            auto map = MakeMap(DecodeItem(r, s.item, order), x, y, spare);
            Map<Stdcom>* placed = map.get();
            ini.SetMap(i, std::move(map));
            if (!Finish(*placed))
                return false;
            if (User* user = UserAt(placed->HasXAxisUser(), placed->XAxisUserIndex()))
                placed->SetXAxisUser(user);
            if (User* user = UserAt(placed->HasYAxisUser(), placed->YAxisUserIndex()))
                placed->SetYAxisUser(user);
        }
        return true;
    }

    // The stream item takes no lookup table, so nothing follows its record.
    bool ReadDataStream()
    {
        // The flag comes from the fixed part. Before V3.03 it is not read and keeps the
        // definition's value, 0 for a new one.
        if (!ini.HasDataStream())
            return true;
        const uint8_t* p = Take(l.stream.size);
        if (!p)
            return false;
        const Rec r(p);
        // Unlike an item, the stream takes no scale, mask or limits. Take has already moved past
        // those bytes.
        ini.SetDataStream(std::make_unique<DataStream<Stdcom>>(r.Text(0, 20), r.Text(20, 6),
                                                               r.Address(26, order), r.Flag(44),
                                                               r.U16(size_t(l.stream.kindAt))));
        return true;
    }

    bool ReadPasswordAndLogs()
    {
        if (!l.passwordAndLogs)
            return true;
        uint8_t flag = 0;
        if (!TakeU8(flag))
            return false;
        ini.SetHasPassword(flag != 0);
        // The six addresses, 60 bytes in all, are present in the file just when the flag is set;
        // without it the log count follows at once.
        if (ini.HasPassword()) {
            for (int i = 0; i < Ini<Stdcom>::PasswordBytes; ++i) {
                const uint8_t* p = Take(10);
                if (!p)
                    return false;
                ini.SetPasswordAddress(i, Rec(p).Address(0, order));
            }
        }
        if (!TakeU8(flag))
            return false;
        // Read as signed: a count byte of 128 or more gives no records.
        const int count = static_cast<int8_t>(flag);
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = Take(LogRecordSize);
            if (!p)
                return false;
            // A definition holds 32 channels; records past them are passed over whole.
            if (!ini.AddDefaultLog())
                continue;
            // AddDefaultLog appends, so the new log is the last one. Its default name and settings
            // are then replaced by those of the record.
            FillLog(*ini.GetLog(ini.LogCount() - 1), Rec(p));
        }
        return true;
    }

    // Offsets are those of the 227-byte log record. The log must already be in the definition, and
    // the maps must have been read, or the check of the map index would turn valid links into -1.
    void FillLog(Log& log, const Rec& r) const
    {
        log.SetName(r.Text(0, 20));
        const int32_t mapIndex = r.I32(20);
        // A log on no map of this definition gathers nothing.
        log.SetMapIndex(mapIndex >= 0 && mapIndex < ini.MapCount() ? mapIndex : -1);
        log.SetValueParam(r.I32(24));
        log.SetSettleTime(r.I32(28));
        log.SetFullTime(r.I32(32));
        log.SetFilterParam(r.I32(36));
        log.SetFilterMin(r.F64(40));
        log.SetFilterMax(r.F64(48));
        log.SetCaptureWidth(r.I16(56));
        log.SetFullWeightWidth(r.I16(58));
        log.SetLogSwitch(r.I32(60));
        log.SetLogPercent(r.I16(64));
        log.SetExtended(r.Flag(66));
        log.SetMaxAbsoluteChange(r.F64(67));
        log.SetMaxPercentChange(r.F64(75));
        log.SetMinAbsoluteChange(r.F64(83));
        log.SetMinPercentChange(r.F64(91));
    }

    void KeepDefaultUsers()
    {
        if (l.users == UserRecord::None)
            return;
        // Stores a separate User object at the same index, so that replacing or changing the live
        // scalar does not touch the copy.
        for (int i = 0; i < ini.UserCount(); ++i)
            if (const User* user = ini.GetUser(i))
                ini.SetDefaultUser(i, std::make_unique<User>(*user));
    }

    bool ReadParamTbls()
    {
        if (!l.paramTbls)
            return true;
        for (int i = 0; i < ini.ParamTblCount(); ++i) {
            // The fixed part: 64 bytes of text, two i32 values, an f64 at 72, the number of listed
            // parameters at 80 and another i16 at 82. The indexes follow it, so 3 of them add 6
            // bytes.
            const uint8_t* p = Take(84);
            if (!p)
                return false;
            const Rec r(p);
            // A negative number of listed parameters lists none.
            const int n = std::max<int>(r.I16(80), 0);
            std::vector<int16_t> indexes(static_cast<size_t>(n));
            // With n at 0 this takes nothing and still gives a non-null pointer, so an empty list
            // is not mistaken for a short read.
            const uint8_t* q = Take(2 * size_t(n));
            if (!q)
                return false;
            for (int k = 0; k < n; ++k)
                indexes[size_t(k)] = Rec(q).I16(2 * size_t(k));
            const int32_t header[2] = {r.I32(64), r.I32(68)};
            ini.SetParamTbl(
                i, std::make_unique<ParamTbl<Stdcom>>(static_cast<uint16_t>(n), indexes.data(),
                                                      r.I16(82), r.Text(0, 64), header, r.F64(72)));
        }
        return true;
    }

    Ini<Stdcom>& ini;
    // Members are initialised in the order declared, so source has to stand before stream, which
    // is built on it.
    ZinSource source;
    std::istream stream;
    const VersionLayout& l;
    // Holds 1, high byte first, until ReadFixed has read or inherited the definition's setting.
    uint8_t order = 1;
};

// ---------------------------------------------------------------------------------------------
// The V2 reader: a packed layout with one region and no sections beyond the items.

constexpr size_t V2FixedSize = 142 - HeaderSize;

// Unlike V3, maps come before tables here, and no lookup tables, user scalars or option lists lie
// between the records. Plain Take calls therefore suffice and no linking step is needed.
bool DecodeV2(Ini<Stdcom>& ini, const uint8_t* data, size_t size)
{
    ZinSource source(data, size);
    const uint8_t* p = source.Take(V2FixedSize);
    if (!p)
        return false;
    // Offsets in the file, less the header block.
    auto at = [](size_t offset) { return offset - HeaderSize; };
    const Rec r(p);
    ini.SetEcuType(std::string_view(r.Chars(at(64)), 8));
    ini.SetEcuVersion(std::string_view(r.Chars(at(72)), 5));
    ini.SetPctlAddress(r.PackedAddress(at(84)));
    ini.SetPackAddress(r.PackedAddress(at(86)));
    ini.SetStat1Address(r.PackedAddress(at(88)));
    ini.SetLogAddress(r.PackedAddress(at(90)));
    // The slot count and the length of the calibration name are fixed at 8 here, not read from the
    // file.
    ini.SetLogSlotCount(8);
    ini.SetCalNameAddress(r.PackedAddress(at(100)));
    ini.SetCalNameLength(8);
    ini.SetTitleAddress(r.PackedAddress(at(124)));
    // Map and table counts are single bytes, parameter and option counts two bytes. As in V3, a
    // count above the capacity ends the read.
    if (!ini.SetMapCount(r.U8(at(126))) || !ini.SetTableCount(r.U8(at(127))) ||
        !ini.SetParamCount(r.U16(at(128))) || !ini.SetOptionCount(r.U16(at(130))) ||
        !ini.SetRegionCount(1))
        return false;
    char name[20] = "Region 1";
    ini.SetRegion(0, std::make_unique<Region<Stdcom>>(r.U16(at(132)), r.PackedAddress(at(102)),
                                                      r.PackedAddress(at(92)), name, 0));
    // Just bit 1 of this byte is used; the others do not affect the result.
    ini.SetTrimLinks((r.U8(at(135)) & 2) ? 1 : 0);

    for (int i = 0; i < ini.ParamCount(); ++i) {
        const uint8_t* q = source.Take(38);
        if (!q)
            return false;
        // Byte 34 is the linked map, numbered from 1 with 0 for none. The trim mode stays 0, since
        // MarkTrimModes is not called for V2.
        ini.SetParam(i, MakeParam(DecodeItemV2(Rec(q)), Rec(q).U8(34), 0));
    }
    for (int i = 0; i < ini.OptionCount(); ++i) {
        const uint8_t* q = source.Take(38);
        if (!q)
            return false;
        ini.SetOption(i, MakeOption(DecodeItemV2(Rec(q))));
    }
    for (int i = 0; i < ini.MapCount(); ++i) {
        const uint8_t* q = source.Take(111);
        if (!q)
            return false;
        const Rec m(q);
        const uint8_t kinds = m.U8(105);
        // The y axis repeats the x fields 32 bytes on: count at 38 and 70, start at 39 and 71,
        // step at 41 and 73, index at 68 and 100. Bits 0 and 1 of the byte at 105 choose kind 2
        // over 0 for x and y.
        const MapAxis x{m.U8(38), (kinds & 1) ? 2 : 0, float(m.I16(39)), float(m.I16(41)),
                        m.I16(68)};
        const MapAxis y{m.U8(70), (kinds & 2) ? 2 : 0, float(m.I16(71)), float(m.I16(73)),
                        m.I16(100)};
        if (!MapSizeHeld(x.count, y.count))
            return false;
        ini.SetMap(i, MakeMap(DecodeItemV2(m), x, y, MapSpare{}));
    }
    for (int i = 0; i < ini.TableCount(); ++i) {
        const uint8_t* q = source.Take(76);
        if (!q)
            return false;
        const Rec t(q);
        // Uses the same offsets as the x axis of a map, with the kind fixed at 0. Start and step
        // are whole numbers converted to float.
        const TableAxis axis{t.U8(38), 0, float(t.I16(39)), float(t.I16(41)), t.I16(68)};
        ini.SetTable(i, MakeTable(DecodeItemV2(t), axis));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Header recognition and reading the file into memory.

struct HeaderText
{
    const char* text;
    int version; // 200 for both V2 texts
};

// The spelling counts: the V2.10 text has FILE in capitals, the others have File. A further V3
// entry also needs its layout in V3Layouts, or LayoutOf would index past the array.
constexpr HeaderText HeaderTexts[] = {
    {"ZELK INI File V2.00", 200}, {"ZELK INI FILE V2.10", 200}, {"ZELK INI File V3.00", 300},
    {"ZELK INI File V3.01", 301}, {"ZELK INI File V3.02", 302}, {"ZELK INI File V3.03", 303},
    {"ZELK INI File V3.04", 304}, {"ZELK INI File V3.05", 305}, {"ZELK INI File V3.06", 306},
    {"ZELK INI File V3.07", 307}, {"ZELK INI File V3.08", 308}, {"ZELK INI File V3.09", 309},
    {"ZELK INI File V3.10", 310}, {"ZELK INI File V3.11", 311}, {"ZELK INI File V3.12", 312},
    {"ZELK INI File V3.13", 313},
};

// The version the header block names, 0 for none. Case-sensitive, first 19 bytes only.
int HeaderVersion(const uint8_t* block)
{
    // The block must hold at least 19 bytes; both callers make sure of 64.
    for (const auto& h : HeaderTexts)
        if (std::memcmp(block, h.text, HeaderTextSize) == 0)
            return h.version;
    return 0;
}

// The bytes after the header block (the file body).
bool Decode(Ini<Stdcom>& ini, int version, const uint8_t* body, size_t size)
{
    // A version other than 200 goes straight to LayoutOf, so it has to be one of 300 to 313.
    if (version == 200)
        return DecodeV2(ini, body, size);
    return V3Reader(ini, body, size, LayoutOf(version)).Read();
}

// Seeks to the end of the header block and reads everything after it.
bool ReadBody(std::istream& in, std::vector<uint8_t>& body)
{
    // An earlier read may have left an end-of-file or fail flag, and with a fail flag seekg would
    // do nothing.
    in.clear();
    in.seekg(std::streamoff(HeaderSize), std::ios::beg);
    // Confirms that the stream really stands at 64, so a stream that cannot seek is refused.
    if (!in || in.tellg() != std::streampos(HeaderSize))
        return false;
    std::streambuf* buffer = in.rdbuf();
    // Finding the end moves the buffer's position, so the next statement puts it back to 64 before
    // any reading.
    const auto end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    buffer->pubseekpos(std::streampos(HeaderSize), std::ios::in);
    // With a known length the first pass reads the whole body at once. If the end cannot be told
    // or is not past the header, reading goes in 64 KiB steps.
    size_t chunk = end > std::streampos(HeaderSize) ? size_t(end - std::streampos(HeaderSize))
                                                    : size_t(1) << 16;
    size_t size = 0;
    for (;;) {
        body.resize(size + chunk);
        in.read(reinterpret_cast<char*>(body.data() + size), std::streamsize(chunk));
        size += static_cast<size_t>(in.gcount());
        // A short read means the end was reached. After a full one, peek tells whether more
        // follows, so a body of exactly the expected size needs no second pass.
        if (static_cast<size_t>(in.gcount()) < chunk || in.peek() == std::char_traits<char>::eof())
            break;
        // Reached when the stream holds more than was measured; raising a small chunk to 64 KiB
        // avoids many tiny passes.
        chunk = std::max<size_t>(chunk, size_t(1) << 16);
    }
    // Drops the part of the last chunk that was not filled, so Decode sees just the bytes really
    // read.
    body.resize(size);
    return true;
}

bool ReadVersion(Ini<Stdcom>& ini, std::istream& in, int version)
{
    // Has to live until Decode returns, since the readers work on these bytes in place.
    std::vector<uint8_t> body;
    if (!ReadBody(in, body))
        return false;
    return Decode(ini, version, body.data(), body.size());
}

} // namespace

bool ReadIniFile(Ini<Stdcom>& ini, std::istream& in)
{
    uint8_t block[HeaderSize];
    // The header is read from the current position but ReadBody goes to absolute offset 64, so the
    // stream has to stand at its beginning on entry.
    if (!in.read(reinterpret_cast<char*>(block), HeaderSize))
        return false;
    const int version = HeaderVersion(block);
    // An unknown header gives version 0 and returns false with the definition untouched.
    return version != 0 && ReadVersion(ini, in, version);
}

bool ReadIniFile(Ini<Stdcom>& ini, const uint8_t* data, size_t size)
{
    // Also keeps the subtraction below from wrapping around: size - HeaderSize is unsigned.
    if (!data || size < HeaderSize)
        return false;
    const int version = HeaderVersion(data);
    return version != 0 && Decode(ini, version, data + HeaderSize, size - HeaderSize);
}

bool ReadIniV200(Ini<Stdcom>& ini, std::istream& in)
{
    // Decodes as V2 without looking at the header text. The caller vouches for the version; the
    // position on entry does not matter, as ReadBody seeks to 64 itself.
    return ReadVersion(ini, in, 200);
}
bool ReadIniV300(Ini<Stdcom>& ini, std::istream& in)
{
    // As with V2, the header text is not checked. V3.00 is the smallest V3 layout: five counts,
    // and no sections beyond regions, parameters, options, tables and maps.
    return ReadVersion(ini, in, 300);
}
bool ReadIniV301(Ini<Stdcom>& ini, std::istream& in)
{
    return ReadVersion(ini, in, 301);
}
bool ReadIniV302(Ini<Stdcom>& ini, std::istream& in)
{
    return ReadVersion(ini, in, 302);
}
bool ReadIniV303(Ini<Stdcom>& ini, std::istream& in)
{
    return ReadVersion(ini, in, 303);
}
bool ReadIniV304(Ini<Stdcom>& ini, std::istream& in)
{
    return ReadVersion(ini, in, 304);
}
bool ReadIniV305(Ini<Stdcom>& ini, std::istream& in)
{
    // The first version with user scalars, in the 37-byte record; their indexes lie behind the
    // kind-specific fields of each item.
    return ReadVersion(ini, in, 305);
}
bool ReadIniV306(Ini<Stdcom>& ini, std::istream& in)
{
    return ReadVersion(ini, in, 306);
}
bool ReadIniV307(Ini<Stdcom>& ini, std::istream& in)
{
    return ReadVersion(ini, in, 307);
}
bool ReadIniV308(Ini<Stdcom>& ini, std::istream& in)
{
    return ReadVersion(ini, in, 308);
}
bool ReadIniV309(Ini<Stdcom>& ini, std::istream& in)
{
    // From here on items use the 124-byte common part, and option lists precede the strings.
    return ReadVersion(ini, in, 309);
}
bool ReadIniV310(Ini<Stdcom>& ini, std::istream& in)
{
    return ReadVersion(ini, in, 310);
}
bool ReadIniV311(Ini<Stdcom>& ini, std::istream& in)
{
    return ReadVersion(ini, in, 311);
}
bool ReadIniV312(Ini<Stdcom>& ini, std::istream& in)
{
    // Parameters carry their own trim mode from this version on, so MarkTrimModes is no longer
    // run.
    return ReadVersion(ini, in, 312);
}
bool ReadIniV313(Ini<Stdcom>& ini, std::istream& in)
{
    // The layout with every section, the first to read the byte-order flag and the parameter lists
    // at the end of the file.
    return ReadVersion(ini, in, 313);
}

} // namespace qyr::model
