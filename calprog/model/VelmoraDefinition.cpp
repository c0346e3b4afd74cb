/*
 * Reads an ECU or logger definition from a Velmora file into an Ini. ReadVelmoraDefinition opens a
 * session through ReadFile, and a Reader then walks the item tree with one shared cursor:
 * definition item, regions, user scalars, calibration items, passwords. References between items
 * are matched by name and stored as indices, so a target has to be in the Ini before the item
 * naming it, or be resolved in a later pass. Each detour from an item is bracketed by a bookmark
 * and a return. Malformed input throws BadFile, which ReadFile turns into false and a reason.
 */
#include "calprog/model/VelmoraDefinition.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/detail/VelmoraValues.h"
#include "filelib/VelmoraIds.h"
#include "platform/os/MessageBox.h"

#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qyr::model {

namespace {

using namespace velmoravalues;

using namespace velmora::ids;
using namespace velmora::ids::ecu;

// The limits used when the file gives none: the range of a signed 32-bit integer, for the
// displayed values and for a log's filter alike.
constexpr double NoMin = -2147483648.0;
constexpr double NoMax = 2147483647.0;

// Every name here has to be present in an ECU definition, or the read fails. ReadHeaderAddresses
// tests for all but the last and gives whatever is left to the calibration name, so a name added
// here needs its own branch there.
const char* const HeaderNames[] = {"PCTL",  "PACK",   "STAT1",    "LOG",
                                   "Title", "Author", "SerialNo", "CalName"};

// Ends the read of a malformed file; the reader reports it as false without a message, and
// why to a caller that asks (empty: a value or item is missing or unreadable).
struct BadFile
{
    std::string why;
};

// Unwraps a value the definition cannot do without. Optional values use value_or at the call
// instead, so the choice between the two marks what is mandatory.
template <class T> T Need(std::optional<T> value)
{
    if (!value)
        throw BadFile();
    return *value;
}

// How one axis of a table or map is described in the file.
struct AxisIds
{
    // An axis is given in one of three ways, tried in this order by ReadAxis: two plain values,
    // two references to options, or one reference to a table.
    uint16_t startValue;
    uint16_t stepValue;
    uint16_t startOptionRef;
    uint16_t stepOptionRef;
    uint16_t tableRef;
};

// The fields are filled by position and share one type, so two swapped ids would still compile and
// the axis would be read from the wrong entries.
constexpr AxisIds TableAxis{TableAxisStartId, TableAxisStepId, TableAxisStartOptionRef,
                            TableAxisStepOptionRef, TableAxisTableRef};
constexpr AxisIds MapXAxis{XAxisStartId, XAxisStepId, XAxisStartOptionRef, XAxisStepOptionRef,
                           XAxisTableRef};
constexpr AxisIds MapYAxis{YAxisStartId, YAxisStepId, YAxisStartOptionRef, YAxisStepOptionRef,
                           YAxisTableRef};

// kind says how to read the rest. 0: start and step are the axis values themselves. 1: start and
// step hold option indices, kept as doubles. 2: index is a table's index. index stays -1 for kinds
// 0 and 1.
struct Axis
{
    int32_t kind = 0;
    double start = 0.0;
    double step = 1.0;
    int16_t index = -1;
};

// A reference as the reader sees it: whether its target was found, and the target's name.
struct Target
{
    bool present = false;
    std::optional<std::string> name;
};

// The cursor belongs to the DLL session, not to this class, so each method has to leave it where
// its caller expects it. Both references must outlive the reader, since the destructor still calls
// the DLL.
class Reader
{
public:
    Reader(DLLInterface& dll, Ini<Stdcom>& ini) : dll(dll), ini(ini) {}
    // A copy would hold the same bookmarks, and both destructors would remove them.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // After a full read the list is empty; after a BadFile it holds the bookmarks that were open
    // at the throw.
    ~Reader()
    {
        for (int32_t mark : marks)
            dll.RemoveBookMark(mark);
    }

    void Read();

private:
    int32_t Mark();
    void Return(int32_t mark);
    void Drop(int32_t mark);
    bool Follow(uint16_t reference);
    Target FollowName(uint16_t reference, int32_t home);
    Stdcom NeedAddress();

