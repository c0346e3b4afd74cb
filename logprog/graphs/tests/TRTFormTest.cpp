/*
 * Runs the real-time plot window against a simulated ECU server, with message boxes and modal
 * dialogs answered by hooks instead of a person. The fixture installs its hooks before a form
 * exists. Connect then obtains the simulator through the registered creator, EditSetup takes the
 * test's plot choices through the hooked dialog, and ticks are called by hand so that simulated
 * time and drawing advance in step. Tests change the fixture's fields before these calls, then
 * read the form, the recorded boxes and the simulator.
 */
#include "logprog/graphs/TRTForm.h"

#include "common/components/tests/Screenshot.h"

#include "logprog/graphs/TRTSetup.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/MessageBox.h"
#include "platform/os/TempFile.h"
#include "platform/ui/Dialogs.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/vo95sim/Vo95Simulator.h"

#include <QAction>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace qyr::graphs {
namespace {

// The main window's side, recorded.
class FakeHost : public RealTimeHost
{
public:
    FakeHost()
    {
        // Action looks these names up through PublishedName, so the spelling must match; an id
        // whose name is not in this list gets nullptr.
        for (const char* name : {"RTConnect", "RTDisconnect", "RTStartLog", "RTStopLog",
                                 "RTOptions", "RTPause", "RTLayout"}) {
            auto* action = new QAction(&owner);
            action->setObjectName(QLatin1String(name));
            actions[name] = action;
        }
    }
    QAction* Action(MainActionId id) override
    {
        auto found = actions.find(std::string(PublishedName(id)));
        return found == actions.end() ? nullptr : found->second;
    }
    int RealTimePort() const override { return 2; }
    int RealTimeBaud() const override { return 19200; }
    std::string CurrentSetupFile() const override { return setupFile; }
    void BringToFront() override { ++raised; }
    void RealTimeWindowGone() override { ++gone; }

    // Parent of the actions and so their owner: the map below holds plain pointers that must not
    // be deleted or used after the host is gone.
    QObject owner;
    std::map<std::string, QAction*> actions;
    std::string setupFile;
    int raised = 0;
    int gone = 0;
};

class TRTFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(logmodel::LoadVelmora());
        // The creator runs during Connect and reads options at that moment, so a test may change
        // them until then. The caller gets ownership of the server; sim is a borrowed pointer,
        // valid only while that server lives.
        previousCreator =
            automation::RegisterAutomationCreator(automation::AutomationServerId, [this] {
                auto server = std::make_unique<vo95sim::Vo95Simulator>(options);
                sim = server.get();
                return server;
            });
        // The answer is read when a box is raised, so a test chooses it before the call that
        // raises the box.
        previousMessages = os::SetMessageHandler([this](const os::MessageBoxRequest& request) {
            boxes.push_back(request.text);
            return answer;
        });
        // Stands in for the person at the setup dialog. SetGraphLines takes an index, so one plot
        // is 0 and three plots are 2. Another kind of dialog is accepted untouched.
        previousModal = ui::SetModalHook([this](QDialog& dialog) {
            if (auto* setup = qobject_cast<TRTSetup*>(&dialog)) {
                setup->SetGraphLines(plots - 1);
                setup->SetLists(lists);
                setup->SetPlotWidth(plotWidthSeconds);
            }
            return int(ui::mrOk);
        });
    }
    void TearDown() override
    {
        // The form goes first, while the hooks and the model it was built with are still in place.
        // If it has already been destroyed the QPointer is null, and deleting null does nothing.
        delete form.data();
        automation::RegisterAutomationCreator(automation::AutomationServerId, previousCreator);
        os::SetMessageHandler(previousMessages);
        ui::SetModalHook(previousModal);
        logmodel::FreeVelmora();
    }

    // A connected window with its plots set up; the plot timer's ticks are the test's.
    void ConnectAndSetUp()
    {
        form = new TRTForm(host);
        form->resize(1200, 800);
        form->show();
        ASSERT_TRUE(form->Connect());
        form->EditSetup();
        ASSERT_TRUE(form->Running());
        // From here a tick happens only when Ticks calls it; a running timer would add ticks at
        // moments that depend on the machine's speed.
        form->PlotTimer->stop();
    }
    // Time advances before the tick, so the tick finds the new samples. The timer is stopped again
    // afterwards in case the tick started it, and the loop ends if the form is destroyed on the
    // way.
    void Ticks(int n, int msEach)
    {
        for (int i = 0; i < n && form; ++i) {
            sim->Advance(msEach);
            form->PlotTimerTick();
            form->PlotTimer->stop();
        }
    }

    vo95sim::SimOptions options;
    vo95sim::Vo95Simulator* sim = nullptr;
    FakeHost host;
    QPointer<TRTForm> form;
    std::vector<std::string> boxes;
    os::MsgAnswer answer = os::MsgAnswer::Ok;
    int plots = 1;
    // A list starts with its number of channels, followed by the main channel and then the
    // overlays: {3, 1, 4, 5} is main channel 1 with overlays 4 and 5.
    std::array<RTChannelList, RTPlotCount> lists{RTChannelList{1, 0}, RTChannelList{1, 1},
                                                 RTChannelList{1, 2}};
    int plotWidthSeconds = 10;
    automation::AutomationCreator previousCreator;
    os::MessageHandler previousMessages;
    ui::ModalHook previousModal;
};

