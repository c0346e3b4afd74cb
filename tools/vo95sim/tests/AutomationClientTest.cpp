#include "logprog/automation/AutomationClient.h"
#include "tools/vo95sim/Vo95Service.h"
#include "tools/vo95sim/Vo95Simulator.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // The clock lambda reads now, and the service is built on simulator_, so the order of the
    // members matters: now, thread_, simulator_, service_. Destruction runs the other way round.
    ServerThread(const std::string& path, SimOptions options = {}, std::vector<Fault> faults = {},
                 const std::string& callLog = "")
        : simulator_(std::move(options), [this] { return now.load(); }),
          service_(std::make_unique<Vo95Service>(simulator_, std::move(faults), callLog))
    {
        // The service moves before Listen is called, so that whatever Listen creates belongs to
        // the thread whose event loop will serve it.
        service_->moveToThread(&thread_);
        thread_.start();
        std::string error;
        bool listening = false;
        // Runs Listen on the service's thread and waits for it to finish. That keeps the captured
        // references valid, and the socket listens by the time the constructor returns, so a test
        // can connect at once.
        QMetaObject::invokeMethod(
            service_.get(), [&] { listening = service_->Listen(path, error); },
            Qt::BlockingQueuedConnection);
        EXPECT_TRUE(listening) << error;
    }
    ~ServerThread()
    {
        // A QObject has to be deleted on its own thread, so the deletion is queued there. The
        // blocking call returns once it is queued, not once it is done.
        QMetaObject::invokeMethod(
            service_.get(), [this] { service_->deleteLater(); }, Qt::BlockingQueuedConnection);
        // The queued deletion owns the service now; without release the unique_ptr would delete it
        // a second time.
        service_.release();
        // The thread carries out the pending deletion before it ends, and wait holds back the
        // destructor until then, so simulator_ outlives the service that uses it.
        thread_.quit();
        thread_.wait();
    }

    // The simulator's time in milliseconds. It is atomic because the test sets it on one thread
    // while the service's thread reads it through the clock.
    std::atomic<int64_t> now{0};

private:
    QThread thread_;
    Vo95Simulator simulator_;
    std::unique_ptr<Vo95Service> service_;
};

struct SocketFolder
{
    // QTemporaryDir makes a folder for its owner alone, which the client insists on. The tests
    // declare the folder before the server, so it is removed after the server is gone.
    QTemporaryDir dir;
    std::string Path() const { return dir.path().toStdString() + "/vo95"; }
};

TEST(AutomationClient, CreationFailsWithNoServerListening)
{
    SocketFolder folder;
    EXPECT_THROW(LocalAutomationClient client(folder.Path()), AutomationError);
    // The registered creator fails the same way.
    qputenv("QYR_AUTOMATION", QByteArray::fromStdString(folder.Path()));
    // The variable already points into the empty folder here, so the creator cannot find a real
    // server that happens to run on the machine.
    automation::RegisterLocalAutomationServer();
    EXPECT_THROW(automation::CreateAutomationServer(automation::AutomationServerId),
                 AutomationError);
    // The environment belongs to the whole test process, so a leftover value would reach the tests
    // that follow.
    qunsetenv("QYR_AUTOMATION");
}

