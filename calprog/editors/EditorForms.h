#pragma once

// Parts the editor forms share: the pop-up's edit actions, the value-view check marks and the
// close handling of a form deleted without a close.
class QAction;
class QMenu;
class QWidget;

namespace qyr::editors {

// Which form's pop-up: the map table view, the map graph window or a table's views.
enum class EditMenuKind
{
    MapTable,
    MapGraph,
    Table
};

// The items AddEditActions made, under the form's published names; null where the kind has
// none. The form connects them to its handlers.
struct EditActions
{
    QAction* copy = nullptr;
    QAction* paste = nullptr;
    QAction* viewSessionChanges = nullptr;
    QAction* calculate = nullptr;
    QAction* calculateRows = nullptr;
    QAction* calculateColumns = nullptr;
    QAction* change = nullptr;
    QAction* function = nullptr;
    QAction* setValue = nullptr;
    QAction* percentChange = nullptr;
    QAction* resetStates = nullptr;
    QAction* resetAllStates = nullptr;
    // The fuel map's value views (one radio group) and tools, hidden until the form shows them.
    QAction* fuelViewBreak = nullptr;
    QAction* viewRaw = nullptr;
    QAction* viewPulseWidth = nullptr;
    QAction* viewDutyCycle = nullptr;
    QAction* optViewBreak = nullptr;
    QAction* rescaleFuelMap = nullptr;
    QAction* optimiseFuelMap = nullptr;
    QAction* injectors = nullptr;
};

// Adds the edit actions of a kind of form to its pop-up, in the pop-up's order.
EditActions AddEditActions(QMenu& menu, EditMenuKind kind);

// The value views' check marks follow the map engine's value view (0 raw, 1 pulse width,
// 2 duty cycle): its item is ticked, the others not.
void TickValueView(QAction* viewRaw, QAction* viewPulseWidth, QAction* viewDutyCycle, int view);

// A form deleted without a close (its owner went first) still runs its close handling once.
void CloseIfNotClosed(QWidget& form, bool closed);

} // namespace qyr::editors
