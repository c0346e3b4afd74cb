// The conversion wizard of old ".zdf" calibrations: its windows offscreen, and the wizard at
// start-up and from the File menu. Each test has a folder and a settings store of its own.
#include "calprog/shell/CalConvert.h"
#include "calprog/files/tests/CalConvertFixture.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/tests/ShellTestApp.h"
#include "platform/ui/testsupport/QtTestApp.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/Views.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Text.h"
#include "tools/samples/DemoFiles.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

using qyr::ui::test::WriteScreenshot;

using namespace qyr::shell;
using namespace calconverttest;

namespace {

// The wizard's windows offscreen: modal forms and file dialogs are answered here.
class WizardTest : public CalConvertTest
{
protected:
    // The base fixture is set up before the hooks go in, and TearDown undoes this in reverse, so
    // the hooks are in place only while the base fixture stands.
    void SetUp() override
    {
        CalConvertTest::SetUp();
        // The program has stored its defaults once, so the wizard opens.
        qyr::os::Registry(store).OpenKey(DefaultsKey, true);
        // The class name is noted before the form is answered, so forms keeps the order of opening
        // even for forms that a test leaves unanswered. The name comes from Qt's meta object and
        // carries its namespace, as in "qyr::shell::TCalConvertForm".
        previousModal = qyr::ui::SetModalHook([this](QDialog& dialog) {
            forms.push_back(dialog.metaObject()->className());
            // An empty std::function throws when called, so a test that sets no answer gets the
            // default below: the form is rejected at once and no modal loop waits for a user.
            if (answer)
                return answer(dialog);
            dialog.reject();
            return dialog.result();
        });
        // Stands in for the user in folder and save dialogs. Each dialog takes the front entry of
        // chosenFolders, so a test queues its choices in the order in which the dialogs will open.
        previousFiles = qyr::ui::SetFileDialogHook(
            [this](qyr::ui::FileDialog& dialog, QFileDialog&) -> std::optional<QString> {
                fileDialogs.push_back(dialog.Folder());
                // With nothing queued the dialog counts as cancelled. The check must come first,
                // because front() on an empty deque is undefined.
                if (chosenFolders.empty())
                    return std::nullopt;
                const QString chosen = chosenFolders.front();
                chosenFolders.pop_front();
                return chosen;
            });
    }
    void TearDown() override
    {
        // Both lambdas capture this, so they have to be out of the hooks before the fixture object
        // is destroyed.
        qyr::ui::SetModalHook(std::move(previousModal));
        qyr::ui::SetFileDialogHook(std::move(previousFiles));
        CalConvertTest::TearDown();
    }

    // The hooks found at SetUp, kept so that TearDown can put them back for whatever test runs
    // next in the process.
    qyr::ui::ModalHook previousModal;
    qyr::ui::FileDialogHook previousFiles;
    // Modal forms only; message boxes are recorded separately in boxes.
    std::vector<std::string> forms;
    std::function<int(QDialog&)> answer;
    // Paths to return from the dialogs, used up one per dialog. The save dialog of the Rename
    // button draws on the same queue, so a plain file name can stand here too.
    std::deque<QString> chosenFolders;
    // The folder each dialog was set to start in, not the one that was chosen.
    std::vector<QString> fileDialogs;
};

std::string Text(const QLabel* label)
{
    return qyr::ui::FromQString(label->text());
}

} // namespace

