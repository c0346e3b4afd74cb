/*
 * Keeps the circuit as an off-screen image and shows it in a tool window whose client is held to
 * the map's proportions. A new track, range or size marks the image stale; the next paint or mark
 * goes through Picture(), which redraws it, and a redraw wipes the position marks xored onto it.
 * The functions below the class tie the map to the main window: the map and the holder of the
 * current track are its child objects, found by object name at each call. Loading changes the
 * holder alone, so the refresh command has to follow before an open map shows the new track.
 */
#include "logprog/graphs/TTrackForm.h"

#include "logprog/graphs/GraphCommands.h"
#include "logprog/graphs/GraphHost.h"
#include "logprog/graphs/GraphWindowLink.h"
#include "logprog/graphs/TrackCommandSet.h"

#include "logprog/graphs/CircuitMap.h"
#include "logprog/graphs/CursorZoom.h"
#include "logprog/graphs/QtGraphCanvas.h"
#include "logprog/graphs/Rounding.h"
#include "logprog/graphs/TTrackCreate.h"
#include "logprog/graphs/TablePrint.h"
#include "logprog/graphs/TrackProcs.h"

#include "logprog/model/DataAccess.h"
#include "logprog/model/DataFileLookup.h"
#include "logprog/model/LogMessages.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPrinter>

namespace qyr::graphs {

namespace {

// Xored into the picture, so what is seen depends on the ground beneath: yellow stays yellow over
// black, but over white (255, 255, 255) it gives (0, 0, 255), blue.
constexpr QRgb CursorColour = qRgb(255, 255, 0);
constexpr QRgb SecondColour = qRgb(0, 255, 255);

} // namespace

// A tool window of the main window stays above it, and below the dialogs opened later.
TTrackForm::TTrackForm(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("TrackForm"));
    // Closing destroys the form, so ShowTrack builds a new one the next time and no pointer to it
    // may be kept across a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(CircuitMapStartSize, CircuitMapStartSize);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Print1 = PopupMenu1->addAction(QStringLiteral("&Print..."));
    Print1->setObjectName(QStringLiteral("Print1"));
    addAction(Print1);
    connect(Print1, &QAction::triggered, this, [this] { PrintCircuit(); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(mapToGlobal(at)); });
    // The map as a scripted run sees it: its track, client size, range and marks.
    ui::AddDumpLines(this, [this] {
        return QStringList{QStringLiteral("track|%1|points=%2|aspect=%3|client=%4x%5|range=%6,%7|"
                                          "cursor=%8,%9")
                               .arg(ui::ToQString(track_.NameText()))
                               .arg(track_.PointCount)
                               .arg(double(track_.Aspect))
                               .arg(width())
                               .arg(height())
                               .arg(rangeStart_)
                               .arg(rangeEnd_)
                               .arg(markers_[0].x())
                               .arg(markers_[0].y())};
    });
}

TTrackForm::~TTrackForm() = default;

void TTrackForm::SetTrack(const TTrackDef& track)
{
    track_ = track;
    // The range holds point indexes of the old track, so it is dropped here; a caller that wants a
    // range sets it after the track.
    rangeStart_ = rangeEnd_ = -1;
    Invalidate();
}

void TTrackForm::SetHasTrack(bool hasTrack)
{
    hasTrack_ = hasTrack;
    Invalidate();
}

void TTrackForm::FitToTrack()
{
    // FitToTrackSize is given outer and client sizes, and its result is taken as an outer size.
    // With a frame of 316 x 339 round a client of 300 x 300 the borders take 16 and 39, so a
    // result of 416 x 339 makes the client 400 x 300.
    const QRect frame = frameGeometry();
    const auto [width, height] = FitToTrackSize(frame.width(), frame.height(), this->width(),
                                                this->height(), MapAspect(track_));
    // The client takes what the frame leaves of the outer size.
    locking_ = true;
    // resize() can run resizeEvent before it returns; locking_ keeps that from correcting a size
    // already fitted.
    resize(width - (frame.width() - this->width()), height - (frame.height() - this->height()));
    locking_ = false;
    Invalidate();
}

