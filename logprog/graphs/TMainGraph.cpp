#include "TMainGraph.h"

#include "GraphModel.h"
#include "GraphRender.h"
#include "QtGraphCanvas.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/VelmoraImport.h"
#include "ui/Dialogs.h"
#include "ui/ScriptedUi.h"
#include "ui/Text.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>

#include <filesystem>
#include <functional>

namespace qyr::graphs {

// An image shown as it stands: the paper and the y-label strip. The paper asks the graph to
// draw it again, when it has to, before it is shown.
class GraphImageBox : public QWidget
{
public:
    GraphImageBox(const QImage& image, QWidget* parent) : QWidget(parent), image_(image)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    std::function<void()> BeforePaint;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (BeforePaint)
            BeforePaint();
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.drawImage(0, 0, image_);
    }

private:
    const QImage& image_;
};

// The 3 px bar between the graph and the values panel; a drag moves it.
class GraphSplitter : public QWidget
{
public:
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
        const int x = mapToParent(event->position().toPoint()).x() - grab_;
        graph_.MoveSplitterTo(x);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (grab_ < 0 || event->button() != Qt::LeftButton)
            return;
        grab_ = -1;
        graph_.GSplitterMoved();
    }

private:
    TMainGraph& graph_;
    int grab_ = -1;
};

namespace {

constexpr uint32_t LabelColour = 8454143; // the hint labels on the paper

const char* const GraphActionNames[] = {"Graph", "Overlay", "SetupEdit", "InsMarker", "ZoomIn",
                                        "ZoomOut", "Expand", "Contract1", "Contract2",
                                        "Contract3", "ZReset"};

const char* const ColourNames[] = {"Aqua",   "Black",  "Blue",    "Gray",   "Green", "Lime",
                                   "Maroon", "Navy",   "Olive",   "Fuchsia", "Purple", "Red",
                                   "Teal",   "Yellow", "White",   "Silver"};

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
    yLabel_->BeforePaint = [this] { FormPaint(); };

    scrollGraph_ = new QScrollArea(gWindow_);
    scrollGraph_->setObjectName(QStringLiteral("ScrollGraph"));
    scrollGraph_->setFrameShape(QFrame::NoFrame);
    scrollGraph_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollGraph_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollGraph_->setWidgetResizable(false);
    gPaper_ = new GraphImageBox(paper_, nullptr);
    gPaper_->setObjectName(QStringLiteral("GPaper"));
    gPaper_->BeforePaint = [this] { FormPaint(); };
    scrollGraph_->setWidget(gPaper_);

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
    jumpLeft_ = jump("JumpLeft", Qt::LeftArrow,
                     "Click here to shift the scrollable region to the left | ");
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

    sBar_ = new QStatusBar(this);
    sBar_->setObjectName(QStringLiteral("SBar"));
    sBar_->setSizeGripEnabled(false);
    for (int i = 0; i < StatusPanels; ++i) {
        auto* panel = new QLabel(sBar_);
        panel->setObjectName(QStringLiteral("SBarPanel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        sBar_->addWidget(panel, i == StatusPanels - 1 ? 1 : 0);
        panels_[size_t(i)] = panel;
    }
}

void TMainGraph::BuildPopups()
{
    graphPopup_ = new QMenu(this);
    graphPopup_->setObjectName(QStringLiteral("GraphPopup"));
    // The main window's own actions, so the popup acts on the active graph as the menus do.
    for (const char* name : GraphActionNames) {
        if (QAction* action = MainAction(name))
            graphPopup_->addAction(action);
    }
    graphPopup_->addSeparator();
    auto item = [](QMenu* menu, const char* name, const char* caption, int tag = 0) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QLatin1String(name));
        action->setProperty("Tag", tag);
        return action;
    };
    item(graphPopup_, "GraphPopupPrint", "&Print");
    for (int i = 1; i <= PlotCount; ++i) {
        QAction* expand = item(graphPopup_, ("AutoExpand" + std::to_string(i)).c_str(),
                               ("Auto Expand " + std::to_string(i)).c_str(), i);
        const QString hint = QStringLiteral("Expand y axis to fit line %1").arg(i);
        expand->setToolTip(hint);
        expand->setStatusTip(hint);
    }
    item(graphPopup_, "AutoExpandAll", "Auto Expand All");
    QMenu* shift = graphPopup_->addMenu(QStringLiteral("&Shift Overlays"));
    shift->setObjectName(QStringLiteral("ShiftOverlays"));
    QMenu* reset = graphPopup_->addMenu(QStringLiteral("&Reset Overlays"));
    reset->setObjectName(QStringLiteral("ResetOverlays"));
    item(reset, "ResetAll", "&All");
    connect(graphPopup_, &QMenu::aboutToShow, this, [this] { GraphPopupPopup(); });

