// Templates > Configure and File > Auto Export > Configure Buttons through the main window: the
// grid's editing rules, what is stored after the dialog closes and the bars a restart shows,
// and the icon chooser.
#include "logprog/shell/TConfigTemplate.h"
#include "logprog/shell/TISForm.h"
#include "logprog/shell/TVorn99Form.h"

#include "common/components/tests/Screenshot.h"

#include "common/components/ControlGrid.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qyr::logshell;
using qyr::logmodel::ProgramName;

namespace {

// Tests put template rows straight into the window's settings or add them in the dialog, let
// Configure play the user, and then compare settings, store and tool bars. Restart builds a second
// window on the same store to show what was really kept.
class TConfigTemplateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("configtemplate-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "program");
        Restart();
    }
    void TearDown() override
    {
        // The hooks capture this fixture, so they are taken out before the window and the
        // fixture's members go.
        qyr::ui::SetModalHook({});
        qyr::ui::SetFileDialogHook({});
        window.reset();
        fs::remove_all(folder);
    }
    void Restart()
    {
        // The old window must be gone before the new one is built. Assigning alone would construct
        // the new window first, and two would be alive on the same store.
        window.reset();
        window = std::make_unique<TVorn99Form>((folder / "program").string(), nullptr);
        ASSERT_TRUE(window->Created());
    }
    // The file really has to exist, since a restart drops rows whose files are missing.
    // Template(7, ".aet") creates t7.aet with one byte in it and returns its full path.
    std::string Template(int n, const char* extension = ".dgt")
    {
        const fs::path file = folder / ("t" + std::to_string(n) + extension);
        std::ofstream(file) << "x";
        return file.string();
    }
    // Runs the entry's configuration with work doing the user's part; the chooser and file
    // dialogs it opens are answered by chooser and files.
    void Configure(const char* entry, const std::function<void(TConfigTemplate&)>& work)
    {
        // The hook is entered again while work runs: a click in the configuration dialog opens the
        // icon chooser, which comes through this same function and takes the branch below.
        qyr::ui::SetModalHook([&](QDialog& dialog) {
            if (auto* form = dynamic_cast<TConfigTemplate*>(&dialog)) {
                // A child widget reports isVisible() only when its parents are shown, so the
                // visibility checks in work need the dialog on screen.
                dialog.show();
                work(*form);
                // Closed by its close box: the edits stay all the same.
                dialog.reject();
                return int(qyr::ui::mrCancel);
            }
            // The class name is noted before any answer is given, so dialogs that end up cancelled
            // are recorded as well.
            shown.push_back(dialog.metaObject()->className());
            // Without a chooserAnswer the icon chooser is cancelled like any other dialog. With
            // one, that row is selected and accepted.
            if (auto* chooser = dynamic_cast<TISForm*>(&dialog); chooser && chooserAnswer) {
                chooser->show();
                chooser->IconLV()->setCurrentRow(*chooserAnswer);
                chooser->done(QDialog::Accepted);
                return int(QDialog::Accepted);
            }
            return int(qyr::ui::mrCancel);
        });
        qyr::ui::SetFileDialogHook(
            [&](qyr::ui::FileDialog& asked, QFileDialog&) -> std::optional<QString> {
                // Title and filter are recorded for each request, answered or not, so the size of
                // fileAsks is the number of file dialogs opened.
                fileAsks.push_back(asked.ShownTitle() + u'|' + asked.Filter());
                // Answers are used up from the front, one for each dialog. When none is left, the
                // dialog counts as cancelled.
                if (fileAnswers.empty())
                    return std::nullopt;
                const QString answer = fileAnswers.front();
                fileAnswers.erase(fileAnswers.begin());
                return answer;
            });
        QAction* action = window->Entry(entry);
        ASSERT_NE(action, nullptr);
        // Triggering a disabled QAction does nothing, so the entry is enabled first, whatever
        // state the window has put it in.
        action->setEnabled(true);
        action->trigger();
        // Both hooks hold references to this call's work and must not stay installed once it
        // returns.
        qyr::ui::SetModalHook({});
        qyr::ui::SetFileDialogHook({});
    }
    std::vector<QAction*> Buttons(const char* bar)
    {
        std::vector<QAction*> buttons;
        // Actions on the bar without a TemplateKind property are not template buttons and are left
        // out of the count.
        for (QAction* action : window->findChild<QToolBar*>(bar)->actions())
            if (action->property("TemplateKind").isValid())
                buttons.push_back(action);
        return buttons;
    }
    // A row counts as stored when its Icon value exists: row 2 of the graph templates is looked up
    // under Settings\Templates\T2.
    bool Stored(const std::string& section, int n)
    {
        return qyr::logmodel::RegValueExists(ProgramName, section + "\\T" + std::to_string(n),
                                             "Icon");
    }
    // Only the last part of the path is kept, so expected lists need not spell out the temporary
    // folder.
    std::vector<std::string> Files(const std::vector<qyr::logmodel::TemplateButton>& list)
    {
        std::vector<std::string> files;
        for (const auto& button : list)
            files.push_back(fs::path(button.fileName).filename().string());
        return files;
    }

