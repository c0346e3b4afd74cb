/*
 * Turns the options of one output into the texts and choices of the output configuration window.
 * An output label such as "LS1 " is joined to a suffix to name an option, CurrentOption finds its
 * index, and the helpers at the top turn that index into a value or units text. The functions keep
 * no state and read the calibration anew on each call, so a cell shows the value as it stands at
 * that moment.
 */
#include "calprog/setup/OutputCells.h"

#include "calprog/setup/SetupOptions.h"

#include "calprog/model/AnsiToOem.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/OptionList.h"

#include <cmath>
#include <cstdint>

namespace qyr::setup {

namespace {

const qyr::model::Option<qyr::model::Stdcom>* OptionItem(const model::CalibrationRef& calibration,
                                                         int index)
{
    const auto* definition = calibration.Definition();
    // Only the definition is checked here; the index goes on as it is. The cell functions pass on
    // what CurrentOption found, so a negative index for a missing option counts on GetOption
    // answering null.
    return definition ? definition->GetOption(index) : nullptr;
}

std::string ValueText(const model::CalibrationRef& calibration, int option)
{
    const auto* item = OptionItem(calibration, option);
    return item ? item->ValueText(CurrentOptionRaw(calibration, option)) : "0";
}

std::string Units(const model::CalibrationRef& calibration, int option)
{
    const auto* item = OptionItem(calibration, option);
    return item ? qyr::model::OemToAnsi(item->GetUnits()) : std::string();
}

} // namespace

std::vector<ActivationRow> ActivationRows(bool roadSpeed)
{
    std::vector<ActivationRow> rows{
        {"Coolant", "Cool"}, {"Load", "Load"}, {"RPM", "Speed"}, {"TPS", "TP"}};
    if (roadSpeed)
        rows.push_back({"Road Spd", "VS"});
    return rows;
}

int ActivationOption(const model::CalibrationRef& calibration, const std::string& label,
                     const std::vector<ActivationRow>& rows, int row)
{
    // Grid rows count from 1 because row 0 is the header, so row 1 with label "LS1 " gives "LS1
    // Cool". An empty label is refused, as it would look up the bare suffix.
    if (row < 1 || row > int(rows.size()) || label.empty())
        return -1;
    return CurrentOption(calibration, label + rows[std::size_t(row - 1)].suffix);
}

std::string ActivationCellText(const model::CalibrationRef& calibration, const std::string& label,
                               const std::vector<ActivationRow>& rows, int col, int row)
{
    if (row == 0) {
        static const char* const headers[] = {"Name", "Active when", "Value", "Units"};
        return col >= 0 && col < 4 ? headers[col] : "";
    }
    if (row < 1 || row > int(rows.size()))
        return {};
    const ActivationRow& r = rows[std::size_t(row - 1)];
    switch (col) {
    case 0:
        return r.name;
    case 1:
        // The direction of the comparison is an option of its own, named with " Hi" after the
        // condition's name, as in "LS1 Cool Hi".
        return CurrentOptionOn(calibration, CurrentOption(calibration, label + r.suffix + " Hi"))
                   ? "At Least"
                   : "Less Than";
    case 2:
        return ValueText(calibration, CurrentOption(calibration, label + r.suffix));
    case 3:
        return Units(calibration, CurrentOption(calibration, label + r.suffix));
    default:
        return {};
    }
}

std::string FunctionCellText(const model::CalibrationRef& calibration, const OutputModel::Row& row,
                             int col)
{
    switch (col) {
    case 0:
        return row.name;
    case 1:
        return ValueText(calibration, row.option);
    case 2:
        return Units(calibration, row.option);
    default:
        return "-";
    }
}

OutputEnabling EnablingFor(bool altActive, bool funcActive, bool altSwtActive)
{
    if (!altActive)
        return {};
    // The first box rules the rest: once it is on, the other two boxes can be used, and each of
    // them in turn frees its own control, the function list or the switch input.
    return {true, true, funcActive, true, altSwtActive};
}

std::vector<SwitchEntry> SwitchInputs(const model::CalibrationRef& calibration)
{
    std::vector<SwitchEntry> entries;
    const auto* item = OptionItem(calibration, CurrentOption(calibration, "LS1 Switch"));
    const qyr::model::OptionList* list = item ? item->GetOptionList() : nullptr;
    if (!list)
        return entries;
    for (int i = 0; i < list->Count(); ++i)
        entries.push_back({list->TextAt(i), list->ValueAt(i)});
    return entries;
}

int SwitchInputPosition(const model::CalibrationRef& calibration,
                        const std::vector<SwitchEntry>& entries, const std::string& label)
{
    const int option = CurrentOption(calibration, label + "Switch");
    // The list's values and the option's are compared as the ECU's signed bytes.
    const auto value = int8_t(
        uint8_t(option >= 0 ? int(std::trunc(CurrentOptionNumber(calibration, option))) : 0));
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (int8_t(uint8_t(entries[i].value)) == value)
            return int(i);
    return -1;
}

int EntryIndexOfPosition(const std::vector<OutputModel::NamedEntry>& entries, int position)
{
    // The index in entries and the position differ once the list holds only named outputs: with
    // positions 2 and 5 in entries, position 5 is found at index 1.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].position == position)
            return int(i);
    return -1;
}

} // namespace qyr::setup
