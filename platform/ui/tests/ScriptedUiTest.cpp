/*
 * Runs small text scripts against a host window and compares the log they leave, line by line,
 * with the lines expected. In most tests the fixture writes the script to a temporary folder,
 * installs a runner with a manual clock, turns the event loop until the script is finished and
 * returns the log; the host's fields then show what the steps really did. Tests that raise boxes
 * themselves only install the runner, which is enough for it to answer them. The clock and the
 * host last for a whole test, so times are compared as differences and fields carry over from one
 * run to the next.
 */
#include "platform/ui/tests/ScriptedUiHost.h"
#include "platform/ui/tests/TestApp.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/ScriptedUi.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <unistd.h>

using namespace qyr;
using namespace qyr::ui;
using namespace qyr::ui::test;
using namespace std::chrono_literals;

namespace {

// Lines as std::string, so that a failure shows them readably.
using Lines = std::vector<std::string>;

// A file that cannot be opened gives no lines, so a log that was never made equals Lines{}.
// Splitting leaves an empty piece after a final newline: "a\nb\n" splits into a, b and an empty
// one, and the last is dropped. Only one is dropped, so a blank line at the end of the log would
// still show.
Lines ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Lines lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        lines.push_back(line.toStdString());
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// The test framework builds a new fixture for each test, so the folder, host and clock start fresh
// there, but several Run calls within one test share them. The runner itself lives only as long as
// one Run.
class ScriptedUiTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Runs script on the host until every step has run; the log's lines.
    Lines Run(const QString& script)
    {
        QFile file(dir.filePath("script.txt"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script.toUtf8());
        file.close();
        // Without this, lines of an earlier Run in the same test could be taken for this script's.
        QFile::remove(LogPath());
        // A manual clock that moves a second each time the runner reads it: its waits last
        // as many of the runner's looks as they ask for, however busy the machine, and the
        // clock moves inside nested modal loops too, where the runner keeps looking.
        ScriptedUi scripted(file.fileName(), LogPath(), [this] {
            // The first look reads one second past the epoch, the second two, and so on. The value
            // is kept in the fixture, so a later Run goes on from where this one stopped.
            const auto later = now.load() + 1s;
            now = later;
            return later;
        });
        // Installed before the script starts, so that the first step can already meet a dialog.
        scripted.Install();
        host.show();
        scripted.Run(host);
        // The checks in this function are EXPECT because ASSERT needs a function returning void; a
        // script that never finishes still returns its log, which tells how far it came.
        EXPECT_TRUE(RunUntil([&] { return scripted.Finished(); }));
        return ReadLines(LogPath());
    }

    QString LogPath() const { return dir.filePath("ui.log"); }

    QTemporaryDir dir;
    ScriptedUiHost host;
    // Starts at the epoch rather than the present, so only differences between two readings mean
    // anything.
    std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{}};
};

} // namespace

