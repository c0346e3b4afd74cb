/*
 * Opens message boxes, modal forms and file dialogs and checks what they show and what they
 * answer. A modal call blocks in its own event loop, so a test first registers a callback with
 * WhenModalShown and then makes the call; the callback reads the open window and closes it, and
 * the checks follow once the call returns. Other tests put a hook or a recorder in the window's
 * place. Handlers and hooks outlive the test that sets them, so the previous one is kept and put
 * back.
 */
#include "platform/ui/tests/TestApp.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"

#include "platform/os/MessageRecorder.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

using namespace qyr;
using namespace qyr::ui;
using os::MsgAnswer;
using os::MsgButtons;
using os::MsgIcon;
using qyr::ui::test::RunUntil;
using qyr::ui::test::WhenModalShown;

namespace {

// The Qt handler for the length of one test.
struct QtBoxes
{
    // Installing returns the handler that was there before. The destructor puts it back, so a test
    // that leaves early on a failed ASSERT restores it as well.
    os::MessageHandler previous = InstallQtMessageHandler();
    ~QtBoxes() { os::SetMessageHandler(std::move(previous)); }
};

// What a box showed, copied while it was open so that the checks can run after ShowMessage has
// returned.
struct SeenBox
{
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool plainText = false;
};

// Reads the open box, then presses key (or clicks press when set).
void ReadBoxThen(SeenBox& seen, int key, QMessageBox::StandardButton press = QMessageBox::NoButton)
{
    // The callback runs after this function has returned, so key and press are captured by value.
    // The caller's seen is captured by reference and must live until the box has closed.
    WhenModalShown([&seen, key, press](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seen.buttons << box->standardButton(button);
        // QMessageBox lists its buttons in the order of the platform's layout. Sorting by enum
        // value makes the list comparable everywhere.
        std::sort(seen.buttons.begin(), seen.buttons.end());
        seen.defaultButton = box->standardButton(box->defaultButton());
        seen.plainText = box->textFormat() == Qt::PlainText;
        // A button given in press wins over key, so callers that click pass 0 as the key.
        if (press != QMessageBox::NoButton)
            box->button(press)->click();
        else
            QTest::keyClick(box, static_cast<Qt::Key>(key));
    });
}

} // namespace

