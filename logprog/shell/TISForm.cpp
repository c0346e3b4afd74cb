/*
 * Lets the user pick one of a fixed row of numbered icons from a list. Clicks and keys both lead
 * to accept() or reject(), and done() alone copies the selection into IconIndex. The caller sets
 * IconIndex before showing the dialog, since showEvent selects that entry.
 */
#include "logprog/shell/TISForm.h"

#include "logprog/shell/Vorn99Pictures.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>

namespace qyr::logshell {

TISForm::TISForm(QWidget* owner) : QDialog(owner, Qt::Tool), iconLV_(new QListWidget(this))
{
    setObjectName(QStringLiteral("ISForm"));
    setWindowTitle(QStringLiteral("Choose Button Icon"));
    resize(330, 240);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(iconLV_);
    iconLV_->setObjectName(QStringLiteral("IconLV"));
    iconLV_->setViewMode(QListView::IconMode);
    iconLV_->setResizeMode(QListView::Adjust);
    iconLV_->setMovement(QListView::Static);
    iconLV_->setIconSize(QSize(32, 32));
    iconLV_->setGridSize(QSize(44, 52));
    iconLV_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The entries past the image list's pictures show none.
    for (int i = 0; i < IconChoiceCount; ++i) {
        const QPixmap picture = TemplateIcon(i);
        // Labels count from 1 while IconIndex counts from 0: the entry marked "5" is IconIndex 4.
        auto* item = new QListWidgetItem(QString::number(i + 1), iconLV_);
        if (!picture.isNull())
            item->setIcon(QIcon(picture));
    }
    // The list has the focus and would handle Space and Enter itself; the filter sees the keys
    // first.
    iconLV_->installEventFilter(this);
    connect(iconLV_, &QListWidget::itemClicked, this, [this] { IconLVClick(); });
}

void TISForm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
    // Centres the picker on the owner's top-level window, by subtracting half its own size from
    // that window's centre.
    if (QWidget* owner = parentWidget())
        move(owner->window()->geometry().center() - rect().center());
}

// An IconIndex outside the list yields no item, and the selection is left alone.
void TISForm::FormShow()
{
    if (QListWidgetItem* item = iconLV_->item(IconIndex)) {
        iconLV_->setCurrentItem(item);
        iconLV_->scrollToItem(item);
    }
}

void TISForm::IconLVClick()
{
    accept();
}

void TISForm::done(int result)
{
    // Every accepting close takes the selected entry; Escape keeps the icon.
    if (result == QDialog::Accepted) {
        const QList<QListWidgetItem*> selected = iconLV_->selectedItems();
        if (!selected.isEmpty())
            IconIndex = iconLV_->row(selected.front());
    }
    QDialog::done(result);
}

// Returns true for a key it used, which stops the event in eventFilter and keyPressEvent.
bool TISForm::IconLVKeyDown(int key)
{
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        IconLVClick();
        return true;
    case Qt::Key_Escape:
        reject();
        return true;
    default:
        return false;
    }
}

bool TISForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == iconLV_ && event->type() == QEvent::KeyPress &&
        IconLVKeyDown(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}

// Catches the same keys when they reach the dialog rather than the list.
void TISForm::keyPressEvent(QKeyEvent* event)
{
    if (!IconLVKeyDown(event->key()))
        QDialog::keyPressEvent(event);
}

} // namespace qyr::logshell
