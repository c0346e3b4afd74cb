/*
 * Declares the demo ECU once and derives its files from that declaration: the definition in binary
 * and structured form, the simulated ECU's memory layout, a filled calibration, a dash and
 * registry settings. BuildDemoDefinition feeds a DefinitionBuilder, which records each item in all
 * three descriptions side by side. Calibrations are filled by name through a definition read back
 * from its file, and the ECU image joins their region bytes with the declared layout. Names and
 * declaration order tie the parts together, since dash elements, logs and key selections refer to
 * items by index. Checksums are made after the other region writes.
 */
#include "tools/samples/DemoFiles.h"

#include "tools/ecusim/DemoEngine.h"
#include "tools/samples/CompareSamples.h"
#include "tools/samples/ZinWriter.h"

#include "calprog/link/DashFile.h"
#include "calprog/model/CalibrationImageFile.h"
#include "calprog/model/IniFile.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/VelmoraDefinition.h"
#include "filelib/VelmoraIds.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Registry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <string_view>
#include <utility>

using namespace qyr::model;

namespace qyr::samples {

namespace {

using namespace velmora::ids;
using namespace velmora::ids::ecu;

// Cell states.
constexpr int Unchanged = 0;
constexpr int Calibrated = 1;
constexpr int Changed = 2;
constexpr int Optimised = 5;

// The address is split into its high and low byte: 0x0888 becomes 0x08 and 0x88. The word flag
// marks a two-byte item.
Stdcom At(int address, bool word = false)
{
    return Stdcom(uint8_t(address >> 8), uint8_t(address & 0xFF), word ? 1 : 0, 1, 1, 1);
}

// The same address as a binary definition's address record.
ZinAddress ZinAt(int address, bool word = false)
{
    return {uint16_t(address >> 8), uint16_t(address & 0xFF), uint16_t(word ? 1 : 0), 1, 1};
}

// The names of a bit field's values, each value as the masked bits (what the item reads).
using Choices = std::vector<std::pair<int16_t, std::string>>;

// How an item's raw value becomes its value and how the user may change it.
struct Scaling
{
    // A linear item reads as raw * scale + offset: with scale 1 and offset -40, raw 120 is 80
    // degrees.
    double scale = 1.0;
    double offset = 0.0;
    bool editable = true;
    // A mask other than 0 makes the item a bit field. Its raw value is the masked bits left in
    // place, not shifted down, so a field under 0x30 holds 0x00, 0x10, 0x20 or 0x30.
    uint16_t mask = 0;
    bool isSigned = false;
    bool decimals = false;
    uint8_t displayBase = 0;
    // Without a limit the structured form leaves the item out and the binary form keeps the
    // default of its own record.
    std::optional<double> min;
    std::optional<double> max;
    std::vector<std::pair<int16_t, double>> points; // a lookup table when not empty
    // An option list: only the binary form carries one, the structured form has no place for it.
    Choices choices;
};

Scaling Linear(double scale, double offset = 0.0, bool decimals = false)
{
    Scaling s;
    s.scale = scale;
    s.offset = offset;
    s.decimals = decimals;
    return s;
}

// Takes a copy, so the caller's scaling stays editable and can be used again for an option.
Scaling Live(Scaling s)
{
    s.editable = false;
    return s;
}

Scaling Bits(uint16_t mask, bool editable = true)
{
    Scaling s;
    s.mask = mask;
    s.editable = editable;
    return s;
}

// A field of several bits whose values are modes with names.
Scaling NamedBits(uint16_t mask, Choices choices)
{
    Scaling s = Bits(mask);
    s.choices = std::move(choices);
    return s;
}

// A lookup table as a binary definition carries it: the two end entries first, as the
// structured reader makes them (the value at either raw end, the raw at either value end).
ZinLookup ZinLookupOf(const std::vector<std::pair<int16_t, double>>& points)
{
    ZinLookup table;
    // Slots 0 and 1 are kept for the end entries and the given points follow from index 2. At
    // least one point is needed, because the search below starts from index 2.
    table.raw.assign(2, 0);
    table.value.assign(2, 0.0f);
    for (const auto& [raw, value] : points) {
        table.raw.push_back(raw);
        table.value.push_back(float(value));
    }
    // Finds the index of the best point by raw or by value. The comparison is strict, so the first
    // of equal points wins, and slots 0 and 1 are not looked at, which lets them be filled while
    // the search is still in use.
    const auto at = [&](auto better, bool byRaw) {
        size_t best = 2;
        for (size_t i = 3; i < table.raw.size(); ++i)
            if (byRaw ? better(table.raw[i], table.raw[best])
                      : better(table.value[i], table.value[best]))
                best = i;
        return best;
    };
    const std::less<> below;
    const std::greater<> above;
    // The value slots take the values at the lowest and highest raw, the raw slots the raws at the
    // lowest and highest value. The lambda points give values 0.65 and 1.4 and raws 0 and 255. For
    // a falling table the raw slots would come out the other way round, highest raw first.
    table.value[0] = table.value[at(below, true)];
    table.value[1] = table.value[at(above, true)];
    table.raw[0] = table.raw[at(below, false)];
    table.raw[1] = table.raw[at(above, false)];
    return table;
}

// An axis as the file describes it: constants, two options, or an axis table.
struct AxisForm
{
    // One form applies, tested in this order: a table if one is named, then the options if a start
    // option is named, otherwise these two constants.
    double start = 0.0;
    double step = 1.0;
    std::string startOption;
    std::string stepOption;
    std::string table;
};

AxisForm Constant(double start, double step)
{
    return {start, step, {}, {}, {}};
}

AxisForm FromOptions(std::string start, std::string step)
{
    return {0.0, 1.0, std::move(start), std::move(step), {}};
}

AxisForm FromTable(std::string table)
{
    return {0.0, 1.0, {}, {}, std::move(table)};
}

// The simulated ECU's view of an item: its place and scaling, taken from what this file
// declares, not from the definition read back.
ecusim::ImageCell ImageCellOf(int address, bool word, const Scaling& s)
{
    ecusim::ImageCell cell;
    cell.address = uint16_t(address);
    cell.word = word;
    cell.isSigned = s.isSigned;
    // The points are tested before the mask and the mask before the linear scaling, so a scaling
    // with points ignores its other fields here. Limits, decimals and the editable flag are not
    // passed on.
    if (!s.points.empty()) {
        cell.scaling.kind = ecusim::ImageScaling::Kind::Lookup;
        for (const auto& [raw, value] : s.points)
            cell.scaling.points.emplace_back(raw, value);
    } else if (s.mask) {
        cell.scaling.kind = ecusim::ImageScaling::Kind::Bits;
        cell.scaling.mask = s.mask;
    } else {
        cell.scaling.scale = s.scale;
        cell.scaling.offset = s.offset;
    }
    return cell;
}

// Option names have no place in this form, so an axis from options would show up as start 0 and
// step 1. The maps, whose axes are the ones recorded, use tables and constants.
ecusim::ImageAxis ImageAxisOf(const AxisForm& axis)
{
    ecusim::ImageAxis result;
    result.table = axis.table;
    result.start = axis.start;
    result.step = axis.step;
    return result;
}

// The item ids under which one axis is stored. Table axes and the two map axes differ in these
// numbers alone, which lets Axis() write the three of them. The sets below are filled by position,
// so a new field must go into each at the same place.
struct AxisIds
{
    uint16_t startValue;
    uint16_t stepValue;
    uint16_t startOptionRef;
    uint16_t stepOptionRef;
    uint16_t tableRef;
    uint16_t positionRef;
    uint16_t userRef;
};

constexpr AxisIds TableAxis{TableAxisStartId,
                            TableAxisStepId,
                            TableAxisStartOptionRef,
                            TableAxisStepOptionRef,
                            TableAxisTableRef,
                            TableAxisPositionRef,
                            AxisUserRef};
constexpr AxisIds MapXAxis{XAxisStartId,  XAxisStepId,      XAxisStartOptionRef, XAxisStepOptionRef,
                           XAxisTableRef, XAxisPositionRef, XAxisUserRef};
constexpr AxisIds MapYAxis{YAxisStartId,  YAxisStepId,      YAxisStartOptionRef, YAxisStepOptionRef,
                           YAxisTableRef, YAxisPositionRef, YAxisUserRef};

// Builds the definition in both forms at once from one set of declarations: the structured
// tree and the binary definition, which says the same and adds the option lists. Names are
// looked up as the structured reader looks up the references it follows, so both forms read
// as one definition.
class DefinitionBuilder
{
public:
    DefinitionBuilder()
    {
        // The first child of the root, which is where Definition() looks for it. Everything
        // declared later goes below this node.
        VlmNode& def = root.Add(Node(EcuDefinitionType, "definition"));
        def.Set(Text(NameId, DemoEcuType));
        // The version is stored as its five characters, without the terminating zero.
        def.Set(Bytes(VersionId, std::vector<uint8_t>(DemoEcuVersion, DemoEcuVersion + 5)));
        def.Set(U8(TrimLinksId, 1));
        zin.ecuType = DemoEcuType;
        zin.ecuVersion = DemoEcuVersion;
        zin.trimLinks = 1;
        zin.bigEndian = 1;
        image.type = DemoEcuType;
        image.version = DemoEcuVersion;
        image.bigEndian = true;
    }

    // The ECU image's layout: what the definition declares, item for item (no bytes yet).
    const ecusim::EcuImage& Image() const { return image; }

    // The binary form. Every option is declared by now, so the variable user scalars can
    // name theirs by index.
    ZinDefinition TakeZin()
    {
        // The index is looked up this late because a user scalar is declared before the options. A
        // source that was not declared gives -1. The definition is moved out afterwards, so a
        // builder can give it once.
        for (const auto& [user, option] : userSources)
            zin.users[size_t(user)].multSource = First(zin.options, option);
        return std::move(zin);
    }

    VlmNode Take()
    {
        // The scalings join the definition after the items that refer to them, in the order they
        // were made. Both they and the root are moved out, so the builder cannot be used for
        // another tree.
        for (VlmNode& scaling : scalings)
            Definition().Add(std::move(scaling));
        scalings.clear();
        return std::move(root);
    }
    // Adding to this node may move its children, so a reference to an item holds only until the
    // next item is declared.
    VlmNode& Definition() { return root.children.front(); }

    void Header(const std::string& name, int address, std::optional<uint16_t> count = {})
    {
        VlmNode& item = Definition().Add(Node(HeaderAddressType, "header:" + name));
        item.Set(Text(NameId, name)).Set(Address(AddressId, At(address)));
        if (count)
            item.Set(U16(CountId, *count));
        // The ECU's log table needs both its address and its number of slots, so a "LOG" without a
        // count is left out of the image.
        if (name == "LOG" && count)
            image.logTable = std::make_pair(uint16_t(address), int(*count));
        // The ECU carries out what is written to its programming control: both bytes known.
        if (name == "PCTL")
            pctl = uint16_t(address);
        // "PCTL" has to be declared before "PACK": the first address is kept until the second
        // arrives, and in the other order the image would get no programming control.
        if (name == "PACK" && pctl)
            image.programControl = std::make_pair(*pctl, uint16_t(address));
        // The two arrays go together index by index, so a new header needs an entry at the same
        // place in both. A name found in neither still goes into the structured form.
        ZinAddress* const slots[] = {&zin.pctl,  &zin.pack,   &zin.stat1,    &zin.log,
                                     &zin.title, &zin.author, &zin.serialNo, &zin.calName};
        const char* const names[] = {"PCTL",  "PACK",   "STAT1",    "LOG",
                                     "Title", "Author", "SerialNo", "CalName"};
        for (size_t i = 0; i < std::size(names); ++i)
            if (name == names[i])
                *slots[i] = ZinAt(address);
        if (name == "LOG")
            zin.logSlotCount = count.value_or(0);
        if (name == "CalName" && count)
            zin.calNameLength = *count;
    }