void TTrackForm::SetRange(double startDistance, double endDistance)
{
    std::tie(rangeStart_, rangeEnd_) =
        RangeForDistances(track_, startDistance, endDistance, rangeStart_);
    Invalidate();
}

void TTrackForm::MarkPosition(int32_t distance, int32_t kind)
{
    if (!hasTrack_)
        return;
    // A pending redraw has to happen first: done later it would wipe the new mark, and it replaces
    // the image the painter below is opened on.
    Picture();
    const int32_t point = MarkedPoint(track_, rangeStart_, rangeEnd_, distance);
    QPoint& stored = markers_[kind == 0 ? 0 : 1];
    QPainter painter(&picture_);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // The second drawing must cover exactly the pixels of the first; blended edge pixels would not
    // come back to their old colour under xor.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kind == 0 ? CursorColour : SecondColour));
    // A disc the size of a circle of pen width 2 around (x - 5, y - 5) .. (x + 5, y + 5).
    auto circle = [&painter](QPoint at) { painter.drawEllipse(at, 6, 6); };
    // Drawing the same disc in the same colour again restores the pixels, and -1 then records that
    // this kind has no mark.
    if (stored.x() != -1) {
        circle(stored);
        // QSize() is -1 by -1, so for a mark at x = 100 the rectangle runs from 92 to 106, which
        // still holds the disc of radius 6 around it.
        update(QRect(stored, QSize()).adjusted(-8, -8, 8, 8));
        stored = QPoint(-1, -1);
    }
    if (point < 0)
        return;
    const Point at = TrackScale(track_, picture_.width(), picture_.height(), rangeStart_, rangeEnd_)
                         .PixelOf(point);
    stored = QPoint(at.x, at.y);
    circle(stored);
    update(QRect(stored, QSize()).adjusted(-8, -8, 8, 8));
}

const QImage& TTrackForm::Picture()
{
    if (stale_ || picture_.size() != size())
        Render();
    return picture_;
}

void TTrackForm::Invalidate()
{
    stale_ = true;
    update();
}

void TTrackForm::Render()
{
    picture_ = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    picture_.fill(palette().color(QPalette::Window));
    stale_ = false;
    // The marks went with the old picture.
    markers_[0] = markers_[1] = QPoint(-1, -1);
    if (!hasTrack_)
        return;
    QPainter painter(&picture_);
    QtGraphCanvas canvas(painter, picture_.width(), picture_.height());
    DrawTrack(track_, canvas, picture_.width(), picture_.height(), rangeStart_, rangeEnd_);
    // The title follows the track at redraw, not in SetTrack; without a track the return above
    // leaves the old title standing.
    setWindowTitle(ui::ToQString(std::string(track_.Name.begin(), track_.Name.end())));
}

void TTrackForm::paintEvent(QPaintEvent*)
{
    Picture();
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

void TTrackForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    stale_ = true;
    if (!hasTrack_ || locking_ || !event->oldSize().isValid())
        return;
    // The window system gives no per-edge sizing hook here: the edge is told by what changed,
    // and the new size is put back to the map's proportions.
    const QSize old = event->oldSize(), now = event->size();
    // From 300 x 300 to 360 x 300 counts as the right edge, to 300 x 360 as the bottom one, to 360
    // x 340 as the corner. A drag of the left or top edge looks the same by size and is taken as
    // right or bottom.
    const SizingEdge edge = now.height() == old.height() ? SizingEdge::Right
                            : now.width() == old.width() ? SizingEdge::Bottom
                                                         : SizingEdge::BottomRight;
    const QRect frame = frameGeometry();
    const int32_t borderWidth = frame.width() - width(), borderHeight = frame.height() - height();
    const WindowRect proposed{frame.left(), frame.top(), frame.left() + frame.width(),
                              frame.top() + frame.height()};
    const WindowRect kept =
        LockAspect(edge, proposed, borderWidth, borderHeight, MapAspect(track_));
    if (kept == proposed)
        return;
    // The resize below brings another resizeEvent; with locking_ set it marks the picture stale
    // and stops, so the correction does not call itself again.
    locking_ = true;
    resize(kept.Width() - borderWidth, kept.Height() - borderHeight);
    locking_ = false;
}

