/*
 * Runs one graph window: a paper image with its y-label strip, a values panel beside it and a
 * status bar below, fed from one GraphState. Input arrives through eventFilter and menu actions;
 * handlers change state_ or in_, mostly through free graph functions, then mark the kept images
 * stale. FormPaint alone redraws those images, and only while state_.Ready is set and paperValid_
 * is clear. Cursor, zoom and tape lines are drawn onto the finished image in between. Several
 * calls can run a nested event loop or close windows, so a QPointer check follows them before
 * members are used again.
 */
#include "logprog/graphs/TMainGraph.h"

#include "logprog/graphs/ChanStats.h"
#include "logprog/graphs/ChangedFileBox.h"
#include "logprog/graphs/LapTimes.h"
#include "logprog/graphs/PaintOperation.h"
#include "logprog/graphs/TAlarmForm.h"
#include "logprog/graphs/THistogram.h"
#include "logprog/graphs/TXYPlot.h"
#include "logprog/graphs/TapeMeasure.h"

#include "logprog/graphs/GraphAxis.h"
#include "logprog/graphs/GraphCommands.h"
#include "logprog/graphs/GraphHost.h"
#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/GraphRender.h"
#include "logprog/graphs/LapMarkerBitmaps.h"
#include "logprog/graphs/LapMarkers.h"
#include "logprog/graphs/LapPlotDrawing.h"
#include "logprog/graphs/OverlayShift.h"
#include "logprog/graphs/PlotDisplaySettings.h"
#include "logprog/graphs/QtGraphCanvas.h"
#include "logprog/graphs/TLPSetup.h"
#include "logprog/graphs/TOverlayEd.h"
#include "logprog/graphs/TTrackForm.h"
#include "logprog/graphs/VGPopup.h"
#include "logprog/graphs/ValuesPanel.h"

#include "common/components/ColumnFit.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <functional>

namespace qyr::graphs {

// An image shown as it stands: the paper and the y-label strip. The paper asks the graph to
// draw it again, when it has to, before it is shown.
class GraphImageBox : public QWidget
{
public:
    // Holds a reference to the graph's own image rather than a copy, so the box shows whatever was
    // last drawn into it. The image therefore has to exist for as long as the box can be painted.
    GraphImageBox(const QImage& image, QWidget* parent) : QWidget(parent), image_(image)
    {
        // Qt does not erase the background of an opaque widget, which avoids flicker on cursor
        // moves but obliges paintEvent to cover the whole requested area itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    std::function<void()> BeforePaint;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Runs before the QPainter is opened because the callback may redraw the very image that
        // is copied below.
        if (BeforePaint)
            BeforePaint();
        // Only what was asked for: a cursor move shows two columns again, not the paper.
        const QRect area = event->rect();
        QPainter p(this);
        // The window colour goes down first: where the image is smaller than the box, drawImage
        // leaves pixels untouched, and an opaque widget would show leftovers there.
        p.fillRect(area, palette().window());
        p.drawImage(area.topLeft(), image_, area);
    }

private:
    const QImage& image_;
};

// The 3 px bar between the graph and the values panel; a drag moves it.
class GraphSplitter : public QWidget
{
public:
    // A drag runs from press to release with grab_ holding the x inside the bar where it was
    // taken; -1 means no drag. Moves only lay the panels out again, and the release alone makes
    // GSplitterMoved keep the new width.
    GraphSplitter(TMainGraph& graph, QWidget* parent) : QWidget(parent), graph_(graph)
    {
        setCursor(Qt::SplitHCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            grab_ = event->position().toPoint().x();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (grab_ < 0)
            return;
        // The mouse place in the graph's coordinates less the grab point gives the bar's left
        // edge, which is also the graph panel's width because that panel starts at x 0. With the
        // bar at 500, grabbed at 1 and the mouse now at 11 inside it, x is 511 - 1 = 510.
        const int x = mapToParent(event->position().toPoint()).x() - grab_;
        graph_.MoveSplitterTo(x);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (grab_ < 0 || event->button() != Qt::LeftButton)
            return;
        // The drag is ended before the graph lays itself out, so a move event that comes later is
        // ignored by the grab_ test.
        grab_ = -1;
        graph_.GSplitterMoved();
    }

private:
    TMainGraph& graph_;
    int grab_ = -1;
};

// Status panel 4: the five marker kinds side by side, each in its "off" look when hidden.
class MarkerPanel : public QLabel
{
public:
    MarkerPanel(const GraphState& state, QWidget* parent) : QLabel(parent), state_(state) {}

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QLabel::paintEvent(event);
        QPainter p(this);
        const int left = contentsRect().left();
        for (const MarkerIcon& icon : StatusMarkerIcons(state_)) {
            // One number carries both the kind and the look: the remainder by 5 is the kind and 5
            // or more asks for the second look. An Image of 7 gives kind 2 in the second look, an
            // Image of 2 the same kind in the first.
            const QImage& bitmap = LapMarkerBitmap(icon.Image % 5, icon.Image >= 5);
            if (!bitmap.isNull())
                p.drawImage(left + icon.X, contentsRect().top() + 1, bitmap);
        }
    }

private:
    const GraphState& state_;
};

// A status pane with text: as wide as its place in the bar's table where the window has room,
// narrower in a narrow (tiled) window, where a click still falls in its own part of the table;
// its text shows whole, smaller where it must.
class StatusPane : public QLabel
{
public:
    StatusPane(int width, QWidget* parent) : QLabel(parent), width_(width)
    {
        // The table width is the ceiling as well as the wish, so spare room in a wide bar goes to
        // the last panel and not to this pane.
        setMaximumWidth(width);
    }
    QSize sizeHint() const override { return {width_, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override
    {
        // An empty pane gives its room to the others first.
        const int least = text().isEmpty() ? 8 : StatusPaneLeast;
        // The least width is capped by the pane's own table width, so the minimum cannot exceed
        // the maximum set in the constructor. A pane 30 wide with text asks for 30 and not 40; an
        // empty one asks for 8.
        return {std::min(width_, least), QLabel::minimumSizeHint().height()};
    }
    QFont TextFont() const
    {
        QFont shown = font();
        // A font set in points reports a pixel size of -1. QFontInfo gives the pixels really used,
        // so the fit below starts from a real size.
        shown.setPixelSize(QFontInfo(shown).pixelSize());
        shown.setPixelSize(
            components::FitFontPixels(shown, {text()}, TextRect().width() - 1, SmallestPaneFont));
        return shown;
    }
    QRect TextRect() const { return contentsRect().adjusted(2, 0, -2, 0); }

protected:
    // Replaces QLabel's painting altogether, because the label would draw its text in the full
    // font and cut it. The frame has to be drawn by hand for that reason.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        drawFrame(&p);
        const QFont shown = TextFont();
        p.setFont(shown);
        p.setPen(palette().color(QPalette::WindowText));
        // Too narrow even at the smallest readable size: the end gives way, marked as cut.
        const QString whole =
            QFontMetrics(shown).elidedText(text(), Qt::ElideRight, TextRect().width());
        p.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, whole);
    }

private:
    static constexpr int StatusPaneLeast = 40;
    static constexpr int SmallestPaneFont = 9;
    int width_;
};

// The values panel's grids hold no items: every cell is painted from what the graph decides.
class ValuesCellDelegate : public QStyledItemDelegate
{
public:
    ValuesCellDelegate(TMainGraph& graph, bool header, QObject* parent)
        : QStyledItemDelegate(parent), graph_(graph), header_(header)
    {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The view uses one painter for all its cells and the graph's drawing functions set font
        // and pen on it, so its state is put back after each cell.
        painter->save();
        if (header_)
            graph_.HeaderValsDrawCell(*painter, option.rect, index.row());
        else
            graph_.ValuesGridDrawCell(*painter, option.rect, index.row(), index.column());
        painter->restore();
    }

private:
    TMainGraph& graph_;
    bool header_;
};

// FormKeyDown hands Qt's key number to GraphKeyOf untranslated, so the qtkey constants have to
// equal Qt's own. A difference stops the build here instead of making keys go dead.
static_assert(qtkey::Escape == Qt::Key_Escape && qtkey::Left == Qt::Key_Left &&
              qtkey::Right == Qt::Key_Right && qtkey::Up == Qt::Key_Up &&
              qtkey::Down == Qt::Key_Down && qtkey::Space == Qt::Key_Space &&
              qtkey::Plus == Qt::Key_Plus && qtkey::Minus == Qt::Key_Minus);

namespace {

using Id = MainActionId;

// Ends a key step's window operation (TMainGraph::stepOperation_).
QEvent::Type StepEndEvent()
{
    // registerEventType gives a new number at each call, so it is called once and kept. All graphs
    // share the number, and customEvent can compare against the one that FormKeyDown posted.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

constexpr uint32_t LabelColour = 8454143; // the hint labels on the paper

// The main window's actions the popup shows, so it acts on the active graph as the menus do.
constexpr MainActionId PopupMainActions[] = {
    Id::GraphSetup, Id::Overlays,  Id::SetupEdit, Id::InsertMarker, Id::ZoomIn,   Id::ZoomOut,
    Id::Expand,     Id::Contract1, Id::Contract2, Id::Contract3,    Id::ZoomReset};

// The position in this list is the tag ColourPopupClick receives: Aqua is 0, Black 1 and Silver
// 15, while "Auto" is added separately as -1. Reordering the names would change which colour an
// entry stands for.
const char* const ColourNames[] = {"Aqua",   "Black",  "Blue",  "Gray",    "Green",  "Lime",
                                   "Maroon", "Navy",   "Olive", "Fuchsia", "Purple", "Red",
                                   "Teal",   "Yellow", "White", "Silver"};

// Makes a grid that is only a surface for the cell delegates: no headers, no selection, no editing
// and no rows yet. Callers set the row count, and the delegate asks the graph for each cell's
// contents while painting.
QTableWidget* DrawGrid(int columns, QWidget* parent)
{
    auto* grid = new QTableWidget(0, columns, parent);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    grid->setPalette(palette);
    return grid;
}

} // namespace

// The order matters: FormCreate ends in LayoutPanels, which places the widgets made by
// BuildComponents. The popups have to exist before the graph is set up for a file, since
// UpdateZoomActions and BuildShiftMenus use their actions and submenus without a test.
TMainGraph::TMainGraph(QMainWindow* mainWindow, logmodel::DataFileLookup& files, QWidget* parent)
    : QWidget(parent), mainWindow_(mainWindow), files_(files)
{
    setObjectName(QStringLiteral("MainGraph"));
    setMinimumSize(GraphWindowMinWidth, GraphWindowMinHeight);
    BuildComponents();
    BuildPopups();
    FormCreate();
    ui::AddDumpLines(this, [this] { return DumpLines(); });
}

TMainGraph::~TMainGraph() = default;

void TMainGraph::BuildComponents()
{
    gWindow_ = new QFrame(this);
    gWindow_->setObjectName(QStringLiteral("GWindow"));
    gWindow_->setFrameStyle(QFrame::Box | QFrame::Plain);
    gWindow_->setLineWidth(PanelBorder);
    gWindow_->setMinimumSize(GWindowMinWidth, GWindowMinHeight);
    gWindow_->setAutoFillBackground(true);
    gWindow_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(gWindow_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        GraphPopupPopup();
        graphPopup_->popup(gWindow_->mapToGlobal(at));
    });

    yLabel_ = new GraphImageBox(strip_, gWindow_);
    yLabel_->setObjectName(QStringLiteral("yLabel"));
    // Both image boxes call FormPaint. Whichever Qt paints first redraws paper and strip together,
    // and the second then finds paperValid_ set and only copies its image.
    yLabel_->BeforePaint = [this] { FormPaint(); };

    scrollGraph_ = new QScrollArea(gWindow_);
    scrollGraph_->setObjectName(QStringLiteral("ScrollGraph"));
    scrollGraph_->setFrameShape(QFrame::NoFrame);
    scrollGraph_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollGraph_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The paper becomes wider than the scroll box after a zoom. With a resizable widget the scroll
    // area would stretch or shrink it to the view; here its size is set by LayoutPanels and
    // FormPaint alone. The bars are hidden but still hold the scroll position.
    scrollGraph_->setWidgetResizable(false);
    gPaper_ = new GraphImageBox(paper_, nullptr);
    gPaper_->setObjectName(QStringLiteral("GPaper"));
    gPaper_->BeforePaint = [this] { FormPaint(); };
    scrollGraph_->setWidget(gPaper_);

    // The hint labels are children of the paper, so they scroll with it and their places are given
    // in paper columns, not in columns of the visible part.
    auto hintLabel = [this](const char* name) {
        auto* label = new QLabel(gPaper_);
        label->setObjectName(QLatin1String(name));
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, ToQColor(LabelColour));
        label->setPalette(palette);
        label->hide();
        return label;
    };
    lmTime_ = hintLabel("LMTime");
    lmDate_ = hintLabel("LMDate");
    fNameLabel_ = hintLabel("FNameLabel");

    // The jump buttons start hidden; FormPaint shows each one when the drawn extent says there is
    // something to jump to on that side, and FormKeyDown passes their visibility on to the key
    // handling.
    auto jump = [this](const char* name, Qt::ArrowType arrow, const char* hint) {
        auto* button = new QToolButton(gPaper_);
        button->setObjectName(QLatin1String(name));
        button->setArrowType(arrow);
        button->setAutoRaise(true);
        button->setFixedSize(13, 13);
        button->setToolTip(QLatin1String(hint));
        button->hide();
        return button;
    };
    jumpLeft_ =
        jump("JumpLeft", Qt::LeftArrow, "Click here to shift the scrollable region to the left | ");
    jumpRight_ = jump("JumpRight", Qt::RightArrow,
                      "Click here to shift the scrollable region to the right | ");

