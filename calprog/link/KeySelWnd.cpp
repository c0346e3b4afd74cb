/*
 * A modal-style editor for the key selections of one ECU type and version. The rows are a working
 * copy: they are read from the settings on first show, changed by the editors, and written back
 * only by "Ok". The grid holds no text of its own but paints from the rows, and the editor of the
 * current column is laid over the current cell. Moving to a cell loads its editor from the row,
 * and a user's choice in the editor goes straight back into the row, so there is no separate apply
 * step.
 */
#include "calprog/link/KeySelWnd.h"

#include "calprog/model/MessageCaption.h"
#include "calprog/model/RegFunc.h"
#include "common/components/ControlGrid.h"
#include "common/components/EditorKey.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace qyr::link {

namespace {

// Column numbers shared by the header labels, both width tables, the cell texts and the editors; a
// new column has to be added to all of them.
constexpr int KeyCol = 0;
constexpr int StateCol = 1;
constexpr int ModifyCol = 2;
constexpr int ChangeCol = 3;

// The header is a widget apart from the grid and doesn't follow its columns, so a changed width
// has to be adjusted in both tables.
constexpr int HeaderWidths[] = {50, 50, 160, 50};
constexpr int ColWidths[] = {47, 49, 159, 49};

} // namespace

// Only builds the controls and connects them. The data is loaded by FormShow, so until the first
// show the grid has one row while the row list is empty.
TKeySelForm::TKeySelForm(QWidget* owner, model::CalibrationRef calibration,
                         MainWindowServices* main)
    : QDialog(owner), calibration_(calibration), main_(main)
{
    setObjectName("KeySelForm");
    setWindowTitle("Key Mode Setup");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    SelectionsGroup = new QGroupBox("Selections", this);
    SelectionsGroup->setObjectName("SelectionsGroup");
    auto* group = new QVBoxLayout(SelectionsGroup);
    group->setSpacing(0);

    // The model has no rows; it exists to give the header its four labels.
    auto* headerModel = new QStandardItemModel(0, 4, this);
    headerModel->setHorizontalHeaderLabels({"Key", "State", "Modify", "Change"});
    Header = new QHeaderView(Qt::Horizontal, SelectionsGroup);
    Header->setObjectName("Header");
    Header->setModel(headerModel);
    Header->setSectionsClickable(false);
    Header->setSectionResizeMode(QHeaderView::Fixed);
    Header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < 4; ++c)
        Header->resizeSection(c, HeaderWidths[c]);
    group->addWidget(Header);

    KeyGrid = new components::TControlGrid(SelectionsGroup);
    KeyGrid->setObjectName("KeyGrid");
    KeyGrid->SetColCount(4);
    KeyGrid->SetRowCount(1);
    KeyGrid->SetFixedCols(0);
    KeyGrid->SetFixedRows(0);
    KeyGrid->SetDefaultRowHeight(22);
    for (int c = 0; c < 4; ++c)
        KeyGrid->SetColWidth(c, ColWidths[c]);
    KeyGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    KeyGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    group->addWidget(KeyGrid, 1);

    NoneLabel = new QLabel("No key selections made", SelectionsGroup);
    NoneLabel->setObjectName("NoneLabel");
    NoneLabel->setAlignment(Qt::AlignCenter);
    NoneLabel->setStyleSheet("color: red; font-size: 16px;");
    group->addWidget(NoneLabel, 1);

    // The editors live beside the grid and are placed over its current cell.
    KeyBox = new QComboBox(SelectionsGroup);
    KeyBox->setObjectName("KeyBox");
    StateBox = new QComboBox(SelectionsGroup);
    StateBox->setObjectName("StateBox");
    // Added in the order of the state codes, so a box index is the stored state: "Ctrl" is index
    // 2, which is what KeyShiftState returns for Ctrl alone.
    for (const char* name : KeyStateNames)
        StateBox->addItem(name);
    ModifyBox = new QComboBox(SelectionsGroup);
    ModifyBox->setObjectName("ModifyBox");
    ChangeEdit = new components::TVEdit(SelectionsGroup);
    ChangeEdit->setObjectName("ChangeEdit");
    ChangeEdit->SetEditType(components::TEditType::etInteger);
    ChangeEdit->SetImposeLimits(false);
    for (QWidget* editor : {static_cast<QWidget*>(KeyBox), static_cast<QWidget*>(StateBox),
                            static_cast<QWidget*>(ModifyBox), static_cast<QWidget*>(ChangeEdit)})
        editor->hide();

    InsertButton = new QPushButton("Insert", this);
    InsertButton->setObjectName("InsertButton");
    DeleteButton = new QPushButton("Delete", this);
    DeleteButton->setObjectName("DeleteButton");
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    OkButton = new QPushButton("Ok", this);
    OkButton->setObjectName("OkButton");
    // In a dialog, Qt makes push buttons auto-default, and Enter then clicks one of them. Turned
    // off, Enter in an editor can't insert, delete or close by accident.
    for (QPushButton* button : {InsertButton, DeleteButton, CancelButton, OkButton})
        button->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(InsertButton);
    buttons->addWidget(DeleteButton);
    buttons->addStretch(1);
    buttons->addWidget(CancelButton);
    buttons->addWidget(OkButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SelectionsGroup, 1);
    layout->addLayout(buttons);
    resize(370, 300);

    connect(KeyGrid, &components::TControlGrid::OnDrawCell, this, &TKeySelForm::KeyGridDrawCell);
    connect(KeyGrid, &components::TControlGrid::OnNewSelection, this,
            &TKeySelForm::KeyGridNewSelection);
    connect(KeyGrid, &components::TControlGrid::OnFocusControl, this,
            &TKeySelForm::KeyGridFocusControl);
    // Only the user's choices write into the row: the editors are also set by code.
    connect(KeyBox, &QComboBox::activated, this, &TKeySelForm::KeyBoxChange);
    connect(StateBox, &QComboBox::activated, this, &TKeySelForm::StateBoxChange);
    connect(ModifyBox, &QComboBox::activated, this, &TKeySelForm::ModifyBoxChange);
    connect(ChangeEdit, &QLineEdit::textEdited, this, &TKeySelForm::ChangeEditChange);
    connect(InsertButton, &QPushButton::clicked, this, &TKeySelForm::InsertButtonClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TKeySelForm::DeleteButtonClick);
    // Leaves without writing, so the changes to the rows are dropped with the form.
    connect(CancelButton, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
    connect(OkButton, &QPushButton::clicked, this, &TKeySelForm::OkButtonClick);
}

