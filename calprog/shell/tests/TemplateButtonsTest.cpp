// The template buttons of the main window, their set-up dialog and the icon picker, on a
// settings store of the test's own with the list of one installed ECU version.
#include "calprog/shell/TemplateButtons.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/shell/ConfigTempBtns.h"
#include "calprog/shell/IconSelector.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/TemplateMenuCommands.h"

#include "calprog/model/RegFunc.h"
#include "calprog/shell/tests/MainFormFixture.h"
#include "common/components/ControlGrid.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScriptedUi.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

using qyr::shell::ETemplateExists;
using qyr::shell::MaxTemplateButtons;
namespace MultiTimerId = qyr::shell::MultiTimerId;
using qyr::os::MsgAnswer;
using qyr::shell::TemplateButtonList;
using qyr::shell::TemplateIconCount;
namespace fs = std::filesystem;

namespace {

// Thirteen names in the order the bar shows them, spacers included. The tests compare this
// sequence with the whole bar, so a fixed button added, removed or moved in the window has to be
// changed here too. Template buttons start at index 13, right after Spacer4Button.
const std::vector<std::string> FixedButtons = {
    "UndoButton",    "RedoButton",    "Spacer1Button",  "ConnectToolButton", "UploadToolButton",
    "Spacer2Button", "NewToolButton", "OpenToolButton", "SaveToolButton",    "Spacer3Button",
    "COButton",      "QyrLogButton",  "Spacer4Button",
};

// The main window on the ECU QYRT0001 V2.13, whose installation key exists.
class TemplateButton : public MainFormFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because it provides the form whose state is filled in below.
        MainFormFixture::SetUp();
        const std::string identity = "QYRT0001V2.13";
        // The identity is type and version run together without a separator, 8 + 5 = 13
        // characters. The copy brings no terminator, so the field is zeroed first and the text
        // ends at the first zero left behind it.
        form->State().EcuIdentity.fill(0);
        std::memcpy(form->State().EcuIdentity.data(), identity.data(), identity.size());
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        registry.Registry()->OpenKey(std::string(qyr::model::BaseKey) + "\\ECU\\QYRT0001\\V2.13",
                                     true);
    }
    void TearDown() override
    {
        // The hooks set in the tests capture locals of the test body by reference. Those are gone
        // by now, so the hook is dropped before the base class takes the window down.
        qyr::ui::SetFileDialogHook(nullptr);
        MainFormFixture::TearDown();
    }

    // Made anew on each call, so a check does not read through the same object that made the
    // change.
    TemplateButtonList List() { return TemplateButtonList("QYRT0001", "V2.13"); }

    // Entries by number: file name and, when given, icon.
    void Store(const std::map<int, std::pair<std::string, std::optional<int>>>& entries)
    {
        // Adds to or overwrites what is stored: numbers not named here keep their entries, and an
        // entry given without an icon writes none. A test that needs an empty list must delete the
        // old file names itself.
        TemplateButtonList list = List();
        for (const auto& [n, entry] : entries) {
            list.SetFileName(n, entry.first);
            if (entry.second)
                list.SetIcon(n, *entry.second);
        }
    }

    // "-" stands for a number without a file name, which differs from a stored empty path. Callers
    // ask for one number past the last expected entry to show that the list ends there.
    std::vector<std::string> Files(int upTo)
    {
        TemplateButtonList list = List();
        std::vector<std::string> files;
        for (int n = 1; n <= upTo; ++n)
            files.push_back(list.FileName(n).value_or("-"));
        return files;
    }

    // Reads the icon as stored, with -1 for none. Icon() would hide the difference, since it falls
    // back to the number less one when nothing usable is stored.
    std::vector<int> Icons(int upTo)
    {
        TemplateButtonList list = List();
        std::vector<int> icons;
        for (int n = 1; n <= upTo; ++n)
            icons.push_back(list.StoredIcon(n).value_or(-1));
        return icons;
    }

    std::vector<std::string> BarNames()
    {
        std::vector<std::string> names;
        for (QAction* action : form->ToolBar()->actions())
            names.push_back(action->objectName().toStdString());
        return names;
    }

    // The Templates menu's entries after the template separator.
    std::vector<std::string> MenuNames()
    {
        std::vector<std::string> names;
        // The flag is raised only after the action has been looked at, so the separator itself is
        // not listed and the first name is the one below it.
        bool below = false;
        for (QAction* action : form->Menu("Templates")->actions()) {
            if (below)
                names.push_back(action->objectName().toStdString());
            below = below || action->objectName() == "TemplateSeparator";
        }
        return names;
    }

    fs::path WriteFile(const std::string& name, const std::string& bytes)
    {
        const fs::path path = folder / name;
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before the path is handed out. Binary mode keeps them as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(TemplateButton, TheBarListsFixedButtonsThenTemplatesAscendingAndTheMenuTheHighestFirst)
{
    const struct
    {
        // The numbers are stored in the order written here. The case {100, 3} shows that the bar
        // sorts by number and not by the order of storing, and that a gap in the numbers is no end
        // of the list.
        std::vector<int> stored;
        std::vector<std::string> buttons;
        std::vector<std::string> items;
    } cases[] = {
        {{}, {}, {}},
        {{1, 2, 5}, {"Template1Button", "Template2Button", "Template5Button"}, {"T5", "T2", "T1"}},
        {{100, 3}, {"Template3Button", "Template100Button"}, {"T100", "T3"}},
    };
    for (const auto& c : cases) {
        // The cases share one store, so each number is emptied first. Otherwise 1, 2 and 5 of the
        // second case would still show beside 3 and 100 of the third.
        for (int n = 1; n <= MaxTemplateButtons; ++n)
            List().DeleteFileName(n);
        for (int n : c.stored)
            List().SetFileName(n, "/t/B" + std::to_string(n) + ".QYRT0001.V2.13.ztp");
        form->LoadTemplateButtons();
        std::vector<std::string> bar = FixedButtons;
        bar.insert(bar.end(), c.buttons.begin(), c.buttons.end());
        EXPECT_EQ(BarNames(), bar) << c.stored.size();
        EXPECT_EQ(MenuNames(), c.items) << c.stored.size();
        EXPECT_EQ(form->Item("TemplateSeparator")->isVisible(), !c.stored.empty());
    }
    // Loading again replaces what was there.
    form->LoadTemplateButtons();
    // The last case left entries 3 and 100, so the bar holds 13 + 2 = 15 actions. A load that only
    // appended would give 17.
    EXPECT_EQ(BarNames().size(), FixedButtons.size() + 2);
}

// Checks the same two orders through the text dump of the window, which scripted runs read,
// instead of through the action lists.
TEST_F(TemplateButton, TheDumpShowsTheBarAndTheMenuInTheirOrder)
{
    const struct
    {
        std::vector<int> stored;
        std::vector<std::string> buttons;
        std::vector<std::string> items;
    } cases[] = {
        {{2, 7, 1},
         {"Template1Button", "Template2Button", "Template7Button"},
         {"T7|Seven", "T2|Two|Shift+F10", "T1|One|Shift+F9"}},
        {{100}, {"Template100Button"}, {"T100|Hundred"}},
    };
    // File names by number. The caption in the dump is the bare name, so
    // "/t/Two.QYRT0001.V2.13.ztp" is expected to show as "Two".
    const std::map<int, std::string> names = {
        {1, "One"}, {2, "Two"}, {7, "Seven"}, {100, "Hundred"}};
    for (const auto& c : cases) {
        for (int n = 1; n <= MaxTemplateButtons; ++n)
            List().DeleteFileName(n);
        for (int n : c.stored)
            List().SetFileName(n, "/t/" + names.at(n) + ".QYRT0001.V2.13.ztp");
        form->LoadTemplateButtons();
        const QStringList lines = qyr::ui::ScriptedUi::Dump(*form).split(u'\n');
        std::vector<std::string> buttons;
        std::vector<std::string> items;
        // True between the "tool buttons" heading and the "mdi children" heading. Only there does
        // a name starting with "Template" count as a button.
        bool inButtons = false;
        // Fields are split at "|". A menu line counts when its first field is T and a number other
        // than zero: "T7" gives 7, while a name such as "TemplateSeparator" gives 0 and is passed
        // over. The shortcut is added only when the third field has text, so entry 2 becomes
        // "T2|Two|Shift+F10" and entry 7 just "T7|Seven".
        for (const QString& line : lines) {
            if (line == "tool buttons" || line == "mdi children")
                inButtons = line == "tool buttons";
            else if (inButtons && line.trimmed().startsWith("Template"))
                buttons.push_back(line.trimmed().section(u'|', 0, 0).toStdString());
            else if (line.startsWith("    T") && line.section(u'|', 0, 0).trimmed().mid(1).toInt())
                items.push_back(line.trimmed().section(u'|', 0, 1).toStdString() +
                                (line.section(u'|', 2, 2).isEmpty()
                                     ? ""
                                     : "|" + line.section(u'|', 2, 2).toStdString()));
        }
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(items, c.items);
        // The template buttons follow the last fixed button.
        int spacer = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith("  Spacer4Button|"))
                spacer = i;
        // Stops here when the spacer was not found, because the next line uses its position as an
        // index.
        ASSERT_GE(spacer, 0);
        EXPECT_TRUE(lines[spacer + 1].startsWith("  Template")) << lines[spacer + 1].toStdString();
    }
}