void TTrackForm::closeEvent(QCloseEvent* event)
{
    QWidget* mainWindow = parentWidget();
    // The tick goes off however the window is closed, so ShownMap stops finding it, and printing
    // is disabled until ShowTrack opens a map again.
    if (QAction* show = MainActionOf(mainWindow, MainActionId::TrackShow))
        show->setChecked(false);
    if (QAction* print = MainActionOf(mainWindow, MainActionId::TrackPrint))
        print->setEnabled(false);
    event->accept();
}

void TTrackForm::PrintCircuit()
{
    PrintWindowJob(*this, *this, QStringLiteral("Vorn99 Circuit"));
}

void TTrackForm::PrintWindow(QPrinter& printer, QPainter& painter)
{
    printer.setPageOrientation(QPageLayout::Portrait);
    const QFont kept = painter.font();
    const int32_t pageWidth = painter.device()->width();
    const int32_t pageHeight = painter.device()->height();
    const QRect frame = frameGeometry();
    const auto [width, height] = FitToPage(frame.width(), frame.height(), pageWidth, pageHeight);
    QtGraphCanvas canvas(painter, width, height);
    canvas.SetFont("Times New Roman", 12);
    canvas.SetTextColour(0);
    const std::string name(track_.Name.begin(), track_.Name.end());
    canvas.Text((pageWidth - canvas.TextWidth(name)) / 2, 10, name);
    PrintTrack(track_, canvas, width, height);
    painter.setFont(kept);
}

void TTrackForm::RefreshFromGraph(GraphView& graph)
{
    double from = 0, to = 0;
    // Range before mark: SetRange makes the picture stale and the redraw drops marks, so a mark
    // placed first would be lost. When either lookup fails, its step is left out.
    if (CircuitMapRange(graph.State(), graph.Files(), from, to))
        SetRange(from, to);
    int32_t distance = 0;
    if (CursorTrackDistance(graph, distance))
        MarkPosition(distance, 0);
}

bool CursorTrackDistance(GraphView& graph, int32_t& distance)
{
    return TrackPositionOf(graph.State(), graph.Files(), distance);
}

