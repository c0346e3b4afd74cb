/*
 * Runs a grid window that lists options of a calibration, one a row with name, value and units,
 * and lays one live editor over the current cell. currentRow_ and currentColumn_ choose that cell
 * and ScalarGridNewSelection puts the fitting editor there; user moves go through MoveTo, which
 * first settles a held minus and any typed text. Typed entries, steps and parameter choices are
 * written through CommitOptionValue, and the texts are built from what ReadRaw reads back. Typing
 * marks text not yet entered, and closing_ turns layout and focus handling off. A commit or a
 * message box can outlive the window, so callers hold a QPointer and test it before they touch
 * members again.
 */
#include "calprog/setup/TScalarForm.h"

#include "calprog/setup/ListGrid.h"
#include "calprog/setup/SetupDrawing.h"

#include "calprog/setup/TOptionForm.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/EditorPalette.h"
#include "calprog/editors/HeldMinus.h"
#include "calprog/editors/HeldMinusTimer.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/ZelkClipbrd.h"
#include "calprog/model/AnsiToOem.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageBox.h"
#include "platform/os/WindowMessages.h"
#include "platform/ui/Colour.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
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
#include <utility>

namespace qyr::setup {

using namespace drawing;

TScalarForm::TScalarForm(QWidget* owner, model::CalibrationRef calibration,
                         const SetupContext& context)
    : GridListForm(owner), calibration_(calibration), context_(context),
      entry_(qyr::model::ScalarForms(), this)
{
    Setup();
}

TScalarForm::TScalarForm(Qt::WindowStates state, QWidget* owner, const std::string& listName,
                         model::CalibrationRef calibration, const SetupContext& context)
    : GridListForm(owner), calibration_(calibration), context_(context), ListName_(listName),
      entry_(qyr::model::ScalarForms(), this)
{
    // Set before Setup, whose first selection already decides by it whether the name combo is
    // shown.
    locked_ = true;
    Setup();
    // Applied after Setup, which gives the window its normal size.
    if (state != Qt::WindowNoState)
        setWindowState(state);
}

void TScalarForm::Setup()
{
    setObjectName(QStringLiteral("TScalarForm"));
    // Closing also deletes the window, which is why code that may run events checks a QPointer
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ListName_.empty() ? QStringLiteral("Selected options")
                                     : QStringLiteral("Scalars - ") + ui::ToQString(ListName_));
    // Starting widths only; the first FormResize below replaces them with a layout for the real
    // width.
    columns_ = {24, 77, 77, 77, 0};
    HeaderControl1 =
        MakeHeader(QStringLiteral("HeaderControl1"), [this] { HeaderControl1SectionClick(); });
    ListGridView* grid = MakeGrid(QStringLiteral("ScalarGrid"));
    ScalarGrid = grid;
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, grid,
            [grid] { grid->viewport()->update(); });
    // PopupMenu1 is created further down. The lambda reads the member when the menu is asked for,
    // so that order does no harm.
    connect(grid, &QWidget::customContextMenuRequested, grid,
            [this, grid](const QPoint& at) { PopupMenu1->popup(grid->mapToGlobal(at)); });
    QWidget* cells = grid->viewport();
    ScalarCombo = MakeEditor<QComboBox>(cells, QStringLiteral("ScalarCombo"),
                                        [this](QKeyEvent* key) { return ScalarComboKey(key); });
    // The edit and its two step buttons share one parent, so the value editor is shown, hidden and
    // moved as one piece.
    EditPanel = new QWidget(cells);
    EditPanel->setObjectName(QStringLiteral("EditPanel"));
    ScalarEdit = MakeEditor<QLineEdit>(EditPanel, QStringLiteral("ScalarEdit"),
                                       [this](QKeyEvent* key) { return ScalarEditKey(key); });
    UpButton = new QToolButton(EditPanel);
    DownButton = new QToolButton(EditPanel);
    UpButton->setArrowType(Qt::UpArrow);
    DownButton->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {UpButton, DownButton}) {
        button->setAutoRepeat(true);
        // A click on a step button must leave the focus in ScalarEdit; otherwise the focus loss
        // would enter the typed text as Return does.
        button->setFocusPolicy(Qt::NoFocus);
    }
    connect(UpButton, &QToolButton::clicked, this, [this] { ScalarUpDownClick(1); });
    connect(DownButton, &QToolButton::clicked, this, [this] { ScalarUpDownClick(-1); });
    EditPanel->hide();
    HeldMinusTimer = new QTimer(this);
    HeldMinusTimer->setObjectName(QStringLiteral("HeldMinusTimer"));
    HeldMinusTimer->setSingleShot(true);
    HeldMinusTimer->setInterval(QGuiApplication::styleHints()->keyboardInputInterval());
    connect(HeldMinusTimer, &QTimer::timeout, this, &TScalarForm::HeldMinusTimerTimer);
    ParamCombo = MakeEditor<QComboBox>(cells, QStringLiteral("ParamCombo"),
                                       [this](QKeyEvent* key) { return ParamComboKey(key); });
    ParamCombo->hide();
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(QStringLiteral("&Remove"), this, [this] { Remove1Click(); })
        ->setObjectName(QStringLiteral("Remove1"));
    PopupMenu1->addAction(QStringLiteral("&Insert"), this, [this] { Insert1Click(); })
        ->setObjectName(QStringLiteral("Insert1"));

    if (calibration_.Definition()) {
        QStringList names;
        for (int i = 0; i < calibration_.Definition()->OptionCount(); ++i)
            if (const OptionItem* option = calibration_.Definition()->GetOption(i))
                names << Oem(option->Name());
        // After sorting and dropping repeated names a combo index is no longer an option index, so
        // ScalarComboChange has to look the option up by name.
        names.sort(Qt::CaseInsensitive);
        names.removeDuplicates();
        ScalarCombo->addItems(names);
        // Every entry is a parameter: the list has no "none" entry.
        for (const ChannelEntry& entry : ChannelEntries(*calibration_.Definition()))
            if (entry.code != 0)
                ParamCombo->addItem(ui::ToQString(entry.name), entry.code);
    }
    ScalarCombo->setCurrentIndex(-1);
    ParamCombo->setCurrentIndex(-1);
    // activated fires for a choice by the user and not for setCurrentIndex, so placing the combos
    // in ScalarGridNewSelection does not choose an option or write a value.
    connect(ScalarCombo, &QComboBox::activated, this, [this](int i) { ScalarComboChange(i); });
    connect(ParamCombo, &QComboBox::activated, this, [this](int i) { ParamComboChange(i); });

    PaintEditors(context_, {ScalarEdit, ScalarCombo, ParamCombo});

    resize(320, 160 + HeaderHeight);
    // FormResize and ScalarGridNewSelection return at once while this is set, so it must be
    // cleared before the first layout.
    closing_ = false;
    FormResize();
    ScalarGridNewSelection();
    // Gives one line for each filled row, in the form scalar|name|value|units.
    ui::AddDumpLines(this, [this] {
        QStringList lines;
        for (int r = 0; r < rows_.FilledRows(); ++r)
            lines << QStringLiteral("scalar|%1|%2|%3")
                         .arg(CellText(r, 0), CellText(r, 1), CellText(r, 2));
        return lines;
    });
}

