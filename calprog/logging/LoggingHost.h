#pragma once

// What the logging windows ask of the main window. The main window's side enters itself in
// LoggingHostLink() while it exists; without it (tests, tools) the calls do nothing.
namespace qyr::logging {

class LoggingHost
{
public:
    virtual ~LoggingHost() = default;
    // TMainForm::SetAutoMapping: one auto-mapping window more (true) or less (false), which
    // the status bar shows.
    virtual void SetAutoMapping(bool mapping) = 0;
};

LoggingHost*& LoggingHostLink();

// Through the host; nothing without one.
void SetAutoMapping(bool mapping);

} // namespace qyr::logging
