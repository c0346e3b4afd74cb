// The hidden PC logger with real parameter windows and the simulated engine in-process, and
// the notes dialog, offscreen.
#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/services/WindowContexts.h"

#include "calprog/logging/TNotes.h"
#include "calprog/logging/TOLEForm.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/Views.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/setup/ParamRows.h"
#include "calprog/setup/TParamForm.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/TempFile.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"
#include "testsupport/TestFolder.h"
#include "tools/ecusim/CalibrationImage.h"
#include "tools/ecusim/EngineDefinition.h"
#include "tools/samples/DemoFiles.h"
#include "tools/samples/LogFileReader.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace qyr::model;
using qyr::logging::TNotes;
using qyr::logging::TOLEForm;
namespace fs = std::filesystem;
namespace RegLayout = qyr::model::RegLayout;

namespace {

// Each test gets a settings store of its own, in a folder of its own: a store straight in the
// shared temporary folder is refused.
class Store
{
public:
    // The folder name carries the process id, so runs side by side do not share a store. The
    // member folder is declared before file, and file is built from it, so the two declarations
    // must keep that order.
    explicit Store(const std::string& name)
        : folder(fs::path(::testing::TempDir()) / (name + "_" + std::to_string(getpid()))),
          file(folder / "registry.db")
    {
        // A folder left behind under the same name would bring its old settings along, so it is
        // emptied before use.
        fs::remove_all(folder);
        fs::create_directories(folder);
        setenv("QYR_REGISTRY", file.c_str(), 1);
    }
    // The variable goes before the folder does, so the environment does not name a store whose
    // folder has been removed.
    ~Store()
    {
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(folder);
    }
    fs::path folder;
    fs::path file;
    // Reads the choice with the write flag false. The local starts as false, and present, when
    // given, receives what ReadWriteBool returned.
    static bool OpenLogOnSave(bool* present = nullptr)
    {
        bool open = false;
        const bool found = RegFunc(BaseKey).ReadWriteBool(RegLayout::Defaults,
                                                          RegLayout::OpenLogOnSave, false, &open);
        if (present)
            *present = found;
        return open;
    }
    // The same call as in OpenLogOnSave with the flag true: the value behind the pointer is then
    // the one to be stored.
    static void SetOpenLogOnSave(bool open)
    {
        RegFunc(BaseKey).ReadWriteBool(RegLayout::Defaults, RegLayout::OpenLogOnSave, true, &open);
    }
};

} // namespace

// Three ways to end the dialog are run against one store. Each ticks the box, so a stored true
// shows that this way of closing wrote the choice.
TEST(TNotes, EnterFirstClosesAndOnlyCloseStoresTheOpenLogChoice)
{
    Store store("notes");
    const struct
    {
        const char* what;
        const char* keys; // typed into the memo; \n is Enter
        bool closeButton; // else the window's close box
        const char* notes;
        // The choice expected in the store once the dialog is gone. The box is ticked in each
        // case, so false means the tick was dropped.
        bool stored;
    } cases[] = {
        {"enter first", "\n", false, "", false},
        {"text, enter, close box", "ab\ncd", false, "ab\ncd", false},
        {"close button", "lap 3", true, "lap 3", true},
    };
    for (const auto& c : cases) {
        // Put back before each case, so that neither the box's starting state nor the final check
        // depends on the case before.
        Store::SetOpenLogOnSave(false);
        TNotes notes(nullptr);
        EXPECT_EQ(notes.windowTitle(), "Notes");
        EXPECT_EQ(notes.size(), QSize(408, 397));
        EXPECT_FALSE(notes.OpenLogBox->isChecked());
        notes.show();
        notes.OpenLogBox->setChecked(true);
        // The keys go in one at a time, because Enter has to arrive as a key press: its effect
        // depends on whether the memo already holds text.
        for (const char* k = c.keys; *k; ++k) {
            if (*k == '\n')
                QTest::keyClick(notes.Notes, Qt::Key_Return);
            else
                QTest::keyClicks(notes.Notes, QString(QChar(*k)));
        }
        // An Enter with nothing typed before it closes the dialog at once. In "ab\ncd" the Enter
        // comes after text, so it becomes a line break and the dialog stays open.
        const bool closedByEnter = std::string(c.keys) == "\n";
        EXPECT_EQ(notes.isVisible(), !closedByEnter) << c.what;
        if (!closedByEnter) {
            WriteScreenshot(notes, "TNotes");
            if (c.closeButton)
                notes.CloseButton->click();
            else
                notes.close();
        }
        EXPECT_FALSE(notes.isVisible()) << c.what;
        // The notes are read after the window has closed, and the Enter that closed it must not be
        // part of them.
        EXPECT_EQ(notes.NotesText(), c.notes) << c.what;
        EXPECT_EQ(Store::OpenLogOnSave(), c.stored) << c.what;
    }
    // The box starts as stored.
    TNotes again(nullptr);
    // This rests on the order of the cases: the last one used the close button and so left true in
    // the store.
    EXPECT_TRUE(again.OpenLogBox->isChecked());
}

