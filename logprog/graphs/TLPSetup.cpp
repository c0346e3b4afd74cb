/*
 * Lets the user choose which laps of the open data files are plotted against a base lap, from a
 * tool window owned by one graph. The tree's rows only carry a session and a lap index; the choice
 * itself lives in choice_, from which row images, text colours and button states are worked out. A
 * user action changes choice_ first, then ApplyLapPlot passes it to the graph's state, and
 * UpdateButtons and RefreshImages follow. FillTree rebuilds the rows on showing and after a file
 * is opened. Applying a choice or running a dialog can end with the window destroyed, so those
 * paths test a QPointer before touching members again.
 */
#include "logprog/graphs/TLPSetup.h"

#include "logprog/graphs/GraphDrawing.h"
#include "logprog/graphs/LapMarkers.h"
#include "logprog/graphs/QtGraphCanvas.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace qyr::graphs {

namespace {

constexpr int SessionRole = Qt::UserRole;
// A file row stores -1 here and a lap row its index in the file's Laps; NodeOf and the delegate
// tell the two apart by the sign alone.
constexpr int LapRole = Qt::UserRole + 1;
constexpr int ImageRole = Qt::UserRole + 2;
constexpr int IconSize = 16;

// The tree's images by index: 0 folder closed, 1 folder open, 2 base lap, 3 file without laps,
// 4 unused, 5 added lap, 6 lap not added.
QPixmap TreeImage(int index)
{
    QPixmap pixmap(IconSize, IconSize);
    // A new QPixmap has undefined pixels, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    switch (index) {
    case 0:
    case 1: {
        const QColor folder(230, 190, 80);
        p.setBrush(folder);
        p.drawRect(1, 4, 13, 9);
        p.drawRect(1, 2, 5, 2);
        if (index == 1) {
            p.setBrush(folder.lighter(125));
            QPainterPath flap;
            flap.moveTo(3, 7);
            flap.lineTo(15, 7);
            flap.lineTo(13, 13);
            flap.lineTo(1, 13);
            flap.closeSubpath();
            p.drawPath(flap);
        }
        break;
    }
    case 2: { // a chequered flag: the lap the others are measured against
        p.drawLine(3, 1, 3, 15);
        // Three rows of four 2-pixel squares, from (4, 2) to (11, 7). Even r + c is black, so the
        // corner at the pole is black and the square to its right, 0 + 1, is white.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                p.fillRect(4 + 2 * c, 2 + 2 * r, 2, 2, (r + c) % 2 ? Qt::white : Qt::black);
        p.setBrush(Qt::NoBrush);
        p.drawRect(4, 2, 8, 6);
        break;
    }
    case 3: // a page
        p.setBrush(Qt::white);
        p.drawRect(3, 1, 10, 13);
        p.drawLine(5, 5, 11, 5);
        p.drawLine(5, 8, 11, 8);
        break;
    case 5: // a ticked lap
        p.setBrush(QColor(120, 200, 120));
        p.drawEllipse(2, 2, 12, 12);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(5, 8, 7, 11);
        p.drawLine(7, 11, 11, 5);
        break;
    case 6: // an empty lap
        p.setBrush(Qt::white);
        p.drawEllipse(2, 2, 12, 12);
        break;
    // Index 4 lands here and stays transparent; the t/D button uses it and shows text only.
    default:
        break;
    }
    return pixmap;
}

