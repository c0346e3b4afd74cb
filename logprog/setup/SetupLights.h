#pragma once

// Lights and log conditions of a logger setup: light items (142) of the logger item, each with
// two conditions on recorded outputs; the "Log" page's rows Start, Stop and Log On are lights
// 6, 7 and 8. The texts both grids show (the print-out uses them too), the comparison toggle,
// the creation of missing lights, and the raw 16-bit limits the logger compares, computed from
// the engineering limits when a Zoki setup is saved. Plain C++ over the setup model.
#include "logprog/setup/SetupModel.h"

#include <array>
#include <cstdint>
#include <string>

namespace qyr::logsetup {

inline constexpr std::array<int, 8> LightColumnWidths = {28, 80, 23, 70, 40, 80, 23, 70};
// The log page's rows 1..3 are these lights less 5.
inline constexpr int FirstLogLight = 6;

// 16 lights for the Xune and Zoki L1 loggers, 8 for every other.
int LightCount(uint16_t loggerType);

// The header rows of the lights and log grids.
std::string LightHeader(int col);
std::string LogHeader(int col);
// Cell texts of the lights grid: light 0 is the header row.
std::string LightCellText(SetupModel& model, int light, int col);
// Cell texts of the log grid, whose row r shows light r + 5.
std::string LogCellText(SetupModel& model, int row, int col);

// Appends the missing lights (empty) and gives each of the first LightCount lights two more
// conditions while it holds fewer than two.
void EnsureLights(SetupModel& model);

// Double click on column 2 or 6 of light number light (1-based): the condition's comparison
// turns from "<" to ">" or back. True when it changed (Saved cleared).
bool ToggleComparison(SetupModel& model, int light, int col);

// The raw sample value the logger compares for an engineering value, through the sensor of the
// output under the cursor (whose cursor comes back): 0..65535, halves to even; 0 for a sensor
// that cannot convert or a result that is no number.
uint16_t EngineeringToRaw(SetupModel& model, double value);

// Writes every condition's raw limit (1089) from its limit through its output's sensor. A
// condition naming no existing output keeps its raw limit.
void ComputeLightLimits(SetupModel& model);

// Writes of the lights and log grids: a limit (columns 3 and 7), an output name (1 and 5), the
// combination (column 4). Each clears Saved.
void WriteLightLimit(SetupModel& model, int light, int col, double limit);
void WriteLightOutput(SetupModel& model, int light, int col, const std::string& output);
void WriteLightCombination(SetupModel& model, int light, int combination);

} // namespace qyr::logsetup
