/*
 * Checks the reading of calibration definition files in each version the writer can produce, V2.00
 * to V3.13. One sample definition is written in a chosen version, read back through a stream or
 * from memory, and compared field by field with what that version can hold. The Expect helpers
 * carry the version rules: a field is compared with the sample from the version that introduced
 * it, and with a fixed default before that. Further tests bend the sample or the bytes to reach
 * bad headers, full lists, cut files, chain loops and odd counts.
 */
#include "calprog/model/IniFile.h"
#include "tools/samples/ZinWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace qyr::model;

namespace {

using Definition = Ini<Stdcom>;

// Builds a table with two end entries and n breakpoints. For n = 2 raw is {-1000, 1000, 10, 20}
// and value {-100, 100, 1, 2}; for n = 0 only the end entries remain.
ZinLookup Lookup(int n)
{
    ZinLookup t;
    t.raw = {-1000, 1000};
    t.value = {-100.0f, 100.0f};
    for (int i = 0; i < n; ++i) {
        t.raw.push_back(10 * (i + 1));
        t.value.push_back(float(i + 1));
    }
    return t;
}

// Sets only page, low byte and word flag; the other flags keep the defaults of ZinAddress.
ZinAddress Addr(uint16_t page, uint16_t low, uint16_t word = 0)
{
    ZinAddress a;
    a.page = page;
    a.low = low;
    a.word = word;
    return a;
}

ZinItem Item(const std::string& name, ZinAddress address)
{
    ZinItem it;
    it.name = name;
    it.address = address;
    return it;
}

// A definition that uses every field some version holds. Values fit the V2 layout too
// (scales in 1/256 steps, whole offsets and axis constants, byte-sized masks and counts).
ZinDefinition Sample()
{
    // The Expect helpers read this definition back as their expected values, and some of them also
    // repeat its literals, so a change here may need one there.
    ZinDefinition d;
    d.ecuType = "ZK400ECU";
    d.ecuVersion = "V1.23";
    d.pctl = Addr(1, 0x01);
    d.pack = Addr(1, 0x02);
    d.stat1 = Addr(1, 0x03);
    d.log = Addr(1, 0x04);
    d.title = Addr(2, 0x05);
    d.author = Addr(2, 0x06);
    d.serialNo = Addr(2, 0x07);
    d.calName = Addr(2, 0x08);
    // Differs on purpose from the 8 that a V2 file gives, and so does the name length below, so a
    // default cannot pass for a value that was read.
    d.logSlotCount = 12;
    d.calNameLength = 16;
    d.wordTransfer = 1;
    // The opposite of the 1 that versions before V3.13 report, so the test can tell whether the
    // field was read.
    d.bigEndian = 0;
    d.trimLinks = 1;
    d.hasDataStream = 1;

    d.regions = {{512, "Main calibration", Addr(4, 0x00), Addr(3, 0xFE, 1)},
                 {256, "Twenty bytes of name", Addr(6, 0x00), Addr(3, 0xFC, 1)}};

    ZinUser fahrenheit;
    fahrenheit.name = "Temp F";
    fahrenheit.units = "degF";
    fahrenheit.multiplier = 1.8f;
    fahrenheit.offset = 32.0f;
    fahrenheit.showDecimals = 1;
    fahrenheit.chainIndex = 2; // fixed scalars keep no chain
    ZinUser lambda;
    lambda.name = "Lambda";
    lambda.units = "AFR";
    lambda.multiplier = 14.7f;
    lambda.lookup = Lookup(2);
    // A source other than -1 makes the scalar variable, and only a variable scalar may keep its
    // chain; this one chains to scalar 0 from V3.11.
    lambda.multSource = 5;
    lambda.multGain = 2.0;
    lambda.multBias = 0.5;
    lambda.multProduct = 0;
    lambda.chainIndex = 0;
    ZinUser boost;
    boost.name = "Boost psi";
    boost.units = "psi";
    // Variable through its offset alone, so the multiplier and offset sources are tested apart.
    boost.offsetSource = 7;
    boost.offsetGain = 3.0;
    boost.offsetBias = 1.0;
    d.users = {fahrenheit, lambda, boost};

    d.optionLists = {{{{0, "Off"}, {1, "On"}}, {}}, {{{1, "Low"}, {2, "Mid"}, {3, "High"}}, {}}};

    ZinString calText{Item("Cal name", Addr(0, 0x40)), 8};
    // A user index on a string is there to show that it never attaches a scalar.
    calText.item.userIndex = 1;
    calText.item.paramCode = 1;
    d.strings = {calText, {Item("Title", Addr(0, 0x50)), 16}};

    ZinParam rpm{Item("RPM", Addr(1, 0x10, 1))};
    rpm.item.scale = 0.5f;
    rpm.item.paramCode = 1;
    rpm.item.units = "rpm";
    ZinParam fuelTrim{Item("Fuel trim", Addr(1, 0x12))};
    // Linked maps count from 1, with 0 for none: 1 is "Fuel", the first map below, and 2 is
    // "Boost".
    fuelTrim.linkedMap = 1;
    // The stored modes are the reverse of those derived from the map names, where "Fuel" gives 1
    // and "Boost" gives 2. A reader that takes the mode from the wrong source for its version
    // therefore fails.
    fuelTrim.trimMode = 2;
    fuelTrim.item.userIndex = 0;
    fuelTrim.item.lookup = Lookup(3);
    ZinParam boostTrim{Item("Boost trim", Addr(1, 0x13))};
    boostTrim.linkedMap = 2;
    boostTrim.trimMode = 1;
    boostTrim.item.isSigned = 1;
    boostTrim.item.offset = -40.0f;
    boostTrim.item.displayBase = 2;
    d.params = {rpm, fuelTrim, boostTrim};

    ZinItem idle = Item("Idle speed", Addr(4, 0x10, 1));
    idle.userIndex = 1;
    idle.readOnly = 1;
    ZinItem launch = Item("Launch", Addr(4, 0x12));
    // Takes the second option list, but only from V3.09; older versions hold no option lists.
    launch.optionListIndex = 1;
    launch.bitField = 1;
    launch.mask = 0x30;
    ZinItem revLimit = Item("Rev limit", Addr(4, 0x14, 1));
    revLimit.format = "#.#";
    revLimit.userIndex = 9; // names no scalar: the record's limits stay
    revLimit.min = 100.0;
    revLimit.max = 9000.0;
    revLimit.decimals = 1;
    revLimit.reciprocal = 1;
    revLimit.scale = 2.0f;
    d.options = {idle, launch, revLimit};

    ZinTable fuelAxis{Item("Fuel axis", Addr(4, 0x20, 1)), 16, 0, 500.0f, 250.0f, 0, 2};
    ZinTable ignition{Item("Ign adv", Addr(4, 0x40)), 8, 2, 0.0f, 1.0f, 0, -1};
    ignition.item.lookup = Lookup(1);
    ignition.item.userIndex = 2;
    d.tables = {fuelAxis, ignition};

    ZinMap fuel{Item("Fuel", Addr(5, 0x00))};
    fuel.xCount = 16;
    fuel.yCount = 12;
    fuel.xAxisKind = 2;
    fuel.yAxisStart = 20.0f;
    fuel.yAxisStep = 10.0f;
    fuel.yAxisIndex = 1;
    fuel.xAxisUserIndex = 0;
    fuel.yAxisUserIndex = 1;
    fuel.item.userIndex = 1;
    ZinMap boostMap{Item("Boost", Addr(6, 0x00, 1))};
    boostMap.xCount = 8;
    boostMap.yCount = 8;
    boostMap.item.lookup = Lookup(2);
    d.maps = {fuel, boostMap};

    d.stream = {"Stream", "raw", Addr(3, 0x80), 1, 40};
    d.password = 1;
    // Each of the six addresses gets its own low byte, 0x10 to 0x15, so swapped or repeated
    // entries show.
    for (int i = 0; i < 6; ++i)
        d.passwordAddress[i] = Addr(7, uint16_t(0x10 + i));

    // The values of this log lie within their ranges and must come back as they are; the next log
    // holds the ones the reader has to correct.
    ZinLog fuelLog;
    fuelLog.name = "Fuel log";
    fuelLog.mapIndex = 0;
    fuelLog.valueParam = 1;
    fuelLog.settleTime = 100;
    fuelLog.fullTime = 300;
    fuelLog.filterParam = 2;
    fuelLog.filterMin = 0.0;
    fuelLog.filterMax = 100.0;
    fuelLog.captureWidth = 50;
    fuelLog.fullWeightWidth = 20;
    fuelLog.logSwitch = 1;
    fuelLog.logPercent = 10;
    fuelLog.extended = 1;
    fuelLog.maxAbsoluteChange = 5.0;
    fuelLog.maxPercentChange = 20.0;
    fuelLog.minAbsoluteChange = 2.0;
    fuelLog.minPercentChange = 10.0;
    ZinLog odd;
    odd.name = "Twenty character log";
    odd.mapIndex = 7; // no such map
    // A negative time is read as 0; in the same way the width of 150 becomes 100 and the switch
    // value 7 becomes 1.
    odd.settleTime = -5;
    odd.captureWidth = 150;
    odd.logSwitch = 7;
    d.logs = {fuelLog, odd};

    ZinParamTbl engine;
    engine.name = "Engine";
    engine.header[0] = 1;
    engine.header[1] = -2;
    // A factor of 0 is read as 1.0, and the extra parameter of -3 below as -1.
    engine.factor = 0.0;
    engine.indexes = {0, 2, 1};
    engine.extraParam = -3;
    ZinParamTbl longName;
    // A name of 64 characters has to come back whole, with none lost at the end.
    longName.name = std::string(64, 'N');
    longName.factor = 2.5;
    longName.extraParam = 1;
    d.paramTbls = {engine, longName};
    return d;
}

// Versions are whole numbers in hundredths, so 313 is V3.13. The trailing space parts the name
// from the case text that callers append.
std::string VersionName(int v)
{
    return "V" + std::to_string(v) + " ";
}

// Reads through a stream. LoadBytes takes the same file from memory, and several tests run both
// because each is its own way into the reader.
bool Load(Definition& ini, const std::string& file)
{
    std::istringstream in(file);
    return ReadIniFile(ini, in);
}

bool LoadBytes(Definition& ini, const std::string& file)
{
    return ReadIniFile(ini, reinterpret_cast<const uint8_t*>(file.data()), file.size());
}

// Compares a read address with what the file can hold: five bits of page, eight bits of low byte,
// and flags as 0 or 1. The byte order is passed in because it belongs to the definition, not to
// the address in the file.
void ExpectAddress(const Stdcom& a, const ZinAddress& z, uint8_t order)
{
    EXPECT_EQ(a.Page(), z.page & 0x1F);
    EXPECT_EQ(a.Low(), z.low & 0xFF);
    EXPECT_EQ(a.IsWord(), z.word ? 1 : 0);
    EXPECT_EQ(a.Flag7(), z.flag7 ? 1 : 0);
    EXPECT_EQ(a.IsRead(), z.read ? 1 : 0);
    EXPECT_EQ(a.ByteOrder(), order);
}

// The fields every version holds.
template <class Item> void ExpectItem(const Item& got, const ZinItem& want, uint8_t order)
{
    // Names the item in each failure below, since the same checks run for dozens of items.
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.Name(), want.name);
    EXPECT_EQ(got.Units(), want.units);
    ExpectAddress(got.Address(), want.address, order);
    EXPECT_FLOAT_EQ(got.Scale(), want.scale);
    EXPECT_FLOAT_EQ(got.Offset(), want.offset);
    // Flags are bytes in the sample and truth values in the reader, so any number but 0 counts as
    // set.
    EXPECT_EQ(got.IsReadOnly(), want.readOnly != 0);
    EXPECT_EQ(got.IsBitField(), want.bitField != 0);
    EXPECT_EQ(got.IsSigned(), want.isSigned != 0);
    EXPECT_EQ(got.Decimals(), want.decimals != 0);
    EXPECT_EQ(got.DisplayBase(), want.displayBase);
    EXPECT_EQ(got.Mask(), int(want.mask));
}