TEST_F(TemplateButton, ButtonsCarryCaptionIconTagAndShortCut)
{
    // Each entry tries another form of name and icon: the ECU's endings, a plain extension, no
    // extension with an icon past the image list, and a folder with a dot in its name with icon 0.
    Store({{1, {"/m/Boost.QYRT0001.V2.13.ztp", 7}},
           {3, {"/m/Idle.ztp", std::nullopt}},
           {4, {"/m/Four", 500}},
           {5, {"/m/x.y/Five.ztp", 0}}});
    form->LoadTemplateButtons();
    const struct
    {
        // The caption loses folder, extension and the ECU's type and version. Only numbers 1 to 4
        // have a shortcut, Shift with F(number + 8), so entry 1 gets Shift+F9, entry 4 Shift+F12
        // and entry 5 none.
        int n;
        std::string caption;
        std::string shortCut;
    } cases[] = {{1, "Boost", "Shift+F9"},
                 {3, "Idle", "Shift+F11"},
                 {4, "Four", "Shift+F12"},
                 {5, "Five", ""}};
    for (const auto& c : cases) {
        QAction* button = form->TemplateButtons().Button(c.n);
        QAction* item = form->TemplateButtons().MenuItem(c.n);
        // Both actions are used through their pointers below, so a missing one ends the test here.
        ASSERT_TRUE(button && item) << c.n;
        EXPECT_EQ(button->toolTip().toStdString(), c.caption);
        EXPECT_EQ(item->text().toStdString(), c.caption);
        EXPECT_EQ(item->property("Tag").toInt(), c.n);
        EXPECT_EQ(button->property("Tag").toInt(), c.n);
        EXPECT_EQ(item->shortcut().toString().toStdString(), c.shortCut) << c.n;
    }
    // An absent icon, and one outside the image list, are the number less one.
    TemplateButtonList list = List();
    EXPECT_EQ(list.Icon(1), 7);
    EXPECT_EQ(list.Icon(3), 2);
    EXPECT_EQ(list.Icon(4), 3);
    // A stored 0 is a real image and not an absent one: the fallback for number 5 would have been
    // 4.
    EXPECT_EQ(list.Icon(5), 0);
}

