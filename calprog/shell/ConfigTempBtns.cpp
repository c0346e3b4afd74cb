/*
 * Edits the list of template buttons in a grid where row 0 is the header and row n shows button n.
 * Reads and writes go through short-lived TemplateButtonList objects, so each edit takes effect at
 * once and closing without OK takes nothing back. A selection change puts the matching control
 * (icon button, path field or Browse) over the current cell, and the handlers take their row from
 * the grid, so the right row must be selected before they are called. However the dialog ends,
 * done runs FormClose, which removes the buttons left without a file.
 */
#include "calprog/shell/ConfigTempBtns.h"
#include "calprog/shell/General.h"
#include "calprog/shell/IconSelector.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/TemplateButtons.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/services/ProgramHosts.h"
#include "common/components/ControlGrid.h"
#include "common/components/EditorKey.h"
#include "common/components/TemplateButtonCells.h"
#include "platform/ui/ChildSignals.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace qyr::shell {

namespace {

// These numbers must agree with the four columns given to the grid. Three columns have fixed
// widths; FileCol gets the remaining width in Panel2Resize.
constexpr int MarkerCol = 0;
constexpr int IconCol = 1;
constexpr int FileCol = 2;
constexpr int BrowseCol = 3;

// The icon and Browse cells' frame lies one pixel inside the cell.
QRect FrameOf(const QRect& cell)
{
    return cell.adjusted(1, 1, -2, -2);
}

} // namespace

TConfigTempBtns::TConfigTempBtns(QWidget* owner, KzDialogs* dialogs, General* general,
                                 std::string templateFile)
    : QDialog(owner), dialogs_(dialogs), general_(general), templateFile_(std::move(templateFile))
{
    setObjectName("ConfigTempBtns");
    ui::SetHelpContext(*this, 600);
    setWindowTitle("Configure Template Buttons");
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint);
    resize(501, 397);
    setMinimumSize(472, 220);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panel2_ = new QWidget(this);
    panel2_->setObjectName("Panel2");
    auto* panel2Layout = new QVBoxLayout(panel2_);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    emptyText_ = new QLabel("No template buttons configured", panel2_);
    emptyText_->setObjectName("Panel2Caption");
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setStyleSheet("color: red; font-size: 20px;");
    panel2Layout->addWidget(emptyText_);
    grid_ = new components::TControlGrid(panel2_);
    grid_->setObjectName("TBGrid");
    grid_->SetColCount(4);
    grid_->SetFixedCols(0);
    grid_->SetFixedRows(1);
    grid_->SetDefaultRowHeight(24);
    // A scroll bar that is always shown keeps the viewport's width the same however many rows
    // there are, so adding rows does not narrow the File Name column.
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel2Layout->addWidget(grid_);
    layout->addWidget(panel2_, 1);

    // The hosted controls live on the grid's panel and are placed over a cell when it is
    // current.
    iconBtn_ = new QToolButton(panel2_);
    iconBtn_->setObjectName("IconBtn");
    iconBtn_->hide();
    fnEdit_ = new QLineEdit(panel2_);
    fnEdit_->setObjectName("TFNEdit");
    fnEdit_->hide();
    browse_ = new QPushButton("Browse", panel2_);
    browse_->setObjectName("Browse");
    browse_->hide();

    auto* panel1 = new QWidget(this);
    panel1->setObjectName("Panel1");
    panel1->setFixedHeight(32);
    auto* buttons = new QHBoxLayout(panel1);
    buttons->setContentsMargins(4, 2, 4, 2);
    addBtn_ = new QPushButton("Add", panel1);
    addBtn_->setObjectName("AddBtn");
    delBtn_ = new QPushButton("Delete", panel1);
    delBtn_->setObjectName("DelBtn");
    upButton_ = new QPushButton("Move Up", panel1);
    upButton_->setObjectName("UpButton");
    downButton_ = new QPushButton("Move Down", panel1);
    downButton_->setObjectName("DownButton");
    okBtn_ = new QPushButton("OK", panel1);
    okBtn_->setObjectName("OKBtn");
    // Push buttons in a dialog are auto-default, so Enter typed in the path field could press one
    // of them. That is switched off for this row of buttons.
    for (QPushButton* button : {addBtn_, delBtn_, upButton_, downButton_, okBtn_})
        button->setAutoDefault(false);
    buttons->addWidget(addBtn_);
    buttons->addWidget(delBtn_);
    buttons->addWidget(upButton_);
    buttons->addWidget(downButton_);
    buttons->addStretch(1);
    buttons->addWidget(okBtn_);
    layout->addWidget(panel1);

    connect(addBtn_, &QPushButton::clicked, this, &TConfigTempBtns::AddBtnClick);
    connect(delBtn_, &QPushButton::clicked, this, &TConfigTempBtns::DelBtnClick);
    connect(upButton_, &QPushButton::clicked, this, &TConfigTempBtns::UpButtonClick);
    connect(downButton_, &QPushButton::clicked, this, &TConfigTempBtns::DownButtonClick);
    connect(okBtn_, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(browse_, &QPushButton::clicked, this, &TConfigTempBtns::BrowseClick);
    connect(iconBtn_, &QToolButton::clicked, this, &TConfigTempBtns::IconBtnClick);
    connect(fnEdit_, &QLineEdit::editingFinished, this, &TConfigTempBtns::TFNEditExit);
    connect(grid_, &components::TControlGrid::OnNewSelection, this,
            &TConfigTempBtns::TBGridNewSelection);
    connect(grid_, &components::TControlGrid::OnFocusControl, this,
            &TConfigTempBtns::TBGridFocusControl);
    connect(grid_, &components::TControlGrid::OnDrawCell, this, &TConfigTempBtns::TBGridDrawCell);

    grid_->SetColWidth(MarkerCol, 15);
    grid_->SetColWidth(IconCol, 24);
    grid_->SetColWidth(BrowseCol, 75);
    RefreshGrid();
    if (!templateFile_.empty()) {
        // A file handed in by the caller becomes a new last button. The duplicate check compares
        // exact text and comes before the first write, so a throw leaves the list as it was. With
        // three buttons, slot 4 is made and then given the name.
        const int count = ButtonCount();
        for (int n = 1; n <= count; ++n)
            if (TemplateFileName(n) == templateFile_)
                throw ETemplateExists();
        const int rows = count + 1;
        EnsureSlots(rows);
        SetTemplateFileName(rows, templateFile_);
        RefreshGrid();
    }
}