// Each case is one script, the complete log it must leave and a look at the host. The number in an
// error is the script's line, with comments and blank lines counted: in "bad lines" the comment is
// 1, the blank is 2 and "bogus step" is reported as 3. An empty log means that the steps ran
// without complaint and no dialog was shown.
TEST_F(ScriptedUiTest, RunsEveryKindOfStep)
{
    const QString dump = dir.filePath("state.txt");
    const QString grab = dir.filePath("host.png");
    const struct
    {
        const char* name;
        // Backslashes are doubled for C++, so the script itself holds \n or \{Home}. In the case
        // with modifiers, abc is typed, Shift+Left selects the c and X replaces it, giving abX;
        // Home and Shift+Right then select the a and Y replaces it, giving YbX.
        QString script;
        Lines log;
        // May be null where the log alone settles the case.
        std::function<void(ScriptedUiHost&)> check;
    } cases[] = {
        {"box",
         "trigger Message1\nbox No\n",
         {"box|Host\\|Pipe|Save changes\\nto a\\\\b?|Question|YesNoCancel|No"},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.answer, int(os::MsgAnswer::No)); }},
        {"unscripted box",
         "trigger SaveButton\n",
         {"box|Qyr Pro|Saved.|Information|OK|OK|unscripted"},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.answer, int(os::MsgAnswer::Ok)); }},
        {"a box without the button asked",
         "trigger Message1\nbox Retry\n",
         {"error|2|the box has no Retry button",
          "box|Host\\|Pipe|Save changes\\nto a\\\\b?|Question|YesNoCancel|Cancel|unscripted"},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.answer, int(os::MsgAnswer::Cancel)); }},
        {"file",
         "trigger Open1\nfile /tmp/run.cal\n",
         {"file|Open Calibration|Calibrations\\|*.cal\\|All files\\|*.*|2|/tmp||/tmp/run.cal"},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.opened, "/tmp/run.cal"); }},
        {"file cancel",
         "trigger Open1\nfile cancel\n",
         {"file|Open Calibration|Calibrations\\|*.cal\\|All files\\|*.*|2|/tmp||cancel"},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.opened, "cancelled"); }},
        {"form with a nested file dialog",
         "trigger Settings1\n"
         "form TSettingsForm edName=\"Track day\" edPassword=secret cbLive=1 cmbBaud=38400 "
         "lstPorts=COM2 tvItems=Engine/Ignition btnBrowse=click OK\n"
         "file /tmp/notes.txt\n",
         {"file|Notes File|Notes\\|*.txt|1|||/tmp/notes.txt",
          "form|TSettingsForm|Settings|OK|Name:|Track day|Password:|/tmp/notes.txt"},
         [](ScriptedUiHost& h) {
             // The form step presses Browse before OK, so the file dialog opens and is answered by
             // the next step while the form is still up. That is why the file line comes before
             // the form line in the log, though its step comes later in the script.
             EXPECT_EQ(h.formResult, mrOk);
             EXPECT_EQ(h.name, "Track day");
             EXPECT_EQ(h.password, "secret");
             EXPECT_TRUE(h.live);
             EXPECT_EQ(h.baud, "38400");
             EXPECT_EQ(h.port, "COM2");
             // The leaf's own text, not the path Engine/Ignition that selected it.
             EXPECT_EQ(h.item, "Ignition");
             EXPECT_EQ(h.file, "/tmp/notes.txt");
         }},
        {"steps during a form",
         "trigger Settings1\nduring TSettingsForm\ntype edName Track\n"
         "mark typed\ntype edName \\e\nmark after\n",
         {"mark|typed", "form|TSettingsForm|Settings|Cancel|Name:|Track|Password:||during",
          "mark|after"},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.formResult, mrCancel); }},
        {"steps while a started command waits",
         "start Wait1\ntype edNote go\nmark typed\n",
         {"mark|typed"},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.waitsGone, 1); }},
        {"unscripted form",
         "trigger Settings1\n",
         {"form|TSettingsForm|Settings|Cancel|Name:||Password:||unscripted"},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.formResult, mrCancel); }},
        {"form of another class",
         "trigger Settings1\nform TOtherForm OK\n",
         {"error|2|form TOtherForm but TSettingsForm is shown",
          "form|TSettingsForm|Settings|Cancel|Name:||Password:||unscripted"},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.formResult, mrCancel); }},
        {"form settings that cannot run",
         "trigger Settings1\nform TSettingsForm nothing=1 cmbBaud=300 Cancel\n",
         {"error|2|no widget nothing in TSettingsForm", "error|2|cmbBaud has no item 300",
          "form|TSettingsForm|Settings|Cancel|Name:||Password:|"},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.formResult, mrCancel); }},
        {"marks between steps",
         "mark View/A Table\ntrigger View/A Table/Table\nmark\n",
         {"mark|View/A Table", "error|3|mark needs a text"},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.tablesOpened, 1); }},
        {"menu path with and without &",
         "trigger &View/A Table/&Table\ntrigger View/A Table/Table\n",
         {},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.tablesOpened, 2); }},
        {"actions that cannot run",
         "trigger Disabled1\ntrigger View/Hidden\ntrigger View/Nothing\ntrigger View/A Table\n",
         {"error|1|Disabled1 is disabled", "error|2|Hidden is hidden",
          "error|3|no menu item View/Nothing", "error|4|View/A Table is a menu"},
         [](ScriptedUiHost& h) {
             // A refused step must not run the action as well as log the error.
             EXPECT_EQ(h.tablesOpened, 0);
             EXPECT_EQ(h.hiddenTriggered, 0);
         }},
        {"hidden action by name",
         "trigger Hidden1\n",
         {},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.hiddenTriggered, 1); }},
        {"type",
         "type edNote hello\\n\ntype nowhere x\n",
         {"error|2|no widget nowhere"},
         [](ScriptedUiHost& h) {
             // The closing \n is pressed as Enter: it adds no character to the edit but raises
             // returnPressed once.
             EXPECT_EQ(h.note->text(), "hello");
             EXPECT_EQ(h.returns, 1);
         }},
        {"type keys with modifiers",
         "type edNote abc\\{Shift+Left}X\\{Home}\\{Shift+Right}Y\ntype edNote \\{}\n",
         {"error|2|bad key in \\\\{}"},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.note->text(), "YbX"); }},
        {"keys at a pace, a held key among them",
         "keys 1 edNote ab\\(Left 2)c\\n\nkeys 1 nowhere x\nkeys soon edNote a\n"
         "keys 1 edNote \\(Left\nkeys 1 edNote \\[nowhere 1 1]\n",
         {"error|2|no widget nowhere", "error|3|keys needs milliseconds, an object name and a text",
          "error|4|unclosed ( in \\\\(Left", "error|5|no widget nowhere"},
         [](ScriptedUiHost& h) {
             // After ab the held Left takes the caret back to the start, so c lands in front: cab.
             // The faulty lines that follow must type nothing, or the text would differ.
             EXPECT_EQ(h.note->text(), "cab");
             EXPECT_EQ(h.returns, 1);
         }},
        {"click",
         "type edNote hello\nclick edNote 1 5\nclick edNote 1\nclick nowhere 1 1\n",
         {"error|3|click needs an object name, x and y", "error|4|no widget nowhere"},
         [](ScriptedUiHost& h) { EXPECT_EQ(h.note->cursorPosition(), 0); }},
        {"bad lines",
         "# a comment\n\nbogus step\nwait soon\nbox Maybe\nquit now\n",
         {"error|3|unknown step bogus", "error|4|wait needs milliseconds",
          "error|5|box needs Yes, No, OK, Cancel, Abort, Retry, Ignore or Help",
          "error|6|quit takes nothing"},
         nullptr},
        {"wait, grab and dump",
         QString("wait 10\ngrab %1\ndump %2\n").arg(grab, dump),
         {},
         [&](ScriptedUiHost& h) {
             EXPECT_EQ(QImage(grab).size(), h.size());
             EXPECT_EQ(ReadLines(dump).at(0), "caption|Scripted Host");
         }},
    };
    // The cases share one host, so what a check reads has to be reset here or be written by the
    // case itself. hiddenTriggered and waitsGone are not reset: the case expecting 0 hidden
    // triggers must stay before the one that expects 1, and a second case using Wait1 would count
    // on from 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.answer = -1;
        host.formResult = -99;
        host.tablesOpened = 0;
        host.returns = 0;
        host.note->clear();
        EXPECT_EQ(Run(c.script), c.log);
        if (c.check)
            c.check(host);
    }
}