namespace {

// The link library as the logger sees it: every subscription accepted and recorded.
class RecordingLink : public qyr::logging::PcLogLink
{
public:
    // The key is the parameter's index in the definition, which is what the test compares the list
    // with. The order of the calls is kept as well.
    int AddReadParameter(qyr::os::WindowHandle, const uint8_t*, int key) override
    {
        added.push_back(key);
        return qyr::link::COMS_OK;
    }
    int ClearReadParameter(qyr::os::WindowHandle, const uint8_t*, int key) override
    {
        cleared.push_back(key);
        return qyr::link::COMS_OK;
    }
    std::vector<int> added, cleared;
};

// The parameter windows' own subscriptions, which this test does not need.
class QuietReaders : public qyr::setup::ParamReaders
{
public:
    // Registers the object with the program's hosts. Both tests create it before they build a
    // setup context from those hosts for a parameter window.
    QuietReaders() : entry_(qyr::services::Hosts().paramReaders, this) {}
    bool AddReader(const Ini<Stdcom>*, qyr::os::WindowHandle, int, int, int) override
    {
        return true;
    }
    bool RemoveReader(const Ini<Stdcom>*, qyr::os::WindowHandle, int, int, int) override
    {
        return true;
    }

private:
    qyr::model::ViewRegistration<qyr::setup::ParamReaders> entry_;
};

// A simulated ECU loaded with the demo definition and calibration from a temporary folder of its
// own. The tests save their logs in that folder too, so they go with it.
struct DemoEcu
{
    // The result is kept in loaded because gtest's ASSERT macros cannot be used in a constructor.
    // mkdtemp fills in the pattern in place; if it fails, folder stays empty and the && chain
    // stops before anything is written.
    DemoEcu()
    {
        std::string pattern = qyr::os::TempFolder() + "/pcloggerXXXXXX";
        if (mkdtemp(pattern.data()))
            folder = pattern;
        const std::string definitionFile = folder + "/" + qyr::samples::DemoDefinitionName;
        const std::string calibrationFile = folder + "/" + qyr::samples::DemoCalibrationName;
        std::string error;
        loaded = !folder.empty() && qyr::samples::WriteDemoDefinition(definitionFile) &&
                 qyr::samples::WriteDemoCalibration(definitionFile, calibrationFile) &&
                 qyr::ecusim::LoadCalibrationFiles(ecu, definitionFile, calibrationFile, error,
                                                   nullptr, &definition);
    }
    ~DemoEcu() { qyr::tests::RemoveTestFolder(folder); }
    int Index(const char* name) const { return ParamIndexByName(*definition, name); }
    // The parameter's raw value as the ECU's memory holds it (words high byte first).
    int Raw(const char* name) const
    {
        // Page and low byte form one address: page 1, low 0x20 is 256 + 32 = 288. For a word,
        // bytes 0x0B at 288 and 0xB8 at 289 give 11 * 256 + 184 = 3000.
        const auto& address = definition->GetParam(Index(name))->Address();
        const unsigned at = address.Page() * 256u + address.Low();
        return address.IsWord() ? ecu.Peek(at) * 256 + ecu.Peek(at + 1) : ecu.Peek(at);
    }
    std::string folder;
    qyr::ecusim::EcuSimulator ecu;
    std::shared_ptr<Ini<Stdcom>> definition;
    bool loaded = false;
};

} // namespace

