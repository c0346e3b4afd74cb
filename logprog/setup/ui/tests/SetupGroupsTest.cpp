// Output groups on the Groups page and the Outputs page's list: group filter, "Hide NO RECORD",
// header sort, and the members following renamed outputs; the window offscreen.
#include "logprog/setup/ui/TSetupEditor.h"

#include "common/components/ControlGrid.h"
#include "common/components/tests/Screenshot.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace qyr::logsetup::test {
namespace {

namespace vlm = logmodel::vlm;

// Host whose dialogs and settings do nothing: the save dialog answers with no file name and the
// setup directory is empty, so these tests work on the session in memory alone.
struct GroupsHost : SetupHost
{
    std::optional<std::string> SaveDialog(const SaveDialogRequest&) override { return {}; }
    std::string SetupDir() const override { return {}; }
    void SetSetupDir(const std::string&) override {}
    void SetSetupFile(const std::string&) override {}
    void AddSetupMRU(const std::string&) override {}
    void SProgramExecute() override {}
};

// Gives the item texts in display order, so a comparison checks the sorting of a list as well as
// its contents.
std::vector<std::string> Texts(const QListWidget* box)
{
    std::vector<std::string> texts;
    for (int k = 0; k < box->count(); ++k)
        texts.push_back(box->item(k)->text().toStdString());
    return texts;
}

// Each test calls Open once to fill a new session through the vlm calls, drives the editor's
// widgets or handlers, then checks both what is displayed and what the session holds.
class SetupGroups : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(logmodel::LoadVelmora()); }
    // The order matters: the editor works on the session, so it goes first, then the sessions are
    // closed, and only then is the library they belong to freed.
    void TearDown() override
    {
        editor.reset();
        for (SessionHandle s : sessions)
            vlm::CloseSession(s);
        logmodel::FreeVelmora();
    }
    // A Tufo-free setup with outputs (name, rate index or NoRecord) and groups of members,
    // shown in an editor.
    logsetup::TSetupEditor&
    Open(const std::vector<std::pair<std::string, int>>& outputs,
         const std::vector<std::pair<std::string, std::vector<std::string>>>& groups)
    {
        editor = std::make_unique<logsetup::TSetupEditor>([] { return logger::Sefa; }, host);
        editor->NewSetup();
        // Recorded at once, so that TearDown closes the session even when a later step of the test
        // fails.
        sessions.push_back(editor->Model().Session);
        for (const auto& [name, rate] : outputs) {
            EXPECT_TRUE(vlm::InsertItemBlocks(item::Output, 1, -1));
            // Index 65535 reaches the block just appended, so the name and rate below go into the
            // new output and not into an earlier one.
            EXPECT_TRUE(vlm::OpenItem(item::Output, 65535, -1));
            vlm::PutText(value::Name, name, -1);
            // An output at NoRecord gets no rate value at all; the narrowing to uint8_t is reached
            // only by real rate indexes.
            if (rate < NoRecord)
                vlm::PutU8(value::Rate, uint8_t(rate), -1);
            vlm::CloseItem(-1);
        }
        for (const auto& [name, members] : groups) {
            // A group is a Token item at the top level and its members are Token items inside it.
            // The group therefore stays open while its members are inserted, and each member is
            // closed before the next, or that one would nest inside it.
            EXPECT_TRUE(vlm::InsertItemBlocks(item::Token, 1, -1));
            EXPECT_TRUE(vlm::OpenItem(item::Token, 65535, -1));
            vlm::PutText(value::Name, name, -1);
            for (const std::string& member : members) {
                EXPECT_TRUE(vlm::InsertItemBlocks(item::Token, 1, -1));
                EXPECT_TRUE(vlm::OpenItem(item::Token, 65535, -1));
                vlm::PutText(value::Name, member, -1);
                vlm::CloseItem(-1);
            }
            vlm::CloseItem(-1);
        }
        // The outputs and groups were written straight into the session, past the editor, so its
        // lists must be rebuilt before the grids are shown from them.
        editor->Operations().RebuildLists();
        editor->ShowPageGrids();
        editor->show();
        QApplication::setActiveWindow(editor.get());
        return *editor;
    }
    // Reads a group's member names from the session in stored order, independent of what the page
    // displays. The index counts from 0 without "All": group 0 here is entry 1 in the group boxes.
    // Every item opened is closed again, so calls can follow one another.
    std::vector<std::string> Members(int group)
    {
        std::vector<std::string> names;
        EXPECT_TRUE(vlm::OpenItem(item::Token, group, -1));
        for (int m = 0; m < vlm::GetItemCount(item::Token, -1); ++m) {
            std::string name;
            vlm::OpenItem(item::Token, m, -1);
            vlm::GetText(value::Name, name, -1);
            vlm::CloseItem(-1);
            names.push_back(name);
        }
        vlm::CloseItem(-1);
        return names;
    }
    // Takes the names from the model's list, after filter and sort, rather than from the cells
    // drawn in the grid.
    std::vector<std::string> Listed()
    {
        std::vector<std::string> names;
        for (const RowEntry& entry : editor->Model().OutputList)
            names.push_back(entry.text);
        return names;
    }

    logmodel::test::LogTestStore store;
    os::MessageRecorder messages;
    // The editor keeps a reference to this host, so it is declared before the editor and outlives
    // it.
    GroupsHost host;
    std::unique_ptr<logsetup::TSetupEditor> editor;
    std::vector<SessionHandle> sessions;
};