TEST_F(ScriptedUiTest, AStepNoDialogTakesIsUnusedAfterFiveSecondsOfTheClock)
{
    const auto start = now.load();
    // The steps are awaited one after the other, not together, hence twice the limit below. The
    // log replaces the password with a star even though the step never reached a form.
    EXPECT_EQ(Run("file /tmp/x.cal\nform TSettingsForm edPassword=secret OK\n"),
              (Lines{"unused|1|file /tmp/x.cal", "unused|2|form TSettingsForm edPassword=* OK"}));
    // Only the manual clock made the time pass.
    EXPECT_GE(now.load() - start, 2 * ScriptedUi::kUnusedAfter);
}

// A long background job: gone waits for its window to go, exists for a file another process
// makes, and a box step (or a let step) can be told to wait longer than the unused-step time for
// its box (or form).
TEST_F(ScriptedUiTest, GoneAndABoxWithATimeWaitAsLongAsTheyAreTold)
{
    const auto start = now.load();
    const QString missing = dir.filePath("nothing");
    // The first gone ends at once, as no such window exists. The host's own note is a QLineEdit
    // and stays, so the second uses up its 20 s; the box step adds 30 s and the missing file 10 s,
    // 60 s in all. The malformed steps are reported without waiting, and the folder of the first
    // exists is already there.
    EXPECT_EQ(Run(QStringLiteral("gone TNoSuchForm\ngone QLineEdit 20000\nbox OK 30000\ngone\n"
                                 "box OK soon\nexists %1\nexists %2 10000\n")
                      .arg(dir.path(), missing)),
              (Lines{"error|2|QLineEdit still there", "unused|3|box OK 30000",
                     "error|4|gone needs a class and at most a time in ms",
                     "error|5|box needs milliseconds after its button",
                     "error|7|" + missing.toStdString() + " did not come"}));
    EXPECT_GE(now.load() - start, 60s);
    // The upper bound shows that no step waited much longer than it was told.
    EXPECT_LT(now.load() - start, 90s);

    // A form let run for a written time is awaited as long; without a time, the unused-step
    // time holds.
    const auto letStart = now.load();
    // The third step names one second but still gets the full unused-step time: 40 s plus twice 5
    // s makes the 50 s checked below, where 40 + 5 + 1 would fall short. A written time can
    // lengthen the wait, not shorten it.
    EXPECT_EQ(Run("let TNoSuchForm 40000\nlet TNoSuchForm\nlet TNoSuchForm 1000\n"),
              (Lines{"unused|1|let TNoSuchForm 40000", "unused|2|let TNoSuchForm",
                     "unused|3|let TNoSuchForm 1000"}));
    EXPECT_GE(now.load() - letStart, 40s + 2 * ScriptedUi::kUnusedAfter);
    EXPECT_LT(now.load() - letStart, 60s);

    // So is a form step given a time; it answers the form whenever it comes within it.
    const auto formStart = now.load();
    // A time of zero is an error, not a form step without waiting. The unused line leaves out the
    // time that was given.
    EXPECT_EQ(
        Run("form TNoSuchForm 30000 OK\nform TNoSuchForm 0 OK\n"),
        (Lines{"unused|1|form TNoSuchForm OK", "error|2|form needs milliseconds after its class"}));
    EXPECT_GE(now.load() - formStart, 30s);
    EXPECT_LT(now.load() - formStart, 40s);
    // A value that neither button gives, so that the mrOk below can only come from the form opened
    // next.
    host.formResult = -1;
    // Opens the form from outside the script after 100 real milliseconds, while the step is
    // already waiting. The slot stays inside the modal form until the runner, looking on from the
    // nested loop, answers it. The step's 600000 ms are 600 looks on the manual clock.
    QTimer::singleShot(100, &host, [this] { host.findChild<QAction*>("Settings1")->trigger(); });
    const Lines late = Run("form TSettingsForm 600000 edName=Late OK\n");
    // Stops the test before late[0] is read from an empty log.
    ASSERT_EQ(late.size(), 1u);
    EXPECT_TRUE(late[0].starts_with("form|TSettingsForm|Settings|OK|")) << late[0];
    EXPECT_EQ(host.formResult, mrOk);
    EXPECT_EQ(host.name, "Late");

    // A file step given a time: awaited as long, it answers the dialog with the path alone.
    const auto fileStart = now.load();
    // Unlike the form step, the unused file step is logged with its time.
    EXPECT_EQ(Run("file /tmp/x.cal 30000\nfile /tmp/x.cal 0\n"),
              (Lines{"unused|1|file /tmp/x.cal 30000",
                     "error|2|file needs milliseconds after its path"}));
    EXPECT_GE(now.load() - fileStart, 30s);
    EXPECT_LT(now.load() - fileStart, 40s);
    QTimer::singleShot(100, &host, [this] { host.findChild<QAction*>("Open1")->trigger(); });
    const Lines opened = Run("file /tmp/late.cal 600000\n");
    ASSERT_EQ(opened.size(), 1u);
    // The line must end with the path: had the time been taken as part of the file name, it would
    // follow here.
    EXPECT_TRUE(opened[0].starts_with("file|") && opened[0].ends_with("|/tmp/late.cal"))
        << opened[0];
}