TScalarForm::~TScalarForm()
{
    // Covers a window deleted without a close event: layout, selection and focus handling do
    // nothing from here on.
    closing_ = true;
}

void TScalarForm::closeEvent(QCloseEvent* event)
{
    // A value typed and not yet entered is taken or refused as Return would; the window closes
    // either way, the refusal said.
    // A minus held back at the close steps nothing.
    HeldMinusTimer->stop();
    // Cleared along with the timer, so that no later key or move finds a minus still waiting.
    heldMinus_ = false;
    const QPointer<TScalarForm> self(this);
    TakeTyped();
    if (!self)
        return;
    // Set only after the typed value is dealt with. From here a focus loss in the editor no longer
    // tries to enter anything.
    closing_ = true;
    // Given up at the close, because the deletion that WA_DeleteOnClose asks for comes later, from
    // the event loop.
    entry_.Release();
    // Keys posted to the editors and not yet handled go with the window.
    for (QObject* editor : {static_cast<QObject*>(ScalarEdit), static_cast<QObject*>(ScalarCombo),
                            static_cast<QObject*>(ParamCombo)})
        QCoreApplication::removePostedEvents(editor);
    QWidget::closeEvent(event);
}

bool TScalarForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ScalarEdit && event->type() == QEvent::FocusOut && !closing_) {
        // Leaving the editor for another control or another window takes or refuses what was
        // typed, as Return does; a popup (the context menu) or a box shown over the window does
        // not, nor a press on the window's own frame (its close box's click ends in a close,
        // which takes it).
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // The cast gives null when the parent is no MDI subwindow, and toOwnFrame is then false.
        const QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
        const bool toOwnFrame = frame && QApplication::focusWidget() == frame;
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !toOwnFrame)
            TakeTyped();
    }
    return GridListForm::eventFilter(watched, event);
}

