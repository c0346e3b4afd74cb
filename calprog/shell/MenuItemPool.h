#pragma once

// The main window's menu items for the menus it builds per calibration (the View menu and
// the user menus). Items are made on demand up to a fixed number, handed out, and given back
// all at once when the calibration closes; they live as long as their owner and are reused,
// so rebuilding the menus never makes more items than the pool holds.
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace qyr::shell {

// The user-menu data hung on an item (its holder); freed when the item goes back.
class MenuItemData
{
public:
    virtual ~MenuItemData() = default;
};

// A menu item's Tag, as the form's items carry it.
void SetItemTag(QAction* item, int tag);
int ItemTag(const QAction* item);

class MenuItemPool
{
public:
    static constexpr int Capacity = 1024;

    // The items are owned by owner and go with it.
    explicit MenuItemPool(QWidget* owner);
    ~MenuItemPool();
    MenuItemPool(const MenuItemPool&) = delete;
    MenuItemPool& operator=(const MenuItemPool&) = delete;

    // A blank item (no caption, shortcut, Tag, picture, sub-menu or click; enabled and visible)
    // that belongs to no menu; null when every item is handed out or none can be made.
    QAction* Next();
    // Takes every item out of its menu and frees the user-menu data of the "MH" items, which
    // lose their Tag and name; then no item is handed out.
    void ReleaseAll();

    // The sub-menu that the item opens, made on first use and kept for reuse.
    QMenu* SubMenu(QAction* item);
    // Hangs user-menu data on an item handed out and names it "MH" with a number of its own.
    void SetHolder(QAction* item, std::unique_ptr<MenuItemData> data);
    MenuItemData* Holder(const QAction* item) const;
    // Whether the item is one of the pool's.
    bool Owns(const QAction* item) const { return Find(item) != nullptr; }

    int Created() const { return int(items_.size()); }
    int InUse() const { return inUse_; }
    // Items handed out that carry user-menu data.
    int HolderCount() const { return holders_; }

private:
    struct Item
    {
        QAction* action = nullptr;
        QMenu* subMenu = nullptr;
        std::unique_ptr<MenuItemData> holder;
    };
    Item* Find(const QAction* action);
    const Item* Find(const QAction* action) const;
    static void Blank(Item& item);

    QWidget* owner_;
    std::vector<Item> items_;
    int inUse_ = 0;
    int holders_ = 0;
    int nextHolderName_ = 1;
};

} // namespace qyr::shell
