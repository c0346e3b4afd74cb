/*
 * Shows one calibration table as a three-row grid: values on row 0, a connector row carrying the
 * live marker, and the axis on row 2. The grid subclass forwards painting, mouse and key events to
 * the form, which turns keys into decisions and leaves the changes to cells to its operations
 * object. Posted messages reach the form through its window owner: live values move the marker
 * and, when followed, the cursor; a selection sync passes the selected columns to the table's
 * graph view. Calls that change cells may wait for the link, and the window may be closed
 * meanwhile, so callers check a QPointer and the closed flag before touching members again.
 * Printing is separate and reads the cells straight from the calibration image.
 */
#include "calprog/editors/TTableForm.h"
#include "calprog/editors/SignedEntry.h"

#include "calprog/editors/EditorForms.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/EditorPalette.h"
#include "calprog/editors/FineAdjust.h"
#include "calprog/editors/HeldMinus.h"
#include "calprog/editors/HeldMinusTimer.h"
#include "calprog/editors/TMapInfo.h"
#include "calprog/editors/TableKeys.h"
#include "calprog/editors/TypedValue.h"

#include "calprog/model/CellStateColour.h"
#include "calprog/model/FormatTwoDecimals.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/LiveValues.h"
#include "common/components/EditorKey.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Colour.h"
#include "platform/ui/FormFont.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowPlacement.h"
#include "seriallink/SerialLink.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPointer>
#include <QPolygon>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>

#include <algorithm>
#include <utility>

namespace qyr::editors {

namespace {

// Saves a painter's state and gives it back on every way out.
struct PainterStateKept
{
    explicit PainterStateKept(QPainter& painter) : painter(painter) { painter.save(); }
    ~PainterStateKept() { painter.restore(); }
    // Held by reference, so the painter has to outlive this object; a local declared after the
    // painter meets that.
    QPainter& painter;
};

// Online here means that the comms form exists. A link that has lost its ECU still counts as
// online and is tested separately through LiveLinkLost.
bool Online()
{
    return model::CommsForm() != nullptr;
}

// The height the style gives a scroll bar; the layout needs it to leave room below the three rows.
int HScrollHeight(const QWidget& widget)
{
    return widget.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &widget);
}

} // namespace

TableViewGrid::TableViewGrid(TTableForm* form, QWidget* parent)
    : components::TDrawGrid(parent), form(form)
{}

void TableViewGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect, int state)
{
    form->TableGridDrawCell(painter, col, row, rect, state);
}

bool TableViewGrid::SelectCell(int col, int row)
{
    // The connector row never holds the cursor.
    return row != 1 && components::TDrawGrid::SelectCell(col, row);
}

// The base class goes first, so the form's handler reads the new left column and visible count.
void TableViewGrid::TopLeftChanged()
{
    components::TDrawGrid::TopLeftChanged();
    form->TableGridTopLeftChanged();
}

void TableViewGrid::paintEvent(QPaintEvent* event)
{
    components::TDrawGrid::paintEvent(event);
    // The marker is state drawn over the grid's picture, never part of a cell.
    QPainter painter(viewport());
    // A column without a visible rectangle is skipped rather than ending the loop. The markers go
    // on after the base class has painted the cells, so the inverting drawing starts from a fresh
    // picture.
    for (int col = LeftCol(); col < ColCount(); ++col) {
        const QRect cell = CellRect(col, 1);
        if (cell.isEmpty())
            continue;
        form->DrawLiveMarker(painter, col, cell);
    }
}

// Moving over the grid selects the help item named after the table. The base class may extend a
// dragged range, so the selection is compared after it has run.
void TableViewGrid::mouseMoveEvent(QMouseEvent* event)
{
    if (EditorHost* host = form->Context().host)
        if (const model::Ini<model::Stdcom>* d = form->Calibration().Definition();
            const model::Table<model::Stdcom>* table = d ? d->GetTable(form->Tag()) : nullptr)
            host->SelectHelpItem(table->Name(), 2);
    components::TDrawGrid::mouseMoveEvent(event);
    form->NoteSelection();
}

void TableViewGrid::mousePressEvent(QMouseEvent* event)
{
    const QPoint cell = MouseToCell(event->position().toPoint());
    // The connector row takes no press: the selection and the editor stay as they are.
    if (cell.y() == 1)
        return;
    // A minus held back steps first, which may wait for the link.
    const QPointer<TableViewGrid> self(this);
    // Runs before the base class moves the cursor, because a held minus and the open editor still
    // belong to the old cell.
    form->TableGridMouseDown(event->button(), cell);
    if (!self)
        return;
    components::TDrawGrid::mousePressEvent(event);
    form->NoteSelection();
}

void TableViewGrid::keyPressEvent(QKeyEvent* event)
{
    // A key may end in a wait for the link, during which the window can be closed.
    const QPointer<TableViewGrid> self(this);
    const bool consumed = form->TableGridKeyDown(event);
    if (!self)
        return;
    // A key the form did not consume gets the grid's own handling, such as cursor movement. Either
    // path can change the selection, so it is noted after both.
    if (!consumed)
        components::TDrawGrid::keyPressEvent(event);
    form->NoteSelection();
}

void TableViewGrid::keyReleaseEvent(QKeyEvent* event)
{
    form->TableGridKeyUp(event);
    components::TDrawGrid::keyReleaseEvent(event);
}

void TableViewGrid::contextMenuEvent(QContextMenuEvent* event)
{
    // The items are enabled or disabled for the cursor's row before the menu appears.
    form->PopupMenu1Popup();
    form->PopupMenu1->popup(event->globalPos());
}

TTableForm::TTableForm(int tableIndex, QWidget* owner, model::CalibrationRef calibration,
                       const EditorContext& context)
    : QWidget(owner), tableIndex(tableIndex), calibration(calibration), context(context),
      definition(calibration.Definition())
{
    BuildControls();
    Init();
}

TTableForm::TTableForm(int tableIndex, QWidget* owner, int narrowColumns,
                       model::CalibrationRef calibration, const EditorContext& context,
                       Qt::WindowStates state)
    : TTableForm(tableIndex, owner, calibration, context)
{
    // Set after the delegated constructor, because Init resets the flag to false.
    this->narrowColumns = narrowColumns != 0;
    setWindowState(state);
}