    void Region(const std::string& name, int start, int size)
    {
        VlmNode& region = Definition().Add(Node(RegionType, "region:" + name));
        region.Set(Text(NameId, name)).Set(U16(CountId, uint16_t(size))).Set(U8(RegionByteId, 0));
        region.Add(Node(AddressItemType)).Set(Address(AddressId, At(start)));
        // The second address is the last byte of the region, not the one after it: 0x0800 bytes
        // from 0x0800 end at 0x0FFF.
        region.Add(Node(AddressItemType)).Set(Address(AddressId, At(start + size - 1)));
        // The region's checksum is its last byte.
        image.regions.push_back({uint16_t(start), uint16_t(size), uint16_t(start + size - 1)});
        zin.regions.push_back({uint16_t(size), name, ZinAt(start), ZinAt(start + size - 1)});
    }

    void User(const std::string& name, const std::string& units, bool decimals = false)
    {
        VlmNode& user = Definition().Add(Node(UserScalarType, "user:" + name));
        user.Set(Text(NameId, name)).Set(Text(UnitsId, units)).Set(F64(MultiplierId, 1.0));
        user.Set(F64(OffsetId, 0.0)).Set(U8(DecimalsId, decimals ? 1 : 0));
        ZinUser& z = zin.users.emplace_back();
        z.name = name;
        z.units = units;
        z.showDecimals = decimals ? 1 : 0;
    }

    // A scalar whose multiplier is the option's value times gain.
    void VariableUser(const std::string& name, const std::string& units,
                      const std::string& sourceOption, double gain)
    {
        // User() adds its node at the end of the definition and its record at the end of the
        // binary list, and the lines below change those last entries. Nothing may be added in
        // between.
        User(name, units, true);
        VlmNode& user = Definition().children.back();
        user.Set(F64(MultGainId, gain));
        user.refs.push_back({MultSourceRef, "item:" + sourceOption, NameId});
        // With a gain of 0.0024 and an "Injector Size" of 440 the multiplier is 440 * 0.0024 =
        // 1.056.
        zin.users.back().multGain = gain;
        userSources.emplace_back(int(zin.users.size()) - 1, sourceOption);
    }

    void Param(const std::string& name, const std::string& units, int address, bool word,
               const Scaling& scaling, const std::string& user = {}, uint8_t linkedMap = 0,
               uint8_t trimMode = 0)
    {
        // The reference stays good to the end of the method because the scaling is kept in a list
        // of its own and the other calls change only this item.
        VlmNode& item = Item(ParamKind, name, units, At(address, word));
        Scale(item, name, Live(scaling));
        // The simulated ECU gets the scaling as declared. Whether the user may edit the item makes
        // no difference to it, so Live() is applied for the two definition forms alone.
        Record(ecusim::ImageItem::Kind::Param, name, ImageCellOf(address, word, scaling));
        AddUserRef(item, UserRef, user);
        // With no linked map the structured item carries neither of the two values, while the
        // binary record holds both regardless.
        if (linkedMap) {
            item.Set(U8(LinkedMapId, linkedMap));
            item.Set(U8(TrimModeId, trimMode));
        }
        zin.params.push_back({ZinItemOf(name, units, address, word, Live(scaling), user),
                              int16_t(linkedMap), trimMode});
    }

    void Option(const std::string& name, const std::string& units, int address, bool word,
                const Scaling& scaling, const std::string& user = {})
    {
        VlmNode& item = Item(OptionKind, name, units, At(address, word));
        Scale(item, name, scaling);
        Record(ecusim::ImageItem::Kind::Option, name, ImageCellOf(address, word, scaling));
        AddUserRef(item, UserRef, user);
        // The place in this list is the index by which axes and variable user scalars refer to the
        // option, so declaring one earlier shifts those after it. The references are worked out
        // from names and follow by themselves.
        zin.options.push_back(ZinItemOf(name, units, address, word, scaling, user));
    }

    void Table(const std::string& name, const std::string& units, int address, bool word,
               uint16_t count, const Scaling& scaling, const AxisForm& axis,
               const std::string& position = {}, const std::string& axisUser = {},
               const std::string& user = {})
    {
        VlmNode& item = Item(TableKind, name, units, At(address, word));
        // The count belongs to the address, not to the item, so it is set on the address node that
        // Item() has just made.
        FindNode(item, "address:" + name)->Set(U16(CountId, count));
        Scale(item, name, scaling);
        AddUserRef(item, UserRef, user);
        Axis(item, TableAxis, axis, position, axisUser);
        Record(ecusim::ImageItem::Kind::Table, name, ImageCellOf(address, word, scaling)).count =
            count;
        ZinTable table;
        table.item = ZinItemOf(name, units, address, word, scaling, user);
        table.count = count;
        // The axis is worked out before this table joins the list, so a table can be laid over an
        // earlier table but not over itself or a later one.
        const ZinAxis z = ZinAxisOf(axis, position);
        table.axisKind = int16_t(z.kind);
        table.axisStart = z.start;
        table.axisStep = z.step;
        table.axisIndex = z.index;
        // User scalars are looked up at once and must therefore be declared before the tables that
        // name them; an empty name gives -1.
        table.axisUserIndex = UserIndex(axisUser);
        zin.tables.push_back(std::move(table));
    }

    void Map(const std::string& name, const std::string& units, int address, uint16_t x, uint16_t y,
             const Scaling& scaling, const AxisForm& xAxis, const std::string& xPosition,
             const AxisForm& yAxis, const std::string& yPosition, const std::string& yUser = {},
             const std::string& user = {})
    {
        // Map cells are single bytes, so x * y bytes are taken from the address on: 16 by 16 cells
        // cover 256.
        VlmNode& item = Item(MapKind, name, units, At(address));
        FindNode(item, "address:" + name)->Set(U16(XCountId, x)).Set(U16(YCountId, y));
        Scale(item, name, scaling);
        AddUserRef(item, UserRef, user);
        Axis(item, MapXAxis, xAxis, xPosition, {});
        Axis(item, MapYAxis, yAxis, yPosition, yUser);
        // This refers to the last image item and holds until the next one is recorded, so the
        // counts and axes are filled in straight away.
        ecusim::ImageItem& cells =
            Record(ecusim::ImageItem::Kind::Map, name, ImageCellOf(address, false, scaling));
        cells.xCount = x;
        cells.yCount = y;
        cells.x = ImageAxisOf(xAxis);
        cells.y = ImageAxisOf(yAxis);
        ZinMap map;
        map.item = ZinItemOf(name, units, address, false, scaling, user);
        map.xCount = x;
        map.yCount = y;
        const ZinAxis zx = ZinAxisOf(xAxis, xPosition);
        const ZinAxis zy = ZinAxisOf(yAxis, yPosition);
        map.xAxisKind = zx.kind;
        map.xAxisStart = zx.start;
        map.xAxisStep = zx.step;
        map.xAxisIndex = zx.index;
        map.yAxisKind = zy.kind;
        map.yAxisStart = zy.start;
        map.yAxisStep = zy.step;
        map.yAxisIndex = zy.index;
        map.yAxisUserIndex = UserIndex(yUser);
        zin.maps.push_back(std::move(map));
    }

    void Stream(const std::string& name, int address, uint16_t entries)
    {
        VlmNode& item = Item(StreamKind, name, "", At(address, true));
        FindNode(item, "address:" + name)->Set(U16(CountId, entries));
        zin.hasDataStream = 1;
        // There is one stream in the binary form, and a second call would replace it.
        zin.stream = {name, "", ZinAt(address, true), 0, entries};
    }

    struct LogMapForm
    {
        std::string name;
        std::string map;
        std::string value;
        // When this is empty the log has no filter, and the filter limits below are written to
        // neither form.
        std::string filter;
        double filterMin = 0.0;
        double filterMax = 0.0;
        int32_t settle = 0;
        int32_t full = 0;
        uint8_t captureWidth = 100;
        uint8_t fullWeightWidth = 0;
        bool extended = false;
    };

    // The structured form names the map and the parameters by reference, the binary form by index.
    // Since the index is looked up here, they must be declared before the log; a name not found
    // gives -1.
    void LogMap(const LogMapForm& form)
    {
        VlmNode& item = Definition().Add(Node(CalibrationItemType, "item:" + form.name));
        item.Set(U16(KindId, LogKind)).Set(Text(NameId, form.name));
        item.Set(I32(SettleTimeId, form.settle)).Set(I32(FullTimeId, form.full));
        item.Set(U8(CaptureWidthId, form.captureWidth));
        item.Set(U8(FullWeightWidthId, form.fullWeightWidth)).Set(U8(LogPercentId, 0));
        item.Set(U8(ExtendedId, form.extended ? 1 : 0));
        item.refs.push_back({LogMapRef, "item:" + form.map, NameId});
        item.refs.push_back({LogValueRef, "item:" + form.value, NameId});
        if (!form.filter.empty()) {
            item.refs.push_back({LogFilterRef, "item:" + form.filter, NameId});
            item.Set(U8(LogSwitchId, 1));
            item.Set(F64(FilterMinId, form.filterMin)).Set(F64(FilterMaxId, form.filterMax));
        }
        if (form.extended) {
            // The change limits of an extended log are fixed, and the same four numbers stand
            // again in the binary part below. Change both together, or the two forms no longer
            // describe the same log.
            item.Set(F64(MaxAbsoluteChangeId, 5.0)).Set(F64(MaxPercentChangeId, 25.0));
            item.Set(F64(MinAbsoluteChangeId, 2.0)).Set(F64(MinPercentChangeId, 10.0));
        }
        ZinLog& log = zin.logs.emplace_back();
        log.name = form.name;
        log.mapIndex = First(zin.maps, form.map);
        log.valueParam = First(zin.params, form.value);
        log.settleTime = form.settle;
        log.fullTime = form.full;
        log.captureWidth = form.captureWidth;
        log.fullWeightWidth = form.fullWeightWidth;
        log.extended = form.extended ? 1 : 0;
        if (!form.filter.empty()) {
            log.filterParam = First(zin.params, form.filter);
            log.logSwitch = 1;
            log.filterMin = form.filterMin;
            log.filterMax = form.filterMax;
        }
        if (form.extended) {
            log.maxAbsoluteChange = 5.0;
            log.maxPercentChange = 25.0;
            log.minAbsoluteChange = 2.0;
            log.minPercentChange = 10.0;
        }
    }

    void Password(int n, int address)
    {
        Definition()
            .Add(Node(PasswordType, "password:" + std::to_string(n)))
            .Set(Address(AddressId, At(address)));
        // The image's set of password addresses comes into being with the first password. n is
        // used directly as an index here and in the binary form, so it must lie within both
        // arrays; the demo passes 0 to 5.
        if (!image.passwords)
            image.passwords.emplace();
        (*image.passwords)[size_t(n)] = uint16_t(address);
        zin.password = 1;
        zin.passwordAddress[n] = ZinAt(address);
    }

private:
    // The first item of that name, as a reference by name finds it; -1 for none.
    static const std::string& NameOf(const ZinItem& item) { return item.name; }
    // These overloads hide where each record keeps its name, so First() and Last() work on plain
    // items and on records that wrap one.
    static const std::string& NameOf(const ZinParam& param) { return param.item.name; }
    static const std::string& NameOf(const ZinTable& table) { return table.item.name; }
    static const std::string& NameOf(const ZinMap& map) { return map.item.name; }
    static const std::string& NameOf(const ZinUser& user) { return user.name; }
    template <class T> static int16_t First(const std::vector<T>& items, const std::string& name)
    {
        for (size_t i = 0; i < items.size(); ++i)
            if (NameOf(items[i]) == name)
                return int16_t(i);
        return -1;
    }
    // Searches from the end, so of two items with one name the later is found. The axis options
    // are looked up this way, unlike other references, which take the first.
    template <class T> static int16_t Last(const std::vector<T>& items, const std::string& name)
    {
        for (size_t i = items.size(); i-- > 0;)
            if (NameOf(items[i]) == name)
                return int16_t(i);
        return -1;
    }

