#pragma once

// The hosts and readers the shell makes and hands to the windows it opens: the main window as
// the editors, the set-up, logging and link windows see it, the data server and its readers,
// the folders, file dialogs, help and clipboard. Only the shell, which makes the windows, reads
// them here; the windows below it are handed what they use and never include this header.
// The program's main window installs one for as long as it runs; a test installs its own
// (services/tests/TestServices.h).

namespace qyr::editors {
class EditorHost;
class LiveReaders;
class ZelkClipbrd;
} // namespace qyr::editors
namespace qyr::link {
class DashReaders;
class DataServer;
class KeyModeReaders;
class MainWindowServices;
class PcLoggerReaders;
} // namespace qyr::link
namespace qyr::logging {
class LogLiveReaders;
class LoggingHost;
class PcLogCommands;
} // namespace qyr::logging
namespace qyr::setup {
class ParamReaders;
} // namespace qyr::setup
namespace qyr::shell {
class AutoHelp;
class General;
class KzDialogs;
class LinkReadControl;
} // namespace qyr::shell

namespace qyr::services {

// Each pointer is null while its service does not exist; whoever makes the service enters it
// and owns it.
struct ProgramHosts
{
    // The main window's folders (General) and the program's file dialogs (KzDialogs): made by
    // the main window at the end of its start-up and freed when it closes.
    shell::General* general = nullptr;
    shell::KzDialogs* dialogs = nullptr;
    // Context help while the main window has it.
    shell::AutoHelp* autoHelp = nullptr;
    // The program's clipboard grid on the system clipboard, while its holder lives.
    editors::ZelkClipbrd* clipboard = nullptr;

    // What the editors, the logging windows and the connection windows ask of the main window.
    editors::EditorHost* editorHost = nullptr;
    logging::LoggingHost* loggingHost = nullptr;
    link::MainWindowServices* linkHost = nullptr;
    // The link status window, while it exists, and whether the link library's live reads are
    // halted while the user drags or sizes a window.
    shell::LinkReadControl* linkStatus = nullptr;
    bool linkReadsHalted = false;

    // The data server and the live readers through which windows see it; a test enters its
    // own readers instead.
    link::DataServer* dataServer = nullptr;
    editors::LiveReaders* mapReaders = nullptr;
    logging::LogLiveReaders* logReaders = nullptr;
    link::DashReaders* dashReaders = nullptr;
    link::KeyModeReaders* keyModeReaders = nullptr;
    setup::ParamReaders* paramReaders = nullptr;
    // The PC logger's readers of the data server and its commands, while its window exists.
    link::PcLoggerReaders* pcLoggerReaders = nullptr;
    logging::PcLogCommands* pcLogCommands = nullptr;
};

namespace detail {
// The installed hosts. One per program: every library of the calibration program is linked
// statically into it.
inline ProgramHosts* installedHosts = nullptr;
} // namespace detail

// The hosts installed now: the program's, a test's while it lives, and before either an empty
// set (tools and benchmarks that run without a main window).
inline ProgramHosts& Hosts()
{
    static ProgramHosts none;
    return detail::installedHosts ? *detail::installedHosts : none;
}

// Installs hosts for as long as it lives, then puts back the ones it replaced.
class HostsScope
{
public:
    explicit HostsScope(ProgramHosts& hosts) : previous_(detail::installedHosts)
    {
        detail::installedHosts = &hosts;
    }
    ~HostsScope() { detail::installedHosts = previous_; }
    HostsScope(const HostsScope&) = delete;
    HostsScope& operator=(const HostsScope&) = delete;

private:
    ProgramHosts* previous_;
};

} // namespace qyr::services