// enabled waits for a widget to take input (a wizard's Next once its automatic steps are done)
// rather than for a time that a busy machine may outlast.
TEST_F(ScriptedUiTest, EnabledWaitsForTheWidgetToTakeInput)
{
    host.note->setEnabled(false);
    const auto start = now.load();
    // A widget that does not exist is waited for like one that is disabled, and reported in the
    // same words. Two waits of 5 s make the 10 s below; the two malformed steps add none.
    EXPECT_EQ(Run("enabled edNote 5000\nenabled NoSuchWidget 5000\nenabled\nenabled edNote soon\n"),
              (Lines{"error|1|edNote not enabled", "error|2|NoSuchWidget not enabled",
                     "error|3|enabled needs a name and at most a time in ms",
                     "error|4|enabled needs milliseconds"}));
    EXPECT_GE(now.load() - start, 10s);
    EXPECT_LT(now.load() - start, 20s);

    // Enabled after a while: the text typed after the wait is taken. The ceiling, a look of the
    // runner a second, lasts far longer than the real 100 ms.
    host.note->clear();
    QTimer::singleShot(100, &host, [this] { host.note->setEnabled(true); });
    const auto later = now.load();
    // No error line means that the wait ended because the note was enabled. Typing into it while
    // still disabled would leave the text empty.
    EXPECT_EQ(Run("enabled edNote 600000\ntype edNote typed\n"), Lines{});
    EXPECT_EQ(host.note->text(), QStringLiteral("typed"));
    // Below the ceiling, so it was not the step's time running out that let the script go on.
    EXPECT_LT(now.load() - later, 600s);
}

