/*
 * Shows a list of live ECU parameters as rows of name, value and units, and lets a writable value
 * be typed or stepped into the running ECU. Choosing a parameter for a row subscribes it through
 * server_; the values arrive as messages in OnLiveValue, are stored in rows_ and marked in stale_,
 * and are drawn into the cell images when the grid next paints. One cell is current, and
 * PlaceEditors lays the name list or the value box over it. Text typed into the box is settled by
 * TakeTyped before the current cell moves. Sending and message boxes can outlast the window, so
 * the code after them tests a QPointer before touching a member.
 */
#include "calprog/setup/TParamForm.h"

#include "calprog/setup/ListGrid.h"
#include "calprog/setup/SetupDrawing.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/EditorPalette.h"
#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/HeldMinus.h"
#include "calprog/editors/HeldMinusTimer.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/model/AnsiToOem.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/MessageCaption.h"
#include "common/components/ColumnFit.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Colour.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowPlacement.h"
#include "seriallink/SerialLink.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qyr::setup {

using namespace drawing;

namespace {

// Beside a units text: the 2 pixels DrawFittedCellText keeps before it, and room after it, so
// that units whole at the window's edge do not look cut.
constexpr int UnitsMargins = 8;
// The units column's share of a row when its units need less, and the most it takes.
constexpr double UnitsShare = 0.13;
constexpr double UnitsMost = 0.3;

} // namespace

// A row's subscription under the window's handle: nothing is asked of the link while the
// calibration shown is the current one and the program is offline.
class TParamForm::Subscriptions final : public ParamSubscriber
{
public:
    explicit Subscriptions(TParamForm& form) : form(form) {}
    // Offline on the current calibration this reports success without touching the readers.
    // Otherwise a missing reader service counts as a failure.
    bool Subscribe(int parameter, int rate, int key) override
    {
        if (OfflineCurrent())
            return true;
        ParamReaders* readers = form.context_.readers;
        return readers && readers->AddReader(form.definition_, form.Handle(), parameter, rate, key);
    }
    bool Unsubscribe(int parameter, int rate, int key) override
    {
        if (OfflineCurrent())
            return true;
        ParamReaders* readers = form.context_.readers;
        return readers &&
               readers->RemoveReader(form.definition_, form.Handle(), parameter, rate, key);
    }

private:
    // Both conditions are needed: a window on a definition other than the current one goes to the
    // readers even when offline.
    bool OfflineCurrent() const
    {
        return !form.Online() && form.definition_ == form.current_.Definition();
    }
    // A plain reference is enough because the form owns this object through server_.
    TParamForm& form;
};

TParamForm::TParamForm(QWidget* owner, const ParamDefinition* definition,
                       model::CalibrationRef current, const SetupContext& context)
    : GridListForm(owner), definition_(definition), current_(current), context_(context),
      entry_(qyr::model::ParamForms(), this)
{
    SetUp();
}

// The list starts locked, so the name column shows no editor. locked_ is set before SetUp because
// SetUp ends by placing the editors, and the window state comes after it because SetUp resizes the
// window.
TParamForm::TParamForm(Qt::WindowStates state, QWidget* owner, const std::string& listName,
                       const ParamDefinition* definition, model::CalibrationRef current,
                       const SetupContext& context)
    : GridListForm(owner), definition_(definition), current_(current), context_(context),
      listName_(listName), entry_(qyr::model::ParamForms(), this)
{
    locked_ = true;
    SetUp();
    setWindowState(state);
}

