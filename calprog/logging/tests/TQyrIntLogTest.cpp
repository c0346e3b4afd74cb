// The internal-log setup window offscreen over a definition built in code: the rate estimate
// and its arrows, the change question online, the settings written at close, the reset pulse on
// manual timer ticks, and a threshold that holds no number.
#include "calprog/editors/tests/FormsTestApp.h"

#include "calprog/logging/TAutoMapForm.h"
#include "calprog/logging/TQyrIntLog.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/testsupport/BadFiles.h"
#include "platform/ui/Dialogs.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <unistd.h>

using writes::Byte;
using writes::Word;
using Window = qyr::logging::TQyrIntLog;

namespace {

// Stands in for the program's multi-timer and keeps the handlers by id. No time passes by itself:
// a test runs a handler with Tick and sees from the map whether the window still has a timer.
class TimerHost : public qyr::editors::EditorHost
{
public:
    bool CalibrationChanged() override { return true; }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}
    // The interval is ignored. A second registration under the same id replaces the first.
    void AddTimer(int, int id, std::function<void()> handler) override { timers[id] = handler; }
    void RemoveTimer(int id) override { timers.erase(id); }
    // One tick of the multi-timer's registration id.
    bool Tick(int id)
    {
        // False means that nothing is registered under the id, which is how a test sees that the
        // pulse has ended.
        const auto t = timers.find(id);
        if (t == timers.end())
            return false;
        // Called through a copy, because the handler may remove its own timer and so erase the
        // stored function while it runs.
        const std::function<void()> handler = t->second;
        handler();
        return true;
    }
    std::map<int, std::function<void()>> timers;
};

// What the window is given: the calibration's host and nothing else of the program.
qyr::logging::LoggingContext Given(TimerHost& host)
{
    qyr::logging::LoggingContext context;
    context.editorHost = &host;
    return context;
}

// The id under which the window registers its pulse timer with the host. With another number Tick
// would find nothing.
constexpr int IntLogRefresh = 5;

// A small calibration built in code: four parameters and, after AddOptions, the logging options.
// The window under test is a local of each test and so goes before the host and the calibration it
// uses.
class TQyrIntLog : public ::testing::Test
{
protected:
    // Fresh services for the boxes' caption; the window's host is handed in.
    qyr::services::TestServices services{"Qyr Pro"};

    TQyrIntLog()
    {
        qyr::model::SetUiThread();
        setenv("QYR_REGISTRY", "memory:int-log", 1);
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 2048));
        AddParam("RPM", Word(0, 0x40));
        AddParam("Lambda", Byte(0, 0x42));
        // The same address as "Lambda" on purpose: a log code is made from an address, so the two
        // cannot be told apart once stored.
        AddParam("Lambda Raw", Byte(0, 0x42));
        AddParam("TPS", Byte(0, 0x44));
    }
    // Appends at the end, so a parameter's index follows the order of the calls: RPM 0, Lambda 1,
    // Lambda Raw 2, TPS 3, and 4 for one added by a test.
    void AddParam(const std::string& name, const Stdcom& at)
    {
        ParamConst<Stdcom> p;
        p.Com = fixture::Item(name, at);
        const int n = cal.d->ParamCount();
        cal.d->SetParamCount(n + 1);
        cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }
    // The options of a full setup; withRate false leaves "Log Rate" out.
    void AddOptions(bool withRate = true)
    {
        // The codes are words at 0x82 to 0x9E, which ends just below the rate at 0xA0. They are
        // added first, so option index 0 is "Log Code 1" and index 14 is "Log Code 15".
        for (int n = 1; n <= 15; ++n)
            cal.AddOption("Log Code " + std::to_string(n), Word(0, 0x80 + 2 * n));
        if (withRate)
            rateOption = Index(cal.AddOption("Log Rate", Byte(0, 0xA0)));
        alwaysOption = Index(cal.AddOption("Log Always", Byte(0, 0xA1), 1));
        resetOption = Index(cal.AddOption("Log Reset", Byte(0, 0xA2), 1));
        loadOption = Index(cal.AddOption("Log Load", Byte(0, 0xA3)));
        cal.Image();
        // A known rate that the tests count from: one step down gives 11, one step up gives 9.
        if (withRate)
            cal.SetByte(0xA0, 10);
    }
    // Looks for the very object and not for its name; -1 if the definition does not hold it.
    int Index(const Option<Stdcom>& option)
    {
        for (int i = 0; i < cal.d->OptionCount(); ++i)
            if (cal.d->GetOption(i) == &option)
                return i;
        return -1;
    }
    // Reads the calibration image and not the window, so it shows what has really been written.
    // The -1 remains if the read sets no value.
    int Raw(int option)
    {
        int raw = -1;
        cal.Image().ReadOption(*cal.d->GetOption(option), raw);
        return raw;
    }

    writes::Calibration cal;
    TimerHost host;
    qyr::os::MessageRecorder boxes;
    // An index stays -1 until the option is added, as rateOption does when the rate is left out.
    int rateOption = -1, alwaysOption = -1, resetOption = -1, loadOption = -1;
};

} // namespace

