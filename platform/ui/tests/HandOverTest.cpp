#include "platform/ui/HandOver.h"

#include "testsupport/SocketFolder.h"

#include "platform/ui/tests/TestApp.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace qyr::ui;
using qyr::ui::test::RunUntil;

namespace {

constexpr const char* ClassName = "TVorn99Form";

sockaddr_un AddressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path));
    return address;
}

// Runs work on a thread that shares this thread's processor at real-time priority, once work
// blocks: whatever wakes it (a file removed, a connection reset) makes it run before this thread
// goes on past the system call that woke it. So a step is taken between two system calls of the
// code under test every time, not by chance. Started() is false where no real-time priority is
// allowed.
class Interloper
{
public:
    explicit Interloper(std::function<void()> work)
    {
        ::sched_getaffinity(0, sizeof saved_, &saved_);
        CPU_ZERO(&one_);
        CPU_SET(::sched_getcpu(), &one_);
        ::sched_setaffinity(0, sizeof one_, &one_);
        thread_ = std::thread([this, work = std::move(work)] {
            sched_param priority{};
            priority.sched_priority = 1;
            if (::sched_setaffinity(0, sizeof one_, &one_) != 0 ||
                ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority) != 0) {
                state_ = Refused;
                return;
            }
            // From here this thread runs whenever it can: this one goes on only once it blocks.
            state_ = Running;
            work();
        });
        while (state_ == Starting)
            std::this_thread::yield();
    }
    ~Interloper()
    {
        Join();
        ::sched_setaffinity(0, sizeof saved_, &saved_);
    }
    bool Started() const { return state_ == Running; }
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    enum State
    {
        Starting,
        Running,
        Refused
    };
    cpu_set_t saved_;
    cpu_set_t one_;
    std::atomic<State> state_{Starting};
    std::thread thread_;
};

// Each test hands over through a runtime folder of its own.
class HandOverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Short, as a socket's path must be, wherever the temp folder lies.
        sockets = std::make_unique<qyr::tests::SocketFolder>();
        runtime = sockets->Path();
        const char* previous = std::getenv("XDG_RUNTIME_DIR");
        if (previous)
            savedRuntime = previous;
        hadRuntime = previous != nullptr;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override
    {
        if (hadRuntime)
            setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        sockets.reset();
    }

    // Runs the sender program on message and returns its exit code once it ended, turning the
    // event loop meanwhile so that the server in this process can answer.
    int SendFromAnotherProcess(const std::string& message)
    {
        fs::path file = runtime / "message";
        std::ofstream(file, std::ios::binary) << message;
        QProcess sender;
        sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sender.start(QStringLiteral(QYR_HANDOVER_SENDER),
                     {QString::fromLatin1(ClassName), QString::fromStdString(file.string())});
        EXPECT_TRUE(sender.waitForStarted());
        EXPECT_TRUE(RunUntil([&] { return sender.state() == QProcess::NotRunning; }));
        return sender.exitStatus() == QProcess::NormalExit ? sender.exitCode() : -1;
    }

    std::unique_ptr<qyr::tests::SocketFolder> sockets;
    fs::path runtime;
    std::string savedRuntime;
    bool hadRuntime = false;
};

} // namespace