// What a version makes of an item's links, lookup table and late fields.
template <class Item>
void ExpectItemLinks(const Definition& ini, const Item& got, const ZinItem& want, int v)
{
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.HasFuncTable(), v >= 302 && want.lookup.has_value());
    // Holding an index is enough here; it need not name a scalar. The sample's "Rev limit" holds 9
    // while there are three scalars, so it has a user and yet both pointers compared below are
    // null.
    const bool userHeld = v >= 305 && want.userIndex >= 0;
    // From V3.09 an option list takes the place of the user scalar, so an item that names both
    // keeps only the list.
    EXPECT_EQ(got.HasUser(), userHeld && !(v >= 309 && want.optionListIndex >= 0));
    if (got.HasUser()) {
        EXPECT_EQ(got.GetUser(), ini.GetUser(want.userIndex));
    }
    EXPECT_EQ(got.HasOptionList(), v >= 309 && want.optionListIndex >= 0);
    if (got.HasOptionList()) {
        EXPECT_EQ(got.GetOptionList(), ini.GetOptionList(want.optionListIndex));
    }
    // These late fields arrive one by one: reciprocal with V3.07, format with V3.09 and parameter
    // code with V3.12. Earlier versions give 0 or an empty text.
    EXPECT_EQ(got.IsReciprocal(), v >= 307 && want.reciprocal != 0);
    EXPECT_EQ(got.Format(), v >= 309 ? want.format : "");
    EXPECT_EQ(got.ParamCode(), v >= 312 ? want.paramCode : 0);
}

void ExpectHeader(const Definition& ini, const ZinDefinition& d, int v)
{
    EXPECT_STREQ(ini.EcuType(), d.ecuType.c_str());
    EXPECT_STREQ(ini.EcuVersion(), d.ecuVersion.c_str());
    // Header addresses are expected with byte order 1 in every version, even where V3.13 says the
    // data is not big-endian; the order of the definition applies to the sections after the
    // header.
    ExpectAddress(ini.PctlAddress(), d.pctl, 1);
    ExpectAddress(ini.PackAddress(), d.pack, 1);
    ExpectAddress(ini.Stat1Address(), d.stat1, 1);
    ExpectAddress(ini.LogAddress(), d.log, 1);
    ExpectAddress(ini.TitleAddress(), d.title, 1);
    // V3.00 has no calibration name address although V2 has one, so it alone gives the empty
    // address.
    ExpectAddress(ini.CalNameAddress(), v == 300 ? ZinAddress{} : d.calName, 1);
    // V2 stores neither count nor length and gets 8 for both. The checks after this block cover
    // fields V2 lacks, hence the early return.
    if (v < 300) {
        EXPECT_EQ(ini.LogSlotCount(), 8);
        EXPECT_EQ(ini.CalNameLength(), 8);
        EXPECT_EQ(ini.AuthorAddress().FlagByte(), 0xC0);
        return;
    }
    ExpectAddress(ini.AuthorAddress(), v == 300 ? ZinAddress{} : d.author, 1);
    ExpectAddress(ini.SerialNoAddress(), v == 300 ? ZinAddress{} : d.serialNo, 1);
    EXPECT_EQ(ini.LogSlotCount(), d.logSlotCount);
    EXPECT_EQ(ini.CalNameLength(), v == 300 ? 0 : d.calNameLength);
    // This check and the two on links and data stream go by version alone and rely on the sample
    // setting all three fields to 1.
    EXPECT_EQ(ini.WordTransfer(), v >= 310);
    EXPECT_EQ(ini.BigEndian(), v == 313 ? d.bigEndian : 1);
    EXPECT_EQ(ini.TrimLinks(), v >= 302);
    EXPECT_EQ(ini.HasDataStream(), v >= 303);
}

