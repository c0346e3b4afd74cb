/*
 * Provides the grid behind the set-up lists: a scroll area that turns paint and mouse events into
 * row calls, the form that answers them, and helpers for cell geometry, scrolling, editors and the
 * clipboard. MakeGrid connects the two through hooks, so the view keeps no rows of its own. The
 * vertical scroll bar counts rows, not pixels, and its value is the top row that painting, hit
 * tests and cell rectangles all start from. FitScrollBar has to set its range before scrolling to
 * a row can work.
 */
#include "calprog/setup/ListGrid.h"

#include "calprog/setup/SetupDrawing.h"

#include "calprog/editors/ZelkClipbrd.h"
#include "common/components/VEditRules.h"
#include "platform/ui/Text.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace qyr::setup {

using namespace drawing;

ListGridView::ListGridView(QWidget* list, Hooks hooks)
    : QAbstractScrollArea(list), hooks_(std::move(hooks))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    viewport()->setMouseTracking(true);
}

int ListGridView::TopRow() const
{
    return verticalScrollBar()->value();
}

// With rows 20 pixels high and top row 5, a y of 45 gives row 7. Below the last row the result is
// -1, and a drag above the view can also give a negative row, so callers test for row >= 0.
int ListGridView::RowAt(QPoint at) const
{
    const int row = TopRow() + at.y() / std::max(hooks_.rowHeight(), 1);
    return row < hooks_.rows() ? row : -1;
}

void ListGridView::paintEvent(QPaintEvent* event)
{
    // A scroll area's paint events belong to its viewport, so the painter must open on that and
    // not on the view.
    QPainter painter(viewport());
    hooks_.paint(painter, event->rect());
}

void ListGridView::mousePressEvent(QMouseEvent* event)
{
    const int row = RowAt(event->position().toPoint());
    if (row >= 0)
        hooks_.press(row, int(event->position().x()));
}

void ListGridView::mouseMoveEvent(QMouseEvent* event)
{
    const int row = RowAt(event->position().toPoint());
    if (row >= 0)
        hooks_.hover(row);
}

int GridListForm::TopRow() const
{
    return grid_->verticalScrollBar()->value();
}

// At least 1 even when the grid has no height yet, so paging and scrolling have a usable count.
int GridListForm::VisibleRows() const
{
    // From the grid's own height: its viewport is laid out only once the window is shown.
    return std::max(GridHeight(grid_) / std::max(columns_.rowHeight, 1), 1);
}

QToolButton* GridListForm::MakeHeader(const QString& name, std::function<void()> click)
{
    header_ = new QToolButton(this);
    header_->setObjectName(name);
    // Clicking the lock button leaves the keyboard focus where it was.
    header_->setFocusPolicy(Qt::NoFocus);
    connect(header_, &QToolButton::clicked, this, std::move(click));
    // ShowLock writes to header_, so the button must be stored first.
    ShowLock();
    return header_;
}

ListGridView* GridListForm::MakeGrid(const QString& name)
{
    // The hooks read the form's row height and row count at each call, so later layout changes
    // need no new grid. They capture the form, which is also the grid's parent.
    auto* grid = new ListGridView(
        this, {[this] { return columns_.rowHeight; }, [this] { return ListRows(); },
               [this](QPainter& painter, const QRect& area) {
                   // Once the form is closing, neither the context nor the rows are touched.
                   if (closing_)
                       return;
                   painter.fillRect(area, GridColour(Context()));
                   const int h = std::max(columns_.rowHeight, 1);
                   // Only rows touching the damaged area are painted: with rows of 20, top row 5
                   // and an area from y 40 to 99, these are rows 7 to 9. For an empty list the
                   // last row is -1.
                   PaintRows(painter, TopRow() + std::max(area.top(), 0) / h,
                             std::min(TopRow() + area.bottom() / h, ListRows() - 1));
               },
               [this](int row, int x) { CellClicked(row, ListColumnAt(columns_, x)); },
               [this](int row) { RowHovered(row); }});
    grid->setObjectName(name);
    grid->viewport()->setObjectName(name + QStringLiteral("Cells"));
    grid_ = grid;
    return grid;
}

void GridListForm::ShowLock()
{
    header_->setText(locked_ ? QStringLiteral("Locked") : QStringLiteral("Unlocked"));
}

QRect GridListForm::CellRect(int row, int column) const
{
    return ListCellRect(columns_, row, column, TopRow());
}

bool GridListForm::EnterKey(QKeyEvent* key)
{
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    EnterValue();
    return true;
}

bool GridListForm::RowKey(QKeyEvent* key)
{
    // One less than a full view: with 10 rows visible, Page Down moves from row 3 to row 12, or to
    // the last row if that comes sooner.
    const int page = VisibleRows() - 1;
    switch (key->key()) {
    case Qt::Key_Insert:
        InsertRow();
        return true;
    case Qt::Key_Delete:
        RemoveRow();
        return true;
    case Qt::Key_PageDown:
        GoToCell(std::clamp(currentRow_ + page, 0, ListRows() - 1), 0);
        return true;
    case Qt::Key_PageUp:
        GoToCell(std::clamp(currentRow_ - page, 0, ListRows() - 1), 0);
        return true;
    default:
        return false;
    }
}

void GridListForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

