// The automation client's ParamList against the vo95sim program: 10,000 calls each answered
// with a full batch of 1025 samples, against, in the same run, the same request and reply
// bytes echoed over a bare QLocalSocket by a server thread. Prints both per call and the
// ratio. Aim: a call under 1 ms, at most 1.5 times the echo. Also prints the same echo served by
// a program of its own (this one, started with --echo), the floor for any separate stand-in.
#include "logprog/automation/AutomationClient.h"
#include "platform/os/DynamicLibrary.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using namespace qyr::automation;

namespace {

constexpr int Calls = 10000;

double MsSince(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
        .count();
}

// Answers every request of requestSize bytes with reply on path; ready() once listening.
void Echo(const QString& path, qint64 requestSize, const QByteArray& reply,
          const std::function<void()>& ready)
{
    QLocalServer server;
    server.listen(path);
    ready();
    if (!server.waitForNewConnection(10000))
        return;
    QLocalSocket* peer = server.nextPendingConnection();
    qint64 pending = 0;
    while (peer->state() == QLocalSocket::ConnectedState) {
        if (!peer->waitForReadyRead(2000))
            break;
        pending += peer->readAll().size();
        while (pending >= requestSize) {
            pending -= requestSize;
            peer->write(reply);
            peer->flush();
        }
    }
}

class EchoThread : public QThread
{
public:
    EchoThread(QString path, qint64 requestSize, qint64 replySize)
        : path_(std::move(path)), requestSize_(requestSize), reply_(int(replySize), 'x')
    {}

protected:
    void run() override
    {
        Echo(path_, requestSize_, reply_, [this] { ready.release(); });
    }

public:
    QSemaphore ready;

private:
    QString path_;
    qint64 requestSize_;
    QByteArray reply_;
};

// Calls of request, each waiting for replySize bytes, over a bare socket to path.
double EchoCallMs(const QString& path, qint64 requestSize, qint64 replySize)
{
    QLocalSocket bare;
    bare.connectToServer(path);
    bare.waitForConnected(5000);
    const QByteArray request(int(requestSize), 'q');
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Calls; ++i) {
        bare.write(request);
        bare.flush();
        qint64 got = 0;
        while (got < replySize && bare.waitForReadyRead(2000))
            got += bare.readAll().size();
    }
    const double ms = MsSince(start) / Calls;
    bare.disconnectFromServer();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::string(argv[1]) == "--echo") {
        Echo(QString::fromLocal8Bit(argv[2]), std::stoll(argv[3]),
             QByteArray(std::stoi(argv[4]), 'x'),
             [] { std::printf("ready\n"), std::fflush(stdout); });
        return 0;
    }
    QTemporaryDir dir;
    const std::string socket = dir.path().toStdString() + "/vo95";
    QProcess sim;
    sim.setProgram(QString::fromStdString(
        (std::filesystem::path(qyr::os::ProgramFolder()) / "vo95sim").string()));
    // Eight channels at 1 ms and 129 ms per call: every call finds a little more than a batch.
    sim.setArguments({"--socket", QString::fromStdString(socket), "--step-ms", "129", "--periods",
                      "1,1,1,1,1,1,1,1"});
    sim.start();
    if (!sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_automation_call: vo95sim did not start\n");
        return 1;
    }
    auto arrays = std::make_unique<std::array<AutomationSamples, 3>>();
    double callMs = 0;
    {
        LocalAutomationClient client(socket);
        AutomationChannels channels{0, 1, 2, 3, 4, 5, 6, 7};
        int32_t count = 8;
        client.AddParameters(count, channels);
        int32_t readPos = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < Calls; ++i)
            if (client.ParamList(readPos, (*arrays)[0], (*arrays)[1], (*arrays)[2]) !=
                AutomationSampleSlots) {
                std::fprintf(stderr, "bench_automation_call: a batch was not full\n");
                return 1;
            }
        callMs = MsSince(start) / Calls;
    }
    sim.terminate();
    sim.waitForFinished();

    // The same bytes over a bare socket.
    const qint64 requestSize = qint64(EncodeRequest({AutomationMethod::ParamList, {0}}).size());
    AutomationReply full;
    full.method = AutomationMethod::ParamList;
    const std::vector<int32_t> entries(AutomationSampleSlots, 7);
    full.fields = {AutomationSampleSlots, 0, entries, entries, entries};
    const qint64 replySize = qint64(EncodeReply(full).size());
    const QString echoPath = dir.path() + "/echo";
    EchoThread echo(echoPath, requestSize, replySize);
    echo.start();
    echo.ready.acquire();
    const double echoMs = EchoCallMs(echoPath, requestSize, replySize);
    echo.wait();

    // The same echo as a program of its own (this one), as the stand-in is: what a call costs
    // with a switch between two processes instead of two threads of one.
    QProcess echoProgram;
    echoProgram.setProgram(QCoreApplication::applicationFilePath());
    const QString echoProgramPath = dir.path() + "/echo-program";
    echoProgram.setArguments(
        {"--echo", echoProgramPath, QString::number(requestSize), QString::number(replySize)});
    echoProgram.start();
    if (!echoProgram.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_automation_call: the echo program did not start\n");
        return 1;
    }
    const double echoProgramMs = EchoCallMs(echoProgramPath, requestSize, replySize);
    echoProgram.waitForFinished(10000);

    std::printf("ParamList of 1025 entries against vo95sim: %.4f ms per call\n", callMs);
    std::printf("the same bytes echoed over a bare local socket: %.4f ms per call\n", echoMs);
    std::printf("ratio: %.2f (aim: under 1 ms, at most 1.5)\n", callMs / echoMs);
    std::printf("the same bytes echoed by a program of its own: %.4f ms per call (ratio %.2f)\n",
                echoProgramMs, callMs / echoProgramMs);
    return 0;
}