// Builds the controls, then fills the name list, and lays out last. The layout and the first
// SelectCell use the header, grid, editors and buttons, so those must exist by then.
void TParamForm::SetUp()
{
    setObjectName(QStringLiteral("ParamForm"));
    // A close frees the window, which is why handlers that can run a message box or wait for the
    // link hold a QPointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(210);
    server_ = std::make_unique<Subscriptions>(*this);
    owner_ = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { OnLiveValue(message); });
    // The cells are repainted with the newest values once a frame: the values need not wake us
    // each.
    owner_->PaceWakeUps(link::WM_LIVEVALUE);
    linkWatch_ =
        std::make_unique<model::LiveLinkWatch>([this](bool lost) { LinkLostChanged(lost); });
    SetListName(listName_);

    // Starting sizes only: FormResize works out the row height and the three column widths afresh
    // from the window's width.
    columns_ = {24, 80, 120, 40, 0};
    Header = MakeHeader(QStringLiteral("Header"), [this] { HeaderClick(); });
    ListGridView* grid = MakeGrid(QStringLiteral("ParamGrid"));
    ParamGrid = grid;
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, grid,
            [this] { ScrollTo(currentRow_); });
    QWidget* cells = grid->viewport();
    cellFrame_ = new components::FrameRepaint(cells);
    ParamCombo = MakeEditor<QComboBox>(cells, QStringLiteral("ParamCombo"),
                                       [this](QKeyEvent* key) { return ComboKey(key); });
    ValueEdit = MakeEditor<QLineEdit>(cells, QStringLiteral("ValueEdit"),
                                      [this](QKeyEvent* key) { return ValueEditKey(key); });
    ValueEdit->hide();
    HeldMinusTimer = new QTimer(this);
    HeldMinusTimer->setObjectName(QStringLiteral("HeldMinusTimer"));
    HeldMinusTimer->setSingleShot(true);
    // The wait is the platform's own time between keys of one sequence, so a digit typed at normal
    // speed after a minus still makes it a sign.
    HeldMinusTimer->setInterval(QGuiApplication::styleHints()->keyboardInputInterval());
    connect(HeldMinusTimer, &QTimer::timeout, this, &TParamForm::HeldMinusTimerTimer);
    UpButton = new QToolButton(cells);
    DownButton = new QToolButton(cells);
    UpButton->setObjectName(QStringLiteral("UpButton"));
    DownButton->setObjectName(QStringLiteral("DownButton"));
    UpButton->setArrowType(Qt::UpArrow);
    DownButton->setArrowType(Qt::DownArrow);
    // The arrows take no focus. If they did, a click on one would take it from the value box, and
    // that focus-out would send or refuse the half-typed text before the step.
    for (QToolButton* button : {UpButton, DownButton}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
    }
    connect(UpButton, &QToolButton::clicked, this, [this] { StepValue(1); });
    connect(DownButton, &QToolButton::clicked, this, [this] { StepValue(-1); });
    for (QWidget* widget : {static_cast<QWidget*>(ParamCombo), static_cast<QWidget*>(ValueEdit),
                            static_cast<QWidget*>(grid)})
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
    for (QWidget* widget : {static_cast<QWidget*>(ParamCombo), static_cast<QWidget*>(ValueEdit),
                            static_cast<QWidget*>(grid)})
        connect(widget, &QWidget::customContextMenuRequested, this,
                [this, widget](const QPoint& at) { PopupMenu()->popup(widget->mapToGlobal(at)); });

    if (definition_) {
        QStringList names;
        for (int i = 0; i < definition_->ParamCount(); ++i)
            if (const ParamItem* item = definition_->GetParam(i))
                names << Oem(item->Name());
        // Sorted for the reader, so an index in this list is not a parameter number;
        // ParamComboChange finds the parameter by its name.
        names.sort(Qt::CaseInsensitive);
        ParamCombo->addItems(names);
    }
    ParamCombo->setCurrentIndex(-1);
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so
    // PlaceEditors can set the list to a row's name without subscribing that row again.
    connect(ParamCombo, &QComboBox::activated, this,
            [this](int index) { ParamComboChange(index); });

    PaintEditors(context_, {ValueEdit, ParamCombo});

    resize(320, 160 + HeaderHeight);
    // FormResize and PlaceEditors return at once while closing_ is set, so it is cleared before
    // the first layout.
    closing_ = false;
    FormResize();
    SelectCell(0, 0);
    // A scripted run's dump shows what each row holds.
    ui::AddDumpLines(this, [this] {
        QStringList lines;
        for (int r = 0; r < rows_.GridRows(); ++r)
            if (rows_.Row(r).parameter >= 0)
                lines << QStringLiteral("param|%1|%2|%3|display=%4|rate=%5")
                             .arg(CellText(r, 0), CellText(r, 1), CellText(r, 2))
                             .arg(rows_.Row(r).display)
                             .arg(rows_.Row(r).rate);
        return lines;
    });
}

// Covers a window deleted without being closed. After a close this does nothing, since closing_ is
// already set.
TParamForm::~TParamForm()
{
    Unsubscribe();
}

void TParamForm::SetListName(const std::string& name)
{
    listName_ = name;
    setWindowTitle(name.empty() ? QStringLiteral("Parameters")
                                : QStringLiteral("Parameters - ") + ui::ToQString(name));
}

// Runs once, whether the close or the destructor comes first. closing_ is set before the rest so
// that live values, resizes and focus changes arriving meanwhile are ignored.
void TParamForm::Unsubscribe()
{
    if (closing_)
        return;
    closing_ = true;
    rows_.UnsubscribeAll(*server_);
    // What the link posted before the last unsubscription is not drawn any more.
    qyr::model::DrainLiveValues(Handle(), os::WindowMessage{});
    // Takes the window out of ParamForms(), the list CloseParamForms walks.
    entry_.Release();
}

void CloseParamForms(const ParamDefinition* definition)
{
    // A copy is walked because a closing window removes itself from the list.
    const std::vector<qyr::model::ParamView*> open = qyr::model::ParamForms();
    for (qyr::model::ParamView* view : open)
        if (view->Definition() == definition)
            if (auto* window = dynamic_cast<QWidget*>(view))
                window->close();
}

void TParamForm::closeEvent(QCloseEvent* event)
{
    // A value typed and not yet entered is sent or refused as Return would; the window closes
    // either way, the refusal said. A minus held back steps nothing.
    HeldMinusTimer->stop();
    heldMinus_ = false;
    // Taking the text can show a message box or wait for the link, and the window may be gone when
    // that returns.
    const QPointer<TParamForm> self(this);
    TakeTyped();
    if (!self)
        return;
    // Done while the rows and the subscriptions are still whole, ahead of the deletion that the
    // accepted close brings.
    Unsubscribe();
    QWidget::closeEvent(event);
}

bool TParamForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ValueEdit && event->type() == QEvent::FocusOut && !closing_) {
        // Leaving the value for another control or another window sends or refuses what was
        // typed, as Return does; a popup (the context menu) or a box shown over the window does
        // not, nor a press on the window's own frame (its close box's click ends in a close,
        // which takes it).
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
        const bool toOwnFrame = frame && QApplication::focusWidget() == frame;
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
            !toOwnFrame) {
            // The held minus is stepped first, on the row it was pressed on. That step clears
            // typing_, so TakeTyped then finds text only if some was being typed.
            const QPointer<TParamForm> self(this);
            StepHeldMinus();
            if (self)
                TakeTyped();
        }
    }
    return GridListForm::eventFilter(watched, event);
}

bool TParamForm::event(QEvent* event)
{
    // The main window's activation reaches every form in it: only the form in front takes the
    // focus, or it would come back over a window just opened (the compare window).
    if (event->type() == QEvent::WindowActivate && ui::IsFrontForm(*this)) {
        // The focus goes to whichever editor lies over the current cell. With neither shown, as on
        // the name column of a locked list, the grid takes it.
        if (ParamCombo->isVisible())
            ParamCombo->setFocus();
        else if (ValueEdit->isVisible())
            ValueEdit->setFocus();
        else
            ParamGrid->setFocus();
        if (auto* host = context_.host)
            host->ShowShortcuts(ShortcutsParameterWindow);
    }
    return QWidget::event(event);
}