TEST_F(WizardTest, TCalConvertFormOpensWithItsHelpAndTheProgramsFolders)
{
    // The second argument asks for the help text: true gives the one box checked next, while the
    // tests that pass false see no such box.
    TCalConvertForm wizard(nullptr, true, qyr::model::CurrentCalibration(),
                           qyr::services::Hosts().general);
    // An ASSERT, because the next lines index the first box and must not run on an empty list.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, CalConvertHelpText("QyrPro"));
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Information);
    EXPECT_EQ(wizard.windowTitle(), "Calibration Import Wizard");
    // The result ends in a slash, so folder names can be appended to it directly.
    const std::string program = Slash(root / "program");
    EXPECT_EQ(Text(wizard.ConvertLabel), program);
    EXPECT_EQ(Text(wizard.CalLabel), program + "Calibrations/");
    EXPECT_EQ(Text(wizard.BackupLabel), program + "Calibrations/ZDF Files/");
    EXPECT_TRUE(fs::is_directory(program + "Calibrations/ZDF Files/"));
    EXPECT_TRUE(wizard.CalCalRadio->isChecked());
    EXPECT_TRUE(wizard.BackupOldRadio->isChecked());
    EXPECT_FALSE(wizard.RecurseBox->isChecked());
    // The default radios stand for fixed folders, so browsing is off for both; it is the User
    // choice that turns a browse button on, as the clicks further down show.
    EXPECT_FALSE(wizard.CalBrowseButton->isEnabled());
    EXPECT_FALSE(wizard.BackupBrowseButton->isEnabled());
    EXPECT_TRUE(wizard.ConvertButton->isEnabled());
    EXPECT_GE(wizard.minimumWidth(), 400);
    // Equal limits mean a fixed height: the window can grow in width only.
    EXPECT_EQ(wizard.minimumHeight(), wizard.maximumHeight());
    EXPECT_GE(wizard.height(), 366);
    // The mark is set by opening the wizard, before anything has been converted, and the main
    // window relies on it to offer the wizard a single time.
    EXPECT_EQ(Value(BaseKey, "ConvertedCals"), RegistryValue::Integer(1));
    wizard.show();
    WriteScreenshot(wizard, "TCalConvertForm");
    // Every radio shows its whole caption.
    for (QRadioButton* radio : wizard.findChildren<QRadioButton*>())
        EXPECT_GE(radio->width(), radio->sizeHint().width()) << radio->objectName().toStdString();
    // Every control fits: the buttons lie inside the window.
    EXPECT_LE(wizard.ButtonPanel->geometry().bottom(), wizard.height());

    // The stored folders are the defaults once a batch wrote them.
    Write(DirKey, "Cal", Slash(cals));
    // The folder was written to the store after the wizard was built, so the label can show it
    // only if the value is read at the click.
    wizard.CalUserRadio->click();
    EXPECT_TRUE(wizard.CalBrowseButton->isEnabled());
    EXPECT_EQ(Text(wizard.CalLabel), Slash(cals));
    // With this choice the calibrations go to the folder being converted, which is still the
    // program folder here.
    wizard.CalCurrentRadio->click();
    EXPECT_FALSE(wizard.CalBrowseButton->isEnabled());
    EXPECT_EQ(Text(wizard.CalLabel), program);
    wizard.BackupUserRadio->click();
    // The last part of the path is the dialog's placeholder and not a folder. The label must end
    // at "mine", and that folder must exist on disk afterwards.
    chosenFolders.push_back(
        QString::fromStdString((root / "mine" / "Select Folder Only").string()));
    wizard.BackupBrowseButton->click();
    EXPECT_EQ(Text(wizard.BackupLabel), Slash(root / "mine"));
    EXPECT_TRUE(fs::is_directory(root / "mine"));
    // Compared as a whole rather than bit by bit, so a flag too many fails as well. The unticked
    // RecurseBox adds none.
    EXPECT_EQ(wizard.ConversionFlags("/x.zdf", {}, false),
              ConvertFlags::RaiseErrors | ConvertFlags::CalCurrent | ConvertFlags::BackupUser);
}

