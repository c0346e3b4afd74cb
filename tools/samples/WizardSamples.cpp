/*
 * Turns plain descriptions of wizard settings and of vehicles into node trees, and holds the
 * demo's own descriptions. Each kind of file has a tree function, a writer that hands the tree to
 * WriteVelmoraTree, and a function that returns the demo data. An absent optional leaves out its
 * value or item, so fixtures can describe incomplete files. WriteDemoWizardFiles puts the results
 * into one folder together with the files that the vehicle description names.
 */
#include "tools/samples/WizardSamples.h"

#include "tools/samples/DemoFiles.h"
#include "tools/samples/FirmwareSample.h"

#include <filesystem>
#include <system_error>

namespace qyr::samples {

namespace {

constexpr uint16_t EcuTypeItem = 176;
constexpr uint16_t WizardItem = 177;
constexpr uint16_t ConfigurationItem = 178;
constexpr uint16_t OptionItem = 179;
constexpr uint16_t TableItem = 128;
constexpr uint16_t MapItem = 129;
// Shares the number 110 with LevelItem; the two occur in different files, cells below tables and
// maps, levels in the vehicle file.
constexpr uint16_t CellItem = 110;
constexpr uint16_t NotesItem = 138;
constexpr uint16_t DefaultsItem = 100;
constexpr uint16_t LevelItem = 110;

VlmNode Configuration(const WizardConfigurationDescription& description)
{
    VlmNode node = Node(ConfigurationItem);
    node.Set(Text(1002, description.name));
    for (const auto& option : description.options) {
        // Add returns the stored child and Set returns the same node, so setting refers to the
        // node inside the tree. It is finished before the next Add to node, which could move it.
        VlmNode& setting = node.Add(Node(OptionItem)).Set(Text(1002, option.name));
        if (option.raw)
            setting.Set(U16(1089, *option.raw));
    }
    for (const auto& table : description.tables) {
        VlmNode& setting = node.Add(Node(TableItem)).Set(Text(1002, table.name));
        for (const auto& cell : table.cells) {
            // An absent cell still gets its item, without a value, so that later cells keep their
            // positions: {8, absent, 24} gives three items, with 1089 in the first and third.
            VlmNode& item = setting.Add(Node(CellItem));
            if (cell)
                item.Set(U16(1089, *cell));
        }
    }
    for (const auto& map : description.maps) {
        VlmNode& setting = node.Add(Node(MapItem)).Set(Text(1002, map.name));
        for (const auto& cell : map.cells) {
            // Unlike a table cell, a map cell carries its own row and column, so a map can list
            // just the cells it sets.
            VlmNode& item = setting.Add(Node(CellItem));
            if (cell.row)
                item.Set(I32(1167, *cell.row));
            if (cell.column)
                item.Set(I32(1168, *cell.column));
            if (cell.raw)
                item.Set(U16(1089, *cell.raw));
        }
    }
    // Notes that are set but empty still produce an item with an empty text; only absent notes
    // leave it out.
    if (description.notes)
        node.Add(Node(NotesItem)).Set(Text(1135, *description.notes));
    return node;
}

// Sets just the names that are given. Vehicle levels and the defaults item share it, so both use
// the same three identifiers.
void Names(VlmNode& node, const std::optional<std::string>& firmware,
           const std::optional<std::string>& definition,
           const std::optional<std::string>& calibration)
{
    if (firmware)
        node.Set(Text(1151, *firmware));
    if (definition)
        node.Set(Text(1152, *definition));
    if (calibration)
        node.Set(Text(1153, *calibration));
}

// Calls itself for the children, so levels may nest to any depth, all with the same item type. A
// name given on a parent is not copied down: a child without one is written without it.
VlmNode Level(const VehicleLevelDescription& description)
{
    VlmNode node = Node(LevelItem);
    node.Set(Text(1002, description.name));
    Names(node, description.firmware, description.definition, description.calibration);
    for (const auto& child : description.children)
        node.Add(Level(child));
    return node;
}

} // namespace

VlmNode WizardFileTree(const WizardFileDescription& description)
{
    VlmNode root = Node(0);
    for (const auto& ecu : description.ecuTypes) {
        // This reference into root's children stays valid because root gets its next child only
        // after this ECU type is complete.
        VlmNode& type = root.Add(Node(EcuTypeItem)).Set(Text(1002, ecu.type));
        for (const auto& wizard : ecu.wizards) {
            VlmNode& item = type.Add(Node(WizardItem)).Set(Text(1002, wizard.name));
            for (const auto& configuration : wizard.configurations)
                item.Add(Configuration(configuration));
        }
    }
    return root;
}

bool WriteWizardFile(const std::string& path, const WizardFileDescription& description)
{
    return WriteVelmoraTree(WizardFileTree(description), path);
}

WizardFileDescription DemoWizardFile()
{
    // The members are name, options, tables, maps and notes, in that order. A raw value of 0 is a
    // value like any other and is written; it does not mean absent.
    WizardConfigurationDescription off{"Launch off",
                                       {{"Launch Control", 0}, {"Launch RPM", 4000}},
                                       {},
                                       {},
                                       "Launch control off; the launch speed kept at 4000 rpm."};
    // Sets a single option and says nothing about "Launch RPM"; without notes it gets no notes
    // item.
    WizardConfigurationDescription street{"Street", {{"Launch Control", 0}}, {}, {}, std::nullopt};
    // Table cells are given by position, map cells as row, column and raw value: {1, 2, 155} puts
    // 155 into row 1, column 2. The four map cells cover rows 1 and 2 of columns 1 and 2.
    WizardConfigurationDescription on{
        "Launch on",
        {{"Launch Control", 255}, {"Launch RPM", 3500}},
        {{"Accel Enrichment", {0, 8, 16, 24, 32, 40, 48, 56}}},
        {{"Boost Target", {{1, 1, 150}, {1, 2, 155}, {2, 1, 160}, {2, 2, 165}}}},
        "Launch control on at 3500 rpm, with more acceleration enrichment and boost at "
        "launch."};
    WizardConfigurationDescription small{"440 cc",
                                         {{"Injector Size", 440}, {"Injector Dead Time", 30}},
                                         {},
                                         {},
                                         "The demo engine's injectors."};
    WizardConfigurationDescription large{"1000 cc",
                                         {{"Injector Size", 1000}, {"Injector Dead Time", 40}},
                                         {},
                                         {},
                                         "Large injectors for a turbocharged engine."};
    // The battery offset curve of each injector, which "Injector Changes" asks for.
    const auto offsets = [](bool large) {
        // The cells come from DemoBatteryOffsetRaw, so the curves are not repeated here; each raw
        // value becomes a cell that is present.
        WizardTableDescription table{"Battery Offset", {}};
        for (const uint16_t raw : DemoBatteryOffsetRaw(large))
            table.cells.emplace_back(raw);
        return table;
    };
    WizardConfigurationDescription smallOffset{
        "440 cc", {}, {offsets(false)}, {}, "The demo engine's injectors."};
    WizardConfigurationDescription largeOffset{
        "1000 cc", {}, {offsets(true)}, {}, "Large injectors for a turbocharged engine."};
    // One ECU type with three wizards. The configurations are copied in, in the order listed,
    // which is also their order in the file.
    return {{{DemoEcuType,
              {{"Launch Control", {off, street, on}},
               {"Injectors", {small, large}},
               {"Primary Injector Battery Offset", {smallOffset, largeOffset}}}}}};
}

VlmNode VehicleConfigTree(const VehicleConfigDescription& description)
{
    VlmNode root = Node(0);
    // Names may set nothing, but the item is added before it runs; without this test, a
    // description with no names would get an empty defaults item.
    if (description.firmware || description.definition || description.calibration)
        Names(root.Add(Node(DefaultsItem)), description.firmware, description.definition,
              description.calibration);
    for (const auto& manufacturer : description.manufacturers)
        root.Add(Level(manufacturer));
    return root;
}

bool WriteVehicleConfigFile(const std::string& path, const VehicleConfigDescription& description)
{
    return WriteVelmoraTree(VehicleConfigTree(description), path);
}

VehicleConfigDescription DemoVehicleConfig()
{
    VehicleConfigDescription config;
    config.firmware = DemoFirmwareName;
    config.definition = DemoDefinitionName;
    // The members are name, firmware, definition, calibration and children; {} for a name means
    // absent, not an empty text. Levels are built from the bottom up because each parent copies
    // its children, so a later change to manual would not reach early or late.
    VehicleLevelDescription manual{"Manual", {}, {}, DemoCalibrationName, {}};
    VehicleLevelDescription sequential{"Sequential", {}, {}, DemoCalibrationName, {}};
    VehicleLevelDescription early{"1998-2001", {}, {}, {}, {manual, sequential}};
    VehicleLevelDescription late{"2002-2005", {}, {}, {}, {manual}};
    VehicleLevelDescription sport{"Sport 4", {}, {}, {}, {early, late}};
    VehicleLevelDescription rally{"Rally 4", {}, {}, DemoCalibrationName, {}};
    // Firmware and definition are named once, in the defaults; calibrations are named at the
    // lowest levels only.
    config.manufacturers = {{"Demo Motors", {}, {}, {}, {sport}},
                            {"Rally Works", {}, {}, {}, {rally}}};
    return config;
}

bool WriteDemoWizardFiles(const std::string& folder, const std::string& definitionFile,
                          const std::string& calibrationFile)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path configFolder = fs::path(folder) / "ConfigWiz";
    // Also creates folder itself when it is missing, so this has to come before "WizInfo.wcf" is
    // written. Directories that exist already are no error.
    fs::create_directories(configFolder, error);
    if (error || !WriteWizardFile((fs::path(folder) / "WizInfo.wcf").string(), DemoWizardFile()) ||
        !WriteVehicleConfigFile((configFolder / "QyrConfig.qyr").string(), DemoVehicleConfig()))
        return false;
    // Overwriting lets the demo be written again into the same folder. With the error code, a
    // failed copy gives false instead of an exception.
    const auto copy = [&](const std::string& from, const char* name) {
        fs::copy_file(from, configFolder / name, fs::copy_options::overwrite_existing, error);
        return !error;
    };
    // Stops at the first failure; files written before it stay in the folder.
    return WriteDemoFirmware((configFolder / DemoFirmwareName).string()) &&
           copy(definitionFile, DemoDefinitionName) && copy(calibrationFile, DemoCalibrationName);
}

} // namespace qyr::samples
