#pragma once

// The map graph window: one map of the current calibration as a 3-D surface (Map3d), turned,
// moved and zoomed by six speed buttons, keys and the mouse; cells selected and changed by
// keys, by dragging the anchor's value and by the map engine's popup menu; the engine's live
// operating point marked while online; and the selection kept in step with the map's table
// view. At most one per map, found in the model's MapGraphForm() table.
#include "calprog/editors/Map3d.h"
#include "calprog/editors/TMapInfo.h"

#include "calprog/model/LiveValues.h"
#include "calprog/model/Views.h"
#include "common/components/FrameRepaint.h"
#include "platform/ui/MessagePump.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QPushButton;
class QToolButton;

namespace qyr::editors {

// The multi-timer number of a held button's repeat: this plus the map index.
constexpr int MapGraphRepeatTimerId = 256;

// Which quarter of a 49 x 49 arrow button the mouse is in, cut by its diagonals.
enum class ButtonQuarter
{
    Left,
    Top,
    Right,
    Bottom,
};
ButtonQuarter QuarterAt(int x, int y);

// The repeat actions of the held buttons.
enum GraphRepeat : int
{
    RepeatZoomIn = 0,
    RepeatZoomOut = 1,
    RepeatPanLeft = 2,
    RepeatPanRight = 3,
    RepeatPanUp = 4,
    RepeatPanDown = 5,
    RepeatRotateLeft = 6,
    RepeatRotateRight = 7,
    RepeatTiltUp = 8,
    RepeatTiltDown = 9,
};

// The picture's widget: shows the renderer's picture with its marks over it.
class TGraphImage : public QWidget, public TImage
{
    Q_OBJECT

public:
    // context: the window's, for the paper colour.
    TGraphImage(QWidget* parent, const EditorContext& context);
    void SetRenderer(const Map3d* renderer) { this->renderer = renderer; }
    void MarksChanged(const QRect& area) override;
    QPoint ToScreen(const QPoint& point) const override;
    // The frame whose end moves the live marker to the newest values (they come faster than a
    // person sees).
    components::FrameRepaint& Frame() { return *frame; }

signals:
    void MouseDown(Qt::MouseButton button, QPoint at);
    void MouseMove(QPoint at);
    void MouseUp(Qt::MouseButton button, QPoint at);

protected:
    void PictureChanged() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const Map3d* renderer = nullptr;
    EditorContext context;
    components::FrameRepaint* frame;
};

class TMapGraphForm : public QWidget, public model::MapGraphView
{
    Q_OBJECT

public:
    using Definition = model::Ini<model::Stdcom>;

    // A graph window needs its map: throws "Bad constructor".
    explicit TMapGraphForm(QWidget* owner);
    // From the View menu and the table view's "->graph" button.
    TMapGraphForm(int mapIndex, QWidget* owner, model::CalibrationRef calibration,
                  const EditorContext& context);
    // From a window template and the table view's S key, in the window state given.
    TMapGraphForm(int mapIndex, QWidget* owner, model::CalibrationRef calibration,
                  const EditorContext& context, Qt::WindowStates state);
    ~TMapGraphForm() override;

    // MapGraphView.
    void InvalidateGraph() override;
    void Rebuild() override;
    void ViewChanged() override;
    os::WindowHandle LiveHandle() const override;
    void SelectCells(int col2, int row2, int col1, int row1) override;

    // Prints the graph on the page painter is open on, then draws the screen's picture again.
    void Print(QPainter& painter);
    // Draws the picture and the selection's marking.
    void RepaintGraph();
    // The selection to the table view.
    void SelectionChanged();
    // The selection's lowest and highest column and table row.
    void GetSelectionRect(int& colLo, int& colHi, int& rowLo, int& rowHi) const;
    // A posted message for the window.
    void Dispatch(const os::WindowMessage& message);
    void WMLiveValue(const os::WindowMessage& message);
    // The frame's end: the live marker moves once, to the newest values that came.
    void MoveLiveMarker();