void ExpectRegions(const Definition& ini, const ZinDefinition& d, int v, uint8_t order)
{
    // V2 knows a single region, which takes the size and addresses of the sample's first one and
    // the fixed name "Region 1".
    ASSERT_EQ(ini.RegionCount(), v < 300 ? 1u : d.regions.size());
    for (int i = 0; i < ini.RegionCount(); ++i) {
        const Region<Stdcom>& r = *ini.GetRegion(i);
        const ZinRegion& want = d.regions[size_t(i)];
        EXPECT_EQ(r.Size(), want.size);
        EXPECT_EQ(r.Name(), v < 300 ? "Region 1" : want.name);
        ZinAddress start = want.start;
        // A region's start reads with both flags set whatever the file held, so the expected copy
        // is changed before comparing. The checksum address is compared as stored.
        start.flag7 = start.read = 1;
        ExpectAddress(r.Start(), start, order);
        ExpectAddress(r.ChecksumAddress(), want.checksum, order);
    }
}

void ExpectUsers(const Definition& ini, const ZinDefinition& d, int v)
{
    // User scalars begin with V3.05. Before that even asking for a default must give null rather
    // than fail.
    if (v < 305) {
        EXPECT_EQ(ini.UserCount(), 0);
        EXPECT_EQ(ini.GetDefaultUser(0), nullptr);
        return;
    }
    ASSERT_EQ(ini.UserCount(), d.users.size());
    for (int i = 0; i < ini.UserCount(); ++i) {
        const User& u = *ini.GetUser(i);
        const ZinUser& want = d.users[size_t(i)];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(u.Name(), want.name);
        EXPECT_FLOAT_EQ(u.Multiplier(), want.multiplier);
        EXPECT_FLOAT_EQ(u.Offset(), want.offset);
        EXPECT_TRUE(u.IsEnabled());
        EXPECT_EQ(u.HasFuncTable(), want.lookup.has_value());
        // From V3.08 one source, for the multiplier or the offset, is enough to make a scalar
        // variable; before that all of them are fixed.
        const bool variable = v >= 308 && (want.multSource != -1 || want.offsetSource != -1);
        EXPECT_EQ(u.IsVariable(), variable);
        if (variable) {
            EXPECT_EQ(u.MultSource(), want.multSource);
            EXPECT_EQ(u.OffsetSource(), want.offsetSource);
            // Gain, bias and product are compared only where their source is set, as they have no
            // use without one.
            if (want.multSource != -1) {
                EXPECT_DOUBLE_EQ(u.MultGain(), want.multGain);
                EXPECT_DOUBLE_EQ(u.MultBias(), want.multBias);
                EXPECT_EQ(u.MultProduct(), want.multProduct != 0);
            }
            if (want.offsetSource != -1) {
                EXPECT_DOUBLE_EQ(u.OffsetGain(), want.offsetGain);
                EXPECT_DOUBLE_EQ(u.OffsetBias(), want.offsetBias);
                EXPECT_EQ(u.OffsetProduct(), want.offsetProduct != 0);
            }
        }
        // A chain needs V3.11, a variable scalar and an index of at least 0. In the sample
        // "Lambda" chains to scalar 0, while "Temp F" is fixed and loses its chain index of 2.
        const bool chained = v >= 311 && variable && want.chainIndex >= 0;
        EXPECT_EQ(u.IsChained(), chained);
        EXPECT_EQ(u.Chain(), chained ? ini.GetUser(want.chainIndex) : nullptr);
        // The default is a separate object, so changing the live scalar leaves it alone, but both
        // share one lookup table.
        const User* copy = ini.GetDefaultUser(i);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, &u);
        EXPECT_EQ(copy->Name(), want.name);
        EXPECT_EQ(copy->LookupTable(), u.LookupTable());
    }
}

void ExpectStrings(const Definition& ini, const ZinDefinition& d, int v, uint8_t order)
{
    if (v < 306) {
        EXPECT_EQ(ini.StringCount(), 0);
        return;
    }
    ASSERT_EQ(ini.StringCount(), d.strings.size());
    for (int i = 0; i < ini.StringCount(); ++i) {
        const ComStr<Stdcom>& s = *ini.GetString(i);
        const ZinString& want = d.strings[size_t(i)];
        ExpectItem(s, want.item, order);
        EXPECT_EQ(s.Length(), want.length);
        // Versions V3.06 to V3.08 hand the index to the item; strings are never linked.
        EXPECT_EQ(s.UserIndex(), v <= 308 ? want.item.userIndex : -1);
        EXPECT_EQ(s.GetUser(), nullptr);
        // Strings get their parameter code with V3.13, one version later than the other items.
        EXPECT_EQ(s.ParamCode(), v >= 313 ? want.item.paramCode : 0);
        EXPECT_FALSE(s.HasFuncTable());
    }
}

// From V3.12 the mode is stored. From V3.06 to V3.11 it follows from the linked map's name: 1 for
// "Fuel" or "Fuel throttle", 2 for another map, 0 without a link or with trim links off. Before
// V3.06 it is 0.
uint8_t ExpectedTrimMode(const ZinDefinition& d, const ZinParam& p, int v)
{
    if (v >= 312)
        return p.trimMode;
    if (v < 306 || !d.trimLinks || p.linkedMap == 0)
        return 0;
    // The link counts from 1, so 1 becomes index 0. The index is not checked here: a definition
    // passed in must link only to maps it has.
    const std::string& map = d.maps[size_t(p.linkedMap - 1)].item.name;
    return map == "Fuel" || map == "Fuel throttle" ? 1 : 2;
}

