/*
 * Builds the edit pop-up for the editor forms and gives two helpers to the forms that use it.
 * AddEditActions fills the menu from top to bottom and returns the actions, to which the form then
 * connects its handlers. TickValueView later moves the check mark among three of those actions,
 * and CloseIfNotClosed lets a form that is being destroyed run its close handling.
 */
#include "calprog/editors/EditorForms.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QMenu>
#include <QWidget>

namespace qyr::editors {

EditActions AddEditActions(QMenu& menu, EditMenuKind kind)
{
    const bool map = kind != EditMenuKind::Table;
    const bool mapTable = kind == EditMenuKind::MapTable;
    const auto add = [&menu](const char* name, const char* caption) {
        // The menu owns the actions it makes, so the pointers in EditActions hold only as long as
        // the menu lives.
        QAction* action = menu.addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    // The map table view's pop-up has no separators between its edit actions.
    const auto separator = [&](const char* name) {
        if (!mapTable)
            menu.addSeparator()->setObjectName(QString::fromLatin1(name));
    };
    EditActions a;
    a.copy = add("Copy", "&Copy");
    a.paste = add("Paste", "&Paste");
    if (mapTable) {
        a.viewSessionChanges = add("ViewSessionChanges1", "View Session Changes");
        a.viewSessionChanges->setCheckable(true);
    }
    separator("N1");
    a.calculate = add("Calculate1", "Ca&lculate");
    if (mapTable) {
        a.calculateRows = add("CalculateRows", "Calculate Ro&ws");
        a.calculateColumns = add("CalculateColumns", "Calculate Colu&mns");
    } else if (map) {
        a.calculateRows = add("Calculaterows1", "Calculate ro&ws");
        a.calculateColumns = add("Calculatecolumns1", "Calculate colu&mns");
    }
    a.change = add("Change1", "C&hange");
    a.function = add("Function1", "&Function");
    a.setValue = add("Setvalue1", "&Set value");
    a.percentChange = add("Percentchange1", "P&ercent change");
    separator(map ? "M2" : "N2");
    a.resetStates = add("Resetstates1", "&Reset selected states");
    a.resetAllStates = add("ResetAllStates1", map ? "Reset &All states" : "Reset &All States");
    // A table's pop-up ends here, so the pointers from fuelViewBreak on stay null for it.
    if (!map)
        return a;

    a.fuelViewBreak = menu.addSeparator();
    a.fuelViewBreak->setObjectName(QStringLiteral("FuelViewBreak"));
    a.viewRaw = add("ViewRaw", "View raw");
    a.viewPulseWidth = add("ViewPulseWidth", "View pulse width");
    a.viewDutyCycle = add("ViewDutyCycle", "View duty cycle");
    // A QActionGroup is exclusive by default: a click on one view unticks the other two.
    auto* views = new QActionGroup(&menu);
    for (QAction* view : {a.viewRaw, a.viewPulseWidth, a.viewDutyCycle}) {
        view->setCheckable(true);
        views->addAction(view);
    }
    a.optViewBreak = menu.addSeparator();
    a.optViewBreak->setObjectName(QStringLiteral("OptViewBreak"));
    a.rescaleFuelMap = add("RescaleFuelMap", "Rescale fuel map");
    a.optimiseFuelMap = add("OptimiseFuelMap", "Optimise fuel map");
    a.injectors = add("Injectors", "Change injectors/pressure");
    // Separators are actions too and are hidden along with the items, or empty lines would show in
    // the menu.
    for (QAction* fuel : {a.fuelViewBreak, a.viewRaw, a.viewPulseWidth, a.viewDutyCycle,
                          a.optViewBreak, a.rescaleFuelMap, a.optimiseFuelMap, a.injectors})
        fuel->setVisible(false);
    return a;
}

void TickValueView(QAction* viewRaw, QAction* viewPulseWidth, QAction* viewDutyCycle, int view)
{
    QAction* const items[] = {viewRaw, viewPulseWidth, viewDutyCycle};
    // View 1 unticks the first and third items and ticks the second; a value outside 0 to 2 leaves
    // none ticked. setChecked emits toggled but not triggered.
    for (int i = 0; i < 3; ++i)
        items[i]->setChecked(i == view);
}

void CloseIfNotClosed(QWidget& form, bool closed)
{
    if (closed)
        return;
    // Through QObject's public event(): the form's own closeEvent runs, as a close would run it.
    QCloseEvent event;
    // Call this no later than the form's own destructor: after that the virtual call no longer
    // reaches the form's closeEvent. Whether the event was accepted is not looked at.
    static_cast<QObject&>(form).event(&event);
}

} // namespace qyr::editors
