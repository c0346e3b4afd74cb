/*
 * Runs the window of one log's map: three grids that scroll together, and strips that mark the
 * engine's position while the link is open. Init builds the controls, takes the window's slot and
 * subscribes. Live values then arrive as messages, go to the sampler in time order and move the
 * stored axis positions. RefreshMarks compares the wanted marks with the drawn ones and asks for
 * repaints over stored strip pictures. FormResize lays everything out and SyncGrids joins the
 * scrolling, guarded by the placing and syncing flags. Closing removes the readers first, then
 * gives up the message owner and the slot.
 */
#include "calprog/logging/TLogForm.h"

#include "calprog/logging/LogIndicator.h"
#include "calprog/logging/LoggingHost.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/link/DataServer.h"
#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Colour.h"
#include "platform/ui/FormFont.h"
#include "platform/ui/Text.h"
#include "seriallink/SerialLink.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace qyr::logging {

namespace {

// A size below 1 is raised to 1, since Qt takes only point sizes above zero.
QFont GridFont(int points)
{
    QFont font("Arial Narrow");
    font.setPointSize(std::max(points, 1));
    return font;
}

// Measures an X in the same font ApplyZoom gives the grids, with the zoom level as its point size.
// LayOutLogMap is handed this function, so the layout reckons with the letters that are really
// drawn.
int GridLetterHeight(int level)
{
    return QFontMetrics(GridFont(level)).boundingRect(QStringLiteral("X")).height();
}

// The sign of the height is dropped, so -12 gives 12 pixels, and 0 becomes 1, as Qt takes only
// pixel sizes above zero.
QFont SlantFont(int pixelHeight)
{
    QFont font("Arial");
    font.setPixelSize(std::max(std::abs(pixelHeight), 1));
    return font;
}

// The angle the slanted texts are drawn at, from their escapement (tenths of a degree,
// counter-clockwise).
constexpr double SlantDegrees = SlantEscapement / 10.0;

// The context's own readers come first and the data server is asked only when there are none; with
// neither the answer is false. RemoveLive has to choose in the same order, or a reader would be
// looked for in a table it was never put in.
bool AddLive(const LoggingContext& context, const Definition* definition, os::WindowHandle window,
             const LiveInput& input)
{
    if (LogLiveReaders* readers = context.readers)
        return readers->AddReader(definition, window, input.parameter, 0, input.key);
    if (link::DataServer* server = context.dataServer)
        return server->AddReader(definition, window, input.parameter, 0, input.key);
    return false;
}

bool RemoveLive(const LoggingContext& context, const Definition* definition,
                os::WindowHandle window, const LiveInput& input)
{
    if (LogLiveReaders* readers = context.readers)
        return readers->RemoveReader(definition, window, input.parameter, 0, input.key);
    if (link::DataServer* server = context.dataServer)
        return server->RemoveReader(definition, window, input.parameter, 0, input.key);
    return false;
}

QRect ToQRect(const editors::Rect& r)
{
    return QRect(r.left, r.top, r.width, r.height);
}

// The site and fraction of an axis's raw value; NoAxisPosition for none or a site off the map.
void LivePosition(bool xAxis, int map, int32_t raw, int count, int32_t& site, float& fraction)
{
    int32_t index = model::NoAxisPosition;
    float f = 0;
    xAxis ? model::MapXAxisPosition(map, raw, index, f)
          : model::MapYAxisPosition(map, raw, index, f);
    // On 16 columns the sites are 0 to 15, so an index of 16 is dropped together with its
    // fraction. Callers then need to test for NoAxisPosition only, and can use any other site as a
    // column or row.
    if (index < 0 || index >= count) {
        site = model::NoAxisPosition;
        fraction = 0;
        return;
    }
    site = index;
    fraction = f;
}

} // namespace

// ---------------------------------------------------------------------------------------------

LogMapGrid::LogMapGrid(TLogForm* form, Kind kind, QWidget* parent) : MapPartGrid(form, kind, parent)
{
    // A starting font only: ApplyZoom replaces it when the window is set up and at every layout.
    QFont font("MS Serif");
    font.setPixelSize(9);
    setFont(font);
}

void LogMapGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect, int state)
{
    // Only the cells asked for are drawn, so that writing one site redraws one cell; the edit
    // cell always is, as it places the edit box.
    if (!dirty.intersects(rect) && !(col == Col() && row == Row()))
        return;
    MapPartGrid::DrawCell(painter, col, row, rect, state);
}

void LogMapGrid::paintEvent(QPaintEvent* event)
{
    // Kept for the length of the base class's painting, as DrawCell is not given the event and has
    // no other way to know which cells were asked for.
    dirty = event->region();
    TDrawGrid::paintEvent(event);
    // Empty again between paints; a DrawCell call outside a paint would then draw the edit cell
    // alone.
    dirty = {};
}

// ---------------------------------------------------------------------------------------------

LogStrip::LogStrip(TLogForm* form, Kind kind, QWidget* parent)
    : QWidget(parent), form(form), kind(kind)
{
    // paintEvent covers the whole strip with its picture, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The member due holds what was asked for and not yet painted. Places at x 10 to 20 and then 40 to
// 50 become one from 10 to 50, and a mark that later moves to 30 asks for nothing more.
void LogStrip::Ask(const QRect& place)
{
    if (place.isEmpty() || due.contains(place))
        return;
    // One place covering all that is due: a little more is painted than the marks need, and
    // nothing more is asked once the marks move within it.
    due |= place;
    update(due);
}

void LogStrip::paintEvent(QPaintEvent*)
{
    // Comes before due is cleared, because a refresh may itself ask for places, and this paint
    // covers them.
    form->RefreshMarksIfDue();
    // Whatever was asked for is painted now, or still due with the system.
    due = QRect();
    // A strip resized since its picture was made gets a new one here. RebuildStrip also takes the
    // marks of the moment, so the picture and the marks painted over it belong to the same size.
    if (picture.size() != size())
        form->RebuildStrip(this);
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
    form->PaintMarks(this, painter);
}

// Puts together off screen what the strip shows. The marks go onto a copy, so the stored picture
// stays a bare background that later marks can be painted over.
QImage LogStrip::Picture() const
{
    form->RefreshMarksIfDue();
    QImage shown = picture.copy();
    if (!shown.isNull()) {
        QPainter painter(&shown);
        form->PaintMarks(this, painter);
    }
    return shown;
}

// ---------------------------------------------------------------------------------------------

TLogForm::TLogForm(int logIndex, QWidget* owner, model::CalibrationRef calibration,
                   const LoggingContext& context)
    : QWidget(owner), calibration(calibration), context(context)
{
    Init(logIndex);
}

TLogForm::TLogForm(int logIndex, QWidget* owner, int zoom, model::CalibrationRef calibration,
                   const LoggingContext& context, Qt::WindowStates state)
    : QWidget(owner), calibration(calibration), context(context)
{
    Init(logIndex);
    templateState = state;
    // Comes after Init, which applies the smallest zoom itself. The level holds until the first
    // layout, when FormResize sets the one that suits the window's size.
    ApplyZoom(zoom);
}

TLogForm::TLogForm(Bare, int logIndex, QWidget* owner, model::CalibrationRef calibration,
                   const LoggingContext& context)
    : QWidget(owner), calibration(calibration), context(context)
{
    // Init stops before the slot, the sampler and the subscription, so Registered stays false for
    // this window, and FormResize and paintEvent do nothing.
    Init(logIndex, true);
}

TLogForm::~TLogForm()
{
    // Serves a window destroyed without a close event. After closeEvent it returns at once, as
    // subscribed is false by then.
    Unsubscribe(Online());
    entry = {};
}

// The index is checked before LogMapOffered is asked, so an index outside the view slots is turned
// down here.
bool TLogForm::Offered(const Definition* definition, int logIndex)
{
    return definition && logIndex >= 0 && logIndex < model::LogViewSlots &&
           LogMapOffered(*definition, logIndex);
}

void TLogForm::Init(int logIndex, bool bare)
{
    setup.logIndex = logIndex;
    if (const Definition* d = calibration.Definition())
        if (auto made = MakeLogMapSetup(*d, logIndex))
            setup = *made;
    // Closing deletes the window. Handlers that may wait in a nested event loop therefore hold a
    // QPointer and test it before they touch a member again.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(260, 220);
    resize(561, 356);
    setFocusPolicy(Qt::NoFocus);
    setFont(ui::FormFont());
    setWindowTitle(ui::ToQString(setup.caption));
    // The pens are worked out once for this paper, because in not-xor painting the colour that
    // shows depends on what lies beneath. PaintMark picks them by the mark's colour number, so
    // their order must stay that of the mark colours.
    const uint32_t paper = PaperColour();
    const uint32_t pens[4] = {0x0000FF, 0x00FFFF, 0x00FF00, 0x000000};
    for (int i = 0; i < 4; ++i)
        markerColours[i] = model::NotXorColour(pens[i], paper);
    purplePen = model::NotXorColour(editors::MarkPurple, paper);
    BuildControls();
    BuildMenu();
    XTitle->setText(ui::ToQString(setup.xTitle));
    XTitle->adjustSize();
    YTitle->SetCaption(ui::ToQString(setup.yTitle));
    XGrid->SetColCount(setup.columns);
    XGrid->SetRowCount(1);
    YGrid->SetColCount(1);
    YGrid->SetRowCount(setup.rows);
    MapGrid->SetColCount(setup.columns);
    MapGrid->SetRowCount(setup.rows);
    // A setup without columns or rows has no cell 0,0 to put the focus on.
    for (LogMapGrid* grid : {MapGrid, XGrid, YGrid})
        if (grid->ColCount() > 0 && grid->RowCount() > 0)
            grid->FocusCell(0, 0);
    ApplyZoom(MinLogZoom);
    MakeSlantedFont(SlantedStartHeight);
    ApplyColours();
    MapGrid->setFocus();
    // Provides the handle live values are sent to, and passes each message to Dispatch. It must
    // exist before Subscribe, which does nothing without it.
    owner = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message); });
    linkWatch =
        std::make_unique<model::LiveLinkWatch>([this](bool lost) { LinkLostChanged(lost); });
    // Applied once by hand, so the window opens in the state the link is in and does not wait for
    // the next change.
    LinkLostChanged(model::LiveLinkLost());
    if (bare || setup.columns <= 0 || setup.rows <= 0 || logIndex < 0 ||
        logIndex >= model::LogViewSlots)
        return; // a log that is not offered gets no slot, no live values
    // Takes the slot that Registered compares with. Layout, painting and the handling of live
    // values all depend on it.
    entry = model::ViewRegistration<model::LogMapView>(model::LogForms(), logIndex, this);
    if (const Definition* d = calibration.Definition())
        sampler =
            std::make_unique<LogSampler>(logIndex, setup.columns, setup.rows, SamplingOf(*d, setup),
                                         d->GetParam(setup.loggedParam));
    autoMap = LiveAutoMap(logIndex, setup.mapIndex);
    TakeBaseline();
    // Subscribing comes last, when the slot and the sampler exist: a value handled before that
    // would be dropped or miss the sampler.
    if (Online())
        Subscribe();
}

