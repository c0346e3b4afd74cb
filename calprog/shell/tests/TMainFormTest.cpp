#include "calprog/shell/TMainForm.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/FitTextToRect.h"
#include "calprog/shell/MainMenuLayout.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/ShellPictures.h"
#include "calprog/shell/StartUp.h"
#include "calprog/shell/tests/ShellTestApp.h"
#include "platform/ui/testsupport/QtTestApp.h"

#include "calprog/editors/TMapInfo.h"
#include "calprog/files/tests/TestFolder.h"
#include "calprog/link/DataServer.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/os/TempFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowPlacement.h"
#include "testsupport/TestFolder.h"

#include <QDialog>
#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

using qyr::ui::test::WriteScreenshot;

using namespace qyr::shell;
using qyr::os::MessageRecorder;
using qyr::os::MsgIcon;

namespace {

// One application object for the whole test program, with the message pump, gone before exit.
const std::string DefaultsKey = std::string(qyr::model::BaseKey) + "\\Defaults";

// Each test runs on a settings store of its own, named by QYR_REGISTRY while it runs.
class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = FreshTestFolder("qyrshell");
        store = (folder / "registry.db").string();
        setenv("QYR_REGISTRY", store.c_str(), 1);
        unsetenv("QYR_PROGRAM_DIR");
        // The port question and the start question are answered here, never waited for.
        previousModal = qyr::ui::SetModalHook([this](QDialog& dialog) {
            forms.push_back(dialog.metaObject()->className());
            return answer ? answer(dialog) : int(qyr::ui::mrCancel);
        });
    }
    void TearDown() override
    {
        qyr::ui::SetModalHook(std::move(previousModal));
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(folder);
    }

    std::optional<qyr::os::RegistryValue> StoredLastPos()
    {
        qyr::os::Registry registry(store);
        return registry.ReadValue(DefaultsKey, "LastPos");
    }

    // Runs pending posted messages and events until done() holds, at most a generous while.
    template <typename Done> bool WaitFor(Done done)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            qyr::ui::DrainPostedMessages();
        }
        return true;
    }

    std::filesystem::path folder;
    std::string store;
    MessageRecorder boxes;
    qyr::ui::ModalHook previousModal;
    // The modal forms run, by class; answer gives their result (Cancel without one).
    std::vector<std::string> forms;
    std::function<int(QDialog&)> answer;
};

} // namespace

TEST_F(MainFormTest, StartsWithTheFormsMenusCaptionAndFolder)
{
    setenv("QYR_PROGRAM_DIR", "/demo/program/", 1);
    TMainForm form;
    EXPECT_EQ(MainForm(), &form);
    EXPECT_EQ(form.windowTitle(), "Qyr Pro");
    EXPECT_EQ(qyr::model::MessageCaption(), "Qyr Pro");
    EXPECT_EQ(form.State().ProgramTitle, "Qyr Pro");
    EXPECT_EQ(form.State().MakerText, " Qyr ");
    EXPECT_EQ(form.State().ProgramName, "QyrPro");
    EXPECT_EQ(form.State().ProgramDirectory, "/demo/program");
    // The structured-file library beside the test is current: no warning.
    EXPECT_TRUE(boxes.Boxes().empty());

    const auto bar = form.menuBar()->actions();
    ASSERT_GE(bar.size(), 3);
    EXPECT_EQ(bar[0]->text(), "&File");
    EXPECT_EQ(bar[1]->text(), "&ECU");
    EXPECT_EQ(bar[2]->text(), "E&dit");

    for (const auto& [name, state] : ItemStatesAfterStart()) {
        QAction* item = form.Item(name);
        ASSERT_NE(item, nullptr) << name;
        if (!state.caption.empty()) {
            EXPECT_EQ(qyr::ui::FromQString(item->text()), state.caption) << name;
        }
        // A hidden action also reads disabled.
        EXPECT_EQ(item->isEnabled(), state.enabled && state.visible) << name;
        EXPECT_EQ(item->isVisible(), state.visible) << name;
        // An empty store selects 38400 baud.
        EXPECT_EQ(item->isChecked(), name == "N38400" || state.checked) << name;
    }
    EXPECT_EQ(form.Item("N57600")->property("Tag").toInt(), 57600);
    EXPECT_EQ(form.Item("AutoConnect")->shortcut(), QKeySequence("Shift+F7"));
    EXPECT_EQ(form.Item("RedoMenu")->shortcut(), QKeySequence("Ctrl+Shift+Z"));
    EXPECT_EQ(form.Item("UndoButton")->toolTip(), "Undo (Ctrl+Z)");
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);

    form.show();
    WriteScreenshot(form, "TMainForm");
}

