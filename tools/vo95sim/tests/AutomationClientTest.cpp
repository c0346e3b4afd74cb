#include "logprog/automation/AutomationClient.h"
#include "vo95sim/Vo95Service.h"
#include "vo95sim/Vo95Simulator.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace qyr::vo95sim {
namespace {

using automation::AutomationChannels;
using automation::AutomationError;
using automation::AutomationSamples;
using automation::LocalAutomationClient;

// The stand-in's service on a thread of its own, its simulator on a clock the test moves.
class ServerThread
{
public:
    ServerThread(const std::string& path, SimOptions options = {}, std::vector<Fault> faults = {},
                 const std::string& callLog = "")
        : simulator_(std::move(options), [this] { return now.load(); }),
          service_(std::make_unique<Vo95Service>(simulator_, std::move(faults), callLog))
    {
        service_->moveToThread(&thread_);
        thread_.start();
        std::string error;
        bool listening = false;
        QMetaObject::invokeMethod(
            service_.get(), [&] { listening = service_->Listen(path, error); },
            Qt::BlockingQueuedConnection);
        EXPECT_TRUE(listening) << error;
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            service_.get(), [this] { service_->deleteLater(); }, Qt::BlockingQueuedConnection);
        service_.release();
        thread_.quit();
        thread_.wait();
    }

    std::atomic<int64_t> now{0};

private:
    QThread thread_;
    Vo95Simulator simulator_;
    std::unique_ptr<Vo95Service> service_;
};

struct SocketFolder
{
    QTemporaryDir dir;
    std::string Path() const { return dir.path().toStdString() + "/vo95"; }
};

TEST(AutomationClient, CreationFailsWithNoServerListening)
{
    SocketFolder folder;
    EXPECT_THROW(LocalAutomationClient client(folder.Path()), AutomationError);
    // The registered creator fails the same way.
    qputenv("QYR_AUTOMATION", QByteArray::fromStdString(folder.Path()));
    automation::RegisterLocalAutomationServer();
    EXPECT_THROW(automation::CreateAutomationServer(automation::AutomationServerId),
                 AutomationError);
    qunsetenv("QYR_AUTOMATION");
}

TEST(AutomationClient, ServerThatNeverAnswersFailsAfterTheLimit)
{
    SocketFolder folder;
    Fault hang;
    ASSERT_TRUE(ParseFault("GetStatus", true, hang));
    ServerThread server(folder.Path(), {}, {hang});
    // Each look at the clock moves it a second: the limit passes without a real wait.
    int64_t manual = 0;
    LocalAutomationClient client(folder.Path(), [&manual] { return manual += 1000; });
    EXPECT_THROW(client.GetStatus(), AutomationError);
    EXPECT_LE(manual, 1000 * (automation::AutomationCallTimeoutMs / 1000 + 2));
    // The connection is given up: a late reply cannot answer a later call.
    EXPECT_THROW(client.StartLogging(), AutomationError);
}

TEST(AutomationClient, CallsReachTheStandInOverTheSocket)
{
    SocketFolder folder;
    const std::string log = folder.dir.path().toStdString() + "/calls.log";
    Fault second;
    ASSERT_TRUE(ParseFault("GetStatus:2", false, second));
    SimOptions options;
    options.channels[0].periodMs = 2;
    ServerThread server(folder.Path(), options, {second}, log);
    LocalAutomationClient client(folder.Path());

    EXPECT_EQ(client.ConnectToECU("COM1", "9600"), 1);
    EXPECT_EQ(client.GetStatus(), automation::AutomationConnected);
    EXPECT_THROW(client.GetStatus(), AutomationError) << "the injected failure";
    EXPECT_EQ(client.GetStatus(), automation::AutomationConnected) << "only that call";

    AutomationChannels channels{};
    int32_t count = 1;
    EXPECT_EQ(client.AddParameters(count, channels), 1);
    server.now = 5000;
    int32_t readPos = 0;
    auto arrays = std::make_unique<std::array<AutomationSamples, 3>>();
    std::vector<int32_t> counts;
    for (int i = 0; i < 4; ++i)
        counts.push_back(client.ParamList(readPos, (*arrays)[0], (*arrays)[1], (*arrays)[2]));
    EXPECT_EQ(counts, (std::vector<int32_t>{1025, 1025, 450, 0}));
    EXPECT_EQ((*arrays)[2][449], 5000);

    std::string path = "/d/a.stf", label = "a.stf";
    EXPECT_EQ(client.ConnectToFile(path, label), 0);
    EXPECT_EQ(client.ConnectToFile(path, label), 1);

    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 11u) << "one line per call";
    EXPECT_EQ(lines[0], "ConnectToECU \"COM1\" \"9600\"");
    EXPECT_EQ(lines[4], "AddParameters 1 [120]");
    EXPECT_EQ(lines[5], "ParamList 0");
    EXPECT_EQ(lines[6], "ParamList 1025");
}

