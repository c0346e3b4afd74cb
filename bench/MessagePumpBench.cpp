// Posted messages through the platform queue and the Qt message pump against Qt's own posted
// events: a worker thread posts 1,000,000 to one window (one QObject), drained on the UI thread
// while it posts. Aim: at least 0.5x of Qt's rate.

#include "platform/ui/MessagePump.h"

#include <QApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr long kPosts = 1000000;
double pumpRate = 0;
double qtRate = 0;
long refusals = 0;

// Runs on the UI thread and spins without sleeping, as processEvents returns when nothing is
// pending. The condition is tested only between passes, so one pass may deliver many messages.
template <typename Done> void RunUiUntil(const Done& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PostedMessages(benchmark::State& state)
{
    for (auto _ : state) {
        long received = 0;
        qyr::ui::WindowOwner window([&received](const qyr::os::WindowMessage&) { ++received; });
        // Written by the poster thread alone and read here only after the join, so it needs no
        // atomic.
        long refused = 0;
        const auto start = std::chrono::steady_clock::now();
        std::thread poster([&] {
            for (long i = 0; i < kPosts; ++i) {
                // A full queue refuses the post: the poster counts it and tries again.
                while (!qyr::os::PostMessage(window.Handle(), qyr::os::WM_USER, 0, i)) {
                    ++refused;
                    std::this_thread::yield();
                }
            }
        });
        // Equality is enough to end the wait: a refused post is repeated until accepted, so
        // exactly kPosts messages get through.
        RunUiUntil([&] { return received == kPosts; });
        // Taken before the join, so the time covers starting the thread, posting and delivery, but
        // not the thread's end. A run of 0.5 s would give 2,000,000 posts per second.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        poster.join();
        state.SetIterationTime(seconds);
        pumpRate = kPosts / seconds;
        refusals = refused;
    }
    state.counters["per_second"] = pumpRate;
    state.counters["refused"] = static_cast<double>(refusals);
}

// Registered once at start-up, which gives the bench an event type that Qt and other registered
// users do not share.
const QEvent::Type kBenchEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class Receiver : public QObject
{
public:
    long received = 0;
    bool event(QEvent* event) override
    {
        // Other events sent to the object go to QObject and stay out of the count, which would
        // otherwise reach kPosts too early.
        if (event->type() != kBenchEvent)
            return QObject::event(event);
        ++received;
        return true;
    }
};

void QtPostedEvents(benchmark::State& state)
{
    for (auto _ : state) {
        Receiver receiver;
        const auto start = std::chrono::steady_clock::now();
        // postEvent takes ownership of each event and has no refusal to handle, so there is no
        // retry loop here. The receiver outlives the thread because the join comes before the end
        // of its scope.
        std::thread poster([&] {
            for (long i = 0; i < kPosts; ++i)
                QCoreApplication::postEvent(&receiver, new QEvent(kBenchEvent));
        });
        RunUiUntil([&] { return receiver.received == kPosts; });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        poster.join();
        state.SetIterationTime(seconds);
        qtRate = kPosts / seconds;
    }
    state.counters["per_second"] = qtRate;
}

// With a single iteration the rate left in the global is that of the whole run; UseManualTime
// makes the library report the time set by SetIterationTime.
BENCHMARK(PostedMessages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(QtPostedEvents)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin when constructed. A value
    // already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qyr::ui::InstallMessagePump();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qyr::ui::RemoveMessagePump();
    // A rate stays 0 if its benchmark was filtered out on the command line; the ratio is then
    // skipped, which also avoids dividing by zero.
    if (pumpRate > 0 && qtRate > 0)
        std::printf("posted messages: %.0f per second (%ld posts refused and retried); Qt posted "
                    "events: %.0f per second; ratio %.2f (aim: at least 0.50)\n",
                    pumpRate, refusals, qtRate, pumpRate / qtRate);
    return 0;
}