    int16_t UserIndex(const std::string& user) const
    {
        return user.empty() ? int16_t(-1) : First(zin.users, user);
    }

    // Call this once for each declared item: a scaling with choices adds an option list to the
    // definition each time.
    ZinItem ZinItemOf(const std::string& name, const std::string& units, int address, bool word,
                      const Scaling& s, const std::string& user)
    {
        ZinItem item;
        item.name = name;
        item.units = units;
        item.address = ZinAt(address, word);
        // An item with points carries its table, and its scale and offset stay at the record's
        // defaults.
        if (s.points.empty()) {
            item.scale = float(s.scale);
            item.offset = float(s.offset);
        } else {
            item.lookup = ZinLookupOf(s.points);
        }
        item.readOnly = s.editable ? 0 : 1;
        item.bitField = s.mask ? 1 : 0;
        item.mask = s.mask;
        item.isSigned = s.isSigned ? 1 : 0;
        item.decimals = s.decimals ? 1 : 0;
        item.displayBase = s.displayBase;
        // Without a limit of its own the item keeps the value the record was created with.
        item.min = s.min.value_or(item.min);
        item.max = s.max.value_or(item.max);
        item.userIndex = UserIndex(user);
        if (!s.choices.empty()) {
            // The index is taken before the list is added, so it is the place the new list is
            // about to get.
            item.optionListIndex = int16_t(zin.optionLists.size());
            zin.optionLists.push_back({s.choices, std::nullopt});
        }
        return item;
    }

    // An axis as the binary form holds it: kind, start, step and the index of what positions
    // it (or of its axis table), found as the structured reader finds them.
    struct ZinAxis
    {
        // 0 for constants, 1 for two options and 2 for an axis table. What start, step and index
        // mean depends on it.
        int16_t kind = 0;
        float start = 0.0f;
        float step = 1.0f;
        int16_t index = -1;
    };
    ZinAxis ZinAxisOf(const AxisForm& axis, const std::string& position) const
    {
        ZinAxis z;
        if (!axis.table.empty()) {
            z.kind = 2;
            z.index = First(zin.tables, axis.table);
        } else if (!axis.startOption.empty()) {
            z.kind = 1;
            // For an axis from options, start and step hold option indexes as floats, not axis
            // values. "Dwell Axis Start" and "Dwell Axis Step" are options 10 and 11, so the dwell
            // table gets 10.0 and 11.0 here, while the axis itself runs from 8 V in steps of 1 V.
            const int start = Last(zin.options, axis.startOption);
            const int step = Last(zin.options, axis.stepOption);
            z.start = start >= 0 ? float(start) : 0.0f;
            z.step = step >= 0 ? float(step) : 1.0f;
        } else {
            z.start = float(axis.start);
            z.step = float(axis.step);
        }
        if (position.empty())
            return z;
        // The kind says which list to search, since a parameter, an option and a table may be
        // numbered alike. A name that was not declared yet leaves the axis as it is.
        const auto kind = declaredKinds.find(position);
        if (kind == declaredKinds.end())
            return z;
        const int16_t index = kind->second == ParamKind    ? First(zin.params, position)
                              : kind->second == OptionKind ? First(zin.options, position)
                              : kind->second == TableKind  ? First(zin.tables, position)
                                                           : int16_t(-1);
        // A position that is found takes the place of a table's index set above. An axis over a
        // table is therefore declared without a position; its axis table has the live parameter
        // instead.
        if (index >= 0)
            z.index = index;
        return z;
    }

    // The returned reference holds until the next call, which may move the items.
    ecusim::ImageItem& Record(ecusim::ImageItem::Kind kind, const std::string& name,
                              const ecusim::ImageCell& cell)
    {
        ecusim::ImageItem& item = image.items.emplace_back();
        item.kind = kind;
        item.name = name;
        item.cell = cell;
        return item;
    }

    VlmNode& Item(uint16_t kind, const std::string& name, const std::string& units,
                  const Stdcom& address)
    {
        VlmNode& item = Definition().Add(Node(CalibrationItemType, "item:" + name));
        // A second item of the same name does not replace the kind, so the first declaration
        // decides, as it does for First().
        declaredKinds.emplace(name, kind);
        item.Set(U16(KindId, kind)).Set(Text(NameId, name)).Set(Text(UnitsId, units));
        // The address is a child node with a label, and the item points to it by that label.
        // Table, Map and Stream find the node again by the same label to add their counts.
        item.Add(Node(AddressItemType, "address:" + name)).Set(Address(AddressId, address));
        item.refs.push_back({AddressRef, "address:" + name, AddressId});
        return item;
    }

    void Scale(VlmNode& item, const std::string& name, const Scaling& s)
    {
        // Kept apart until the end: adding to the definition would move the item being built.
        const bool lookup = !s.points.empty();
        // The label is built from the item's name, so two items of one name would have scalings
        // that a reference cannot tell apart.
        VlmNode& scaling = scalings.emplace_back(
            Node(lookup ? LookupScalingType : LinearScalingType, "scaling:" + name));
        scaling.Set(Text(NameId, name + " scaling"));
        if (!lookup)
            scaling.Set(F64(MultiplierId, s.scale)).Set(F64(OffsetId, s.offset));
        scaling.Set(U8(EditableId, s.editable ? 1 : 0));
        if (s.mask)
            scaling.Set(U16(MaskId, s.mask));
        scaling.Set(U8(SignedId, s.isSigned ? 1 : 0)).Set(U8(DecimalsId, s.decimals ? 1 : 0));
        scaling.Set(U8(DisplayBaseId, s.displayBase));
        if (s.min)
            scaling.Set(F64(MinId, *s.min));
        if (s.max)
            scaling.Set(F64(MaxId, *s.max));
        for (const auto& [raw, value] : s.points) {
            // Points keep their order, and the cast keeps the bits of a negative raw value.
            scaling.Add(Node(LookupPointType))
                .Set(U16(LookupRawId, uint16_t(raw)))
                .Set(F64(LookupValueId, value));
        }
        item.refs.push_back({ScalingRef, "scaling:" + name, NameId});
    }

    static void AddUserRef(VlmNode& item, uint16_t number, const std::string& user)
    {
        if (!user.empty())
            item.refs.push_back({number, "user:" + user, NameId});
    }

    static void Axis(VlmNode& item, const AxisIds& ids, const AxisForm& axis,
                     const std::string& position, const std::string& user)
    {
        // Tests the three forms in the order ZinAxisOf does. The two must agree, or the structured
        // and the binary form would describe different axes.
        if (!axis.table.empty())
            item.refs.push_back({ids.tableRef, "item:" + axis.table, NameId});
        else if (!axis.startOption.empty()) {
            item.refs.push_back({ids.startOptionRef, "item:" + axis.startOption, NameId});
            item.refs.push_back({ids.stepOptionRef, "item:" + axis.stepOption, NameId});
        } else
            item.Set(F64(ids.startValue, axis.start)).Set(F64(ids.stepValue, axis.step));
        if (!position.empty())
            item.refs.push_back({ids.positionRef, "item:" + position, NameId});
        AddUserRef(item, ids.userRef, user);
    }

