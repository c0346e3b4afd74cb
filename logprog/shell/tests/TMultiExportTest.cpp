// The export window on the demo run: the two channel lists and their moves, export templates
// and the quick template slots, on a settings store of the test's own.
#include "logprog/shell/TMultiExport.h"

#include "common/components/tests/Screenshot.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "tools/samples/DemoLogFiles.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qyr::logshell {
namespace {

namespace fs = std::filesystem;
using namespace logmodel;
using namespace samples;
using Names = std::vector<std::string>;

// Gives each test a folder named after the process and the test, so files of one cannot turn up in
// another. Prepared() opens the window on the demo run, Choose() picks a list entry, and
// Template() writes template files for the window to load.
class TMultiExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) /
                 ("logshell_export_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "templates");
        ASSERT_TRUE(LoadVelmora());
        ASSERT_TRUE(WriteDemoLogFiles(folder.string(), demo));
        settings.templatesDir = (folder / "templates").string();
        settings.exportDir = folder.string();
        settings.dataDir = folder.string();
        previousHook = ui::SetFileDialogHook([this](ui::FileDialog& dialog, QFileDialog&) {
            dialogs.push_back(dialog.Title().toStdString());
            std::optional<QString> answer;
            // Each dialog takes the next answer from the queue. Once the queue is empty a dialog
            // is cancelled, so a test has to queue exactly as many answers as it wants accepted.
            if (!answers.empty()) {
                answer = QString::fromStdString(answers.front());
                answers.pop_front();
            }
            return answer;
        });
    }
    void TearDown() override
    {
        ui::SetFileDialogHook(previousHook);
        // Prepare leaves data files open beyond the window's life. They are closed while the
        // library is still loaded and before their folder is deleted.
        CloseAllDataFiles();
        FreeVelmora();
        fs::remove_all(folder);
    }

    std::unique_ptr<TMultiExport> Prepared()
    {
        auto window = std::make_unique<TMultiExport>(settings);
        // EXPECT rather than ASSERT, since a failing ASSERT returns without a value and this
        // function has to return the window.
        EXPECT_TRUE(window->Prepare({demo.run}, true, 2000, 1000));
        return window;
    }
    // Chooses an entry as a click (or the scripted UI) does.
    static void Choose(QListWidget& list, const char* name)
    {
        const auto items = list.findItems(QString::fromLatin1(name), Qt::MatchExactly);
        // A failing ASSERT leaves only this helper, not the test that called it; the name is added
        // to the message to show which entry was missing.
        ASSERT_FALSE(items.isEmpty()) << name;
        list.setCurrentItem(items.first());
    }
    // Files are numbered in the order of the calls, t1.dgt, t2.dgt and so on. The tooltip check in
    // the template test relies on that, so a call added before it would change the expected name.
    std::string Template(const Names& names)
    {
        const std::string path =
            (folder / "templates" / ("t" + std::to_string(++templates) + ".dgt")).string();
        std::string error;
        EXPECT_TRUE(SaveExportTemplate(path, names, error)) << error;
        return path;
    }

    logmodel::test::LogTestStore store;
    os::MessageRecorder boxes;
    fs::path folder;
    DemoLogPaths demo;
    LogSettings settings;
    ui::FileDialogHook previousHook;
    std::deque<std::string> answers;
    std::vector<std::string> dialogs;
    int templates = 0;
};

TEST_F(TMultiExportTest, ListsTheFirstFilesChannelsAndMovesThem)
{
    auto window = Prepared();
    const Names all = window->SourceNames();
    ASSERT_FALSE(all.empty());
    // Sorted without regard to case, every channel of the file.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](std::string a, std::string b) {
        return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) <
               0;
    }));
    EXPECT_NE(std::find(all.begin(), all.end(), "Engine Speed"), all.end());
    // The window is never shown here, so isVisible would be false for each of its children.
    // isVisibleTo tells whether the group would appear once the window does.
    EXPECT_TRUE(window->DumpRange->isVisibleTo(window.get()));
    EXPECT_FALSE(window->ExcludeBtn->isEnabled());

    Choose(*window->SrcList, "Engine Speed");
    window->IncludeBtn->click();
    EXPECT_EQ(window->ExportNames(), Names{"Engine Speed"});
    // The entry now at the same place is chosen next.
    const int next = TMultiExport::GetFirstSelection(*window->SrcList);
    ASSERT_GE(next, 0);
    Choose(*window->SrcList, "Water Temp");
    window->IncludeBtn->click();
    // The export list stays sorted whatever the order of the moves; further down "Gear", added
    // last, lands in front of "Water Temp".
    EXPECT_EQ(window->ExportNames(), (Names{"Engine Speed", "Water Temp"}));

    // Enter in the export list acts as "<", a double click in the source list as ">".
    Choose(*window->DstList, "Engine Speed");
    QTest::keyClick(window->DstList, Qt::Key_Return);
    EXPECT_EQ(window->ExportNames(), Names{"Water Temp"});
    Choose(*window->SrcList, "Gear");
    // The signal is emitted by hand, with the item just chosen, because a real double click would
    // need the entry's place on screen.
    emit window->SrcList->itemDoubleClicked(window->SrcList->currentItem());
    EXPECT_EQ(window->ExportNames(), (Names{"Gear", "Water Temp"}));

    window->IncAllBtn->click();
    EXPECT_EQ(window->SrcList->count(), 0);
    EXPECT_FALSE(window->IncludeBtn->isEnabled());
    // Comparing with the full list shows that nothing is lost or doubled and that the two entries
    // moved earlier fall into their sorted places among the rest.
    EXPECT_EQ(window->ExportNames(), all);
    window->ExAllBtn->click();
    EXPECT_EQ(window->SourceNames(), all);
    EXPECT_FALSE(window->ExAllBtn->isEnabled());
}

