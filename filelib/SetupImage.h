#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The fixed 4598-byte channel setup of the Yabe and Xune loggers, which their data files also
// begin with, and the tail of a data file. Slot numbers count from 1, as the loggers do.
namespace velmora::logger {

constexpr size_t kSetupImageSize = 4598;
constexpr size_t kImageSignatureSize = 21; // 20 characters and 0x1A

constexpr int kChannelSlotCount = 120;
constexpr int kSensorSlotCount = 60;
constexpr int kGroupSlotCount = 60;
constexpr int kTableSlotCount = 10;
constexpr int kTablePoints = 20;
constexpr size_t kNameField = 12;

constexpr size_t kChannelSlots = 21;
constexpr size_t kChannelSlotSize = 13;
constexpr size_t kSetupByte = 1581; // carried as 1024 of item 104
constexpr size_t kSetupWord = 1582; // carried as 1013 of item 104
constexpr size_t kSensorSlots = 1584;
constexpr size_t kSensorSlotSize = 29;
constexpr size_t kGroupCount = 3324;
constexpr size_t kGroupSlots = 3325;
constexpr size_t kTableSlots = 3445;
constexpr size_t kTableSlotSize = 96;
constexpr size_t kRecordAddresses = 4405;
constexpr size_t kImageMinutes = 4585;
constexpr size_t kImageMillis = 4587;
constexpr size_t kImageChecksum = 4597;

// Inside a sensor slot: name, type byte, four f32 coefficients.
constexpr size_t kSensorType = 12;
constexpr size_t kSensorCoefficients = 13;
// Inside a table slot: name, 20 u16 x, 20 s16 y, f32 scale.
constexpr size_t kTableX = 12;
constexpr size_t kTableY = 52;
constexpr size_t kTableScale = 92;

// Data files: recording time, lap markers, then each group's samples at its record address.
constexpr size_t kDataKindField = 11; // "data" here makes a file a data file
constexpr size_t kDataMinutes = 4598;
constexpr size_t kDataMillis = 4600;
constexpr size_t kMarkerCount = 4602;
constexpr size_t kMarkers = 4603;
constexpr size_t kMarkerSize = 12;
constexpr size_t kSampleBase = 5376;

// Logger memory available for records.
constexpr int64_t kRecordMemory = 247552;

constexpr int kRateCodeCount = 17;
constexpr std::array<uint32_t, kRateCodeCount> kRatePeriods = {
    1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 30000, 60000, 120000, 300000};

constexpr size_t ChannelSlot(int c)
{
    return kChannelSlots + kChannelSlotSize * static_cast<size_t>(c - 1);
}
constexpr size_t SensorSlot(int s)
{
    return kSensorSlots + kSensorSlotSize * static_cast<size_t>(s - 1);
}
constexpr size_t GroupSlot(int k)
{
    return kGroupSlots + 2 * static_cast<size_t>(k - 1);
}
constexpr size_t TableSlot(int t)
{
    return kTableSlots + kTableSlotSize * static_cast<size_t>(t - 1);
}
constexpr size_t RecordAddress(int k)
{
    return kRecordAddresses + 3 * static_cast<size_t>(k - 1);
}

// The 131 standard channel texts; standard channel c (1..120) is index c - 1.
constexpr int kStandardNameCount = 131;
constexpr int kLoggerStatusRaw = 120;
constexpr int kLoggerStatus = 121;
constexpr int kEcuString1 = 127;
constexpr int kEightByteString = 130;
const std::string& StandardChannelName(int index);

// Source address of standard channel item i (1..121) and of the three ECU strings.
constexpr uint16_t kFirstSourceAddress = 0xFC00;
constexpr uint16_t kStatusRawAddress = 0xD99C;
constexpr std::array<uint16_t, 3> kEcuStringAddresses = {0xDBD7, 0xDBDF, 0xDCD7};

// A 12-byte name field as text (see the import for the rule).
std::string FixedFieldToName(const uint8_t* field);
bool IsDefaultSensorName(const uint8_t* field);
bool IsDefaultTableName(const uint8_t* field);
inline uint8_t BcdToByte(uint8_t b)
{
    return static_cast<uint8_t>((b >> 4) * 10 + (b & 0x0F));
}

// Byte order helpers over an image or any buffer.
inline uint16_t GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint16_t GetU16BE(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU16BE(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
float GetF32(const uint8_t* p);
void PutF32(uint8_t* p, float v);

} // namespace velmora::logger
