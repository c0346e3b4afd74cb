#pragma once

// What the model itself needs of the running program: the colour settings and the link and
// main windows as the model sees them. The program makes one at start-up and installs it for as
// long as it runs; a test installs a fresh one of its own (services/tests/TestServices.h). The
// hosts and readers of the windows above the model are not here: the shell hands them to the
// windows it makes (services/ProgramHosts.h).
//
// The dialog seam's handler slot is not here either: it must exist once per process for the
// shared libraries too, so it stays in the shared platform library.
#include "calprog/model/CellStateColour.h"

#include <array>
#include <cstdint>
#include <string>

namespace qyr::model {

class LinkWindow;
class MainWindowLink;

// Each pointer is null while its window does not exist; the window enters it and owns it.
struct ProgramServices
{
    // The paper and cell-state colours the main window loads from its settings.
    CellColours cellColours;

    // The open link window and the main window as the model sees them; reached through
    // CommsForm() and MainFormLink() (Views.h), which check the thread.
    LinkWindow* linkWindow = nullptr;
    MainWindowLink* mainWindow = nullptr;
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
