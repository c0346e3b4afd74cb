/*
 * Shows one map of a calibration as a picture that can be turned, tilted, zoomed, panned and
 * mirrored, with cell selection, value dragging and a marker that follows live values. The form
 * owns the renderer, which draws, and the engine, which carries out the menu's operations on the
 * selected cells; the picture widget paints through a borrowed pointer to the renderer and turns
 * mouse events into signals for the form. Buttons, keys and mouse drags change the renderer's
 * state first, then call Recompute when the projection is affected or RepaintGraph when it is not.
 * Selection changes are passed on to the table view of the same map when one is open. Closing
 * releases all this in a fixed order, because the live subscriptions need both the window handle
 * and the engine.
 */
#include "calprog/editors/TMapGraphForm.h"

#include "calprog/editors/EditorForms.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/TMapForm.h"

#include "calprog/model/CellStateColour.h"
#include "calprog/model/LiveValues.h"
#include "platform/ui/Colour.h"
#include "platform/ui/FormFont.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowPlacement.h"
#include "seriallink/SerialLink.h"

#include <QActionGroup>
#include <QCursor>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <stdexcept>
#include <utility>

namespace qyr::editors {

namespace {

// QuarterAt and the upper and lower half tests on y < 25 are written for this size: the positions
// run from 0 to 48, so 50 and 25 there must change along with it.
constexpr int ButtonSize = 49;
constexpr int RepeatInterval = 100;

// The pointer moved by the window system where it can; offscreen it stays put.
class QtPointerWarp : public PointerWarp
{
public:
    void MoveTo(const QPoint& screen) override { QCursor::setPos(screen); }
};

// A speed button's picture: a plain square with a short word, drawn here.
QIcon ButtonPicture(const QString& text)
{
    QPixmap pixmap(44, 44);
    pixmap.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 43, 43);
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, text);
    return QIcon(pixmap);
}

