/*
 * Builds a binary definition file in memory as one byte string, from a ZinDefinition and a version
 * number. WriteZin checks the version, emits a 64-byte header block and hands over to WriteV2 or
 * WriteV3, which append the fixed fields and then the sections in file order. Records start out
 * full of the fill byte and are appended whole to the Out that carries the growing file, so an
 * offset that is not written shows as fill. The counts in the fixed fields and the sections after
 * them depend on matching version tests and must change together.
 */
#include "tools/samples/ZinWriter.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

// The layouts below are written out version by version on purpose: they are this writer's own
// reading of the file format, kept apart from the reader's layout table so that a slip in one
// shows up against the other.

namespace {

// One fixed-size record, prefilled with the fill byte; fields are put at their offsets.
class Record
{
public:
    Record(size_t size, uint8_t fill) : bytes(size, static_cast<char>(fill)) {}

    void U8(size_t at, uint8_t v) { Put(at, v, 1); }
    void U16(size_t at, uint16_t v) { Put(at, v, 2); }
    void I16(size_t at, int16_t v) { Put(at, static_cast<uint16_t>(v), 2); }
    void I32(size_t at, int32_t v) { Put(at, static_cast<uint32_t>(v), 4); }
    void U32(size_t at, uint32_t v) { Put(at, v, 4); }
    // The bit pattern is stored, not a converted number: 1.0f becomes 0x3F800000 and lands as the
    // bytes 00 00 80 3F.
    void F32(size_t at, float v) { Put(at, std::bit_cast<uint32_t>(v), 4); }
    void F64(size_t at, double v) { Put(at, std::bit_cast<uint64_t>(v), 8); }
    // A text field of the given width, padded with NUL bytes.
    void Text(size_t at, const std::string& text, size_t width)
    {
        // The whole width is checked at once, so a field that does not fit throws before a byte is
        // changed. Text longer than the width is cut, and text that fills it gets no NUL after it.
        Check(at, width);
        for (size_t i = 0; i < width; ++i)
            bytes[at + i] = i < text.size() ? text[i] : '\0';
    }
    void Address(size_t at, const ZinAddress& a)
    {
        U16(at, a.page);
        U16(at + 2, a.low);
        U16(at + 4, a.word);
        U16(at + 6, a.flag7);
        U16(at + 8, a.read);
    }
    // The two raw bytes of a V2 address: flag byte, then low byte.
    void PackedAddress(size_t at, const ZinAddress& a)
    {
        // The page keeps its low five bits, and the other three fields count only as zero or
        // non-zero. Page 3 with word, read and flag7 set gives 0x03 | 0x20 | 0x40 | 0x80 = 0xE3.
        const uint8_t flags = static_cast<uint8_t>((a.page & 0x1F) | (a.word ? 0x20 : 0) |
                                                   (a.read ? 0x40 : 0) | (a.flag7 ? 0x80 : 0));
        U8(at, flags);
        U8(at + 1, static_cast<uint8_t>(a.low));
    }
    const std::string& Bytes() const { return bytes; }

private:
    void Check(size_t at, size_t n) const
    {
        // A field past the end throws instead of growing the record, so a size chosen too small
        // for a version shows up at once. A size too large is not noticed here.
        if (at + n > bytes.size())
            throw std::logic_error("field outside its record");
    }
    // Writes the low n bytes of v, lowest byte first, whatever the byte order of the machine. The
    // signed callers cast to the unsigned type of the same width first; -1 in an I16 thus gives FF
    // FF.
    void Put(size_t at, uint64_t v, size_t n)
    {
        Check(at, n);
        for (size_t i = 0; i < n; ++i)
            bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    std::string bytes;
};

class Out
{
public:
    explicit Out(uint8_t fill) : fill(fill) {}

