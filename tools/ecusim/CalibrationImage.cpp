/*
 * Fills a simulated ECU's memory from a definition file and a calibration file. The definition is
 * read first, because the calibration image is built on it; both then go to the loader, which
 * walks the definition's regions and pokes the image's bytes at their addresses. The simulator is
 * touched only after both files have been read, so a failed read leaves it as it was.
 */
#include "tools/ecusim/CalibrationImage.h"

#include "calprog/model/CalibrationImageFile.h"
#include "calprog/model/IniFile.h"
#include "calprog/model/VelmoraDefinition.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

using namespace qyr::model;

namespace qyr::ecusim {
namespace {

std::unique_ptr<Ini<Stdcom>> EmptyDefinition()
{
    return std::make_unique<Ini<Stdcom>>(nullptr, nullptr, 0, 0, 0, 0);
}

// A binary definition first; anything else is read as a structured one.
std::unique_ptr<Ini<Stdcom>> ReadDefinition(const std::string& fileName)
{
    auto definition = EmptyDefinition();
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return nullptr;
    if (ReadIniFile(*definition, in))
        return definition;
    // A failed binary read may have filled part of the first object, so the structured reader gets
    // a fresh one.
    definition = EmptyDefinition();
    if (ReadVelmoraDefinition(*definition, fileName))
        return definition;
    return nullptr;
}

// A calibration's form is told by its first bytes, never by its name.
bool ReadCalibration(IniMap<Stdcom>& image, const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    char head[9] = {};
    in.read(head, sizeof head);
    // A file shorter than nine bytes gives a shorter text here, which cannot match the header and
    // so goes to the legacy reader.
    std::string start(head, static_cast<size_t>(in.gcount()));
    std::transform(start.begin(), start.end(), start.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (start == "VELMORA V")
        return ReadVelmoraCal(image, fileName);
    // Reading a short file sets the fail bit, and seeking does nothing while it is set; without
    // the clear the legacy reader would not start at byte 0.
    in.clear();
    in.seekg(0);
    return ReadLegacyCal(image, in);
}

} // namespace

void LoadCalibrationImage(EcuSimulator& ecu, const Ini<Stdcom>& definition,
                          const IniMap<Stdcom>& image)
{
    for (int i = 0; i < definition.RegionCount(); ++i) {
        const ::Region<Stdcom>* region = definition.GetRegion(i);
        auto data = image.RegionData(i);
        // A region without data gets neither bytes nor a checksum entry.
        if (!region || data.empty())
            continue;
        const auto start = static_cast<uint16_t>(region->Start().Address());
        ecu.PokeBytes(start, std::vector<uint8_t>(data.begin(), data.end()));
        ecu.AddRegion({start, static_cast<uint16_t>(data.size()),
                       static_cast<uint16_t>(region->ChecksumAddress().Address())});
    }
    if (definition.LogSlotCount() > 0) {
        ecu.SetLogTable(static_cast<uint16_t>(definition.LogAddress().Address()),
                        definition.LogSlotCount());
    }
    ecu.SetIdentity(IdentityOf(definition));
}

std::vector<uint8_t> IdentityOf(const Ini<Stdcom>& definition)
{
    // The type fills bytes 0 to 7 and the version bytes 8 to 12, longer texts being cut. A type
    // "AB" gives 0x41 0x42 and six zeros, and the version still starts at byte 8.
    std::vector<uint8_t> bytes(kIdentitySize, 0);
    const char* type = definition.EcuType();
    const char* version = definition.EcuVersion();
    for (size_t i = 0; i < 8 && type[i]; ++i)
        bytes[i] = static_cast<uint8_t>(type[i]);
    for (size_t i = 0; i < 5 && version[i]; ++i)
        bytes[8 + i] = static_cast<uint8_t>(version[i]);
    return bytes;
}

bool LoadCalibrationFiles(EcuSimulator& ecu, const std::string& definitionFile,
                          const std::string& calibrationFile, std::string& error,
                          std::array<uint16_t, 6>* passwordAddresses,
                          std::shared_ptr<Ini<Stdcom>>* definitionOut)
{
    std::shared_ptr<Ini<Stdcom>> definition = ReadDefinition(definitionFile);
    if (!definition) {
        error = "cannot read the ECU definition " + definitionFile;
        return false;
    }
    // The image is given a plain pointer to the definition, which is declared before it and so
    // outlives it.
    IniMap<Stdcom> image(definition.get());
    if (!ReadCalibration(image, calibrationFile)) {
        error = "cannot read the calibration " + calibrationFile;
        return false;
    }
    LoadCalibrationImage(ecu, *definition, image);
    if (passwordAddresses)
        for (int i = 0; i < 6; ++i)
            (*passwordAddresses)[size_t(i)] =
                static_cast<uint16_t>(definition->PasswordAddress(i).Address());
    if (definitionOut)
        *definitionOut = definition;
    return true;
}

} // namespace qyr::ecusim