// The placeholder pictures of the ten map-editor cursors.
QCursor CursorOf(int number)
{
    // Several numbers share one shape, so the shape alone does not tell which action the pointer
    // is over. SetButtonCursor keeps the number for that reason.
    switch (number) {
    case 1:
    case 2:
        return QCursor(Qt::CrossCursor);
    case 3:
    case 4:
    case 7:
    case 8:
        return QCursor(Qt::SizeHorCursor);
    case 5:
    case 6:
    case 9:
    case 10:
        return QCursor(Qt::SizeVerCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

// Inside the work area the position and window state belong to the surrounding subwindow, not to
// the form. A form that stands on its own is its own frame.
QWidget* FrameOf(QWidget* w)
{
    if (auto* frame = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
        return frame;
    return w;
}

} // namespace

// Two diagonals cut the button into four triangles. The sum x + y picks the upper left or lower
// right half, and comparing x with y picks the triangle within it: (10, 30) gives 40 and x < y, so
// Left, while (40, 30) gives 70 and x > y, so Right. Points with x equal to y fall to Top in the
// first half and Bottom in the second: (24, 24) is Top, (25, 25) is Bottom.
ButtonQuarter QuarterAt(int x, int y)
{
    if (x + y < 50)
        return x < y ? ButtonQuarter::Left : ButtonQuarter::Top;
    return x > y ? ButtonQuarter::Right : ButtonQuarter::Bottom;
}

// --- the picture's widget ---------------------------------------------------------------------

TGraphImage::TGraphImage(QWidget* parent, const EditorContext& context)
    : QWidget(parent), context(context)
{
    // Qt does not clear the background before painting, which avoids flicker but obliges
    // paintEvent to cover the whole exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves are reported without a button held as well, so the form has to check its mouse mode
    // before it treats a move as a drag.
    setMouseTracking(true);
    frame = new components::FrameRepaint(this);
}

void TGraphImage::PictureChanged()
{
    update();
}

void TGraphImage::MarksChanged(const QRect& area)
{
    update(area);
}

QPoint TGraphImage::ToScreen(const QPoint& point) const
{
    return mapToGlobal(point);
}

void TGraphImage::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRect(event->rect());
    // There is a time without a renderer, during Rebuild and after closing. The widget then fills
    // with paper colour and draws the plain picture over it if there is one.
    if (Picture().isNull() || !renderer) {
        painter.fillRect(event->rect(), ui::BgrColour(context.Paper()));
        if (!Picture().isNull())
            painter.drawImage(0, 0, Picture());
        return;
    }
    // The widget's backing store is an image, so the exclusive-or marks go straight onto it.
    renderer->PaintShown(painter);
}

void TGraphImage::mousePressEvent(QMouseEvent* event)
{
    // The picture is drawn at the widget's origin, so the widget positions sent here serve as
    // picture positions without conversion.
    emit MouseDown(event->button(), event->position().toPoint());
}

void TGraphImage::mouseMoveEvent(QMouseEvent* event)
{
    emit MouseMove(event->position().toPoint());
}

void TGraphImage::mouseReleaseEvent(QMouseEvent* event)
{
    emit MouseUp(event->button(), event->position().toPoint());
}

// --- the window -------------------------------------------------------------------------------

TMapGraphForm::TMapGraphForm(QWidget* owner) : QWidget(owner)
{
    // A form needs a map index and a calibration to show anything, so construction with an owner
    // alone is refused at run time.
    throw std::runtime_error("Bad constructor");
}

TMapGraphForm::TMapGraphForm(int mapIndex, QWidget* owner, model::CalibrationRef calibration,
                             const EditorContext& context)
    : QWidget(owner), mapIndex(mapIndex), calibration(calibration), context(context),
      definition(calibration.Definition())
{
    Initialise();
}

TMapGraphForm::TMapGraphForm(int mapIndex, QWidget* owner, model::CalibrationRef calibration,
                             const EditorContext& context, Qt::WindowStates state)
    : QWidget(owner), mapIndex(mapIndex), calibration(calibration), context(context),
      definition(calibration.Definition())
{
    // The state is set while the window is still hidden, so that the first show already uses it.
    setWindowState(state);
    Initialise();
}

TMapGraphForm::~TMapGraphForm()
{
    // Deletion can come without a close event, for instance when the owner goes. The flag tells
    // whether closeEvent has already given back the readers, the timer and the registration.
    CloseIfNotClosed(*this, closed);
}

void TMapGraphForm::BuildControls()
{
    setFont(ui::FormFont());
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    const auto speedButton = [this](const char* name, const char* picture, int top) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(ButtonPicture(QString::fromLatin1(picture)));
        b->setIconSize(QSize(44, 44));
        b->setGeometry(8, top, ButtonSize, ButtonSize);
        // The buttons never take the keyboard focus, so keys keep reaching the form's
        // keyPressEvent after a click.
        b->setFocusPolicy(Qt::NoFocus);
        // The cursor depends on the part of the button under the pointer, so moves must arrive
        // without a button held.
        b->setMouseTracking(true);
        // Zoom, move, turn and style need the position of the press, which the clicked signal does
        // not carry. They are handled in eventFilter; only the mirror button uses clicked.
        b->installEventFilter(this);
        return b;
    };
    ZoomButton = speedButton("ZoomButton", "Zoom", 8);
    MoveButton = speedButton("MoveButton", "Move", 64);
    RotateButton = speedButton("RotateButton", "Turn", 120);
    ViewButton = speedButton("ViewButton", "Style", 176);
    SpeedButton1 = speedButton("SpeedButton1", "Mirror", 232);
    RotateWithMouse = speedButton("RotateWithMouse", "Mouse", 288);
    RotateWithMouse->setCheckable(true);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });

    Panel = new QWidget(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setPalette(black);
    Panel->setAutoFillBackground(true);
    GraphImage = new TGraphImage(Panel, context);
    GraphImage->setObjectName(QStringLiteral("GraphImage"));
    // Live values only mark a place as pending. The marker itself moves in this call, just before
    // the frame is repainted.
    GraphImage->Frame().SetBeforeRepaint([this] { MoveLiveMarker(); });
    connect(GraphImage, &TGraphImage::MouseDown, this,
            [this](Qt::MouseButton b, QPoint at) { GraphImageMouseDown(b, at); });
    connect(GraphImage, &TGraphImage::MouseMove, this,
            [this](QPoint at) { GraphImageMouseMove(at); });
    connect(GraphImage, &TGraphImage::MouseUp, this,
            [this](Qt::MouseButton b, QPoint at) { GraphImageMouseUp(b, at); });

    QFont small(QStringLiteral("MS Serif"));
    small.setPixelSize(9);
    const auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(small);
        b->setFocusPolicy(Qt::NoFocus);
        b->resize(37, 15);
        return b;
    };
    TableButton = button("TableButton", "->table");
    MenuButton = button("MenuButton", "menu");
    connect(TableButton, &QPushButton::clicked, this, [this] { TableButtonClick(); });
    connect(MenuButton, &QPushButton::clicked, this, [this] { MenuButtonClick(); });
    BuildMenu();
}

void TMapGraphForm::BuildMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const EditActions edit = AddEditActions(*PopupMenu1, EditMenuKind::MapGraph);
    Copy = edit.copy;
    Paste = edit.paste;
    Calculate1 = edit.calculate;
    Calculaterows1 = edit.calculateRows;
    Calculatecolumns1 = edit.calculateColumns;
    Change1 = edit.change;
    Function1 = edit.function;
    Setvalue1 = edit.setValue;
    Percentchange1 = edit.percentChange;
    Resetstates1 = edit.resetStates;
    ResetAllStates1 = edit.resetAllStates;
    FuelViewBreak = edit.fuelViewBreak;
    ViewRaw = edit.viewRaw;
    ViewPulseWidth = edit.viewPulseWidth;
    ViewDutyCycle = edit.viewDutyCycle;
    OptViewBreak = edit.optViewBreak;
    RescaleFuelMap = edit.rescaleFuelMap;
    OptimiseFuelMap = edit.optimiseFuelMap;
    Injectors = edit.injectors;

    connect(Copy, &QAction::triggered, this, [this] { CopyClick(); });
    connect(Paste, &QAction::triggered, this, [this] { PasteClick(); });
    // Operations that work on cells all go through RunSelection, which reads the selection at the
    // moment of the click and not when the menu is built.
    const auto on = [this](QAction* a, void (TMapInfo::*operation)(const MapSelection&)) {
        connect(a, &QAction::triggered, this, [this, operation] { RunSelection(operation); });
    };
    on(Calculate1, &TMapInfo::Calculate);
    on(Calculaterows1, &TMapInfo::CalculateRows);
    on(Calculatecolumns1, &TMapInfo::CalculateColumns);
    on(Change1, &TMapInfo::Change);
    on(Function1, &TMapInfo::ApplyFunction);
    on(Setvalue1, &TMapInfo::SetValue);
    on(Percentchange1, &TMapInfo::PercentChange);
    on(Resetstates1, &TMapInfo::ResetSelectedStates);
    const QPointer<TMapGraphForm> self(this);
    // These operations take no selection and go straight to the engine. The engine is gone after
    // closeEvent although the form may live a little longer, so both are checked at each trigger.
    const auto engineCall = [this, self](QAction* a, auto call) {
        connect(a, &QAction::triggered, this, [self, call] {
            if (self && self->engine)
                call(*self->engine);
        });
    };
    engineCall(ResetAllStates1, [](TMapInfo& e) { e.ResetAllStates(); });
    engineCall(ViewRaw, [](TMapInfo& e) { e.SetView(RawValueView); });
    engineCall(ViewPulseWidth, [](TMapInfo& e) { e.SetView(PulseWidthView); });
    engineCall(ViewDutyCycle, [](TMapInfo& e) { e.ViewDutyCycle(); });
    engineCall(RescaleFuelMap, [](TMapInfo& e) { e.RescaleFuelMap(); });
    engineCall(OptimiseFuelMap, [](TMapInfo& e) { e.OptimiseFuelMap(); });
    engineCall(Injectors, [](TMapInfo& e) { e.ChangeInjectors(); });
}

