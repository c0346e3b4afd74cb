// The menu-item pool on a plain widget: its limit, the reuse of items, and what a reused item
// keeps of its last use (nothing).
#include "calprog/shell/MenuItemPool.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <gtest/gtest.h>

using qyr::shell::ItemTag;
using qyr::shell::MenuItemData;
using qyr::shell::MenuItemPool;
using qyr::shell::SetItemTag;

namespace {

// Counts the user-menu data alive.
class CountedData : public MenuItemData
{
public:
    // Here alive means the parameter, but the member is bound to the same int, so the destructor
    // lowers the count raised here. The tests declare that int after the pool, so it dies first,
    // and the data must be gone by then through ReleaseAll.
    explicit CountedData(int& alive) : alive(alive) { ++alive; }
    ~CountedData() override { --alive; }

private:
    int& alive;
};

TEST(MenuItemPool, HandsOutAtMost1024ItemsAndReusesThemAfterRelease)
{
    QWidget owner;
    MenuItemPool pool(&owner);
    std::vector<QAction*> first;
    // The items are kept in the order they were handed out, to be compared with the order after
    // the release.
    for (int i = 0; i < MenuItemPool::Capacity; ++i) {
        QAction* item = pool.Next();
        ASSERT_NE(item, nullptr) << i;
        first.push_back(item);
    }
    EXPECT_EQ(pool.Next(), nullptr) << "the 1025th";
    EXPECT_EQ(pool.InUse(), 1024);

    pool.ReleaseAll();
    EXPECT_EQ(pool.InUse(), 0);
    // Created counts the items made so far and InUse those handed out, so a release lowers InUse
    // alone.
    EXPECT_EQ(pool.Created(), 1024);
    // The same items again, in the same order, and no new ones.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pool.Next(), first[std::size_t(i)]);
    EXPECT_EQ(pool.Created(), 1024);
}

TEST(MenuItemPool, ReleaseTakesItemsOutOfTheirMenusAndAReusedItemIsBlank)
{
    QWidget owner;
    QMenuBar bar(&owner);
    // This menu belongs to the window and not to the pool. A release must empty it of pool items
    // but leave it on the bar.
    QMenu* fixed = bar.addMenu("&File");
    MenuItemPool pool(&owner);

    QAction* top = pool.Next();
    top->setText("Fuel Map");
    bar.addAction(top);
    QAction* graph = pool.Next();
    graph->setText("&Graph");
    graph->setShortcut(QKeySequence("Ctrl+F"));
    graph->setEnabled(false);
    graph->setCheckable(true);
    graph->setChecked(true);
    SetItemTag(graph, 7);
    int clicks = 0;
    QObject::connect(graph, &QAction::triggered, [&] { ++clicks; });
    // The submenu hangs on top itself, which is why top->menu() can be checked below.
    pool.SubMenu(top)->addAction(graph);
    QAction* hidden = pool.Next();
    hidden->setVisible(false);
    fixed->addAction(hidden);
    ASSERT_EQ(top->menu()->actions().size(), 1);

    pool.ReleaseAll();
    EXPECT_EQ(bar.actions().size(), 1) << "only the form's own menu stays";
    EXPECT_TRUE(fixed->actions().isEmpty());
    EXPECT_TRUE(top->associatedObjects().isEmpty() || !top->associatedObjects().contains(&bar));

    // The pool hands its items out in the same order again, so these three calls return top, graph
    // and hidden, the very items that were changed above.
    for (QAction* item : {pool.Next(), pool.Next(), pool.Next()}) {
        EXPECT_TRUE(item->text().isEmpty());
        EXPECT_TRUE(item->shortcut().isEmpty());
        EXPECT_TRUE(item->isEnabled());
        EXPECT_TRUE(item->isVisible());
        EXPECT_FALSE(item->isCheckable());
        EXPECT_EQ(ItemTag(item), 0);
        EXPECT_EQ(item->menu(), nullptr);
        // The click count means something because the item was found enabled just before: a
        // disabled action emits nothing when triggered, and graph was disabled.
        item->trigger();
    }
    EXPECT_EQ(clicks, 0) << "a reused item runs none of its old clicks";
}

TEST(MenuItemPool, UserMenuDataIsFreedWithItsItemAndTheItemLosesTagAndName)
{
    QWidget owner;
    MenuItemPool pool(&owner);
    int alive = 0;
    QAction* plain = pool.Next();
    // This item has a name but no holder, which sets it apart from the three below when the
    // release clears names.
    plain->setObjectName("ViewEntry");
    std::vector<QAction*> held;
    for (int i = 0; i < 3; ++i) {
        QAction* item = pool.Next();
        pool.SetHolder(item, std::make_unique<CountedData>(alive));
        SetItemTag(item, 100 + i);
        held.push_back(item);
    }
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(pool.HolderCount(), 3);
    EXPECT_TRUE(held[0]->objectName().startsWith("MH"));
    EXPECT_NE(held[0]->objectName(), held[1]->objectName());
    // Holder gives the data attached to an item, and null for an item that never had any or has
    // been released.
    EXPECT_NE(pool.Holder(held[2]), nullptr);
    EXPECT_EQ(pool.Holder(plain), nullptr);

    pool.ReleaseAll();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(pool.HolderCount(), 0);
    for (QAction* item : held) {
        EXPECT_TRUE(item->objectName().isEmpty());
        EXPECT_EQ(ItemTag(item), 0);
        EXPECT_EQ(pool.Holder(item), nullptr);
    }
    EXPECT_EQ(plain->objectName(), "ViewEntry") << "only the MH items lose their names";
}

TEST(MenuItemPool, ManyFillAndReleaseCyclesMakeNoMoreItemsOrSubMenus)
{
    QWidget owner;
    QMenuBar bar(&owner);
    MenuItemPool pool(&owner);
    int alive = 0;
    int created = -1;
    // Counts the owner's children as well, because submenus left behind by a cycle would show
    // there and not in Created.
    int children = -1;
    for (int cycle = 0; cycle < 50; ++cycle) {
        for (int m = 0; m < 10; ++m) {
            QAction* top = pool.Next();
            top->setText(QString("Menu %1").arg(m));
            pool.SetHolder(top, std::make_unique<CountedData>(alive));
            bar.addAction(top);
            // SubMenu is asked 20 times for the same top item and has to give the same menu again,
            // or the child count would grow.
            for (int i = 0; i < 20; ++i)
                pool.SubMenu(top)->addAction(pool.Next());
        }
        pool.ReleaseAll();
        ASSERT_EQ(alive, 0);
        ASSERT_EQ(bar.actions().size(), 0);
        // The first cycle sets the marks, taken after its release, and the later cycles are
        // measured against them.
        if (created < 0) {
            created = pool.Created();
            children = int(owner.children().size());
        }
        ASSERT_EQ(pool.Created(), created) << cycle;
        ASSERT_EQ(int(owner.children().size()), children) << cycle;
    }
    // Ten menus a cycle, each with its own item and 20 entries, make 10 * (1 + 20) = 210 items.
    EXPECT_EQ(created, 210);
}

} // namespace