    // Handlers. Button and image positions are in the control's pixels; keys by virtual-key
    // code.
    void ZoomButtonMouseDown(QPoint at);
    void ZoomButtonMouseMove(QPoint at);
    void ZoomButtonMouseUp();
    void MoveButtonMouseDown(QPoint at);
    void MoveButtonMouseMove(QPoint at);
    void RotateButtonMouseDown(QPoint at);
    void RotateButtonMouseMove(QPoint at);
    void ViewButtonMouseDown(QPoint at);
    void SpeedButton1Click();
    void MouseTimerTimer();
    void GraphImageMouseDown(Qt::MouseButton button, QPoint at);
    void GraphImageMouseMove(QPoint at);
    void GraphImageMouseUp(Qt::MouseButton button, QPoint at);
    void FormKeyDown(int virtualKey, bool shift, bool ctrl);
    void FormKeyPress(char key);
    void TableButtonClick();
    void MenuButtonClick();
    void FormResize();
    void FormActivate();
    void FormMouseMove();
    // The popup menu's handlers; also the Edit menu's Copy and Paste for the active window.
    Q_INVOKABLE void CopyClick();
    Q_INVOKABLE void PasteClick();

    int Tag() const { return mapIndex; }
    TMapInfo* Engine() const { return engine.get(); }
    Map3d* Renderer() const { return renderer.get(); }
    bool Mirrored() const { return mirrored; }
    int RepeatAction() const { return repeatAction; }
    int MouseMode() const { return mouseMode; }
    // The cursor number (1 to 10) a speed button took last; 0 before any.
    int ButtonCursor() const { return buttonCursor; }
    // How often the live marker moved (once a frame at most).
    int MarkerMoves() const { return markerMoves; }
    // The picture as shown, with the marks.
    QImage Picture() const;

    QToolButton* ZoomButton;
    QToolButton* MoveButton;
    QToolButton* RotateButton;
    QToolButton* ViewButton;
    QToolButton* SpeedButton1;
    QToolButton* RotateWithMouse;
    QWidget* Panel;
    TGraphImage* GraphImage;
    QPushButton* TableButton;
    QPushButton* MenuButton;
    QMenu* PopupMenu1;
    QAction *Copy, *Paste, *Calculate1, *Calculaterows1, *Calculatecolumns1, *Change1, *Function1,
        *Setvalue1, *Percentchange1, *Resetstates1, *ResetAllStates1, *FuelViewBreak, *ViewRaw,
        *ViewPulseWidth, *ViewDutyCycle, *OptViewBreak, *RescaleFuelMap, *OptimiseFuelMap,
        *Injectors;

    // The window's first size, which the work area's frame takes.
    QSize sizeHint() const override { return QSize(431, 372); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Initialise();
    void BuildControls();
    void BuildMenu();
    void PlaceControls();
    void MakeRenderer();
    bool Ready() const { return renderer && renderer->IsValid() && !closed; }
    bool Online() const;
    // The projection and grid again, then the picture.
    void Recompute();
    void StartRepeat(int action);
    void StopRepeat();
    void Repeat(int action);
    void RunSelection(void (TMapInfo::*operation)(const MapSelection&));
    void SetButtonCursor(QToolButton* button, int number);
    void ShowTableView(bool show);

    int mapIndex = 0;
    model::CalibrationRef calibration;
    EditorContext context;
    const Definition* definition = nullptr;
    MapInfoHandle engine;
    std::unique_ptr<Map3d> renderer;
    model::ViewRegistration<model::MapGraphView> entry;
    std::unique_ptr<ui::WindowOwner> owner;
    // While the link has lost its ECU the marker is the last place read, not the engine's now:
    // it is taken away, and put back when the ECU answers again.
    std::unique_ptr<model::LiveLinkWatch> linkWatch;
    void LinkLostChanged(bool lost);
    std::unique_ptr<PointerWarp> warp;
    int repeatAction = 0;
    bool mirrored = false;
    int mouseMode = 0;
    int lastX = 0;
    int lastY = 0;
    bool subscribed = false;
    bool repeating = false;
    bool closing = false;
    bool closed = false;
    int buttonCursor = 0;
    int markerMoves = 0;
    // The newest live values of the x and y axes not placed yet.
    std::optional<int> pendingX, pendingY;
};

} // namespace qyr::editors
