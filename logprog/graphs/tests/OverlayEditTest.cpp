#include "logprog/graphs/OverlayEdit.h"

#include "logprog/graphs/tests/GraphFixtures.h"

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

using test::AddConstant;
using test::FakeDataFiles;

class OverlayEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        own = files.AddInMemory(1000, "/runs/a.stf");
        for (const char* name : {"Speed", "Gear", "Air Temp", "Boost", "Lambda"})
            AddConstant(files, own, name, 6, 10);
        b = files.AddInMemory(1000, "/runs/b.stf");
        AddConstant(files, b, "Speed", 6, 10);
        AddConstant(files, b, "Gear", 6, 10);
        c = files.AddInMemory(1000, "/runs/c.stf");
        AddConstant(files, c, "Speed", 6, 10);
    }
    FakeDataFiles files;
    int32_t own = 0, b = 0, c = 0;
};

TEST_F(OverlayEditTest, ListsAddAllRemoveAndTheBase)
{
    OverlayEdit edit(own, {std::vector<PlotEntry>{{own, 0}, {c, 0}}, {{own, 1}}, {{own, 2}}});
    edit.SetFiles({own, b, c});
    EXPECT_EQ(edit.FileListItems(files), (std::vector<std::string>{"a.stf", "1:b.stf", "2:c.stf"}));
    // A sorted list whose names are not in channel order: each by its own index.
    const OverlayEdit::ChannelList sorted = {
        {"Air Temp", 2}, {"Boost", 3}, {"Gear", 1}, {"Lambda", 4}, {"Speed", 0}};
    edit.AddAll(1, own, sorted);
    EXPECT_EQ(edit.PlotLists()[1],
              (std::vector<PlotEntry>{{own, 1}, {own, 2}, {own, 3}, {own, 4}, {own, 0}}));
    EXPECT_FALSE(edit.Add(1, PlotEntry{own, 3})); // not twice
    EXPECT_TRUE(edit.Add(1, PlotEntry{b, 1}));
    EXPECT_EQ(edit.PlottedItems(1, files),
              (std::vector<std::string>{"Air Temp", "Boost", "Lambda", "Speed", "1:Gear"}));
    // A base that is an overlay stops being one.
    edit.SetBase(1, 3);
    EXPECT_EQ(edit.PlotLists()[1],
              (std::vector<PlotEntry>{{own, 3}, {own, 2}, {own, 4}, {own, 0}, {b, 1}}));
    edit.Remove(1, 1);
    EXPECT_EQ(edit.PlottedItems(1, files),
              (std::vector<std::string>{"Air Temp", "Speed", "1:Gear"}));
    edit.Remove(1, 7); // no such row
    edit.RemoveAll(1);
    EXPECT_EQ(edit.PlotLists()[1], (std::vector<PlotEntry>{{own, 3}}));
}

TEST_F(OverlayEditTest, UsesTakenAndGivenBack)
{
    // c is held at showing; b is added with "Add File..." and used; c's overlay removed.
    OverlayEdit edit(own,
                     {std::vector<PlotEntry>{{own, 0}, {c, 0}}, {{own, 1}, {c, 0}}, {{own, 2}}});
    EXPECT_EQ(edit.HeldFiles(), (std::vector<int32_t>{c}));
    edit.AddHeldFile(b);
    edit.Add(2, PlotEntry{b, 0});
    edit.Remove(0, 0);
    OverlayEdit::Uses uses = edit.UsesOnOk();
    EXPECT_TRUE(uses.Take.empty());
    EXPECT_TRUE(uses.Release.empty()); // c still used by plot 2
    edit.RemoveAll(1);
    uses = edit.UsesOnOk();
    EXPECT_EQ(uses.Release, (std::vector<int32_t>{c}));
    // Cancel gives back what "Add File..." took.
    EXPECT_EQ(edit.ReleasesOnCancel(), (std::vector<int32_t>{b}));

    // A file open elsewhere and chosen from the list without being held is taken once.
    OverlayEdit other(own, {std::vector<PlotEntry>{{own, 0}}, {{own, 1}}, {{own, 2}}});
    other.SetFiles({own, b, c});
    other.Add(0, PlotEntry{b, 0});
    other.Add(1, PlotEntry{b, 1});
    EXPECT_EQ(other.UsesOnOk().Take, (std::vector<int32_t>{b}));
    // A file added twice and left unused is released twice.
    other.AddHeldFile(c);
    other.AddHeldFile(c);
    EXPECT_EQ(other.UsesOnOk().Release, (std::vector<int32_t>{c, c}));
}

} // namespace
} // namespace qyr::graphs
