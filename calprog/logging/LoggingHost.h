#pragma once

#include "calprog/model/ProgramServices.h"

// What the logging windows ask of the main window. The main window's side enters itself in
// model::Services().loggingHost while it exists; without it (tests, tools) the calls do nothing.
#include <string>

namespace qyr::logging {

class LoggingHost
{
public:
    virtual ~LoggingHost() = default;
    // TMainForm::SetAutoMapping: one auto-mapping window more (true) or less (false), which
    // the status bar shows.
    virtual void SetAutoMapping(bool mapping) = 0;
    // A PC log started (true) or stopped: the Logging menu's commands switch and the status
    // bar shows "PC LOGGING" (TMainForm::SetPcLogging).
    virtual void SetPcLogging(bool /*logging*/) {}
    // Hands a saved log to the log-analysis program.
    virtual void OpenInLogProgram(const std::string& /*fileName*/) {}
    // The calibrations folder (General::GetFolder), where the logging setup files start.
    virtual std::string CalibrationsFolder() { return {}; }
};

// Through the host; nothing without one.
void SetAutoMapping(bool mapping);
void SetPcLogging(bool logging);
void OpenInLogProgram(const std::string& fileName);
// Empty without a host.
std::string CalibrationsFolder();

} // namespace qyr::logging