// A box raised on a worker thread once the application object is gone (the link library's
// worker when a link is closed at exit) builds no window there: the text goes to standard
// error and the box's escape answer stands.
TEST(DialogsDeathTest, ABoxFromAWorkerAfterTheApplicationIsGoneBuildsNoWindow)
{
    // The threadsafe style runs the test binary again for the child process instead of only
    // forking, which suits a statement that starts a thread and deletes the application.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InstallQtMessageHandler();
            delete QCoreApplication::instance();
            MsgAnswer answer = MsgAnswer::Yes;
            std::thread worker([&answer] {
                // The answer starts as Yes, so exit code 0 proves that the call returned No, the
                // escape answer of a YesNo box. The text expected on standard error is the
                // caption, a colon and the message.
                answer = os::ShowMessage("The link is closing", "Link", MsgIcon::Error,
                                         MsgButtons::YesNo);
            });
            worker.join();
            std::_Exit(answer == MsgAnswer::No ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Link: The link is closing");
}

TEST(Dialogs, MessageBoxShowsWhatWasAskedAndEscapeGivesTheRightAnswer)
{
    QtBoxes qt;
    using B = QMessageBox;
    // One row for each button set. The default is the first button listed. Escape gives Cancel
    // where the box has it, otherwise No for YesNo, Abort for AbortRetryIgnore, and Ok when that
    // is the only button.
    const struct
    {
        MsgButtons buttons;
        MsgIcon icon;
        QList<B::StandardButton> shown; // in Qt's enum order
        B::StandardButton defaultButton;
        MsgAnswer escape;
        B::Icon qtIcon;
    } cases[] = {
        {MsgButtons::Ok, MsgIcon::None, {B::Ok}, B::Ok, MsgAnswer::Ok, B::NoIcon},
        {MsgButtons::OkCancel,
         MsgIcon::Information,
         {B::Ok, B::Cancel},
         B::Ok,
         MsgAnswer::Cancel,
         B::Information},
        {MsgButtons::YesNo, MsgIcon::Question, {B::Yes, B::No}, B::Yes, MsgAnswer::No, B::Question},
        {MsgButtons::YesNoCancel,
         MsgIcon::Warning,
         {B::Yes, B::No, B::Cancel},
         B::Yes,
         MsgAnswer::Cancel,
         B::Warning},
        {MsgButtons::RetryCancel,
         MsgIcon::Error,
         {B::Retry, B::Cancel},
         B::Retry,
         MsgAnswer::Cancel,
         B::Critical},
        {MsgButtons::AbortRetryIgnore,
         MsgIcon::Error,
         {B::Abort, B::Retry, B::Ignore},
         B::Abort,
         MsgAnswer::Abort,
         B::Critical},
        {MsgButtons::RetryIgnoreCancel,
         MsgIcon::Warning,
         {B::Retry, B::Ignore, B::Cancel},
         B::Retry,
         MsgAnswer::Cancel,
         B::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.buttons));
        SeenBox seen;
        ReadBoxThen(seen, Qt::Key_Escape);
        // The é goes in as the single byte E9, which is not valid UTF-8 on its own, and must come
        // out as the right character. The tags must reach the box as typed, which is why the plain
        // text format is checked too.
        const MsgAnswer answer =
            os::ShowMessage("Save <b>changes</b> to Caf\xE9?\r\nNow", "Qyr Pro", c.icon, c.buttons);
        EXPECT_EQ(answer, c.escape);
        // EscapeAnswer works from the button set alone, without a box, so it is held to the same
        // answer as the real key press.
        EXPECT_EQ(EscapeAnswer(c.buttons), c.escape);
        EXPECT_EQ(seen.caption, "Qyr Pro");
        EXPECT_EQ(seen.text, QString::fromUtf8("Save <b>changes</b> to Café?\r\nNow"));
        EXPECT_TRUE(seen.plainText);
        EXPECT_EQ(seen.icon, c.qtIcon);
        // Sorted like seen.buttons, so only the set of buttons counts and not their order.
        auto expected = c.shown;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen.buttons, expected);
        EXPECT_EQ(seen.defaultButton, c.defaultButton);
    }
}

TEST(Dialogs, MessageBoxGivesTheButtonClickedAndEnterTheFirst)
{
    QtBoxes qt;
    // ReadBoxThen appends to seen.buttons, so one SeenBox used for several boxes gathers the
    // buttons of them all. Only the answers are checked here.
    SeenBox seen;
    ReadBoxThen(seen, 0, QMessageBox::No);
    EXPECT_EQ(os::ShowMessage("Save?", "c", MsgIcon::Question, MsgButtons::YesNoCancel),
              MsgAnswer::No);
    // Return presses the default button, which for RetryCancel is Retry.
    ReadBoxThen(seen, Qt::Key_Return);
    EXPECT_EQ(os::ShowMessage("Retry?", "c", MsgIcon::Error, MsgButtons::RetryCancel),
              MsgAnswer::Retry);
    ReadBoxThen(seen, 0, QMessageBox::Ignore);
    EXPECT_EQ(os::ShowMessage("?", "c", MsgIcon::Error, MsgButtons::AbortRetryIgnore),
              MsgAnswer::Ignore);
}