TEST_F(TQyrIntLog, TheRateEstimateAndTheArrowsAtTheirEnds)
{
    AddOptions();
    Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
    EXPECT_EQ(window.windowTitle(), "Logging Setup");
    EXPECT_EQ(window.Rate(), 10);
    // 24.39 a second is one sample every 41 ms, and the slow figure is an eighth of it: 24.39 / 8
    // = 3.05.
    EXPECT_EQ(window.FastLogRate->text(), "Fast: 24.39 samples/sec");
    EXPECT_EQ(window.SlowLogRate->text(), "Slow: 3.05 samples/sec");
    // Every channel undefined: two bytes each.
    EXPECT_EQ(window.RunTimeLabel->text(), "Run time: 22min 23sec");
    window.ChangeRateSpinDownClick();
    EXPECT_EQ(window.Rate(), 11) << "down lengthens the period";
    // The byte is set behind the window's back, so FillForm has to read it again. At 255, the most
    // a byte holds, a further step down must not wrap round to 0.
    cal.SetByte(0xA0, 255);
    window.FillForm();
    window.ChangeRateSpinDownClick();
    EXPECT_EQ(window.Rate(), 255);
    cal.SetByte(0xA0, 1);
    window.FillForm();
    // The other end: the step up stops at 1 and does not reach 0.
    window.ChangeRateSpinUpClick();
    EXPECT_EQ(window.Rate(), 1);
    // FillForm starts afresh after the first real step, and an arrow refused at its end does not
    // count as a change.
    EXPECT_TRUE(window.Unchanged());
    WriteScreenshot(window, "TQyrIntLog");
}

TEST_F(TQyrIntLog, OfflineAChangeIsWrittenAtCloseAndTheResetPulses)
{
    AddOptions();
    Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
    // The second of two parameters at one address: the row records the first.
    window.ChooseParam(0, 2);
    EXPECT_EQ(window.ChannelParam(0), 1);
    EXPECT_NE(window.Notes().find("The selected entry will record the following channels:"),
              std::string::npos);
    window.ChangeRateSpinDownClick();
    // The close writes the settings but does not end here: a change needs the reset pulse, which
    // runs on the host's timer.
    window.close();
    EXPECT_TRUE(boxes.Texts().empty()) << "offline nothing is asked";
    // LogCodeOf gives an optional; it is dereferenced directly because this address is expected to
    // have a code.
    const int code = *qyr::logging::LogCodeOf(cal.d->GetParam(1)->Address());
    EXPECT_EQ(Raw(0), code) << "Log Code 1";
    EXPECT_EQ(Raw(rateOption), 11);
    // The pulse: the step value, then 0, the step and 0 again, and the window closes.
    ASSERT_TRUE(host.Tick(IntLogRefresh));
    EXPECT_EQ(Raw(resetOption), 1);
    ASSERT_TRUE(host.Tick(IntLogRefresh));
    EXPECT_EQ(Raw(resetOption), 0);
    // The second tick has removed the timer, so there is nothing left to run.
    EXPECT_FALSE(host.Tick(IntLogRefresh)) << "two ticks only";
}

