#pragma once

// The log map window: for every site of the map a log names, the logged value gathered there
// and its weight, coloured by the site's state, with the map's x axis in a row below and its
// y axis in a column to the left (the highest y site at the top). One window per log, entered
// in LogForms() while it is open. Online it reads the axes', the logged and the gate
// parameters' live values. What it shows and where everything goes are plain functions
// (LogMapCells.h, LogMapLayout.h); the window copies them into its controls.
#include "calprog/logging/AutoMap.h"
#include "calprog/logging/LogMapCells.h"
#include "calprog/logging/LogMapLayout.h"
#include "calprog/logging/LogSampler.h"
#include "calprog/logging/LoggingHost.h"
#include "calprog/logging/SelectionOps.h"

#include "calprog/editors/MapLiveCursor.h"
#include "calprog/editors/MapPartGrid.h"

#include "calprog/model/CalibrationRef.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/Views.h"
#include "common/components/DrawGrid.h"
#include "common/components/RotateLabel.h"
#include "common/components/VEdit.h"
#include "platform/os/WindowMessages.h"
#include "platform/ui/MessagePump.h"

#include <QCheckBox>
#include <QFont>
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

namespace qyr::logging {

class TLogForm;

// The data server as the window sees it: a test hands its own in the window's context, else the
// window reads through the program's data server.
class LogLiveReaders
{
public:
    virtual ~LogLiveReaders() = default;
    virtual bool AddReader(const Definition* definition, os::WindowHandle window, int parameter,
                           int rateClass, int key) = 0;
    virtual bool RemoveReader(const Definition* definition, os::WindowHandle window, int parameter,
                              int rateClass, int key) = 0;
};

// One of the three grids; the window draws its cells and hears its moves.
class LogMapGrid : public editors::MapPartGrid
{
    Q_OBJECT

public:
    LogMapGrid(TLogForm* form, Kind kind, QWidget* parent);

protected:
    void DrawCell(QPainter& painter, int col, int row, const QRect& rect, int state) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the paint event under way asks for.
    QRegion dirty;
};

// An axis strip or the bullseye: a picture of its background, over which each paint draws the
// live marks of now with a not-xor pen. A mark that moves only asks for its old and new places
// to be painted again: a burst of live values costs no drawing until the next paint.
class LogStrip : public QWidget
{
    Q_OBJECT

public:
    enum Kind
    {
        XStrip = 0,
        YStrip = 1,
        Bullseye = 2
    };
    LogStrip(TLogForm* form, Kind kind, QWidget* parent);
    Kind StripKind() const { return kind; }
    // What the strip shows: the background with the marks of now.
    QImage Picture() const;
    // Asks for place to be painted again, unless it lies in what is due since the last paint:
    // marks moving to and fro between two paints ask for little.
    void Ask(const QRect& place);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TLogForm;
    TLogForm* form;
    Kind kind;
    QImage picture;
    // The bounds of the places asked for since the last paint.
    QRect due;
};

class TLogForm : public QWidget, public model::LogMapView, private editors::MapPartWindow
{
    Q_OBJECT

public:
    // The View menu's form: the log's map at zoom level 8.
    TLogForm(int logIndex, QWidget* owner, model::CalibrationRef calibration,
             const LoggingContext& context);
    // A window template's form: the zoom level given. The state is kept, not applied: the
    // template runner places the window and gives it its state.
    TLogForm(int logIndex, QWidget* owner, int zoomLevel, model::CalibrationRef calibration,
             const LoggingContext& context, Qt::WindowStates state);
    ~TLogForm() override;

    // Whether the definition's log can be shown; a window is made only for one that can.
    static bool Offered(const Definition* definition, int logIndex);

    // LogMapView.
    void InvalidateXGrid() override;
    void InvalidateYGrid() override;

    // The window's posted messages: live values go to OnLiveValue.
    void Dispatch(const os::WindowMessage& message);
    // Takes the queued values with the message, the newest of each key by message time, and
    // handles them in time order: the axes move the site and the marks, the logged value is
    // gathered onto the site, the gate value opens or closes the gate. The window's messages
    // wait while it runs.
    void OnLiveValue(const os::WindowMessage& message);
    // The window's handle while it reads live values; 0 otherwise.
    os::WindowHandle LiveHandle() const;

    // Also the main window's Edit menu, by name, for the active log map window.
    Q_INVOKABLE void CopyClick();
    Q_INVOKABLE void PasteClick();

