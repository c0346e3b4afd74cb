#pragma once

// What the set-up lists share (the option window, the parameter window and the selected-options
// list): one drawn grid of rows in three columns (name, value, units) below a header, its cells'
// places, a scroll bar that moves a row at a time, editors placed over a cell, and Copy and
// Paste of a value through the program's clipboard grid.
#include "calprog/setup/OptionRows.h"
#include "calprog/setup/SetupContext.h"

#include <QAbstractScrollArea>

#include <functional>
#include <utility>
#include <vector>

class QComboBox;
class QKeyEvent;
class QPainter;
class QToolButton;

namespace qyr::components {
struct VEditSettings;
}
namespace qyr::editors {
class ZelkClipbrd;
}

namespace qyr::setup {

// The width of the up and down buttons beside a value editor.
constexpr int UpDownWidth = 13;
// The help window's kinds of item under the mouse: a parameter, an option.
constexpr int HelpKindParameter = 0;
constexpr int HelpKindOption = 1;

// The grid: the list paints its rows, takes a click on a row and follows the mouse over one.
class ListGridView : public QAbstractScrollArea
{
public:
    struct Hooks
    {
        std::function<int()> rowHeight;
        std::function<int()> rows;
        std::function<void(QPainter& painter, const QRect& area)> paint;
        // A click on a row: the row and the x of the click in the viewport.
        std::function<void(int row, int x)> press;
        std::function<void(int row)> hover;
    };
    ListGridView(QWidget* list, Hooks hooks);

    int TopRow() const;
    // The row at a point of the viewport; -1 below the last row.
    int RowAt(QPoint at) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    Hooks hooks_;
};

// What the parameter window and the selected-options list share: a header that locks the list
// above the grid, the grid's columns, the current cell, and the keys typed into the editors over
// the grid going to the list's handlers.
class GridListForm : public QWidget
{
public:
    bool Locked() const { return locked_; }
    int CurrentRow() const { return currentRow_; }
    int CurrentColumn() const { return currentColumn_; }
    int TopRow() const;
    int VisibleRows() const;
    // A cell's place in the grid's viewport (rows from the top row in view).
    QRect CellRect(int row, int column) const;

protected:
    explicit GridListForm(QWidget* owner) : QWidget(owner) {}

    // Made once by the list's set-up.
    QToolButton* MakeHeader(const QString& name, std::function<void()> click);
    ListGridView* MakeGrid(const QString& name);
    // An editor over the grid's cells whose keys go to keys first.
    template <class Editor>
    Editor* MakeEditor(QWidget* cells, const QString& name, std::function<bool(QKeyEvent*)> keys)
    {
        auto* editor = new Editor(cells);
        editor->setObjectName(name);
        editor->installEventFilter(this);
        keys_.emplace_back(editor, std::move(keys));
        return editor;
    }
    // The header's caption follows the lock.
    void ShowLock();
    // Return and Enter in the value editor enter its value; false for another key.
    bool EnterKey(QKeyEvent* key);
    // Insert and Delete add and remove a row, PageDown and PageUp move a page down the name
    // column; false for another key.
    bool RowKey(QKeyEvent* key);

    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The list's own part.
    virtual const SetupContext& Context() const = 0;
    virtual void FormResize() = 0;
    virtual int ListRows() const = 0;
    // Rows first to last, over the area cleared in the grid's colour.
    virtual void PaintRows(QPainter& painter, int first, int last) = 0;
    virtual void CellClicked(int row, int column) = 0;
    virtual void RowHovered(int row) = 0;
    virtual void InsertRow() = 0;
    virtual void RemoveRow() = 0;
    virtual void GoToCell(int row, int column) = 0;
    virtual void EnterValue() = 0;

    OptionListLayout columns_;
    QToolButton* header_ = nullptr;
    QAbstractScrollArea* grid_ = nullptr;
    // Set until the set-up is done and again once the list closes: nothing is laid out or drawn.
    bool closing_ = true;
    bool locked_ = false;
    int currentRow_ = 0;
    int currentColumn_ = 0;

private:
    std::vector<std::pair<QObject*, std::function<bool(QKeyEvent*)>>> keys_;
};

// The cell of row and column (0 name, 1 value, 2 units) in the viewport while top is the first
// row shown; one pixel of grid line right of and below each cell.
QRect ListCellRect(const OptionListLayout& layout, int row, int column, int top);
// The column at x of the viewport.
int ListColumnAt(const OptionListLayout& layout, int x);

// The header across the window's top and the grid filling the rest; returns the grid's inner
// width.
int PlaceHeaderAndGrid(QWidget* list, QWidget* header, QAbstractScrollArea* grid, int headerHeight);
// The grid's inner height.
int GridHeight(const QAbstractScrollArea* grid);
// The scroll bar of a grid of rows: shown only when they do not all fit, a page as long as the
// rows shown. Returns how many rows are shown.
int FitScrollBar(QAbstractScrollArea* grid, int rows, int rowHeight, bool allVisible);
// The current row kept among the rows shown (top .. top + visible - 1).
int RowInView(int row, int top, int visible, int rows);
// Scrolls the least that shows row.
void ScrollToShow(QAbstractScrollArea* grid, int row, int visible);

// The text in the cell, left-aligned, its font shrunk from the height start until it fits.
void DrawFittedCellText(QPainter& painter, const QString& text, const QRect& cell, int start);
// A combo box over the cell, vertically centred, no higher than the row.
void PlaceCellCombo(QComboBox* combo, const QRect& cell, int rowHeight);
// The editors in the grid's paper and text colours.
void PaintEditors(const SetupContext& context, std::initializer_list<QWidget*> editors);

// Copy: the number the text holds, read as settings say, onto the clipboard grid; nothing for a
// text that holds none or without a clipboard.
void CopyValue(editors::ZelkClipbrd* clipboard, const components::VEditSettings& settings,
               const QString& text);
// Paste: the clipboard grid's value as an editor shows it; "0" without a clipboard.
QString PastedValue(editors::ZelkClipbrd* clipboard);

} // namespace qyr::setup
