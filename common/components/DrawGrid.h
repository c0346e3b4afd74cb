#pragma once

#include <QAbstractScrollArea>
#include <QRect>
#include <vector>

namespace qyr::components {

// A grid whose cells the owner draws (OnDrawCell), with fixed leading rows and columns that
// never scroll, one current cell and a rectangular selection. It scrolls by whole cells:
// LeftCol and TopRow name the first scrolled column and row in view.
//
// The base of the control grid and the edit grid; it keeps the behaviour those rely on: moving
// by keys, mouse and wheel asks SelectCell first, and every scroll calls TopLeftChanged.
class TDrawGrid : public QAbstractScrollArea
{
    Q_OBJECT

public:
    enum GridOption
    {
        goFixedVertLine = 0x01,
        goFixedHorzLine = 0x02,
        goVertLine = 0x04,
        goHorzLine = 0x08,
        goRangeSelect = 0x10,
        goDrawFocusSelected = 0x20,
        goRowSelect = 0x40,
        goThumbTracking = 0x80,
    };
    Q_DECLARE_FLAGS(GridOptions, GridOption)

    // What a cell is when it is drawn.
    enum DrawState
    {
        gdSelected = 0x1,
        gdFocused = 0x2,
        gdFixed = 0x4
    };

    struct TGridRect
    {
        int Left = 0;
        int Top = 0;
        int Right = 0;
        int Bottom = 0;
        bool Contains(int col, int row) const
        {
            return col >= Left && col <= Right && row >= Top && row <= Bottom;
        }
    };

    explicit TDrawGrid(QWidget* parent = nullptr);

    int ColCount() const { return static_cast<int>(colWidths.size()); }
    void SetColCount(int count);
    int RowCount() const { return static_cast<int>(rowHeights.size()); }
    void SetRowCount(int count);
    int FixedCols() const { return fixedCols; }
    void SetFixedCols(int count);
    int FixedRows() const { return fixedRows; }
    void SetFixedRows(int count);

    int DefaultColWidth() const { return defaultColWidth; }
    // Every column takes the new width.
    void SetDefaultColWidth(int width);
    int DefaultRowHeight() const { return defaultRowHeight; }
    // Every row takes the new height.
    void SetDefaultRowHeight(int height);
    int ColWidth(int col) const;
    void SetColWidth(int col, int width);
    int RowHeight(int row) const;
    void SetRowHeight(int row, int height);
    int GridLineWidth() const { return gridLineWidth; }
    void SetGridLineWidth(int width);

    GridOptions Options() const { return options; }
    void SetOptions(GridOptions value);

    int Col() const { return current.x(); }
    int Row() const { return current.y(); }
    // Make a cell current (asking SelectCell) and scroll it into view.
    void SetCol(int col);
    void SetRow(int row);
    void FocusCell(int col, int row);
    TGridRect Selection() const;
    void SetSelection(const TGridRect& rect);

    int LeftCol() const { return topLeft.x(); }
    int TopRow() const { return topLeft.y(); }
    void SetLeftCol(int col) { MoveTopLeft(col, TopRow()); }
    void SetTopRow(int row) { MoveTopLeft(LeftCol(), row); }
    // Scrolled columns and rows in full view from LeftCol and TopRow; at least 1.
    int VisibleColCount() const;
    int VisibleRowCount() const;

    // The cell's rectangle in the viewport, without its grid lines; empty when out of view.
    QRect CellRect(int col, int row) const;
    // The cell under a viewport point, or (-1, -1).
    QPoint MouseToCell(QPoint point) const;

signals:
    void OnDrawCell(QPainter* painter, int col, int row, QRect rect, int state);
    // A handler may refuse the cell by clearing *canSelect.
    void OnSelectCell(int col, int row, bool* canSelect);
    void OnTopLeftChanged();

protected:
    virtual bool SelectCell(int col, int row);
    virtual void TopLeftChanged();
    virtual void DrawCell(QPainter& painter, int col, int row, const QRect& rect, int state);
    virtual bool DoMouseWheelDown();
    virtual bool DoMouseWheelUp();

    // Makes the cell current when SelectCell accepts it; the anchor of a range stays put unless
    // moveAnchor; show scrolls the cell into full view.
    void MoveCurrent(int col, int row, bool moveAnchor, bool show);
    // Scrolls so that the column and row come first after the fixed ones, within what the
    // grid can scroll; calls TopLeftChanged when the view moved.
    void MoveTopLeft(int col, int row);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int FixedWidth() const;
    int FixedHeight() const;
    int MaxLeftCol() const;
    int MaxTopRow() const;
    int LastFullVisible(const std::vector<int>& extents, int first, int fixedExtent,
                        int available) const;
    void ClampInView();
    void UpdateScrollBars();
    void Clamp();
    // The x of each column's left edge in the viewport, -1 for columns out of view; likewise y.
    int ColLeft(int col) const;
    int RowTop(int row) const;

    std::vector<int> colWidths;
    std::vector<int> rowHeights;
    int fixedCols = 1;
    int fixedRows = 1;
    int defaultColWidth = 64;
    int defaultRowHeight = 24;
    int gridLineWidth = 1;
    GridOptions options;
    QPoint current{1, 1};
    QPoint anchor{1, 1};
    QPoint topLeft{1, 1};
    int wheelRemainder = 0;
    bool selecting = false;
    bool syncingScrollBars = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDrawGrid::GridOptions)

} // namespace qyr::components