    // The popup menu's operations and the sampling and auto-mapping commands.
    void Calculate1Click();
    void CalculateRowsClick();
    void CalculateColumnsClick();
    void Change1Click();
    void Function1Click();
    void Setvalue1Click();
    void Percentchange1Click();
    void Resetstates1Click();
    void WeightingClick();
    void FollowBoxClick();
    void InitMapClick();
    void AutoMapClick();
    void ProgramChangesClick();

    // The keyboard of the three grids and of the value edit box; true when the key is used
    // up (the grid does not see it).
    bool MapGridKeyDown(QKeyEvent* event);
    void MapGridKeyUp(QKeyEvent* event);
    bool VEditBoxKeyDown(QKeyEvent* event);
    // The selected cells by n raw units (1 or 10, either way).
    void StepXAxis(int n);
    void StepYAxis(int n);
    void StepMapCells(int n);
    // The time for a digit to follow a minus pressed on a grid has passed: the minus steps.
    void HeldMinusTimerTimer();
    // A minus is held back, waiting to be a step or a sign.
    bool MinusHeld() const { return heldMinus != nullptr; }
    // Where the M key last opened the popup menu, in the window's coordinates.
    QPoint PopupPoint() const { return popupPoint; }
    // Alt+arrow copies are under way, repeating this raw value.
    bool CopyRunning() const { return copyRun; }

    void FormActivate();
    // Runs the layout now.
    void FormResize();
    void ZoomButtonClick();
    // Opened in the work area: as tall as every row needs, as far as the work area allows.
    void GrowToShowEveryRow();
    void HScrollScroll(int position);
    void VScrollScroll(int position);
    void MapGridTopLeftChanged();
    void XGridTopLeftChanged();
    void YGridTopLeftChanged();

    int Tag() const { return setup.logIndex; }
    const LogMapSetup& Setup() const { return setup; }
    // 0 x-axis grid, 1 y-axis grid, 2 map grid, 3 the check box or the zoom button.
    int ActivePart() const { return activePart; }
    bool Editing() const { return editing; }
    int ZoomLevel() const { return zoomLevel; }
    const LogMapGeometry& Layout() const { return layout; }
    Qt::WindowStates TemplateState() const { return templateState; }
    bool AutoMapping() const { return autoMapping; }
    // Whether the window reads live values now, and whether it has its bullseye.
    bool Subscribed() const { return subscribed; }
    bool HasBullseye() const { return Bullseye != nullptr; }
    // The slanted font of the x-axis texts and how often it was made.
    const QFont& SlantedFont() const { return slantedFont; }
    int SlantedFontsMade() const { return slantedFontsMade; }
    // What the cells show now.
    virtual LogCell MapCellAt(int col, int row) const;
    LogCell XCellAt(int col) const;
    virtual LogCell YCellAt(int row) const;
    // How an axis grid draws the cell of the column (x) or grid row (y).
    virtual AxisStyle AxisCellStyle(bool xAxis, int index) const;
    // The colours a cell of the grid is drawn in now.
    LogCellLook CellLook(const LogMapGrid* grid, int col, int row) const;

    // The live position: the last raw value of each axis (none before the first), its site
    // (model::NoAxisPosition off the axis) and fraction, and the marks drawn now.
    std::optional<int32_t> LastXRaw() const { return lastXRaw; }
    std::optional<int32_t> LastYRaw() const { return lastYRaw; }
    int32_t LiveXSite() const { return xSite; }
    int32_t LiveYSite() const { return ySite; }
    const editors::LiveMark& XMark() const;
    const editors::LiveMark& YMark() const;
    std::optional<int> BullseyeX() const;
    std::optional<int> BullseyeY() const;
    const LogSampler* Sampler() const { return sampler.get(); }
    // How often the live-value handler ran, how many logged values it sampled and how many
    // map cells it asked to redraw.
    int LiveHandlerRuns() const { return handlerRuns; }
    int SamplesTaken() const { return samplesTaken; }
    int CellRedraws() const { return cellRedraws; }
    // Draws a mark on a strip's picture with the window's not-xor pens: drawn twice, the
    // picture is as it was.
    void DrawMark(QImage& picture, const editors::LiveMark& mark) const;
    // Runs while the live-value handler holds the window, after the values are handled (tests:
    // a nested event loop in the handler).
    std::function<void()> AfterLiveValues;