// Covers a window destroyed without a close event. After a normal close the subscribed flag is
// already false, so the reader is not removed a second time.
TTableForm::~TTableForm()
{
    Unsubscribe();
}

void TTableForm::BuildControls()
{
    // Closing destroys the window, which is why code that may wait for the link checks a QPointer
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(ui::FormFont(font()));

    Units = new QLabel(this);
    Units->setObjectName("Units");
    Units->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AxisName = new QLabel(this);
    AxisName->setObjectName("AxisName");
    AxisUnits = new QLabel(this);
    AxisUnits->setObjectName("AxisUnits");

    TableGrid = new TableViewGrid(this, this);
    TableGrid->setObjectName("TableGrid");
    // Named, so that a scripted click can reach a cell: the grid itself takes no clicks.
    TableGrid->viewport()->setObjectName("TableGridCells");
    liveFrame = new components::FrameRepaint(TableGrid->viewport());
    TableGrid->SetFixedRows(0);
    TableGrid->SetFixedCols(0);
    // Row 0 holds the values, row 1 the connector with the live marker, row 2 the axis. The tests
    // for row 1 and row 2 throughout the form rely on this order.
    TableGrid->SetRowCount(3);
    TableGrid->SetDefaultColWidth(TableColumnWidth);
    TableGrid->SetGridLineWidth(0);
    TableGrid->SetOptions(components::TDrawGrid::goRangeSelect |
                          components::TDrawGrid::goThumbTracking);
    TableGrid->setFrameShape(QFrame::NoFrame);
    TableGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TableGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, mouse moves would arrive only with a button down, and the help item would
    // not follow the pointer.
    TableGrid->setMouseTracking(true);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    const EditActions edit = AddEditActions(*PopupMenu1, EditMenuKind::Table);
    const auto item = [this](QAction* action, void (TTableForm::*handler)()) {
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    Copy = item(edit.copy, &TTableForm::CopyClick);
    Paste = item(edit.paste, &TTableForm::PasteClick);
    Calculate1 = item(edit.calculate, &TTableForm::Calculate1Click);
    Change1 = item(edit.change, &TTableForm::Change1Click);
    Function1 = item(edit.function, &TTableForm::Function1Click);
    Setvalue1 = item(edit.setValue, &TTableForm::Setvalue1Click);
    Percentchange1 = item(edit.percentChange, &TTableForm::Percentchange1Click);
    Resetstates1 = item(edit.resetStates, &TTableForm::Resetstates1Click);
    ResetAllStates1 = item(edit.resetAllStates, &TTableForm::ResetAllStates1Click);

    FollowBox = new QCheckBox("Follow ECU", this);
    FollowBox->setObjectName("FollowBox");
    // Stays hidden unless Init finds a live parameter while online. Other code reads the hidden
    // state as "following is not offered".
    FollowBox->hide();
    connect(FollowBox, &QCheckBox::clicked, this, &TTableForm::FollowBoxClick);

    // A child of the viewport, so that the rectangles from CellRect serve as its geometry without
    // conversion.
    VEditBox = new components::TVEdit(TableGrid->viewport());
    VEditBox->setObjectName("VEditBox");
    VEditBox->setText("0");
    VEditBox->hide();
    // Lets the form see the editor's keys first, for Enter, Escape and the sign keys.
    VEditBox->installEventFilter(this);
    HeldMinusTimer = new QTimer(this);
    HeldMinusTimer->setObjectName("HeldMinusTimer");
    HeldMinusTimer->setSingleShot(true);
    // The time a minus waits for a following digit is the platform's own keyboard interval, so it
    // keeps to the user's system.
    HeldMinusTimer->setInterval(QGuiApplication::styleHints()->keyboardInputInterval());
    connect(HeldMinusTimer, &QTimer::timeout, this, &TTableForm::HeldMinusTimerTimer);

    FineAdj1 = new QCheckBox("Fine Adjust", this);
    FineAdj1->setObjectName("FineAdj1");
    connect(FineAdj1, &QCheckBox::clicked, this, [this] { setFocus(); });

    resize(450, 120);
    setMinimumSize(TableMinClientWidth, TableMinClientHeight);
}

void TTableForm::Init()
{
    ui::SetHelpContext(*this, 2600);
    // INT32_MIN stands for "no value yet"; MarkerIn draws nothing while it is set.
    liveRaw = INT32_MIN;
    live.reset();
    narrowColumns = editing = copyRun = false;
    // Taken once at opening. Rebuild later renews the units and the axis name from a fresh setup
    // and leaves the other fields as they are here.
    setup = TableViewSetupFor(calibration, tableIndex);
    // The callback lets the operations close the cell editor and stop following through
    // BeforeEdit, without knowing the form.
    operations = std::make_unique<TableOperations>(calibration, context, tableIndex,
                                                   [this] { BeforeEdit(); });
    // Enters this window in the list of table views under its table index. closeEvent releases the
    // entry, and OnLiveValue ignores messages once the slot no longer holds this window.
    entry = model::ViewRegistration<model::TableView>(model::TableForm(), tableIndex, this);
    owner = std::make_unique<ui::WindowOwner>([this](const os::WindowMessage& message) {
        if (message.message == link::WM_LIVEVALUE)
            OnLiveValue(message);
        else if (message.message == model::WM_SYNCSELECTION)
            OnSelectionSync();
    });
    // The marker is repainted with the newest value once a frame: the values need not wake us
    // each.
    owner->PaceWakeUps(link::WM_LIVEVALUE);

    setWindowTitle(ui::ToQString(setup.caption));
    Units->setText(ui::ToQString(setup.units));
    // Edit type 1 takes decimals and 2 takes hexadecimal, with its prefix switched on below; other
    // numbers give an integer entry.
    VEditBox->SetEditType(setup.editType == 1   ? components::etFloat
                          : setup.editType == 2 ? components::etHex
                                                : components::etInteger);
    if (setup.editType == 2)
        VEditBox->SetHexPrefix(true);
    AxisName->setText(ui::ToQString(setup.axisName));
    // A setup with no columns still gets one, so that the cursor has a cell to stand on.
    TableGrid->SetColCount(std::max(setup.columns, 1));
    TableGrid->FocusCell(0, 0);
    // A new window shows every cell; the work area may hold it narrower, with its scroll bar.
    resize(std::max(TableGrid->DefaultColWidth() * TableGrid->ColCount(), TableMinClientWidth),
           height());
    ApplyColours();

    linkWatch =
        std::make_unique<model::LiveLinkWatch>([this](bool lost) { LinkLostChanged(lost); });
    // Applies the state at opening directly, so a window opened while the link is lost starts with
    // its follow box disabled.
    LinkLostChanged(model::LiveLinkLost());
    // A negative live parameter means that the table has no channel to follow: no box is shown and
    // no reader is added. The flag keeps AddReader's answer, so a refused reader is not removed
    // later.
    if (Online() && setup.liveParam >= 0) {
        FollowBox->show();
        if (LiveReaders* readers = context.readers)
            subscribed = readers->AddReader(owner->Handle(), 0, setup.liveParam);
    }
}

void TTableForm::ApplyColours()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::BgrColour(context.Palette().paper));
    pal.setColor(QPalette::Base, ui::BgrColour(context.Palette().paper));
    pal.setColor(QPalette::WindowText, ui::BgrColour(context.Palette().text));
    pal.setColor(QPalette::Text, ui::BgrColour(context.Palette().text));
    setAutoFillBackground(true);
    setPalette(pal);
    // The viewport is a widget of its own beside the grid, so it is listed as well.
    for (QWidget* w : std::initializer_list<QWidget*>{Units, AxisName, AxisUnits, FollowBox,
                                                      FineAdj1, TableGrid, TableGrid->viewport()})
        w->setPalette(pal);
}