bool TScalarForm::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        if (auto* host = context_.host)
            host->ShowShortcuts(ShortcutsOptionList);
    return QWidget::event(event);
}

// Gives 0 when the index names no option or the calibration has no image, so a 0 alone does not
// show that a value was read.
int TScalarForm::ReadRaw(int optionIndex) const
{
    int raw = 0;
    const OptionItem* option = OptionAt(optionIndex);
    const auto* image = calibration_.Image();
    if (option && image)
        image->ReadOption(*option, raw);
    return raw;
}

// An index without an option gives an empty text. The definition is dereferenced without a test of
// its own, on the strength of OptionAt having found an option in it.
QString TScalarForm::ValueText(int optionIndex) const
{
    const OptionItem* option = OptionAt(optionIndex);
    return option ? ui::ToQString(
                        OptionValueText(*calibration_.Definition(), *option, ReadRaw(optionIndex)))
                  : QString();
}

// Painting, printing and the dump lines all take their text from here, so they agree. A row
// without an option gives empty text in each column.
QString TScalarForm::CellText(int row, int column) const
{
    const OptionItem* option = OptionAt(RowOption(row));
    if (!option)
        return {};
    switch (column) {
    case 0:
        return Oem(option->Name());
    case 1:
        return ValueText(RowOption(row));
    default:
        return Oem(option->GetUnits());
    }
}