TEST_F(MainFormTest, MakesOneDataServerAtStartAndFreesItAtTheClose)
{
    TMainForm form;
    ASSERT_NE(qyr::services::Hosts().dataServer, nullptr);
    // The map engine's live readers reach the server; offline it subscribes nothing, quietly.
    qyr::editors::LiveReaders* readers = qyr::services::Hosts().mapReaders;
    ASSERT_NE(readers, nullptr);
    EXPECT_FALSE(readers->AddReader(1, 0, 0));
    EXPECT_FALSE(readers->RemoveReader(1, 0, 0));
    EXPECT_TRUE(boxes.Boxes().empty());

    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_EQ(qyr::services::Hosts().dataServer, nullptr);
    EXPECT_EQ(qyr::services::Hosts().mapReaders, nullptr);
}

TEST_F(MainFormTest, CloseStoresThePlacementAndAMinimisedOneOpensMaximised)
{
    {
        TMainForm form;
        form.setWindowState(Qt::WindowNoState);
        form.setGeometry(40, 50, 640, 480);
        form.show();
        EXPECT_TRUE(form.close());
    }
    auto stored = StoredLastPos();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind, qyr::os::RegistryKind::Binary);
    ASSERT_EQ(stored->data.size(), 44u);

    // The same record, stored as if the window had been minimised.
    qyr::ui::WindowPlacementRecord record;
    ASSERT_TRUE(qyr::ui::DecodePlacement(stored->data, record));
    record.showCommand = qyr::ui::kShowMinimized;
    {
        qyr::os::Registry registry(store);
        registry.WriteValue(
            DefaultsKey, "LastPos",
            qyr::os::RegistryValue::Binary(qyr::ui::EncodePlacement(record).data(), 44));
    }
    TMainForm form;
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);
}

TEST_F(MainFormTest, AStoredPlacementOfTheWrongLengthIsIgnored)
{
    {
        qyr::os::Registry registry(store);
        std::vector<uint8_t> record(40, 0);
        registry.WriteValue(DefaultsKey, "LastPos",
                            qyr::os::RegistryValue::Binary(record.data(), 40));
        // Old calibrations were offered before, so the start shows no help box of its own.
        registry.WriteValue(qyr::model::BaseKey, "ConvertedCals",
                            qyr::os::RegistryValue::Integer(1));
    }
    TMainForm form;
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MainFormTest, PostedQuitClosesTheWindowThroughItsClosePath)
{
    for (uint32_t message : {WM_QUIT, WM_ENDSESSION}) {
        auto form = std::make_unique<TMainForm>();
        form->show();
        ASSERT_TRUE(qyr::os::PostMessage(form->Handle(), message, 0, 0));
        ASSERT_TRUE(WaitFor([&] { return !form->isVisible(); })) << message;
        EXPECT_TRUE(StoredLastPos()) << message;
        qyr::os::Registry(store).DeleteValue(DefaultsKey, "LastPos");
    }
}