    void ReadDefinitionItem();
    void ReadHeaderAddresses(int32_t definition);
    void ReadRegions();
    void ReadRegion(int n);
    void ReadUserScalars();
    void ReadUserScalar(int n);
    void ReadCalibrationItems();
    void ReadCalibrationItem();
    // The record every item but a log shares, and its counts (1 where the kind has none).
    struct ItemShape
    {
        ComConst<Stdcom> com;
        uint16_t count = 1;
        uint16_t xCount = 1;
        uint16_t yCount = 1;
    };
    ItemShape ReadAddressAndCounts(int kind, const std::string& name, int32_t item);
    // Fills the scaling, display and limits; the lookup scaling's bookmark, or -1 when the
    // scaling is linear.
    int32_t ReadScaling(ComConst<Stdcom>& com, int32_t item);
    // These four take over the bookmark that ReadScaling returned and have ReadLookupTable drop it
    // once the item exists.
    void ReadParam(const ComConst<Stdcom>& com, int32_t lookupScaling, int32_t item);
    void ReadOption(const ComConst<Stdcom>& com, int32_t lookupScaling, int32_t item);
    void ReadTable(const ItemShape& shape, int32_t lookupScaling, int32_t item);
    void ReadMap(const ItemShape& shape, int32_t lookupScaling, int32_t item);
    void ReadLog(const std::string& name, int32_t item);
    Axis ReadAxis(const AxisIds& ids, int32_t item);
    std::optional<int16_t> ReadAxisPosition(uint16_t reference, int32_t item);
    int16_t UserIndexOf(uint16_t reference, int32_t item);
    // Appends an item to one of the definition's lists through that list's count setter and slot
    // setter, and returns a plain pointer for finishing the item in place.
    template <class T>
    T* Keep(std::unique_ptr<T> item, int count, bool (Ini<Stdcom>::*setCount)(int),
            bool (Ini<Stdcom>::*place)(int, std::unique_ptr<T>));
    void ReadLookupTable(ComType<Stdcom>& item, int32_t scaling);
    void ResolveUserScalarSources();
    void ReadPasswords();
    void CheckMapLinks();

    int FirstUser(const std::string& name) const;
    int FirstParam(const std::string& name) const;
    int FirstOption(const std::string& name) const;
    int LastOption(const std::string& name) const;
    int FirstTable(const std::string& name) const;
    int FirstMap(const std::string& name) const;