// Draws each node in the colours the lap choice gives it.
class LapTreeDelegate : public QStyledItemDelegate
{
public:
    LapTreeDelegate(TLPSetup& setup) : QStyledItemDelegate(&setup), setup_(setup) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // HasChildren and Expanded keep their defaults here, unlike in NodeOf. A colour rule that
        // came to depend on them would need them filled in as well.
        LapNode node;
        node.Session = index.data(SessionRole).toInt();
        node.Lap = index.data(LapRole).toInt();
        node.IsFile = node.Lap < 0;
        const bool selected = option.state & QStyle::State_Selected;
        const LapNodeColours colours = LapNodeColour(
            setup_.Choice(), node, selected, [this](int32_t n) { return setup_.LapColour(n); });
        painter->save();
        QRect rect = option.rect;
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull()) {
            // Centred in the row: one 20 pixels high leaves (20 - 16) / 2 = 2 pixels above the
            // icon.
            icon.paint(painter, QRect(rect.left(), rect.top() + (rect.height() - IconSize) / 2,
                                      IconSize, IconSize));
            rect.setLeft(rect.left() + IconSize + 3);
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        // The background covers the text, not the whole row: a caption 50 pixels wide gets a
        // 54-pixel box, with the text starting 2 pixels in.
        const int width = option.fontMetrics.horizontalAdvance(text) + 4;
        const QRect textRect(rect.left(), rect.top(), width, rect.height());
        painter->fillRect(textRect, ToQColor(colours.Background));
        painter->setPen(ToQColor(colours.Text));
        painter->drawText(textRect.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        painter->restore();
    }

private:
    TLPSetup& setup_;
};

} // namespace

// An empty openSessions falls back to logmodel::OpenSessionList. The constructor builds and
// connects the widgets but leaves the tree empty; the first show fills it. FormCreate comes last
// because it uses ShowTD and the width set by resize.
TLPSetup::TLPSetup(GraphView& graph, logmodel::DataFileLookup& files, int32_t baseSession,
                   OpenSessions openSessions)
    // Above its graph as a tool window, not above the dialogs opened later.
    : QWidget(&graph.Widget(), Qt::Tool), graph_(graph), files_(files),
      openSessions_(openSessions ? std::move(openSessions)
                                 : OpenSessions(logmodel::OpenSessionList))
{
    setObjectName("LPSetup");
    // Closing deletes the object, so pointers to it held across calls that may close it must be
    // QPointers.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Lap Plot Setup"));
    // The base file is set once here; SetBaseClick refuses laps of other sessions.
    choice_.BaseSession = baseSession;

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(IconSize, IconSize));
    auto button = [this](const char* name, const char* hint, int image) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(name);
        b->setToolTip(QLatin1String(hint));
        b->setIcon(QIcon(TreeImage(image)));
        ToolBar1->addWidget(b);
        return b;
    };
    FOpen = button("FOpen", "Open data file", 1);
    LPSDRO = new QMenu(FOpen);
    LPSDRO->setObjectName("LPSDRO");
    FOpen->setMenu(LPSDRO);
    // The button's main part still emits clicked and opens the file dialog, while its arrow drops
    // the recent files menu.
    FOpen->setPopupMode(QToolButton::MenuButtonPopup);
    SetBase = button("SetBase", "Set as base lap", 2);
    AddLapBtn = button("AddLapBtn", "Include in lap plot", 5);
    DelLap = button("DelLap", "Exclude from lap plot", 6);
    ShowTD = button("ShowTD", "Show lap time/distance difference", 4);
    ShowTD->setText(QStringLiteral("t/D"));
    ShowTD->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ShowTD->setCheckable(true);

    LPTreeView = new QTreeWidget(this);
    LPTreeView->setObjectName("LPTreeView");
    LPTreeView->setHeaderHidden(true);
    LPTreeView->setColumnCount(1);
    LPTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not take ownership of its delegate; the delegate has this window as its parent
    // and is deleted with it.
    LPTreeView->setItemDelegate(new LapTreeDelegate(*this));
    LPTreeView->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(LPTreeView);
    resize(200, 320);

    connect(FOpen, &QToolButton::clicked, this, &TLPSetup::FOpenClick);
    connect(SetBase, &QToolButton::clicked, this, &TLPSetup::SetBaseClick);
    connect(AddLapBtn, &QToolButton::clicked, this, &TLPSetup::AddLapBtnClick);
    connect(DelLap, &QToolButton::clicked, this, &TLPSetup::DelLapClick);
    connect(ShowTD, &QToolButton::clicked, this, &TLPSetup::ShowTDClick);
    connect(LPTreeView, &QTreeWidget::itemDoubleClicked, this, [this] { LPTreeViewDblClick(); });
    connect(LPTreeView, &QTreeWidget::currentItemChanged, this, [this] { LPTreeViewChange(); });
    // A folder's image depends on whether it is expanded, so both signals redraw the images.
    connect(LPTreeView, &QTreeWidget::itemExpanded, this, [this] { RefreshImages(); });
    connect(LPTreeView, &QTreeWidget::itemCollapsed, this, [this] { RefreshImages(); });
    ui::AddDumpLines(this, [this] {
        QStringList lines;
        for (const QString& caption : TreeCaptions())
            lines << QStringLiteral("lapplot|") + caption;
        return lines;
    });
    FormCreate();
}