TEST_F(HandOverTest, PathArrivesWholeFromAnotherProcessAndRaisesTheWindow)
{
    QWidget window;
    HandOverServer server(ClassName, &window);
    ASSERT_TRUE(server.Listen()) << server.Error();
    EXPECT_EQ(server.SocketPath(), (runtime / "qyr" / ClassName).string());
    QSignalSpy files(&server, &HandOverServer::FileHandedOver);

    // Spaces, Windows-1252 and UTF-8 bytes, and longer than any old atom could hold.
    std::string path = "/data/log files/r\xe9sum\xc3\xa9 ";
    path.append(300 - path.size() - 4, 'x');
    path += ".stf";
    ASSERT_EQ(path.size(), 300u);

    EXPECT_EQ(SendFromAnotherProcess(path), 0);
    ASSERT_TRUE(RunUntil([&] { return files.count() == 1; }));
    EXPECT_EQ(files.at(0).at(0).toByteArray().toStdString(), path);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(HandOverTest, EmptyMessageOnlyRaisesTheWindow)
{
    QWidget window;
    window.showMinimized();
    HandOverServer server(ClassName, &window);
    ASSERT_TRUE(server.Listen()) << server.Error();
    QSignalSpy messages(&server, &HandOverServer::MessageReceived);
    QSignalSpy files(&server, &HandOverServer::FileHandedOver);

    EXPECT_EQ(SendFromAnotherProcess(""), 0);
    ASSERT_TRUE(RunUntil([&] { return messages.count() == 1; }));
    EXPECT_EQ(files.count(), 0);
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(HandOverTest, NobodyListeningIsNoServer)
{
    std::string error;
    EXPECT_EQ(SendHandOver(ClassName, "/a/file.stf", error), HandOverResult::NoServer);
}

TEST_F(HandOverTest, StaleSocketIsReplacedAndALiveOneIsNot)
{
    fs::create_directories(runtime / "qyr");
    fs::permissions(runtime / "qyr", fs::perms::owner_all, fs::perm_options::replace);
    std::string socketPath = (runtime / "qyr" / ClassName).string();
    // What a crashed program leaves: a bound socket file nobody listens on.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(socketPath));

    QWidget window;
    HandOverServer server(ClassName, &window);
    ASSERT_TRUE(server.Listen()) << server.Error();
    QSignalSpy files(&server, &HandOverServer::FileHandedOver);
    EXPECT_EQ(SendFromAnotherProcess("/after/the/crash.stf"), 0);
    ASSERT_TRUE(RunUntil([&] { return files.count() == 1; }));

    // A second window of the class leaves the first one's socket alone.
    HandOverServer second(ClassName, nullptr);
    EXPECT_FALSE(second.Listen());
    EXPECT_NE(second.Error().find("already listens"), std::string::npos) << second.Error();
    EXPECT_EQ(SendFromAnotherProcess("/still/the/first.stf"), 0);
    ASSERT_TRUE(RunUntil([&] { return files.count() == 2; }));
}

// Two windows of the class starting at the same moment, round after round: one listens, the
// other is told so, and the socket at the name is the first one's, still answering.
TEST_F(HandOverTest, TwoStartingTogetherLeaveTheFirstsSocketWorking)
{
    const std::string path = HandOverFolderPath() + ClassName;
    for (int round = 0; round < 200; ++round) {
        // Each window in a thread of its own, both let go at once; each stays until the round
        // has been looked at.
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::atomic<bool> done{false};
        std::atomic<int> listening{0};
        std::atomic<int> answered{0};
        std::mutex errorsMutex;
        std::vector<std::string> errors;
        const auto start = [&] {
            HandOverServer server(ClassName, nullptr);
            ++ready;
            while (!go)
                std::this_thread::yield();
            if (server.Listen()) {
                ++listening;
            } else {
                std::lock_guard lock(errorsMutex);
                errors.push_back(server.Error());
            }
            ++answered;
            while (!done)
                std::this_thread::yield();
        };
        std::unique_ptr<QThread> first(QThread::create(start));
        std::unique_ptr<QThread> second(QThread::create(start));
        first->start();
        second->start();
        while (ready < 2)
            std::this_thread::yield();
        go = true;
        while (answered < 2)
            std::this_thread::yield();
        const int socket = ConnectLocalSocket(path, 500);
        const bool working = socket >= 0;
        if (working)
            ::close(socket);
        done = true;
        first->wait();
        second->wait();
        ASSERT_EQ(listening, 1) << "round " << round;
        ASSERT_EQ(errors.size(), 1u) << "round " << round;
        EXPECT_NE(errors[0].find("already listens"), std::string::npos) << errors[0];
        ASSERT_TRUE(working) << "round " << round << ": the listening window's socket is gone";
        ASSERT_FALSE(fs::exists(path)) << "the window that listened takes its socket with it";
    }
}

// A listener whose queue is full refuses nothing: it is busy, not gone, and keeps its socket.
TEST_F(HandOverTest, ABusyListenersSocketIsNotTakenForStale)
{
    std::string error;
    ASSERT_TRUE(PrepareHandOverFolder(HandOverFolderPath(), ::geteuid(), error)) << error;
    const std::string path = HandOverFolderPath() + ClassName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> waiting;
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        waiting.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            break;
    }
    ASSERT_EQ(errno, EAGAIN) << "the queue is full";
    struct stat before;
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);

    HandOverServer server(ClassName, nullptr);
    EXPECT_FALSE(server.Listen());
    EXPECT_NE(server.Error().find("already listens"), std::string::npos) << server.Error();
    struct stat after;
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the busy listener's socket is still there";
    for (int fd : waiting)
        ::close(fd);
    ::close(listener);
}