// Runs the whole path of a recording: parameter windows choose the channels, posted messages bring
// the values, a marker is set, and the log is saved through the notes dialog. The file is then
// read back and compared with the values taken from the ECU's memory.
TEST(TOLEForm, RecordsTheParameterWindowsOfTheSimulatedEngineAndSavesTheLog)
{
    Store store("oleform");
    DemoEcu demo;
    ASSERT_TRUE(demo.loaded);
    std::vector<std::string> missing;
    std::string error;
    const auto cycle = qyr::ecusim::ParseDriveCycle(
        "0 1000 40 10 60\n5 6000 95 90 70\n10 6000 95 90 70\n", {0, 9000, 0, 250}, error);
    ASSERT_TRUE(cycle) << error;
    qyr::ecusim::EngineModel engine(demo.ecu, qyr::ecusim::EngineLayoutOf(demo.definition, missing),
                                    *cycle, 7);

    qyr::os::MessageRecorder boxes;
    RecordingLink link;
    QuietReaders readers;
    // The logger keeps working with the link, so link is declared first and is destroyed after it.
    TOLEForm logger(nullptr, {}, nullptr, &link);
    const int speed = demo.Index("Engine Speed");
    const int coolant = demo.Index("Coolant Temp");
    ASSERT_GE(speed, 0);
    ASSERT_GE(coolant, 0);
    auto first = std::make_unique<qyr::setup::TParamForm>(
        nullptr, demo.definition.get(), qyr::model::CurrentCalibration(),
        qyr::services::SetupContextOf(qyr::services::Hosts()));
    auto second = std::make_unique<qyr::setup::TParamForm>(
        nullptr, demo.definition.get(), qyr::model::CurrentCalibration(),
        qyr::services::SetupContextOf(qyr::services::Hosts()));
    ASSERT_TRUE(first->AddRow(speed, 0, qyr::setup::ParamDisplay::Value, 0, 0));
    ASSERT_TRUE(second->AddRow(coolant, 0, qyr::setup::ParamDisplay::Value, 0, 0));
    // The speed is shown in both windows on purpose: three rows must give two channels, and
    // closing one window must not lose the speed.
    ASSERT_TRUE(second->AddRow(speed, 0, qyr::setup::ParamDisplay::Value, 0, 0));

    // The logger is not handed the windows; it finds the open ones by itself. The 1 is no channel
    // count: the other test gets it too, with a single channel.
    EXPECT_EQ(logger.StartLogOf(demo.definition.get(), nullptr), 1);
    EXPECT_TRUE(logger.Active());
    // One subscription per parameter, in the order first met; the speed row of the second window
    // adds none.
    EXPECT_EQ(link.added, (std::vector<int>{speed, coolant}));

    // Five simulated seconds: the link reads both values every 20 ms, posted with their time.
    const uint32_t t0 = 123456;
    std::vector<int> speeds, coolants;
    for (int tick = 0; tick < 250; ++tick) {
        // The loop runs far faster than the five seconds it plays, so the recording has to go by
        // the time given with each message. The last one here is 123456 + 20 * 249 = 128436.
        const auto time = uint32_t(t0 + 20 * tick);
        // The values are read before the engine advances and kept, so that the saved samples can
        // be compared one by one.
        speeds.push_back(demo.Raw("Engine Speed"));
        coolants.push_back(demo.Raw("Coolant Temp"));
        qyr::os::PostMessageAt(logger.Handle(), qyr::link::WM_LIVEVALUE, qyr::os::WParam(speed),
                               speeds.back(), time);
        qyr::os::PostMessageAt(logger.Handle(), qyr::link::WM_LIVEVALUE, qyr::os::WParam(coolant),
                               coolants.back(), time + 3);
        // Set while tick 100's two messages are still waiting in the queue, so the newest time the
        // logger has handled is that of tick 99.
        if (tick == 100)
            logger.InsertMarker();
        // Both messages are delivered before the engine moves on, which keeps the logger in step
        // with the loop.
        qyr::ui::DrainPostedMessages();
        engine.Advance(20);
    }
    // Closing one of the two windows that show the speed keeps it recorded.
    first.reset();
    // The second window still shows the speed, so both channels remain.
    EXPECT_EQ(logger.Recorder().ChannelCount(), 2);
    EXPECT_FALSE(logger.Recorder().WaitingForFirstValues());

    // Plays the user in the notes dialog that SaveLogAs opens modally. It has to be in place
    // before that call, which would otherwise wait for someone to close the dialog.
    ScriptedModal notes([](QDialog& dialog) {
        auto* form = qobject_cast<TNotes*>(&dialog);
        // EXPECT with a return of its own, since ASSERT cannot be used in a lambda that returns a
        // value.
        EXPECT_NE(form, nullptr);
        if (!form)
            return 0;
        form->Notes->setPlainText("5 s ramp");
        form->OpenLogBox->setChecked(false);
        form->CloseButtonClick();
        return form->result();
    });
    const fs::path saved = fs::path(demo.folder) / "ramp.stf";
    ASSERT_TRUE(logger.SaveLogAs(saved.string()));
    EXPECT_FALSE(logger.Active());
    // Saving ends the two subscriptions, one for each channel and not one for each row.
    EXPECT_EQ(link.cleared.size(), 2u);
    EXPECT_TRUE(boxes.Texts().empty());

    const auto file = qyr::samples::ReadLogFile(saved.string());
    ASSERT_TRUE(file.ok) << file.error;
    // From the first coolant value at tick 0 to the last at tick 249 there are 249 steps of 20 ms,
    // that is 4980 ms.
    EXPECT_EQ(file.runTime, 249 * 20);
    // The recording started with the coolant's first value, 3 ms after the speed's: a speed
    // read at tick k arrives just before tick k's sample, a coolant reading just at it.
    const struct
    {
        const char* name;
        const std::vector<int>& read;
        // How many ticks a reading lags in the file. Sample 5 is due at t0 + 103: the speed of
        // tick 5, sent at t0 + 100, is already there, while the coolant sent at t0 + 103 first
        // shows in sample 6.
        std::size_t late;
    } channels[] = {{"Engine Speed", speeds, 0}, {"Coolant Temp", coolants, 1}};
    for (const auto& c : channels) {
        const auto* channel = file.Channel(c.name);
        ASSERT_NE(channel, nullptr) << c.name;
        // One sample more or less is allowed at the end of the recording.
        ASSERT_NEAR(double(channel->raw.size()), 250.0, 1.0) << c.name;
        // Each tick holds the newest value read up to it.
        for (std::size_t k = 1; k < channel->raw.size(); ++k)
            ASSERT_EQ(channel->raw[k], c.read[k - c.late]) << c.name << " tick " << k;
        // The loop starts at 1 because k - late would wrap below zero for the coolant, so the
        // first sample is checked here.
        EXPECT_EQ(channel->raw[0], channel->raw[1]) << c.name;
    }
    // The engine moved: its revs rose over the five seconds.
    const auto& rpm = file.Channel("Engine Speed")->values;
    EXPECT_GT(rpm.back(), rpm.front() + 1000);
    // The start, the inserted marker and the end.
    ASSERT_EQ(file.stamps.size(), 3u);
    EXPECT_EQ(file.stamps[0].source, 0);
    EXPECT_EQ(file.stamps[0].time, 0u);
    EXPECT_EQ(file.stamps[1].source, 1);
    // The marker lies at the coolant value of tick 99: t0 + 1980 + 3, less the start at t0 + 3.
    EXPECT_EQ(file.stamps[1].time, 99u * 20);
    EXPECT_EQ(file.stamps[2].time, uint32_t(file.runTime));
    // The date of saving differs from run to run, so the notes are compared up to it and, below,
    // from the user's own text on.
    EXPECT_TRUE(
        file.notes.starts_with("PC log of ECU type 'QYR15M4S' version 'V2.10'\r\nSaved on "))
        << file.notes;
    EXPECT_TRUE(file.notes.ends_with("\r\n5 s ramp")) << file.notes;
    EXPECT_FALSE(Store::OpenLogOnSave());
}

