/*
 * Keeps one program-wide AlarmWindows set and routes the alarm commands through its callbacks,
 * doing nothing while a callback is unset and showing an error box when one fails with a text.
 */
#include "logprog/shell/AlarmSeam.h"

#include "logprog/shell/Vorn99Commands.h"

#include "logprog/model/LogMessages.h"

namespace qyr::logshell {

namespace {

AlarmWindows& Installed()
{
    static AlarmWindows windows;
    return windows;
}

} // namespace

AlarmWindows SetAlarmWindows(AlarmWindows windows)
{
    // Taken out before the assignment below overwrites it, so the caller can put it back later.
    AlarmWindows previous = std::move(Installed());
    Installed() = std::move(windows);
    return previous;
}

const AlarmWindows& InstalledAlarmWindows()
{
    return Installed();
}

void ShowAlarmsFor(Vorn99Frame& frame, GraphWindowLink& graph)
{
    const auto& show = Installed().showAlarms;
    if (!show)
        return;
    std::string error;
    if (!show(graph, frame.Settings().alarmFile, error) && !error.empty())
        logmodel::ErrorBox(error);
}

void RefreshAlarmReports(Vorn99Frame& frame)
{
    const auto& refresh = Installed().refreshReport;
    if (!refresh)
        return;
    // Holds the last text shown: every graph gets the same alarm file, so three failures in a row
    // with one text give a single box.
    std::string said;
    for (GraphWindowLink* graph : GraphWindows(frame.WorkArea())) {
        std::string error;
        if (!refresh(*graph, frame.Settings().alarmFile, error) && !error.empty() &&
            error != said) {
            logmodel::ErrorBox(error);
            said = error;
        }
    }
}

} // namespace qyr::logshell
