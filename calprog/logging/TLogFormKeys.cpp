// The log map window's keyboard: the one key handler of its three grids, the value edit box's
// own keys, and stepping with plus and minus. What a key does is LogMapKeys.h's.
#include "calprog/logging/LogCellStores.h"
#include "calprog/logging/LogMapKeys.h"
#include "calprog/logging/TLogForm.h"

#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/HeldMinus.h"
#include "calprog/editors/HeldMinusTimer.h"
#include "calprog/editors/TypedValue.h"
#include "calprog/model/MessageCaption.h"
#include "common/components/EditorKey.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QKeyEvent>
#include <QPointer>

#include <algorithm>

namespace qyr::logging {

// The default branch also takes the case of the check box or zoom button being active, so callers
// get a grid for every value of activePart and need no null test.
LogMapGrid* TLogForm::ActiveGrid() const
{
    switch (activePart) {
    case XPart:
        return XGrid;
    case YPart:
        return YGrid;
    default:
        return MapGrid;
    }
}

// A held minus is settled first, then PlanGridKey turns the key and the active part into a plan,
// and the plan's act is carried out here. True means the key goes no further.
bool TLogForm::MapGridKeyDown(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int code = editors::EditorKeyCode(event->key(), mods & Qt::KeypadModifier);
    const bool alt = mods & Qt::AltModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    // Letters with Ctrl or Alt belong to the menus.
    if ((code == 'F' || code == 'Z') && (alt || ctrl))
        return false;
    const QPointer<TLogForm> alive(this);
    // A minus followed by digits is the sign of the value typed, never a step of the cells.
    const bool onGrid = activePart >= XPart && activePart <= MapPart;
    const editors::HeldMinus minus = editors::HeldMinusFor(heldMinus != nullptr, code, ctrl,
                                                           editors::IsModifierKey(event->key()));
    // The waiting step is written before the new key acts, so the new key cannot move the
    // selection or start an entry ahead of it. The step can outlast the window, hence the test of
    // alive before another member is touched.
    if (minus.stepHeld) {
        StepHeldMinus();
        if (!alive)
            return true;
    }
    // The selection and current cell are copied now because they may have moved by the time the
    // step falls due. The minus itself never reaches PlanGridKey on this path.
    if (minus.hold && onGrid && !alt) {
        EndEditing();
        EndCopyRun();
        heldMinus = ActiveGrid();
        heldCells = ActiveSelectionOf(heldMinus);
        heldCurrent = QPoint(heldMinus->Col(), heldMinus->Row());
        HeldMinusTimer->start();
        return true;
    }
    // The held step is dropped, not made. For minus then 5, the 5 starts the entry and the sign is
    // put in front of it below, giving -5 and no step of the cells.
    if (minus.sign) {
        HeldMinusTimer->stop();
        heldMinus = nullptr;
    }
    const GridKeyPlan plan = PlanGridKey(code, alt, mods & Qt::ShiftModifier, ctrl, activePart);
    if (plan.endEditing)
        EndEditing();
    if (plan.endCopyRun)
        EndCopyRun();
    switch (plan.act) {
    case GridKeyAct::Pass:
        break;
    case GridKeyAct::ToggleFollow:
        // With the box hidden the key is still consumed but does nothing. setChecked emits no
        // clicked signal, so FollowBoxClick is called by hand, and it also runs when the box is
        // disabled and was not toggled.
        if (FollowBox->isVisible()) {
            if (isActiveWindow())
                MapGrid->setFocus();
            activePart = MapPart;
            if (FollowBox->isEnabled())
                FollowBox->setChecked(!FollowBox->isChecked());
            FollowBoxClick();
        }
        return true;
    case GridKeyAct::Zoom:
        ZoomButtonClick();
        return true;
    case GridKeyAct::PageBack:
    case GridKeyAct::PageForward: {
        const int sign = plan.act == GridKeyAct::PageBack ? -1 : 1;
        if (activePart == XPart) {
            // One column less than the view holds, so a column of the old page stays in sight.
            // With 8 visible of 20 columns, column 10 goes to 17, and the next page, 24, is
            // clamped to 19.
            const int page = XGrid->VisibleColCount() - 1;
            XGrid->SetCol(std::clamp(XGrid->Col() + sign * page, 0, setup.columns - 1));
        } else {
            const int page = YGrid->VisibleRowCount() - 1;
            YGrid->SetRow(std::clamp(YGrid->Row() + sign * page, 0, setup.rows - 1));
        }
        break;
    }
    case GridKeyAct::Copy:
        CopyToNeighbour(plan.dx, plan.dy);
        break;
    case GridKeyAct::StartEntry:
        StartValueEntry(event);
        // The minus before the digit is the value's sign.
        if (minus.sign && editing && !VEditBox->text().startsWith('-'))
            VEditBox->setText('-' + VEditBox->text());
        break;
    case GridKeyAct::Step:
        StepKey(plan.step);
        break;
    }
    // A wait for the link may have closed the window: the key then goes nowhere.
    return plan.consume || !alive;
}

// The target is bounds-checked in grid terms before the conversion to store terms. At an edge, or
// with no grid part active, nothing is copied and the copy run stays as it was.
void TLogForm::CopyToNeighbour(int dx, int dy)
{
    const LogMapGrid* grid = ActiveGrid();
    const int col = grid->Col();
    const int row = grid->Row();
    const int nc = col + dx;
    const int nr = row + dy;
    if (nc < 0 || nc >= grid->ColCount() || nr < 0 || nr >= grid->RowCount())
        return;
    const std::unique_ptr<CellStore> store = ActiveStore();
    if (!store)
        return;
    // Store terms: an axis is a line of cells, the y axis's lowest site first.
    const auto cell = [this](int c, int r) {
        if (activePart == XPart)
            return std::pair{c, 0};
        if (activePart == YPart)
            return std::pair{setup.rows - 1 - r, 0};
        // The grid counts rows from the top and the store from the bottom: with 16 rows, grid row
        // 0 is y 15 and grid row 15 is y 0.
        return std::pair{c, setup.rows - 1 - r};
    };
    const auto [x, y] = cell(col, row);
    const auto [nx, ny] = cell(nc, nr);
    // The run's state outlives the key press: it goes in from the members and comes back to them,
    // so the next copy key continues the run until EndCopyRun is called.
    CopyRun run{copyRun, copyRaw};
    CopyIntoNeighbour(*store, x, y, nx, ny, run);
    copyRun = run.on;
    copyRaw = run.raw;
}

// Selecting the whole text before the key is passed on makes the character replace the cell's
// value instead of joining it: 7 typed over 12.5 gives 7. MapGridKeyDown reads editing afterwards
// to decide on the sign.
void TLogForm::StartValueEntry(const QKeyEvent* event)
{
    VEditBox->Validate();
    VEditBox->show();
    VEditBox->raise();
    VEditBox->setFocus();
    VEditBox->selectAll();
    editing = true;
    // The keystroke lands in the box, which already holds the cell's text over the cell.
    components::PassKeyToEditor(*VEditBox, *event);
}

void TLogForm::StepXAxis(int n)
{
    StepKeyOn(XPart, n, ActiveSelectionOf(XGrid), QPoint(XGrid->Col(), XGrid->Row()));
}

void TLogForm::StepYAxis(int n)
{
    StepKeyOn(YPart, n, ActiveSelectionOf(YGrid), QPoint(YGrid->Col(), YGrid->Row()));
}

void TLogForm::StepKey(int n)
{
    if (activePart == XPart)
        StepXAxis(n);
    else if (activePart == YPart)
        StepYAxis(n);
    else
        StepMapCells(n);
}

// The cells and current position are parameters because a held minus steps the ones recorded at
// its press, while the plain step keys pass the present ones. An axis with a table steps the
// selected block; an axis without one steps at the current cell alone.
void TLogForm::StepKeyOn(int part, int n, const GridSelection& cells, QPoint current)
{
    if (part == XPart) {
        if (AxisTableStore store(calibration, setup, context.editorHost, true); store.Item()) {
            StepCells(store, store.BlockOf(cells), n);
            return;
        }
        // An empty result leaves the edit box and the grid as they are.
        if (const std::optional<double> shown =
                StepOptionAxis(calibration, context.editorHost, setup, true, current.x(), n))
            ShowAxisValue(XGrid, *shown);
        return;
    }
    if (part == YPart) {
        if (AxisTableStore store(calibration, setup, context.editorHost, false); store.Item()) {
            StepCells(store, store.BlockOf(cells), n);
            return;
        }
        if (const std::optional<double> shown = StepOptionAxis(
                calibration, context.editorHost, setup, false, setup.rows - 1 - current.y(), n))
            ShowAxisValue(YGrid, *shown);
        return;
    }
    // Each stepped site is drawn as it is written, which leaves nothing for a repaint of the
    // whole grid to do.
    const std::unique_ptr<CellStore> store = MapStore({});
    StepCells(*store, store->BlockOf(cells), n, [this](int x, int y) {
        MapGrid->viewport()->update(MapGrid->CellRect(x, setup.rows - 1 - y));
    });
}

// The member is cleared before the step, so a key or tick arriving while the step waits finds no
// minus held and cannot make it twice.
void TLogForm::StepHeldMinus()
{
    HeldMinusTimer->stop();
    LogMapGrid* grid = heldMinus.data();
    heldMinus = nullptr;
    if (!grid)
        return;
    // The grid the minus was pressed on, whichever part a click made active since.
    activePart = int(grid->GridKind());
    StepKeyOn(activePart, -1, heldCells, heldCurrent);
}

void TLogForm::HeldMinusTimerTimer()
{
    if (editors::HeldMinusStillDue(*HeldMinusTimer))
        StepHeldMinus();
}

// Ten significant digits keep a stepped value such as 0.1 from showing binary rounding noise, and
// Validate then applies the box's own format.
void TLogForm::ShowAxisValue(LogMapGrid* grid, double value)
{
    VEditBox->setText(QString::number(value, 'g', 10));
    VEditBox->Validate();
    grid->viewport()->update();
}

void TLogForm::StepMapCells(int n)
{
    StepKeyOn(MapPart, n, ActiveSelectionOf(MapGrid), QPoint(MapGrid->Col(), MapGrid->Row()));
}

GridSelection TLogForm::ActiveSelectionOf(const LogMapGrid* grid) const
{
    const auto s = grid->Selection();
    return {s.Left, s.Top, s.Right, s.Bottom};
}

// Sign keys are tried first, then Escape, then Return or Enter; other keys return false and are
// left to the box. The commit writes through the same stores as the step keys.
bool TLogForm::VEditBoxKeyDown(QKeyEvent* event)
{
    const QString typed = event->text();
    // Keys without text, such as the arrows, and Ctrl combinations, whose text would be a control
    // character, skip the sign test.
    if (typed.size() == 1 && !(event->modifiers() & Qt::ControlModifier)) {
        if (const auto text =
                SignKeyText(ui::FromQString(VEditBox->text()), char(typed.at(0).toLatin1()))) {
            VEditBox->setText(ui::ToQString(*text));
            return true;
        }
    }
    if (event->key() == Qt::Key_Escape) {
        EndEditing();
        ActiveGrid()->setFocus();
        return true;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    const QPointer<TLogForm> alive(this);
    // Nothing readable is never written as the box's minimum, nor a refused entry's digits.
    const std::optional<double> entered = editors::CommitTypedValue(*VEditBox);
    if (!alive)
        return true;
    if (!entered) {
        // Nothing of the refused text stays for the next key to join.
        EndEditing();
        ActiveGrid()->setFocus();
        return true;
    }
    // With the check box or zoom button active there is no cell to write, so the key is consumed
    // and the box keeps its value.
    if (activePart == OtherPart)
        return true;
    editing = false;
    EndCopyRun();
    const float v = float(*entered);
    LogMapGrid* grid = ActiveGrid();
    switch (activePart) {
    case XPart:
        if (AxisTableStore store(calibration, setup, context.editorHost, true); store.Item()) {
            const int col = XGrid->Col();
            // The selection moves on after a successful write and stays put in the last column.
            // alive is tested before XGrid is used, since the write may outlast the window.
            if (EnterCellValue(store, col, 0, v) && alive && col < setup.columns - 1)
                XGrid->SetCol(col + 1);
        } else {
            EnterOptionAxis(calibration, context.editorHost, setup, true, XGrid->Col(), v);
        }
        break;
    case YPart:
        if (AxisTableStore store(calibration, setup, context.editorHost, false); store.Item()) {
            const int row = YGrid->Row();
            // Moving down the grid goes to the next lower cell of the store: with 16 rows, row 3
            // writes cell 12 and row 4, cell 11, comes next.
            if (EnterCellValue(store, setup.rows - 1 - row, 0, v) && alive && row < setup.rows - 1)
                YGrid->SetRow(row + 1);
        } else {
            EnterOptionAxis(calibration, context.editorHost, setup, false,
                            setup.rows - 1 - YGrid->Row(), v);
        }
        break;
    default: {
        const std::unique_ptr<CellStore> store = MapStore([alive] {
            if (alive)
                alive->MapGrid->viewport()->update();
        });
        // The value goes to raw and back before it is shown, so the box displays what the site can
        // hold, not the digits typed.
        if (const auto* item = store->Item())
            VEditBox->setText(ui::ToQString(item->ValueText(item->ValueToRaw(v))));
        EnterCellValue(*store, MapGrid->Col(), setup.rows - 1 - MapGrid->Row(), v);
        break;
    }
    }
    if (!alive)
        return true;
    EndEditing();
    grid->setFocus();
    grid->viewport()->update();
    return true;
}

// Held keys also send releases while they repeat; skipping those opens the menu once, when M is
// really let go.
void TLogForm::MapGridKeyUp(QKeyEvent* event)
{
    if (event->key() != Qt::Key_M || event->isAutoRepeat() ||
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return;
    // With the check box or the zoom button active, at the map grid's current cell.
    const LogMapGrid* grid = ActiveGrid();
    const QRect cell = grid->CellRect(grid->Col(), grid->Row());
    // QRect's right and bottom lie inside the cell, so 1 is added: from 10 to 29, 20 pixels wide,
    // the middle is 40 / 2 = 20.
    const QPoint centre((cell.left() + cell.right() + 1) / 2, (cell.top() + cell.bottom() + 1) / 2);
    popupPoint = grid->viewport()->mapTo(this, centre);
    PopupMenu1->popup(mapToGlobal(popupPoint));
}

} // namespace qyr::logging