TEST(AutomationClient, ServerThatNeverAnswersFailsAfterTheLimit)
{
    SocketFolder folder;
    Fault hang;
    // Without a call number the fault holds for every GetStatus. StartLogging has no fault, so its
    // failure below can only come from the abandoned connection.
    ASSERT_TRUE(ParseFault("GetStatus", true, hang));
    ServerThread server(folder.Path(), {}, {hang});
    // Each look at the clock moves it a second: the limit passes without a real wait.
    int64_t manual = 0;
    LocalAutomationClient client(folder.Path(), [&manual] { return manual += 1000; });
    EXPECT_THROW(client.GetStatus(), AutomationError);
    // Each look adds 1000 ms, so this allows two looks more than the limit holds whole seconds. A
    // limit of 5000 ms, for example, would allow 7000.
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
    // One sample every 2 ms makes 2500 samples in the 5000 ms set below, more than two full
    // arrays.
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
    // The third call filled 450 entries, so index 449 is the last sample, number 2500, at 2500 * 2
    // = 5000 ms. The fourth call handed out nothing and has to leave the arrays as they were.
    EXPECT_EQ((*arrays)[2][449], 5000);

    std::string path = "/d/a.stf", label = "a.stf";
    // File ids count up from 0, so 0 is a success here and only a negative id is a refusal.
    EXPECT_EQ(client.ConnectToFile(path, label), 0);
    EXPECT_EQ(client.ConnectToFile(path, label), 1);

    // The server is still running while its log is read, so each line has to be in the file by the
    // time its call is answered.
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // One connect, three GetStatus including the failed one, one AddParameters, four ParamList and
    // two ConnectToFile make 11.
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
    // The scripted answers are matched below: a refused and then an accepted connection, two
    // change requests, and a clock that moves 1000 ms before each ParamList.
    sim.setArguments({"--socket", QString::fromStdString(folder.Path()), "--log", log, "--step-ms",
                      "1000", "--connect", "0,1", "--requests", "1,0,0,0;2,1,0,0", "--ecu-type",
                      "Zoki M4"});
    sim.start();
    // The program prints its line only after Listen succeeded, so waiting for it ensures that the
    // socket is there before a client is created.
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << "vo95sim did not start";
    ASSERT_TRUE(sim.readAllStandardOutput().startsWith("serving"));

    // The variable is set only while the server object is created, and removed again before any
    // call is made.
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
    // No --config was passed, so the program chooses the path itself; the test checks only that
    // the returned file exists.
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
    // Both flags are set because the second ConnectToECU and StartLogging succeeded.
    EXPECT_EQ(server->GetStatus(), automation::AutomationConnected | automation::AutomationLogging);
    const std::string saved = folder.dir.path().toStdString() + "/saved.stf";
    EXPECT_EQ(server->SaveLog(saved), 1);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(saved)));
    int32_t percent = 30;
    server->Tile(4, percent, 0);
    std::string path = "/d/a.stf", label = "a.stf";
    EXPECT_EQ(server->ConnectToFile(path, label), 0);
    // Nonzero means change requests are waiting; the command line queued two.
    EXPECT_NE(server->DataChange(-1, 0), 0);
    int32_t a = 0, id = 0, c = 0, d = 0;
    EXPECT_NE(server->RequestChange(a, id, c, d), 0);
    // Zero marks the last request, not an empty queue: this call still hands out the second one.
    EXPECT_EQ(server->RequestChange(a, id, c, d), 0);
    int32_t closing = 0;
    server->CloseFile(closing);
    server->Terminate();
    // Drops the client before the program is stopped.
    server.reset();

    // Sends SIGTERM, so the program ends through its signal handler. That handler runs no
    // destructors, so the log lines read next have to be written already.
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(60000));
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

// A listening socket at path that takes connections without ever answering: without the
// client's own checks, creating the client would succeed against it.
int Listener(const std::string& path)
{
    // Only binds the socket; callers that want connections call listen themselves, because the
    // backlog and the process that listens differ between tests. The caller also closes the
    // returned descriptor.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed, so copying one byte less than the array holds keeps the path
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    return fd;
}