TEST_F(TQyrIntLog, OnlineTheQuestionComesOnceAndNoWritesNothing)
{
    AddOptions();
    // The link object is what makes the window count as online; apart from it the set-up is that
    // of the offline test.
    writes::RecordingLink link;
    {
        // The answer is laid ready before the change, because the question comes up inside the
        // click.
        boxes.Answer(qyr::os::MsgAnswer::Yes);
        Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
        window.ChangeRateSpinDownClick();
        window.ChangeRateSpinDownClick();
        // The Yes holds for the life of the window: the second step goes through without asking,
        // and the rate is 10 + 2.
        EXPECT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(window.Rate(), 12);
    }
    // The first window's timer, writes and boxes are cleared away, so the checks below see what
    // the second window does.
    host.timers.clear();
    link.queue.clear();
    boxes.Clear();
    boxes.Answer(qyr::os::MsgAnswer::No);
    // Held by a QPointer because the answer No closes the window. The pointer turns null if the
    // object is deleted, and deleting null at the end does no harm.
    QPointer<Window> window = new Window(nullptr, qyr::model::CurrentCalibration(), Given(host));
    window->show();
    window->ChooseParam(3, 0);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  "Changing any logging parameters will clear the log. Do you wish to continue?"});
    EXPECT_TRUE(window->Cancelled());
    EXPECT_FALSE(window->isVisible()) << "No closes the window";
    EXPECT_TRUE(link.queue.empty()) << "no channel, option, rate or reset written";
    EXPECT_TRUE(host.timers.empty());
    delete window.data();
}

TEST_F(TQyrIntLog, CloseWithoutAChangeWritesTheCodesAgainWithoutAPulse)
{
    AddOptions();
    const int code = *qyr::logging::LogCodeOf(cal.d->GetParam(3)->Address());
    // The code is written before the link exists, so it does not appear in the link's queue.
    cal.Image().WriteOption(*cal.d->GetOption(0), code, 0);
    ASSERT_EQ(Raw(0), code);
    writes::RecordingLink link;
    Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
    // The window turns the stored code back into a parameter. TPS has an address of its own, so
    // the result is exact.
    EXPECT_EQ(window.ChannelParam(0), 3);
    window.close();
    // One write: the single defined channel. The undefined channels and the unchanged rate send
    // nothing.
    ASSERT_EQ(link.queue.size(), 1u);
    EXPECT_EQ(link.queue.front().index, 0);
    EXPECT_EQ(link.queue.front().raw, code);
    EXPECT_TRUE(host.timers.empty());
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TQyrIntLog, AThresholdWithoutANumberWritesNothing)
{
    AddOptions();
    // Set before the window is built, so the box starts out with 7.
    cal.SetByte(0xA3, 7);
    Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
    EXPECT_EQ(window.ConditionEdits[0]->text(), "7");
    window.ConditionEdits[0]->setText("abc");
    // The box's number counts from 1 while ConditionEdits counts from 0, so 1 means the box at
    // index 0.
    window.ConditionExit(1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                 "\"abc\" is no number: type a number, with a point (.) before "
                                 "any decimals. Nothing was written."});
    EXPECT_EQ(Raw(loadOption), 7);
    window.ConditionEdits[0]->setText("9");
    window.ConditionExit(1);
    // A threshold is written as soon as its box is left, without waiting for the window to close.
    EXPECT_EQ(Raw(loadOption), 9);
    EXPECT_TRUE(window.Unchanged()) << "no question for a condition";
}

// A threshold left as the window filled it is not typed: leaving its box or Return in it sends
// nothing, though the text shown (2.33 for 7 thirds) is not even a value of the option's own.
TEST_F(TQyrIntLog, AThresholdLeftUntypedSendsNothing)
{
    // Built by hand because AddOption's short form has no scale. AddOptions is not called, so this
    // is the one option of the definition.
    ComConst<Stdcom> thirds = fixture::Item("Log Load", Byte(0, 0xA3));
    // Raw 7 is 7 / 3 = 2.333, shown as 2.33. Taken back, 2.33 * 3 = 6.99 is no whole raw value, so
    // sending the shown text would not be a plain repeat of what is stored.
    thirds.Scale = 1.0f / 3.0f;
    thirds.Decimals = 1;
    loadOption = Index(cal.AddOption(std::make_unique<Option<Stdcom>>(thirds)));
    cal.Image();
    cal.SetByte(0xA3, 7);
    writes::RecordingLink link;
    Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
    qyr::components::TVEdit& box = *window.ConditionEdits[0];
    ASSERT_EQ(box.text(), "2.33");
    window.ConditionExit(1);
    // Return is the second way to enter a value and must be as quiet as leaving the box.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_TRUE(link.queue.empty());
    // gtest evaluates the streamed text when the check fails, so the index is not used on an empty
    // list.
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
    EXPECT_EQ(box.text(), "2.33");
    // Typed, the same box sends what was typed.
    box.selectAll();
    // The text is selected first, so the typed 3 replaces 2.33 and is not added to it.
    QTest::keyClicks(&box, "3");
    QTest::keyClick(&box, Qt::Key_Return);
    ASSERT_EQ(link.queue.size(), 1u);
    EXPECT_EQ(link.queue.front().index, loadOption);
    // 3 divided by the scale of one third is raw 9.
    EXPECT_EQ(link.queue.front().raw, 9);
    EXPECT_TRUE(boxes.Texts().empty());
}

