/*
 * Shows a calibration map as a table with its two axes and lets the user edit, zoom, print and
 * follow it live. Edits go from a key through the edit box or a step to an EditBatch, which writes
 * raw values before the views are refreshed. Live values wait in pendingX and pendingY until a
 * frame turns them into sites and marks. activeGrid says what keys and menu act on: 0 x axis, 1 y
 * axis, 2 map, 3 none of them. Screen rows run down and map rows up, hence the many YCount - 1 -
 * row. Messages and writes may outlast the window, so methods check a QPointer to themselves.
 */
#include "calprog/editors/TMapForm.h"
#include "calprog/editors/SignedEntry.h"

#include "calprog/editors/EditBatch.h"
#include "calprog/editors/EditorForms.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/FineAdjust.h"
#include "calprog/editors/HeldMinus.h"
#include "calprog/editors/HeldMinusTimer.h"
#include "calprog/editors/KeyStep.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/TypedValue.h"

#include "calprog/model/CellStateColour.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/detail/RealToInt.h"
#include "common/components/EditorKey.h"
#include "common/components/VEditRules.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Colour.h"
#include "platform/ui/FormFont.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowPlacement.h"
#include "seriallink/SerialLink.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPagedPaintDevice>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace qyr::editors {

using model::CellState;
using model::Stdcom;

namespace {

// Saves a painter's state and gives it back on every way out.
struct PainterStateKept
{
    // Holds a reference, so the painter must outlive this object. Saves and restores made while it
    // lives have to pair up among themselves, or its own restore gives back the wrong state.
    explicit PainterStateKept(QPainter& painter) : painter(painter) { painter.save(); }
    ~PainterStateKept() { painter.restore(); }
    QPainter& painter;
};

const char* const MapReadOnlyText = "This map is read-only and cannot be modified.";
const char* const AxisReadOnlyText = "The axis table is read-only and cannot be modified.";

// The window may be closed while the message is up. Callers therefore set what they have to set
// before this call and return straight after it, without touching a member.
void Inform(const char* text)
{
    os::ShowMessage(text, model::MessageCaption(), os::MsgIcon::Information);
}

// The label fonts: Arial Narrow, weight 800, height in pixels.
QFont LabelQFont(int height)
{
    QFont font("Arial Narrow");
    // The sign of the height is dropped and 0 becomes 1, because Qt takes only pixel sizes above
    // 0: -14 and 14 both give a font 14 pixels high.
    font.setPixelSize(std::max(std::abs(height), 1));
    font.setWeight(QFont::ExtraBold);
    return font;
}

// Used both to draw the map's cells and to measure their texts in FormResize. A change to the font
// made here keeps the two alike; made in one place only, texts would no longer fit the columns
// measured for them.
QFont MapFont(int points)
{
    QFont font("Arial Narrow");
    font.setPointSize(points);
    return font;
}

} // namespace

int MapKeyCode(int qtKey, bool keypad)
{
    return EditorKeyCode(qtKey, keypad);
}

// ---------------------------------------------------------------------------------------------

MapTableGrid::MapTableGrid(TMapForm* form, Kind kind, QWidget* parent)
    : MapPartGrid(form, kind, parent), form(form)
{
    // With tracking on, moves arrive while no button is down, which lets mouseMoveEvent report the
    // map under the pointer. The axis grids do nothing on a move and need none.
    setMouseTracking(kind == Map);
}

// Arrow keys move the current cell here, after the form has seen them; the graph window then
// follows the new selection (with Shift the selection grew).
void MapTableGrid::keyPressEvent(QKeyEvent* event)
{
    const QPointer<TMapForm> owner(form);
    TDrawGrid::keyPressEvent(event);
    const int key = event->key();
    const bool arrow =
        key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    // owner is tested first: the grid is the form's child, so once the form is gone GridKind would
    // read a deleted object. dragRefused was set by ValueDrag, which saw this same key earlier in
    // the form's event filter.
    if (owner && GridKind() == Map && arrow && !owner->dragRefused)
        owner->SendSelectionToGraph();
}

void MapTableGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const bool map = GridKind() == Map;
    if (map)
        form->dragging = false;
    TDrawGrid::mouseReleaseEvent(event);
    // A click selects one cell, a drag a block: the graph window shows the same.
    if (map)
        form->SendSelectionToGraph();
}

void MapTableGrid::mouseMoveEvent(QMouseEvent* event)
{
    // The base class takes the move first, so what goes to the graph below is the selection after
    // this move, not the one before it.
    TDrawGrid::mouseMoveEvent(event);
    if (GridKind() != Map || !form->engine)
        return;
    if (EditorHost* host = form->context.host)
        host->SelectHelpItem(form->engine->MapName(), 3);
    if (form->dragging)
        form->SendSelectionToGraph();
}

// ---------------------------------------------------------------------------------------------

MapLiveStrip::MapLiveStrip(TMapForm* form, Kind kind, QWidget* parent)
    : QWidget(parent), form(form), kind(kind)
{
    // Tells Qt not to erase the background before a paint. paintEvent keeps that promise by
    // covering the whole exposed area with the picture before it draws a mark.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Keeps the strip's background between paints, since marks may move once a frame while the
// background changes only with the strip's size, the palette or the cell size. PictureKey stands
// for the latter two, so anything else the picture comes to depend on has to go into that key.
const QImage& MapLiveStrip::Picture()
{
    const uint64_t key = form->PictureKey(this);
    if (picture.size() != size() || key != pictureKey) {
        // At least 1 by 1: an image of no size is null, and no painter can start on it.
        picture = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        form->PaintPicture(this, picture);
        pictureKey = key;
    }
    return picture;
}

void MapLiveStrip::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The marks are combined with the pixels below them, so the plain picture has to be put back
    // first. Drawn a second time over itself, a mark would vanish.
    painter.drawImage(event->rect().topLeft(), Picture(), event->rect());
    form->PaintMarks(this, painter);
}

// ---------------------------------------------------------------------------------------------

TMapForm::TMapForm(QWidget* owner, model::CalibrationRef calibration, const EditorContext& context)
    : QWidget(owner)
{
    Init(0, calibration, context);
}

TMapForm::TMapForm(int mapIndex, QWidget* owner, model::CalibrationRef calibration,
                   const EditorContext& context)
    : QWidget(owner)
{
    Init(mapIndex, calibration, context);
}

TMapForm::TMapForm(int mapIndex, QWidget* owner, model::CalibrationRef calibration,
                   const EditorContext& context, Qt::WindowStates state)
    : QWidget(owner)
{
    Init(mapIndex, calibration, context);
    setWindowState(state);
}

TMapForm::TMapForm(int mapIndex, QWidget* owner, int size, model::CalibrationRef calibration,
                   const EditorContext& context, Qt::WindowStates state)
    : QWidget(owner)
{
    Init(mapIndex, calibration, context);
    // Init has already applied the default size, and the requested one replaces it within the
    // permitted range. It is a starting value: FormResize takes over whatever size the layout
    // comes to.
    fontSize = std::clamp(size, MinMapFontSize, MaxMapFontSize);
    ApplyFontSize();
    setWindowState(state);
}

TMapForm::~TMapForm()
{
    // EndLive asks the engine for its channels, so it has to run before the engine is let go.
    // After a normal close closeEvent has done the same three steps, and they find nothing left to
    // do.
    EndLive();
    entry = {};
    engine.Reset();
}

// Ties the window to its map, shared by all the constructors. The calibration and context are set
// before GetMapInfo is called with them, the grids are sized once the controls exist, and the live
// readers come last because they need the handle of owner.
void TMapForm::Init(int index, model::CalibrationRef given, const EditorContext& givenContext)
{
    ui::SetHelpContext(*this, 2400);
    mapIndex = index;
    calibration = given;
    context = givenContext;
    definition = calibration.Definition();
    entry = model::ViewRegistration<model::MapView>(model::MapForm(), mapIndex, this);
    // May come out empty. The window then still opens, with grids of 0 by 0 cells, and this is why
    // the other methods test engine before they use it.
    engine = TMapInfo::GetMapInfo(mapIndex, calibration, context);
    const uint32_t paper = context.Paper();
    // DrawMark combines pen and paper as NOT (pen XOR paper), so the colour seen depends on what
    // lies below. The pens are therefore worked out against the paper here. On white paper a pen
    // comes out as itself; on any other paper it would not.
    const uint32_t pens[4] = {0x0000FF, 0x00FFFF, 0x00FF00, 0x000000};
    for (int i = 0; i < 4; ++i)
        markerPens[i] = model::NotXorColour(pens[i], paper);
    purplePen = model::NotXorColour(MarkPurple, paper);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(215, 230);
    resize(562, 343);
    setFocusPolicy(Qt::NoFocus);
    setFont(ui::FormFont(QStringLiteral("Arial")));
    BuildControls();
    BuildMenu();
    UpdateViewCaption();
    UpdateAxisTitles();
    const int xCount = engine ? engine->XCount() : 0;
    const int yCount = engine ? engine->YCount() : 0;
    XGrid->SetColCount(xCount);
    XGrid->SetRowCount(1);
    YGrid->SetColCount(1);
    YGrid->SetRowCount(yCount);
    MapGrid->SetColCount(xCount);
    MapGrid->SetRowCount(yCount);
    // An axis or map without cells has no cell to focus, which is the case for every grid when
    // there is no engine.
    for (MapTableGrid* grid : {MapGrid, XGrid, YGrid})
        if (grid->ColCount() > 0 && grid->RowCount() > 0)
            grid->FocusCell(0, 0);
    FollowBox->setVisible(model::CommsForm() != nullptr);
    // The extra menu items belong to a fuel map. Those that rest on the engine's MspbOption or
    // Ld0mpcOption also need that index to be 0 or above; a negative one leaves them hidden.
    if (engine && engine->IsFuelMap()) {
        for (QAction* a : {ViewRaw, FuelViewBreak, Injectors})
            a->setVisible(true);
        if (engine->MspbOption() >= 0) {
            for (QAction* a : {ViewPulseWidth, ViewDutyCycle, RescaleFuelMap, OptViewBreak})
                a->setVisible(true);
            OptimiseFuelMap->setVisible(engine->Ld0mpcOption() >= 0);
        }
    }
    ApplyFontSize();
    MapGrid->setFocus();
    owner = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message); });
    // The marks show the newest values once a frame: the values need not wake us each.
    owner->PaceWakeUps(link::WM_LIVEVALUE);
    linkWatch =
        std::make_unique<model::LiveLinkWatch>([this](bool lost) { LinkLostChanged(lost); });
    // The watch reports changes, so the present state is applied once by hand. Without this a
    // window opened after the link was lost would offer a Follow box that can do nothing.
    LinkLostChanged(model::LiveLinkLost());
    if (engine && Online()) {
        // Settled once, at opening: a window opened without a link gets neither readers nor target
        // when a link comes up later. A channel of -1 means that the axis has no live value. The 0
        // and 1 tell the x from the y reader, and EndLive has to pass the same numbers and
        // channels to take them off again.
        subscribed = true;
        targetMade = true;
        if (LiveReaders* readers = context.readers) {
            if (engine->XChannel() != -1)
                readers->AddReader(owner->Handle(), 0, engine->XChannel());
            if (engine->YChannel() != -1)
                readers->AddReader(owner->Handle(), 1, engine->YChannel());
        }
    }
}

bool TMapForm::Online() const
{
    return model::CommsForm() != nullptr;
}

os::WindowHandle TMapForm::LiveHandle() const
{
    return subscribed && owner ? owner->Handle() : 0;
}

