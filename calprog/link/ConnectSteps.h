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

} // namespace qyr::link