TEST_F(TemplateButton, AFileNameThatIsNotATextCountsAsAbsent)
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    // An integer is written under the name that should hold the file name of entry 2. The value
    // exists but has the wrong kind, and the entry must neither show in the menu nor be counted.
    int number = 4;
    registry.ReadWriteInteger("ECU\\QYRT0001\\V2.13", "TempFName2", true, &number);
    Store({{1, {"/a.ztp", std::nullopt}}});
    form->LoadTemplateButtons();
    EXPECT_EQ(MenuNames(), std::vector<std::string>{"T1"});
    EXPECT_EQ(List().ButtonCount(), 1);
}

TEST_F(TemplateButton, RemovingAnEntryMovesTheLaterFileNamesButNotTheIcons)
{
    Store({{1, {"a", 11}}, {2, {"b", 12}}, {3, {"c", 13}}, {4, {"d", 14}}});
    // File names close up while icons stay at their numbers, so "c" moves to number 2 and now goes
    // with icon 12, which "b" had. Delete in the set-up dialog differs: it moves the icons as
    // well.
    qyr::shell::RemoveTemplateButton(2);
    EXPECT_EQ(Files(4), (std::vector<std::string>{"a", "c", "d", "-"}));
    EXPECT_EQ(Icons(4), (std::vector<int>{11, 12, 13, 14}));
    // The last number goes without anything after it.
    Store({{100, {"z", std::nullopt}}});
    qyr::shell::RemoveTemplateButton(100);
    EXPECT_FALSE(List().FileName(100));
}