    DLLInterface& dll;
    Ini<Stdcom>& ini;
    std::vector<int32_t> marks; // removed when the read ends, however it ends
    int32_t definitionMark = -1;
};

// Linear search for an exact name. Empty slots are skipped, the lowest index wins among
// duplicates, and -1 means no match.
template <class Get> int FirstNamed(int count, Get get, const std::string& name)
{
    for (int i = 0; i < count; ++i) {
        const auto* item = get(i);
        if (item && item->Name() == name)
            return i;
    }
    return -1;
}

template <class Get> int LastNamed(int count, Get get, const std::string& name)
{
    // The test comes before the decrement: a count of 3 visits 2, 1, 0, and a count of 0 visits
    // nothing.
    for (int i = count; i-- > 0;) {
        const auto* item = get(i);
        if (item && item->Name() == name)
            return i;
    }
    return -1;
}

int Reader::FirstUser(const std::string& name) const
{
    return FirstNamed(
        ini.UserCount(), [&](int i) { return ini.GetUser(i); }, name);
}

int Reader::FirstParam(const std::string& name) const
{
    return FirstNamed(
        ini.ParamCount(), [&](int i) { return ini.GetParam(i); }, name);
}

int Reader::FirstOption(const std::string& name) const
{
    return FirstNamed(
        ini.OptionCount(), [&](int i) { return ini.GetOption(i); }, name);
}

// Used for axis options only. Where options share a name, an axis takes the one read last, while
// the other lookups take the first.
int Reader::LastOption(const std::string& name) const
{
    return LastNamed(
        ini.OptionCount(), [&](int i) { return ini.GetOption(i); }, name);
}

int Reader::FirstTable(const std::string& name) const
{
    return FirstNamed(
        ini.TableCount(), [&](int i) { return ini.GetTable(i); }, name);
}

int Reader::FirstMap(const std::string& name) const
{
    return FirstNamed(
        ini.MapCount(), [&](int i) { return ini.GetMap(i); }, name);
}

// Bookmarks the cursor's present position. The mark is listed only after the DLL has made it, so
// the destructor does not try to remove one that failed.
int32_t Reader::Mark()
{
    int32_t mark = -1;
    if (!dll.AddBookMark(&mark, DefaultSession))
        throw BadFile();
    marks.push_back(mark);
    return mark;
}

void Reader::Return(int32_t mark)
{
    if (!dll.GotoBookMark(mark))
        throw BadFile();
}

// Takes the mark off the list first, so that the destructor cannot remove it a second time. The
// cursor is not moved back; call Return before this when the position is still needed.
void Reader::Drop(int32_t mark)
{
    std::erase(marks, mark);
    dll.RemoveBookMark(mark);
}

// Moves to the target of the reference; false, cursor unchanged, when it has none.
bool Reader::Follow(uint16_t reference)
{
    bool found = false;
    if (!dll.GotoReference(found, reference, DefaultSession))
        throw BadFile();
    return found;
}

// Reads the name of a reference's target and comes back to home, which must be a bookmark on the
// item the reference was followed from. A target without a name comes back as present with an
// empty optional; some callers treat that as malformed, UserIndexOf as no link.
Target Reader::FollowName(uint16_t reference, int32_t home)
{
    Target target;
    if (!Follow(reference))
        return target;
    target.present = true;
    target.name = Text(dll, NameId);
    Return(home);
    return target;
}

Stdcom Reader::NeedAddress()
{
    Stdcom address;
    if (!address.ReadFromVelmora(dll))
        throw BadFile();
    return address;
}

void Reader::Read()
{
    // The order matters. The definition item sets the bookmark the other sections return to, user
    // scalars must exist before calibration items link to them, and the sources of variable
    // scalars and the map links can be checked only once all options and maps are in.
    ReadDefinitionItem();
    ReadRegions();
    ReadUserScalars();
    ReadCalibrationItems();
    ResolveUserScalarSources();
    CheckMapLinks();
    ReadPasswords();
    Drop(definitionMark);
    // ReadUserScalar stored defaults before the source options were known. They are replaced here
    // by copies that carry the resolved source indices.
    for (int i = 0; i < ini.UserCount(); ++i)
        ini.SetDefaultUser(i, std::make_unique<User>(*ini.GetUser(i)));
}

void Reader::ReadDefinitionItem()
{
    if (!dll.GotoRoot(DefaultSession))
        throw BadFile();
    if (dll.OpenItem(EcuDefinitionType, 0, DefaultSession)) {
        ini.SetEcuType(Need(Text(dll, NameId)));
        // The five bytes carry no terminator of their own, so the length is passed explicitly when
        // the version is set.
        std::array<uint8_t, 5> version{};
        if (!ReadFixed(dll, VersionId, version))
            throw BadFile();
        ini.SetEcuVersion(std::string_view(reinterpret_cast<const char*>(version.data()), 5));
        // Marked while the cursor is on the definition item; the later sections start by returning
        // here before they open their first child.
        definitionMark = Mark();
        ReadHeaderAddresses(definitionMark);
        ini.SetTrimLinks(U8(dll, TrimLinksId).value_or(0) != 0 ? 1 : 0);
        return;
    }
    // A logger's definition names neither type nor version; the loggers are all of one kind.
    if (!dll.OpenItem(LoggerDefinitionType, 0, DefaultSession))
        throw BadFile{"no ECU definition item in it"};
    // The type is padded with blanks to eight characters. A logger's definition gets no header
    // addresses and no trim link setting from this read.
    ini.SetEcuType("Zoki    ");
    ini.SetEcuVersion("V1.00");
    definitionMark = Mark();
}

// Finds each header address by name among the definition's children. The search moves the cursor
// onto the child, so each round ends by returning to the definition, where the next search has to
// start.
void Reader::ReadHeaderAddresses(int32_t definition)
{
    for (const char* name : HeaderNames) {
        bool found = false;
        if (!dll.FindLocalType(found, HeaderAddressType, NameId, name, DefaultSession) || !found)
            throw BadFile{std::string("no header address ") + name + " in it"};
        const Stdcom address = NeedAddress();
        const std::string_view which(name);
        if (which == "PCTL")
            ini.SetPctlAddress(address);
        else if (which == "PACK")
            ini.SetPackAddress(address);
        else if (which == "STAT1")
            ini.SetStat1Address(address);
        else if (which == "LOG") {
            ini.SetLogAddress(address);
            // The slot count is mandatory, unlike the length of the calibration name below, which
            // keeps its present value when the file has none.
            ini.SetLogSlotCount(Need(U16(dll, CountId)));
        } else if (which == "Title")
            ini.SetTitleAddress(address);
        else if (which == "Author")
            ini.SetAuthorAddress(address);
        else if (which == "SerialNo")
            ini.SetSerialNoAddress(address);
        else {
            ini.SetCalNameAddress(address);
            if (auto length = U16(dll, CountId))
                ini.SetCalNameLength(*length);
        }
        Return(definition);
    }
}

// Also empties the user scalar list, so a file without regions or scalars ends with both counts at
// zero although the two readers return early.
void Reader::ReadRegions()
{
    ini.SetUserCount(0);
    ini.SetRegionCount(0);
    Return(definitionMark);
    if (!dll.OpenItem(RegionType, 0, DefaultSession))
        return;
    int n = 0;
    do
        ReadRegion(n++);
    while (dll.NextItem(DefaultSession));
}

// A region's addresses are its children and are told apart by order alone: the first is the start,
// the second the checksum. A region with fewer than two is malformed.
void Reader::ReadRegion(int n)
{
    const std::string name = Need(Text(dll, NameId));
    const uint16_t size = Need(U16(dll, CountId));
    const uint8_t spare = Need(U8(dll, RegionByteId));
    const int32_t region = Mark();
    if (!dll.OpenItem(AddressItemType, 0, DefaultSession))
        throw BadFile();
    const Stdcom start = NeedAddress();
    if (!dll.NextItem(DefaultSession))
        throw BadFile();
    const Stdcom checksum = NeedAddress();
    // The cursor is on a child address here. Without the return, NextItem in ReadRegions would
    // look for the next address instead of the next region.
    Return(region);
    Drop(region);
    std::array<char, 20> nameBytes{};
    // Copies at most 19 bytes into a zeroed array of 20, so a terminator always remains: a name of
    // 25 bytes keeps its first 19.
    std::memcpy(nameBytes.data(), name.data(), std::min<std::size_t>(name.size(), 19));
    if (!ini.SetRegionCount(n + 1))
        throw BadFile();
    ini.SetRegion(n,
                  std::make_unique<Region<Stdcom>>(size, start, checksum, nameBytes.data(), spare));
}

void Reader::ReadUserScalars()
{
    Return(definitionMark);
    if (!dll.OpenItem(UserScalarType, 0, DefaultSession))
        return;
    int n = 0;
    do
        ReadUserScalar(n++);
    while (dll.NextItem(DefaultSession));
}

// Builds one scalar from its own values and, for a variable one, the names of its source options.
// Only names can be kept at this point because no option has been read yet;
// ResolveUserScalarSources turns them into indices later.
void Reader::ReadUserScalar(int n)
{
    UserConst record;
    record.Name = Need(Text(dll, NameId));
    record.Units = Need(Text(dll, UnitsId));
    record.Multiplier = F64(dll, MultiplierId).value_or(1.0);
    record.Offset = F64(dll, OffsetId).value_or(0.0);
    record.Fp = U8(dll, DecimalsId).value_or(0) != 0 ? 1 : 0;
    record.Enabled = 1;
    const int32_t scalar = Mark();
    // A source value 1120 (1123) of non-zero divides the gain by the source instead.
    const Target mult = FollowName(MultSourceRef, scalar);
    // Gain, bias and the divide flag are read only when a source with a name exists. FollowName
    // has already brought the cursor back to the scalar, where these values are stored.
    if (mult.present && mult.name) {
        record.MultSourceName = *mult.name;
        record.MultGain = F64(dll, MultGainId).value_or(1.0);
        record.MultBias = F64(dll, MultBiasId).value_or(0.0);
        record.MultProduct = U8(dll, MultDivideId).value_or(0) != 0 ? 0 : 1;
    }
    const Target offset = FollowName(OffsetSourceRef, scalar);
    if (offset.present && offset.name) {
        record.OffsetSourceName = *offset.name;
        record.OffsetGain = F64(dll, OffsetGainId).value_or(1.0);
        record.OffsetBias = F64(dll, OffsetBiasId).value_or(0.0);
        record.OffsetProduct = U8(dll, OffsetDivideId).value_or(0) != 0 ? 0 : 1;
    }
    Drop(scalar);
    if (!ini.SetUserCount(n + 1))
        throw BadFile();
    auto user = std::make_unique<User>(record);
    // The copy has to be made before the next line moves the object away and leaves the pointer
    // null.
    ini.SetDefaultUser(n, std::make_unique<User>(*user));
    ini.SetUser(n, std::move(user));
}

// Empties the lists first, so a definition without calibration items ends with none of these
// kinds. Items are then appended in file order, and that order decides their indices and which
// names later items can find.
void Reader::ReadCalibrationItems()
{
    ini.SetParamCount(0);
    ini.SetOptionCount(0);
    ini.SetTableCount(0);
    ini.SetMapCount(0);
    Return(definitionMark);
    if (!dll.OpenItem(CalibrationItemType, 0, DefaultSession))
        return;
    do
        ReadCalibrationItem();
    while (dll.NextItem(DefaultSession));
}

// The index of the user scalar a reference names, or -1 when the reference is absent, its target
// has no name or no scalar matches. A missing link is therefore not an error.
int16_t Reader::UserIndexOf(uint16_t reference, int32_t item)
{
    const Target target = FollowName(reference, item);
    if (!target.present || !target.name)
        return -1;
    return static_cast<int16_t>(FirstUser(*target.name));
}

// Both plain values are needed for kind 0; with only one of them the option references are tried,
// then the table. An axis with none of the three is malformed. item must be the bookmark of the
// item the cursor is on.
Axis Reader::ReadAxis(const AxisIds& ids, int32_t item)
{
    Axis axis;
    const auto start = F64(dll, ids.startValue);
    const auto step = F64(dll, ids.stepValue);
    if (start && step) {
        axis.start = *start;
        axis.step = *step;
        return axis;
    }
    const Target startOption = FollowName(ids.startOptionRef, item);
    const Target stepOption = FollowName(ids.stepOptionRef, item);
    if (startOption.present && stepOption.present) {
        // Example: if the start option has index 4 and the step option index 7, the axis becomes
        // kind 1 with start 4.0 and step 7.0. These are indices, not axis values.
        const int first = LastOption(Need(startOption.name));
        const int second = LastOption(Need(stepOption.name));
        axis.kind = 1;
        axis.start = first >= 0 ? first : start.value_or(0.0);
        axis.step = second >= 0 ? second : step.value_or(1.0);
        return axis;
    }
    const Target table = FollowName(ids.tableRef, item);
    if (!table.present)
        throw BadFile();
    axis.kind = 2;
    // Searches the tables kept so far, so a table that comes later in the file is not found and
    // gives -1.
    axis.index = static_cast<int16_t>(FirstTable(Need(table.name)));
    return axis;
}

// The index of the parameter, option or table that positions an axis; nothing when the
// reference is absent, names another kind or matches nothing.
std::optional<int16_t> Reader::ReadAxisPosition(uint16_t reference, int32_t item)
{
    if (!Follow(reference))
        return std::nullopt;
    const auto name = Text(dll, NameId);
    const auto kind = U16(dll, KindId);
    // Goes back before the check and the lookups, which need only the two values already read.
    Return(item);
    if (!name || !kind)
        throw BadFile();
    int index = -1;
    if (*kind == ParamKind)
        index = FirstParam(*name);
    else if (*kind == OptionKind)
        index = FirstOption(*name);
    else if (*kind == TableKind)
        index = FirstTable(*name);
    if (index < 0)
        return std::nullopt;
    return static_cast<int16_t>(index);
}

// count is the list's length before the call and so also the new item's index. The list is grown
// first, then the item is placed in the new last slot: with 5 parameters the count becomes 6 and
// the item goes to index 5.
template <class T>
T* Reader::Keep(std::unique_ptr<T> item, int count, bool (Ini<Stdcom>::*setCount)(int),
                bool (Ini<Stdcom>::*place)(int, std::unique_ptr<T>))
{
    // Taken before the move, after which the unique_ptr is empty.
    T* kept = item.get();
    if (!(ini.*setCount)(count + 1) || !(ini.*place)(count, std::move(item)))
        throw BadFile();
    return kept;
}

// Fills the item's lookup table from the bookmarked scaling; a negative bookmark means there is
// none to read. The cursor stays on the scaling, so callers finish reading from the item itself
// before this call.
void Reader::ReadLookupTable(ComType<Stdcom>& item, int32_t scaling)
{
    if (scaling < 0)
        return;
    Return(scaling);
    if (!item.ReadFuncTable(dll))
        throw BadFile();
    Drop(scaling);
}

// Sets the index and the pointer together so that they name the same scalar. A negative index
// leaves the item as it was built.
template <class T> void LinkUser(T& item, int16_t index, const Ini<Stdcom>& ini)
{
    if (index < 0)
        return;
    item.SetUserIndex(index);
    item.SetUser(ini.GetUser(index));
}

void Reader::ReadCalibrationItem()
{
    // An item that states no kind is read as a parameter.
    const int kind = U16(dll, KindId).value_or(ParamKind);
    const std::string name = Need(Text(dll, NameId));
    const int32_t item = Mark();
    if (kind == LogKind) {
        ReadLog(name, item);
    } else {
        ItemShape shape = ReadAddressAndCounts(kind, name, item);
        if (kind == StreamKind) {
            // A definition has one data stream, so a second such item replaces the first. It has
            // no scaling reference to follow, which is why ReadScaling is skipped.
            ini.SetHasDataStream(1);
            ini.SetDataStream(std::make_unique<DataStream<Stdcom>>(
                shape.com.Name, shape.com.Units, shape.com.Address, 0, shape.count));
        } else {
            const int32_t lookupScaling = ReadScaling(shape.com, item);
            if (kind == ParamKind)
                ReadParam(shape.com, lookupScaling, item);
            else if (kind == OptionKind)
                ReadOption(shape.com, lookupScaling, item);
            else if (kind == TableKind)
                ReadTable(shape, lookupScaling, item);
            else if (kind == MapKind)
                ReadMap(shape, lookupScaling, item);
            else if (lookupScaling >= 0)
                // Read but not kept: its scaling bookmark goes with it.
                Drop(lookupScaling);
        }
    }
    // The kind readers may leave the cursor on a scaling. It has to be back on the item for
    // NextItem to find the next sibling, and the bookmark goes only after that.
    Return(item);
    Drop(item);
}

// The name and units come from the item, but the address and the counts are stored on the address
// item it refers to. That is why the counts are read before the cursor returns.
Reader::ItemShape Reader::ReadAddressAndCounts(int kind, const std::string& name, int32_t item)
{
    ItemShape shape;
    ComConst<Stdcom>& com = shape.com;
    com.Name = name;
    com.Units = Text(dll, UnitsId).value_or("");
    if (!Follow(AddressRef))
        throw BadFile();
    // An address item without its value stands for flag byte 0 and address 0.
    if (!com.Address.ReadFromVelmora(dll))
        com.Address = Stdcom(0, 0);
    com.Address.SetByteOrder(1);
    if (kind == TableKind || kind == StreamKind)
        shape.count = Need(U16(dll, CountId));
    if (kind == MapKind) {
        shape.xCount = Need(U16(dll, XCountId));
        shape.yCount = Need(U16(dll, YCountId));
        // The product is formed in 64 bits: 65535 by 65535 is 4294836225, more than a 32-bit int
        // holds, and could otherwise slip under the limit. A count of zero is refused as well.
        if (shape.xCount == 0 || shape.yCount == 0 ||
            int64_t(shape.xCount) * shape.yCount > IniMap<Stdcom>::MaxMapCells)
            throw BadFile{"map " + name + " has " + std::to_string(shape.xCount) + " by " +
                          std::to_string(shape.yCount) + " cells, not 1 to " +
                          std::to_string(IniMap<Stdcom>::MaxMapCells)};
    }
    Return(item);
    return shape;
}

// Reads everything from the scaling item, then returns to the calibration item. A lookup scaling
// is only bookmarked here, because its entries go into an object that does not exist yet;
// ReadLookupTable fetches them later. A scaling of neither type leaves the record's scale and
// offset at their defaults and gives -1.
int32_t Reader::ReadScaling(ComConst<Stdcom>& com, int32_t item)
{
    // The scaling item also says how the value is shown and limited.
    if (!Follow(ScalingRef))
        throw BadFile();
    uint16_t scalingType = 0;
    int32_t scalingIndex = 0;
    if (!dll.GetParentTID(&scalingType, &scalingIndex, DefaultSession))
        throw BadFile();
    int32_t lookupScaling = -1;
    if (scalingType == LinearScalingType) {
        com.Scale = static_cast<float>(F64(dll, MultiplierId).value_or(1.0));
        com.Offset = static_cast<float>(F64(dll, OffsetId).value_or(0.0));
    } else if (scalingType == LookupScalingType) {
        com.UsesFuncTable = 1;
        lookupScaling = Mark();
    }
    // The file stores the opposite sense: a missing or zero editable flag makes the item
    // read-only.
    com.ReadOnly = U8(dll, EditableId).value_or(0) != 0 ? 0 : 1;
    // The presence of a mask makes the item a bit field, whatever the mask's value.
    if (auto mask = U16(dll, MaskId)) {
        com.Mask = *mask;
        com.BitField = 1;
    }
    com.Signed = U8(dll, SignedId).value_or(0);
    com.Decimals = U8(dll, DecimalsId).value_or(0);
    com.DisplayBase = U8(dll, DisplayBaseId).value_or(0);
    com.Min = F64(dll, MinId).value_or(NoMin);
    com.Max = F64(dll, MaxId).value_or(NoMax);
    Return(item);
    return lookupScaling;
}

// The user link is looked up first, while the cursor is on the item. It is set last, once the
// parameter is in the list.
void Reader::ReadParam(const ComConst<Stdcom>& com, int32_t lookupScaling, int32_t item)
{
    const int16_t userIndex = UserIndexOf(UserRef, item);
    ParamConst<Stdcom> record;
    record.Com = com;
    record.LinkedMap = U8(dll, LinkedMapId).value_or(0);
    record.TrimMode = U8(dll, TrimModeId).value_or(0);
    auto* param = Keep(std::make_unique<Param<Stdcom>>(record), ini.ParamCount(),
                       &Ini<Stdcom>::SetParamCount, &Ini<Stdcom>::SetParam);
    ReadLookupTable(*param, lookupScaling);
    LinkUser(*param, userIndex, ini);
}

void Reader::ReadOption(const ComConst<Stdcom>& com, int32_t lookupScaling, int32_t item)
{
    const int16_t userIndex = UserIndexOf(UserRef, item);
    auto* option = Keep(std::make_unique<Option<Stdcom>>(com), ini.OptionCount(),
                        &Ini<Stdcom>::SetOptionCount, &Ini<Stdcom>::SetOption);
    ReadLookupTable(*option, lookupScaling);
    LinkUser(*option, userIndex, ini);
}

// All references and axis values are read before ReadLookupTable moves the cursor away from the
// item. The values and the axis can be shown through different user scalars, hence two separate
// links.
void Reader::ReadTable(const ItemShape& shape, int32_t lookupScaling, int32_t item)
{
    const int16_t userIndex = UserIndexOf(UserRef, item);
    const int16_t axisUser = UserIndexOf(AxisUserRef, item);
    const Axis axis = ReadAxis(TableAxis, item);
    TableConst<Stdcom> record;
    record.Com = shape.com;
    record.Count = static_cast<int16_t>(shape.count);
    record.AxisKind = static_cast<int16_t>(axis.kind);
    record.AxisStart = axis.start;
    record.AxisStep = axis.step;
    // A position reference that resolves takes precedence. Otherwise the index from ReadAxis
    // stands: the table's index for kind 2, -1 for the other kinds.
    record.AxisIndex = ReadAxisPosition(TableAxisPositionRef, item).value_or(axis.index);
    auto* table = Keep(std::make_unique<Table<Stdcom>>(record), ini.TableCount(),
                       &Ini<Stdcom>::SetTableCount, &Ini<Stdcom>::SetTable);
    ReadLookupTable(*table, lookupScaling);
    LinkUser(*table, userIndex, ini);
    if (axisUser >= 0) {
        table->SetAxisUserIndex(axisUser);
        table->SetAxisUser(ini.GetUser(axisUser));
    }
}

// Works as ReadTable does, with separate ids, user scalar and position for each of the two axes.
// The counts were checked in ReadAddressAndCounts, so neither is zero here.
void Reader::ReadMap(const ItemShape& shape, int32_t lookupScaling, int32_t item)
{
    const int16_t userIndex = UserIndexOf(UserRef, item);
    const int16_t xUser = UserIndexOf(XAxisUserRef, item);
    const int16_t yUser = UserIndexOf(YAxisUserRef, item);
    const Axis x = ReadAxis(MapXAxis, item);
    const Axis y = ReadAxis(MapYAxis, item);
    MapConst<Stdcom> record;
    record.Com = shape.com;
    record.XCount = shape.xCount;
    record.XAxisKind = x.kind;
    record.XAxisStart = x.start;
    record.XAxisStep = x.step;
    record.XAxisIndex = ReadAxisPosition(XAxisPositionRef, item).value_or(x.index);
    record.YCount = shape.yCount;
    record.YAxisKind = y.kind;
    record.YAxisStart = y.start;
    record.YAxisStep = y.step;
    record.YAxisIndex = ReadAxisPosition(YAxisPositionRef, item).value_or(y.index);
    auto* map = Keep(std::make_unique<Map<Stdcom>>(record), ini.MapCount(),
                     &Ini<Stdcom>::SetMapCount, &Ini<Stdcom>::SetMap);
    ReadLookupTable(*map, lookupScaling);
    LinkUser(*map, userIndex, ini);
    if (xUser >= 0) {
        map->SetXAxisUserIndex(xUser);
        map->SetXAxisUser(ini.GetUser(xUser));
    }
    if (yUser >= 0) {
        map->SetYAxisUserIndex(yUser);
        map->SetYAxisUser(ini.GetUser(yUser));
    }
}

// A log has no address or scaling of its own; it refers to a map and parameters by name. Those are
// matched against the items read so far, so they must come earlier in the file to be found.
void Reader::ReadLog(const std::string& name, int32_t item)
{
    LogConst record;
    record.Name = name;
    record.SettleTime = I32(dll, SettleTimeId).value_or(0);
    record.FullTime = I32(dll, FullTimeId).value_or(0);
    record.CaptureWidth = U8(dll, CaptureWidthId).value_or(100);
    record.FullWeightWidth = U8(dll, FullWeightWidthId).value_or(0);
    record.LogPercent = U8(dll, LogPercentId).value_or(0);
    record.Extended = U8(dll, ExtendedId).value_or(0);
    // Gives -1 both for an absent reference and for a name that matches nothing. A target without
    // a name is malformed and ends the read.
    auto indexOf = [&](uint16_t reference, auto lookup) {
        const Target target = FollowName(reference, item);
        return target.present ? lookup(Need(target.name)) : -1;
    };
    record.MapIndex = indexOf(LogMapRef, [&](const std::string& n) { return FirstMap(n); });
    record.ValueParam = indexOf(LogValueRef, [&](const std::string& n) { return FirstParam(n); });
    record.FilterParam = indexOf(LogFilterRef, [&](const std::string& n) { return FirstParam(n); });
    // The filter's settings are read only when its parameter was found; otherwise the record keeps
    // its own defaults for them.
    if (record.FilterParam != -1) {
        record.LogSwitch = U8(dll, LogSwitchId).value_or(0);
        record.FilterMin = F64(dll, FilterMinId).value_or(NoMin);
        record.FilterMax = F64(dll, FilterMaxId).value_or(NoMax);
    }
    record.MaxAbsoluteChange = F64(dll, MaxAbsoluteChangeId).value_or(10.0);
    record.MaxPercentChange = F64(dll, MaxPercentChangeId).value_or(50.0);
    record.MinAbsoluteChange = F64(dll, MinAbsoluteChangeId).value_or(10.0);
    record.MinPercentChange = F64(dll, MinPercentChangeId).value_or(50.0);
    Keep(std::make_unique<Log>(record), ini.LogCount(), &Ini<Stdcom>::SetLogCount,
         &Ini<Stdcom>::SetLog);
}

// Runs after the calibration items, since the scalars were read before any option existed. A name
// that matches no option leaves the source index unchanged; UserScalingThrough ignores a negative
// one.
void Reader::ResolveUserScalarSources()
{
    for (int i = 0; i < ini.UserCount(); ++i) {
        User* user = ini.GetUser(i);
        if (!user->IsVariable())
            continue;
        if (!user->MultSourceName().empty()) {
            if (const int index = FirstOption(user->MultSourceName()); index >= 0)
                user->SetMultSource(index);
        }
        if (!user->OffsetSourceName().empty()) {
            if (const int index = FirstOption(user->OffsetSourceName()); index >= 0)
                user->SetOffsetSource(index);
        }
    }
}

// A parameter that trims a map the definition does not have would name nothing.
void Reader::CheckMapLinks()
{
    for (int i = 0; i < ini.ParamCount(); ++i) {
        const int linked = ini.GetParam(i)->LinkedMap();
        // Links count from 1, with 0 for no link: with 3 maps, 0 to 3 pass and 4 is refused. This
        // waits until all items are read because a parameter may come before its map.
        if (linked > ini.MapCount())
            throw BadFile{"a parameter is linked to map " + std::to_string(linked) + " of " +
                          std::to_string(ini.MapCount())};
    }
}

void Reader::ReadPasswords()
{
    Return(definitionMark);
    if (!dll.OpenItem(PasswordType, 0, DefaultSession)) {
        ini.SetHasPassword(0);
        return;
    }
    ini.SetHasPassword(1);
    int n = 0;
    do {
        // Checked before the address is stored, so a file with more password items than the
        // definition has slots is refused instead of writing past the last one.
        if (n >= Ini<Stdcom>::PasswordBytes)
            throw BadFile();
        Stdcom address;
        address.ReadFromVelmora(dll); // without a value the default address stands
        ini.SetPasswordAddress(n++, address);
    } while (dll.NextItem(DefaultSession));
}

// Closes the session and clears the definition's binding however the read ends.
class ReadSession
{
public:
    ReadSession(DLLInterface& dll, Ini<Stdcom>& ini) : dll(dll), ini(ini)
    {
        ini.SetReaderBinding(&dll);
    }
    ~ReadSession()
    {
        // A negative handle means that no session was opened, so there is nothing to close.
        if (handle >= 0)
            dll.CloseSession(handle);
        ini.SetReaderBinding(nullptr);
    }
    ReadSession(const ReadSession&) = delete;
    ReadSession& operator=(const ReadSession&) = delete;