void TTableForm::Unsubscribe()
{
    if (subscribed && owner) {
        // A refusal at close is not reported: the window goes either way.
        if (LiveReaders* readers = context.readers)
            readers->RemoveReader(owner->Handle(), 0, setup.liveParam);
    }
    // Cleared whether or not there was a reader to remove, which makes a second call harmless and
    // lets LiveHandle return 0.
    subscribed = false;
    // Takes the values still queued for this handle and throws them away, since nobody will show
    // them.
    if (owner)
        model::DrainLiveValues(owner->Handle(), os::WindowMessage{});
}

os::WindowHandle TTableForm::LiveHandle() const
{
    return subscribed && owner ? owner->Handle() : 0;
}

void TTableForm::InvalidateTableGrid()
{
    // The editor box goes first: it follows its cell and, while nothing is being typed, takes the
    // cell's new text.
    PlaceEditor();
    TableGrid->viewport()->update();
}

void TTableForm::Refresh()
{
    // The next live value draws the marker again even when it is unchanged.
    redrawMarker = true;
    PlaceEditor();
    TableGrid->viewport()->update();
}

void TTableForm::Rebuild()
{
    const TableViewSetup now = TableViewSetupFor(calibration, tableIndex);
    // Without a valid setup the labels keep their last texts.
    if (!now.valid)
        return;
    setup.units = now.units;
    setup.axisName = now.axisName;
    Units->setText(ui::ToQString(setup.units));
    AxisName->setText(ui::ToQString(setup.axisName));
    // The new label texts may have other widths, and their positions depend on those.
    FormResize();
    InvalidateTableGrid();
}

// Called from outside to select columns on the values row. Columns beyond the table are clamped:
// with 10 columns, 12 and 3 become 9 and 3, noted as 3 to 9.
void TTableForm::SetSelection(int first, int last)
{
    const int end = TableGrid->ColCount() - 1;
    first = std::clamp(first, 0, end);
    last = std::clamp(last, 0, end);
    // Noted as reported, so the graph's own selection is not sent back to it.
    lastFirst = std::min(first, last);
    lastLast = std::max(first, last);
    TableGrid->SetSelection({first, 0, last, 0});
    TableGrid->viewport()->update();
}

// Compares the grid's columns with the last ones reported and posts a sync only on a difference,
// so it is cheap enough to call after input and from cell painting.
void TTableForm::NoteSelection()
{
    if (closed)
        return;
    const auto selection = TableGrid->Selection();
    if (selection.Left == lastFirst && selection.Right == lastLast)
        return;
    lastFirst = selection.Left;
    lastLast = selection.Right;
    PostSelectionSync();
}

// At most one sync message is under way, so a fast drag does not fill the queue; the handler reads
// the selection at delivery, not at posting. When the post fails the flag stays false and the next
// change tries again.
void TTableForm::PostSelectionSync()
{
    if (syncPending || !owner)
        return;
    syncPending = os::PostMessage(owner->Handle(), model::WM_SYNCSELECTION, 0, 0);
}

void TTableForm::OnSelectionSync()
{
    // Cleared before the graph is told, so a change made during that call can post a new message.
    syncPending = false;
    if (closed || tableIndex < 0 || tableIndex >= model::TableViewSlots)
        return;
    model::TableGraphView* graph = model::TableGraphForm()[std::size_t(tableIndex)];
    if (!graph)
        return;
    const auto selection = TableGrid->Selection();
    // Noted before the call to the graph, so a later NoteSelection finds no difference for the
    // columns just sent.
    lastFirst = selection.Left;
    lastLast = selection.Right;
    graph->SetSelection(selection.Left, selection.Right);
}

bool TTableForm::FineAdjustTicked() const
{
    return FineAdj1->isChecked();
}

TableSelection TTableForm::Selection() const
{
    const auto rect = TableGrid->Selection();
    // The last field says whether the axis row is meant; the columns are inclusive at both ends.
    return {rect.Left, rect.Right, rect.Top == 2};
}

// Passed to the operations as their callback. It drops the open entry unwritten, ends a run of Alt
// copies, and stops following so that a live value does not move the cursor during an edit.
// setChecked does not emit clicked, so FollowBoxClick does not run.
void TTableForm::BeforeEdit()
{
    copyRun = false;
    EndEditing();
    if (Online())
        FollowBox->setChecked(false);
}

// Hides the editor and drops its text; writing is left to CommitEditor. With editing false, the
// next PlaceEditor loads the cell's own text again.
void TTableForm::EndEditing()
{
    editing = false;
    VEditBox->hide();
}

// This and the menu handlers after it, down to ResetAllStates1Click, hold no logic of their own:
// they hand the present selection to the operations.
void TTableForm::CopyClick()
{
    operations->Copy(Selection());
}

void TTableForm::PasteClick()
{
    operations->Paste(Selection());
}

void TTableForm::Calculate1Click()
{
    operations->Calculate(Selection());
}

void TTableForm::Change1Click()
{
    operations->Change(Selection());
}