    VlmNode root;
    std::vector<VlmNode> scalings;
    ecusim::EcuImage image;
    std::optional<uint16_t> pctl;
    ZinDefinition zin;
    // Each variable user scalar's source option, named until every option is declared.
    std::vector<std::pair<int, std::string>> userSources;
    // The kind of the first item declared under each name, as a reference to it finds it.
    std::map<std::string, uint16_t> declaredKinds;
};

// The order counts: the dash names parameters by index, with "Engine Speed" at 0, "Manifold
// Pressure" at 1, "Throttle" at 2, "Coolant Temp" at 3 and "Lambda" at 5. A new parameter belongs
// at the end.
void LiveParameters(DefinitionBuilder& b)
{
    Scaling lambda;
    lambda.decimals = true;
    // LambdaRaw holds the same six points to turn a lambda back into a raw value. A change here
    // must be made there too, or the logged cells would read as other lambdas.
    lambda.points = {{0, 0.65}, {40, 0.8}, {90, 0.95}, {128, 1.0}, {170, 1.08}, {255, 1.4}};
    Scaling trim = Linear(0.5, 0.0, true);
    // A trim goes both ways, so the byte is read as signed: 0xFC is -4 and, in steps of 0.5, a
    // trim of -2 %.
    trim.isSigned = true;
    Scaling ignitionTrim = Linear(0.25, 0.0, true);
    ignitionTrim.isSigned = true;
    Scaling cam = Linear(0.5, 0.0, true);
    cam.isSigned = true;
    // The ECU counts whole rpm up to its 10000 rpm ceiling. A parameter's range is its
    // conversion's (the file's limits give way to it), so a straight count of 16 bits would
    // give 0..65535 rpm to every log and parameter window; the table over the counts the ECU
    // reaches gives them the engine's working range.
    Scaling rpm;
    rpm.points = {{0, 0.0}, {10000, 10000.0}};

    b.Param("Engine Speed", "rpm", 0x0000, true, rpm);
    b.Param("Manifold Pressure", "kPa", 0x0002, false, Linear(1.0), "Pressure");
    // In steps of 0.4, raw 250 is the full 100 %.
    b.Param("Throttle", "%", 0x0003, false, Linear(0.4, 0.0, true));
    b.Param("Coolant Temp", "C", 0x0004, false, Linear(1.0, -40.0), "Temperature");
    b.Param("Air Temp", "C", 0x0005, false, Linear(1.0, -40.0), "Temperature");
    b.Param("Lambda", "Lam", 0x0006, false, lambda, "Lambda");
    // Raw 100 is lambda 1.0, from 100 * 0.005 + 0.5, and the byte reaches 1.775.
    b.Param("Target Lambda", "Lam", 0x0007, false, Linear(0.005, 0.5, true), "Lambda");
    b.Param("Battery Voltage", "V", 0x0008, false, Linear(0.1, 0.0, true));
    b.Param("Ignition Advance", "deg", 0x0009, false, Linear(0.5, -10.0, true));
    b.Param("Injector Pulse", "ms", 0x000A, true, Linear(0.001, 0.0, true));
    b.Param("Injector Duty", "%", 0x000C, false, Linear(0.5, 0.0, true));
    b.Param("Fuel Trim", "%", 0x000D, false, trim, {}, 1, 1);
    b.Param("Ignition Trim", "deg", 0x000E, false, ignitionTrim, {}, 2, 2);
    b.Param("Vehicle Speed", "km/h", 0x000F, false, Linear(1.0), "Speed");
    b.Param("Gear", "", 0x0010, false, Linear(1.0));
    b.Param("Oil Pressure", "kPa", 0x0011, false, Linear(4.0), "Pressure");
    b.Param("Oil Temp", "C", 0x0012, false, Linear(1.0, -40.0), "Temperature");
    b.Param("Fuel Pressure", "kPa", 0x0013, false, Linear(2.0), "Pressure");
    b.Param("Boost Duty", "%", 0x0014, false, Linear(0.5, 0.0, true));
    b.Param("Idle Valve", "%", 0x0015, false, Linear(0.5, 0.0, true));
    b.Param("Knock Level", "", 0x0016, false, Linear(1.0));
    b.Param("Knock Retard", "deg", 0x0017, false, Linear(0.25, 0.0, true));
    b.Param("Cam Angle", "deg", 0x0018, false, cam);
    b.Param("Baro Pressure", "kPa", 0x0019, false, Linear(1.0), "Pressure");
    b.Param("ECU Temp", "C", 0x001A, false, Linear(1.0, -40.0), "Temperature");
    // Four flags share the byte at 0x001B, one bit each, so one read of it serves them all.
    b.Param("Sync", "", 0x001B, false, Bits(0x01, false));
    b.Param("Launch Active", "", 0x001B, false, Bits(0x02, false));
    b.Param("Closed Loop", "", 0x001B, false, Bits(0x04, false));
    b.Param("Rev Limiting", "", 0x001B, false, Bits(0x08, false));
    b.Param("Map Site X", "", 0x001C, false, Linear(1.0));
    b.Param("Map Site Y", "", 0x001D, false, Linear(1.0));
    b.Param("Fuel Flow", "%", 0x001E, false, Linear(0.5, 0.0, true), "Fuel Flow");
    b.Param("Run Time", "s", 0x0020, true, Linear(1.0));
    // The name the ignition set-up shows its timing under: the same byte as "Ignition Advance".
    b.Param("Ign Timing", "deg", 0x0009, false, Linear(0.5, -10.0, true));
}

// The ECU's own log: the read request of the parameter each of 15 channels records, the rate
// in steps of 4.1 ms, the on/off switches, the thresholds that start it and the reset pulse.
void InternalLogOptions(DefinitionBuilder& b)
{
    Scaling displayHex = Linear(1.0);
    displayHex.displayBase = 1;
    // Two bytes a channel: channel 15 lies at 0x0A00 + 28 = 0x0A1C and ends at 0x0A1D, below "Log
    // Rate" at 0x0A20. A 16th would still fit, a 17th would not.
    for (int n = 1; n <= 15; ++n)
        b.Option("Log Code " + std::to_string(n), "", 0x0A00 + 2 * (n - 1), true, displayHex);
    b.Option("Log Rate", "", 0x0A20, false, Linear(1.0));
    // Five switches share the byte at 0x0A21 under separate bits, so writing one must leave the
    // others standing.
    b.Option("Log Always", "", 0x0A21, false, Bits(0x01));
    b.Option("Log Running", "", 0x0A21, false, Bits(0x02));
    b.Option("Log Wrap", "", 0x0A21, false, Bits(0x04));
    b.Option("Log Switch", "", 0x0A21, false, Bits(0x08));
    b.Option("Log PBW", "", 0x0A21, false, Bits(0x10));
    b.Option("Log Reset", "", 0x0A22, false, Bits(0x01));
    Scaling input = Linear(1.0);
    input.isSigned = true;
    b.Option("Log Switch Input", "", 0x0A23, false, input);
    b.Option("Log Load", "kPa", 0x0A24, false, Linear(1.0), "Pressure");
    b.Option("Log Throttle", "%", 0x0A25, false, Linear(0.4, 0.0, true));
    b.Option("Log Speed", "rpm", 0x0A26, true, Linear(1.0));
    b.Option("Log VSS", "km/h", 0x0A28, false, Linear(1.0), "Speed");
}

// Injectors 1..4 (a byte of bits and the EGT sensor number each), coils 1..4 (a byte of bits
// each) and the ignition set-up's sync, spark teeth and fixed-timing test.
void InjectorAndCoilOptions(DefinitionBuilder& b)
{
    for (int n = 1; n <= 4; ++n) {
        const std::string fuel = "Fuel" + std::to_string(n) + " ";
        // Injector n takes two bytes, the flags and then the sensor number. Injector 4 sits at
        // 0x08A6 and 0x08A7, and the coils follow directly at 0x08A8, so a fifth injector would
        // run into them.
        const int at = 0x08A0 + 2 * (n - 1);
        b.Option("Injector #" + std::to_string(n), "", at, false, Bits(0x01));
        b.Option(fuel + "Knock1", "", at, false, Bits(0x02));
        b.Option(fuel + "Knock2", "", at, false, Bits(0x04));
        b.Option(fuel + "O2FB1", "", at, false, Bits(0x08));
        b.Option(fuel + "O2FB2", "", at, false, Bits(0x10));
        b.Option(fuel + "Primary", "", at, false, Bits(0x20));
        b.Option(fuel + "Secondary", "", at, false, Bits(0x40));
        // The sensor is stored counted from 0 and shown counted from 1: raw 0 is sensor 1.
        b.Option(fuel + "EGT", "", at + 1, false, Linear(1.0, 1.0));
    }
    for (int n = 1; n <= 4; ++n) {
        const std::string coil = "Coil" + std::to_string(n) + " ";
        // One byte a coil, 0x08A8 to 0x08AB, up to the word of "Ignition sync" at 0x08AC.
        const int at = 0x08A8 + (n - 1);
        b.Option("Coil #" + std::to_string(n), "", at, false, Bits(0x01));
        b.Option(coil + "Knock1", "", at, false, Bits(0x02));
        b.Option(coil + "Knock2", "", at, false, Bits(0x04));
        b.Option(coil + "Lead", "", at, false, Bits(0x08));
        b.Option(coil + "Trail", "", at, false, Bits(0x10));
    }
    b.Option("Ignition sync", "teeth", 0x08AC, true, Linear(0.1, 0.0, true));
    b.Option("Spark Teeth", "", 0x08AE, false, Linear(1.0));
    b.Option("Ignition Fixed", "", 0x08AF, false, Bits(0x01));
    b.Option("Ign Fixed", "deg", 0x08B0, false, Linear(0.5, -10.0, true));
}

// Two pin assignments (the A/C clutch on low-side output 3, the shift light on high-side
// output 2), the radiator fan's settings and low-side output 1 run as the fan.
void OutputOptions(DefinitionBuilder& b)
{
    b.Option("A/C out pin", "", 0x08B1, false, Linear(1.0));
    b.Option("Rev Light Out", "", 0x08B2, false, Linear(1.0));
    b.Option("Rad fan on above", "C", 0x08B3, false, Linear(1.0, -40.0), "Temperature");
    b.Option("Rad fan off below", "C", 0x08B4, false, Linear(1.0, -40.0), "Temperature");
    // The four flags of this output share one byte, and its temperature is the byte after it.
    b.Option("LS1 Alt", "", 0x08B5, false, Bits(0x01));
    b.Option("LS1 Func Status", "", 0x08B5, false, Bits(0x02));
    b.Option("LS1 Rad Fan", "", 0x08B5, false, Bits(0x04));
    b.Option("LS1 Cool Hi", "", 0x08B5, false, Bits(0x08));
    b.Option("LS1 Cool", "C", 0x08B6, false, Linear(1.0, -40.0), "Temperature");
}

// The ECU's telemetry: serial stream 1 of eight parameters with word flags, CAN channel 1 with
// two transmit messages whose identifiers are spread over bit-field options, and receive
// channel 1.
void TelemetryOptions(DefinitionBuilder& b)
{
    Scaling displayHex = Linear(1.0);
    displayHex.displayBase = 1;
    b.Option("Tele1 Count", "", 0x0C00, false, Linear(1.0));
    for (int mm = 1; mm <= 8; ++mm) {
        char slot[32];
        // The names have two digits, "Tele1 Data01" to "Tele1 Data08", and FillTelemetry builds
        // them with the same format. If the two differ, the options are not found and stay unset.
        std::snprintf(slot, sizeof slot, "Tele1 Data%.2d", mm);
        b.Option(slot, "", 0x0C02 + 2 * (mm - 1), true, displayHex);
        // The word flags of the eight parameters are the eight bits of one byte: the seventh has 1
        // << 6 = 0x40. That byte, 0x0C12, follows the last parameter word at 0x0C10.
        b.Option(std::string(slot) + " Word", "", 0x0C12, false, Bits(uint16_t(1 << (mm - 1))));
    }
    b.Option("Tele1 Header", "", 0x0C13, false, displayHex);
    b.Option("Tele1 Checksum Inv", "", 0x0C14, false, Bits(0x01));
    b.Option("Tele1 Mode 9bit", "", 0x0C14, false, Bits(0x02));
    b.Option("Tele1 Mode Odd", "", 0x0C14, false, Bits(0x04));
    b.Option("Tele1 Mode Parity", "", 0x0C14, false, Bits(0x08));
    b.Option("Tele1 UART Enable", "", 0x0C14, false, Bits(0x10));
    for (int mm = 1; mm <= 2; ++mm) {
        // Each message has 32 bytes, from 0x0C20 and 0x0C40, and uses them up to offset 16.
        const int at = 0x0C20 + 0x20 * (mm - 1);
        char name[32];
        for (int k = 1; k <= 4; ++k) {
            std::snprintf(name, sizeof name, "CTele1 M%.2dW%d", mm, k);
            b.Option(name, "", at + 2 * (k - 1), true, displayHex);
        }
        std::snprintf(name, sizeof name, "CTele1 M%.2dB2", mm);
        // The second message is declared without this option, so its bytes at offsets 8 and 9
        // belong to no item.
        if (mm == 1)
            b.Option(name, "", at + 8, true, displayHex);
        std::snprintf(name, sizeof name, "CTele1 ID%.2d b10-03", mm);
        // An 11-bit identifier is split over two bytes: bits 10 to 3 fill this one and bits 2 to 0
        // are the top three bits of the next, hence the mask 0xE0. The lowest bit of that second
        // byte is the flag for an extended identifier.
        b.Option(name, "", at + 10, false, displayHex);
        std::snprintf(name, sizeof name, "CTele1 ID%.2d b02-00", mm);
        b.Option(name, "", at + 11, false, Bits(0xE0));
        std::snprintf(name, sizeof name, "CTele1 ID%.2d Ext", mm);
        b.Option(name, "", at + 11, false, Bits(0x01));
        std::snprintf(name, sizeof name, "CTele1 ID%.2dX b28-21", mm);
        // A 29-bit identifier takes four bytes: bits 28 to 21, 20 to 13 and 12 to 5 in full bytes,
        // and bits 4 to 0 in the top five bits of the last, hence the mask 0xF8.
        b.Option(name, "", at + 12, false, displayHex);
        std::snprintf(name, sizeof name, "CTele1 ID%.2dX b20-13", mm);
        b.Option(name, "", at + 13, false, displayHex);
        std::snprintf(name, sizeof name, "CTele1 ID%.2dX b12-05", mm);
        b.Option(name, "", at + 14, false, displayHex);
        std::snprintf(name, sizeof name, "CTele1 ID%.2dX b04-00", mm);
        b.Option(name, "", at + 15, false, Bits(0xF8));
        std::snprintf(name, sizeof name, "CTele1 Rate%.2d", mm);
        b.Option(name, "ms", at + 16, false, Linear(1.0));
    }
    b.Option("CTele1 Rate", "ms", 0x0C60, false, Linear(1.0));
    b.Option("CTele1 Enable", "", 0x0C61, false, Bits(0x01));
    // The receive identifier and its mask are split like a transmit identifier, in two bytes each.
    b.Option("CAN1 RXID01 b10-03", "", 0x0C62, false, displayHex);
    b.Option("CAN1 RXID01 b02-00", "", 0x0C63, false, Bits(0xE0));
    b.Option("CAN1 RXID01 Ext", "", 0x0C63, false, Bits(0x01));
    b.Option("CAN1 RXIDM01 b10-03", "", 0x0C64, false, displayHex);
    b.Option("CAN1 RXIDM01 b02-00", "", 0x0C65, false, Bits(0xE0));
    b.Option("CAN1 RXIDM01 Ext", "", 0x0C65, false, Bits(0x01));
}

// The order gives the options their indexes, and conversion templates store these, so a template
// made before an option is moved or inserted would point to the wrong ones. The four groups at the
// end continue the numbering.
void Options(DefinitionBuilder& b)
{
    Scaling displayHex = Linear(1.0);
    displayHex.displayBase = 1;
    b.Option("Cylinders", "", 0x0880, false, Linear(1.0));
    b.Option("Injector Size", "cc", 0x0882, true, Linear(1.0));
    b.Option("Rev Limit", "rpm", 0x0884, true, Linear(1.0));
    b.Option("Launch RPM", "rpm", 0x0886, true, Linear(1.0));
    b.Option("Idle Speed", "rpm", 0x0888, true, Linear(1.0));
    // The byte at 0x088A holds five options: three single bits and two fields of two bits under
    // 0x30 and 0xC0. Their masks must not overlap; bit 0x08 is free.
    b.Option("Fuel Map Throttle", "", 0x088A, false, Bits(0x01));
    b.Option("Closed Loop Lambda", "", 0x088A, false, Bits(0x02));
    b.Option("Launch Control", "", 0x088A, false, Bits(0x04));
    // The demo's four coils fire one cylinder each and its four injectors are driven one by one:
    // direct fire and sequential injection.
    b.Option("Ignition Mode", "", 0x088A, false,
             NamedBits(0x30, {{0x00, "Distributor"},
                              {0x10, "Direct fire"},
                              {0x20, "Wasted spark"},
                              {0x30, "Twin distributor"}}));
    b.Option("Injection Mode", "", 0x088A, false,
             NamedBits(0xC0, {{0x00, "Simultaneous"},
                              {0x40, "Sequential"},
                              {0x80, "Semi-sequential"},
                              {0xC0, "Staged"}}));
    // These two make the axis of "Dwell Time", which looks them up by name, so the options have to
    // be declared before the tables.
    b.Option("Dwell Axis Start", "V", 0x088C, false, Linear(0.1, 0.0, true));
    b.Option("Dwell Axis Step", "V", 0x088D, false, Linear(0.1, 0.0, true));
    b.Option("Trigger Teeth", "", 0x088E, false, Linear(1.0));
    b.Option("Boost Control", "", 0x088F, false, Bits(0x01));
    b.Option("Max Boost", "kPa", 0x0890, false, Linear(1.0), "Pressure");
    b.Option("Fan On Temp", "C", 0x0891, false, Linear(1.0, -40.0), "Temperature");
    b.Option("Fan Off Temp", "C", 0x0892, false, Linear(1.0, -40.0), "Temperature");
    b.Option("Overrun Cut RPM", "rpm", 0x0894, true, Linear(1.0));
    b.Option("Lambda Gain", "%", 0x0896, false, Linear(1.0));
    b.Option("Fuel Pressure Ref", "kPa", 0x0897, false, Linear(2.0), "Pressure");
    b.Option("Speed Pulses", "p/km", 0x0898, true, Linear(1.0));
    b.Option("Injector Dead Time", "ms", 0x089A, false, Linear(0.02, 0.0, true));
    b.Option("Output Pins", "", 0x089B, false, displayHex);
    InternalLogOptions(b);
    InjectorAndCoilOptions(b);
    OutputOptions(b);
    TelemetryOptions(b);
}

void Tables(DefinitionBuilder& b)
{
    // Axis tables first: an item can only name what the file holds before it. An axis table
    // is positioned by its live parameter; the tables and maps over it name only the table.
    b.Table("RPM Sites", "rpm", 0x1400, true, 16, Linear(1.0), Constant(0, 1), "Engine Speed");
    b.Table("Load Sites", "kPa", 0x1420, false, 16, Linear(1.0), Constant(0, 1),
            "Manifold Pressure", {}, "Pressure");
    b.Table("Throttle Sites", "%", 0x1430, false, 16, Linear(0.4, 0.0, true), Constant(0, 1),
            "Throttle");
    b.Table("RPM Sites 8", "rpm", 0x1440, true, 8, Linear(1.0), Constant(0, 1), "Engine Speed");
    b.Table("Load Sites 8", "kPa", 0x1450, false, 8, Linear(1.0), Constant(0, 1),
            "Manifold Pressure", {}, "Pressure");
    // This axis lies in the "Main" region, while the site tables above lie in "Maps", so a change
    // to it alters the other region's checksum.
    b.Table("Coolant Axis", "C", 0x0900, false, 12, Linear(1.0, -40.0), Constant(0, 1),
            "Coolant Temp", {}, "Temperature");
    b.Table("Warmup Enrichment", "%", 0x0910, false, 12, Linear(1.0), FromTable("Coolant Axis"));
    b.Table("Crank Fuel", "ms", 0x0920, false, 12, Linear(0.1, 0.0, true),
            FromTable("Coolant Axis"));
    b.Table("Idle Target", "rpm", 0x0930, true, 12, Linear(1.0), FromTable("Coolant Axis"));
    // The axis is made of two options and moves when they change. With 8.0 V and 1.0 V the eight
    // cells stand for 8 to 15 V.
    b.Table("Dwell Time", "ms", 0x0950, false, 8, Linear(0.05, 0.0, true),
            FromOptions("Dwell Axis Start", "Dwell Axis Step"), "Battery Voltage");
    b.Table("Accel Enrichment", "%", 0x0960, false, 8, Linear(1.0), Constant(0, 10));
    // Eight cells from -20 to 50 degrees in steps of 10.
    b.Table("Air Temp Correction", "%", 0x0970, false, 8, Linear(0.5, 0.0, true), Constant(-20, 10),
            "Air Temp", "Temperature");
    // The first injection while cranking, by coolant temperature; with "Crank Fuel" what a
    // change of injectors divides.
    b.Table("Crank Pulse", "ms", 0x0980, false, 12, Linear(0.1, 0.0, true),
            FromTable("Coolant Axis"));
    // The injector's opening delay by battery voltage, which the injector wizard sets.
    b.Table("Battery Offset", "ms", 0x0990, false, 8, Linear(0.02, 0.0, true), Constant(8, 1),
            "Battery Voltage");
}

void Maps(DefinitionBuilder& b)
{
    // The three large maps take 256 bytes each, 0x1000 to 0x12FF, the two small ones 64 each up to
    // 0x137F, and the site tables begin at 0x1400. "Fuel" must stay map 0 and "Ignition" map 1,
    // because the demo's key selections name them by index.
    b.Map("Fuel", "ms", 0x1000, 16, 16, Linear(0.1, 0.0, true), FromTable("RPM Sites"), {},
          FromTable("Load Sites"), {}, "Pressure");
    b.Map("Ignition", "deg", 0x1100, 16, 16, Linear(0.5, -10.0, true), FromTable("RPM Sites"), {},
          FromTable("Load Sites"), {}, "Pressure");
    b.Map("Fuel Throttle", "ms", 0x1200, 16, 16, Linear(0.1, 0.0, true), FromTable("RPM Sites"), {},
          FromTable("Throttle Sites"), {});
    b.Map("Lambda Target", "Lam", 0x1300, 8, 8, Linear(0.005, 0.5, true), FromTable("RPM Sites 8"),
          {}, FromTable("Load Sites 8"), {}, "Pressure", "Lambda");
    // The second axis is the gear, starting at 1: cell y = 0 is first gear and y = 7 would be
    // eighth.
    b.Map("Boost Target", "kPa", 0x1340, 8, 8, Linear(1.0), FromTable("RPM Sites 8"), {},
          Constant(1, 1), "Gear", {}, "Pressure");
}

// --------------------------------------------------------------------------------------------
// The calibration

double Clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Writes calibration items by name through the image's definition. A name the definition lacks is
// skipped without a sign, so a misspelt one shows only as an unset item. It keeps references to
// the image and its definition, which must both outlive it, and Checksums() belongs after the last
// write.
class Filler
{
public:
    explicit Filler(IniMap<Stdcom>& image) : image(image), def(*image.Definition()) {}