TEST_F(WizardTest, TheFolderChoiceListsTheOldCalibrationsAndTakesTheFolderOfWhatIsConfirmed)
{
    // The two spellings of the extension check that the filter ignores case. The text file must be
    // left out and the folder kept, which makes three rows in all.
    WriteZdf(source / "road.zdf");
    WriteZdf(source / "TRACK.ZDF");
    WriteBytes(source / "notes.txt", {1});
    fs::create_directories(source / "sub");
    TCalConvertForm wizard(nullptr, false, qyr::model::CurrentCalibration(),
                           qyr::services::Hosts().general);
    wizard.show();
    QStringList listed;
    QString proposed, keptAfterMoving;
    // This test drives the real QFileDialog instead of answering from the queue, so it swaps out
    // the fixture's hook. The lambda holds references to locals and has to be removed again before
    // they go out of scope.
    auto previous = qyr::ui::SetFileDialogHook(
        [&](qyr::ui::FileDialog& dialog, QFileDialog& shown) -> std::optional<QString> {
            proposed = dialog.FileName();
            shown.show();
            shown.setDirectory(QString::fromStdString(source.string()));
            // The widgets are found by the object names Qt gives them inside its own dialog. If
            // one is missing the dialog is cancelled and the expectations after the click fail,
            // with no null pointer used.
            auto* list = shown.findChild<QListView*>("listView");
            auto* model = shown.findChild<QFileSystemModel*>();
            auto* name = shown.findChild<QLineEdit*>("fileNameEdit");
            if (!list || !model || !name)
                return std::nullopt;
            // The file system model reads the folder on a thread of its own.
            const auto rows = [&] { return list->model()->rowCount(list->rootIndex()); };
            QEventLoop loop;
            // The signal can also come for another folder or before the rows are in place, so the
            // row count decides when to stop waiting.
            QObject::connect(model, &QFileSystemModel::directoryLoaded, &loop, [&] {
                if (rows() >= 3)
                    loop.quit();
            });
            // An upper limit of 60 seconds: if the rows do not come, the loop still ends and the
            // comparison of the list fails instead of the test hanging.
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            // If the rows are already there, the signal may have passed and the loop would sit
            // until the timer. Connecting before this check leaves no gap between the two.
            if (rows() < 3)
                loop.exec();
            const QModelIndex at = list->rootIndex();
            for (int row = 0; row < rows(); ++row)
                listed << list->model()->index(row, 0, at).data().toString();
            // Changing the folder could have cleared the name field; the placeholder has to
            // survive, or there would be nothing to confirm.
            keptAfterMoving = name->text();
            shown.grab().save("FolderChoice.png");
            // One of the listed calibrations confirmed: its folder is the choice.
            return QString::fromStdString((source / "road.zdf").string());
        });
    wizard.ConvertBrowseButton->click();
    // The fixture's hook is back from here on, so the second browse takes its answer from
    // chosenFolders.
    qyr::ui::SetFileDialogHook(std::move(previous));
    EXPECT_EQ(proposed.toStdString(), Slash(root / "program") + "Select Folder Only");
    EXPECT_EQ(keptAfterMoving, "Select Folder Only");
    listed.sort();
    // The sort is case-sensitive and puts capitals first, hence TRACK.ZDF before road.zdf.
    EXPECT_EQ(listed, (QStringList{"TRACK.ZDF", "road.zdf", "sub"}));
    EXPECT_EQ(Text(wizard.ConvertLabel), Slash(source));

    // The placeholder confirmed in a folder stands for that folder.
    chosenFolders.push_back(
        QString::fromStdString((source / "sub" / "Select Folder Only").string()));
    wizard.ConvertBrowseButton->click();
    EXPECT_EQ(Text(wizard.ConvertLabel), Slash(source / "sub"));
}

TEST_F(WizardTest, TCalConvertFormRefusesToOpenBeforeTheDefaultsWereStored)
{
    // Undoes the key that SetUp created, which is the condition for the wizard to open.
    qyr::os::Registry(store).DeleteKey(DefaultsKey);
    EXPECT_THROW(TCalConvertForm(nullptr, true, qyr::model::CurrentCalibration(), nullptr),
                 std::runtime_error);
    // Offered all the same: the start does not try again.
    EXPECT_EQ(Value(BaseKey, "ConvertedCals"), RegistryValue::Integer(1));
    // The help was asked for with true, yet no box appeared: the refusal comes before the help
    // text.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WizardTest, TCalConvertFormWithAnEmptyFolderSaysSoAndLeavesConvertDisabled)
{
    TCalConvertForm wizard(nullptr, false, qyr::model::CurrentCalibration(),
                           qyr::services::Hosts().general);
    const fs::path empty = root / "empty";
    fs::create_directories(empty);
    chosenFolders.push_back(QString::fromStdString(empty.string()));
    wizard.ConvertBrowseButton->click();
    ASSERT_EQ(fileDialogs.size(), 1u);
    // The dialog starts in the folder that the label showed before the choice.
    EXPECT_EQ(fileDialogs[0], QString::fromStdString(Slash(root / "program")));
    EXPECT_EQ(Text(wizard.ConvertLabel), Slash(empty));
    // Choosing a folder does not look into it; that it holds no old files comes out only when
    // Convert is clicked.
    EXPECT_TRUE(wizard.ConvertButton->isEnabled());
    wizard.ConvertButton->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "No *.zdf files found in folder \"" + Slash(empty) + "\"");
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Error);
    EXPECT_FALSE(wizard.ConvertButton->isEnabled());
    // Only Convert is turned off; the panel around it is usable again, so the window can still be
    // closed by its buttons.
    EXPECT_TRUE(wizard.ButtonPanel->isEnabled());
    EXPECT_TRUE(forms.empty());
    // The folders were stored before the search.
    EXPECT_EQ(Value(DirKey, "Cal"), RegistryValue::Text(Text(wizard.CalLabel)));
}

