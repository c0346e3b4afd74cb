#pragma once

// The map table view: one map of the current definition as a grid of cells, its X axis in a
// row below and its Y axis in a column to the left, each cell coloured by its cell state. The
// highest map row is at the top. Edited cell by cell with an in-place editor, the plus and
// minus keys and Alt+arrow value drags; bulk operations go to the map's TMapInfo. The layout
// and the colours are plain functions (MapTableLayout.h); the window copies them into its
// controls. While online it shows where the engine runs on the map: marks in a strip beside
// each axis and a cross on a target picture, each mark state drawn with a not-xor pen over a
// picture kept for the strip, so a live value repaints neither the grids nor the strips.
#include "calprog/editors/MapLiveCursor.h"
#include "calprog/editors/MapPartGrid.h"
#include "calprog/editors/MapTableLayout.h"
#include "calprog/editors/TMapInfo.h"

#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/Views.h"
#include "common/components/DrawGrid.h"
#include "common/components/FrameRepaint.h"
#include "common/components/RotateLabel.h"
#include "common/components/VEdit.h"
#include "platform/os/WindowMessages.h"
#include "platform/ui/MessagePump.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

namespace qyr::editors {

class TMapForm;

// A marker strip beside an axis, or the target: its picture is painted once for its size, and
// every paint draws the form's current marks over it.
class MapLiveStrip : public QWidget
{
    Q_OBJECT

public:
    enum Kind
    {
        XStrip = 0,
        YStrip = 1,
        Target = 2
    };
    MapLiveStrip(TMapForm* form, Kind kind, QWidget* parent);
    Kind StripKind() const { return kind; }
    // The picture as painted for the current size, without marks.
    const QImage& Picture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TMapForm* form;
    Kind kind;
    QImage picture;
    uint64_t pictureKey = 0;
};

// The key codes the map window's key table is written in: numeric-pad digits 96 to 105,
// numeric-pad plus 107 and minus 109, main-keyboard plus 187 and minus 189, F2 113, Delete 46,
// letters and digits their upper-case character; 0 for a key the table does not name.
int MapKeyCode(int qtKey, bool keypad);

// One of the window's three grids: it keeps its current cell, selection and first visible
// row and column, and the window draws its cells.
class MapTableGrid : public MapPartGrid
{
    Q_OBJECT

public:
    MapTableGrid(TMapForm* form, Kind kind, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    TMapForm* form;
};

class TMapForm : public QWidget, public model::MapView, private MapPartWindow
{
    Q_OBJECT

public:
    using Definition = model::Ini<model::Stdcom>;

    // The map named by the window's tag (0) in the calibration.
    TMapForm(QWidget* owner, model::CalibrationRef calibration, const EditorContext& context);
    TMapForm(int mapIndex, QWidget* owner, model::CalibrationRef calibration,
             const EditorContext& context);
    TMapForm(int mapIndex, QWidget* owner, model::CalibrationRef calibration,
             const EditorContext& context, Qt::WindowStates state);
    // The window template's form: the font size given, "Fit to Window" still on.
    TMapForm(int mapIndex, QWidget* owner, int fontSize, model::CalibrationRef calibration,
             const EditorContext& context, Qt::WindowStates state);
    ~TMapForm() override;

    // MapView.
    void InvalidateMapGrid() override;
    void InvalidateXGrid() override;
    void InvalidateYGrid() override;
    void Rebuild() override;
    void UpdateViewCaption() override;
    void UpdateAxisTitles() override;
    // The window's handle while it reads the axes' live channels; 0 otherwise.
    os::WindowHandle LiveHandle() const override;

    // The window's posted messages: live values go to OnLiveValue.
    void Dispatch(const os::WindowMessage& message);
    // Takes this value and every one still queued for the window, the newest per axis, for
    // the frame's end, which moves the marks (and, with "Follow ECU" ticked, the current cell).
    void OnLiveValue(const os::WindowMessage& message);
    // "Follow ECU": ticking it moves the current cell to the live sites.
    void FollowBoxClick();
    // The map as a table on a paged device, as many bands a page as fit.
    MapPrintPlan Print(QPagedPaintDevice& printer);
    // The same on any device; newPage starts the next page, false to stop. Returns the plan.
    MapPrintPlan PrintOn(QPaintDevice& printer, const std::function<bool()>& newPage);
    // Into a job the caller has begun with painter, from its current page on.
    MapPrintPlan Print(QPagedPaintDevice& printer, QPainter& painter);
    MapPrintPlan PrintOn(QPainter& painter, const std::function<bool()>& newPage);

