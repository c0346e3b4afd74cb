#pragma once

// The windows that the View menu's entries open, as the main window sees them: whether one is
// open, bringing it to the front, making a new one, closing one; and the two questions of the
// set-up windows that decide what the menu offers. The editor, link, logging and set-up
// windows fill these in as they come; the main window's own implementation finds the windows
// that are already in the model's window tables.
#include "calprog/editors/EditorContext.h"
#include "calprog/model/Ini.h"

#include <memory>
#include <string>
#include <vector>

class QMdiSubWindow;
class QWidget;

namespace qyr::logging {
struct LoggingContext;
}

namespace qyr::shell {

struct ProgramState;

enum class ViewWindow
{
    AllOptions,      // TOptionForm of every option; open: any option window
    RegionOptions,   // TOptionForm of the options of region index
    ScalarList,      // TScalarForm
    Parameters,      // TParamForm
    InjectorOrCoil,  // the injector (index 0) or coil (index 3) option window
    Table,           // TTableForm of table index
    TableGraph,      // TTableGraphForm
    MapTable,        // TMapForm of map index
    MapGraph,        // TMapGraphForm
    YSlice,          // TMapSliceForm of map index, turned to the Y direction
    XSlice,          // the same window, turned to the X direction
    Log,             // TLogForm of log map index
    Target,          // TTargetForm of log map index
    KeyEvents,       // TKeyEventForm
    Notes,           // TNotesForm
    InternalLogging, // TQyrIntLog, modal
    Telemetry,       // TTelemetryForm, modal
    Wizard,          // TWizardForm of the name, modal
    Dashboard,       // TDashForm of the name
};

const char* ViewWindowName(ViewWindow kind);

class ViewWindows
{
public:
    virtual ~ViewWindows() = default;

    // Whether a window of that kind is open for the index.
    virtual bool IsOpen(ViewWindow kind, int index) const = 0;
    // Sets the open window to its normal size and shows it in front; a slice window is first
    // turned to the kind's direction.
    virtual void Restore(ViewWindow kind, int index) = 0;
    // Makes a new window for the index (a wizard or dashboard: for the name) with the main
    // window as owner and the definition given. A modal window runs and is freed before this
    // returns; a dashboard that cannot be read closes at once.
    virtual void Open(ViewWindow kind, int index, const std::string& name,
                      qyr::model::Ini<qyr::model::Stdcom>* definition) = 0;
    // Closes the open window of that kind and index.
    virtual void Close(ViewWindow kind, int index) = 0;

    // Whether the current definition has serial or CAN telemetry parameters.
    virtual bool HasTelemetrySetup() const = 0;
    // The wizard names of the current ECU type; empty when there are none.
    virtual std::vector<std::string> WizardNames() const = 0;
};

// The program's own, opening its windows with what the program state holds: the table views, map
// views and option windows that are open are found in the model's window tables; windows not built
// yet are never open and open nothing.
std::unique_ptr<ViewWindows> MakeShellViewWindows(ProgramState& state);

// Shows an editor in the main window's work area and gives its frame, which goes when the
// editor closes itself; without a main window the editor shows as a window of its own (no frame).
QMdiSubWindow* ShowInWorkArea(QWidget* form);
// A frame with a system menu and minimise only (the target grid window); null does nothing.
QMdiSubWindow* WithoutMaximise(QMdiSubWindow* frame);

} // namespace qyr::shell