TEST_F(WizardTest, TCalConvertFormAsksThroughItsQuestionAndListsWhatFailed)
{
    TCalConvertForm wizard(nullptr, false, qyr::model::CurrentCalibration(),
                           qyr::services::Hosts().general);
    // The foreign identity text makes this file fail while good.zdf goes through, so one run shows
    // both outcomes.
    WriteZdf(source / "bad.zdf", "OTHER   V1.00");
    WriteZdf(source / "good.zdf");
    chosenFolders.push_back(QString::fromStdString(source.string()));
    wizard.ConvertBrowseButton->click();
    wizard.CalCurrentRadio->click();
    // An old file of the same name is already in the backup folder.
    const std::string backup = Text(wizard.BackupLabel);
    // One byte that differs from the content of the real file, so the later comparison with
    // Legacy() proves that it was replaced.
    WriteBytes(backup + "good.zdf", {7});

    std::string question;
    std::string errors;
    std::string movedTo;
    // Called for each modal form the conversion opens; the casts tell the question from the error
    // list. The click closes the form and sets the result that is returned at the end.
    answer = [&](QDialog& dialog) {
        if (auto* ask = qobject_cast<TCalConvertMsgForm*>(&dialog)) {
            question = qyr::ui::FromQString(ask->MsgLabel->text());
            EXPECT_EQ(ask->windowTitle(), "Message");
            EXPECT_GE(ask->width(), 470);
            ask->show();
            WriteScreenshot(*ask, "TCalConvertMsgForm");
            ask->SaveOverButton->click();
        } else if (auto* list = qobject_cast<TCalConvertErrorForm*>(&dialog)) {
            errors = qyr::ui::FromQString(list->Memo->toPlainText());
            movedTo = Text(list->MoveLabel);
            EXPECT_EQ(list->windowTitle(), "Conversion Errors");
            EXPECT_EQ(Text(list->FromLabel), "Files from :- " + Slash(source));
            list->show();
            WriteScreenshot(*list, "TCalConvertErrorForm");
            list->OKButton->click();
        }
        return dialog.result();
    };
    wizard.ConvertButton->click();
    // The order matters: the question interrupts the run at the file concerned, and the failures
    // are listed together once the run is over.
    EXPECT_EQ(forms, (std::vector<std::string>{"qyr::shell::TCalConvertMsgForm",
                                               "qyr::shell::TCalConvertErrorForm"}));
    EXPECT_EQ(question, "The ZDF File \"" + backup + "good.zdf\" already exists");
    EXPECT_EQ(errors, "bad.zdf :- The file selected \"bad.zdf\" can not be converted.");
    EXPECT_EQ(movedTo, "All ZDF File are moved to \"" + backup + "\"");
    ExpectConverted(source / (std::string("good") + DemoCalName));
    // Save Over put the original bytes of good.zdf in place of the single byte that was in the
    // backup folder.
    EXPECT_EQ(ReadBytes(backup + "good.zdf"), Legacy());
    // After the run the bar is back at zero and the panels are usable, but Convert stays off.
    EXPECT_EQ(wizard.ProgressBar->value(), 0);
    EXPECT_FALSE(wizard.ConvertButton->isEnabled());
    EXPECT_TRUE(wizard.CalPanel->isEnabled());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WizardTest, TCalConvertMsgFormAnswersByItsButtonsAndRenamesThroughTheSaveDialog)
{
    // Both rows use the same ".zdf" path, so the wording can depend on the flag alone and not on
    // the extension.
    const struct
    {
        bool oldFileMode;
        const char* text;
    } modes[] = {
        {true, "The ZDF File \"/a/b.zdf\" already exists"},
        {false, "The Calibration File \"/a/b.zdf\" already exists"},
    };
    for (const auto& m : modes) {
        TCalConvertMsgForm question(nullptr, m.oldFileMode, "/a/b.zdf");
        EXPECT_EQ(Text(question.MsgLabel), m.text);
        EXPECT_GE(question.width(), 470);
    }
    // Pointers to members let one loop click a different button each time, each in a fresh form,
    // since a click closes the form with its answer.
    const struct
    {
        QPushButton* TCalConvertMsgForm::*button;
        OverwriteAnswer answer;
    } buttons[] = {
        {&TCalConvertMsgForm::SaveOverButton, OverwriteAnswer::SaveOver},
        {&TCalConvertMsgForm::SaveOverAllButton, OverwriteAnswer::SaveOverAll},
        {&TCalConvertMsgForm::SkipButton, OverwriteAnswer::Skip},
        {&TCalConvertMsgForm::CancelButton, OverwriteAnswer::Cancel},
    };
    for (const auto& b : buttons) {
        TCalConvertMsgForm question(nullptr, true, "/a/b.zdf");
        (question.*b.button)->click();
        std::string path;
        EXPECT_EQ(question.GetAnswer(path), b.answer);
        // The path comes back unchanged for these answers; only Rename puts another one in.
        EXPECT_EQ(path, "/a/b.zdf");
        EXPECT_EQ(question.result(), QDialog::Accepted);
    }

    // Closed without a button: Cancel, never Save Over.
    TCalConvertMsgForm closed(nullptr, false, "/a/b.cal");
    closed.reject();
    std::string path;
    EXPECT_EQ(closed.GetAnswer(path), OverwriteAnswer::Cancel);

    // A cancelled save dialog keeps the question open; a chosen name answers Rename.
    TCalConvertMsgForm rename(nullptr, false, Slash(cals) + "b.cal");
    // The form must be shown first, or the isVisible checks could not tell an open question from a
    // closed one. The first click finds the queue empty and so meets a cancelled dialog.
    rename.show();
    rename.RenameButton->click();
    EXPECT_TRUE(rename.isVisible());
    chosenFolders.push_back("other");
    rename.RenameButton->click();
    EXPECT_FALSE(rename.isVisible());
    EXPECT_EQ(rename.GetAnswer(path), OverwriteAnswer::Rename);
    // The chosen name "other" has neither folder nor extension; both are taken from the file in
    // question, Slash(cals) and ".cal".
    EXPECT_EQ(path, Slash(cals) + "other.cal");
}