void TTableForm::Function1Click()
{
    operations->ApplyFunction(Selection());
}

void TTableForm::Setvalue1Click()
{
    operations->SetValue(Selection());
}

void TTableForm::Percentchange1Click()
{
    operations->PercentChange(Selection());
}

void TTableForm::Resetstates1Click()
{
    operations->ResetSelectedStates(Selection());
}

void TTableForm::ResetAllStates1Click()
{
    operations->ResetAllStates(Selection());
}

// Has to run before the menu is shown, as both the context menu event and the M key do. The open
// entry is dropped first, since the menu acts on the cells and not on the typed text.
void TTableForm::PopupMenu1Popup()
{
    copyRun = false;
    EndEditing();
    if (Online())
        FollowBox->setChecked(false);
    // On an axis computed from a start and a step only the resets act.
    const TablePopupState state = TablePopupFor(calibration, tableIndex, TableGrid->Row() == 2);
    Copy->setEnabled(state.copy);
    for (QAction* action : {Paste, Calculate1, Change1, Function1, Setvalue1, Percentchange1})
        action->setEnabled(state.edits);
    Resetstates1->setEnabled(state.resets);
    ResetAllStates1->setEnabled(state.resets);
}

// The tick itself is kept while the box is disabled. The repaint takes the marker away or brings
// it back, because MarkerIn returns nothing while the link is lost.
void TTableForm::LinkLostChanged(bool lost)
{
    FollowBox->setEnabled(!lost);
    FollowBox->setToolTip(lost ? "The ECU is off line: its values are the last ones read." : "");
    TableGrid->viewport()->update();
}

void TTableForm::FollowBoxClick(bool ticked)
{
    copyRun = false;
    if (!ticked)
        return;
    EndEditing();
    // Jumps to the live column at once. Waiting for the next message would not do, since an
    // unchanged value is ignored by OnLiveValue.
    if (live)
        TableGrid->SetCol(live->site);
    TableGrid->viewport()->update();
}

void TTableForm::TableGridMouseDown(Qt::MouseButton button, QPoint cell)
{
    // A minus pressed before the click steps the cells it was pressed on.
    const QPointer<TTableForm> self(this);
    StepHeldMinus();
    if (!self || closed)
        return;
    copyRun = false;
    EndEditing();
    FollowBox->setChecked(false);
    // The popup acts on the clicked cell unless a range is selected.
    const auto selection = TableGrid->Selection();
    // A negative column means that the click hit no cell. With a range selected the cursor stays,
    // so the menu still acts on the range.
    if (button == Qt::RightButton && selection.Left == selection.Right && cell.x() >= 0)
        TableGrid->FocusCell(cell.x(), cell.y());
}

// A snapshot of what the key decision depends on. Being a plain value, it can be stored with a
// held minus and used after the cursor has moved.
TableKeyFacts TTableForm::KeyFacts() const
{
    TableKeyFacts at;
    at.row = TableGrid->Row();
    at.column = TableGrid->Col();
    at.columns = TableGrid->ColCount();
    at.axisFromTable = setup.axisFromTable;
    at.startFromOption = setup.startFromOption;
    at.stepFromOption = setup.stepFromOption;
    return at;
}

// Returns true when the key is used up and false when the grid should still act on it. A minus is
// ambiguous, being a step down or the sign of a number, so a held minus is settled first and only
// then is the new key decided.
bool TTableForm::TableGridKeyDown(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int code = EditorKeyCode(event->key(), modifiers & Qt::KeypadModifier);
    TableKeyFacts at = KeyFacts();
    const QPointer<TTableForm> self(this);
    const HeldMinus minus =
        HeldMinusFor(minusHeld, code, modifiers & Qt::ControlModifier, IsModifierKey(event->key()));
    if (minus.stepHeld) {
        StepHeldMinus();
        if (!self || closed)
            return true;
        // The step may have waited and let things change, so the facts are read again for the
        // present key.
        at = KeyFacts();
    }
    if (minus.hold) {
        minusHeld = true;
        // The cells are remembered as they are now, so the later step goes to them even if the
        // cursor has moved by then.
        heldFacts = at;
        heldSelection = Selection();
        HeldMinusTimer->start();
        return true;
    }
    if (minus.sign) {
        // The minus has become the sign of the coming number; with the timer running it would also
        // step the cells.
        HeldMinusTimer->stop();
        minusHeld = false;
    }
    const TableKeyDecision d =
        TableKeyFor(code, modifiers & Qt::ShiftModifier, modifiers & Qt::ControlModifier,
                    modifiers & Qt::AltModifier, at);
    const bool axisRow = at.row == 2;
    switch (d.action) {
    case TableKeyAction::Pass:
        return false;
    case TableKeyAction::Consume:
        return true;
    case TableKeyAction::ToggleNarrow:
        ToggleNarrowColumns();
        return true;
    case TableKeyAction::ToggleFollow:
        // The key does no more than the mouse could: a hidden or disabled box is not toggled,
        // though the key is still consumed.
        if (!FollowBox->isHidden() && FollowBox->isEnabled()) {
            FollowBox->setChecked(!FollowBox->isChecked());
            // setChecked emits no clicked signal, so the handler is called by hand.
            FollowBoxClick(FollowBox->isChecked());
            if (isActiveWindow())
                TableGrid->setFocus();
        }
        return true;
    case TableKeyAction::TickFineAdjust:
    case TableKeyAction::UntickFineAdjust:
        // A byte table's box stays hidden and ticked.
        if (!FineAdj1->isHidden())
            FineAdj1->setChecked(d.action == TableKeyAction::TickFineAdjust);
        return true;
    case TableKeyAction::ShowGraph:
        if (EditorHost* host = context.host)
            host->ShowTableGraph(tableIndex);
        if (self)
            PostSelectionSync();
        return true;
    case TableKeyAction::AltCopy: {
        EndEditing();
        // In a run of Alt copies the value returned by the previous press is passed on; the first
        // press passes none. From column 3 with step 1 the operation gets columns 3 and 4.
        const std::optional<int> run = copyRun ? copyValue : std::nullopt;
        const std::optional<int> value =
            operations->AltCopy(axisRow, at.column, at.column + d.step, run);
        if (!self)
            return true;
        copyRun = value.has_value();
        copyValue = value;
        // The grid still gets the key, so that it can do its own cursor handling after the copy.
        return false;
    }
    case TableKeyAction::Move:
        EndEditing();
        copyRun = false;
        if (d.untickFollow)
            FollowBox->setChecked(false);
        return false;
    case TableKeyAction::ToValuesRow:
    case TableKeyAction::ToAxisRow:
        EndEditing();
        copyRun = false;
        // Jumps over the connector row and keeps the column.
        TableGrid->FocusCell(at.column, d.action == TableKeyAction::ToValuesRow ? 0 : 2);
        return true;
    case TableKeyAction::OpenEditor:
        copyRun = false;
        // When the row may not be changed the digit is consumed without opening the editor.
        if (operations->CanModify(axisRow)) {
            OpenEditor(*event);
            // The minus before the digit is the value's sign.
            if (minus.sign && editing)
                SignEditor(true);
        }
        return true;
    case TableKeyAction::StepValues:
    case TableKeyAction::StepAxis:
        StepKey(d, at.column);
        return true;
    }
    return false;
}