    vgPopup_ = new QMenu(this);
    vgPopup_->setObjectName(QStringLiteral("VGPopup"));
    item(vgPopup_, "VGPName", "Name");
    QMenu* colour = vgPopup_->addMenu(QStringLiteral("Colour"));
    colour->setObjectName(QStringLiteral("ColourPopup"));
    item(colour, "ColourAuto", "Auto", -1)->setCheckable(true);
    for (int i = 0; i < int(std::size(ColourNames)); ++i)
        item(colour, (std::string("Colour") + ColourNames[i]).c_str(), ColourNames[i], i)
            ->setCheckable(true);
    item(vgPopup_, "VGPScale", "Set y axis limits");
    item(vgPopup_, "SetBoundaryLines1", "Set Boundary Lines");
}

QAction* TMainGraph::MainAction(const char* name) const
{
    if (!mainWindow_)
        return nullptr;
    // The main window's own, never an item of a window in its work area (a graph's popup).
    for (QAction* action : mainWindow_->findChildren<QAction*>(QLatin1String(name))) {
        bool inWorkArea = false;
        for (QObject* up = action->parent(); up && up != mainWindow_; up = up->parent())
            inWorkArea = inWorkArea || qobject_cast<QMdiArea*>(up);
        if (!inWorkArea)
            return action;
    }
    return nullptr;
}

const QCursor& TMainGraph::Cursor(GraphCursor which) const
{
    return cursors_.at(which);
}

void TMainGraph::FormCreate()
{
    state_.Ready = false;
    for (auto& window : owned_)
        window.clear();
    auto ticked = [this](const char* name) {
        QAction* item = MainAction(name);
        return item && item->isChecked();
    };
    state_.AbsTD = ticked("AbsTD1");
    state_.StretchDist = ticked("StretchDist1");
    for (GraphCursor c : {GraphCursor::HandFlat, GraphCursor::HandGrab, GraphCursor::XZoom,
                          GraphCursor::YZoom})
        cursors_[c] = LoadGraphCursor(c);
    ReadGraphSettings(state_);
    LayoutPanels();
}