// The pointer warp must exist before this runs, as the renderer gets only a raw pointer to it.
// Rebuild uses the same warp again for the next renderer.
void TMapGraphForm::MakeRenderer()
{
    renderer = std::make_unique<Map3d>(mapIndex, GraphImage, calibration, context);
    // The widget borrows the renderer. Whoever destroys it must first call SetRenderer(nullptr),
    // or a later paint would use a dead pointer.
    GraphImage->SetRenderer(renderer.get());
    // Starting from the renderer's own colours means that, without a host, everything but the
    // paper keeps its default.
    Map3dColours colours = renderer->Colours();
    colours.paper = context.Paper();
    if (const EditorHost* host = context.host) {
        colours.grid = host->GridColour();
        colours.text = host->TextColour();
        colours.grid3D = host->Grid3DColour();
        colours.fill3D = host->Fill3DColour();
    }
    renderer->SetColours(colours);
    renderer->SetPointerWarp(warp.get());
}

// Shared by both working constructors. The checks come first and throw, so a form without a
// definition or engine fails before it has registered itself or subscribed to anything.
void TMapGraphForm::Initialise()
{
    ui::SetHelpContext(*this, 2300);
    if (!definition)
        throw std::invalid_argument("No definition");
    engine = TMapInfo::GetMapInfo(mapIndex, calibration, context);
    if (!engine)
        throw std::invalid_argument("No such map");
    // Qt deletes the form after an accepted close. Code that may run later therefore holds a
    // QPointer and tests it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(300, 370);
    // Qt holds back the resize event of a hidden widget until it is shown, so FormResize does not
    // run here, before BuildControls has made the panel and the buttons it places.
    resize(431, 372);
    BuildControls();
    // This gives the form a handle to which live values can be sent. They come back through
    // Dispatch.
    owner = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message); });
    // The marker moves to the newest values once a frame: the values need not wake us each.
    owner->PaceWakeUps(link::WM_LIVEVALUE);
    warp = std::make_unique<QtPointerWarp>();
    // Other views find this form under its map index through this registration, which lasts until
    // closeEvent releases it.
    entry = model::ViewRegistration<model::MapGraphView>(model::MapGraphForm(), mapIndex, this);

    MakeRenderer();
    mirrored = true;
    renderer->SetMirror(true);

    linkWatch =
        std::make_unique<model::LiveLinkWatch>([this](bool lost) { LinkLostChanged(lost); });
    if (Online()) {
        // Remembered so that closeEvent removes readers only if they were added, even if the
        // link's state has changed in between.
        subscribed = true;
        if (LiveReaders* readers = context.readers) {
            // A channel of -1 means the axis has no live source. The second argument, 0 for X and
            // 1 for Y, comes back as the key by which WMLiveValue tells the axes apart.
            if (engine->XChannel() != -1)
                readers->AddReader(owner->Handle(), 0, engine->XChannel());
            if (engine->YChannel() != -1)
                readers->AddReader(owner->Handle(), 1, engine->YChannel());
        }
    }

    if (!renderer->IsValid()) {
        // Never inside the constructor: the caller still holds the new window.
        closing = true;
        // The queued call runs from the event loop, after the constructor has returned. The form
        // may be gone by then, so the map index and the host are copied and the form itself is
        // only watched.
        const QPointer<TMapGraphForm> self(this);
        const int map = mapIndex;
        QMetaObject::invokeMethod(
            this,
            [self, map, host = context.host] {
                if (self)
                    self->close();
                if (host)
                    host->ShowMapTable(map);
            },
            Qt::QueuedConnection);
        return;
    }

    TickValueView(ViewRaw, ViewPulseWidth, ViewDutyCycle, engine->ValueView());
    // The view items and the fuel tools are shown only for a fuel map whose option is present, -1
    // meaning absent. Such a map gets its title from ViewChanged, as the title names the current
    // view; other maps get a fixed one.
    if (engine->IsFuelMap() && engine->MspbOption() != -1) {
        for (QAction* a : {ViewRaw, ViewPulseWidth, ViewDutyCycle, FuelViewBreak, Injectors,
                           RescaleFuelMap, OptViewBreak})
            a->setVisible(true);
        if (engine->Ld0mpcOption() != -1)
            OptimiseFuelMap->setVisible(true);
        ViewChanged();
    } else {
        setWindowTitle(ui::ToQString(engine->MapName() + " Map (Graphical view)"));
    }
    PlaceControls();
    renderer->BuildGrid();
    RepaintGraph();
}