// The subscriptions end and the values still queued for the window go with its handle.
void TMapForm::EndLive()
{
    // The readers come off while the handle they were added with still exists. Clearing subscribed
    // and owner makes a second call harmless, and there is one: closeEvent and the destructor both
    // end the live values.
    if (subscribed && owner && engine) {
        if (LiveReaders* readers = context.readers) {
            if (engine->XChannel() != -1)
                readers->RemoveReader(owner->Handle(), 0, engine->XChannel());
            if (engine->YChannel() != -1)
                readers->RemoveReader(owner->Handle(), 1, engine->YChannel());
        }
    }
    subscribed = false;
    owner.reset();
    // A frame may already have been asked for. With both values gone, MoveLiveMarks finds nothing
    // to do when that frame comes.
    pendingX.reset();
    pendingY.reset();
}

void TMapForm::BuildControls()
{
    MapGrid = new MapTableGrid(this, MapTableGrid::Map, this);
    MapGrid->setObjectName("MapGrid");
    XGrid = new MapTableGrid(this, MapTableGrid::XAxis, this);
    XGrid->setObjectName("XGrid");
    YGrid = new MapTableGrid(this, MapTableGrid::YAxis, this);
    YGrid->setObjectName("YGrid");
    // Named, so that a scripted click can reach a cell: the grid itself takes no clicks.
    for (MapTableGrid* grid : {MapGrid, XGrid, YGrid})
        grid->viewport()->setObjectName(grid->objectName() + "Cells");
    QFont arial("Arial");
    XGrid->setFont(arial);
    YGrid->setFont(arial);
    XTitle = new QLabel(this);
    XTitle->setObjectName("XTitle");
    QFont title("Arial");
    title.setPointSize(8);
    XTitle->setFont(title);
    YTitle = new components::TRotateLabel(this);
    YTitle->setObjectName("YTitle");
    YTitle->SetEscapement(90);
    YTitle->SetTextStyle(components::TRotateLabel::tsNone);
    YTitle->setFont(title);
    MapUnits = new QLabel(this);
    MapUnits->setObjectName("MapUnits");
    VScroll = new QScrollBar(Qt::Vertical, this);
    VScroll->setObjectName("VScroll");
    VScroll->setPageStep(5);
    VScroll->setMaximum(10);
    VScroll->hide();
    HScroll = new QScrollBar(Qt::Horizontal, this);
    HScroll->setObjectName("HScroll");
    HScroll->hide();
    FollowBox = new QCheckBox("Follow ECU", this);
    FollowBox->setObjectName("FollowBox");
    FollowBox->hide();
    connect(FollowBox, &QCheckBox::toggled, this, &TMapForm::FollowBoxClick);
    XStrip = new MapLiveStrip(this, MapLiveStrip::XStrip, this);
    XStrip->setObjectName("XStrip");
    YStrip = new MapLiveStrip(this, MapLiveStrip::YStrip, this);
    YStrip->setObjectName("YStrip");
    Target = new MapLiveStrip(this, MapLiveStrip::Target, this);
    Target->setObjectName("Target");
    // Gathers the areas of the strip that need painting and repaints them together; PlaceMarks
    // adds the areas and flushes them.
    xFrame = new components::FrameRepaint(XStrip);
    // The x strip's frame is the live values' frame: its end moves every mark.
    xFrame->SetBeforeRepaint([this] { MoveLiveMarks(); });
    yFrame = new components::FrameRepaint(YStrip);
    targetFrame = new components::FrameRepaint(Target);
    Target->hide();
    Button1 = new QPushButton("->graph", this);
    Button1->setObjectName("Button1");
    ZoomButton = new QPushButton("Zoom +", this);
    ZoomButton->setObjectName("ZoomButton");
    ZoomOutButton = new QPushButton("Zoom -", this);
    ZoomOutButton->setObjectName("ZoomOutButton");
    ZoomOutButton->setEnabled(false);
    FitWindowCheck = new QCheckBox("Fit to Window", this);
    FitWindowCheck->setObjectName("FitWindowCheck");
    FitWindowCheck->setChecked(true);
    FineAdjust = new QCheckBox("Fine Adjust", this);
    FineAdjust->setObjectName("FineAdjust");
    // One box serves all three grids. PlaceEditBox lays it, still hidden, over the current cell
    // with that cell's value, and OpenEditor shows it.
    VEditBox = new components::TVEdit(this);
    VEditBox->setObjectName("VEditBox");
    VEditBox->SetEditType(components::etFloat);
    VEditBox->setText("0");
    VEditBox->setFont(MapFont(8));
    VEditBox->setFrame(false);
    VEditBox->setAlignment(Qt::AlignCenter);
    VEditBox->hide();
    HeldMinusTimer = new QTimer(this);
    HeldMinusTimer->setObjectName("HeldMinusTimer");
    HeldMinusTimer->setSingleShot(true);
    // The interval in which Qt counts keys as typed in one go. A digit that follows a minus within
    // it makes the minus a sign; when it runs out, the minus becomes a step down. Single shot, so
    // that one press gives one step.
    HeldMinusTimer->setInterval(QGuiApplication::styleHints()->keyboardInputInterval());
    connect(HeldMinusTimer, &QTimer::timeout, this, &TMapForm::HeldMinusTimerTimer);
    // The filter sees events before the widget does. For these three it merely notes that the
    // focus has left the grids, by setting activeGrid to 3.
    for (QWidget* w : std::initializer_list<QWidget*>{FollowBox, Button1, ZoomButton})
        w->installEventFilter(this);
    // For the grids and the edit box the filter takes the keys first; what it does not consume
    // goes on to the widget.
    for (QWidget* w : std::initializer_list<QWidget*>{MapGrid, XGrid, YGrid, VEditBox})
        w->installEventFilter(this);
    // A click on one of these buttons leaves the focus in the grid, so the keys still act on the
    // table afterwards. They can still be reached with Tab.
    for (QPushButton* b : {Button1, ZoomButton, ZoomOutButton})
        b->setFocusPolicy(Qt::TabFocus);

    connect(ZoomButton, &QPushButton::clicked, this, &TMapForm::ZoomButtonClick);
    connect(ZoomOutButton, &QPushButton::clicked, this, &TMapForm::ZoomOutButtonClick);
    connect(FitWindowCheck, &QCheckBox::clicked, this, &TMapForm::FitWindowCheckClick);
    connect(Button1, &QPushButton::clicked, this, &TMapForm::Button1Click);
    // placing is true while the code itself moves the bar, so what gets past the test is the
    // user's own scrolling. That ends an edit, a carried value and following. The axis grid is
    // moved along by GridTopLeftChanged, not here. The focus is taken only in the active window,
    // so a scroll never pulls it out of another one.
    connect(VScroll, &QScrollBar::valueChanged, this, [this](int value) {
        if (placing)
            return;
        CloseEditBox();
        DropCarry();
        UntickFollow();
        MapGrid->SetTopRow(value);
        if (isActiveWindow())
            MapGrid->setFocus();
    });
    connect(HScroll, &QScrollBar::valueChanged, this, [this](int value) {
        if (placing)
            return;
        CloseEditBox();
        DropCarry();
        UntickFollow();
        MapGrid->SetLeftCol(value);
        if (isActiveWindow())
            MapGrid->setFocus();
    });
}

void TMapForm::BuildMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    const EditActions edit = AddEditActions(*PopupMenu1, EditMenuKind::MapTable);
    Copy = edit.copy;
    Paste = edit.paste;
    ViewSessionChanges1 = edit.viewSessionChanges;
    Calculate1 = edit.calculate;
    CalculateRows = edit.calculateRows;
    CalculateColumns = edit.calculateColumns;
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

    connect(Copy, &QAction::triggered, this, &TMapForm::CopyClick);
    connect(Paste, &QAction::triggered, this, &TMapForm::PasteClick);
    connect(ViewSessionChanges1, &QAction::triggered, this, &TMapForm::ViewSessionChanges1Click);
    connect(Calculate1, &QAction::triggered, this,
            [this] { RunSelection(&TMapInfo::Calculate, true, true); });
    // XGrid is a single row and YGrid a single column. Rows are therefore calculated for the x
    // axis and the map, columns for the y axis and the map, and the remaining pairing does
    // nothing.
    connect(CalculateRows, &QAction::triggered, this, [this] {
        if (activeGrid == 0 || activeGrid == 2)
            RunSelection(&TMapInfo::CalculateRows, false, true);
    });
    connect(CalculateColumns, &QAction::triggered, this, [this] {
        if (activeGrid == 1 || activeGrid == 2)
            RunSelection(&TMapInfo::CalculateColumns, false, true);
    });
    connect(Change1, &QAction::triggered, this,
            [this] { RunSelection(&TMapInfo::Change, true, false); });
    connect(Function1, &QAction::triggered, this,
            [this] { RunSelection(&TMapInfo::ApplyFunction, true, true); });
    connect(Setvalue1, &QAction::triggered, this,
            [this] { RunSelection(&TMapInfo::SetValue, true, true); });
    connect(Percentchange1, &QAction::triggered, this,
            [this] { RunSelection(&TMapInfo::PercentChange, true, true); });
    connect(Resetstates1, &QAction::triggered, this,
            [this] { RunSelection(&TMapInfo::ResetSelectedStates, true, false); });
    connect(ResetAllStates1, &QAction::triggered, this, [this] {
        DropCarry();
        CloseEditBox();
        if (engine)
            engine->ResetAllStates();
    });
    // Makes a handler for an engine call that takes no selection. The inner function outlives this
    // method, so it copies the member pointer instead of referring to it, and it looks at engine
    // when the item is chosen, so an engine let go by then is simply not called.
    const auto engineCall = [this](void (TMapInfo::*call)()) {
        return [this, call] {
            DropCarry();
            if (engine)
                (engine.get()->*call)();
        };
    };
    connect(ViewRaw, &QAction::triggered, this, [this] {
        if (engine)
            engine->SetView(RawValueView);
    });
    connect(ViewPulseWidth, &QAction::triggered, this, [this] {
        if (engine)
            engine->SetView(PulseWidthView);
    });
    connect(ViewDutyCycle, &QAction::triggered, this, engineCall(&TMapInfo::ViewDutyCycle));
    connect(RescaleFuelMap, &QAction::triggered, this, engineCall(&TMapInfo::RescaleFuelMap));
    connect(OptimiseFuelMap, &QAction::triggered, this, engineCall(&TMapInfo::OptimiseFuelMap));
    connect(Injectors, &QAction::triggered, this, engineCall(&TMapInfo::ChangeInjectors));
}

bool TMapForm::InTable() const
{
    // False as soon as closeEvent has given up the entry, although the object lives on for a
    // while. Painting, layout and live values ask this first and stay away from a window that has
    // been taken apart. mapIndex is used as a subscript, so it has to be an index of that table.
    return model::MapForm()[std::size_t(mapIndex)] == this;
}

ViewPalette TMapForm::Palette() const
{
    return context.Palette();
}

// --- captions and titles -------------------------------------------------------------------

void TMapForm::UpdateViewCaption()
{
    const int view = engine ? engine->ValueView() : 0;
    TickValueView(ViewRaw, ViewPulseWidth, ViewDutyCycle, view);
    static const char* const names[3] = {"Raw", "Pulse Width", "Duty Cycle"};
    // Keeps the subscript inside the three names: a view of 5 would be captioned "Duty Cycle"
    // instead of reading past the end.
    const int v = std::clamp(view, 0, 2);
    const std::string name = engine ? engine->MapName() : std::string();
    setWindowTitle(ui::ToQString(
        name + (sessionChanges ? " Map Delta (table view) - " : " Map (table view) - ") +
        names[v]));
    MapGrid->viewport()->update();
}

