#pragma once

// The alarm windows as the main window's commands reach them: the program installs the graph
// windows' alarm editor and report here, as it installs its graph window behind
// GraphWindowSeam. Without them the Alarms menu does nothing.
#include "logprog/shell/GraphWindowSeam.h"

#include "logprog/graphs/AlarmWindows.h"

#include <string>

namespace qyr::logshell {

class Vorn99Frame;

using graphs::AlarmWindows;

// Returns the windows replaced.
AlarmWindows SetAlarmWindows(AlarmWindows windows);
const AlarmWindows& InstalledAlarmWindows();

// Alarms > Show for Current on that graph with the current alarm file; a refused file is said.
void ShowAlarmsFor(Vorn99Frame& frame, GraphWindowLink& graph);
// Every open alarm report evaluated again (after the alarm editor); a refused file is said once.
void RefreshAlarmReports(Vorn99Frame& frame);

} // namespace qyr::logshell