    // For values in the item's own unit, converted through its scaling.
    void OptionValue(const std::string& name, double value)
    {
        if (const auto* o = def.GetOption(OptionIndexByName(def, name)))
            image.WriteOption(*o, o->ValueToRaw(static_cast<float>(value)), -1);
    }

    // For raw numbers. Bit fields are set this way, with the bits in their place under the mask:
    // 0x10 switches on a flag whose mask is 0x10, where 1 would not.
    void OptionRaw(const std::string& name, int raw)
    {
        if (const auto* o = def.GetOption(OptionIndexByName(def, name)))
            image.WriteOption(*o, raw, -1);
    }

    // "Log Code n" records the live parameter of that name: its read request, flag byte high.
    void LogCode(int n, const std::string& param)
    {
        ParamCode("Log Code " + std::to_string(n), param);
    }

    // The option names the live parameter by its read request, flag byte high.
    void ParamCode(const std::string& option, const std::string& param)
    {
        const auto* p = def.GetParam(ParamIndexByName(def, param));
        if (!p)
            return;
        uint8_t command[4] = {};
        p->ReadCommand(command);
        // Two bytes of the read request make one word, the first byte high: bytes 0x01 and 0x20
        // would be stored as 0x0120.
        OptionRaw(option, (command[0] << 8) | command[1]);
    }

    void Table(const std::string& name, int state, const std::function<double(int)>& value)
    {
        const auto* t = def.GetTable(TableIndexByName(def, name));
        if (!t)
            return;
        // The callback gets the cell number, not the axis value, and returns a value in the
        // table's unit. The one state given applies to the whole table.
        for (unsigned i = 0; i < t->Count(); ++i)
            image.WriteTableCell(*t, i, t->ValueToRaw(float(value(int(i)))), state, -1);
    }

    void Map(const std::string& name, const std::function<double(int, int)>& value,
             const std::function<int(int, int)>& state)
    {
        const auto* m = def.GetMap(MapIndexByName(def, name));
        if (!m)
            return;
        // Both callbacks get cell numbers, x first, and the state can differ from cell to cell.
        for (int x = 0; x < m->XCount(); ++x) {
            for (int y = 0; y < m->YCount(); ++y) {
                image.WriteMapCell(*m, unsigned(x), unsigned(y), m->ValueToRaw(float(value(x, y))),
                                   state(x, y), -1);
            }
        }
    }

    void CalName(const std::string& text)
    {
        // Writes the full length of the name, so that nothing of an older, longer one is left: the
        // 12 characters of "M4 Demo Road" are followed by four zeros up to 16. A longer text is
        // cut.
        for (int n = 0; n < def.CalNameLength(); ++n)
            image.WriteCalNameByte(n < int(text.size()) ? uint8_t(text[std::size_t(n)]) : 0, n);
    }