TEST_F(SetupGroups, GroupsPageAddsRenamesAndDeletesGroups)
{
    auto& e =
        Open({{"Speed", 3}, {"Revs", NoRecord}, {"Oil", 5}}, {{"Engine", {"Revs", "Oil", "Gone"}}});
    e.SetupPC->setCurrentIndex(int(SetupPage::Groups));
    // "All": every output on the right, nothing to move.
    EXPECT_EQ(e.GroupName->text(), "All");
    // Sorted by name, although the outputs were inserted as Speed, Revs, Oil.
    EXPECT_EQ(Texts(e.DstList), (std::vector<std::string>{"Oil", "Revs", "Speed"}));
    // The casts give the braced list one element type; without them the differing widget pointers
    // would not compile.
    for (QWidget* w : {static_cast<QWidget*>(e.IncludeBtn), static_cast<QWidget*>(e.IncAllBtn),
                       static_cast<QWidget*>(e.ExcludeBtn), static_cast<QWidget*>(e.ExAllBtn),
                       static_cast<QWidget*>(e.DeleteGroup), static_cast<QWidget*>(e.GroupName)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    // A group: its members that are outputs included (a member of no output is passed over).
    e.GroupBox->setCurrentIndex(1);
    EXPECT_EQ(Texts(e.SrcList), (std::vector<std::string>{"Speed"}));
    EXPECT_EQ(Texts(e.DstList), (std::vector<std::string>{"Oil", "Revs"}));
    EXPECT_TRUE(e.IncludeBtn->isEnabled());
    EXPECT_TRUE(e.ExAllBtn->isEnabled());
    e.IncludeBtn->click();
    // An included output is appended after the existing members, and "Gone" keeps its place though
    // the page doesn't display it.
    EXPECT_EQ(Members(0), (std::vector<std::string>{"Revs", "Oil", "Gone", "Speed"}));
    EXPECT_FALSE(e.IncludeBtn->isEnabled()); // nothing left to include
    e.ExAllBtn->click();
    // Excluding all takes out only the members displayed, so "Gone", which matches no output,
    // stays in the group.
    EXPECT_EQ(Members(0), (std::vector<std::string>{"Gone"}));
    EXPECT_EQ(Texts(e.SrcList).size(), 3u);

    // New Group while Engine is chosen: at the end, Engine keeps its name.
    e.AddGroup->click();
    // "All", Engine and the new group.
    EXPECT_EQ(e.GroupBox->count(), 3);
    EXPECT_EQ(e.GroupBox->currentIndex(), 2);
    EXPECT_EQ(e.GroupBox->itemText(1), "Engine");
    EXPECT_EQ(e.OPGroupBox->itemText(2), "New Group");
    e.GroupName->setText("Chassis");
    // Setting the text from code doesn't raise the signal for a finished edit, so the exit handler
    // is called directly.
    e.GroupNameExit();
    EXPECT_EQ(e.OPGroupBox->itemText(2), "Chassis");
    EXPECT_EQ(e.GroupBox->itemText(1), "Engine");

    // Deleting down to "All".
    e.DeleteGroup->click();
    // The first click removed Chassis; no group is chosen in between, so a group must still be
    // current for this one to remove Engine.
    e.DeleteGroup->click();
    EXPECT_EQ(e.GroupBox->count(), 1);
    EXPECT_EQ(e.GroupBox->currentIndex(), 0);
    EXPECT_FALSE(e.DeleteGroup->isEnabled());
    EXPECT_EQ(e.OPGroupBox->count(), 1);
    EXPECT_EQ(vlm::GetItemCount(item::Token, -1), 0);
    WriteScreenshot(e, "SetupGroups_Groups");
}

TEST_F(SetupGroups, OutputListFollowsGroupHideAndSort)
{
    auto& e = Open({{"Speed", 3}, {"revs", NoRecord}, {"Oil", 5}, {"Boost", 1}},
                   {{"Engine", {"revs", "Oil", "Gone"}}, {"Lower", {"speed"}}});
    e.SetupPC->setCurrentIndex(int(SetupPage::Outputs));
    // Name order ignores case: "revs" comes before "Speed", whereas plain byte order would put it
    // last.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Boost", "Oil", "revs", "Speed"}));
    // Rate order: fastest first, no rate last.
    e.OutputsGridMouseDown(e.OutputsGrid->CellRect(3, 0).center());
    // A lower rate index is a faster rate: Boost 1, Speed 3, Oil 5, then revs without one.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Boost", "Speed", "Oil", "revs"}));
    EXPECT_EQ(e.Model().OutputSortColumn, 3);

    e.OPGroupBox->setCurrentIndex(1);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Oil", "revs"}));
    e.HideNoRecord->click();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Oil"}));
    EXPECT_TRUE(e.OutputsGrid->isVisible()); // one row left: the grid stays
    e.HideNoRecord->click();
    EXPECT_TRUE(e.OutputsGrid->isVisible());
    EXPECT_EQ(e.GroupBox->currentIndex(), 1); // the Groups page follows
    // The output list matches members exactly: "speed" names no output there.
    e.OPGroupBox->setCurrentIndex(2);
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(e.OutputsGrid->isVisible());
    EXPECT_EQ(e.EmptyLabels[size_t(SetupPage::Outputs)]->text(),
              "No outputs have been added to this group");
    e.SetupPC->setCurrentIndex(int(SetupPage::Groups));
    EXPECT_EQ(Texts(e.DstList), (std::vector<std::string>{"Speed"})); // but the page lists it
}

TEST_F(SetupGroups, RenamedOutputsTakeTheirMembersAlong)
{
    auto& e = Open({{"Speed", 3}, {"Revs", NoRecord}},
                   {{"A", {"Speed"}}, {"B", {"Revs", "Speed"}}, {"C", {}}});
    auto& cells = e.Cells();
    e.SetupPC->setCurrentIndex(int(SetupPage::Outputs));
    ASSERT_EQ(Listed(), (std::vector<std::string>{"Revs", "Speed"}));
    // Row 0 is the header, so row 2 is the second output listed, Speed.
    ASSERT_TRUE(cells.WriteName(SetupPage::Outputs, 2, "Velocity"));
    EXPECT_EQ(Members(0), (std::vector<std::string>{"Velocity"}));
    EXPECT_EQ(Members(1), (std::vector<std::string>{"Revs", "Velocity"}));
    EXPECT_TRUE(Members(2).empty());
    // With group C shown, a renamed output joins it.
    e.Model().OutputGroup = 3; // shown while the name is written
    ASSERT_TRUE(cells.WriteName(SetupPage::Outputs, 1, "RPM"));
    EXPECT_EQ(Members(2), (std::vector<std::string>{"RPM"}));
    // The new name takes the old one's position among the members.
    EXPECT_EQ(Members(1), (std::vector<std::string>{"RPM", "Velocity"}));
    // A refused name renames nothing.
    EXPECT_FALSE(cells.WriteName(SetupPage::Outputs, 1, "Velocity"));
    EXPECT_EQ(Members(2), (std::vector<std::string>{"RPM"}));
    // Deleting an output takes its members out.
    e.Model().OutputGroup = 0;
    // The group was set past the combo box, so the list is rebuilt by hand.
    e.Model().OutputList = BuildOutputList(e.Model());
    // Choosing the tab already shown signals no change, so the test leaves the page and returns to
    // have it loaded again.
    e.SetupPC->setCurrentIndex(int(SetupPage::Inputs));
    e.SetupPC->setCurrentIndex(int(SetupPage::Outputs));
    e.OutputsGrid->FocusCell(0, 1); // RPM
    // Deletes the output at the grid's current row, hence the focus set just before.
    e.Delete1Click();
    EXPECT_EQ(Members(1), (std::vector<std::string>{"Velocity"}));
    // Group C lost its only member but still exists, since Members also expects the group to open.
    EXPECT_TRUE(Members(2).empty());
}

} // namespace
} // namespace qyr::logsetup::test