TEST_F(TRTFormTest, ConnectAnsweredNoIsFalse)
{
    options.connectAnswers = {0};
    answer = os::MsgAnswer::No;
    form = new TRTForm(host);
    EXPECT_FALSE(form->Connect());
    EXPECT_EQ(boxes, (std::vector<std::string>{"Failed to connect to ECU. Retry?"}));
    // An answer of 0 goes straight to the question, without the repeats that -1 gets in the next
    // test.
    EXPECT_EQ(sim->ConnectCalls(), 1u);
}

TEST_F(TRTFormTest, ConnectRepeatsAnOddAnswerThreeTimesThenAsks)
{
    options.connectAnswers = {-1};
    answer = os::MsgAnswer::No;
    form = new TRTForm(host);
    EXPECT_FALSE(form->Connect());
    EXPECT_EQ(sim->ConnectCalls(), 4u) << "the call and three repeats";
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(TRTFormTest, ConnectWithoutAServerSaysSo)
{
    // Replaces the fixture's creator. The returned one is dropped on purpose: TearDown puts back
    // previousCreator, saved before either was registered.
    automation::RegisterAutomationCreator(automation::AutomationServerId,
                                          []() -> std::unique_ptr<automation::AutomationServer> {
                                              throw automation::AutomationError("nobody listens");
                                          });
    form = new TRTForm(host);
    EXPECT_FALSE(form->Connect());
    EXPECT_EQ(boxes, (std::vector<std::string>{"Unable to load/setup Vo95 server"}));
}

TEST_F(TRTFormTest, LoggerFamilyExportsTheCurrentSetupAndRemovesItOnClose)
{
    samples::DemoLogPaths paths;
    // The process id keeps test runs at the same time out of each other's folder.
    const std::string folder = os::TempFolder() + "/rtform-" + std::to_string(::getpid());
    ASSERT_TRUE(samples::WriteDemoLogFiles(folder, paths));
    host.setupFile = paths.setup;
    options.ecuType = "Zoki M4 logger";
    form = new TRTForm(host);
    ASSERT_TRUE(form->Connect()) << (boxes.empty() ? "" : boxes[0]);
    // A copy of the path, since it is needed after the form has been closed.
    const std::string exported = form->ExportedSetup();
    ASSERT_FALSE(exported.empty());
    // Compares the folders themselves, not their spelling, so a link or a trailing slash in the
    // temporary path does no harm.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(exported).parent_path(),
                                            std::filesystem::path(os::TempFolder())));
    EXPECT_TRUE(std::filesystem::exists(exported));
    EXPECT_EQ(sim->SetupChanges(), (std::vector<std::string>{exported}));
    EXPECT_FALSE(form->Setup().channels.empty());
    form->close();
    EXPECT_FALSE(std::filesystem::exists(exported));
    std::filesystem::remove_all(folder);
}

TEST_F(TRTFormTest, AxisShowsTheRangeOfOneChannelOrPercentOfSeveral)
{
    plots = 2;
    // With two plots the third list is not used: one channel and three channels make four slots,
    // and channel 2 is not registered.
    lists = {RTChannelList{1, 0}, RTChannelList{3, 1, 4, 5}, RTChannelList{1, 2}};
    ConnectAndSetUp();
    const auto one = form->AxisTexts(0);
    EXPECT_EQ(one.front(), "0.00");
    EXPECT_EQ(one.back(), "8000");
    const auto several = form->AxisTexts(1);
    EXPECT_EQ(several.front(), "0.0%");
    EXPECT_EQ(several.back(), "100.0%");
    EXPECT_EQ(form->Data().SlotCount(), 4);
    EXPECT_EQ(sim->Registered(), (std::vector<int32_t>{0, 1, 4, 5}));
}