// Prepares the state for the first FillTree. While firstFill_ is set, the base file's fastest lap
// becomes the base lap and the graph's range is set; later fills keep the user's choice.
void TLPSetup::FormCreate()
{
    firstFill_ = true;
    ShowTD->setEnabled(false);
    // Beside the graph, level with its top edge.
    if (GraphView* graph = Graph()) {
        QWidget& window = graph->Widget();
        // Lines up the right edges: in a graph 800 pixels wide, this window of 200 starts at x =
        // 600. A graph narrower than this window gives a negative offset, and the clamp below
        // keeps the result from going left of 0.
        const QPoint corner = window.mapToGlobal(QPoint(window.width() - width(), 0));
        move(std::max(0, corner.x()), corner.y());
    }
}

void TLPSetup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window; they must not rebuild the tree.
    if (!event->spontaneous())
        FormShow();
}

void TLPSetup::FormShow()
{
    BuildRecentMenu();
    FillTree();
}

// Asks a GraphPainter for the colour, so the tree's text matches what the graph would draw with.
// Black when the graph is gone.
Colour TLPSetup::LapColour(int32_t lapNumber) const
{
    if (!Graph())
        return 0x000000;
    GraphPainter painter(Graph()->State(), files_);
    return painter.LineColour(1, lapNumber);
}

// A null item gives a default LapNode, which does not say that nothing was selected; UpdateButtons
// therefore passes a null pointer on in that case.
LapNode TLPSetup::NodeOf(const QTreeWidgetItem* item) const
{
    LapNode node;
    if (!item)
        return node;
    node.Session = item->data(0, SessionRole).toInt();
    node.Lap = item->data(0, LapRole).toInt();
    node.IsFile = node.Lap < 0;
    node.HasChildren = item->childCount() > 0;
    node.Expanded = item->isExpanded();
    return node;
}