    // Sizes are given by the caller for each record, while the fill byte is the same for the whole
    // file.
    Record Make(size_t size) const { return Record(size, fill); }
    void Add(const Record& r) { bytes += r.Bytes(); }
    void U8(uint8_t v) { bytes += static_cast<char>(v); }
    void U16(uint16_t v)
    {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void Raw(const std::string& s) { bytes += s; }
    void Address(const ZinAddress& a)
    {
        Record r = Make(10);
        r.Address(0, a);
        Add(r);
    }
    // Writes a breakpoint count, then all raw entries, then all values. The count leaves out the
    // two end entries: 10 raw entries give n = 8, a record of 2 + 8 * 10 = 82 bytes and values
    // from offset 42.
    void Lookup(const ZinLookup& t)
    {
        // The test keeps the unsigned subtraction from wrapping when there are fewer than two
        // entries. An empty lookup still writes a count of 0 and two zero entries in each array,
        // 18 bytes in all.
        const size_t n = t.raw.size() >= 2 ? t.raw.size() - 2 : 0;
        Record r = Make(2 + 8 * (n + 2));
        r.U16(0, static_cast<uint16_t>(n));
        for (size_t i = 0; i < n + 2; ++i) {
            // The raw array sets the length. A shorter value array is made up with 0.0, and
            // surplus values are dropped.
            r.I32(2 + 4 * i, i < t.raw.size() ? t.raw[i] : 0);
            r.F32(2 + 4 * (n + 2) + 4 * i, i < t.value.size() ? t.value[i] : 0.0f);
        }
        Add(r);
    }
    void MaybeLookup(const ZinItem& item)
    {
        // An item without a lookup adds no bytes at all, so the uses-table byte at offset 58 of
        // its record has to agree with this test.
        if (item.lookup)
            Lookup(*item.lookup);
    }
    std::string bytes;
    // WriteV2 also reads this to set the unused bits of flag bytes that are only partly in use.
    uint8_t fill;
};

uint16_t Count(size_t n)
{
    // Keeps the low 16 bits, so a list of 65536 entries would be counted as 0.
    return static_cast<uint16_t>(n);
}

// The fields every V3 item record shares, at the offsets the version gives them. Strings
// carry their length where the others carry the option-list index.
void PutItemV3(Record& r, const ZinItem& it, int v, bool isString, int16_t length)
{
    r.Text(0, it.name, 20);
    r.Text(20, it.units, 6);
    r.Address(26, it.address);
    r.F32(36, it.scale);
    r.F32(40, it.offset);
    r.U8(44, it.readOnly);
    r.U8(45, it.bitField);
    r.U8(46, it.isSigned);
    r.U8(47, it.decimals);
    r.I16(48, it.displayBase);
    r.U32(50, it.mask);
    r.U32(54, it.word);
    // A string is marked as having no table even when its item carries one, because WriteStringV3
    // does not write the lookup. ZinFullDefinition has such strings: every sixteenth one is given
    // a lookup.
    if (v >= 302)
        r.U8(58, isString ? 0 : (it.lookup ? 1 : 0));
    if (v >= 304) {
        r.F64(59, it.min);
        r.F64(67, it.max);
    }
    // Versions 305 and 306 hold the scalar index of the other items near the end of the record
    // instead, at an offset that depends on the kind, so the callers put it there. Strings in 306
    // already have it at 75.
    if (v >= 307 || (isString && v == 306))
        r.I16(75, it.userIndex);
    if (v >= 307)
        r.U8(77, it.reciprocal);
    if (isString && v >= 306)
        r.I16(78, length);
    if (v >= 309) {
        // Offset 78 belongs to the length in a string record, so the option-list index must not
        // overwrite it.
        if (!isString)
            r.I16(78, it.optionListIndex);
        r.Text(80, it.format, 12);
        r.U8(92, it.paramCode);
    }
}

// Base offset of the kind-specific fields.
size_t KindBase(int v)
{
    // The shared part takes 78 bytes up to version 308 and 124 from 309 on. In the longer form
    // bytes 93 to 123 stay fill.
    return v >= 309 ? 124 : 78;
}

void WriteParamV3(Out& out, const ZinParam& p, int v)
{
    // In 305 and 306 the record is four bytes longer than in its neighbours: the scalar index at
    // 80 and two bytes of fill. From 309 the linked map sits at 124, which makes 126, and the trim
    // mode adds one byte from 312.
    const size_t size = v >= 312 ? 127 : v >= 309 ? 126 : (v == 305 || v == 306) ? 84 : 80;
    Record r = out.Make(size);
    PutItemV3(r, p.item, v, false, 0);
    r.I16(KindBase(v), p.linkedMap);
    if (v == 305 || v == 306)
        r.I16(80, p.item.userIndex);
    if (v >= 312)
        r.U8(126, p.trimMode);
    out.Add(r);
    // The lookup follows its own record directly, before the next item, so records in a section
    // are not evenly spaced once an item has a table. Versions 300 and 301 have neither the flag
    // byte nor the table.
    if (v >= 302)
        out.MaybeLookup(p.item);
}

void WriteOptionV3(Out& out, const ZinItem& o, int v)
{
    // An option has no fields of its own beyond the shared ones, so its size is the shared part,
    // plus the index and two bytes of fill in 305 and 306.
    const size_t size = v >= 309 ? 124 : (v == 305 || v == 306) ? 82 : 78;
    Record r = out.Make(size);
    PutItemV3(r, o, v, false, 0);
    if (v == 305 || v == 306)
        r.I16(78, o.userIndex);
    out.Add(r);
    if (v >= 302)
        out.MaybeLookup(o);
}

void WriteTableV3(Out& out, const ZinTable& t, int v)
{
    // The five axis fields take 14 bytes after the base, which gives 78 + 14 = 92. Versions 307
    // and 308 add a two-byte axis scalar index, 305 and 306 add two indexes with two bytes of fill
    // after each, and from 309 the sum is 124 + 14 + 2 = 140.
    const size_t size = v >= 309 ? 140 : (v == 305 || v == 306) ? 100 : v >= 307 ? 94 : 92;
    Record r = out.Make(size);
    PutItemV3(r, t.item, v, false, 0);
    const size_t b = KindBase(v);
    r.U16(b, t.count);
    r.I16(b + 2, t.axisKind);
    r.F32(b + 4, t.axisStart);
    r.F32(b + 8, t.axisStep);
    r.I16(b + 12, t.axisIndex);
    if (v == 305 || v == 306) {
        r.I16(92, t.item.userIndex);
        r.I16(96, t.axisUserIndex);
    } else if (v == 307 || v == 308) {
        r.I16(92, t.axisUserIndex);
    } else if (v >= 309) {
        r.I16(138, t.axisUserIndex);
    }
    out.Add(r);
    if (v >= 302)
        out.MaybeLookup(t.item);
}

void WriteMapV3(Out& out, const ZinMap& m, int v)
{
    // The axis fields end 36 bytes after the base and 13 bytes of fill follow, so the trailing
    // indexes start at 78 + 36 + 13 = 127, or at 124 + 36 + 13 = 173 from version 309.
    const size_t size = v >= 309 ? 177 : (v == 305 || v == 306) ? 139 : v >= 307 ? 131 : 127;
    Record r = out.Make(size);
    PutItemV3(r, m.item, v, false, 0);
    const size_t b = KindBase(v);
    r.I32(b, m.xCount);
    r.I32(b + 4, m.xAxisKind);
    r.F32(b + 8, m.xAxisStart);
    r.F32(b + 12, m.xAxisStep);
    r.I16(b + 16, m.xAxisIndex);
    r.I32(b + 18, m.yCount);
    r.I32(b + 22, m.yAxisKind);
    r.F32(b + 26, m.yAxisStart);
    r.F32(b + 30, m.yAxisStep);
    r.I16(b + 34, m.yAxisIndex);
    if (v == 305 || v == 306) {
        // Each index has a four-byte slot here, and only its first two bytes are written.
        r.I16(127, m.item.userIndex);
        r.I16(131, m.xAxisUserIndex);
        r.I16(135, m.yAxisUserIndex);
    } else if (v == 307 || v == 308) {
        r.I16(127, m.xAxisUserIndex);
        r.I16(129, m.yAxisUserIndex);
    } else if (v >= 309) {
        r.I16(173, m.xAxisUserIndex);
        r.I16(175, m.yAxisUserIndex);
    }
    out.Add(r);
    if (v >= 302)
        out.MaybeLookup(m.item);
}

void WriteStringV3(Out& out, const ZinString& s, int v)
{
    Record r = out.Make(v >= 309 ? 124 : 80);
    PutItemV3(r, s.item, v, true, s.length);
    out.Add(r);
}

void WriteStreamV3(Out& out, const ZinStream& s, int v)
{
    // The stream borrows the item layout for name, units, address and read-only byte, but leaves
    // scale, offset and the rest as fill. Its entry count takes the place where the kind-specific
    // fields of an item begin.
    Record r = out.Make(v >= 309 ? 126 : 80);
    r.Text(0, s.name, 20);
    r.Text(20, s.units, 6);
    r.Address(26, s.address);
    r.U8(44, s.readOnly);
    r.U16(v >= 309 ? 124 : 78, s.entryCount);
    out.Add(r);
}

void WriteUserV3(Out& out, const ZinUser& u, int v)
{
    // Up to 307 the record ends after the lookup flag. The longer form uses bytes 37 to 82, and 83
    // to 206 stay fill.
    Record r = out.Make(v <= 307 ? 37 : 207);
    r.Text(0, u.name, 20);
    r.Text(20, u.units, 6);
    r.F32(26, u.multiplier);
    r.F32(30, u.offset);
    r.U8(34, u.reserved);
    r.U8(35, u.showDecimals);
    r.U8(36, u.lookup ? 1 : 0);
    if (v >= 308) {
        r.F64(37, u.multGain);
        r.F64(45, u.multBias);
        r.U8(53, u.multProduct);
        r.I32(54, u.multSource);
        r.F64(58, u.offsetGain);
        r.F64(66, u.offsetBias);
        r.U8(74, u.offsetProduct);
        r.I32(75, u.offsetSource);
        r.I32(79, u.chainIndex);
    }
    out.Add(r);
    if (u.lookup)
        out.Lookup(*u.lookup);
}

void WriteOptionList(Out& out, const ZinOptionList& l)
{
    // An override changes only this number. The entries below are all written either way, so the
    // count and the data can be made to disagree.
    out.I16(l.countField ? *l.countField : static_cast<int16_t>(l.entries.size()));
    for (const auto& [value, text] : l.entries) {
        out.I16(value);
        // The text is written with its length and no terminator. The pair 3, "Choice 3" takes 2 +
        // 2 + 8 = 12 bytes.
        out.I16(static_cast<int16_t>(text.size()));
        out.Raw(text);
    }
}

void WriteLog(Out& out, const ZinLog& l)
{
    // The last field ends at byte 98, and the remaining 128 bytes stay fill.
    Record r = out.Make(227);
    r.Text(0, l.name, 20);
    r.I32(20, l.mapIndex);
    r.I32(24, l.valueParam);
    r.I32(28, l.settleTime);
    r.I32(32, l.fullTime);
    r.I32(36, l.filterParam);
    r.F64(40, l.filterMin);
    r.F64(48, l.filterMax);
    r.I16(56, l.captureWidth);
    r.I16(58, l.fullWeightWidth);
    r.I32(60, l.logSwitch);
    r.I16(64, l.logPercent);
    r.U8(66, l.extended);
    r.F64(67, l.maxAbsoluteChange);
    r.F64(75, l.maxPercentChange);
    r.F64(83, l.minAbsoluteChange);
    r.F64(91, l.minPercentChange);
    out.Add(r);
}

void WriteParamTbl(Out& out, const ZinParamTbl& p)
{
    // The indexes are part of the record, so the size grows with them: 32 indexes give 84 + 64 =
    // 148 bytes. The size follows the real number of indexes, even when countField says otherwise.
    Record r = out.Make(84 + 2 * p.indexes.size());
    r.Text(0, p.name, 64);
    r.I32(64, p.header[0]);
    r.I32(68, p.header[1]);
    r.F64(72, p.factor);
    r.I16(80, p.countField ? *p.countField : static_cast<int16_t>(p.indexes.size()));
    r.I16(82, p.extraParam);
    for (size_t i = 0; i < p.indexes.size(); ++i)
        r.I16(84 + 2 * i, p.indexes[i]);
    out.Add(r);
}

// Writes everything between the header block and the first section. For version 300 that is 13 + 4
// * 10 + 2 + 10 + 5 * 2 = 75 bytes, so the sections start at 64 + 75 = 139. ZinFirstSectionOffset
// holds these sums as constants and has to follow a change here.
void WriteFixedV3(Out& out, const ZinDefinition& d, int v)
{
    Record id = out.Make(13);
    id.Text(0, d.ecuType, 8);
    id.Text(8, d.ecuVersion, 5);
    out.Add(id);
    out.Address(d.pctl);
    out.Address(d.pack);
    out.Address(d.stat1);
    out.Address(d.log);
    out.U16(d.logSlotCount);
    out.Address(d.title);
    if (v >= 301) {
        out.Address(d.author);
        out.Address(d.serialNo);
        out.Address(d.calName);
        out.U16(d.calNameLength);
    }
    if (v >= 310)
        out.U8(d.wordTransfer);
    if (v >= 313)
        out.U8(d.bigEndian);
    // The order matters because a version holds the first few of these: users join at 305, strings
    // at 306 and option lists at 309. It is not the order of the sections, where users, option
    // lists and strings come before the parameters.
    const uint16_t counts[] = {Count(d.regions.size()), Count(d.params.size()),
                               Count(d.options.size()), Count(d.tables.size()),
                               Count(d.maps.size()),    Count(d.users.size()),
                               Count(d.strings.size()), Count(d.optionLists.size())};
    const int held = v < 305 ? 5 : v == 305 ? 6 : v <= 308 ? 7 : 8;
    for (int i = 0; i < held; ++i)
        out.U16(counts[i]);
    if (v >= 302)
        out.U8(d.trimLinks);
    if (v >= 303)
        out.U8(d.hasDataStream);
    if (v >= 313)
        out.U16(Count(d.paramTbls.size()));
}

void WriteV3(Out& out, const ZinDefinition& d, int v)
{
    WriteFixedV3(out, d, v);
    for (const auto& region : d.regions) {
        Record r = out.Make(43);
        r.U16(0, region.size);
        r.Text(2, region.name, 20);
        r.Address(22, region.start);
        r.Address(32, region.checksum);
        out.Add(r);
    }
    if (v >= 305)
        for (const auto& u : d.users)
            WriteUserV3(out, u, v);
    if (v >= 309)
        for (const auto& l : d.optionLists)
            WriteOptionList(out, l);
    if (v >= 306)
        for (const auto& s : d.strings)
            WriteStringV3(out, s, v);
    for (const auto& p : d.params)
        WriteParamV3(out, p, v);
    for (const auto& o : d.options)
        WriteOptionV3(out, o, v);
    for (const auto& t : d.tables)
        WriteTableV3(out, t, v);
    for (const auto& m : d.maps)
        WriteMapV3(out, m, v);
    // The stream has no count. The hasDataStream byte in the fixed fields is what announces it.
    if (v >= 303 && d.hasDataStream)
        WriteStreamV3(out, d.stream, v);
    if (v >= 308) {
        out.U8(d.password);
        if (d.password)
            for (const auto& a : d.passwordAddress)
                out.Address(a);
        // The log count stands here, in one byte, and not with the other counts. The six password
        // addresses before it are present only when the password byte is non-zero.
        out.U8(d.logCountField ? *d.logCountField : static_cast<uint8_t>(d.logs.size()));
        for (const auto& l : d.logs)
            WriteLog(out, l);
    }
    if (v >= 313)
        for (const auto& p : d.paramTbls)
            WriteParamTbl(out, p);
}

// The common part of a V2 item record: packed flags, scale as a multiple of 1/256.
void PutItemV2(Record& r, const ZinItem& it, uint8_t fill)
{
    r.Text(0, it.name, 20);
    r.PackedAddress(20, it.address);
    r.Text(22, it.units, 5);
    // The product is cut toward zero, so 0.5 becomes 128 and anything finer than 1/256 is lost.
    // The scale must lie from -128 to just under 128 for the result to fit 16 bits.
    r.I16(27, static_cast<int16_t>(it.scale * 256.0f));
    r.I16(29, static_cast<int16_t>(it.offset));
    // Unused bits of a flag byte carry the bits of the fill byte: with fill 0xFF an item that is
    // not read-only gives 0xFE.
    r.U8(31, static_cast<uint8_t>((fill & 0xFE) | (it.readOnly ? 1 : 0)));
    // The display base takes bits 3 and 4, and the top three bits are fill. With fill 0, a signed
    // item of display base 2 gives 2 | 16 = 0x12.
    r.U8(32, static_cast<uint8_t>((fill & 0xE0) | (it.bitField ? 1 : 0) | (it.isSigned ? 2 : 0) |
                                  (it.decimals ? 4 : 0) | ((it.displayBase & 3) << 3)));
    r.U8(33, static_cast<uint8_t>(it.mask));
}

void WriteV2(Out& out, const ZinDefinition& d)
{
    // V2 has room for one region, inside the fixed fields. Without any region a default one is
    // used, so its size is written as 0.
    const ZinRegion region = d.regions.empty() ? ZinRegion{} : d.regions.front();
    Record f = out.Make(142 - 64);
    // Offsets below are counted from the start of the file, while the record begins after the
    // 64-byte header block. File offset 84 is thus byte 20 of the record.
    auto at = [](size_t offset) { return offset - 64; };
    f.Text(at(64), d.ecuType, 8);
    f.Text(at(72), d.ecuVersion, 5);
    f.PackedAddress(at(84), d.pctl);
    f.PackedAddress(at(86), d.pack);
    f.PackedAddress(at(88), d.stat1);
    f.PackedAddress(at(90), d.log);
    f.PackedAddress(at(92), region.checksum);
    f.PackedAddress(at(100), d.calName);
    f.PackedAddress(at(102), region.start);
    f.PackedAddress(at(124), d.title);
    f.U8(at(126), static_cast<uint8_t>(d.maps.size()));
    f.U8(at(127), static_cast<uint8_t>(d.tables.size()));
    f.U16(at(128), Count(d.params.size()));
    f.U16(at(130), Count(d.options.size()));
    f.U16(at(132), region.size);
    // Bit 1 comes from trimLinks alone, whatever v2FlagBits holds there.
    f.U8(at(135), static_cast<uint8_t>((d.v2FlagBits & ~2) | (d.trimLinks ? 2 : 0)));
    out.Add(f);
    for (const auto& p : d.params) {
        Record r = out.Make(38);
        PutItemV2(r, p.item, out.fill);
        r.U8(34, static_cast<uint8_t>(p.linkedMap));
        out.Add(r);
    }
    for (const auto& o : d.options) {
        Record r = out.Make(38);
        PutItemV2(r, o, out.fill);
        out.Add(r);
    }
    // Maps come before tables here, the reverse of V3, and the two counts at 126 and 127 are in
    // the same order.
    for (const auto& m : d.maps) {
        Record r = out.Make(111);
        PutItemV2(r, m.item, out.fill);
        r.U8(38, static_cast<uint8_t>(m.xCount));
        r.I16(39, static_cast<int16_t>(m.xAxisStart));
        r.I16(41, static_cast<int16_t>(m.xAxisStep));
        r.I16(68, m.xAxisIndex);
        // The y axis repeats the x axis fields 32 bytes further on: 38, 39, 41 and 68 become 70,
        // 71, 73 and 100. Starts and steps lose their fraction.
        r.U8(70, static_cast<uint8_t>(m.yCount));
        r.I16(71, static_cast<int16_t>(m.yAxisStart));
        r.I16(73, static_cast<int16_t>(m.yAxisStep));
        r.I16(100, m.yAxisIndex);
        r.U8(105, static_cast<uint8_t>((out.fill & 0xFC) | (m.xAxisKind == 2 ? 1 : 0) |
                                       (m.yAxisKind == 2 ? 2 : 0)));
        out.Add(r);
    }
    for (const auto& t : d.tables) {
        Record r = out.Make(76);
        PutItemV2(r, t.item, out.fill);
        r.U8(38, static_cast<uint8_t>(t.count));
        r.I16(39, static_cast<int16_t>(t.axisStart));
        r.I16(41, static_cast<int16_t>(t.axisStep));
        r.I16(68, t.axisIndex);
        out.Add(r);
    }
}

} // namespace

const std::vector<int>& ZinVersions()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<int> versions = {200, 210, 300, 301, 302, 303, 304, 305,
                                              306, 307, 308, 309, 310, 311, 312, 313};
    return versions;
}

std::string ZinHeaderText(int version)
{
    if (version == 210)
        return "ZELK INI FILE V2.10";
    const int major = version / 100;
    const int minor = version % 100;
    std::string text = "ZELK INI File V" + std::to_string(major) + ".";
    // The minor number has two digits, which keeps the text at 19 bytes: 305 gives "V3.05".
    if (minor < 10)
        text += "0";
    return text + std::to_string(minor);
}

std::string WriteZin(const ZinDefinition& d, int version, uint8_t fill,
                     const std::string& headerTail)
{
    if (std::find(ZinVersions().begin(), ZinVersions().end(), version) == ZinVersions().end())
        throw std::invalid_argument("no such definition file version");
    Out out(fill);
    std::string block = ZinHeaderText(version) + headerTail;
    // Cuts or pads to exactly 64 bytes, which every later offset relies on. After the 19 bytes of
    // version text, 45 bytes of headerTail fit.
    block.resize(64, static_cast<char>(fill));
    out.Raw(block);
    if (version < 300)
        WriteV2(out, d);
    else
        WriteV3(out, d, version);
    out.Raw(d.trailing);
    return out.bytes;
}

size_t ZinFirstSectionOffset(int version)
{
    switch (version) {
    case 200:
    case 210:
        return 142;
    case 300:
        return 139;
    case 301:
        return 171;
    case 302:
        return 172;
    case 303:
    case 304:
        return 173;
    case 305:
        return 175;
    case 306:
    case 307:
    case 308:
        return 177;
    case 309:
        return 179;
    case 313:
        return 183;
    // Covers 310 to 312. An unknown version also gets 180, since nothing is checked here as it is
    // in WriteZin.
    default:
        return 180;
    }
}

ZinDefinition ZinFullDefinition()
{
    ZinDefinition d;
    d.ecuType = "FULLECU1";
    d.ecuVersion = "9.99";
    d.logSlotCount = 16;
    d.calNameLength = 8;
    d.trimLinks = 1;
    d.hasDataStream = 1;
    d.password = 1;
    auto name = [](const char* kind, size_t i) { return kind + std::to_string(i); };
    auto lookup = [](size_t n) {
        // The two end entries come first, as ZinLookup requires, then n breakpoints 10 apart. For
        // n = 8 each array has 10 entries.
        ZinLookup t{{0, 1000}, {0.0f, 100.0f}};
        for (size_t k = 0; k < n; ++k) {
            t.raw.push_back(int32_t(10 * k));
            t.value.push_back(float(k));
        }
        return t;
    };
    auto item = [&](const char* kind, size_t i) {
        ZinItem it;
        it.name = name(kind, i);
        it.units = "u";
        it.address.page = uint16_t(i % 32);
        it.address.low = uint16_t(i % 256);
        it.scale = 0.5f;
        it.userIndex = int16_t(i % 40); // some name no scalar
        if (i % 16 == 0)
            it.lookup = lookup(8);
        return it;
    };
    for (size_t i = 0; i < 10; ++i)
        d.regions.push_back({800, name("Region ", i), {uint16_t(i * 3), 0, 0, 1, 1}, {}});
    for (size_t i = 0; i < 32; ++i) {
        ZinUser u;
        u.name = name("Scalar ", i);
        u.units = "x";
        u.multiplier = 2.0f;
        if (i % 2)
            u.multSource = int32_t(i);
        // The scalars form a ring: each names the next one, and 31 names 0.
        u.chainIndex = int32_t((i + 1) % 32);
        if (i % 8 == 0)
            u.lookup = lookup(4);
        d.users.push_back(u);
    }
    for (size_t i = 0; i < 64; ++i) {
        ZinOptionList l;
        for (int16_t k = 0; k < 8; ++k)
            l.entries.push_back({k, "Choice " + std::to_string(k)});
        d.optionLists.push_back(l);
    }
    for (size_t i = 0; i < 128; ++i)
        d.strings.push_back({item("String ", i), 16});
    for (size_t i = 0; i < 1024; ++i) {
        ZinParam p{item("Param ", i)};
        p.linkedMap = int16_t(i % 33);
        p.trimMode = 1;
        d.params.push_back(p);
    }
    for (size_t i = 0; i < 2048; ++i) {
        ZinItem o = item("Option ", i);
        // Every third option names a list and the others keep -1. As 3 and 64 share no factor, the
        // 683 linked options reach all 64 lists.
        if (i % 3 == 0)
            o.optionListIndex = int16_t(i % 64);
        d.options.push_back(o);
    }
    for (size_t i = 0; i < 128; ++i) {
        // The values follow the member order of ZinTable: count, axis kind, start, step, axis
        // index, axis scalar index.
        ZinTable t{item("Table ", i), 16, 0, 0.0f, 100.0f, 0, int16_t(i % 32)};
        d.tables.push_back(t);
    }
    for (size_t i = 0; i < 32; ++i) {
        ZinMap m{item("Map ", i)};
        m.xCount = 16;
        m.yCount = 16;
        m.xAxisUserIndex = int16_t(i);
        m.yAxisUserIndex = int16_t(31 - i);
        d.maps.push_back(m);
    }
    d.stream = {"Stream", "", {3, 0x80, 1, 1, 1}, 1, 64};
    for (size_t i = 0; i < 32; ++i) {
        ZinLog l;
        l.name = name("Log ", i);
        l.mapIndex = int32_t(i);
        l.valueParam = int32_t(i);
        l.extended = i % 2;
        d.logs.push_back(l);
    }
    for (size_t i = 0; i < 32; ++i) {
        ZinParamTbl p;
        p.name = name("List ", i);
        for (int16_t k = 0; k < 32; ++k)
            p.indexes.push_back(k);
        d.paramTbls.push_back(p);
    }
    return d;
}