TEST_F(TemplateButton, AClickWithoutFileNameOrWithAnUnreadableTemplateSaysSo)
{
    // The file exists, so the question about a missing template is not asked; its content is what
    // makes the opening fail.
    Store({{1, {WriteFile("bad.ztp", "not a template").string(), std::nullopt}}});
    form->LoadTemplateButtons();
    form->TemplateButtons().Button(1)->trigger();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Error opening template"});
    boxes.Clear();
    QAction stray;
    // The click handler takes the entry from the Tag of the action that sent it. This action
    // belongs to no menu or bar, and number 9 has no file name stored.
    stray.setProperty("Tag", 9);
    form->Template1ButtonClick(&stray);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Could not find template"});
}

TEST_F(TemplateButton, AMissingFileIsRemovedOnTheTimerWhenNotLookedFor)
{
    // The folder "gone" is not made, so the path cannot exist.
    const std::string missing = (folder / "gone" / "Lost.ztp").string();
    Store({{1, {"/a.ztp", std::nullopt}}, {2, {missing, std::nullopt}}, {3, {"/c.ztp", 5}}});
    form->LoadTemplateButtons();
    // The answer is laid ready before the click because the box is shown and answered while
    // trigger() is still running.
    boxes.Answer(MsgAnswer::No);
    form->TemplateButtons().Button(2)->trigger();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"The template '" + missing +
                                                      "' cannot be found. Do you wish to find "
                                                      "it?"});
    // Nothing changes until the timer fires.
    EXPECT_TRUE(form->TemplateButtons().Button(2));
    // The click only schedules the removal. It is still running inside the button's own signal,
    // and the removal rebuilds the buttons, so list and bar stay as they were until the timer has
    // fired.
    EXPECT_EQ(List().FileName(2), missing);
    ASSERT_TRUE(Timer().Registered(MultiTimerId::DeleteTemplateButton));
    EXPECT_EQ(Timer().Source().Interval(), 10);
    Tick();
    // The timer entry works once and is taken off again, otherwise the next tick would remove the
    // entry that moved up to number 2.
    EXPECT_FALSE(Timer().Registered(MultiTimerId::DeleteTemplateButton));
    EXPECT_EQ(Files(3), (std::vector<std::string>{"/a.ztp", "/c.ztp", "-"}));
    // The test does not load the buttons again; the timer's handler did it, and "/c.ztp" now shows
    // as T2.
    EXPECT_EQ(MenuNames(), (std::vector<std::string>{"T2", "T1"}));
}

TEST_F(TemplateButton, AMissingFileLookedForIsStoredOrLeftWhenTheSearchIsCancelled)
{
    const std::string missing = (folder / "old" / "Lost.ztp").string();
    const fs::path found = WriteFile("Found.ztp", "still not a template");
    Store({{1, {missing, std::nullopt}}});
    form->LoadTemplateButtons();
    // The cancelled search has to come first: choosing a file replaces the missing path in entry
    // 1, and a later click would no longer ask.
    for (bool choose : {false, true}) {
        std::vector<std::string> asked;
        // Notes what the dialog was opened with and answers for the user; an empty optional is
        // Cancel.
        qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog& dialog, QFileDialog&) {
            asked = {dialog.Title().toStdString(), dialog.FileName().toStdString(),
                     dialog.Folder().toStdString()};
            return choose ? std::optional<QString>(QString::fromStdString(found.string()))
                          : std::nullopt;
        });
        boxes.Clear();
        boxes.Answer(MsgAnswer::Yes);
        form->TemplateButtons().Button(1)->trigger();
        // The missing path is offered in two parts, its file name to look for and its old folder
        // to start in, although that folder does not exist.
        EXPECT_EQ(asked, (std::vector<std::string>{"Find Template", "Lost.ztp",
                                                   (folder / "old").string()}));
        EXPECT_EQ(List().FileName(1), choose ? found.string() : missing);
        // The found file is run; this one cannot be read.
        EXPECT_EQ(boxes.Texts().size(), choose ? 2u : 1u);
        // With a file chosen there are two boxes, the question and then the failure to open the
        // found file. With Cancel there is only the question.
        if (choose) {
            EXPECT_EQ(boxes.Texts().back(), "Error opening template");
        }
    }
    // Answering Yes does not schedule a removal, not even when the search is then cancelled.
    EXPECT_FALSE(Timer().Registered(MultiTimerId::DeleteTemplateButton));
}

} // namespace