// Lays out twice when needed: first at full width to get the row height and see whether all rows
// fit, then again less the scroll bar's width. With 10 grid rows of height 20 and a grid 160 high,
// 200 does not fit, so the second layout is used.
void TScalarForm::FormResize()
{
    if (closing_)
        return;
    const int client = PlaceHeaderAndGrid(this, HeaderControl1, ScalarGrid, HeaderHeight);
    const OptionListLayout first = LayoutForWidth(client, 0);
    // Kept at 1 or more, so the rows never have zero height in the sums that follow.
    const int rowHeight = std::max(first.rowHeight, 1);
    const bool allVisible = rows_.GridRows() * rowHeight <= GridHeight(ScalarGrid);
    columns_ = allVisible
                   ? first
                   : LayoutForWidth(client, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // The rows keep the height of the layout without a scroll bar.
    columns_.rowHeight = rowHeight;
    const int visible = FitScrollBar(ScalarGrid, rows_.GridRows(), rowHeight, allVisible);
    // The same seven eighths of the row height that PaintRows uses, so editor and painted text
    // match; a row height of 16 gives 14.
    const QFont font = ArialAt(rowHeight * 7 / 8);
    for (QWidget* editor : {static_cast<QWidget*>(ScalarEdit), static_cast<QWidget*>(ScalarCombo),
                            static_cast<QWidget*>(ParamCombo)})
        editor->setFont(font);
    // The current row can change here without MoveTo, so the editors are placed again straight
    // after.
    currentRow_ = RowInView(currentRow_, TopRow(), visible, rows_.GridRows());
    ScalarGridNewSelection();
}

// Both first and last are painted. Each cell is filled before its text is drawn, so a row without
// an option comes out blank instead of keeping old pixels.
void TScalarForm::PaintRows(QPainter& painter, int first, int last)
{
    painter.setPen(TextColour(context_));
    for (int r = first; r <= last; ++r)
        for (int c = 0; c < 3; ++c) {
            const QRect cell = CellRect(r, c);
            painter.fillRect(cell, PaperColour(context_));
            DrawFittedCellText(painter, CellText(r, c), cell, columns_.rowHeight * 7 / 8);
        }
}

void TScalarForm::RowHovered(int row)
{
    if (const OptionItem* option = OptionAt(RowOption(row)))
        if (auto* host = context_.host)
            host->SelectHelpItem(option->Name(), HelpKindOption);
}

// Brings the editors in line with the current cell: the name combo in column 0, and in column 1
// the parameter combo or the edit panel, by the option's kind. It overwrites the editor's text
// with the stored value, so whatever was typed must be taken or given up before the call.
void TScalarForm::ScalarGridNewSelection()
{
    if (closing_)
        return;
    const int row = currentRow_;
    const OptionItem* option = OptionAt(RowOption(row));
    // A row without an option has no value to edit. The value branch below dereferences option and
    // depends on this fall back to column 0.
    if (currentColumn_ == 1 && !option)
        currentColumn_ = 0;
    // The editor takes the focus when the list has it, so typed keys follow the selection.
    const bool active = isActiveWindow() || isAncestorOf(QApplication::focusWidget());
    // In a locked list column 0 has no editor at all, since the names cannot be changed.
    ScalarCombo->setVisible(currentColumn_ == 0 && !locked_);
    if (currentColumn_ == 0) {
        EditPanel->hide();
        ParamCombo->hide();
        if (!locked_) {
            PlaceCellCombo(ScalarCombo, CellRect(row, 0), columns_.rowHeight);
            ScalarCombo->setCurrentIndex(option ? ScalarCombo->findText(Oem(option->Name())) : -1);
            if (active)
                ScalarCombo->setFocus();
        }
    } else {
        const QRect cell = CellRect(row, 1);
        if (OptionKindOf(*option) == OptionKind::Channel) {
            EditPanel->hide();
            ParamCombo->setGeometry(cell);
            // The list is searched by the low 16 bits, so a raw value read as -2 is looked up as
            // 65534. A value with no entry gives index -1 and the combo shows nothing.
            ParamCombo->setCurrentIndex(ParamCombo->findData(ReadRaw(RowOption(row)) & 0xFFFF));
            // A read-only parameter still shows its name in the combo, but cannot be changed
            // there.
            ParamCombo->setEnabled(!option->IsReadOnly());
            ParamCombo->show();
            if (active && !option->IsReadOnly())
                ParamCombo->setFocus();
        } else {
            ParamCombo->hide();
            EditPanel->setGeometry(cell);
            ScalarEdit->setGeometry(0, 0, std::max(cell.width() - UpDownWidth, 10), cell.height());
            // Each button gets half the cell's height but at least 4 pixels: a cell 20 high gives
            // 10 each, one 7 high gives 4 each.
            const int half = std::max(cell.height() / 2, 4);
            UpButton->setGeometry(cell.width() - UpDownWidth, 0, UpDownWidth, half);
            DownButton->setGeometry(cell.width() - UpDownWidth, half, UpDownWidth, half);
            ScalarEdit->setText(ValueText(RowOption(row)));
            EditPanel->show();
            if (active)
                ScalarEdit->setFocus();
        }
    }
    ScalarGrid->viewport()->update();
}

void TScalarForm::StepHeldMinus()
{
    HeldMinusTimer->stop();
    // The flag is cleared before the step, because the commit inside StepValue may run events that
    // come back here; the same minus must not step twice.
    if (std::exchange(heldMinus_, false))
        StepValue(RowOption(currentRow_), -1);
}

void TScalarForm::HeldMinusTimerTimer()
{
    if (editors::HeldMinusStillDue(*HeldMinusTimer))
        StepHeldMinus();
}

// True means the caller may leave the value: nothing was typed, or the entry was not refused.
// False means stay, or touch nothing because the window has gone.
bool TScalarForm::TakeTyped()
{
    if (!Typing)
        return true;
    const QPointer<TScalarForm> self(this);
    EnterValue();
    if (!self)
        return false;
    // EnterValue has put the stored value back by now; selecting it lets the next typing replace
    // it.
    if (entryRefused_)
        ScalarEdit->selectAll();
    return !entryRefused_;
}

void TScalarForm::MoveTo(int row, int column)
{
    // Leaving a row takes or refuses what was typed in it, as Return does: a value left by Tab,
    // an arrow or a click was dropped without a word. Refused, the row stays for the retyping.
    // A minus pressed before steps the row it was pressed on first.
    const QPointer<TScalarForm> self(this);
    StepHeldMinus();
    if (!self || !TakeTyped())
        return;
    // The target is held to the grid, so with 5 grid rows a request for row 7 goes to row 4. There
    // must be at least one grid row for the clamp to be valid.
    currentRow_ = std::clamp(row, 0, rows_.GridRows() - 1);
    currentColumn_ = column;
    ScrollToShow(ScalarGrid, currentRow_, VisibleRows());
    // F2 sets Typing on a read-only row too, and EnterValue returns there before clearing it, so
    // it is cleared here for the new cell.
    Typing = false;
    ScalarGridNewSelection();
}

void TScalarForm::ScalarGridSelectCell(int row, int column)
{
    // A locked list keeps its names; the units are not edited; the entry row has no value.
    if (row < 0 || row >= rows_.GridRows() || column == 2 || (column == 0 && locked_) ||
        (column == 1 && !rows_.Filled(row))) {
        // A refused cell leaves the current one as it is; its editor is placed again and gets the
        // focus back if the window is active.
        ScalarGridNewSelection();
        return;
    }
    MoveTo(row, column);
}

// For use after the number of rows or a row's option changed, as the need for a scroll bar may
// change too. It ends in ScalarGridNewSelection, so typed text has to be taken before the call.
void TScalarForm::ShowRows()
{
    FormResize();
    ScalarGrid->viewport()->update();
}

void TScalarForm::HeaderControl1SectionClick()
{
    locked_ = !locked_;
    ShowLock();
    // The names cannot be edited once locked, so the selection goes to the value;
    // ScalarGridNewSelection takes it back to column 0 if the row has no option. Unlocking leaves
    // the column alone.
    if (locked_)
        currentColumn_ = 1;
    ScalarGridNewSelection();
}

void TScalarForm::ScalarComboChange(int index)
{
    if (locked_ || !calibration_.Definition() || index < 0)
        return;
    // The entries were converted for display when the combo was filled, so the text is converted
    // back before it is compared with the option names.
    const std::string name = qyr::model::AnsiToOem(ui::FromQString(ScalarCombo->itemText(index)));
    for (int i = 0; i < calibration_.Definition()->OptionCount(); ++i) {
        const OptionItem* option = calibration_.Definition()->GetOption(i);
        if (!option || option->Name() != name)
            continue;
        if (rows_.Choose(currentRow_, i))
            ShowRows();
        ScalarGrid->viewport()->update();
        // The first option of that name wins, so where several share a name the lowest index is
        // the one chosen.
        return;
    }
}

// False when the index names no option or the row table does not take it. This path does not look
// at the lock, so a locked list can be filled by it.
bool TScalarForm::AddRow(int option)
{
    if (!OptionAt(option) || !rows_.Add(option))
        return false;
    ShowRows();
    // The first row added puts the selection on its value, so editing can start there; ShowRows
    // has run before, so the grid already counts the row.
    if (rows_.FilledRows() == 1)
        MoveTo(0, 1);
    return true;
}

// Insert, Remove and Append all leave a locked list alone, and lay the rows out again only when
// the table reports that it did the work.
void TScalarForm::Insert1Click()
{
    if (!locked_ && rows_.Insert(currentRow_))
        ShowRows();
}

void TScalarForm::Remove1Click()
{
    if (!locked_ && rows_.Remove(currentRow_))
        ShowRows();
}

void TScalarForm::AppendRow()
{
    if (!locked_ && rows_.Append())
        ShowRows();
}

void TScalarForm::ParamComboChange(int index)
{
    const int optionIndex = RowOption(currentRow_);
    const OptionItem* option = OptionAt(optionIndex);
    if (!option || option->IsReadOnly() || index < 0)
        return;
    // The item data is the code the entry was added with, and that code is the raw value of the
    // option.
    CommitOptionValue(this, context_.host, optionIndex, ParamCombo->itemData(index).toInt());
}

void TScalarForm::ScalarUpDownClick(int n)
{
    StepValue(RowOption(currentRow_), n);
}

// Steps from the stored raw value, not from the text in the editor. When the commit fails the
// editor is left as it was.
void TScalarForm::StepValue(int optionIndex, int n)
{
    const OptionItem* option = OptionAt(optionIndex);
    if (!option || option->IsReadOnly())
        return;
    const int stepped = option->StepRaw(ReadRaw(optionIndex), n);
    // The window may be closed while the commit runs; after that neither ScalarEdit nor the
    // buttons may be touched.
    QPointer<TScalarForm> self(this);
    if (!CommitOptionValue(this, context_.host, optionIndex, stepped) || !self)
        return;
    ScalarEdit->setText(
        ui::ToQString(OptionValueText(*calibration_.Definition(), *option, stepped)));
    // As after an entry: the digits typed next retype the stepped value rather than join it.
    ScalarEdit->selectAll();
    // A held button must not go on sending steps after one that waited for the link.
    for (QToolButton* button : {UpButton, DownButton})
        if (button->isDown() && !button->underMouse())
            button->setDown(false);
}

void TScalarForm::EnterValue()
{
    const int optionIndex = RowOption(currentRow_);
    const OptionItem* option = OptionAt(optionIndex);
    // Reset first, so that the early returns for a read-only or on/off row do not leave an older
    // refusal for TakeTyped to see.
    entryRefused_ = false;
    if (!option || option->IsReadOnly())
        return;
    // Cleared before the message box or the commit, so that a focus loss during either finds
    // nothing typed and does not enter the same text again.
    Typing = false;
    // An on/off row is toggled by its keys; Enter keeps what it shows.
    if (OptionKindOf(*option) == OptionKind::OnOff)
        return;
    std::string why;
    const std::optional<int> raw =
        editors::TypedTextRaw(*option, ui::FromQString(ScalarEdit->text()), &why);
    entryRefused_ = !raw;
    if (!raw) {
        // A typo, or a value other than the one typed, must not be written to the calibration
        // or sent to the ECU.
        ScalarEdit->setText(ValueText(optionIndex));
        // The editor is restored before the box and no member is used after it, since the window
        // may go while the box is up.
        qyr::os::ShowMessage(why, qyr::model::MessageCaption(), qyr::os::MsgIcon::Warning);
        return;
    }
    QPointer<TScalarForm> self(this);
    if (CommitOptionValue(this, context_.host, optionIndex, *raw) && self) {
        // Read back from the calibration, so the editor shows the stored value in its usual form,
        // not the text as typed.
        ScalarEdit->setText(ValueText(optionIndex));
        ScalarEdit->selectAll();
    }
}

// True means the key is used up, false lets the line edit handle it. The held minus is settled
// first, then the keys handled by EnterKey, then moves between cells, and last the characters,
// which ScalarCharAction sorts.
bool TScalarForm::ScalarEditKey(QKeyEvent* key)
{
    const int optionIndex = RowOption(currentRow_);
    const OptionItem* option = OptionAt(optionIndex);
    if (!option)
        return false;
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    const bool readOnly = option->IsReadOnly();
    // A minus before digits is the sign of the value typed, never a step of the option (sent at
    // once) and then the digits; alone it still steps.
    const editors::HeldMinus minus = editors::HeldMinusFor(
        heldMinus_, editors::EditorKeyCode(key->key(), key->modifiers() & Qt::KeypadModifier), ctrl,
        editors::IsModifierKey(key->key()));
    if (minus.stepHeld) {
        const QPointer<TScalarForm> self(this);
        StepHeldMinus();
        if (!self)
            return true;
    }
    // Only a minus that could still become a sign is held back: not during typing, nor on a
    // read-only or on/off row.
    if (minus.hold && !Typing && !readOnly && OptionKindOf(*option) != OptionKind::OnOff) {
        heldMinus_ = true;
        HeldMinusTimer->start();
        return true;
    }
    // The minus turns out to be a sign: it replaces the whole text and the present key carries on
    // below. Minus and then 5 therefore leaves -5 in the editor, and no step is sent.
    if (minus.sign) {
        HeldMinusTimer->stop();
        heldMinus_ = false;
        Typing = true;
        ScalarEdit->setText(QStringLiteral("-"));
    }
    if (EnterKey(key))
        return true;
    const int last = rows_.GridRows() - 1;
    switch (key->key()) {
    // Gives up the typed text and shows the stored value again; nothing is written.
    case Qt::Key_Escape:
        Typing = false;
        ScalarEdit->setText(ValueText(optionIndex));
        return true;
    case Qt::Key_Up:
        if (currentRow_ > 0)
            MoveTo(currentRow_ - 1, 1);
        return true;
    case Qt::Key_Down:
        // Down stops at the last filled row, because the entry row has no value to go to.
        if (rows_.Filled(currentRow_ + 1))
            MoveTo(currentRow_ + 1, 1);
        return true;
    case Qt::Key_PageUp:
        // A page is one row less than what is visible, so one row stays in view as a link: with 8
        // visible rows, row 10 goes to row 3.
        MoveTo(std::max(currentRow_ - (VisibleRows() - 1), 0), 1);
        return true;
    case Qt::Key_PageDown:
        // Ends at the last filled row: from row 10 with 8 visible and 12 filled rows, the smaller
        // of 17 and 11 gives row 11.
        MoveTo(std::min(currentRow_ + VisibleRows() - 1, rows_.FilledRows() - 1), 1);
        return true;
    case Qt::Key_F2:
        // Marks the shown text as being edited without changing it, so plus and minus now set its
        // sign instead of stepping the value.
        Typing = true;
        return true;
    case Qt::Key_Tab:
        // Taken before a row is added: showing the rows again would put the held value back.
        if (!TakeTyped())
            return true;
        if (locked_) {
            // With the names locked, Tab goes from value to value and stays on the last filled
            // row.
            if (rows_.Filled(currentRow_ + 1))
                MoveTo(currentRow_ + 1, 1);
            return true;
        }
        // Tab on the last filled row first asks for another row, then goes on to the name cell of
        // the next one.
        if (currentRow_ == rows_.FilledRows() - 1 && rows_.HasEntryRow())
            AppendRow();
        // Without an entry row the last row has nothing after it, so the minimum keeps the row:
        // with 4 grid rows, Tab on row 3 goes to the name of row 3.
        if (currentRow_ < rows_.GridRows() - 1 || !rows_.HasEntryRow())
            MoveTo(std::min(currentRow_ + 1, last), 0);
        return true;
    // Goes back one editable cell: to this row's name, or in a locked list to the value of the row
    // above.
    case Qt::Key_Backtab:
        if (locked_) {
            if (currentRow_ > 0)
                MoveTo(currentRow_ - 1, 1);
        } else {
            MoveTo(currentRow_, 0);
        }
        return true;
    case Qt::Key_Backspace:
        if (readOnly)
            return true;
        // The line edit does the deleting; this only records that the text now differs from the
        // stored value.
        Typing = true;
        return false;
    default:
        break;
    }
    const bool onOff = OptionKindOf(*option) == OptionKind::OnOff;
    const bool sign = key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus;
    if (sign && !onOff) {
        if (readOnly)
            return true;
        const bool plus = key->key() == Qt::Key_Plus;
        // While typing, the sign keys edit the text: minus makes 12 into -12, a second minus
        // changes nothing, and plus makes it 12 again.
        if (Typing) {
            QString text = ScalarEdit->text();
            if (!plus && !text.startsWith(u'-'))
                text.prepend(u'-');
            else if (plus && text.startsWith(u'-'))
                text.remove(0, 1);
            ScalarEdit->setText(text);
        } else {
            // Outside typing the keys step the option, by 1 or with Ctrl by 10, so Ctrl and minus
            // gives -10.
            StepValue(optionIndex, (plus ? 1 : -1) * (ctrl ? 10 : 1));
        }
        return true;
    }
    const QString text = key->text();
    // Keys without a single ASCII character, such as Left or Right, go on to the line edit, except
    // on a read-only row, where they are swallowed.
    if (text.size() != 1 || text[0].unicode() >= 0x80)
        return readOnly;
    switch (ScalarCharAction(char(text[0].unicode()), onOff, readOnly)) {
    case ScalarChar::Drop:
        return true;
    case ScalarChar::Toggle:
        // An on/off value is changed by a step of one and committed at once, with no typed text to
        // enter.
        StepValue(optionIndex, 1);
        return true;
    case ScalarChar::Search:
        return true;
    case ScalarChar::Enter:
        // The character begins or continues an entry; returning false lets the line edit insert
        // it.
        Typing = true;
        return false;
    }
    return false;
}

// Tab goes to the value of the same row, and Backtab to the value of the row above. Both keys are
// used up even when there is no cell to go to, so Qt does not move the focus by its own tab order.
bool TScalarForm::ScalarComboKey(QKeyEvent* key)
{
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    switch (key->key()) {
    case Qt::Key_Tab:
        if (!shift && rows_.Filled(currentRow_))
            MoveTo(currentRow_, 1);
        return true;
    case Qt::Key_Backtab:
        if (currentRow_ > 0)
            MoveTo(currentRow_ - 1, 1);
        return true;
    default:
        return RowKey(key);
    }
}

bool TScalarForm::ParamComboKey(QKeyEvent* key)
{
    // Keys with Alt stay with the combo, so Alt and Down still opens its list.
    if (key->modifiers() & Qt::AltModifier)
        return false;
    // Plain arrow and page keys move between rows. Left to the combo they would change its entry,
    // and each change would be committed as a new value.
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        if (rows_.Filled(currentRow_ + 1))
            MoveTo(currentRow_ + 1, 1);
        return true;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        if (currentRow_ > 0)
            MoveTo(currentRow_ - 1, 1);
        return true;
    default:
        return false;
    }
}