namespace {

TTrackForm* ShownMap(GraphView& graph)
{
    QWidget* mainWindow = graph.Widget().window();
    QAction* show = MainActionOf(mainWindow, MainActionId::TrackShow);
    if (!show || !show->isChecked())
        return nullptr;
    return mainWindow->findChild<TTrackForm*>(QStringLiteral("TrackForm"));
}

// The main window's current track, held beside it until its own track commands hold it.
class CurrentTrack : public QObject
{
public:
    explicit CurrentTrack(QObject* parent) : QObject(parent)
    {
        // The class has no Q_OBJECT, so findChild cannot tell it by type and goes by this name
        // alone; no other direct child of the main window may carry it.
        setObjectName(QStringLiteral("CurrentTrack"));
    }
    TTrackDef track;
    bool loaded = false;
};

CurrentTrack& CurrentTrackOf(QWidget& mainWindow)
{
    auto* current = mainWindow.findChild<CurrentTrack*>(QStringLiteral("CurrentTrack"),
                                                        Qt::FindDirectChildrenOnly);
    // Made on first use and owned by the main window, so the reference holds as long as that
    // window does.
    return current ? *current : *new CurrentTrack(&mainWindow);
}

TTrackForm* MapOf(QWidget& mainWindow)
{
    return mainWindow.findChild<TTrackForm*>(QStringLiteral("TrackForm"),
                                             Qt::FindDirectChildrenOnly);
}

bool LoadTrack(GraphHost& frame, const std::string& file, std::string& error)
{
    CurrentTrack& current = CurrentTrackOf(frame.Window());
    // Read into a copy, so a failed read leaves the held track whole; it just stops counting as
    // loaded, and RefreshTrack then blanks an open map.
    TTrackDef track = current.track;
    if (!ReadTrackFile(file, track, error)) {
        current.loaded = false;
        return false;
    }
    current.track = track;
    current.loaded = true;
    return true;
}

void RefreshTrack(GraphHost& frame)
{
    if (TTrackForm* map = MapOf(frame.Window())) {
        const CurrentTrack& current = CurrentTrackOf(frame.Window());
        map->SetTrack(current.track);
        map->SetHasTrack(current.loaded);
        map->FitToTrack();
        map->update();
    }
}

void ShowTrack(GraphHost& frame, bool shown);

// The track made current: the map shows it, or Track > Show opens the map with it.
void MakeCurrent(GraphHost& frame, const TTrackDef& track)
{
    CurrentTrack& current = CurrentTrackOf(frame.Window());
    current.track = track;
    current.loaded = true;
    QAction* show = frame.Actions().Find(MainActionId::TrackShow);
    if (show)
        show->setEnabled(true);
    if (TTrackForm* map = MapOf(frame.Window())) {
        map->SetTrack(track);
        map->SetHasTrack(true);
        map->FitToTrack();
        map->update();
    } else if (show) {
        // setChecked does not emit triggered, so the map is opened by a direct call.
        show->setChecked(true);
        ShowTrack(frame, true);
    }
}

// True when a track of the creator's became the current track.
bool CreateTrack(GraphHost& frame)
{
    auto* graph = dynamic_cast<GraphView*>(ActiveGraph(frame.WorkArea()));
    if (!graph)
        return false;
    const auto [zoomStart, zoomEnd] = graph->ZoomRange();
    // The wizard and the dialog run event loops of their own, in which the main window may be
    // destroyed; the pointer then turns null, and the steps after them test it.
    QPointer<QWidget> mainWindow(&frame.Window());
    bool made = false;
    TTrackCreate creator(graph->Files(), graph->Session(), zoomStart, zoomEnd, mainWindow);
    creator.SetTracksDir(frame.Settings().tracksDir);
    creator.SetOnSaved([&frame, &made, mainWindow](const TTrackDef& track) {
        if (mainWindow) {
            MakeCurrent(frame, track);
            made = true;
        }
    });
    creator.InitFromData();
    if (!creator.RunWizard() || !mainWindow)
        return false;
    ui::ExecModal(creator);
    if (!mainWindow)
        return false;
    // A track that never computed leaves the current one as it was.
    if (creator.Model().result.valid) {
        // Taken even when it was not saved, so edits made after the last save count as well; if
        // the result is not valid, made still tells of an earlier save.
        MakeCurrent(frame, creator.Track());
        made = true;
    }
    return made;
}

void ShowTrack(GraphHost& frame, bool shown)
{
    QWidget& mainWindow = frame.Window();
    TTrackForm* map = MapOf(mainWindow);
    if (!shown) {
        if (map)
            map->close();
        return;
    }
    if (!map) {
        map = new TTrackForm(&mainWindow);
        const CurrentTrack& current = CurrentTrackOf(mainWindow);
        map->SetTrack(current.track);
        map->SetHasTrack(current.loaded);
        map->FitToTrack();
    }
    map->show();
    if (QAction* print = frame.Actions().Find(MainActionId::TrackPrint))
        print->setEnabled(true);
}

} // namespace

void RefreshCircuitMap(GraphView& graph)
{
    if (TTrackForm* map = ShownMap(graph))
        map->RefreshFromGraph(graph);
}

void MarkCircuitCursor(GraphView& graph)
{
    TTrackForm* map = ShownMap(graph);
    int32_t distance = 0;
    // Without a range change the picture stays valid, so a cursor move costs at most two small
    // discs and no redraw of the track.
    if (map && CursorTrackDistance(graph, distance))
        map->MarkPosition(distance, 0);
}

TrackCommandSet MakeTrackCommands()
{
    TrackCommandSet commands;
    commands.load = LoadTrack;
    commands.show = ShowTrack;
    commands.refresh = RefreshTrack;
    commands.print = [](GraphHost& frame) {
        if (TTrackForm* map = MapOf(frame.Window()))
            map->PrintCircuit();
    };
    commands.create = CreateTrack;
    return commands;
}

} // namespace qyr::graphs
