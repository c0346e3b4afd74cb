#pragma once

// The demo definition and calibration written once into a folder of their own, and a simulated
// ECU holding them for each test.

#include "platform/os/TempFile.h"
#include "tools/ecusim/CalibrationImage.h"
#include "tools/ecusim/EcuImage.h"
#include "tools/ecusim/EngineDefinition.h"
#include "tools/samples/DemoFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace qyr::ecusim::testing {

class DemoFiles
{
public:
    DemoFiles()
    {
        std::string pattern = os::TempFolder() + "/ecusimengineXXXXXX";
        if (mkdtemp(pattern.data()))
            folder = pattern;
        definition = folder + "/" + samples::DemoDefinitionName;
        calibration = folder + "/" + samples::DemoCalibrationName;
        ecuImage = folder + "/" + samples::DemoEcuImageName;
        written = !folder.empty() && samples::WriteDemoDefinition(definition) &&
                  samples::WriteDemoCalibration(definition, calibration) &&
                  samples::WriteDemoEcuImage(definition, calibration, ecuImage);
    }
    ~DemoFiles()
    {
        std::error_code error;
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
    }
    DemoFiles(const DemoFiles&) = delete;
    DemoFiles& operator=(const DemoFiles&) = delete;

    static const DemoFiles& Get()
    {
        static DemoFiles files;
        return files;
    }

    std::string folder, definition, calibration, ecuImage;
    bool written = false;
};

// An ECU holding the demo calibration from its image, as ecusim serves it, with the engine's
// layout from the image; the demo definition read back by the calibration program's reader, for
// the tests to look at the memory as the program does.
struct DemoEcu
{
    DemoEcu()
    {
        const DemoFiles& files = DemoFiles::Get();
        std::string error;
        EcuSimulator scratch;
        std::optional<EcuImage> read;
        loaded = files.written &&
                 LoadCalibrationFiles(scratch, files.definition, files.calibration, error, nullptr,
                                      &definition) &&
                 (read = ReadEcuImageFile(files.ecuImage, error));
        if (loaded) {
            image = std::move(*read);
            LoadEcuImage(ecu, image);
            std::vector<std::string> missing;
            layout = EngineLayoutOfImage(image, missing);
        }
    }

    const model::Param<model::Stdcom>& Param(const char* name) const
    {
        return *definition->GetParam(model::ParamIndexByName(*definition, name));
    }
    const model::Map<model::Stdcom>& Map(const char* name) const
    {
        return *definition->GetMap(model::MapIndexByName(*definition, name));
    }
    // A parameter's value as the memory holds it now, through the definition's scaling.
    double Value(const char* name) const
    {
        const auto& param = Param(name);
        const int address = param.Address().Address();
        int raw = ecu.Peek(uint16_t(address));
        if (param.IsWord())
            raw = raw * 256 + ecu.Peek(uint16_t(address + 1));
        return param.RawToValue(raw);
    }
    uint16_t CellAddress(const char* map, int x, int y) const
    {
        const auto& m = Map(map);
        return uint16_t(m.Address().Address() + x * m.YCount() + y);
    }

    EcuSimulator ecu;
    EcuImage image;
    std::shared_ptr<model::Ini<model::Stdcom>> definition;
    EngineLayout layout;
    bool loaded = false;
};

} // namespace qyr::ecusim::testing