TKeySelForm::~TKeySelForm() = default;

void TKeySelForm::showEvent(QShowEvent* event)
{
    // The base class may place the dialog itself, so the centring comes after it. With the owner's
    // centre at (499, 399) and a size of 370 x 300, whose centre is (184, 149), the form moves to
    // (315, 250).
    QDialog::showEvent(event);
    if (QWidget* owner = parentWidget())
        move(owner->window()->geometry().center() - rect().center());
    FormShow();
}

void TKeySelForm::FormShow()
{
    // A form can be shown more than once. Loading again would replace the rows and lose changes
    // not stored yet.
    if (filled)
        return;
    filled = true;
    // The boxes are filled before a cell is selected, because KeyGridNewSelection looks up the
    // row's values in them.
    FillKeyBox();
    FillModifyBox();
    // Kept for the life of the form, so "Ok" writes to the key the rows came from even if the main
    // window's identity has changed since. An empty key reads no rows and stores none.
    settingsKey = CurrentKeyEventsKey(main_, calibration_);
    model::RegFunc registry(model::BaseKey);
    rows = ReadKeySelections(registry, settingsKey);
    // A row whose item is not in the definition shows no item, so "Ok" does not keep it.
    const model::Ini<model::Stdcom>* d = calibration_.Definition();
    for (KeySelection& row : rows)
        if (!d || !NamesItem(*d, row.type, row.index))
            row.type = kKeyNoItem;
    ShowRows();
    if (!rows.empty())
        SelectCell(KeyCol, 0);
}

void TKeySelForm::FillKeyBox()
{
    KeyBox->clear();
    // The key code travels as item data; KeyBoxChange stores it and KeyGridNewSelection finds the
    // entry by it.
    for (const KeyModeKey& key : KeyModeKeys())
        KeyBox->addItem(key.name, key.code);
}

void TKeySelForm::FillModifyBox()
{
    ModifyBox->clear();
    // The item data is the index within its kind only, so the kind has to come from the text.
    // Without a definition the box stays empty.
    if (const model::Ini<model::Stdcom>* d = calibration_.Definition())
        for (const ModifyLine& line : ModifyLines(*d))
            ModifyBox->addItem(ui::ToQString(line.text), line.index);
}