void ExpectItems(const Definition& ini, const ZinDefinition& d, int v, uint8_t order)
{
    ASSERT_EQ(ini.ParamCount(), d.params.size());
    for (int i = 0; i < ini.ParamCount(); ++i) {
        const Param<Stdcom>& p = *ini.GetParam(i);
        const ZinParam& want = d.params[size_t(i)];
        ExpectItem(p, want.item, order);
        EXPECT_EQ(p.LinkedMap(), want.linkedMap);
        EXPECT_EQ(p.TrimMode(), ExpectedTrimMode(d, want, v)) << want.item.name;
        // V2 records carry no links, lookup tables or late fields, so there is nothing more to
        // compare.
        if (v >= 300)
            ExpectItemLinks(ini, p, want.item, v);
    }
    ASSERT_EQ(ini.OptionCount(), d.options.size());
    for (int i = 0; i < ini.OptionCount(); ++i) {
        ExpectItem(*ini.GetOption(i), d.options[size_t(i)], order);
        if (v >= 300)
            ExpectItemLinks(ini, *ini.GetOption(i), d.options[size_t(i)], v);
    }
    ASSERT_EQ(ini.TableCount(), d.tables.size());
    for (int i = 0; i < ini.TableCount(); ++i) {
        const Table<Stdcom>& t = *ini.GetTable(i);
        const ZinTable& want = d.tables[size_t(i)];
        ExpectItem(t, want.item, order);
        EXPECT_EQ(t.Count(), want.count);
        // V2 has no axis kind for tables, so the 2 of "Ign adv" reads as 0 there, while maps keep
        // theirs in every version.
        EXPECT_EQ(t.AxisKind(), v < 300 ? 0 : want.axisKind);
        EXPECT_FLOAT_EQ(t.AxisStart(), want.axisStart);
        EXPECT_FLOAT_EQ(t.AxisStep(), want.axisStep);
        // The reader returns the index as 16 unsigned bits; the cast makes a -1 in the sample
        // compare as 65535.
        EXPECT_EQ(t.AxisIndex(), uint16_t(want.axisIndex));
        const bool axisUser = v >= 305 && want.axisUserIndex >= 0;
        EXPECT_EQ(t.HasAxisUser(), axisUser);
        EXPECT_EQ(t.AxisUser(), axisUser ? ini.GetUser(want.axisUserIndex) : nullptr);
        if (v >= 300)
            ExpectItemLinks(ini, t, want.item, v);
    }
    ASSERT_EQ(ini.MapCount(), d.maps.size());
    for (int i = 0; i < ini.MapCount(); ++i) {
        const Map<Stdcom>& m = *ini.GetMap(i);
        const ZinMap& want = d.maps[size_t(i)];
        ExpectItem(m, want.item, order);
        EXPECT_EQ(m.XCount(), want.xCount);
        EXPECT_EQ(m.YCount(), want.yCount);
        EXPECT_EQ(m.XAxisKindWord(), want.xAxisKind);
        EXPECT_EQ(m.YAxisKindWord(), want.yAxisKind);
        EXPECT_FLOAT_EQ(m.XAxisStart(), want.xAxisStart);
        EXPECT_FLOAT_EQ(m.YAxisStart(), want.yAxisStart);
        EXPECT_FLOAT_EQ(m.XAxisStep(), want.xAxisStep);
        EXPECT_FLOAT_EQ(m.YAxisStep(), want.yAxisStep);
        EXPECT_EQ(m.XAxisIndex(), uint16_t(want.xAxisIndex));
        EXPECT_EQ(m.YAxisIndex(), uint16_t(want.yAxisIndex));
        const bool xUser = v >= 305 && want.xAxisUserIndex >= 0;
        const bool yUser = v >= 305 && want.yAxisUserIndex >= 0;
        // As with item users, an index that names nothing compares null with null.
        EXPECT_EQ(m.XAxisUser(), xUser ? ini.GetUser(want.xAxisUserIndex) : nullptr);
        EXPECT_EQ(m.YAxisUser(), yUser ? ini.GetUser(want.yAxisUserIndex) : nullptr);
        if (v >= 300)
            ExpectItemLinks(ini, m, want.item, v);
    }
}

void ExpectLate(const Definition& ini, const ZinDefinition& d, int v, uint8_t order)
{
    const DataStream<Stdcom>* stream = ini.GetDataStream();
    // The data stream appears with V3.03, and the ASSERT also guards the pointer used below.
    ASSERT_EQ(stream != nullptr, v >= 303);
    if (stream) {
        EXPECT_EQ(stream->Name(), d.stream.name);
        EXPECT_EQ(stream->EntryCount(), d.stream.entryCount);
        EXPECT_TRUE(stream->IsReadOnly());
        ZinAddress a = d.stream.address;
        // The stream address always reads as a word address, though the sample stores it with the
        // word flag clear.
        a.word = 1;
        ExpectAddress(stream->Address(), a, order);
    }
    EXPECT_EQ(ini.HasPassword(), v >= 308);
    if (ini.HasPassword())
        for (int i = 0; i < 6; ++i)
            ExpectAddress(ini.PasswordAddress(i), d.passwordAddress[i], order);

    ASSERT_EQ(ini.LogCount(), v >= 308 ? d.logs.size() : 0u);
    // These literals repeat the two logs of Sample(), so this helper suits only definitions that
    // keep both.
    if (v >= 308) {
        const Log& fuel = *ini.GetLog(0);
        EXPECT_EQ(fuel.Name(), "Fuel log");
        EXPECT_EQ(fuel.MapIndex(), 0);
        EXPECT_EQ(fuel.ValueParam(), 1);
        EXPECT_EQ(fuel.SettleTime(), 100);
        EXPECT_EQ(fuel.FullTime(), 300);
        EXPECT_EQ(fuel.FilterParam(), 2);
        EXPECT_TRUE(fuel.HasFilterParam());
        EXPECT_DOUBLE_EQ(fuel.FilterMax(), 100.0);
        EXPECT_EQ(fuel.CaptureWidth(), 50);
        EXPECT_EQ(fuel.FullWeightWidth(), 20);
        EXPECT_EQ(fuel.LogSwitch(), 1);
        EXPECT_EQ(fuel.LogPercent(), 10);
        EXPECT_TRUE(fuel.Extended());
        EXPECT_DOUBLE_EQ(fuel.MaxAbsoluteChange(), 5.0);
        EXPECT_DOUBLE_EQ(fuel.MaxPercentChange(), 20.0);
        EXPECT_DOUBLE_EQ(fuel.MinAbsoluteChange(), 2.0);
        EXPECT_DOUBLE_EQ(fuel.MinPercentChange(), 10.0);
        const Log& odd = *ini.GetLog(1);
        EXPECT_EQ(odd.Name(), "Twenty character log");
        // The sample has maps 0 and 1, so index 7 names none and becomes -1. The lines after it
        // check the other values the reader brings into range.
        EXPECT_EQ(odd.MapIndex(), -1);
        EXPECT_EQ(odd.SettleTime(), 0);
        EXPECT_EQ(odd.CaptureWidth(), 100);
        EXPECT_EQ(odd.LogSwitch(), 1);
        EXPECT_FALSE(odd.HasFilterParam());
    }

    // Parameter lists exist in V3.13 only; every earlier version must report none.
    ASSERT_EQ(ini.ParamTblCount(), v == 313 ? d.paramTbls.size() : 0u);
    if (v == 313) {
        const ParamTbl<Stdcom>& engine = *ini.GetParamTbl(0);
        EXPECT_EQ(engine.Name(), "Engine");
        EXPECT_EQ(engine.Header(0), 1);
        EXPECT_EQ(engine.Header(1), -2);
        // The stored factor was 0, which the reader replaces by 1.
        EXPECT_DOUBLE_EQ(engine.Factor(), 1.0);
        EXPECT_EQ(engine.Count(), 3);
        EXPECT_EQ(engine.ParamAt(1), 2);
        EXPECT_EQ(engine.ExtraParam(), -1);
        const ParamTbl<Stdcom>& longName = *ini.GetParamTbl(1);
        EXPECT_EQ(longName.Name(), std::string(64, 'N'));
        EXPECT_DOUBLE_EQ(longName.Factor(), 2.5);
        EXPECT_EQ(longName.Count(), 0);
        EXPECT_EQ(longName.ExtraParam(), 1);
    }
}