bool TMapGraphForm::Online() const
{
    return model::CommsForm() != nullptr;
}

// Returns 0 unless the form subscribed when it opened and still has its owner, so it also gives 0
// after closing.
os::WindowHandle TMapGraphForm::LiveHandle() const
{
    return subscribed && owner ? owner->Handle() : 0;
}

void TMapGraphForm::PlaceControls()
{
    const int w = width();
    const int h = height();
    // The panel starts right of the button column, which ends at 8 + 49 = 57, and below the
    // caption buttons, which end at 2 + 15 = 17. A form of 431 by 372 gives a panel of 359 by 346.
    // The lower limit of 1 keeps the size positive when the form is very small.
    Panel->setGeometry(64, 18, std::max(1, w - 64 - 8), std::max(1, h - 18 - 8));
    GraphImage->setGeometry(0, 0, Panel->width(), Panel->height());
    // The buttons are 37 wide and placed from the right edge: at a width of 431 the table button
    // starts at 387 and the menu button at 346, ending at 383, which leaves a gap of 4.
    TableButton->move(w - 44, 2);
    MenuButton->move(w - 85, 2);
}

// --- the model's calls ------------------------------------------------------------------------

void TMapGraphForm::InvalidateGraph()
{
    if (renderer && !closed)
        renderer->Refresh();
}

void TMapGraphForm::Rebuild()
{
    if (closed || !definition)
        return;
    // The widget lets go of the old renderer before it is destroyed, so no paint can reach it
    // while the new one is being made.
    GraphImage->SetRenderer(nullptr);
    renderer.reset();
    MakeRenderer();
    // A new renderer starts unmirrored; it takes the window's side.
    renderer->SetMirror(mirrored);
    // The new renderer gets the picture size here and is then computed and drawn in full.
    FormResize();
}

// Brings the menu ticks, the title and the picture into line with the engine's value view.
// Initialise calls it for the first title as well.
void TMapGraphForm::ViewChanged()
{
    if (!engine)
        return;
    TickValueView(ViewRaw, ViewPulseWidth, ViewDutyCycle, engine->ValueView());
    std::string caption = engine->MapName() + " Map (graph view) - ";
    switch (engine->ValueView()) {
    case RawValueView:
        caption += "Raw";
        break;
    case PulseWidthView:
        caption += "Pulse Width";
        break;
    case DutyCycleView:
        caption += "Duty Cycle";
        break;
    default:
        break;
    }
    setWindowTitle(ui::ToQString(caption));
    if (renderer && !closed)
        renderer->Refresh();
}

// The second corner comes first in the parameters: SelectCells(5, 3, 2, 1) sets the selection from
// column 2, row 1 to column 5, row 3. SelectionChanged is not called, so a selection received here
// is not sent back to the table.
void TMapGraphForm::SelectCells(int col2, int row2, int col1, int row1)
{
    if (Ready())
        renderer->SetSelection(col1, row1, col2, row2);
}

void TMapGraphForm::Print(QPainter& painter)
{
    if (!Ready())
        return;
    renderer->Print(painter);
    // The renderer that printed also serves the screen, so its screen picture is built again
    // afterwards.
    renderer->Refresh();
    renderer->BuildGrid();
    renderer->Draw();
}

// Enough when the style or the mirror side changes. The overlay is toggled and not set, so it has
// to follow a fresh Draw each time.
void TMapGraphForm::RepaintGraph()
{
    if (!Ready())
        return;
    renderer->Draw();
    renderer->ToggleSelectionOverlay();
}

// Needed after a change of angle, zoom, position or size. The grid is built from the projection
// and the picture from the grid, so the three steps must keep this order.
void TMapGraphForm::Recompute()
{
    if (!Ready())
        return;
    renderer->ComputeProjection();
    renderer->BuildGrid();
    RepaintGraph();
}

QImage TMapGraphForm::Picture() const
{
    return renderer ? renderer->Shown() : QImage();
}

// The two corners may lie in any order, as a selection can be drawn in any direction. Corners (5,
// 1) and (2, 4) give columns 2 to 5 and rows 1 to 4. Without a renderer both corners stay at (0,
// 0) and the result is that one cell.
void TMapGraphForm::GetSelectionRect(int& colLo, int& colHi, int& rowLo, int& rowHi) const
{
    QPoint c1, c2;
    if (renderer)
        renderer->GetSelection(c1, c2);
    colLo = std::min(c1.x(), c2.x());
    colHi = std::max(c1.x(), c2.x());
    rowLo = std::min(c1.y(), c2.y());
    rowHi = std::max(c1.y(), c2.y());
}

// Sends the corners to the open table of the same map in the renderer's own order, not sorted, so
// the table also learns which corner came first. Without a table it does nothing.
void TMapGraphForm::SelectionChanged()
{
    if (!renderer)
        return;
    auto* table = dynamic_cast<TMapForm*>(model::MapForm()[std::size_t(mapIndex)]);
    if (!table)
        return;
    QPoint c1, c2;
    renderer->GetSelection(c1, c2);
    table->ShowSelection(c1.x(), c1.y(), c2.x(), c2.y());
}