// Rebuilds the tree, then applies the choice to the graph. The current node is copied out first
// because clear() deletes the items.
void TLPSetup::FillTree()
{
    QPointer<TLPSetup> self(this);
    // The node that was current stays current; at first the base lap is.
    LapNode current = NodeOf(LPTreeView->currentItem());
    // -2 stands for "the base lap, not known yet": on the first fill AddLapNodes finds it further
    // down, and it is put in before the search for the current row.
    if (!LPTreeView->currentItem())
        current = {false, choice_.BaseSession, -2};
    // Clearing and refilling would otherwise fire currentItemChanged and itemExpanded on a
    // half-built tree. With the signals held back, the buttons and images have to be updated
    // explicitly at the end.
    const QSignalBlocker quiet(LPTreeView);
    LPTreeView->clear();
    // The base file goes first and is not repeated: with base 2 and open sessions 1, 2, 3 the
    // order is 2, 1, 3. A session without a file name gets no row.
    std::vector<int32_t> sessions{choice_.BaseSession};
    for (int32_t s : openSessions_())
        if (s != choice_.BaseSession)
            sessions.push_back(s);
    for (int32_t session : sessions) {
        const std::string name = files_.GetDataFileName(session);
        if (name.empty())
            continue;
        auto* root = new QTreeWidgetItem(LPTreeView);
        root->setText(0, ui::ToQString(std::filesystem::path(name).filename().string()));
        root->setData(0, SessionRole, session);
        root->setData(0, LapRole, -1);
        AddLapNodes(session, root);
    }
    if (QTreeWidgetItem* first = LPTreeView->topLevelItem(0))
        first->setExpanded(true);
    if (current.Lap == -2)
        current.Lap = choice_.BaseLap;
    // Matches by session, lap and kind, since the old item pointers are dead. If the node no
    // longer exists, no row is made current here.
    for (QTreeWidgetItemIterator it(LPTreeView); *it; ++it) {
        const LapNode node = NodeOf(*it);
        if (node.Session == current.Session && node.Lap == current.Lap &&
            node.IsFile == current.IsFile) {
            LPTreeView->setCurrentItem(*it);
            break;
        }
    }
    ApplyLapPlot(firstFill_);
    if (!self)
        return;
    // Cleared only now, because AddLapNodes and ApplyLapPlot above both depend on it.
    firstFill_ = false;
    UpdateButtons();
    RefreshImages();
}

// Adds one row per lap under root. When the file's data cannot be reached, the file row stays
// without children.
void TLPSetup::AddLapNodes(int32_t session, QTreeWidgetItem* root)
{
    logmodel::TDA* tda = nullptr;
    if (!files_.GetDataAccess(session, tda) || !tda)
        return;
    int32_t beacon = FileBeacon(*tda);
    tda->BuildLapList(beacon);
    if (session == choice_.BaseSession && firstFill_)
        choice_.BaseLap = tda->FastestLap;
    // Rows and choice_ name a lap by its index in Laps, so no lap may be skipped or reordered here
    // without storing its original index.
    for (size_t i = 0; i < tda->Laps.size(); ++i) {
        auto* item = new QTreeWidgetItem(root);
        item->setText(
            0, ui::ToQString(LapCaption(tda->Laps[i].LapTime, int32_t(i) == tda->FastestLap)));
        item->setData(0, SessionRole, session);
        item->setData(0, LapRole, int32_t(i));
    }
}

void TLPSetup::RefreshImages()
{
    for (QTreeWidgetItemIterator it(LPTreeView); *it; ++it) {
        const int image = LapTreeImage(choice_, NodeOf(*it));
        // Stored as image + 1 because a role never set reads as 0: a new row then differs even
        // from image 0 and gets its icon. Unchanged rows skip the drawing.
        if ((*it)->data(0, ImageRole).toInt() != image + 1) {
            (*it)->setData(0, ImageRole, image + 1);
            (*it)->setIcon(0, QIcon(TreeImage(image)));
        }
    }
    // Colours come from choice_ at paint time, and a change there alters no item data, so the
    // repaint must be asked for.
    LPTreeView->viewport()->update();
}

// One line per row in tree order: a file's name as it is, a lap indented by two spaces. A lap row
// "X" reads "  X|base" or "  X|added"; base is tested first and wins.
QStringList TLPSetup::TreeCaptions() const
{
    QStringList captions;
    for (QTreeWidgetItemIterator it(LPTreeView); *it; ++it) {
        const LapNode node = NodeOf(*it);
        QString caption = (node.IsFile ? QString() : QStringLiteral("  ")) + (*it)->text(0);
        if (!node.IsFile) {
            if (node.Session == choice_.BaseSession && node.Lap == choice_.BaseLap)
                caption += QStringLiteral("|base");
            else if (FindSelectedLap(choice_, {node.Session, node.Lap}) >= 0)
                caption += QStringLiteral("|added");
        }
        captions << caption;
    }
    return captions;
}