void TLogForm::BuildControls()
{
    MapGrid = new LogMapGrid(this, LogMapGrid::Map, this);
    MapGrid->setObjectName("MapGrid");
    XGrid = new LogMapGrid(this, LogMapGrid::XAxis, this);
    XGrid->setObjectName("XGrid");
    YGrid = new LogMapGrid(this, LogMapGrid::YAxis, this);
    YGrid->setObjectName("YGrid");
    for (LogMapGrid* grid : {MapGrid, XGrid, YGrid})
        grid->viewport()->setObjectName(grid->objectName() + "Cells");
    XTitle = new QLabel(this);
    XTitle->setObjectName("XTitle");
    YTitle = new components::TRotateLabel(this);
    YTitle->setObjectName("YTitle");
    YTitle->SetEscapement(90);
    YTitle->setFont(QFont("Arial"));
    MapUnits = new QLabel(this);
    MapUnits->setObjectName("MapUnits");
    VScroll = new QScrollBar(Qt::Vertical, this);
    VScroll->setObjectName("VScroll");
    VScroll->hide();
    HScroll = new QScrollBar(Qt::Horizontal, this);
    HScroll->setObjectName("HScroll");
    HScroll->hide();
    FollowBox = new QCheckBox("Follow ECU", this);
    FollowBox->setObjectName("FollowBox");
    FollowBox->hide();
    ZoomButton = new QPushButton("zoom", this);
    ZoomButton->setObjectName("ZoomButton");
    ZoomButton->setFocusPolicy(Qt::TabFocus);
    VEditBox = new components::TVEdit(this);
    VEditBox->setObjectName("VEditBox");
    VEditBox->SetEditType(components::etFloat);
    VEditBox->setText("0");
    VEditBox->setFrame(false);
    VEditBox->setAlignment(Qt::AlignCenter);
    VEditBox->hide();
    HeldMinusTimer = new QTimer(this);
    HeldMinusTimer->setObjectName("HeldMinusTimer");
    // One run for each start: the timer only ends the wait of a minus that was held back. A mouse
    // press on a grid steps such a minus at once, and closing the window drops it.
    HeldMinusTimer->setSingleShot(true);
    HeldMinusTimer->setInterval(QGuiApplication::styleHints()->keyboardInputInterval());
    connect(HeldMinusTimer, &QTimer::timeout, this, &TLogForm::HeldMinusTimerTimer);
    XStrip = new LogStrip(this, LogStrip::XStrip, this);
    XStrip->setObjectName("XStrip");
    YStrip = new LogStrip(this, LogStrip::YStrip, this);
    YStrip->setObjectName("YStrip");
    // Stopgap sizes until FormResize places the strips.
    XStrip->setGeometry(0, 0, 200, LogStripThickness);
    YStrip->setGeometry(0, 0, LogStripThickness, 200);
    // The window sees the keys and focus changes of these children before they do. That lets
    // eventFilter take a key away from a grid or from the edit box.
    FollowBox->installEventFilter(this);
    VEditBox->installEventFilter(this);
    ZoomButton->installEventFilter(this);
    for (QWidget* grid : {static_cast<QWidget*>(MapGrid), static_cast<QWidget*>(XGrid),
                          static_cast<QWidget*>(YGrid)})
        grid->installEventFilter(this);

    connect(ZoomButton, &QPushButton::clicked, this, &TLogForm::ZoomButtonClick);
    // Qt sends clicked for the user's clicks but not for setChecked, so UntickFollow and
    // Unsubscribe can clear the box without running the handler.
    connect(FollowBox, &QCheckBox::clicked, this, &TLogForm::FollowBoxClick);
    // Unlike clicked above, valueChanged also comes when code moves the bar. ScrollMap tells the
    // two apart by the placing flag.
    connect(HScroll, &QScrollBar::valueChanged, this, &TLogForm::HScrollScroll);
    connect(VScroll, &QScrollBar::valueChanged, this, &TLogForm::VScrollScroll);
}

void TLogForm::BuildMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    auto item = [this](const char* name, const char* caption, void (TLogForm::*handler)()) {
        QAction* action = PopupMenu1->addAction(QString::fromLatin1(caption));
        action->setObjectName(name);
        if (handler)
            connect(action, &QAction::triggered, this, handler);
        return action;
    };
    auto bar = [this](const char* name) {
        QAction* action = PopupMenu1->addSeparator();
        action->setObjectName(name);
        return action;
    };
    Copy = item("Copy", "&Copy", &TLogForm::CopyClick);
    Paste = item("Paste", "&Paste", &TLogForm::PasteClick);
    N1 = bar("N1");
    Calculate1 = item("Calculate1", "Ca&lculate", &TLogForm::Calculate1Click);
    CalculateRows = item("CalculateRows", "Calculate Ro&ws", &TLogForm::CalculateRowsClick);
    CalculateColumns =
        item("CalculateColumns", "Calculate Colu&mns", &TLogForm::CalculateColumnsClick);
    Change1 = item("Change1", "C&hange", &TLogForm::Change1Click);
    Function1 = item("Function1", "&Function", &TLogForm::Function1Click);
    Setvalue1 = item("Setvalue1", "&Set value", &TLogForm::Setvalue1Click);
    Percentchange1 = item("Percentchange1", "P&ercent change", &TLogForm::Percentchange1Click);
    Weighting = item("Weighting", "Set weighting", &TLogForm::WeightingClick);
    M2 = bar("M2");
    Resetstates1 = item("Resetstates1", "&Reset states", &TLogForm::Resetstates1Click);
    AutomapBar = bar("AutomapBar");
    InitMap = item("InitMap", "&Initialise auto mapping", &TLogForm::InitMapClick);
    AutoMap = item("AutoMap", "Start auto mapping", &TLogForm::AutoMapClick);
    ProgramChanges = item("ProgramChanges", "Program changes", &TLogForm::ProgramChangesClick);
    // Hidden until Subscribe, which shows them only for a setup that allows auto mapping.
    for (QAction* a : {AutomapBar, InitMap, AutoMap, ProgramChanges})
        a->setVisible(false);
}

