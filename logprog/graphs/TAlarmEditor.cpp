/*
 * Shows the alarms of a structured file in a grid and edits them through three editors that are
 * shared by the columns and placed over the current cell. NewAlarmFile or OpenAlarmFile opens the
 * alarm session and the session of the current logger setup, whose channel names fill the combo
 * box. Selecting a cell loads its editor and remembers the row and column; leaving the editor
 * writes to that remembered cell in the alarm session and marks the file as changed. The alarms
 * are written to a file only by Save, and closing goes through done, which asks about unsaved
 * changes before the sessions are closed.
 */
#include "logprog/graphs/TAlarmEditor.h"

#include "logprog/model/LogMessages.h"
#include "logprog/model/MathsLibrary.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/ValidateSetup.h"

#include "common/components/ColumnFit.h"
#include "common/components/ControlGrid.h"
#include "common/components/EditorKey.h"
#include "common/components/TypedNumber.h"
#include "common/components/VEdit.h"
#include "platform/ui/ChildSignals.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace qyr::graphs {

using namespace logmodel;

namespace {

// The narrowest each column gets; it grows to its widest text with this room beside it (the
// frame and margins of the editor over the cell).
constexpr int ColumnWidths[AlarmColumns] = {90, 90, 20, 60, 40, 90, 20, 60};
constexpr int TextMargins = 8;
// Beside the columns: the vertical scroll bar and the frame.
constexpr int BesideColumns = 24;

// The cast keeps tolower defined for bytes above 127, which a plain char may hold as negative
// numbers. Names that differ only in case count as equal, and the stable sort in OpenSetup then
// leaves them in the setup's order.
bool LessNoCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

// An empty path gives an empty name, so the save dialog of a new alarm file starts with no name.
std::string NameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

} // namespace

TAlarmEditor::TAlarmEditor(LogSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings)
{
    LoadVelmora();
    setObjectName("AlarmEditor");
    setWindowTitle("Alarm Editor");

    AlarmGrid = new components::TControlGrid(this);
    AlarmGrid->setObjectName("AlarmGrid");
    AlarmGrid->SetColCount(AlarmColumns);
    AlarmGrid->SetRowCount(2);
    AlarmGrid->SetFixedCols(0);
    AlarmGrid->SetFixedRows(1);
    AlarmGrid->SetDefaultRowHeight(20);
    for (int c = 0; c < AlarmColumns; ++c)
        AlarmGrid->SetColWidth(c, ColumnWidths[c]);
    AlarmGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is shown even when the rows fit, so BesideColumns holds for any row count and the
    // grid's width need not change with it.
    AlarmGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    AlarmGrid->setFixedSize(components::GridColumnsWidth(*AlarmGrid) + BesideColumns, 200);

    // The hosted editors, hidden until a cell takes one.
    Edit = new QLineEdit(this);
    Edit->setObjectName("Edit");
    Combo = new QComboBox(this);
    Combo->setObjectName("Combo");
    VEdit = new components::TVEdit(this);
    VEdit->setObjectName("VEdit");
    VEdit->SetEditType(components::etFloat);
    VEdit->SetImposeLimits(false);
    // The limit is read as typed when the cell is left (VEditExit), so that a text the box
    // refused a key of ("67,5") is refused whole, not stored as the digits before the comma.
    VEdit->SetKeepsTypedText(true);
    // The filter lets eventFilter see Enter and Esc before the editor does.
    for (QWidget* editor : {static_cast<QWidget*>(Edit), static_cast<QWidget*>(Combo),
                            static_cast<QWidget*>(VEdit)}) {
        editor->hide();
        editor->installEventFilter(this);
    }

    AddBtn = new QPushButton("Add", this);
    AddBtn->setObjectName("AddBtn");
    DelBtn = new QPushButton("Delete", this);
    DelBtn->setObjectName("DelBtn");
    SaveBtn = new QPushButton("Save", this);
    SaveBtn->setObjectName("SaveBtn");
    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {AddBtn, DelBtn, SaveBtn, OKBtn}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press one while the user works in the grid.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        if (button == DelBtn)
            buttons->addStretch(1);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AlarmGrid);
    layout->addLayout(buttons);
    // A fixed dialog border.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(AlarmGrid, &components::TControlGrid::OnDrawCell, this, &TAlarmEditor::DrawCell);
    connect(AlarmGrid, &components::TControlGrid::OnNewSelection, this,
            &TAlarmEditor::AlarmGridNewSelection);
    connect(AlarmGrid, &components::TControlGrid::OnFocusControl, this,
            &TAlarmEditor::AlarmGridFocusControl);
    AlarmGrid->viewport()->installEventFilter(this);
    // Only what the user typed or chose is committed: the editors are also filled by code.
    connect(Edit, &QLineEdit::textEdited, this, [this] { editDirty_ = true; });
    connect(Edit, &QLineEdit::editingFinished, this, &TAlarmEditor::EditExit);
    connect(VEdit, &QLineEdit::textEdited, this, [this] { vEditDirty_ = true; });
    connect(VEdit, &QLineEdit::editingFinished, this, &TAlarmEditor::VEditExit);
    // activated comes only from the user's choice, not from clear, addItems or setCurrentIndex, so
    // the combo box needs no dirty flag like those of the two text editors.
    connect(Combo, &QComboBox::activated, this, &TAlarmEditor::ComboExit);
    connect(AddBtn, &QPushButton::clicked, this, &TAlarmEditor::AddBtnClick);
    connect(DelBtn, &QPushButton::clicked, this, &TAlarmEditor::DelBtnClick);
    connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveAlarmFile(); });
    connect(OKBtn, &QPushButton::clicked, this, &TAlarmEditor::OKBtnClick);
}

