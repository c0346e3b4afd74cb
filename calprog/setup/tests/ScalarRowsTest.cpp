/*
 * Exercises the table of scalar rows, in which each row holds just an option number, and the rule
 * for what a typed character does in a row. As the table changes no subscriptions, its calls need
 * no server and the tests simply compare the list of options after each step. The last row is the
 * entry row until ScalarMaxRows are filled; filling it adds the next one.
 */
#include "calprog/setup/ScalarRows.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qyr::setup;

namespace {

// The entry row is listed too, as -1, so a list that ends in an option means a full table.
std::vector<int> Options(const ScalarRowTable& rows)
{
    std::vector<int> found;
    for (int r = 0; r < rows.GridRows(); ++r)
        found.push_back(rows.Option(r));
    return found;
}

} // namespace

TEST(ScalarRowTable, ChoosingFillsTheEntryRowUpToFortyRows)
{
    ScalarRowTable rows;
    EXPECT_EQ(Options(rows), std::vector<int>({-1}));
    // The entry row's index is taken anew at each turn because every choice moves it down by one.
    for (int option : {4, 2, 7})
        rows.Choose(rows.GridRows() - 1, option);
    EXPECT_EQ(Options(rows), std::vector<int>({4, 2, 7, -1}));
    EXPECT_FALSE(rows.Choose(0, 9)) << "a filled row changes its option and adds no row";
    EXPECT_EQ(rows.Option(0), 9);
    while (rows.HasEntryRow())
        rows.Choose(rows.GridRows() - 1, 1);
    EXPECT_EQ(rows.GridRows(), ScalarMaxRows);
    EXPECT_EQ(rows.FilledRows(), ScalarMaxRows);
    EXPECT_TRUE(rows.Filled(39)) << "the 40th value is edited like the others";
}

TEST(ScalarRowTable, InsertRemoveAndAppend)
{
    ScalarRowTable rows;
    for (int option : {4, 2, 7})
        rows.Add(option);
    // The new row starts with option 0 and pushes 2 and 7 down.
    EXPECT_TRUE(rows.Insert(1));
    EXPECT_EQ(Options(rows), std::vector<int>({4, 0, 2, 7, -1}));
    EXPECT_TRUE(rows.Remove(1));
    EXPECT_EQ(Options(rows), std::vector<int>({4, 2, 7, -1}));
    EXPECT_FALSE(rows.Insert(3)) << "the entry row";
    EXPECT_FALSE(rows.Remove(3)) << "the entry row";
    // Append puts its row with option 0 after the last used row, just before the entry row.
    EXPECT_TRUE(rows.Append());
    EXPECT_EQ(Options(rows), std::vector<int>({4, 2, 7, 0, -1}));
}

TEST(ScalarRowTable, FortyAddedRowsStayAndRemoveLeavesAFreshEntryRow)
{
    ScalarRowTable rows;
    for (int i = 0; i < ScalarMaxRows; ++i)
        ASSERT_TRUE(rows.Add(i)) << i;
    EXPECT_FALSE(rows.Add(1));
    EXPECT_FALSE(rows.Insert(0));
    EXPECT_FALSE(rows.Append());
    EXPECT_EQ(rows.FilledRows(), 40);
    // Option i sat in row i, so after the removal row 38 holds 39 and row 39 is free again.
    ASSERT_TRUE(rows.Remove(0));
    EXPECT_EQ(rows.FilledRows(), 39);
    EXPECT_EQ(rows.GridRows(), 40);
    EXPECT_TRUE(rows.IsEntryRow(39));
    EXPECT_EQ(rows.Option(0), 1);
    EXPECT_EQ(rows.Option(38), 39);
}

TEST(ScalarRowTable, WhatATypedCharacterDoes)
{
    // Read-only is decided first: a space that would toggle an on/off value is dropped there.
    // Enter and backspace count as Enter even for an on/off value, and f or F searches instead of
    // toggling. In a number row a digit enters, while the k and = tried here are dropped.
    const struct
    {
        char c;
        bool onOff, readOnly;
        ScalarChar action;
    } cases[] = {
        {' ', true, false, ScalarChar::Toggle}, {'q', true, false, ScalarChar::Toggle},
        {'+', true, false, ScalarChar::Toggle}, {'7', true, false, ScalarChar::Toggle},
        {'F', true, false, ScalarChar::Search}, {'f', true, false, ScalarChar::Search},
        {'7', false, true, ScalarChar::Drop},   {' ', true, true, ScalarChar::Drop},
        {'7', false, false, ScalarChar::Enter}, {'k', false, false, ScalarChar::Drop},
        {'=', false, false, ScalarChar::Drop},  {'\r', true, false, ScalarChar::Enter},
        {'\b', true, false, ScalarChar::Enter},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.action, ScalarCharAction(c.c, c.onOff, c.readOnly)) << int(c.c);
}