// A box that can be withdrawn closes as Escape would when its owner withdraws it while it is
// up, is not shown once withdrawn, and otherwise answers as any box does.
TEST(Dialogs, AWithdrawnBoxClosesAsEscapeWouldAndIsNotShownAgain)
{
    QtBoxes qt;
    os::MessageBoxRequest request;
    request.text = "Waiting for the ECU.";
    request.caption = "c";
    request.buttons = MsgButtons::OkCancel;
    // Held by shared pointer, so the request and whoever withdraws the box act on the same object.
    request.withdrawal = std::make_shared<os::MessageWithdrawal>();

    SeenBox seen;
    ReadBoxThen(seen, 0, QMessageBox::Ok);
    EXPECT_EQ(os::ShowMessage(request), MsgAnswer::Ok) << "not withdrawn: the button pressed";
    EXPECT_EQ(seen.text, "Waiting for the ECU.");

    bool up = false;
    // Withdraw is called from inside the box's own event loop, and the box must be hidden by the
    // time it returns. If it is not, the failure is recorded and Escape is pressed, so that the
    // test goes on instead of waiting in the modal loop.
    WhenModalShown([&](QWidget* modal) {
        up = qobject_cast<QMessageBox*>(modal) != nullptr;
        request.withdrawal->Withdraw();
        if (modal->isVisible()) {
            ADD_FAILURE() << "the withdrawn box is still up";
            QTest::keyClick(modal, Qt::Key_Escape);
        }
    });
    EXPECT_EQ(os::ShowMessage(request), MsgAnswer::Cancel);
    EXPECT_TRUE(up);
    // The withdrawal is permanent. The same request is used once more below with no callback
    // registered, so nothing would answer a box that did open.
    EXPECT_TRUE(request.withdrawal->Withdrawn());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box is gone";

    // Withdrawn before it is shown: no box, the Escape answer.
    EXPECT_EQ(os::ShowMessage(request), MsgAnswer::Cancel);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(Dialogs, AHelpButtonOpensTheContextAndLeavesTheBoxOpen)
{
    QtBoxes qt;
    QTemporaryDir help;
    ASSERT_TRUE(QDir(help.path()).mkpath("QyrLog"));
    // An empty page is enough, since the test looks only at the name of the file opened. Help
    // context 6 leads to QyrLog/6.html.
    QFile page(help.filePath("QyrLog/6.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    SetHelpFolder(help.path());
    QStringList requests;
    QStringList opened;
    auto recorder = SetHelpRecorder(
        [&](const QString& file, const QString& request) { requests << file + "|" + request; });
    // Takes the place of whatever opens the page, and returns true to report that it was opened.
    // As with the recorder, the value returned is the previous function, put back at the end.
    auto opener = SetHelpOpener([&](const QUrl& url) {
        opened << url.fileName();
        return true;
    });
    bool stayedOpen = false;
    QList<QMessageBox::StandardButton> buttons;
    WhenModalShown([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons())
            buttons << box->standardButton(button);
        // The Help click must leave the box in its loop, so visibility is read right after it and
        // Ok is still needed to end the call.
        box->button(QMessageBox::Help)->click();
        stayedOpen = box->isVisible();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(os::ShowMessage("File does not exist.", "Error", MsgIcon::Error, MsgButtons::Ok, 6),
              MsgAnswer::Ok);
    EXPECT_TRUE(stayedOpen);
    std::sort(buttons.begin(), buttons.end());
    // In Qt's enum Ok has a lower value than Help, so this is the sorted order.
    EXPECT_EQ(buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Ok, QMessageBox::Help}));
    EXPECT_EQ(requests, QStringList{"QyrLog|context:6"});
    EXPECT_EQ(opened, QStringList{"6.html"});

    // Without a help context there is no Help button.
    QMessageBox plain;
    // SetUpMessageBox only fills in the box and does not run it, so its buttons can be read
    // without a callback.
    SetUpMessageBox(plain, {"Text", "Error", MsgIcon::Error, MsgButtons::Ok});
    EXPECT_EQ(plain.button(QMessageBox::Help), nullptr);
    SetHelpRecorder(std::move(recorder));
    SetHelpOpener(std::move(opener));
    SetHelpFolder({});
}

TEST(Dialogs, EnterPressesTheDefaultButtonTheBoxWasGiven)
{
    const struct
    {
        MsgButtons buttons;
        // Left empty when the caller asks for no default, in which case the first button is
        // expected.
        std::optional<MsgAnswer> preset;
        QMessageBox::StandardButton pressed;
    } cases[] = {
        {MsgButtons::YesNo, std::nullopt, QMessageBox::Yes},
        {MsgButtons::YesNo, MsgAnswer::No, QMessageBox::No},
        {MsgButtons::YesNoCancel, MsgAnswer::Cancel, QMessageBox::Cancel},
        // A default the box has no button for leaves the first.
        {MsgButtons::OkCancel, MsgAnswer::No, QMessageBox::Ok},
    };
    for (const auto& c : cases) {
        // The box is set up but never shown: its default button is the one Enter would press.
        QMessageBox box;
        os::MessageBoxRequest request{"Convert?", "Confirm", MsgIcon::Question, c.buttons};
        request.defaultButton = c.preset;
        SetUpMessageBox(box, request);
        ASSERT_NE(box.defaultButton(), nullptr);
        EXPECT_EQ(box.standardButton(box.defaultButton()), c.pressed) << int(c.buttons);
    }
}

TEST(Dialogs, ABoxFromAWorkerThreadIsShownOnTheUiThreadAndAnswersTheWorker)
{
    QtBoxes qt;
    // Written by the worker while this thread polls it, hence atomic. The plain answer is stored
    // before done is set and read only after join, so it needs no lock.
    std::atomic<bool> done{false};
    MsgAnswer answer = MsgAnswer::Ok;
    std::thread worker([&] {
        answer = os::ShowMessage("Link lost", "Comms Server", MsgIcon::Error, MsgButtons::YesNo);
        done = true;
    });
    QThread* boxThread = nullptr;
    QString text;
    // The box runs its own loop on this thread, so it is answered from a timer inside it.
    WhenModalShown([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        boxThread = box->thread();
        text = box->text();
        box->button(QMessageBox::No)->click();
    });
    // This thread has to keep handling events, because the box the worker waits for is shown here.
    // Joining first would leave each thread waiting for the other.
    ASSERT_TRUE(RunUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(boxThread, qApp->thread());
    EXPECT_EQ(text, "Link lost");
    EXPECT_EQ(answer, MsgAnswer::No);
}

TEST(Dialogs, ExecModalRunsTheFormOrTheHook)
{
    QDialog dialog;
    // A zero timer fires once the dialog's event loop is running, so done() ends that loop with
    // mrRetry.
    QTimer::singleShot(0, &dialog, [&] { dialog.done(mrRetry); });
    EXPECT_EQ(ExecModal(dialog), mrRetry);

    QDialog* seen = nullptr;
    // With a hook set, the hook's return value becomes the result and the form is not run. No
    // timer is armed for this second call, so mrNo can only come from the hook.
    auto previous = SetModalHook([&](QDialog& form) {
        seen = &form;
        return int(mrNo);
    });
    EXPECT_EQ(ExecModal(dialog), mrNo);
    EXPECT_EQ(seen, &dialog);
    SetModalHook(std::move(previous));
}

// A splash stays on top of every window: a box, a modal form or a file dialog shown while it is
// up would open beneath it. Each closes it before it shows (a hook answering counts as shown),
// and what comes later finds it gone.
TEST(Dialogs, TheSplashGoesBeforeTheFirstBoxFormOrFileDialog)
{
    QtBoxes boxes;
    enum Kind
    {
        Box,
        Form,
        FormByHook,
        File,
    };
    for (const Kind kind : {Box, Form, FormByHook, File}) {
        // QPointer turns null when the widget is deleted, which lets the test tell a splash that
        // was deleted from one merely hidden.
        QPointer<QWidget> splash = new QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint |
                                                            Qt::WindowStaysOnTopHint);
        splash->setAttribute(Qt::WA_DeleteOnClose);
        splash->show();
        SetSplash(splash);
        // Starts as true, so a case whose window or hook never came up fails as well.
        bool splashShownWithIt = true;
        // The splash may already have been deleted when this runs, so the pointer is tested before
        // it is used.
        const auto seen = [&] { splashShownWithIt = splash && splash->isVisible(); };
        switch (kind) {
        case Box:
            WhenModalShown([&](QWidget* modal) {
                seen();
                static_cast<QDialog*>(modal)->reject();
            });
            os::ShowMessage("Are you sure?", "Test", MsgIcon::Warning, MsgButtons::OkCancel);
            break;
        case Form: {
            QDialog form;
            WhenModalShown([&](QWidget*) {
                seen();
                form.reject();
            });
            ExecModal(form);
            break;
        }
        case FormByHook: {
            auto previous = SetModalHook([&](QDialog&) {
                seen();
                return int(mrCancel);
            });
            QDialog form;
            ExecModal(form);
            SetModalHook(std::move(previous));
            break;
        }
        case File: {
            auto previous = SetFileDialogHook([&](FileDialog&, QFileDialog&) {
                seen();
                return std::optional<QString>();
            });
            FileDialog dialog(FileDialog::Mode::Open);
            dialog.Execute();
            SetFileDialogHook(std::move(previous));
            break;
        }
        }
        EXPECT_FALSE(splashShownWithIt) << "kind " << kind;
        // A widget with WA_DeleteOnClose is deleted through deleteLater, which waits for an event
        // loop. The pending deletion is delivered here, so that the null check below holds without
        // running one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(splash.isNull()) << "kind " << kind;
    }

    // Once it has gone, a later box has nothing to close; a splash closed some other way is
    // forgotten too.
    QPointer<QWidget> other = new QWidget;
    other->show();
    SetSplash(other);
    other->hide();
    delete other.data();
    // The splash was deleted behind the back of SetSplash, so this call, and the form run after
    // it, must cope with a widget that no longer exists.
    CloseSplash();
    auto previous = SetModalHook([](QDialog&) { return int(mrOk); });
    QDialog form;
    EXPECT_EQ(ExecModal(form), mrOk);
    SetModalHook(std::move(previous));
}

// Gives each test its own temporary folder with two one-byte files: a.cal, which fits the
// calibration filter, and b.txt, which does not. The folder is removed with the fixture.
class FileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // folder and its files.
        ASSERT_TRUE(folder.isValid());
        for (const char* name : {"a.cal", "b.txt"}) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
    }

    QTemporaryDir folder;
};

