#pragma once

#include <array>
#include <cstdint>

namespace qyr::link {

// The six bytes that, written to an ECU's six password addresses in place of a password, ask it
// to erase its calibration and open access. The value the ECUs take was never documented to
// us; this one is ours, shared by the program and the simulated ECU. It holds bytes that the
// password dialog cannot produce (a NUL, control bytes and bytes above 0x7E), so no typed
// password is ever taken for it.
inline constexpr std::array<uint8_t, 6> kEraseCode = {0x1B, 0xE5, 0x00, 0xA5, 0x5A, 0xFF};

} // namespace qyr::link