    qyr::logmodel::test::LogTestStore store;
    fs::path folder;
    std::unique_ptr<TVorn99Form> window;
    // The two records grow over all Configure calls of a test and are not cleared between them.
    std::vector<std::string> shown;
    std::vector<QString> fileAsks;
    std::vector<QString> fileAnswers;
    std::optional<int> chooserAnswer;
};

TEST_F(TConfigTemplateTest, GraphTemplatesDeletedAreGoneAfterRestartAndNoSectionIsLeft)
{
    for (int n = 0; n < 5; ++n)
        window->Settings().templates.push_back({n, Template(n)});
    // The rows went into the settings without the dialog, so the buttons are built by hand to
    // start from a bar that matches them.
    window->BuildTemplateButtons();
    Configure("TemplateConfigure", [&](TConfigTemplate& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Configure Graph Templates");
        EXPECT_TRUE(dialog.ARGroup()->isVisible());
        // The first row's file cell is current on show, its editor over it.
        EXPECT_EQ(dialog.TemplateGrid()->Row(), 0);
        EXPECT_EQ(dialog.TemplateGrid()->ActiveControl(), dialog.FNameEdit());
        // Deleting row 1 of t0 to t4 leaves t0, t2, t3, t4. Row 3 is now t4, so the second delete
        // leaves t0, t2, t3 with row 2 as the last.
        dialog.SelectCell(TConfigTemplate::FileCol, 1);
        dialog.DeleteClick();
        dialog.SelectCell(TConfigTemplate::MarkerCol, 3);
        dialog.DeleteClick();
        // The last row went: the new last is current.
        EXPECT_EQ(dialog.TemplateGrid()->Row(), 2);
        WriteScreenshot(dialog, "TConfigTemplate");
    });
    EXPECT_EQ(Files(window->Settings().templates),
              (std::vector<std::string>{"t0.dgt", "t2.dgt", "t3.dgt"}));
    // Three rows are stored as T0 to T2. A T3 or T4 left in the store would bring a deleted button
    // back at the next start.
    EXPECT_TRUE(Stored("Settings\\Templates", 2));
    EXPECT_FALSE(Stored("Settings\\Templates", 3));
    EXPECT_FALSE(Stored("Settings\\Templates", 4));
    EXPECT_EQ(Buttons("TemplateTools").size(), 3u);
    Restart();
    ASSERT_EQ(Buttons("TemplateTools").size(), 3u);
    // The tool tip is the file name without its extension, and the second button is t2 because t1
    // was deleted.
    EXPECT_EQ(Buttons("TemplateTools")[1]->toolTip(), "t2");

    // Every button removed: bar and menu entries empty, no section left.
    Configure("TemplateConfigure", [&](TConfigTemplate& dialog) {
        // The delete button goes disabled with the last row, which ends the loop after three
        // rounds.
        while (dialog.DeleteBtn()->isEnabled())
            dialog.DeleteClick();
        EXPECT_TRUE(dialog.NoTemplates()->isVisible());
        EXPECT_FALSE(dialog.TemplateGrid()->isVisible());
    });
    EXPECT_FALSE(Stored("Settings\\Templates", 0));
    EXPECT_TRUE(Buttons("TemplateTools").empty());
    Restart();
    EXPECT_TRUE(window->Settings().templates.empty());
}