// Cells are painted from the calibration, so a repaint is enough for the other rows. Only the
// current row's editor holds a copy of the text and has to be filled again.
void TScalarForm::RefreshScalar(int optionIndex)
{
    for (int r = 0; r < rows_.FilledRows(); ++r) {
        if (RowOption(r) != optionIndex)
            continue;
        // The row being edited in the active list keeps what the user has in its editor.
        if (r == currentRow_ && currentColumn_ == 1 && !(isActiveWindow() && Typing))
            ScalarGridNewSelection();
    }
    ScalarGrid->viewport()->update();
}

void TScalarForm::RefreshUserScaled()
{
    ScalarGrid->viewport()->update();
    // The editor is refilled only when nothing is being typed, since the refill would overwrite
    // it.
    if (isVisible() && !Typing)
        ScalarGridNewSelection();
}

// Takes page size, resolution and page feed from the printer and passes them on, so
// PrintScalarForm itself needs only a painter.
void TScalarForm::PrintWindow(QPrinter& printer, QPainter& painter)
{
    PrintScalarForm(painter, ui::PagePixels(printer).size(), ui::PrinterResolution(printer),
                    [&] { ui::NewPage(printer); });
}

void TScalarForm::PrintScalarForm(QPainter& painter, QSize pageSize, int dpiY,
                                  const std::function<void()>& newPage)
{
    const OptionPrintStyle style{12, QStringLiteral("XXXXXX"),
                                 QStringLiteral("Selected Options - '") + windowTitle() + u'\''};
    // Only filled rows are printed; the entry row is left out.
    PrintOptionRows(painter, pageSize, dpiY, newPage, style, rows_.FilledRows(), [this](int row) {
        return PrintedOptionRow{CellText(row, 0), CellText(row, 1), CellText(row, 2)};
    });
}

