/*
 * Turns the setup held in a session into a fixed-size image in memory and writes that image to a
 * file. ExportLoggerFormat picks the writer from the format number; the Yabe and Xune writers
 * share ExportSetupImage, which finds the setup item and lets each fill step write its part of one
 * Image. The steps share that buffer, the session cursor, which is set back to the setup item
 * between them, and the count of sensor slots. Order matters: channels need that count, the Xune
 * input area overwrites bytes the table step filled, and the checksum comes last.
 */
#include "filelib/detail/LoggerExport.h"

#include "filelib/Bookmarks.h"
#include "filelib/Navigation.h"
#include "filelib/References.h"
#include "filelib/SetupImage.h"
#include "filelib/VelmoraError.h"
#include "filelib/detail/DorpExport.h"
#include "filelib/detail/LoggerChecksums.h"
#include "filelib/detail/LoggerValues.h"
#include "filelib/detail/LoggerWalk.h"
#include "filelib/detail/ZokiExport.h"
#include "platform/os/AtomicFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace velmora {

using namespace ids;
using namespace ids::loggerfiles;

namespace {

using namespace logger;

// The Xune input area, in place of table slots 9 and 10.
constexpr size_t kLightSlots = 4213;
// Sixteen slots of 7 bytes take 112 bytes, so the lights end at 4213 + 112 = 4325, exactly where
// the input mask begins.
constexpr size_t kLightSlotSize = 7;
constexpr int kXuneLights = 16;
constexpr size_t kInputMask = 4325;
constexpr size_t kInputSetupByte = 4326;
constexpr size_t kInputScale = 4401;
constexpr int kXuneTables = 8;

using Image = std::array<uint8_t, kSetupImageSize>;

enum class Logger
{
    Yabe,
    Xune
};

// The field is cleared first, so a short name is padded with zeros and nothing of an earlier name
// stays behind it. A longer name is cut at kNameField bytes, and one that fills the field has no
// terminating zero.
void PutName(Image& image, size_t offset, const std::string& name)
{
    std::memset(image.data() + offset, 0, kNameField);
    std::memcpy(image.data() + offset, name.data(), std::min(name.size(), kNameField));
}

double CurrentDouble(const TSession& session, ValueID id)
{
    const TValues* value = CurrentValue(session, id);
    return value ? DoubleOf(*value) : 0.0;
}

uint64_t CurrentOr0(const TSession& session, ValueID id)
{
    return CurrentNumber(session, id).value_or(0);
}

// A table point's y in the slot's 16 bits; values beyond them are held at the nearest end.
int16_t PointY(double y)
{
    // Clamping lets a NaN through, and converting one to an integer is undefined, so it becomes 0
    // here.
    if (std::isnan(y))
        return 0;
    // Rounds before clamping, and clamps before the cast, which would be undefined outside 16
    // bits: 40000.0 is stored as 32767. In the default rounding mode a half goes to the even
    // neighbour, so 2.5 gives 2.
    const double r = std::nearbyint(y);
    return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}

// The first item of the first of the types found anywhere in the session.
bool FindSetupItem(TSession& session, std::initializer_list<ItemType> types)
{
    // The order of the list is the priority: a later type is tried only when no item of the
    // earlier ones exists. On success the cursor is left on the item found, which the caller takes
    // as the setup item.
    for (ItemType type : types) {
        GotoRoot(session);
        if (FindType(session, type, 0, nullptr))
            return true;
    }
    return false;
}

// Sensor slots from the sensor items, then table slots with a sensor slot each; the number of
// sensor slots the sensors filled.
int FillSensorsAndTables(TSession& session, Image& image, Logger logger)
{
    // The last sensor slot filled, counted from 1. It runs on through the tables, which take the
    // slots after the sensors.
    int r = 0;
    ForEachChild(
        session, SensorType,
        [&](uint32_t) {
            ++r;
            const size_t at = SensorSlot(r);
            PutName(image, at, CurrentText(session, NameId).value_or(""));
            image[at + kSensorType] = static_cast<uint8_t>(CurrentOr0(session, SampleSizeId));
            const ValueID ids[4] = {MultiplierId, OffsetId, MinId, MaxId};
            for (int i = 0; i < 4; ++i) {
                PutF32(image.data() + at + kSensorCoefficients + 4 * i,
                       static_cast<float>(CurrentDouble(session, ids[i])));
            }
        },
        kSensorSlotCount);
    // Taken before the tables advance r. FillChannelSlot adds a table's index to this count to
    // find the sensor slot that stands for the table.
    const int sensors = r;

    int j = 0;
    // Xune stops at 8 tables because the input area takes the place of slots 9 and 10.
    const uint32_t tableLimit = logger == Logger::Yabe ? kTableSlotCount : kXuneTables;
    ForEachChild(
        session, TableType,
        [&](uint32_t) {
            ++j;
            const std::string name = CurrentText(session, NameId).value_or("");
            // With the sensor slots used up, a table still gets its table slot below, but no
            // sensor slot leads to it.
            if (r < kSensorSlotCount) {
                ++r;
                const size_t at = SensorSlot(r);
                PutName(image, at, name);
                image[at + kSensorType] = static_cast<uint8_t>(CurrentOr0(session, SampleSizeId));
                // A first coefficient of 0 says that the sensor converts through a table, and the
                // second is then the table's number from 1: the third table gives 0, 3, min, max.
                // ReadGroups in the import tests the same two values.
                const float c[4] = {0.0f, static_cast<float>(j),
                                    static_cast<float>(CurrentDouble(session, MinId)),
                                    static_cast<float>(CurrentDouble(session, MaxId))};
                for (int i = 0; i < 4; ++i)
                    PutF32(image.data() + at + kSensorCoefficients + 4 * i, c[i]);
            }
            const size_t at = TableSlot(j);
            PutName(image, at, name);
            // The y values are stored as whole numbers, so the scale that a reader multiplies them
            // by is 1.
            PutF32(image.data() + at + kTableScale, 1.0f);
            ForEachChild(
                session, PointType,
                [&](uint32_t i) {
                    PutU16(image.data() + at + kTableX + 2 * i,
                           static_cast<uint16_t>(CurrentOr0(session, LookupRawId)));
                    PutU16(image.data() + at + kTableY + 2 * i,
                           static_cast<uint16_t>(PointY(CurrentDouble(session, LookupValueId))));
                },
                kTablePoints);
        },
        tableLimit);

    // Sensor slots left over get a numbered name and coefficients that change nothing: multiplier
    // 1, offset 0, range 0 to 65535.
    for (int s = r + 1; s <= kSensorSlotCount; ++s) {
        const size_t at = SensorSlot(s);
        PutName(image, at, "Sensor " + std::to_string(s));
        const float c[4] = {1.0f, 0.0f, 0.0f, 65535.0f};
        for (int i = 0; i < 4; ++i)
            PutF32(image.data() + at + kSensorCoefficients + 4 * i, c[i]);
    }
    // Runs to the full slot count for Xune too; FillInputArea later clears its own area, so it has
    // to come after this.
    for (int t = j + 1; t <= kTableSlotCount; ++t) {
        PutName(image, TableSlot(t), "Table " + std::to_string(t));
        PutF32(image.data() + TableSlot(t) + kTableScale, 1.0f);
    }
    return sensors;
}

void FillChannelSlot(TSession& session, Image& image, int n, int sensors, Logger logger,
                     std::span<const ReferenceSite> sites)
{
    const size_t at = ChannelSlot(n);
    // The first item in block order that refers to the standard channel the cursor is on.
    const int32_t referrer = FirstReferringBlock(session, NameId, sites);
    // No item uses this standard channel: the slot gets the numbered default name and points to
    // sensor 1.
    if (referrer < 0) {
        PutName(image, at, "Chan. " + std::to_string(n));
        image[at + kNameField] = 1;
        return;
    }
    // The name and the conversion belong to the item that refers to the standard channel, so the
    // cursor moves there. FillChannels puts it back before the next channel.
    session.cursor = CursorOn(session, referrer);
    PutName(image, at, CurrentText(session, NameId).value_or(""));
    // Stays 1 when the conversion has no target, or one that is neither a table nor a sensor.
    int sensor = 1;
    const int32_t target = ReferenceTarget(session, SampleRef);
    if (target >= 0) {
        const TItemBlock& block = session.Block(target);
        // Table slots follow the sensors: with 5 sensors, the third table (index 2) is reached
        // through sensor slot 5 + 2 + 1 = 8.
        if (block.ownType == TableType)
            sensor = sensors + block.ownIndex + 1;
        else if (block.ownType == SensorType)
            sensor =
                (logger == Logger::Xune ? std::min<int>(block.ownIndex, 59) : block.ownIndex) + 1;
    }
    image[at + kNameField] = static_cast<uint8_t>(sensor);
}

void FillChannels(TSession& session, Image& image, int sensors, Logger logger)
{
    const Cursor item = session.cursor;
    const uint16_t standard = GetItemCount(session, StandardChannelType);
    // Looked up once: every channel asks for its first referrer, and the session stays as it is.
    const std::vector<ReferenceSite> sites = ReferenceSites(session);
    for (int n = 1; n <= kChannelSlotCount; ++n) {
        // The search and FillChannelSlot both move the cursor, so each channel starts again from
        // the setup item.
        session.cursor = item;
        bool found = false;
        // Yabe ties a slot to a source address, two apart: slot 3 looks for kFirstSourceAddress +
        // 4, wherever that channel stands in the list. Xune goes by position instead, so its slot
        // n is the nth standard channel.
        if (logger == Logger::Yabe) {
            uint8_t address[2];
            PutU16(address, static_cast<uint16_t>(kFirstSourceAddress + 2 * (n - 1)));
            found = FindType(session, StandardChannelType, AddressId, address);
        } else if (n <= standard) {
            found = OpenItem(session, StandardChannelType, n - 1);
        }
        if (found) {
            FillChannelSlot(session, image, n, sensors, logger, sites);
        } else {
            PutName(image, ChannelSlot(n), "Chan. " + std::to_string(n));
            image[ChannelSlot(n) + kNameField] = 1;
        }
    }
    session.cursor = item;
}

void FillGroupsAndRecords(TSession& session, Image& image, Logger logger)
{
    const uint64_t time = CurrentOr0(session, TimeId);
    // The time in milliseconds is split into whole minutes and the rest, because each field has 16
    // bits: 125000 becomes 2 and 5000. The rest stays below 60000 and so fits.
    PutU16BE(image.data() + kImageMinutes, static_cast<uint16_t>(time / 60000));
    PutU16BE(image.data() + kImageMillis, static_cast<uint16_t>(time % 60000));

    // Held at the same limit as the loop below, so the count never names more groups than there
    // are slots.
    image[kGroupCount] = static_cast<uint8_t>(
        std::min<uint32_t>(GetItemCount(session, RateGroupAType), kGroupSlotCount));
    ForEachChild(
        session, RateGroupAType,
        [&](uint32_t k) {
            image[GroupSlot(static_cast<int>(k) + 1)] =
                static_cast<uint8_t>(CurrentOr0(session, GroupKeyId));
            image[GroupSlot(static_cast<int>(k) + 1) + 1] =
                static_cast<uint8_t>(CurrentOr0(session, RateCodeId));
        },
        kGroupSlotCount);

    ForEachChild(
        session, RecordOffsetType,
        [&](uint32_t k) {
            uint8_t* out = image.data() + RecordAddress(static_cast<int>(k) + 1);
            const TValues* address = CurrentValue(session, RecordOffsetId);
            // A missing or short address leaves its remaining bytes zero.
            uint8_t b[3] = {0, 0, 0};
            if (address)
                std::memcpy(b, address->Data(), std::min<uint32_t>(3, address->Size()));
            if (logger == Logger::Yabe) {
                std::memcpy(out, b, 3);
                return;
            }
            // Xune images address their records linearly.
            const uint32_t a = b[0] * 32768u + b[1] * 256u + b[2];
            // The sum is written high byte first. The paged address 2, 1, 5 is 2 * 32768 + 256 + 5
            // = 65797, stored as 1, 1, 5.
            out[0] = static_cast<uint8_t>(a >> 16);
            out[1] = static_cast<uint8_t>(a >> 8);
            out[2] = static_cast<uint8_t>(a);
        },
        kGroupSlotCount);
}

void FillInputArea(TSession& session, Image& image)
{
    // Clears what the table step wrote here, up to but not including the scale, which is set at
    // the end.
    std::memset(image.data() + kLightSlots, 0, kInputScale - kLightSlots);
    // Defaults for lights the session does not have: both conditions name channel 1 with a
    // threshold of 0. Lights that exist overwrite them below.
    for (int i = 0; i < kXuneLights; ++i) {
        uint8_t* slot = image.data() + kLightSlots + kLightSlotSize * i;
        slot[0] = 1;
        slot[3] = 1;
    }
    ForEachChild(
        session, LightType,
        [&](uint32_t i) {
            const Condition first = ReadCondition(session, 0);
            const Condition second = ReadCondition(session, 1);
            uint8_t* slot = image.data() + kLightSlots + kLightSlotSize * i;
            // A slot holds the first condition's channel and big-endian threshold in bytes 0 to 2,
            // the second's in bytes 3 to 5, and the flags in byte 6.
            slot[0] = LightChannelNumber(session, first.name);
            PutU16BE(slot + 1, first.threshold);
            slot[3] = LightChannelNumber(session, second.name);
            PutU16BE(slot + 4, second.threshold);
            uint8_t flags = 0;
            // A missing comparison counts as 0 and so sets this bit; a comparison of 1 alone
            // leaves it clear.
            if (first.comparison.value_or(0) != 1)
                flags |= 0x01;
            // A combination of 1 sets both this bit and the next, giving 0x06; any other nonzero
            // one gives 0x02, and a missing one neither. With a first comparison of 1 and a second
            // of 2, a combination of 1 makes the whole byte 0x0E.
            if (first.combination && *first.combination != 0)
                flags |= 0x02;
            if (first.combination == 1u)
                flags |= 0x04;
            if (second.comparison == 2u)
                flags |= 0x08;
            slot[6] = flags;
        },
        kXuneLights);

    uint8_t mask = 0;
    ForEachChild(
        session, StandardChannelType,
        [&](uint32_t i) {
            // The mask covers standard channels 8 to 15, one bit each from the lowest: channel 10
            // sets 0x04. The first eight have no bit.
            if (i >= 8 && CurrentNumber(session, InputFlagId) == 1u)
                mask |= static_cast<uint8_t>(1u << (i - 8));
        },
        16);
    image[kInputMask] = mask;
    image[kInputSetupByte] = static_cast<uint8_t>(CurrentOr0(session, RateCodeId));
    PutF32(image.data() + kInputScale, 1.0f);
}

// The signature must have at least kImageSignatureSize bytes, since that many are copied whatever
// its length. Returns false with the error set when there is no setup item or the file cannot be
// written.
bool ExportSetupImage(const std::string& fileName, Logger logger, const char* signature,
                      TSession& session)
{
    SavedCursor keep(session);
    const bool found = logger == Logger::Yabe ? FindSetupItem(session, {2, 3})
                                              : FindSetupItem(session, {2, 14, 15, 3});
    if (!found)
        return false; // the search's error code stands

    Image image{};
    std::memcpy(image.data(), signature, kImageSignatureSize);
    const Cursor item = session.cursor;
    const int sensors = FillSensorsAndTables(session, image, logger);
    session.cursor = item;
    FillChannels(session, image, sensors, logger);
    session.cursor = item;
    FillGroupsAndRecords(session, image, logger);
    session.cursor = item;
    // The checksum covers all the bytes before its own place, so nothing may change them after
    // this.
    if (logger == Logger::Xune) {
        FillInputArea(session, image);
        image[kImageChecksum] =
            Checksum(std::span(image.data(), kImageChecksum), kXuneChecksumAddend);
    }
    if (std::string why; !qyr::os::AtomicWriteFile(fileName, image.data(), image.size(), &why)) {
        SetFileError(errFileAccess, why);
        return false;
    }
    SetError(errNone);
    return true;
}

} // namespace