TEST_F(TConfigTemplateTest, ExportButtonsTakeTheExportIconsFirstAndTheirFilesThroughBrowse)
{
    const std::string chosen = Template(1, ".aet");
    fileAnswers = {QString::fromStdString(chosen)};
    Configure("AutoExpConfButtons", [&](TConfigTemplate& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Configure Export Templates");
        // The same dialog class serves both entries. For export buttons the auto run group is
        // hidden, and with no rows yet the empty notice shows and nothing can be deleted.
        EXPECT_FALSE(dialog.ARGroup()->isVisible());
        EXPECT_TRUE(dialog.NoTemplates()->isVisible());
        EXPECT_FALSE(dialog.DeleteBtn()->isEnabled());
        for (int n = 0; n < 7; ++n)
            dialog.AddClick();
        // The new row's file edit is current: typing names its file.
        dialog.FNameEdit()->setText(QString::fromStdString(Template(7, ".aet")));
        dialog.SelectCell(TConfigTemplate::BrowseCol, 0);
        dialog.BrowseClick();
    });
    std::vector<int> icons;
    for (const auto& button : window->Settings().exportTemplates)
        icons.push_back(button.icon);
    // The first six rows take icons 12 to 17, and the seventh gets 6.
    EXPECT_EQ(icons, (std::vector<int>{12, 13, 14, 15, 16, 17, 6}));
    ASSERT_EQ(fileAsks.size(), 1u);
    // The first bar comes from the hook joining title and filter, the second belongs to the filter
    // itself.
    EXPECT_EQ(fileAsks[0], "Set Template Button|Auto Export Templates (*.aet)|*.aet");
    EXPECT_EQ(window->Settings().exportTemplates[0].fileName, chosen);
    // Closing without leaving the edit still keeps what was typed.
    EXPECT_EQ(Files(window->Settings().exportTemplates).back(), "t7.aet");
    EXPECT_TRUE(Stored("Settings\\ExportTemplates", 6));
    Restart();
    // Only the rows whose files exist come back.
    EXPECT_EQ(Files(window->Settings().exportTemplates),
              (std::vector<std::string>{"t1.aet", "t7.aet"}));
    EXPECT_EQ(Buttons("ExpTempTools").size(), 2u);
}

TEST_F(TConfigTemplateTest, MovesSwapWithTheNeighbourAndDoNothingAtTheEnds)
{
    for (int n = 0; n < 3; ++n)
        window->Settings().templates.push_back({n, Template(n)});
    Configure("TemplateConfigure", [&](TConfigTemplate& dialog) {
        dialog.SelectCell(TConfigTemplate::FileCol, 0);
        // Row 0 cannot go up and row 2 cannot go down, so the order is still t0, t1, t2. It is
        // read from the settings while the dialog is open, because edits reach them at once.
        dialog.MoveUpClick();
        dialog.SelectCell(TConfigTemplate::FileCol, 2);
        dialog.MoveDownClick();
        EXPECT_EQ(Files(window->Settings().templates),
                  (std::vector<std::string>{"t0.dgt", "t1.dgt", "t2.dgt"}));
        // Row 2 is still current, so this swaps t2 with t1 and gives t0, t2, t1. Moving row 0 down
        // afterwards gives t2, t0, t1.
        dialog.MoveUpClick();
        // The same row stays current and shows the file moved into it.
        EXPECT_EQ(dialog.TemplateGrid()->Row(), 2);
        EXPECT_EQ(dialog.FNameEdit()->text().toStdString(), Template(1));
        dialog.SelectCell(TConfigTemplate::FileCol, 0);
        dialog.MoveDownClick();
    });
    EXPECT_EQ(Files(window->Settings().templates),
              (std::vector<std::string>{"t2.dgt", "t0.dgt", "t1.dgt"}));
    // Icons travel with their files.
    EXPECT_EQ(window->Settings().templates[0].icon, 2);
}