// The set-up dialog on the same list.
class TConfigTempBtns : public TemplateButton
{
protected:
    std::unique_ptr<qyr::shell::TConfigTempBtns> Open(const std::string& file = {})
    {
        // A non-empty file is appended to the list while the dialog is constructed. The caller
        // owns the dialog and holds it in a local, so it is destroyed before the fixture's form
        // that it was given.
        return std::make_unique<qyr::shell::TConfigTempBtns>(
            form.get(), qyr::services::Hosts().dialogs, qyr::services::Hosts().general, file);
    }
};

TEST_F(TConfigTempBtns, RowsAreTheConsecutiveRunAndIconsFollowEnsureSlots)
{
    // The gap at 3 and 4 matters: the bar shows entry 5, while the dialog reads only the unbroken
    // run from 1.
    Store({{1, {"/a.ztp", std::nullopt}},
           {2, {"/b.ztp", std::nullopt}},
           {5, {"/e.ztp", std::nullopt}}});
    form->LoadTemplateButtons();
    EXPECT_EQ(BarNames().back(), "Template5Button");
    {
        auto dialog = Open();
        // One heading row plus entries 1 and 2.
        EXPECT_EQ(dialog->TBGrid()->RowCount(), 3);
        // The dialog is not shown here, so isVisible() would be false for each control. isHidden()
        // tells whether the control itself was hidden.
        EXPECT_FALSE(dialog->DelBtn()->isHidden());
    }
    // An empty list hides the grid and Delete.
    for (int n : {1, 2, 5})
        List().DeleteFileName(n);
    {
        auto dialog = Open();
        // Only the heading row is left.
        EXPECT_EQ(dialog->TBGrid()->RowCount(), 1);
        EXPECT_TRUE(dialog->TBGrid()->isHidden());
        EXPECT_TRUE(dialog->DelBtn()->isHidden());
    }
    // Appending writes the slots: an absent icon becomes the entry's number.
    Store({{1, {"/a.ztp", 9}}, {2, {"/b.ztp", std::nullopt}}, {3, {"/c.ztp", std::nullopt}}});
    // Nothing is stored for entry 3 yet, so this is the fallback, 3 - 1 = 2. Appending below
    // stores 3 for it, so its picture changes, while the icon 9 of entry 1 is kept.
    EXPECT_EQ(List().Icon(3), 2);
    {
        auto dialog = Open("/new.ztp");
        EXPECT_EQ(dialog->TBGrid()->RowCount(), 5);
    }
    EXPECT_EQ(Files(4), (std::vector<std::string>{"/a.ztp", "/b.ztp", "/c.ztp", "/new.ztp"}));
    EXPECT_EQ(Icons(4), (std::vector<int>{9, 2, 3, 4}));
}

TEST_F(TConfigTempBtns, AppendingATemplateThatIsAButtonThrowsAndShowsNothing)
{
    Store({{1, {"/a.ztp", std::nullopt}}, {2, {"/b.ztp", std::nullopt}}});
    // The constructor itself throws, before there is a dialog to show. FAIL is reached only when
    // it does not.
    try {
        qyr::shell::TConfigTempBtns dialog(form.get(), qyr::services::Hosts().dialogs,
                                           qyr::services::Hosts().general, "/b.ztp");
        FAIL() << "no exception";
    } catch (const ETemplateExists& e) {
        EXPECT_STREQ(e.what(), "Template exists");
    }
    // The refused file has not been appended, and the entry that already held it is untouched.
    EXPECT_EQ(Files(3), (std::vector<std::string>{"/a.ztp", "/b.ztp", "-"}));
}