void TMainGraph::SetLineColours(const logshell::GraphColours& colours)
{
    state_.PlotColour = colours.paper;
    state_.GridColour = colours.grid;
    state_.WindowColour = colours.axis;
    state_.TextColour = colours.axisLabel;
    state_.ColourCycle.clear();
    for (const auto& slot : colours.lines) {
        if (slot.used)
            state_.ColourCycle.push_back(slot.colour);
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

void TMainGraph::SetReady()
{
    state_.Ready = true;
    InvalidatePaper();
    update();
}

bool TMainGraph::ApplyTemplate(const std::string&)
{
    return false;
}

namespace {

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

void TMainGraph::RecalculateMaths(const std::string& library, bool select)
{
    logmodel::TDA* tda = nullptr;
    if (!files_.GetDataAccess(state_.Session, tda) || !tda)
        return;
    QPointer<TMainGraph> self(this);
    logmodel::ApplyMathsLibrary(*tda, state_.Session, library, select);
    if (!self)
        return;
    RebuildRows();
}

void TMainGraph::SetModified(bool modified)
{
    state_.Modified = modified;
    if (QMdiSubWindow* sub = SubWindow(); sub && sub->mdiArea() &&
                                          sub->mdiArea()->activeSubWindow() == sub)
        EnableActions(true);
}

GraphHooks TMainGraph::Hooks()
{
    GraphHooks hooks;
    hooks.SetCaption = [this](const std::string& caption) { setWindowTitle(ui::ToQString(caption)); };
    hooks.SetHeaderRows = [this](bool, bool laps) { SetHeaderRows(laps); };
    hooks.RowsRebuilt = [this] {
        logmodel::TDA* tda = nullptr;
        const bool laps = files_.GetDataAccess(state_.Session, tda) && tda && !tda->Laps.empty();
        SetHeaderRows(laps);
        VWindowResize();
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

void TMainGraph::SetHeaderRows(bool hasLaps)
{
    headerRows_ = HeaderRowCount(state_, hasLaps);
    if (state_.DistanceChannel() < 0)
        state_.DistPlot = false;
    headerVals_->setRowCount(headerRows_);
}

void TMainGraph::RebuildRows()
{
    valuesRows_ = graphs::RebuildRows(state_, files_, Hooks());
    valuesGrid_->setRowCount(valuesRows_);
    VWindowResize();
    InvalidatePaper();
}

bool TMainGraph::EditGraphSetup()
{
    QPointer<TMainGraph> self(this);
    TGraphSetup setup(files_, state_.Session, state_.Plots, state_.NumLines, this);
    const int result = ui::ExecModal(setup);
    if (!self)
        return false;
    const bool ok = result == ui::mrOk;
    if (ok) {
        valuesRows_ = ApplyGraphSetup(state_, files_, setup.NumLines(), setup.Plots(), Hooks());
        valuesGrid_->setRowCount(valuesRows_);
        VWindowResize();
    }
    state_.Ready = true;
    InvalidatePaper();
    return ok;
}

void TMainGraph::FormActivate()
{
    EnableActions(true);
    CheckModeActions();
}

void TMainGraph::EnableActions(bool enabled)
{
    MainWindowItems items;
    if (QAction* maths = MainAction("MathsEdit"))
        items.MathsEditEnabled = maths->isEnabled();
    if (QAction* alarms = MainAction("AlarmEdit"))
        items.AlarmEditEnabled = alarms->isEnabled();
    const GraphActions a = graphs::EnableActions(state_, files_, enabled, items);
    const std::pair<const char*, bool> states[] = {
        {"Graph", a.GraphSetup},       {"Statistics", a.Statistics},
        {"LapTimes", a.LapTimes},      {"Overlay", a.Overlays},
        {"PvT", a.Time},               {"PvD", a.Distance},
        {"PAR", a.Real},               {"PaA", a.AD},
        {"PtS", a.StandardPlot},       {"VaA", a.PlotRealShowRaw},
        {"LapPlot", a.LapPlot},        {"TapeMeasure", a.TapeMeasure},
        {"Histogram", a.Histogram},    {"XYPlot", a.XYPlot},
        {"Notes", a.Notes},            {"TemplateSave", a.TemplateButtons},
        {"TemplateRun", a.TemplateButtons}, {"SetupEdit", a.SetupEdit},
        {"SExtract", a.SetupExtract},  {"FileExport", a.ExportText},
        {"FileAbstract", a.Abstract},  {"TrackCreator", a.TrackCreate},
        {"FileSave", a.FileSave},      {"FileSaveAs", a.FileSaveAs},
        {"AutoExpRun", a.AutoExportRun}, {"Print1", a.Print},
        {"AbsTD1", a.ShowAbsoluteTD},  {"StretchDist1", a.StretchDistance},
        {"InsMarker", a.InsertMarker}, {"Update", a.UpdateLogFile},
        {"Recalculate", a.MathsRecalculate}, {"AlarmSFC", a.AlarmShowForCurrent},
    };
    for (const auto& [name, on] : states) {
        if (QAction* action = MainAction(name))
            action->setEnabled(on);
    }
}

void TMainGraph::CheckModeActions()
{
    const ModeChecks m = graphs::CheckModeActions(state_);
    // In the order the modes are read: of the exclusive value modes the last one ticked wins.
    const std::pair<const char*, bool> checks[] = {
        {"PvT", m.Time},           {"PvD", m.Distance},        {"PAR", m.Real},
        {"PaA", m.AD},             {"VaA", m.PlotRealShowRaw}, {"PtS", m.StandardPlot},
        {"LapPlot", m.LapPlot},    {"AbsTD1", m.ShowAbsoluteTD},
        {"StretchDist1", m.StretchDistance},
    };
    for (const auto& [name, on] : checks) {
        if (QAction* action = MainAction(name))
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
    if (shown_)
        return;
    shown_ = true;
    FormShow();
    // Activating the graph puts its modes on the main window's actions.
    if (QMdiSubWindow* sub = SubWindow(); sub && sub->mdiArea()) {
        connect(sub->mdiArea(), &QMdiArea::subWindowActivated, this,
                [this](QMdiSubWindow* window) {
                    if (window && window == SubWindow())
                        FormActivate();
                });
    }
}

void TMainGraph::LayoutPanels()
{
    const int barHeight = sBar_->sizeHint().height();
    sBar_->setGeometry(0, height() - barHeight, width(), barHeight);
    const int clientHeight = std::max(0, height() - barHeight);
    const PanelSizes s = graphs::LayoutPanels(width(), clientHeight, state_.ValuesWidth, splitterMoved_, gWindow_->width());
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
    const int x = std::max({GWindowMinWidth, SplitterMinimum, std::min(gWindowWidth, most)});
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

void TMainGraph::VWindowResize()
{
    const QRect inside = vWindow_->contentsRect();
    const ValuesLayout v =
        graphs::VWindowResize(inside.width(), headerRows_, valuesGrid_->viewport()->width());
    headerVals_->setGeometry(inside.left(), inside.top(), inside.width(), v.HeaderHeight);
    headerVals_->setColumnWidth(0, v.HeaderColumnWidth);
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
    valuesGrid_->setColumnWidth(0, grid.ValuesColumn0);
    valuesGrid_->setColumnWidth(1, grid.ValuesColumn1);
    QPalette palette = valuesGrid_->palette();
    palette.setColor(QPalette::Base, ToQColor(state_.WindowColour));
    valuesGrid_->setPalette(palette);
}

QMdiSubWindow* TMainGraph::SubWindow() const
{
    return qobject_cast<QMdiSubWindow*>(parentWidget());
}

void TMainGraph::FormShow()
{
    QMdiSubWindow* sub = SubWindow();
    QMdiArea* area = sub ? sub->mdiArea() : nullptr;
    if (!area)
        return;
    const Place p = FormShowPlace(area->viewport()->width(), area->viewport()->height());
    sub->setGeometry(p.Left, p.Top, p.Width, p.Height);
}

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

void TMainGraph::InvalidatePaper()
{
    paperValid_ = false;
    gPaper_->update();
    yLabel_->update();
}

void TMainGraph::FormPaint()
{
    if (state_.Ready && !paperValid_) {
        paperValid_ = true;
        GraphPainter painter(state_, files_);
        const PaperExtent extent = painter.ExtendPaper(scrollGraph_->width(), paperHeight_ + 18);
        paper_ = QImage(std::max(1, extent.Width), std::max(1, extent.Height),
                        QImage::Format_RGB32);
        strip_ = QImage(LabelStripWidth, paper_.height(), QImage::Format_RGB32);
        {
            QPainter p(&paper_);
            QPainter s(&strip_);
            QtGraphCanvas paperCanvas(p, paper_.width(), paper_.height());
            QtGraphCanvas stripCanvas(s, strip_.width(), strip_.height());
            painter.DrawGraph(paperCanvas, stripCanvas, extent);
        }
        if (gPaper_->size() != paper_.size())
            gPaper_->resize(paper_.size());
        state_.PendingScroll = extent.Extended ? std::max(0, extent.ScrollPosition) : 0;
        yLabel_->update();
    }
    QScrollBar* bar = scrollGraph_->horizontalScrollBar();
    if (bar->maximum() > 0 && state_.PendingScroll >= 0) {
        bar->setValue(state_.PendingScroll);
        state_.PendingScroll = -1;
    }
}

void TMainGraph::SetOwnedWindow(OwnedWindow kind, QWidget* window)
{
    owned_[size_t(kind)] = window;
}

QWidget* TMainGraph::OwnedWindowOf(OwnedWindow kind) const
{
    return owned_[size_t(kind)];
}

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

bool TMainGraph::SaveOnClose()
{
    if (!state_.Modified)
        return true;
    if (!logmodel::ConfirmBox("Save changes to this data file?"))
        return true;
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
        return false;
    if (!logmodel::vlm::SaveSession(ui::FromQString(dialog.FileName()), state_.Session)) {
        // The changes are still only here: say why, and keep the window and its file open.
        logmodel::ErrorBox(logmodel::vlm::GetLastVEStr());
        return false;
    }
    return true;
}

bool TMainGraph::FormClose()
{
    QPointer<TMainGraph> self(this);
    if (!SaveOnClose() || !self)
        return false;
    if (!files_.CloseDataFile(state_.Session))
        logmodel::ErrorBox("Error closing data session.", 2);
    if (!self)
        return false;
    if (QMdiSubWindow* sub = SubWindow(); sub && sub->isMaximized())
        sub->showNormal();
    CloseLinkedWindows();
    EnableActions(false);
    return true;
}

void TMainGraph::closeEvent(QCloseEvent* event)
{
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

QStringList TMainGraph::DumpLines() const
{
    std::vector<std::pair<std::string, int32_t>> open;
    for (const auto& entry : logmodel::DataFileTable())
        open.emplace_back(entry.FileName, entry.UseCount);
    return {ui::ToQString(
        GraphDumpLine(state_, files_, ui::FromQString(windowTitle()), open))};
}

logshell::GraphWindowLink* MakeMainGraph(QWidget* parent)
{
    return new TMainGraph(qobject_cast<QMainWindow*>(parent), logmodel::OpenDataFiles());
}

} // namespace qyr::graphs