void TTableForm::StepKey(const TableKeyDecision& d, int column)
{
    EndEditing();
    StepKeyOn(d, column, Selection());
}

// Steps the cells it is given rather than the present selection, so that StepKey and a held minus,
// which kept its own cells, can share it.
void TTableForm::StepKeyOn(const TableKeyDecision& d, int column, const TableSelection& cells)
{
    const QPointer<TTableForm> self(this);
    EndEditing();
    copyRun = false;
    if (d.action == TableKeyAction::StepValues) {
        // Fine adjust affects value steps; axis steps are made without it.
        operations->StepCells(cells, d.step, FineAdj1->isChecked());
        return;
    }
    // An axis step gives back the text for the editor box. It is used only if the window is still
    // there and there is a text.
    const std::optional<std::string> text = operations->StepAxisCells(cells, d.step, column);
    if (self && text)
        VEditBox->setText(ui::ToQString(*text));
}

void TTableForm::StepHeldMinus()
{
    HeldMinusTimer->stop();
    // The flag is cleared before the step, so a second call arriving while the step waits for the
    // link does nothing.
    if (!std::exchange(minusHeld, false) || closed)
        return;
    // Decides again as for a bare minus on the facts kept at the key press. A decision other than
    // a step is dropped.
    const TableKeyDecision d = TableKeyFor(VkMinus, false, false, false, heldFacts);
    if (d.action == TableKeyAction::StepValues || d.action == TableKeyAction::StepAxis)
        StepKeyOn(d, heldFacts.column, heldSelection);
}

void TTableForm::HeldMinusTimerTimer()
{
    // No digit claimed the minus in time, so it becomes a step, provided HeldMinusStillDue agrees.
    if (HeldMinusStillDue(*HeldMinusTimer))
        StepHeldMinus();
}

void TTableForm::TableGridKeyUp(QKeyEvent* event)
{
    if (EditorKeyCode(event->key(), event->modifiers() & Qt::KeypadModifier) != 'M')
        return;
    PopupMenu1Popup();
    // The key has no mouse position, so the menu opens at the centre of the current cell.
    const QRect cell = TableGrid->CellRect(TableGrid->Col(), TableGrid->Row());
    PopupMenu1->popup(TableGrid->viewport()->mapToGlobal(cell.center()));
}

void TTableForm::ToggleNarrowColumns()
{
    const bool was = narrowColumns;
    narrowColumns = !narrowColumns;
    TableGrid->SetDefaultColWidth(was ? 64 : TableColumnWidth);
    FormResize();
    TableGrid->viewport()->update();
}

void TTableForm::OpenEditor(const QKeyEvent& key)
{
    // Loads the cell's text and position while editing is still false. A cell that is out of view
    // or not editable opens no editor.
    if (!PlaceEditor())
        return;
    VEditBox->Validate();
    VEditBox->show();
    VEditBox->raise();
    VEditBox->setFocus();
    VEditBox->selectAll();
    // From here PlaceEditor may move the box but leaves the typed text alone.
    editing = true;
    // The key itself starts the entry: a digit replaces the selected text, Delete clears it.
    components::PassKeyToEditor(*VEditBox, key);
}

bool TTableForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == VEditBox && event->type() == QEvent::KeyPress)
        return VEditBoxKeyDown(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

// Returns true for keys the edit box must not see. Plus and minus set the sign of the whole entry
// wherever the text cursor stands, instead of inserting a character.
bool TTableForm::VEditBoxKeyDown(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        CommitEditor();
        return true;
    case Qt::Key_Escape:
        CancelEditor();
        return true;
    default:
        break;
    }
    const int code = EditorKeyCode(event->key(), event->modifiers() & Qt::KeypadModifier);
    if (IsPlusMinusKey(code)) {
        SignEditor(code == VkMinus || code == VkSubtractPad);
        return true;
    }
    // Characters the number never holds, some of them keys of other windows.
    const QString typed = event->text();
    // Keys without text, such as the arrows, have an empty string and pass on, so typed[0] is read
    // only for a single character. A "k" is swallowed, a "5" reaches the box.
    return typed.size() == 1 && QString("+-=kmKM").contains(typed[0]);
}

// Ends in one of four ways: the entry stays open because the row may not be changed, it is
// cancelled as unusable or out of range, it reopens for a computed axis without calibration, or
// the box is reloaded from the cell and the grid gets the focus.
void TTableForm::CommitEditor()
{
    const QPointer<TTableForm> self(this);
    const bool axisRow = TableGrid->Row() == 2;
    if (!operations->CanModify(axisRow))
        return; // the editor stays with its text
    const std::optional<double> typed = CommitTypedValue(*VEditBox);
    if (!self || closed)
        return;
    if (!typed) {
        CancelEditor();
        return;
    }
    const double value = *typed;
    const int column = TableGrid->Col();
    // The entry is closed before the value is written, so that if the write waits for the link no
    // half-open editor stands on the cell. The column was read just before for the same reason.
    editing = false;
    copyRun = false;
    VEditBox->hide();
    const TableOperations::EntryResult result = operations->EnterValue(axisRow, column, value);
    // CalibrationChanged may have waited for the link; the window may be gone.
    if (!self || closed)
        return;
    // A refused value leaves nothing behind: the editor is back on the cell's value, so the
    // next key or click does not join the refused text.
    if (result == TableOperations::EntryResult::OutOfRange) {
        CancelEditor();
        return;
    }
    // For an axis not taken from a table the box comes back with the user's text. editing is set
    // and PlaceEditor is not called, so the text is not replaced.
    if (result == TableOperations::EntryResult::NoCalibration && axisRow && !setup.axisFromTable) {
        editing = true;
        VEditBox->show();
        VEditBox->setFocus();
        return;
    }
    // With editing false this reloads the box from the cell, so it holds the stored value rather
    // than the typed one.
    PlaceEditor();
    TableGrid->setFocus();
    TableGrid->viewport()->update();
}

