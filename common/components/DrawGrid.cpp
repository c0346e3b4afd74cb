/*
 * Draws a grid of cells with fixed heads and handles its scrolling, selection, keys, mouse and
 * wheel. The view scrolls by whole columns and rows: topLeft is the first cell shown after the
 * fixed ones. Setters of counts, sizes and options end in Clamp, which brings current, anchor and
 * topLeft back into range. Moves by key, mouse or wheel pass through MoveCurrent, which asks
 * SelectCell first and may scroll. Scrolling ends in MoveTopLeft, which stores topLeft and calls
 * TopLeftChanged.
 */
#include "common/components/DrawGrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QWheelEvent>

#include <algorithm>

namespace qyr::components {

namespace {

const int WheelStep = 120; // one notch of a mouse wheel

} // namespace

TDrawGrid::TDrawGrid(QWidget* parent)
    : QAbstractScrollArea(parent), colWidths(5, 64), rowHeights(5, 24),
      options(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect)
{
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole viewport itself, so a background painted by Qt would only be
    // covered again.
    viewport()->setAutoFillBackground(false);
    UpdateScrollBars();
}

// At least one column remains and at least one is not fixed, which MaxLeftCol and the clamps rely
// on: with two fixed columns, a count of 2 leaves one fixed. Columns that stay keep their widths;
// new ones get the default.
void TDrawGrid::SetColCount(int count)
{
    count = std::max(count, 1);
    colWidths.resize(count, defaultColWidth);
    if (fixedCols >= count)
        fixedCols = count - 1;
    Clamp();
}

void TDrawGrid::SetRowCount(int count)
{
    count = std::max(count, 1);
    rowHeights.resize(count, defaultRowHeight);
    if (fixedRows >= count)
        fixedRows = count - 1;
    Clamp();
}

void TDrawGrid::SetFixedCols(int count)
{
    fixedCols = std::clamp(count, 0, ColCount() - 1);
    Clamp();
}

void TDrawGrid::SetFixedRows(int count)
{
    fixedRows = std::clamp(count, 0, RowCount() - 1);
    Clamp();
}

// Overwrites the widths of all present columns too, so widths set one by one with SetColWidth must
// come after this call.
void TDrawGrid::SetDefaultColWidth(int width)
{
    defaultColWidth = std::max(width, 0);
    std::fill(colWidths.begin(), colWidths.end(), defaultColWidth);
    Clamp();
}

void TDrawGrid::SetDefaultRowHeight(int height)
{
    defaultRowHeight = std::max(height, 0);
    std::fill(rowHeights.begin(), rowHeights.end(), defaultRowHeight);
    Clamp();
}

int TDrawGrid::ColWidth(int col) const
{
    return col >= 0 && col < ColCount() ? colWidths[col] : 0;
}

void TDrawGrid::SetColWidth(int col, int width)
{
    if (col < 0 || col >= ColCount())
        return;
    colWidths[col] = std::max(width, 0);
    Clamp();
}

int TDrawGrid::RowHeight(int row) const
{
    return row >= 0 && row < RowCount() ? rowHeights[row] : 0;
}

void TDrawGrid::SetRowHeight(int row, int height)
{
    if (row < 0 || row >= RowCount())
        return;
    rowHeights[row] = std::max(height, 0);
    Clamp();
}

void TDrawGrid::SetGridLineWidth(int width)
{
    gridLineWidth = std::max(width, 0);
    Clamp();
}

void TDrawGrid::SetOptions(GridOptions value)
{
    options = value;
    // Without range selection the selection shrinks to the current cell.
    if (!(options & goRangeSelect))
        anchor = current;
    Clamp();
}

void TDrawGrid::SetCol(int col)
{
    FocusCell(col, Row());
}

void TDrawGrid::SetRow(int row)
{
    FocusCell(Col(), row);
}

void TDrawGrid::FocusCell(int col, int row)
{
    MoveCurrent(col, row, true, true);
}

// Anchor and current are opposite corners in either order: anchor (4, 2) and current (1, 5) give
// columns 1 to 4 and rows 2 to 5. With goRowSelect the columns span everything but the fixed ones,
// whatever the corners say.
TDrawGrid::TGridRect TDrawGrid::Selection() const
{
    TGridRect r;
    r.Left = std::min(anchor.x(), current.x());
    r.Right = std::max(anchor.x(), current.x());
    r.Top = std::min(anchor.y(), current.y());
    r.Bottom = std::max(anchor.y(), current.y());
    if (options & goRowSelect) {
        r.Left = fixedCols;
        r.Right = ColCount() - 1;
    }
    return r;
}

// The bottom right corner becomes the current cell. Unlike MoveCurrent this neither asks
// SelectCell nor scrolls to the cell; corners out of range are pulled in by Clamp.
void TDrawGrid::SetSelection(const TGridRect& rect)
{
    anchor = QPoint(rect.Left, rect.Top);
    current = QPoint(rect.Right, rect.Bottom);
    Clamp();
}

int TDrawGrid::FixedWidth() const
{
    int width = 0;
    for (int c = 0; c < fixedCols; ++c)
        width += colWidths[c] + gridLineWidth;
    return width;
}

int TDrawGrid::FixedHeight() const
{
    int height = 0;
    for (int r = 0; r < fixedRows; ++r)
        height += rowHeights[r] + gridLineWidth;
    return height;
}

// The last index from first on that fits whole, its grid line included, or first - 1 if none does.
// With 65 taken by fixed cells, extents of 64, lines of 1, first 1 and 200 available, the boundary
// runs 130, 195, 260, so the result is 2.
int TDrawGrid::LastFullVisible(const std::vector<int>& extents, int first, int fixedExtent,
                               int available) const
{
    int boundary = fixedExtent;
    int last = first - 1;
    for (int i = first; i < static_cast<int>(extents.size()); ++i) {
        boundary += extents[i] + gridLineWidth;
        if (boundary > available)
            break;
        last = i;
    }
    return last;
}

int TDrawGrid::VisibleColCount() const
{
    const int last = LastFullVisible(colWidths, LeftCol(), FixedWidth(), viewport()->width());
    // At least 1, even when the first column is wider than the room, so that a page step still
    // moves.
    return std::max(last - LeftCol() + 1, 1);
}

int TDrawGrid::VisibleRowCount() const
{
    const int last = LastFullVisible(rowHeights, TopRow(), FixedHeight(), viewport()->height());
    return std::max(last - TopRow() + 1, 1);
}

// The furthest scroll position: walks back from the last column while the columns still fit
// together. Five columns of 64 with lines of 1 and no fixed ones in a viewport of 200 use 65, 130,
// 195, and 260 is too much, so the result is 2. A last column too wide to fit is still reachable,
// as it is counted without a test.
int TDrawGrid::MaxLeftCol() const
{
    const int available = viewport()->width() - FixedWidth();
    int col = ColCount() - 1;
    int used = colWidths[col] + gridLineWidth;
    while (col > fixedCols && used + colWidths[col - 1] + gridLineWidth <= available) {
        --col;
        used += colWidths[col] + gridLineWidth;
    }
    return std::max(col, fixedCols);
}

int TDrawGrid::MaxTopRow() const
{
    const int available = viewport()->height() - FixedHeight();
    int row = RowCount() - 1;
    int used = rowHeights[row] + gridLineWidth;
    while (row > fixedRows && used + rowHeights[row - 1] + gridLineWidth <= available) {
        --row;
        used += rowHeights[row] + gridLineWidth;
    }
    return std::max(row, fixedRows);
}

// The x of a column's left edge in the viewport, or -1 for one that does not exist or is scrolled
// away behind the fixed ones. With one fixed column, LeftCol 3, widths of 64 and lines of 1,
// column 4 starts at 65 + 65 = 130. An edge beyond the right side is returned as it is; CellRect
// does the clipping.
int TDrawGrid::ColLeft(int col) const
{
    if (col < 0 || col >= ColCount() || (col >= fixedCols && col < LeftCol()))
        return -1;
    int x = 0;
    for (int c = 0; c < std::min(col, fixedCols); ++c)
        x += colWidths[c] + gridLineWidth;
    for (int c = LeftCol(); c < col; ++c)
        x += colWidths[c] + gridLineWidth;
    return x;
}

int TDrawGrid::RowTop(int row) const
{
    if (row < 0 || row >= RowCount() || (row >= fixedRows && row < TopRow()))
        return -1;
    int y = 0;
    for (int r = 0; r < std::min(row, fixedRows); ++r)
        y += rowHeights[r] + gridLineWidth;
    for (int r = TopRow(); r < row; ++r)
        y += rowHeights[r] + gridLineWidth;
    return y;
}

QRect TDrawGrid::CellRect(int col, int row) const
{
    const int x = ColLeft(col);
    const int y = RowTop(row);
    if (x < 0 || y < 0)
        return {};
    return QRect(x, y, colWidths[col], rowHeights[row]).intersected(viewport()->rect());
}

QPoint TDrawGrid::MouseToCell(QPoint point) const
{
    // Walks the cells in the order they are shown, skipping those scrolled away. A grid line
    // belongs to the cell before it: with a width of 64 and a line of 1, position 64 is still
    // column 0 and 65 is the next one. Past the last cell the result is -1.
    const auto find = [&](int position, const std::vector<int>& extents, int fixed, int first) {
        int edge = 0;
        const int count = static_cast<int>(extents.size());
        for (int i = 0; i < count; ++i) {
            if (i >= fixed && i < first)
                continue;
            edge += extents[i] + gridLineWidth;
            if (position < edge)
                return i;
        }
        return -1;
    };
    if (point.x() < 0 || point.y() < 0)
        return {-1, -1};
    const int col = find(point.x(), colWidths, fixedCols, LeftCol());
    const int row = find(point.y(), rowHeights, fixedRows, TopRow());
    if (col < 0 || row < 0)
        return {-1, -1};
    return {col, row};
}

// Restores the ranges after a change of counts, sizes, options or viewport. The current cell is
// moved without asking SelectCell, and it is put right before topLeft because MoveTopLeft calls
// TopLeftChanged, whose overrides may read it.
void TDrawGrid::Clamp()
{
    const auto hold = [](QPoint p, int cols, int rows, int fixedC, int fixedR) {
        // std::clamp needs a lower bound no greater than the upper one, hence the inner max.
        return QPoint(std::clamp(p.x(), fixedC, std::max(cols - 1, fixedC)),
                      std::clamp(p.y(), fixedR, std::max(rows - 1, fixedR)));
    };
    current = hold(current, ColCount(), RowCount(), fixedCols, fixedRows);
    anchor = hold(anchor, ColCount(), RowCount(), fixedCols, fixedRows);
    const QPoint held(std::clamp(topLeft.x(), fixedCols, MaxLeftCol()),
                      std::clamp(topLeft.y(), fixedRows, MaxTopRow()));
    if (held != topLeft)
        MoveTopLeft(held.x(), held.y());
    UpdateScrollBars();
    viewport()->update();
}

void TDrawGrid::UpdateScrollBars()
{
    // Setting range and value makes the bars call scrollContentsBy; the flag keeps that from being
    // taken for a scroll by the user.
    syncingScrollBars = true;
    horizontalScrollBar()->setRange(fixedCols, MaxLeftCol());
    horizontalScrollBar()->setPageStep(VisibleColCount());
    // Comes after setRange, since a scroll bar cuts its value to the range it has at that moment.
    horizontalScrollBar()->setValue(LeftCol());
    horizontalScrollBar()->setTracking(options & goThumbTracking);
    verticalScrollBar()->setRange(fixedRows, MaxTopRow());
    verticalScrollBar()->setPageStep(VisibleRowCount());
    verticalScrollBar()->setValue(TopRow());
    verticalScrollBar()->setTracking(options & goThumbTracking);
    syncingScrollBars = false;
}

void TDrawGrid::MoveTopLeft(int col, int row)
{
    const QPoint target(std::clamp(col, fixedCols, MaxLeftCol()),
                        std::clamp(row, fixedRows, MaxTopRow()));
    if (target == topLeft) {
        UpdateScrollBars();
        return;
    }
    // Stored before TopLeftChanged is called: an override may come back here through Clamp, then
    // finds the position unchanged and goes no deeper.
    topLeft = target;
    UpdateScrollBars();
    viewport()->update();
    TopLeftChanged();
}

// The pixel deltas are of no use, as the bars count columns and rows; their values are read
// instead and the viewport is repainted.
void TDrawGrid::scrollContentsBy(int, int)
{
    if (syncingScrollBars)
        return;
    MoveTopLeft(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Scrolls no further than needed to show the current cell whole. A cell before the view becomes
// the first one shown; for a cell after it, the loop walks back from that cell to find the
// earliest start that still fits it. Columns of 64 with lines of 1 in a viewport of 200, with
// column 4 current, give 2. A cell too big for the room becomes the first itself.
void TDrawGrid::ClampInView()
{
    QPoint target = topLeft;
    const int lastCol = LastFullVisible(colWidths, LeftCol(), FixedWidth(), viewport()->width());
    if (current.x() < LeftCol()) {
        target.setX(current.x());
    } else if (current.x() > lastCol) {
        const int available = viewport()->width() - FixedWidth();
        int col = current.x();
        int used = colWidths[col] + gridLineWidth;
        while (col > fixedCols && used + colWidths[col - 1] + gridLineWidth <= available)
            used += colWidths[--col] + gridLineWidth;
        target.setX(col);
    }
    const int lastRow = LastFullVisible(rowHeights, TopRow(), FixedHeight(), viewport()->height());
    if (current.y() < TopRow()) {
        target.setY(current.y());
    } else if (current.y() > lastRow) {
        const int available = viewport()->height() - FixedHeight();
        int row = current.y();
        int used = rowHeights[row] + gridLineWidth;
        while (row > fixedRows && used + rowHeights[row - 1] + gridLineWidth <= available)
            used += rowHeights[--row] + gridLineWidth;
        target.setY(row);
    }
    MoveTopLeft(target.x(), target.y());
}

// Fixed cells, cells out of range and cells SelectCell refuses leave everything as it was. With
// moveAnchor false and goRangeSelect set, the anchor stays and the selection stretches to the new
// cell.
void TDrawGrid::MoveCurrent(int col, int row, bool moveAnchor, bool show)
{
    if (col < fixedCols || row < fixedRows || col >= ColCount() || row >= RowCount())
        return;
    if (!SelectCell(col, row))
        return;
    // Must precede ClampInView, which scrolls to current.
    current = QPoint(col, row);
    if (moveAnchor || !(options & goRangeSelect))
        anchor = current;
    if (show)
        ClampInView();
    viewport()->update();
}

// Without a handler every cell may be selected. The handler answers through a pointer to a local,
// so it has to run during the emit, over a direct connection.
bool TDrawGrid::SelectCell(int col, int row)
{
    bool canSelect = true;
    emit OnSelectCell(col, row, &canSelect);
    return canSelect;
}

void TDrawGrid::TopLeftChanged()
{
    emit OnTopLeftChanged();
}

void TDrawGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect, int state)
{
    emit OnDrawCell(&painter, col, row, rect, state);
}

// The wheel moves the current row; the view follows only when that row would leave it.
bool TDrawGrid::DoMouseWheelDown()
{
    if (Row() < RowCount() - 1)
        SetRow(Row() + 1);
    return true;
}

bool TDrawGrid::DoMouseWheelUp()
{
    if (Row() > fixedRows)
        SetRow(Row() - 1);
    return true;
}

void TDrawGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(viewport()->rect(), pal.color(QPalette::Base));
    const TGridRect sel = Selection();
    const bool focused = hasFocus();
    const QColor line(192, 192, 192);
    const QColor fixedLine = pal.color(QPalette::Dark);

    // The indexes in screen order: the fixed ones, then everything from the first scrolled one on.
    // The loops below stop at the viewport's edge, so a cell cut by it is still drawn.
    const auto visible = [](int fixed, int first, int count) {
        std::vector<int> cells;
        for (int i = 0; i < fixed; ++i)
            cells.push_back(i);
        for (int i = first; i < count; ++i)
            cells.push_back(i);
        return cells;
    };
    int y = 0;
    for (int row : visible(fixedRows, TopRow(), RowCount())) {
        if (y >= viewport()->height())
            break;
        int x = 0;
        for (int col : visible(fixedCols, LeftCol(), ColCount())) {
            if (x >= viewport()->width())
                break;
            const QRect cell(x, y, colWidths[col], rowHeights[row]);
            const bool fixed = col < fixedCols || row < fixedRows;
            int state = 0;
            if (fixed) {
                state |= gdFixed;
            } else {
                const bool isCurrent = QPoint(col, row) == current;
                if (isCurrent && focused)
                    state |= gdFocused;
                // The focused current cell is not marked selected, so it stands out from the rest
                // of a range, unless goDrawFocusSelected or goRowSelect asks for it.
                if (sel.Contains(col, row) &&
                    (!isCurrent || !focused || (options & (goDrawFocusSelected | goRowSelect))))
                    state |= gdSelected;
            }
            QColor fill = pal.color(QPalette::Base);
            if (fixed)
                fill = pal.color(QPalette::Button);
            else if (state & gdSelected)
                fill = pal.color(QPalette::Highlight);
            painter.fillRect(cell, fill);
            if (fixed) {
                painter.setPen(pal.color(QPalette::Light));
                painter.drawLine(cell.topLeft(), cell.topRight());
                painter.drawLine(cell.topLeft(), cell.bottomLeft());
            }
            // Undoes whatever pen or clip the handler leaves behind, and lifts the clip itself:
            // the grid lines drawn further down lie outside the cell's rectangle.
            painter.save();
            painter.setClipRect(cell);
            painter.setPen(
                pal.color(state & gdSelected ? QPalette::HighlightedText : QPalette::Text));
            DrawCell(painter, col, row, cell, state);
            painter.restore();
            if (state & gdFocused) {
                QStyleOptionFocusRect option;
                option.initFrom(this);
                option.rect = cell.adjusted(1, 1, -1, -1);
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
            }
            const bool vert = options & (fixed ? goFixedVertLine : goVertLine);
            const bool horz = options & (fixed ? goFixedHorzLine : goHorzLine);
            // One line width taller than the cell, so the corner where two lines meet is filled as
            // well.
            if (vert && gridLineWidth > 0)
                painter.fillRect(x + cell.width(), y, gridLineWidth, cell.height() + gridLineWidth,
                                 fixed ? fixedLine : line);
            if (horz && gridLineWidth > 0)
                painter.fillRect(x, y + cell.height(), cell.width() + gridLineWidth, gridLineWidth,
                                 fixed ? fixedLine : line);
            // The line's width is added even where no line is drawn, in agreement with ColLeft and
            // MouseToCell.
            x += cell.width() + gridLineWidth;
        }
        y += rowHeights[row] + gridLineWidth;
    }
}

void TDrawGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A larger viewport lets more cells fit at the end, so topLeft may have to move back: five
    // columns of 64 with lines of 1 allow a start at 2 in 200 pixels, but only 0 in 335.
    Clamp();
}

