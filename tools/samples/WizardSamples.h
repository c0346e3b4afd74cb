#pragma once

// The configuration wizard file "WizInfo.wcf" and the vehicle configuration file
// "QyrConfig.qyr" described as plain values and written through the structured-file library,
// for tests, fuzz seeds and the demo.
#include "tools/samples/VelmoraTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::samples {

struct WizardOptionDescription
{
    std::string name;
    std::optional<uint16_t> raw;
};

struct WizardTableDescription
{
    std::string name;
    std::vector<std::optional<uint16_t>> cells;
};

struct WizardMapCellDescription
{
    // Counted from 1, as stored; absent values are left out of the cell item.
    std::optional<int32_t> row;
    std::optional<int32_t> column;
    std::optional<uint16_t> raw;
};

struct WizardMapDescription
{
    std::string name;
    std::vector<WizardMapCellDescription> cells;
};

struct WizardConfigurationDescription
{
    std::string name;
    std::vector<WizardOptionDescription> options;
    std::vector<WizardTableDescription> tables;
    std::vector<WizardMapDescription> maps;
    std::optional<std::string> notes;
};

struct WizardDescription
{
    std::string name;
    std::vector<WizardConfigurationDescription> configurations;
};

struct WizardEcuDescription
{
    std::string type;
    std::vector<WizardDescription> wizards;
};

struct WizardFileDescription
{
    std::vector<WizardEcuDescription> ecuTypes;
};

VlmNode WizardFileTree(const WizardFileDescription& description);
bool WriteWizardFile(const std::string& path, const WizardFileDescription& description);

// The demo ECU's wizards: "Launch Control" (its first configuration is what the demo
// calibration holds; "Launch on" sets options, a table and map cells), "Injectors" and
// "Primary Injector Battery Offset" (the battery offset table of each injector; the calibration
// holds the first).
WizardFileDescription DemoWizardFile();

struct VehicleLevelDescription
{
    std::string name;
    std::optional<std::string> firmware;    // 1151
    std::optional<std::string> definition;  // 1152
    std::optional<std::string> calibration; // 1153
    std::vector<VehicleLevelDescription> children;
};

struct VehicleConfigDescription
{
    // Item 100 #0; no item when all three are absent.
    std::optional<std::string> firmware;
    std::optional<std::string> definition;
    std::optional<std::string> calibration;
    std::vector<VehicleLevelDescription> manufacturers;
};

VlmNode VehicleConfigTree(const VehicleConfigDescription& description);
bool WriteVehicleConfigFile(const std::string& path, const VehicleConfigDescription& description);

inline constexpr char DemoFirmwareName[] = "M4Sport.fin";

// The demo's vehicles: two manufacturers; "Demo Motors" has the demo ECU's files down its
// only path.
VehicleConfigDescription DemoVehicleConfig();

// Writes "WizInfo.wcf" and "ConfigWiz/QyrConfig.qyr" with the demo definition, calibration and
// firmware file into folder. False at the first failure.
bool WriteDemoWizardFiles(const std::string& folder, const std::string& definitionFile,
                          const std::string& calibrationFile);

} // namespace qyr::samples
