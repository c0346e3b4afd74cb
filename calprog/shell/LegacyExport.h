#pragma once

// The layouts File > Export writes for older tools: the binary image of the first memory region
// (".HEX") and the old whole-calibration layout (".ZDF"). Neither has a header of its own.
#include "model/IniMap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qyr::shell {

// 0x07 "ZELK" 0x07: ends region 0's data and states in a ".HEX" image.
inline constexpr char HexImageMarker[] = "\x07ZELK\x07";

// Region 0's data bytes, its cell states, the marker, then the notes ended by a NUL (nothing
// after the marker without notes). Without a region only the marker and the notes.
bool WriteHexImage(const qyr::model::IniMap<qyr::model::Stdcom>& image, std::vector<uint8_t>& out);

// Everything of the old layout after the 256-byte identity, which the caller writes first: per
// region its data then its states, a 144-byte record per user scalar (units, enabled and
// decimals flags, multiplier and offset as 32-bit floats, little-endian), per log map its
// values and states (and for the extended kind its targets and its extra block), then the
// notes ended by a NUL when there are notes.
bool WriteZdfImage(const qyr::model::IniMap<qyr::model::Stdcom>& image, std::vector<uint8_t>& out);

// The export kind of a file name by its extension, without regard to case: 'H' for ".hex",
// 'Z' for ".zdf", 0 for any other.
char ExportKindOf(const std::string& path);

} // namespace qyr::shell