// Compares the slot's content and not the index alone: the slot may hold another window on the
// same log, or no window once closeEvent has released it.
bool TLogForm::Registered() const
{
    return setup.logIndex >= 0 && setup.logIndex < model::LogViewSlots &&
           model::LogForms()[std::size_t(setup.logIndex)] == this;
}

// Means that the link's window exists, not that the ECU answers; the second question goes to
// LiveLinkLost.
bool TLogForm::Online() const
{
    return model::CommsForm() != nullptr;
}

os::WindowHandle TLogForm::LiveHandle() const
{
    return subscribed && owner ? owner->Handle() : 0;
}

void TLogForm::Subscribe()
{
    // A second call does nothing, so that no input gets two readers.
    if (subscribed || !owner)
        return;
    // Made at the first subscription and kept when the link goes. Until then the pointer is null,
    // which RebuildStrip, RefreshMarks and the WantedBull methods allow for.
    if (!Bullseye) {
        Bullseye = new LogStrip(this, LogStrip::Bullseye, this);
        Bullseye->setObjectName("Bullseye");
        Bullseye->show();
    }
    FollowBox->show();
    for (QAction* a : {AutomapBar, InitMap, AutoMap, ProgramChanges})
        a->setVisible(setup.autoMapping);
    subscribed = true;
    const Definition* definition = calibration.Definition();
    for (const LiveInput& input : LiveInputs())
        AddLive(context, definition, owner->Handle(), input);
}

// tellServer is false once the link has gone: its table of readers went with it.
void TLogForm::Unsubscribe(bool tellServer)
{
    if (!subscribed || !owner)
        return;
    // Cleared before the RefreshMarks at the end: an unsubscribed window wants no marks, so that
    // call takes the drawn ones off the strips.
    subscribed = false;
    if (tellServer) {
        const Definition* definition = calibration.Definition();
        for (const LiveInput& input : LiveInputs())
            RemoveLive(context, definition, owner->Handle(), input);
    }
    // None of the values still queued may reach the window.
    os::WindowMessage none;
    // No message is in hand here, so a blank one is passed. The values drained with it are
    // dropped.
    none.message = 0;
    model::DrainLiveValues(owner->Handle(), none);
    FollowBox->setChecked(false);
    FollowBox->hide();
    // Nothing can be corrected offline.
    if (autoMapping)
        StopAutoMapping();
    AutoMap->setVisible(false);
    // The next session starts without a position.
    lastXRaw.reset();
    lastYRaw.reset();
    xSite = ySite = model::NoAxisPosition;
    RefreshMarks();
}

// Brings the subscription in line with the link and does nothing when the two agree. FormResize
// calls it, so an open window catches up at its next layout.
void TLogForm::FollowOnlineState()
{
    if (!Registered())
        return;
    if (Online() && !subscribed)
        Subscribe();
    else if (!Online() && subscribed)
        Unsubscribe(false);
}

void TLogForm::Dispatch(const os::WindowMessage& message)
{
    if (message.message == link::WM_LIVEVALUE)
        OnLiveValue(message);
}

// Works in passes: drain the queue, put the values in time order, hand them to the sampler, and
// only then move the positions and ask for repaints. A burst of values thus costs one mark refresh
// and at most one cell.
void TLogForm::OnLiveValue(const os::WindowMessage& message)
{
    if (!owner || !Registered())
        return;
    // One site's correction completes before the next value is handled: the window's values
    // wait in the queue while this runs, nested event loops included.
    const ui::WindowOwner::Hold hold(*owner);
    // Tested after each call that may run a nested loop, since no member may be touched once the
    // window has been deleted there.
    const QPointer<TLogForm> alive(this);
    ++handlerRuns;
    // The window's own vector, taken while this runs: a handler entered again from a nested
    // loop finds it empty and makes its own.
    std::vector<model::LiveValue> values = std::move(liveValues);
    model::DrainLiveValuesInto(values, owner->Handle(), message, nullptr,
                               model::NewestBy::MessageTime);
    // Each value goes to the site current at its time. One value a key: an insertion sort,
    // stable as the rule of equal times needs, with nothing to allocate.
    for (std::size_t i = 1; i < values.size(); ++i) {
        const model::LiveValue v = values[i];
        std::size_t j = i;
        // The difference is taken as a signed 32-bit number, so the order holds when the clock
        // wraps: 0x00000005 less 0xFFFFFFFB is 10, and the value after the wrap stays the later
        // one. Equal times give 0 and keep their order.
        for (; j > 0 && int32_t(v.time - values[j - 1].time) < 0; --j)
            values[j] = values[j - 1];
        values[j] = v;
    }
    // Set by SyncGrids. After a scroll the positions are applied again even if the raw values have
    // not changed.
    const bool wasScrolled = std::exchange(scrolled, false);
    // The last value of each axis, with the site and fraction worked out for the sampler.
    struct Position
    {
        int32_t raw;
        int32_t site;
        float fraction;
    };
    std::optional<Position> newX, newY;
    // Whether a correction may have waited in a nested loop, where the axes can change.
    bool waited = false;
    std::optional<LogSampler::Sample> redraw;
    Image* image = calibration.Image();
    for (const model::LiveValue& v : values) {
        switch (v.key) {
        case XAxisKey: {
            int32_t site = model::NoAxisPosition;
            float f = 0;
            LivePosition(true, setup.mapIndex, v.value, setup.columns, site, f);
            if (sampler)
                sampler->TrackX(site, f, v.time);
            // The raw value is kept beside the site, so that the site can be worked out again
            // after a nested wait.
            newX = Position{v.value, site, f};
            break;
        }
        case YAxisKey: {
            int32_t site = model::NoAxisPosition;
            float f = 0;
            LivePosition(false, setup.mapIndex, v.value, setup.rows, site, f);
            if (sampler)
                sampler->TrackY(site, f, v.time);
            newY = Position{v.value, site, f};
            break;
        }
        case LoggedKey:
            if (sampler && image) {
                ++samplesTaken;
                // Noted before the sample is taken, because auto mapping may be switched off
                // during the wait itself.
                waited |= autoMapping;
                const LogSampler::Sample s = SampleLogged(v.value, v.time);
                // A correction waits for the ECU in a nested loop: the window or the
                // calibration may be gone after it.
                if (!alive)
                    return;
                image = calibration.Image();
                if (s.redraw)
                    redraw = s;
            }
            break;
        case GateKey:
            if (sampler)
                sampler->UpdateGate(v.value);
            break;
        }
    }
    // Handed back so that the next batch can reuse its storage.
    liveValues = std::move(values);
    // The site shown must fit the axes as they are now. The sampler keeps the site it was given,
    // which was right at the value's own time.
    if (waited) {
        if (newX)
            LivePosition(true, setup.mapIndex, newX->raw, setup.columns, newX->site,
                         newX->fraction);
        if (newY)
            LivePosition(false, setup.mapIndex, newY->raw, setup.rows, newY->site, newY->fraction);
    }
    // An empty lastXRaw differs from every raw value, so the first value after subscribing always
    // sets the position.
    if (newX && (newX->raw != lastXRaw || wasScrolled))
        MoveLiveX(newX->raw, newX->site, newX->fraction);
    if (newY && (newY->raw != lastYRaw || wasScrolled))
        MoveLiveY(newY->raw, newY->site, newY->fraction);
    if (newX || newY || wasScrolled)
        RefreshMarksSoon();
    if (redraw)
        RedrawSite(redraw->x, redraw->y);
    if (AfterLiveValues) {
        AfterLiveValues();
        if (!alive)
            return;
    }
}