// The log switch input typed as a signed byte: a value beyond the box's limits or a fraction is
// refused with the reason, not clamped or rounded; a legal one is written as typed.
TEST_F(TQyrIntLog, ASwitchInputBeyondTheBoxOrAFractionWritesNothing)
{
    AddOptions();
    // Added after the common options, so their indexes stay as they are.
    const int input = Index(cal.AddOption("Log Switch Input", Byte(0, 0xA4)));
    cal.SetByte(0xA4, 3);
    Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
    ASSERT_EQ(window.LogSwitchVEdit->text(), "3");
    const struct
    {
        const char* typed;
        const char* box;
    } refused[] = {
        {"200", "200 is out of range: the box takes -128 to 127. Nothing was written."},
        {"-300", "-300 is out of range: the box takes -128 to 127. Nothing was written."},
        // A signed byte: 128 would be written and read back as -128.
        {"128", "128 is out of range: the box takes -128 to 127. Nothing was written."},
        {"1.5", "Whole numbers only: 1.5 cannot be written. Nothing was written."},
    };
    for (const auto& c : refused) {
        // Emptied for each value, so the comparison below finds the one box this value brought up.
        boxes.Clear();
        window.LogSwitchVEdit->setText(c.typed); // as a paste puts it
        window.LogSwitchVEditExit();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.box}) << c.typed;
        EXPECT_EQ(Raw(input), 3) << c.typed;
        // After a refusal the box shows the stored value again and not the refused text.
        EXPECT_EQ(window.LogSwitchVEdit->text(), "3") << c.typed;
    }
    boxes.Clear();
    window.LogSwitchVEdit->setText("-5");
    window.LogSwitchVEditExit();
    EXPECT_TRUE(boxes.Texts().empty());
    // The image gives the byte back unsigned: -5 is 256 - 5 = 251, or 0xFB.
    EXPECT_EQ(Raw(input), 0xFB);
}

TEST_F(TQyrIntLog, WithoutLogRateTheRateGroupIsHidden)
{
    AddOptions(false);
    Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
    // isHidden tells that the group itself was hidden. isVisible would be false in any case, as
    // the window is not shown.
    EXPECT_TRUE(window.RateGB->isHidden());
    // Without the option the window falls back to 10 and still works out the estimate from it.
    EXPECT_EQ(window.Rate(), 10);
    EXPECT_EQ(window.FastLogRate->text(), "Fast: 24.39 samples/sec");
}

namespace {

// Answers the window's file dialogs with one path and keeps what they showed.
class SetupDialogs
{
public:
    // Installs itself as the file dialog hook and keeps the one before. The hook holds a pointer
    // to this object, so the object must stay in place while a dialog may open.
    explicit SetupDialogs(std::string path)
        : previous(qyr::ui::SetFileDialogHook(
              [this, path](qyr::ui::FileDialog& dialog, QFileDialog&) -> std::optional<QString> {
                  // The titles add up, one for each dialog, so a test also sees how many were
                  // opened. The filter is that of the latest dialog.
                  titles.push_back(dialog.ShownTitle().toStdString());
                  filter = dialog.Filter().toStdString();
                  return QString::fromStdString(path);
              }))
    {}
    // Puts the former hook back, so objects that overlap must go in the reverse order of their
    // making, as locals do.
    ~SetupDialogs() { qyr::ui::SetFileDialogHook(previous); }
    std::vector<std::string> titles;
    std::string filter;

private:
    qyr::ui::FileDialogHook previous;
};

// The process id keeps the files of test runs side by side apart.
std::string SetupPath(const std::string& name)
{
    return ::testing::TempDir() + "/intlog_" + std::to_string(getpid()) + "_" + name;
}

} // namespace