void TMapForm::UpdateAxisTitles()
{
    if (!engine)
        return;
    XTitle->setText(ui::ToQString(engine->XTitle()));
    XTitle->adjustSize();
    YTitle->SetCaption(ui::ToQString(engine->YTitle()));
    // The titles are centred by their size, so a new text calls for a new placing. Before the
    // first show this moves only the button row, as there is no layout yet.
    PlaceControls();
}

void TMapForm::Rebuild()
{
    if (!engine)
        return;
    // Renews what depends on a user scalar and leaves the rest alone. The units can change without
    // the axes and the other way round, so each part has its own test.
    if (model::MapUsesUserScalar(mapIndex)) {
        if (const auto* map = engine->DataMap())
            MapUnits->setText(ui::ToQString(map->GetUnits()));
        MapUnits->adjustSize();
        MapGrid->viewport()->update();
    }
    if (model::MapXAxisUsesUserScalar(mapIndex) || model::MapYAxisUsesUserScalar(mapIndex)) {
        // Comes before the titles and the repaints, which read the axes from the engine and would
        // show the former values otherwise.
        engine->ComputeAxes();
        UpdateAxisTitles();
        XGrid->viewport()->update();
        YGrid->viewport()->update();
    }
}

void TMapForm::InvalidateMapGrid()
{
    MapGrid->viewport()->update();
}

void TMapForm::InvalidateXGrid()
{
    XGrid->viewport()->update();
}

void TMapForm::InvalidateYGrid()
{
    YGrid->viewport()->update();
}

// --- layout ---------------------------------------------------------------------------------

void TMapForm::ApplyFontSize()
{
    // The edit box follows the map's size so that typed text looks like the cell under it. The
    // axis grids are left out because DrawGridCell fits their labels to each cell.
    MapGrid->setFont(MapFont(fontSize));
    QFont edit = VEditBox->font();
    edit.setPointSize(fontSize);
    VEditBox->setFont(edit);
}

void TMapForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show sets up Fine Adjust; a window hidden and shown again keeps the user's
    // tick.
    if (shown)
        return;
    const auto* map = engine ? engine->DataMap() : nullptr;
    // A map has no other view with the box.
    const FineAdjustState fine = FineAdjustAtShow(!(map && map->IsWord()), false);
    FineAdjust->setChecked(fine.ticked);
    FineAdjust->setVisible(fine.shown);
    // Has to be set before the call below: while it is false FormResize merely notes that a layout
    // is due and returns.
    shown = true;
    FormResize();
}

void TMapForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

// Lays out the whole window: LayOutMap picks font size, cell size and scroll bars from the
// window's size and the measured cell texts, the controls are placed by the result, and the scroll
// positions are then brought into the new ranges. Runs at the first show and at each resize, zoom
// and activation. The layout is stored before PlaceControls because that method, the strips and
// the marks read it.
void TMapForm::FormResize()
{
    if (!InTable() || !engine)
        return;
    if (!shown) {
        resizePending = true; // laid out once shown
        return;
    }
    resizePending = false;
    MapLayoutInput in;
    in.clientWidth = width();
    in.clientHeight = height();
    in.vScrollWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    in.hScrollHeight = in.vScrollWidth;
    in.xCount = engine->XCount();
    in.yCount = engine->YCount();
    in.fitToWindow = fitToWindow;
    in.fontSize = fontSize;
    // The layout may measure many cells in the same font size, so the metrics of each size are
    // made once and kept for this run.
    std::unordered_map<int, QFontMetrics> metrics;
    // Measures the text that will be drawn, which is the session's change or the value depending
    // on the view, so that the columns suit what is shown.
    const auto measure = [&](int size, int col, int row) {
        auto it = metrics.find(size);
        if (it == metrics.end())
            it = metrics.emplace(size, QFontMetrics(MapFont(size))).first;
        std::string text;
        int state = 0;
        double value = 0;
        if (sessionChanges)
            engine->SessionChangeText(col, row, text, state, value);
        else
            engine->CellText(col, row, text, state, value);
        const QString q = ui::ToQString(text);
        return TextExtent{it->second.horizontalAdvance(q), it->second.height()};
    };
    layout = LayOutMap(in, measure, widthsFitBefore);
    widthsFitBefore = layout.widthsFit;
    // The layout has the last word on the size: what was asked for goes in and what is used comes
    // back. Zooming therefore continues from the size on the screen.
    fontSize = layout.fontSize;
    ApplyFontSize();
    ZoomButton->setEnabled(layout.zoomInEnabled);
    ZoomOutButton->setEnabled(layout.zoomOutEnabled);
    for (MapTableGrid* grid : {MapGrid, XGrid, YGrid}) {
        grid->SetDefaultColWidth(layout.colWidth);
        grid->SetDefaultRowHeight(layout.rowHeight);
    }
    VScroll->setVisible(layout.vScrollVisible);
    HScroll->setVisible(layout.hScrollVisible);
    PlaceControls();
    // The cell under the box has probably moved or changed size. The box is not moved along but
    // closed, and OpenEditor places it afresh.
    CloseEditBox();
    // Scrolled past the end: show a full view again.
    const int top = FirstCellKeepingViewFull(engine->YCount(), layout.mapGrid.height,
                                             layout.rowHeight, MapGrid->TopRow());
    const int left = FirstCellKeepingViewFull(engine->XCount(), layout.mapGrid.width,
                                              layout.colWidth, MapGrid->LeftCol());
    // Goes through GridTopLeftChanged, which moves the axis grids along. The ranges below rely on
    // that, as they take their positions from XGrid and YGrid.
    if (top != MapGrid->TopRow() || left != MapGrid->LeftCol()) {
        MapGrid->SetTopRow(top);
        MapGrid->SetLeftCol(left);
    }
    // Setting a range or value can make a scroll bar report a change. Without the flag that would
    // count as scrolling by the user, and a mere resize would untick Follow and move the focus.
    placing = true;
    const ScrollRange h = MapScrollRange(engine->XCount(), layout.visibleCols, XGrid->LeftCol());
    HScroll->setRange(0, h.max);
    HScroll->setPageStep(h.largeChange);
    HScroll->setValue(h.position);
    const ScrollRange v = MapScrollRange(engine->YCount(), layout.visibleRows, YGrid->TopRow());
    VScroll->setRange(0, v.max);
    VScroll->setPageStep(v.largeChange);
    VScroll->setValue(v.position);
    placing = false;
    FollowBox->setVisible(model::CommsForm() != nullptr);
    update();
}

void TMapForm::PlaceControls()
{
    // A part that the layout gave no width or height still gets one pixel, so the strips have
    // something to paint on.
    const auto place = [](QWidget* w, const Rect& r) {
        w->setGeometry(r.left, r.top, std::max(r.width, 1), std::max(r.height, 1));
    };
    const int h = height();
    const int w = width();
    // The button row above the table, from the right, as narrow as the captions allow. In a
    // window too narrow for the whole row, "->graph" and "Follow ECU" go to the bottom left.
    const auto widthOf = [](QWidget* widget) {
        if (auto* button = qobject_cast<QPushButton*>(widget))
            return button->fontMetrics().horizontalAdvance(button->text()) + 16;
        return widget->sizeHint().width();
    };
    int x = w - 4;
    // x is the right edge still free. In a window 562 wide it starts at 558; a button 60 wide then
    // sits at 498, and after the gap of 4 the next one ends at 494.
    const auto row = [&](QWidget* widget, int gap) {
        const int width = widthOf(widget);
        x -= width;
        widget->setGeometry(x, 2, width, 20);
        x -= gap;
    };
    row(ZoomOutButton, 4);
    row(FitWindowCheck, 4);
    row(ZoomButton, 8);
    // isVisibleTo asks whether the box would show along with the form. isVisible would be false
    // before the form itself is shown, and the row would be measured without the box.
    const int rest = widthOf(Button1) + (FollowBox->isVisibleTo(this) ? widthOf(FollowBox) + 4 : 0);
    if (x - rest >= 4) {
        row(Button1, 4);
        row(FollowBox, 4);
    } else {
        Button1->setGeometry(4, h - 24, widthOf(Button1), 20);
        FollowBox->setGeometry(Button1->geometry().right() + 5, h - 24, widthOf(FollowBox), 20);
    }
    // The button row needs nothing but the window's size. All that follows reads layout, which
    // FormResize fills in only after the first show.
    if (!shown || !engine)
        return;
    place(YGrid, layout.yGrid);
    place(XGrid, layout.xGrid);
    place(MapGrid, layout.mapGrid);
    place(HScroll, layout.hScroll);
    place(VScroll, layout.vScroll);
    place(XStrip, layout.xStrip);
    place(YStrip, layout.yStrip);
    // The target (ResizeTarget): only for a window opened online.
    const Rect target =
        targetMade ? TargetPlace(layout.xGrid.left, layout.yGrid.Bottom(), h) : Rect{};
    if (target.width > 0) {
        place(Target, target);
        Target->show();
    } else {
        Target->hide();
    }
    // Comes after the strips and the target have their new places, because the marks are worked
    // out from the size of those widgets and from whether the target is hidden.
    PlaceMarks();
    const QSize ys = YTitle->sizeHint();
    YTitle->setGeometry(3, layout.mapGrid.top + (layout.mapGrid.height - ys.height()) / 2,
                        ys.width(), ys.height());
    XTitle->adjustSize();
    XTitle->move(layout.mapGrid.left + (layout.mapGrid.width - XTitle->width()) / 2, h - 22);
    FineAdjust->adjustSize();
    FineAdjust->move(w - FineAdjust->width() - 4, h - 22);
    MapUnits->move(layout.mapGrid.left, 5);
}

void TMapForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ui::BgrColour(Palette().paper));
}

// --- zoom -----------------------------------------------------------------------------------

void TMapForm::ZoomButtonClick()
{
    FitWindowCheck->setChecked(false);
    // Set by hand because FitWindowCheckClick listens to clicked, which setChecked does not raise.
    // Left true, the flag would let the layout fit the window again and undo the zoom.
    fitToWindow = false;
    CloseEditBox();
    fontSize = ZoomIn(fontSize);
    ApplyFontSize();
    FormResize();
}

void TMapForm::ZoomOutButtonClick()
{
    FitWindowCheck->setChecked(false);
    fitToWindow = false;
    CloseEditBox();
    fontSize = ZoomOut(fontSize);
    ApplyFontSize();
    FormResize();
}

void TMapForm::FitWindowCheckClick()
{
    fitToWindow = FitWindowCheck->isChecked();
    FormResize();
}

// --- drawing --------------------------------------------------------------------------------

CellLook TMapForm::MapCellDisplay(int col, int row, std::string* text) const
{
    std::string t;
    int state = 0;
    double value = 0;
    if (engine) {
        if (sessionChanges)
            engine->SessionChangeText(col, row, t, state, value);
        else
            engine->CellText(col, row, t, state, value);
    }
    // activeGrid keeps the selection marked while the focus is in the edit box, when the grid
    // itself has none.
    const bool active = MapGrid->hasFocus() || activeGrid == 2;
    const bool current = col == MapGrid->Col() && row == MapGrid->Row();
    const bool highlighted = active && (current || MapGrid->Selection().Contains(col, row));
    if (text)
        *text = std::move(t);
    return MapCellLook(state, highlighted, sessionChanges, Palette());
}