void TLogForm::MoveLiveX(int32_t raw, int32_t site, float fraction)
{
    lastXRaw = raw;
    xSite = site;
    xFraction = fraction;
    // isVisible is false while the box or the whole window is hidden. The position is still stored
    // then, but the selection stays where it is.
    if (FollowBox->isVisible() && FollowBox->isChecked() && xSite != model::NoAxisPosition)
        MapGrid->SetCol(xSite);
}

// Sites count from the lowest row up and grid rows from the top down: on 16 rows site 0 is grid
// row 15 and site 15 is grid row 0.
void TLogForm::MoveLiveY(int32_t raw, int32_t site, float fraction)
{
    lastYRaw = raw;
    ySite = site;
    yFraction = fraction;
    if (FollowBox->isVisible() && FollowBox->isChecked() && ySite != model::NoAxisPosition)
        MapGrid->SetRow(setup.rows - 1 - ySite);
}

// Takes a site, with y from the lowest row up, and turns it into a grid row. Only that cell's
// rectangle is marked for repainting.
void TLogForm::RedrawSite(int x, int y)
{
    ++cellRedraws;
    MapGrid->viewport()->update(MapGrid->CellRect(x, setup.rows - 1 - y));
}

// Moves the selection at once when the box is ticked. MoveLiveX and MoveLiveY run only for a
// changed value or after a scroll, so on an axis that holds still the tick would otherwise show
// nothing.
void TLogForm::FollowSite()
{
    if (xSite != model::NoAxisPosition)
        MapGrid->SetCol(xSite);
    if (ySite != model::NoAxisPosition)
        MapGrid->SetRow(setup.rows - 1 - ySite);
    RefreshMarks();
}

void TLogForm::LinkLostChanged(bool lost)
{
    // Disabled but not unticked, so following goes on when the ECU answers again.
    FollowBox->setEnabled(!lost);
    FollowBox->setToolTip(lost ? "The ECU is off line: its values are the last ones read." : "");
    RefreshMarksSoon();
}

void TLogForm::FollowBoxClick()
{
    if (!FollowBox->isChecked())
        return;
    EndEditing();
    FollowSite();
}

void TLogForm::WeightingClick()
{
    EndEditing();
    if (subscribed)
        UntickFollow();
    // Weights belong to the map's sites; the axis grids have none to set.
    if (activePart == LogMapGrid::XAxis || activePart == LogMapGrid::YAxis)
        return;
    Image* image = calibration.Image();
    if (!image || setup.rows <= 0)
        return;
    // The window may be closed while the prompt is open. The selection is read only after the
    // answer, so the weight goes to the cells selected at that time.
    const QPointer<TLogForm> alive(this);
    const std::optional<std::string> answer = editors::AskSelectionValue("Set weighting to");
    if (!alive || !answer)
        return;
    const auto selection = MapGrid->Selection();
    // Turns grid rows into sites, which swaps top and bottom: on 16 rows a selection from row 2 to
    // row 5 becomes sites 10 to 13.
    const SiteRange range{selection.Left, selection.Right, setup.rows - 1 - selection.Bottom,
                          setup.rows - 1 - selection.Top};
    std::string why;
    // A blank answer skips the number check and goes to SetWeighting as it is; other text that is
    // not a number is refused with the reason.
    if (answer->find_first_not_of(" \t") != std::string::npos &&
        !editors::AnswerNumber(*answer, &why)) {
        os::ShowMessage(why, model::MessageCaption(), os::MsgIcon::Warning);
        return;
    }
    if (SetWeighting(*image, setup.logIndex, range, *answer) == Weighting::Negative) {
        os::ShowMessage("Weight must not be negative", model::MessageCaption(),
                        os::MsgIcon::Warning);
        return;
    }
    MapGrid->viewport()->update();
}

void TLogForm::InvalidateXGrid()
{
    XGrid->viewport()->update();
}

void TLogForm::InvalidateYGrid()
{
    YGrid->viewport()->update();
}

// An empty cell stands in when there is no definition, image or map, so the drawing code needs no
// checks of its own. XCellAt and YCellAt do the same for the axes.
LogCell TLogForm::MapCellAt(int col, int row) const
{
    const Definition* d = calibration.Definition();
    const Image* image = calibration.Image();
    if (!d || !image || setup.columns <= 0)
        return {};
    return MapCell(*d, *image, setup, col, row);
}

LogCell TLogForm::XCellAt(int col) const
{
    const Definition* d = calibration.Definition();
    const Image* image = calibration.Image();
    if (!d || !image || setup.columns <= 0)
        return {};
    return XAxisCell(*d, *image, setup, col);
}

LogCell TLogForm::YCellAt(int row) const
{
    const Definition* d = calibration.Definition();
    const Image* image = calibration.Image();
    if (!d || !image || setup.rows <= 0)
        return {};
    return YAxisCell(*d, *image, setup, row);
}

AxisStyle TLogForm::AxisCellStyle(bool xAxis, int index) const
{
    const Definition* d = calibration.Definition();
    return d ? LogAxisStyle(*d, setup, xAxis, index) : AxisStyle::Blank;
}

// GridSelected uses this to decide where the selection may go: map cells need only a definition,
// axis cells must have the Editable or Table style.
bool TLogForm::CellEditable(const editors::MapPartGrid* grid, int col, int row) const
{
    if (grid->GridKind() == LogMapGrid::Map)
        return calibration.Definition() != nullptr;
    const bool xAxis = grid->GridKind() == LogMapGrid::XAxis;
    const AxisStyle style = AxisCellStyle(xAxis, xAxis ? col : row);
    return style == AxisStyle::Editable || style == AxisStyle::Table;
}

// The grid last used keeps its selection on show when the focus moves on, for example into the
// edit box that lies over its cell.
bool TLogForm::ShowsSelection(const editors::MapPartGrid* grid) const
{
    return grid->hasFocus() || activePart == int(grid->GridKind());
}

uint32_t TLogForm::PaperColour() const
{
    return context.colours ? context.colours->paper : model::CellColours().paper;
}

uint32_t TLogForm::GridColour() const
{
    const editors::EditorHost* host = context.editorHost;
    return host ? host->GridColour() : 0x00FFFF;
}

uint32_t TLogForm::TextColour() const
{
    const editors::EditorHost* host = context.editorHost;
    return host ? host->TextColour() : 0x000000;
}

PlainColours TLogForm::Plain() const
{
    PlainColours c;
    c.paper = PaperColour();
    c.text = TextColour();
    // Taken from the Active colour group whatever the window's state, so a selected axis cell
    // keeps its colours when the window is not the active one.
    c.highlight = ui::BgrValue(palette().color(QPalette::Active, QPalette::Highlight));
    c.highlightText = ui::BgrValue(palette().color(QPalette::Active, QPalette::HighlightedText));
    return c;
}

// Reads the cell only for its state. DrawGridCell has already read the cell and calls LookOf
// directly, which saves reading it twice.
LogCellLook TLogForm::CellLook(const LogMapGrid* grid, int col, int row) const
{
    const int state = grid->GridKind() == LogMapGrid::Map     ? MapCellAt(col, row).state
                      : grid->GridKind() == LogMapGrid::XAxis ? XCellAt(col).state
                                                              : YCellAt(row).state;
    return LookOf(grid, col, row, state);
}

LogCellLook TLogForm::LookOf(const editors::MapPartGrid* grid, int col, int row, int state) const
{
    // The focus cell counts as selected even when it lies outside the selection rectangle.
    const bool selected = ShowsSelection(grid) && (grid->Selection().Contains(col, row) ||
                                                   (col == grid->Col() && row == grid->Row()));
    if (grid->GridKind() == LogMapGrid::Map)
        return StateCellLook(state, selected);
    const bool xAxis = grid->GridKind() == LogMapGrid::XAxis;
    switch (AxisCellStyle(xAxis, xAxis ? col : row)) {
    case AxisStyle::Table:
        return StateCellLook(state, selected);
    case AxisStyle::Editable:
        return PlainCellLook(selected, Plain());
    case AxisStyle::Plain:
    case AxisStyle::Blank:
        break;
    }
    // Axis cells that cannot be edited are drawn unselected whatever the grid's selection says, in
    // line with GridSelected, which turns them down.
    return PlainCellLook(false, Plain());
}

