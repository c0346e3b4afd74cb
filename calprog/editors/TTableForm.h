#pragma once

// The table view: one table of the current definition as a grid of three rows, the values on
// top, a connector row that carries the live position's marker, and the axis values below.
// Its decisions are plain code (TableViewState.h) and its popup menu runs the table editing
// operations (TableOperations.h); the window copies, draws and passes on.
#include "calprog/editors/TableKeys.h"
#include "calprog/editors/TableOperations.h"
#include "calprog/editors/TableViewState.h"

#include "calprog/model/LiveValues.h"
#include "calprog/model/Views.h"
#include "common/components/DrawGrid.h"
#include "common/components/FrameRepaint.h"
#include "common/components/VEdit.h"
#include "platform/ui/MessagePump.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPagedPaintDevice;
class QPainter;
class QPaintDevice;

namespace qyr::editors {

class TTableForm;

// The three-row grid: the window draws its cells and the marker over them; row 1 never holds
// the cursor.
class TableViewGrid : public components::TDrawGrid
{
    Q_OBJECT

public:
    TableViewGrid(TTableForm* form, QWidget* parent);

protected:
    void DrawCell(QPainter& painter, int col, int row, const QRect& rect, int state) override;
    bool SelectCell(int col, int row) override;
    void TopLeftChanged() override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    TTableForm* form;
};

class TTableForm : public QWidget, public model::TableView
{
    Q_OBJECT

public:
    using Definition = model::Ini<model::Stdcom>;

    // The View menu's and the graph view's window.
    TTableForm(int tableIndex, QWidget* owner, model::CalibrationRef calibration,
               const EditorContext& context);
    // A window template's: the narrow-columns flag and the window state it was saved with.
    TTableForm(int tableIndex, QWidget* owner, int narrowColumns, model::CalibrationRef calibration,
               const EditorContext& context, Qt::WindowStates state);
    ~TTableForm() override;

    // TableView.
    void InvalidateTableGrid() override;
    void Refresh() override;
    void Rebuild() override;
    void SetSelection(int first, int last) override;
    bool FineAdjustTicked() const override;
    os::WindowHandle LiveHandle() const override;

    // The Edit menu's Copy and Paste reach the active table view by name.
    Q_INVOKABLE void CopyClick();
    Q_INVOKABLE void PasteClick();
    void Calculate1Click();
    void Change1Click();
    void Function1Click();
    void Setvalue1Click();
    void Percentchange1Click();
    void Resetstates1Click();
    void ResetAllStates1Click();
    void PopupMenu1Popup();

    // The grid's keys (the table of TableKeys.h); true when the key was consumed, false when
    // the grid moves its cursor as usual. Key-up of M opens the popup menu on the current cell.
    bool TableGridKeyDown(QKeyEvent* event);
    void TableGridKeyUp(QKeyEvent* event);
    // The in-place editor's keys: Enter commits, Escape restores the shown value, + and -
    // set the sign; true when consumed.
    bool VEditBoxKeyDown(QKeyEvent* event);
    // A press on the grid: the cell it selects, or the popup's cell for the right button.
    void TableGridMouseDown(Qt::MouseButton button, QPoint cell);
    void FollowBoxClick(bool ticked);
    // The time for a digit to follow a minus pressed on the grid has passed: the minus steps.
    void HeldMinusTimerTimer();
    // A minus is held back, waiting to be a step or a sign.
    bool MinusHeld() const { return minusHeld; }
    // WM_SYNCSELECTION: the selected columns to the table's graph view.
    void OnSelectionSync();
    // The window's own message handle, where WM_SYNCSELECTION is posted.
    os::WindowHandle MessageHandle() const { return owner ? owner->Handle() : 0; }
    // The in-place editor is open for the current cell; an Alt-copy run goes on.
    bool Editing() const { return editing; }
    bool CopyRunActive() const { return copyRun; }

    // The table printed on a paged device, as many rows a page as fit.
    void Print(QPagedPaintDevice& printer);
    // The same on any device; newPage starts the next page, false to stop.
    void PrintOn(QPaintDevice& printer, const std::function<bool()>& newPage);
    // Into a job the caller has begun with painter, from its current page on.
    void Print(QPagedPaintDevice& printer, QPainter& painter);
    void PrintOn(QPainter& painter, const std::function<bool()>& newPage);

