/*
 * Edits the points of one function table in a two-column grid, with one edit box for the current
 * cell. Selecting a cell loads its text into the box; losing the focus commits the box to the
 * points object, and the text is then reloaded to show what was stored. Insert and Delete change
 * the points first and the grid after them. An empty table shows a label in place of the grid.
 * Closing commits the open cell and then sorts the points.
 */
#include "logprog/setup/ui/TFTEditor.h"

#include "common/components/ControlGrid.h"
#include "common/components/EditorKey.h"
#include "common/components/TypedNumber.h"
#include "common/components/VEdit.h"
#include "logprog/setup/ui/BoxCaption.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::logsetup {

using components::TControlGrid;

namespace {

constexpr int MaxGridHeight = 120;

} // namespace

TFTEditor::TFTEditor(SetupModel& model, int tableIndex, QWidget* parent)
    : QDialog(parent), TableIndex(tableIndex), model_(model), points_(model, tableIndex)
{
    setObjectName(QStringLiteral("TFTEditor"));
    setWindowTitle(QStringLiteral("Function Table Editor"));
    // A small dialog with only its close button. Not a Qt::Tool window: a tool window is not
    // activated when shown, so the keys typed into it would go to the setup editor.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    NoFTLab = new QLabel(QStringLiteral("No Function Table Entries"), this);
    NoFTLab->setObjectName(QStringLiteral("NoFTLab"));
    NoFTLab->setStyleSheet(QStringLiteral("color: red"));
    NoFTLab->hide();
    layout->addWidget(NoFTLab);
    FTGrid = new TControlGrid(this);
    FTGrid->setObjectName(QStringLiteral("FTGrid"));
    FTGrid->SetFixedCols(0);
    // Row 0 is the header, so a point's number equals its grid row and the row count is one more
    // than the point count.
    FTGrid->SetFixedRows(1);
    FTGrid->SetDefaultRowHeight(20);
    FTGrid->SetColCount(2);
    FTGrid->SetRowCount(2);
    FTGrid->SetColWidth(0, 90);
    FTGrid->SetColWidth(1, 110);
    FTGrid->setMaximumHeight(MaxGridHeight);
    layout->addWidget(FTGrid);
    VEdit = new components::TVEdit(this);
    VEdit->setObjectName(QStringLiteral("VEdit"));
    // Read as typed when the cell is left (Commit): "67,5" is refused, not written as 67.
    VEdit->SetKeepsTypedText(true);
    VEdit->SetImposeLimits(false); // inputs are clamped on commit, outputs taken as typed
    VEdit->hide();
    VEdit->installEventFilter(this);
    auto* buttons = new QHBoxLayout;
    Insert = new QPushButton(QStringLiteral("&Insert"), this);
    Insert->setObjectName(QStringLiteral("Insert"));
    Delete = new QPushButton(QStringLiteral("&Delete"), this);
    Delete->setObjectName(QStringLiteral("Delete"));
    // In a QDialog an auto-default button can be clicked by Return, which here has to end the cell
    // edit instead.
    for (QPushButton* b : {Insert, Delete}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    connect(FTGrid, &TControlGrid::OnDrawCell, this,
            [this](QPainter* painter, int col, int row, QRect rect, int state) {
                if (!painter)
                    return;
                const bool header = row == 0;
                const bool selected = !header && (state & TControlGrid::gdSelected);
                painter->fillRect(rect, header     ? palette().button()
                                        : selected ? palette().highlight()
                                                   : palette().base());
                painter->setPen(selected ? palette().highlightedText().color()
                                         : palette().text().color());
                painter->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignHCenter | Qt::AlignTop,
                                  ui::ToQString(points_.CellText(row, col)));
            });
    // The scripted dump: the current cell, the rows and the editor's text.
    ui::AddDumpLines(this, [this] {
        QWidget* focus = QApplication::focusWidget();
        return QStringList{QStringLiteral("TFTEditor|row=%1|col=%2|rows=%3|edit=%4|focus=%5")
                               .arg(FTGrid->Row())
                               .arg(FTGrid->Col())
                               .arg(FTGrid->isVisible() ? FTGrid->RowCount() : 0)
                               .arg(ui::EscapeLogField(VEdit->text()))
                               .arg(focus ? focus->objectName() : QString())};
    });
    connect(FTGrid, &TControlGrid::OnNewSelection, this, &TFTEditor::FTGridNewSelection);
    connect(FTGrid, &TControlGrid::OnFocusControl, this, &TFTEditor::FTGridFocusControl);
    connect(Insert, &QPushButton::clicked, this, &TFTEditor::InsertClick);
    connect(Delete, &QPushButton::clicked, this, &TFTEditor::DeleteClick);
}

void TFTEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show event comes again when the dialog is hidden and shown once more; the flag keeps the
    // first-time setup from resetting the current cell.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Grid and label take turns. Hiding the grid also detaches and hides the edit box, so Commit,
// which tests the box's visibility, writes nothing for an empty table.
void TFTEditor::ShowPoints(bool visible)
{
    FTGrid->setVisible(visible);
    NoFTLab->setVisible(!visible);
    if (!visible) {
        FTGrid->SetActiveControl(nullptr);
        VEdit->hide();
    }
}

void TFTEditor::FormShow()
{
    const int count = points_.Count();
    ShowPoints(count > 0);
    if (count == 0)
        return;
    FTGrid->SetRowCount(count + 1);
    FTGrid->DoAutoSize();
    FTGrid->FocusCell(0, 1); // the first point's input
    FTGrid->setFocus();
    FTGridNewSelection();
}