    gSplitter_ = new GraphSplitter(*this, this);
    gSplitter_->setObjectName(QStringLiteral("GSplitter"));

    vWindow_ = new QFrame(this);
    vWindow_->setObjectName(QStringLiteral("VWindow"));
    vWindow_->setFrameStyle(QFrame::Box | QFrame::Plain);
    vWindow_->setLineWidth(PanelBorder);
    vWindow_->setMinimumHeight(GWindowMinHeight);
    headerVals_ = DrawGrid(1, vWindow_);
    headerVals_->setObjectName(QStringLiteral("HeaderVals"));
    headerVals_->setEnabled(false);
    headerVals_->setRowCount(2);
    headerVals_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont headerFont = headerVals_->font();
    headerFont.setPixelSize(19);
    headerVals_->setFont(headerFont);
    valuesGrid_ = DrawGrid(2, vWindow_);
    valuesGrid_->setObjectName(QStringLiteral("ValuesGrid"));
    valuesGrid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    valuesGrid_->setShowGrid(false);
    valuesGrid_->setMouseTracking(true);
    // A table's mouse events go to its viewport. Without tracking there, moves would arrive only
    // while a button is held, and the hover label of ValuesGridMouseMove would not follow the
    // mouse.
    valuesGrid_->viewport()->setMouseTracking(true);
    valuesGrid_->viewport()->installEventFilter(this);
    valuesGrid_->setItemDelegate(new ValuesCellDelegate(*this, false, valuesGrid_));
    headerVals_->setShowGrid(false);
    headerVals_->setItemDelegate(new ValuesCellDelegate(*this, true, headerVals_));

    sBar_ = new QStatusBar(this);
    sBar_->setObjectName(QStringLiteral("SBar"));
    sBar_->setSizeGripEnabled(false);
    const auto initial = InitialStatusPanelTexts();
    for (int i = 0; i < StatusPanels; ++i) {
        // Panel 4 paints the marker icons and keeps a fixed width, the last panel is a plain label
        // that takes all spare width through its stretch of 1, and the others may shrink below
        // their table width in a narrow window.
        const int width = StatusPanelWidths[size_t(i)];
        QLabel* panel = i == 4                 ? new MarkerPanel(state_, sBar_)
                        : i < StatusPanels - 1 ? new StatusPane(width, sBar_)
                                               : new QLabel(sBar_);
        panel->setObjectName(QStringLiteral("SBarPanel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setText(ui::ToQString(initial[size_t(i)]));
        if (i == 4)
            panel->setFixedWidth(width);
        else if (i == StatusPanels - 1)
            panel->setMinimumWidth(width);
        panel->installEventFilter(this);
        sBar_->addWidget(panel, i == StatusPanels - 1 ? 1 : 0);
        panels_[size_t(i)] = panel;
    }
    // The window previews the keys of its parts, as the scroll box would take the arrows.
    gPaper_->setFocusPolicy(Qt::ClickFocus);
    gPaper_->setMouseTracking(true);
    for (QWidget* part : {static_cast<QWidget*>(gPaper_), static_cast<QWidget*>(scrollGraph_),
                          static_cast<QWidget*>(valuesGrid_), static_cast<QWidget*>(headerVals_),
                          static_cast<QWidget*>(yLabel_)})
        part->installEventFilter(this);
    connect(jumpLeft_, &QToolButton::clicked, this, [this] { JumpLeftClick(); });
    connect(jumpRight_, &QToolButton::clicked, this, [this] { JumpRightClick(); });
}

// Builds the graph's popup, which mixes the main window's actions with items of its own, and the
// values panel's popup. Menu entries for overlay files are not made here: BuildShiftMenus adds
// them each time the rows are rebuilt.
void TMainGraph::BuildPopups()
{
    graphPopup_ = new QMenu(this);
    graphPopup_->setObjectName(QStringLiteral("GraphPopup"));
    // The main window's own actions, so the popup acts on the active graph as the menus do.
    for (MainActionId id : PopupMainActions) {
        // An action the main window does not have is left out of the popup.
        if (QAction* action = MainAction(id))
            graphPopup_->addAction(action);
    }
    graphPopup_->addSeparator();
    auto item = [](QMenu* menu, const char* name, const char* caption, int tag = 0) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QLatin1String(name));
        action->setProperty("Tag", tag);
        return action;
    };
    connect(item(graphPopup_, "GraphPopupPrint", "&Print"), &QAction::triggered, this,
            [this] { Print1Click(); });
    for (int i = 1; i <= PlotCount; ++i) {
        QAction* expand = item(graphPopup_, ("AutoExpand" + std::to_string(i)).c_str(),
                               ("Auto Expand " + std::to_string(i)).c_str(), i);
        // Lines are numbered from 1 for the user and for the handlers, while the array starts at
        // 0: "Auto Expand 1" sits in slot 0. UpdateZoomActions relies on this when it enables the
        // items.
        autoExpand_[size_t(i - 1)] = expand;
        connect(expand, &QAction::triggered, this, [this, i] { AutoExpand1Click(*this, i); });
        const QString hint = QStringLiteral("Expand y axis to fit line %1").arg(i);
        expand->setToolTip(hint);
        expand->setStatusTip(hint);
    }
    autoExpandAll_ = item(graphPopup_, "AutoExpandAll", "Auto Expand All");
    connect(autoExpandAll_, &QAction::triggered, this, [this] { AutoExpandAllClick(*this); });
    shiftMenu_ = graphPopup_->addMenu(QStringLiteral("&Shift Overlays"));
    shiftMenu_->setObjectName(QStringLiteral("ShiftOverlays"));
    QMenu* reset = resetMenu_ = graphPopup_->addMenu(QStringLiteral("&Reset Overlays"));
    reset->setObjectName(QStringLiteral("ResetOverlays"));
    // Kept as a member because file items are inserted in front of it later, which leaves "&All"
    // below the files.
    resetSeparator_ = reset->addSeparator();
    resetSeparator_->setObjectName(QStringLiteral("OResetN"));
    connect(item(reset, "ResetAll", "&All"), &QAction::triggered, this,
            [this] { ResetAllClick(); });
    connect(graphPopup_, &QMenu::aboutToShow, this, [this] { GraphPopupPopup(); });

    vgPopup_ = new QMenu(this);
    vgPopup_->setObjectName(QStringLiteral("VGPopup"));
    QAction* name = item(vgPopup_, "VGPName", "Name");
    QMenu* colour = vgPopup_->addMenu(QStringLiteral("Colour"));
    colour->setObjectName(QStringLiteral("ColourPopup"));
    auto colourItem = [&](const char* itemName, const char* caption, int tag) {
        QAction* c = item(colour, itemName, caption, tag);
        c->setCheckable(true);
        // The helper captures by reference but is called only within this function. The click
        // handler outlives it and therefore copies the tag.
        connect(c, &QAction::triggered, this, [this, tag] { ColourPopupClick(*this, tag); });
    };
    colourItem("ColourAuto", "Auto", -1);
    for (int i = 0; i < int(std::size(ColourNames)); ++i)
        colourItem((std::string("Colour") + ColourNames[i]).c_str(), ColourNames[i], i);
    connect(item(vgPopup_, "VGPScale", "Set y axis limits"), &QAction::triggered, this,
            [this] { VGPScaleClick(*this); });
    connect(item(vgPopup_, "SetBoundaryLines1", "Set Boundary Lines"), &QAction::triggered, this,
            [this] { SetBoundaryLines1Click(*this); });
    connect(vgPopup_, &QMenu::aboutToShow, this,
            [this, name, colour] { VGPopupPopup(*this, *name, *colour); });
}

QAction* TMainGraph::MainAction(MainActionId id) const
{
    return MainActionOf(mainWindow_.data(), id);
}

const QCursor& TMainGraph::Cursor(GraphCursor which) const
{
    return cursors_.at(which);
}

void TMainGraph::FormCreate()
{
    // While Ready is false the paper is not drawn and mouse, key and zoom handlers return at once.
    // It stays so until SetReady, or the end of the graph setup dialog, when there is a file to
    // show.
    state_.Ready = false;
    for (auto& window : owned_)
        window.clear();
    auto ticked = [this](MainActionId id) {
        QAction* item = MainAction(id);
        return item && item->isChecked();
    };
    // A new graph starts in the modes the main window's menu currently shows; an action that does
    // not exist counts as not ticked.
    state_.AbsTD = ticked(Id::ShowAbsoluteTD);
    state_.StretchDist = ticked(Id::StretchDistance);
    for (GraphCursor c :
         {GraphCursor::HandFlat, GraphCursor::HandGrab, GraphCursor::XZoom, GraphCursor::YZoom})
        cursors_[c] = LoadGraphCursor(c);
    ReadGraphSettings(state_);
    LayoutPanels();
}

// Takes over a colour scheme. The paper reads its colours from state_ at the next drawing, but the
// panel and the values grid keep copies in their palettes, so those have to be set again here.
void TMainGraph::SetLineColours(const GraphColours& colours)
{
    state_.PlotColour = colours.paper;
    state_.GridColour = colours.grid;
    state_.WindowColour = colours.axis;
    state_.TextColour = colours.axisLabel;
    state_.ColourCycle = ColourCycleOf(colours.lines);
    // An open lap plot setup shows the lap colours, which may have changed.
    if (QWidget* setup = OwnedWindowOf(OwnedWindow::LapPlotSetup)) {
        for (auto* view : setup->findChildren<QAbstractItemView*>())
            view->viewport()->update();
    }
    QPalette palette = gWindow_->palette();
    palette.setColor(QPalette::Window, ToQColor(state_.WindowColour));
    gWindow_->setPalette(palette);
    QPalette values = valuesGrid_->palette();
    values.setColor(QPalette::Base, ToQColor(state_.WindowColour));
    valuesGrid_->setPalette(values);
    InvalidatePaper();
}

void TMainGraph::SetSession(logmodel::SessionHandle session, std::vector<int32_t> runTimes)
{
    state_.Session = session;
    state_.RunTimes = std::move(runTimes);
}

// Ends the setting up of a window. Ready is set first because EnableActions, reached through
// FormActivate, turns all zoom actions off for a graph that is not ready.
void TMainGraph::SetReady()
{
    state_.Ready = true;
    InvalidatePaper();
    // The setup or a template may have changed the modes the actions show.
    if (InFront())
        FormActivate();
    UpdateZoomActions();
    UpdateStatusPanels();
    ShowStretchState();
    update();
    // A new file is open: the lap plot setups of the other graphs list it.
    RefillLapPlotSetups(*this);
}

namespace {

// One callback serves every graph. It is a function-local static, so it exists at first use
// whatever the order of initialisation, and it is empty until SetNotesWindow is called, in which
// case ShowNotes does nothing.
TMainGraph::NotesWindow& Notes()
{
    static TMainGraph::NotesWindow window;
    return window;
}

} // namespace

void TMainGraph::SetNotesWindow(NotesWindow window)
{
    Notes() = std::move(window);
}

void TMainGraph::ShowNotes()
{
    if (Notes())
        Notes()(*this, state_.Session);
}

void TMainGraph::SetModified(bool modified)
{
    state_.Modified = modified;
    // Cleared once the session is written: the file then holds what the notes put in it too,
    // so the file table's flag (set by File > Notes) would ask again at the close for nothing.
    if (!modified)
        logmodel::SetDataFileModified(state_.Session, false);
    // The main window's actions are shared by all graphs, so only the graph in front may write its
    // state to them; another graph does so when it is activated.
    if (InFront())
        EnableActions(true);
}

// Gives the free graph functions their way back into the window, so they can work on GraphState
// without knowing about widgets. The callbacks capture this and are meant for use during a call
// made by this graph.
GraphHooks TMainGraph::Hooks()
{
    GraphHooks hooks;
    hooks.SetCaption = [this](const std::string& caption) {
        setWindowTitle(ui::ToQString(caption));
    };
    hooks.SetHeaderRows = [this](bool, bool laps) { SetHeaderRows(laps); };
    hooks.RowsRebuilt = [this] {
        logmodel::TDA* tda = nullptr;
        const bool laps = files_.GetDataAccess(state_.Session, tda) && tda && !tda->Laps.empty();
        // The header's row count is set first because VWindowResize divides the panel by
        // headerRows_. The tape measure comes last, once the rows it follows are in place.
        SetHeaderRows(laps);
        VWindowResize();
        BuildShiftMenus();
        TapeRowsRebuilt();
    };
    return hooks;
}

void TMainGraph::InitForFile()
{
    if (!graphs::InitForFile(state_, files_, Hooks()))
        return;
    EnableActions(true);
    InvalidatePaper();
}

// Counts the header's rows for the current modes. It also falls back to time mode when the file
// has no distance channel, so a caller that only wants the rows may change DistPlot. VWindowResize
// has to follow, since the row heights are not set here.
void TMainGraph::SetHeaderRows(bool hasLaps)
{
    headerRows_ = HeaderRowCount(state_, hasLaps);
    if (state_.DistanceChannel() < 0)
        state_.DistPlot = false;
    headerVals_->setRowCount(headerRows_);
}

// Makes the values panel match the plots again. The grid gets its row count before the spans and
// the heights are set, because both walk over the rows that exist.
void TMainGraph::RebuildRows()
{
    valuesRows_ = graphs::RebuildRows(state_, files_, Hooks());
    valuesGrid_->setRowCount(valuesRows_);
    UpdateValueSpans();
    VWindowResize();
    InvalidatePaper();
}