void ExpectLoaded(const Definition& ini, const ZinDefinition& d, int v)
{
    // Before V3.13 the file says nothing of byte order and 1 is used. The value goes to each
    // section check but not to the header check.
    const uint8_t order = v == 313 ? d.bigEndian : 1;
    ExpectHeader(ini, d, v);
    ExpectRegions(ini, d, v, order);
    ExpectUsers(ini, d, v);
    if (v >= 309) {
        ASSERT_EQ(ini.OptionListCount(), d.optionLists.size());
        // Value 3 is the third entry of the second list, so finding "High" shows that both lists
        // were read to their ends.
        EXPECT_EQ(ini.GetOptionList(1)->TextOfValue(3), "High");
    } else {
        EXPECT_EQ(ini.OptionListCount(), 0);
    }
    ExpectStrings(ini, d, v, order);
    ExpectItems(ini, d, v, order);
    if (v >= 300)
        ExpectLate(ini, d, v, order);
}

} // namespace

TEST(IniFile, ReadsEveryVersionWithWhatItHolds)
{
    const ZinDefinition d = Sample();
    for (int v : ZinVersions()) {
        // Reserved and unread bytes as zeros and as a pattern: the reader must not look at
        // them.
        for (uint8_t fill : {uint8_t(0x00), uint8_t(0xA5)}) {
            SCOPED_TRACE(VersionName(v) + "fill " + std::to_string(fill));
            const std::string file = WriteZin(d, v, fill);
            // A fresh object for each load, so nothing left from an earlier one can satisfy a
            // check.
            Definition ini(nullptr, nullptr, 0, 0, 0, 0);
            ASSERT_TRUE(Load(ini, file));
            ExpectLoaded(ini, d, v);
            Definition fromMemory(nullptr, nullptr, 0, 0, 0, 0);
            ASSERT_TRUE(LoadBytes(fromMemory, file));
            ExpectLoaded(fromMemory, d, v);
        }
    }
}

namespace {

// Overwrites the start of the file in place. With a text shorter than the file the length stays
// the same, so the sections keep their offsets and only the choice of reader changes.
std::string WithHeaderText(std::string file, const std::string& text)
{
    file.replace(0, text.size(), text);
    return file;
}

bool IsV3(int v)
{
    return v >= 300;
}

} // namespace