void TLogForm::MakeSlantedFont(int pixelHeight)
{
    slantedFont = SlantFont(pixelHeight);
    ++slantedFontsMade;
}

// Painting has an effect beyond the picture: for the focus cell of the active grid it also sets
// activePart and the edit box's place and text. Value entry starts from what the last paint left
// there.
void TLogForm::DrawGridCell(editors::MapPartGrid* grid, QPainter& painter, int col, int row,
                            const QRect& rect)
{
    const LogCell cell = grid->GridKind() == LogMapGrid::Map     ? MapCellAt(col, row)
                         : grid->GridKind() == LogMapGrid::XAxis ? XCellAt(col)
                                                                 : YCellAt(row);
    const LogCellLook look = LookOf(grid, col, row, cell.state);
    painter.save();
    painter.setClipRect(rect);
    painter.fillRect(rect, ui::BgrColour(look.background));
    painter.setPen(ui::BgrColour(look.text));
    const QString text = ui::ToQString(cell.text);
    const bool blank =
        grid->GridKind() != LogMapGrid::Map &&
        AxisCellStyle(grid->GridKind() == LogMapGrid::XAxis,
                      grid->GridKind() == LogMapGrid::XAxis ? col : row) == AxisStyle::Blank;
    if (blank) {
        // An axis of a kind the window does not know shows nothing.
    } else if (grid->GridKind() == LogMapGrid::XAxis) {
        // The text is fitted to the part of the cell that can be seen, as the row may be taller
        // than the grid's viewport. The lambda measures trial heights in the font the text is then
        // drawn with.
        const SlantedText sized =
            FitSlantedText(rect.width(), std::min(rect.height(), grid->viewport()->height()),
                           LeastSlantedHeight, [&text](int height) {
                               const QFontMetrics metrics(SlantFont(height));
                               return TextSize{metrics.horizontalAdvance(text), metrics.height()};
                           });
        MakeSlantedFont(sized.pixelHeight);
        painter.setFont(slantedFont);
        painter.translate(rect.left() + sized.x, rect.top() + sized.y);
        // Qt turns clockwise for positive angles, while the escapement counts counter-clockwise,
        // hence the minus.
        painter.rotate(-SlantDegrees);
        // drawText takes the baseline. Moving down by the ascent puts the top left corner of the
        // text on the point it is rotated about.
        painter.drawText(0, QFontMetrics(slantedFont).ascent(), text);
    } else {
        painter.setFont(grid->GridKind() == LogMapGrid::Map ? MapGrid->font() : YGrid->font());
        painter.drawText(rect, Qt::AlignCenter, text);
    }
    // Also lifts the clip to the cell: the right-hand grid line drawn below ends one pixel under
    // the rectangle.
    painter.restore();
    if (grid->GridKind() == LogMapGrid::Map) {
        // Along the cell's top edge and down its right edge.
        painter.setPen(ui::BgrColour(GridColour()));
        // The last pixel column inside the cell: left 10 and width 30 give 39.
        const int right = rect.left() + rect.width() - 1;
        painter.drawLine(rect.left(), rect.top(), right, rect.top());
        painter.drawLine(right, rect.top(), right, rect.top() + rect.height());
    }
    // The edit cell: the box waits over it, hidden until value entry starts.
    if (col == grid->Col() && row == grid->Row() && ShowsSelection(grid) && !editing) {
        // Not reached while editing, because setting the text here would overwrite what the user
        // is typing.
        activePart = int(grid->GridKind());
        VEditBox->setGeometry(grid->x() + rect.left(), grid->y() + rect.top(), rect.width() + 1,
                              rect.height());
        VEditBox->setText(ui::ToQString(cell.text));
    }
}

bool TLogForm::GridSelected(editors::MapPartGrid* grid, int col, int row)
{
    EndEditing();
    if (grid->GridKind() == LogMapGrid::Map) {
        // Focus is moved only in the active window. The selection can also move by itself while
        // the ECU is followed, and that must not pull the keys away from another window.
        if (FollowBox->isVisible() && isActiveWindow())
            MapGrid->setFocus();
        return true;
    }
    // A cell that cannot be edited cannot hold the selection: the map grid takes the keys.
    if (Registered() && !CellEditable(grid, col, row)) {
        if (isActiveWindow())
            MapGrid->setFocus();
        return false;
    }
    if (FollowBox->isVisible()) {
        // Choosing an axis cell ends following, as further live values would go on moving the
        // map's selection while the user works on the axis.
        UntickFollow();
        if (isActiveWindow())
            grid->setFocus();
    }
    return true;
}

void TLogForm::GridTopLeftChanged(editors::MapPartGrid* grid)
{
    switch (grid->GridKind()) {
    case LogMapGrid::Map:
        MapGridTopLeftChanged();
        break;
    case LogMapGrid::XAxis:
        XGridTopLeftChanged();
        break;
    case LogMapGrid::YAxis:
        YGridTopLeftChanged();
        break;
    }
}

// All three grids are repainted, because the grid that had the selection must now draw its cells
// without it.
void TLogForm::GridFocused(editors::MapPartGrid* grid)
{
    activePart = int(grid->GridKind());
    for (LogMapGrid* g : {MapGrid, XGrid, YGrid})
        g->viewport()->update();
}

void TLogForm::GridMouseDown(editors::MapPartGrid* grid)
{
    // A minus pressed before the click steps the cells it was pressed on.
    const QPointer<TLogForm> alive(this);
    // Comes before the selection changes. The step may wait, and the window may be gone after it,
    // hence the test that follows.
    StepHeldMinus();
    if (!alive)
        return;
    EndEditing();
    EndCopyRun();
    UntickFollow();
    activePart = int(grid->GridKind());
}

// Only hides the box: text that has not been taken yet is not written to the cell.
void TLogForm::EndEditing()
{
    editing = false;
    VEditBox->hide();
}

void TLogForm::UntickFollow()
{
    FollowBox->setChecked(false);
}

// The one place that sets the level. The level serves as the point size of the grid font and as
// the pixel height of the slanted one, and the column widths follow from it. Row heights are not
// set here but by the layout in FormResize.
void TLogForm::ApplyZoom(int level)
{
    EndCopyRun();
    zoomLevel = ClampZoom(level);
    MapGrid->setFont(GridFont(zoomLevel));
    YGrid->setFont(GridFont(zoomLevel));
    VEditBox->setFont(GridFont(zoomLevel));
    MakeSlantedFont(zoomLevel);
    XGrid->setFont(slantedFont);
    const int width = LogColumnWidth(zoomLevel);
    XGrid->SetDefaultColWidth(width);
    MapGrid->SetDefaultColWidth(width);
    YGrid->SetDefaultColWidth(width);
}

void TLogForm::ZoomButtonClick()
{
    EndEditing();
    EndCopyRun();
    ApplyZoom(NextZoomLevel(zoomLevel));
    // The row height now in use goes into the estimate of the client size; HeightFittingRows then
    // corrects the height by trying real layouts.
    const int R = MapGrid->DefaultRowHeight();
    const LogClientSize client = ZoomedClientSize(
        setup.columns, setup.rows, LogColumnWidth(zoomLevel), R, LogXGridHeight, rowsFitMargin);
    const QSize wanted(client.width, HeightFittingRows(client.width, client.height));
    // A frame's border and title come on top of the client size: a frame of 310 by 260 around a
    // client of 300 by 230 adds 10 by 30 to the size wanted.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        frame->resize(frame->size() - size() + wanted);
    else
        resize(wanted);
    // Called directly as well, since a size equal to the present one brings no resize event. The
    // layout then picks the level from the size reached, so it is the size that decides which zoom
    // stays.
    FormResize();
}

int TLogForm::HeightFittingRows(int clientWidth, int height) const
{
    // The layout takes its row height from the client height, so a small map's rows may grow
    // past the height given; the height grows until the layout fits every row.
    LogLayoutInput in = LayoutInput();
    in.clientWidth = clientWidth;
    // Tries one pixel more at a time: from 300, with every row fitting at 312, it returns 312. The
    // limit ends the search for a layout that does not come to fit, with the height 2000 above the
    // one given.
    for (int extra = 0; extra < 2000; ++extra, ++height) {
        in.clientHeight = height;
        if (!LayOutLogMap(in, GridLetterHeight).rowsOverflow)
            break;
    }
    return height;
}

