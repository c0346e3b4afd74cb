// Writes the seeds of the calibration_loader fuzz target into the folder named by its argument:
// the demo calibration in both forms and copies of it cut or changed where the loader decides.
//   calprog_calfiles_seeds fuzz/corpus/calibration_loader
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/VelmoraDefinition.h"
#include "tools/samples/DemoFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qyr::model;

using namespace qyr::samples;

namespace {

void Write(const std::string& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> Read(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Identity(const std::string& identity)
{
    return std::vector<uint8_t>(identity.begin(), identity.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: calprog_calfiles_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    const std::string definitionFile = (folder / "definition.tmp").string();
    if (!WriteDemoDefinition(definitionFile))
        return 1;
    Ini<Stdcom> definition(nullptr, nullptr, 0, 0, 0, 0);
    const bool read = ReadDefinitionFile(definition, definitionFile);
    std::filesystem::remove(definitionFile);
    if (!read)
        return 1;
    IniMap<Stdcom> image(&definition);
    FillDemoCalibration(image);

    // Structured: as written, with the signature in small letters, a region cut by a byte,
    // a header without its version.
    const std::string demo = (folder / "demo.cal").string();
    if (!WriteVelmoraTree(CalibrationTree(image), demo))
        return 1;
    auto lower = Read(demo);
    std::transform(lower.begin(), lower.begin() + 9, lower.begin(),
                   [](uint8_t c) { return uint8_t(std::tolower(c)); });
    Write((folder / "lower.cal").string(), lower);
    VlmNode cut = CalibrationTree(image);
    FindNode(cut, "data:0")->data->pop_back();
    WriteVelmoraTree(cut, (folder / "short_region.cal").string());
    VlmNode noVersion = CalibrationTree(image);
    FindNode(noVersion, "header")->DropValue(1003);
    WriteVelmoraTree(noVersion, (folder / "no_version.cal").string());

    // Legacy: whole, cut among the logs, the header alone, another ECU type, five bytes.
    const auto legacy = LegacyCalibrationBytes(image, Identity("QYR15M4SV2.10"));
    Write((folder / "legacy.zdf").string(), legacy);
    std::size_t body = 256 + 144 * std::size_t(definition.UserCount());
    for (int i = 0; i < image.RegionBlockCount(); ++i)
        body += 2 * image.RegionData(i).size();
    Write((folder / "legacy_cut.zdf").string(),
          std::vector<uint8_t>(legacy.begin(), legacy.begin() + std::ptrdiff_t(body + 100)));
    Write((folder / "legacy_header.zdf").string(),
          std::vector<uint8_t>(legacy.begin(), legacy.begin() + 256));
    Write((folder / "other_type.zdf").string(),
          LegacyCalibrationBytes(image, Identity("OTHER   V1.00")));
    Write((folder / "tiny.cal").string(), {'V', 'E', 'L', 'M', 'O'});
    return 0;
}