TEST(IniFile, SelectsTheReaderByTheFirst19BytesOfTheHeader)
{
    const ZinDefinition d = Sample();
    const std::string v200 = WriteZin(d, 200);
    const std::string v313 = WriteZin(d, 313);
    // The letter case is part of the match: V2.10 is known only with "FILE" and V2.00 and V3.13
    // only with "File". The body under the V2.10 header is a V2.00 one, since both versions use
    // the same layout.
    const struct
    {
        const char* what;
        std::string file;
        bool loads;
        int regions;
    } cases[] = {
        {"V2.10 in capitals reads as V2", WithHeaderText(v200, "ZELK INI FILE V2.10"), true, 1},
        {"V2.00", WithHeaderText(v200, "ZELK INI File V2.00"), true, 1},
        {"V2.10 spelt File", WithHeaderText(v200, "ZELK INI File V2.10"), false, 0},
        {"V3.13 spelt FILE", WithHeaderText(v313, "ZELK INI FILE V3.13"), false, 0},
        {"unknown version", WithHeaderText(v313, "ZELK INI File V3.14"), false, 0},
        {"structured file", WithHeaderText(v313, "VELMORA v1.00 file\x1a"), false, 0},
        {"tail after the text", WriteZin(d, 313, 0, "-anything at all, even \xff\xfe"), true, 2},
        {"header block cut short", v313.substr(0, 63), false, 0},
        {"empty file", "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Definition ini(nullptr, nullptr, 0, 0, 0, 0);
        EXPECT_EQ(Load(ini, c.file), c.loads);
        // A refused file must leave the definition without regions, so the count is checked for
        // failures as well.
        EXPECT_EQ(ini.RegionCount(), c.regions);
        Definition fromMemory(nullptr, nullptr, 0, 0, 0, 0);
        EXPECT_EQ(LoadBytes(fromMemory, c.file), c.loads);
    }
}

TEST(IniFile, WriterPutsTheFirstSectionWhereEachVersionBeginsIt)
{
    const ZinDefinition d = Sample();
    for (int v : ZinVersions()) {
        SCOPED_TRACE(VersionName(v));
        // The fill byte makes unused space differ from zero, so a wrong offset cannot land on
        // something that looks like an empty field.
        const std::string file = WriteZin(d, v, 0xA5);
        const size_t at = ZinFirstSectionOffset(v);
        // A region record begins with its size and name; a V2 file with the first parameter.
        const std::string name = IsV3(v) ? file.substr(at + 2, 16) : file.substr(at, 3);
        EXPECT_EQ(name, IsV3(v) ? "Main calibration" : "RPM");
    }
}

TEST(IniFile, ReadsEveryListAtItsCapacityAndRefusesOneMoreBeforeBuildingAnything)
{
    // Each list holds as many entries as the reader accepts; the growers below add one to a single
    // list. Logs have no grower because surplus log records are passed over, not refused.
    const ZinDefinition full = ZinFullDefinition();
    // One more of each list, and the first version that holds the list.
    const struct
    {
        const char* list;
        int since;
        void (*grow)(ZinDefinition&);
    } lists[] = {
        {"regions", 300, [](ZinDefinition& d) { d.regions.push_back(d.regions.back()); }},
        {"parameters", 200, [](ZinDefinition& d) { d.params.push_back(d.params.back()); }},
        {"options", 200, [](ZinDefinition& d) { d.options.push_back(d.options.back()); }},
        {"tables", 200, [](ZinDefinition& d) { d.tables.push_back(d.tables.back()); }},
        {"maps", 200, [](ZinDefinition& d) { d.maps.push_back(d.maps.back()); }},
        {"user scalars", 305, [](ZinDefinition& d) { d.users.push_back(d.users.back()); }},
        {"strings", 306, [](ZinDefinition& d) { d.strings.push_back(d.strings.back()); }},
        {"option lists", 309,
         [](ZinDefinition& d) { d.optionLists.push_back(d.optionLists.back()); }},
        {"parameter lists", 313,
         [](ZinDefinition& d) { d.paramTbls.push_back(d.paramTbls.back()); }},
    };
    for (int v : ZinVersions()) {
        SCOPED_TRACE(VersionName(v));
        Definition ini(nullptr, nullptr, 0, 0, 0, 0);
        ASSERT_TRUE(LoadBytes(ini, WriteZin(full, v)));
        EXPECT_EQ(ini.ParamCount(), 1024);
        EXPECT_EQ(ini.OptionCount(), 2048);
        EXPECT_EQ(ini.TableCount(), 128);
        EXPECT_EQ(ini.MapCount(), 32);
        // The last index of a full list must be usable, not merely counted.
        EXPECT_NE(ini.GetOption(2047), nullptr);
        EXPECT_EQ(ini.RegionCount(), IsV3(v) ? 10 : 1);
        EXPECT_EQ(ini.UserCount(), v >= 305 ? 32 : 0);
        EXPECT_EQ(ini.StringCount(), v >= 306 ? 128 : 0);
        EXPECT_EQ(ini.OptionListCount(), v >= 309 ? 64 : 0);
        EXPECT_EQ(ini.LogCount(), v >= 308 ? 32 : 0);
        EXPECT_EQ(ini.ParamTblCount(), v >= 313 ? 32 : 0);
        for (const auto& list : lists) {
            // A version that does not hold the list would not see the extra entry and would load.
            if (v < list.since)
                continue;
            SCOPED_TRACE(list.list);
            // Grown from a new copy each time, so just one list is over its limit and the refusal
            // can be laid to it.
            ZinDefinition over = full;
            list.grow(over);
            Definition refused(nullptr, nullptr, 0, 0, 0, 0);
            EXPECT_FALSE(LoadBytes(refused, WriteZin(over, v)));
            // No region and no parameter may exist after a refusal, even if the list that is too
            // long comes later in the file.
            EXPECT_EQ(refused.GetRegion(0), nullptr);
            EXPECT_EQ(refused.GetParam(0), nullptr);
        }
    }
}

TEST(IniFile, FailsWhenTheFileIsCutShortAnywhere)
{
    // V3.02 files end with the last map's lookup table, V3.12 with a log record and V3.13
    // with a parameter list, so every kind of last piece is cut somewhere.
    const ZinDefinition d = Sample();
    for (int v : ZinVersions()) {
        SCOPED_TRACE(VersionName(v));
        const std::string file = WriteZin(d, v);
        // Loading the whole file first proves that it is good, so each failure below is due to the
        // cut.
        Definition whole(nullptr, nullptr, 0, 0, 0, 0);
        ASSERT_TRUE(LoadBytes(whole, file));
        // Tries each length from 0 to one byte short of the whole, so a cut falls inside every
        // field. This takes many loads, which is why it reads from memory; the stream gets only
        // three cuts.
        for (size_t size = 0; size < file.size(); ++size) {
            Definition ini(nullptr, nullptr, 0, 0, 0, 0);
            ASSERT_FALSE(LoadBytes(ini, file.substr(0, size))) << "cut at " << size;
        }
        for (size_t cut : {size_t(1), size_t(7), file.size() - 100}) {
            Definition ini(nullptr, nullptr, 0, 0, 0, 0);
            EXPECT_FALSE(Load(ini, file.substr(0, file.size() - cut))) << "cut " << cut;
        }
    }
}

TEST(IniFile, IgnoresBytesAfterTheLastSection)
{
    ZinDefinition d = Sample();
    // The bytes are not zero, so a reader that ran on into them would see counts and lengths and
    // not quiet emptiness.
    d.trailing = std::string(300, '\x7f');
    for (int v : ZinVersions()) {
        SCOPED_TRACE(VersionName(v));
        Definition ini(nullptr, nullptr, 0, 0, 0, 0);
        ASSERT_TRUE(Load(ini, WriteZin(d, v)));
        ExpectLoaded(ini, d, v);
    }
}

namespace {

// Makes a scalar that is variable or fixed as asked. Naming source 0 is what makes it variable,
// and without that a chain index is dropped.
ZinUser Scalar(const std::string& name, bool variable, int32_t chainIndex)
{
    ZinUser u;
    u.name = name;
    u.multiplier = 2.0f;
    if (variable)
        u.multSource = 0;
    u.chainIndex = chainIndex;
    return u;
}

// Only what a version needs around its user scalars.
ZinDefinition WithUsers(std::vector<ZinUser> users)
{
    ZinDefinition d;
    d.ecuType = "CHAINS";
    d.users = std::move(users);
    return d;
}

} // namespace

TEST(IniFile, ChainsVariableUserScalarsFromV311AndClearsChainsThatNameNothingOrLoop)
{
    // Scalars are examined in file order, and the one that would close a loop loses its chain.
    // With a to b and b to a, a keeps index 1 and b gets -1; with three in a ring, the last is
    // cleared.
    const struct
    {
        const char* what;
        std::vector<ZinUser> users;
        int scalar;
        int chainedTo; // -1: no chain
        bool fromV311; // else no version chains it
    } cases[] = {
        {"fixed scalar, chain 3",
         {Scalar("a", false, 3), Scalar("b", true, -1), Scalar("c", true, -1),
          Scalar("d", true, -1)},
         0,
         -1,
         false},
        {"variable scalar, chain 3 of 4",
         {Scalar("a", true, 3), Scalar("b", true, -1), Scalar("c", true, -1),
          Scalar("d", true, -1)},
         0,
         3,
         true},
        {"variable scalar, chain 7 of 4",
         {Scalar("a", true, 7), Scalar("b", true, -1), Scalar("c", true, -1),
          Scalar("d", true, -1)},
         0,
         -1,
         false},
        {"chain 0 from the second scalar",
         {Scalar("a", true, -1), Scalar("b", true, 0)},
         1,
         0,
         true},
        {"loop: first keeps its chain", {Scalar("a", true, 1), Scalar("b", true, 0)}, 0, 1, true},
        {"loop: second is cleared", {Scalar("a", true, 1), Scalar("b", true, 0)}, 1, -1, false},
        {"three-scalar loop closed by the last",
         {Scalar("a", true, 1), Scalar("b", true, 2), Scalar("c", true, 0)},
         2,
         -1,
         false},
        {"chain to itself", {Scalar("a", true, 0)}, 0, -1, false},
        {"negative chain index", {Scalar("a", true, -5)}, 0, -1, false},
    };
    for (int v : {308, 309, 310, 311, 312, 313}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(VersionName(v) + c.what);
            Definition ini(nullptr, nullptr, 0, 0, 0, 0);
            ASSERT_TRUE(LoadBytes(ini, WriteZin(WithUsers(c.users), v)));
            const User& u = *ini.GetUser(c.scalar);
            const bool chained = v >= 311 && c.fromV311;
            EXPECT_EQ(u.IsChained(), chained);
            EXPECT_EQ(u.ChainIndex(), chained ? c.chainedTo : -1);
            EXPECT_EQ(u.Chain(), chained ? ini.GetUser(c.chainedTo) : nullptr);
            // Whatever the file said, converting ends.
            for (int i = 0; i < ini.UserCount(); ++i)
                EXPECT_EQ(ini.GetUser(i)->FromUser(ini.GetUser(i)->ToUser(3.0f)), 3.0f);
        }
    }
}