// Lets the user edit the plots in a modal dialog and returns whether it was confirmed. The plots
// are replaced only after Ok, but the graph becomes ready and is drawn after a cancel as well.
bool TMainGraph::EditGraphSetup()
{
    QPointer<TMainGraph> self(this);
    TGraphSetup setup(files_, state_.Session, state_.Plots, state_.NumLines, this);
    const int result = ui::ExecModal(setup);
    // The dialog runs its own event loop, in which this window can be closed and destroyed;
    // nothing of it may be touched in that case.
    if (!self)
        return false;
    const bool ok = result == ui::mrOk;
    if (ok) {
        valuesRows_ = ApplyGraphSetup(state_, files_, setup.NumLines(), setup.Plots(), Hooks());
        valuesGrid_->setRowCount(valuesRows_);
        UpdateValueSpans();
        VWindowResize();
        RefreshPlayback();
    }
    state_.Ready = true;
    InvalidatePaper();
    UpdateZoomActions();
    UpdateStatusPanels();
    ShowStretchState();
    return ok;
}

void TMainGraph::FormActivate()
{
    EnableActions(true);
    CheckModeActions();
    CopyShiftMenus();
}

// Writes what this graph allows to the main window's shared actions; actions that do not exist are
// skipped. FormClose calls it with false to take the graph's commands away.
void TMainGraph::EnableActions(bool enabled)
{
    MainWindowItems items;
    // The enabled states of these two actions are read from the main window and passed in, so the
    // decision can take them into account without touching Qt.
    if (QAction* maths = MainAction(Id::MathsEdit))
        items.MathsEditEnabled = maths->isEnabled();
    if (QAction* alarms = MainAction(Id::AlarmEdit))
        items.AlarmEditEnabled = alarms->isEnabled();
    const GraphActions a = graphs::EnableActions(state_, files_, enabled, items);
    const std::pair<MainActionId, bool> states[] = {
        {Id::GraphSetup, a.GraphSetup},
        {Id::Statistics, a.Statistics},
        {Id::LapTimes, a.LapTimes},
        {Id::Overlays, a.Overlays},
        {Id::TimePlot, a.Time},
        {Id::DistancePlot, a.Distance},
        {Id::RealValues, a.Real},
        {Id::ADValues, a.AD},
        {Id::StandardPlot, a.StandardPlot},
        {Id::PlotRealShowRaw, a.PlotRealShowRaw},
        {Id::LapPlot, a.LapPlot},
        {Id::TapeMeasure, a.TapeMeasure},
        {Id::Histogram, a.Histogram},
        {Id::XYPlot, a.XYPlot},
        {Id::Notes, a.Notes},
        {Id::TemplateSave, a.TemplateButtons},
        {Id::TemplateRun, a.TemplateButtons},
        {Id::SetupEdit, a.SetupEdit},
        {Id::SetupExtract, a.SetupExtract},
        {Id::FileExport, a.ExportText},
        {Id::FileAbstract, a.Abstract},
        {Id::TrackCreate, a.TrackCreate},
        {Id::FileSave, a.FileSave},
        {Id::FileSaveAs, a.FileSaveAs},
        {Id::AutoExportRun, a.AutoExportRun},
        {Id::Print, a.Print},
        {Id::ShowAbsoluteTD, a.ShowAbsoluteTD},
        {Id::StretchDistance, a.StretchDistance},
        {Id::InsertMarker, a.InsertMarker},
        {Id::UpdateLogFile, a.UpdateLogFile},
        {Id::MathsRecalculate, a.MathsRecalculate},
        {Id::AlarmShowForCurrent, a.AlarmShowForCurrent},
    };
    for (const auto& [id, on] : states) {
        if (QAction* action = MainAction(id))
            action->setEnabled(on);
    }
    // Runs after the table above because UpdateZoomActions sets GraphSetup and LapPlot too, and
    // its answer has to win while a zoom is under way. A graph that is not ready has every zoom
    // action switched off below instead.
    if (enabled && state_.Ready) {
        UpdateZoomActions();
        return;
    }
    for (MainActionId id : {Id::ZoomIn, Id::ZoomOut, Id::Expand, Id::ZoomReset, Id::Contract1,
                            Id::Contract2, Id::Contract3}) {
        if (QAction* action = MainAction(id))
            action->setEnabled(false);
    }
}

void TMainGraph::CheckModeActions()
{
    const ModeChecks m = graphs::CheckModeActions(state_);
    // In the order the modes are read: of the exclusive value modes the last one ticked wins.
    const std::pair<MainActionId, bool> checks[] = {
        {Id::TimePlot, m.Time},
        {Id::DistancePlot, m.Distance},
        {Id::RealValues, m.Real},
        {Id::ADValues, m.AD},
        {Id::PlotRealShowRaw, m.PlotRealShowRaw},
        {Id::StandardPlot, m.StandardPlot},
        {Id::LapPlot, m.LapPlot},
        {Id::ShowAbsoluteTD, m.ShowAbsoluteTD},
        {Id::StretchDistance, m.StretchDistance},
    };
    for (const auto& [id, on] : checks) {
        // setChecked does not count as a click: it emits toggled but not triggered, so putting the
        // ticks right does not run an action's triggered handlers.
        if (QAction* action = MainAction(id))
            action->setChecked(on);
    }
}

void TMainGraph::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutPanels();
}

void TMainGraph::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    PaintOperation::Install(*this);
    // A window is shown again after being minimised or hidden. Its first placing and the
    // connection below belong to the first time only; a second connection would run FormActivate
    // twice for each activation.
    if (shown_)
        return;
    shown_ = true;
    FormShow();
    // Activating the graph puts its modes on the main window's actions.
    if (QMdiSubWindow* sub = SubWindow(); sub && sub->mdiArea()) {
        connect(sub->mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
            // The signal carries null when no sub-window is active. The graph's own sub-window is
            // looked up at each signal rather than kept, so a graph moved to another frame still
            // recognises itself.
            if (window && window == SubWindow())
                FormActivate();
        });
    }
    // A new window is put in front as it is shown, before it hears of activations: the actions
    // would otherwise keep the ticks of the window in front before it.
    if (InFront())
        FormActivate();
}

// Places every part for the current window size: status bar at the bottom, then graph panel,
// splitter and values panel from left to right. Sizes that would fall below 0 in a very small
// window are held at 0. It ends by invalidating the paper, whose size depends on all this.
void TMainGraph::LayoutPanels()
{
    const int barHeight = sBar_->sizeHint().height();
    sBar_->setGeometry(0, height() - barHeight, width(), barHeight);
    const int clientHeight = std::max(0, height() - barHeight);
    const PanelSizes s = graphs::LayoutPanels(width(), clientHeight, state_.ValuesWidth,
                                              splitterMoved_, gWindow_->width());
    // The flag holds for one layout only. MoveSplitterTo and GSplitterMoved set it so that the
    // graph panel's present width counts; a later resize of the window works without it.
    splitterMoved_ = false;
    gWindow_->setGeometry(0, 0, s.GWindowWidth, clientHeight);
    gSplitter_->setGeometry(s.GWindowWidth, 0, SplitterWidth, clientHeight);
    const int valuesLeft = s.GWindowWidth + SplitterWidth;
    vWindow_->setGeometry(valuesLeft, 0, std::max(0, width() - valuesLeft), clientHeight);
    // Inside the graph panel's border: the strip at (1, 2), the scroll box at x 32.
    yLabel_->setGeometry(PanelBorder + LabelStripLeft, PanelBorder + 2, LabelStripWidth,
                         s.PaperHeight);
    scrollGraph_->setGeometry(PanelBorder + PaperLeft, PanelBorder + 2, s.ScrollWidth,
                              s.ScrollHeight);
    paperHeight_ = s.PaperHeight;
    // The paper is as wide as the scroll box until a zoom makes it wider (FormPaint).
    gPaper_->resize(s.ScrollWidth, s.PaperHeight);
    VWindowResize();
    InvalidatePaper();
}

void TMainGraph::MoveSplitterTo(int gWindowWidth)
{
    // Neither side narrower than the splitter's minimum, nor the graph than its own.
    const int most = width() - SplitterWidth - SplitterMinimum;
    // The upper limit is applied first and the minimums after it, so in a window too narrow for
    // both sides the graph panel keeps its least width and the values panel gives way.
    const int x = std::max({GWindowMinWidth, SplitterMinimum, std::min(gWindowWidth, most)});
    // LayoutPanels reads the width back from gWindow_, so the panel has to be resized before that
    // call, with splitterMoved_ set to say that this width counts.
    gWindow_->resize(x, gWindow_->height());
    splitterMoved_ = true;
    vWindow_->setGeometry(x + SplitterWidth, 0, std::max(0, width() - x - SplitterWidth),
                          vWindow_->height());
    LayoutPanels();
}

void TMainGraph::GSplitterMoved()
{
    state_.ValuesWidth = vWindow_->width();
    splitterMoved_ = true;
    LayoutPanels();
    update();
    int32_t width = state_.ValuesWidth;
    logmodel::RegInteger(logmodel::ProgramName, WindowsSection, "VWinSize", width, true);
}

// Lays out the two grids of the values panel. The layout is worked out twice: the first pass gives
// the header's height, and the second uses the viewport width that the values grid has only after
// it was placed, with its scroll bar taken off.
void TMainGraph::VWindowResize()
{
    const QRect inside = vWindow_->contentsRect();
    const ValuesLayout v =
        graphs::VWindowResize(inside.width(), headerRows_, valuesGrid_->viewport()->width());
    headerVals_->setGeometry(inside.left(), inside.top(), inside.width(), v.HeaderHeight);
    headerVals_->setColumnWidth(0, v.HeaderColumnWidth);
    // The style's own least section height would otherwise keep small rows taller than the layout
    // asked for.
    headerVals_->verticalHeader()->setMinimumSectionSize(1);
    for (int r = 0; r < headerVals_->rowCount(); ++r)
        headerVals_->setRowHeight(r, v.HeaderRowHeight);
    valuesGrid_->setGeometry(inside.left(), inside.top() + v.HeaderHeight, inside.width(),
                             std::max(0, inside.height() - v.HeaderHeight));
    // The grid's client width is known once it has its place.
    const ValuesLayout grid =
        graphs::VWindowResize(inside.width(), headerRows_, valuesGrid_->viewport()->width());
    valuesGrid_->verticalHeader()->setDefaultSectionSize(grid.ValuesRowHeight);
    valuesGrid_->verticalHeader()->setMinimumSectionSize(1);
    for (int r = 0; r < valuesGrid_->rowCount(); ++r)
        valuesGrid_->setRowHeight(r, grid.ValuesRowHeight);
    // Narrower than the style's least column when the panel is: never under the scroll bar.
    valuesGrid_->horizontalHeader()->setMinimumSectionSize(1);
    valuesGrid_->setColumnWidth(0, grid.ValuesColumn0);
    valuesGrid_->setColumnWidth(1, grid.ValuesColumn1);
    QPalette palette = valuesGrid_->palette();
    palette.setColor(QPalette::Base, ToQColor(state_.WindowColour));
    valuesGrid_->setPalette(palette);
}

// Null when the graph is not the widget of an MDI sub-window; callers test for it and then leave
// out whatever concerns the work area.
QMdiSubWindow* TMainGraph::SubWindow() const
{
    return qobject_cast<QMdiSubWindow*>(parentWidget());
}

bool TMainGraph::InFront() const
{
    QMdiSubWindow* sub = SubWindow();
    return sub && sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub;
}

// Gives a new window its first place in the work area. Only a window placed in the normal state
// goes on to follow the area's size: placed_ and the event filter are set at the end, which the
// maximised path does not reach.
void TMainGraph::FormShow()
{
    QMdiSubWindow* sub = SubWindow();
    QMdiArea* area = sub ? sub->mdiArea() : nullptr;
    if (!area)
        return;
    const Place p = FormShowPlace(area->viewport()->width(), area->viewport()->height());
    // Opened beside a maximised graph, the area shows it maximised: the place is where it goes
    // when restored. Set on the maximised window, it would leave it short of the area's edges
    // with the windows behind showing along them.
    if (sub->isMaximized()) {
        sub->showNormal();
        sub->setGeometry(p.Left, p.Top, p.Width, p.Height);
        sub->showMaximized();
        return;
    }
    sub->setGeometry(p.Left, p.Top, p.Width, p.Height);
    placed_ = p;
    workArea_ = area->viewport();
    workArea_->installEventFilter(this);
}

// Keeps a window fitted to the work area until the user takes it over. If a new place is due it is
// set and remembered. Otherwise a window that is minimised, maximised or no longer where it was
// put ends the following for good. A window still in its place with nothing to change simply waits
// for the next resize.
void TMainGraph::WorkAreaResized()
{
    QMdiSubWindow* sub = SubWindow();
    if (!placed_ || !sub || !workArea_)
        return;
    const QRect g = sub->geometry();
    const Place now{g.left(), g.top(), g.width(), g.height()};
    const bool normal = !sub->isMinimized() && !sub->isMaximized();
    if (const auto next =
            normal ? FollowWorkArea(*placed_, now, workArea_->width(), workArea_->height())
                   : std::nullopt) {
        sub->setGeometry(next->Left, next->Top, next->Width, next->Height);
        placed_ = next;
    } else if (!normal || now != *placed_) {
        placed_.reset();
        workArea_->removeEventFilter(this);
    }
}

// Brings the graph to the front before its popup is used, because the popup holds the main
// window's actions, which act on the active graph and show that graph's state.
void TMainGraph::GraphPopupPopup()
{
    QMdiSubWindow* sub = SubWindow();
    if (!sub)
        return;
    if (sub->isMinimized())
        sub->showNormal();
    sub->raise();
    if (QMdiArea* area = sub->mdiArea())
        area->setActiveSubWindow(sub);
}

// Only marks the images as stale and asks for a paint. Several calls in a row cost one drawing,
// done by FormPaint when Qt paints either box. Use RepaintNow where the following code needs the
// new paper.
void TMainGraph::InvalidatePaper()
{
    paperValid_ = false;
    gPaper_->update();
    yLabel_->update();
}