    // The live state: sites (NoAxisPosition for none), fractions and the marks shown.
    int32_t XSite() const { return xSite; }
    int32_t YSite() const { return ySite; }
    const LiveMark& XMark() const { return xMark; }
    const LiveMark& YMark() const { return yMark; }
    // The target's cross lines; nothing before a value of the axis came.
    std::optional<int> TargetX() const { return targetX; }
    std::optional<int> TargetY() const { return targetY; }
    // How often the live values moved the marks (once a frame at most).
    int MarkerUpdates() const { return markerUpdates; }
    // Draws a mark with the not-xor pens: a second drawing restores what was under it.
    void DrawMark(QPainter& painter, const LiveMark& mark) const;
    // Draws the target's vertical (x) or horizontal (y) line the same way.
    void DrawTargetLine(QPainter& painter, bool vertical, int at, int length) const;

    // The graph window's selection (map grid coordinates), shown here and scrolled into view.
    void ShowSelection(int left, int top, int right, int bottom);
    // Also the main window's Edit menu, by name, for the active map table view.
    Q_INVOKABLE void CopyClick();
    Q_INVOKABLE void PasteClick();
    // The window's help request.
    void FormHelp();

    int Tag() const { return mapIndex; }
    TMapInfo* Engine() const { return engine.get(); }
    int ActiveGrid() const { return activeGrid; }
    bool Editing() const { return editing; }
    bool Carry() const { return carry; }
    int FontSize() const { return fontSize; }
    const MapLayout& Layout() const { return layout; }
    // The selection handed to the engine for the active grid; nothing for another control.
    std::optional<MapSelection> EngineSelection() const;
    // What a map cell shows: its text and colours as drawn now.
    CellLook MapCellDisplay(int col, int row, std::string* text = nullptr) const;
    CellLook AxisCellDisplay(bool xAxis, int n, std::string* text = nullptr) const;

    // The key table of the three grids; true when the key was consumed. keypad marks a key of
    // the numeric pad.
    bool MapGridKeyDown(MapTableGrid* grid, int qtKey, Qt::KeyboardModifiers modifiers,
                        bool keypad);
    void MapGridKeyUp(MapTableGrid* grid, int qtKey, Qt::KeyboardModifiers modifiers);
    // The plus and minus keys: n is +-1 or +-10.
    void StepMapCells(int n);
    void StepXAxis(int n);
    void StepYAxis(int n);
    // Enter in the edit box.
    void CommitEditor();
    // The time for a digit to follow a minus pressed on a grid has passed: the minus steps.
    void HeldMinusTimerTimer();
    // A minus is held back, waiting to be a step or a sign.
    bool MinusHeld() const { return heldMinus != nullptr; }

    MapTableGrid* MapGrid;
    MapTableGrid* XGrid;
    MapTableGrid* YGrid;
    QLabel* XTitle;
    components::TRotateLabel* YTitle;
    QLabel* MapUnits;
    QScrollBar* VScroll;
    QScrollBar* HScroll;
    QCheckBox* FollowBox;
    MapLiveStrip* XStrip;
    MapLiveStrip* YStrip;
    MapLiveStrip* Target;
    // The live marks of each strip, repainted once a frame.
    components::FrameRepaint* xFrame;
    components::FrameRepaint* yFrame;
    components::FrameRepaint* targetFrame;
    QPushButton* Button1;
    QPushButton* ZoomButton;
    QPushButton* ZoomOutButton;
    QCheckBox* FitWindowCheck;
    QCheckBox* FineAdjust;
    components::TVEdit* VEditBox;
    QTimer* HeldMinusTimer;
    QMenu* PopupMenu1;
    QAction *Copy, *Paste, *ViewSessionChanges1, *Calculate1, *CalculateRows, *CalculateColumns,
        *Change1, *Function1, *Setvalue1, *Percentchange1, *Resetstates1, *ResetAllStates1,
        *FuelViewBreak, *ViewRaw, *ViewPulseWidth, *ViewDutyCycle, *OptViewBreak, *RescaleFuelMap,
        *OptimiseFuelMap, *Injectors;

    void ZoomButtonClick();
    void ZoomOutButtonClick();
    void FitWindowCheckClick();
    void Button1Click();
    void ViewSessionChanges1Click();
    // Runs the layout now (FormResize).
    void FormResize();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class MapTableGrid;
    friend class MapLiveStrip;

