/*
 * Serialises a calibration image into one of two byte layouts and picks the layout from a file
 * name. Both writers append to the caller's buffer, so whatever it already holds stays in front.
 * No lengths or offsets are written, so the order and size of each write are themselves the
 * format.
 */
#include "LegacyExport.h"

#include "model/Ini.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <span>

namespace qyr::shell {

namespace {

void Put(std::vector<uint8_t>& out, std::span<const uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void PutFloat(std::vector<uint8_t>& out, float value)
{
    // Shifting the bit pattern writes the low byte first on any host: 1.0f is 0x3F800000 and goes
    // out as 00 00 80 3F.
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(bits >> shift));
}

void PutNotes(std::vector<uint8_t>& out, const std::string& notes)
{
    if (notes.empty())
        return;
    out.insert(out.end(), notes.begin(), notes.end());
    out.push_back(0);
}

} // namespace

bool WriteHexImage(const qyr::model::IniMap<qyr::model::Stdcom>& image, std::vector<uint8_t>& out)
{
    if (image.RegionBlockCount() > 0) {
        Put(out, image.RegionData(0));
        Put(out, image.RegionStates(0));
    }
    // The count of 6 leaves out the array's own terminating NUL.
    out.insert(out.end(), HexImageMarker, HexImageMarker + 6);
    PutNotes(out, image.Notes());
    return true;
}

bool WriteZdfImage(const qyr::model::IniMap<qyr::model::Stdcom>& image, std::vector<uint8_t>& out)
{
    for (int i = 0; i < image.RegionBlockCount(); ++i) {
        Put(out, image.RegionData(i));
        Put(out, image.RegionStates(i));
    }
    // The image must have a definition here, and the definition a user scalar for each index below
    // UserCount().
    const auto& definition = *image.Definition();
    for (int i = 0; i < definition.UserCount(); ++i) {
        const qyr::model::User& user = *definition.GetUser(i);
        // Units and decimals come from the chained scalar when the scalar is chained.
        std::array<uint8_t, 6> units{};
        // At most 5 characters go into 6 zeroed bytes, so a longer text is cut and the last byte
        // stays 0.
        std::copy_n(user.Units().begin(), std::min<size_t>(user.Units().size(), 5), units.begin());
        Put(out, units);
        out.push_back(user.IsEnabled() ? 1 : 0);
        out.push_back(user.ShowsDecimals() ? 1 : 0);
        PutFloat(out, user.Multiplier());
        PutFloat(out, user.Offset());
        // Zero padding completes the record: 6 + 1 + 1 + 4 + 4 + 128 = 144 bytes.
        out.insert(out.end(), 128, 0);
    }
    for (int j = 0; j < image.LogBlockCount(); ++j) {
        Put(out, image.LogValues(j));
        Put(out, image.LogStates(j));
        const auto* log = definition.GetLog(j);
        if (log && log->Extended()) {
            Put(out, image.LogTargets(j));
            Put(out, image.LogExtra(j));
        }
    }
    PutNotes(out, image.Notes());
    return true;
}

char ExportKindOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.hex/run" has no extension and gives 0.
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

} // namespace qyr::shell