void TFTEditor::FTGridNewSelection()
{
    if (!FTGrid->isVisible() && points_.Count() == 0)
        return;
    const int col = FTGrid->Col();
    // Column 0 is the whole-number input and column 1 the floating-point output; the limits are
    // imposed on column 0 alone.
    VEdit->SetEditType(col == 0 ? components::etInteger : components::etFloat);
    // An input is a 16-bit raw value: one beyond is refused with the limits (Commit), not
    // clamped unseen by the write.
    VEdit->SetMin(0);
    VEdit->SetMax(65535);
    VEdit->SetImposeLimits(col == 0);
    VEdit->setText(ui::ToQString(points_.CellText(FTGrid->Row(), col)));
    FTGrid->SetActiveControl(VEdit);
    FTGrid->viewport()->update();
}

void TFTEditor::RequestClose()
{
    if (closeRequested_)
        return;
    closeRequested_ = true;
    // Queued, so the dialog closes after the current key handler has returned and not in the
    // middle of it. The flag set above drops later requests.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TFTEditor::FTGridFocusControl(QKeyEvent* key)
{
    if (!key)
        return;
    switch (key->key()) {
    case Qt::Key_Escape:
        RequestClose();
        return;
    case Qt::Key_Insert:
        InsertClick();
        return;
    case Qt::Key_Delete:
        DeleteClick();
        return;
    default:
        break;
    }
    // Keys without text, such as Shift or the arrows, must not wipe the value that is cleared
    // below.
    if (!VEdit->isVisible() || key->text().isEmpty())
        return;
    VEdit->clear(); // typing starts a fresh value
    components::PassKeyToEditor(*VEdit, *key);
}

void TFTEditor::keyPressEvent(QKeyEvent* event)
{
    // Escape on the form itself (the grid hands it on through FocusControl).
    if (event->key() == Qt::Key_Escape) {
        RequestClose();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFTEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == VEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Escape in the box commits too and is swallowed here, so the dialog stays open; a second
        // Escape, by then in the grid, closes it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            FTGrid->setFocus(); // leaving the edit commits it
            return true;
        }
    }
    if (watched == VEdit && event->type() == QEvent::FocusOut)
        VEditExit();
    return QDialog::eventFilter(watched, event);
}

// The message box in Commit takes the focus and can bring another FocusOut while the first is
// still being handled; committing_ stops that nested commit. The box also runs an event loop in
// which the dialog may be destroyed, so the flag is reset only if the dialog still exists.
void TFTEditor::VEditExit()
{
    if (committing_)
        return;
    committing_ = true;
    const QPointer<TFTEditor> guard(this);
    Commit();
    if (guard)
        committing_ = false;
}

void TFTEditor::Commit()
{
    const int row = FTGrid->Row();
    const int col = FTGrid->Col();
    // Text that is no number writes nothing: it would otherwise reach the session as garbage;
    // nor do the digits left around a key the box refused.
    const components::TypedNumber typed = components::ReadTypedNumber(*VEdit);
    // A refused text such as 67,5 brings up a box with the reason, then the cell's stored value
    // returns to the edit. Row and column were read before the box opened, so they still name the
    // cell that was left.
    if (points_.Count() > 0 && VEdit->isVisible() && !typed.value) {
        const QPointer<TFTEditor> self(this);
        os::ShowMessage(typed.why, BoxCaption, os::MsgIcon::Error, os::MsgButtons::Ok);
        if (!self)
            return;
        model_.Note(SetupEvent::CellEdited);
        VEdit->setText(ui::ToQString(points_.CellText(row, col)));
        return;
    }
    // typed.value holds a number here, because the branch above has returned for the same
    // condition without one.
    if (points_.Count() > 0 && VEdit->isVisible())
        points_.Commit(row, col, *typed.value);
    else
        model_.Note(SetupEvent::CellEdited);
    // The cell shows what was stored (a clamped input).
    if (VEdit->isVisible())
        VEdit->setText(ui::ToQString(points_.CellText(row, col)));
    FTGrid->viewport()->update();
}

void TFTEditor::InsertClick()
{
    if (!points_.Insert())
        return;
    if (FTGrid->isVisible())
        FTGrid->SetRowCount(FTGrid->RowCount() + 1);
    else {
        // The first point: one header row plus one point row.
        FTGrid->SetRowCount(2);
        ShowPoints(true);
    }
    FTGridNewSelection();
    FTGrid->viewport()->update();
    FTGrid->DoAutoSize();
    FTGridNewSelection();
}

void TFTEditor::DeleteClick()
{
    if (!FTGrid->isVisible() || !points_.Delete(FTGrid->Row()))
        return;
    // Two rows are the header and the point just deleted, so the table is now empty.
    if (FTGrid->RowCount() <= 2) {
        ShowPoints(false);
        return;
    }
    FTGrid->SetRowCount(FTGrid->RowCount() - 1);
    // After the deletion the current row can stand for another point. The box is reloaded, or its
    // old text would be committed to that point on leaving.
    FTGridNewSelection();
    FTGrid->viewport()->update();
    FTGridNewSelection();
    FTGrid->DoAutoSize();
}

void TFTEditor::SortPoints()
{
    points_.SortPoints();
}

void TFTEditor::done(int result)
{
    // Closing commits the cell being edited and sorts the table, once.
    if (!closed_) {
        // The commit goes first because it writes by grid row; after sorting, that row could be a
        // different point. The flag keeps a repeated done from doing both again.
        closed_ = true;
        VEditExit();
        SortPoints();
    }
    QDialog::done(result);
}

} // namespace qyr::logsetup