void TMainGraph::FormPaint()
{
    // A file found changed elsewhere (the values panel, another window) since the last paint:
    // the paper kept from before still shows its traces.
    if (state_.Ready)
        FollowChanges();
    if (state_.Ready && !paperValid_) {
        // Set before the drawing because DrawTapeLine further down does nothing on a paper that is
        // not valid. FollowChanges clears the flag again when it finds a change, which is why it
        // is set a second time before the second drawing.
        paperValid_ = true;
        PaperExtent extent = DrawWindowPaper(state_, files_, scrollGraph_->width(),
                                             paperHeight_ + 18, paper_, strip_, &paperMemory_);
        // Found changed while it was drawn: what was drawn of it before the find (and kept to
        // be written together with the later traces) is not shown.
        if (FollowChanges()) {
            paperValid_ = true;
            extent = DrawWindowPaper(state_, files_, scrollGraph_->width(), paperHeight_ + 18,
                                     paper_, strip_, &paperMemory_);
        }
        ReportUnreadableSamples();
        // The tape line is inverted into the image, so it has to be drawn exactly once on each
        // fresh paper; a second time would take it away.
        DrawTapeLine();
        ++paperDraws_;
        // The drawing moved the cursor line to the cursor time's column and left no zoom line.
        if (gPaper_->size() != paper_.size())
            gPaper_->resize(paper_.size());
        jumpLeft_->setVisible(extent.JumpLeft);
        jumpRight_->setVisible(extent.JumpRight);
        UpdateLinkedWindows();
        state_.PendingScroll = extent.Extended ? std::max(0, extent.ScrollPosition) : 0;
        yLabel_->update();
    }
    // The position is set after the paper was resized, since the bar's range follows from the
    // paper's width. While the range is still 0 the pending value is kept for a later paint; -1
    // means that nothing is waiting.
    QScrollBar* bar = scrollGraph_->horizontalScrollBar();
    if (bar->maximum() > 0 && state_.PendingScroll >= 0) {
        bar->setValue(state_.PendingScroll);
        state_.PendingScroll = -1;
    }
}

// Looks at the graph's own file, each plotted entry's file and each plotted lap's file for samples
// that could not be read. A file may come up several times, but SampleErrorShown lets it be told
// only once.
void TMainGraph::ReportUnreadableSamples()
{
    auto check = [&](int32_t session) {
        logmodel::TDA* tda = nullptr;
        if (session < 0 || !files_.GetDataAccess(session, tda) || !tda)
            return;
        if (tda->SampleError.empty() || tda->SampleErrorShown)
            return;
        // The program's notifier says it (a samples read found it, which tells no one)...
        tda->CheckSamples();
        if (tda->SampleErrorShown)
            return;
        // ... or, without one, the graph. Not from inside the paint: a box runs an event loop
        // of its own.
        tda->SampleErrorShown = true;
        PostChangedFileTell(Host(), files_.GetDataFileName(session), tda->SampleError);
    };
    check(state_.Session);
    for (const auto& plot : state_.Plots)
        for (const PlotEntry& entry : plot)
            check(entry.Session);
    for (const PlotLap& lap : state_.PlotLaps)
        check(lap.Session);
}

GraphHost* TMainGraph::Host() const
{
    // Null when the main window is gone or does not implement GraphHost.
    return dynamic_cast<GraphHost*>(mainWindow_.data());
}

void TMainGraph::FollowChangedFiles()
{
    FollowChanges();
}

// Compares the plotted files whose samples are lost with those known from the last call, and
// returns true only when the set changed. For a graph on session 4 with entries of 2 and 4, both
// lost, the list becomes {2, 4}; the next call finds the same list and returns false.
bool TMainGraph::FollowChanges()
{
    std::vector<int32_t> sessions{state_.Session};
    for (const auto& plot : state_.Plots)
        for (const PlotEntry& entry : plot)
            sessions.push_back(entry.Session);
    for (const PlotLap& lap : state_.PlotLaps)
        sessions.push_back(lap.Session);
    std::vector<int32_t> lost;
    for (int32_t session : sessions) {
        logmodel::TDA* tda = nullptr;
        if (session >= 0 && files_.GetDataAccess(session, tda) && tda && SamplesLost(*tda) &&
            std::find(lost.begin(), lost.end(), session) == lost.end())
            lost.push_back(session);
    }
    // Sorted so that a mere change in the order of the plots does not look like a changed set of
    // files.
    std::sort(lost.begin(), lost.end());
    if (lost == lostSessions_)
        return false;
    // Stored before anything is refreshed: UpdateLinkedWindows below ends by calling FollowChanges
    // again, and that inner call has to find nothing new or the two would call each other without
    // end.
    lostSessions_ = lost;
    // The summaries hold what the changed samples were; the traces are drawn afresh without them.
    if (state_.Summaries)
        state_.Summaries->Clear();
    InvalidatePaper();
    setWindowTitle(
        ui::ToQString(FileCaption(files_.GetDataFileName(state_.Session), files_, state_.Session)));
    headerVals_->viewport()->update();
    valuesGrid_->viewport()->update();
    UpdateLinkedWindows();
    if (auto* laps = dynamic_cast<LapListWindow*>(OwnedWindowOf(OwnedWindow::LapTimes)))
        laps->LapsChanged(*this);
    if (auto* report = qobject_cast<TAlarmForm*>(OwnedWindowOf(OwnedWindow::AlarmReport)))
        report->FollowChangedFile();
    return true;
}

void TMainGraph::SetOwnedWindow(OwnedWindow kind, QWidget* window)
{
    owned_[size_t(kind)] = window;
}

QWidget* TMainGraph::OwnedWindowOf(OwnedWindow kind) const
{
    return owned_[size_t(kind)];
}

// Closes the windows that belong to this graph. Where a window has an MDI frame the frame is
// closed, so that no empty frame stays behind in the work area. Each slot is tested because a
// window may have been closed earlier.
void TMainGraph::CloseLinkedWindows()
{
    for (auto& window : owned_) {
        if (!window)
            continue;
        // An owned window sits in its own sub-window of the work area, when it has one.
        QWidget* frame = window->parentWidget();
        if (auto* sub = qobject_cast<QMdiSubWindow*>(frame))
            sub->close();
        else if (window)
            window->close();
    }
}

// Asks whether to save and writes the session if so. NotSaved means the user gave the changes up.
// Cancelled covers a cancelled dialog, a failed write and a graph destroyed during the dialog; the
// caller has to stop closing in all three cases.
SaveAnswer TMainGraph::AskToSaveChanges()
{
    if (!state_.Modified)
        return SaveAnswer::NothingToSave;
    if (!logmodel::ConfirmBox("Save changes to this data file?"))
        return SaveAnswer::NotSaved;
    const std::filesystem::path path(files_.GetDataFileName(state_.Session));
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QStringLiteral("Save changes to data file"));
    dialog.SetFolder(ui::ToQString(path.parent_path().string()));
    dialog.SetFileName(ui::ToQString(path.filename().string()));
    dialog.SetFilter(QStringLiteral("Logger Setups|*.stu|Data Files|*.stf|Maths Libraries|*.mth|"
                                    "Templates|*.dgt|Alarms|*.alm|Track Definitions|*.trk"));
    dialog.SetFilterIndex(2);
    dialog.SetDefaultExtension(QStringLiteral("stf"));
    QPointer<TMainGraph> self(this);
    // A cancelled dialog keeps the window, so the changes are not lost unasked.
    if (!dialog.Execute(this) || !self)
        return SaveAnswer::Cancelled;
    if (!logmodel::vlm::SaveSession(ui::FromQString(dialog.FileName()), state_.Session)) {
        // The changes are still only here: say why, and keep the window and its file open.
        logmodel::ErrorBox(logmodel::vlm::GetLastVEStr());
        return SaveAnswer::Cancelled;
    }
    SetModified(false);
    return SaveAnswer::Saved;
}

// Returns whether the close may go on. False also stands for a graph that was destroyed while the
// question was open, so the caller must not assume the window still exists.
bool TMainGraph::SaveOnClose()
{
    QPointer<TMainGraph> self(this);
    const SaveAnswer answer = AskToSaveChanges();
    if (answer == SaveAnswer::Cancelled || !self)
        return false;
    // The user has just said the file's changes go: where this close ends the file, the file
    // table's question (the notes' change) would ask about the same file again. Another graph
    // on the file keeps it asked about at its own close.
    if (answer == SaveAnswer::NotSaved)
        for (const auto& entry : logmodel::DataFileTable())
            if (entry.Session == state_.Session && entry.UseCount < 2)
                logmodel::SetDataFileModified(state_.Session, false);
    return true;
}

// Does the work of closing in a fixed order. Saving comes first, as it may stop the close, and
// playback is left while the session is still open. The other graphs' lap lists are refilled only
// after the file was closed. A file that fails to close is reported, but the window closes all the
// same.
bool TMainGraph::FormClose()
{
    QPointer<TMainGraph> self(this);
    if (!SaveOnClose() || !self)
        return false;
    if (playbackServer_)
        DisconnectPlayback();
    if (!files_.CloseDataFile(state_.Session))
        logmodel::ErrorBox("Error closing data session.", 2);
    // The error box runs an event loop of its own, so the window may be gone by now.
    if (!self)
        return false;
    RefillLapPlotSetups(*this);
    if (QMdiSubWindow* sub = SubWindow(); sub && sub->isMaximized())
        sub->showNormal();
    CloseLinkedWindows();
    EnableActions(false);
    return true;
}

void TMainGraph::closeEvent(QCloseEvent* event)
{
    // A further close event after a completed close is accepted at once. Running FormClose again
    // would ask the user again and close the data file a second time, taking away a use that may
    // belong to another graph.
    if (closed_) {
        event->accept();
        return;
    }
    if (!FormClose()) {
        event->ignore();
        return;
    }
    closed_ = true;
    event->accept();
}

// Describes the window as text in three lines: the graph with its caption, open files and status
// texts, then the header cells, then the value rows. The last two separate entries with a bar, and
// a value row reads as name=value.
QStringList TMainGraph::DumpLines() const
{
    std::vector<std::pair<std::string, int32_t>> open;
    for (const auto& entry : logmodel::DataFileTable())
        open.emplace_back(entry.FileName, entry.UseCount);
    std::vector<std::string> status;
    for (const QLabel* panel : panels_)
        status.push_back(ui::FromQString(panel->text()));
    QStringList lines{
        ui::ToQString(GraphDumpLine(state_, files_, ui::FromQString(windowTitle()), open, status))};
    // What the values panel shows at the cursor: the header's rows, then each row's name and
    // value.
    auto& state = const_cast<GraphState&>(state_);
    std::string header = "graph-header";
    for (const HeaderCell& cell : HeaderTexts(state, files_, HeaderHasLapRow()))
        header += "|" + cell.Text;
    std::string values = "graph-values";
    for (int32_t r = 0; r < valuesRows_; ++r)
        values += "|" + ValuesCellText(state, files_, r, 0).Text + "=" +
                  ValuesCellText(state, files_, r, 1).Text;
    lines << ui::ToQString(header) << ui::ToQString(values);
    return lines;
}

// ---- cursor and zoom ----

void TMainGraph::TriggerMain(MainActionId id)
{
    // Commands from the keyboard go through the main window's action, so they run the same handler
    // as the menu and do nothing while the action is disabled.
    if (QAction* action = MainAction(id); action && action->isEnabled())
        action->trigger();
}

// Only starts an x zoom. The zoom itself takes two clicks on the paper: GPaperMouseUp takes the
// first release as the start and the second as the end. ExpandY does the same for the y axis.
void TMainGraph::ZoomIn()
{
    if (!state_.Ready)
        return;
    StartXZoom(in_);
    gPaper_->setCursor(Cursor(GraphCursor::XZoom));
    UpdateZoomActions();
    SetStatusMessage("Set x Zoom Start");
}

void TMainGraph::ExpandY()
{
    if (!state_.Ready)
        return;
    StartYZoom(in_);
    gPaper_->setCursor(Cursor(GraphCursor::YZoom));
    UpdateZoomActions();
    SetStatusMessage("Set y Zoom Start");
}

// Draws the paper at once instead of waiting for Qt's paint. Callers use it where later steps need
// the new plot area or a valid paper, as MoveCursorLine does. For a graph that is not ready it
// only marks the paper stale.
void TMainGraph::RepaintNow()
{
    InvalidatePaper();
    FormPaint();
}

// The free function returns false when there is no step to go back to, and then nothing has to be
// redrawn.
void TMainGraph::ZoomOut()
{
    if (!graphs::ZoomOut(state_))
        return;
    RepaintNow();
    UpdateZoomActions();
    UpdateLinkedWindows();
}

void TMainGraph::ContractLine(int plot)
{
    if (!graphs::ContractLine(state_, plot))
        return;
    RepaintNow();
    UpdateZoomActions();
    UpdateLinkedWindows();
}

void TMainGraph::ResetZoom()
{
    graphs::ResetZoom(state_);
    RepaintNow();
    UpdateZoomActions();
    UpdateLinkedWindows();
}

void TMainGraph::JumpLeftClick()
{
    graphs::JumpLeft(state_);
    RepaintNow();
    UpdateLinkedWindows();
}

void TMainGraph::JumpRightClick()
{
    graphs::JumpRight(state_);
    RepaintNow();
    UpdateLinkedWindows();
}

// Switches between time and distance on the x axis; a request for distance without a distance
// channel becomes time. The setting is stored and the paper redrawn only on a real change, but the
// ticks are always put right, since a refused request may have left the menu showing the wrong
// mode.
void TMainGraph::SetPlotVsDistance(bool distance)
{
    if (distance && state_.DistanceChannel() < 0)
        distance = false;
    if (state_.DistPlot != distance) {
        state_.DistPlot = distance;
        bool stored = distance;
        logmodel::RegBool(logmodel::ProgramName, GraphSection, "DistPlot", stored, true);
        UpdateValueSpans();
        RepaintNow();
        valuesGrid_->viewport()->update();
    }
    CheckModeActions();
    UpdateStatusPanels();
    ShowStretchState();
}