// Fits the grid to the row list and swaps it for the label when there are no rows. Call it after
// each insertion or removal and before selecting a cell, so that the grid knows the new row count.
void TKeySelForm::ShowRows()
{
    const bool any = !rows.empty();
    KeyGrid->SetRowCount(int(rows.size()));
    Header->setVisible(any);
    KeyGrid->setVisible(any);
    NoneLabel->setVisible(!any);
    // With no row left there is no cell to edit, so the editor is released too.
    if (!any)
        KeyGrid->SetActiveControl(nullptr);
    KeyGrid->viewport()->update();
}

std::string TKeySelForm::CellText(int col, int row) const
{
    // The grid can ask for a row that isn't in the list, such as the one row it has before
    // loading.
    if (row < 0 || std::size_t(row) >= rows.size())
        return {};
    const KeySelection& s = rows[std::size_t(row)];
    switch (col) {
    case KeyCol:
        return KeyModeKeyName(s.key);
    case StateCol:
        // The state comes from the settings unchecked; a number outside the four names shows as an
        // empty cell.
        return s.state >= 0 && s.state < int(KeyStateNames.size())
                   ? KeyStateNames[std::size_t(s.state)]
                   : "";
    case ModifyCol: {
        const model::Ini<model::Stdcom>* d = calibration_.Definition();
        return d ? ModifyText(*d, s.type, s.index) : std::string();
    }
    case ChangeCol:
        return std::to_string(s.change);
    default:
        return {};
    }
}

void TKeySelForm::KeyGridDrawCell(QPainter* painter, int col, int row, QRect rect, int state)
{
    if (!painter)
        return;
    // The text is fetched from the rows at each paint, so after changing a row it is enough to
    // update the viewport.
    const bool selected = state & components::TDrawGrid::gdSelected;
    painter->fillRect(rect, selected ? palette().highlight() : palette().base());
    painter->setPen(selected ? palette().highlightedText().color() : palette().text().color());
    painter->drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      ui::ToQString(CellText(col, row)));
}

QWidget* TKeySelForm::ColumnEditor(int col) const
{
    switch (col) {
    case KeyCol:
        return KeyBox;
    case StateCol:
        return StateBox;
    case ModifyCol:
        return ModifyBox;
    case ChangeCol:
        return ChangeEdit;
    default:
        return nullptr;
    }
}

// The pointer goes into the row vector and is good only until a row is inserted or removed. Fetch
// it anew in each handler and test it for null, which means no current row.
KeySelection* TKeySelForm::CurrentRow()
{
    const int row = KeyGrid->Row();
    return row >= 0 && std::size_t(row) < rows.size() ? &rows[std::size_t(row)] : nullptr;
}

void TKeySelForm::SelectCell(int col, int row)
{
    if (row < 0 || std::size_t(row) >= rows.size())
        return;
    KeyGrid->FocusCell(col, row);
    // Called directly so that the editor is reloaded even if the grid's position doesn't change.
    // After row 0 is deleted, row 0 is selected again but holds different data.
    KeyGridNewSelection();
}

void TKeySelForm::KeyGridNewSelection()
{
    // Loads the editor first and puts it over the cell afterwards, so it doesn't appear with the
    // previous row's value.
    const KeySelection* s = CurrentRow();
    if (!s) {
        KeyGrid->SetActiveControl(nullptr);
        return;
    }
    switch (KeyGrid->Col()) {
    case KeyCol:
        // A stored code that isn't offered is not found and gives index -1: the box shows blank
        // and the row keeps its code until the user picks another.
        KeyBox->setCurrentIndex(KeyBox->findData(s->key));
        break;
    case StateCol:
        StateBox->setCurrentIndex(s->state >= 0 && s->state < StateBox->count() ? s->state : -1);
        break;
    case ModifyCol:
        // Looked up by text, because an index such as 3 can belong to a parameter, an option, a
        // table and a map alike. A read-only item isn't in the box, so it shows blank here while
        // the row stays as it is.
        ModifyBox->setCurrentIndex(
            ModifyBox->findText(ui::ToQString(CellText(ModifyCol, KeyGrid->Row()))));
        break;
    case ChangeCol:
        ChangeEdit->setText(QString::number(s->change));
        break;
    default:
        break;
    }
    KeyGrid->SetActiveControl(ColumnEditor(KeyGrid->Col()));
    KeyGrid->viewport()->update();
}