    LogMapGrid* MapGrid;
    LogMapGrid* XGrid;
    LogMapGrid* YGrid;
    QLabel* XTitle;
    components::TRotateLabel* YTitle;
    QLabel* MapUnits;
    QScrollBar* VScroll;
    QScrollBar* HScroll;
    QCheckBox* FollowBox;
    QPushButton* ZoomButton;
    components::TVEdit* VEditBox;
    QTimer* HeldMinusTimer;
    LogStrip* XStrip;
    LogStrip* YStrip;
    LogStrip* Bullseye = nullptr;
    QMenu* PopupMenu1;
    QAction *Copy, *Paste, *N1, *Calculate1, *CalculateRows, *CalculateColumns, *Change1,
        *Function1, *Setvalue1, *Percentchange1, *Weighting, *M2, *Resetstates1, *AutomapBar,
        *InitMap, *AutoMap, *ProgramChanges;

    // Auto-mapping runs in this window (set by the auto-mapping commands).
    void SetAutoMappingRuns(bool runs) { autoMapping = runs; }
    // Auto-mapping: the baseline of the map (taken at creation and at every start and stop),
    // the settings in force and the correction of one site on demand.
    void TakeBaseline();
    void ProgramCell(int x, int y);
    const AutoMapBaseline& Baseline() const { return autoMap.Baseline(); }
    const AutoMapSettings& AutoMapSettingsInForce() const { return autoMap.Settings(); }
    // How many cells the live correction wrote.
    int AutoMapWrites() const { return autoMap.Writes(); }

protected:
    // A window built on this one (the target grid window): the controls, menu, layout and keys
    // of a log map window over the log's map, without its table entry, sampling or live values;
    // the derived window enters its own table and subscribes.
    struct Bare
    {
    };
    TLogForm(Bare, int logIndex, QWidget* owner, model::CalibrationRef calibration,
             const LoggingContext& context);
    // What a derived window changes: the table it is entered in, the live values it reads and
    // the store of the map grid's cells (repaint runs once an operation has written).
    virtual bool Registered() const;
    virtual std::vector<LiveInput> LiveInputs() const { return LiveInputsOf(setup); }
    virtual std::unique_ptr<CellStore> MapStore(std::function<void()> repaint);
    bool Online() const;
    void Subscribe();
    // tellServer is false once the link has gone: its table of readers went with it.
    void Unsubscribe(bool tellServer);
    // The layout's first fitting tests (LogLayoutInput) and whether activation lays out again.
    int rowsFitMargin = 48;
    int columnsFitMargin = 18;
    bool resizeOnActivate = true;
    model::CalibrationRef calibration;
    LoggingContext context;
    LogMapSetup setup;
    void ApplyZoom(int level);

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class LogMapGrid;
    friend class LogStrip;

    void Init(int logIndex, bool bare = false);
    void BuildControls();
    void BuildMenu();
    void MakeSlantedFont(int pixelHeight);
    void EndEditing();
    void EndCopyRun() { copyRun = false; }
    void UntickFollow();
    // Going online makes the bullseye and subscribes; going offline drops the subscriptions.
    void FollowOnlineState();
    // The layout's input from the window and its controls now.
    LogLayoutInput LayoutInput() const;
    // The client height, from height up, at which the layout at that width fits every row.
    int HeightFittingRows(int clientWidth, int height) const;
    void PlaceBullseye();
    void RecordVisible();
    void SyncGrids(LogMapGrid* source);
    // A scroll bar moved: the map grid's first column (horizontal) or row follows it.
    void ScrollMap(bool horizontal, int position);
    uint32_t PaperColour() const;
    uint32_t GridColour() const;
    uint32_t TextColour() const;
    PlainColours Plain() const;
    // Whether the grid shows its selection: it has the focus or is the active part.
    bool ShowsSelection(const editors::MapPartGrid* grid) const;
    bool CellEditable(const editors::MapPartGrid* grid, int col, int row) const;
    LogCellLook LookOf(const editors::MapPartGrid* grid, int col, int row, int state) const;