    int Tag() const { return tableIndex; }
    const model::CalibrationRef& Calibration() const { return calibration; }
    const EditorContext& Context() const { return context; }
    bool GetNarrowColumns() const { return narrowColumns; }
    const TableViewSetup& Setup() const { return setup; }
    // The live site and fraction last computed; nothing without a live position.
    std::optional<TableLivePosition> LivePosition() const { return live; }
    // The live value's messages: drained, the newest drawn.
    void OnLiveValue(const os::WindowMessage& message);
    // How often a live value moved the marker (a burst counts once).
    int LiveUpdates() const { return liveUpdates; }
    // The selection as the operations take it.
    TableSelection Selection() const;
    // The marker as it stands in a column's row-1 cell now.
    LiveMarkerLook MarkerIn(int column) const;
    // Draws the marker into a row-1 cell with the not-xor pen: drawn twice, the cell is as
    // before.
    void DrawLiveMarker(QPainter& painter, int column, const QRect& cell) const;
    // Where the marker is drawn now, in the grid's viewport: its cell and what its circle
    // reaches beyond it; empty without a marker.
    QRect MarkerArea() const;
    // Runs the layout now (FormResize).
    void FormResize();

    TableViewGrid* TableGrid = nullptr;
    QLabel* Units = nullptr;
    QLabel* AxisName = nullptr;
    QLabel* AxisUnits = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *Copy = nullptr, *Paste = nullptr, *Calculate1 = nullptr, *Change1 = nullptr,
            *Function1 = nullptr, *Setvalue1 = nullptr, *Percentchange1 = nullptr,
            *Resetstates1 = nullptr, *ResetAllStates1 = nullptr;
    QCheckBox* FollowBox = nullptr;
    components::TVEdit* VEditBox = nullptr;
    QCheckBox* FineAdj1 = nullptr;
    QTimer* HeldMinusTimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TableViewGrid;

    void Init();
    void BuildControls();
    void ApplyColours();
    void FormShow();
    void FormActivate();
    void BeforeEdit();
    void EndEditing();
    // Places the editor over the current cell; false when that cell holds nothing to edit.
    bool PlaceEditor();
    void OpenEditor(const QKeyEvent& key);
    void CommitEditor();
    void CancelEditor();
    // The sign of the value in the editor, the caret kept by its digits.
    void SignEditor(bool negative);
    // The plus and minus keys' steps (StepValues, StepAxis).
    void StepKey(const TableKeyDecision& d, int column);
    void StepKeyOn(const TableKeyDecision& d, int column, const TableSelection& cells);
    // The minus held back, if any, steps now.
    void StepHeldMinus();
    // What the key table needs to know of the grid now.
    TableKeyFacts KeyFacts() const;
    void ToggleNarrowColumns();
    // Posts WM_SYNCSELECTION when the selected columns differ from the last ones noted; one
    // message at a time, whose handler reads the selection as it then is.
    void NoteSelection();
    void PostSelectionSync();
    void Unsubscribe();
    void TableGridDrawCell(QPainter& painter, int col, int row, const QRect& rect, int state);
    void TableGridTopLeftChanged();
    void NoteVisibleColumns();

    int tableIndex = 0;
    model::CalibrationRef calibration;
    EditorContext context;
    Definition* definition = nullptr;
    TableViewSetup setup;
    std::unique_ptr<TableOperations> operations;
    model::ViewRegistration<model::TableView> entry;
    std::unique_ptr<ui::WindowOwner> owner;
    // While the link has lost its ECU nothing follows the engine: "Follow ECU" is not offered
    // and the marker of the last site read is taken away.
    std::unique_ptr<model::LiveLinkWatch> linkWatch;
    void LinkLostChanged(bool lost);
    bool subscribed = false;
    bool narrowColumns = false;
    // A minus pressed on the grid, held back until the next key shows it a step or a sign.
    bool minusHeld = false;
    // Where the held minus was pressed: it steps those cells, wherever the cursor went since.
    TableKeyFacts heldFacts;
    TableSelection heldSelection;
    bool editing = false;
    bool copyRun = false;
    bool formShown = false;
    bool closed = false;
    int32_t liveRaw = INT32_MIN;
    std::optional<TableLivePosition> live;
    int markerFirst = 0;
    int markerLast = 0;
    bool redrawMarker = false;
    int liveUpdates = 0;
    // The live marker's repaints, once a frame.
    components::FrameRepaint* liveFrame = nullptr;
    int lastFirst = -1;
    int lastLast = -1;
    bool syncPending = false;
    std::optional<int> copyValue;
};

} // namespace qyr::editors