// A wait longer than a timer of the program's started before it ends after that timer has run,
// even when the machine stalls past both: the step after the wait sees what the timer did.
TEST_F(ScriptedUiTest, AWaitEndsAfterTheProgramsTimersThatCameDueWithinIt)
{
    bool fired = false;
    bool firedBeforeTheStep = false;
    // Given the host as parent and an object name, the action can be triggered by a script
    // although it is in no menu.
    auto* start = new QAction(&host);
    start->setObjectName("StartTimers");
    QObject::connect(start, &QAction::triggered, &host, [&] {
        // The stall begins at 20 ms and lasts 300, so the timer due at 50 ms is long overdue when
        // the loop turns again at about 320. The runner has to let it run before going on to the
        // next step.
        QTimer::singleShot(50, &host, [&] { fired = true; });
        // The machine stalls while the wait runs, to past both the timer and the wait.
        QTimer::singleShot(20, &host, [] { std::this_thread::sleep_for(300ms); });
    });
    auto* probe = new QAction(&host);
    probe->setObjectName("Probe");
    // Copies the flag at the moment the step runs. Looking at fired after the script would not
    // tell which came first.
    QObject::connect(probe, &QAction::triggered, &host, [&] { firedBeforeTheStep = fired; });
    EXPECT_EQ(Run("trigger StartTimers\nwait 100\ntrigger Probe\n"), Lines{});
    EXPECT_TRUE(firedBeforeTheStep);
}

TEST_F(ScriptedUiTest, ADialogPastTheSeamIsClosedAfterFiveSecondsOfTheClock)
{
    const auto start = now.load();
    // The wait puts the trigger on the second line, and the error carries that number: the dialog
    // is charged to the step that opened it. Closing it lets exec return, without which the script
    // could not finish.
    EXPECT_EQ(Run("wait 0\ntrigger Stray1\n"),
              Lines{"error|2|QDialog \"Stray\" was shown outside the dialog seam and closed"});
    EXPECT_EQ(host.formResult, mrCancel);
    EXPECT_GE(now.load() - start, ScriptedUi::kUnusedAfter);
}