TEST_F(TConfigTempBtns, DeleteMovesLaterEntriesWithTheirIcons)
{
    Store({{1, {"a", 21}}, {2, {"b", 22}}, {3, {"c", 23}}, {4, {"d", 24}}});
    auto dialog = Open();
    dialog->show();
    // SelectCell takes column, then row. Row 0 is the heading, so row 2 is entry 2.
    dialog->SelectCell(0, 2);
    dialog->DelBtnClick();
    EXPECT_EQ(Files(4), (std::vector<std::string>{"a", "c", "d", "-"}));
    // The icons move with their files, 23 and 24 to numbers 2 and 3, and the icon of the freed
    // number 4 is removed too.
    EXPECT_EQ(Icons(4), (std::vector<int>{21, 23, 24, -1}));
    EXPECT_EQ(dialog->TBGrid()->RowCount(), 4);
    // Move Down then Move Up exchange files and icons and follow the row.
    dialog->SelectCell(0, 1);
    dialog->DownButtonClick();
    EXPECT_EQ(Files(3), (std::vector<std::string>{"c", "a", "d"}));
    EXPECT_EQ(Icons(3), (std::vector<int>{23, 21, 24}));
    // The selection goes along with the moved entry, so Move Up acts on "a" again and restores the
    // order.
    EXPECT_EQ(dialog->TBGrid()->Row(), 2);
    dialog->UpButtonClick();
    EXPECT_EQ(Files(3), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(dialog->TBGrid()->Row(), 1);
    dialog->done(qyr::ui::mrOk);
}

TEST_F(TConfigTempBtns, AddTakesTheBrowsedFileOrLeavesTheListWhenCancelled)
{
    Store({{1, {"/a.ztp", std::nullopt}}});
    auto dialog = Open();
    dialog->show();
    // The hook returns this variable by reference: empty is Cancel for the first click, and
    // assigning a path changes the answer for the second without a new hook.
    std::optional<QString> answer;
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog&, QFileDialog&) { return answer; });
    dialog->AddBtnClick();
    EXPECT_EQ(Files(2), (std::vector<std::string>{"/a.ztp", "-"}));
    EXPECT_EQ(dialog->TBGrid()->RowCount(), 2);
    const fs::path chosen = WriteFile("More.ztp", "x");
    answer = QString::fromStdString(chosen.string());
    dialog->AddBtnClick();
    EXPECT_EQ(Files(3), (std::vector<std::string>{"/a.ztp", chosen.string(), "-"}));
    EXPECT_EQ(dialog->TBGrid()->RowCount(), 3);
    dialog->done(qyr::ui::mrOk);
}

TEST_F(TConfigTempBtns, ClosingRemovesRowsWithoutAPath)
{
    // Entry 2 has a file name that is stored but empty, as a row added and not filled in would
    // have.
    Store({{1, {"a", 1}}, {2, {"", 2}}, {3, {"c", 3}}});
    auto dialog = Open();
    dialog->show();
    // Closed with Cancel on purpose: the rows without a path go whichever way the dialog is left.
    dialog->done(qyr::ui::mrCancel);
    EXPECT_EQ(Files(3), (std::vector<std::string>{"a", "c", "-"}));
    // "c" brought its icon 3 along to number 2.
    EXPECT_EQ(Icons(2), (std::vector<int>{1, 3}));
}