// Returning true keeps the key from the editor. The first entry for the watched editor decides
// alone; other events take the normal path.
bool GridListForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        for (const auto& [editor, keys] : keys_)
            if (editor == watched)
                return keys(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

// Each cell leaves one pixel free below it and between columns. With a name width of 100 and a
// value width of 50, the columns start at 0, 101 and 152. Rows above top get a negative y.
QRect ListCellRect(const OptionListLayout& layout, int row, int column, int top)
{
    const int h = layout.rowHeight;
    const int y = (row - top) * h;
    switch (column) {
    case 0:
        return {0, y, layout.nameWidth, h - 1};
    case 1:
        return {layout.nameWidth + 1, y, layout.valueWidth, h - 1};
    default:
        return {layout.nameWidth + layout.valueWidth + 2, y, layout.unitsWidth, h - 1};
    }
}

// There is no right-hand limit: an x beyond the value column counts as the units column.
int ListColumnAt(const OptionListLayout& layout, int x)
{
    return x < layout.nameWidth ? 0 : x < layout.nameWidth + layout.valueWidth ? 1 : 2;
}

int PlaceHeaderAndGrid(QWidget* list, QWidget* header, QAbstractScrollArea* grid, int headerHeight)
{
    const int w = list->width();
    header->setGeometry(0, 0, w, headerHeight);
    grid->setGeometry(0, headerHeight, w, std::max(list->height() - headerHeight, 0));
    // The width inside the frame, with nothing taken off for a scroll bar.
    return std::max(w - 2 * grid->frameWidth(), 0);
}

int GridHeight(const QAbstractScrollArea* grid)
{
    return grid->height() - 2 * grid->frameWidth();
}

// With 30 rows of 20 pixels in a height of 200, 10 are visible and the range is 0 to 20, so the
// last page ends on the last row. Qt pulls the current value into the new range. Call it again
// when the row count or height changes.
int FitScrollBar(QAbstractScrollArea* grid, int rows, int rowHeight, bool allVisible)
{
    grid->setVerticalScrollBarPolicy(allVisible ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    QScrollBar* bar = grid->verticalScrollBar();
    const int visible = std::max(GridHeight(grid) / std::max(rowHeight, 1), 1);
    bar->setRange(0, std::max(rows - visible, 0));
    bar->setPageStep(visible);
    return visible;
}

// With top 5, 10 visible and 30 rows, row 2 becomes 5, row 20 becomes 14 and row 8 stays. The
// limit to rows - 1 matters when the list is shorter than the view.
int RowInView(int row, int top, int visible, int rows)
{
    if (row < top)
        return top;
    if (row > top + visible - 1)
        return std::min(top + visible - 1, std::max(rows - 1, 0));
    return row;
}

// Scrolls as little as possible: with 10 visible from row 5, showing row 20 sets the top to 11. A
// row already in view moves nothing.
void ScrollToShow(QAbstractScrollArea* grid, int row, int visible)
{
    QScrollBar* bar = grid->verticalScrollBar();
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + visible)
        bar->setValue(row - visible + 1);
}

void DrawFittedCellText(QPainter& painter, const QString& text, const QRect& cell, int start)
{
    // Measures with the same font that draws the text, so the fitted height holds for the drawing.
    const int height = FittedFontHeight(start, cell.width(), [&](int h) {
        return QFontMetrics(ArialAt(h)).horizontalAdvance(text);
    });
    painter.setFont(ArialAt(height));
    // Saved after the font is set, so restore removes the clipping but leaves the fitted font on
    // the painter.
    painter.save();
    painter.setClipRect(cell);
    painter.drawText(cell.adjusted(2, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
}

void PlaceCellCombo(QComboBox* combo, const QRect& cell, int rowHeight)
{
    // The row limits the combo's height, though never to less than 8 pixels; the combo is then
    // centred in the cell.
    const int h = std::min(combo->sizeHint().height(), std::max(rowHeight, 8));
    combo->setGeometry(cell.left() + 1, cell.top() + (cell.height() - h) / 2,
                       std::max(cell.width() - 2, 10), h);
}

void PaintEditors(const SetupContext& context, std::initializer_list<QWidget*> editors)
{
    for (QWidget* editor : editors) {
        // Starts from the editor's own palette, so roles other than these two keep their colours.
        QPalette palette = editor->palette();
        palette.setColor(QPalette::Base, PaperColour(context));
        palette.setColor(QPalette::Text, TextColour(context));
        editor->setPalette(palette);
    }
}

void CopyValue(editors::ZelkClipbrd* clipboard, const components::VEditSettings& settings,
               const QString& text)
{
    if (!clipboard)
        return;
    const components::VEditResult read = components::ValidateText(settings, ui::FromQString(text));
    // A text that holds no number copies nothing.
    if (read.Code == components::veUnreadable)
        return;
    const double value = read.Value;
    // The number goes out as a grid of one row and one column, which must be filled before it is
    // copied to the system clipboard.
    clipboard->SetData(&value, 1, 1);
    clipboard->CopyToClipboard();
}

QString PastedValue(editors::ZelkClipbrd* clipboard)
{
    double value = 0;
    if (clipboard) {
        // Resampling to one cell must come first, as the next line reads from its result. Without
        // a clipboard the value stays 0 and the text is "0".
        clipboard->Resample(1, 1);
        value = clipboard->GetResampled(0, 0);
    }
    // The shortest form that reads back as the same double, so 0.1 gives "0.1" without stray
    // digits.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace qyr::setup
