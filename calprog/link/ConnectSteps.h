#pragma once

// The decisions of the connection dialog that need no window: what an identification says,
// whether its texts may name settings keys and files, and the password bytes to write.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qyr::link {

// The operation codes of the connection dialog; creators give one and read the modal result.
namespace ConnectOperation {
inline constexpr int None = 0;
inline constexpr int Connect = 1;         // identify, load the definition, find the calibration
inline constexpr int SendCurrent = 3;     // send the current calibration (firmware wizard)
inline constexpr int IdentifyOnly = 4;    // identify only (firmware wizard)
inline constexpr int CompareWorkMap = 5;  // the work map's checksums against the ECU's
inline constexpr int SendCalibration = 6; // connect and send a calibration file
inline constexpr int CheckStat1 = 7;      // the engine check before a send or clear
inline constexpr int ReadCalName = 8;     // the calibration name and region checksums
inline constexpr int UnlockForConnect = 9;
inline constexpr int UnlockForSend = 10;
inline constexpr int TestRegionForSend = 11;
inline constexpr int TestRegionForConnect = 12;
inline constexpr int DownloadLog = 13; // the ECU's internal log
inline constexpr int ClearCalibration = 14;
inline constexpr int ClearAutoEe = 15;
inline constexpr int IdentifyAndClear = 18; // firmware wizard
} // namespace ConnectOperation

// The identification: ECU type (bytes 0..7), firmware version (8..12), 8 bytes more.
inline constexpr int kIdentByteCount = 21;
inline constexpr int kEcuTypeLength = 8;
inline constexpr int kEcuVersionLength = 5;
inline constexpr int kIdentityLength = kEcuTypeLength + kEcuVersionLength;

// Consecutive failures a step takes before it gives up (or, for the read test of region 0,
// takes the ECU as locked).
inline constexpr int kIdentResends = 129;
inline constexpr int kRegionTestResends = 128;
inline constexpr int kPasswordTestResends = 20;
inline constexpr int kPasswordWriteResends = 128;
// How long a connection waits for the first identification byte before it fails: a port that
// stays silent or answers noise never brings the link up, so no command is ever answered or
// failed.
inline constexpr std::chrono::seconds kFirstIdentByteTimeLimit{12};
// Identifications after a failed definition lookup before the dialog gives up: six in all.
inline constexpr int kConnectRetests = 5;

// A password's bytes padding.
inline constexpr uint8_t kPasswordPadding = 0x14;

// "Found ECU type '<type>' version '<version>'": each text up to its first zero byte.
std::string FoundEcuLine(std::span<const uint8_t> ident);

// The maker's ECUs identify with a type beginning "QYR".
bool HasMakerPrefix(std::span<const uint8_t> ident);

// Whether a type or version read from the wire may name a settings key and a file: printable
// ASCII only, without '\', '/' or ':'.
bool UsableIdentityText(std::span<const uint8_t> text);

// Both the type and the version of an identification are usable.
bool UsableIdentity(std::span<const uint8_t> ident);

// The six bytes an unlock writes: the first six characters, padded with 0x14.
std::array<uint8_t, 6> PasswordBytes(std::string_view typed);

// The identification bytes as text, up to count bytes and the first zero byte.
std::string IdentText(std::span<const uint8_t> ident, size_t count);

// The dialog's caption for an operation code: what the user waits for. A log download and a
// clear of the calibration take long after the connection, so they say so.
std::string ConnectCaption(int operation);

} // namespace qyr::link