// --- live values ------------------------------------------------------------------------------

void TMapGraphForm::Dispatch(const os::WindowMessage& message)
{
    if (message.message == link::WM_LIVEVALUE)
        WMLiveValue(message);
}

void TMapGraphForm::WMLiveValue(const os::WindowMessage& message)
{
    if (!renderer || closed || !owner)
        return;
    const std::vector<model::LiveValue> values = model::DrainLiveValues(owner->Handle(), message);
    // Later values overwrite earlier ones, so only the newest for each axis is left: with X values
    // 4 and then 5 in one batch, the marker goes straight to 5.
    for (const model::LiveValue& v : values) {
        if (v.key == 0)
            pendingX = v.value;
        else if (v.key == 1)
            pendingY = v.value;
    }
    // Values come faster than a person sees, each on its own at the link's rate: the marker
    // moves once a frame, to the newest place.
    if ((pendingX && *pendingX != renderer->GetLiveX()) ||
        (pendingY && *pendingY != renderer->GetLiveY()))
        GraphImage->Frame().Request();
}

void TMapGraphForm::MoveLiveMarker()
{
    // Both values are taken and cleared before any check, so an early return does not leave an old
    // value for a later frame.
    const std::optional<int> x = std::exchange(pendingX, std::nullopt);
    const std::optional<int> y = std::exchange(pendingY, std::nullopt);
    if (!renderer || closed)
        return;
    // A value may have changed and come back before the frame: with the marker at 3, values 4 and
    // then 3 request a frame but leave nothing to move.
    if (!(x && *x != renderer->GetLiveX()) && !(y && *y != renderer->GetLiveY()))
        return;
    // At the frame's end already: the marks repaint with the frame.
    if (renderer->LiveMarkerShown())
        renderer->ToggleLiveMarker();
    // The old mark is removed above, before the place changes. Toggling works at the renderer's
    // current place, so moving first would leave the old mark in the picture.
    if (x)
        renderer->SetLiveX(*x);
    if (y)
        renderer->SetLiveY(*y);
    // While the link is lost the new place is stored but the marker stays hidden. LinkLostChanged
    // shows it there when the link answers again.
    if (!model::LiveLinkLost())
        renderer->ToggleLiveMarker();
    ++markerMoves;
}

void TMapGraphForm::LinkLostChanged(bool lost)
{
    if (!renderer || closed)
        return;
    // Shown while lost, or hidden while answering: the toggle puts it right.
    if (renderer->LiveMarkerShown() == lost)
        renderer->ToggleLiveMarker();
}

// --- buttons ----------------------------------------------------------------------------------

void TMapGraphForm::SetButtonCursor(QToolButton* button, int number)
{
    buttonCursor = number;
    button->setCursor(CursorOf(number));
}

void TMapGraphForm::ZoomButtonMouseMove(QPoint at)
{
    SetButtonCursor(ZoomButton, at.y() < 25 ? 1 : 2);
}

void TMapGraphForm::MoveButtonMouseMove(QPoint at)
{
    static const int cursors[] = {3, 5, 4, 6}; // left, top, right, bottom
    // The quarter is used as an index, so this table and the ones like it must keep the order of
    // ButtonQuarter. A pointer at (40, 30) is in the right quarter and gets cursor 4.
    SetButtonCursor(MoveButton, cursors[int(QuarterAt(at.x(), at.y()))]);
}

void TMapGraphForm::RotateButtonMouseMove(QPoint at)
{
    static const int cursors[] = {8, 9, 7, 10};
    SetButtonCursor(RotateButton, cursors[int(QuarterAt(at.x(), at.y()))]);
}

void TMapGraphForm::ZoomButtonMouseDown(QPoint at)
{
    StartRepeat(at.y() < 25 ? RepeatZoomIn : RepeatZoomOut);
}

void TMapGraphForm::MoveButtonMouseDown(QPoint at)
{
    static const int actions[] = {RepeatPanLeft, RepeatPanUp, RepeatPanRight, RepeatPanDown};
    StartRepeat(actions[int(QuarterAt(at.x(), at.y()))]);
}

void TMapGraphForm::RotateButtonMouseDown(QPoint at)
{
    static const int actions[] = {RepeatRotateLeft, RepeatTiltUp, RepeatRotateRight,
                                  RepeatTiltDown};
    StartRepeat(actions[int(QuarterAt(at.x(), at.y()))]);
}

void TMapGraphForm::ZoomButtonMouseUp()
{
    StopRepeat();
}

// The first step is made at once by the direct call at the end; the timer only supplies the
// following ones. Without a host there is no timer, and a press makes a single step.
void TMapGraphForm::StartRepeat(int action)
{
    StopRepeat();
    repeatAction = action;
    if (EditorHost* host = context.host) {
        const QPointer<TMapGraphForm> self(this);
        // The map index is part of the timer's number, so graphs of different maps can repeat
        // without disturbing each other. StopRepeat and MouseTimerTimer must form the number in
        // the same way.
        host->AddTimer(RepeatInterval, MapGraphRepeatTimerId + mapIndex, [self] {
            if (self)
                self->MouseTimerTimer();
        });
        // Set before the first step, because MouseTimerTimer arms the timer again only if the flag
        // was set when it began.
        repeating = true;
    }
    MouseTimerTimer();
}