// Brings the graph's subwindow to the front, then passes choice_ and the t/D state on.
// LapPlotApplied is called only when ApplyLapPlotState reports success. Callers set setRange on
// the first fill and for a new base lap, not for adding or removing laps.
void TLPSetup::ApplyLapPlot(bool setRange)
{
    if (!Graph())
        return;
    GraphView& graph = *Graph();
    if (QMdiSubWindow* sub = graph.SubWindow()) {
        if (QMdiArea* area = sub->mdiArea())
            area->setActiveSubWindow(sub);
        sub->raise();
    }
    if (!ApplyLapPlotState(graph.State(), files_, choice_, setRange, ShowTD->isChecked()))
        return;
    graph.LapPlotApplied();
}

void TLPSetup::Beep()
{
    ++beeps_;
    QApplication::beep();
}

void TLPSetup::IncludeLap(int32_t session, int32_t lap)
{
    logmodel::TDA* tda = nullptr;
    // A lap of damaged markers (ending before it starts) is listed but cannot be added.
    if (!files_.GetDataAccess(session, tda) || !tda || lap < 0 || size_t(lap) >= tda->Laps.size() ||
        !LapRecordUsable(tda->Laps[size_t(lap)])) {
        Beep();
        return;
    }
    // The graphs:: prefix is required: inside the class the plain name finds this member and hides
    // the free function.
    if (graphs::IncludeLap(choice_, {session, lap}))
        ShowTD->setEnabled(true);
}

// Takes a lap out of choice_; the base lap is refused with a beep. The caller applies the result
// to the graph.
void TLPSetup::ExcludeLap(int32_t session, int32_t lap)
{
    if (graphs::ExcludeLap(choice_, {session, lap}) == ExcludeResult::IsBase) {
        Beep();
        return;
    }
    if (choice_.SelectedLaps.empty()) {
        // setChecked does not emit clicked, so ShowTDClick does not run. The ApplyLapPlot that
        // ChangeSelectedLap calls next picks up the unchecked state.
        ShowTD->setChecked(false);
        ShowTD->setEnabled(false);
    }
}

QTreeWidgetItem* TLPSetup::SelectedLapItem() const
{
    QTreeWidgetItem* item = LPTreeView->currentItem();
    return item && !NodeOf(item).IsFile ? item : nullptr;
}

void TLPSetup::UpdateButtons()
{
    QTreeWidgetItem* item = LPTreeView->currentItem();
    const LapNode node = NodeOf(item);
    LapButtons buttons = LapButtonStates(choice_, item ? &node : nullptr);
    // Repeats the conditions of IncludeLap, so the button is disabled for a lap that would only
    // beep. The range test must come before the indexing.
    if (buttons.Add) {
        logmodel::TDA* tda = nullptr;
        buttons.Add = files_.GetDataAccess(node.Session, tda) && tda && node.Lap >= 0 &&
                      size_t(node.Lap) < tda->Laps.size() &&
                      LapRecordUsable(tda->Laps[size_t(node.Lap)]);
    }
    SetBase->setEnabled(buttons.SetBase);
    AddLapBtn->setEnabled(buttons.Add);
    DelLap->setEnabled(buttons.Delete);
}

void TLPSetup::LPTreeViewChange()
{
    UpdateButtons();
    LPTreeView->viewport()->update();
}

void TLPSetup::LPTreeViewDblClick()
{
    ChangeSelectedLap(LapChange::Toggle);
}

void TLPSetup::AddLapBtnClick()
{
    ChangeSelectedLap(LapChange::Include);
}

void TLPSetup::DelLapClick()
{
    ChangeSelectedLap(LapChange::Exclude);
}