TEST_F(TConfigTempBtns, TheHostedEditWritesThePathAndTheIconButtonThePicker)
{
    Store({{1, {"a", 4}}});
    auto dialog = Open();
    dialog->show();
    dialog->SelectCell(2, 1);
    EXPECT_EQ(dialog->TBGrid()->ActiveControl(), static_cast<QWidget*>(dialog->TFNEdit()));
    EXPECT_EQ(dialog->TFNEdit()->text().toStdString(), "a");
    dialog->TFNEdit()->setText("/typed.ztp");
    // Setting the text changes only the edit. The exit handler is called directly, and the stored
    // path is checked after it.
    dialog->TFNEditExit();
    EXPECT_EQ(List().FileName(1), "/typed.ztp");

    dialog->SelectCell(1, 1);
    EXPECT_EQ(dialog->TBGrid()->ActiveControl(), static_cast<QWidget*>(dialog->IconBtn()));
    // Not a valid icon number, so it would show that the picker was not opened.
    int offered = -1;
    // Plays the user in the icon picker: it notes the icon offered, chooses 40 and confirms. Any
    // other dialog is cancelled.
    qyr::ui::SetModalHook([&](QDialog& shown) {
        auto* picker = qobject_cast<qyr::shell::TIconSel*>(&shown);
        if (!picker)
            return int(qyr::ui::mrCancel);
        offered = picker->Index;
        picker->Index = 40;
        return int(qyr::ui::mrOk);
    });
    dialog->IconBtnClick();
    EXPECT_EQ(offered, 4);
    EXPECT_EQ(List().StoredIcon(1), 40);
    dialog->SelectCell(3, 1);
    EXPECT_EQ(dialog->TBGrid()->ActiveControl(), static_cast<QWidget*>(dialog->Browse()));
    // The first column holds no control, so the hosted one must be gone.
    dialog->SelectCell(0, 1);
    EXPECT_EQ(dialog->TBGrid()->ActiveControl(), nullptr);
    dialog->done(qyr::ui::mrOk);
}

// The icon picker.
class TIconSel : public TemplateButton
{
};

TEST_F(TIconSel, OffersEveryImageAndOneWithoutAndKeepsTheIndexUnlessChosen)
{
    qyr::shell::TIconSel picker(form.get());
    QListWidget* list = picker.IconListView();
    // One item for each image and one more without. Item texts are the index plus one, so the last
    // text "175" at index TemplateIconCount means images 0 to 173.
    ASSERT_EQ(list->count(), TemplateIconCount + 1);
    EXPECT_EQ(list->item(0)->text(), "1");
    EXPECT_EQ(list->item(TemplateIconCount)->text(), "175");
    EXPECT_FALSE(list->item(TemplateIconCount - 1)->icon().isNull());
    EXPECT_TRUE(list->item(TemplateIconCount)->icon().isNull());

    // Index is both input and result. It is set before show(), which selects that row.
    picker.Index = 12;
    picker.show();
    picker.grab().save(QStringLiteral("TIconSel.png"));
    EXPECT_EQ(list->currentRow(), 12);
    // Escape and other keys leave it open; the close box keeps the index.
    QTest::keyClick(list, Qt::Key_Escape);
    QTest::keyClick(&picker, Qt::Key_Escape);
    EXPECT_TRUE(picker.isVisible());
    // Closing by the close box is no choice, so the index given stays.
    picker.close();
    EXPECT_EQ(picker.Index, 12);

    // Enter takes the selected item.
    picker.show();
    list->setCurrentRow(30);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(picker.isVisible());
    // The result is the row, 30, and not the text on the item, which would be 31.
    EXPECT_EQ(picker.Index, 30);
}

TEST_F(TemplateButton, ConfigureAndSaveWithAButtonRebuildTheButtonsAndAnExistingButtonOpensNoDialog)
{
    Store({{1, {"/a.ztp", std::nullopt}}});
    std::vector<std::string> modal;
    // Notes each modal dialog by its object name and confirms it, so a dialog that should not open
    // leaves its name in the list.
    qyr::ui::SetModalHook([&](QDialog& dialog) {
        modal.push_back(dialog.objectName().toStdString());
        return int(qyr::ui::mrOk);
    });
    form->Templates().ConfigTemplateClick();
    EXPECT_EQ(modal, std::vector<std::string>{"ConfigTempBtns"});
    // This test has not loaded the buttons itself, so T1 is there because the Configure command
    // rebuilt them.
    EXPECT_EQ(MenuNames(), std::vector<std::string>{"T1"});

    // Saving under the name of button 1 again offers no second button.
    const fs::path chosen = folder / "a.QYRT0001.V2.13.ztp";
    // The chosen name already carries the ECU's endings, so saving leaves it unchanged and it
    // equals the stored path exactly.
    List().SetFileName(1, chosen.string());
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog&, QFileDialog& shown) {
        // Ticks the dialog's box that asks for a button. Even so no set-up dialog may open, since
        // the template is a button already.
        if (auto* box = shown.findChild<QCheckBox*>("AddTemplateButtonBox"))
            box->setChecked(true);
        return std::optional<QString>(QString::fromStdString(chosen.string()));
    });
    modal.clear();
    form->Templates().SaveTemplateClick();
    EXPECT_TRUE(fs::exists(chosen));
    EXPECT_TRUE(modal.empty());
    EXPECT_EQ(Files(2), (std::vector<std::string>{chosen.string(), "-"}));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TemplateButton, WithoutADefinitionNoButtonsShow)
{
    Store({{1, {"/a.ztp", std::nullopt}}});
    form->LoadTemplateButtons();
    ASSERT_EQ(MenuNames(), std::vector<std::string>{"T1"});
    // With the identity zeroed no ECU is named. The entry is still in the store, but its list can
    // no longer be picked.
    form->State().EcuIdentity.fill(0);
    form->LoadTemplateButtons();
    EXPECT_EQ(MenuNames(), std::vector<std::string>{});
    EXPECT_EQ(BarNames(), FixedButtons);
    EXPECT_FALSE(form->Item("TemplateSeparator")->isVisible());
}