    void Init(int mapIndex, model::CalibrationRef calibration, const EditorContext& context);
    void BuildControls();
    void BuildMenu();
    void ApplyFontSize();
    void PlaceControls();
    void CloseEditBox();
    void DropCarry() { carry = false; }
    void UntickFollow();
    void OpenEditor(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);
    void PlaceEditBox();
    bool VEditBoxKeyDown(QKeyEvent* event);
    // The sign of the value in the edit box, the caret kept by its digits.
    void SignEditBox(bool negative);
    // The plus and minus keys on the grid: n is +-1 or +-10.
    void StepKey(MapTableGrid* grid, int n);
    // As StepKey, on the cells given: those selected when the key was pressed.
    void StepKeyOn(MapTableGrid* grid, int n, const components::TDrawGrid::TGridRect& cells,
                   QPoint current);
    // The minus held back, if any, steps now.
    void StepHeldMinus();
    void ValueDrag(MapTableGrid* grid, int dx, int dy, Qt::KeyboardModifiers modifiers);
    void StepAxis(bool xAxis, int n);
    void StepAxisOn(bool xAxis, int n, const components::TDrawGrid::TGridRect& cells,
                    QPoint current);
    void StepMapCellsIn(int n, const components::TDrawGrid::TGridRect& cells);
    void CommitAxis(bool xAxis, double v);
    // The raw value of a typed map cell in the current view; nothing, the reason shown, for
    // a value the cell cannot hold as typed.
    std::optional<int> TypedCellRaw(const model::Map<model::Stdcom>& map, int col, int mapRow,
                                    double v);
    // After a refused entry: the editor closes with the cell's value, so no refused text is
    // left for the next key or click to join.
    void RefuseEntry();
    void SendSelectionToGraph();
    void PopupAtCurrent();
    void RunSelection(void (TMapInfo::*operation)(const MapSelection&), bool closeEditor,
                      bool untickFollow);
    ViewPalette Palette() const;
    bool InTable() const;

    // MapPartWindow.
    void DrawGridCell(MapPartGrid* grid, QPainter& painter, int col, int row,
                      const QRect& rect) override;
    bool GridSelected(MapPartGrid* grid, int col, int row) override;
    void GridTopLeftChanged(MapPartGrid* grid) override;
    void GridFocused(MapPartGrid* grid) override;
    void GridMouseDown(MapPartGrid* grid) override;

    bool Online() const;
    void EndLive();
    StripView XStripView() const;
    StripView YStripView() const;
    // Works the marks and target lines out from the live state and repaints where they moved.
    void PlaceMarks();
    // The frame's end: the newest values of the frame move the marks and the followed cell.
    void MoveLiveMarks();
    void PaintPicture(MapLiveStrip* strip, QImage& picture) const;
    uint64_t PictureKey(const MapLiveStrip* strip) const;
    void PaintMarks(MapLiveStrip* strip, QPainter& painter) const;

    int mapIndex = 0;
    model::CalibrationRef calibration;
    EditorContext context;
    const Definition* definition = nullptr;
    MapInfoHandle engine;
    model::ViewRegistration<model::MapView> entry;
    int activeGrid = 2;
    bool editing = false;
    bool carry = false;
    int carriedRaw = 0;
    // The grid a minus was pressed on, held back until the next key shows it a step or a sign.
    QPointer<MapTableGrid> heldMinus;
    // The cells selected and the current cell when the held minus was pressed: it steps them,
    // wherever Follow ECU or a click has moved the grid's cursor since.
    components::TDrawGrid::TGridRect heldCells;
    QPoint heldCurrent;
    int fontSize = MinMapFontSize;
    bool fitToWindow = true;
    bool sessionChanges = false;
    bool shown = false;
    bool resizePending = false;
    bool dragging = false;
    // The last arrow-key drag was refused (a read-only map): the graph keeps its selection.
    bool dragRefused = false;
    bool widthsFitBefore = true;
    bool placing = false;
    MapLayout layout;
    uint32_t markerPens[4] = {};
    uint32_t purplePen = 0;

    std::unique_ptr<ui::WindowOwner> owner;
    // While the link has lost its ECU nothing follows the engine: "Follow ECU" is not offered
    // and the marks of the last site read are taken away.
    std::unique_ptr<model::LiveLinkWatch> linkWatch;
    void LinkLostChanged(bool lost);
    bool subscribed = false;
    bool targetMade = false;
    bool topLeftMoved = false;
    int32_t liveX = model::NoAxisPosition; // raw; none until a value came
    int32_t liveY = model::NoAxisPosition;
    // The newest values since the last frame's end.
    std::optional<int32_t> pendingX, pendingY;
    int32_t xSite = model::NoAxisPosition;
    int32_t ySite = model::NoAxisPosition;
    float xFraction = 0;
    float yFraction = 0;
    LiveMark xMark;
    LiveMark yMark;
    std::optional<int> targetX;
    std::optional<int> targetY;
    int markerUpdates = 0;
};

} // namespace qyr::editors