CellLook TMapForm::AxisCellDisplay(bool xAxis, int n, std::string* text) const
{
    std::string t;
    int state = 0;
    double value = 0;
    bool editable = false;
    if (engine) {
        if (xAxis)
            engine->XSiteText(n, value, t, editable, state);
        else
            engine->YSiteText(n, value, t, editable, state);
    }
    // An axis is one cell thick, so n is the column on XGrid and the row on YGrid, with 0 for the
    // other: site 3 is cell (3, 0) on the x axis and (0, 3) on the y axis.
    const MapTableGrid* grid = xAxis ? XGrid : YGrid;
    const int col = xAxis ? n : 0;
    const int row = xAxis ? 0 : n;
    const bool active = grid->hasFocus() || activeGrid == (xAxis ? 0 : 1);
    const bool current = col == grid->Col() && row == grid->Row();
    const bool highlighted = active && (current || grid->Selection().Contains(col, row));
    if (text)
        *text = std::move(t);
    return AxisCellLook(state, editable, highlighted, Palette());
}

void TMapForm::DrawGridCell(MapPartGrid* grid, QPainter& painter, int col, int row,
                            const QRect& rect)
{
    // A repaint can still arrive after the window has given up its entry and engine, and there is
    // nothing to draw from then.
    if (!InTable() || rect.isEmpty())
        return;
    std::string text;
    const ViewPalette palette = Palette();
    if (grid == MapGrid) {
        const CellLook look = MapCellDisplay(col, row, &text);
        painter.fillRect(rect, ui::BgrColour(look.background));
        painter.setPen(ui::BgrColour(look.text));
        painter.drawText(rect, Qt::AlignCenter, ui::ToQString(text));
    } else {
        const bool xAxis = grid == XGrid;
        const CellLook look = AxisCellDisplay(xAxis, xAxis ? col : row, &text);
        painter.fillRect(rect, ui::BgrColour(look.background));
        painter.setPen(ui::BgrColour(look.text));
        const QString q = ui::ToQString(text);
        // The fit tries label heights until one suits the cell, so the measuring has to use the
        // font the label is later drawn in.
        const auto measure = [&](int height, int) {
            const QFontMetrics fm(LabelQFont(height));
            return TextExtent{fm.horizontalAdvance(q), fm.height()};
        };
        const LabelFont label = xAxis ? FitXLabel(rect.width(), rect.height(), measure)
                                      : FitYLabel(rect.width(), rect.height(), measure);
        painter.setFont(LabelQFont(label.height));
        painter.save();
        painter.translate(rect.left() + label.x, rect.top() + label.y);
        // QPainter turns clockwise for a positive angle, so the minus turns the label the other
        // way: an angle of 90 makes it read upwards. The move to the cell comes first, otherwise
        // the offset would be turned as well.
        painter.rotate(-label.angle);
        painter.drawText(QPoint(0, QFontMetrics(painter.font()).ascent()), q);
        painter.restore();
    }
    // The grid line along the cell's top and right edges.
    const QColor line = ui::BgrColour(palette.grid);
    painter.fillRect(rect.left(), rect.top(), rect.width(), 1, line);
    // QRect's right is the last column inside the rectangle: for a cell 20 wide starting at 0 it
    // is 19, so the line falls within the cell and its neighbour does not paint over it.
    painter.fillRect(rect.right(), rect.top(), 1, rect.height(), line);
}

// --- grids: focus, selection, scrolling -----------------------------------------------------

void TMapForm::GridFocused(MapPartGrid* grid)
{
    activeGrid = grid->GridKind();
    // Highlighting depends on activeGrid, so the grid that lost the focus has to be redrawn as
    // well as the one that gained it.
    for (MapTableGrid* g : {MapGrid, XGrid, YGrid})
        g->viewport()->update();
    PlaceEditBox();
}

void TMapForm::GridMouseDown(MapPartGrid* grid)
{
    // A minus pressed before the click steps the cells it was pressed on.
    const QPointer<TMapForm> self(this);
    StepHeldMinus();
    if (!self)
        return;
    CloseEditBox();
    DropCarry();
    UntickFollow();
    activeGrid = grid->GridKind();
    if (grid == MapGrid)
        dragging = true;
}

// The box is closed before it is placed because PlaceEditBox leaves a box in use alone. Only the
// axis grids stop following here: the map's current cell is also moved by a followed live value,
// and unticking for it would end the following by its own doing.
bool TMapForm::GridSelected(MapPartGrid* grid, int, int)
{
    CloseEditBox();
    if (grid != MapGrid)
        UntickFollow();
    PlaceEditBox();
    for (MapTableGrid* g : {MapGrid, XGrid, YGrid})
        g->viewport()->update();
    return true;
}

// Keeps the map, its axes and the scroll bars on the same cells: a map scrolled to row 5 puts
// YGrid and VScroll on 5 too. placing stops each of these from coming back here, or into the
// scroll bar handlers, while the others are still being set.
void TMapForm::GridTopLeftChanged(MapPartGrid* grid)
{
    if (placing)
        return;
    CloseEditBox();
    placing = true;
    if (grid == MapGrid) {
        YGrid->SetTopRow(std::max(MapGrid->TopRow(), 0));
        XGrid->SetLeftCol(std::max(MapGrid->LeftCol(), 0));
    } else if (grid == XGrid) {
        MapGrid->SetLeftCol(XGrid->LeftCol());
    } else {
        MapGrid->SetTopRow(YGrid->TopRow());
    }
    HScroll->setValue(MapGrid->LeftCol());
    VScroll->setValue(MapGrid->TopRow());
    placing = false;
    // The next live value draws the marks again even when unchanged.
    topLeftMoved = true;
    PlaceMarks();
}

void TMapForm::UntickFollow()
{
    // Unticking a ticked box runs FollowBoxClick through toggled, and that closes the edit box and
    // drops a carried value. With the box already clear nothing happens, so callers must not count
    // on either.
    if (model::CommsForm())
        FollowBox->setChecked(false);
}

void TMapForm::CloseEditBox()
{
    // What was typed is given up, since nothing is written before CommitEditor. Clearing editing
    // also lets PlaceEditBox move the box again.
    VEditBox->hide();
    editing = false;
}

// Loads the hidden box with the current cell's place, text and value, so that a key can open it at
// once. A box being typed in is left as it is, and so is one whose cell is scrolled out of view.
void TMapForm::PlaceEditBox()
{
    if (!engine || editing)
        return;
    MapTableGrid* grid = activeGrid == 0 ? XGrid : activeGrid == 1 ? YGrid : MapGrid;
    // With activeGrid at 3 the choice above falls through to the map, so that case is turned away
    // here.
    if (activeGrid > 2 || grid->ColCount() == 0 || grid->RowCount() == 0)
        return;
    const QRect cell = grid->CellRect(grid->Col(), grid->Row());
    if (cell.isEmpty())
        return;
    double value = 0;
    std::string text;
    int state = 0;
    bool editable = true;
    if (grid == MapGrid)
        engine->CellText(grid->Col(), grid->Row(), text, state, value);
    else if (grid == XGrid)
        engine->XSiteText(grid->Col(), value, text, editable, state);
    else
        engine->YSiteText(grid->Row(), value, text, editable, state);
    // The cell is given within its grid but the box is a child of the form, so the grid's own
    // place is added.
    const QPoint at = grid->geometry().topLeft() + cell.topLeft();
    VEditBox->setGeometry(at.x(), at.y(), cell.width() + 1, cell.height());
    VEditBox->setText(ui::ToQString(text));
    VEditBox->SetCurrentDoubleValue(value);
}

// After the kind the order is left, bottom, top, right, with 0 for the side an axis does not have:
// x axis columns 2 to 4 give 2, 0, 0, 4. Rows stay screen rows. Nothing is returned while the
// focus is outside the grids, which leaves the menu's operations without effect.
std::optional<MapSelection> TMapForm::EngineSelection() const
{
    MapSelection s;
    switch (activeGrid) {
    case 0: {
        const auto r = XGrid->Selection();
        s = {XAxisSelection, r.Left, 0, 0, r.Right};
        return s;
    }
    case 1: {
        const auto r = YGrid->Selection();
        s = {YAxisSelection, 0, r.Bottom, r.Top, 0};
        return s;
    }
    case 2: {
        const auto r = MapGrid->Selection();
        s = {MapCellsSelection, r.Left, r.Bottom, r.Top, r.Right};
        return s;
    }
    default:
        return std::nullopt;
    }
}

// The common path of the menu's operations: ends the carry and, as asked, the edit and the
// following, then hands the active grid's selection to the engine. Keep the engine call last,
// since nothing here checks whether the window is still there after it.
void TMapForm::RunSelection(void (TMapInfo::*operation)(const MapSelection&), bool closeEditor,
                            bool untickFollow)
{
    DropCarry();
    if (closeEditor)
        CloseEditBox();
    if (untickFollow)
        UntickFollow();
    const auto selection = EngineSelection();
    if (engine && selection)
        (engine.get()->*operation)(*selection);
}

void TMapForm::CopyClick()
{
    DropCarry();
    CloseEditBox();
    UntickFollow();
    if (const auto selection = EngineSelection(); engine && selection)
        engine->Copy(*selection);
}

void TMapForm::PasteClick()
{
    RunSelection(&TMapInfo::Paste, true, true);
}

void TMapForm::ViewSessionChanges1Click()
{
    // While this is set the cells show the session's changes instead of their values.
    // MapGridKeyDown then ignores digits and Delete on the map, as what the cell shows is not the
    // value that would be edited.
    sessionChanges = !sessionChanges;
    ViewSessionChanges1->setChecked(sessionChanges);
    CloseEditBox();
    UpdateViewCaption();
}

void TMapForm::FormHelp()
{
    os::ShowMessage("Help me", model::MessageCaption(), os::MsgIcon::Information);
}

void TMapForm::SendSelectionToGraph()
{
    model::MapGraphView* graph = model::MapGraphForm()[std::size_t(mapIndex)];
    if (!graph)
        return;
    const auto r = MapGrid->Selection();
    // The bottom right corner goes first and the top left second. Without a graph window for this
    // map there is nobody to tell, and the method has returned above.
    graph->SelectCells(r.Right, r.Bottom, r.Left, r.Top);
}

// Takes the corners in either order and scrolls no further than it must to show them. With columns
// 0 to 7 in view, a right edge of 10 makes column 3 the first, so that 3 to 10 are seen. If the
// left edge lies before the view it decides instead, and the right end of a wide block may stay
// outside.
void TMapForm::ShowSelection(int left, int top, int right, int bottom)
{
    UntickFollow();
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    MapGrid->SetSelection({left, top, right, bottom});
    const int cols = MapGrid->VisibleColCount();
    const int rows = MapGrid->VisibleRowCount();
    if (left < MapGrid->LeftCol())
        MapGrid->SetLeftCol(left);
    else if (right >= MapGrid->LeftCol() + cols)
        MapGrid->SetLeftCol(right - cols + 1);
    if (top < MapGrid->TopRow())
        MapGrid->SetTopRow(top);
    else if (bottom >= MapGrid->TopRow() + rows)
        MapGrid->SetTopRow(bottom - rows + 1);
    MapGrid->viewport()->update();
}

void TMapForm::Button1Click()
{
    CloseEditBox();
    DropCarry();
    if (EditorHost* host = context.host)
        host->ShowMapGraph(mapIndex);
}

void TMapForm::PopupAtCurrent()
{
    MapTableGrid* grid = activeGrid == 0 ? XGrid : activeGrid == 1 ? YGrid : MapGrid;
    const QRect cell = grid->CellRect(grid->Col(), grid->Row());
    PopupMenu1->popup(grid->viewport()->mapToGlobal(cell.center()));
}