// May be called at any time; without a running repeat it does nothing. Button release, a new press
// and closing all rely on this.
void TMapGraphForm::StopRepeat()
{
    if (!repeating)
        return;
    repeating = false;
    if (EditorHost* host = context.host)
        host->RemoveTimer(MapGraphRepeatTimerId + mapIndex);
}

// The timer is taken off during the step and set again after the redraw. The full interval thus
// starts when the picture is finished, and a slow redraw does not let further steps pile up behind
// it.
void TMapGraphForm::MouseTimerTimer()
{
    EditorHost* host = context.host;
    const bool held = repeating;
    if (host && held)
        host->RemoveTimer(MapGraphRepeatTimerId + mapIndex);
    Repeat(repeatAction);
    Recompute();
    if (host && held) {
        const QPointer<TMapGraphForm> self(this);
        host->AddTimer(RepeatInterval, MapGraphRepeatTimerId + mapIndex, [self] {
            if (self)
                self->MouseTimerTimer();
        });
    }
}

// Changes only the renderer's state by one fixed step; the caller has to call Recompute to make it
// visible. An unknown action changes nothing.
void TMapGraphForm::Repeat(int action)
{
    if (!renderer)
        return;
    Map3d& m = *renderer;
    switch (action) {
    case RepeatZoomIn:
        m.ZoomIn(1);
        break;
    case RepeatZoomOut:
        m.ZoomOut(1);
        break;
    case RepeatPanLeft:
        m.PanLeft(10);
        break;
    case RepeatPanRight:
        m.PanRight(10);
        break;
    case RepeatPanUp:
        m.PanUp(10);
        break;
    case RepeatPanDown:
        m.PanDown(10);
        break;
    case RepeatRotateLeft:
        m.RotateLeft(5);
        break;
    case RepeatRotateRight:
        m.RotateRight(5);
        break;
    case RepeatTiltUp:
        m.TiltUp(5);
        break;
    case RepeatTiltDown:
        m.TiltDown(5);
        break;
    default:
        break;
    }
}

void TMapGraphForm::ViewButtonMouseDown(QPoint at)
{
    if (!renderer)
        return;
    // In the order of the quarters: left, top, right, bottom. The number keys in FormKeyPress use
    // another order, so the two tables cannot be merged.
    static const int styles[] = {HiddenLineGrid, StateWireGrid, StatePatches, WireGrid};
    renderer->SetStyle(styles[int(QuarterAt(at.x(), at.y()))]);
    RepaintGraph();
}

void TMapGraphForm::SpeedButton1Click()
{
    if (!renderer)
        return;
    // The form keeps the side itself, so that Rebuild can give it to a new renderer.
    mirrored = !mirrored;
    renderer->SetMirror(mirrored);
    RepaintGraph();
}

// --- the mouse on the picture -----------------------------------------------------------------

void TMapGraphForm::GraphImageMouseDown(Qt::MouseButton button, QPoint at)
{
    if (!Ready())
        return;
    const bool turning = RotateWithMouse->isChecked();
    if (button == Qt::LeftButton) {
        // Mode 1 means the left button is held, to select or to turn the picture; mode 2 is a
        // value drag; 0 means that moves are ignored.
        mouseMode = 1;
        if (turning) {
            // The starting point for the differences in GraphImageMouseMove. Without it the first
            // move would turn the picture by the distance from an older position.
            lastX = at.x();
            lastY = at.y();
        } else {
            renderer->SelectAt(at.x(), at.y());
            SelectionChanged();
        }
        return;
    }
    // With turning by mouse switched on, only the left button acts, so a value cannot be dragged
    // by accident while the picture is being turned.
    if (!turning) {
        renderer->BeginDrag(at.x(), at.y());
        mouseMode = 2;
    }
}

void TMapGraphForm::GraphImageMouseMove(QPoint at)
{
    if (!Ready() || mouseMode <= 0)
        return;
    if (RotateWithMouse->isChecked()) {
        const int dx = at.x() - lastX;
        const int dy = at.y() - lastY;
        // The renderer takes a direction and an amount, so a negative difference is negated for
        // the opposite call: from x = 100 to x = 94, dx is -6 and the picture turns left by 6.
        dx > 0 ? renderer->RotateRight(dx) : renderer->RotateLeft(-dx);
        dy > 0 ? renderer->TiltDown(dy) : renderer->TiltUp(-dy);
        // Each move counts from the one before. Keeping the first point would add the whole
        // distance again at every move.
        lastX = at.x();
        lastY = at.y();
        Recompute();
        return;
    }
    if (mouseMode == 1) {
        renderer->ExtendSelectionTo(at.x(), at.y());
        SelectionChanged();
    } else if (mouseMode == 2) {
        renderer->DragValue(at.x(), at.y());
    }
}

void TMapGraphForm::GraphImageMouseUp(Qt::MouseButton button, QPoint at)
{
    const int mode = mouseMode;
    // Cleared before the check, so a release ends the drag even when the form cannot act on it.
    mouseMode = 0;
    if (!Ready())
        return;
    if (!RotateWithMouse->isChecked() && button == Qt::RightButton && mode == 2) {
        // The release point is applied once more before the commit, so the final value matches it
        // even if no move was reported there.
        renderer->DragValue(at.x(), at.y());
        renderer->CommitDrag();
    }
}