TEST_F(TQyrIntLog, SaveAndLoadOfflineCarryTheSetupIntoTheCalibration)
{
    AddOptions();
    const std::string path = SetupPath("offline.lsf");
    {
        Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
        // The first and the last of the 15 channels are set, so a setup shifted by one would show.
        window.ChooseParam(0, 3);
        window.ChooseParam(14, 0);
        window.ChangeRateSpinDownClick();
        window.LogAlwaysCB->setChecked(true);
        SetupDialogs dialogs(path);
        // The file is written from what the window shows. The window then goes without being
        // closed, so none of it reaches the calibration.
        window.SaveButton->click();
        EXPECT_EQ(dialogs.titles, std::vector<std::string>{"Save Log Setup"});
        EXPECT_EQ(dialogs.filter, "Logging Setup Files|*.lsf");
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(boxes.Texts().empty());
    host.timers.clear();

    ASSERT_EQ(Raw(0), 0) << "nothing was applied: the window never closed";
    const int undoBefore = cal.UndoChanges();
    // A new window on the untouched calibration: what it shows after the load can have come from
    // the file alone.
    Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
    EXPECT_TRUE(window.LoadButton->isEnabled());
    SetupDialogs dialogs(path);
    window.LoadButton->click();
    EXPECT_EQ(dialogs.titles, std::vector<std::string>{"Open Log Setup"});
    EXPECT_TRUE(boxes.Texts().empty()) << "offline nothing is asked";
    // The load writes at once; the values are in the calibration before the window is closed.
    EXPECT_EQ(Raw(0), *qyr::logging::LogCodeOf(cal.d->GetParam(3)->Address()));
    EXPECT_EQ(Raw(14), *qyr::logging::LogCodeOf(cal.d->GetParam(0)->Address()));
    EXPECT_EQ(Raw(rateOption), 11);
    EXPECT_EQ(Raw(alwaysOption), 1) << "255 is the option's maximum";
    EXPECT_GT(cal.UndoChanges(), undoBefore) << "written with undo records";
    EXPECT_EQ(window.Rate(), 11);
    EXPECT_EQ(window.ChannelParam(0), 3);
    EXPECT_EQ(window.ChannelParam(14), 0);
    EXPECT_TRUE(window.LogAlwaysCB->isChecked());
    // Although the values are already written, a load counts as a change, so the log is still
    // cleared when the window closes.
    EXPECT_FALSE(window.Unchanged()) << "the close applies and pulses";
    std::filesystem::remove(path);
}

TEST_F(TQyrIntLog, OnlineALoadAsksBeforeItWritesAnything)
{
    AddOptions();
    const std::string path = SetupPath("online.lsf");
    {
        Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
        window.ChooseParam(2, 3);
        // One step up shortens the period from 10 to 9, the rate looked for after the load.
        window.ChangeRateSpinUpClick();
        SetupDialogs dialogs(path);
        window.SaveButton->click();
    }
    host.timers.clear();
    // Created after the file has been saved, so the changes made for that file raised no question.
    writes::RecordingLink link;
    SetupDialogs dialogs(path);
    {
        boxes.Answer(qyr::os::MsgAnswer::No);
        Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
        window.show();
        window.LoadButton->click();
        EXPECT_EQ(boxes.Texts().size(), 1u);
        EXPECT_TRUE(link.queue.empty()) << "No writes nothing";
        // Unlike a No to a change made by hand, which closes the window.
        EXPECT_TRUE(window.isVisible()) << "and leaves the window open";
        EXPECT_TRUE(window.Unchanged());
    }
    boxes.Clear();
    link.queue.clear();
    boxes.Answer(qyr::os::MsgAnswer::Yes);
    Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
    window.show();
    window.LoadButton->click();
    EXPECT_EQ(boxes.Texts().size(), 1u);
    // An option may be queued more than once, so the map keeps the last value sent for each index.
    std::map<int, int> sent;
    for (const auto& c : link.queue)
        sent[c.index] = c.raw;
    // Option index 2 is "Log Code 3", the code of channel 2.
    EXPECT_EQ(sent.at(2), *qyr::logging::LogCodeOf(cal.d->GetParam(3)->Address()));
    EXPECT_EQ(sent.at(rateOption), 9);
    EXPECT_FALSE(window.Unchanged());
    // Emptied so that the check after the first tick sees the writes of the close and the pulse
    // and not those of the load.
    link.queue.clear();
    window.close();
    EXPECT_TRUE(window.isVisible()) << "open until the pulse ends";
    ASSERT_TRUE(host.Tick(IntLogRefresh));
    ASSERT_FALSE(link.queue.empty());
    EXPECT_EQ(link.queue.back().index, resetOption);
    EXPECT_EQ(link.queue.back().raw, 1);
    ASSERT_TRUE(host.Tick(IntLogRefresh));
    EXPECT_FALSE(window.isVisible());
    // The Yes given for the load also covers the close and its pulse.
    EXPECT_EQ(boxes.Texts().size(), 1u) << "no second question";
    std::filesystem::remove(path);
}

TEST_F(TQyrIntLog, AFileThatIsNoSetupChangesNothing)
{
    AddOptions();
    const std::string path = SetupPath("notes.lsf");
    // The stream is a temporary, so the file is written out and closed by the end of this
    // statement, before the window opens it.
    std::ofstream(path) << "not a structured file";
    const int undoBefore = cal.UndoChanges();
    Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
    SetupDialogs dialogs(path);
    window.LoadButton->click();
    // The message shows the path in its normal form, so the expected text drops the double slash
    // that arises when TempDir() ends in one.
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"The file is not a logging setup file.\n" +
                                       std::filesystem::path(path).lexically_normal().string()});
    EXPECT_EQ(cal.UndoChanges(), undoBefore);
    EXPECT_TRUE(window.Unchanged());
    std::filesystem::remove(path);
}