void TMainGraph::GotoTime(int32_t t, int32_t e)
{
    if (!state_.Ready)
        return;
    // The zoom changes only when the free function says so; otherwise the paper stays and moving
    // the cursor line is enough.
    if (GotoTimeZoom(state_, t, e)) {
        UpdateZoomActions();
        RepaintNow();
    }
    // A time outside the run stops at the drawn range's edge.
    state_.CursorTime = HoldCursorTime(state_, state_.CursorTime);
    MoveCursorLine();
    RefreshValues();
    UpdateLinkedWindows();
}

void TMainGraph::PaperColumnChanged(int32_t x)
{
    // Only the columns of the old and the new line are shown again.
    const int32_t height = state_.PlotBottom - state_.PlotTop + 1;
    gPaper_->update(x, state_.PlotTop, 1, height);
}

// Moves the cursor line on the kept image without drawing the traces again, which keeps dragging
// quick. It does nothing on a stale paper, because the next full drawing puts the line at the
// cursor time anyway.
void TMainGraph::MoveCursorLine()
{
    if (!paperValid_ || paper_.isNull())
        return;
    GraphPainter painter(state_, files_);
    // Read before the drawing, since DrawCursorLine takes the old line away and moves CursorX to
    // the new column. Both columns have to be shown again.
    const int32_t old = state_.CursorX;
    const int32_t x = painter.CursorColumn();
    {
        // The inner block ends the painter on the image before the box is asked to show it.
        QPainter p(&paper_);
        QtGraphCanvas canvas(p, paper_.width(), paper_.height());
        painter.DrawCursorLine(canvas, x);
    }
    PaperColumnChanged(old);
    PaperColumnChanged(x);
}

// Puts the cursor at a paper column: the column gives the time, the line is moved, and then the
// panels and windows that show the cursor time follow. Statistics and histogram are left out here
// and are refreshed by UpdateLinkedWindows.
void TMainGraph::SetCursorAtX(int32_t x)
{
    if (!state_.Ready || !paperValid_)
        return;
    state_.CursorTime = CursorTimeAtX(state_, files_, x);
    if (state_.DistPlot && state_.DistanceChannel() >= 0) {
        // In distance mode the line stays where the mouse is.
        const int32_t old = state_.CursorX;
        {
            QPainter p(&paper_);
            QtGraphCanvas canvas(p, paper_.width(), paper_.height());
            // A mouse beyond the plot area holds the line at its edge: with a plot from 40 to 500,
            // an x of 620 draws the line at 500.
            GraphPainter(state_, files_)
                .DrawCursorLine(canvas, std::clamp(x, state_.PlotLeft, state_.PlotRight));
        }
        PaperColumnChanged(old);
        PaperColumnChanged(state_.CursorX);
    } else {
        MoveCursorLine();
    }
    RefreshValues();
    // The tape measure and the XY plot take the cursor time through their refresh.
    for (OwnedWindow kind : {OwnedWindow::TapeMeasure, OwnedWindow::XYPlot}) {
        if (auto* linked = dynamic_cast<LinkedWindow*>(OwnedWindowOf(kind)))
            linked->RefreshFromGraph(*this);
    }
    MarkCircuitCursor(*this);
}

// Sets the zoom commands for the current state, including a zoom that waits for its clicks in in_.
// It has to be called after every change of the zoom stack, of the zoom mode or of the plots. The
// Contract array starts at 0, so Contract1 takes element 0.
void TMainGraph::UpdateZoomActions()
{
    const ZoomActions a = graphs::UpdateZoomActions(state_, in_);
    const std::pair<MainActionId, bool> main[] = {
        {Id::GraphSetup, a.GraphSetup}, {Id::LapPlot, a.LapPlot},
        {Id::ZoomIn, a.ZoomIn},         {Id::ZoomOut, a.ZoomOut},
        {Id::ZoomReset, a.Reset},       {Id::Contract1, a.Contract[0]},
        {Id::Contract2, a.Contract[1]}, {Id::Contract3, a.Contract[2]},
        {Id::Expand, a.Expand},
    };
    for (const auto& [id, on] : main) {
        if (QAction* action = MainAction(id))
            action->setEnabled(on);
    }
    for (int i = 0; i < PlotCount; ++i)
        autoExpand_[size_t(i)]->setEnabled(a.AutoExpand[size_t(i)]);
    autoExpandAll_->setEnabled(a.AutoExpandAll);
}

// Covers the first four texts and repaints the marker panel, which has no text of its own. Panel 5
// is written by ShowStretchState and panel 6 by SetStatusMessage.
void TMainGraph::UpdateStatusPanels()
{
    const auto texts = StatusPanelTexts(state_);
    for (int i = 0; i < 4; ++i)
        panels_[size_t(i)]->setText(ui::ToQString(texts[size_t(i)]));
    panels_[4]->update();
}

void TMainGraph::SetValueDisplay(bool realValues, bool showRaw)
{
    state_.RealValues = realValues;
    // Raw values are an addition to real values and cannot stand alone: a call with realValues
    // false and showRaw true leaves PlotRealShowRaw false.
    state_.PlotRealShowRaw = realValues && showRaw;
    RepaintNow();
    RefreshValues();
    UpdateLinkedWindows();
    CheckModeActions();
}

void TMainGraph::ShowStretchState()
{
    panels_[5]->setText(ui::ToQString(StatusPanelTexts(state_)[5]));
}

void TMainGraph::SetStatusMessage(const std::string& text)
{
    panels_[6]->setText(ui::ToQString(text));
}

// Runs on every cursor move, so it repaints only what depends on the cursor: the header and the
// value column of the visible rows.
void TMainGraph::RefreshValues()
{
    // The header grid and the value column of the rows in view; the names stay as drawn.
    headerVals_->viewport()->update();
    const int first = valuesGrid_->rowAt(0);
    const int last = valuesGrid_->rowAt(valuesGrid_->viewport()->height() - 1);
    if (first >= 0) {
        // rowAt gives -1 below the last row. With 5 rows that fill only half of the panel, last is
        // -1 and the loop runs to row 4. An empty grid gives -1 for the first row too and is
        // skipped.
        const int end = last >= 0 ? last : valuesGrid_->rowCount() - 1;
        for (int r = first; r <= end; ++r)
            valuesGrid_->update(valuesGrid_->model()->index(r, 1));
    }
    UpdateStatusPanels();
}

// Tells the open analysis windows that range, cursor or data changed. Called after each zoom, mode
// change and redraw. A window that is closed, or that is not a LinkedWindow, makes the cast give
// null and is passed over.
void TMainGraph::UpdateLinkedWindows()
{
    // In the order the analyses depend on each other; an empty slot is skipped.
    for (OwnedWindow kind : {OwnedWindow::Statistics, OwnedWindow::Histogram, OwnedWindow::XYPlot,
                             OwnedWindow::TapeMeasure, OwnedWindow::CircuitMap}) {
        if (auto* linked = dynamic_cast<LinkedWindow*>(OwnedWindowOf(kind)))
            linked->RefreshFromGraph(*this);
    }
    RefreshCircuitMap(*this);
    // A window's first read of a channel may have found the file changed: the paper follows,
    // and its drawing tells the user.
    FollowChanges();
}

void TMainGraph::CycleYAxisEntry(int32_t plot)
{
    graphs::CycleYAxisEntry(state_, plot);
    RepaintNow();
}

// Switches the mode belonging to the status panel that was double-clicked. x is a place in the
// panel width table as eventFilter works it out, not a pixel of the bar, because narrow windows
// shrink the panes.
void TMainGraph::SBarDblClick(int32_t x)
{
    const StatusTarget target = StatusTargetAt(x);
    switch (target.Panel) {
    case 0:
        if (state_.DistanceChannel() < 0)
            return;
        SetPlotVsDistance(!state_.DistPlot);
        UpdateLinkedWindows();
        break;
    case 1: {
        StepValueMode(state_);
        RepaintNow();
        RefreshValues();
        UpdateLinkedWindows();
        CheckModeActions();
        break;
    }
    case 2: {
        // The lap plot setup may show a box with its own loop: the window may be gone after.
        // Both switches tick "&Lap Plot..." and "&Standard Plot" from the mode they leave.
        QPointer<TMainGraph> self(this);
        if (state_.LapPlot)
            SetStandardPlot();
        else
            SetLapPlot();
        if (!self)
            return;
        RebuildRows();
        RepaintNow();
        EnableActions(true);
        UpdateStatusPanels();
        ShowStretchState();
        break;
    }
    case 3: {
        state_.SimpleValuesGrid = !state_.SimpleValuesGrid;
        RebuildRows();
        RepaintNow();
        bool stored = state_.SimpleValuesGrid;
        logmodel::RegBool(logmodel::ProgramName, GraphSection, "SimpleValuesGrid", stored, true);
        UpdateStatusPanels();
        break;
    }
    case 4: {
        if (target.MarkKind < 0)
            return;
        // A reference into the state, so the flip below takes effect there; a click beside the
        // icons was turned away above, as it would give a negative index.
        bool& shown = state_.ShowMark[size_t(target.MarkKind)];
        shown = !shown;
        bool stored = shown;
        logmodel::RegBool(logmodel::ProgramName, GraphSection,
                          "Mark" + std::to_string(target.MarkKind), stored, true);
        sBar_->update();
        panels_[4]->update();
        RepaintNow();
        break;
    }
    case 5:
        ToggleStretchDistance();
        break;
    default:
        break;
    }
}

std::pair<int32_t, int32_t> TMainGraph::YZoomBand() const
{
    // A y zoom whose plot is not yet known carries a number outside 1 to PlotCount, and its line
    // may then move over the whole plot height. Once the first click has settled the plot, the
    // line is held inside that plot's band.
    if (in_.YZoomPlot < 1 || in_.YZoomPlot > PlotCount)
        return {state_.PlotTop, state_.PlotBottom};
    const auto bands = PlotBands(std::clamp(state_.NumLines, 1, PlotCount), state_.PlotLeft,
                                 state_.PlotTop, state_.PlotRight, state_.PlotBottom);
    const Rect& band = bands[size_t(in_.YZoomPlot - 1)];
    return {band.top, band.bottom};
}

// Inverts one row of the paper. Black under NotXor turns each pixel into its complement, white
// FFFFFF into 000000 and back again, so a second call with the same y restores the image. Every
// line drawn must be taken away with the y it was drawn at.
void TMainGraph::XorZoomLine(int32_t y)
{
    {
        QPainter p(&paper_);
        QtGraphCanvas canvas(p, paper_.width(), paper_.height());
        canvas.SetPen(0x000000, 1, PenStyle::Solid);
        canvas.SetRasterOp(RasterOp::NotXor);
        canvas.Line({state_.PlotLeft, y}, {state_.PlotRight, y});
        canvas.SetRasterOp(RasterOp::Copy);
    }
    gPaper_->update(state_.PlotLeft, y, state_.PlotRight - state_.PlotLeft + 1, 1);
}

// Starts what the following moves and the release carry on: an overlay drag, a cursor drag or a y
// zoom line, tested in that order. Buttons other than the left only place the cursor.
void TMainGraph::GPaperMouseDown(QMouseEvent& event)
{
    if (!state_.Ready || !paperValid_)
        return;
    const QPoint at = event.position().toPoint();
    if (event.button() != Qt::LeftButton) {
        SetCursorAtX(at.x());
        return;
    }
    in_.ButtonDown = true;
    if (in_.ShiftEntry >= 0) {
        // The overlay drag's picture is prepared by the overlay shift.
        in_.ShiftStartX = at.x();
        in_.ShiftOffset = 0;
        gPaper_->setCursor(Cursor(GraphCursor::HandGrab));
        // Draws the traces once at offset 0. From here on exactly one copy lies on the paper, and
        // GPaperMouseMove takes it away before it draws the next.
        XorSnapshot(0);
        return;
    }
    if (in_.YZoomPlot <= 0) {
        gPaper_->setCursor(Qt::SizeHorCursor);
        SetCursorAtX(at.x());
        // The tape is measured from where the button went down, so its start is set after the
        // cursor was moved there.
        TapeStartAtCursor();
        return;
    }
    gPaper_->setCursor(Qt::SizeVerCursor);
    const auto [top, bottom] = YZoomBand();
    in_.YZoomLine = std::clamp(at.y(), top, bottom);
    XorZoomLine(in_.YZoomLine);
}

void TMainGraph::GPaperMouseMove(QMouseEvent& event)
{
    fNameLabel_->hide();
    const QPoint at = event.position().toPoint();
    if (in_.ButtonDown && in_.ShiftEntry < 0) {
        if (in_.YZoomPlot <= 0) {
            SetCursorAtX(at.x());
        } else {
            const auto [top, bottom] = YZoomBand();
            // The line is removed at its old place before YZoomLine takes the new one; in the
            // other order the old line would stay on the paper.
            XorZoomLine(in_.YZoomLine);
            in_.YZoomLine = std::clamp(at.y(), top, bottom);
            XorZoomLine(in_.YZoomLine);
        }
        return;
    }
    if (in_.ButtonDown) {
        // Taken away at the old offset and drawn at the new. The offset is counted from the press:
        // pressed at 100 and now at 130 gives 30, whatever lay in between.
        XorSnapshot(in_.ShiftOffset);
        in_.ShiftOffset = at.x() - in_.ShiftStartX;
        XorSnapshot(in_.ShiftOffset);
        return;
    }
    ShowMarkerHint(at.x(), at.y());
}