TEST_F(TMultiExportTest, PrepareFailsOnAFileThatCannotBeOpened)
{
    // Built directly because Prepared() expects success. A failed Prepare is reported by its
    // return value, and the range group stays hidden.
    TMultiExport window(settings);
    EXPECT_FALSE(window.Prepare({(folder / "missing.stf").string()}, false, 0, 0));
    EXPECT_FALSE(window.DumpRange->isVisibleTo(&window));
}

TEST_F(TMultiExportTest, TemplatesSaveRunAndAddToTheChoice)
{
    auto window = Prepared();
    Choose(*window->SrcList, "Gear");
    window->IncludeBtn->click();
    Choose(*window->SrcList, "Boost");
    window->IncludeBtn->click();
    // Typed without an extension; the template is then found as "saved.dgt".
    answers = {(folder / "templates" / "saved").string()};
    window->SaveTemp->click();
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(LoadExportTemplate((folder / "templates" / "saved.dgt").string(), names, error));
    // "Gear" was chosen before "Boost", so the template follows the order of the export list, not
    // that of the clicks.
    EXPECT_EQ(names, (Names{"Boost", "Gear"}));

    // Run: the choice is emptied first; a name the file lacks stays in the export list.
    answers = {Template({"Engine Speed", "Nope"})};
    window->RunTemp->click();
    EXPECT_EQ(window->ExportNames(), (Names{"Engine Speed", "Nope"}));
    const Names source = window->SourceNames();
    EXPECT_EQ(std::find(source.begin(), source.end(), "Engine Speed"), source.end());
    EXPECT_NE(std::find(source.begin(), source.end(), "Gear"), source.end());

    // A quick button adds to the choice.
    window->TemplateFiles[1] = Template({"Gear"});
    window->SetTemplateButtons();
    EXPECT_TRUE(window->ExpTemp[1]->isEnabled());
    EXPECT_FALSE(window->ExpTemp[0]->isEnabled());
    EXPECT_EQ(window->ExpTemp[1]->toolTip(), QStringLiteral("t2.dgt"));
    window->ExpTemp[1]->click();
    EXPECT_EQ(window->ExportNames(), (Names{"Engine Speed", "Gear", "Nope"}));

    // A missing file and a file of another kind: an error, the lists as they were.
    std::ofstream(folder / "templates" / "graph.dgt") << "Vorn99 v1.00 Graph Template";
    for (const auto& [file, text] :
         {std::pair{(folder / "templates" / "gone.dgt").string(), TemplateMissing},
          std::pair{(folder / "templates" / "graph.dgt").string(), NotExportTemplate}}) {
        boxes.Clear();
        EXPECT_FALSE(window->LoadTemplate(file));
        ASSERT_EQ(boxes.Texts(), Names{text});
        EXPECT_EQ(window->ExportNames(), (Names{"Engine Speed", "Gear", "Nope"}));
    }
    // Just the save and run buttons asked for a file; the quick button and the direct loads opened
    // no dialog.
    EXPECT_EQ(dialogs, (Names{"Save export template", "Run export template"}));
    EXPECT_EQ(settings.templatesDir, (folder / "templates").string());

    WriteScreenshot(*window, QStringLiteral("TMultiExport"));
}

TEST_F(TMultiExportTest, ConfigKeepsOnlySlotsWhoseFilesExist)
{
    const std::string kept = Template({"Gear"});
    const std::string gone = (folder / "templates" / "gone.dgt").string();
    std::string stale = "stale.dgt";
    // Stored before the window is built, so the window meets a slot whose file does not exist when
    // it reads the settings. The true at the end makes RegString write.
    RegString(ProgramName, ExportTemplateSection(3), "FileName", stale, true);
    auto window = Prepared();
    EXPECT_EQ(window->TemplateFiles, ExportTemplateFiles{});

    auto previous = ui::SetModalHook([&](QDialog& dialog) {
        // A cast to a reference throws if another dialog turns up, so the rest of the hook can
        // count on having the right one.
        auto& conf = dynamic_cast<TETConf&>(dialog);
        EXPECT_EQ(conf.windowTitle(), QStringLiteral("Set Export Templates"));
        // Row 1 browses to the template, row 2 is typed with a file that does not exist.
        answers = {kept};
        conf.Browse[0]->click();
        conf.ET[1]->setText(QString::fromStdString(gone));
        conf.OKBtn->click();
        return dialog.result();
    });
    window->ConfigTemp->click();
    // The hook refers to locals of this test, so the earlier one goes back as soon as the dialog
    // has run.
    ui::SetModalHook(previous);

    EXPECT_EQ(window->TemplateFiles, (ExportTemplateFiles{kept, "", "", ""}));
    EXPECT_TRUE(window->ExpTemp[0]->isEnabled());
    EXPECT_FALSE(window->ExpTemp[1]->isEnabled());
    std::string stored;
    // Sections count from 1 while the slots count from 0, so section 1 belongs to
    // TemplateFiles[0].
    ASSERT_TRUE(RegString(ProgramName, ExportTemplateSection(1), "FileName", stored, false));
    EXPECT_EQ(stored, kept);
    // Nothing is stored for a slot whose file is missing.
    EXPECT_FALSE(RegValueExists(ProgramName, ExportTemplateSection(2), "FileName"));
    // Read afresh from the store, the slots match those of the window, and the stale entry in
    // section 3 comes back empty too.
    EXPECT_EQ(StoredExportTemplates(), (ExportTemplateFiles{kept, "", "", ""}));
}

} // namespace
} // namespace qyr::logshell