void TLogForm::GrowToShowEveryRow()
{
    // The designed size shows only the top rows of a 16-row map, the high-load sites; the
    // rows a warm engine visits at idle and cruise lie below them. Taller, within the work area.
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    QWidget* outer = frame ? static_cast<QWidget*>(frame) : this;
    const int wanted = HeightFittingRows(width(), height());
    int room = wanted;
    // What the client may take of the area: 700 high, with the frame at y 50 and 30 of border and
    // title, leaves 620. A frame that starts above the area's top edge counts as being at 0.
    if (frame && frame->mdiArea())
        room = frame->mdiArea()->viewport()->height() - std::max(frame->y(), 0) -
               (frame->height() - height());
    const int client = std::min(wanted, room);
    // Only ever grows the window; one that already shows every row, or has no room left, keeps its
    // height.
    if (client > height())
        outer->resize(outer->width(), outer->height() + client - height());
}

void TLogForm::FormActivate()
{
    // An open edit box gets the focus back, so typing can go on where it was left.
    if (VEditBox->isVisible())
        VEditBox->setFocus();
    else
        MapGrid->setFocus();
    if (editors::EditorHost* host = context.editorHost)
        host->ShowShortcuts(1);
    if (resizeOnActivate)
        FormResize();
}

LogLayoutInput TLogForm::LayoutInput() const
{
    LogLayoutInput in;
    in.clientWidth = width();
    in.clientHeight = height();
    in.columns = setup.columns;
    in.rows = setup.rows;
    // A width of 1 or less gives the layout nothing to work with, so one column and a pixel stand
    // in for it.
    in.yGridWidth = YGrid->width() > 1 ? YGrid->width() : LogColumnWidth(zoomLevel) + 1;
    in.vScrollWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    in.hScrollHeight = in.vScrollWidth;
    in.xTitleHeight = XTitle->sizeHint().height();
    in.xTitleTextWidth = QFontMetrics(XTitle->font()).horizontalAdvance(XTitle->text());
    in.followBoxWidth = FollowBox->sizeHint().width();
    in.zoomButtonWidth = 41;
    in.yTitleHeight = YTitle->sizeHint().height();
    in.rowsFitMargin = rowsFitMargin;
    in.columnsFitMargin = columnsFitMargin;
    return in;
}

// Order matters here: the layout gives the zoom and row height, these must be set before the grids
// are placed, and the scroll ranges, the visible range and the strips are taken from the placed
// grids.
void TLogForm::FormResize()
{
    if (!Registered() || placing)
        return;
    // While this is set, a FormResize brought on by the changes below returns at once, and
    // ScrollMap ignores the scroll bars being set.
    placing = true;
    FollowOnlineState();
    const QWidget* frame = parentWidget() ? parentWidget() : this;
    // Zooming works by resizing the window, so the button is hidden while the window or its frame
    // is maximized.
    ZoomButton->setVisible(!(frame->windowState() & Qt::WindowMaximized) &&
                           !(windowState() & Qt::WindowMaximized));
    layout = LayOutLogMap(LayoutInput(), GridLetterHeight);
    ApplyZoom(layout.level);
    for (LogMapGrid* grid : {MapGrid, XGrid, YGrid})
        grid->SetDefaultRowHeight(layout.rowHeight);
    EndCopyRun();
    auto place = [](QWidget* w, const LogRect& r) {
        w->setGeometry(r.left, r.top, r.width, r.height);
    };
    place(YGrid, layout.yGrid);
    place(YStrip, layout.yStrip);
    place(XStrip, layout.xStrip);
    place(XGrid, layout.xGrid);
    place(MapGrid, layout.mapGrid);
    VScroll->setVisible(layout.rowsOverflow);
    HScroll->setVisible(layout.columnsOverflow);
    if (layout.rowsOverflow)
        place(VScroll, layout.vScroll);
    if (layout.columnsOverflow)
        place(HScroll, layout.hScroll);
    ZoomButton->setGeometry(layout.zoomButton.left, layout.zoomButton.top, layout.zoomButton.width,
                            layout.zoomButton.height);
    YTitle->adjustSize();
    YTitle->move(layout.yTitle.left, layout.yTitle.top + layout.yGrid.top);
    FollowBox->adjustSize();
    FollowBox->move(layout.followBox.left, layout.followBox.top);
    MapUnits->move(layout.mapUnits.left, layout.mapUnits.top);
    XTitle->adjustSize();
    XTitle->move(layout.xTitle.left, layout.xTitle.top);

    // Read only now, because the number of visible columns depends on the sizes and widths just
    // set.
    const ScrollSpan h = LogScrollSpan(setup.columns, XGrid->VisibleColCount(), XGrid->LeftCol());
    // The range goes first, since setValue clamps the position to the range in force.
    HScroll->setRange(0, h.max);
    HScroll->setPageStep(h.pageStep);
    HScroll->setValue(h.position);
    const ScrollSpan v = LogScrollSpan(setup.rows, YGrid->VisibleRowCount(), YGrid->TopRow());
    VScroll->setRange(0, v.max);
    VScroll->setPageStep(v.pageStep);
    VScroll->setValue(v.position);

    // The box still lies where its cell was before the layout; the next paint places it again.
    EndEditing();
    XGrid->setFont(slantedFont);
    if (subscribed) {
        PlaceBullseye();
        FollowBox->show();
    }
    // Must come before the strips are rebuilt, as XView and YView place the marks by the recorded
    // range.
    RecordVisible();
    RebuildStrips();
    // Cleared before the scrolls that follow, so that SyncGrids moves the scroll bars along with
    // the grids.
    placing = false;

    // A grid scrolled to its end keeps its last row and column at the end when it grows.
    const int top = LogFirstKeepingEnd(setup.rows, YGrid->viewport()->height(), layout.rowHeight,
                                       YGrid->TopRow());
    if (top != YGrid->TopRow())
        YGrid->SetTopRow(top);
    const int left = LogFirstKeepingEnd(setup.columns, XGrid->viewport()->width(),
                                        layout.columnWidth, XGrid->LeftCol());
    if (left != XGrid->LeftCol())
        XGrid->SetLeftCol(left);
    for (LogMapGrid* grid : {MapGrid, XGrid, YGrid})
        grid->viewport()->update();
}

void TLogForm::PlaceBullseye()
{
    if (!Bullseye)
        return;
    const int below = height() - layout.yGrid.Bottom();
    // The free corner is as wide as XGrid's left edge and as high as the space under YGrid, and
    // the smaller one counts. For 80 by 100, b is 80, e is 60 and the side is 64, placed 10 from
    // the left and 20 below YGrid.
    const int b = std::min(layout.xGrid.left, below);
    const int e = b - 20;
    const int side = b - 16;
    // A corner of 16 pixels or less leaves no room for the picture.
    if (side <= 0) {
        Bullseye->hide();
        return;
    }
    Bullseye->setGeometry((layout.xGrid.left - e) / 2, layout.yGrid.Bottom() + (below - e) / 2,
                          side, side);
    Bullseye->show();
}

// Both ends are included: a first column of 3 with 8 visible gives a last one of 10. The marks are
// placed by these numbers, so they must be recorded after a scroll and before the marks are
// refreshed.
void TLogForm::RecordVisible()
{
    firstVisibleColumn = XGrid->LeftCol();
    lastVisibleColumn = firstVisibleColumn + XGrid->VisibleColCount() - 1;
    firstVisibleRow = YGrid->TopRow();
    lastVisibleRow = firstVisibleRow + YGrid->VisibleRowCount() - 1;
}