TAlarmEditor::~TAlarmEditor()
{
    // QDialog's destructor deletes the children after this one: what they signal then (an
    // editor losing the focus) must not reach this part of the form.
    ui::DisconnectChildrenFrom(*this);
    // The sessions have to be closed while the library is still loaded.
    CloseSessions();
    FreeVelmora();
}

// A negative number means no session. Both are reset to -1, so a further call, such as the
// destructor's after FormCloseQuery, does nothing.
void TAlarmEditor::CloseSessions()
{
    if (alarm_ >= 0)
        vlm::CloseSession(alarm_);
    if (setup_ >= 0)
        vlm::CloseSession(setup_);
    alarm_ = setup_ = -1;
}

// Opens the current logger setup and fills channels_ with its channel names. On failure error_
// holds the reason; a file that opens but holds no logger setup leaves its session in setup_, and
// the caller has to call CloseSessions.
bool TAlarmEditor::OpenSetup()
{
    const std::string& setup = settings_.setupFile;
    if (setup.empty()) {
        error_ = "No logger setup file is current";
        return false;
    }
    if (!vlm::OpenSession(setup, setup_)) {
        error_ = setup + ": " + vlm::GetLastVEStr();
        // setup_ may hold a session number even though the open failed, so it is given back before
        // the reset.
        if (setup_ >= 0)
            vlm::CloseSession(setup_);
        setup_ = -1;
        return false;
    }
    vlm::GotoRoot(setup_);
    if (!IsLoggerSetup(setup_)) {
        error_ = NameOf(setup) + " holds no logger setup";
        return false;
    }
    // The cursor stands on the logger setup item.
    channels_ = SetupChannelNames(setup_);
    std::stable_sort(channels_.begin(), channels_.end(), LessNoCase);
    vlm::GotoRoot(setup_);
    return true;
}

// Starts an alarm file that has no name yet. The previous sessions are closed first and without a
// question, so after a failure the editor has no session and error_ says why.
bool TAlarmEditor::NewAlarmFile()
{
    CloseSessions();
    error_.clear();
    if (!OpenSetup()) {
        CloseSessions();
        return false;
    }
    setWindowTitle("Alarm Editor - New Alarm");
    if (!vlm::NewSession(alarm_) || !vlm::InsertItemBlocks(AlarmItem, 1, alarm_)) {
        error_ = vlm::GetLastVEStr();
        CloseSessions();
        return false;
    }
    vlm::SetDefaultSession(alarm_);
    FillRows();
    // With no name the save dialog starts empty. The new file counts as changed from the
    // beginning, so closing asks to save it even when nothing was typed.
    settings_.alarmFile.clear();
    unchanged_ = false;
    return true;
}

