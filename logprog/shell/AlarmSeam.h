#pragma once

// The alarm windows as the main window's commands reach them: the alarm editor and the alarm
// report live with the graph windows (logprog/graphs), which the program installs here, as it
// installs its graph window behind GraphWindowSeam. Without them the Alarms menu does nothing.
#include "GraphWindowSeam.h"

#include "logprog/model/LogSettings.h"

#include <functional>
#include <string>

class QWidget;

namespace qyr::logshell {

class Vorn99Frame;

struct AlarmWindows
{
    // Prepares the alarm editor with a new file (file empty) or that file; when prepared,
    // calls prepared() and shows the editor modally. False, with the reason, when it could not
    // be prepared (the editor is not shown).
    std::function<bool(QWidget& parent, logmodel::LogSettings& settings, const std::string& file,
                       const std::function<void()>& prepared, std::string& error)>
        runEditor;
    // The graph's alarm report on the alarm file: shown when an alarm held, else closed. False,
    // with the reason, when the alarm file was refused.
    std::function<bool(GraphWindowLink& graph, const std::string& alarmFile, std::string& error)>
        showAlarms;
    // Evaluates the graph's open report again (nothing when it has none); false, with the
    // reason, when the alarm file was refused.
    std::function<bool(GraphWindowLink& graph, const std::string& alarmFile, std::string& error)>
        refreshReport;
};

// Returns the windows replaced.
AlarmWindows SetAlarmWindows(AlarmWindows windows);
const AlarmWindows& InstalledAlarmWindows();

// Alarms > Show for Current on that graph with the current alarm file; a refused file is said.
void ShowAlarmsFor(Vorn99Frame& frame, GraphWindowLink& graph);
// Every open alarm report evaluated again (after the alarm editor); a refused file is said once.
void RefreshAlarmReports(Vorn99Frame& frame);

} // namespace qyr::logshell