TEST(IniFile, ReadsTheLogCountAsSignedAndPassesOverRecordsBeyondThe32nd)
{
    // Map indexes cycle through 1, 2 and -7 by position, so valid and invalid ones are mixed over
    // the whole list.
    auto logs = [](int n) {
        std::vector<ZinLog> list;
        for (int i = 0; i < n; ++i) {
            ZinLog l;
            l.name = "Log record " + std::to_string(i);
            l.mapIndex = i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : -7;
            list.push_back(l);
        }
        return list;
    };
    const struct
    {
        const char* what;
        int records;
        // When set, written in place of the true count. As a signed byte 200 is 200 - 256 = -56,
        // which means no logs; 127 is the largest count the byte can give.
        std::optional<uint8_t> countByte;
        int logs;
    } cases[] = {
        {"no logs", 0, std::nullopt, 0},        {"count byte 200 reads as -56", 0, uint8_t(200), 0},
        {"count byte 128", 0, uint8_t(128), 0}, {"32 logs", 32, std::nullopt, 32},
        {"33 records", 33, std::nullopt, 32},   {"127 records", 127, std::nullopt, 32},
    };
    for (int v : {308, 312, 313}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(VersionName(v) + c.what);
            ZinDefinition d = Sample();
            d.logs = logs(c.records);
            d.logCountField = c.countByte;
            // Bytes after the logs must be read where they are.
            d.trailing = v < 313 ? "" : std::string(1, '\0');
            Definition ini(nullptr, nullptr, 0, 0, 0, 0);
            ASSERT_TRUE(LoadBytes(ini, WriteZin(d, v)));
            ASSERT_EQ(ini.LogCount(), c.logs);
            for (int i = 0; i < c.logs; ++i) {
                EXPECT_EQ(ini.GetLog(i)->Name(), "Log record " + std::to_string(i));
                // The sample has two maps: index 1 stays, 2 and -7 name none.
                EXPECT_EQ(ini.GetLog(i)->MapIndex(), i % 3 == 0 ? 1 : -1);
            }
            // In V3.13 the parameter lists follow the logs. Their names read right only if the
            // records beyond the 32nd were stepped over at full length.
            if (v == 313) {
                ASSERT_EQ(ini.ParamTblCount(), 2);
                EXPECT_EQ(ini.GetParamTbl(0)->Name(), "Engine");
                EXPECT_EQ(ini.GetParamTbl(1)->Name(), std::string(64, 'N'));
            }
        }
    }
}

TEST(IniFile, ReadsLookupTablesOfEveryLengthAfterItemsAndUserScalars)
{
    for (int v : {302, 305, 309, 313}) {
        // No breakpoints, the shortest table that converts, and one much longer than those in the
        // sample.
        for (int n : {0, 1, 40}) {
            SCOPED_TRACE(VersionName(v) + "n " + std::to_string(n));
            ZinDefinition d = Sample();
            d.params[0].item.lookup = Lookup(n);
            // The second parameter has no table at all, so a table read for it would be one that
            // belongs to a neighbour.
            d.params[1].item.lookup.reset();
            d.users[0].lookup = Lookup(n);
            const std::string file = WriteZin(d, v);
            Definition ini(nullptr, nullptr, 0, 0, 0, 0);
            ASSERT_TRUE(LoadBytes(ini, file));
            // A table of no breakpoints takes its 18 bytes and converts nothing.
            EXPECT_EQ(ini.GetParam(0)->HasFuncTable(), n > 0);
            EXPECT_FALSE(ini.GetParam(1)->HasFuncTable());
            // The item after the tables has the right name only if each table took exactly its own
            // bytes; the second scalar's name below shows the same for scalars.
            EXPECT_EQ(ini.GetParam(2)->Name(), "Boost trim");
            if (v >= 305) {
                EXPECT_EQ(ini.GetUser(0)->HasFuncTable(), n > 0);
                EXPECT_EQ(ini.GetUser(1)->Name(), "Lambda");
            }
            if (n > 0) {
                EXPECT_FLOAT_EQ(ini.GetParam(0)->GetFuncTable()->ToValue(10), 1.0f);
                // The last breakpoint is raw 10 * n with value n: for 40 breakpoints, raw 400
                // gives 40.
                EXPECT_FLOAT_EQ(ini.GetParam(0)->GetFuncTable()->ToValue(10 * n), float(n));
            }
        }
    }
}

TEST(IniFile, ReadsTheV2PackedLayout)
{
    auto item = [](float scale, uint8_t bitField, uint8_t isSigned, uint8_t decimals,
                   int16_t base) {
        ZinItem it = Item("Packed", Addr(9, 0x33, 1));
        it.scale = scale;
        it.bitField = bitField;
        it.isSigned = isSigned;
        it.decimals = decimals;
        it.displayBase = base;
        it.mask = 0x0F;
        return it;
    };
    const struct
    {
        const char* what;
        ZinItem item;
        // V2 stores the scale in steps of 1/256, so 256 is 1.0 and 128 is 0.5. A stored 0 is read
        // as 1.0, not as a scale that would wipe out the value.
        float scale;
    } items[] = {
        {"scale 256", item(1.0f, 0, 0, 0, 0), 1.0f},
        {"scale 128", item(0.5f, 0, 0, 1, 1), 0.5f},
        {"scale 0", item(0.0f, 0, 0, 0, 2), 1.0f},
        {"flags 0x1B", item(1.0f, 1, 1, 0, 3), 1.0f},
    };
    for (int v : {200, 210}) {
        for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
            for (const auto& c : items) {
                SCOPED_TRACE(VersionName(v) + c.what + " fill " + std::to_string(fill));
                ZinDefinition d = Sample();
                d.options = {c.item};
                // Set against the filler: when the spare bits are all ones the flag is clear, and
                // when they are zero it is set. A reader that looks at a neighbouring bit gets the
                // wrong answer both times.
                d.trimLinks = fill ? 0 : 1;
                d.v2FlagBits = fill;
                Definition ini(nullptr, nullptr, 0, 0, 0, 0);
                ASSERT_TRUE(LoadBytes(ini, WriteZin(d, v, fill)));
                const Option<Stdcom>& o = *ini.GetOption(0);
                EXPECT_FLOAT_EQ(o.Scale(), c.scale);
                EXPECT_EQ(o.IsBitField(), c.item.bitField != 0);
                EXPECT_EQ(o.IsSigned(), c.item.isSigned != 0);
                EXPECT_EQ(o.Decimals(), c.item.decimals != 0);
                EXPECT_EQ(o.DisplayBase(), c.item.displayBase);
                // Page 9 fills the low five bits with 0x09 and the three flags, all set, add 0xE0,
                // which makes 0xE9.
                EXPECT_EQ(o.Address().FlagByte(), 0xE9);
                EXPECT_EQ(o.Address().Low(), 0x33);
                EXPECT_EQ(ini.TrimLinks(), fill == 0);
                EXPECT_EQ(ini.LogSlotCount(), 8);
                EXPECT_EQ(ini.CalNameLength(), 8);
                ASSERT_EQ(ini.RegionCount(), 1);
                EXPECT_EQ(ini.GetRegion(0)->Name(), "Region 1");
                EXPECT_EQ(ini.GetDataStream(), nullptr);
                EXPECT_EQ(ini.LogCount(), 0);
            }
        }
    }
    // Axis flags: bit 0 takes the x axis, bit 1 the y axis from an axis table.
    for (const auto& [x, y] :
         {std::pair{0, 0}, std::pair{2, 0}, std::pair{0, 2}, std::pair{2, 2}}) {
        ZinDefinition d = Sample();
        d.maps[0].xAxisKind = x;
        d.maps[0].yAxisKind = y;
        Definition ini(nullptr, nullptr, 0, 0, 0, 0);
        ASSERT_TRUE(LoadBytes(ini, WriteZin(d, 200, 0xFF)));
        EXPECT_EQ(ini.GetMap(0)->XAxisKindWord(), x);
        EXPECT_EQ(ini.GetMap(0)->YAxisKindWord(), y);
    }
}

