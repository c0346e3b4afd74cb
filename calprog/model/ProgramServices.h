#pragma once

// The calibration program's program-wide services in one object: the texts every box and
// window shows, the open calibration's header, the colour settings, and the hosts and readers
// through which the windows below the shell reach the main window, the link and the data
// server. The program makes one at start-up and installs it for as long as it runs; a test
// installs a fresh one of its own (model/tests/TestServices.h). It lives in the model, the
// lowest module of the program, so that every module reaches it without including the shell;
// the services are named here by declaration only.
//
// The dialog seam's handler slot is not here: it must exist once per process for the shared
// libraries too, so it stays in the shared platform library.
#include "calprog/model/CellStateColour.h"

#include <array>
#include <cstdint>
#include <string>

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
class PcLogLink;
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

namespace qyr::model {

class LinkWindow;
class MainWindowLink;

// Each pointer is null while its service does not exist; whoever makes the service enters it
// (mostly through a ViewRegistration) and owns it.
struct ProgramServices
{
    // The paper and cell-state colours the main window loads from its settings.
    CellColours cellColours;

    // The main window's folders (General) and the program's file dialogs (KzDialogs): made by
    // the main window at the end of its start-up and freed when it closes.
    shell::General* general = nullptr;
    shell::KzDialogs* dialogs = nullptr;
    // Context help while the main window has it.
    shell::AutoHelp* autoHelp = nullptr;
    // The program's clipboard grid on the system clipboard, while its holder lives.
    editors::ZelkClipbrd* clipboard = nullptr;

    // The open link window and the main window as the model sees them; reached through
    // CommsForm() and MainFormLink() (Views.h), which check the thread.
    LinkWindow* linkWindow = nullptr;
    MainWindowLink* mainWindow = nullptr;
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
    // The PC logger's readers of the data server and its commands, while its window exists;
    // pcLogLink replaces the logger's link library in tests.
    link::PcLoggerReaders* pcLoggerReaders = nullptr;
    logging::PcLogCommands* pcLogCommands = nullptr;
    logging::PcLogLink* pcLogLink = nullptr;
};

// The services installed now: the program's from its start-up, a test's while it lives, and
// before either a default set.
ProgramServices& Services();

// Installs services for as long as it lives, then puts back the ones it replaced.
class ServicesScope
{
public:
    explicit ServicesScope(ProgramServices& services);
    ~ServicesScope();
    ServicesScope(const ServicesScope&) = delete;
    ServicesScope& operator=(const ServicesScope&) = delete;

private:
    ProgramServices* previous_;
};

} // namespace qyr::model