TConfigTempBtns::~TConfigTempBtns()
{
    // The child widgets are deleted by the base class after this body has run. A signal sent by
    // one of them at that point, such as the path field losing focus, would otherwise reach a
    // handler of an object already partly destroyed.
    ui::DisconnectChildrenFrom(*this);
}

// A slot that does not exist reads as an empty name, the same as a slot made but not filled yet.
std::string TConfigTempBtns::TemplateFileName(int n)
{
    return TemplateButtonList().FileName(n).value_or(std::string());
}

void TConfigTempBtns::SetTemplateFileName(int n, const std::string& text)
{
    TemplateButtonList().SetFileName(n, text);
}

int TConfigTempBtns::TemplateIcon(int n)
{
    return TemplateButtonList().Icon(n);
}

void TConfigTempBtns::SetTemplateIcon(int n, int icon)
{
    TemplateButtonList().SetIcon(n, icon);
}

int TConfigTempBtns::ButtonCount()
{
    return TemplateButtonList().ButtonCount();
}

// Fills the gaps in slots 1 to count and leaves stored values alone: a missing name becomes empty
// and a missing icon becomes the slot's own number. With two buttons and a count of 3, slot 3 is
// made with icon 3.
void TConfigTempBtns::EnsureSlots(int count)
{
    TemplateButtonList list;
    for (int i = 1; i <= count; ++i) {
        if (!list.FileName(i))
            list.SetFileName(i, {});
        if (!list.StoredIcon(i))
            list.SetIcon(i, i);
    }
    // A name left over just past the new end is removed, so that it does not follow on as a
    // further button.
    if (list.FileName(count + 1))
        list.DeleteFileName(count + 1);
}