void TScalarForm::CopyScalarValue()
{
    components::VEditSettings settings;
    settings.EditType = components::etFloat;
    // Copies what the editor shows, which during typing may differ from the stored value.
    CopyValue(context_.clipboard, settings, ScalarEdit->text());
}

void TScalarForm::PasteScalarValue()
{
    // Puts the text in the editor only; the calibration is not written until EnterValue reads it.
    ScalarEdit->setText(PastedValue(context_.clipboard));
}

// The row is checked against its limits before the list is asked for it. When the result is false,
// option is left unchanged.
bool GetScalarRowItem(const TScalarForm& list, int row, int& option)
{
    if (row < 0 || row >= ScalarMaxRows || list.RowOption(row) < 0)
        return false;
    option = list.RowOption(row);
    return true;
}

// Start with -1 and pass each result back in to go on. With matches at 1 and 4 the calls give 1, 4
// and then -1.
int FindScalarForm(int after, const Definition* definition)
{
    const auto& forms = qyr::model::ScalarForms();
    for (int i = std::max(after + 1, 0); i < int(forms.size()); ++i)
        if (auto* list = dynamic_cast<TScalarForm*>(forms[std::size_t(i)]))
            if (list->ListDefinition() == definition)
                return i;
    return -1;
}

void CloseScalarForms(const Definition* definition)
{
    // Works on a copy, because a closing window gives up its entry in ScalarForms while the loop
    // is still running.
    const std::vector<qyr::model::ScalarView*> open = qyr::model::ScalarForms();
    for (qyr::model::ScalarView* view : open)
        if (auto* list = dynamic_cast<TScalarForm*>(view);
            list && list->ListDefinition() == definition)
            list->close();
}

} // namespace qyr::setup
