/*
 * Hands out menu actions from a bounded set and takes them all back at once, so a rebuilt menu
 * reuses its actions instead of creating new ones. Next serves items by position, and SubMenu and
 * SetHolder then attach a menu or data to an action it returned. ReleaseAll detaches everything
 * and restarts at the first item, so data got through Holder is gone after it.
 */
#include "calprog/shell/MenuItemPool.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

#include <new>

namespace qyr::shell {

void SetItemTag(QAction* item, int tag)
{
    item->setData(tag);
    item->setProperty("Tag", tag);
}

int ItemTag(const QAction* item)
{
    return item ? item->property("Tag").toInt() : 0;
}

MenuItemPool::MenuItemPool(QWidget* owner) : owner_(owner)
{
    // Next never goes past Capacity, so this one reservation keeps Item pointers from Find valid
    // while items are added.
    items_.reserve(Capacity);
}

// The actions and sub-menus belong to the owner, which deletes them.
MenuItemPool::~MenuItemPool() = default;

MenuItemPool::Item* MenuItemPool::Find(const QAction* action)
{
    for (Item& item : items_) {
        if (item.action == action)
            return &item;
    }
    return nullptr;
}

const MenuItemPool::Item* MenuItemPool::Find(const QAction* action) const
{
    return const_cast<MenuItemPool*>(this)->Find(action);
}

// A reused item must carry nothing of its last use: a stale shortcut or click would act on
// whatever entry the item now stands for.
void MenuItemPool::Blank(Item& item)
{
    QAction* a = item.action;
    QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
    a->setMenu(static_cast<QMenu*>(nullptr));
    a->setText(QString());
    a->setShortcut(QKeySequence());
    a->setIcon(QIcon());
    a->setCheckable(false);
    a->setChecked(false);
    a->setSeparator(false);
    a->setEnabled(true);
    a->setVisible(true);
    SetItemTag(a, 0);
}

QAction* MenuItemPool::Next()
{
    if (inUse_ >= Capacity)
        return nullptr;
    // Positions below Created() hold actions from earlier rounds: with 5 created and all released,
    // five calls return those in the same order and the sixth creates one.
    if (inUse_ < Created()) {
        Item& item = items_[std::size_t(inUse_)];
        Blank(item);
        ++inUse_;
        return item.action;
    }
    QAction* action = new (std::nothrow) QAction(owner_);
    if (!action)
        return nullptr;
    items_.push_back({action, nullptr, nullptr});
    Blank(items_.back());
    ++inUse_;
    return action;
}

void MenuItemPool::ReleaseAll()
{
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        QAction* a = it->action;
        // SetHolder gives this name prefix, and the count must drop before the holder is reset
        // below.
        if (a->objectName().startsWith(QLatin1String("MH"), Qt::CaseInsensitive)) {
            SetItemTag(a, 0);
            a->setObjectName(QString());
            if (it->holder)
                --holders_;
        }
        it->holder.reset();
        for (QObject* parent : a->associatedObjects()) {
            if (auto* widget = qobject_cast<QWidget*>(parent))
                widget->removeAction(a);
        }
        a->setIcon(QIcon());
        // Detached, it can no longer be clicked; its old click must not survive either.
        QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
    }
    // The sub-menus stay with their items for reuse; clearing doesn't delete the pool's actions,
    // because the owner is their parent, not the menu.
    for (Item& item : items_) {
        if (item.subMenu)
            item.subMenu->clear();
    }
    inUse_ = 0;
}

QMenu* MenuItemPool::SubMenu(QAction* action)
{
    Item* item = Find(action);
    if (!item)
        return nullptr;
    if (!item->subMenu)
        item->subMenu = new QMenu(owner_);
    // The title is copied now, so the action's text must be set before this call.
    item->subMenu->setTitle(action->text());
    action->setMenu(item->subMenu);
    return item->subMenu;
}

void MenuItemPool::SetHolder(QAction* action, std::unique_ptr<MenuItemData> data)
{
    Item* item = Find(action);
    if (!item)
        return;
    // Only a change between empty and filled moves the count; replacing one holder with another
    // leaves it as it is.
    if (!item->holder && data)
        ++holders_;
    else if (item->holder && !data)
        --holders_;
    item->holder = std::move(data);
    action->setObjectName(QStringLiteral("MH%1").arg(nextHolderName_++));
}

MenuItemData* MenuItemPool::Holder(const QAction* action) const
{
    const Item* item = Find(action);
    return item ? item->holder.get() : nullptr;
}

} // namespace qyr::shell