    // editors::MapPartWindow.
    void DrawGridCell(editors::MapPartGrid* grid, QPainter& painter, int col, int row,
                      const QRect& rect) override;
    bool GridSelected(editors::MapPartGrid* grid, int col, int row) override;
    void GridTopLeftChanged(editors::MapPartGrid* grid) override;
    void GridFocused(editors::MapPartGrid* grid) override;
    void GridMouseDown(editors::MapPartGrid* grid) override;
    void PaintStrip(LogStrip* strip, QPainter& painter) const;
    // The strip's background picture afresh, with the marks of now to be drawn over it.
    void RebuildStrip(LogStrip* strip);
    void RebuildStrips();
    // Moves the marks to the live position: only the places of the marks that moved are
    // painted again.
    void RefreshMarks();
    // The live values move the marks once the event loop comes round (or before anything
    // shows or reads them): a burst of values between two paints places them once.
    void RefreshMarksSoon();
    void RefreshMarksIfDue();
    // The marks shown on the strip, drawn over what the painter has drawn of its picture.
    void PaintMarks(const LogStrip* strip, QPainter& painter) const;
    editors::StripView XView() const;
    editors::StripView YView() const;
    editors::LiveMark WantedXMark() const;
    editors::LiveMark WantedYMark() const;
    std::optional<int> WantedBullX() const;
    std::optional<int> WantedBullY() const;
    void PaintMark(QPainter& painter, const editors::LiveMark& mark) const;
    void PaintBullLine(QPainter& painter, const QSize& size, bool vertical, int at) const;
    void FollowSite();
    // The axis's last raw value and its site and fraction (LivePosition's).
    void MoveLiveX(int32_t raw, int32_t site, float fraction);
    void MoveLiveY(int32_t raw, int32_t site, float fraction);
    void RedrawSite(int x, int y);
    // The logged value through the live correction while auto-mapping runs.
    LogSampler::Sample SampleLogged(int32_t raw, uint32_t time);
    // The settings from the store, the limits from the log; false (told) when missing.
    bool ReadAutoMapSettings();
    void StopAutoMapping();
    void ApplyColours();
    LogMapGrid* ActiveGrid() const;
    GridSelection ActiveSelectionOf(const LogMapGrid* grid) const;
    void CopyToNeighbour(int dx, int dy);
    void StartValueEntry(const QKeyEvent* event);
    // The plus and minus keys on a grid: n is +-1 or +-10.
    void StepKey(int n);
    // A step of the cells given on a grid (XPart, YPart, MapPart): those selected, and the
    // current cell, when its key was pressed.
    void StepKeyOn(int part, int n, const GridSelection& cells, QPoint current);
    // The minus held back, if any, steps now on the grid it was pressed on.
    void StepHeldMinus();
    void ShowAxisValue(LogMapGrid* grid, double value);
    // The popup operations' store and selection: those of the active grid; no store with the
    // check box or the zoom button active.
    std::unique_ptr<CellStore> ActiveStore();
    GridSelection ActiveSelection() const;
    // What every popup operation does first: the copy run ends, editing ends unless keepEditing,
    // and online "Follow ECU" is unticked unless keepFollow.
    void BeginOperation(bool keepEditing = false, bool keepFollow = false);

    model::ViewRegistration<model::LogMapView> entry;
    int activePart = 2;
    bool editing = false;
    // The grid a minus was pressed on, held back until the next key shows it a step or a sign.
    QPointer<LogMapGrid> heldMinus;
    // Its cells when it was pressed: it steps them, wherever Follow ECU moved the cursor since.
    GridSelection heldCells;
    QPoint heldCurrent;
    bool copyRun = false;
    int copyRaw = 0;
    QPoint popupPoint;
    int zoomLevel = MinLogZoom;
    bool autoMapping = false;
    bool placing = false;
    bool syncing = false;
    bool scrolled = false;
    Qt::WindowStates templateState = Qt::WindowNoState;
    LogMapGeometry layout;
    QFont slantedFont;
    int slantedFontsMade = 0;
    uint32_t markerColours[4] = {};
    int firstVisibleColumn = 0, lastVisibleColumn = 0, firstVisibleRow = 0, lastVisibleRow = 0;

    std::unique_ptr<ui::WindowOwner> owner;
    // While the link has lost its ECU nothing follows the engine: "Follow ECU" is not offered.
    std::unique_ptr<model::LiveLinkWatch> linkWatch;
    void LinkLostChanged(bool lost);
    bool subscribed = false;

    std::unique_ptr<LogSampler> sampler;
    // The values drained by the live-value handler, kept for the next run.
    std::vector<model::LiveValue> liveValues;
    LiveAutoMap autoMap{-1, -1};
    std::optional<int32_t> lastXRaw, lastYRaw;
    int32_t xSite = INT32_MIN, ySite = INT32_MIN;
    float xFraction = 0, yFraction = 0;
    editors::LiveMark drawnXMark, drawnYMark;
    std::optional<int> drawnBullX, drawnBullY;
    bool marksDue = false;
    uint32_t purplePen = 0;
    int handlerRuns = 0;
    int samplesTaken = 0;
    int cellRedraws = 0;
};

} // namespace qyr::logging