// Exchanges buttons n and n + 1; callers make sure that both exist. All four values are read
// before the first write. An icon that is not stored counts as the slot's number and is then
// stored, so a button moved from slot 2 to slot 3 takes icon 2 with it.
void TConfigTempBtns::SwapButtons(int n)
{
    TemplateButtonList list;
    const std::string first = list.FileName(n).value_or(std::string());
    const std::string second = list.FileName(n + 1).value_or(std::string());
    const int firstIcon = list.StoredIcon(n).value_or(n);
    const int secondIcon = list.StoredIcon(n + 1).value_or(n + 1);
    list.SetFileName(n, second);
    list.SetFileName(n + 1, first);
    list.SetIcon(n, secondIcon);
    list.SetIcon(n + 1, firstIcon);
    RefreshGrid();
}

// Matches the grid to the stored list: one row for each button plus the header. An empty list
// shows the red text instead and hides Delete. The selection is left to the caller.
void TConfigTempBtns::RefreshGrid()
{
    const int count = ButtonCount();
    if (count == 0) {
        // The hosted controls are siblings of the grid, not its children, so hiding the grid would
        // not hide the one in use.
        grid_->SetActiveControl(nullptr);
        grid_->hide();
        emptyText_->show();
        grid_->SetRowCount(1);
        delBtn_->hide();
    } else {
        emptyText_->hide();
        grid_->show();
        delBtn_->show();
        grid_->SetRowCount(count + 1);
        grid_->viewport()->update();
    }
}

// Ignores the header and rows past the end. The selection handler is called directly, so the
// hosted control is loaded again even if the cell was current already.
void TConfigTempBtns::SelectCell(int col, int row)
{
    if (row < 1 || row >= grid_->RowCount())
        return;
    grid_->FocusCell(col, row);
    TBGridNewSelection();
}

void TConfigTempBtns::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QWidget* owner = parentWidget())
        move(owner->window()->geometry().center() - rect().center());
    // Starts on the first button, or on the last row when the caller handed in a file, since the
    // constructor appended it there: four buttons make five rows, and row 4 is selected.
    if (grid_->isVisible() || grid_->RowCount() > 1)
        SelectCell(MarkerCol, templateFile_.empty() ? 1 : grid_->RowCount() - 1);
    Panel2Resize();
}

void TConfigTempBtns::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Panel2Resize();
}

void TConfigTempBtns::Panel2Resize()
{
    // The marker column has no hosted control, so going there first takes any control off the grid
    // before the column widths change.
    if (grid_->RowCount() > 1)
        SelectCell(MarkerCol, grid_->Row());
    // The File Name column takes what the others leave. With a viewport of 480 and lines one pixel
    // wide, that is 480 - 15 - 24 - 75 - 5 = 361; it never gets less than 20.
    const int rest = grid_->viewport()->width() - grid_->ColWidth(MarkerCol) -
                     grid_->ColWidth(IconCol) - grid_->ColWidth(BrowseCol) -
                     5 * grid_->GridLineWidth();
    grid_->SetColWidth(FileCol, std::max(rest, 20));
    if (grid_->Col() == FileCol)
        fnEdit_->resize(grid_->ColWidth(FileCol), fnEdit_->height());
}

QString TConfigTempBtns::FileCellText(const QFontMetrics& metrics, const QString& path, int width)
{
    // The end of a long path (the file's name) stays in sight, and an ellipsis says that its
    // start is left out rather than a cut glyph at the cell's edge.
    return metrics.elidedText(path, Qt::ElideLeft, width);
}

void TConfigTempBtns::TBGridNewSelection()
{
    if (grid_->RowCount() <= 1)
        return;
    const int row = grid_->Row();
    // The header cannot be edited, so the selection moves to row 1. SelectCell calls this handler
    // again, and the row count checked above guarantees that it accepts that row.
    if (row < 1) {
        SelectCell(grid_->Col(), 1);
        return;
    }
    switch (grid_->Col()) {
    case IconCol:
        // The inner call is the member, which gives the icon number stored for a row; the
        // qualified one is the free function that turns the number into a picture.
        iconBtn_->setIcon(qyr::shell::TemplateIcon(TemplateIcon(row)));
        grid_->SetActiveControl(iconBtn_);
        break;
    case FileCol:
        fnEdit_->setText(ui::ToQString(TemplateFileName(row)));
        grid_->SetActiveControl(fnEdit_);
        break;
    case BrowseCol:
        grid_->SetActiveControl(browse_);
        break;
    default:
        grid_->SetActiveControl(nullptr);
        break;
    }
    grid_->viewport()->update();
}