// --- keys -----------------------------------------------------------------------------------

bool TMapForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn &&
        (watched == FollowBox || watched == Button1 || watched == ZoomButton))
        activeGrid = 3;
    if (watched == VEditBox) {
        if (event->type() == QEvent::KeyPress)
            return VEditBoxKeyDown(static_cast<QKeyEvent*>(event));
        return false;
    }
    auto* grid = qobject_cast<MapTableGrid*>(watched);
    // The cast finds grids of this type; the parent test limits them to the form's own.
    if (!grid || grid->parent() != this)
        return false;
    auto* key = dynamic_cast<QKeyEvent*>(event);
    if (!key)
        return false;
    if (event->type() == QEvent::KeyRelease) {
        MapGridKeyUp(grid, key->key(), key->modifiers());
        return false;
    }
    // Qt sends a ShortcutOverride before the press, and that is a QKeyEvent as well. Without this
    // test one key would act twice.
    if (event->type() != QEvent::KeyPress)
        return false;
    const QPointer<TMapForm> self(this);
    const bool consumed =
        MapGridKeyDown(grid, key->key(), key->modifiers(), key->modifiers() & Qt::KeypadModifier);
    // A wait inside the handler may have closed the window: the event goes no further.
    return consumed || !self;
}

// Returns true for a key that is used up and false for one the grid should still handle. The
// arrows do both: their effect on the values happens here, and then the grid moves its current
// cell.
bool TMapForm::MapGridKeyDown(MapTableGrid* grid, int qtKey, Qt::KeyboardModifiers modifiers,
                              bool keypad)
{
    if (!engine)
        return false;
    const int code = MapKeyCode(qtKey, keypad);
    const bool ctrl = modifiers & Qt::ControlModifier;
    const int kind = grid->GridKind();
    const bool onMap = kind == MapTableGrid::Map;
    // A minus can be a step or the sign of a number, which only the next key or the timer can
    // tell. Minus and then 5 in quick succession open the editor with -5; a minus left alone steps
    // the cells down by 1. Another key carries out the held step first, so that the order typed is
    // the order done.
    const HeldMinus minus = HeldMinusFor(heldMinus != nullptr, code, ctrl, IsModifierKey(qtKey));
    if (minus.stepHeld) {
        const QPointer<TMapForm> self(this);
        StepHeldMinus();
        if (!self)
            return true;
    }
    if (minus.hold) {
        heldMinus = grid;
        // The selection and current cell are kept as they were at the press, because a click or an
        // arrow may move them before the step is made.
        heldCells = grid->Selection();
        heldCurrent = QPoint(grid->Col(), grid->Row());
        HeldMinusTimer->start();
        return true;
    }
    if (minus.sign) {
        // The minus has become a sign, so its step is called off. Otherwise the timer would also
        // step the cells while the number is being typed.
        HeldMinusTimer->stop();
        heldMinus = nullptr;
    }
    switch (code) {
    case VkSpace:
        DropCarry();
        if (FollowBox->isVisible()) {
            MapGrid->setFocus();
            activeGrid = 2;
        }
        // Ticking the box runs FollowBoxClick, which goes to the live cell at once. With the link
        // lost the box is disabled and Space changes nothing, but the key is used up all the same.
        if (FollowBox->isEnabled())
            FollowBox->setChecked(!FollowBox->isChecked());
        return true;
    case 'S': {
        DropCarry();
        const QPointer<TMapForm> self(this);
        if (EditorHost* host = context.host)
            host->ShowMapGraph(mapIndex);
        if (!self)
            return true;
        // Sent after the graph was asked for, since a graph that was not open until now could not
        // have received the selection before.
        SendSelectionToGraph();
        // The graph follows the table: the keys stay with the map grid.
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
            if (QMdiArea* area = frame->mdiArea())
                area->setActiveSubWindow(frame);
        activateWindow();
        MapGrid->setFocus();
        activeGrid = 2;
        return true;
    }
    case 'Z':
        DropCarry();
        ZoomButtonClick();
        return true;
    case VkPageUp:
    case VkPageDown: {
        DropCarry();
        CloseEditBox();
        if (onMap) {
            UntickFollow();
            return false;
        }
        // A page is one cell less than the view, so one cell of the old page stays in sight: from
        // row 20 with 10 rows in view, up goes to 11 and down to 29. The map's view is counted
        // because the axes scroll with it. On the map itself the grid does the paging.
        const bool up = code == VkPageUp;
        if (kind == MapTableGrid::XAxis) {
            const int cols = MapGrid->VisibleColCount();
            const int col = up ? std::max(0, grid->Col() - cols + 1)
                               : std::min(grid->ColCount() - 1, grid->Col() + cols - 1);
            grid->FocusCell(col, 0);
        } else {
            const int rows = MapGrid->VisibleRowCount();
            const int row = up ? std::max(0, grid->Row() - rows + 1)
                               : std::min(grid->RowCount() - 1, grid->Row() + rows - 1);
            grid->FocusCell(0, row);
        }
        return true;
    }
    case VkLeft:
    case VkRight:
    case VkUp:
    case VkDown: {
        const int dx = code == VkLeft ? -1 : code == VkRight ? 1 : 0;
        const int dy = code == VkUp ? -1 : code == VkDown ? 1 : 0;
        if (kind == MapTableGrid::XAxis) {
            if (dx != 0)
                ValueDrag(grid, dx, 0, modifiers);
        } else if (kind == MapTableGrid::YAxis) {
            if (dx != 0) {
                DropCarry();
                CloseEditBox();
            } else {
                ValueDrag(grid, 0, dy, modifiers);
            }
        } else {
            CloseEditBox();
            UntickFollow();
            ValueDrag(grid, dx, dy, modifiers);
        }
        return false; // the grid moves its current cell as usual
    }
    case 'F':
    case 'R':
        if (!onMap)
            return false;
        FineAdjust->setChecked(code == 'F');
        return true;
    case VkAddPad:
    case VkPlus:
    case VkSubtractPad:
    case VkMinus:
        // Ctrl makes the step ten times as large: Ctrl and minus give -10, a bare plus gives 1.
        StepKey(grid, (code == VkAddPad || code == VkPlus ? 1 : -1) * (ctrl ? 10 : 1));
        return true;
    default:
        break;
    }
    // Codes 96 to 105 are the digits 0 to 9 of the numeric pad. Each refusal below comes before
    // the editor opens, so that nobody types a number that cannot be written.
    const bool digit = (code >= '0' && code <= '9') || (code >= 96 && code <= 105);
    if (digit || code == VkDelete) {
        if (!onMap) {
            const bool readOnly =
                kind == MapTableGrid::XAxis ? engine->XAxisReadOnly() : engine->YAxisReadOnly();
            if (readOnly) {
                Inform(AxisReadOnlyText);
                return true;
            }
        } else if (engine->MapReadOnly()) {
            Inform(MapReadOnlyText);
            return true;
        } else if (sessionChanges) {
            return true;
        }
        // A digit from the pad is turned into its character, as 101 - 96 gives "5"; Delete passes
        // no text. The sign has to wait until after this call, because the key passed on replaces
        // all the text in the box, a sign included.
        OpenEditor(qtKey, modifiers,
                   digit ? QString(QChar(code >= 96 ? '0' + code - 96 : code)) : QString());
        // The minus before the digit is the value's sign.
        if (minus.sign && editing)
            SignEditBox(true);
        return true;
    }
    return false;
}

void TMapForm::StepKey(MapTableGrid* grid, int n)
{
    CloseEditBox();
    if (grid->GridKind() == MapTableGrid::Map)
        QCoreApplication::sendPostedEvents();
    StepKeyOn(grid, n, grid->Selection(), QPoint(grid->Col(), grid->Row()));
}

// Works on the cells it is given, not on the selection: a plain step passes the present selection,
// while a held minus passes the one stored when it was pressed.
void TMapForm::StepKeyOn(MapTableGrid* grid, int n, const components::TDrawGrid::TGridRect& cells,
                         QPoint current)
{
    CloseEditBox();
    if (grid->GridKind() == MapTableGrid::Map)
        StepMapCellsIn(n, cells);
    else
        StepAxisOn(grid->GridKind() == MapTableGrid::XAxis, n, cells, current);
}

// The held minus is cleared before the step is made. The writes may let other events run, and a
// timeout or key arriving then would carry out the same minus a second time.
void TMapForm::StepHeldMinus()
{
    HeldMinusTimer->stop();
    MapTableGrid* grid = heldMinus.data();
    heldMinus = nullptr;
    if (grid && engine)
        StepKeyOn(grid, -1, heldCells, heldCurrent);
}

void TMapForm::HeldMinusTimerTimer()
{
    if (HeldMinusStillDue(*HeldMinusTimer))
        StepHeldMinus();
}

void TMapForm::MapGridKeyUp(MapTableGrid*, int qtKey, Qt::KeyboardModifiers modifiers)
{
    const int code = MapKeyCode(qtKey, modifiers & Qt::KeypadModifier);
    if (code == 'M')
        PopupAtCurrent();
    else if (code == VkF2)
        OpenEditor(Qt::Key_F2, Qt::NoModifier, QString());
}

// Opens the box over the current cell. F2 keeps the text and puts the caret at its end; for other
// keys the text is selected first, so the key replaces it. On a cell showing 12.5, a 7 gives "7",
// while F2 and then 7 gives "12.57". Delete in this way leaves an empty box.
void TMapForm::OpenEditor(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text)
{
    if (activeGrid > 2)
        return;
    PlaceEditBox();
    VEditBox->Validate();
    VEditBox->show();
    VEditBox->raise();
    VEditBox->setFocus();
    editing = true;
    if (qtKey == Qt::Key_F2) {
        VEditBox->deselect();
        VEditBox->end(false);
        return;
    }
    VEditBox->selectAll();
    components::PassKeyToEditor(*VEditBox, QKeyEvent(QEvent::KeyPress, qtKey, modifiers, text));
}

bool TMapForm::VEditBoxKeyDown(QKeyEvent* event)
{
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        CommitEditor();
        return true;
    case Qt::Key_Escape: {
        CloseEditBox();
        MapTableGrid* grid = activeGrid == 0 ? XGrid : activeGrid == 1 ? YGrid : MapGrid;
        grid->setFocus();
        return true;
    }
    default:
        break;
    }
    // Either plus or minus key, of the main keyboard or the numeric pad, sets the sign: a laptop
    // has no pad.
    const int code = EditorKeyCode(event->key(), keypad);
    if (code == VkPlus || code == VkAddPad || code == VkMinus || code == VkSubtractPad) {
        SignEditBox(code == VkMinus || code == VkSubtractPad);
        return true;
    }
    // Looks at the character made, not the key pressed, so these characters stay out of the box
    // whichever key of a layout produces them.
    const QString typed = event->text();
    if (typed.size() == 1 && QString("+-=kmKM").contains(typed[0]))
        return true;
    return false;
}

void TMapForm::SignEditBox(bool negative)
{
    SetEntrySign(*VEditBox, negative);
}

// --- editing --------------------------------------------------------------------------------