TEST_F(ScriptedUiTest, ABoxFromAWorkerThreadTakesTheNextStep)
{
    QFile file(dir.filePath("script.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("box Retry\n");
    file.close();
    // No clock is passed and Run is not called: an installed runner answers from its script as
    // boxes arrive.
    ScriptedUi scripted(file.fileName(), LogPath());
    scripted.Install();
    std::atomic<bool> done{false};
    // Starts as an answer the box does not offer, so a worker that never got one shows up. It
    // needs no lock, because it is read only after the join.
    os::MsgAnswer answer = os::MsgAnswer::Ok;
    std::thread worker([&] {
        answer =
            os::ShowMessage("Port lost", "Comms", os::MsgIcon::Error, os::MsgButtons::RetryCancel);
        done = true;
    });
    // The main thread has to keep its event loop turning while the worker waits for its answer;
    // joining first would stop the loop.
    EXPECT_TRUE(RunUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer, os::MsgAnswer::Retry);
    EXPECT_EQ(ReadLines(LogPath()), Lines{"box|Comms|Port lost|Error|RetryCancel|Retry"});
}

// Three boxes use up five steps. The first takes Help and OK. The second has no help context, so
// the third step fails and the box is answered as unscripted. The last takes Help, which finds no
// page, and then OK. Help does not close a box, so a box that has it needs a further step to be
// answered.
TEST_F(ScriptedUiTest, BoxHelpOpensTheTopicAndLeavesTheBoxForTheNextStep)
{
    // Context 6 has a page; context 7 has none.
    QDir(dir.path()).mkpath("help/QyrLog");
    QFile page(dir.filePath("help/QyrLog/6.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><head><title>File does not exist</title></head><body>Six</body></html>");
    page.close();
    // Held outside the fixture, so it is set back to empty below, or later tests would find this
    // temporary folder.
    SetHelpFolder(dir.filePath("help"));
    QFile file(dir.filePath("script.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("box Help\nbox OK\nbox Help\nbox Help\nbox OK\n");
    file.close();
    {
        ScriptedUi scripted(file.fileName(), LogPath());
        scripted.Install();
        EXPECT_EQ(os::ShowMessage("File does not exist.", "Error", os::MsgIcon::Error,
                                  os::MsgButtons::Ok, 6),
                  os::MsgAnswer::Ok);
        EXPECT_EQ(TheHelpViewer().Page(), QUrl::fromLocalFile(page.fileName()));
        // Under a script the viewer loads the page without opening a window that somebody would
        // have to close.
        EXPECT_FALSE(TheHelpViewer().isVisible());
        // A box without a help context has no Help button to press.
        EXPECT_EQ(os::ShowMessage("Plain", "Error", os::MsgIcon::Error, os::MsgButtons::Ok),
                  os::MsgAnswer::Ok);
        // The request for help is logged before the missing page is reported, and the box stays up
        // for the last step.
        EXPECT_EQ(os::ShowMessage("Other", "Error", os::MsgIcon::Error, os::MsgButtons::Ok, 7),
                  os::MsgAnswer::Ok);
    }
    SetHelpFolder({});
    EXPECT_EQ(ReadLines(LogPath()),
              (Lines{"box|Error|File does not exist.|Error|OK|help=6|Help", "help|QyrLog|context:6",
                     "box|Error|File does not exist.|Error|OK|help=6|OK",
                     "error|3|the box has no Help button", "box|Error|Plain|Error|OK|OK|unscripted",
                     "box|Error|Other|Error|OK|help=7|Help", "help|QyrLog|context:7",
                     ("error|4|no help page " + dir.filePath("help/QyrLog/7.html")).toStdString(),
                     "box|Error|Other|Error|OK|help=7|OK"}));
}

// Yes is the first button of YesNo, so only the box whose default is No gets a default field in
// its line. Both are answered Yes, which also shows that the script's button wins over the
// default. The 0 is the help context, here none.
TEST_F(ScriptedUiTest, ABoxsDefaultButtonIsLoggedWhereItIsNotTheFirst)
{
    QFile file(dir.filePath("script.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("box Yes\nbox Yes\n");
    file.close();
    ScriptedUi scripted(file.fileName(), LogPath());
    scripted.Install();
    EXPECT_EQ(os::ShowMessage("Convert?", "Confirm", os::MsgIcon::Question, os::MsgButtons::YesNo,
                              0, os::MsgAnswer::No),
              os::MsgAnswer::Yes);
    EXPECT_EQ(os::ShowMessage("Convert?", "Confirm", os::MsgIcon::Question, os::MsgButtons::YesNo,
                              0, os::MsgAnswer::Yes),
              os::MsgAnswer::Yes);
    EXPECT_EQ(ReadLines(LogPath()), (Lines{"box|Confirm|Convert?|Question|YesNo|default=No|Yes",
                                           "box|Confirm|Convert?|Question|YesNo|Yes"}));
}

TEST_F(ScriptedUiTest, AMissingScriptRunsAsAnEmptyOne)
{
    const QString missing = dir.filePath("missing.txt");
    ScriptedUi scripted(missing, LogPath());
    scripted.Install();
    host.show();
    scripted.Run(host);
    EXPECT_TRUE(RunUntil([&] { return scripted.Finished(); }));
    // Triggered after the script has finished: the runner goes on answering for as long as it is
    // installed, here with Cancel.
    host.findChild<QAction*>("Message1")->trigger();
    EXPECT_EQ(host.answer, int(os::MsgAnswer::Cancel));
    EXPECT_EQ(ReadLines(LogPath()),
              (Lines{"error|0|cannot read the script " + missing.toStdString(),
                     "box|Host\\|Pipe|Save changes\\nto a\\\\b?|Question|YesNoCancel|Cancel|"
                     "unscripted"}));
}

TEST_F(ScriptedUiTest, CloseShutsTheWindowOfItsClassWhicheverIsActive)
{
    // The map's frame in the work area while another frame is active, and a tool window of
    // the map's.
    QPointer<QMdiSubWindow> map = host.mdi->subWindowList().at(0);
    QPointer<QMdiSubWindow> other = host.mdi->addSubWindow(new QLineEdit);
    other->show();
    host.mdi->setActiveSubWindow(other);
    // The tool is a child of the map but a window of its own, so looking for its frame by walking
    // up the parents would wrongly reach the map's frame.
    QPointer<TSettingsForm> tool = new TSettingsForm(map->widget());
    tool->setWindowFlag(Qt::Tool);
    tool->show();
    EXPECT_TRUE(Run("close TSettingsForm\n").empty());
    EXPECT_TRUE(!tool || !tool->isVisible());
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->isVisible()); // the tool's own window closed, not its owner's frame

    // The first close succeeds and leaves no line; the second finds the map gone. The main window
    // is refused here, as closing it is what quit is for.
    EXPECT_EQ(Run("close TMapForm\nclose TMapForm\nclose ScriptedUiHost\nclose\n"),
              (Lines{"error|2|no window of class TMapForm",
                     "error|3|ScriptedUiHost is the main window", "error|4|close needs a class"}));
    EXPECT_TRUE(!map || !map->isVisible());
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isVisible());
    EXPECT_TRUE(host.isVisible());
}

TEST_F(ScriptedUiTest, QuitClosesThroughTheCloseEventAndARefusalIsLogged)
{
    host.refuseClose = true;
    EXPECT_EQ(Run("quit\n"), Lines{"error|1|quit: the main window refused to close"});
    // A refusal is final for the step: the close is asked for once and not tried again.
    EXPECT_EQ(host.closeEvents, 1);
    EXPECT_TRUE(host.isVisible());

    host.refuseClose = false;
    // The count goes on from the refused close, so one more makes 2. The trigger after quit is
    // dropped without an error line.
    EXPECT_TRUE(Run("quit\ntrigger Message1\n").empty());
    EXPECT_EQ(host.closeEvents, 2);
    EXPECT_FALSE(host.isVisible());
    EXPECT_EQ(host.answer, -1); // nothing runs after the window closed
}

TEST_F(ScriptedUiTest, DumpMatchesTheExpectedText)
{
    // The lines belong to the object they were added with and last as long as it does. The one in
    // the block below is destroyed before the dump, so "never" must not appear in the text.
    QObject statusBar;
    AddDumpLines(&statusBar, [] { return QStringList{"status|OFFLINE|Saved"}; });
    {
        QObject gone;
        AddDumpLines(&gone, [] { return QStringList{"never"}; });
    }
    host.show();
    const QString dump = ScriptedUi::Dump(host);
    // Left beside the test for a person to compare: diff it with the stored text.
    QFile actual("ScriptedUiDump.actual.txt");
    // Written before the comparison, so that it is there when the comparison fails. Being unable
    // to write it does not fail the test.
    if (actual.open(QIODevice::WriteOnly | QIODevice::Truncate))
        actual.write(dump.toUtf8());
    QFile expected(QStringLiteral(QYR_UI_TEST_DATA) + "/ScriptedUiDump.txt");
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.toStdString(), expected.readAll().toStdString());
}

TEST_F(ScriptedUiTest, AnUnwritableLogGoesToStandardError)
{
    QFile captured(dir.filePath("stderr.txt"));
    ASSERT_TRUE(captured.open(QIODevice::WriteOnly));
    // Keeps a second descriptor to the real standard error so that it can be put back. Nothing
    // between here and the restore may leave the test early, or the process would go on writing to
    // the captured file.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(captured.handle(), STDERR_FILENO);
    {
        // The log's folder does not exist, so opening the log must fail. The block ends the runner
        // while standard error is still redirected, so what it writes up to its end is captured
        // too.
        ScriptedUi scripted(dir.filePath("missing.txt"), dir.filePath("no/such/folder/ui.log"));
        scripted.Install();
        os::ShowMessage("Done", "Qyr Pro");
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    captured.close();
    const Lines lines = ReadLines(captured.fileName());
    // Searched for rather than expected at a fixed place, as other output of the process may reach
    // the same stream.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "box|Qyr Pro|Done|None|OK|OK|unscripted"),
              lines.end());
    ASSERT_FALSE(lines.empty());
    // Finding the text at position 0 means that the line starts with it; the path that follows is
    // left out of the comparison.
    EXPECT_EQ(lines[0].rfind("error|0|cannot read the script", 0), 0u) << lines[0];
}

// A box step with "until" shows the box, modal, and holds it while the program runs on, until
// the file is there; the box ends early when the program closes or withdraws it, or when the
// hold's time is over.
TEST_F(ScriptedUiTest, ABoxHeldUntilAFileIsThereStaysUpWhileTheProgramRunsOn)
{
    const QString release = dir.filePath("release");
    const QString missing = dir.filePath("missing");
    // Logged when the box goes up, with no answer yet; the box line follows once it has been
    // answered. The watch below relies on that order to know that the hold has begun.
    const std::string held = "held|Host\\|Pipe|Save changes\\nto a\\\\b?|Question|YesNoCancel";
    const std::string box = "box|Host\\|Pipe|Save changes\\nto a\\\\b?|Question|YesNoCancel|";
    // What the test does once it sees the box held. Nothing stands both for a hold left to run out
    // and for scripts that never show a box.
    enum class Then
    {
        Release,
        Close,
        Nothing,
    };
    const struct
    {
        const char* name;
        // The two times differ: the one after the button is how long the step waits for its box,
        // the one after the path how long the box is held. When the hold runs out, an error is
        // logged but the box still gets its button, Yes in the third case.
        QString script;
        Then then;
        Lines log;
        os::MsgAnswer answer;
    } cases[] = {
        {"released",
         "trigger Message1\nbox No until " + release + "\nmark after\n",
         Then::Release,
         {held, box + "No", "mark|after"},
         os::MsgAnswer::No},
        {"closed by the program",
         "trigger Message1\nbox No 9000 until " + missing + "\n",
         Then::Close,
         {held, box + "Cancel|closed"},
         os::MsgAnswer::Cancel},
        {"the hold's time over",
         "trigger Message1\nbox Yes until " + missing + " 3000\n",
         Then::Nothing,
         {held, "error|2|" + missing.toStdString() + " did not come", box + "Yes"},
         os::MsgAnswer::Yes},
        {"bad lines",
         "box OK until\nbox Help until " + missing + "\nbox OK until " + missing + " soon\n",
         Then::Nothing,
         {"error|1|box until needs a path and at most a time in ms",
          "error|2|box Help cannot hold the box",
          "error|3|box until needs a path and at most a time in ms"},
         os::MsgAnswer::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file has to be missing when the case starts, or the box would be released without
        // being held.
        QFile::remove(release);
        host.answer = -1;
        // While the box is held: it is the modal window in front with its text, the program's
        // own timers run, and nothing has answered it yet.
        int looks = 0;
        bool seenUp = false;
        // This timer belongs to the test, not to the runner. That it ticks while the box is up is
        // itself part of what is tested.
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            ++looks;
            auto* up = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            const Lines log = ReadLines(LogPath());
            // Acts on a single tick only: the box must be the active modal window and its held
            // line must be the last in the log. Later ticks are counted and nothing more.
            if (!up || log.empty() || log.back() != held || seenUp)
                return;
            seenUp = true;
            // The box shows the text as the program gave it, with its line break and single
            // backslash; the escaping is the log's alone.
            EXPECT_EQ(up->text(), "Save changes\r\nto a\\b?");
            EXPECT_EQ(host.answer, -1);
            // Opening the file for writing creates it, which is all that the step waits for. The
            // other branch closes the box as a user would, and its line ends in "closed".
            if (c.then == Then::Release)
                QFile(release).open(QIODevice::WriteOnly);
            else if (c.then == Then::Close)
                up->close();
        });
        watch.start();
        EXPECT_EQ(Run(c.script), c.log);
        // Expected to be seen up in the three cases that hold a box; only "bad lines", whose log
        // starts with an error, must never show one.
        EXPECT_EQ(seenUp, c.then != Then::Nothing || c.log.front() == held);
        if (c.log.front() == held) {
            EXPECT_EQ(host.answer, int(c.answer));
            EXPECT_GT(looks, 1);
        }
        // A box left open would stay in front of the next case and be mistaken for its own.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    // A box its program withdraws while it is held closes as Escape would.
    QFile script(dir.filePath("withdrawn.txt"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("box OK until " + missing + "\n").toUtf8());
    script.close();
    QFile::remove(LogPath());
    ScriptedUi scripted(script.fileName(), LogPath());
    scripted.Install();
    os::MessageBoxRequest request;
    request.text = "Waiting";
    request.caption = "Host";
    request.buttons = os::MsgButtons::OkCancel;
    // The request and the timer below share this object: ShowMessage blocks here, so only
    // something run by its event loop can withdraw the box.
    request.withdrawal = std::make_shared<os::MessageWithdrawal>();
    QTimer withdraw;
    withdraw.setInterval(1);
    QObject::connect(&withdraw, &QTimer::timeout, [&] {
        // The log is empty until the held line is written, so the box is not withdrawn before it
        // is up.
        if (!ReadLines(LogPath()).empty())
            request.withdrawal->Withdraw();
    });
    withdraw.start();
    // Cancel, though the script asked for OK: a withdrawn box never gets as far as the step's
    // button.
    EXPECT_EQ(os::ShowMessage(request), os::MsgAnswer::Cancel);
    EXPECT_EQ(ReadLines(LogPath()),
              (Lines{"held|Host|Waiting|None|OKCancel", "box|Host|Waiting|None|OKCancel|Cancel|"
                                                        "withdrawn"}));
}