TEST(AutomationClient, RefusesASocketInAFolderThatIsNotTheUsersAlone)
{
    QTemporaryDir top;
    const std::string base = top.path().toStdString();
    const std::string own = base + "/own";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    const std::string shared = base + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    const std::string linked = base + "/linked";
    ASSERT_EQ(::symlink(own.c_str(), linked.c_str()), 0);
    const int ownServer = Listener(own + "/vo95");
    const int sharedServer = Listener(shared + "/vo95");
    // With a backlog the kernel completes a connect before anyone accepts it. Both servers can be
    // reached, so a refusal has to come from the client's look at the folder.
    ASSERT_EQ(::listen(ownServer, 4), 0);
    ASSERT_EQ(::listen(sharedServer, 4), 0);
    // mkdir's mode is cut by the umask: with 022 a request for 0777 would give 0755. chmod sets
    // exactly the mode that the expected message names.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const struct
    {
        std::string socket;
        std::string reason;
    } cases[] = {
        {shared + "/vo95", "has mode 0777"},
        {linked + "/vo95", "is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.socket);
        try {
            LocalAutomationClient client(c.socket);
            ADD_FAILURE() << "the client connected";
        } catch (const AutomationError& refused) {
            // The message has to name both the socket and the reason, so that a user can tell
            // which folder to correct.
            const std::string what = refused.what();
            EXPECT_NE(what.find(c.socket), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
    // The same server through its own folder is used.
    EXPECT_NO_THROW(LocalAutomationClient client(own + "/vo95"));
    ::close(ownServer);
    ::close(sharedServer);
}

// A socket file left by a crash is replaced; one a server listens on is kept, however busy that
// server is: with its backlog full it takes no connection for as long as it stays busy.
TEST(Vo95Service, ReplacesALeftSocketButNeverOneAServerListensOn)
{
    // Tries one connection and returns the descriptor with 0 or the errno of the failure. The
    // socket does not block, so a full backlog shows as EAGAIN instead of a wait. The caller
    // closes the descriptor either way.
    const auto connectsAs = [](const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int result =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int error = result == 0 ? 0 : errno;
        return std::make_pair(fd, error);
    };
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        SocketFolder folder;
        const std::string path = folder.Path();
        const int other = Listener(path);
        ASSERT_EQ(::listen(other, busy ? 0 : 8), 0);
        std::vector<int> waiting;
        // In the busy round this connects until the backlog is full; in the idle round the loop
        // does not run. The accepted connections are kept in waiting and closed when the round
        // ends.
        while (busy) {
            const auto [fd, error] = connectsAs(path);
            if (error != 0) {
                ASSERT_EQ(error, EAGAIN) << std::strerror(error);
                ::close(fd);
                break;
            }
            waiting.push_back(fd);
        }
        Vo95Simulator simulator({}, [] { return int64_t(0); });
        Vo95Service service(simulator, {}, "");
        std::string error;
        // A full backlog has to count as a living server just like a successful connection, so
        // both rounds expect the same message.
        EXPECT_FALSE(service.Listen(path, error));
        EXPECT_EQ(error, "Another automation server listens on " + path);
        // Still the other server's socket.
        const auto [fd, still] = connectsAs(path);
        // The answer has to match the one from before Listen. Had the socket file been removed,
        // connect would fail with ENOENT instead.
        EXPECT_EQ(still, busy ? EAGAIN : 0) << std::strerror(still);
        ::close(fd);
        for (const int w : waiting)
            ::close(w);
        ::close(other);
    }
    // Bound by a server that ended without removing it: nobody listens, and it is replaced.
    SocketFolder folder;
    ::close(Listener(folder.Path()));
    // Closing a bound Unix socket leaves its file behind, and a connection to it is then refused.
    // The ServerThread constructor itself checks that Listen succeeds over that file.
    ServerThread server(folder.Path());
    EXPECT_NO_THROW(LocalAutomationClient client(folder.Path()));
}

TEST(AutomationClient, RefusesAServerOfAnotherUserBeforeSendingAnything)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a server of another user needs root to make (setuid in a child)";
    SocketFolder folder;
    // Bound by the test's own user in the user's own folder, so the user of the listening process
    // is all the client can object to.
    const int server = Listener(folder.Path());
    // The child reports through ready that it listens, and through heard how many bytes it
    // received.
    int ready[2], heard[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(heard), 0);
    const uid_t other = 65534;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Each path through the child ends in _exit, so it neither runs the remaining tests nor
    // removes the temporary folder it shares with the parent.
    if (child == 0) {
        // The server's user is the one that listens: listen as the other user, then report
        // how many bytes the first connection brought before it closed.
        if (::syscall(SYS_setuid, other) != 0 || ::listen(server, 4) != 0)
            ::_exit(1);
        char signal = 'r';
        if (::write(ready[1], &signal, 1) != 1)
            ::_exit(1);
        const int peer = ::accept(server, nullptr, nullptr);
        char buffer[256];
        ssize_t got = 0, total = 0;
        while (peer >= 0 && (got = ::read(peer, buffer, sizeof buffer)) > 0)
            total += got;
        // The count travels as one byte, so it is capped: 256 bytes would otherwise wrap to 0 and
        // look as if nothing had arrived.
        const unsigned char count = static_cast<unsigned char>(std::min<ssize_t>(total, 255));
        ::_exit(::write(heard[1], &count, 1) == 1 ? 0 : 1);
    }
    ::close(server);
    ::close(ready[1]);
    ::close(heard[1]);
    char signal = 0;
    // The parent has closed its own writing end, so if the child exits early this read returns 0
    // instead of waiting forever.
    ASSERT_EQ(::read(ready[0], &signal, 1), 1) << "the other user's server did not start";
    try {
        LocalAutomationClient client(folder.Path());
        // Without the check the first call would go out: make it, to see it arrive.
        client.GetStatus();
        ADD_FAILURE() << "the client used the other user's server";
    } catch (const AutomationError& refused) {
        const std::string what = refused.what();
        EXPECT_NE(what.find("runs as user " + std::to_string(other)), std::string::npos) << what;
    }
    // Starts at 255 so that a failed read cannot pass for zero bytes. The read waits until the
    // child has seen the client's connection close.
    unsigned char count = 255;
    EXPECT_EQ(::read(heard[0], &count, 1), 1);
    EXPECT_EQ(count, 0) << "bytes reached the other user's server";
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(heard[0]);
}

} // namespace
} // namespace qyr::vo95sim
