/*
 * Lays a calibration out as flat bytes for the two export forms, and reads the binary and text
 * images back. The images store no length, so each position follows from the region size n that
 * the caller passes; the marker tests and the readers work out the same offsets from it. The
 * writers append without clearing the vector, which lets a caller put a prefix in first. The
 * readers report no failure: what is missing stays zero or empty.
 */
#include "calprog/files/LegacyFiles.h"

#include "calprog/model/Ini.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <optional>
#include <span>
#include <string_view>

namespace qyr::files {

namespace {

void Put(std::vector<uint8_t>& out, std::span<const uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void PutFloat(std::vector<uint8_t>& out, float value)
{
    // Shifting the bit pattern puts the low byte first on any host: 1.0f is 0x3F800000 and goes
    // out as 00 00 80 3F.
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(bits >> shift));
}

// The whole notes block, not just its text: what an old file had after the NUL goes back out.
void PutNotes(std::vector<uint8_t>& out, std::span<const char> block)
{
    out.insert(out.end(), block.begin(), block.end());
}

} // namespace

bool WriteHexImage(const qyr::model::IniMap<qyr::model::Stdcom>& image, std::vector<uint8_t>& out)
{
    if (image.RegionBlockCount() > 0) {
        Put(out, image.RegionData(0));
        Put(out, image.RegionStates(0));
    }
    // Copied by count so that the array's closing NUL stays out; ReadHexImage expects the notes
    // directly behind these six bytes.
    out.insert(out.end(), HexImageMarker, HexImageMarker + 6);
    PutNotes(out, image.NotesBlock());
    return true;
}

bool WriteZdfImage(const qyr::model::IniMap<qyr::model::Stdcom>& image, std::vector<uint8_t>& out)
{
    for (int i = 0; i < image.RegionBlockCount(); ++i) {
        Put(out, image.RegionData(i));
        Put(out, image.RegionStates(i));
    }
    const auto& definition = *image.Definition();
    for (int i = 0; i < definition.UserCount(); ++i) {
        const qyr::model::User& user = *definition.GetUser(i);
        // Units and decimals come from the chained scalar when the scalar is chained.
        std::array<uint8_t, 6> units{};
        // At most five characters go into six zeroed bytes, so a NUL ends the units: "km/hour"
        // becomes "km/ho".
        std::copy_n(user.Units().begin(), std::min<size_t>(user.Units().size(), 5), units.begin());
        Put(out, units);
        out.push_back(user.IsEnabled() ? 1 : 0);
        out.push_back(user.ShowsDecimals() ? 1 : 0);
        PutFloat(out, user.Multiplier());
        PutFloat(out, user.Offset());
        // Zeros fill the record to its fixed size: 6 + 1 + 1 + 4 + 4 + 128 = 144.
        out.insert(out.end(), 128, 0);
    }
    for (int j = 0; j < image.LogBlockCount(); ++j) {
        Put(out, image.LogValues(j));
        Put(out, image.LogStates(j));
        const auto* log = definition.GetLog(j);
        // A log block without a definition entry is written as the plain kind, values and states
        // only.
        if (log && log->Extended()) {
            Put(out, image.LogTargets(j));
            Put(out, image.LogExtra(j));
        }
    }
    PutNotes(out, image.NotesBlock());
    return true;
}

char ExportKindOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot in a folder name is no extension: in "old.hex/cal" the dot is at 3 and the slash at 7,
    // so the result is 0.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return 0;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == "hex")
        return 'H';
    if (extension == "zdf")
        return 'Z';
    return 0;
}

namespace {

bool MarkerAt(std::span<const uint8_t> file, size_t offset, std::string_view marker)
{
    return file.size() >= offset + marker.size() &&
           std::equal(marker.begin(), marker.end(), file.begin() + std::ptrdiff_t(offset),
                      [](char a, uint8_t b) { return uint8_t(a) == b; });
}

// The notes after the marker: read in pieces of 128 bytes, each up to its first NUL.
std::string NotesFrom(std::span<const uint8_t> file, size_t offset)
{
    std::string notes;
    // A NUL ends only its own piece. With "ab", a NUL and other bytes in the first 128, and "cd"
    // and a NUL in the next, the notes are "abcd".
    for (size_t at = offset; at < file.size(); at += 128) {
        const size_t end = std::min(file.size(), at + 128);
        auto piece = file.subspan(at, end - at);
        auto nul = std::find(piece.begin(), piece.end(), uint8_t(0));
        notes.append(piece.begin(), nul);
    }
    return notes;
}

std::vector<uint8_t> BytesAt(std::span<const uint8_t> file, size_t offset, size_t n)
{
    std::vector<uint8_t> out(n, 0);
    // Without this test the subtraction below would wrap for an offset past the end. With 10
    // bytes, offset 8 and n 8, two bytes are copied and six stay 0.
    if (offset < file.size())
        std::copy_n(file.begin() + std::ptrdiff_t(offset), std::min(n, file.size() - offset),
                    out.begin());
    return out;
}

// A field of 4 characters as a decimal number: blanks around it, an optional sign, digits.
std::optional<int> Field(std::span<const uint8_t> field)
{
    std::string text(field.begin(), field.end());
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    // A lone sign is refused below, and so is a blank between digits: " -1 " gives -1, "1 2 "
    // gives nothing.
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    // Callers pass four characters, so the result lies between -999 and 9999 and cannot overflow.
    int value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}

} // namespace

bool HexMarkerAt(std::span<const uint8_t> file, size_t n)
{
    // The marker follows n data bytes and n states: for a region of 4 bytes it starts at offset 8.
    return MarkerAt(file, 2 * n, std::string_view(HexImageMarker, 6));
}

bool TextMarkerAt(std::span<const uint8_t> file, size_t n)
{
    return MarkerAt(file, 4 * n, std::string_view(TextImageMarker, 11));
}

LegacyImage ReadHexImage(std::span<const uint8_t> file, size_t n)
{
    LegacyImage image;
    image.data = BytesAt(file, 0, n);
    image.states = BytesAt(file, n, n);
    if (HexMarkerAt(file, n))
        image.notes = NotesFrom(file, 2 * n + 6);
    return image;
}

LegacyImage ReadTextImage(std::span<const uint8_t> file, size_t n)
{
    LegacyImage image;
    image.data.assign(n, 0);
    for (size_t i = 0; i < n && 4 * i + 4 <= file.size(); ++i) {
        const std::optional<int> value = Field(file.subspan(4 * i, 4));
        // A marker that comes early also ends the data, as its 0x0C is neither blank, sign nor
        // digit.
        if (!value)
            break;
        // The cast keeps the low eight bits: " 300" is stored as 44 and "  -1" as 255.
        image.data[i] = static_cast<uint8_t>(*value);
    }
    if (TextMarkerAt(file, n))
        image.notes = NotesFrom(file, 4 * n + 11);
    return image;
}

} // namespace qyr::files