void TTableForm::SignEditor(bool negative)
{
    SetEntrySign(*VEditBox, negative);
}

void TTableForm::CancelEditor()
{
    editing = false;
    copyRun = false;
    VEditBox->hide();
    PlaceEditor(); // back to the shown value
    TableGrid->setFocus();
}

void TTableForm::TableGridDrawCell(QPainter& painter, int col, int row, const QRect& rect,
                                   int state)
{
    // A selection changed by any other path reaches the graph view too.
    NoteSelection();
    const QColor paper = ui::BgrColour(context.Palette().paper);
    if (row == 1) {
        painter.fillRect(rect, paper);
        painter.setPen(QPen(ui::BgrColour(context.Palette().grid), 0));
        const int cx = rect.left() + rect.width() / 2;
        const int cy = rect.top() + rect.height() / 2;
        painter.drawLine(cx, rect.top(), cx, rect.bottom());
        // The line joins the centres of the columns, so it starts at the middle of the first cell
        // and ends at the middle of the last. In a first cell 40 wide at x 0 it runs from 20 to
        // the right edge.
        const int from = col == 0 ? cx : rect.left();
        const int to = col == TableGrid->ColCount() - 1 ? cx : rect.right();
        painter.drawLine(from, cy, to, cy);
        return;
    }
    const TableCellLook look = row == 0 ? TableValueCell(calibration, tableIndex, col)
                                        : TableAxisCell(calibration, tableIndex, col);
    const bool current = col == TableGrid->Col() && row == TableGrid->Row();
    const bool selected = (state & components::TDrawGrid::gdSelected) != 0;
    QColor background = paper;
    QColor text = ui::BgrColour(context.Palette().text);
    // A state of 0 or more has colours of its own, with a second pair for the current and selected
    // cells. The text colour goes through ReadableTextColour together with the background it will
    // stand on.
    if (look.state >= 0 && !look.empty) {
        const bool inverse = current || selected;
        const uint32_t back = model::CellStateColour(unsigned(look.state), inverse ? 6 : 2);
        background = ui::BgrColour(back);
        text = ui::BgrColour(model::ReadableTextColour(
            model::CellStateColour(unsigned(look.state), inverse ? 4 : 0), back));
    } else if (look.state < 0 && (current || selected) && look.editable) {
        // A cell without a state takes the system highlight, and only if it is editable, so a
        // fixed cell does not look as if it could be typed into.
        background = palette().color(QPalette::Highlight);
        text = palette().color(QPalette::HighlightedText);
    }
    // Filled even for an empty cell, so that nothing drawn there before remains.
    painter.fillRect(rect, background);
    if (look.empty)
        return;
    painter.setPen(text);
    painter.drawText(rect, Qt::AlignCenter, ui::ToQString(look.text));
}

// Puts the box over the current cell without showing it, and returns false when that cell is out
// of view or not editable. The text is loaded only while nothing is being typed, so a refresh does
// not overwrite an entry.
bool TTableForm::PlaceEditor()
{
    const int col = TableGrid->Col();
    const int row = TableGrid->Row();
    const QRect cell = TableGrid->CellRect(col, row);
    const TableCellLook look = row == 0 ? TableValueCell(calibration, tableIndex, col)
                                        : TableAxisCell(calibration, tableIndex, col);
    if (cell.isEmpty() || !look.editable)
        return false;
    VEditBox->setGeometry(cell.left(), cell.top(), cell.width() + 1, cell.height());
    if (!editing)
        VEditBox->setText(ui::ToQString(look.text));
    return true;
}

void TTableForm::TableGridTopLeftChanged()
{
    // The cell has moved from under the box, so the entry is dropped.
    EndEditing();
    redrawMarker = true;
    const auto selection = TableGrid->Selection();
    const int first = TableGrid->LeftCol();
    const int last = first + TableGrid->VisibleColCount() - 1;
    // Brings a lone cursor back into view but leaves a selected range alone, as moving the cursor
    // would lose it. With columns 5 to 12 in view, column 2 goes to 5 and column 14 to 12.
    if (selection.Left == selection.Right) {
        const int col = TableGrid->Col();
        if (col < first)
            TableGrid->FocusCell(first, TableGrid->Row());
        else if (col > last)
            TableGrid->FocusCell(last, TableGrid->Row());
    }
    NoteVisibleColumns();
    TableGrid->viewport()->update();
}

// Keeps the column range against which the marker is placed, so it has to run after each scroll or
// resize handled here. From left column 4 with 10 visible and 12 in the table, 13 is cut to 11.
void TTableForm::NoteVisibleColumns()
{
    markerFirst = TableGrid->LeftCol();
    markerLast =
        std::min(markerFirst + TableGrid->VisibleColCount() - 1, TableGrid->ColCount() - 1);
}

void TTableForm::OnLiveValue(const os::WindowMessage& message)
{
    if (closed || model::TableForm()[std::size_t(tableIndex)] != this || !owner)
        return;
    // Takes all queued values at once; the last is the newest and the others are not shown.
    const std::vector<model::LiveValue> values = model::DrainLiveValues(owner->Handle(), message);
    if (values.empty())
        return;
    const int32_t raw = values.back().value;
    // An unchanged value costs no repaint, unless a refresh or a scroll has asked for the marker
    // to be drawn again.
    if (raw == liveRaw && !redrawMarker)
        return;
    redrawMarker = false;
    // Measured before live and liveRaw change, as MarkerArea works from them; otherwise the old
    // marker's place would be lost and its picture left standing.
    const QRect was = MarkerArea();
    liveRaw = raw;
    ++liveUpdates;
    live = TableLivePositionFor(calibration, tableIndex, setup.isAxisTable, raw,
                                TableGrid->ColCount());
    if (live && !FollowBox->isHidden() && FollowBox->isChecked() && TableGrid->Col() != live->site)
        TableGrid->SetCol(live->site);
    NoteVisibleColumns();
    // Moving the cursor may scroll the grid, and the scroll handler sets the flag again. The
    // marker is repainted below anyway, so the request is met.
    redrawMarker = false;
    // Values come faster than a person sees: the marker is repainted once a frame, and only where
    // it was and is (a repaint of the whole grid, or of its row, a frame costs far more than the
    // marker).
    liveFrame->Add(was);
    liveFrame->Add(MarkerArea());
}