// Each bad file is named with the reason in one box and changes nothing of the calibration.
TEST_F(TQyrIntLog, ABadFileIsNamedWithTheReason)
{
    AddOptions();
    const std::string good = SetupPath("good.lsf");
    {
        Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
        SetupDialogs dialogs(good);
        window.SaveButton->click();
    }
    host.timers.clear();
    std::ifstream in(good, std::ios::binary);
    // Read in binary, so the bad files start from the exact bytes of a setup that was really
    // saved.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    const int undoBefore = cal.UndoChanges();
    const auto bad = qyr::badfiles::MakeBadFiles(SetupPath("bad"), "setup", ".lsf", bytes);
    for (const auto& b : bad) {
        // Names the kind of bad file in each failure message, since the loop runs the same checks
        // for all of them.
        SCOPED_TRACE(b.what);
        boxes.Clear();
        // A new window for each file, so nothing carries over from the load before.
        Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
        SetupDialogs dialogs(b.path);
        window.LoadButton->click();
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_TRUE(qyr::badfiles::NamesFileAndReason(boxes.Texts()[0], b.path));
        EXPECT_EQ(cal.UndoChanges(), undoBefore);
        EXPECT_TRUE(window.Unchanged());
    }
    std::filesystem::remove_all(SetupPath("bad"));
    std::filesystem::remove(good);
}