// --- keys -------------------------------------------------------------------------------------

void TMapGraphForm::FormKeyDown(int vk, bool shift, bool ctrl)
{
    if (!Ready())
        return;
    Map3d& m = *renderer;
    const auto step = [&](int n) {
        m.StepSelection(n);
        SelectionChanged();
    };
    const auto select = [&](void (Map3d::*op)(int), int n) {
        (m.*op)(n);
        SelectionChanged();
    };
    const auto turn = [&](void (Map3d::*op)(int)) {
        (m.*op)(5);
        Recompute();
    };
    switch (vk) {
    case 33:
    case 107:
    case 187:
        // Ctrl makes the step ten times as large, in both directions.
        step(ctrl ? 10 : 1);
        return;
    case 34:
    case 109:
    case 189:
        step(ctrl ? -10 : -1);
        return;
    case 37:
        // For codes 37 to 40 Ctrl comes first and turns the picture by 5, as the turn button does.
        // Without it, Shift extends the selection and a plain key moves the cursor; with both
        // held, Shift has no effect.
        ctrl ? turn(&Map3d::RotateLeft)
             : select(shift ? &Map3d::ExtendSelectionX : &Map3d::MoveCursorX, -1);
        return;
    case 39:
        ctrl ? turn(&Map3d::RotateRight)
             : select(shift ? &Map3d::ExtendSelectionX : &Map3d::MoveCursorX, 1);
        return;
    case 38:
        ctrl ? turn(&Map3d::TiltUp)
             : select(shift ? &Map3d::ExtendSelectionY : &Map3d::MoveCursorY, 1);
        return;
    case 40:
        ctrl ? turn(&Map3d::TiltDown)
             : select(shift ? &Map3d::ExtendSelectionY : &Map3d::MoveCursorY, -1);
        return;
    case 36:
        m.ResetView();
        // The current picture size is given again after the reset, so the projection computed next
        // fits the widget.
        m.SetSize(GraphImage->width(), GraphImage->height());
        Recompute();
        return;
    default:
        return;
    }
}

void TMapGraphForm::FormKeyPress(char key)
{
    if (!Ready())
        return;
    switch (key) {
    case '1':
    case '2':
    case '3':
    case '4': {
        static const int styles[] = {WireGrid, StateWireGrid, HiddenLineGrid, StatePatches};
        // The digit gives the index: '3' is index 2 and selects HiddenLineGrid.
        renderer->SetStyle(styles[key - '1']);
        RepaintGraph();
        return;
    }
    case 'm':
    case 'M':
        PopupMenu1->popup(mapToGlobal(QPoint(20, 20)));
        return;
    case 'r':
    case 'R':
        SpeedButton1Click();
        return;
    case 's':
    case 'S':
        // The table must be shown before the selection is sent, as it may only be created by this
        // call.
        ShowTableView(true);
        SelectionChanged();
        return;
    case 'x':
    case 'X':
        renderer->ZoomOut(1);
        Recompute();
        return;
    case 'z':
    case 'Z':
        renderer->ZoomIn(1);
        Recompute();
        return;
    default:
        return;
    }
}

// --- the table view and the popup -------------------------------------------------------------

void TMapGraphForm::ShowTableView(bool show)
{
    auto* table = dynamic_cast<QWidget*>(model::MapForm()[std::size_t(mapIndex)]);
    if (table) {
        QWidget* frame = FrameOf(table);
        frame->setWindowState(frame->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        frame->show();
        if (show)
            frame->raise();
        return;
    }
    // The main window opens it in the work area; without one it stands on its own.
    if (EditorHost* host = context.host)
        host->ShowMapTable(mapIndex);
    // Looked up again, because the host's call may have opened the table. Only if there is still
    // none is one created here.
    table = dynamic_cast<QWidget*>(model::MapForm()[std::size_t(mapIndex)]);
    if (!table) {
        table = new TMapForm(mapIndex, nullptr, calibration, context, windowState());
        table->show();
    }
    QWidget* frame = FrameOf(table);
    QWidget* own = FrameOf(this);
    // A normal window hands over its position and size, a minimised or maximised one its state,
    // since its geometry would be of no use to the table. Both are taken from the frames, so they
    // also fit inside the work area.
    if ((own->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) == 0)
        frame->setGeometry(own->geometry());
    else
        frame->setWindowState(own->windowState());
}

void TMapGraphForm::TableButtonClick()
{
    if (!Ready())
        return;
    ShowTableView(false);
    SelectionChanged();
    TableButton->clearFocus();
}

void TMapGraphForm::MenuButtonClick()
{
    PopupMenu1->popup(MenuButton->mapToGlobal(QPoint(0, 0)));
}

// The selection is passed as lowest column, highest row, lowest row, highest column, not as two
// ordinary corners: columns 2 to 5 and rows 1 to 4 become 2, 4, 1, 5.
void TMapGraphForm::RunSelection(void (TMapInfo::*operation)(const MapSelection&))
{
    if (!engine || !Ready())
        return;
    int colLo = 0, colHi = 0, rowLo = 0, rowHi = 0;
    GetSelectionRect(colLo, colHi, rowLo, rowHi);
    (engine.get()->*operation)(MapSelection{MapCellsSelection, colLo, rowHi, rowLo, colHi});
}

void TMapGraphForm::CopyClick()
{
    if (!engine || !Ready())
        return;
    int colLo = 0, colHi = 0, rowLo = 0, rowHi = 0;
    GetSelectionRect(colLo, colHi, rowLo, rowHi);
    engine->Copy(MapSelection{MapCellsSelection, colLo, rowHi, rowLo, colHi});
}

void TMapGraphForm::PasteClick()
{
    RunSelection(&TMapInfo::Paste);
}

// --- the form ---------------------------------------------------------------------------------

void TMapGraphForm::FormResize()
{
    // The controls are placed first, because the renderer's size is read from the picture widget
    // just below.
    PlaceControls();
    if (!Ready())
        return;
    renderer->SetSize(GraphImage->width(), GraphImage->height());
    Recompute();
}

void TMapGraphForm::FormActivate()
{
    // The host is optional throughout the form, so each call to it is guarded.
    if (EditorHost* host = context.host)
        host->ShowShortcuts(2);
}

void TMapGraphForm::FormMouseMove()
{
    if (EditorHost* host = context.host; host && engine)
        host->SelectHelpItem(engine->MapName(), 3);
}

void TMapGraphForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormResize();
}

void TMapGraphForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TMapGraphForm::paintEvent(QPaintEvent*)
{
    // The picture paints itself; the form around it takes the paper colour.
    QPainter painter(this);
    painter.fillRect(rect(), ui::BgrColour(context.Paper()));
}

void TMapGraphForm::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int vk = EditorKeyCode(event->key(), mods & Qt::KeypadModifier);
    // Handling the first half of the key can end with the form deleted, so it is checked before
    // its members are used again.
    const QPointer<TMapGraphForm> self(this);
    if (vk != 0)
        FormKeyDown(vk, mods & Qt::ShiftModifier, mods & Qt::ControlModifier);
    if (!self)
        return;
    const QString text = event->text();
    // One key may pass through both handlers, first by code and then as a character. Only single
    // ASCII characters without Ctrl go to FormKeyPress, and the base class gets the key only if
    // neither handler was called.
    if (text.size() == 1 && text.at(0).unicode() < 128 && !(mods & Qt::ControlModifier))
        FormKeyPress(char(text.at(0).unicode()));
    else if (vk == 0)
        QWidget::keyPressEvent(event);
}

void TMapGraphForm::mouseMoveEvent(QMouseEvent* event)
{
    FormMouseMove();
    QWidget::mouseMoveEvent(event);
}

bool TMapGraphForm::event(QEvent* event)
{
    // The main window's activation reaches every form: only the one in front shows its keys.
    if (event->type() == QEvent::WindowActivate && ui::IsFrontForm(*this))
        FormActivate();
    return QWidget::event(event);
}

bool TMapGraphForm::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees every event of the speed buttons; anything but a mouse event goes on
    // unchanged.
    const auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse)
        return QWidget::eventFilter(watched, event);
    // The event was sent to the button, so the position is relative to the button's own corner, as
    // QuarterAt and the half tests expect.
    const QPoint at = mouse->position().toPoint();
    const QEvent::Type type = event->type();
    if (watched == ZoomButton || watched == MoveButton || watched == RotateButton) {
        // Only the left button starts a repeat, but the release of any button stops it.
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            watched == ZoomButton   ? ZoomButtonMouseDown(at)
            : watched == MoveButton ? MoveButtonMouseDown(at)
                                    : RotateButtonMouseDown(at);
        } else if (type == QEvent::MouseMove) {
            watched == ZoomButton   ? ZoomButtonMouseMove(at)
            : watched == MoveButton ? MoveButtonMouseMove(at)
                                    : RotateButtonMouseMove(at);
        } else if (type == QEvent::MouseButtonRelease) {
            ZoomButtonMouseUp();
        }
    } else if (watched == ViewButton && type == QEvent::MouseButtonPress) {
        ViewButtonMouseDown(at);
    }
    // The event is not swallowed, so the button still shows itself pressed and its clicked signal
    // still works.
    return QWidget::eventFilter(watched, event);
}

void TMapGraphForm::closeEvent(QCloseEvent* event)
{
    // A second close finds everything released already and only accepts.
    if (closed) {
        event->accept();
        return;
    }
    // Set before anything is released, so that calls arriving during the teardown, such as
    // InvalidateGraph or LinkLostChanged, return at once.
    closed = true;
    StopRepeat();
    if (subscribed && owner) {
        // The readers are removed with the same handle, key and channel with which they were
        // added. This must come before the owner and the engine are released, as they supply the
        // handle and the channels.
        if (LiveReaders* readers = context.readers) {
            if (engine && engine->XChannel() != -1)
                readers->RemoveReader(owner->Handle(), 0, engine->XChannel());
            if (engine && engine->YChannel() != -1)
                readers->RemoveReader(owner->Handle(), 1, engine->YChannel());
        }
        subscribed = false;
    }
    // The owner's end discards the live values still queued for the window.
    owner.reset();
    pendingX.reset();
    pendingY.reset();
    // From here on other views no longer reach this form through its map index.
    entry.Release();
    if (GraphImage) {
        // A frame still requested would call MoveLiveMarker, so it is dropped before the renderer
        // goes.
        GraphImage->Frame().Drop();
        // As in Rebuild, the widget gives up its pointer before the renderer is destroyed.
        GraphImage->SetRenderer(nullptr);
    }
    renderer.reset();
    engine.Reset();
    event->accept();
}

} // namespace qyr::editors