// A key pressed on a grid cell goes on to the control hosted there, so typing on a File Name cell
// starts the edit without losing the first character. The marker column has no control and drops
// the key.
void TConfigTempBtns::TBGridFocusControl(QKeyEvent* key)
{
    if (grid_->Row() < 1 || !key)
        return;
    QWidget* control = nullptr;
    switch (grid_->Col()) {
    case IconCol:
        control = iconBtn_;
        break;
    case FileCol:
        control = fnEdit_;
        break;
    case BrowseCol:
        control = browse_;
        break;
    default:
        return;
    }
    components::PassKeyToEditor(*control, *key);
}

// Stores the typed path under the grid's current row, and only while the File Name column is
// current, because the field itself does not remember which row it was loaded for.
void TConfigTempBtns::TFNEditExit()
{
    const int row = grid_->Row();
    if (row >= 1 && row < grid_->RowCount() && grid_->Col() == FileCol)
        SetTemplateFileName(row, ui::FromQString(fnEdit_->text()));
    grid_->viewport()->update();
}

void TConfigTempBtns::BrowseClick()
{
    // The row is fixed before the file dialog runs, since the dialog handles events while it is
    // open.
    const int row = grid_->Row();
    // Without dialogs from the caller, a set is made for this one call; it is declared out here so
    // that it lives until the function returns.
    std::unique_ptr<KzDialogs> own;
    KzDialogs* dialogs = dialogs_;
    if (!dialogs) {
        own = std::make_unique<KzDialogs>();
        dialogs = own.get();
    }
    if (!dialogs->Execute(FileKind::OpenTemplate))
        return;
    SetTemplateFileName(row, dialogs->FileName);
    const std::string folder = std::filesystem::path(dialogs->FileName).parent_path().string();
    if (general_)
        general_->SetFolder(FolderKind::Templates, folder);
    else
        General().SetFolder(FolderKind::Templates, folder);
    // The path field holds its own copy, which TFNEditExit would otherwise write back over the
    // path just chosen.
    if (grid_->Col() == FileCol)
        fnEdit_->setText(ui::ToQString(dialogs->FileName));
    grid_->viewport()->update();
}

void TConfigTempBtns::IconBtnClick()
{
    const int row = grid_->Row();
    grid_->viewport()->update();
    TIconSel picker(this);
    picker.Index = TemplateIcon(row);
    ui::ExecModal(picker);
    // Index carries the choice both ways, and the modal result is not looked at: a picker that
    // leaves Index alone has the same icon stored again.
    SetTemplateIcon(row, picker.Index);
    // Selecting the cell again loads the new picture into the hosted icon button.
    SelectCell(grid_->Col(), row);
    grid_->viewport()->update();
}

void TConfigTempBtns::AddBtnClick()
{
    // The row count is the number of buttons plus one, so exactly one slot is added. Two buttons
    // give three rows; slot 3 is made, the grid grows to four rows and last is 3.
    EnsureSlots(grid_->RowCount());
    RefreshGrid();
    const int last = grid_->RowCount() - 1;
    // BrowseClick and DelBtnClick both work on the grid's current row, so the new one must be
    // selected first. If the file dialog is cancelled, the name stays empty and the slot is
    // deleted again.
    SelectCell(MarkerCol, last);
    BrowseClick();
    if (TemplateFileName(last).empty())
        DelBtnClick();
    else
        RefreshGrid();
    Panel2Resize();
}