// The program's window goes by itself once closed. Closed from inside a modal box's loop (the
// scripted quit during the about box, the session's end or a quit signal with a box up), it
// must not go there: the box is its child on the stack of the code that runs it. The box ends as
// Escape would end it, and the window goes through its close path once the box has returned.
TEST_F(MainFormTest, ClosedInsideAModalBoxItGoesOnceTheBoxHasReturned)
{
    const struct
    {
        const char* what;
        uint32_t message; // posted to the window; 0: closed at once
        bool nested;
    } cases[] = {
        {"closed inside a box", 0, false},
        {"quit posted inside a box", WM_QUIT, false},
        {"the session ends inside a box", WM_ENDSESSION, false},
        {"closed inside a box inside a box", 0, true},
        {"the session ends inside a box inside a box", WM_ENDSESSION, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qyr::os::Registry(store).DeleteValue(DefaultsKey, "LastPos");
        answer = nullptr;
        QPointer<TMainForm> form = new TMainForm;
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
        // The start's questions were answered; the boxes here run their own loops.
        answer = [](QDialog& dialog) { return dialog.exec(); };
        std::vector<int> results;
        bool asked = false;
        auto closeWindow = [&] {
            asked = true;
            if (c.message)
                ASSERT_TRUE(qyr::os::PostMessage(form->Handle(), c.message, 0, 0));
            else
                form->close();
            // What the box's loop runs next, deferred deletes included.
            QCoreApplication::sendPostedEvents();
            qyr::ui::DrainPostedMessages();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(form) << "gone inside the box's loop";
        };
        auto runBox = [&](QWidget* parent, auto inside) {
            QDialog box(parent);
            QTimer::singleShot(0, &box, [&] {
                inside(&box);
                if (box.isVisible())
                    box.done(QDialog::Accepted);
            });
            results.push_back(qyr::ui::ExecModal(box));
            EXPECT_TRUE(form) << "gone before the box's caller went on";
        };
        if (c.nested)
            runBox(form, [&](QWidget* outer) { runBox(outer, [&](QWidget*) { closeWindow(); }); });
        else
            runBox(form, [&](QWidget*) { closeWindow(); });
        ASSERT_TRUE(asked);
        EXPECT_EQ(results, std::vector<int>(c.nested ? 2 : 1, QDialog::Rejected))
            << "ended as Escape ends it";
        EXPECT_FALSE(StoredLastPos()) << "closed while the box ran";
        for (int i = 0; i < 20 && form; ++i) {
            QCoreApplication::sendPostedEvents();
            qyr::ui::DrainPostedMessages();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_FALSE(form) << "the close went on once the box had returned";
        EXPECT_TRUE(StoredLastPos()) << "through the window's close path";
        delete form.data();
    }
}

TEST_F(MainFormTest, CloseCalibrationPostedFromAWorkerRunsOnTheUiThread)
{
    TMainForm form;
    form.State().OfflineFileActive = true;
    bool posted = false;
    std::thread worker(
        [&] { posted = qyr::os::PostMessage(form.Handle(), WM_CLOSECALIBRATION, 0, 0); });
    worker.join();
    ASSERT_TRUE(posted);
    // Nothing runs on the worker: the request waits for the UI thread to take it.
    EXPECT_TRUE(form.State().OfflineFileActive);
    ASSERT_TRUE(WaitFor([&] { return !form.State().OfflineFileActive; }));
}

namespace {

// An object whose event handler throws what it is given.
class Thrower : public QObject
{
public:
    std::function<void()> toThrow;
    int handled = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++handled;
        if (toThrow)
            toThrow();
        return true;
    }
};

} // namespace

TEST_F(MainFormTest, AnExceptionFromAHandlerIsOneProblemBoxAndTheProgramGoesOn)
{
    TMainForm form;
    const std::string prefix =
        "Qyr Pro has discovered a problem. Please report the message below to  Qyr  "
        "together with your last actions:\r\n";
    const struct
    {
        std::function<void()> toThrow;
        std::string message;
    } cases[] = {
        {[] { throw std::runtime_error("Index out of range"); }, "Index out of range"},
        {[] { throw qyr::model::ERegistryException("Failed to set data for 'Baud'"); },
         "Failed to set data for 'Baud'"},
        {[] { throw 42; }, ""},
    };
    Thrower thrower;
    for (const auto& c : cases) {
        boxes.Clear();
        thrower.toThrow = c.toThrow;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&thrower, &event);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.message;
        const auto box = boxes.Boxes()[0];
        EXPECT_EQ(box.caption, "Problem");
        EXPECT_EQ(box.icon, MsgIcon::Warning);
        EXPECT_EQ(box.text, prefix + c.message);
    }
    // The next event is handled as usual.
    boxes.Clear();
    thrower.toThrow = nullptr;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &event);
    EXPECT_EQ(thrower.handled, 4);
    EXPECT_TRUE(boxes.Boxes().empty());

    // A command that throws, connected as the form connects its handlers, is caught where it
    // runs, so Qt's own click handling is never unwound.
    QAction* button = form.Item("QyrLogButton");
    ASSERT_NE(button, nullptr);
    // Only the throwing command runs, not the button's own.
    QObject::disconnect(button, &QAction::triggered, nullptr, nullptr);
    QObject::connect(button, &QAction::triggered, button,
                     [] { RunGuarded([] { throw std::runtime_error("from a command"); }); });
    form.show();
    QWidget* widget = form.ToolBar()->widgetForAction(button);
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, prefix + "from a command");
    EXPECT_TRUE(form.isVisible());
}

