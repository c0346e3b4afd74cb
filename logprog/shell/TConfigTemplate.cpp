/*
 * Edits the list of template buttons, for graphs or for exports, in a four-column grid and, in
 * graph mode, the auto-run template as well. Changes go straight into the LogSettings passed in by
 * reference, so closing the dialog in any way keeps them. One editor at a time is placed over the
 * current cell, and editRow_ remembers which entry the file name edit was opened on. Adding,
 * deleting and swapping therefore call LeaveEditor first to store the text, then change the list,
 * and end with SelectCell to open an editor on the new state.
 */
#include "logprog/shell/TConfigTemplate.h"

#include "logprog/shell/TISForm.h"
#include "logprog/shell/TOpenVelmoraDialog.h"
#include "logprog/shell/Vorn99Pictures.h"

#include "common/components/ControlGrid.h"
#include "common/components/EditorKey.h"
#include "common/components/TemplateButtonCells.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace qyr::logshell {

namespace {

constexpr int IconWidth = 24;
constexpr int BrowseWidth = 75;

// The first six export buttons take the export pictures, 12 to 17; the later ones and every
// graph-template button take their position.
int NewButtonIcon(bool exportMode, int position)
{
    // Positions count from 0, so the sixth export button (5) gets 17 and the seventh (6) gets 6.
    // In graph mode position 5 gives 5.
    return exportMode && position < 6 ? 12 + position : position;
}

bool IsArrowKey(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

// File names are kept in the settings as encoded bytes and shown as text. This and ShownFileName
// are the two directions, and a name passes through one of them when it moves between a control
// and the settings.
std::string ChosenFileName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

QString ShownFileName(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

} // namespace

// settings is held by reference and must outlive the dialog. The controls are built and connected
// before SetGraphMode fills them at the end; for the export list, SetExportMode is called
// afterwards.
TConfigTemplate::TConfigTemplate(logmodel::LogSettings& settings, QWidget* owner)
    : QDialog(owner), settings_(settings)
{
    setObjectName(QStringLiteral("ConfigTemplate"));
    resize(430, 330);
    auto* layout = new QVBoxLayout(this);

    auto* gridArea = new QWidget(this);
    gridArea->setObjectName(QStringLiteral("GridPanel"));
    auto* gridLayout = new QVBoxLayout(gridArea);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    noTemplates_ = new QLabel(QStringLiteral("No template buttons have been added"), gridArea);
    noTemplates_->setObjectName(QStringLiteral("NoTemplates"));
    noTemplates_->setAlignment(Qt::AlignCenter);
    noTemplates_->setWordWrap(true);
    noTemplates_->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    gridLayout->addWidget(noTemplates_);
    grid_ = new components::TControlGrid(gridArea);
    grid_->setObjectName(QStringLiteral("TemplateGrid"));
    grid_->SetColCount(4);
    // With no fixed columns or rows, grid rows and list entries share the same numbers: row 0 is
    // entry 0.
    grid_->SetFixedCols(0);
    grid_->SetFixedRows(0);
    grid_->SetDefaultRowHeight(24);
    grid_->SetColWidth(MarkerCol, 15);
    grid_->SetColWidth(IconCol, IconWidth);
    grid_->SetColWidth(FileCol, 220);
    grid_->SetColWidth(BrowseCol, BrowseWidth);
    // The four columns take 15 + 24 + 220 + 75 = 334 pixels, within the dialog's initial width of
    // 430, so no sideways scroll bar is offered.
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridLayout->addWidget(grid_);

    // The editors live beside the grid and are placed over its current cell.
    iconBtn_ = new QToolButton(gridArea);
    iconBtn_->setObjectName(QStringLiteral("IconBtn"));
    iconBtn_->hide();
    fNameEdit_ = new QLineEdit(gridArea);
    fNameEdit_->setObjectName(QStringLiteral("FNameEdit"));
    fNameEdit_->hide();
    fNameEdit_->installEventFilter(this);
    browseBtn_ = new QPushButton(QStringLiteral("Browse"), gridArea);
    browseBtn_->setObjectName(QStringLiteral("BrowseBtn"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed
    // elsewhere in the dialog could then press this one.
    browseBtn_->setAutoDefault(false);
    browseBtn_->hide();

    auto* middle = new QHBoxLayout;
    middle->addWidget(gridArea, 1);
    auto* arrows = new QVBoxLayout;
    moveUp_ = new QToolButton(this);
    moveUp_->setObjectName(QStringLiteral("MoveUpBtn"));
    moveUp_->setArrowType(Qt::UpArrow);
    moveUp_->setToolTip(QStringLiteral("Move up"));
    moveDown_ = new QToolButton(this);
    moveDown_->setObjectName(QStringLiteral("MoveDownBtn"));
    moveDown_->setArrowType(Qt::DownArrow);
    moveDown_->setToolTip(QStringLiteral("Move down"));
    arrows->addStretch(1);
    arrows->addWidget(moveUp_);
    arrows->addWidget(moveDown_);
    arrows->addStretch(1);
    middle->addLayout(arrows);
    layout->addLayout(middle, 1);

    arGroup_ = new QGroupBox(QStringLiteral("Auto Run Template"), this);
    arGroup_->setObjectName(QStringLiteral("ARGroup"));
    auto* arLayout = new QHBoxLayout(arGroup_);
    arActive_ = new QCheckBox(QStringLiteral("Active"), arGroup_);
    arActive_->setObjectName(QStringLiteral("ARActive"));
    arEdit_ = new QLineEdit(arGroup_);
    arEdit_->setObjectName(QStringLiteral("AREdit"));
    arBrowse_ = new QPushButton(QStringLiteral("Browse"), arGroup_);
    arBrowse_->setObjectName(QStringLiteral("ARBrowse"));
    arBrowse_->setAutoDefault(false);
    arLayout->addWidget(arActive_);
    arLayout->addWidget(arEdit_, 1);
    arLayout->addWidget(arBrowse_);
    layout->addWidget(arGroup_);

    auto* buttons = new QHBoxLayout;
    addBtn_ = new QPushButton(QStringLiteral("Add"), this);
    addBtn_->setObjectName(QStringLiteral("AddBtn"));
    deleteBtn_ = new QPushButton(QStringLiteral("Delete"), this);
    deleteBtn_->setObjectName(QStringLiteral("DeleteBtn"));
    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName(QStringLiteral("OKBtn"));
    for (QPushButton* button : {addBtn_, deleteBtn_, okBtn_})
        button->setAutoDefault(false);
    buttons->addWidget(addBtn_);
    buttons->addWidget(deleteBtn_);
    buttons->addStretch(1);
    buttons->addWidget(okBtn_);
    layout->addLayout(buttons);

    connect(addBtn_, &QPushButton::clicked, this, &TConfigTemplate::AddClick);
    connect(deleteBtn_, &QPushButton::clicked, this, &TConfigTemplate::DeleteClick);
    connect(moveUp_, &QToolButton::clicked, this, &TConfigTemplate::MoveUpClick);
    connect(moveDown_, &QToolButton::clicked, this, &TConfigTemplate::MoveDownClick);
    connect(okBtn_, &QPushButton::clicked, this, &TConfigTemplate::OKClick);
    connect(iconBtn_, &QToolButton::clicked, this, &TConfigTemplate::IconBtnClick);
    connect(browseBtn_, &QPushButton::clicked, this, &TConfigTemplate::BrowseClick);
    // editingFinished comes when the edit loses focus or Enter is pressed. FNameEditExit may thus
    // run for text already stored, which only writes the same name again.
    connect(fNameEdit_, &QLineEdit::editingFinished, this, &TConfigTemplate::FNameEditExit);
    // clicked is sent only for the user's action, so the setChecked call in SetGraphMode does not
    // write to the settings.
    connect(arActive_, &QCheckBox::clicked, this, &TConfigTemplate::ARActiveClick);
    connect(arEdit_, &QLineEdit::editingFinished, this, &TConfigTemplate::AREditExit);
    connect(arBrowse_, &QPushButton::clicked, this, &TConfigTemplate::ARBrowseClick);
    connect(grid_, &components::TControlGrid::OnNewSelection, this,
            &TConfigTemplate::TemplateGridNewSelection);
    connect(grid_, &components::TControlGrid::OnFocusControl, this,
            &TConfigTemplate::TemplateGridFocusControl);
    connect(grid_, &components::TControlGrid::OnDrawCell, this,
            &TConfigTemplate::TemplateGridDrawCell);
    // Keys reach the grid itself, while mouse events reach its viewport, so the filter is needed
    // on both.
    grid_->installEventFilter(this);
    grid_->viewport()->installEventFilter(this);

    SetGraphMode();
}

// Also loads the auto-run controls, which belong to graph mode only. autoRunActive counts as on
// for values above 0, while ARActiveClick writes back just 0 or 1.
void TConfigTemplate::SetGraphMode()
{
    exportMode_ = false;
    setWindowTitle(QStringLiteral("Configure Graph Templates"));
    arGroup_->show();
    arActive_->setChecked(settings_.autoRunActive > 0);
    arEdit_->setText(ShownFileName(settings_.autoRunTemplate));
    RefreshGrid();
}

// The auto-run box is only hidden and keeps its text; done() tests exportMode_ so that this text
// is not stored.
void TConfigTemplate::SetExportMode()
{
    exportMode_ = true;
    setWindowTitle(QStringLiteral("Configure Export Templates"));
    arGroup_->hide();
    RefreshGrid();
}

// Chosen anew at each call by exportMode_. A reference taken from here stays with its own list if
// the mode changes.
std::vector<logmodel::TemplateButton>& TConfigTemplate::List()
{
    return exportMode_ ? settings_.exportTemplates : settings_.templates;
}

// Fits the grid to the list. An empty list hides the grid behind the notice but leaves it one row,
// so a grid row need not have an entry; that is why the other methods test the row against the
// list's size.
void TConfigTemplate::RefreshGrid()
{
    const int count = int(List().size());
    const bool empty = count == 0;
    noTemplates_->setVisible(empty);
    grid_->setVisible(!empty);
    deleteBtn_->setEnabled(!empty);
    if (empty) {
        grid_->SetActiveControl(nullptr);
        grid_->SetRowCount(1);
        return;
    }
    grid_->SetRowCount(count);
    grid_->viewport()->update();
}

void TConfigTemplate::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Runs when the dialog is shown, so the list is read afresh and the first entry's file name is
// open for editing. An empty list has no cell to select.
void TConfigTemplate::FormShow()
{
    RefreshGrid();
    if (!List().empty())
        SelectCell(FileCol, 0);
}

// A row outside the list is ignored. The selection handler is called directly too, so the editor
// is loaded again from the list even when the cell was current already, as after a swap.
void TConfigTemplate::SelectCell(int col, int row)
{
    if (row < 0 || row >= int(List().size()))
        return;
    grid_->FocusCell(col, row);
    TemplateGridNewSelection();
}

// By the time this runs the grid may already name the new row, so the old text is stored through
// editRow_: going from row 2 to row 3, editRow_ is still 2 and the text goes to entry 2.
void TConfigTemplate::TemplateGridNewSelection()
{
    // What the edit holds belongs to the row it was opened on.
    FNameEditExit();
    const int row = grid_->Row();
    if (row < 0 || row >= int(List().size())) {
        grid_->SetActiveControl(nullptr);
        return;
    }
    switch (grid_->Col()) {
    case IconCol:
        iconBtn_->setIcon(QIcon(TemplateIcon(List()[size_t(row)].icon)));
        grid_->SetActiveControl(iconBtn_);
        break;
    case FileCol:
        fNameEdit_->setText(ShownFileName(List()[size_t(row)].fileName));
        // Set together with the text and before the edit becomes the active control, because
        // FNameEditExit stores that text under this row from then on.
        editRow_ = row;
        grid_->SetActiveControl(fNameEdit_);
        break;
    case BrowseCol:
        grid_->SetActiveControl(browseBtn_);
        break;
    default:
        grid_->SetActiveControl(nullptr);
        break;
    }
    grid_->viewport()->update();
}

// Hands a key on to the editor over the current cell. key may be null, and then there is nothing
// to pass on.
void TConfigTemplate::TemplateGridFocusControl(QKeyEvent* key)
{
    QWidget* editor = grid_->ActiveControl();
    if (!key || !editor || List().empty())
        return;
    components::PassKeyToEditor(*editor, *key);
}

// Opens the chooser or the file dialog for the icon and Browse columns; a click in the other two
// needs nothing beyond the selection.
void TConfigTemplate::TemplateGridClick()
{
    if (arrowHeld_ || List().empty())
        return;
    if (grid_->Col() == IconCol)
        IconBtnClick();
    else if (grid_->Col() == BrowseCol)
        BrowseClick();
}

// Serves three watched objects: keys on the grid keep arrowHeld_ up to date, a mouse release in
// its viewport counts as a click, and keys in the file name edit can end the editing.
bool TConfigTemplate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Moving with the arrows must not open the chooser or the file dialog on the way.
        if (IsArrowKey(key->key()))
            arrowHeld_ = event->type() == QEvent::KeyPress;
    } else if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QPoint cell = grid_->MouseToCell(point);
        // A release over a cell other than the current one is not taken as a click.
        if (cell.x() == grid_->Col() && cell.y() == grid_->Row())
            TemplateGridClick();
    } else if (watched == fNameEdit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter and Escape go back to the grid; leaving the edit keeps its text.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            FNameEditExit();
            grid_->setFocus();
            // The key is used up here. Passed on, Escape would reach the dialog, which closes on
            // it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Stores the text only while the edit is the active control and its row still exists, so callers
// need not check first: after LeaveEditor, or with another column's editor open, it does nothing.
void TConfigTemplate::FNameEditExit()
{
    const int row = editRow_;
    if (grid_->ActiveControl() != fNameEdit_ || row < 0 || row >= int(List().size()))
        return;
    List()[size_t(row)].fileName = ChosenFileName(fNameEdit_->text());
    grid_->viewport()->update();
}

void TConfigTemplate::LeaveEditor()
{
    // The row's list entry changes next: the edit's text is stored first and not again.
    FNameEditExit();
    // Taking the control off makes later FNameEditExit calls return at once. If it stayed, the one
    // in TemplateGridNewSelection would write the old text over whichever entry now has that row
    // number.
    grid_->SetActiveControl(nullptr);
}

void TConfigTemplate::AddClick()
{
    LeaveEditor();
    auto& list = List();
    // The old size is the new entry's row: with three entries the new one is row 3. RefreshGrid
    // must come before SelectCell, as the grid gets that row only then.
    const int position = int(list.size());
    list.push_back({NewButtonIcon(exportMode_, position), std::string()});
    RefreshGrid();
    SelectCell(FileCol, position);
}

// After the erase the next entry moves up into the same row and becomes current. If the last one
// was deleted, the selection moves up instead: with three entries, deleting row 2 selects min(2,
// 1) = 1.
void TConfigTemplate::DeleteClick()
{
    auto& list = List();
    const int row = grid_->Row();
    if (row < 0 || row >= int(list.size()))
        return;
    LeaveEditor();
    list.erase(list.begin() + row);
    RefreshGrid();
    if (!list.empty())
        SelectCell(grid_->Col(), std::min(row, int(list.size()) - 1));
}

// Swaps first with first + 1. Both must be in the list, which the two callers check. LeaveEditor
// comes before the swap so that a name just typed moves with its entry.
void TConfigTemplate::SwapRows(int first)
{
    auto& list = List();
    LeaveEditor();
    std::swap(list[size_t(first)], list[size_t(first) + 1]);
}

// Row 0 has nothing above it and is refused. For row 2, SwapRows(1) exchanges entries 1 and 2.
void TConfigTemplate::MoveUpClick()
{
    const int row = grid_->Row();
    if (row < 1 || row >= int(List().size()))
        return;
    SwapRows(row - 1);
    // The same row stays current and now shows the neighbour.
    SelectCell(grid_->Col(), row);
}

// The last row has nothing below it: with three entries, row 2 returns without a swap. Otherwise
// the current row stays the same, as in MoveUpClick, and SelectCell reloads its editor.
void TConfigTemplate::MoveDownClick()
{
    const int row = grid_->Row();
    if (row < 0 || row >= int(List().size()) - 1)
        return;
    SwapRows(row);
    SelectCell(grid_->Col(), row);
}

// IconIndex takes the present icon into the chooser and brings the choice back. SelectCell then
// puts the stored picture on the icon button.
void TConfigTemplate::IconBtnClick()
{
    const int row = grid_->Row();
    if (row < 0 || row >= int(List().size()))
        return;
    TISForm chooser(this);
    chooser.IconIndex = List()[size_t(row)].icon;
    ui::ExecModal(chooser);
    List()[size_t(row)].icon = chooser.IconIndex;
    SelectCell(grid_->Col(), row);
}

// Returns the chosen name, or an empty string when the dialog is cancelled, on which the callers
// keep the name they had. An existing current file sets the folder and the name; otherwise the
// dialog opens in templatesDir.
std::string TConfigTemplate::ChooseFile(const QString& title, const std::string& current,
                                        bool exportFiles)
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(title);
    dialog.SetFilter(exportFiles ? QStringLiteral("Auto Export Templates (*.aet)|*.aet")
                                 : QStringLiteral("Templates (*.dgt)|*.dgt"));
    // The exists overload with an error code does not throw, so a path that cannot be examined
    // counts as not existing.
    std::error_code error;
    if (!current.empty() && std::filesystem::exists(current, error)) {
        const std::filesystem::path path(current);
        dialog.SetFolder(ShownFileName(path.parent_path().string()));
        dialog.SetFileName(ShownFileName(path.filename().string()));
    } else {
        dialog.SetFolder(ShownFileName(settings_.templatesDir));
    }
    dialog.SetExtraWidgets([](QFileDialog& shown) { TOpenVelmoraDialog::AddPreview(shown); });
    if (!dialog.Execute(this))
        return {};
    return ChosenFileName(dialog.FileName());
}

// LeaveEditor stores a name still being typed, so that ChooseFile starts from it. The last
// SelectCell runs after a cancel as well, to put back the editor that LeaveEditor took off.
void TConfigTemplate::BrowseClick()
{
    LeaveEditor();
    const int row = grid_->Row();
    if (row < 0 || row >= int(List().size()))
        return;
    const std::string file = ChooseFile(QStringLiteral("Set Template Button"),
                                        List()[size_t(row)].fileName, exportMode_);
    if (!file.empty())
        List()[size_t(row)].fileName = file;
    SelectCell(grid_->Col(), row);
}

void TConfigTemplate::ARActiveClick()
{
    settings_.autoRunActive = arActive_->isChecked() ? 1 : 0;
}

// Runs when editing ends, before browsing and, in graph mode, at closing. An emptied edit clears
// the stored name.
void TConfigTemplate::AREditExit()
{
    settings_.autoRunTemplate = ChosenFileName(arEdit_->text());
}

void TConfigTemplate::ARBrowseClick()
{
    // Text still in the edit is stored first, so that the file dialog starts from it.
    AREditExit();
    const std::string file =
        ChooseFile(QStringLiteral("Set Auto RunTemplate"), settings_.autoRunTemplate, false);
    if (file.empty())
        return;
    settings_.autoRunTemplate = file;
    arEdit_->setText(ShownFileName(file));
    // Choosing a file also switches auto-run on. setChecked sends no clicked signal, hence the
    // direct call that stores it.
    arActive_->setChecked(true);
    ARActiveClick();
}

void TConfigTemplate::OKClick()
{
    done(ui::mrOk);
}

// QDialog passes accept, reject and closing the window through done(), so text still in an edit is
// stored however the dialog ends.
void TConfigTemplate::done(int result)
{
    FNameEditExit();
    if (!exportMode_)
        AREditExit();
    QDialog::done(result);
}

// Draws from the list and not from the grid, so a changed entry shows after a viewport update. The
// one row kept for an empty list draws nothing.
void TConfigTemplate::TemplateGridDrawCell(QPainter* painter, int col, int row, QRect rect, int)
{
    if (row < 0 || row >= int(List().size()))
        return;
    const auto& button = List()[size_t(row)];
    const QColor face = palette().color(QPalette::Button);
    switch (col) {
    case MarkerCol:
        painter->fillRect(rect, face);
        if (row == grid_->Row())
            components::DrawRowMarker(*painter, rect);
        // Returns where the other columns break, so the marker cell gets no frame.
        return;
    case IconCol:
        painter->fillRect(rect, face);
        painter->drawPixmap(rect.left() + 4, rect.top() + 4, TemplateIcon(button.icon));
        break;
    case FileCol:
        painter->fillRect(rect, Qt::white);
        // The text is inset by 2 pixels on both sides, so the elided width is the cell's less 4: a
        // cell 220 wide leaves 216 for the name.
        painter->setPen(Qt::black);
        // A long path keeps its end, the file's name, in sight.
        painter->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(ShownFileName(button.fileName),
                                                            Qt::ElideLeft, rect.width() - 4));
        break;
    default:
        components::DrawBrowseFace(*painter, rect, palette());
        break;
    }
    // The icon, file and Browse cells are framed along their own edges.
    components::DrawRaisedFrame(*painter, rect.adjusted(0, 0, -1, -1));
}

} // namespace qyr::logshell
