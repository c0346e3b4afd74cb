#pragma once

// What the logging windows ask of the main window, and everything else of the program around
// them that they use, handed in by whoever makes them. Without a host (tests, tools) the calls
// do nothing.
#include <string>

namespace qyr::editors {
class EditorHost;
class ZelkClipbrd;
} // namespace qyr::editors
namespace qyr::link {
class DataServer;
class MainWindowServices;
} // namespace qyr::link
namespace qyr::model {
struct CellColours;
} // namespace qyr::model

namespace qyr::logging {

class LogLiveReaders;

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
    // The PC log ended by itself (the ECU stopped answering): the status bar stops showing
    // "PC LOGGING", while the commands stay as they are until Stop and save.
    virtual void PcLogEnded() {}
    // Hands a saved log to the log-analysis program.
    virtual void OpenInLogProgram(const std::string& /*fileName*/) {}
    // The calibrations folder (General::GetFolder), where the logging setup files start.
    virtual std::string CalibrationsFolder() { return {}; }
};

// Through the host; nothing without one.
void SetAutoMapping(LoggingHost* host, bool mapping);
void SetPcLogging(LoggingHost* host, bool logging);
void SetPcLogEnded(LoggingHost* host);
void OpenInLogProgram(LoggingHost* host, const std::string& fileName);
// Empty without a host.
std::string CalibrationsFolder(LoggingHost* host);

// What a logging window uses of the program, filled by its maker. A null pointer is a service
// that does not exist (tests, tools): the window does without it.
struct LoggingContext
{
    // The main window's side of the editors (colours, changes, timers) and of the logging
    // windows, and the link's (its command queue).
    editors::EditorHost* editorHost = nullptr;
    LoggingHost* loggingHost = nullptr;
    link::MainWindowServices* linkHost = nullptr;
    // The live values: a test's readers when given, else the data server.
    LogLiveReaders* readers = nullptr;
    link::DataServer* dataServer = nullptr;
    // The program's clipboard grid.
    editors::ZelkClipbrd* clipboard = nullptr;
    // The paper and cell-state colours as the user set them now; the defaults without.
    const model::CellColours* colours = nullptr;
};

} // namespace qyr::logging
