/*
 * Shows the template icons as a grid in a small tool window and hands the choice back as a row
 * number. Index carries the state both ways: showing the window selects that row, and a click,
 * Enter or Space stores the selected row and accepts. Keys are handled twice, once for the list
 * and once for the dialog, so that they act alike whichever has the focus.
 */
#include "calprog/shell/IconSelector.h"
#include "calprog/shell/TemplateButtons.h"

#include "platform/ui/Help.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>

namespace qyr::shell {

TIconSel::TIconSel(QWidget* owner) : QDialog(owner, Qt::Tool), list_(new QListWidget(this))
{
    setObjectName("IconSel");
    ui::SetHelpContext(*this, 1700);
    setWindowTitle("Select Template Icon");
    resize(326, 229);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    list_->setObjectName("IconListView");
    list_->setViewMode(QListView::IconMode);
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setIconSize(QSize(32, 32));
    list_->setGridSize(QSize(44, 52));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // One item more than there are images: the last shows none.
    for (int i = 0; i <= TemplateIconCount; ++i)
        new QListWidgetItem(TemplateIcon(i), QString::number(i + 1), list_);
    list_->installEventFilter(this);
    connect(list_, &QListWidget::itemClicked, this, [this] { Choose(); });
}

void TIconSel::showEvent(QShowEvent* event)
{
    // A row outside the list gives no item, so an Index out of range just leaves the selection as
    // it is.
    if (QListWidgetItem* item = list_->item(Index)) {
        list_->setCurrentItem(item);
        list_->scrollToItem(item);
    }
    QDialog::showEvent(event);
    if (QWidget* owner = parentWidget())
        move(owner->window()->geometry().center() - rect().center());
}

void TIconSel::Choose()
{
    // The row counts from 0 and the label from 1: picking the item labelled 3 sets Index to 2.
    // With nothing selected, Index keeps its value and the picker still closes.
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (!selected.isEmpty())
        Index = list_->row(selected.front());
    accept();
}

bool TIconSel::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the key before the list does, and returning true keeps it from the list.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            Choose();
            return true;
        }
        // Escape does not close the picker.
        if (key == Qt::Key_Escape)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TIconSel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        Choose();
        return;
    }
    // Escape and every other key leave the picker open.
    event->accept();
}

} // namespace qyr::shell