// Opens an existing alarm file together with the current logger setup. settings_.alarmFile changes
// only once both are open, so a failure keeps the earlier name although the earlier sessions are
// already closed.
bool TAlarmEditor::OpenAlarmFile(const std::string& fileName)
{
    CloseSessions();
    error_.clear();
    if (!vlm::OpenSession(fileName, alarm_)) {
        error_ = fileName + ": " + vlm::GetLastVEStr();
        CloseSessions();
        return false;
    }
    // Another kind of structured file would be edited as if it were one.
    if (!IsAlarmFile(alarm_)) {
        error_ = NameOf(fileName) + " is not an alarm file";
        CloseSessions();
        return false;
    }
    if (!OpenSetup()) {
        CloseSessions();
        return false;
    }
    settings_.alarmFile = fileName;
    setWindowTitle(ui::ToQString("Alarm Editor - " + NameOf(fileName)));
    vlm::SetDefaultSession(alarm_);
    FillRows();
    unchanged_ = true;
    return true;
}

void TAlarmEditor::FitColumns()
{
    // A channel column takes the combo box of every channel the setup offers, the join column
    // the combo box of its three words; each column its widest cell.
    std::array<int, AlarmColumns> least;
    std::copy(std::begin(ColumnWidths), std::end(ColumnWidths), least.begin());
    QStringList channels;
    for (const std::string& name : channels_)
        channels << ui::ToQString(name);
    const int channel = components::ComboFitWidth(*Combo, channels);
    // Columns 1 and 5 are the channel columns of the first and second condition. max only ever
    // raises the minimum from ColumnWidths.
    for (int c : {1, 5})
        least[size_t(c)] = std::max(least[size_t(c)], channel);
    least[4] = std::max(least[4], components::ComboFitWidth(*Combo, {"NONE", "AND", "OR"}));
    std::array<int, AlarmColumns> before;
    for (int c = 0; c < AlarmColumns; ++c)
        before[size_t(c)] = AlarmGrid->ColWidth(c);
    components::FitGridColumns(
        *AlarmGrid, [this](int column, int row) { return ui::ToQString(CellText(row, column)); },
        TextMargins, least);
    // The grid is resized to its new columns, and the dialog follows through the layout's fixed
    // size constraint.
    AlarmGrid->setFixedSize(components::GridColumnsWidth(*AlarmGrid) + BesideColumns, 200);
    bool moved = false;
    for (int c = 0; c < AlarmColumns; ++c)
        moved = moved || before[size_t(c)] != AlarmGrid->ColWidth(c);
    // The editor over the current cell follows its cell.
    if (moved)
        AlarmGrid->PlaceActiveControl();
}

// Brings the grid in line with the alarm session. The row count has to be set first, because
// fitting the columns and selecting a cell both work on the rows.
void TAlarmEditor::FillRows()
{
    AlarmGrid->SetRowCount(1 + AlarmRowCount(alarm_));
    FitColumns();
    // Row 0 is the heading, which takes no editor.
    if (AlarmGrid->Row() < 1)
        AlarmGrid->FocusCell(AlarmGrid->Col(), 1);
    // Called directly because the grid may stay on the same cell while the alarm behind it is now
    // a different one.
    AlarmGridNewSelection();
    AlarmGrid->viewport()->update();
}

// Without a session the heading row takes its text from an empty definition and the other rows are
// blank.
std::string TAlarmEditor::CellText(int row, int column) const
{
    if (alarm_ < 0)
        return row == 0 ? AlarmCellText(AlarmDefinition{}, column) : "";
    return AlarmCellText(alarm_, row, column);
}

void TAlarmEditor::DrawCell(QPainter* painter, int col, int row, QRect rect, int state)
{
    if (!painter)
        return;
    const bool fixed = state & components::TDrawGrid::gdFixed;
    const bool selected = !fixed && (state & components::TDrawGrid::gdSelected);
    painter->fillRect(rect, fixed      ? palette().button()
                            : selected ? palette().highlight()
                                       : palette().base());
    painter->setPen(selected ? palette().highlightedText().color() : palette().text().color());
    const QString text = ui::ToQString(CellText(row, col));
    // Centred when it fits, else from the left edge; at the top of the cell.
    const int width = painter->fontMetrics().horizontalAdvance(text);
    // Centring a text wider than its cell would cut off its start as well as its end.
    const Qt::Alignment across = width < rect.width() ? Qt::AlignHCenter : Qt::AlignLeft;
    painter->drawText(rect, int(across | Qt::AlignTop), text);
}