bool ExportYabeSetup(const std::string& fileName, uint16_t, TSession& session)
{
    return ExportSetupImage(fileName, Logger::Yabe, "Yabe v1.00 STUP file\x1A", session);
}

// The two formats differ in the signature alone: 12 gives v2.00, any other number v1.00.
bool ExportXuneSetup(const std::string& fileName, uint16_t format, TSession& session)
{
    return ExportSetupImage(fileName, Logger::Xune,
                            format == 12 ? "Xune v2.00 STUP file\x1A" : "Xune v1.00 STUP file\x1A",
                            session);
}

bool ExportLoggerFormat(TSession& session, const std::string& fileName, uint16_t format)
{
    switch (format) {
    case 1:
    case 2:
        return ExportYabeSetup(fileName, format, session);
    case 12:
    case 13:
        return ExportXuneSetup(fileName, format, session);
    case 11:
    case 15:
        // The two Zoki formats share one writer, told apart by the second argument: 1 for format
        // 15, 0 for format 11.
        return ExportZokiSetup(fileName, format == 15 ? 1 : 0, session);
    case 10:
        return ExportDorpV1(fileName, session);
    case 17:
        return ExportDorpV2(fileName, session);
    default:
        SetError(errBadExportType);
        return false;
    }
}

} // namespace velmora
