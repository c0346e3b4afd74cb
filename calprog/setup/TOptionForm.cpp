/*
 * Lists a group of calibration options as rows of name, value and units, and edits the current row
 * through one editor laid over its value cell. BuildRows makes the rows, FormResize derives the
 * layout, and SelectRow changes the row and has PlaceEditor show the editor its option needs.
 * Typed text goes through LeaveRow or Return to EnterValue and Commit, while step keys and buttons
 * go to StepValue. Both paths write the raw value, call CalibrationChanged and only then announce
 * OptionChanged. The window can be destroyed during that call, so a QPointer is checked before
 * members are used again.
 */
#include "calprog/setup/TOptionForm.h"

#include "calprog/setup/ListGrid.h"
#include "calprog/setup/SetupDrawing.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/EditorPalette.h"
#include "calprog/editors/HeldMinus.h"
#include "calprog/editors/HeldMinusTimer.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/SignedEntry.h"
#include "calprog/editors/TypedValue.h"
#include "calprog/editors/ZelkClipbrd.h"
#include "calprog/model/AnsiToOem.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Colour.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowPlacement.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qyr::setup {

namespace {

using namespace drawing;

// In pixels. The header's controls take their height from it: the sort box and label sit 1 down
// and are 21 - 2 = 19 high.
constexpr int HeaderHeight = 21;
// The context window's shortcuts of the option window.
constexpr int ShortcutsOptionWindow = 5;

// Compares the key alone and ignores modifiers, so the keypad's plus counts too, and so does a
// plus pressed with Ctrl, which steps by ten.
bool IsPlus(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Plus;
}
bool IsMinus(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Minus;
}

} // namespace

// Ready is set only near the end, once rows and editors exist. Until then FormResize and PaintGrid
// return at once, so a resize or paint caused by the setup itself, such as by setWindowState,
// finds no half-built layout.
TOptionForm::TOptionForm(QWidget* owner, model::CalibrationRef calibration,
                         const SetupContext& context, int group, Qt::WindowStates state)
    : QWidget(owner, Qt::Window), calibration_(calibration), context_(context), OptionGroup(group),
      entry_(qyr::model::OptionForms(), this)
{
    // Closing also deletes the window, so code that may run an event loop has to check that the
    // form still exists afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TOptionForm"));
    setWindowTitle(QStringLiteral("Options"));
    resize(400, 500);

    HC = new QWidget(this);
    HC->setObjectName(QStringLiteral("HC"));
    SortOL = new QCheckBox(QStringLiteral("Alpha-sort"), HC);
    // Each as wide as its text needs in the font it has.
    SortOL->setGeometry(2, 1, SortOL->sizeHint().width(), HeaderHeight - 2);
    FindLabel = new QLabel(QStringLiteral("Find..."), HC);
    FindLabel->setGeometry(SortOL->geometry().right() + 6, 1, FindLabel->sizeHint().width(),
                           HeaderHeight - 2);
    SearchBox = new QComboBox(HC);
    SearchBox->setEditable(false);
    SearchBox->installEventFilter(this);

    // The view gets its row height, row count and painting through these calls instead of copies,
    // so a new layout_ or rows_ needs no second update there.
    auto* grid = new ListGridView(
        this, {[this] { return layout_.rowHeight; }, [this] { return RowCount(); },
               [this](QPainter& painter, const QRect& area) { PaintGrid(painter, area); },
               [this](int row, int) {
                   // A minus pressed before the click steps the option it was pressed on.
                   const QPointer<TOptionForm> self(this);
                   StepHeldMinus();
                   // The step may have waited for the link, and the window can have been closed in
                   // that time.
                   if (!self)
                       return;
                   // The click took the focus from the editor first, which refused the entry:
                   // the row stays, as after any refusal.
                   if (std::exchange(refusedOnLeave_, false) || !LeaveRow()) {
                       // A refused entry has already been replaced by the stored value, so
                       // LeaveRow alone would find nothing typed and let the row change.
                       // refusedOnLeave_ carries the refusal from the focus loss to this click,
                       // and the exchange clears it so that it stops one click only.
                       if (IsActive() && !VEditBox->isHidden())
                           VEditBox->setFocus();
                       TakeFocusFromGrid();
                       SelectValueToRetype();
                       return;
                   }
                   SelectRow(row);
                   TakeFocusFromGrid();
               },
               [this](int row) {
                   if (auto* host = context_.host)
                       host->SelectHelpItem(RowName(row), HelpKindOption);
               }});
    grid->setMinimumWidth(220);
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, grid,
            [this] { OptionGridTopLeftChanged(); });
    OptionGrid = grid;
    // The editors are children of the viewport, so the rectangles CellRect gives can be used for
    // them as they are, and they are clipped where the cells end.
    QWidget* cells = grid->viewport();

    VEditBox = new components::TVEdit(cells);
    VEditBox->SetHexDigits(4);
    VEditBox->SetEditType(components::etFloat);
    // The window reads the text itself: the box leaves it as typed, and a value shown in the
    // option's format ("8.00") stays so.
    VEditBox->SetKeepsTypedText(true);
    VEditBox->installEventFilter(this);
    TextEditBox = new QLineEdit(cells);
    TextEditBox->setReadOnly(true);
    TextEditBox->installEventFilter(this);
    TextEditBox->hide();
    ParamBox = new QComboBox(cells);
    ParamBox->installEventFilter(this);
    ParamBox->hide();
    UpDownBox = new QWidget(cells);
    UpButton = new QToolButton(UpDownBox);
    DownButton = new QToolButton(UpDownBox);
    for (QToolButton* button : {UpButton, DownButton}) {
        // A held button clicks repeatedly, one step per click. Without focus of its own, it leaves
        // the focus in the editor, so a press does not count as leaving the row and what was typed
        // is not entered first.
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->installEventFilter(this);
    }
    SortOL->setObjectName(QStringLiteral("SortOL"));
    SearchBox->setObjectName(QStringLiteral("SearchBox"));
    OptionGrid->setObjectName(QStringLiteral("OptionGrid"));
    // Named, so that a scripted click can reach a row: the grid itself takes no clicks.
    OptionGrid->viewport()->setObjectName(QStringLiteral("OptionGridCells"));
    VEditBox->setObjectName(QStringLiteral("VEditBox"));
    TextEditBox->setObjectName(QStringLiteral("TextEditBox"));
    ParamBox->setObjectName(QStringLiteral("ParamBox"));
    UpDownBox->setObjectName(QStringLiteral("UpDownBox"));
    UpButton->setArrowType(Qt::UpArrow);
    DownButton->setArrowType(Qt::DownArrow);
    connect(UpButton, &QToolButton::clicked, this, [this] { UpDownBoxClick(1); });
    connect(DownButton, &QToolButton::clicked, this, [this] { UpDownBoxClick(-1); });
    // activated comes from the user's choice alone, not from setCurrentIndex, so showing a stored
    // channel does not write it back.
    connect(ParamBox, &QComboBox::activated, this, [this](int index) { ParamBoxChange(index); });
    connect(SearchBox, &QComboBox::activated, this, [this] { SearchBoxChange(); });
    connect(SortOL, &QCheckBox::clicked, this, [this] { SortOLClick(); });
    // Decides when a lone minus becomes a step. It runs once for the platform's keyboard input
    // interval, and a key pressed before it ends can still turn the minus into a sign.
    HeldMinusTimer = new QTimer(this);
    HeldMinusTimer->setObjectName(QStringLiteral("HeldMinusTimer"));
    HeldMinusTimer->setSingleShot(true);
    HeldMinusTimer->setInterval(QGuiApplication::styleHints()->keyboardInputInterval());
    connect(HeldMinusTimer, &QTimer::timeout, this, &TOptionForm::HeldMinusTimerTimer);

    // Without a definition both combo boxes stay empty and BuildRows yields no rows; the window
    // still opens.
    if (calibration_.Definition()) {
        userNames_ = SettingsUserNames(*calibration_.Definition());
        // The search box lists every option of the definition by the name its row shows.
        for (const OptionRow& row :
             BuildOptionRows(*calibration_.Definition(), -1, true, userNames_).rows)
            SearchBox->addItem(ui::ToQString(row.name));
        // Each entry carries its channel code as item data. PlaceEditor finds the entry by that
        // code and ParamBoxChange writes it, so the order of the names does not matter, except
        // that code 0 is shown as the first entry.
        for (const ChannelEntry& entry : ChannelEntries(*calibration_.Definition()))
            ParamBox->addItem(ui::ToQString(entry.name), entry.code);
    }
    // Adding the first item to an empty combo box makes it current; this clears it, so the search
    // box opens with nothing chosen.
    SearchBox->setCurrentIndex(-1);
    // Without a stored choice the list opens unsorted.
    SortOL->setChecked(ReadSortOptionList());
    if (state != Qt::WindowNoState)
        setWindowState(state);
    BuildRows();
    PaintEditors(context_, {VEditBox, TextEditBox, ParamBox});
    Ready = true;
    FormResize();
    // FormResize has placed an editor already, but only SelectRow sets the value box to the
    // option's number format, and it needs the row height FormResize worked out.
    SelectRow(0);
    // A scripted run's dump shows what each row holds.
    ui::AddDumpLines(this, [this] {
        QStringList lines;
        for (int r = 0; r < RowCount(); ++r)
            lines << QStringLiteral("option|%1|%2|%3")
                         .arg(CellText(r, 0), CellText(r, 1), CellText(r, 2));
        return lines;
    });
}

