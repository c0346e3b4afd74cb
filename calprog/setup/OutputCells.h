#pragma once

// What the output configuration window shows and decides, without widgets: the cells of the
// basic activation and function-settings grids, which controls the "Active" boxes enable, the
// switch-input entries and the reading of a typed setting.
#include "calprog/setup/OutputModel.h"

#include <optional>
#include <string>
#include <vector>

namespace qyr::setup {

// One condition row of the basic activation grid: "Coolant" ties to suffix "Cool".
struct ActivationRow
{
    const char* name;
    const char* suffix;
};
// Rows 1.. of the grid; "Road Spd" only when it applies.
std::vector<ActivationRow> ActivationRows(bool roadSpeed);

// The text of a basic activation cell for the output label; row 0 holds the headers. A missing
// option shows "0" as its value, empty units and "Less Than".
std::string ActivationCellText(const model::CalibrationRef& calibration, const std::string& label,
                               const std::vector<ActivationRow>& rows, int col, int row);
// The option of a condition row (label + suffix); -1 for the header or a missing option.
int ActivationOption(const model::CalibrationRef& calibration, const std::string& label,
                     const std::vector<ActivationRow>& rows, int row);

// The text of a function-settings cell: name, value ("0" when missing), units; "-" past them.
std::string FunctionCellText(const model::CalibrationRef& calibration, const OutputModel::Row& row,
                             int col);

// Which controls follow from the three "Active" boxes.
struct OutputEnabling
{
    bool grid = false;
    bool funcActive = false;
    bool functionList = false;
    bool altSwtActive = false;
    bool switchInput = false;
};
OutputEnabling EnablingFor(bool altActive, bool funcActive, bool altSwtActive);

// The entries of the switch input box: the option list of "LS1 Switch", which serves every
// output; empty when it is missing or has no list.
struct SwitchEntry
{
    std::string text;
    int value = 0;
};
std::vector<SwitchEntry> SwitchInputs(const model::CalibrationRef& calibration);
// The position of the entry holding the output's switch input (label + "Switch", its
// engineering value cut to a whole number and read as a signed byte, 0 when missing); -1 when
// no entry holds it.
int SwitchInputPosition(const model::CalibrationRef& calibration,
                        const std::vector<SwitchEntry>& entries, const std::string& label);

// The entry that stands for the output at that label position; -1 when none does.
int EntryIndexOfPosition(const std::vector<OutputModel::NamedEntry>& entries, int position);

} // namespace qyr::setup