// Column 0 is the alarm's name, 1 to 3 the first condition's channel, direction and limit, 4 the
// join, and 5 to 7 the second condition's channel, direction and limit. The direction columns 2
// and 6 have no editor, since a double click changes them.
QWidget* TAlarmEditor::ColumnEditor(int column) const
{
    switch (column) {
    case 0:
        return Edit;
    case 1:
    case 4:
    case 5:
        return Combo;
    case 3:
    case 7:
        return VEdit;
    default:
        return nullptr;
    }
}

// Loads the editor for the current cell from the stored alarm. The exit handlers write to editRow_
// and editCol_ rather than to the grid's position, which may already be another cell when they
// run.
void TAlarmEditor::AlarmGridNewSelection()
{
    editRow_ = AlarmGrid->Row();
    editCol_ = AlarmGrid->Col();
    // An edit that has not been committed by now is dropped, because the editors are about to be
    // refilled for the new cell.
    editDirty_ = vEditDirty_ = false;
    if (alarm_ < 0 || editRow_ < 1) {
        AlarmGrid->SetActiveControl(nullptr);
        return;
    }
    const AlarmDefinition alarm = AlarmAt(alarm_, editRow_);
    // Columns 5 to 7 read the second condition; the join in column 4 is stored with the first. For
    // an alarm with one condition, stored is null in columns 5 to 7.
    const int condition = editCol_ >= 5 ? 1 : 0;
    const AlarmCondition* stored =
        int(alarm.conditions.size()) > condition ? &alarm.conditions[size_t(condition)] : nullptr;
    switch (editCol_) {
    case 0:
        Edit->setText(ui::ToQString(alarm.name.value_or("")));
        break;
    case 1:
    case 5: {
        Combo->clear();
        for (const std::string& name : channels_)
            Combo->addItem(ui::ToQString(name));
        const std::string channel = stored ? stored->channel.value_or("") : "";
        int index = -1;
        // The match is exact, case included, and the first of equal names wins. A stored channel
        // that the setup does not offer leaves -1: the box shows no choice and the stored name
        // stays until the user picks another.
        for (int i = 0; i < int(channels_.size()) && index < 0; ++i)
            if (channels_[size_t(i)] == channel)
                index = i;
        Combo->setCurrentIndex(index);
        break;
    }
    case 3:
    case 7:
        VEdit->SetCurrentDoubleValue(stored ? stored->limit.value_or(0) : 0);
        // The text goes in after the number, so that the box shows the limit in the same form as
        // the cell.
        VEdit->setText(ui::ToQString(CellText(editRow_, editCol_)));
        break;
    case 4: {
        Combo->clear();
        Combo->addItems({"NONE", "AND", "OR"});
        const int join = stored ? stored->join.value_or(0) : 0;
        // The position in the list is the stored code: 0 for NONE, 1 for AND, 2 for OR, and
        // ComboExit writes the index back as it is. A stored code of 3 or more selects nothing
        // rather than a wrong word.
        Combo->setCurrentIndex(join <= 2 ? join : -1);
        break;
    }
    default:
        break;
    }
    // In columns 2 and 6 this passes nullptr, so the editor of the previous cell does not stay
    // active.
    AlarmGrid->SetActiveControl(ColumnEditor(editCol_));
    AlarmGrid->viewport()->update();
}

// Handles keys pressed while the grid has the focus. Insert and Delete act on whole alarms, and a
// key not handled here goes to the current cell's editor, so typing on a cell starts the edit.
void TAlarmEditor::AlarmGridFocusControl(QKeyEvent* key)
{
    if (!key)
        return;
    switch (key->key()) {
    case Qt::Key_Escape:
        // Closing runs after the key is done with.
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<TAlarmEditor>(this)] {
                if (self)
                    self->close();
            },
            Qt::QueuedConnection);
        return;
    case Qt::Key_Insert:
        AddBtnClick();
        return;
    case Qt::Key_Delete:
        DelBtnClick();
        return;
    default:
        break;
    }
    QWidget* editor = ColumnEditor(AlarmGrid->Col());
    if (!editor || AlarmGrid->Row() < 1)
        return;
    components::PassKeyToEditor(*editor, *key);
}