TOptionForm::~TOptionForm()
{
    Ready = false;
}

void CloseOptionForms()
{
    // A copy of the list, not a reference: each close releases that form's entry, which would
    // otherwise change the list while the loop walks it.
    const std::vector<qyr::model::OptionView*> open = qyr::model::OptionForms();
    // The list holds OptionView pointers. The cast crosses over to the QWidget side of the same
    // object and gives null for a view that is no widget, which is passed over.
    for (qyr::model::OptionView* view : open)
        if (auto* window = dynamic_cast<QWidget*>(view))
            window->close();
}

void TOptionForm::closeEvent(QCloseEvent* event)
{
    // A value typed and not yet entered is taken or refused as Return would; the window closes
    // either way, the refusal said.
    // A minus held back at the close steps nothing: its write would outlast the window.
    HeldMinusTimer->stop();
    heldMinus_ = false;
    const QPointer<TOptionForm> self(this);
    if (Ready)
        LeaveRow();
    // Entering the value can show a message or wait for the link, and the form may be gone when
    // LeaveRow returns; no member may be touched then.
    if (!self)
        return;
    Ready = false;
    entry_.Release();
    QWidget::closeEvent(event);
}

bool TOptionForm::event(QEvent* event)
{
    // Only the form in front takes the focus on the main window's activation, or it would come
    // back over a window just opened.
    if (event->type() == QEvent::WindowActivate && ui::IsFrontForm(*this)) {
        if (!VEditBox->isHidden())
            VEditBox->setFocus();
        if (auto* host = context_.host)
            host->ShowShortcuts(ShortcutsOptionWindow);
    }
    return QWidget::event(event);
}

// raw is set to 0 before anything can fail. ValueText, StepValue and PlaceEditor ignore the result
// and rely on this: an option that cannot be read is handled as raw 0, not as a leftover number.
bool TOptionForm::ReadRaw(int optionIndex, int& raw) const
{
    raw = 0;
    const OptionItem* option = OptionAt(optionIndex);
    const auto* image = calibration_.Image();
    return option && image && image->ReadOption(*option, raw);
}

QString TOptionForm::ValueText(int optionIndex) const
{
    const OptionItem* option = OptionAt(optionIndex);
    if (!option)
        return {};
    int raw = 0;
    ReadRaw(optionIndex, raw);
    return ui::ToQString(OptionValueText(*calibration_.Definition(), *option, raw));
}

QString TOptionForm::UnitsText(int optionIndex) const
{
    const OptionItem* option = OptionAt(optionIndex);
    // Units are kept in the OEM character set the definitions were written in.
    return option ? ui::ToQString(qyr::model::OemToAnsi(option->GetUnits())) : QString();
}

// Turns a place in the list into an option index, or -1 outside the list. Sorting changes the rows
// but not the option indexes, so writes and notices use the index.
int TOptionForm::RowOption(int row) const
{
    if (row < 0 || row >= RowCount())
        return -1;
    return rows_.rows[std::size_t(row)].option;
}

QString TOptionForm::CellText(int row, int column) const
{
    if (row < 0 || row >= RowCount())
        return {};
    switch (column) {
    case 0:
        return ui::ToQString(RowName(row));
    case 1:
        return ValueText(RowOption(row));
    default:
        return UnitsText(RowOption(row));
    }
}

// Compares the whole name with case. With equal names the first row wins, and -1 means that this
// group does not show the option.
int TOptionForm::RowOfName(const std::string& name) const
{
    for (int r = 0; r < RowCount(); ++r)
        if (rows_.rows[std::size_t(r)].name == name)
            return r;
    return -1;
}

int TOptionForm::RowOfOption(int optionIndex) const
{
    for (int r = 0; r < RowCount(); ++r)
        if (rows_.rows[std::size_t(r)].option == optionIndex)
            return r;
    return -1;
}