TEST(IniFile, RefusesMapsWhoseSizeCannotBeHeld)
{
    // Both counts must be at least 1 and their product is limited: 1 x 8192 loads and 100 x 100 =
    // 10000 does not. 65536 x 65536 is 2 to the power 32, which would wrap to 0 in 32 bits and
    // must still be refused.
    const struct
    {
        int32_t x, y;
        bool loads;
    } sizes[] = {
        {0, 5, false},   {5, 0, false},   {-1, 5, false}, {5, -3, false},  {100, 100, false},
        {1, 8192, true}, {8192, 1, true}, {90, 91, true}, {32, 255, true}, {65536, 65536, false},
    };
    for (int v : {200, 300, 305, 309, 313}) {
        for (const auto& s : sizes) {
            // V2 files hold each count in one byte.
            if (v < 300 && (s.x < 0 || s.y < 0 || s.x > 255 || s.y > 255))
                continue;
            SCOPED_TRACE(VersionName(v) + std::to_string(s.x) + " x " + std::to_string(s.y));
            ZinDefinition d = Sample();
            // Only the second map changes, so the first is already a good one when the reader
            // meets the bad size.
            d.maps[1].xCount = s.x;
            d.maps[1].yCount = s.y;
            Definition ini(nullptr, nullptr, 0, 0, 0, 0);
            EXPECT_EQ(LoadBytes(ini, WriteZin(d, v)), s.loads);
        }
    }
}

TEST(IniFile, LeavesIndexesThatNameNothingToTheAccessors)
{
    ZinDefinition d = Sample();
    // Index 3 is one past the last of the three scalars, the nearest value that names nothing.
    d.params[0].item.userIndex = 3; // the sample has 3 user scalars
    d.params[0].linkedMap = 9;
    d.options[1].optionListIndex = 2; // and 2 option lists
    d.tables[0].axisUserIndex = 3;
    d.tables[0].axisIndex = 500;
    d.maps[0].xAxisUserIndex = 31;
    d.logs[0].valueParam = 999;
    for (int v : {309, 313}) {
        SCOPED_TRACE(VersionName(v));
        Definition ini(nullptr, nullptr, 0, 0, 0, 0);
        ASSERT_TRUE(LoadBytes(ini, WriteZin(d, v)));
        // The index is kept and reported as held, but looking it up gives null. Callers therefore
        // have to test the pointer and not only HasUser(); option lists and axis users work the
        // same way.
        EXPECT_TRUE(ini.GetParam(0)->HasUser());
        EXPECT_EQ(ini.GetParam(0)->GetUser(), nullptr);
        EXPECT_EQ(ini.GetParam(0)->LinkedMap(), 9);
        EXPECT_TRUE(ini.GetOption(1)->HasOptionList());
        EXPECT_EQ(ini.GetOption(1)->GetOptionList(), nullptr);
        EXPECT_TRUE(ini.GetTable(0)->HasAxisUser());
        EXPECT_EQ(ini.GetTable(0)->AxisUser(), nullptr);
        EXPECT_EQ(ini.GetTable(0)->AxisIndex(), 500);
        EXPECT_EQ(ini.GetMap(0)->XAxisUser(), nullptr);
        // Kept as stored, unlike a log's map index, which the reader turns into -1 when it names
        // no map.
        EXPECT_EQ(ini.GetLog(0)->ValueParam(), 999);
    }
}

TEST(IniFile, KeepsTheRecordsLimitsOnlyWhereAnUnlinkedUserIndexIsHeld)
{
    // An item keeps its record's limits (within its natural range) only while it names a user
    // scalar that is not attached; V3.04 is the first to hold the limits and V3.05 the first
    // to hold a user index.
    ZinDefinition d = Sample();
    ZinItem rev = Item("Rev limit", Addr(4, 0x14, 1));
    rev.userIndex = 9;
    rev.min = 100.0;
    rev.max = 9000.0;
    // An unsigned word item, so its natural range is 0 to 65535, which is what versions before
    // V3.05 must show.
    d.options = {rev};
    for (int v : ZinVersions()) {
        SCOPED_TRACE(VersionName(v));
        Definition ini(nullptr, nullptr, 0, 0, 0, 0);
        // The pattern in unused bytes makes sure that a version without limits does not take them
        // from reserved space.
        ASSERT_TRUE(LoadBytes(ini, WriteZin(d, v, 0xA5)));
        const bool kept = v >= 305;
        EXPECT_DOUBLE_EQ(ini.GetOption(0)->Min(), kept ? 100.0 : 0.0);
        EXPECT_DOUBLE_EQ(ini.GetOption(0)->Max(), kept ? 9000.0 : 65535.0);
    }
}

TEST(IniFile, ReadsOptionListsAndParameterListsWithOddCounts)
{
    ZinDefinition d = Sample();
    d.optionLists[0].entries = {{1, "ignored"}};
    d.optionLists[0].countField = -3; // gives no entries; nothing else of the list is read
    d.optionLists[0].entries.clear();
    // 300 characters are more than a length of one byte could count, so the text must be read with
    // a wider one.
    d.optionLists[1].entries.push_back({9, std::string(300, 'L')});
    d.paramTbls[0].countField = -2;
    d.paramTbls[0].indexes.clear();
    Definition ini(nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_TRUE(LoadBytes(ini, WriteZin(d, 313)));
    EXPECT_EQ(ini.GetOptionList(0)->Count(), 0);
    // Three entries from the sample and the long one added above.
    ASSERT_EQ(ini.GetOptionList(1)->Count(), 4);
    EXPECT_EQ(ini.GetOptionList(1)->TextOfValue(9), std::string(300, 'L'));
    EXPECT_EQ(ini.GetParamTbl(0)->Count(), 0);
    // Asking an empty list for its first parameter gives -1, not a read outside the list.
    EXPECT_EQ(ini.GetParamTbl(0)->ParamAt(0), -1);
    // This list is stored after the one with the count of -2, so its right value shows that the
    // reading place was not lost.
    EXPECT_EQ(ini.GetParamTbl(1)->ExtraParam(), 1);
    EXPECT_EQ(ini.GetParam(0)->Name(), "RPM");
}

TEST(IniFile, VersionReadersSeekPastTheHeaderBlockWhereverTheStreamStands)
{
    using Reader = bool (*)(Definition&, std::istream&);
    // Calls each version's reader directly, without the header check that chooses one. V2.10 has
    // no reader of its own and goes through the V2.00 one.
    const struct
    {
        int version;
        Reader read;
    } readers[] = {
        {200, ReadIniV200}, {210, ReadIniV200}, {300, ReadIniV300}, {301, ReadIniV301},
        {302, ReadIniV302}, {303, ReadIniV303}, {304, ReadIniV304}, {305, ReadIniV305},
        {306, ReadIniV306}, {307, ReadIniV307}, {308, ReadIniV308}, {309, ReadIniV309},
        {310, ReadIniV310}, {311, ReadIniV311}, {312, ReadIniV312}, {313, ReadIniV313},
    };
    const ZinDefinition d = Sample();
    for (const auto& r : readers) {
        SCOPED_TRACE(VersionName(r.version));
        const std::string file = WriteZin(d, r.version);
        std::istringstream in(file);
        // Any place that is not the start of the sections would do; a reader that simply went on
        // from here would misread the file.
        in.seekg(100);
        Definition ini(nullptr, nullptr, 0, 0, 0, 0);
        ASSERT_TRUE(r.read(ini, in));
        ExpectLoaded(ini, d, r.version);
        // The 64 bytes of the header block alone: the seek can succeed, but there is nothing to
        // read after it. The 40 bytes below end before the place the reader seeks to.
        std::istringstream header(file.substr(0, 64));
        Definition empty(nullptr, nullptr, 0, 0, 0, 0);
        EXPECT_FALSE(r.read(empty, header));
        std::istringstream tooShort(file.substr(0, 40));
        EXPECT_FALSE(r.read(empty, tooShort));
    }
}