// The program's hidden logger learns of a lost ECU as the status window sets it: the log it
// saves ends with the last value read before the loss, the values after the return are not
// joined to it, and the user is told once.
TEST(TOLEForm, ALostEcuEndsTheRecordingAtTheLastValueRead)
{
    Store store("oleform_lost");
    DemoEcu demo;
    ASSERT_TRUE(demo.loaded);
    qyr::os::MessageRecorder boxes;
    RecordingLink link;
    QuietReaders readers;
    TOLEForm logger(nullptr, {}, nullptr, &link);
    const int speed = demo.Index("Engine Speed");
    ASSERT_GE(speed, 0);
    auto window = std::make_unique<qyr::setup::TParamForm>(
        nullptr, demo.definition.get(), qyr::model::CurrentCalibration(),
        qyr::services::SetupContextOf(qyr::services::Hosts()));
    ASSERT_TRUE(window->AddRow(speed, 0, qyr::setup::ParamDisplay::Value, 0, 0));
    ASSERT_EQ(logger.StartLogOf(demo.definition.get(), nullptr), 1);
    // The lost-link state is not part of an object of this test. The guard resets it even when an
    // ASSERT leaves early, and being declared last it does so before the window and the logger go.
    struct LinkFound
    {
        ~LinkFound() { SetLiveLinkLost(false); }
    } restore;

    // Both ends are included: 1000 to 1980 in steps of 20 makes 50 messages. They are drained
    // before it returns, so a change of the link state afterwards finds them already recorded.
    const auto post = [&](int raw, uint32_t from, uint32_t to) {
        for (uint32_t t = from; t <= to; t += 20)
            qyr::os::PostMessageAt(logger.Handle(), qyr::link::WM_LIVEVALUE, qyr::os::WParam(speed),
                                   raw, t);
        qyr::ui::DrainPostedMessages();
    };
    post(100, 1000, 1980);
    SetLiveLinkLost(true);
    // The link is back before the next values come, so it is the loss itself, and not a state
    // still set, that must keep them out.
    SetLiveLinkLost(false);
    // If these were joined to the recording, the run time would be 6980 - 1000 = 5980 ms.
    post(200, 6000, 6980);
    // It waits for Stop and save, which keeps what was recorded.
    EXPECT_TRUE(logger.Active());
    EXPECT_TRUE(logger.Recorder().EndedByLostLink());
    EXPECT_EQ(boxes.Texts().size(), 1u);
    for (const std::string& text : boxes.Texts())
        EXPECT_TRUE(text.starts_with("Logging stopped: the ECU stopped answering.")) << text;

    ScriptedModal notes([](QDialog& dialog) {
        auto* form = qobject_cast<TNotes*>(&dialog);
        if (!form)
            return 0;
        form->OpenLogBox->setChecked(false);
        form->CloseButtonClick();
        return form->result();
    });
    const fs::path saved = fs::path(demo.folder) / "lost.stf";
    ASSERT_TRUE(logger.SaveLogAs(saved.string()));
    const auto file = qyr::samples::ReadLogFile(saved.string());
    ASSERT_TRUE(file.ok) << file.error;
    // 1980 - 1000, from the first value to the last before the loss.
    EXPECT_EQ(file.runTime, 980);
    const auto* channel = file.Channel("Engine Speed");
    ASSERT_NE(channel, nullptr);
    // 980 / 20 + 1 = 50 samples of the first value, and no 200 among them.
    EXPECT_EQ(channel->raw, std::vector<int>(50, 100));
    // Saving the ended recording brings no second box.
    EXPECT_EQ(boxes.Texts().size(), 1u);
}