// The rectangle to repaint for the marker as it stands now, empty when there is none. It asks
// MarkerIn, as the drawing does, so the two agree on where the marker is.
QRect TTableForm::MarkerArea() const
{
    QRect area;
    for (int col = TableGrid->LeftCol(); col < TableGrid->ColCount(); ++col) {
        const LiveMarkerLook look = MarkerIn(col);
        if (look.shape == LiveMarkerLook::None)
            continue;
        const QRect cell = TableGrid->CellRect(col, 1);
        area |= cell;
        // A site's line and circle stand where the value lies, which near or beyond an end of
        // the axis reaches out of the cell.
        if (look.shape == LiveMarkerLook::Site) {
            const int x = cell.left() + look.x;
            // Covers the circle or the 3 pixel line, whichever is wider, plus one pixel. With x at
            // 100 and radius 6 the reach is 7 and the area runs from 93 to 107; without a circle
            // the reach is 3.
            const int reach = std::max(look.radius, 2) + 1;
            area |= QRect(x - reach, cell.top(), 2 * reach + 1, cell.height());
        }
    }
    return area;
}

LiveMarkerLook TTableForm::MarkerIn(int column) const
{
    // No marker off line, before the first value, without a position on the axis, or while the
    // link is lost.
    if (!Online() || !live || liveRaw == INT32_MIN || model::LiveLinkLost())
        return {};
    return LiveMarkerFor(*live, column, TableGrid->ColCount(), markerFirst, markerLast,
                         TableGrid->ColWidth(column));
}

void TTableForm::DrawLiveMarker(QPainter& painter, int column, const QRect& cell) const
{
    const LiveMarkerLook look = MarkerIn(column);
    if (look.shape == LiveMarkerLook::None)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The operation works on bits, turning each pixel into NOT colour XOR what was there. The same
    // colour applied twice gives the old pixel back, so a marker must be drawn once on a freshly
    // painted cell. Antialiasing is off because blended edges would not fit this.
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    const QColor colour = ui::BgrColour(look.colour);
    const int left = cell.left();
    const int top = cell.top();
    const int w = cell.width();
    const int h = cell.height();
    if (look.shape != LiveMarkerLook::Site) {
        // Brush only: a pixel drawn twice in one marker would be its own eraser.
        const int tipX = look.shape == LiveMarkerLook::LeftTriangle ? left : left + w - 1;
        // The tip touches the cell's edge and the base lies a quarter of the width inside. In a
        // cell 40 wide at x 0 the left triangle runs from 0 to 10, the other from 39 back to 29.
        const int baseX =
            look.shape == LiveMarkerLook::LeftTriangle ? left + w / 4 : left + w - 1 - w / 4;
        const QPolygon triangle({QPoint(tipX, top + h / 2), QPoint(baseX, top + h / 3),
                                 QPoint(baseX, top + 2 * h / 3)});
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPolygon(triangle);
    } else {
        const int x = left + look.x;
        if (look.circle) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(QRect(x - look.radius, top + 2, 2 * look.radius, h - 4));
        }
        // Over the circle the line inverts pixels already inverted, so the colour seen there comes
        // from both. Without a circle the line carries the marker's own colour.
        const QColor line = look.circle ? ui::BgrColour(MarkerPurple) : colour;
        painter.fillRect(QRect(x - 1, top + 2, 3, h - 4), line);
    }
    painter.restore();
}

// Fits the window to the grid and then places the controls. It runs on resizing, at the first
// showing, and when labels or column width change; an open entry is dropped, since its cell may
// have moved.
void TTableForm::FormResize()
{
    copyRun = false;
    const int columnWidth = TableGrid->DefaultColWidth();
    const TableViewLayout l = TableLayoutFor(width(), columnWidth, TableGrid->ColCount(),
                                             TableGrid->DefaultRowHeight(), HScrollHeight(*this));
    setMaximumSize(l.maxClientWidth, l.maxClientHeight);
    // A size the layout does not allow is replaced by the layout's own. resize may call this
    // method again through resizeEvent, and that ends because the sizes then agree.
    if (width() != l.clientWidth || height() != l.clientHeight) {
        resize(l.clientWidth, l.clientHeight);
        if (width() != l.clientWidth || height() != l.clientHeight)
            return; // resizeEvent lays out at the new size
    }
    TableGrid->setGeometry(0, TableGridTop, l.clientWidth, l.gridHeight);
    const int unitsWidth = Units->sizeHint().width();
    // Right-aligned with a 5 pixel margin: at client width 300 a label 40 wide starts at 255.
    Units->setGeometry(l.clientWidth - unitsWidth - 5, 1, unitsWidth, TableGridTop - 2);
    AxisName->adjustSize();
    AxisName->move(5, l.controlsTop);
    FollowBox->adjustSize();
    FollowBox->move((l.clientWidth - FollowBox->width()) / 2, l.controlsTop - 2);
    FineAdj1->adjustSize();
    FineAdj1->move(l.clientWidth - FineAdj1->width() - 10, l.controlsTop - 2);

    // The current column stays in view: followed, the grid scrolls to it; else it comes back.
    const int first = TableGrid->LeftCol();
    const int last = first + TableGrid->VisibleColCount() - 1;
    const int col = TableGrid->Col();
    if (col > last) {
        if (!FollowBox->isHidden() && FollowBox->isChecked())
            TableGrid->SetLeftCol(col - TableGrid->VisibleColCount() + 1);
        else
            TableGrid->FocusCell(last, TableGrid->Row());
    }
    NoteVisibleColumns();
    EndEditing();
    PlaceEditor();
}

void TTableForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events also come when a window is restored, and the first-show settings must not
    // overwrite the user's fine adjust tick then.
    if (!formShown) {
        formShown = true;
        FormShow();
    }
}