TEST_F(MainFormTest, FitTextToRectKeepsAFittingFontAndStopsAtFive)
{
    QImage paper(200, 50, QImage::Format_ARGB32);
    QPainter canvas(&paper);
    QFont font = canvas.font();
    font.setPixelSize(14);
    canvas.setFont(font);

    FitTextToRect("Cal changed", canvas, 0, 0, 180, 40);
    EXPECT_EQ(canvas.font(), font);

    FitTextToRect("Cal changed", canvas, 0, 0, 40, 40);
    EXPECT_LT(canvas.font().pixelSize(), 14);
    EXPECT_GE(canvas.font().pixelSize(), 5);
    EXPECT_LE(QFontMetrics(canvas.font(), &paper).horizontalAdvance("Cal changed"), 40);

    canvas.setFont(font);
    FitTextToRect("A text far too long for any rectangle this small", canvas, 0, 0, 10, 3);
    EXPECT_EQ(canvas.font().pixelSize(), 5);
}

TEST_F(MainFormTest, TheTenCursorsAreLoadedInOrder)
{
    TMainForm form;
    const char* names[] = {"ZOOMIN",   "ZOOMOUT", "MOVELEFT", "MOVERIGHT", "MOVEUP",
                           "MOVEDOWN", "ZROR",    "ZROL",     "XROR",      "XROL"};
    for (int number = 1; number <= 10; ++number) {
        EXPECT_STREQ(ScreenCursorName(number), names[number - 1]);
        QCursor cursor = ScreenCursor(number);
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << number;
        EXPECT_FALSE(cursor.pixmap().isNull()) << number;
    }
    EXPECT_EQ(ScreenCursor(11).shape(), Qt::ArrowCursor);
    EXPECT_FALSE(form.windowIcon().isNull());
}

namespace {

class FakeLink : public LinkReadControl
{
public:
    bool loaded = true;
    int halts = 0;
    int resumes = 0;
    bool LinkLibraryLoaded() const override { return loaded; }
    void HaltRead() override { ++halts; }
    void ContinueRead() override { ++resumes; }
};

} // namespace

TEST(AppMessageHook, HaltedReadsResumeWithTheNextEventOnceALinkIsLoaded)
{
    qyr::services::TestServices services;
    FakeLink link;

    AppMessageHook(true); // no link yet: only the flag
    EXPECT_TRUE(services->linkReadsHalted);

    services->linkStatus = &link;
    link.loaded = false;
    QObject receiver;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&receiver, &event);
    EXPECT_TRUE(services->linkReadsHalted); // the library is not loaded: still halted
    EXPECT_EQ(link.resumes, 0);

    link.loaded = true;
    QCoreApplication::sendEvent(&receiver, &event);
    EXPECT_FALSE(services->linkReadsHalted);
    EXPECT_EQ(link.resumes, 1);
    QCoreApplication::sendEvent(&receiver, &event);
    EXPECT_EQ(link.resumes, 1); // only once

    AppMessageHook(true);
    EXPECT_EQ(link.halts, 1);
    EXPECT_TRUE(services->linkReadsHalted);
}