void TMapForm::CommitEditor()
{
    if (!engine || activeGrid > 2)
        return;
    // Both the reading of the entry and its conversion can put up a message, and the window may be
    // closed during it. Each is followed by a test before any member is used.
    const QPointer<TMapForm> self(this);
    const std::optional<double> typed = CommitTypedValue(*VEditBox);
    if (!self)
        return;
    if (!typed) {
        RefuseEntry();
        return;
    }
    const double v = *typed;
    if (activeGrid != 2) {
        CommitAxis(activeGrid == 0, v);
        return;
    }
    DropCarry();
    editing = false;
    const auto* map = engine->DataMap();
    const int col = MapGrid->Col();
    // The bottom row of the screen is row 0 of the map: with 16 rows, the top one is map row 15.
    const int mapRow = engine->YCount() - 1 - MapGrid->Row();
    const std::optional<int> raw = map ? TypedCellRaw(*map, col, mapRow, v) : std::nullopt;
    if (!self)
        return;
    if (!raw) {
        RefuseEntry();
        return;
    }
    const int dataMap = engine->DataMapIndex();
    EditBatch batch(context.host, 1);
    // When the write is refused the box stays open with the entry in it, so that the user can try
    // again or press Escape.
    if (!batch.WriteMapCell(dataMap, col, mapRow, *raw, CellState::Changed)) {
        editing = true;
        return;
    }
    VEditBox->hide();
    MapGrid->setFocus();
    // The box is put away and the focus moved before this call, after which the window may be
    // gone. The function passed in holds a copy of the index and nothing of the window, so it can
    // run either way.
    batch.Close([dataMap] { model::RefreshMapViews(dataMap); });
    if (self)
        MapGrid->viewport()->update();
}

std::optional<int> TMapForm::TypedCellRaw(const model::Map<model::Stdcom>& map, int col, int mapRow,
                                          double v)
{
    if (engine->ValueView() == RawValueView)
        return TypedRawOrSay(map, v);
    // Another view's value becomes the map's through the view; no step of the map is typed
    // there, but its limits still hold.
    const std::optional<float> value = engine->FromView(col, mapRow, v);
    if (!value) {
        os::ShowMessage("Invalid value", model::MessageCaption(), os::MsgIcon::Warning);
        return std::nullopt;
    }
    // The limits are tested on the map's own value, after the conversion, and not on what was
    // typed: in another view that number is in another unit.
    if (const std::optional<std::string> refusal = OutOfRangeText(map, *value)) {
        os::ShowMessage(*refusal, model::MessageCaption(), os::MsgIcon::Warning);
        return std::nullopt;
    }
    return map.ValueToRaw(*value);
}

void TMapForm::RefuseEntry()
{
    // Nothing of the refused text stays behind: the next key or click starts from the value.
    MapTableGrid* grid = activeGrid == 0 ? XGrid : activeGrid == 1 ? YGrid : MapGrid;
    // The order matters: PlaceEditBox does nothing while editing is set, so the box has to be
    // closed before the cell's present text can be loaded into it.
    CloseEditBox();
    PlaceEditBox();
    grid->setFocus();
}

// Writes an entry to an axis, which may be kept in two ways. A table holds each site on its own,
// so that one cell is written. A computed axis has a start and a step, either of which may be an
// option: site 0 changes the start, any later site the step. A site with neither behind it is left
// unchanged and the box just closes.
void TMapForm::CommitAxis(bool xAxis, double v)
{
    const QPointer<TMapForm> self(this);
    DropCarry();
    editing = false;
    MapTableGrid* grid = xAxis ? XGrid : YGrid;
    const auto* map = engine->DataMap();
    if (!map)
        return;
    const int count = xAxis ? engine->XCount() : engine->YCount();
    const int site = xAxis ? grid->Col() : count - 1 - grid->Row();
    const bool fromTable = xAxis ? map->XAxisFromTable() : map->YAxisFromTable();
    if (fromTable) {
        const int tableIndex = xAxis ? engine->XAxisItem() : engine->YAxisItem();
        const auto* table = definition->GetTable(tableIndex);
        if (!table)
            return;
        const std::optional<int> raw = TypedRawOrSay(*table, v);
        if (!self)
            return;
        if (!raw) {
            RefuseEntry();
            return;
        }
        EditBatch batch(context.host, 1);
        // After a successful write the next cell becomes current, so an axis can be typed in one
        // go; at the last cell it stays. The batch is closed below whether or not the write
        // succeeded.
        if (batch.WriteTableCell(tableIndex, site, *raw, CellState::Changed)) {
            if (xAxis && grid->Col() < grid->ColCount() - 1)
                grid->FocusCell(grid->Col() + 1, 0);
            else if (!xAxis && grid->Row() < grid->RowCount() - 1)
                grid->FocusCell(0, grid->Row() + 1);
        }
        batch.Close([tableIndex] { model::RefreshTableViews(tableIndex); });
    } else {
        const bool startOption = xAxis ? map->XStartFromOption() : map->YStartFromOption();
        const bool stepOption = xAxis ? map->XStepFromOption() : map->YStepFromOption();
        // When the start or step comes from an option, the stored number is not a value but the
        // index of that option, hence the whole number.
        const int startIndex = model::TruncToInt(xAxis ? map->StoredXStart() : map->StoredYStart());
        const int stepIndex = model::TruncToInt(xAxis ? map->StoredXStep() : map->StoredYStep());
        int optionIndex = -1;
        double start = 0;
        if (site == 0 && startOption) {
            optionIndex = startIndex;
        } else if (site > 0 && stepOption) {
            // A typed cell fixes the step together with the start: with a start of 500, typing
            // 2500 at site 4 calls for a step of 500. If the start is itself an option its present
            // value is read from the calibration, and it counts as 0 when it cannot be read.
            start = xAxis ? map->XStart() : map->YStart();
            if (startOption) {
                const auto* option = definition->GetOption(startIndex);
                const auto raw = OptionRaw(calibration.Image(), option);
                start = option && raw ? option->RawToDisplayValue(*raw) : 0.0;
            }
            optionIndex = stepIndex;
        }
        if (const auto* option = definition->GetOption(optionIndex)) {
            // The start is the cell itself; a step is checked on the cell it makes.
            std::optional<int> raw;
            if (site == 0) {
                raw = TypedRawOrSay(*option, v);
            } else {
                std::string why;
                raw = ComputedAxisStepRaw(*option, start, site, v, &why);
                if (!raw)
                    os::ShowMessage(why, model::MessageCaption(), os::MsgIcon::Warning);
            }
            if (!self)
                return;
            if (!raw) {
                RefuseEntry();
                return;
            }
            // One option lies behind many cells, so a changed step moves every later site of the
            // axis and not just the cell that was typed.
            EditBatch batch(context.host, 1);
            batch.WriteOptionValue(optionIndex, *raw);
            batch.Close([optionIndex] { model::OptionChanged(optionIndex); });
        }
    }
    if (!self)
        return;
    VEditBox->hide();
    grid->setFocus();
    grid->viewport()->update();
    MapGrid->viewport()->update();
}

void TMapForm::StepMapCells(int n)
{
    StepMapCellsIn(n, MapGrid->Selection());
}

void TMapForm::StepMapCellsIn(int n, const components::TDrawGrid::TGridRect& r)
{
    if (!engine)
        return;
    if (engine->MapReadOnly()) {
        Inform(MapReadOnlyText);
        return;
    }
    const QPointer<TMapForm> self(this);
    // Announced before the writes: it closes what the previous operation left open.
    if (!CalibrationChanged(context.host) || !self)
        return;
    const auto* map = engine->DataMap();
    const model::IniMap<Stdcom>* image = calibration.Image();
    if (!map || !image)
        return;
    const bool fine = FineAdjust->isChecked();
    const int dataMap = engine->DataMapIndex();
    const int yCount = engine->YCount();
    // The batch is told how many cells to expect: a block 3 wide and 2 high makes 6.
    EditBatch batch(context.host, (r.Right - r.Left + 1) * (r.Bottom - r.Top + 1));
    // Each cell steps from its own present value; nothing is copied from the current cell. A cell
    // that cannot be read is passed over. A failed write leaves the inner loop, and Stopped
    // decides whether the next row is tried.
    for (int row = r.Top; row <= r.Bottom && !batch.Stopped(); ++row)
        for (int col = r.Left; col <= r.Right; ++col) {
            const int y = yCount - 1 - row;
            int raw = 0;
            if (!image->ReadMapCell(*map, unsigned(col), unsigned(y), raw))
                continue;
            if (!batch.WriteMapCell(dataMap, col, y, KeyStepRaw(*map, raw, n, fine),
                                    CellState::Changed))
                break;
        }
    batch.Close([dataMap] { model::RefreshMapViews(dataMap); });
    if (self)
        MapGrid->viewport()->update();
}

void TMapForm::StepXAxis(int n)
{
    StepAxis(true, n);
}

void TMapForm::StepYAxis(int n)
{
    StepAxis(false, n);
}

void TMapForm::StepAxis(bool xAxis, int n)
{
    const MapTableGrid* grid = xAxis ? XGrid : YGrid;
    StepAxisOn(xAxis, n, grid->Selection(), QPoint(grid->Col(), grid->Row()));
}

void TMapForm::StepAxisOn(bool xAxis, int n, const components::TDrawGrid::TGridRect& r,
                          QPoint current)
{
    if (!engine)
        return;
    if (xAxis ? engine->XAxisReadOnly() : engine->YAxisReadOnly()) {
        Inform(AxisReadOnlyText);
        return;
    }
    const auto* map = engine->DataMap();
    const model::IniMap<Stdcom>* image = calibration.Image();
    if (!map || !image)
        return;
    const QPointer<TMapForm> self(this);
    MapTableGrid* grid = xAxis ? XGrid : YGrid;
    const int count = xAxis ? engine->XCount() : engine->YCount();
    if (xAxis ? map->XAxisFromTable() : map->YAxisFromTable()) {
        const int tableIndex = xAxis ? engine->XAxisItem() : engine->YAxisItem();
        const auto* table = definition->GetTable(tableIndex);
        if (!table)
            return;
        const int first = xAxis ? r.Left : r.Top;
        const int last = xAxis ? r.Right : r.Bottom;
        // The whole selection is stepped, since each site of a table has its own value. On the y
        // axis the screen row is turned over first: with 8 sites, row 2 is site 5.
        EditBatch batch(context.host, last - first + 1);
        for (int i = first; i <= last && !batch.Stopped(); ++i) {
            const int site = xAxis ? i : count - 1 - i;
            int raw = 0;
            if (!image->ReadTableCell(*table, unsigned(site), raw))
                continue;
            batch.WriteTableCell(tableIndex, site, table->StepRaw(raw, n), CellState::Changed);
        }
        batch.Close([tableIndex] { model::RefreshTableViews(tableIndex); });
    } else {
        // On a computed axis only the current cell counts, whatever is selected: stepping the
        // shared option once for each selected cell would move the axis several times over. One
        // step of the step option moves site 3 three times as far as site 1.
        const int site = xAxis ? current.x() : count - 1 - current.y();
        const bool startOption = xAxis ? map->XStartFromOption() : map->YStartFromOption();
        const bool stepOption = xAxis ? map->XStepFromOption() : map->YStepFromOption();
        int optionIndex = -1;
        if (site == 0 && startOption)
            optionIndex = model::TruncToInt(xAxis ? map->StoredXStart() : map->StoredYStart());
        else if (site > 0 && stepOption)
            optionIndex = model::TruncToInt(xAxis ? map->StoredXStep() : map->StoredYStep());
        const auto* option = definition->GetOption(optionIndex);
        const auto raw = OptionRaw(calibration.Image(), option);
        if (!option || !raw)
            return;
        EditBatch batch(context.host, 1);
        batch.WriteOptionValue(optionIndex, option->StepRaw(*raw, n));
        batch.Close([optionIndex] { model::OptionChanged(optionIndex); });
    }
    if (!self)
        return;
    grid->viewport()->update();
    MapGrid->viewport()->update();
    // The hidden box still holds the value from before the step and would open with it.
    PlaceEditBox();
}