    // A file the library refuses still has a session, which is read all the same (false,
    // Handle() not -1); one it cannot find has none. refused: the library's words for either,
    // taken before later calls replace them.
    bool Open(const std::string& fileName, std::string& refused)
    {
        const bool opened = dll.OpenSession(fileName, &handle);
        if (!opened)
            refused = dll.LastErrorText();
        if (handle < 0)
            return false;
        // The reader passes DefaultSession in its calls, so this has to be set before it starts.
        dll.SetDefaultSession(handle);
        return opened;
    }
    int32_t Handle() const { return handle; }

private:
    DLLInterface& dll;
    Ini<Stdcom>& ini;
    int32_t handle = -1;
};

bool ReadFile(Ini<Stdcom>& ini, const std::string& fileName, std::string& why)
{
    DLLInterface dll;
    ReadSession session(dll, ini);
    std::string refused;
    const bool opened = session.Open(fileName, refused);
    // Gives up only when there is no session at all. With a session the read goes on, and if it
    // succeeds the earlier refusal is not reported.
    if (!opened && session.Handle() < 0) {
        why = refused;
        return false;
    }
    // Declared after the session and the DLL, and so destroyed before them: leftover bookmarks are
    // removed while the session is still open.
    Reader reader(dll, ini);
    try {
        reader.Read();
    } catch (const BadFile& bad) {
        // The library's own words come first, then the reader's reason, then a general text for a
        // BadFile thrown without one.
        why = !refused.empty() ? refused
              : !bad.why.empty()
                  ? bad.why
                  : "an item or value of the definition is missing or cannot be read";
        return false;
    }
    return true;
}

} // namespace

// Fills ini directly as the read proceeds, so after false it may hold part of the new definition.
// why may be null; it receives an empty text on success and the reason when ReadFile returns
// false.
bool ReadVelmoraDefinition(Ini<Stdcom>& ini, const std::string& fileName, std::string* why)
{
    try {
        std::string reason;
        const bool read = ReadFile(ini, fileName, reason);
        if (why)
            *why = reason;
        return read;
    } catch (...) {
        // Reached by exceptions other than BadFile, such as a failed allocation. The user is told
        // here, since no reason has been passed to the caller.
        qyr::os::ShowMessage("Exception caught reading velmora file", "INISTRC",
                             qyr::os::MsgIcon::Warning, qyr::os::MsgButtons::Ok);
        return false;
    }
}

} // namespace qyr::model