TEST_F(HandOverTest, OversizedOrUnendedMessagesAreDroppedAndTheServerGoesOn)
{
    QWidget window;
    HandOverServer server(ClassName, &window);
    ASSERT_TRUE(server.Listen()) << server.Error();
    QSignalSpy messages(&server, &HandOverServer::MessageReceived);

    // 1 MiB: the server stops reading and closes; the sender sees it refused.
    EXPECT_EQ(SendFromAnotherProcess(std::string(1024 * 1024, 'a')), 2);
    EXPECT_EQ(messages.count(), 0);

    // A peer that never ends its message is cut off.
    server.SetMessageTimeout(50);
    QLocalSocket holder;
    holder.connectToServer(QString::fromStdString(server.SocketPath()));
    ASSERT_TRUE(holder.waitForConnected(5000));
    holder.write("/never/ended");
    holder.flush();
    ASSERT_TRUE(RunUntil([&] { return holder.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(messages.count(), 0);

    server.SetMessageTimeout(HandOverMessageTimeoutMs);
    EXPECT_EQ(SendFromAnotherProcess("/next/file.stf"), 0);
    ASSERT_TRUE(RunUntil([&] { return messages.count() == 1; }));
    EXPECT_EQ(messages.at(0).at(0).toByteArray(), QByteArray("/next/file.stf"));
}

TEST_F(HandOverTest, ExactlyTheLargestMessageIsTaken)
{
    HandOverServer server(ClassName, nullptr);
    ASSERT_TRUE(server.Listen()) << server.Error();
    QSignalSpy files(&server, &HandOverServer::FileHandedOver);
    EXPECT_EQ(SendFromAnotherProcess(std::string(MaxHandOverMessage, 'b')), 0);
    ASSERT_TRUE(RunUntil([&] { return files.count() == 1; }));
    EXPECT_EQ(files.at(0).at(0).toByteArray().size(), MaxHandOverMessage);
}

TEST_F(HandOverTest, PeerCheckTakesOnlyTheSameUser)
{
    const struct
    {
        uid_t peer;
        uid_t own;
        bool accepted;
    } cases[] = {
        {1000, 1000, true}, {0, 1000, false}, {1001, 1000, false}, {1000, 0, false}, {0, 0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(AcceptsPeer(c.peer, c.own), c.accepted) << c.peer << " " << c.own;
}

TEST_F(HandOverTest, PeerIsUserReadsWhoRunsTheOtherEnd)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const uid_t me = ::geteuid();
    uid_t peer = 12345;
    EXPECT_TRUE(PeerIsUser(pair[0], me, &peer));
    EXPECT_EQ(peer, me);
    EXPECT_FALSE(PeerIsUser(pair[0], me + 1, &peer));
    EXPECT_EQ(peer, me);
    // No socket: nobody can be told, so nobody is taken.
    EXPECT_FALSE(PeerIsUser(pipeEnds[0], me, &peer));
    EXPECT_EQ(peer, static_cast<uid_t>(-1));
    for (int fd : {pair[0], pair[1], pipeEnds[0], pipeEnds[1]})
        ::close(fd);
}

TEST_F(HandOverTest, NothingIsSentToAListenerOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can start a listener as another user";
    std::string error;
    ASSERT_TRUE(PrepareHandOverFolder(HandOverFolderPath(), 0, error)) << error;
    // Bound here in the user's folder, listened on by a child that became nobody: the system
    // takes the listener's credentials when it listens.
    const std::string path = HandOverFolderPath() + ClassName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The child says once it listens, then how many bytes it was sent.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(listener, 1) != 0)
            ::_exit(2);
        const char ready = 1;
        if (::write(report[1], &ready, 1) != 1)
            ::_exit(3);
        const int peer = ::accept(listener, nullptr, nullptr);
        uint32_t received = 0;
        char bytes[256];
        for (ssize_t n; peer >= 0 && (n = ::read(peer, bytes, sizeof bytes)) > 0;)
            received += uint32_t(n);
        ::_exit(::write(report[1], &received, sizeof received) == sizeof received ? 0 : 4);
    }
    ::close(report[1]);
    ::close(listener);
    char ready = 0;
    ASSERT_EQ(::read(report[0], &ready, 1), 1);

    EXPECT_EQ(SendHandOver(ClassName, "/a/b.stf", error), HandOverResult::Refused);
    EXPECT_NE(error.find("runs as user 65534, not as user 0"), std::string::npos) << error;
    uint32_t received = 99;
    EXPECT_EQ(::read(report[0], &received, sizeof received), ssize_t(sizeof received));
    EXPECT_EQ(received, 0u);
    ::close(report[0]);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A process of another user that reaches the socket all the same (root opened the folder to it
// here) hands nothing over: the server asks the system who connected, and closes unread.
TEST_F(HandOverTest, ServerTakesNothingFromAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can connect as another user";
    QWidget window;
    HandOverServer server(ClassName, &window);
    ASSERT_TRUE(server.Listen()) << server.Error();
    QSignalSpy messages(&server, &HandOverServer::MessageReceived);
    const auto reachable = static_cast<fs::perms>(0711);
    fs::permissions(runtime, reachable, fs::perm_options::replace);
    fs::permissions(runtime / "qyr", reachable, fs::perm_options::replace);
    fs::permissions(server.SocketPath(), fs::perms::all, fs::perm_options::replace);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ConnectLocalSocket(server.SocketPath(), 5000);
        if (fd < 0)
            ::_exit(3);
        const char message[] = "/from/another/user.stf";
        const ssize_t sent = ::send(fd, message, sizeof message - 1, MSG_NOSIGNAL);
        ::close(fd);
        ::_exit(sent == ssize_t(sizeof message - 1) ? 0 : 4);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "this machine does not let root become user 65534";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user reached the socket and sent its message";

    // The user's own hand-over after it: connections are taken in turn, so once this one has
    // arrived the other user's was dealt with.
    fs::permissions(runtime / "qyr", fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(SendFromAnotherProcess("/from/the/user.stf"), 0);
    const auto arrived = [&](const char* text) {
        for (const auto& message : messages) {
            if (message.at(0).toByteArray() == text)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(RunUntil([&] { return arrived("/from/the/user.stf"); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(arrived("/from/another/user.stf"));
    EXPECT_EQ(messages.count(), 1);
}

TEST_F(HandOverTest, FolderMustBeTheUsersAlone)
{
    fs::create_directories(runtime / "open");
    fs::permissions(runtime / "open", static_cast<fs::perms>(0755), fs::perm_options::replace);
    fs::create_directories(runtime / "mine");
    fs::permissions(runtime / "mine", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(runtime / "mine", runtime / "link");
    std::ofstream(runtime / "plain-file") << "x";

    const uid_t me = ::geteuid();
    const struct
    {
        fs::path folder;
        uid_t owner;
        bool accepted;
        const char* error;
    } cases[] = {
        {runtime / "new", me, true, ""},
        {runtime / "mine", me, true, ""},
        {runtime / "open", me, false, "has mode 0755; it must be 0700"},
        {runtime / "mine", me + 1, false, "belongs to user"},
        {runtime / "link", me, false, "is a symbolic link"},
        {runtime / "plain-file", me, false, "is not a folder"},
        {runtime / "missing" / "deeper", me, false, "Cannot make the hand-over folder"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(PrepareHandOverFolder(c.folder.string() + "/", c.owner, error), c.accepted)
            << c.folder;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.folder << ": " << error;
    }
    EXPECT_EQ(fs::status(runtime / "new").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(HandOverTest, NothingIsSentThroughAnOpenFolderOrWithANulByte)
{
    QWidget window;
    HandOverServer server(ClassName, &window);
    ASSERT_TRUE(server.Listen()) << server.Error();
    QSignalSpy messages(&server, &HandOverServer::MessageReceived);

    std::string error;
    EXPECT_EQ(SendHandOver(ClassName, std::string("/a\0b.stf", 8), error), HandOverResult::Refused);
    EXPECT_NE(error.find("NUL"), std::string::npos) << error;

    fs::permissions(runtime / "qyr", static_cast<fs::perms>(0770), fs::perm_options::replace);
    EXPECT_EQ(SendHandOver(ClassName, "/a/b.stf", error), HandOverResult::Refused);
    EXPECT_NE(error.find("it must be 0700"), std::string::npos) << error;
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.count(), 0);

    HandOverServer another(ClassName, nullptr);
    EXPECT_FALSE(another.Listen());
    EXPECT_NE(another.Error().find("it must be 0700"), std::string::npos) << another.Error();
}

// A window that quits while files are handed to it, round after round: every file opens
// somewhere, and once: the window took it, or its sender was told so and opens it itself.
TEST_F(HandOverTest, AWindowClosingWhileFilesAreHandedOverLosesNone)
{
    constexpr int Senders = 6;
    for (int round = 0; round < 40; ++round) {
        auto server = std::make_unique<HandOverServer>(ClassName, nullptr);
        ASSERT_TRUE(server->Listen()) << server->Error();
        std::vector<std::string> taken;
        QObject::connect(server.get(), &HandOverServer::FileHandedOver,
                         [&](const QByteArray& path) { taken.push_back(path.toStdString()); });
        std::vector<std::string> files;
        for (int i = 0; i < Senders; ++i)
            files.push_back("/round " + std::to_string(round) + "/file " + std::to_string(i));
        std::vector<HandOverResult> results(Senders, HandOverResult::Refused);
        std::vector<std::string> errors(Senders);
        std::vector<std::thread> senders;
        for (int i = 0; i < Senders; ++i)
            senders.emplace_back(
                [&, i] { results[i] = SendHandOver(ClassName, files[i], errors[i]); });
        // It takes a few, a different number each round, and quits with the rest under way.
        const size_t before = size_t(round % Senders);
        ASSERT_TRUE(RunUntil([&] { return taken.size() >= before; })) << "round " << round;
        server.reset();
        for (auto& sender : senders)
            sender.join();

        for (int i = 0; i < Senders; ++i) {
            const auto times = std::count(taken.begin(), taken.end(), files[i]);
            ASSERT_NE(results[i], HandOverResult::Refused) << files[i] << ": " << errors[i];
            EXPECT_EQ(times, results[i] == HandOverResult::Sent ? 1 : 0)
                << files[i]
                << (results[i] == HandOverResult::Sent ? " sent" : " left to its sender");
        }
    }
}

// A sender that waited in vain opens its file itself: the window, answering late, has nobody to
// answer and does not take it.
TEST_F(HandOverTest, AFileWhoseSenderGaveUpWaitingIsNotTaken)
{
    HandOverServer server(ClassName, nullptr);
    ASSERT_TRUE(server.Listen()) << server.Error();
    QSignalSpy messages(&server, &HandOverServer::MessageReceived);
    std::string error;
    // This thread turns no events meanwhile: the window is busy.
    EXPECT_EQ(SendHandOver(ClassName, "/given/up.stf", error, 500, 50), HandOverResult::Unanswered)
        << error;
    // Connections are taken in turn: once the next one has arrived, the first was dealt with.
    EXPECT_EQ(SendFromAnotherProcess("/next.stf"), 0);
    ASSERT_TRUE(RunUntil([&] { return messages.count() >= 1; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toByteArray(), QByteArray("/next.stf"));
}

// A window that listens but is busy past the answer's time-out still runs: the patient sender asks
// it again until it answers, and the message goes once, whichever ask it answered. One that never
// answers leaves it unanswered; one that has gone is told at once.
TEST_F(HandOverTest, ABusyWindowIsAskedAgainUntilItAnswersAndTakesTheMessageOnce)
{
    HandOverServer server(ClassName, nullptr);
    ASSERT_TRUE(server.Listen()) << server.Error();
    QSignalSpy messages(&server, &HandOverServer::MessageReceived);
    std::string error;
    for (const int busyTurns : {0, 6, 13}) {
        SCOPED_TRACE(busyTurns);
        messages.clear();
        int turns = 0;
        // The window turns its events only after busyTurns of the sender's waits (about 50 ms
        // each, four to an ask of 200 ms).
        EXPECT_EQ(SendHandOverPatiently(
                      ClassName, "/busy.stf", error, 30000,
                      [&] {
                          if (++turns > busyTurns)
                              QCoreApplication::processEvents();
                      },
                      200),
                  HandOverResult::Sent)
            << error;
        QCoreApplication::processEvents();
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.at(0).at(0).toByteArray(), QByteArray("/busy.stf"));
    }
    messages.clear();
    EXPECT_EQ(SendHandOverPatiently(ClassName, "/never.stf", error, 600, {}, 200),
              HandOverResult::Unanswered);
    RunUntil([&] { return false; }, 200);
    EXPECT_EQ(messages.count(), 0) << "given up on, it is not taken";
    server.Close();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(SendHandOverPatiently(ClassName, "/gone.stf", error, 30000, {}, 200),
              HandOverResult::NoServer);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(20))
        << "a window that has gone is not waited for";
}

// A sender that keeps a window of its own painted runs its own work while it waits for the
// answer: a window on the same thread, which could not answer otherwise (as above), answers
// then, and its answer counts, as does the connection kept for the second one.
TEST_F(HandOverTest, ASenderRunsItsOwnWorkWhileItWaitsForTheAnswer)
{
    HandOverServer server(ClassName, nullptr);
    ASSERT_TRUE(server.Listen()) << server.Error();
    QSignalSpy files(&server, &HandOverServer::FileHandedOver);
    int turns = 0;
    int kept = -1;
    std::string error;
    EXPECT_EQ(SendHandOver(ClassName, "/painted.stf", error, 500, HandOverAnswerTimeoutMs, &kept,
                           [&] {
                               ++turns;
                               QCoreApplication::processEvents();
                           }),
              HandOverResult::Sent)
        << error;
    EXPECT_GE(turns, 1);
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.at(0).at(0).toByteArray(), QByteArray("/painted.stf"));
    ASSERT_GE(kept, 0);
    EXPECT_EQ(ReadHandOverOpening(kept), HandOverOpening::Opened) << "its receipt was not taken";
    ::close(kept);
}

// A run-time folder whose socket path would pass the socket's limit (107 bytes) leaves the
// window unable to listen, with the reason, and not as if another window listened; one of
// exactly the limit still listens.
TEST_F(HandOverTest, ASocketPathTooLongForASocketIsRefusedWithTheReason)
{
    for (const size_t length : {size_t(107), size_t(108), size_t(200)}) {
        SCOPED_TRACE(length);
        // runtime/<padding>/qyr/<class>, padded to the length.
        const size_t fixed = runtime.string().size() + 1 + 1 + 4 + std::strlen(ClassName);
        ASSERT_LT(fixed, length);
        const fs::path deep = runtime / std::string(length - fixed, 'd');
        fs::create_directories(deep);
        setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
        qyr::ui::HandOverServer server(ClassName, nullptr);
        const bool fits = length <= 107;
        EXPECT_EQ(server.Listen(), fits) << server.Error();
        EXPECT_EQ(server.SocketPath().size(), length);
        EXPECT_FALSE(server.AnotherListens());
        if (!fits) {
            EXPECT_NE(server.Error().find("the path is longer than a socket's 107 bytes"),
                      std::string::npos)
                << server.Error();
        } else {
            const int peer = qyr::ui::ConnectLocalSocket(server.SocketPath(), 500);
            EXPECT_GE(peer, 0) << "it does not listen";
            if (peer >= 0)
                ::close(peer);
        }
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
}

// Too long a file name is refused before anything is sent, with the reason.
TEST_F(HandOverTest, ANameLongerThanAWindowTakesIsRefusedUnsent)
{
    HandOverServer server(ClassName, nullptr);
    ASSERT_TRUE(server.Listen()) << server.Error();
    QSignalSpy messages(&server, &HandOverServer::MessageReceived);
    std::string error;
    EXPECT_EQ(SendHandOver(ClassName, std::string(MaxHandOverMessage + 1, 'c'), error),
              HandOverResult::Refused);
    EXPECT_NE(error.find("longer than 65536 bytes"), std::string::npos) << error;
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.count(), 0);
}

// A program that takes no turn and binds the name, in a loop, while a window replaces a socket
// left by a crash: it binds right after the window removed the old socket, before the window's
// bind, which fails. The name stays the other's, and answers.
TEST_F(HandOverTest, AFailedBindLeavesTheNameToWhoeverBoundIt)
{
    fs::create_directories(runtime / "qyr");
    fs::permissions(runtime / "qyr", fs::perms::owner_all, fs::perm_options::replace);
    const std::string path = HandOverFolderPath() + ClassName;
    const sockaddr_un address = AddressOf(path);
    const auto* name = reinterpret_cast<const sockaddr*>(&address);
    // What a crash leaves: bound, nobody listening.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(stale, name, sizeof address), 0);
    ::close(stale);

    const int removals = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(removals, 0);
    ASSERT_GE(::inotify_add_watch(removals, (runtime / "qyr").c_str(), IN_DELETE), 0);
    int other = -1;
    Interloper binder([&] {
        // A ceiling only, so that a window that never removes the old socket fails the test.
        pollfd removed{removals, POLLIN, 0};
        char events[4096];
        if (::poll(&removed, 1, 20000) != 1 || ::read(removals, events, sizeof events) <= 0)
            return;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(fd, name, sizeof address) == 0 && ::listen(fd, 4) == 0)
            other = fd;
        else
            ::close(fd);
    });
    if (!binder.Started()) {
        ::close(removals);
        GTEST_SKIP() << "no real-time priority here to bind between the window's steps";
    }

    HandOverServer server(ClassName, nullptr);
    EXPECT_FALSE(server.Listen());
    binder.Join();
    ::close(removals);
    ASSERT_GE(other, 0) << "the other program did not bind";
    EXPECT_NE(server.Error().find("Address already in use"), std::string::npos) << server.Error();
    const int probe = ConnectLocalSocket(path, 500);
    EXPECT_GE(probe, 0) << "the other program's socket lost its name";
    if (probe >= 0)
        ::close(probe);
    ::unlink(path.c_str());
    ::close(other);
}

// While a window closes, its name never leads to a socket nobody listens on: a window starting
// meanwhile would take that for stale and replace it, and the closing one would then remove the
// new one's name. Looked at the moment the window's socket closes, from a connection it had not
// taken yet.
TEST_F(HandOverTest, AClosingWindowRemovesItsNameBeforeItsSocket)
{
    auto server = std::make_unique<HandOverServer>(ClassName, nullptr);
    ASSERT_TRUE(server->Listen()) << server->Error();
    const std::string path = server->SocketPath();
    const int waiting = ConnectLocalSocket(path, 500);
    ASSERT_GE(waiting, 0);
    std::atomic<int> nameLeft{-1};
    Interloper watcher([&] {
        pollfd reset{waiting, POLLIN, 0};
        ::poll(&reset, 1, 20000);
        struct stat info;
        nameLeft = ::lstat(path.c_str(), &info) == 0 ? 1 : 0;
    });
    if (!watcher.Started()) {
        ::close(waiting);
        GTEST_SKIP() << "no real-time priority here to look between the window's steps";
    }

    server.reset();
    watcher.Join();
    ::close(waiting);
    EXPECT_EQ(nameLeft, 0) << "the socket closed while its name was still there";
}

TEST_F(HandOverTest, OnlyARefusedOrMissingSocketIsTakenForStale)
{
    const struct
    {
        int error;
        bool nobody;
    } cases[] = {
        {ECONNREFUSED, true}, {ENOENT, true},  {EACCES, false},
        {EPERM, false},       {EAGAIN, false}, {ENOMEM, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NobodyListens(c.error), c.nobody) << std::strerror(c.error);
}

// A socket this process may not connect to (EACCES) is someone's: it is neither removed nor
// replaced. Tried by a process that is not root, for root may connect to anything.
TEST_F(HandOverTest, ASocketItMayNotConnectToIsNotTakenForStale)
{
    constexpr uid_t Nobody = 65534;
    const bool root = ::geteuid() == 0;
    const fs::path folder = runtime / "qyr";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    if (root) {
        ASSERT_EQ(::chown(folder.c_str(), Nobody, Nobody), 0);
        fs::permissions(runtime, static_cast<fs::perms>(0711), fs::perm_options::replace);
    }
    const std::string path = (folder / ClassName).string();
    const sockaddr_un address = AddressOf(path);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    struct stat before;
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(10);
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
            errno != EACCES)
            ::_exit(11);
        HandOverServer server(ClassName, nullptr);
        if (server.Listen())
            ::_exit(1);
        ::_exit(server.Error().find("already listens") != std::string::npos ? 0 : 2);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 10 || WEXITSTATUS(status) == 11)
        GTEST_SKIP() << "this machine lets no process here be refused a connection";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it took the name; 2: another reason";
    struct stat after;
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the socket at the name is still the one there";
    ::close(listener);
}

// A file taken is answered twice on its connection: at once, and again once the window has
// opened it. A sender that keeps the connection hears the second answer, or the connection's end
// when the window went before opening the file; a file whose receipt the window does not take is
// answered at once; a sender that closed after the first answer costs the window nothing.
TEST_F(HandOverTest, TheSecondAnswerComesOnceTheWindowHasOpenedTheFile)
{
    QWidget window;
    HandOverServer server(ClassName, &window);
    ASSERT_TRUE(server.Listen()) << server.Error();
    std::vector<std::unique_ptr<HandOverReceipt>> receipts;
    QObject::connect(&server, &HandOverServer::FileHandedOver, [&](const QByteArray& file) {
        if (!file.startsWith("/untaken"))
            receipts.push_back(server.TakeReceipt());
    });
    const std::vector<std::string> files = {"/opened.stf", "/lost.stf", "/untaken.stf",
                                            "/first-answer-only.stf"};
    std::vector<int> kept(files.size(), -1);
    std::vector<HandOverResult> results(files.size(), HandOverResult::Refused);
    std::atomic<bool> sent = false;
    std::thread sender([&] {
        for (size_t i = 0; i < files.size(); ++i) {
            std::string error;
            results[i] = SendHandOver(ClassName, files[i], error, 500, HandOverAnswerTimeoutMs,
                                      i + 1 < files.size() ? &kept[i] : nullptr);
        }
        sent = true;
    });
    ASSERT_TRUE(RunUntil([&] { return sent.load(); }));
    sender.join();
    ASSERT_EQ(results, std::vector<HandOverResult>(files.size(), HandOverResult::Sent));
    ASSERT_EQ(receipts.size(), 3u);
    EXPECT_EQ(kept[3], -1) << "a connection kept that was not asked for";

    EXPECT_EQ(ReadHandOverOpening(kept[0]), HandOverOpening::Waiting);
    EXPECT_EQ(ReadHandOverOpening(kept[1]), HandOverOpening::Waiting);
    EXPECT_EQ(ReadHandOverOpening(kept[2]), HandOverOpening::Opened);
    receipts[0]->Done();
    receipts[1].reset();
    EXPECT_EQ(ReadHandOverOpening(kept[0]), HandOverOpening::Opened);
    EXPECT_EQ(ReadHandOverOpening(kept[1]), HandOverOpening::Lost);
    // Its sender is gone: no SIGPIPE ends this process.
    receipts[2]->Done();
    for (int i = 0; i < 3; ++i)
        ::close(kept[i]);
}

// The socket of a window whose process died is removed by whoever finds it so (a closing window
// that handed its files to it); a socket someone listens on stays.
TEST_F(HandOverTest, ADeadWindowsSocketIsRemovedAndALiveOneIsNot)
{
    const std::string socketPath = (runtime / "qyr" / ClassName).string();
    {
        QWidget window;
        HandOverServer server(ClassName, &window);
        ASSERT_TRUE(server.Listen()) << server.Error();
        EXPECT_FALSE(RemoveDeadHandOverSocket(ClassName));
        EXPECT_TRUE(fs::exists(socketPath)) << "a live socket removed";
    }
    EXPECT_TRUE(RemoveDeadHandOverSocket(ClassName)) << "nothing there is none left";
    // What a killed window leaves: a bound socket nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = AddressOf(socketPath);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(socketPath));
    EXPECT_TRUE(RemoveDeadHandOverSocket(ClassName));
    EXPECT_FALSE(fs::exists(socketPath));
}