namespace {

// The main window on the test's store, its start questions answered Cancel.
class MainWindowWizardTest : public WizardTest
{
};

} // namespace

TEST_F(MainWindowWizardTest, TMainFormShowsTheHelpAndTheWizardOnceAtStart)
{
    {
        // The inner block destroys the first window before the second is built, so the two are
        // like two starts of the program on one store.
        TMainForm form;
        // Counted by name, because other modal forms may open at start as well.
        EXPECT_EQ(std::count(forms.begin(), forms.end(), "qyr::shell::TCalConvertForm"), 1);
        ASSERT_FALSE(boxes.Boxes().empty());
        EXPECT_EQ(boxes.Boxes()[0].text, CalConvertHelpText("QyrPro"));
        EXPECT_EQ(Value(BaseKey, "ConvertedCals"), RegistryValue::Integer(1));
    }
    // Both records are emptied so that the checks below see the second start alone.
    forms.clear();
    boxes.Clear();
    TMainForm form;
    EXPECT_EQ(std::count(forms.begin(), forms.end(), "qyr::shell::TCalConvertForm"), 0);
    for (const auto& text : boxes.Texts())
        EXPECT_NE(text, CalConvertHelpText("QyrPro"));

    // The menu opens it whenever asked, without its help.
    form.File().Batchimport1Click();
    // The stored mark holds back only the offer at start; the menu command does not look at it.
    EXPECT_EQ(std::count(forms.begin(), forms.end(), "qyr::shell::TCalConvertForm"), 1);
    for (const auto& text : boxes.Texts())
        EXPECT_NE(text, CalConvertHelpText("QyrPro"));
}