TEST_F(TRTFormTest, TicksDrawThreeBandsAndScroll)
{
    plots = 3;
    lists = {RTChannelList{2, 0, 4}, RTChannelList{2, 1, 5}, RTChannelList{1, 2}};
    ConnectAndSetUp();
    EXPECT_EQ(form->StatusText(), "Adding parameters");
    Ticks(200, 100); // 20 s of a 10 s plot
    ASSERT_TRUE(form);
    EXPECT_GT(form->View().left, 0) << "scrolled";
    const QImage& picture = form->Picture();
    // Every band holds coloured trace pixels (neither white, black nor the grid's grey).
    for (int p = 0; p < 3; ++p) {
        const RTBand band = form->View().bands[size_t(p)];
        int traced = 0;
        // The band's edge rows are left out, and every second column is enough for the count.
        for (int y = band.top + 1; y < band.bottom; ++y)
            for (int x = 0; x < picture.width(); x += 2) {
                const QColor c = picture.pixelColor(x, y);
                if (c != Qt::white && c != Qt::black && c != QColor(Qt::lightGray))
                    ++traced;
            }
        EXPECT_GT(traced, 50) << "plot " << p + 1;
    }
    // The message is evaluated only when the check fails, and then boxes has a first element.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    WriteScreenshot(*form, QStringLiteral("TRTForm"));
}

TEST_F(TRTFormTest, StatusAfterConnectAndStartLogging)
{
    ConnectAndSetUp();
    form->UpdateStatus();
    EXPECT_EQ(form->StatusText(), "Connected to ECU");
    EXPECT_FALSE(host.actions["RTConnect"]->isEnabled());
    // Logging is started on the server, not through the form, so the next UpdateStatus must find
    // it out by asking.
    EXPECT_EQ(sim->StartLogging(), 1);
    form->UpdateStatus();
    EXPECT_EQ(form->StatusText(), "Connected to ECULogging");
    EXPECT_FALSE(host.actions["RTStartLog"]->isEnabled());
    EXPECT_TRUE(host.actions["RTStopLog"]->isEnabled());
    form->TogglePause();
    form->UpdateStatus();
    EXPECT_EQ(form->StatusText(), "PAUSED: Connected to ECULogging");
}

class ThrowingForm : public TRTForm
{
public:
    using TRTForm::TRTForm;

protected:
    // Fails inside PlotTimerTick, which must catch the exception itself, as the test calls it with
    // no handler of its own.
    void DrawTick() override { throw std::runtime_error("broken"); }
};

TEST_F(TRTFormTest, FailingPlotSaysSoOnceAndStops)
{
    form = new ThrowingForm(host);
    ASSERT_TRUE(form->Connect());
    form->EditSetup();
    // The first tick reports the failure and stops the timer. The two further ticks, forced by
    // hand, must neither start it again nor add a second box.
    for (int i = 0; i < 3; ++i) {
        sim->Advance(100);
        form->PlotTimerTick();
        EXPECT_FALSE(form->PlotTimer->isActive());
    }
    EXPECT_EQ(boxes, (std::vector<std::string>{"Exception raised within plotting routine"}));
}

TEST_F(TRTFormTest, OptionsRegistersTheChannelsAgain)
{
    ConnectAndSetUp();
    EXPECT_EQ(sim->Registered(), (std::vector<int32_t>{0}));
    // The modal hook reads lists when the dialog runs, so changing the field is enough to make
    // Options1Click see a new choice.
    lists[0] = RTChannelList{2, 3, 6};
    form->Options1Click();
    EXPECT_EQ(sim->Registered(), (std::vector<int32_t>{3, 6}));
    form->close();
    // The simulator is read after close, so closing must release the channels and terminate the
    // server without destroying it at once.
    EXPECT_TRUE(sim->Registered().empty());
    EXPECT_EQ(sim->Terminated(), 1);
}

} // namespace
} // namespace qyr::graphs