// Leaves the editors where they were, so a caller that rebuilds a shown list must select a row or
// lay out again afterwards.
void TOptionForm::BuildRows()
{
    rows_ = calibration_.Definition() ? BuildOptionRows(*calibration_.Definition(), OptionGroup,
                                                        SortOL->isChecked(), userNames_)
                                      : OptionRows{{}, "Options"};
    setWindowTitle(ui::ToQString(rows_.caption));
    // A shorter list pulls the current row to its end: row 20 of a list now 12 long becomes 11. An
    // empty list gives 0, because the upper bound is kept from falling to -1.
    current_ = std::clamp(current_, 0, std::max(RowCount() - 1, 0));
}

// Counts whole rows only: 100 pixels at 18 a row give 5. It is at least 1, so paging and scrolling
// still move in a very low window.
int TOptionForm::VisibleRows() const
{
    const int h = std::max(layout_.rowHeight, 1);
    return std::max(OptionGrid->viewport()->height() / h, 1);
}

void TOptionForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TOptionForm::FormResize()
{
    if (!Ready)
        return;
    const int w = width();
    // The layout is worked out for the full width first. Only if the rows then do not fit the
    // grid's height is it done again with the scroll bar's width set aside, so a short list loses
    // no width to a bar it does not need.
    const int client = PlaceHeaderAndGrid(this, HC, OptionGrid, HeaderHeight);
    layout_ = LayoutForWidth(client, 0);
    const bool allVisible = RowCount() * std::max(layout_.rowHeight, 1) <= GridHeight(OptionGrid);
    if (!allVisible)
        layout_ = LayoutForWidth(client, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    const int visible = FitScrollBar(OptionGrid, RowCount(), layout_.rowHeight, allVisible);
    // Must follow the final layout, since it measures the names against that layout's name column
    // and font height.
    nameHeight_ = FitNames();
    const int searchLeft = FindLabel->geometry().right() + 4;
    // The search box gets what the header has left: at width 400 with the box starting at 150 that
    // is 240 pixels. At 20 or less it is hidden, as a strip that narrow shows no name.
    const int searchWidth = w - searchLeft - 10;
    SearchBox->setVisible(searchWidth > 20);
    SearchBox->setGeometry(searchLeft, 0, std::max(searchWidth, 0), HeaderHeight);
    for (QWidget* editor : {static_cast<QWidget*>(VEditBox), static_cast<QWidget*>(TextEditBox),
                            static_cast<QWidget*>(ParamBox)})
        editor->setFont(ArialAt(layout_.fontHeight));
    // The current row stays in view.
    current_ = RowInView(current_, TopRow(), visible, RowCount());
    PlaceEditor();
    OptionGrid->viewport()->update();
}

QRect TOptionForm::CellRect(int row, int column) const
{
    return ListCellRect(layout_, row, column, TopRow());
}

// The cast holds because the constructor stores a ListGridView in OptionGrid and nothing here
// replaces it.
int TOptionForm::TopRow() const
{
    return static_cast<const ListGridView*>(OptionGrid)->TopRow();
}

void TOptionForm::DrawFittedText(QPainter& painter, const QString& text, const QRect& cell,
                                 int right)
{
    const int width = right - cell.left();
    // One measure at the full height; a wide text starts shrinking near its fitting height,
    // since a text's width grows with its height.
    const int start = layout_.fontHeight;
    const int full = QFontMetrics(ArialAt(start)).horizontalAdvance(text);
    int height = start;
    if (full > width - 4 && full > 0) {
        // Estimates the fitting height by proportion. With height 16, a width of 84 and a text 160
        // wide, 16 * 80 / 160 + 1 gives 9, and FittedFontHeight measures from there instead of
        // from 16. The estimate is held between 7 and the full height.
        const int guess = std::clamp(start * (width - 4) / full + 1, 7, start);
        height = FittedFontHeight(
            guess, width, [&](int h) { return QFontMetrics(ArialAt(h)).horizontalAdvance(text); });
    }
    DrawText(painter, text, QRect(cell.left(), cell.top(), width, cell.height()), height);
}

void TOptionForm::DrawText(QPainter& painter, const QString& text, const QRect& cell, int height)
{
    const QFont font = ArialAt(height);
    painter.setFont(font);
    // Centres the text by its font height: a 20 pixel cell and a 16 pixel font leave 4, so the
    // text starts 2 down. A font taller than the cell gives a negative spare, and the text is cut
    // at top and bottom alike.
    const int spare = cell.height() - QFontMetrics(font).height();
    // The clip is for this cell alone; without the restore the next cell and the grid lines would
    // be cut to it.
    painter.save();
    painter.setClipRect(cell);
    painter.drawText(
        QRect(cell.left() + 2, cell.top() + spare / 2, cell.width() - 2, cell.height()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
}

int TOptionForm::FitNames() const
{
    // Names shrunk each on its own beside others at the row's full height read as a jumble:
    // all share the height at which the longest fits, no larger than the window's own text.
    int height = std::min(layout_.fontHeight, QFontInfo(font()).pixelSize());
    // Each name starts from the height the names before it left, so one pass settles the common
    // height. At 7 the loop ends, since further names are not made smaller than that.
    for (int r = 0; r < RowCount() && height > 7; ++r) {
        const QString name = CellText(r, 0);
        height = FittedFontHeight(height, layout_.nameWidth, [&](int h) {
            return QFontMetrics(ArialAt(h)).horizontalAdvance(name);
        });
    }
    return std::max(height, 1);
}

void TOptionForm::PaintGrid(QPainter& painter, const QRect& area)
{
    if (!Ready || layout_.rowHeight <= 0)
        return;
    painter.fillRect(area, PaperColour(context_));
    const int h = layout_.rowHeight;
    // Only rows touching the area are drawn. With rows 20 high, top row 5 and an area from y 40 to
    // 99, first is 5 + 2 = 7 and last is 5 + 4 = 9, or the list's last row if that comes sooner.
    const int first = TopRow() + std::max(area.top(), 0) / h;
    const int last = std::min(TopRow() + area.bottom() / h, RowCount() - 1);
    const QColor lines = GridColour(context_);
    painter.setPen(TextColour(context_));
    for (int r = first; r <= last; ++r) {
        const int option = RowOption(r);
        const QRect name = CellRect(r, 0);
        const QRect value = CellRect(r, 1);
        const QRect units = CellRect(r, 2);
        painter.setPen(lines);
        // The lines run one pixel outside the cells, below and to the right, so an editor or text
        // that fills its cell does not cover them.
        painter.drawLine(0, name.bottom() + 1, units.right(), name.bottom() + 1);
        painter.drawLine(name.right() + 1, name.top(), name.right() + 1, name.bottom() + 1);
        painter.drawLine(value.right() + 1, value.top(), value.right() + 1, value.bottom() + 1);
        painter.setPen(TextColour(context_));
        DrawText(painter, CellText(r, 0), name, nameHeight_);
        // The current row's editor covers its value cell.
        if (r != current_ ||
            (VEditBox->isHidden() && TextEditBox->isHidden() && ParamBox->isHidden()))
            DrawFittedText(painter, ValueText(option), value, value.right() + 1);
        DrawFittedText(painter, UnitsText(option), units, units.right() + 1);
    }
}

// Stored values should reach the box through here. shownValue_ is read back from the box after
// setting, and TypedInEditor takes any text that differs from it as the user's typing.
void TOptionForm::ShowValueText(const QString& text)
{
    VEditBox->setText(text);
    shownValue_ = VEditBox->text();
    VEditBox->setToolTip(text.size() > 10 ? text : QString());
}

void TOptionForm::SelectValueToRetype()
{
    VEditBox->selectAll();
}

void TOptionForm::ShowListText(const QString& text)
{
    // A name is shown whole, in a smaller font when it is long, as the value cells draw it: the
    // box is read-only, so a name scrolled to its end would only show its tail.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, TextEditBox);
    // Reads the box's width, so the geometry must be set before, as PlaceEditor does. A box 100
    // wide with a frame of 1 leaves 100 - 2 - 4 = 94 for the text.
    const int width = TextEditBox->width() - 2 * frame - 4;
    const int height = FittedFontHeight(layout_.fontHeight, width, [&](int h) {
        return QFontMetrics(ArialAt(h)).horizontalAdvance(text);
    });
    TextEditBox->setFont(ArialAt(height));
    TextEditBox->setText(text);
    TextEditBox->setCursorPosition(0);
    TextEditBox->setToolTip(text.size() > 10 ? text : QString());
}

// Prepares the value box for the row's number format but does not show its value; PlaceEditor has
// to follow. Radix 1 is typed as prefixed hexadecimal, with 4 digits for a word and 2 otherwise.
// Other radixes use the decimal type, though EnterValue reads radix 2 and 3 through the item
// itself.
void TOptionForm::OptionGridSelectCell(int row)
{
    // Zero is valid as decimal and as hexadecimal, so the text of the row before is not carried
    // into the new edit type.
    VEditBox->setText(QStringLiteral("0"));
    VEditBox->Validate();
    const OptionItem* option = OptionAt(RowOption(row));
    if (option && option->GetRadix() == 1) {
        VEditBox->SetHexDigits(option->IsWord() ? 4 : 2);
        VEditBox->SetEditType(components::etHex);
        VEditBox->SetHexPrefix(true);
    } else {
        VEditBox->SetHexPrefix(false);
        VEditBox->SetEditType(components::etFloat);
    }
}

// Does not ask about typed text: a caller that can come from the value box must run LeaveRow
// first, or the entry is dropped. A row outside the list is clamped to its nearest end.
void TOptionForm::SelectRow(int row)
{
    if (RowCount() == 0) {
        for (QWidget* editor : {static_cast<QWidget*>(VEditBox), static_cast<QWidget*>(TextEditBox),
                                static_cast<QWidget*>(ParamBox), UpDownBox})
            editor->hide();
        return;
    }
    row = std::clamp(row, 0, RowCount() - 1);
    // While this is set TypedInEditor says no. The placeholder "0" and the focus changes caused by
    // swapping editors would otherwise look like an entry and be written to an option.
    const QScopedValueRollback<bool> moving(settingRow_, true);
    OptionGridSelectCell(row);
    current_ = row;
    // Scrolling here would call OptionGridTopLeftChanged in the middle of the move; the editor is
    // placed once, below, when the scroll position is final.
    const QSignalBlocker block(OptionGrid->verticalScrollBar());
    ScrollToShow(OptionGrid, row, VisibleRows());
    PlaceEditor();
    OptionGrid->viewport()->update();
}

void TOptionForm::OptionGridTopLeftChanged()
{
    const int visible = VisibleRows();
    if (current_ >= TopRow() && current_ <= TopRow() + visible - 1) {
        PlaceEditor();
        OptionGrid->viewport()->update();
        return;
    }
    // Scrolled out of view, the row is left: what was typed is taken or refused first.
    if (!settingRow_ && !LeaveRow())
        return;
    const QScopedValueRollback<bool> moving(settingRow_, true);
    // Takes the nearest visible row. With 10 rows visible from row 5, a current row of 3 becomes 5
    // and one of 20 becomes 14, or the last row if the list ends before that.
    current_ = current_ < TopRow() ? TopRow() : std::min(TopRow() + visible - 1, RowCount() - 1);
    OptionGridSelectCell(current_);
    PlaceEditor();
    OptionGrid->viewport()->update();
}

// Inside the main window's MDI area the form must be the active subwindow and its frame must be in
// the active window. As a window of its own, Qt's answer for it is enough.
bool TOptionForm::IsActive() const
{
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        return frame->mdiArea() && frame->mdiArea()->activeSubWindow() == frame &&
               frame->isActiveWindow();
    return isActiveWindow();
}

// Shows the one editor that fits the current option and hides the others: the combo box for a
// channel, the read-only text for on/off and enumerated options, the value box for the rest. It
// takes the focus only in the active window, so laying out a window behind does not steal the
// keys.
void TOptionForm::PlaceEditor()
{
    const OptionItem* option = OptionAt(RowOption(current_));
    if (!option || layout_.rowHeight <= 0) {
        for (QWidget* editor : {static_cast<QWidget*>(VEditBox), static_cast<QWidget*>(TextEditBox),
                                static_cast<QWidget*>(ParamBox), UpDownBox})
            editor->hide();
        return;
    }
    const QRect cell = CellRect(current_, 1);
    const bool active = IsActive();
    const OptionKind kind = OptionKindOf(*option);
    UpDownBox->setGeometry(cell.right() - UpDownWidth, cell.top() + 1, UpDownWidth,
                           cell.height() - 1);
    // An odd height gives its spare pixel to the lower button: 21 splits into 10 and 11, with no
    // gap between them.
    const int half = UpDownBox->height() / 2;
    UpButton->setGeometry(0, 0, UpDownWidth, half);
    DownButton->setGeometry(0, half, UpDownWidth, UpDownBox->height() - half);
    const QRect editorRect(cell.left() + 1, cell.top() + 1, cell.width() - UpDownWidth - 3,
                           cell.height() - 1);
    if (kind == OptionKind::Channel) {
        VEditBox->hide();
        TextEditBox->hide();
        UpDownBox->hide();
        ParamBox->setGeometry(cell.left() + 1, cell.top() + 1, cell.width() - 2, cell.height() - 1);
        int raw = 0;
        ReadRaw(RowOption(current_), raw);
        const QSignalBlocker block(ParamBox);
        // The low 16 bits are compared with the channel codes, so a raw -1 is looked up as 65535.
        // Zero picks the first entry without a search, and a code not in the list gives -1, which
        // leaves the box blank.
        ParamBox->setCurrentIndex(raw & 0xFFFF ? ParamBox->findData(raw & 0xFFFF) : 0);
        ParamBox->setEnabled(!option->IsReadOnly());
        ParamBox->show();
        if (active)
            ParamBox->setFocus();
        return;
    }
    ParamBox->hide();
    UpDownBox->show();
    if (kind == OptionKind::OnOff || kind == OptionKind::Enumerated) {
        VEditBox->hide();
        TextEditBox->setGeometry(editorRect);
        ShowListText(ValueText(RowOption(current_)));
        TextEditBox->show();
        if (active)
            TextEditBox->setFocus();
        return;
    }
    TextEditBox->hide();
    VEditBox->setGeometry(editorRect);
    ShowValueText(ValueText(RowOption(current_)));
    VEditBox->setReadOnly(option->IsReadOnly());
    VEditBox->show();
    SelectValueToRetype();
    if (active)
        VEditBox->setFocus();
}

void TOptionForm::TakeFocusFromGrid()
{
    // A click on the grid gives it the focus, and the grid takes no keys: those typed after the
    // click go to the row's editor. Where the window is not yet the active one (its activation
    // may come after the click, or not at all for a window nobody activates), PlaceEditor leaves
    // the focus alone, and without this the keys would reach the grid and be lost.
    if (window()->focusWidget() != OptionGrid)
        return;
    for (QWidget* editor : {static_cast<QWidget*>(VEditBox), static_cast<QWidget*>(TextEditBox),
                            static_cast<QWidget*>(ParamBox)})
        if (!editor->isHidden()) {
            editor->setFocus(Qt::MouseFocusReason);
            return;
        }
}

// Shows the stored value again in the editor already placed, replacing its text. It neither moves
// nor changes the editor, so it suits a new value of the same row, not a new row.
void TOptionForm::RefreshEditor()
{
    const int option = RowOption(current_);
    if (option < 0)
        return;
    if (!ParamBox->isHidden()) {
        int raw = 0;
        ReadRaw(option, raw);
        const QSignalBlocker block(ParamBox);
        ParamBox->setCurrentIndex(raw & 0xFFFF ? ParamBox->findData(raw & 0xFFFF) : 0);
    } else if (!TextEditBox->isHidden()) {
        ShowListText(ValueText(option));
    } else if (!VEditBox->isHidden()) {
        ShowValueText(ValueText(option));
    }
}

void TOptionForm::RefreshOption(int optionIndex)
{
    const int row = RowOfOption(optionIndex);
    if (row < 0 || !Ready)
        return;
    // The user's unfinished typing in the active window is left alone; a value merely shown
    // there is not (an undo changes it), or Return would write the old value again.
    const bool typing = (!VEditBox->isHidden() && VEditBox->isModified()) ||
                        (!TextEditBox->isHidden() && TextEditBox->isModified());
    if (row == current_ && IsActive() && typing)
        return;
    // The cell is repainted even when the editor covers it, so that the right value is there once
    // the editor moves away.
    OptionGrid->viewport()->update(CellRect(row, 1));
    if (row == current_)
        RefreshEditor();
}

void TOptionForm::RefreshUserScaled()
{
    if (!Ready)
        return;
    for (int r = 0; r < RowCount(); ++r) {
        const OptionItem* option = OptionAt(RowOption(r));
        if (!option || !option->HasUser())
            continue;
        // Both cells are repainted, because a user scaling affects the units as well as the value.
        OptionGrid->viewport()->update(CellRect(r, 1).united(CellRect(r, 2)));
        if (r == current_)
            RefreshEditor();
    }
}

// Writes, waits, then announces, in that order, so listeners are told only of a change that went
// through with the calibration still loaded. Returns true only if the window outlived both calls;
// after false the caller must not touch it unless it checks for itself.
bool CommitOptionValue(QObject* window, editors::EditorHost* host, int optionIndex, int raw)
{
    QPointer<QObject> self(window);
    qyr::model::WriteOptionValue(optionIndex, raw);
    // Online the write waits for the link, and the window may go meanwhile.
    const bool loaded = editors::CalibrationChanged(host);
    if (!self || !loaded)
        return false;
    qyr::model::OptionChanged(optionIndex);
    return bool(self);
}

bool TOptionForm::Commit(int optionIndex, int raw)
{
    return CommitOptionValue(this, context_.host, optionIndex, raw);
}

void TOptionForm::StepValue(int optionIndex, int n)
{
    const OptionItem* option = OptionAt(optionIndex);
    if (!option)
        return;
    // A read-only option is not written; showing the stored value again also clears away any text
    // in the editor.
    if (option->IsReadOnly()) {
        RefreshEditor();
        return;
    }
    // Steps from the stored value, not from the text in the box, so a number typed and not entered
    // is replaced by the stepped one.
    int raw = 0;
    ReadRaw(optionIndex, raw);
    const int stepped = option->StepRaw(raw, n);
    QPointer<TOptionForm> self(this);
    qyr::model::WriteOptionValue(optionIndex, stepped);
    const bool loaded = editors::CalibrationChanged(context_.host);
    if (!self || !loaded)
        return;
    // The option and the definition are used again only after the checks above: the wait may have
    // ended with the window gone or no calibration loaded.
    const QString text =
        ui::ToQString(OptionValueText(*calibration_.Definition(), *option, stepped));
    if (!VEditBox->isHidden())
        ShowValueText(text);
    else if (!TextEditBox->isHidden())
        ShowListText(text);
    qyr::model::OptionChanged(optionIndex);
    // After the value shown again for the change.
    if (self && !VEditBox->isHidden())
        SelectValueToRetype();
}

// Compares texts instead of using a flag, so pasted text counts as well. An entry the box has
// refused counts even when the shown text is unchanged, so that leaving the row still deals with
// it. A read-only box has nothing to enter.
bool TOptionForm::TypedInEditor() const
{
    return !VEditBox->isHidden() && !VEditBox->isReadOnly() && !settingRow_ &&
           (VEditBox->text() != shownValue_ || !VEditBox->RefusedEntry().isEmpty());
}

// True means the row may be left: nothing was typed, or it was taken. committing_ covers the focus
// loss caused by EnterValue's own message or wait, which comes back here and would otherwise enter
// the same text a second time.
bool TOptionForm::LeaveRow()
{
    if (committing_ || !TypedInEditor())
        return true;
    const QPointer<TOptionForm> self(this);
    committing_ = true;
    const bool taken = EnterValue();
    if (!self)
        return false;
    committing_ = false;
    return taken;
}

bool TOptionForm::EnterValue()
{
    const int index = RowOption(current_);
    const OptionItem* option = OptionAt(index);
    if (!option)
        return true;
    if (option->IsReadOnly()) {
        ShowValueText(ValueText(index));
        return true;
    }
    // The number typed is written as typed, or nothing is and a box says why: a typo must not
    // send 0 to the ECU, nor "950.7" its whole part or "999" the top of a byte.
    QPointer<TOptionForm> self(this);
    if (option->GetRadix() == 2 || option->GetRadix() == 3)
        return EnterPrefixedText(index, *option);
    const std::optional<double> typed = editors::CommitTypedValue(*VEditBox);
    // Two steps can refuse: the box reading a number, then the option finding a raw value for it.
    // The message shown may outlive the window, so the form is checked before the result is used.
    const std::optional<int> raw =
        typed && self ? editors::TypedRawOrSay(*option, *typed) : std::nullopt;
    if (!self)
        return false;
    if (!raw) {
        ShowValueText(ValueText(index));
        SelectValueToRetype();
        return false;
    }
    // Shown before the write, so that during its wait the box's text equals shownValue_. A focus
    // loss in that time then finds nothing typed and does not write again. The text also takes the
    // option's own format.
    ShowValueText(ui::ToQString(option->ValueText(*raw)));
    Commit(index, *raw);
    if (self)
        SelectValueToRetype();
    return bool(self);
}

bool TOptionForm::EnterPrefixedText(int index, const OptionItem& option)
{
    // A binary or unpadded hexadecimal text ("0b0101", "0x1F") is no number a decimal box
    // reads; the item reads its own text and must give it back unchanged.
    bool readable = false;
    const std::string typed = ui::FromQString(VEditBox->text().trimmed());
    // The text is turned to a raw value and back. If the item writes 31 as "0x1F", a typed "0x1f"
    // is taken, since case is ignored. Texts are compared, not numbers, so any other difference
    // refuses the entry.
    const int raw = option.TextToRaw(typed, &readable);
    const std::string written = option.ValueText(raw);
    if (!readable || QString::fromStdString(written).compare(QString::fromStdString(typed),
                                                             Qt::CaseInsensitive) != 0) {
        // The stored value goes back before the message opens. The box loses the focus to the
        // message, and a text still differing from shownValue_ would then be entered again.
        ShowValueText(ValueText(index));
        SelectValueToRetype();
        qyr::os::ShowMessage(readable ? typed + " is not a value " + option.Name() +
                                            " holds: the nearest is " + written +
                                            ". Nothing was written."
                                      : std::string("Invalid value"),
                             qyr::model::MessageCaption(), qyr::os::MsgIcon::Warning);
        return false;
    }
    ShowValueText(ui::ToQString(written));
    QPointer<TOptionForm> self(this);
    Commit(index, raw);
    if (self)
        SelectValueToRetype();
    return bool(self);
}

// With 12 rows, 9 down from row 10 stops at row 11. At the end of the list the target is the
// current row, and nothing is selected again.
void TOptionForm::MoveRows(int delta)
{
    const int target = std::clamp(current_ + delta, 0, std::max(RowCount() - 1, 0));
    if (target != current_)
        SelectRow(target);
}

// The flag is cleared before the step, which may wait while events run: a second call in that time
// finds nothing held, so one minus gives one step. heldOption_ is used because the current row may
// have changed since the key.
void TOptionForm::StepHeldMinus()
{
    HeldMinusTimer->stop();
    if (std::exchange(heldMinus_, false))
        StepValue(heldOption_, -1);
}

void TOptionForm::HeldMinusTimerTimer()
{
    if (editors::HeldMinusStillDue(*HeldMinusTimer))
        StepHeldMinus();
}

// True means the key is used up and the box does not see it; false lets the box handle it as text.
// The order matters: a held minus is settled before any other key acts, so its step reaches its
// own option before the row can move.
bool TOptionForm::VEditBoxKeyDown(QKeyEvent* key)
{
    // Undo and Redo reach the editor only where no shortcut took them first: they still run the
    // window's Edit > Undo and Redo, never the editor's own undo of its text.
    if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
        const QKeySequence pressed(key->keyCombination());
        // The first enabled action with this shortcut is run. The key is used up even if there is
        // none, so the box does not undo its own text instead.
        for (QAction* action : window()->findChildren<QAction*>())
            if (action->isEnabled() && action->shortcuts().contains(pressed)) {
                action->trigger();
                break;
            }
        return true;
    }
    const OptionItem* option = OptionAt(RowOption(current_));
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    // One row less than is visible, so a page keeps a row in common with the one before: 10
    // visible rows move by 9. At least 1, so the key still moves in a low window.
    const int page = std::max(VisibleRows() - 1, 1);
    // A minus before digits is the sign of the value typed, never a step of the option (sent at
    // once) and then the digits; alone it still steps, the option it was pressed on.
    const editors::HeldMinus minus = editors::HeldMinusFor(
        heldMinus_, editors::EditorKeyCode(key->key(), key->modifiers() & Qt::KeypadModifier), ctrl,
        editors::IsModifierKey(key->key()));
    if (minus.stepHeld) {
        const QPointer<TOptionForm> self(this);
        StepHeldMinus();
        if (!self)
            return true;
        option = OptionAt(RowOption(current_));
    }
    const bool wholeTextSelected =
        VEditBox->hasSelectedText() && VEditBox->selectedText() == VEditBox->text();
    if (minus.hold && option && !option->IsReadOnly()) {
        // Nothing typed yet, so the minus is kept back without being shown; the timer or the next
        // key decides whether it steps or starts a number.
        if (!Typing) {
            heldMinus_ = true;
            heldOption_ = RowOption(current_);
            HeldMinusTimer->start();
            return true;
        }
        // Typed over a text selected whole, the minus begins a new value.
        if (wholeTextSelected) {
            VEditBox->setText(QStringLiteral("-"));
            return true;
        }
    }
    if (minus.sign) {
        HeldMinusTimer->stop();
        heldMinus_ = false;
        Typing = true;
        VEditBox->setText(QStringLiteral("-"));
        // The minus is in the box now and the key just pressed follows it as ordinary input, so
        // minus and then 5 gives "-5". Typing is set, so a later plus or minus changes the sign
        // and does not step.
        return false;
    }
    // Typing decides only what plus and minus do next, so keys that finish an entry clear it.
    // Whether there is text to enter is judged apart from it, by TypedInEditor, and a refused
    // entry keeps the row.
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Down:
        Typing = false;
        if (LeaveRow())
            MoveRows(1);
        return true;
    case Qt::Key_Up:
        Typing = false;
        if (LeaveRow())
            MoveRows(-1);
        return true;
    case Qt::Key_PageUp:
        Typing = false;
        if (LeaveRow())
            MoveRows(-page);
        return true;
    case Qt::Key_PageDown:
        Typing = false;
        if (LeaveRow())
            MoveRows(page);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Typing = false;
        EnterValue();
        return true;
    case Qt::Key_Escape:
        Typing = false;
        ShowValueText(ValueText(RowOption(current_)));
        SelectValueToRetype();
        return true;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return false;
    // Starts editing without changing the text: from here plus and minus set the sign of the shown
    // value and no longer step the option.
    case Qt::Key_F2:
        Typing = true;
        return true;
    default:
        break;
    }
    if (IsPlus(key) || IsMinus(key)) {
        // Before typing, the key steps the option by 1, or by 10 with Ctrl, and the step is
        // written at once. During typing it changes the sign of the text only, which is written
        // when the entry is taken.
        const int sign = IsPlus(key) ? 1 : -1;
        if (!Typing)
            StepValue(RowOption(current_), sign * (ctrl ? 10 : 1));
        else
            editors::SetEntrySign(*VEditBox, sign < 0);
        return true;
    }
    const QString text = key->text();
    // These characters are used up without a step and without counting as the start of an entry.
    if (text == "=" || text == "k" || text == "m")
        return true;
    // F goes to the search box, except where the option is edited in hexadecimal and F is a digit.
    if ((text == "f" || text == "F") && !(option && EditsInHex(*option))) {
        SearchBox->setFocus();
        return true;
    }
    // A read-only option takes no characters.
    if (option && option->IsReadOnly() &&
        (!text.isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete))
        return true;
    // Whatever gets this far counts as typing, cursor keys included, so a plus or minus after
    // moving the cursor sets the sign.
    Typing = true;
    return false;
}

// Rows are left here without LeaveRow, as a read-only box holds no entry. Minus steps at once for
// the same reason: no number can follow it.
bool TOptionForm::TextEditBoxKeyDown(QKeyEvent* key)
{
    if (key->modifiers() & Qt::AltModifier)
        return false;
    const int option = RowOption(current_);
    switch (key->key()) {
    // Page keys move one row here, not a page as in the value box.
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        MoveRows(1);
        return true;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        MoveRows(-1);
        return true;
    case Qt::Key_Space:
        // Space switches an on/off option by one step up. For an enumerated option it is used up
        // and does nothing.
        if (const OptionItem* item = OptionAt(option);
            item && OptionKindOf(*item) == OptionKind::OnOff)
            StepValue(option, 1);
        return true;
    default:
        break;
    }
    if (IsPlus(key)) {
        StepValue(option, 1);
        return true;
    }
    if (IsMinus(key)) {
        StepValue(option, -1);
        return true;
    }
    // The editor is read-only: no character goes in.
    return !key->text().isEmpty() && key->text()[0].isPrint();
}

bool TOptionForm::ParamBoxKeyDown(QKeyEvent* key)
{
    // While the list is open the arrow keys choose in it, and Alt with an arrow is left to the
    // box, which can open the list with it.
    if ((ParamBox->view() && ParamBox->view()->isVisible()) || (key->modifiers() & Qt::AltModifier))
        return false;
    switch (key->key()) {
    // Left to the combo box, these keys would choose another channel and write it; here they move
    // to another row.
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        MoveRows(1);
        return true;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        MoveRows(-1);
        return true;
    default:
        return false;
    }
}

void TOptionForm::ParamBoxChange(int index)
{
    const int option = RowOption(current_);
    const OptionItem* item = OptionAt(option);
    // Checked again at the choice itself, so a read-only option is not written and an index of -1,
    // which has no code, is ignored.
    if (!item || item->IsReadOnly() || index < 0)
        return;
    Commit(option, ParamBox->itemData(index).toInt());
}

void TOptionForm::UpDownBoxClick(int n)
{
    // Cleared before the step, so that a release noted by eventFilter during the wait can be told
    // from an earlier one.
    ButtonReleased = false;
    Typing = false;
    QPointer<TOptionForm> self(this);
    StepValue(RowOption(current_), n);
    if (!self)
        return;
    // The release came while the step waited: the auto-repeat must not step again.
    if (ButtonReleased) {
        // Raising the buttons by hand stops their repeat timer.
        UpButton->setDown(false);
        DownButton->setDown(false);
    }
}

// A key other than Return or Enter only browses the names: SearchTyped makes SearchBoxChange skip
// the choice it causes, and Return then goes to the row. A choice made with the mouse, with no key
// before it, goes there directly.
bool TOptionForm::SearchBoxKeyPress(QKeyEvent* key)
{
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
        SearchTyped = true;
        return false;
    }
    const int row = RowOfName(ui::FromQString(SearchBox->currentText()));
    // The box lists the options of the whole definition and the grid only its group, so a name may
    // have no row. The key is used up and the current row stays.
    if (row < 0)
        return true;
    SearchTyped = false;
    if (LeaveRow())
        SelectRow(row);
    return true;
}

