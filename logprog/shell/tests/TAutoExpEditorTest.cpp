// The auto-export template editor offscreen: save and load, the save checks in their order and
// the question on closing unsaved, with the file dialogs answered by the test.
#include "logprog/shell/TAutoExpEditor.h"

#include "common/components/tests/Screenshot.h"
#include "logprog/model/AutoExport.h"
#include "logprog/model/ExportWriter.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/testsupport/BadFiles.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qyr::logshell {
namespace {

namespace fs = std::filesystem;
using namespace logmodel;

// Gives each test a folder of its own with a three-channel export template and a small program in
// it. File dialogs never wait for a user: the hook takes the next entry of answers, and an empty
// queue means the dialog was cancelled.
class TAutoExpEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run at the same time out of each
        // other's files. Leftovers under the same name are removed before the folder is made.
        folder = fs::path(::testing::TempDir()) /
                 ("autoexp_editor_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_TRUE(LoadVelmora());
        settings.templatesDir = folder.string();
        settings.programDir = folder.string();
        std::string error;
        exportTemplate = (folder / "three.dgt").string();
        ASSERT_TRUE(SaveExportTemplate(exportTemplate, {"Speed", "Gear", "Boost"}, error));
        // The blank in the name makes the saved and reloaded path prove that it is not split
        // there.
        program = (folder / "my tool").string();
        std::ofstream(program) << "#!/bin/sh\n";
        fs::permissions(program, fs::perms::owner_all);
        previous = ui::SetFileDialogHook([this](ui::FileDialog& dialog, QFileDialog&) {
            // The title is noted before the answer is looked up, so a cancelled dialog is recorded
            // too.
            dialogs.push_back(dialog.Title().toStdString());
            std::optional<QString> answer;
            if (!answers.empty()) {
                answer = QString::fromStdString(answers.front());
                answers.pop_front();
            }
            return answer;
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it is taken out before anything else is torn down.
        ui::SetFileDialogHook(std::move(previous));
        FreeVelmora();
        fs::remove_all(folder);
    }

    // Every control a template sets, as text.
    static std::string Controls(const TAutoExpEditor& e)
    {
        return std::string(e.AbsDir->isChecked() ? "abs" : "off") + "|" +
               e.AbsDirEdit->text().toStdString() + "|" + e.OffSourceEdit->text().toStdString() +
               "|" + e.ExpFNameEdit->text().toStdString() + "|" +
               (e.RunProg->isChecked() ? "run " : "") + e.RunProgEdit->text().toStdString() + "|" +
               (e.EntireRun->isChecked() ? "entire" : "zoom") + "|" +
               (e.UseThis->isChecked() ? "use " : "original ") +
               e.OutputFName->text().toStdString();
    }

    test::LogTestStore store;
    os::MessageRecorder boxes;
    LogSettings settings;
    fs::path folder;
    std::string exportTemplate, program;
    std::vector<std::string> dialogs;
    std::deque<std::string> answers;
    ui::FileDialogHook previous;
};

TEST_F(TAutoExpEditorTest, SavedTemplateLoadsIntoTheSameControls)
{
    TAutoExpEditor editor(settings);
    EXPECT_EQ(editor.windowTitle(), "Auto Export Template Editor");
    EXPECT_EQ(Controls(editor), "abs|||||entire|original ");
    // A new editor counts as unsaved even before anything is typed.
    EXPECT_FALSE(editor.Saved);

    // The controls are set away from their starting state where there is a choice, so a value that
    // is not stored would come back as the default and show in the comparison further down.
    editor.CreateOffSource->setChecked(true);
    editor.OffSourceEdit->setText("Export");
    editor.ExpFNameEdit->setText(QString::fromStdString(exportTemplate));
    editor.RunProg->setChecked(true);
    editor.RunProgEdit->setText(QString::fromStdString(program));
    editor.CurrentZoom->setChecked(true);
    editor.UseThis->setChecked(true);
    editor.OutputFName->setText("result");
    const std::string file = (folder / "demo.aet").string();
    answers.push_back(file);
    ASSERT_TRUE(editor.SaveBtnClick());
    // Exactly one dialog: the save itself opens no other and asks for no export template.
    EXPECT_EQ(dialogs, std::vector<std::string>{"Save this export template"});
    EXPECT_TRUE(editor.Saved);
    EXPECT_TRUE(boxes.Texts().empty());
    // The "\" goes in front of the off-source folder, in the edit too.
    const std::string expected =
        "off||\\Export|" + exportTemplate + "|run " + program + "|zoom|use result";
    EXPECT_EQ(Controls(editor), expected);
    WriteScreenshot(editor, "TAutoExpEditor");

    // The channels came from the export template.
    AutoExportTemplate stored;
    ASSERT_TRUE(ReadAutoExportTemplate(file, stored));
    // The names were never typed into the editor. Saving reads them from the .dgt file, so the
    // .aet file carries its own copy of the list.
    EXPECT_EQ(stored.channels, (std::vector<std::string>{"Speed", "Gear", "Boost"}));

    TAutoExpEditor again(settings);
    ASSERT_TRUE(again.LoadTemplate(file));
    EXPECT_TRUE(again.Saved);
    EXPECT_EQ(Controls(again), expected);
    // A file of the wrong kind is refused before any control changes, so the values loaded just
    // above must still be there.
    EXPECT_FALSE(again.LoadTemplate(exportTemplate));
    EXPECT_EQ(Controls(again), expected);
}

// A bad auto-export template, or an export template in its place, is refused by the editor and
// by the runner with the file and the reason; the controls stay as they were.
TEST_F(TAutoExpEditorTest, ABadTemplateIsNamedWithTheReason)
{
    TAutoExpEditor editor(settings);
    editor.ExpFNameEdit->setText(QString::fromStdString(exportTemplate));
    editor.OutputFName->setText("result");
    const std::string file = (folder / "good.aet").string();
    answers.push_back(file);
    ASSERT_TRUE(editor.SaveBtnClick());
    // Taken after the good save, so the comparison in the loop runs against filled controls and
    // not against the defaults.
    const std::string controls = Controls(editor);
    std::ifstream in(file, std::ios::binary);
    // The bad files are made from the bytes of a template that was really saved, so they follow
    // the current file format without a fixed sample.
    auto bad = badfiles::MakeBadFiles(
        folder / "bad", "template", ".aet",
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // This file is valid in itself but of the other kind.
    bad.push_back({"export template", exportTemplate});
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(editor.LoadTemplate(b.path));
        EXPECT_TRUE(badfiles::NamesFileAndReason(editor.LoadError(), b.path));
        EXPECT_EQ(Controls(editor), controls);
        TAutoExp runner;
        EXPECT_FALSE(runner.LoadTemplate(b.path));
        // Editor and runner must give the same text for the same file.
        EXPECT_EQ(runner.LoadError(), editor.LoadError());
    }
    // Loading reports through its return value and LoadError alone; no message box may come up.
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TAutoExpEditorTest, SaveChecksComeInTheirOrder)
{
    const std::string other = (folder / "other.dgt").string();
    // Long enough that the refusal has to come from the content and not from a file too short to
    // hold a header.
    std::ofstream(other) << "Something else entirely, longer than a header.";
    const std::string cut = (folder / "cut.dgt").string();
    // The header is right but the data stops in the middle of a name. This file passes the check
    // for the kind of file and fails only while being read, which is why its message differs from
    // that of the file above.
    std::ofstream(cut, std::ios::binary)
        << std::string(ExportTemplateHeader) << char(3) << char(5) << "Sp";
    const std::string missing = (folder / "missing.dgt").string();
    // Each case removes the fault reported by the one before and leaves the later ones in. The
    // first has a missing program, an empty name and a missing template at once, and only the
    // program may be reported.
    const struct
    {
        const char* what;
        std::string program; // with "Run Program" ticked when non-empty
        bool useEmptyName;
        std::string template_;
        std::string box;
    } cases[] = {
        {"program missing first", (folder / "nothing").string(), true, missing,
         "Could not find " + (folder / "nothing").string() + " Template has not been saved."},
        {"then the name", program, true, missing, "No Use This output name has been specified"},
        {"then the template", program, false, missing,
         "Export Template " + missing + " does not exist"},
        {"another file", program, false, other, other + " is not an export template"},
        {"a template cut short", program, false, cut, "Error reading template file " + cut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.Clear();
        TAutoExpEditor editor(settings);
        editor.RunProg->setChecked(true);
        editor.RunProgEdit->setText(QString::fromStdString(c.program));
        // The name edit is never filled, so ticking this alone makes the fault of an empty name.
        editor.UseThis->setChecked(c.useEmptyName);
        editor.ExpFNameEdit->setText(QString::fromStdString(c.template_));
        const fs::path file = folder / "refused.aet";
        EXPECT_FALSE(editor.SaveTemplate(file.string()));
        // Comparing the whole list shows that saving stops at the first fault instead of going on
        // to the next check.
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.box});
        EXPECT_FALSE(editor.Saved);
        // The checks come before the file is opened, so a refused save leaves nothing on disk.
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(TAutoExpEditorTest, ClosingUnsavedAsksToSave)
{
    const std::string question = "The template has not been saved. Save it now?";
    {
        // Yes, then a cancelled save dialog: the editor stays.
        TAutoExpEditor editor(settings);
        editor.show();
        // The answers queue is empty here, so the save dialog that follows Yes is cancelled.
        boxes.Answer(os::MsgAnswer::Yes);
        editor.CloseBtnClick();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
        EXPECT_EQ(dialogs, std::vector<std::string>{"Save this export template"});
        EXPECT_TRUE(editor.isVisible());
        // Yes with a file: saved and closed.
        boxes.Clear();
        boxes.Answer(os::MsgAnswer::Yes);
        answers.push_back((folder / "closing.aet").string());
        editor.CloseBtnClick();
        EXPECT_FALSE(editor.isVisible());
        EXPECT_TRUE(fs::exists(folder / "closing.aet"));
    }
    // Cancel works like No: the window closes and the changes are dropped.
    for (os::MsgAnswer answer : {os::MsgAnswer::No, os::MsgAnswer::Cancel}) {
        boxes.Clear();
        TAutoExpEditor editor(settings);
        editor.show();
        boxes.Answer(answer);
        editor.CloseBtnClick();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
        EXPECT_FALSE(editor.isVisible());
    }
    // Loaded and unchanged: no question.
    boxes.Clear();
    TAutoExpEditor editor(settings);
    // This is the file saved by the first block. A successful load sets Saved, and that is what
    // keeps the question away.
    ASSERT_TRUE(editor.LoadTemplate((folder / "closing.aet").string()));
    editor.show();
    editor.CloseBtnClick();
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_FALSE(editor.isVisible());
}

} // namespace
} // namespace qyr::logshell