// Alt and an arrow copy a value along the way the arrow goes. The first press takes the current
// cell's raw value and writes it to the neighbour; the grid then moves there, and the next press
// writes the same value on. From 10 in the row 10, 20, 30, two presses to the right leave 10, 10,
// 10. The value is carried until something calls DropCarry.
void TMapForm::ValueDrag(MapTableGrid* grid, int dx, int dy, Qt::KeyboardModifiers modifiers)
{
    CloseEditBox();
    // Cleared for each arrow, because keyPressEvent reads it right after this call and would
    // otherwise hold back the graph for a refusal long past.
    dragRefused = false;
    // Shift with an arrow extends the selection, so Alt does not carry a value while Shift is
    // down.
    if ((modifiers & Qt::ShiftModifier) || !(modifiers & Qt::AltModifier)) {
        DropCarry();
        return;
    }
    const int col = grid->Col();
    const int row = grid->Row();
    const int toCol = col + dx;
    const int toRow = row + dy;
    // At the edge there is no neighbour to write to. The carried value is kept, so the user can
    // turn and go on with it.
    if (toCol < 0 || toCol >= grid->ColCount() || toRow < 0 || toRow >= grid->RowCount())
        return;
    const auto* map = engine ? engine->DataMap() : nullptr;
    const model::IniMap<Stdcom>* image = calibration.Image();
    if (!map || !image)
        return;
    const QPointer<TMapForm> self(this);
    const int kind = grid->GridKind();
    if (kind == MapTableGrid::Map) {
        if (engine->MapReadOnly()) {
            // Set before the message, after which no member is touched.
            dragRefused = true;
            Inform(MapReadOnlyText);
            return;
        }
        const int yCount = engine->YCount();
        if (!carry) {
            int raw = 0;
            if (!image->ReadMapCell(*map, unsigned(col), unsigned(yCount - 1 - row), raw))
                return;
            // Carried as the raw number, so it arrives unchanged however far it goes; passing
            // through the displayed text could round it.
            carriedRaw = raw;
            carry = true;
        }
        const int dataMap = engine->DataMapIndex();
        EditBatch batch(context.host, 1);
        batch.WriteMapCell(dataMap, toCol, yCount - 1 - toRow, carriedRaw, CellState::Changed);
        batch.Close([dataMap] { model::RefreshMapViews(dataMap); });
        return;
    }
    const bool xAxis = kind == MapTableGrid::XAxis;
    // The cells of a computed axis have no values of their own that could be replaced one at a
    // time.
    if (!(xAxis ? map->XAxisFromTable() : map->YAxisFromTable()))
        return;
    if (xAxis ? engine->XAxisReadOnly() : engine->YAxisReadOnly()) {
        Inform(AxisReadOnlyText);
        return;
    }
    const int tableIndex = xAxis ? engine->XAxisItem() : engine->YAxisItem();
    const auto* table = definition->GetTable(tableIndex);
    if (!table)
        return;
    const int count = xAxis ? engine->XCount() : engine->YCount();
    const int from = xAxis ? col : count - 1 - row;
    const int to = xAxis ? toCol : count - 1 - toRow;
    if (!carry) {
        int raw = 0;
        if (!image->ReadTableCell(*table, unsigned(from), raw))
            return;
        carriedRaw = raw;
        carry = true;
    }
    EditBatch batch(context.host, 1);
    batch.WriteTableCell(tableIndex, to, carriedRaw, CellState::Changed);
    batch.Close([tableIndex] { model::RefreshTableViews(tableIndex); });
}

// --- live cursor ----------------------------------------------------------------------------

namespace {

// The site and fraction of a raw live value on one axis of the data map; no site off the axis.
void LivePosition(bool xAxis, int map, int32_t raw, int count, int32_t& site, float& fraction)
{
    int32_t index = model::NoAxisPosition;
    float f = 0;
    xAxis ? model::MapXAxisPosition(map, raw, index, f)
          : model::MapYAxisPosition(map, raw, index, f);
    if (index < 0 || index >= count) { // NoAxisPosition included
        // Both results are written on either path, so the fraction of an earlier value cannot stay
        // behind with a site that is gone.
        site = model::NoAxisPosition;
        fraction = 0;
        return;
    }
    site = index;
    fraction = f;
}

QRect ToQRect(const Rect& r)
{
    return QRect(r.left, r.top, r.width, r.height);
}

// The target line's band, 3 pixels wide with a pixel of room on each side.
QRect TargetLineRect(bool vertical, int at, int length)
{
    // For a line at 20 this covers the pixels 17 to 23, which is more than the pen of 3 touches,
    // so the area wipes the whole line when it moves.
    return vertical ? QRect(at - 3, 0, 7, length) : QRect(0, at - 3, length, 7);
}

} // namespace

void TMapForm::Dispatch(const os::WindowMessage& message)
{
    if (message.message == link::WM_LIVEVALUE)
        OnLiveValue(message);
}

void TMapForm::OnLiveValue(const os::WindowMessage& message)
{
    // A message may still be on its way when the window has closed, and by then the handle has
    // gone with owner.
    if (!InTable() || !engine || !owner)
        return;
    // Newest means last in queue order: message times tie within a burst.
    const std::vector<model::LiveValue> values = model::DrainLiveValues(owner->Handle(), message);
    const bool any = model::TakeNewestAxisValues(values, pendingX, pendingY);
    // Values come faster than a person sees, each on its own at the link's rate: the marks
    // (and a followed cell) move once a frame, to the newest values.
    if (any)
        xFrame->Request();
}

void TMapForm::MoveLiveMarks()
{
    // Taking the values out empties the two places, so each value is used once. One that arrives
    // from now on asks for a frame of its own.
    const std::optional<int32_t> x = std::exchange(pendingX, std::nullopt);
    const std::optional<int32_t> y = std::exchange(pendingY, std::nullopt);
    if ((!x && !y) || !InTable() || !engine)
        return;
    // Taken after the return above, so a frame without values does not use up the note that the
    // table was scrolled.
    const bool moved = std::exchange(topLeftMoved, false);
    // A value that repeats the last one is dropped, as the marks already stand where it would put
    // them. After a scroll it counts as new, because the same site then lies elsewhere on the
    // strip.
    const bool xNew = x && (moved || *x != liveX);
    const bool yNew = y && (moved || *y != liveY);
    if (!xNew && !yNew)
        return;
    if (xNew)
        liveX = *x;
    if (yNew)
        liveY = *y;
    const int dataMap = engine->DataMapIndex();
    if (xNew)
        LivePosition(true, dataMap, liveX, engine->XCount(), xSite, xFraction);
    if (yNew)
        LivePosition(false, dataMap, liveY, engine->YCount(), ySite, yFraction);
    // isHidden is about the box itself being hidden, so following goes on while the whole window
    // happens not to be visible. A value off the axis has no cell, and the current one stays.
    if (!FollowBox->isHidden() && FollowBox->isChecked()) {
        if (xNew && xSite != model::NoAxisPosition)
            MapGrid->SetCol(xSite);
        if (yNew && ySite != model::NoAxisPosition)
            MapGrid->SetRow(engine->YCount() - 1 - ySite);
    }
    ++markerUpdates;
    // At the frame's end already: every strip repaints now.
    PlaceMarks();
}

void TMapForm::LinkLostChanged(bool lost)
{
    // Disabling leaves the tick as it is, so a table that was following does so again when the
    // link returns. The marks go away below, since PlaceMarks draws none while the link is lost.
    FollowBox->setEnabled(!lost);
    FollowBox->setToolTip(lost ? "The ECU is off line: its values are the last ones read." : "");
    PlaceMarks();
}

// Runs on each change of the tick, by the user or from code. Ticking goes to the last known site
// at once: MoveLiveMarks passes over values that repeat, so with a steady engine the jump would
// otherwise be a long time coming.
void TMapForm::FollowBoxClick()
{
    CloseEditBox();
    DropCarry();
    if (!FollowBox->isChecked() || !engine)
        return;
    if (xSite != model::NoAxisPosition)
        MapGrid->SetCol(xSite);
    if (ySite != model::NoAxisPosition)
        MapGrid->SetRow(engine->YCount() - 1 - ySite);
    PlaceMarks();
}

StripView TMapForm::XStripView() const
{
    // The last cell in view is the first plus the count less one: from column 4 with 10 in view it
    // is 13. At least one cell is assumed, so the last never comes before the first.
    const int first = MapGrid->LeftCol();
    return StripAlong(false, first, first + std::max(MapGrid->VisibleColCount(), 1) - 1,
                      engine ? engine->XCount() : 0, layout.colWidth, *XStrip);
}

StripView TMapForm::YStripView() const
{
    // These are screen rows, while ySite counts from the bottom of the map. The number of rows
    // goes along in the view, so that one can be turned into the other.
    const int first = MapGrid->TopRow();
    return StripAlong(true, first, first + std::max(MapGrid->VisibleRowCount(), 1) - 1,
                      engine ? engine->YCount() : 0, layout.rowHeight, *YStrip);
}

void TMapForm::PlaceMarks()
{
    // Marks only while online, once the axis has a value, and for a site on the axis.
    const bool live = engine && shown && Online() && !model::LiveLinkLost();
    // hasX and hasY are worked out apart, so an axis without a live channel does not keep the
    // other from showing its mark.
    const bool hasX = live && liveX != model::NoAxisPosition && xSite != model::NoAxisPosition;
    const bool hasY = live && liveY != model::NoAxisPosition && ySite != model::NoAxisPosition;
    const LiveMark x = hasX ? XMarkFor(xSite, xFraction, XStripView()) : LiveMark{};
    const LiveMark y = hasY ? YMarkFor(ySite, yFraction, YStripView()) : LiveMark{};
    // Both places are repainted: the old one to wipe the mark away, the new one to show it. The
    // new mark has to be stored before Flush, since the painting that Flush sets off reads xMark
    // and yMark. An unchanged mark costs nothing.
    if (x != xMark) {
        xFrame->Add(ToQRect(MarkBounds(xMark)));
        xFrame->Add(ToQRect(MarkBounds(x)));
        xMark = x;
    }
    if (y != yMark) {
        yFrame->Add(ToQRect(MarkBounds(yMark)));
        yFrame->Add(ToQRect(MarkBounds(y)));
        yMark = y;
    }
    const bool target = !Target->isHidden();
    // The target shows just the fractions, meaning how far the engine is from the site, and no
    // line for an axis without a mark.
    const std::optional<int> tx =
        target && hasX ? std::optional<int>(TargetLineX(Target->width(), xFraction)) : std::nullopt;
    const std::optional<int> ty = target && hasY
                                      ? std::optional<int>(TargetLineY(Target->height(), yFraction))
                                      : std::nullopt;
    if (tx != targetX) {
        if (targetX)
            targetFrame->Add(TargetLineRect(true, *targetX, Target->height()));
        if (tx)
            targetFrame->Add(TargetLineRect(true, *tx, Target->height()));
        targetX = tx;
    }
    if (ty != targetY) {
        if (targetY)
            targetFrame->Add(TargetLineRect(false, *targetY, Target->width()));
        if (ty)
            targetFrame->Add(TargetLineRect(false, *ty, Target->width()));
        targetY = ty;
    }
    // Called at a frame's end for live values, at once for a scroll or a click.
    for (components::FrameRepaint* frame : {xFrame, yFrame, targetFrame})
        frame->Flush();
}