void TOptionForm::SearchBoxChange()
{
    if (!Ready)
        return;
    const int row = RowOfName(ui::FromQString(SearchBox->currentText()));
    if (row < 0)
        return;
    // This choice came from the keyboard, so it only shows the name. The flag is used once, and
    // the next choice with the mouse moves to its row.
    if (SearchTyped) {
        SearchTyped = false;
        return;
    }
    if (LeaveRow())
        SelectRow(row);
}

void TOptionForm::SortOLClick()
{
    if (!Ready)
        return;
    // The rows are built again: what was typed belongs to the row before.
    LeaveRow();
    // Remembers the row by name, because sorting gives it another number. It must be read before
    // BuildRows replaces the rows; if the name is not found afterwards, the first row is selected.
    const std::string remembered = current_ < RowCount() ? RowName(current_) : std::string();
    BuildRows();
    WriteSortOptionList(SortOL->isChecked());
    const int row = RowOfName(remembered);
    SelectRow(row < 0 ? 0 : row);
    OptionGrid->viewport()->update();
}

bool TOptionForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == VEditBox && event->type() == QEvent::FocusOut) {
        // Leaving the editor for another control of the window or another window leaves the
        // row; a popup (the context menu) or a box shown over the window does not.
        // A press on the window's own frame (its title bar, its close box) takes the focus to
        // the frame but leaves nothing: the close box's click ends in a close, which takes what
        // was typed; a write here would wait for the link while the click's release is held
        // back, and the window would stay open.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
        const bool toOwnFrame = frame && QApplication::focusWidget() == frame;
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && Ready &&
            !toOwnFrame)
            refusedOnLeave_ = !LeaveRow();
    } else if (watched == VEditBox && event->type() == QEvent::FocusIn) {
        // A refusal that no click on the grid took up ends here, so that it does not hold back a
        // later click.
        refusedOnLeave_ = false;
    }
    if (watched == VEditBox && event->type() == QEvent::ShortcutOverride) {
        // Undo and Redo are the calibration's (Edit > Undo), not the editor's own text's: left
        // unclaimed, the key reaches the main window's shortcut.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo))
            return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == VEditBox)
            return VEditBoxKeyDown(key);
        if (watched == TextEditBox)
            return TextEditBoxKeyDown(key);
        if (watched == ParamBox)
            return ParamBoxKeyDown(key);
        if (watched == SearchBox)
            return SearchBoxKeyPress(key);
    } else if (event->type() == QEvent::MouseButtonRelease &&
               (watched == UpButton || watched == DownButton)) {
        // Only noted for UpDownBoxClick; the event still goes on to the button.
        ButtonReleased = true;
    }
    return QWidget::eventFilter(watched, event);
}