    void Checksums()
    {
        for (int i = 0; i < def.RegionCount(); ++i) {
            uint8_t sum = 0;
            // The sum is kept in the region's last byte and written with the state Unchanged. A
            // sum that cannot be made leaves the byte alone.
            if (image.RegionChecksum(i, sum))
                image.SetRegionByte(i, def.GetRegion(i)->Size() - 1, sum, Unchanged);
        }
    }

private:
    IniMap<Stdcom>& image;
    const Ini<Stdcom>& def;
};

// The internal log records engine speed, load, throttle and lambda among its fast channels
// and coolant first among the slow ones, at rate 10 (41 ms), while the engine runs.
void FillInternalLog(Filler& f)
{
    // These must be names of live parameters exactly as LiveParameters declares them. A name that
    // is not found leaves its channel's code unset.
    const char* channels[15] = {
        "Engine Speed",   "Manifold Pressure", "Throttle",     "Lambda",        "Ignition Advance",
        "Injector Pulse", "Vehicle Speed",     "Coolant Temp", "Air Temp",      "Battery Voltage",
        "Target Lambda",  "Oil Pressure",      "Oil Temp",     "Fuel Pressure", "Gear"};
    for (int n = 1; n <= 15; ++n)
        f.LogCode(n, channels[n - 1]);
    f.OptionValue("Log Rate", 10);
    f.OptionRaw("Log Always", 0);
    // The raw value is the bit from the option's own mask, so 0x02 sets "Log Running" in the byte
    // it shares with the other switches.
    f.OptionRaw("Log Running", 0x02);
    f.OptionRaw("Log Wrap", 0);
    f.OptionRaw("Log Switch", 0);
    f.OptionRaw("Log PBW", 0);
    f.OptionRaw("Log Reset", 0);
    f.OptionRaw("Log Switch Input", 0);
    f.OptionValue("Log Load", 0);
    f.OptionValue("Log Throttle", 0);
    f.OptionValue("Log Speed", 0);
    f.OptionValue("Log VSS", 0);
}

// Serial stream 1 sends six of its eight parameters; message 1 goes out as 0x100, message 2
// as 0x124, and receive channel 1 takes 0x321 under mask 0x7F0.
void FillTelemetry(Filler& f)
{
    const char* params[8] = {"Engine Speed", "Manifold Pressure", "Throttle",
                             "Coolant Temp", "Air Temp",          "Lambda",
                             "Run Time",     "Battery Voltage"};
    // The seventh and eighth parameters are filled in below all the same; raising this number to 8
    // would bring them into the stream.
    f.OptionValue("Tele1 Count", 6);
    for (int mm = 1; mm <= 8; ++mm) {
        char slot[32];
        std::snprintf(slot, sizeof slot, "Tele1 Data%.2d", mm);
        f.ParamCode(slot, params[mm - 1]);
    }
    // Of the eight parameters, "Engine Speed" and "Run Time" are declared as words, the first and
    // the seventh in the list. Their flags follow from that and must be changed together with the
    // list.
    f.OptionRaw("Tele1 Data01 Word", 0x01);
    f.OptionRaw("Tele1 Data07 Word", 0x40);
    f.OptionRaw("Tele1 Header", 0xA5);
    f.OptionRaw("Tele1 UART Enable", 0x10);
    f.OptionRaw("Tele1 Mode 9bit", 0x02);
    f.OptionRaw("Tele1 Mode Parity", 0x08);
    f.ParamCode("CTele1 M01W1", "Engine Speed");
    f.ParamCode("CTele1 M01W2", "Manifold Pressure");
    f.ParamCode("CTele1 M01W3", "Throttle");
    f.ParamCode("CTele1 M01W4", "Coolant Temp");
    f.ParamCode("CTele1 M02W1", "Lambda");
    f.ParamCode("CTele1 M02W2", "Battery Voltage");
    // The high byte carries bits 10 to 3, so 0x20 gives 0x20 << 3 = 0x100, with nothing from the
    // low bits.
    f.OptionRaw("CTele1 ID01 b10-03", 0x20);
    f.OptionRaw("CTele1 ID01 b02-00", 0x00);
    // 0x24 << 3 is 0x120, and 0x80 in the top three bits of the second byte adds 0x80 >> 5 = 4,
    // which makes 0x124.
    f.OptionRaw("CTele1 ID02 b10-03", 0x24);
    f.OptionRaw("CTele1 ID02 b02-00", 0x80);
    f.OptionValue("CTele1 Rate01", 20);
    f.OptionValue("CTele1 Rate02", 100);
    f.OptionValue("CTele1 Rate", 50);
    f.OptionRaw("CTele1 Enable", 0x01);
    // 0x64 << 3 is 0x320 and 0x20 >> 5 adds 1, which makes 0x321. The mask is 0xFE << 3 = 0x7F0,
    // so the lowest four bits of a received identifier are not compared.
    f.OptionRaw("CAN1 RXID01 b10-03", 0x64);
    f.OptionRaw("CAN1 RXID01 b02-00", 0x20);
    f.OptionRaw("CAN1 RXIDM01 b10-03", 0xFE);
    f.OptionRaw("CAN1 RXIDM01 b02-00", 0x00);
}

void FillOptions(Filler& f)
{
    f.OptionValue("Cylinders", 4);
    f.OptionValue("Injector Size", 440);
    f.OptionValue("Rev Limit", 7200);
    f.OptionValue("Launch RPM", 4000);
    f.OptionValue("Idle Speed", 900);
    f.OptionRaw("Fuel Map Throttle", 0);
    f.OptionRaw("Closed Loop Lambda", 0x02);
    f.OptionRaw("Launch Control", 0);
    // The mode fields take their bits in place: 0x10 is "Direct fire" and, below, 0x40 is
    // "Sequential".
    f.OptionRaw("Ignition Mode", 0x10);
    f.OptionRaw("Injection Mode", 0x40);
    f.OptionValue("Dwell Axis Start", 8.0);
    f.OptionValue("Dwell Axis Step", 1.0);
    f.OptionValue("Trigger Teeth", 36);
    f.OptionRaw("Boost Control", 0x01);
    f.OptionValue("Max Boost", 180);
    f.OptionValue("Fan On Temp", 95);
    f.OptionValue("Fan Off Temp", 90);
    f.OptionValue("Overrun Cut RPM", 1500);
    f.OptionValue("Lambda Gain", 25);
    f.OptionValue("Fuel Pressure Ref", 300);
    f.OptionValue("Speed Pulses", 4000);
    // In steps of 0.02 ms this is raw 30.
    f.OptionValue("Injector Dead Time", 0.6);
    f.OptionValue("Output Pins", 0x5A);
    for (int n = 1; n <= 4; ++n) {
        const std::string fuel = "Fuel" + std::to_string(n) + " ";
        f.OptionRaw("Injector #" + std::to_string(n), 0x01);
        f.OptionRaw(fuel + "O2FB1", n <= 2 ? 0x08 : 0);
        // The value is the sensor's number from 1, so injector n is stored as raw n - 1.
        f.OptionValue(fuel + "EGT", n);
        f.OptionRaw("Coil #" + std::to_string(n), 0x01);
        f.OptionRaw("Coil" + std::to_string(n) + " Lead", 0x08);
    }
    f.OptionValue("Ignition sync", 12.0);
    f.OptionValue("Spark Teeth", 36);
    f.OptionRaw("Ignition Fixed", 0);
    f.OptionValue("Ign Fixed", 10);
    f.OptionValue("A/C out pin", 3);
    f.OptionValue("Rev Light Out", 14);
    f.OptionValue("Rad fan on above", 95);
    f.OptionValue("Rad fan off below", 90);
    f.OptionRaw("LS1 Alt", 0x01);
    f.OptionRaw("LS1 Func Status", 0x02);
    f.OptionRaw("LS1 Rad Fan", 0x04);
    f.OptionRaw("LS1 Cool Hi", 0x08);
    f.OptionValue("LS1 Cool", 80);
    FillInternalLog(f);
    FillTelemetry(f);
}

} // namespace

// Eight raw values in steps of 0.02 ms, one for each volt from 8 to 15: the small injector opens
// after 80 * 0.02 = 1.6 ms at 8 V and 24 * 0.02 = 0.48 ms at 15 V. The number of entries must
// match the cells of "Battery Offset", because FillTables reads one for each cell.
std::vector<uint16_t> DemoBatteryOffsetRaw(bool large)
{
    // Slower to open the lower the battery; a large injector more so.
    if (large)
        return {90, 74, 60, 49, 40, 33, 28, 25};
    return {80, 66, 54, 44, 36, 30, 26, 24};
}

namespace {

void FillTables(Filler& f)
{
    // The first two tables follow the formulas of SiteRpm and SiteLoad, from which the large maps
    // and the logs are worked out. They run from 500 to 8000 rpm and from 20 to 245 kPa; a change
    // here must be made there too.
    f.Table("RPM Sites", Calibrated, [](int i) { return 500.0 + 500.0 * i; });
    f.Table("Load Sites", Calibrated, [](int i) { return 20.0 + 15.0 * i; });
    f.Table("Throttle Sites", Calibrated, [](int i) { return 6.6 * i; });
    f.Table("RPM Sites 8", Calibrated, [](int i) { return 1000.0 + 1000.0 * i; });
    // From 30 to 240 kPa in steps of 30, the same sites that "Lambda Target" and DemoTargetLambda
    // work out for themselves.
    f.Table("Load Sites 8", Calibrated, [](int i) { return 30.0 + 30.0 * i; });
    f.Table("Coolant Axis", Unchanged, [](int i) { return -30.0 + 10.0 * i; });
    // Falls evenly from 170 % in the coldest cell to 100 % in the twelfth, which is why the step
    // is an eleventh.
    f.Table("Warmup Enrichment", Calibrated, [](int i) { return 170.0 - 70.0 * i / 11.0; });
    f.Table("Crank Fuel", Unchanged, [](int i) { return 15.0 - 12.0 * i / 11.0; });
    f.Table("Idle Target", Changed, [](int i) { return 1600.0 - 750.0 * i / 11.0; });
    f.Table("Dwell Time", Unchanged, [](int i) { return 5.5 - 0.4 * i; });
    f.Table("Accel Enrichment", Calibrated, [](int i) { return 5.0 * i; });
    // Passes 100 %, no correction, at cell 4, which on the axis from -20 in steps of 10 is 20
    // degrees.
    f.Table("Air Temp Correction", Unchanged, [](int i) { return 108.0 - 2.0 * i; });
    f.Table("Crank Pulse", Unchanged, [](int i) { return 6.0 - 4.5 * i / 11.0; });
    // The demo's 440 cc injectors, as the injector wizard's first configuration sets them.
    f.Table("Battery Offset", Calibrated,
            [](int i) { return DemoBatteryOffsetRaw(false)[std::size_t(i)] * 0.02; });
}

// Engine speed and load at the 16 sites of the main maps.
double SiteRpm(int x)
{
    return 500.0 + 500.0 * x;
}

double SiteLoad(int y)
{
    return 20.0 + 15.0 * y;
}

// Half a sine wave over the speed range: 0.8 at rest, 0.95 at 4000 rpm and 0.8 again at 8000.
double VolumetricEfficiency(double rpm)
{
    return 0.8 + 0.15 * std::sin(std::numbers::pi * rpm / 8000.0);
}

void FillMaps(Filler& f)
{
    f.Map(
        "Fuel",
        [](int x, int y) {
            // At x = 7 and y = 5, 4000 rpm and 95 kPa, this is 1.2 + 0.38 * 12 * 0.95 = 5.53 ms.
            // The highest site stays near 12.4 ms, well within the 25.5 ms a byte in steps of 0.1
            // can hold.
            return 1.2 + SiteLoad(y) / 250.0 * 12.0 * VolumetricEfficiency(SiteRpm(x));
        },
        [](int x, int y) { return (x >= 4 && x <= 7 && y >= 5 && y <= 8) ? Changed : Calibrated; });
    f.Map(
        "Ignition",
        [](int x, int y) {
            // Timing grows with speed and falls with load: 4000 rpm and 95 kPa give 8 + 15 - 6.84
            // = 16.16 degrees. At 500 rpm and 245 kPa the sum would be about -7.8, and the lower
            // limit makes it 0.
            return std::max(0.0, 8.0 + 30.0 * SiteRpm(x) / 8000.0 - 18.0 * SiteLoad(y) / 250.0);
        },
        [](int x, int) { return x < 12 ? Calibrated : Optimised; });
    f.Map(
        "Fuel Throttle",
        [](int x, int y) {
            // The throttle site, 6.6 % a step, takes the place of the load, so this map must
            // follow the formula of "Throttle Sites".
            return 1.2 + 6.6 * y / 100.0 * 11.0 * VolumetricEfficiency(SiteRpm(x));
        },
        [](int, int) { return Unchanged; });
    // Lambda stays at 1.0 up to 100 kPa and falls in a straight line to 0.82 at 240 kPa, the last
    // site. DemoTargetLambda repeats the formula and must change with it.
    f.Map(
        "Lambda Target",
        [](int, int y) { return 1.0 - 0.18 * Clamp01((30.0 + 30.0 * y - 100.0) / 140.0); },
        [](int, int) { return Calibrated; });
    f.Map(
        "Boost Target",
        [](int x, int gear) {
            // The target rises from 100 kPa at 2000 rpm and is reached in full at 6000 rpm: 140
            // kPa in the first row and 8 kPa more for each row after it, up to 196.
            return 100.0 + Clamp01((1000.0 + 1000.0 * x - 2000.0) / 4000.0) * (40.0 + 8.0 * gear);
        },
        [](int, int) { return Calibrated; });
}

// The lambda the engine aims for at a load: the "Lambda Target" map's sites as stored, joined
// by straight lines and held beyond the end ones, as the simulated engine reads the map.
double DemoTargetLambda(double load)
{
    // Gives a site as it reads back from the map, in steps of 0.005: site 3, 120 kPa, works out at
    // 0.9743 and becomes 0.975. Without the rounding the target would differ slightly from what
    // the engine takes from the map.
    const auto site = [](int i) {
        const double v = 1.0 - 0.18 * Clamp01((30.0 + 30.0 * i - 100.0) / 140.0);
        return 0.5 + 0.005 * std::round((v - 0.5) / 0.005);
    };
    // Turns the load into a place between the eight sites: 75 kPa is 1.5, halfway between sites 1
    // and 2. Loads below 30 kPa stay at 0 and those above 240 kPa at 7.
    const double f = std::clamp((load - 30.0) / 30.0, 0.0, 7.0);
    // Stops at 6 so that site i + 1 exists. At 240 kPa and above, i is 6 and f - i is 1, which
    // gives site 7 itself.
    const int i = std::min(int(f), 6);
    return site(i) + (site(i + 1) - site(i)) * (f - i);
}

// A lambda as a raw value of the "Lambda" parameter, through its table's points.
int16_t LambdaRaw(double lambda)
{
    static constexpr std::pair<double, double> points[] = {{0, 0.65},  {40, 0.8},   {90, 0.95},
                                                           {128, 1.0}, {170, 1.08}, {255, 1.4}};
    // Takes the first segment whose upper end reaches the lambda. The last segment also takes what
    // lies beyond it, so the loop returns for an ordinary number.
    for (std::size_t i = 1; i < std::size(points); ++i)
        if (lambda <= points[i].second || i + 1 == std::size(points)) {
            const auto [r0, l0] = points[i - 1];
            const auto [r1, l1] = points[i];
            // Lambda 0.9 lies between 0.8 at raw 40 and 0.95 at raw 90: 40 + 50 * 0.1 / 0.15 =
            // 73.3, stored as 73. Outside the table the end segments run on as straight lines, and
            // the clamp below holds the result within a byte.
            const double raw = r0 + (r1 - r0) * (lambda - l0) / (l1 - l0);
            return int16_t(std::clamp(std::lround(raw), 0L, 255L));
        }
    return 0;
}

} // namespace

// y counts the load sites of the 16 by 16 maps, not those of the smaller lambda map.
double DemoTargetLambdaAt(int y)
{
    return DemoTargetLambda(SiteLoad(y));
}

double DemoEngineLambda(int x, int y)
{
    const double rpm = SiteRpm(x), load = SiteLoad(y);
    // The fuel error is a fraction of the fuel needed. With 5 % too much and a target of 1.0 the
    // engine shows 1 / 1.05 = 0.952, richer than intended; with no error it shows the target.
    return DemoTargetLambda(load) / (1.0 + ecusim::DemoFuelError(rpm, load));
}

namespace {

// Logs are named by index in the order BuildDemoDefinition declares them: 0 "Lambda Log", 1 "Knock
// Log" and 2 "Boost Log". Moving a declaration would put these cells into the wrong log.
void FillLogs(IniMap<Stdcom>& image)
{
    // A drive's worth of gathered lambda values around cruise, and knock counts at high load. A
    // site holds the logged parameter's raw value, as the ECU gathers it: the lambda the demo
    // engine shows there on this fuel map, so that auto-mapping goes on from it the right way.
    for (unsigned x = 3; x < 9; ++x)
        for (unsigned y = 4; y < 9; ++y)
            image.SetLogCell(0, x, y, float(LambdaRaw(DemoEngineLambda(int(x), int(y)))),
                             float(x * y) / 10.0f, Calibrated);
    // Every fuel site aims at the engine's own target lambda, so auto-mapping corrects the fuel
    // map towards what the engine needs.
    for (unsigned x = 0; x < 16; ++x)
        for (unsigned y = 0; y < 16; ++y)
            image.SetLogTarget(0, x, y, LambdaRaw(DemoTargetLambda(SiteLoad(int(y)))));
    for (unsigned x = 8; x < 14; ++x)
        image.SetLogCell(1, x, 12, float(x) * 0.5f, 1.0f, Changed);
    // The boost target at this site is 100 + 0.75 * 56 = 142 kPa, so the logged 152 lies 10 kPa
    // above it.
    image.SetLogCell(2, 4, 2, 152.0f, 3.5f, Calibrated);
}

// If the path cannot be made absolute, it is returned as it was given.
std::string AbsolutePath(const std::string& file)
{
    std::error_code error;
    auto path = std::filesystem::absolute(file, error);
    return error ? file : path.string();
}

void PutLE(std::vector<uint8_t>& out, uint32_t value)
{
    // Low byte first, whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutBlock(std::vector<uint8_t>& out, std::span<const uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

namespace {

// The order here is needed. "PCTL" comes before "PACK", user scalars come before the items that
// name them, parameters and options before the tables placed by them, and maps before the logs
// over them. Names are looked up during the declaration, and one declared too late is taken as not
// found in the binary form.
void BuildDemoDefinition(DefinitionBuilder& b)
{
    b.Header("PCTL", 0x0300);
    b.Header("PACK", 0x0301);
    b.Header("STAT1", 0x0302);
    b.Header("LOG", 0x0310, 8);
    b.Header("Title", 0x0810);
    b.Header("Author", 0x0830);
    b.Header("SerialNo", 0x0850);
    b.Header("CalName", 0x0800, 16);
    b.Region("Main", 0x0800, 0x0800);
    b.Region("Maps", 0x1000, 0x0800);
    b.User("Temperature", "C");
    b.User("Pressure", "kPa");
    b.User("Speed", "km/h");
    b.User("Lambda", "Lam", true);
    // Names an option that is declared further down; this is the one lookup that waits until the
    // binary definition is taken.
    b.VariableUser("Fuel Flow", "l/h", "Injector Size", 0.0024);
    LiveParameters(b);
    Options(b);
    Tables(b);
    Maps(b);
    b.Stream("Data Stream", 0x0200, 32);
    b.LogMap(
        {"Lambda Log", "Fuel", "Lambda", "Coolant Temp", 70.0, 120.0, 200, 1000, 50, 20, true});
    b.LogMap({"Knock Log", "Ignition", "Knock Level", {}, 0.0, 0.0, 0, 0, 100, 0, false});
    b.LogMap(
        {"Boost Log", "Boost Target", "Manifold Pressure", {}, 0.0, 0.0, 100, 500, 60, 30, false});
    // Six single bytes from 0x03F0 to 0x03F5, which lie outside both regions and so are not part
    // of a calibration's region data.
    for (int n = 0; n < 6; ++n)
        b.Password(n, 0x03F0 + n);
}

} // namespace

VlmNode DemoDefinitionTree()
{
    // A fresh builder for each result, because taking one moves its contents out.
    DefinitionBuilder b;
    BuildDemoDefinition(b);
    return b.Take();
}

std::string DemoDefinitionBytes()
{
    DefinitionBuilder b;
    BuildDemoDefinition(b);
    return WriteZin(b.TakeZin(), DemoDefinitionVersion);
}

// The definition should be a fresh one, as the callers here pass it. A file shorter than eight
// bytes cannot match the binary header and goes to the structured reader.
bool ReadDefinitionFile(Ini<Stdcom>& definition, const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    // Told apart by the header, so that the definition is only ever filled by one reader.
    char head[8] = {};
    in.read(head, sizeof head);
    if (std::string_view(head, size_t(in.gcount())) == "ZELK INI") {
        // The binary reader needs the header too, so the stream goes back to the start.
        in.clear();
        in.seekg(0);
        return ReadIniFile(definition, in);
    }
    in.close();
    return ReadVelmoraDefinition(definition, fileName);
}

ecusim::EcuImage DemoEcuImageLayout()
{
    // The layout comes from the declarations alone and has regions and items but no memory blocks;
    // DemoEcuImage adds those.
    DefinitionBuilder b;
    BuildDemoDefinition(b);
    return b.Image();
}

std::optional<ecusim::EcuImage> DemoEcuImage(const std::string& definitionFile,
                                             const std::string& calibrationFile)
{
    // The bytes are the calibration as the program opens it; where they go is the layout's.
    Ini<Stdcom> definition(nullptr, nullptr, 0, 0, 0, 0);
    if (!ReadDefinitionFile(definition, definitionFile))
        return std::nullopt;
    IniMap<Stdcom> calibration(&definition);
    if (!ReadVelmoraCal(calibration, calibrationFile))
        return std::nullopt;
    ecusim::EcuImage image = DemoEcuImageLayout();
    for (size_t i = 0; i < image.regions.size(); ++i) {
        const auto data = calibration.RegionData(int(i));
        // The layout and the definition file are made separately, so the sizes are compared before
        // the bytes are placed. A region that does not match, or has no data, ends the whole
        // image, not just that region.
        if (data.size() != image.regions[i].size)
            return std::nullopt;
        image.blocks.emplace_back(image.regions[i].start,
                                  std::vector<uint8_t>(data.begin(), data.end()));
    }
    return image;
}

bool WriteDemoEcuImage(const std::string& definitionFile, const std::string& calibrationFile,
                       const std::string& fileName)
{
    const auto image = DemoEcuImage(definitionFile, calibrationFile);
    if (!image)
        return false;
    const std::string text = ecusim::FormatEcuImage(*image);
    os::AtomicFile out;
    // The chain stops at the first failure, so the file is not committed after a failed write.
    return out.Open(fileName) && out.Write(text.data(), text.size()) && out.Commit();
}

bool WriteDemoDefinition(const std::string& fileName)
{
    const std::string bytes = DemoDefinitionBytes();
    os::AtomicFile out;
    return out.Open(fileName) && out.Write(bytes.data(), bytes.size()) && out.Commit();
}

bool WriteStructuredDemoDefinition(const std::string& fileName)
{
    return WriteVelmoraTree(DemoDefinitionTree(), fileName);
}

void FillDemoCalibration(IniMap<Stdcom>& image)
{
    // The steps that write region bytes come before Checksums() at the end; a fill added after it
    // would leave a region with the wrong sum.
    Filler f(image);
    f.CalName("M4 Demo Road");
    FillOptions(f);
    FillTables(f);
    FillMaps(f);
    FillLogs(image);
    image.SetNotes("Demo calibration for the QYR15M4S V2.10 unit.\r\nMild road tune on 98 RON, "
                   "closed-loop lambda at cruise.");
    image.SetString("Output1", "Fuel Pump");
    image.SetString("Output2", "Cooling Fan");
    image.SetString("Output3", "Shift Light");
    f.Checksums();
}

bool WriteDemoCalibration(const std::string& definitionFile, const std::string& fileName)
{
    Ini<Stdcom> definition(nullptr, nullptr, 0, 0, 0, 0);
    if (!ReadDefinitionFile(definition, definitionFile))
        return false;
    // The image refers to the definition, so the two must go out of scope in this order, image
    // first.
    IniMap<Stdcom> image(&definition);
    FillDemoCalibration(image);
    return WriteVelmoraCal(image, fileName);
}

std::vector<uint8_t> LegacyCalibrationBytes(const IniMap<Stdcom>& image,
                                            std::span<const uint8_t> header)
{
    // The header is 256 bytes whatever is passed: a shorter one is followed by zeros and a longer
    // one is cut.
    std::vector<uint8_t> out(256, 0);
    std::copy_n(header.begin(), std::min<std::size_t>(header.size(), 256), out.begin());
    // Each region's bytes are followed directly by its cell states, and no length is written. A
    // reader has to know the sizes from the definition.
    for (int i = 0; i < image.RegionBlockCount(); ++i) {
        PutBlock(out, image.RegionData(i));
        PutBlock(out, image.RegionStates(i));
    }
    const Ini<Stdcom>& def = *image.Definition();
    for (int i = 0; i < def.UserCount(); ++i) {
        const User& user = *def.GetUser(i);
        // Six bytes with at most five characters copied, so the text ends in at least one zero.
        std::array<uint8_t, 6> units{};
        std::copy_n(user.Units().begin(), std::min<std::size_t>(user.Units().size(), 5),
                    units.begin());
        PutBlock(out, units);
        out.push_back(user.IsEnabled() ? 1 : 0);
        out.push_back(user.ShowsDecimals() ? 1 : 0);
        // The bits of the number are stored unchanged, low byte first. The cast compiles only for
        // a type of four bytes, which guards the width of the record.
        PutLE(out, std::bit_cast<uint32_t>(user.Multiplier()));
        PutLE(out, std::bit_cast<uint32_t>(user.Offset()));
        // With these zeros a user scalar takes 6 + 2 + 8 + 128 = 144 bytes. Variable scalars are
        // written as well, so the records line up with the definition's list.
        out.insert(out.end(), 128, 0);
    }
    for (int j = 0; j < image.LogBlockCount(); ++j) {
        PutBlock(out, image.LogValues(j));
        PutBlock(out, image.LogStates(j));
        const Log* log = def.GetLog(j);
        // Targets and extra data follow only for an extended log. A reader must take that from the
        // definition, since the file holds no mark for it.
        if (log && log->Extended()) {
            PutBlock(out, image.LogTargets(j));
            PutBlock(out, image.LogExtra(j));
        }
    }
    const auto notes = image.NotesBlock();
    out.insert(out.end(), notes.begin(), notes.end());
    return out;
}

VlmNode CalibrationTree(const IniMap<Stdcom>& image)
{
    const Ini<Stdcom>& def = *image.Definition();
    VlmNode root;
    const std::string version(def.EcuVersion());
    std::vector<uint8_t> versionBytes(version.begin(), version.end());
    // The version is brought to five bytes, filled with zeros or cut.
    versionBytes.resize(5);
    root.Add(Node(HeaderType, "header"))
        .Set(Text(NameId, def.EcuType()))
        .Set(Bytes(VersionId, versionBytes));
    auto block = [](std::span<const uint8_t> bytes) {
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    for (int i = 0; i < image.RegionBlockCount(); ++i) {
        // The number in the label keeps the nodes of different regions apart; data and states are
        // children of their region.
        VlmNode& region = root.Add(Node(RegionType, "region:" + std::to_string(i)));
        region.Add(Node(DataBlockType, "data:" + std::to_string(i))).data =
            block(image.RegionData(i));
        region.Add(Node(StatesBlockType, "states:" + std::to_string(i))).data =
            block(image.RegionStates(i));
    }
    for (int i = 0; i < def.UserCount(); ++i) {
        const User& user = *def.GetUser(i);
        // A variable scalar takes its multiplier from an option, which the region bytes already
        // hold, so there is nothing to store for it.
        if (user.IsVariable())
            continue;
        root.Add(Node(UserScalarType, "user:" + user.Name()))
            .Set(U8(DecimalsId, user.ShowsDecimals() ? 1 : 0))
            .Set(Text(NameId, user.Name()))
            .Set(Text(UnitsId, user.Units()))
            .Set(F64(MultiplierId, user.Multiplier()))
            .Set(F64(OffsetId, user.Offset()));
    }
    for (int j = 0; j < image.LogBlockCount(); ++j) {
        VlmNode& log = root.Add(Node(LogType, "log:" + std::to_string(j)));
        log.Add(Node(DataBlockType)).data = block(image.LogValues(j));
        log.Add(Node(StatesBlockType)).data = block(image.LogStates(j));
        if (def.GetLog(j)->Extended()) {
            // The targets node reuses the data and states types for its two blocks: the targets in
            // the first, the extra data in the second.
            VlmNode& extended = log.Add(Node(LogTargetsType));
            extended.Add(Node(DataBlockType)).data = block(image.LogTargets(j));
            extended.Add(Node(StatesBlockType)).data = block(image.LogExtra(j));
        }
    }
    // Empty notes get no node at all.
    const std::string notes = image.Notes();
    if (!notes.empty())
        root.Add(Node(NotesType, "notes")).data = std::vector<uint8_t>(notes.begin(), notes.end());
    for (int i = 0; i < image.StringCount(); ++i)
        root.Add(Node(StringType))
            .Set(Text(NameId, image.StringKey(i)))
            .Set(Text(TextId, image.StringValue(i)));
    return root;
}

// Registers the file under the ECU type and then the version, so two versions of one type stand
// side by side, and installing the same version again replaces the file name. The path is made
// absolute, because it must still hold when read from another working folder.
bool InstallDefinition(const std::string& registryFile, const std::string& ecuType,
                       const std::string& ecuVersion, const std::string& definitionFile)
{
    try {
        os::Registry registry(registryFile);
        const std::string key =
            std::string(BaseKey) + "\\" + RegLayout::Ecu + "\\" + ecuType + "\\" + ecuVersion;
        registry.WriteValue(key, RegLayout::EcuFileName,
                            os::RegistryValue::Text(AbsolutePath(definitionFile)));
        // A registry that cannot be opened or written shows as an exception, which becomes false
        // here, so callers can chain this with the file writes.
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool WriteDemoDash(const std::string& fileName)
{
    using namespace qyr::link;
    // Live parameters of the demo definition, by index.
    constexpr int32_t EngineSpeed = 0, ManifoldPressure = 1, Throttle = 2, CoolantTemp = 3,
                      Lambda = 5;
    auto element = [](DashElementType type, const char* title, int32_t param, int32_t x, int32_t y,
                      int32_t width, int32_t height) {
        // Starts from the defaults for the type, so what is not set here or on the returned
        // element keeps its default.
        DashElementRecord e = DefaultDashElement(type);
        e.title = title;
        e.param = param;
        e.x = x;
        e.y = y;
        e.width = width;
        e.height = height;
        // Texts, numbers and outlines in white: the editor's default blue is hardly seen on
        // the black dash.
        e.line = DashWhite;
        return e;
    };
    DashFile dash;
    dash.header.width = DesignWidth;
    dash.header.height = DesignHeight;
    // The parameter numbers are places in the order of LiveParameters. If that order changes, this
    // dial would show some other parameter.
    DashElementRecord rpm = element(CircularTacho, "RPM", EngineSpeed, 20, 20, 280, 280);
    rpm.blockMin = 0;
    rpm.blockMax = 8000;
    rpm.tickSize = 1000;
    // A minor tick every 250 rpm: the default block of 1 drew 8000 of them, a solid ring.
    rpm.blockSize = 250;
    rpm.upperLimit = 7000;
    // No lower limit: the negative of NoLimit on this side, NoLimit itself on the upper.
    rpm.lowerLimit = -NoLimit;
    DashElementRecord pressure =
        element(SquareBarVertical, "MAP", ManifoldPressure, 330, 20, 80, 280);
    // Blocks a bar has room for: 25 of 10 kPa and 20 of 5 %, where the default block of 1 would
    // put 250 blocks on some 200 pixels.
    pressure.blockMax = 250;
    pressure.blockSize = 10;
    pressure.tickSize = 50;
    pressure.upperLimit = NoLimit;
    pressure.lowerLimit = -NoLimit;
    DashElementRecord throttle = element(SquareBarVertical, "TPS", Throttle, 430, 20, 80, 280);
    throttle.blockMax = 100;
    throttle.blockSize = 5;
    throttle.tickSize = 25;
    throttle.upperLimit = NoLimit;
    throttle.lowerLimit = -NoLimit;
    DashElementRecord coolant = element(Value, "Coolant", CoolantTemp, 20, 330, 190, 60);
    coolant.upperLimit = 105;
    coolant.lowerLimit = -NoLimit;
    DashElementRecord lambda = element(Value, "Lambda", Lambda, 230, 330, 190, 60);
    lambda.upperLimit = NoLimit;
    lambda.lowerLimit = -NoLimit;
    // The message line shows no parameter, hence -1. It spans the width below the other elements.
    dash.elements = {rpm,     pressure, throttle,
                     coolant, lambda,   element(Messages, "", -1, 20, 410, 600, 50)};
    return WriteDashFile(fileName, dash);
}

bool InstallDemoKeySelections(const std::string& registryFile)
{
    // The virtual-key codes of the arrow keys, and the item kinds a selection names (parameter,
    // option, table, map: 0 to 3).
    constexpr int32_t Left = 37, Up = 38, Right = 39, Down = 40, MapItem = 3;
    const struct
    {
        int32_t key, index, change;
    } selections[] = {
        {Up, 0, 1},
        {Down, 0, -1}, // the fuel map's cell at the live site, a step at a time
        {Right, 1, 1},
        {Left, 1, -1}, // the same for the ignition map
    };
    try {
        os::Registry registry(registryFile);
        const std::string key = std::string(BaseKey) + "\\" + RegLayout::Ecu + "\\" + DemoEcuType +
                                "\\" + DemoEcuVersion + "\\" + RegLayout::EcuKeyEvents;
        // A single existing key, even an empty one, counts as the user's choice, so running this
        // twice writes the rows once.
        if (registry.KeyExists(key))
            return true; // the user's own choice stays
        int n = 0;
        for (const auto& s : selections) {
            // The rows are numbered from 1, "key1" to "key4", in the order of the list above.
            const std::string row = key + "\\key" + std::to_string(++n);
            registry.WriteValue(row, "Key", os::RegistryValue::Integer(s.key));
            registry.WriteValue(row, "Type", os::RegistryValue::Integer(MapItem));
            registry.WriteValue(row, "Index", os::RegistryValue::Integer(s.index));
            registry.WriteValue(row, "Change", os::RegistryValue::Integer(s.change));
            registry.WriteValue(row, "State", os::RegistryValue::Integer(0));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool InstallDemoAutoMapSettings(const std::string& registryFile)
{
    // The lambda log's auto-mapping settings, so that its dialog opens on values that correct
    // the demo's fuel map: by percentage, a cell once it has gathered a weight of 20, the lambda
    // error (its target richer or leaner by more than 0.01) times -100 as the percent change.
    const struct
    {
        const char* name;
        double value;
    } doubles[] = {{"Accuracy", 0.01}, {"M", -100.0}, {"C", 0.0}, {"Weight", 20.0}};
    constexpr int32_t Percentage = 0;
    try {
        os::Registry registry(registryFile);
        // "Log0" is the first log declared, the lambda log, so that one must stay in front.
        const std::string key = std::string(BaseKey) + "\\" + RegLayout::Ecu + "\\" + DemoEcuType +
                                "\\" + DemoEcuVersion + "\\Log0";
        // The check comes before the writes. If one of them fails halfway, the key is already
        // there and a later run leaves it as it is.
        if (registry.KeyExists(key))
            return true; // the user's own settings stay
        for (const auto& d : doubles)
            registry.WriteValue(key, d.name, DoubleValue(d.value));
        registry.WriteValue(key, "Type", os::RegistryValue::Integer(Percentage));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool WriteDemoFiles(const std::string& folder, const std::string& registryFile, DemoPaths& paths)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path base = std::filesystem::absolute(folder, error);
    if (error)
        return false;
    // The paths are handed out before the files are written, so they are filled in even when a
    // write fails.
    paths.definition = (base / DemoDefinitionName).string();
    paths.calibration = (base / DemoCalibrationName).string();
    paths.dash = (base / DemoDashName).string();
    paths.tuned = (base / TunedCalibrationName).string();
    paths.ecuImage = (base / DemoEcuImageName).string();
    // Later steps need earlier files: the calibrations are made from the definition, and the ECU
    // image from both the definition and the calibration. The registry comes last, so the store
    // does not name a definition that could not be written. The first failure ends the chain and
    // leaves the files written so far.
    return WriteDemoDefinition(paths.definition) && WriteDemoDash(paths.dash) &&
           WriteDemoCalibration(paths.definition, paths.calibration) &&
           WriteDemoEcuImage(paths.definition, paths.calibration, paths.ecuImage) &&
           WriteTunedCalibration(paths.definition, paths.tuned) &&
           InstallDefinition(registryFile, DemoEcuType, DemoEcuVersion, paths.definition) &&
           InstallDemoKeySelections(registryFile) && InstallDemoAutoMapSettings(registryFile);
}

} // namespace qyr::samples
