/*
 * Keeps one editor widget on top of the grid's current cell and turns grid input into two signals.
 * SelectCell notes its answer in selectionAccepted; NewSelection, called once the base class has
 * finished the move, uses that note up and emits OnNewSelection. Keys are sorted by RouteGridKey:
 * some move the cell, some go out through OnFocusControl, the rest are dropped. A scroll picks the
 * current cell anew through CellAfterScroll.
 */
#include "common/components/ControlGrid.h"

#include "common/components/GridRules.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace qyr::components {

namespace {

// The keys TDrawGrid::keyPressEvent acts on; the two lists must stay in step, as RouteGridKey
// learns from here alone that a key is navigation.
bool IsNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

bool IsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
        return true;
    default:
        return false;
    }
}

} // namespace

TControlGrid::TControlGrid(QWidget* parent) : TDrawGrid(parent)
{
    SetDefaultRowHeight(18);
    // Without goRangeSelect, MoveCurrent takes the anchor along, so a move leaves a single cell
    // selected.
    SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goThumbTracking);
}

void TControlGrid::SetActiveControl(QWidget* control)
{
    // The QPointer reads as null once the editor has been deleted elsewhere.
    if (activeControl)
        activeControl->hide();
    if (control == this)
        return;
    activeControl = control;
    if (!control)
        return;
    if (!control->parentWidget() || control->isWindow()) {
        // A control without a parent would open as a window of its own.
        activeControl = nullptr;
        return;
    }
    PlaceActiveControl();
    control->raise();
    control->show();
}

void TControlGrid::PlaceActiveControl()
{
    QWidget* host = activeControl ? activeControl->parentWidget() : nullptr;
    if (!host)
        return;
    const QRect cell = CellRect(Col(), Row());
    // CellRect is in viewport coordinates, while setGeometry wants those of the editor's parent,
    // so the corner goes through global ones. A cell scrolled out of view gives an empty rect.
    const QPoint topLeft = host->mapFromGlobal(viewport()->mapToGlobal(cell.topLeft()));
    activeControl->setGeometry(QRect(topLeft, cell.size()));
}

void TControlGrid::DoAutoSize()
{
    int width = 0;
    for (int c = 0; c < ColCount(); ++c)
        width += ColWidth(c);
    int height = 0;
    for (int r = 0; r < RowCount(); ++r)
        height += RowHeight(r);
    width += (ColCount() + 1) * GridLineWidth();
    height += (RowCount() + 1) * GridLineWidth();
    const int frame = 2 * frameWidth();
    resize(width + frame, height + frame);
}

bool TControlGrid::SelectCell(int col, int row)
{
    selectionAccepted = TDrawGrid::SelectCell(col, row);
    return selectionAccepted;
}

// Runs after the base class, not from SelectCell, because there current still holds the old cell.
// If the move also scrolled, TopLeftChanged has already reported it and cleared the flag, so the
// later call emits nothing.
void TControlGrid::NewSelection()
{
    if (!selectionAccepted)
        return;
    selectionAccepted = false;
    emit OnNewSelection();
}

void TControlGrid::FocusControl(QKeyEvent* key)
{
    emit OnFocusControl(key);
}

void TControlGrid::TopLeftChanged()
{
    TDrawGrid::TopLeftChanged();
    const TGridRect sel = Selection();
    const GridCell cell = CellAfterScroll({sel.Left, sel.Top}, LeftCol(), TopRow(),
                                          VisibleColCount(), VisibleRowCount());
    const int col = std::min(cell.Col, ColCount() - 1);
    const int row = std::min(cell.Row, RowCount() - 1);
    // SetSelection puts anchor and current on the cell without asking SelectCell; the MoveCurrent
    // below asks, which sets the flag NewSelection needs.
    SetSelection({col, row, col, row});
    // Not scrolled into view: the view stays where the user scrolled it.
    MoveCurrent(col, row, true, false);
    NewSelection();
}

bool TControlGrid::DoMouseWheelDown()
{
    const bool done = TDrawGrid::DoMouseWheelDown();
    NewSelection();
    return done;
}

bool TControlGrid::DoMouseWheelUp()
{
    const bool done = TDrawGrid::DoMouseWheelUp();
    NewSelection();
    return done;
}

void TControlGrid::keyPressEvent(QKeyEvent* event)
{
    // A modifier pressed on its own is no key for the editor; it travels with the next one.
    if (IsModifierKey(event->key())) {
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers m = event->modifiers();
    switch (
        RouteGridKey(IsNavigationKey(event->key()), m & Qt::ControlModifier, m & Qt::AltModifier)) {
    case GridKeyRoute::Move:
        TDrawGrid::keyPressEvent(event);
        NewSelection();
        break;
    case GridKeyRoute::Focus:
        FocusControl(event);
        break;
    case GridKeyRoute::Drop:
        break;
    }
    // Overrides the ignore() the base class leaves on keys it does not use, so they do not travel
    // on to the parent widget.
    event->accept();
}

void TControlGrid::mousePressEvent(QMouseEvent* event)
{
    TDrawGrid::mousePressEvent(event);
    buttonHeld = true;
    NewSelection();
}

void TControlGrid::mouseMoveEvent(QMouseEvent* event)
{
    TDrawGrid::mouseMoveEvent(event);
    if (buttonHeld)
        NewSelection();
}

void TControlGrid::mouseReleaseEvent(QMouseEvent* event)
{
    TDrawGrid::mouseReleaseEvent(event);
    buttonHeld = false;
}

} // namespace qyr::components