// Without Ctrl the keys move the cell, and the page keys shift the view by the same number of
// rows. With Ctrl the arrows scroll the view, the page keys go to the first or last row fully
// shown and Home and End to the corners. Other keys are ignored, so the parent widget gets them.
void TDrawGrid::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    QPoint cell = current;
    QPoint view = topLeft;
    if (!ctrl) {
        switch (event->key()) {
        case Qt::Key_Up:
            cell.ry() -= 1;
            break;
        case Qt::Key_Down:
            cell.ry() += 1;
            break;
        case Qt::Key_Left:
            cell.rx() -= 1;
            break;
        case Qt::Key_Right:
            cell.rx() += 1;
            break;
        case Qt::Key_PageDown:
            cell.ry() += VisibleRowCount();
            view.ry() += VisibleRowCount();
            break;
        case Qt::Key_PageUp:
            cell.ry() -= VisibleRowCount();
            view.ry() -= VisibleRowCount();
            break;
        case Qt::Key_Home:
            if (options & goRowSelect)
                cell.setY(fixedRows);
            else
                cell.setX(fixedCols);
            break;
        case Qt::Key_End:
            if (options & goRowSelect)
                cell.setY(RowCount() - 1);
            else
                cell.setX(ColCount() - 1);
            break;
        default:
            event->ignore();
            return;
        }
    } else {
        switch (event->key()) {
        case Qt::Key_Up:
            view.ry() -= 1;
            break;
        case Qt::Key_Down:
            view.ry() += 1;
            break;
        case Qt::Key_Left:
            view.rx() -= 1;
            break;
        case Qt::Key_Right:
            view.rx() += 1;
            break;
        case Qt::Key_PageUp:
            cell.setY(TopRow());
            break;
        case Qt::Key_PageDown:
            cell.setY(TopRow() + VisibleRowCount() - 1);
            break;
        case Qt::Key_Home:
            cell = QPoint(fixedCols, fixedRows);
            break;
        case Qt::Key_End:
            cell = QPoint(ColCount() - 1, RowCount() - 1);
            break;
        default:
            event->ignore();
            return;
        }
    }
    event->accept();
    // MoveCurrent drops a cell out of range, so a step past the edge is cut here: Page Down from
    // row 3 of five with four rows visible aims at 7 and lands on 4.
    cell.setX(std::clamp(cell.x(), fixedCols, ColCount() - 1));
    cell.setY(std::clamp(cell.y(), fixedRows, RowCount() - 1));
    // The view goes first, so a page turn keeps the cell's place in it. The test below reads
    // current afresh, as a TopLeftChanged override may have moved it.
    if (view != topLeft)
        MoveTopLeft(view.x(), view.y());
    // Shift extends the selection from the anchor, but not together with Ctrl.
    if (cell != current)
        MoveCurrent(cell.x(), cell.y(), !(shift && !ctrl), true);
}

void TDrawGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const QPoint cell = MouseToCell(event->position().toPoint());
    // Also catches the -1 of a point outside the cells, since the fixed counts are never negative.
    if (cell.x() < fixedCols || cell.y() < fixedRows)
        return;
    const bool extend = (event->modifiers() & Qt::ShiftModifier) && (options & goRangeSelect);
    MoveCurrent(cell.x(), cell.y(), !extend, true);
    selecting = true;
}

void TDrawGrid::mouseMoveEvent(QMouseEvent* event)
{
    if (!selecting)
        return;
    const QPoint cell = MouseToCell(event->position().toPoint());
    // Skipping the current cell keeps SelectCell from being asked again for each small movement
    // within it.
    if (cell.x() < fixedCols || cell.y() < fixedRows || cell == current)
        return;
    MoveCurrent(cell.x(), cell.y(), !(options & goRangeSelect), false);
}

void TDrawGrid::mouseReleaseEvent(QMouseEvent*)
{
    selecting = false;
}

void TDrawGrid::wheelEvent(QWheelEvent* event)
{
    event->accept();
    // Devices may report less than a notch at a time, so the rest is carried over: three deltas of
    // -50 make one step down and leave -30.
    wheelRemainder += event->angleDelta().y();
    while (wheelRemainder <= -WheelStep) {
        wheelRemainder += WheelStep;
        DoMouseWheelDown();
    }
    while (wheelRemainder >= WheelStep) {
        wheelRemainder -= WheelStep;
        DoMouseWheelUp();
    }
}

void TDrawGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The focus frame and the selected state of the current cell depend on hasFocus, so they are
    // repainted when it changes.
    viewport()->update();
}

void TDrawGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

} // namespace qyr::components
