/*
 * Reads a setup image, and the recording behind it when the file is a data file, and builds a tree
 * of items that becomes the session's content. ImportLoggerFile loads the image, and ReadGroups
 * checks the slot numbers and gathers in Setup what the groups use. The Add functions then turn
 * the image and Setup into nodes under one setup item, relying on those checks when they index
 * slots and tables. The tree is installed at the very end, so a file refused earlier leaves the
 * session as it was.
 */
#include "filelib/detail/LoggerImport.h"

#include "filelib/ByteReader.h"
#include "filelib/SetupImage.h"
#include "filelib/VelmoraFile.h"
#include "filelib/detail/LoggerTree.h"
#include "filelib/detail/LoggerValues.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora {

using namespace ids;
using namespace ids::loggerfiles;

namespace {

using namespace logger;

using Image = std::array<uint8_t, kSetupImageSize>;

// One group of the setup: one channel recorded at one rate.
struct Group
{
    int channel = 0; // 1..120
    uint8_t rate = 0;
    int sensor = 0; // 1..60
    int table = 0;  // 1..10 when the sensor converts through a table
    uint8_t sensorType = 0;
    // Set to 2 for sensor type 0 and to 1 for the others; sample counts are turned into bytes with
    // it.
    uint32_t width = 1; // bytes per sample
    // Counted from the start of the file, with kSampleBase already added.
    uint64_t dataStart = 0;
};

// What a table's own slot does not hold: the sample type and range come from the sensor slot that
// leads to the table. A table no group uses keeps these defaults.
struct TableUse
{
    uint8_t sensorType = 0;
    double low = 0.0;
    double high = 255.0;
};

struct Setup
{
    bool isData = false;
    uint16_t fileType = 0;
    std::vector<Group> groups;
    // This array and the two below are indexed by slot numbers that start at 1, hence the extra
    // element; index 0 is unused.
    std::array<bool, kSensorSlotCount + 1> sensorUsed{};
    // Sensors that merely lead to a table. AddSensors leaves them out, as the channel refers to
    // the table itself.
    std::array<bool, kSensorSlotCount + 1> tableSensor{};
    std::array<TableUse, kTableSlotCount + 1> tables{};
};

std::string NameAt(const Image& image, size_t offset)
{
    return FixedFieldToName(image.data() + offset);
}

// A reference names its target by type and name, so the key has to be the same text that the
// target's own node gets as its NameId.
TreeNode Reference(uint16_t number, ItemType target, const std::string& key)
{
    TreeNode ref;
    ref.Add(FixedValue(ReferenceNumberId, number))
        .Add(FixedValue(TargetTypeId, target))
        .Add(TextValue(NameId, key));
    return ref;
}

// The first reference is the conversion and the second the input. A null rate leaves the rate
// value out, as for the status and string channels, which belong to no group.
void AddChannel(TreeNode& setupItem, const std::string& name, uint16_t kind, const uint8_t* rate,
                TreeNode first, TreeNode second)
{
    TreeNode& channel = setupItem.Entry(ChannelType).emplace_back();
    channel.Add(TextValue(NameId, name)).Add(FixedValue(KindId, kind));
    if (rate)
        channel.Add(FixedValue(RateCodeId, *rate));
    auto& refs = channel.Entry(ReferenceType);
    refs.push_back(std::move(first));
    refs.push_back(std::move(second));
}

// Reads the groups and follows each to its channel, sensor and table. Values that name slots
// the layout does not have make the file unreadable rather than steer reads off the image.
bool ReadGroups(const Image& image, Setup& setup)
{
    const int count = image[kGroupCount];
    if (count > kGroupSlotCount)
        return false;
    for (int k = 1; k <= count; ++k) {
        Group g;
        g.channel = image[GroupSlot(k)];
        g.rate = image[GroupSlot(k) + 1];
        // Checked before use: the channel picks the slot read next, and the rate later indexes
        // kRatePeriods in AddSamples.
        if (g.channel < 1 || g.channel > kChannelSlotCount || g.rate >= kRateCodeCount)
            return false;
        g.sensor = image[ChannelSlot(g.channel) + kNameField];
        if (g.sensor < 1 || g.sensor > kSensorSlotCount)
            return false;
        const uint8_t* sensor = image.data() + SensorSlot(g.sensor);
        g.sensorType = sensor[kSensorType];
        g.width = g.sensorType == 0 ? 2 : 1;
        // A first coefficient of 0.0 marks a sensor that converts through a table.
        if (GetF32(sensor + kSensorCoefficients) == 0.0f) {
            // The second coefficient is then the table's number, kept as a float. It is rounded,
            // so 2.9999 means table 3, and its range is tested before the cast to int, which would
            // be undefined for a huge value.
            const float number = GetF32(sensor + kSensorCoefficients + 4);
            if (!std::isfinite(number))
                return false;
            const double t = std::round(static_cast<double>(number));
            if (t < 1 || t > kTableSlotCount)
                return false;
            g.table = static_cast<int>(t);
            // When several groups reach the same table, the last one's type and range stay.
            auto& use = setup.tables[static_cast<size_t>(g.table)];
            use.sensorType = g.sensorType;
            use.low = GetF32(sensor + kSensorCoefficients + 8);
            use.high = GetF32(sensor + kSensorCoefficients + 12);
            setup.tableSensor[static_cast<size_t>(g.sensor)] = true;
        }
        setup.sensorUsed[static_cast<size_t>(g.sensor)] = true;
        const uint8_t* address = image.data() + RecordAddress(k);
        // Xune v1.00 data files address linearly, every other file in 32 KiB pages.
        const uint64_t page = setup.fileType == ftXuneData ? 65536 : 32768;
        // The address bytes 1, 2, 3 give 32768 + 512 + 3 = 33283 past the sample base with 32 KiB
        // pages, and 65536 + 515 = 66051 when linear. Whether the file reaches that far is tested
        // in AddSamples, since a plain setup has no samples.
        g.dataStart = kSampleBase + address[0] * page + address[1] * 256u + address[2];
        setup.groups.push_back(g);
    }
    return true;
}

void AddChannels(const Image& image, const Setup& setup, TreeNode& item)
{
    item.Entry(ChannelType);
    for (const Group& g : setup.groups) {
        // A group that converts through a table refers to the table by name and not to the sensor
        // slot in between.
        TreeNode conversion =
            g.table == 0 ? Reference(SampleRef, SensorType, NameAt(image, SensorSlot(g.sensor)))
                         : Reference(SampleRef, TableType, NameAt(image, TableSlot(g.table)));
        AddChannel(item, NameAt(image, ChannelSlot(g.channel)), 1, &g.rate, std::move(conversion),
                   Reference(InputRef, StandardChannelType, StandardChannelName(g.channel - 1)));
    }
    // From here on come the channels added whatever the groups hold: the status and three strings,
    // of kind 2 and without a rate.
    const std::string& status = StandardChannelName(kLoggerStatus);
    AddChannel(item, status, 2, nullptr, Reference(SampleRef, StatusListType, status),
               Reference(InputRef, StandardChannelType, StandardChannelName(kLoggerStatusRaw)));
    for (int i = 0; i < 3; ++i) {
        const std::string& name = StandardChannelName(kEcuString1 + i);
        AddChannel(item, name, 2, nullptr,
                   Reference(SampleRef, StringItemType, StandardChannelName(kEightByteString)),
                   Reference(InputRef, StandardChannelType, name));
    }
}

void AddSensors(const Image& image, const Setup& setup, TreeNode& item)
{
    auto& sensors = item.Entry(SensorType);
    for (int s = 1; s <= kSensorSlotCount; ++s) {
        const uint8_t* slot = image.data() + SensorSlot(s);
        const auto at = static_cast<size_t>(s);
        // A sensor in use is kept even under its default name, because a channel refers to it by
        // that name. An unused one is kept only if it was renamed.
        if (setup.tableSensor[at] || (!setup.sensorUsed[at] && IsDefaultSensorName(slot)))
            continue;
        TreeNode& sensor = sensors.emplace_back();
        sensor.Add(TextValue(NameId, FixedFieldToName(slot)))
            .Add(FixedValue(SampleSizeId, slot[kSensorType]));
        // The order of the four coefficients in the slot, the same as FillSensorsAndTables writes.
        const ValueID ids[4] = {MultiplierId, OffsetId, MinId, MaxId};
        for (int i = 0; i < 4; ++i)
            sensor.Add(DoubleValue(ids[i], GetF32(slot + kSensorCoefficients + 4 * i)));
    }
}

void AddTables(const Image& image, const Setup& setup, TreeNode& item)
{
    auto& tables = item.Entry(TableType);
    for (int t = 1; t <= kTableSlotCount; ++t) {
        const uint8_t* slot = image.data() + TableSlot(t);
        // The raw x is unsigned and y is signed: the bits 0xFFFF read as 65535 here and as -1
        // below.
        auto x = [slot](int i) { return GetU16(slot + kTableX + 2 * i); };
        auto y = [slot](int i) { return static_cast<int16_t>(GetU16(slot + kTableY + 2 * i)); };
        // The second point decides whether a table is filled in, because the first may rightly be
        // 0, 0.
        if (IsDefaultTableName(slot) || (x(1) == 0 && y(1) == 0))
            continue;
        const auto& use = setup.tables[static_cast<size_t>(t)];
        TreeNode& table = tables.emplace_back();
        table.Add(TextValue(NameId, FixedFieldToName(slot)))
            .Add(FixedValue(SampleSizeId, use.sensorType))
            .Add(DoubleValue(MinId, use.low))
            .Add(DoubleValue(MaxId, use.high));
        // Stored y values are whole numbers that the scale turns into real ones: 250 with a scale
        // of 0.5 becomes 125.0.
        const double scale = GetF32(slot + kTableScale);
        auto& points = table.Entry(PointType);
        for (int i = 0; i < kTablePoints; ++i) {
            // Points of 0, 0 after the first are taken as unused places and dropped; the first is
            // kept whatever it holds.
            if (i > 0 && x(i) == 0 && y(i) == 0)
                continue;
            points.emplace_back()
                .Add(FixedValue(LookupRawId, x(i)))
                .Add(DoubleValue(LookupValueId, static_cast<double>(y(i)) * scale));
        }
    }
}

void AddStandardItems(TreeNode& item)
{
    auto& standard = item.Entry(StandardChannelType);
    // Names are counted from 0 and i from 1. Addresses go up by two, so i = 3 gets
    // kFirstSourceAddress + 4, the rule by which the Yabe export finds its channels; the last item
    // takes the raw status address instead.
    for (int i = 1; i <= kLoggerStatus; ++i) {
        const uint16_t address = i == kLoggerStatus
                                     ? kStatusRawAddress
                                     : static_cast<uint16_t>(kFirstSourceAddress + 2 * (i - 1));
        standard.emplace_back()
            .Add(TextValue(NameId, StandardChannelName(i - 1)))
            .Add(FixedValue(AddressId, address));
    }
    for (int i = 0; i < 3; ++i) {
        standard.emplace_back()
            .Add(TextValue(NameId, StandardChannelName(kEcuString1 + i)))
            .Add(FixedValue(AddressId, kEcuStringAddresses[static_cast<size_t>(i)]));
    }

    TreeNode& list = item.Child(StatusListType);
    list.Add(TextValue(NameId, StandardChannelName(kLoggerStatus)));
    // Each state pairs a bit of the status word with a code of its own and a text. The first has
    // no bit, so it stands for a word of 0.
    const struct
    {
        uint16_t bit;
        uint16_t code;
        const char* text;
    } states[] = {{0, 6, "No Card"},
                  {1, 5, "Card In"},
                  {2, 3, "Card Full"},
                  {4, 4, "Card Recording"},
                  {8, 2, "Card Write Protected"},
                  {16, 1, "Setup Failure"}};
    for (const auto& s : states) {
        list.Child(SubItemType)
            .Add(FixedValue(MaskId, s.bit))
            .Add(FixedValue(StatusCodeId, s.code))
            .Add(TextValue(TextId, s.text));
    }
    item.Child(StringItemType)
        .Add(TextValue(NameId, StandardChannelName(kEightByteString)))
        .Add(FixedValue(ChildCountId, 8));
}

// The samples of each group: as many as the recording time holds, or the whole samples the
// file still has.
bool AddSamples(ByteReader& in, const Setup& setup, uint32_t time, TreeNode& item)
{
    auto& data = item.Entry(SampleDataType);
    for (const Group& g : setup.groups) {
        // Testing the start against the size also keeps the subtraction below from wrapping round.
        if (g.dataStart > in.Size() || !in.Seek(g.dataStart))
            return false;
        // The sample at time 0 counts as well: a time of 1000 with a period of 100 gives 11
        // samples.
        const uint64_t samples = time / kRatePeriods[g.rate] + 1;
        uint64_t bytes = samples * g.width;
        const uint64_t remaining = in.Size() - g.dataStart;
        // A file that ends early gives what it has, cut to whole samples: 7 bytes left at width 2
        // are read as 6.
        if (bytes > remaining)
            bytes = remaining / g.width * g.width;
        // A blob's size is 32 bits, so a longer run is refused here and not cut short by the cast
        // below.
        if (bytes > std::numeric_limits<uint32_t>::max())
            return false;
        TValues blob(kBlobValue, static_cast<uint32_t>(bytes));
        // A group without bytes still gets its empty blob, so the entries stay in step with the
        // groups.
        if (bytes > 0 && !in.Read(blob.Data(), bytes))
            return false;
        data.emplace_back()
            .Add(FixedValue(kBlobSizeValue, bytes))
            .Add(std::move(blob))
            .Add(TextValue(NameId, StandardChannelName(g.channel - 1)));
    }
    return true;
}

// One entry for each group, in the order and under the names that AddSamples gives the sample
// data.
void AddRateGroups(const Setup& setup, TreeNode& item)
{
    auto& groups = item.Entry(RateGroupBType);
    for (const Group& g : setup.groups) {
        groups.emplace_back()
            .Add(TextValue(NameId, StandardChannelName(g.channel - 1)))
            .Add(FixedValue(SampleSizeId, g.sensorType))
            .Add(FixedValue(RateCodeId, g.rate));
    }
}

bool AddMarkers(ByteReader& in, uint8_t count, TreeNode& item)
{
    // Without markers neither the file is read nor an empty marker entry made.
    if (count == 0)
        return true;
    std::vector<uint8_t> entries(kMarkerSize * count);
    if (!in.Seek(kMarkers) || !in.Read(entries.data(), entries.size()))
        return false;
    auto& markers = item.Entry(LapMarkerType);
    for (size_t m = 0; m < count; ++m) {
        const uint8_t* e = entries.data() + kMarkerSize * m;
        // Two BCD digits of the year, split at 93: 93 becomes 2093 and 94 becomes 1994.
        const int year = BcdToByte(e[6]);
        // The first byte counts hundredths of a second in BCD: 0x25 is 25, stored as 250 ms. The
        // marker's own time, at bytes 8 to 11, is minutes and milliseconds, so 2 and 5000 make
        // 125000.
        markers.emplace_back()
            .Add(FixedValue(MillisecondsId, BcdToByte(e[0]) * 10u))
            .Add(FixedValue(SecondsId, BcdToByte(e[1])))
            .Add(FixedValue(MinutesId, BcdToByte(e[2])))
            .Add(FixedValue(HoursId, BcdToByte(e[3])))
            .Add(FixedValue(DayId, BcdToByte(e[4])))
            .Add(FixedValue(MonthId, BcdToByte(e[5])))
            .Add(FixedValue(YearId, static_cast<uint64_t>(year <= 93 ? 2000 + year : 1900 + year)))
            .Add(FixedValue(MarkerByteId, e[7]))
            .Add(FixedValue(TimeId, GetU16BE(e + 8) * 60000u + GetU16BE(e + 10)));
    }
    return true;
}

bool AddRecording(ByteReader& in, const Setup& setup, TreeNode& item)
{
    // One read takes the bytes from the recording time through the marker count: two big-endian
    // words for minutes and milliseconds, then the count in tail[4].
    uint8_t tail[kMarkerCount + 1 - kDataMinutes];
    if (!in.Seek(kDataMinutes) || !in.Read(tail, sizeof tail))
        return false;
    const uint32_t time = GetU16BE(tail) * 60000u + GetU16BE(tail + 2);
    item.Add(FixedValue(TimeId, time));
    if (!AddSamples(in, setup, time, item))
        return false;
    AddRateGroups(setup, item);
    return AddMarkers(in, tail[4], item);
}

} // namespace