TEST_F(TQyrIntLog, TabAndShiftTabMoveBetweenChannels)
{
    AddOptions();
    Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
    // Gives channel 13 a parameter of its own, so the box has something to show when the selection
    // comes back to that row.
    window.ChooseParam(13, 3);
    window.show();
    // The click in column 1 selects the row and brings the parameter box up over the cell. The
    // window has to be shown first, for the click and the focus to work.
    QTest::mouseClick(window.LogListGrid->viewport(), Qt::LeftButton, {},
                      window.LogListGrid->CellRect(1, 13).center());
    ASSERT_EQ(window.LogListGrid->Row(), 13);
    ASSERT_EQ(window.LogListGrid->ActiveControl(), window.ParamBox);
    window.ParamBox->setFocus();
    QTest::keyClick(window.ParamBox, Qt::Key_Tab);
    EXPECT_EQ(window.LogListGrid->Row(), 14);
    QTest::keyClick(window.ParamBox, Qt::Key_Tab);
    // Rows count from 0, so 14 is the fifteenth and last channel; the selection does not run round
    // to the first.
    EXPECT_EQ(window.LogListGrid->Row(), 14) << "at most the last";
    QTest::keyClick(window.ParamBox, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(window.LogListGrid->Row(), 13);
    EXPECT_EQ(window.LogListGrid->ActiveControl(), window.ParamBox) << "still in column 1";
    // CellRect is measured within the viewport and the box within the grid, so the viewport's own
    // offset is added.
    EXPECT_EQ(window.ParamBox->geometry().top(),
              window.LogListGrid->CellRect(1, 13).top() + window.LogListGrid->viewport()->y())
        << "over the new row";
    EXPECT_EQ(window.ParamBox->currentData().toInt(), 3) << "and showing its parameter";
    window.LogListGrid->FocusCell(1, 0);
    // True means the key was taken, even though the row could not move any further.
    EXPECT_TRUE(window.ParamBoxKeyUp(Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(window.LogListGrid->Row(), 0) << "at least the first";
    EXPECT_FALSE(window.ParamBoxKeyUp(Qt::Key_Tab, Qt::AltModifier)) << "Alt+Tab is not ours";
}

TEST_F(TQyrIntLog, WithoutTheResetOptionTheLiveParameterIsPulsedOnce)
{
    // The options without "Log Reset"; the live parameter of that name.
    for (int n = 1; n <= 15; ++n)
        cal.AddOption("Log Code " + std::to_string(n), Word(0, 0x80 + 2 * n));
    rateOption = Index(cal.AddOption("Log Rate", Byte(0, 0xA0)));
    cal.Image();
    cal.SetByte(0xA0, 10);
    // The fifth parameter, so its index is 4.
    AddParam("Log Reset", Byte(0, 0x50));
    // Keeps the values sent straight to a live parameter apart from the option writes, which go to
    // the queue of the base class.
    struct PulseLink : writes::RecordingLink
    {
        bool SendParameter(int parameter, int value) override
        {
            pulses.emplace_back(parameter, value);
            return true;
        }
        std::vector<std::pair<int, int>> pulses;
    } link;
    boxes.Answer(qyr::os::MsgAnswer::Yes);
    Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
    window.show();
    window.ChangeRateSpinDownClick();
    window.close();
    ASSERT_TRUE(host.Tick(IntLogRefresh));
    ASSERT_TRUE(host.Tick(IntLogRefresh));
    // Two ticks but one send: the second tick sends nothing more to the parameter and closes the
    // window.
    EXPECT_EQ(link.pulses, (std::vector<std::pair<int, int>>{{4, 128}}));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(TQyrIntLog, ANewCustomNameRestartsTheAutomaticNames)
{
    AddOptions();
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    // Stores an automatic name first, so that the test can see it being reset.
    std::string last = "Track_007";
    registry.ReadWriteString(qyr::model::RegLayout::Logging, qyr::model::RegLayout::LastAFN, true,
                             &last);
    {
        Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
        window.CustomRB->click();
        EXPECT_TRUE(window.CNEdit->isEnabled());
        window.CNEdit->setText("Snetterton");
        window.close();
    }
    // Starts at a value that is not expected, so a read that sets nothing would be noticed. The
    // variable last serves in the same way, as it still holds "Track_007".
    int type = -1;
    std::string custom;
    registry.ReadWriteInteger(qyr::model::RegLayout::Logging, qyr::model::RegLayout::LNType, false,
                              &type);
    registry.ReadWriteString(qyr::model::RegLayout::Logging, qyr::model::RegLayout::CustomFName,
                             false, &custom);
    registry.ReadWriteString(qyr::model::RegLayout::Logging, qyr::model::RegLayout::LastAFN, false,
                             &last);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(custom, "Snetterton");
    EXPECT_EQ(last, "");
}

TEST_F(TQyrIntLog, TheCalibrationClosedBetweenTheTwoTicksIsNotWritten)
{
    AddOptions();
    {
        Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
        window.ChangeRateSpinDownClick();
        window.close();
        ASSERT_TRUE(host.Tick(IntLogRefresh));
        // The definition and its options are freed while the pulse is half done, as when the user
        // closes the calibration at that moment.
        ReleaseCurrentCalibration();
        // The timer is still registered, so the tick runs; the window then has to drop the timer
        // and close without touching the options.
        ASSERT_TRUE(host.Tick(IntLogRefresh)) << "the second tick reads no freed option";
        EXPECT_TRUE(host.timers.empty());
        EXPECT_FALSE(window.isVisible());
    }
}

TEST_F(TQyrIntLog, AWindowThatGoesBetweenTheTicksTakesItsTimerAlong)
{
    AddOptions();
    {
        Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
        window.ChangeRateSpinDownClick();
        window.close();
        ASSERT_TRUE(host.Tick(IntLogRefresh));
        // The pulse is half done: the first tick has run and the timer waits for the second.
        EXPECT_EQ(host.timers.size(), 1u);
    }
    // The handler works on the window, so a timer left behind would call into an object that no
    // longer exists.
    EXPECT_TRUE(host.timers.empty());
}

// The window on the demo calibration: its channels from the demo's log codes, then a setup file
// saved there and loaded back after the channels were changed.
TEST(TQyrIntLogDemo, ShowsTheDemoSetupAndLoadsItBack)
{
    qyr::model::SetUiThread();
    const std::string folder = SetupPath("demo");
    std::filesystem::create_directories(folder);
    const std::string registry = folder + "/registry.db";
    setenv("QYR_REGISTRY", registry.c_str(), 1);
    qyr::os::MessageRecorder boxes;
    TimerHost host;
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles(folder, registry, demo));
    // Loaded as the current calibration, which is where CurrentCalibration and CurrentIni take it
    // from.
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, CalLoadFlags::Current));
    {
        // The block ends the window, and the reference to the definition, before the calibration
        // is released below.
        Window window(nullptr, qyr::model::CurrentCalibration(), Given(host));
        const auto& d = *CurrentIni();
        EXPECT_EQ(window.ChannelParam(0), ParamIndexByName(d, "Engine Speed", false));
        EXPECT_EQ(window.ChannelParam(7), ParamIndexByName(d, "Coolant Temp", false));
        EXPECT_EQ(window.Rate(), 10);
        EXPECT_TRUE(window.LogRunningCB->isChecked());
        EXPECT_EQ(window.FastLogRate->text(), "Fast: 24.39 samples/sec");
        const std::string path = folder + "/demo.lsf";
        {
            // A block of its own, so that this hook is taken down before the next SetupDialogs is
            // installed.
            SetupDialogs dialogs(path);
            window.SaveButton->click();
        }
        // Channel and rate are both moved away from the saved setup, so that the load has
        // something to bring back.
        window.ChooseParam(0, ParamIndexByName(d, "Knock Level", false));
        window.ChangeRateSpinDownClick();
        EXPECT_EQ(window.ChannelParam(0), ParamIndexByName(d, "Knock Level", false));
        SetupDialogs dialogs(path);
        window.LoadButton->click();
        EXPECT_EQ(window.ChannelParam(0), ParamIndexByName(d, "Engine Speed", false));
        EXPECT_EQ(window.Rate(), 10);
        EXPECT_TRUE(boxes.Texts().empty());
        // Ignition Advance shares its address with Ign Timing: the notes list both.
        window.show();
        // The notes describe the selected entry, so row 4 is clicked before they are read.
        QTest::mouseClick(window.LogListGrid->viewport(), Qt::LeftButton, {},
                          window.LogListGrid->CellRect(1, 4).center());
        ASSERT_EQ(window.LogListGrid->Row(), 4);
        EXPECT_NE(window.Notes().find("\tIgn Timing"), std::string::npos) << window.Notes();
        WriteScreenshot(window, "TQyrIntLog-demo");
    }
    ReleaseCurrentCalibration();
    qyr::tests::RemoveTestFolder(folder);
}

// The demo's lambda log comes with its auto-mapping settings: the dialog opens on them, "Modify
// base map by" showing "Percentage", and a user's own settings are never overwritten.
TEST(TAutoMapForm, TheDemoOpensOnItsOwnSettingsAndKeepsTheUsers)
{
    qyr::model::SetUiThread();
    const std::string folder = SetupPath("automap");
    std::filesystem::create_directories(folder);
    const std::string registry = folder + "/registry.db";
    setenv("QYR_REGISTRY", registry.c_str(), 1);
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles(folder, registry, demo));
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, CalLoadFlags::Current));
    {
        qyr::logging::TAutoMapForm dialog(0, qyr::model::CurrentCalibration());
        EXPECT_EQ(dialog.ModByCombo->currentText(), "Percentage");
        const auto s = dialog.Entered();
        EXPECT_EQ(s.type, 0);
        EXPECT_EQ(s.weight, 20);
        EXPECT_EQ(s.accuracy, 0.01);
        EXPECT_EQ(s.m, -100);
        // Plays the user choosing something other than the demo's own setting; OK then stores it.
        dialog.ModByCombo->setCurrentIndex(1);
        dialog.OkButtonClick();
        WriteScreenshot(dialog, "TAutoMapForm-demo");
    }
    // Writes the demo files a second time over the same store, which now holds the user's choice.
    ASSERT_TRUE(qyr::samples::WriteDemoFiles(folder, registry, demo));
    {
        // A new dialog reads its settings from the store, so "Addition" shows that the choice
        // outlived the second writing.
        qyr::logging::TAutoMapForm dialog(0, qyr::model::CurrentCalibration());
        EXPECT_EQ(dialog.ModByCombo->currentText(), "Addition");
    }
    ReleaseCurrentCalibration();
    unsetenv("QYR_REGISTRY");
    qyr::tests::RemoveTestFolder(folder);
}