void TKeySelForm::KeyGridFocusControl(QKeyEvent* key)
{
    QWidget* editor = ColumnEditor(KeyGrid->Col());
    // A key pressed on the grid is handed to the current column's editor, so typing can start
    // without a click; with no current row there is nothing to edit.
    if (!key || !editor || !CurrentRow())
        return;
    components::PassKeyToEditor(*editor, *key);
}

void TKeySelForm::KeyBoxChange()
{
    if (KeySelection* s = CurrentRow(); s && KeyBox->currentIndex() >= 0)
        s->key = KeyBox->currentData().toInt();
    KeyGrid->viewport()->update();
}

void TKeySelForm::StateBoxChange()
{
    if (KeySelection* s = CurrentRow(); s && StateBox->currentIndex() >= 0)
        s->state = StateBox->currentIndex();
    KeyGrid->viewport()->update();
}

void TKeySelForm::ModifyBoxChange()
{
    // Kind and index are set together, since an index means nothing without its kind. A choice
    // starting "Table: " with item data 5 becomes kind 2, index 5.
    if (KeySelection* s = CurrentRow(); s && ModifyBox->currentIndex() >= 0) {
        s->type = ModifyTypeOf(ui::FromQString(ModifyBox->currentText()));
        s->index = ModifyBox->currentData().toInt();
    }
    KeyGrid->viewport()->update();
}

void TKeySelForm::ChangeEditChange()
{
    bool ok = false;
    const int value = ChangeEdit->text().trimmed().toInt(&ok);
    // A text that is no number yet ("-" while typing) leaves the change as it was.
    if (KeySelection* s = CurrentRow(); s && ok)
        s->change = value;
    KeyGrid->viewport()->update();
}

void TKeySelForm::InsertButtonClick()
{
    // The new row starts with key A and no item. If no item is chosen for it, WriteKeySelections
    // skips it on "Ok".
    rows.push_back(KeySelection{});
    ShowRows();
    SelectCell(KeyCol, int(rows.size()) - 1);
}

void TKeySelForm::DeleteButtonClick()
{
    const int row = KeyGrid->Row();
    if (row < 0 || std::size_t(row) >= rows.size())
        return;
    rows.erase(rows.begin() + row);
    ShowRows();
    // Stays at the same position, or moves to the new last row: deleting row 2 of three leaves two
    // rows, and min(2, 1) selects row 1.
    if (!rows.empty())
        SelectCell(KeyGrid->Col(), std::min(row, int(rows.size()) - 1));
}

void TKeySelForm::OkButtonClick()
{
    // The change being typed is stored as typed or not at all: a text that reads as no whole
    // number ("12.5" pasted, beyond 32 bits) must not leave the row's earlier change in its place
    // unseen.
    if (const KeySelection* s = CurrentRow(); s && KeyGrid->Col() == ChangeCol) {
        const std::string typed = ui::FromQString(ChangeEdit->text());
        bool whole = false;
        const int value = ChangeEdit->text().trimmed().toInt(&whole);
        // The comparison with the row also catches a number that stands in the editor but never
        // reached the row.
        if (!whole || value != s->change) {
            // Reads the text again as a real number just to choose the message: "12.5" is a number
            // that can't be stored, while other text is reported as unreadable.
            components::VEditSettings real = ChangeEdit->Settings();
            real.EditType = components::etFloat;
            const components::VEditResult read = components::ValidateText(real, typed);
            // Events are handled while the message is up, and the form may be destroyed in that
            // time; its members may be touched only if the pointer is still set.
            const QPointer<TKeySelForm> self(this);
            os::ShowMessage(read.Code == components::veUnreadable
                                ? components::UnreadableText(real, typed)
                                : "Whole numbers from -2147483648 to 2147483647 only: " +
                                      read.Text + " cannot be stored. Nothing was stored.",
                            model::MessageCaption(), os::MsgIcon::Warning);
            // Puts the row's stored number back in the editor, and the return below leaves the
            // form open, so the user sees what a second "Ok" would store.
            if (self)
                ChangeEdit->setText(QString::number(s->change));
            return;
        }
    }
    // Stored before the dialog ends, because key mode reads the selections again once the form has
    // closed with "Ok".
    model::RegFunc registry(model::BaseKey);
    WriteKeySelections(registry, settingsKey, rows);
    done(ui::mrOk);
}

} // namespace qyr::link
