#pragma once

// The alarm editor and the alarm report as the main window's alarm commands reach them.

#include "logprog/graphs/GraphWindowLink.h"

#include "logprog/model/LogSettings.h"

#include <functional>
#include <string>

class QWidget;

namespace qyr::graphs {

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

AlarmWindows MakeAlarmWindows();

} // namespace qyr::graphs