// Common path of double click, toolbar buttons and space bar. Toggle on a chosen lap gives include
// = false and removes it; Include on a chosen lap changes nothing and leaves the graph alone. A
// file row or no row only refreshes buttons and images.
void TLPSetup::ChangeSelectedLap(LapChange change)
{
    QPointer<TLPSetup> self(this);
    if (QTreeWidgetItem* item = SelectedLapItem()) {
        const LapNode node = NodeOf(item);
        const bool chosen = FindSelectedLap(choice_, {node.Session, node.Lap}) >= 0;
        const bool include = change == LapChange::Toggle ? !chosen : change == LapChange::Include;
        if (include != chosen) {
            if (include)
                IncludeLap(node.Session, node.Lap);
            else
                ExcludeLap(node.Session, node.Lap);
            ApplyLapPlot(false);
            if (!self)
                return;
        }
    }
    UpdateButtons();
    RefreshImages();
}

// Acts only on a lap of the base file, and stops without touching the graph when SetBaseLap
// returns false.
void TLPSetup::SetBaseClick()
{
    QPointer<TLPSetup> self(this);
    QTreeWidgetItem* item = SelectedLapItem();
    if (!item)
        return;
    const LapNode node = NodeOf(item);
    if (node.Session != choice_.BaseSession || !SetBaseLap(choice_, node.Lap))
        return;
    ShowTD->setEnabled(true);
    // The view goes to the new base lap.
    ApplyLapPlot(true);
    if (!self)
        return;
    UpdateButtons();
    RefreshImages();
}

void TLPSetup::ShowTDClick()
{
    ApplyLapPlot(false);
}

// True means the key is used up and the tree must not see it. Arrow keys carry no text and Enter's
// is not printable, so both still reach the tree.
bool TLPSetup::LPTreeViewKeyDown(int key, const QString& text)
{
    // The else matters: adding a lap updates the buttons, so a separate second test could find
    // DelLap enabled and take the lap out again at once.
    if (key == Qt::Key_Space) {
        if (AddLapBtn->isEnabled())
            AddLapBtnClick();
        else if (DelLap->isEnabled())
            DelLapClick();
        LPTreeView->viewport()->update();
        return true;
    }
    if (key == Qt::Key_B) {
        if (SetBase->isEnabled())
            SetBaseClick();
        return true;
    }
    // Typed characters would search the tree: they are dropped.
    return !text.isEmpty() && text.at(0).isPrint();
}

