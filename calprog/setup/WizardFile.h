#pragma once

// The configuration wizards of "WizInfo.wcf": per ECU type, named wizards, each a list of
// named configurations of option values, table cells and map cells with optional notes. The
// file is read into plain values; matching a configuration against a calibration and planning
// its writes need no window.
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::model {
class DLLInterface;
}

namespace qyr::setup {

inline constexpr char WizardFileName[] = "WizInfo.wcf";

struct WizardOptionSetting
{
    std::string name;
    std::optional<uint16_t> raw; // 1089
};

struct WizardTableSetting
{
    std::string name;
    // Cell j is the j-th cell item; an item without 1089 sets nothing.
    std::vector<std::optional<uint16_t>> cells;
};

struct WizardMapCell
{
    // Counted from 1 as stored (row y + 1, column x + 1); the low 16 bits of the stored value.
    std::optional<uint16_t> row;
    std::optional<uint16_t> column;
    std::optional<uint16_t> raw;
};

struct WizardMapSetting
{
    std::string name;
    std::vector<WizardMapCell> cells;
};

struct WizardConfiguration
{
    std::string name;
    std::vector<WizardOptionSetting> options;
    std::vector<WizardTableSetting> tables;
    std::vector<WizardMapSetting> maps;
    std::optional<std::string> notes;
};

// What opening one wizard came to. The numbered outcomes each have a box text (the last one
// an empty box); EcuTypeAbsent shows an empty list without a word.
enum class WizardOutcome
{
    Ready = 0,
    MissingFile = 1,
    Invalid = 2,
    NoEcuTypes = 3,
    NoWizards = 4,
    WizardNotFound = 5,
    NoConfigurations = 6,
    EcuTypeAbsent = 7,
};
const char* WizardOutcomeText(WizardOutcome outcome);

// Removes every "&" (a menu caption's accelerator marks).
std::string WizardName(std::string caption);

// The wizard file opened as a session of its own, closed with the object.
class WizardFile
{
public:
    explicit WizardFile(model::DLLInterface& dll);
    ~WizardFile();
    WizardFile(const WizardFile&) = delete;
    WizardFile& operator=(const WizardFile&) = delete;

    // MissingFile, Invalid or Ready. The library's own boxes are kept quiet: the caller tells
    // the user once.
    WizardOutcome Open(const std::string& path);
    bool IsOpen() const { return open_; }

    // The configurations of the wizard (the last one of that name) under the first ECU-type
    // item of the type; Ready, or the outcome that stopped the reading.
    WizardOutcome ReadWizard(const std::string& ecuType, const std::string& wizard,
                             std::vector<WizardConfiguration>& configurations);
    // The wizard names under the first ECU-type item of the type, in file order. False when
    // the file holds no ECU type or the type's item holds no wizard; true with no names when
    // the type is absent.
    bool WizardNames(const std::string& ecuType, std::vector<std::string>& names);

private:
    // Position of the first ECU-type item of the type among the root's; -1 when absent,
    // -2 when the file has none.
    int FindEcuType(const std::string& ecuType);
    std::string Name();
    WizardConfiguration ReadConfiguration();
    std::optional<uint16_t> U16(uint16_t id);
    std::optional<uint16_t> Low16(uint16_t id);

    model::DLLInterface& dll_;
    int32_t session_ = -1;
    bool open_ = false;
};

// GetWizardNames: the wizards of the ECU type in the file, opened for the call only. False
// when the file is missing or unreadable, holds no ECU type, or the type's item no wizard. A
// file that is there but cannot be read or opened puts its name and the reason in unreadable.
bool GetWizardNames(const std::string& path, const std::string& ecuType,
                    std::vector<std::string>& names, std::string* unreadable = nullptr);
// The wizards for the View menu, which asks again at every build: a file that cannot be read
// is said once (a warning naming it and the reason), kept in reported until the reason changes.
std::vector<std::string> MenuWizardNames(const std::string& path, const std::string& ecuType,
                                         std::string& reported);

// Whether the calibration holds the configuration: options, then tables, then maps, stopping
// at the first difference. Settings of items the definition lacks, cells outside the item and
// cell entries without a value (map cells: without row, column or value; row 0) are skipped.
// Values compare at the item's width: 8 bits for a byte, 16 for a word, a bit field under its
// mask on both sides.
bool ConfigurationMatches(const WizardConfiguration& configuration,
                          const model::Ini<model::Stdcom>& definition,
                          const model::IniMap<model::Stdcom>& image);

// The writes that apply a configuration, in order: options, table cells, map cells.
struct WizardWrites
{
    struct Option
    {
        int index;
        int raw;
    };
    struct Cell
    {
        int item;
        int cell; // a table's cell, or a map's column
        int row;  // a map's row
        int raw;
    };
    std::vector<Option> options;
    std::vector<Cell> tableCells;
    std::vector<Cell> mapCells;
};
WizardWrites PlanWizardWrites(const WizardConfiguration& configuration,
                              const model::Ini<model::Stdcom>& definition);

} // namespace qyr::setup