void TTableForm::FormShow()
{
    // The starting tick depends on whether the table holds byte cells and on the fine adjust state
    // of the other table view. The key handler later reads the hidden box as "not to be changed".
    const FineAdjustState fine =
        FineAdjustAtShow(setup.byteCells, OtherTableViewFineAdjust(tableIndex, false));
    FineAdj1->setChecked(fine.ticked);
    FineAdj1->setVisible(fine.shown);
    // The grid takes the keys at once: the frame of a window opened in an active main window
    // gives the focus to the form's focus child and sends the form no activation.
    TableGrid->setFocus();
    FormResize();
}

bool TTableForm::event(QEvent* event)
{
    // Only the form in front takes the focus on the main window's activation, or it would come
    // back over a window just opened.
    if (event->type() == QEvent::WindowActivate && ui::IsFrontForm(*this))
        FormActivate();
    return QWidget::event(event);
}

void TTableForm::FormActivate()
{
    // An entry in progress keeps the focus, so the user can go on typing after returning to the
    // window.
    if (VEditBox->isVisible())
        VEditBox->setFocus();
    else
        TableGrid->setFocus();
    // The context window lists the table window's shortcut keys.
    if (EditorHost* host = context.host)
        host->ShowShortcuts(3);
}

void TTableForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TTableForm::closeEvent(QCloseEvent* event)
{
    // A minus held back at the close steps nothing: the cells' writes would outlast the window.
    HeldMinusTimer->stop();
    minusHeld = false;
    // Done while the owner's handle still exists, as the reader is removed by that handle.
    Unsubscribe();
    // Tells code that resumes after a wait to stop, even if the object has not been deleted yet.
    closed = true;
    entry.Release();
    QWidget::closeEvent(event);
}

void TTableForm::Print(QPagedPaintDevice& printer)
{
    // Prints this table as a job of its own, with a painter made for it.
    PrintOn(printer, [&printer] { return printer.newPage(); });
}

void TTableForm::PrintOn(QPaintDevice& printer, const std::function<bool()>& newPage)
{
    QPainter painter(&printer);
    // A painter that could not start on the device prints nothing.
    if (painter.isActive())
        PrintOn(painter, newPage);
}

// For a job of several tables: the caller's painter is used and no page is started before the
// first one here, so the caller sets the page.
void TTableForm::Print(QPagedPaintDevice& printer, QPainter& painter)
{
    PrintOn(painter, [&printer] { return printer.newPage(); });
}

void TTableForm::PrintOn(QPainter& painter, const std::function<bool()>& newPage)
{
    const model::Ini<model::Stdcom>* d = calibration.Definition();
    const model::Table<model::Stdcom>* table = d ? d->GetTable(tableIndex) : nullptr;
    const model::IniMap<model::Stdcom>* image = calibration.Image();
    // Without the table, the calibration image or a working painter nothing is printed and no page
    // is started.
    if (!table || !image || !painter.isActive() || !painter.device())
        return;
    QPaintDevice& printer = *painter.device();
    // The job goes on after this table: leave the painter as it came.
    const PainterStateKept kept(painter);
    QFont font("Times New Roman");
    font.setPointSize(12);
    painter.setFont(font);
    // Measured for the printer, whose resolution differs from the screen's. The column positions
    // are widths of X strings, so they scale with the font and the device.
    const QFontMetrics fm(font, &printer);
    const auto width = [&fm](const char* text) { return fm.horizontalAdvance(text); };
    const int pageWidth = printer.width();
    const int cells = table->Count();
    const TablePrintPlan plan =
        TablePrintPlanFor(printer.height(), fm.height(), printer.logicalDpiY(), cells);
    const int t = plan.rowHeight;
    const int mid = pageWidth / 2;
    QFont heading = font;
    heading.setBold(true);
    heading.setUnderline(true);
    const QString ecuType = ui::ToQString(definition ? definition->EcuType() : std::string());

    for (int page = 0; page < plan.pages; ++page) {
        // A new page is asked for between pages, not before the first. If it is refused the
        // remaining rows are left out.
        if (page > 0 && !newPage())
            return;
        const int firstCell = page * plan.rowsPerPage;
        // The last page may be short: 40 cells at 30 to a page leave 10 rows starting at cell 30.
        const int rows = std::min(plan.rowsPerPage, cells - firstCell);
        painter.setFont(heading);
        painter.drawText(mid - fm.horizontalAdvance(ecuType), t,
                         ui::ToQString(table->Name() + " Table"));
        painter.setFont(font);
        const QString axisName = AxisName->text();
        painter.drawText(mid - width("XXXXXX") - fm.horizontalAdvance(axisName) / 2, 3 * t,
                         axisName);
        const QString units = ui::ToQString(table->GetUnits());
        painter.drawText(mid + width("XXXXXX") - fm.horizontalAdvance(units), 4 * t, units);
        painter.drawLine(mid, 3 * t, mid, (rows + 6) * t);
        painter.drawLine(mid - width("XXXXXXXXXXXX"), 5 * t, mid + width("XXXXXXXXXXXX"), 5 * t);
        // An axis computed from a start and a step has no table to read, so its column stays
        // blank.
        const model::Table<model::Stdcom>* axis =
            setup.axisFromTable ? d->GetTable(setup.axisIndex) : nullptr;
        for (int i = firstCell; i < firstCell + rows; ++i) {
            // The rows begin half a row under the rule at 5 rows: with t at 20 the rule is at 100,
            // the first text line at 110 and the next at 130. The remainder restarts the count on
            // each page.
            const int y = int((i % plan.rowsPerPage + 5.5) * t);
            int raw = 0;
            // A cell that cannot be read leaves its place blank and the other rows keep their
            // positions.
            if (image->ReadTableCell(*table, unsigned(i), raw)) {
                const QString value = ui::ToQString(table->ValueText(raw));
                painter.drawText(mid + width("XXXXXXX") - fm.horizontalAdvance(value), y, value);
            }
            int axisRaw = 0;
            // An axis table shorter than the value table leaves the remaining rows with values
            // only.
            if (axis && i < axis->Count() && image->ReadTableCell(*axis, unsigned(i), axisRaw)) {
                const QString site =
                    ui::ToQString(model::FloatText(axis->RawToDisplayValue(axisRaw)));
                painter.drawText(mid - width("XXXXXX") - fm.horizontalAdvance(site), y, site);
            }
        }
    }
}

} // namespace qyr::editors