// Every grid's top-left change moves the other two and the scroll bars with it, so scrolling
// any grid scrolls all three.
void TLogForm::SyncGrids(LogMapGrid* source)
{
    // Scrolling the other grids below reports their own top-left changes back here, and this ends
    // the circle.
    if (syncing)
        return;
    syncing = true;
    EndEditing();
    // Makes the next batch of live values apply the positions again, even if they have not
    // changed.
    scrolled = true;
    if (source == MapGrid) {
        YGrid->SetTopRow(MapGrid->TopRow());
        XGrid->SetLeftCol(MapGrid->LeftCol());
    } else if (source == XGrid) {
        MapGrid->SetLeftCol(XGrid->LeftCol());
    } else {
        MapGrid->SetTopRow(YGrid->TopRow());
    }
    if (!placing) {
        // Setting the bars sends valueChanged. With placing raised ScrollMap ignores it; otherwise
        // a scroll made by code would untick following as if the user had moved the bar.
        const bool wasPlacing = std::exchange(placing, true);
        HScroll->setValue(XGrid->LeftCol());
        VScroll->setValue(YGrid->TopRow());
        placing = wasPlacing;
    }
    if (source == MapGrid) {
        const auto selection = MapGrid->Selection();
        const bool single = selection.Left == selection.Right && selection.Top == selection.Bottom;
        // A single selected cell is kept in sight: with columns 4 to 11 visible, a cell in column
        // 2 moves to column 4. A larger selection is left as it is, since moving the focus cell
        // would lose it.
        if (single) {
            const int lastCol = MapGrid->LeftCol() + MapGrid->VisibleColCount() - 1;
            const int lastRow = MapGrid->TopRow() + MapGrid->VisibleRowCount() - 1;
            const int col = std::clamp(MapGrid->Col(), MapGrid->LeftCol(), lastCol);
            const int row = std::clamp(MapGrid->Row(), MapGrid->TopRow(), lastRow);
            if (col != MapGrid->Col() || row != MapGrid->Row())
                MapGrid->FocusCell(col, row);
        } else if (isActiveWindow()) {
            MapGrid->setFocus();
        }
    }
    RecordVisible();
    RefreshMarks();
    syncing = false;
}

void TLogForm::MapGridTopLeftChanged()
{
    SyncGrids(MapGrid);
}

void TLogForm::XGridTopLeftChanged()
{
    SyncGrids(XGrid);
}

void TLogForm::YGridTopLeftChanged()
{
    SyncGrids(YGrid);
}

void TLogForm::HScrollScroll(int position)
{
    ScrollMap(true, position);
}

void TLogForm::VScrollScroll(int position)
{
    ScrollMap(false, position);
}

// Answers the user's own moves of a scroll bar. Following ends, or the next position could scroll
// the map back. Only the map grid is moved here; the axis grids come along through SyncGrids.
void TLogForm::ScrollMap(bool horizontal, int position)
{
    if (placing)
        return;
    EndEditing();
    EndCopyRun();
    if (subscribed)
        UntickFollow();
    if (horizontal)
        MapGrid->SetLeftCol(position);
    else
        MapGrid->SetTopRow(position);
    RecordVisible();
    if (isActiveWindow())
        MapGrid->setFocus();
}

void TLogForm::ApplyColours()
{
    QPalette colours = palette();
    const QColor paper = ui::BgrColour(PaperColour());
    const QColor text = ui::BgrColour(TextColour());
    colours.setColor(QPalette::Window, paper);
    colours.setColor(QPalette::WindowText, text);
    setPalette(colours);
    // Inside a frame the window is a child widget, and Qt fills a child with its palette's
    // background only when asked to.
    setAutoFillBackground(true);
    for (QWidget* w : std::initializer_list<QWidget*>{FollowBox, XTitle, YTitle, MapUnits}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, paper);
        p.setColor(QPalette::WindowText, text);
        w->setPalette(p);
    }
    YTitle->SetColor(paper);
}

// Made afresh from the recorded range, the column width and the strip's size at each call, so
// nothing kept here can go stale after a scroll or a zoom.
editors::StripView TLogForm::XView() const
{
    return editors::StripAlong(false, firstVisibleColumn, lastVisibleColumn, setup.columns,
                               XGrid->DefaultColWidth(), *XStrip);
}

editors::StripView TLogForm::YView() const
{
    return editors::StripAlong(true, firstVisibleRow, lastVisibleRow, setup.rows,
                               YGrid->DefaultRowHeight(), *YStrip);
}

// Marks only online, once the axis has a value and while the ECU answers (while the link has
// lost it the values are the last ones read, not the engine's now).
editors::LiveMark TLogForm::WantedXMark() const
{
    if (!subscribed || !lastXRaw || model::LiveLinkLost())
        return {};
    return LogXMark(xSite, xFraction, XView());
}

editors::LiveMark TLogForm::WantedYMark() const
{
    if (!subscribed || !lastYRaw || model::LiveLinkLost())
        return {};
    return LogYMark(ySite, yFraction, YView());
}

// Shows only how far the engine is from the site, so unlike the strip mark it needs a site: the
// fraction says nothing without one.
std::optional<int> TLogForm::WantedBullX() const
{
    if (!subscribed || !Bullseye || !lastXRaw || xSite == model::NoAxisPosition ||
        model::LiveLinkLost())
        return std::nullopt;
    return editors::TargetLineX(Bullseye->width(), xFraction);
}

std::optional<int> TLogForm::WantedBullY() const
{
    if (!subscribed || !Bullseye || !lastYRaw || ySite == model::NoAxisPosition ||
        model::LiveLinkLost())
        return std::nullopt;
    return editors::TargetLineY(Bullseye->height(), yFraction);
}

namespace {

// A painter on a strip's picture for the live marks: not-xor, no smoothing, so that a second
// drawing restores every pixel.
void BeginMarks(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
}

} // namespace

void TLogForm::DrawMark(QImage& picture, const editors::LiveMark& mark) const
{
    if (mark.shape == editors::LiveMark::None || picture.isNull())
        return;
    QPainter painter(&picture);
    BeginMarks(painter);
    PaintMark(painter, mark);
}

void TLogForm::PaintMark(QPainter& painter, const editors::LiveMark& mark) const
{
    if (mark.shape == editors::LiveMark::None)
        return;
    const QColor colour = ui::BgrColour(markerColours[int(mark.colour)]);
    if (mark.shape == editors::LiveMark::Triangle) {
        const QPoint corners[3] = {{mark.corners[0].x, mark.corners[0].y},
                                   {mark.corners[1].x, mark.corners[1].y},
                                   {mark.corners[2].x, mark.corners[2].y}};
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPolygon(corners, 3);
        return;
    }
    // Does not return here: a circle goes on to the line below, drawn with the purple pen, while a
    // plain line mark takes its own colour. In not-xor mode that line mixes with the disc under it
    // and does not cover it.
    if (mark.shape == editors::LiveMark::Circle) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(ToQRect(mark.circle));
    }
    QPen pen(mark.shape == editors::LiveMark::Circle ? ui::BgrColour(purplePen) : colour);
    pen.setWidth(3);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(mark.from.x, mark.from.y, mark.to.x, mark.to.y);
}

// Black in not-xor mode inverts what lies beneath, so the line shows up on every ring. Where the
// two lines cross, the pixels are inverted twice and look as they did before.
void TLogForm::PaintBullLine(QPainter& painter, const QSize& size, bool vertical, int at) const
{
    QPen pen(Qt::black);
    pen.setWidth(3);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    if (vertical)
        painter.drawLine(at, 0, at, size.height());
    else
        painter.drawLine(0, at, size.width(), at);
}