TEST_F(TConfigTempBtns, TheCurrentRowCarriesTheRedMarker)
{
    Store({{1, {"/maps/Boost.QYRT0001.V2.13.ztp", 3}}, {2, {"/maps/Idle.ztp", 40}}});
    auto dialog = Open();
    dialog->show();
    dialog->SelectCell(0, 2);
    // Taken after the selection, as the marker belongs to the current row. Both rows are then
    // judged on the same picture.
    const QImage shot = dialog->TBGrid()->viewport()->grab().toImage();
    shot.save(QStringLiteral("TConfigTempBtns.png"));
    // Samples one point 5 pixels in from the left edge at mid-height of the first column. The
    // limits on the three colours leave room for smoothed edges.
    auto redIn = [&](int row) {
        const QRect cell = dialog->TBGrid()->CellRect(0, row);
        const QColor middle = shot.pixelColor(cell.left() + 5, cell.center().y());
        return middle.red() > 200 && middle.green() < 60 && middle.blue() < 60;
    };
    EXPECT_FALSE(redIn(1));
    EXPECT_TRUE(redIn(2));
    dialog->done(qyr::ui::mrOk);
}

// A path too long for its cell was drawn from its end and cut mid-letter at the cell's left:
// it is shortened with an ellipsis there, its file name whole, and fits.
TEST_F(TConfigTempBtns, ALongPathShowsItsFileNameAfterAnEllipsis)
{
    const QString longPath =
        QStringLiteral("/home/someone/work/build/demo/program/Templates/Idle.QYRT0001.V2.10.ztp");
    Store({{1, {"/maps/Idle.ztp", 3}}, {2, {longPath.toStdString(), 4}}});
    auto dialog = Open();
    dialog->show();
    const QFontMetrics metrics = dialog->TBGrid()->fontMetrics();
    const int width = dialog->TBGrid()->CellRect(2, 1).width() - 4;
    // Makes sure the path really is too wide in the font of this machine, otherwise the shortening
    // would not be tried.
    ASSERT_GT(metrics.horizontalAdvance(longPath), width);
    const struct
    {
        QString path;
        bool whole;
    } cases[] = {{QStringLiteral("/maps/Idle.ztp"), true}, {longPath, false}};
    for (const auto& c : cases) {
        const QString shown = qyr::shell::TConfigTempBtns::FileCellText(metrics, c.path, width);
        EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
        // The short path has another file name, so it is let through here and compared as a whole
        // below.
        EXPECT_TRUE(shown.endsWith(QStringLiteral("Idle.QYRT0001.V2.10.ztp")) || c.whole)
            << shown.toStdString();
        // A path that fits comes back unchanged. The long one must begin with U+2026, the ellipsis
        // character.
        if (c.whole)
            EXPECT_EQ(shown, c.path);
        else
            EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    }
    dialog->TBGrid()->viewport()->grab().save(QStringLiteral("TConfigTempBtnsLongPath.png"));
    dialog->done(qyr::ui::mrOk);
}