void TMainGraph::ShowMarkerHint(int32_t x, int32_t y)
{
    QAction* setup = MainAction(Id::GraphSetup);
    // Hints appear only while the graph setup command is enabled; otherwise the search is skipped
    // and the marker counts as not found.
    const int32_t marker = setup && setup->isEnabled() ? MarkerAt(state_, x, y) : -1;
    std::array<int32_t, 7> clock{};
    if (marker < 0 || !ReadMarkerClock(state_.Session, marker, clock)) {
        lmTime_->hide();
        lmDate_->hide();
        return;
    }
    lmTime_->setText(ui::ToQString(LMTimeText(clock[3], clock[2], clock[1], clock[0])));
    lmDate_->setText(ui::ToQString(LMDateText(clock[4], clock[5], clock[6])));
    const QFontMetrics metrics(lmTime_->font());
    const int width = std::max(metrics.horizontalAdvance(lmTime_->text()),
                               metrics.horizontalAdvance(lmDate_->text())) +
                      1;
    const int scroll = scrollGraph_->horizontalScrollBar()->value();
    // Labels are children of the paper: their place is in paper columns.
    int left = state_.MarkerX[size_t(marker)];
    // Keeps the label inside the visible part by comparing in view columns and then going back to
    // paper columns. With scroll 200, a view 600 wide and a label 80 wide, a marker at 790 is 590
    // in the view, is held to 520 and ends at paper column 720.
    left = std::min(left - scroll, scrollGraph_->viewport()->width() - width) + scroll;
    lmTime_->setGeometry(left, state_.PlotBottom - 42, width, metrics.height());
    lmDate_->setGeometry(left, state_.PlotBottom + 13, width, metrics.height());
    lmTime_->show();
    lmDate_->show();
}

// Ends a drag or takes one click of a zoom. A zoom runs through here twice: while AwaitStart is
// set the release fixes the first edge, and the next release completes the zoom and redraws.
void TMainGraph::GPaperMouseUp(QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton || !state_.Ready || !paperValid_)
        return;
    in_.ButtonDown = false;
    // AwaitStart is still set at the first release of a zoom, so the zoom cursor stays for the
    // second click; at the second release the normal cursor returns.
    if (in_.AwaitStart)
        gPaper_->setCursor(Cursor(in_.YZoomPlot > 0 ? GraphCursor::YZoom : GraphCursor::XZoom));
    else
        gPaper_->unsetCursor();
    const QPoint at = event.position().toPoint();
    if (in_.ShiftEntry >= 0) {
        // A drag let go outside the paper moves nothing.
        if (QRect(0, 0, paper_.width(), paper_.height()).contains(at))
            ApplyOverlayShift(in_.ShiftOffset);
        SetStatusMessage("");
        // Cleared only after ApplyOverlayShift, which reads the session from it. The full redraw
        // below also removes the traces that were inverted into the paper.
        in_.ShiftEntry = -1;
        snapshot_ = QImage();
        snapshotPixels_.clear();
        RepaintNow();
    } else if (in_.YZoomPlot > 0) {
        SetStatusMessage("Set y Zoom End");
        // The line's height decides the plot. At the first click this settles the plot out of all;
        // at the second the line was already held inside that plot's band. The line is moved if it
        // still lies outside the band found, so the percentage refers to a place within it.
        const int32_t plot = YZoomPlotAt(std::clamp(state_.NumLines, 1, PlotCount), state_.PlotTop,
                                         state_.PlotBottom, in_.YZoomLine);
        in_.YZoomPlot = plot;
        const auto [top, bottom] = YZoomBand();
        if (in_.YZoomLine < top || in_.YZoomLine > bottom) {
            XorZoomLine(in_.YZoomLine);
            in_.YZoomLine = std::clamp(in_.YZoomLine, top, bottom);
            XorZoomLine(in_.YZoomLine);
        }
        const double pct = BandPercent(top, bottom, in_.YZoomLine);
        if (in_.AwaitStart) {
            in_.AwaitStart = false;
            in_.YZoomStartPct = pct;
        } else {
            CompleteYZoom(state_, in_, plot, pct);
            RepaintNow();
            SetStatusMessage("");
            UpdateLinkedWindows();
        }
    } else if (in_.ZoomMode) {
        if (in_.AwaitStart) {
            in_.AwaitStart = false;
            // The first edge is the cursor time set by the press. The second edge comes the same
            // way: the next press moves CursorTime, and CompleteXZoom then has both in its two
            // arguments.
            in_.XZoomFirst = state_.CursorTime;
            state_.CursorTime = state_.DrawnEnd;
            // The first edge keeps its line; a second one, right of the mouse, becomes the
            // cursor line that the next move takes away.
            const int32_t x = std::clamp(at.x(), state_.PlotLeft, state_.PlotRight) + 1;
            {
                QPainter p(&paper_);
                QtGraphCanvas canvas(p, paper_.width(), paper_.height());
                canvas.SetPen(0x000000, 1, PenStyle::Solid);
                canvas.SetRasterOp(RasterOp::NotXor);
                canvas.Line({x, state_.PlotTop}, {x, state_.PlotBottom});
                canvas.SetRasterOp(RasterOp::Copy);
            }
            // Makes the line just drawn count as the cursor line. The next move then removes this
            // one and leaves the line of the first edge standing on the paper.
            state_.CursorX = x;
            PaperColumnChanged(x);
            SetStatusMessage("Set x Zoom End");
            RefreshValues();
        } else {
            CompleteXZoom(state_, in_);
            SetStatusMessage("");
            RepaintNow();
            UpdateLinkedWindows();
        }
    }
    UpdateZoomActions();
}

void TMainGraph::YLabelMouseDown(QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton || !state_.Ready)
        return;
    // A click on the strip goes to the plot whose band holds its y. The bands are built for the
    // strip's height, from 5 to 20 pixels above the image's end; their left and right sides, 0 and
    // 1, are never compared.
    const int y = event.position().toPoint().y();
    const auto bands =
        PlotBands(std::clamp(state_.NumLines, 1, PlotCount), 0, 5, 1, paper_.height() - 20);
    for (int p = 0; p < std::clamp(state_.NumLines, 1, PlotCount); ++p) {
        if (y >= bands[size_t(p)].top && y <= bands[size_t(p)].bottom) {
            CycleYAxisEntry(p + 1);
            return;
        }
    }
}

// Returns true when the key was used, which keeps it from the child widget that had the focus.
// Keys without a meaning here, and all keys before the graph is ready, return false. GraphKeyDown
// changes the state and reports back what has to be carried out.
bool TMainGraph::FormKeyDown(QKeyEvent& event)
{
    const GraphKey key = GraphKeyOf(event.key(), event.modifiers() & Qt::KeypadModifier);
    if (key == GraphKey::None || !state_.Ready)
        return false;
    QScrollBar* bar = scrollGraph_->horizontalScrollBar();
    KeyContext context;
    context.Shift = event.modifiers() & Qt::ShiftModifier;
    context.Ctrl = event.modifiers() & Qt::ControlModifier;
    context.ScrollPosition = bar->value();
    context.ScrollMax = bar->maximum(); // the scroll range less the view
    // isVisibleTo asks whether the button itself is shown, whether or not the window around it is
    // on screen at the moment.
    context.JumpLeftVisible = jumpLeft_->isVisibleTo(this);
    context.JumpRightVisible = jumpRight_->isVisibleTo(this);
    KeyResult r;
    {
        // A step reaches each file once for every entry plotted of it (the line, the status
        // panels, the linked windows) and again in the paint it asks for: one step is one
        // window operation, so each file is checked once. The operation ends after the paint,
        // which Qt posts at low priority: an event posted lower still ends it.
        if (!stepOperation_) {
            // Made only if none is open, so that a held key whose steps arrive faster than the
            // paints shares one operation. customEvent ends it when the posted event arrives.
            stepOperation_ = std::make_unique<logmodel::DataFileOperation>();
            QCoreApplication::postEvent(this, new QEvent(StepEndEvent()), Qt::LowEventPriority - 1);
        }
        FormPaint(); // a key right after a change acts on the paper as it will be shown
        r = GraphKeyDown(state_, in_, key, context);
        if (r.CancelZoom) {
            SetStatusMessage(" ");
            gPaper_->unsetCursor();
            UpdateZoomActions();
            RepaintNow();
        }
        if (r.Scrolled)
            bar->setValue(r.ScrollTo);
        if (r.CursorMoved) {
            MoveCursorLine();
            RefreshValues();
            for (OwnedWindow kind : {OwnedWindow::TapeMeasure, OwnedWindow::XYPlot}) {
                if (auto* linked = dynamic_cast<LinkedWindow*>(OwnedWindowOf(kind)))
                    linked->RefreshFromGraph(*this);
            }
            MarkCircuitCursor(*this);
        }
    }
    // Done after the cursor was moved above, since the tape starts at the new cursor time.
    if (r.TapeStart)
        TapeStartAtCursor();
    if (r.JumpLeft)
        JumpLeftClick();
    if (r.JumpRight)
        JumpRightClick();
    switch (r.Trigger) {
    case KeyResult::Action::ZoomIn:
        TriggerMain(Id::ZoomIn);
        break;
    case KeyResult::Action::ZoomOut:
        TriggerMain(Id::ZoomOut);
        break;
    case KeyResult::Action::Expand:
        TriggerMain(Id::Expand);
        break;
    case KeyResult::Action::None:
        break;
    }
    return true;
}

void TMainGraph::customEvent(QEvent* event)
{
    if (event->type() == StepEndEvent())
        stepOperation_.reset();
    else
        QWidget::customEvent(event);
}

void TMainGraph::keyPressEvent(QKeyEvent* event)
{
    if (!FormKeyDown(*event))
        QWidget::keyPressEvent(event);
}

void TMainGraph::keyReleaseEvent(QKeyEvent* event)
{
    GraphKeyUp(in_);
    QWidget::keyReleaseEvent(event);
}

