/*
 * Checks that a ViewRegistration guard enters a window in the shared view tables, and that
 * releasing, moving or destroying the guard takes out that entry and no other. The tables outlive
 * a single test, so the tests end by expecting the slots they used to be empty, and the index test
 * relies on finding the whole table form clear. The last tests check how the model tells the UI
 * thread from other threads.
 */
#include "calprog/model/Views.h"
#include "calprog/model/Ini.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace qyr::model;

namespace {

struct TestTable : TableView
{
    void InvalidateTableGrid() override {}
    void Refresh() override {}
    void Rebuild() override {}
};

struct TestLink : LinkWindow
{
    bool SendOption(int, int) override { return true; }
    bool SendTableCell(int, int, int, int) override { return true; }
    bool SendMapCell(int, int, int, int, int) override { return true; }
    bool SendCalNameChar(int, char) override { return true; }
    bool SendRawValue(const Stdcom&, int, int) override { return true; }
};

struct TestOption : OptionView
{
    void RefreshOption(int) override {}
    void RefreshUserScaled() override {}
};

} // namespace

TEST(ViewRegistration, EntersAndLeavesItsSlot)
{
    TestTable t;
    TestLink l;
    {
        ViewRegistration<TableView> table(TableForm(), 5, &t);
        ViewRegistration<LinkWindow> link(CommsForm(), &l);
        EXPECT_EQ(TableForm()[5], &t);
        EXPECT_EQ(CommsForm(), &l);
    }
    EXPECT_EQ(TableForm()[5], nullptr);
    EXPECT_EQ(CommsForm(), nullptr);
}

TEST(ViewRegistration, LeavesASlotAnotherWindowHasSinceTaken)
{
    TestTable first, second;
    TestLink oldLink, newLink;
    {
        // The guards sit in unique_ptrs because the older one has to go first here, whereas plain
        // locals would be destroyed newest first.
        auto a = std::make_unique<ViewRegistration<TableView>>(TableForm(), 7, &first);
        ViewRegistration<TableView> b(TableForm(), 7, &second);
        auto c = std::make_unique<ViewRegistration<LinkWindow>>(CommsForm(), &oldLink);
        ViewRegistration<LinkWindow> d(CommsForm(), &newLink);
        a.reset();
        c.reset();
        EXPECT_EQ(TableForm()[7], &second) << "the older window's guard cleared the newer one";
        EXPECT_EQ(CommsForm(), &newLink);
    }
    EXPECT_EQ(TableForm()[7], nullptr);
    EXPECT_EQ(CommsForm(), nullptr);
}

TEST(ViewRegistration, ListEntriesLeaveOnlyTheirOwnPlace)
{
    TestOption a, b, c;
    {
        ViewRegistration<OptionView> ra(OptionForms(), &a);
        auto rb = std::make_unique<ViewRegistration<OptionView>>(OptionForms(), &b);
        ViewRegistration<OptionView> rc(OptionForms(), &c);
        EXPECT_EQ(OptionForms(), (std::vector<OptionView*>{&a, &b, &c}));
        rb.reset();
        EXPECT_EQ(OptionForms(), (std::vector<OptionView*>{&a, &c}));
        ra.Release();
        // The second Release must do nothing: b has already gone, so the list has to stay at c
        // alone.
        ra.Release();
        EXPECT_EQ(OptionForms(), (std::vector<OptionView*>{&c}));
    }
    EXPECT_TRUE(OptionForms().empty());
}

TEST(ViewRegistration, MovedGuardKeepsTheEntry)
{
    TestTable t;
    ViewRegistration<TableView> moved;
    {
        ViewRegistration<TableView> original(TableForm(), 2, &t);
        // The source guard is destroyed at the end of this block, so the slot survives only if the
        // move emptied it.
        moved = std::move(original);
    }
    EXPECT_EQ(TableForm()[2], &t);
    moved.Release();
    EXPECT_EQ(TableForm()[2], nullptr);
}

TEST(ViewRegistration, RefusesAnIndexOutsideTheTable)
{
    TestTable t;
    // TableViewSlots is one past the last index and -1 one before the first, so both edges are
    // covered.
    EXPECT_THROW(ViewRegistration<TableView>(TableForm(), TableViewSlots, &t), std::out_of_range);
    EXPECT_THROW(ViewRegistration<TableView>(TableForm(), -1, &t), std::out_of_range);
    for (TableView* v : TableForm())
        EXPECT_EQ(v, nullptr);
}

TEST(UiThread, OnlyTheNamedThreadIsTheUiThread)
{
    EXPECT_TRUE(OnUiThread());
    // Starts as true, so the false expected below can only come from the worker having run.
    bool worker = true;
    std::thread([&worker] { worker = OnUiThread(); }).join();
    EXPECT_FALSE(worker);
}

#ifndef NDEBUG
TEST(UiThreadDeathTest, DebugBuildsStopAModelCallFromAnotherThread)
{
    // This style starts the test program afresh for the child instead of only forking, which
    // matters because the statements start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([] { (void)CurrentIni(); }).join(), "off the UI thread");
    EXPECT_DEATH(std::thread([] { (void)TableForm(); }).join(), "off the UI thread");
}
#endif