bool ImportLoggerFile(TSession& session, ByteReader& in)
{
    Image image;
    // A file shorter than a whole image is refused here, so the slot reads that follow stay inside
    // the buffer.
    if (!in.Seek(0) || !in.Read(image.data(), image.size()))
        return false;
    Setup setup;
    setup.fileType = session.fileType;
    // The mark in the image decides whether a recording follows; the session's file type decides
    // only how addresses are read.
    setup.isData = std::memcmp(image.data() + kDataKindField, "data", 4) == 0;
    // Comes before any node is built, because the steps below use the groups' numbers as indexes
    // without testing them again.
    if (!ReadGroups(image, setup))
        return false;

    TreeNode root;
    TreeNode& item = root.Child(SetupType);
    AddChannels(image, setup, item);
    item.Child(CarriedType)
        .Add(FixedValue(TargetTypeId, image[kSetupByte]))
        .Add(FixedValue(CarriedWordId, GetU16(image.data() + kSetupWord)));
    AddSensors(image, setup, item);
    AddTables(image, setup, item);
    auto& offsets = item.Entry(RecordOffsetType);
    // The three address bytes are kept as they stand, in group order, and not as the computed
    // offset. The export copies them for Yabe and makes them linear for Xune.
    for (size_t k = 1; k <= setup.groups.size(); ++k) {
        offsets.emplace_back().Add(
            BytesValue(RecordOffsetId, image.data() + RecordAddress(static_cast<int>(k)), 3));
    }
    AddStandardItems(item);
    if (setup.isData && !AddRecording(in, setup, item))
        return false;

    // The tree is handed over here, so item, which refers into it, must not be used afterwards.
    // Block sizes are computed once the session holds the new blocks.
    if (!InstallTree(session, std::move(root)))
        return false;
    return ComputeBlockSizes(session);
}

} // namespace velmora