// The editors take the focus when the window has it, so typed keys follow the selection.
bool TParamForm::HasFocus() const
{
    return isActiveWindow() || isAncestorOf(QApplication::focusWidget());
}

bool TParamForm::Online() const
{
    return qyr::model::CommsForm() != nullptr;
}

// Null for a window without a definition, a row out of range, an empty row, or a parameter number
// the definition does not hold. Callers use it as the test for a filled row.
const ParamItem* TParamForm::ItemOf(int row) const
{
    if (!definition_ || row < 0 || row >= ParamMaxRows)
        return nullptr;
    const int parameter = rows_.Row(row).parameter;
    return parameter >= 0 && parameter < definition_->ParamCount()
               ? definition_->GetParam(parameter)
               : nullptr;
}

// The entry row is refused even if it has an item. StepValue and EnterValue both rely on this
// test, so a true result also means that ItemOf(row) is not null.
bool TParamForm::Writable(int row) const
{
    const ParamItem* item = ItemOf(row);
    return item && !item->IsReadOnly() && !rows_.IsEntryRow(row);
}

ParamCellStyle TParamForm::CellStyle() const
{
    return {PaperColour(context_), TextColour(context_), ArialAt(columns_.rowHeight * 7 / 8)};
}

// Derives the sizes from the window's width, in an order that matters: the row height first, since
// the scroll bar test and the units' font depend on it, then the widths, then the cell images made
// to those widths.
void TParamForm::FormResize()
{
    if (closing_)
        return;
    const int client = PlaceHeaderAndGrid(this, Header, ParamGrid, HeaderHeight);
    // Rows grow with the window's width, not its height: 300 pixels give rows of 20. The floor of
    // 1 keeps a very narrow window from having rows of no height.
    columns_.rowHeight = std::max(client / 15, 1);
    const bool allVisible = rows_.GridRows() * columns_.rowHeight <= GridHeight(ParamGrid);
    // The scroll bar's width is taken off only when the rows do not fit, so a short list uses the
    // full width.
    const int usable = client - (allVisible ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    columns_.nameWidth = int(0.4 * usable);
    // With 300 usable pixels the name takes 120 and the units between 39 and 90. Units needing 25
    // get 39, which leaves the value 300 - 120 - 39 - 4 = 137; units needing 100 are held at 90,
    // and the value gets 86.
    columns_.unitsWidth =
        std::clamp(UnitsNeeded(), int(UnitsShare * usable), int(UnitsMost * usable));
    columns_.valueWidth = std::max(usable - columns_.nameWidth - columns_.unitsWidth - 4, 1);
    const int visible = FitScrollBar(ParamGrid, rows_.GridRows(), columns_.rowHeight, allVisible);
    const QFont font = ArialAt(columns_.rowHeight * 3 / 4);
    ParamCombo->setFont(font);
    ValueEdit->setFont(font);
    // A resize starts every trace afresh.
    const ParamCellStyle style = CellStyle();
    // Rows beyond the list are reset too, so a row added later already has an image of the right
    // size.
    for (int r = 0; r < ParamMaxRows; ++r)
        ResetCell(r, style);
    // A smaller window may no longer show the current row. It is moved into view before the
    // editors are laid over it.
    currentRow_ = RowInView(currentRow_, TopRow(), visible, rows_.GridRows());
    PlaceEditors();
    ParamGrid->viewport()->update();
}

int TParamForm::UnitsNeeded() const
{
    // The rows' units whole in the rows' own font, so none is drawn smaller than its name.
    QStringList units;
    for (int r = 0; r < rows_.GridRows(); ++r)
        if (const ParamItem* item = ItemOf(r))
            units << Oem(item->GetUnits());
    const QFontMetrics metrics(ArialAt(columns_.rowHeight * 7 / 8));
    return components::TextFitWidth(metrics, units, UnitsMargins);
}

// Columns are 0 name, 1 value and anything else units. The value is blank until one has arrived,
// and also while the row has no display kind.
QString TParamForm::CellText(int row, int column) const
{
    const ParamItem* item = ItemOf(row);
    if (!item)
        return {};
    switch (column) {
    case 0:
        return Oem(item->Name());
    case 1: {
        const ParamRow& r = rows_.Row(row);
        return r.value == NoLiveValue || r.display == ParamDisplay::None
                   ? QString()
                   : ui::ToQString(item->ValueText(r.value));
    }
    default:
        return Oem(item->GetUnits());
    }
}

void TParamForm::RowHovered(int row)
{
    if (const ParamItem* item = ItemOf(row))
        if (auto* host = context_.host)
            host->SelectHelpItem(item->Name(), HelpKindParameter);
}

// Brings the stale images of the rows being painted up to date, then copies them to the screen.
// However many values came in since the last paint, the drawing work is done here once.
void TParamForm::PaintRows(QPainter& painter, int first, int last)
{
    const QColor paper = PaperColour(context_);
    if (stale_.any()) {
        const ParamCellStyle style = CellStyle();
        for (int r = std::max(first, 0); r <= last; ++r)
            FlushCell(r, style);
    }
    painter.setPen(TextColour(context_));
    for (int r = first; r <= last; ++r) {
        const QRect name = CellRect(r, 0), value = CellRect(r, 1), units = CellRect(r, 2);
        painter.fillRect(name, paper);
        painter.fillRect(units, paper);
        const ParamItem* item = ItemOf(r);
        if (item) {
            DrawFittedCellText(painter, Oem(item->Name()), name, columns_.rowHeight * 7 / 8);
            DrawFittedCellText(painter, Oem(item->GetUnits()), units, columns_.rowHeight * 7 / 8);
        }
        // Under the value box the cell is filled with the button colour. The stored image would
        // show through around the box and the arrows.
        if (r == currentRow_ && currentColumn_ == 1 && ValueEdit->isVisible())
            painter.fillRect(value, palette().color(QPalette::Button));
        else if (item)
            painter.drawImage(value.topLeft(), cells_[std::size_t(r)]);
        else
            painter.fillRect(value, paper);
    }
}

// Shows the name list on column 0, unless locked, or the value box with its arrows on column 1.
// The box is refilled from the stored value, so text still being typed is lost: callers that want
// it kept or sent must run TakeTyped first.
void TParamForm::PlaceEditors()
{
    if (closing_)
        return;
    const int row = currentRow_;
    const bool nameEditor = currentColumn_ == 0 && !locked_;
    const bool valueEditor = currentColumn_ == 1;
    ParamCombo->setVisible(nameEditor);
    ValueEdit->setVisible(valueEditor);
    UpButton->setVisible(valueEditor);
    DownButton->setVisible(valueEditor);
    if (nameEditor) {
        PlaceCellCombo(ParamCombo, CellRect(row, 0), columns_.rowHeight);
        const ParamItem* item = ItemOf(row);
        // An empty row, or a name the list does not hold, leaves the list with no choice shown.
        ParamCombo->setCurrentIndex(item ? ParamCombo->findText(Oem(item->Name())) : -1);
        if (HasFocus())
            ParamCombo->setFocus();
    }
    if (valueEditor) {
        const QRect cell = CellRect(row, 1);
        // The box stops 16 pixels short of the cell's width, to leave room for the arrows.
        ValueEdit->setGeometry(cell.left(), cell.top() + 2, std::max(cell.width() - 16, 10),
                               cell.height());
        const int half = std::max(cell.height() / 2, 4);
        // QRect::right() is the last pixel inside the cell, hence the + 1. For a cell 50 wide
        // starting at 100 it is 149, so the button starts at 150 less its width and ends flush
        // with the cell.
        UpButton->setGeometry(cell.right() - UpDownWidth + 1, cell.top(), UpDownWidth, half);
        DownButton->setGeometry(cell.right() - UpDownWidth + 1, cell.top() + half, UpDownWidth,
                                half);
        const ParamItem* item = ItemOf(row);
        const int32_t value = rows_.Row(row).value;
        ValueEdit->setText(item && value != NoLiveValue ? ui::ToQString(item->ValueText(value))
                                                        : QString());
        // The text now shown came from the row, not from the keyboard, so there is nothing for
        // TakeTyped to send.
        typing_ = false;
        if (HasFocus())
            ValueEdit->setFocus();
    }
}

// Moves the current cell, bringing a row outside the list to the nearest one inside it. The move
// is given up when the typed value is refused or the window goes meanwhile.
void TParamForm::SelectCell(int row, int column)
{
    row = std::clamp(row, 0, rows_.GridRows() - 1);
    // The value column edits only a writable parameter; the units are not edited.
    if (column == 1 && !Writable(row))
        column = 0;
    if (column == 2)
        column = 0;
    // Leaving the value sends or refuses what was typed, as Return does: a value left by Tab or
    // a click was dropped without a word. Refused, the value stays for the retyping.
    const QPointer<TParamForm> self(this);
    // Both calls act on currentRow_, so they must come before it changes; afterwards the step or
    // the value would go to the parameter of the new row.
    StepHeldMinus();
    if (!self || !TakeTyped())
        return;
    currentRow_ = row;
    currentColumn_ = column;
    ScrollToShow(ParamGrid, row, VisibleRows());
    PlaceEditors();
    ParamGrid->viewport()->update();
}

// Follows the scroll bar. Unlike SelectCell it goes on after a refusal, since the view has already
// moved, and it returns to the name column on a row still in view.
void TParamForm::ScrollTo(int row)
{
    const QPointer<TParamForm> self(this);
    StepHeldMinus();
    if (!self)
        return;
    TakeTyped();
    if (!self)
        return;
    currentRow_ = RowInView(row, TopRow(), VisibleRows(), rows_.GridRows());
    currentColumn_ = 0;
    PlaceEditors();
    ParamGrid->viewport()->update();
}

// Used after the number of rows changed. The layout comes first because SelectCell depends on the
// new row height and visible rows.
void TParamForm::ShowRows()
{
    FormResize();
    SelectCell(std::min(currentRow_, rows_.GridRows() - 1), currentColumn_);
}

// Starts the row's image again at the current column width and draws the stored value whole.
// Afterwards the image, drawn_ and the row's value agree, and no points are waiting.
void TParamForm::ResetCell(int row, const ParamCellStyle& style)
{
    const auto r = std::size_t(row);
    cells_[r] = NewParamCell(columns_.valueWidth, columns_.rowHeight - 1, style);
    if (const ParamItem* item = ItemOf(row))
        DrawWholeValue(cells_[r], rows_.Row(row), *item, style);
    drawn_[r] = rows_.Row(row).value;
    trace_[r].clear();
    stale_.reset(r);
}

// Draws what came in since the last paint, and does nothing for a row not marked stale.
void TParamForm::FlushCell(int row, const ParamCellStyle& style)
{
    const auto r = std::size_t(row);
    if (!stale_.test(r))
        return;
    stale_.reset(r);
    const ParamItem* item = ItemOf(row);
    const ParamRow& now = rows_.Row(row);
    // There is nothing to draw for an empty row or one without a display kind. The waiting points
    // are dropped so that they do not turn up in a later trace.
    if (!item || now.display == ParamDisplay::None) {
        trace_[r].clear();
        return;
    }
    if (now.display == ParamDisplay::Scope) {
        // A scope needs the points in between: if 10, 12 and 11 came since the last paint, three
        // points are added, not one.
        for (int32_t raw : trace_[r])
            DrawNewValue(cells_[r], now, *item, raw, style);
        trace_[r].clear();
    } else {
        // Bar cells are drawn as the change from what they show.
        ParamRow shown = now;
        // DrawNewValue takes the old value from the row it is given. If the image shows 40 and the
        // row went to 60 and then 55, this draws the single change from 40 to 55.
        shown.value = drawn_[r];
        DrawNewValue(cells_[r], shown, *item, now.value, style);
    }
    drawn_[r] = now.value;
}

// The image is brought up to date before it is handed out. The reference is to the stored image,
// which later values and layouts redraw.
const QImage& TParamForm::ValueCell(int row)
{
    FlushCell(row, CellStyle());
    return cells_.at(std::size_t(row));
}

// Redraws the value whole. This is needed when the parameter, the limits or the display kind
// change, because the other path adds to an image made under the old ones.
void TParamForm::RedrawValue(int row)
{
    ResetCell(row, CellStyle());
    ParamGrid->viewport()->update();
}

void TParamForm::HeaderClick()
{
    locked_ = !locked_;
    ShowLock();
    // Unlocking goes to the name column, so the list for choosing a parameter appears at once.
    if (!locked_)
        currentColumn_ = 0;
    PlaceEditors();
    ParamGrid->viewport()->update();
}

// Puts the chosen parameter into the current row. A choice that cannot be used changes no row.
void TParamForm::ParamComboChange(int index)
{
    if (locked_ || !definition_ || index < 0) {
        PlaceEditors();
        return;
    }
    // The list holds names as converted by Oem, while the definition's names are compared as
    // stored, so the text is converted back first.
    const std::string name = qyr::model::AnsiToOem(ui::FromQString(ParamCombo->itemText(index)));
    int parameter = -1;
    // Stops at the first match, so of two parameters with the same name the earlier one is taken.
    for (int i = 0; i < definition_->ParamCount() && parameter < 0; ++i)
        if (const ParamItem* item = definition_->GetParam(i); item && item->Name() == name)
            parameter = i;
    if (parameter < 0)
        return;
    const ParamItem* item = definition_->GetParam(parameter);
    // Kept aside because FormResize may move currentRow_ into view, and it is the row just chosen
    // that must be redrawn.
    const int row = currentRow_;
    // The new row starts with the parameter's own range as its limits and with the update rate
    // stored under its name.
    const bool grew = rows_.Choose(row, parameter, float(item->Max()), float(item->Min()),
                                   ReadUpdateRate(item->Name()), *server_);
    // A new row, or units wider than their column, lays the columns out again.
    if (grew || UnitsNeeded() > columns_.unitsWidth)
        FormResize();
    RedrawValue(row);
}

// Appends a row with its limits and rate given. False means that no definition is loaded, the
// parameter does not exist in it, or the rows refused it; the window is then not laid out again.
bool TParamForm::AddRow(int parameter, int high, int display, int rate, int low)
{
    if (!definition_ || parameter < 0 || parameter >= definition_->ParamCount() ||
        !definition_->GetParam(parameter))
        return false;
    // A list never stores display 0 (a row without a subscription is not saved): a file that
    // holds no display kind shows the row as a new one would be.
    if (display < ParamDisplay::Value || display > ParamDisplay::Scope)
        display = ParamDisplay::Mix;
    // Read before Add, which can change the number of rows.
    const int row = rows_.GridRows() - 1;
    if (!rows_.Add(parameter, float(high), display, rate, float(low), *server_))
        return false;
    FormResize();
    RedrawValue(row);
    return true;
}

// Gives a row in the form AddRow takes. On false the outputs are left untouched, so the caller
// must test the result before using them.
bool TParamForm::GetRow(int n, int& parameter, int& display, int& rate, int& high, int& low) const
{
    if (n < 0 || n >= ParamMaxRows)
        return false;
    const ParamRow& row = rows_.Row(n);
    if (row.parameter < 0 || row.display == ParamDisplay::None)
        return false;
    parameter = row.parameter;
    display = row.display;
    rate = row.rate;
    // Unset limits are kept as the extreme whole numbers.
    auto whole = [](float limit) {
        // The fraction is cut toward zero, 12.7 to 12 and -12.7 to -12. The clamp works in double
        // because a float cannot hold 2147483647: it rounds to 2147483648, which does not fit an
        // int.
        const double cut = std::trunc(double(limit));
        return int(std::clamp(cut, double(INT32_MIN), double(INT32_MAX)));
    };
    high = whole(row.high);
    low = whole(row.low);
    return true;
}

// Answers NoValue for a row out of range instead of reading outside the table.
int32_t TParamForm::RowRaw(int row) const
{
    return row >= 0 && row < ParamMaxRows ? rows_.Row(row).value : NoValue;
}

void TParamForm::SetRowRaw(int row, int32_t raw)
{
    if (StoreRowRaw(row, raw))
        ParamGrid->viewport()->update(CellRect(row, 1));
}

// Stores a value and says whether the row's cell needs painting. It is false for an empty row, for
// the row under the value box, whose text is set here directly, and for a row without a display
// kind.
bool TParamForm::StoreRowRaw(int row, int32_t raw)
{
    const ParamItem* item = ItemOf(row);
    if (!item)
        return false;
    ParamRow& r = rows_.Row(row);
    bool stale = false;
    if (row == currentRow_ && currentColumn_ == 1) {
        // The value being edited: the edit follows unless the user is typing into it.
        if (!typing_ && Writable(row))
            ValueEdit->setText(ui::ToQString(item->ValueText(raw)));
    } else if (r.display != ParamDisplay::None) {
        // With a column 120 wide the trace grows to 240 points, is cut to its last 120, and takes
        // the new one to make 121. Cutting at twice the width means points are moved once in 120
        // values instead of at each one.
        std::vector<int32_t>& trace = trace_[std::size_t(row)];
        if (r.display == ParamDisplay::Scope) {
            // Points older than the cell is wide have scrolled out before a paint shows them.
            if (trace.size() >= std::size_t(2 * std::max(columns_.valueWidth, 1)))
                trace.erase(trace.begin(), trace.end() - columns_.valueWidth);
            trace.push_back(raw);
        }
        // Only marked here; the image is drawn by FlushCell when the row is next painted or asked
        // for.
        stale_.set(std::size_t(row));
        stale = true;
    }
    // Stored even when nothing is drawn, so that steps and RowRaw start from it. What the image
    // still shows is kept apart in drawn_.
    r.value = raw;
    return stale;
}

// Blanks the values when the link is lost, so that old readings do not pass for live ones. The
// link's return needs no work here: the next values fill the cells.
void TParamForm::LinkLostChanged(bool lost)
{
    if (closing_ || !lost)
        return;
    const ParamCellStyle style = CellStyle();
    for (int r = 0; r < ParamMaxRows; ++r) {
        rows_.Row(r).value = NoLiveValue;
        ResetCell(r, style);
    }
    ParamGrid->viewport()->update();
}

void TParamForm::OnLiveValue(const os::WindowMessage& message)
{
    if (closing_)
        return;
    // Taken from the queue even when the link is lost, so that old values do not wait there and
    // show up later.
    std::vector<qyr::model::LiveValue> values = qyr::model::DrainLiveValues(Handle(), message);
    // Read before the ECU was lost: the cells stay blank until it answers again.
    if (model::LiveLinkLost())
        return;
    std::sort(values.begin(), values.end(),
              [](const auto& a, const auto& b) { return a.key < b.key; });
    const int top = TopRow();
    const int bottom = top + VisibleRows();
    // An empty range to begin with: with rows 0 to 7 in view, first is 8 and last is -1, and
    // nothing is painted unless a value widens it.
    int first = bottom, last = top - 1;
    // A value's key is its row number. Values for rows out of view are passed over without being
    // stored, so a row scrolled into view shows its last stored value until the next one comes.
    for (const qyr::model::LiveValue& v : values) {
        if (v.key < 0 || v.key >= rows_.GridRows() || v.key < top || v.key >= bottom)
            continue;
        const ParamRow& row = rows_.Row(v.key);
        // An equal value changes nothing in a bar or a number and is skipped. A scope takes it all
        // the same, since a steady value must still move the trace on.
        if ((v.value != row.value || row.display == ParamDisplay::Scope) &&
            StoreRowRaw(v.key, v.value)) {
            first = std::min(first, v.key);
            last = std::max(last, v.key);
        }
    }
    // The cells are drawn when the window paints, at most once a frame.
    if (first <= last)
        cellFrame_->Add(CellRect(first, 1).united(CellRect(last, 1)));
}

// Puts the limits of rows with a user scaling back to the parameter's own range, replacing limits
// set by hand. Filled rows stand together from the top, so the first empty one ends the loop.
void TParamForm::RefreshUserScaled()
{
    for (int r = 0; r < ParamMaxRows && rows_.Row(r).parameter >= 0; ++r) {
        const ParamItem* item = ItemOf(r);
        if (!item || !item->GetUser())
            continue;
        rows_.Row(r).high = float(item->Max());
        rows_.Row(r).low = float(item->Min());
        RedrawValue(r);
    }
}

// The rows need the server because a value finds its row by the key of its subscription, and
// inserting shifts the rows below.
void TParamForm::InsertClick()
{
    if (locked_ || !rows_.Insert(currentRow_, *server_))
        return;
    ShowRows();
    for (int r = 0; r < rows_.GridRows(); ++r)
        RedrawValue(r);
}

void TParamForm::RemoveClick()
{
    if (locked_)
        return;
    // Kept because ShowRows may select another row, while the rows to redraw start at the one
    // removed.
    const int removed = currentRow_;
    if (!rows_.Remove(removed, *server_))
        return;
    ShowRows();
    for (int r = removed; r < ParamMaxRows; ++r)
        RedrawValue(r);
}

// Works on a locked list too, as do the limits and the update rate: the lock covers which
// parameters are listed, not how they are shown.
void TParamForm::DisplayClick(int display)
{
    if (!rows_.SetDisplay(currentRow_, display))
        return;
    RedrawValue(currentRow_);
}

void TParamForm::LimitClick(bool high)
{
    const int row = currentRow_;
    const ParamItem* item = ItemOf(row);
    if (!item)
        return;
    const LimitPrompt prompt = LimitPromptFor(*item, rows_.Row(row), high);
    // The prompt runs while the rest of the program goes on. The window may close or the row may
    // be emptied before an answer comes, so both are tested again after it.
    QPointer<TParamForm> self(this);
    const std::optional<std::string> text = editors::AskSelectionValue(
        prompt.prompt, prompt.preset.empty() ? std::optional<std::string>() : prompt.preset);
    if (!self || !text || !ItemOf(row))
        return;
    const LimitResult result = CheckLimit(*item, rows_.Row(row), high, *text);
    if (!result.accepted) {
        qyr::os::ShowMessage(result.refusal, qyr::model::MessageCaption(),
                             qyr::os::MsgIcon::Warning);
        return;
    }
    (high ? rows_.Row(row).high : rows_.Row(row).low) = result.value;
    RedrawValue(row);
}

// The rate is saved under the parameter's name only once the row has taken it. ParamComboChange
// reads it back when the parameter is chosen again.
void TParamForm::RateClick(int rate)
{
    const int row = currentRow_;
    const ParamItem* item = ItemOf(row);
    if (!item || !rows_.SetRate(row, rate, *server_))
        return;
    SaveUpdateRate(item->Name(), rate);
}

// The menu is built at the first call and kept, but what is enabled and ticked is worked out at
// each call for the current row. Fetch it through here just before showing it.
QMenu* TParamForm::PopupMenu()
{
    if (!popup_) {
        popup_ = new QMenu(this);
        popup_->setObjectName(QStringLiteral("ParamPopup"));
        popup_->addAction(QStringLiteral("&Remove"), this, [this] { RemoveClick(); })
            ->setObjectName(QStringLiteral("Remove"));
        popup_->addAction(QStringLiteral("&Insert"), this, [this] { InsertClick(); })
            ->setObjectName(QStringLiteral("Insert"));
        popup_->addSeparator();
        const struct
        {
            const char* text;
            int display;
        } displays[] = {{"&Bar", ParamDisplay::Bar},
                        {"&Value", ParamDisplay::Value},
                        {"&Mix", ParamDisplay::Mix},
                        {"&Scope", ParamDisplay::Scope}};
        for (const auto& d : displays)
            popup_->addAction(QString::fromLatin1(d.text), this,
                              [this, display = d.display] { DisplayClick(display); });
        popup_->addSeparator();
        popup_->addAction(QStringLiteral("&High limit"), this, [this] { LimitClick(true); });
        popup_->addAction(QStringLiteral("&Low limit"), this, [this] { LimitClick(false); });
        QMenu* rates = popup_->addMenu(QStringLiteral("&Update rate"));
        rates->setObjectName(QStringLiteral("UpdateRate"));
        const char* names[] = {
            "&0 (fastest)", "&1 (half speed)", "&2 (quarter speed)", "&3", "&4", "&5",
            "&6",           "&7 (slowest)"};
        for (int rate = 0; rate < 8; ++rate) {
            // Entries are added in order of rate, so an entry's place in the menu is its rate; the
            // ticking below depends on that.
            QAction* action = rates->addAction(QString::fromLatin1(names[rate]), this,
                                               [this, rate] { RateClick(rate); });
            action->setCheckable(true);
        }
    }
    const bool acts = rows_.ActsOn(currentRow_);
    const QList<QAction*> actions = popup_->actions();
    for (QAction* action : actions) {
        // Entries are told apart by object name or by the word "limit" in their text, so a new
        // entry or a changed label must still land in the right branch. What is left are the
        // display kinds, which need a row that already has one.
        if (action->objectName() == u"Remove" || action->objectName() == u"Insert")
            action->setEnabled(!locked_ && acts);
        else if (!action->isSeparator() && !action->menu() && !action->text().contains(u"limit"))
            action->setEnabled(acts && rows_.Row(currentRow_).display != ParamDisplay::None);
        else if (action->text().contains(u"limit"))
            action->setEnabled(ItemOf(currentRow_) != nullptr);
    }
    if (QMenu* rates = popup_->findChild<QMenu*>(QStringLiteral("UpdateRate"))) {
        rates->setEnabled(acts);
        const QList<QAction*> entries = rates->actions();
        // The entries are checkable, so a click flips its own tick. Setting them all again here
        // leaves the row's actual rate as the one ticked.
        for (int rate = 0; rate < entries.size(); ++rate)
            entries[rate]->setChecked(acts && rows_.Row(currentRow_).rate == rate);
    }
    return popup_;
}

// Sends the current value moved by n steps. Nothing happens offline, or on a row that cannot be
// written.
void TParamForm::StepValue(int n)
{
    const ParamItem* item = ItemOf(currentRow_);
    if (!Online() || !Writable(currentRow_))
        return;
    const int32_t stored = rows_.Row(currentRow_).value;
    // With no value received yet the step starts from zero. StepRaw decides how far a step goes
    // for this parameter.
    const int raw = item->StepRaw(stored == NoLiveValue ? 0 : stored, n);
    QPointer<TParamForm> self(this);
    const bool sent = qyr::model::CommsForm()->SendParameter(rows_.Row(currentRow_).parameter, raw);
    if (!self)
        return;
    // Only the box's text changes here. The row's stored value follows when a live value comes in.
    ValueEdit->setText(sent ? ui::ToQString(item->ValueText(raw)) : QString::number(stored));
    typing_ = false;
}

// True when nothing was typed or the text was not refused. False means refused or the window gone,
// so callers that stay in the window must test for it before using a member.
bool TParamForm::TakeTyped()
{
    if (!typing_)
        return true;
    const QPointer<TParamForm> self(this);
    EnterValue();
    if (!self)
        return false;
    // The refused entry has been replaced by the stored value. Selecting that lets the next key
    // typed replace it whole.
    if (entryRefused_)
        ValueEdit->selectAll();
    return !entryRefused_;
}

// Checks the typed text and sends it to the ECU. The outcome is left in entryRefused_, which
// covers text that was not accepted; a send that fails afterwards does not set it.
void TParamForm::EnterValue()
{
    const ParamItem* item = ItemOf(currentRow_);
    entryRefused_ = false;
    if (!Writable(currentRow_))
        return;
    if (!Online()) {
        // A value typed offline has nowhere to go: said, not dropped unseen.
        if (std::exchange(typing_, false)) {
            entryRefused_ = true;
            const int32_t stored = rows_.Row(currentRow_).value;
            // Taken before the box is put back to the stored value, so that the message can still
            // quote it.
            const std::string typed = ui::FromQString(ValueEdit->text());
            ValueEdit->setText(stored == NoLiveValue ? QString()
                                                     : ui::ToQString(item->ValueText(stored)));
            qyr::os::ShowMessage("\"" + typed +
                                     "\" was not sent: a parameter's value goes to "
                                     "the running ECU, and none is connected.",
                                 qyr::model::MessageCaption(), qyr::os::MsgIcon::Warning);
        }
        return;
    }
    std::string why;
    const std::optional<int> typed =
        editors::TypedTextRaw(*item, ui::FromQString(ValueEdit->text()), &why);
    // Cleared before a message box can appear, so that a focus change caused by the box finds
    // nothing left to take.
    typing_ = false;
    const int32_t stored = rows_.Row(currentRow_).value;
    if (!typed) {
        // A typo, or a value other than the one typed, must not reach the running ECU.
        entryRefused_ = true;
        ValueEdit->setText(stored == NoLiveValue ? QString()
                                                 : ui::ToQString(item->ValueText(stored)));
        qyr::os::ShowMessage(why, qyr::model::MessageCaption(), qyr::os::MsgIcon::Warning);
        return;
    }
    const int raw = *typed;
    // Shows the value as the parameter writes it, which can differ from what was typed, before
    // waiting for the send.
    ValueEdit->setText(ui::ToQString(item->ValueText(raw)));
    QPointer<TParamForm> self(this);
    const bool sent = qyr::model::CommsForm()->SendParameter(rows_.Row(currentRow_).parameter, raw);
    if (self && !sent)
        ValueEdit->setText(QString::number(stored));
}

// Moves within the list: from row 2 a move of -7 ends on row 0. The column is kept if the new row
// can be written; otherwise SelectCell falls back to the name.
void TParamForm::MoveRows(int delta)
{
    const int row = std::clamp(currentRow_ + delta, 0, rows_.GridRows() - 1);
    SelectCell(row, currentColumn_);
}

void TParamForm::StepHeldMinus()
{
    HeldMinusTimer->stop();
    // The flag is cleared before the step, so that if the step leads back here while it is being
    // sent, the minus is not stepped twice.
    if (std::exchange(heldMinus_, false))
        StepValue(-1);
}

void TParamForm::HeldMinusTimerTimer()
{
    // If HeldMinusStillDue does not agree, the minus stays held.
    if (editors::HeldMinusStillDue(*HeldMinusTimer))
        StepHeldMinus();
}

// Handles a key for the value box; true means it was used up, false leaves it to the box itself.
// The held minus is settled first, since the key just pressed decides whether it was a step or a
// sign.
bool TParamForm::ValueEditKey(QKeyEvent* key)
{
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    // A minus before digits is the sign of the value typed, never a step of the running
    // engine's value and then the digits; alone it still steps.
    const editors::HeldMinus minus = editors::HeldMinusFor(
        heldMinus_, editors::EditorKeyCode(key->key(), key->modifiers() & Qt::KeypadModifier), ctrl,
        editors::IsModifierKey(key->key()));
    const QPointer<TParamForm> self(this);
    if (minus.stepHeld) {
        StepHeldMinus();
        if (!self)
            return true;
    }
    // Held only while a stored value is shown. During typing a minus goes on to the sign handling
    // further down.
    if (minus.hold && !typing_) {
        heldMinus_ = true;
        HeldMinusTimer->start();
        return true;
    }
    // Minus and then 5: the box is set to "-" and counts as typed into, so the 5 falls through to
    // the insertion at the end and gives "-5".
    if (minus.sign) {
        HeldMinusTimer->stop();
        heldMinus_ = false;
        typing_ = true;
        ValueEdit->setText(QStringLiteral("-"));
    }
    if (EnterKey(key))
        return true;
    switch (key->key()) {
    case Qt::Key_Escape:
        // Abandons the text: PlaceEditors fills the box with the stored value again.
        typing_ = false;
        PlaceEditors();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        // Text being typed is dropped, and the step starts from the stored value. With Ctrl it is
        // ten steps at once.
        typing_ = false;
        StepValue(ctrl ? 10 : 1);
        return true;
    case Qt::Key_Down:
        StepValue(ctrl ? -10 : -1);
        return true;
    case Qt::Key_Minus:
        if (typing_) {
            // The sign goes in front, once.
            if (!ValueEdit->text().startsWith(u'-'))
                ValueEdit->setText(QLatin1Char('-') + ValueEdit->text());
        } else {
            StepValue(ctrl ? -10 : -1);
        }
        return true;
    case Qt::Key_PageDown:
        // Paging drops the typed text unsent, because SelectCell then finds nothing to take. One
        // row of the old view stays as overlap: with 8 rows visible it moves 7.
        typing_ = false;
        MoveRows(VisibleRows() - 1);
        return true;
    case Qt::Key_PageUp:
        typing_ = false;
        MoveRows(-(VisibleRows() - 1));
        return true;
    case Qt::Key_Tab:
        // Goes on to the name of the next row, or back to this row's name at the end of the list.
        // The typed value is taken on the way.
        SelectCell(currentRow_ + 1 < rows_.GridRows() ? currentRow_ + 1 : currentRow_, 0);
        return true;
    case Qt::Key_Backtab:
        SelectCell(currentRow_, 0);
        return true;
    default:
        break;
    }
    // Keys without a single plain ASCII character are left to the box.
    const QString text = key->text();
    if (text.size() != 1 || text[0].unicode() >= 0x80)
        return false;
    const char typedChar = char(text[0].unicode());
    // A character no number of the box holds (a comma, a letter) stays as typed, for Return
    // to refuse naming it: dropped, "12,5" would be sent as 125.
    const char c = FilterValueChar(typedChar).value_or(typedChar);
    // Control characters and delete are editing keys, so the box handles them itself.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        return false;
    // The first key typed replaces the value shown.
    if (!std::exchange(typing_, true) && !ValueEdit->hasSelectedText())
        ValueEdit->clear();
    // With 40 shown, typing 1 clears the box and gives "1", and 2 then gives "12". Selected text
    // needs no clearing, since insert replaces it.
    ValueEdit->insert(QString(QChar(c)));
    return true;
}

// Tab walks name, value, next row's name, passing over values that cannot be written, and Backtab
// walks the other way. Both are used up even when there is nowhere to go, so the focus does not
// leave for another control.
bool TParamForm::ComboKey(QKeyEvent* key)
{
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    switch (key->key()) {
    case Qt::Key_Backtab:
        if (!ctrl && currentRow_ > 0)
            SelectCell(currentRow_ - 1, Writable(currentRow_ - 1) ? 1 : 0);
        return true;
    case Qt::Key_Tab:
        if (shift || ctrl)
            return true;
        if (Writable(currentRow_))
            SelectCell(currentRow_, 1);
        else if (currentRow_ + 1 < rows_.GridRows())
            SelectCell(currentRow_ + 1, 0);
        return true;
    default:
        return RowKey(key);
    }
}

} // namespace qyr::setup