TEST_F(FileDialogTest, ShowsTheFilterDescriptionsAndReturnsTheIndexChosen)
{
    FileDialog dialog(FileDialog::Mode::Open);
    dialog.SetTitle("Open Calibration");
    dialog.SetFolder(folder.path());
    // Descriptions and patterns alternate, separated by bars, and a semicolon separates the
    // patterns of one type. These are three types, of which the user should see only the
    // descriptions.
    dialog.SetFilter("Calibrations|*.cal|Text and notes|*.txt;*.not|All files|*.*");
    // Filter indexes count from 1, while Qt's lists count from 0. Choosing nameFilters().at(1)
    // below must therefore come back as FilterIndex() 2.
    dialog.SetFilterIndex(1);
    QStringList shown;
    QString title;
    WhenModalShown([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(files, nullptr);
        title = files->windowTitle();
        // Qt's own file dialog gives its child widgets these object names. A native dialog has no
        // such children, so the lookup also depends on Qt's dialog being used.
        auto* types = files->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        for (int i = 0; i < types->count(); ++i)
            shown << types->itemText(i);
        files->selectNameFilter(files->nameFilters().at(1));
        files->selectFile(folder.filePath("b.txt"));
        // QFileDialog overrides accept() as protected, so it is called through the QDialog base,
        // where it is public.
        static_cast<QDialog*>(files)->accept();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(title, "Open Calibration");
    EXPECT_EQ(shown, (QStringList{"Calibrations", "Text and notes", "All files"}));
    EXPECT_EQ(dialog.FileName(), folder.filePath("b.txt"));
    EXPECT_EQ(dialog.FilterIndex(), 2);
}

TEST_F(FileDialogTest, ATypedNameOfAnotherFileTypeSaysWhyItIsNotTaken)
{
    FileDialog dialog(FileDialog::Mode::Open);
    dialog.SetFolder(folder.path());
    dialog.SetFilter("Calibrations|*.cal;*.zdf|All files|*.*");
    QStringList hints;
    WhenModalShown([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        auto* name = files->findChild<QLineEdit*>("fileNameEdit");
        auto* hint = files->findChild<QLabel*>("TypedNameHint");
        ASSERT_NE(name, nullptr);
        ASSERT_NE(hint, nullptr);
        // isVisibleTo asks whether the label is shown within the dialog, whatever the state of the
        // dialog itself. A hidden hint is noted as an empty string.
        auto note = [&] { hints << (hint->isVisibleTo(files) ? hint->text() : QString()); };
        // Only b.txt exists and is of another type. The name a.cal fits the filter, and b.t and
        // missing.txt name no file, so these four give one hint followed by three empty notes.
        for (const char* typed : {"b.txt", "a.cal", "b.t", "missing.txt"}) {
            name->setText(typed);
            note();
        }
        name->setText("b.txt");
        note();
        // The user picks the other file type.
        auto* types = files->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        types->setCurrentIndex(1);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the signal is sent by hand.
        emit types->activated(1);
        note();
        static_cast<QDialog*>(files)->reject();
    });
    EXPECT_FALSE(dialog.Execute());
    // Six notes joined by bars: the hint, three empty ones, the hint again, and an empty one after
    // the change of type. That leaves four bars between the hints and one at the end.
    EXPECT_EQ(hints.join(u'|').toStdString(),
              "\"b.txt\" is not of the file type \"Calibrations\" (*.cal, *.zdf): choose that "
              "type's file, or another file type.||||\"b.txt\" is not of the file type "
              "\"Calibrations\" (*.cal, *.zdf): choose that type's file, or another file type.|");
}

TEST_F(FileDialogTest, ACancelLeavesNoName)
{
    FileDialog dialog(FileDialog::Mode::Open);
    // A name set beforehand must not survive the cancel and pass for a choice.
    dialog.SetFileName("a.cal");
    dialog.SetFolder(folder.path());
    WhenModalShown([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(dialog.FileName().isEmpty());
}

TEST_F(FileDialogTest, TheOverwriteQuestionGoesThroughTheSeam)
{
    // Takes the message boxes in place of Qt and hands out its answers in order: No to the first
    // overwrite question, Yes to the second.
    os::MessageRecorder recorder;
    recorder.Answer(MsgAnswer::No);
    recorder.Answer(MsgAnswer::Yes);
    FileDialog dialog(FileDialog::Mode::Save);
    dialog.SetTitle("Save Calibration");
    dialog.SetFolder(folder.path());
    dialog.SetFilter("Calibrations|*.cal");
    // The extension may be given as a pattern, as here, or bare as "cal" in the hook's test below.
    // Both complete a name typed without one.
    dialog.SetDefaultExtension("*.cal");
    bool stayedOpenAfterNo = false;
    WhenModalShown([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        files->selectFile("a"); // the default extension makes it a.cal, which exists
        // The first accept asks, gets No and leaves the dialog open. The second asks again, gets
        // Yes and closes it, which makes the two boxes counted below.
        static_cast<QDialog*>(files)->accept();
        stayedOpenAfterNo = files->isVisible();
        static_cast<QDialog*>(files)->accept();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_TRUE(stayedOpenAfterNo);
    EXPECT_EQ(dialog.FileName(), folder.filePath("a.cal"));
    const auto boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Save Calibration");
    // The question shows the path with the platform's separators, whereas FileName() keeps Qt's
    // forward slashes.
    EXPECT_EQ(boxes[0].text, QDir::toNativeSeparators(folder.filePath("a.cal")).toStdString() +
                                 " already exists.\nDo you want to replace it?");
    EXPECT_EQ(boxes[0].icon, MsgIcon::Warning);
    EXPECT_EQ(boxes[0].buttons, MsgButtons::YesNo);
}

// The detail view shows a file's name, size, type and date whole ("115....KiB" and
// "16 Dec...:46:26" were cut): the size, type and date columns are as wide as what they show.
// A picture of the dialog is left for the eye (QYR_GRAB_FILE_DIALOG names the file).
TEST_F(FileDialogTest, TheDetailViewShowsSizesAndDatesWhole)
{
    {
        QFile big(folder.filePath("Compare calibration with a long name.V2.10.cal"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // 118000 bytes are about 115 KiB, a size text long enough to have been cut. The enclosing
        // scope closes the file, so it has its full size before the dialog lists it.
        big.write(QByteArray(118000, 'x'));
    }
    // The largest amount by which a text is wider than its column, so zero or less means that it
    // fits. A text of 90 pixels in a column of 80 gives 10, while one of 60 gives -20 and changes
    // nothing.
    int widthShort = -1;
    auto previous = SetFileDialogHook([&](FileDialog&, QFileDialog& files) {
        files.setViewMode(QFileDialog::Detail);
        // The hook stands in for running the dialog, so it has to show the dialog itself to get
        // columns that are laid out.
        files.show();
        auto* details = files.findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* model = details ? qobject_cast<QFileSystemModel*>(details->model()) : nullptr;
        // QFileSystemModel reads a folder on another thread, so no rows means that the listing has
        // not arrived. The count is tested first because the signal may already have been sent,
        // and the wait would then last the full ten seconds.
        if (model && model->rowCount(details->rootIndex()) == 0) {
            QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
            loaded.wait(10000);
        }
        // Lets pending layout and resize events take effect before the columns are measured.
        QCoreApplication::processEvents();
        if (details && model) {
            const QFontMetrics metrics(details->font());
            const QModelIndex root = details->rootIndex();
            // Starts at 1 because column 0 holds the name, which is left out of the measurement.
            for (int column = 1; column < details->header()->count(); ++column)
                for (int row = 0; row < model->rowCount(root); ++row) {
                    const QString text = model->index(row, column, root).data().toString();
                    widthShort = std::max(widthShort, metrics.horizontalAdvance(text) -
                                                          details->header()->sectionSize(column));
                }
        }
        if (const char* grab = std::getenv("QYR_GRAB_FILE_DIALOG"))
            files.grab().save(QString::fromLocal8Bit(grab));
        return std::optional<QString>();
    });
    FileDialog dialog(FileDialog::Mode::Open);
    dialog.SetFolder(folder.path());
    dialog.Execute();
    SetFileDialogHook(std::move(previous));
    EXPECT_LE(widthShort, 0) << "a column narrower than its texts";
}

TEST_F(FileDialogTest, AHookAnswersWithTheDefaultExtensionAndTheOverwriteQuestion)
{
    os::MessageRecorder recorder;
    // One answer is enough: "a" becomes a.cal, which exists and raises the question, while "new"
    // becomes new.cal, which does not exist.
    recorder.Answer(MsgAnswer::No);
    std::vector<QString> answers = {"a", "new"};
    int calls = 0;
    // Called once for each time the dialog would be shown. The title and the save mode must
    // already be set by then, and a third call would make at() throw.
    auto previous = SetFileDialogHook([&](FileDialog& asked, QFileDialog& files) {
        EXPECT_EQ(asked.Title(), "Save Dash");
        EXPECT_EQ(files.acceptMode(), QFileDialog::AcceptSave);
        return std::optional<QString>(answers.at(calls++));
    });
    FileDialog dialog(FileDialog::Mode::Save);
    dialog.SetTitle("Save Dash");
    dialog.SetFolder(folder.path());
    dialog.SetDefaultExtension("cal");
    ASSERT_TRUE(dialog.Execute());
    SetFileDialogHook(std::move(previous));
    // "a" named an existing file and the question was answered No: the dialog came again.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(recorder.Boxes().size(), 1u);
    EXPECT_EQ(dialog.FileName(), folder.filePath("new.cal"));
}