uint64_t TMapForm::PictureKey(const MapLiveStrip* strip) const
{
    const ViewPalette p = Palette();
    const int cell = strip->StripKind() == MapLiveStrip::XStrip   ? layout.colWidth
                     : strip->StripKind() == MapLiveStrip::YStrip ? layout.rowHeight
                                                                  : 0;
    // With colours of 24 bits the parts do not overlap: paper takes bits 40 to 63, grid 16 to 39
    // and the cell size those below 16. The target has no ticks, so its cell size counts as 0 and
    // a new column width does not redraw it.
    return (uint64_t(p.paper) << 40) ^ (uint64_t(p.grid) << 16) ^ uint64_t(cell);
}

void TMapForm::PaintPicture(MapLiveStrip* strip, QImage& picture) const
{
    const ViewPalette palette = Palette();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), ui::BgrColour(palette.paper));
    const int w = picture.width();
    const int h = picture.height();
    if (strip->StripKind() == MapLiveStrip::Target) {
        // The rings match the marker colour scale.
        const struct
        {
            int from; // in eighths of the side
            uint32_t colour;
        } rings[] = {{0, 0x000000}, {1, 0x0000FF}, {2, 0x00FFFF}, {3, 0x00FF00}};
        painter.setPen(Qt::NoPen);
        // Each ring is a filled disc and the later ones cover the middle of the earlier, so the
        // order runs from the largest to the smallest. On a side of 80 the second reaches from 10
        // to 70 and the last from 30 to 50.
        for (const auto& ring : rings) {
            painter.setBrush(ui::BgrColour(ring.colour));
            const int x0 = w * ring.from / 8;
            const int y0 = h * ring.from / 8;
            const int x1 = w * (8 - ring.from) / 8;
            const int y1 = h * (8 - ring.from) / 8;
            painter.drawEllipse(QRect(x0, y0, x1 - x0, y1 - y0));
        }
        return;
    }
    // A centre line along the strip and a tick across it at the centre of each cell in view.
    painter.setPen(ui::BgrColour(palette.grid));
    if (strip->StripKind() == MapLiveStrip::XStrip) {
        painter.drawLine(0, h / 2, w, h / 2);
        const int cell = std::max(layout.colWidth, 1);
        // With cells 40 wide the ticks fall on 20, 60, 100 and so on. They start from the first
        // cell in view and are the same wherever the table is scrolled, which is why PictureKey
        // leaves out the scroll position. The minimum of 1 above lets the loop end even before a
        // layout has set the width.
        for (int i = 0; (i + 0.5) * cell < w; ++i)
            painter.drawLine(int((i + 0.5) * cell), 0, int((i + 0.5) * cell), h);
    } else {
        painter.drawLine(w / 2, 0, w / 2, h);
        const int cell = std::max(layout.rowHeight, 1);
        for (int i = 0; (i + 0.5) * cell < h; ++i)
            painter.drawLine(0, int((i + 0.5) * cell), w, int((i + 0.5) * cell));
    }
}

void TMapForm::PaintMarks(MapLiveStrip* strip, QPainter& painter) const
{
    switch (strip->StripKind()) {
    case MapLiveStrip::XStrip:
        DrawMark(painter, xMark);
        break;
    case MapLiveStrip::YStrip:
        DrawMark(painter, yMark);
        break;
    case MapLiveStrip::Target:
        if (targetX)
            DrawTargetLine(painter, true, *targetX, strip->height());
        if (targetY)
            DrawTargetLine(painter, false, *targetY, strip->width());
        break;
    }
}

void TMapForm::DrawMark(QPainter& painter, const LiveMark& mark) const
{
    if (mark.shape == LiveMark::None)
        return;
    painter.save();
    // Smoothed edges would mix pen and paper before the two are combined and leave a fringe of
    // other colours around the mark.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    const QColor colour = ui::BgrColour(markerPens[int(mark.colour)]);
    if (mark.shape == LiveMark::Triangle) {
        const QPoint corners[3] = {{mark.corners[0].x, mark.corners[0].y},
                                   {mark.corners[1].x, mark.corners[1].y},
                                   {mark.corners[2].x, mark.corners[2].y}};
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPolygon(corners, 3);
        painter.restore();
        return;
    }
    if (mark.shape == LiveMark::Circle) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(ToQRect(mark.circle));
    }
    // A circle has its line in purple to stand out from the disc; without a circle the line itself
    // carries the mark's colour. Flat caps end the line at its end points instead of half a pen
    // width beyond.
    QPen pen(mark.shape == LiveMark::Circle ? ui::BgrColour(purplePen) : colour);
    pen.setWidth(3);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(mark.from.x, mark.from.y, mark.to.x, mark.to.y);
    painter.restore();
}

void TMapForm::DrawTargetLine(QPainter& painter, bool vertical, int at, int length) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A black pen in this mode turns each pixel into its opposite, so the line shows on every
    // ring: white on the black one, cyan on the red. Where the two lines cross, the second turns
    // the pixels back and the ring shows through.
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    QPen pen(Qt::black);
    pen.setWidth(3);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    if (vertical)
        painter.drawLine(at, 0, at, length);
    else
        painter.drawLine(0, at, length, at);
    painter.restore();
}

// --- printing -------------------------------------------------------------------------------

MapPrintPlan TMapForm::Print(QPagedPaintDevice& printer)
{
    return PrintOn(printer, [&printer] { return printer.newPage(); });
}

MapPrintPlan TMapForm::PrintOn(QPaintDevice& printer, const std::function<bool()>& newPage)
{
    QPainter painter(&printer);
    // A device that cannot be started, such as a printer that refuses the job, gives an empty plan
    // and draws nothing.
    if (!painter.isActive())
        return {};
    return PrintOn(painter, newPage);
}

MapPrintPlan TMapForm::Print(QPagedPaintDevice& printer, QPainter& painter)
{
    return PrintOn(painter, [&printer] { return printer.newPage(); });
}

// Prints the map in bands, each with as many rows and columns as the plan found room for and with
// its own axis values, so that every piece can be read by itself. The painter may already be in
// use for a larger job; the forms of Print and PrintOn above all end up here.
MapPrintPlan TMapForm::PrintOn(QPainter& painter, const std::function<bool()>& newPage)
{
    if (!engine || !painter.isActive() || !painter.device())
        return {};
    QPaintDevice& printer = *painter.device();
    // The job goes on after this map: leave the painter as it came.
    const PainterStateKept kept(painter);
    QFont font("Times New Roman");
    font.setPointSize(12);
    painter.setFont(font);
    // Measured for the printing device: its pixels are much finer than the screen's, and screen
    // sizes would crowd everything together.
    const QFontMetrics fm(font, &printer);
    const auto width = [&fm](const QString& text) { return fm.horizontalAdvance(text); };
    MapPrintMeasures m;
    m.r = fm.height();
    // The widths come from sample texts in the printing font, so the columns grow with the
    // resolution of the device.
    m.cw = width("00000.000000") + width("OO");
    m.m = width("00");
    m.col = width("00000.00");
    const int xCount = engine->XCount();
    const int yCount = engine->YCount();
    const MapPrintPlan plan = PlanMapPrint(m, printer.width(), printer.height(), xCount, yCount);
    const int r = m.r;
    // Texts are placed by their top-left corner, or their top-right when right-aligned.
    const auto text = [&](int x, int y, const QString& s) {
        painter.drawText(x, y + fm.ascent(), s);
    };
    const auto right = [&](int x, int y, const QString& s) { text(x - width(s), y, s); };
    QFont heading = font;
    heading.setBold(true);
    heading.setUnderline(true);
    const QString headingText = ui::ToQString(engine->MapName() + " Map");
    const QString xTitle = ui::ToQString(engine->XTitle());
    const QString yTitle = ui::ToQString(engine->YTitle());
    painter.setPen(Qt::black);

    for (const MapPrintBand& band : plan.bands) {
        if (band.pageStart) {
            // The first page is there already when printing begins, so asking for it again would
            // leave a blank one. If a new page fails the printing ends, and the plan returned
            // still lists all the bands, printed or not.
            if (band.page > 0 && !newPage())
                return plan;
            painter.setFont(heading);
            const QFontMetrics hm(heading, &printer);
            painter.drawText((printer.width() - hm.horizontalAdvance(headingText)) / 2,
                             r + hm.ascent(), headingText);
            // Back to the plain font, as the rest is placed with widths measured in it and would
            // not line up in bold.
            painter.setFont(font);
        }
        const int y0 = band.y0;
        const int gridTop = y0 + plan.hh;
        const int I = band.firstCol;
        const int D = band.firstRow;
        painter.drawLine(m.m, gridTop, band.cols * m.col + m.m + m.cw, gridTop);
        painter.drawLine(m.m + m.cw, y0, m.m + m.cw, gridTop + plan.ny * plan.rowh);
        text(2 * m.m + m.cw, y0, xTitle);
        for (int i = I; i < I + band.cols; ++i) {
            double value = 0;
            std::string site;
            bool editable = false;
            int state = 0;
            engine->XSiteText(i, value, site, editable, state);
            // Columns are counted from the band's first one: with 10 as the first, column 12 is
            // the third and its text ends three widths after the axis.
            right(m.m + m.cw + (i - I + 1) * m.col, y0 + plan.rowh, ui::ToQString(site));
        }
        painter.save();
        painter.translate(2 * m.m, gridTop + plan.ny * plan.rowh);
        painter.rotate(-90); // reads upwards
        painter.drawText(0, fm.ascent(), yTitle);
        painter.restore();
        // The engine takes screen rows for its texts, so the paper shows the rows in the order of
        // the window and nothing is turned over.
        for (int row = D; row < D + band.rows; ++row) {
            const int y = gridTop + (row - D) * plan.rowh + r / 2;
            double value = 0;
            std::string cell;
            bool editable = false;
            int state = 0;
            engine->YSiteText(row, value, cell, editable, state);
            right(m.cw, y, ui::ToQString(cell));
            for (int col = I; col < I + band.cols; ++col) {
                // Prints the cell's value in the current view, even while the window shows the
                // session's changes.
                engine->CellText(col, row, cell, state, value);
                right(m.m + m.cw + (col - I + 1) * m.col, y, ui::ToQString(cell));
            }
        }
    }
    return plan;
}

// --- life -----------------------------------------------------------------------------------

bool TMapForm::event(QEvent* event)
{
    // Only the form in front takes the focus on the main window's activation, or it would come
    // back over a window just opened.
    if (event->type() == QEvent::WindowActivate && ui::IsFrontForm(*this)) {
        if (VEditBox->isVisible())
            VEditBox->setFocus();
        else
            MapGrid->setFocus();
        if (EditorHost* host = context.host)
            host->ShowShortcuts(1);
    }
    // The link may have come or gone while the window was in the background, and the layout is
    // what shows or hides the Follow box.
    if (event->type() == QEvent::WindowActivate)
        FormResize();
    if (event->type() == QEvent::WhatsThis || event->type() == QEvent::EnterWhatsThisMode) {
        FormHelp();
        return true;
    }
    return QWidget::event(event);
}

void TMapForm::closeEvent(QCloseEvent* event)
{
    // A minus held back at the close steps nothing: the cells' writes would outlast the window.
    HeldMinusTimer->stop();
    heldMinus = nullptr;
    if (isMaximized())
        showNormal();
    // The object itself is deleted later, from the event loop. Letting go of readers, entry and
    // engine now means that whatever still reaches the window until then finds InTable false and
    // no engine.
    EndLive();
    entry = {};
    engine.Reset();
    event->accept();
}

} // namespace qyr::editors