// Runs after the alarm session has accepted an edit. The columns are fitted again because the new
// text may be wider or narrower than the old one.
void TAlarmEditor::Changed()
{
    unchanged_ = false;
    FitColumns();
    AlarmGrid->viewport()->update();
}

// editingFinished may also arrive when the focus leaves an untouched box, and the dirty flag keeps
// such a visit from storing anything. The column test keeps a late signal from writing the name
// while another column is remembered.
void TAlarmEditor::EditExit()
{
    if (!editDirty_ || alarm_ < 0 || editCol_ != 0)
        return;
    editDirty_ = false;
    if (SetAlarmName(alarm_, editRow_, ui::FromQString(Edit->text())))
        Changed();
}

void TAlarmEditor::ComboExit()
{
    if (alarm_ < 0)
        return;
    // One combo box serves three columns, so the remembered column decides whether the entry is a
    // join code or a channel name.
    if (editCol_ == 4) {
        if (Combo->currentIndex() >= 0 &&
            SetAlarmJoin(alarm_, editRow_, uint8_t(Combo->currentIndex())))
            Changed();
        return;
    }
    if (editCol_ != 1 && editCol_ != 5)
        return;
    // With no entry chosen nothing is stored.
    if (Combo->currentIndex() < 0)
        return;
    // The channel is stored by name. Its index would mean nothing outside this editor, since
    // channels_ is sorted here.
    if (SetAlarmChannel(alarm_, editRow_, editCol_ == 1 ? 0 : 1,
                        ui::FromQString(Combo->currentText())))
        Changed();
}

void TAlarmEditor::VEditExit()
{
    if (!vEditDirty_ || alarm_ < 0 || (editCol_ != 3 && editCol_ != 7))
        return;
    // Cleared before the message box opens: the box takes the focus, and a second editingFinished
    // must not find the same refused text and report it again.
    vEditDirty_ = false;
    const components::TypedNumber typed = components::ReadTypedNumber(*VEdit);
    if (!typed.value) {
        // The cell keeps its limit, and the box shows it again for the next key.
        const QPointer<TAlarmEditor> self(this);
        os::ShowMessage("Alarm limit: " + typed.why, "Alarm Editor", os::MsgIcon::Warning,
                        os::MsgButtons::Ok);
        // The message box runs its own event loop, in which the editor may have been destroyed, so
        // no member is touched before this test.
        if (!self)
            return;
        // If the grid has moved on meanwhile, the box may belong to another cell and its text is
        // left alone.
        if (AlarmGrid->Row() == editRow_ && AlarmGrid->Col() == editCol_) {
            VEdit->setText(ui::ToQString(CellText(editRow_, editCol_)));
            VEdit->selectAll();
        }
        return;
    }
    if (SetAlarmLimit(alarm_, editRow_, editCol_ == 3 ? 0 : 1, *typed.value))
        Changed();
}

// Changes the direction at once, with no editor and no dirty flag: column 2 for the first
// condition, column 6 for the second.
void TAlarmEditor::AlarmGridDblClick()
{
    const int row = AlarmGrid->Row();
    const int col = AlarmGrid->Col();
    if (alarm_ < 0 || row < 1 || (col != 2 && col != 6))
        return;
    if (ToggleAlarmDirection(alarm_, row, col == 2 ? 0 : 1))
        Changed();
}

void TAlarmEditor::AddBtnClick()
{
    if (alarm_ < 0 || !AddAlarm(alarm_))
        return;
    // Adding alone leaves the file unchanged: only an edit of the new row changes it.
    FillRows();
}

void TAlarmEditor::DelBtnClick()
{
    if (alarm_ < 0)
        return;
    if (AlarmRowCount(alarm_) <= 1) {
        os::ShowMessage("Must have at least one alarm", "Warning", os::MsgIcon::Warning,
                        os::MsgButtons::Ok);
        return;
    }
    const int row = AlarmGrid->Row();
    if (!DeleteAlarm(alarm_, row))
        return;
    AlarmGrid->SetRowCount(1 + AlarmRowCount(alarm_));
    // With three alarms and row 3 deleted, two alarms remain, the grid has rows 0 to 2, and the
    // selection moves up to row 2.
    if (row >= AlarmGrid->RowCount())
        AlarmGrid->FocusCell(AlarmGrid->Col(), AlarmGrid->RowCount() - 1);
    // After a middle row is deleted the grid's position is the same but the next alarm has taken
    // it, so the editor is loaded again in either case.
    AlarmGridNewSelection();
    Changed();
}