// The edit type and hexadecimal settings go along with the text. Rows shown in another editor,
// channels and on/off or enumerated options, copy nothing.
void TOptionForm::CopyOptionValue()
{
    if (VEditBox->isHidden())
        return;
    components::VEditSettings settings;
    settings.EditType = VEditBox->EditType();
    settings.HexDigits = VEditBox->HexDigits();
    settings.HexPrefix = VEditBox->HexPrefix();
    CopyValue(context_.clipboard, settings, VEditBox->text());
}

// Only puts the text in the box. shownValue_ stays as it was, so the paste counts as typed and is
// checked and written on Return or on leaving the row.
void TOptionForm::PasteOptionValue()
{
    const QString value = PastedValue(context_.clipboard);
    if (!VEditBox->isHidden())
        VEditBox->setText(value);
}

void TOptionForm::PrintWindow(QPrinter& printer, QPainter& painter)
{
    PrintOptionForm(painter, ui::PagePixels(printer).size(), ui::PrinterResolution(printer),
                    [&] { ui::NewPage(printer); });
}

void PrintOptionRows(QPainter& painter, QSize pageSize, int dpiY,
                     const std::function<void()>& newPage, const OptionPrintStyle& style, int rows,
                     const std::function<PrintedOptionRow(int row)>& rowAt)
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(style.pointSize);
    // Measured for the painter's device, so the widths and heights are in that page's pixels and
    // not the screen's.
    const QFontMetrics metrics(font, painter.device());
    OptionPrintMetrics m;
    m.pageWidth = pageSize.width();
    m.pageHeight = pageSize.height();
    // The columns are sized from sample texts and not from the rows, so the plan is known before
    // any row is read. A longer text is not cut and runs past its column.
    m.nameWidth = metrics.horizontalAdvance(QStringLiteral("XXXXXXXXXXXX"));
    m.valueWidth = metrics.horizontalAdvance(style.valueSample);
    m.unitsWidth = metrics.horizontalAdvance(QStringLiteral("XXXXX"));
    m.gapWidth = metrics.horizontalAdvance(QStringLiteral("XXXXXX"));
    m.spaceWidth = metrics.horizontalAdvance(QStringLiteral("X"));
    m.marginWidth = metrics.horizontalAdvance(QStringLiteral("XXX"));
    m.textHeight = metrics.height();
    m.dpiY = dpiY;
    const OptionPrintPlan plan = PlanOptionPrint(m, rows);
    QFont bold = font;
    bold.setBold(true);
    QFont title = bold;
    title.setUnderline(true);
    // Offsets within a block. With a name width of 120, a space of 10 and a value width of 120,
    // values end at 250 and units begin at 260.
    const int valueEnd = m.nameWidth + m.spaceWidth + m.valueWidth;
    const int unitsAt = valueEnd + m.spaceWidth;
    // Measures with the painter's current font, so it serves the bold heading and the plain rows
    // alike. A text 40 wide ending at 250 starts at 210.
    auto rightAligned = [&](int right, int y, const QString& text) {
        painter.drawText(right -
                             QFontMetrics(painter.font(), painter.device()).horizontalAdvance(text),
                         y, text);
    };
    // Painter text at a point stands on its baseline, so the ascent is added to the top of each
    // line.
    const int ascent = metrics.ascent();
    for (int p = 0; p < plan.pages; ++p) {
        // Called between pages only: the caller hands over a painter already on the first page,
        // and no blank page follows the last.
        if (p > 0)
            newPage();
        painter.setFont(title);
        painter.drawText(m.marginWidth, plan.lineHeight + ascent, style.title);
        painter.setFont(bold);
        for (int j = 0; j < plan.blocks; ++j) {
            // Blocks stand side by side, a gap apart: a margin of 30, a block width of 300 and a
            // gap of 60 put them at 30, 390 and 750.
            const int x = m.marginWidth + j * (plan.blockWidth + m.gapWidth);
            const int y = 3 * plan.lineHeight + ascent;
            painter.drawText(x, y, QStringLiteral("Name"));
            rightAligned(x + valueEnd, y, QStringLiteral("Value"));
            painter.drawText(x + unitsAt, y, QStringLiteral("Units"));
        }
        painter.setFont(font);
        // Rows are asked for one at a time as their spots are drawn, so a printed value is the one
        // stored at that moment.
        for (const OptionPrintSpot& spot : OptionPrintSpots(m, plan, rows, p)) {
            const PrintedOptionRow row = rowAt(spot.row);
            const int y = spot.y + ascent;
            painter.drawText(spot.x, y, row.name);
            rightAligned(spot.x + valueEnd, y, row.value);
            painter.drawText(spot.x + unitsAt, y, row.units);
        }
    }
}

void TOptionForm::PrintOptionForm(QPainter& painter, QSize pageSize, int dpiY,
                                  const std::function<void()>& newPage)
{
    const OptionPrintStyle style{10, QStringLiteral("XXXXXXXXXXXX"), QStringLiteral("Options")};
    // Prints in the grid's present order and only its own group. Values come from the calibration,
    // so text typed but not entered is not printed.
    PrintOptionRows(painter, pageSize, dpiY, newPage, style, RowCount(), [this](int row) {
        const int option = RowOption(row);
        return PrintedOptionRow{ui::ToQString(RowName(row)), ValueText(option), UnitsText(option)};
    });
}

} // namespace qyr::setup