TEST_F(TConfigTemplateTest, ArrowKeysOpenNothingAndClicksOpenTheChooserOrTheFileDialog)
{
    for (int n = 0; n < 3; ++n)
        window->Settings().templates.push_back({n, Template(n)});
    chooserAnswer = 9;
    Configure("TemplateConfigure", [&](TConfigTemplate& dialog) {
        auto* grid = dialog.TemplateGrid();
        dialog.SelectCell(TConfigTemplate::IconCol, 0);
        grid->setFocus();
        // Press and release are sent apart, so the checks in between run while the key is down. A
        // keyClick would release it at once.
        QTest::keyPress(grid, Qt::Key_Down);
        EXPECT_TRUE(dialog.ArrowKeyHeld());
        // A click while the arrow is held opens nothing either.
        dialog.TemplateGridClick();
        QTest::keyRelease(grid, Qt::Key_Down);
        EXPECT_FALSE(dialog.ArrowKeyHeld());
        // The arrow moved the current row from 0 to 1 and the icon button with it, without opening
        // anything.
        EXPECT_EQ(grid->Row(), 1);
        EXPECT_EQ(grid->ActiveControl(), dialog.IconBtn());
        EXPECT_TRUE(shown.empty());
        EXPECT_TRUE(fileAsks.empty());
        // A mouse click on the icon cell opens the chooser, on Browse the file dialog.
        const QRect icon = grid->CellRect(TConfigTemplate::IconCol, 2);
        // Mouse events of a scroll area go to its viewport. The cells clicked are in rows 2 and 0,
        // neither of them current at that moment, so no editor lies over them.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, icon.center());
        const QRect browse = grid->CellRect(TConfigTemplate::BrowseCol, 0);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, browse.center());
    });
    // Exactly one chooser and one file dialog were opened. Icon 9 went to row 2, which was
    // clicked, and not to row 1, which had been current before.
    EXPECT_EQ(shown, std::vector<std::string>{"qyr::logshell::TISForm"});
    EXPECT_EQ(fileAsks.size(), 1u);
    EXPECT_EQ(window->Settings().templates[2].icon, 9);
}

TEST_F(TConfigTemplateTest, AutoRunBrowseTicksActiveAndIsStored)
{
    const std::string autoRun = Template(4);
    fileAnswers = {QString::fromStdString(autoRun)};
    Configure("TemplateConfigure", [&](TConfigTemplate& dialog) {
        EXPECT_FALSE(dialog.ARActive()->isChecked());
        // Choosing a file is enough to switch auto run on; the test does not touch the check box
        // itself in this run.
        dialog.findChild<QPushButton*>("ARBrowse")->click();
        EXPECT_TRUE(dialog.ARActive()->isChecked());
    });
    ASSERT_EQ(fileAsks.size(), 1u);
    EXPECT_EQ(fileAsks[0], "Set Auto RunTemplate|Templates (*.dgt)|*.dgt");
    int32_t active = 0;
    std::string file;
    qyr::logmodel::RegInteger(ProgramName, "Settings\\Templates\\AutoRun", "Active", active, false);
    qyr::logmodel::RegString(ProgramName, "Settings\\Templates\\AutoRun", "FileName", file, false);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(file, autoRun);

    Configure("TemplateConfigure", [&](TConfigTemplate& dialog) {
        EXPECT_EQ(dialog.AREdit()->text().toStdString(), autoRun);
        // The box opens ticked from the stored 1, so a click unticks it. click() also sends the
        // clicked signal, which setChecked() would not.
        dialog.ARActive()->click();
    });
    Restart();
    EXPECT_EQ(window->Settings().autoRunActive, 0);
}

TEST(TISForm, SelectsTheCurrentIconAndTakesTheChosenOneOnlyWhenAccepted)
{
    struct Case
    {
        int key;
        int expected;
    };
    // Space and Return accept the chosen row 4, while Escape must leave the index at 20. Each key
    // closes the form, so a new chooser is made for each case.
    for (const Case& c :
         {Case{Qt::Key_Space, 4}, Case{Qt::Key_Return, 4}, Case{Qt::Key_Escape, 20}}) {
        TISForm chooser;
        chooser.IconIndex = 20;
        chooser.show();
        EXPECT_EQ(chooser.windowTitle(), "Choose Button Icon");
        // The labels count from 1, so row 28 reads "29". The ASSERT stops the test before item()
        // could return null for a missing row.
        ASSERT_EQ(chooser.IconLV()->count(), 29);
        EXPECT_EQ(chooser.IconLV()->item(28)->text(), "29");
        // Row 20 is one of the rows without a picture and can still be the current icon.
        EXPECT_EQ(chooser.IconLV()->currentRow(), 20);
        // The entries past the image list show no picture.
        EXPECT_FALSE(chooser.IconLV()->item(17)->icon().isNull());
        EXPECT_TRUE(chooser.IconLV()->item(18)->icon().isNull());
        if (c.key == Qt::Key_Space)
            WriteScreenshot(chooser, "TISForm");
        chooser.IconLV()->setCurrentRow(4);
        QTest::keyClick(chooser.IconLV(), Qt::Key(c.key));
        EXPECT_EQ(chooser.IconIndex, c.expected) << c.key;
        EXPECT_FALSE(chooser.isVisible());
    }
}

} // namespace