// Central entry for the input of the child widgets. Returning true ends the event here, so the
// child does not act on it; cases that break let the child handle it as well.
bool TMainGraph::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == workArea_)
            WorkAreaResized();
        break;
    case QEvent::KeyPress:
        if (watched == gPaper_ || watched == scrollGraph_ || watched == valuesGrid_ ||
            watched == headerVals_ || watched == yLabel_)
            return FormKeyDown(*static_cast<QKeyEvent*>(event));
        break;
    case QEvent::KeyRelease:
        GraphKeyUp(in_);
        break;
    case QEvent::MouseButtonPress:
        if (watched == valuesGrid_->viewport() &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            ValuesGridMouseDown(*this, valuesGrid_->rowAt(at.y()),
                                valuesGrid_->viewport()->mapToGlobal(at));
            return true;
        }
        if (watched == gPaper_) {
            GPaperMouseDown(*static_cast<QMouseEvent*>(event));
            return true;
        }
        if (watched == yLabel_) {
            YLabelMouseDown(*static_cast<QMouseEvent*>(event));
            return true;
        }
        // Works out the click's place in the width table by adding the table widths of the panels
        // before it to the x inside the pane. With 100 and 80 before it, a click 10 into panel 2
        // gives 190, even where the panes are drawn narrower.
        for (int i = 0; i < StatusPanels; ++i) {
            if (watched == panels_[size_t(i)]) {
                int32_t left = 0;
                for (int j = 0; j < i; ++j)
                    left += StatusPanelWidths[size_t(j)];
                in_.StatusClickX =
                    left + static_cast<QMouseEvent*>(event)->position().toPoint().x();
            }
        }
        break;
    case QEvent::MouseButtonDblClick:
        for (int i = 0; i < StatusPanels; ++i) {
            if (watched == panels_[size_t(i)]) {
                int32_t left = 0;
                for (int j = 0; j < i; ++j)
                    left += StatusPanelWidths[size_t(j)];
                in_.StatusClickX =
                    left + static_cast<QMouseEvent*>(event)->position().toPoint().x();
                SBarDblClick(in_.StatusClickX);
                return true;
            }
        }
        break;
    case QEvent::MouseMove:
        if (watched == valuesGrid_->viewport()) {
            ValuesGridMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        }
        if (watched == gPaper_) {
            GPaperMouseMove(*static_cast<QMouseEvent*>(event));
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (watched == gPaper_) {
            GPaperMouseUp(*static_cast<QMouseEvent*>(event));
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- lap markers ----

void TMainGraph::InsertMarker()
{
    // No marker is inserted in lap plot mode.
    if (state_.LapPlot)
        return;
    const MarkerWrite written =
        InsertMarkerItem(state_.Session, state_.CursorTime, MarkerClockNow());
    if (!written.Ok) {
        // Nothing was kept: the laps and the changed flag stay as they were.
        logmodel::ErrorBox(written.Error);
        return;
    }
    const QScrollBar* bar = scrollGraph_->horizontalScrollBar();
    // Remembers where the view was scrolled to before the paper is redrawn; -1 says there is
    // nothing to restore.
    state_.PendingScroll = bar->isVisible() && bar->maximum() > 0 ? bar->value() : -1;
    InvalidatePaper();
    LapMarkersChanged();
}

void TMainGraph::LapMarkersChanged()
{
    QPointer<TMainGraph> self(this);
    // The laps are worked out again before any window is told, because all of them read the laps
    // of this file when they refill their lists.
    RebuildLaps(state_, files_);
    // Lap plot setups list the laps of every open file; the lap times window those of this one.
    if (QMdiSubWindow* sub = SubWindow(); sub && sub->mdiArea()) {
        for (QMdiSubWindow* window : sub->mdiArea()->subWindowList()) {
            auto* other = qobject_cast<TMainGraph*>(window->widget());
            if (!other || other == this)
                continue;
            if (auto* setup =
                    dynamic_cast<LapListWindow*>(other->OwnedWindowOf(OwnedWindow::LapPlotSetup)))
                setup->LapsChanged(*this);
        }
    }
    // Refilling a list in another window may end with this graph closed, so it is checked before
    // each use of its members.
    if (!self)
        return;
    if (auto* lapTimes = dynamic_cast<LapListWindow*>(OwnedWindowOf(OwnedWindow::LapTimes)))
        lapTimes->LapsChanged(*this);
    if (!self)
        return;
    logmodel::TDA* tda = nullptr;
    SetHeaderRows(files_.GetDataAccess(state_.Session, tda) && tda && !tda->Laps.empty());
    VWindowResize();
    RefreshValues();
    SetModified(true);
}

void TMainGraph::ShowStatistics()
{
    // A file that changed on disk is refused with a message and no analysis is opened. The
    // graphs:: prefix is needed because the member function hides the free function of the same
    // name; the other Show functions follow this pattern.
    if (!RefuseChangedFile(Host(), files_, state_.Session))
        graphs::ShowStatistics(*this);
}

void TMainGraph::ShowLapTimes()
{
    if (!RefuseChangedFile(Host(), files_, state_.Session))
        graphs::ShowLapTimes(*this);
}

void TMainGraph::ShowHistogram()
{
    if (!RefuseChangedFile(Host(), files_, state_.Session))
        graphs::ShowHistogram(*this);
}

void TMainGraph::ShowXYPlot()
{
    if (!RefuseChangedFile(Host(), files_, state_.Session))
        graphs::ShowXYPlot(*this);
}

void TMainGraph::RefreshLapPlot()
{
    if (!state_.LapPlot)
        return;
    setFocus();
    // Leaving lap plot mode and entering it again makes a new lap plot setup of the laps.
    TriggerMain(Id::StandardPlot);
    TriggerMain(Id::LapPlot);
}

// ---- lap plot ----

bool TMainGraph::SetLapPlot()
{
    QPointer<TMainGraph> self(this);
    // The setup may close or destroy this graph while it shows a box, hence the check below. The
    // actions are brought up to date even when no setup was made, so that the ticks match the mode
    // the graph is really in.
    const bool made = OpenLapPlotSetup(*this);
    if (!self)
        return false;
    VWindowResize();
    EnableActions(true);
    CheckModeActions();
    return made;
}

// Leaves lap plot mode. The setup window goes first and LapPlot is cleared before the zoom is
// reset and the rows are rebuilt, because both depend on the mode. The x range returns to the
// whole run, from 0 to RunTime().
void TMainGraph::SetStandardPlot()
{
    if (QWidget* setup = OwnedWindowOf(OwnedWindow::LapPlotSetup))
        setup->close();
    state_.LapPlot = false;
    state_.XStack[1] = {0, state_.RunTime()};
    graphs::ResetZoom(state_);
    logmodel::TDA* tda = nullptr;
    if (files_.GetDataAccess(state_.Session, tda) && tda)
        SetHeaderRows(!tda->Laps.empty());
    RebuildRows();
    RepaintNow();
    EnableActions(true);
    CheckModeActions();
    UpdateStatusPanels();
    ShowStretchState();
    UpdateLinkedWindows();
    RefreshPlayback();
}

// Brings the window up to date after the lap plot was applied to the state. The rows come before
// the drawing and the actions and linked windows after it, so those see the new plot range.
void TMainGraph::LapPlotApplied()
{
    RebuildRows();
    RepaintNow();
    RefreshPlayback();
    EnableActions(true);
    CheckModeActions();
    UpdateStatusPanels();
    ShowStretchState();
    RefreshValues();
    UpdateLinkedWindows();
}

void TMainGraph::ToggleStretchDistance()
{
    state_.StretchDist = !state_.StretchDist;
    if (QAction* item = MainAction(Id::StretchDistance))
        item->setChecked(state_.StretchDist);
    bool stored = state_.StretchDist;
    logmodel::RegBool(logmodel::ProgramName, GraphSection, "StretchDist", stored, true);
    RepaintNow();
    valuesGrid_->viewport()->update();
    ShowStretchState();
}

// The absolute time rows belong to the header grid, so their number changes with this switch and
// the panel has to be laid out again, not only repainted.
void TMainGraph::ToggleAbsoluteTD()
{
    state_.AbsTD = !state_.AbsTD;
    if (QAction* item = MainAction(Id::ShowAbsoluteTD))
        item->setChecked(state_.AbsTD);
    bool stored = state_.AbsTD;
    logmodel::RegBool(logmodel::ProgramName, GraphSection, "AbsTD", stored, true);
    SetHeaderRows(true);
    VWindowResize();
    RefreshValues();
}

// ---- overlay shifts ----

void TMainGraph::EditOverlays()
{
    if (!state_.Ready)
        return;
    // Shifts and axis choices are tied to the plot entries, which the editor's result replaces.
    // They are saved before the dialog and put back after RebuildRows; restored earlier, they
    // would be lost in the rebuild.
    const auto remembered = RememberShifts(state_);
    const AxisEntries axes = RememberAxisEntries(state_);
    QPointer<TMainGraph> self(this);
    TOverlayEd editor(files_, logmodel::OpenSessionList(), state_.Session, state_.Plots, this);
    const int result = ui::ExecModal(editor);
    if (!self || result != ui::mrOk)
        return;
    state_.Plots = editor.Plots();
    RebuildRows();
    RestoreShifts(state_, remembered);
    RestoreAxisEntries(state_, axes);
    RepaintNow();
    EnableActions(true);
    // Files the editor opened for overlays are laps to choose from.
    RefillLapPlotSetups(*this, true);
    RefreshPlayback();
}

void TMainGraph::ConnectPlayback(automation::AutomationServer& server)
{
    // Set before connecting, because ClaimPlaybackRequest answers only with a server and is asked
    // during this call. It is also what lets RefreshPlayback connect again later. Only the address
    // is kept, so the server has to exist until DisconnectPlayback.
    playbackServer_ = &server;
    QPointer<TMainGraph> self(this);
    try {
        playback_.Connect(server, PlaybackRegistrations(state_, [this](int32_t session) {
                              return files_.GetDataFileName(session);
                          }));
        ServePlaybackRequests();
    } catch (const automation::AutomationError& error) {
        PlaybackFailed(error);
    }
}

void TMainGraph::DisconnectPlayback()
{
    if (!playbackServer_)
        return;
    try {
        playback_.Disconnect(*playbackServer_);
    } catch (const automation::AutomationError& error) {
        PlaybackFailed(error);
    }
    playbackServer_ = nullptr;
}

// Registers the present plots again after they changed; a graph that is not connected ignores it.
void TMainGraph::RefreshPlayback()
{
    if (playbackServer_)
        ConnectPlayback(*playbackServer_);
}

bool TMainGraph::ClaimPlaybackRequest(int32_t fileId) const
{
    return playbackServer_ && playback_.Claims(fileId);
}

void TMainGraph::ServePlaybackRequests()
{
    if (!playbackServer_)
        return;
    // This graph first, then the other graph windows in the work area's order.
    std::vector<std::function<bool(int32_t)>> claimers{
        [this](int32_t id) { return ClaimPlaybackRequest(id); }};
    QMdiSubWindow* sub = SubWindow();
    if (sub && sub->mdiArea())
        for (GraphWindowLink* other : GraphWindows(*sub->mdiArea()))
            if (auto* graph = dynamic_cast<TMainGraph*>(other); graph && graph != this)
                claimers.push_back([graph](int32_t id) { return graph->ClaimPlaybackRequest(id); });
    graphs::ServePlaybackRequests(*playbackServer_, claimers);
}

void TMainGraph::PlaybackFailed(const automation::AutomationError& error)
{
    // Said once; this graph leaves playback rather than failing on every change.
    playback_.Forget();
    // Forgotten before the message is shown. The box runs an event loop, and a RefreshPlayback
    // during it would otherwise fail again and put up a second box.
    playbackServer_ = nullptr;
    os::ShowMessage(std::string("Playback stopped for this graph: ") + error.what(), "Error",
                    os::MsgIcon::Error, os::MsgButtons::Ok);
}

namespace {

// Removes a shift or reset menu's file items, keeping the separator and "&All".
void ClearFileItems(QMenu& menu)
{
    // actions() returns a list of its own, so deleting while walking over it is possible; a
    // deleted action also leaves its menu. File items are recognised by their property, which the
    // fixed entries do not carry.
    for (QAction* action : menu.actions()) {
        if (action->property("OverlaySession").isValid())
            delete action;
    }
}

} // namespace

// Fills the graph's own shift and reset menus with one entry per overlaid file. Old entries are
// removed first, so repeated calls do not pile them up. The main window's menus are copies of
// these and are renewed only for the graph in front.
void TMainGraph::BuildShiftMenus()
{
    QMenu* shift = shiftMenu_;
    QMenu* reset = resetMenu_;
    ClearFileItems(*shift);
    ClearFileItems(*reset);
    const std::vector<int32_t> sessions = OverlaySessions(state_);
    QAction* separator = resetSeparator_;
    for (int32_t session : sessions) {
        const QString caption = ui::ToQString(files_.GetDataFileName(session));
        QAction* s = shift->addAction(caption);
        s->setObjectName(QStringLiteral("ShiftOverlay%1").arg(session));
        s->setProperty("OverlaySession", session);
        connect(s, &QAction::triggered, this, [this, session] { ShiftOverlaysClick(session); });
        auto* r = new QAction(caption, reset);
        r->setObjectName(QStringLiteral("ResetOverlay%1").arg(session));
        r->setProperty("OverlaySession", session);
        reset->insertAction(separator, r);
        connect(r, &QAction::triggered, this, [this, session] { ResetOverlaysClick(session); });
    }
    shift->setEnabled(!sessions.empty());
    reset->setEnabled(!sessions.empty());
    if (InFront())
        CopyShiftMenus();
}

// Rebuilds the file entries of the main window's two menus from this graph's own. Entries of the
// graph that was in front before are removed first, so a click cannot reach the wrong graph.
void TMainGraph::CopyShiftMenus()
{
    if (!mainWindow_)
        return;
    QAction* shiftEntry = MainAction(Id::ShiftOverlaysMenu);
    QAction* resetEntry = MainAction(Id::ResetOverlaysMenu);
    QMenu* shift = shiftEntry ? shiftEntry->menu() : nullptr;
    QMenu* reset = resetEntry ? resetEntry->menu() : nullptr;
    if (!shift || !reset)
        return;
    ClearFileItems(*shift);
    ClearFileItems(*reset);
    const QMenu* own = shiftMenu_;
    int items = 0;
    QPointer<TMainGraph> self(this);
    // The first entry left after clearing is the fixed point that all new ones go in front of,
    // which keeps their order: files 3 and 5 come out as 3, 5 and then the fixed entries. With an
    // empty menu the point is null and insertAction appends.
    QAction* shiftFirst = shift->actions().isEmpty() ? nullptr : shift->actions().front();
    QAction* resetFirst = reset->actions().isEmpty() ? nullptr : reset->actions().front();
    for (QAction* item : own ? own->actions() : QList<QAction*>{}) {
        const QVariant tag = item->property("OverlaySession");
        if (!tag.isValid())
            continue;
        const int32_t session = tag.toInt();
        auto* s = new QAction(item->text(), shift);
        s->setObjectName(QStringLiteral("MainShiftOverlay%1").arg(session));
        s->setProperty("OverlaySession", session);
        shift->insertAction(shiftFirst, s);
        connect(s, &QAction::triggered, this, [self, session] {
            // These items belong to the main window's menu and can outlive the graph, so the
            // handler checks that it still exists.
            if (self)
                self->ShiftOverlaysClick(session);
        });
        auto* r = new QAction(item->text(), reset);
        r->setObjectName(QStringLiteral("MainResetOverlay%1").arg(session));
        r->setProperty("OverlaySession", session);
        reset->insertAction(resetFirst, r);
        connect(r, &QAction::triggered, this, [self, session] {
            if (self)
                self->ResetOverlaysClick(session);
        });
        ++items;
    }
    shift->setEnabled(items > 0);
    reset->setEnabled(items > 0);
}

// Prepares dragging one overlay file sideways. Its traces are drawn alone on a black image and
// their pixels collected, so that XorSnapshot can move them without drawing the graph again.
// Setting ShiftEntry turns the next press on the paper into the start of the drag.
void TMainGraph::ShiftOverlaysClick(int32_t session)
{
    if (!state_.Ready)
        return;
    // The plot area and the paper size used below have to be the current ones, so a pending redraw
    // is done first.
    FormPaint();
    in_.ShiftEntry = session;
    // At least 1 by 1, as a QImage without size is null and cannot be painted on.
    snapshot_ =
        QImage(std::max(1, paper_.width()), std::max(1, paper_.height()), QImage::Format_RGB32);
    snapshot_.fill(Qt::black);
    {
        QPainter p(&snapshot_);
        QtGraphCanvas canvas(p, snapshot_.width(), snapshot_.height());
        GraphPainter painter(state_, files_);
        painter.OverlayDrag = true;
        const int32_t plots = std::clamp(state_.NumLines, 1, PlotCount);
        for (int32_t plot = 1; plot <= plots; ++plot) {
            Rect band = PlotBand(plot, plots, 5, snapshot_.height() - 20);
            band.left = state_.PlotLeft;
            band.right = std::min(state_.PlotRight, snapshot_.width() - 5);
            const auto& list = state_.Plots[size_t(plot - 1)];
            const auto& shifts = state_.TimeShifts[size_t(plot - 1)];
            for (size_t e = 0; e < list.size(); ++e) {
                if (list[e].Session == session)
                    painter.DrawTrace(canvas, band, plot, int32_t(e),
                                      e < shifts.size() ? shifts[e] : 0, false);
            }
        }
    }
    snapshotPixels_.clear();
    for (int y = 0; y < snapshot_.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(snapshot_.constScanLine(y));
        for (int x = 0; x < snapshot_.width(); ++x) {
            // The mask drops the top byte, which is FF in this image format: black is stored as
            // FF000000 and counts as 0. Only the colour bits are kept, so the later xor leaves the
            // paper's top byte alone.
            if ((line[x] & 0xFFFFFF) != 0)
                snapshotPixels_.push_back({x, y, uint32_t(line[x] & 0xFFFFFF)});
        }
    }
    SetStatusMessage(
        "Shift Overlay " +
        std::filesystem::path(files_.GetDataFileName(state_.Session)).filename().string());
}

void TMainGraph::XorSnapshot(int32_t offset)
{
    // The pixels are changed directly as 32-bit values, which is only right for this format.
    // Calling twice with the same offset restores the paper: green 00FF00 over white gives FF00FF,
    // and once more gives FFFFFF.
    if (snapshot_.isNull() || paper_.isNull() || paper_.format() != QImage::Format_RGB32)
        return;
    // Black leaves the paper as it is under xor: only the traces' pixels are touched.
    const QRect clip(0, 5, paper_.width() - 5, paper_.height() - 25);
    // The limits start the wrong way round, so if every pixel falls outside the clip left stays
    // greater than right and nothing is shown again.
    int32_t left = INT32_MAX, right = INT32_MIN;
    for (const SnapshotPixel& pixel : snapshotPixels_) {
        const int32_t x = pixel.X + offset;
        if (!clip.contains(x, pixel.Y))
            continue;
        auto* line = reinterpret_cast<QRgb*>(paper_.scanLine(pixel.Y));
        line[x] ^= pixel.Rgb;
        left = std::min(left, x);
        right = std::max(right, x);
    }
    if (left <= right)
        gPaper_->update(QRect(left, clip.top(), right - left + 1, clip.height()));
}

void TMainGraph::ApplyOverlayShift(int32_t pixels)
{
    graphs::ApplyOverlayShift(state_, files_, in_.ShiftEntry, pixels);
    valuesGrid_->viewport()->update();
}

void TMainGraph::ResetOverlaysClick(int32_t session)
{
    ResetOverlayShifts(state_, session);
    RepaintKeepScroll();
}

void TMainGraph::ResetAllClick()
{
    for (int32_t session : OverlaySessions(state_))
        ResetOverlayShifts(state_, session);
    RepaintKeepScroll();
}

// A full drawing sets a scroll position of its own, so the user's position is read before it and
// put back afterwards.
void TMainGraph::RepaintKeepScroll()
{
    QScrollBar* bar = scrollGraph_->horizontalScrollBar();
    const int kept = bar->value();
    InvalidatePaper();
    FormPaint();
    if (bar->maximum() > 0)
        bar->setValue(kept);
    valuesGrid_->viewport()->update();
}

// ---- values panel ----

bool TMainGraph::HeaderHasLapRow() const
{
    // Adds up the header rows other than the lap row and looks whether there is one more. With a
    // distance channel and 3 laps shown in absolute time that is 1 + 1 + 2 + 6 = 10, so
    // headerRows_ of 11 means there is a lap row. The sum has to match HeaderRowCount.
    int32_t rows = 1 + (state_.DistanceChannel() >= 0 ? 1 : 0);
    if (state_.LapPlot && state_.AbsTD)
        rows += 2 + 2 * int32_t(state_.PlotLaps.size());
    return headerRows_ > rows;
}

// Decides size and text of a cell in one place. Drawing and the hover label both use it, so the
// label shows the full text exactly when the cell was cut. drawn may be null when only the text is
// wanted.
components::FittedText TMainGraph::ValuesCellShown(const std::string& text, int rowHeight,
                                                   int cellWidth, QFont* drawn) const
{
    const GridFont face = ValuesGridFont(rowHeight);
    QFont font{QString::fromStdString(face.Name)};
    font.setPixelSize(std::max(1, face.Height));
    font.setStyleStrategy(QFont::NoAntialias); // plain pixels in the row's colour, as printed
    // Names and numbers alike: a number shrunk below a readable size shows blots that read as
    // another value, so one still too wide is cut with an ellipsis and shown whole under the
    // mouse.
    const components::FittedText fitted =
        components::FitTextReadable(font, ui::ToQString(text), cellWidth - 2, SmallestReadableFont);
    font.setPixelSize(fitted.Pixels);
    if (drawn)
        *drawn = font;
    return fitted;
}

TMainGraph::ReasonRow TMainGraph::ReasonRowShown(const std::string& name, const std::string& reason,
                                                 int rowHeight, int rowWidth) const
{
    ReasonRow shown;
    const components::FittedText fitted = ValuesCellShown(reason, rowHeight, rowWidth, &shown.Font);
    shown.Reason = fitted.Shown;
    const QFontMetrics metrics(shown.Font);
    const int gap = metrics.horizontalAdvance(QLatin1Char(' '));
    // The reason is fitted first and the name gets what is left. In a row 200 wide with a reason
    // of 120 and a space of 4 the name has 200 - 2 - 120 - 4 = 74; with no room left the name is
    // dropped.
    const int room = rowWidth - 2 - metrics.horizontalAdvance(shown.Reason) - gap;
    shown.Name =
        room > 0 ? metrics.elidedText(ui::ToQString(name), Qt::ElideRight, room) : QString();
    return shown;
}

// Has to run after every change of rows or of the values shown, since the spans belong to row
// numbers and old ones would join the wrong rows.
void TMainGraph::UpdateValueSpans()
{
    // A reason in the value column alone was cut to "No d...": its row is one cell.
    valuesGrid_->clearSpans();
    for (int r = 0; r < valuesGrid_->rowCount(); ++r)
        if (ValuesCellText(state_, files_, r, 1).Reason)
            valuesGrid_->setSpan(r, 0, 1, 2);
    valuesGrid_->viewport()->update();
}

void TMainGraph::ValuesGridDrawCell(QPainter& painter, const QRect& rect, int row, int column)
{
    painter.fillRect(rect, ToQColor(state_.WindowColour));
    const ValueCell cell = ValuesCellText(state_, files_, row, column);
    // A joined row is painted once, from column 0, and the value cell is no longer asked for. Name
    // and reason are therefore drawn together here, left and right.
    if (column == 0 && valuesGrid_->columnSpan(row, 0) > 1) {
        const ValueCell reason = ValuesCellText(state_, files_, row, 1);
        const ReasonRow shown = ReasonRowShown(cell.Text, reason.Text, rect.height(), rect.width());
        painter.setFont(shown.Font);
        painter.setPen(ToQColor(cell.TextColour));
        const QRect inside = rect.adjusted(1, 0, -1, 0);
        painter.drawText(inside, Qt::AlignVCenter | Qt::AlignLeft, shown.Name);
        painter.drawText(inside, Qt::AlignVCenter | Qt::AlignRight, shown.Reason);
    } else {
        DrawValueText(painter, rect, cell, column);
    }
    // The complement of the background, so the dividing line stands out on most schemes: C0C0C0
    // gives 3F3F3F.
    const QColor inverse = ToQColor(~state_.WindowColour & 0xFFFFFF);
    painter.setPen(inverse);
    if (IsPlotLastRow(state_, row))
        painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    // Each cell paints only its own rectangle, so the divider below a plot is made of two halves:
    // the last row's bottom edge and the top edge of the row after it.
    if (row > 0 && IsPlotLastRow(state_, row - 1))
        painter.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
}

void TMainGraph::DrawValueText(QPainter& painter, const QRect& rect, const ValueCell& cell,
                               int column) const
{
    // A long text gets a smaller font, down to one that can still be read, and then an
    // ellipsis, rather than a cut at the scroll bar.
    QFont font;
    const components::FittedText fitted =
        ValuesCellShown(cell.Text, rect.height(), rect.width(), &font);
    painter.setFont(font);
    painter.setPen(ToQColor(cell.TextColour));
    const QRect inside = rect.adjusted(1, 0, 0, 0);
    painter.drawText(inside, (column == 0 ? Qt::AlignVCenter : Qt::AlignTop) | Qt::AlignLeft,
                     fitted.Shown);
}

void TMainGraph::HeaderValsDrawCell(QPainter& painter, const QRect& rect, int row)
{
    painter.fillRect(rect, ToQColor(state_.WindowColour));
    const auto cells = HeaderTexts(state_, files_, HeaderHasLapRow());
    // The grid can have more rows than there are texts; such a row stays filled with the
    // background.
    if (row < 0 || size_t(row) >= cells.size())
        return;
    const HeaderCell& cell = cells[size_t(row)];
    const GridFont face = HeaderGridFont(rect.height());
    QFont font{QString::fromStdString(face.Name)};
    font.setPixelSize(std::max(1, face.Height));
    // The rows share one size, the largest at which each row's text and sample fit the panel.
    QStringList texts;
    for (const HeaderCell& each : cells)
        texts << ui::ToQString(each.Text) << ui::ToQString(each.Sample);
    // Not below a size that can be read: a row still too wide is cut with an ellipsis.
    font.setPixelSize(
        components::FitFontPixels(font, texts, rect.width() - 2, SmallestReadableFont));
    font.setStyleStrategy(QFont::NoAntialias); // plain pixels in the row's colour, as printed
    painter.setFont(font);
    painter.setPen(ToQColor(cell.TextColour));
    const QFontMetrics metrics(font);
    const QString text =
        metrics.elidedText(ui::ToQString(cell.Text), Qt::ElideRight, std::max(0, rect.width() - 2));
    // Centred as the sample text would be, so the text stands still as its digits change.
    const QString sample = cell.Sample.empty() ? text : ui::ToQString(cell.Sample);
    // Half of the room beside the sample: a cell 200 wide with a sample of 120 starts the text 40
    // in. A sample wider than the cell starts at its left edge.
    const int left =
        rect.left() + std::max(0, (rect.width() - metrics.horizontalAdvance(sample)) / 2);
    painter.drawText(QRect(left, rect.top(), rect.right() - left + 1, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
}

// Shows a label on the paper for the row under the mouse: the overlay's file name, the full text
// of a cell that was cut, or both as "text (file)". With neither, the label is hidden.
void TMainGraph::ValuesGridMouseMove(const QPoint& at)
{
    const int row = valuesGrid_->rowAt(at.y());
    const int column = valuesGrid_->columnAt(at.x());
    std::string name = OverlayFileNameAt(state_, files_, row, column);
    // A name or number cut with an ellipsis is shown whole under the mouse.
    if (row >= 0 && column >= 0) {
        const std::string text = ValuesCellText(state_, files_, row, column).Text;
        if (ValuesCellShown(text, valuesGrid_->rowHeight(row), valuesGrid_->columnWidth(column))
                .Elided)
            name = name.empty() ? text : text + " (" + name + ")";
    }
    if (name.empty()) {
        fNameLabel_->hide();
        return;
    }
    fNameLabel_->setText(ui::ToQString(name));
    fNameLabel_->adjustSize();
    // At the row's height, right-aligned on the visible paper.
    const int y =
        valuesGrid_->viewport()->mapTo(this, QPoint(0, valuesGrid_->rowViewportPosition(row))).y();
    // The row's height is taken from the grid to this window and then to the paper, which have no
    // closer common parent. The right edge is counted in paper columns: scroll 200 and a view of
    // 600 give 800, so a label 150 wide goes to 650.
    const int paperY = gPaper_->mapFrom(this, QPoint(0, y)).y();
    const int scroll = scrollGraph_->horizontalScrollBar()->value();
    const int right = scroll + scrollGraph_->viewport()->width();
    fNameLabel_->move(std::max(0, right - fNameLabel_->width()), std::max(0, paperY));
    fNameLabel_->show();
    fNameLabel_->raise();
}

GraphWindowLink* MakeMainGraph(QWidget* parent)
{
    return new TMainGraph(qobject_cast<QMainWindow*>(parent), logmodel::OpenDataFiles());
}

// ---- tape measure ----

void TMainGraph::ShowTapeMeasure()
{
    if (!RefuseChangedFile(Host(), files_, state_.Session))
        graphs::ShowTapeMeasure(*this);
}

// Inverts the tape's line into the paper, so the first call draws it and a second at the same
// place removes it. Without an open tape measure or a valid paper it does nothing.
void TMainGraph::DrawTapeLine()
{
    TMeasure* tape = OpenTapeMeasure(*this);
    if (!tape || !paperValid_ || paper_.isNull())
        return;
    const int32_t x = tape->ReferenceX(state_.PlotRight, state_.PlotLeft);
    {
        QPainter p(&paper_);
        QtGraphCanvas canvas(p, paper_.width(), paper_.height());
        canvas.ClearClip();
        canvas.SetPen(TapeLineColour, 1, PenStyle::Solid);
        canvas.SetRasterOp(RasterOp::NotXor);
        canvas.Line({x, state_.PlotTop}, {x, state_.PlotBottom});
        canvas.SetRasterOp(RasterOp::Copy);
    }
    PaperColumnChanged(x);
}

void TMainGraph::TapeStartAtCursor()
{
    TMeasure* tape = OpenTapeMeasure(*this);
    if (!tape)
        return;
    // Takes the old line away while the tape still knows its old place. After Start has set the
    // new time the second call draws the line there; leaving out either call would leave a stray
    // line on the paper.
    DrawTapeLine();
    tape->Start(state_.CursorTime);
    tape->Repaint();
    DrawTapeLine();
}

// The rows the tape shows have changed, so it starts afresh at the cursor and lays itself out
// again.
void TMainGraph::TapeRowsRebuilt()
{
    TMeasure* tape = OpenTapeMeasure(*this);
    if (!tape)
        return;
    TapeStartAtCursor();
    tape->FormResize();
}

} // namespace qyr::graphs