void TConfigTempBtns::DelBtnClick()
{
    const int count = ButtonCount();
    const int row = grid_->Row();
    if (count == 0 || row < 1 || row > count)
        return;
    TemplateButtonList list;
    // The entries after the deleted one move down by one and the last slot is then dropped.
    // Deleting 2 of 4 copies 3 to 2 and 4 to 3, then removes slot 4. For the last button there is
    // nothing to move.
    if (count >= 2 && row != count) {
        for (int i = row; i < count; ++i) {
            list.SetFileName(i, list.FileName(i + 1).value_or(std::string()));
            list.SetIcon(i, list.StoredIcon(i + 1).value_or(-1));
        }
    }
    list.DeleteFileName(count);
    list.DeleteIcon(count);
    RefreshGrid();
    // Stays on the same row, which now shows the next button, or goes to the new last row: after
    // deleting row 4 of 4, row 3 is selected.
    if (grid_->RowCount() > 1)
        SelectCell(MarkerCol, std::min(row, grid_->RowCount() - 1));
    else
        grid_->SetActiveControl(nullptr);
    Panel2Resize();
}

void TConfigTempBtns::UpButtonClick()
{
    const int row = grid_->Row();
    // The first button cannot go further up. A pair is named by its upper slot, so row 3 swaps
    // slots 2 and 3, and the selection follows the button to row 2.
    if (row < 2 || row >= grid_->RowCount())
        return;
    SwapButtons(row - 1);
    SelectCell(FileCol, row - 1);
}

void TConfigTempBtns::DownButtonClick()
{
    const int row = grid_->Row();
    // The last button cannot go further down: with four buttons the grid has five rows, and row 4
    // is refused.
    if (row < 1 || row >= grid_->RowCount() - 1)
        return;
    SwapButtons(row);
    SelectCell(FileCol, row + 1);
}

void TConfigTempBtns::FormClose()
{
    // done can be called more than once; the clearing up runs only the first time.
    if (closed_)
        return;
    closed_ = true;
    // A path typed but not yet left is kept first.
    if (fnEdit_->isVisible())
        TFNEditExit();
    int row = 1;
    // The count is read on each pass because deletions shrink it. After a deletion the next button
    // has moved into the same row, so row advances only past a named one. With a, empty, empty, b,
    // row 2 is deleted twice and b ends up there.
    while (row <= ButtonCount()) {
        if (TemplateFileName(row).empty()) {
            // DelBtnClick deletes the grid's current row. The marker column also keeps TFNEditExit
            // from writing a path while the rows shift.
            grid_->FocusCell(MarkerCol, row);
            DelBtnClick();
        } else {
            ++row;
        }
    }
}

// OK, Escape and the title bar's close button all end here, so this one override covers them.
void TConfigTempBtns::done(int result)
{
    FormClose();
    QDialog::done(result);
}

// Paints from the stored list, not from the hosted controls, so rows that have no control over
// them still look like an icon button, a path and a Browse button.
void TConfigTempBtns::TBGridDrawCell(QPainter* painter, int col, int row, QRect rect, int)
{
    const QColor face = palette().color(QPalette::Button);
    if (row == 0) {
        painter->fillRect(rect, face);
        const char* header = col == FileCol ? "   File Name" : col == BrowseCol ? " " : "";
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->drawText(rect.adjusted(0, 3, 0, 0), Qt::AlignLeft | Qt::AlignTop, header);
        return;
    }
    switch (col) {
    case MarkerCol:
        painter->fillRect(rect, face);
        if (row == grid_->Row())
            components::DrawRowMarker(*painter, rect);
        break;
    case IconCol:
        painter->fillRect(rect, face);
        // A picture of 16 pixels placed 4 in from the corner is centred in the cell of 24 by 24.
        qyr::shell::TemplateIcon(TemplateIcon(row))
            .paint(painter, QRect(rect.left() + 4, rect.top() + 4, 16, 16));
        components::DrawRaisedFrame(*painter, FrameOf(rect));
        break;
    case FileCol: {
        painter->fillRect(rect, Qt::white);
        const QRect inner = rect.adjusted(2, 0, -2, 0);
        const QString text = FileCellText(painter->fontMetrics(),
                                          ui::ToQString(TemplateFileName(row)), inner.width());
        painter->setPen(Qt::black);
        painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, text);
        break;
    }
    default:
        components::DrawBrowseFace(*painter, rect, palette());
        components::DrawRaisedFrame(*painter, FrameOf(rect));
        break;
    }
}

} // namespace qyr::shell