void TLogForm::RebuildStrip(LogStrip* strip)
{
    if (!strip)
        return;
    // At least one pixel each way, because a painter cannot work on an empty image.
    strip->picture = QImage(strip->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter painter(&strip->picture);
    PaintStrip(strip, painter);
    painter.end();
    // The marks are taken together with the new picture. No places need asking for, as the whole
    // strip is repainted below.
    switch (strip->StripKind()) {
    case LogStrip::XStrip:
        drawnXMark = WantedXMark();
        break;
    case LogStrip::YStrip:
        drawnYMark = WantedYMark();
        break;
    case LogStrip::Bullseye:
        drawnBullX = WantedBullX();
        drawnBullY = WantedBullY();
        break;
    }
    strip->update();
}

// The bullseye pointer may still be null here; RebuildStrip skips it.
void TLogForm::RebuildStrips()
{
    for (LogStrip* strip : {XStrip, YStrip, Bullseye})
        RebuildStrip(strip);
}

// Paints the drawn marks and not the wanted ones, so the strip shows just what the last refresh
// asked to have repainted.
void TLogForm::PaintMarks(const LogStrip* strip, QPainter& painter) const
{
    BeginMarks(painter);
    switch (strip->StripKind()) {
    case LogStrip::XStrip:
        PaintMark(painter, drawnXMark);
        break;
    case LogStrip::YStrip:
        PaintMark(painter, drawnYMark);
        break;
    case LogStrip::Bullseye: {
        const QSize size = strip->picture.size();
        if (drawnBullY)
            PaintBullLine(painter, size, false, *drawnBullY);
        if (drawnBullX)
            PaintBullLine(painter, size, true, *drawnBullX);
        break;
    }
    }
}

void TLogForm::RefreshMarksSoon()
{
    // The first call queues one refresh and those after it add none. A paint or a getter may do
    // the refresh before the queued call runs, which then finds the flag cleared and does nothing.
    if (std::exchange(marksDue, true))
        return;
    QMetaObject::invokeMethod(this, &TLogForm::RefreshMarksIfDue, Qt::QueuedConnection);
}

void TLogForm::RefreshMarksIfDue()
{
    if (marksDue)
        RefreshMarks();
}

// Settles a waiting refresh first, so the caller gets the mark of now and not that of the last
// paint. The cast is needed because a refresh changes members; YMark and the Bullseye getters work
// the same way.
const editors::LiveMark& TLogForm::XMark() const
{
    const_cast<TLogForm*>(this)->RefreshMarksIfDue();
    return drawnXMark;
}

const editors::LiveMark& TLogForm::YMark() const
{
    const_cast<TLogForm*>(this)->RefreshMarksIfDue();
    return drawnYMark;
}

std::optional<int> TLogForm::BullseyeX() const
{
    const_cast<TLogForm*>(this)->RefreshMarksIfDue();
    return drawnBullX;
}

std::optional<int> TLogForm::BullseyeY() const
{
    const_cast<TLogForm*>(this)->RefreshMarksIfDue();
    return drawnBullY;
}

void TLogForm::RefreshMarks()
{
    marksDue = false;
    // Nothing is drawn here: the strip's next paint draws the marks of now, so a burst of values
    // between two paints costs only the places to paint again.
    const auto move = [this](LogStrip* strip, editors::LiveMark& drawn,
                             const editors::LiveMark& wanted) {
        // After a change of size the old picture and mark no longer fit the strip, so all of it is
        // made anew and the mark's places need no repaint of their own.
        if (strip->picture.size() != strip->size()) {
            RebuildStrip(strip);
            return;
        }
        if (wanted == drawn)
            return;
        // Both places are needed: the old one to be painted without the mark, the new one with it.
        strip->Ask(ToQRect(editors::MarkBounds(drawn)));
        strip->Ask(ToQRect(editors::MarkBounds(wanted)));
        drawn = wanted;
    };
    move(XStrip, drawnXMark, WantedXMark());
    move(YStrip, drawnYMark, WantedYMark());
    if (!Bullseye)
        return;
    if (Bullseye->picture.size() != Bullseye->size()) {
        RebuildStrip(Bullseye);
        return;
    }
    const std::optional<int> x = WantedBullX();
    const std::optional<int> y = WantedBullY();
    if (x == drawnBullX && y == drawnBullY)
        return;
    drawnBullX = x;
    drawnBullY = y;
    // The lines run across the whole square, so all of it is painted again.
    Bullseye->Ask(Bullseye->rect());
}

// Paints the background alone: the paper and grid lines, or the rings. Marks are kept out of it,
// so that they can move without the background being drawn again.
void TLogForm::PaintStrip(LogStrip* strip, QPainter& painter) const
{
    const QColor paper = ui::BgrColour(PaperColour());
    const int W = strip->width();
    const int H = strip->height();
    painter.fillRect(strip->rect(), paper);
    if (strip->StripKind() == LogStrip::Bullseye) {
        painter.setPen(Qt::NoPen);
        const struct
        {
            QColor colour;
            int from, to; // eighths of the side
        } rings[] = {
            {Qt::black, 0, 8}, {Qt::red, 1, 7}, {Qt::yellow, 2, 6}, {QColor(0, 255, 0), 3, 5}};
        for (const auto& ring : rings) {
            painter.setBrush(ring.colour);
            // For a side of 64 the rings span 0 to 63, 8 to 55, 16 to 47 and 24 to 39. Each is
            // painted over the one before, so the list must run from the outside in.
            painter.drawEllipse(QRect(QPoint(W * ring.from / 8, H * ring.from / 8),
                                      QPoint(W * ring.to / 8 - 1, H * ring.to / 8 - 1)));
        }
        return;
    }
    painter.setPen(ui::BgrColour(GridColour()));
    if (strip->StripKind() == LogStrip::XStrip) {
        painter.drawLine(0, H / 2, W, H / 2);
        const int C = XGrid->DefaultColWidth();
        for (int i = 0; i <= XGrid->VisibleColCount(); ++i) {
            // The middle of each column: at a width of 40 the lines stand at 20, 60 and 100. The
            // loop goes one past the visible count, so that a column cut off at the edge can have
            // its line too.
            const int x = int(C * (i + 0.5));
            painter.drawLine(x, 0, x, H);
        }
    } else {
        painter.drawLine(W / 2, 0, W / 2, H);
        const int R = YGrid->DefaultRowHeight();
        for (int i = 0; i <= YGrid->VisibleRowCount(); ++i) {
            const int y = int(R * (i + 0.5));
            painter.drawLine(0, y, W, y);
        }
    }
}

void TLogForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each show comes through here, and UniqueConnection keeps one activation from calling
    // FormActivate several times.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        connect(frame, &QMdiSubWindow::aboutToActivate, this, &TLogForm::FormActivate,
                Qt::UniqueConnection);
    FormResize();
}

void TLogForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TLogForm::paintEvent(QPaintEvent* event)
{
    if (!Registered())
        return;
    QWidget::paintEvent(event);
}

bool TLogForm::event(QEvent* event)
{
    // For a window that stands alone. Inside a frame it is the frame's signal, connected in
    // showEvent, that brings FormActivate.
    if (event->type() == QEvent::WindowActivate && isWindow())
        FormActivate();
    return QWidget::event(event);
}

bool TLogForm::eventFilter(QObject* watched, QEvent* event)
{
    // FollowBoxEnter, also the zoom button's.
    if (event->type() == QEvent::FocusIn && (watched == FollowBox || watched == ZoomButton))
        activePart = 3;
    if (watched == MapGrid || watched == XGrid || watched == YGrid) {
        // A key acts on the grid it was pressed on, whichever part a focus change last made
        // active: the focus can reach a grid without a focus-in of its own.
        if (event->type() == QEvent::KeyPress) {
            activePart = int(static_cast<LogMapGrid*>(watched)->GridKind());
            // A key that was used stops here; any other goes on to the grid's own handling. Key
            // releases are passed on whether they were used or not.
            if (MapGridKeyDown(static_cast<QKeyEvent*>(event)))
                return true;
        }
        if (event->type() == QEvent::KeyRelease)
            MapGridKeyUp(static_cast<QKeyEvent*>(event));
    }
    if (watched == VEditBox && event->type() == QEvent::KeyPress &&
        VEditBoxKeyDown(static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void TLogForm::contextMenuEvent(QContextMenuEvent* event)
{
    // popup returns at once, and the chosen entry's handler runs later through its triggered
    // signal.
    PopupMenu1->popup(event->globalPos());
}

void TLogForm::closeEvent(QCloseEvent* event)
{
    // A minus held back at the close steps nothing: the cells' writes would outlast the window.
    HeldMinusTimer->stop();
    heldMinus = nullptr;
    // The readers are removed by the owner's handle, so this must come before the owner is let go.
    Unsubscribe(Online());
    owner.reset();
    // Unsubscribe stops auto mapping only in a subscribed window; the flag is read and cleared
    // here for one that is still on.
    const bool wasMapping = std::exchange(autoMapping, false);
    // The slot is given up before the host is told that mapping has ended, so by then the table of
    // log windows no longer holds this one.
    entry.Release();
    if (wasMapping)
        SetAutoMapping(context.loggingHost, false);
    event->accept();
}

} // namespace qyr::logging
