#pragma once

// The layouts File > Import and Export exchange with older tools: the binary image of the first
// memory region (".HEX", both ways), its decimal text form (import only) and the old
// whole-calibration layout (".ZDF", written here; the calibration loader reads it). None has a
// header of its own.
#include "calprog/model/IniMap.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qyr::files {

// 0x07 "ZELK" 0x07: ends region 0's data and states in a ".HEX" image.
inline constexpr char HexImageMarker[] = "\x07ZELK\x07";

// Region 0's data bytes, its cell states, the marker, then the whole notes block (nothing after
// the marker when the calibration never had notes). Without a region only the marker and the
// notes.
bool WriteHexImage(const qyr::model::IniMap<qyr::model::Stdcom>& image, std::vector<uint8_t>& out);

// Everything of the old layout after the 256-byte identity, which the caller writes first: per
// region its data then its states, a 144-byte record per user scalar (units, enabled and
// decimals flags, multiplier and offset as 32-bit floats, little-endian), per log map its
// values and states (and for the extended kind its targets and its extra block), then the
// whole notes block (the text, its NUL and what an old file had after it) when there is one.
bool WriteZdfImage(const qyr::model::IniMap<qyr::model::Stdcom>& image, std::vector<uint8_t>& out);

// The export kind of a file name by its extension, without regard to case: 'H' for ".hex",
// 'Z' for ".zdf", 0 for any other.
char ExportKindOf(const std::string& path);

// 0x0C 0x1B "TPRESS F5": ends the n decimal fields of a text image.
inline constexpr char TextImageMarker[] = "\x0C\x1BTPRESS F5";

// What an imported image gives region 0 of a new calibration, and its notes.
struct LegacyImage
{
    std::vector<uint8_t> data;
    // Empty for a text image: the new image's cell states stay.
    std::vector<uint8_t> states;
    std::string notes;
};

// Whether the file holds its marker where a region 0 of n bytes puts it; a file without it
// makes the import ask whether to go on.
bool HexMarkerAt(std::span<const uint8_t> file, size_t n);
bool TextMarkerAt(std::span<const uint8_t> file, size_t n);

// A ".HEX" image: n data bytes, n states (missing bytes 0), then, after the marker, the notes.
LegacyImage ReadHexImage(std::span<const uint8_t> file, size_t n);
// A text image: n fields of 4 characters, each a decimal number cut to 8 bits; the first field
// that is short or not a number ends the data, the rest staying 0. After the marker, the notes.
LegacyImage ReadTextImage(std::span<const uint8_t> file, size_t n);

} // namespace qyr::files