// The stand-in as a program, as the log program meets it.
TEST(AutomationClient, EveryCallAgainstTheVo95simProgram)
{
    SocketFolder folder;
    const QString log = folder.dir.path() + "/calls.log";
    QProcess sim;
    sim.setProgram(QStringLiteral(VO95SIM_PATH));
    sim.setArguments({"--socket", QString::fromStdString(folder.Path()), "--log", log, "--step-ms",
                      "1000", "--connect", "0,1", "--requests", "1,0,0,0;2,1,0,0", "--ecu-type",
                      "Zoki M4"});
    sim.start();
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << "vo95sim did not start";
    ASSERT_TRUE(sim.readAllStandardOutput().startsWith("serving"));

    auto server = [&] {
        qputenv("QYR_AUTOMATION", QByteArray::fromStdString(folder.Path()));
        automation::RegisterLocalAutomationServer();
        auto created = automation::CreateAutomationServer(automation::AutomationServerId);
        qunsetenv("QYR_AUTOMATION");
        return created;
    }();
    EXPECT_EQ(server->ConnectToECU("COM1", "9600"), 0);
    EXPECT_EQ(server->ConnectToECU("COM1", "9600"), 1);
    std::string type, other;
    server->GetECUType(type, other);
    EXPECT_EQ(type, "Zoki M4");
    std::string setup = folder.dir.path().toStdString() + "/exported.stu";
    server->SetupChange(setup);
    std::string config;
    EXPECT_EQ(server->GetConfiguration(config), 1);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(config)));
    AutomationChannels channels{0, 1, 2};
    int32_t count = 3;
    EXPECT_EQ(server->AddParameters(count, channels), 3);
    int32_t readPos = 0;
    auto arrays = std::make_unique<std::array<AutomationSamples, 3>>();
    // One second per call on the program's manual clock: 100 + 50 + 20 samples.
    EXPECT_EQ(server->ParamList(readPos, (*arrays)[0], (*arrays)[1], (*arrays)[2]), 170);
    EXPECT_EQ(server->DeleteParameters(count, channels), 3);
    EXPECT_EQ(server->StartLogging(), 1);
    EXPECT_EQ(server->GetStatus(), automation::AutomationConnected | automation::AutomationLogging);
    const std::string saved = folder.dir.path().toStdString() + "/saved.stf";
    EXPECT_EQ(server->SaveLog(saved), 1);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(saved)));
    int32_t percent = 30;
    server->Tile(4, percent, 0);
    std::string path = "/d/a.stf", label = "a.stf";
    EXPECT_EQ(server->ConnectToFile(path, label), 0);
    EXPECT_NE(server->DataChange(-1, 0), 0);
    int32_t a = 0, id = 0, c = 0, d = 0;
    EXPECT_NE(server->RequestChange(a, id, c, d), 0);
    EXPECT_EQ(server->RequestChange(a, id, c, d), 0);
    int32_t closing = 0;
    server->CloseFile(closing);
    server->Terminate();
    server.reset();

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    QFile calls(log);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = calls.readAll().split('\n');
    QStringList methods;
    for (const QByteArray& line : lines)
        if (!line.isEmpty())
            methods << QString::fromLatin1(line.split(' ').first());
    EXPECT_EQ(methods.join(' ').toStdString(),
              "ConnectToECU ConnectToECU GetECUType SetupChange GetConfiguration AddParameters "
              "ParamList DeleteParameters StartLogging GetStatus SaveLog Tile ConnectToFile "
              "DataChange RequestChange RequestChange CloseFile Terminate");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.Path()))) << "socket removed";
}

} // namespace
} // namespace qyr::vo95sim