// Sees key presses before the tree does; returning true keeps them from it.
bool TLPSetup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == LPTreeView && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (LPTreeViewKeyDown(key->key(), key->text()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TLPSetup::BuildRecentMenu()
{
    LPSDRO->clear();
    if (!Graph())
        return;
    // The main window's recent data files, as its reopen menu holds them.
    for (int k = 0; k < 5; ++k) {
        // Slots that are missing, hidden or without text are skipped, so a row's position can
        // differ from k; Tag keeps the slot number.
        QAction* recent = Graph()->MainAction(RecentDataAction(k));
        if (!recent || !recent->isVisible() || recent->text().isEmpty())
            continue;
        QAction* item = LPSDRO->addAction(recent->text());
        item->setProperty("Tag", k);
        // Copied into the lambda, so the row opens the file it shows even if the main window's
        // action is given another text later.
        const QString caption = recent->text();
        connect(item, &QAction::triggered, this, [this, caption] { LPSDROClick(caption); });
    }
}

// Drops three characters, so "&1 run.stf" opens "run.stf".
void TLPSetup::LPSDROClick(const QString& caption)
{
    // The caption starts with its accelerator ("&1 ").
    OpenLapFile(ui::FromQString(caption.mid(3)));
}

void TLPSetup::FOpenClick()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(QStringLiteral("Open data File"));
    std::string folder;
    // Without a stored folder the dialog keeps its own starting place.
    if (logmodel::RegString(logmodel::ProgramName, "Dir", "Data", folder, false))
        dialog.SetFolder(ui::ToQString(folder));
    dialog.SetFilter(QStringLiteral("Data Files|*.stf"));
    // The dialog runs its own event loop, in which this window can be closed; self is tested
    // before OpenLapFile is called on it.
    QPointer<TLPSetup> self(this);
    if (!dialog.Execute(this) || !self)
        return;
    OpenLapFile(ui::FromQString(dialog.FileName()));
}

// Opens the file, then refills the lap plot setups in the graph's MDI area, or just this one when
// there is no area. The result tells whether the file opened, even if the graph is gone. The wait
// cursor is a stack, so any new exit from here must also restore it.
bool TLPSetup::OpenLapFile(const std::string& fileName)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    logmodel::SessionHandle session = -1;
    const bool opened = logmodel::OpenDataFile(fileName, session, "", false);
    if (opened && Graph()) {
        // Every lap plot setup lists the new file.
        std::vector<QPointer<TLPSetup>> setups;
        if (QMdiSubWindow* sub = Graph()->SubWindow(); sub && sub->mdiArea()) {
            // The setups are collected before any is refilled, because FillTree activates windows
            // and may cause setups to close. A graph without a setup adds a null entry, skipped
            // below.
            for (QMdiSubWindow* window : sub->mdiArea()->subWindowList())
                if (auto* graph = dynamic_cast<GraphView*>(window->widget()))
                    setups.emplace_back(
                        qobject_cast<TLPSetup*>(graph->OwnedWindowOf(OwnedWindow::LapPlotSetup)));
        } else {
            setups.emplace_back(this);
        }
        for (const QPointer<TLPSetup>& setup : setups) {
            if (!setup)
                continue;
            setup->FillTree();
            // Tested again, as FillTree itself can end with the setup destroyed.
            if (setup)
                setup->BuildRecentMenu();
        }
    }
    QApplication::restoreOverrideCursor();
    return opened;
}

// Refills the setups of the graphs sharing changed's MDI area, leaving out changed's own unless
// includeOwn is set. Does nothing for a graph outside an MDI area.
void RefillLapPlotSetups(GraphView& changed, bool includeOwn)
{
    QMdiSubWindow* sub = changed.SubWindow();
    if (!sub || !sub->mdiArea())
        return;
    std::vector<QPointer<TLPSetup>> setups;
    for (QMdiSubWindow* window : sub->mdiArea()->subWindowList())
        if (auto* graph = dynamic_cast<GraphView*>(window->widget());
            graph && (includeOwn || graph != &changed))
            setups.emplace_back(
                qobject_cast<TLPSetup*>(graph->OwnedWindowOf(OwnedWindow::LapPlotSetup)));
    for (const QPointer<TLPSetup>& setup : setups)
        if (setup)
            setup->FillTree();
}

// Returns true only when a new window was made. One already open is shown and raised and gives
// false, as do unreachable data and a file without laps.
bool OpenLapPlotSetup(GraphView& graph)
{
    if (QWidget* open = graph.OwnedWindowOf(OwnedWindow::LapPlotSetup)) {
        open->show();
        open->raise();
        return false;
    }
    logmodel::TDA* tda = nullptr;
    if (!graph.Files().GetDataAccess(graph.Session(), tda) || !tda)
        return false;
    // Must come before Laps is tested, so that the decision rests on the rebuilt list.
    RebuildLaps(graph.State(), graph.Files());
    const bool laps = !tda->Laps.empty();
    bool made = false;
    if (!laps) {
        logmodel::WarningBox("This file does not contain any laps and cannot be used \r"
                             "as the basis for a lap plot.");
    } else {
        auto* setup = new TLPSetup(graph, graph.Files(), graph.Session());
        // Registered before show(), because showing fills the tree and applies the lap plot to the
        // graph at once.
        graph.SetOwnedWindow(OwnedWindow::LapPlotSetup, setup);
        setup->show();
        made = true;
    }
    graph.SetHeaderRows(laps);
    return made;
}

} // namespace qyr::graphs
