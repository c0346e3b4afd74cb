#pragma once

// The table graph view: one table of the current definition drawn as a curve over its axis,
// its points dragged with the mouse or stepped by the + and - keys, its selection kept in step
// with the table's table view, and while online the live position marked on the curve. The
// plot is painted into a cached image once per drawing; the selection highlight, the drag's
// rubber band and the live marker are state drawn over it with inverting raster operations,
// so a mark drawn twice leaves the plot as it was. The decisions are plain code
// (TableGraphState.h, TableGraphScale.h); the menu runs the table operations.
#include "calprog/editors/TableGraphScale.h"
#include "calprog/editors/TableGraphState.h"
#include "calprog/editors/TableOperations.h"

#include "calprog/model/LiveValues.h"
#include "calprog/model/Views.h"
#include "common/components/FrameRepaint.h"
#include "platform/ui/MessagePump.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QMenu;
class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

namespace qyr::editors {

class TTableGraphForm : public QWidget, public model::TableGraphView
{
    Q_OBJECT

public:
    using Definition = model::Ini<model::Stdcom>;

    // The View menu's and the table view's S key.
    TTableGraphForm(int tableIndex, QWidget* owner, model::CalibrationRef calibration,
                    const EditorContext& context);
    // A window template's, in the window state given.
    TTableGraphForm(int tableIndex, QWidget* owner, model::CalibrationRef calibration,
                    const EditorContext& context, Qt::WindowStates state);
    ~TTableGraphForm() override;

    // TableGraphView.
    void Invalidate() override;
    void Refresh() override;
    void Rebuild() override;
    bool FineAdjustTicked() const override;
    void SetSelection(int first, int last) override;

    // The live position's messages: drained, the newest drawn.
    void OnLiveValue(const os::WindowMessage& message);
    // WM_SYNCSELECTION: the selection to the table's table view.
    void OnSelectionSync();
    // The window where WM_SYNCSELECTION is posted and live values arrive.
    os::WindowHandle MessageHandle() const;
    // The handle subscribed for live values; 0 while none is.
    os::WindowHandle LiveHandle() const;

    // Handlers. Keys by the codes of EditorKeys.h; positions in the window's pixels.
    void FormKeyDown(int code, bool shift, bool ctrl);
    void FormKeyUp(int code);
    void FormKeyPress(char key);
    void FormMouseDown(Qt::MouseButton button, QPoint at);
    void FormMouseMove(QPoint at);
    void FormMouseUp(Qt::MouseButton button, QPoint at);
    void FormActivate();
    void ActivateTimerTimer();
    void FineAdjustClick();
    void FormResize();
    // The popup menu's handlers; Copy and Paste also the Edit menu's for the active window.
    Q_INVOKABLE void CopyClick();
    Q_INVOKABLE void PasteClick();
    void Calculate1Click();
    void Change1Click();
    void Function1Click();
    void Setvalue1Click();
    void Percentchange1Click();
    void Resetstates1Click();
    void ResetAllStates1Click();

    // The graph printed on a paged device, then the screen's plot again.
    void Print(QPagedPaintDevice& printer);
    void PrintOn(QPaintDevice& printer);
    // Into a job the caller has begun with painter, on its current page.
    void Print(QPagedPaintDevice& printer, QPainter& painter);
    void PrintOn(QPainter& painter);

    // The marks, each drawn in an inverting mode: a second call erases. pending: the selected
    // points at their held step values.
    void DrawSelection(QPainter& painter, bool pending) const;
    void SiteDraw(QPainter& painter, int y) const;
    void DrawLiveMarker(QPainter& painter) const;

    // What the window shows, for its tests: the cached plot, and the plot with the readouts
    // and marks over it.
    const QImage& Plot() const { return plot; }
    QImage Picture() const;

    int Tag() const { return tableIndex; }
    const TableGraphSetup& Setup() const { return setup; }
    const TableGraphScale& Scale() const { return scale; }
    const PlotRect& PlotArea() const { return area; }
    const std::vector<int>& PointXs() const { return xs; }
    const std::vector<int>& PointYs() const { return ys; }
    GraphSelection Selection() const { return selection; }
    bool StepPending() const { return steps.Pending(); }
    bool Dragging() const { return dragging; }
    // The raw value a drag gave a point; nothing for a point not dragged.
    std::optional<int> DragValue(int point) const;
    bool ActivationLocked() const { return activationLock; }
    std::optional<QPoint> MarkerPoint() const { return marker; }
    // Whether the live marker is drawn: not while the link has lost its ECU.
    bool ShowsLiveMarker() const { return marker && !model::LiveLinkLost(); }
    QString AxisReadout() const { return axisReadout; }
    QString ValueReadout() const { return valueReadout; }
    // How often the plot was painted.
    int PlotDrawings() const { return plotDrawings; }
    // How often a live value moved the marker (a burst counts once).
    int LiveUpdates() const { return liveUpdates; }

    QMenu* PopupMenu1 = nullptr;
    QAction *Copy = nullptr, *Paste = nullptr, *Calculate1 = nullptr, *Change1 = nullptr,
            *Function1 = nullptr, *Setvalue1 = nullptr, *Percentchange1 = nullptr,
            *Resetstates1 = nullptr, *ResetAllStates1 = nullptr;
    QCheckBox* FineAdjust = nullptr;

    QSize sizeHint() const override { return QSize(595, 436); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DrawPrintedPage(QPainter& painter);
    void BuildControls();
    void Init();
    void FormShow();
    bool Registered() const;
    // Paints the plot: on the cached image for the screen, or on a printer's page.
    void DrawGraph();
    void DrawGraphOn(QPainter& painter, const QSize& client, bool printing);
    void UpdateReadouts();
    void PostSelectionSync();
    void Select(int point);
    // The y of each point at the values the curve shows: the drag values while dragging.
    double PointValue(int point, bool pending) const;
    void DropPending();
    void EndDrag();
    void ShowTableView();
    int NearestPoint(int x, bool laterOnTie) const;
    void CloseLater(const std::string& message);
    void Unsubscribe();
    TableSelection OperationSelection() const;
    void RunOperation(void (TableOperations::*operation)(const TableSelection&));

    int tableIndex = 0;
    model::CalibrationRef calibration;
    EditorContext context;
    Definition* definition = nullptr;
    TableGraphSetup setup;
    TableGraphScale scale;
    std::unique_ptr<TableOperations> operations;
    PendingTableSteps steps;
    model::ViewRegistration<model::TableGraphView> entry;
    std::unique_ptr<ui::WindowOwner> owner;
    // While the link has lost its ECU the marker is the last place read, not the engine's now:
    // it is not drawn.
    std::unique_ptr<model::LiveLinkWatch> linkWatch;
    bool subscribed = false;
    bool formShown = false;
    bool closing = false;
    bool closed = false;
    bool syncPending = false;

    GraphSelection selection;
    std::vector<int> dragValues;
    bool dragging = false;
    int dragged = 0;
    int bandY = 0;
    bool activationLock = false;

    std::optional<int32_t> liveRaw;
    std::optional<QPoint> marker;
    int liveUpdates = 0;
    // The live marker's repaints, once a frame.
    components::FrameRepaint* liveFrame = nullptr;

    PlotRect area;
    std::vector<int> xs;
    std::vector<int> ys;
    std::vector<int> states;
    QImage plot;
    int plotDrawings = 0;
    QString axisReadout;
    QString valueReadout;
};

} // namespace qyr::editors