// Asks for a file name and writes the alarm session there. Cancelled also covers having no session
// and an editor destroyed while the dialog was open; Failed means that the write failed and the
// user has been told.
TAlarmEditor::SaveResult TAlarmEditor::Save()
{
    if (alarm_ < 0)
        return SaveResult::Cancelled;
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle("Save alarms");
    dialog.SetFilter("Alarms (*.alm)|*.alm");
    dialog.SetFilterIndex(1);
    dialog.SetDefaultExtension("alm");
    dialog.SetFolder(ui::ToQString(settings_.alarmsDir));
    dialog.SetFileName(ui::ToQString(NameOf(settings_.alarmFile)));
    QPointer<TAlarmEditor> self(this);
    // Execute has to come first, since self can only turn null while the dialog runs.
    if (!dialog.Execute(this) || !self)
        return SaveResult::Cancelled;
    const std::string fileName = ui::FromQString(dialog.FileName());
    std::string error;
    // A failed write keeps the flag, the file name and the stored values as they were, so
    // closing still asks.
    if (!SaveAlarmSession(alarm_, fileName, error)) {
        ErrorBox(error, HelpFileError);
        return SaveResult::Failed;
    }
    settings_.alarmsDir = std::filesystem::path(fileName).parent_path().string();
    settings_.alarmFile = fileName;
    RegString(ProgramName, "Dir", "Alarms", settings_.alarmsDir, true);
    RegString(ProgramName, "Alarm", "FileName", settings_.alarmFile, true);
    unchanged_ = true;
    return SaveResult::Saved;
}

bool TAlarmEditor::SaveAlarmFile()
{
    return Save() == SaveResult::Saved;
}

// Answers whether the window may close and, if so, closes both sessions. The caller must go on to
// close after true, because the grid then has no alarms behind it. Answering No skips the save and
// lets the window close; Cancel keeps everything as it is.
bool TAlarmEditor::FormCloseQuery()
{
    if (!unchanged_) {
        switch (os::ShowMessage("Save changes to alarms?", "Confirm", os::MsgIcon::Question,
                                os::MsgButtons::YesNoCancel)) {
        case os::MsgAnswer::Yes: {
            // A cancelled or failed save keeps the editor and the edits.
            QPointer<TAlarmEditor> self(this);
            const SaveResult result = Save();
            if (!self || result != SaveResult::Saved)
                return false;
            break;
        }
        case os::MsgAnswer::No:
            break;
        default:
            return false;
        }
    }
    CloseSessions();
    return true;
}

void TAlarmEditor::OKBtnClick()
{
    done(ui::mrOk);
}

// The OK button, Esc on the grid and the window's close button all end here. The argument is
// ignored, so the result is mrOk whichever way the dialog was closed.
void TAlarmEditor::done(int)
{
    // The question and the save dialog run event loops in which another close request can arrive.
    // Without the flag it would ask the same question a second time.
    if (closing_)
        return;
    closing_ = true;
    const bool canClose = FormCloseQuery();
    closing_ = false;
    if (canClose)
        QDialog::done(ui::mrOk);
}

void TAlarmEditor::closeEvent(QCloseEvent* event)
{
    // The event is refused because done closes the dialog itself when FormCloseQuery allows it,
    // and otherwise the window has to stay open.
    event->ignore();
    done(ui::mrOk);
}

bool TAlarmEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Mouse events of the grid go to its viewport, which is why the filter is set there. Returning
    // true keeps the double click from the grid's own handling.
    if (watched == AlarmGrid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        AlarmGridDblClick();
        return true;
    }
    if ((watched == Edit || watched == Combo || watched == VEdit) &&
        event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter and Esc hand the focus back to the grid, which commits the edit.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // The focus change makes a text editor emit editingFinished, which runs its exit
            // handler. Esc therefore stores the typed text instead of restoring the old one, and
            // since the key stops here it does not close the dialog.
            AlarmGrid->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qyr::graphs
