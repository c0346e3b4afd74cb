#pragma once

// What the link benchmarks share: the main window's services as a bench run needs them, the
// settings key of the port, a window that takes live values as every receiver does, a current
// definition of one-byte parameters, a wait that blocks as the program's event loop does, the
// processor time of the calling thread, and a busy machine to run beside the idle one.
#include "bench/BusyMachine.h"
#include "calprog/link/LinkServices.h"
#include "calprog/model/Ini.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "platform/os/Registry.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace benchsupport {

inline constexpr char kConnectKey[] = "\\Software\\QYR\\QyrPro\\Connect";

// The bench's own folder, holding the settings store and the port map the connection reads
// (QYR_REGISTRY, QYR_PORTS); with a baud rate the port "COM1" at that rate is stored. Removed at
// the end.
class BenchFolder
{
public:
    explicit BenchFolder(const std::string& name, int baud = 0)
        : path_(std::filesystem::temp_directory_path() /
                ("qyr-bench-" + name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_ / "ports");
        setenv("QYR_REGISTRY", (path_ / "registry.db").c_str(), 1);
        setenv("QYR_PORTS", (path_ / "ports").c_str(), 1);
        if (baud) {
            qyr::os::Registry registry((path_ / "registry.db").string());
            registry.WriteValue(kConnectKey, "Port", qyr::os::RegistryValue::Text("COM1"));
            registry.WriteValue(kConnectKey, "Baud", qyr::os::RegistryValue::Integer(baud));
        }
    }
    ~BenchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Handed to the windows measured: serial link, no automatic baud search; online unless told
// otherwise.
class BenchMainWindow : public qyr::link::MainWindowServices
{
public:
    explicit BenchMainWindow(bool online = true) : online_(online) {}
    bool UsesUsb() const override { return false; }
    bool AutoBaud() const override { return false; }
    bool Online() const override { return online_; }
    qyr::model::CalibrationRef OnlineCalibration() const override
    {
        return qyr::model::CurrentCalibration();
    }
    void SetEcuOffline(bool) override {}
    void SaveDefaultTemplate() override {}
    bool CloseCalibration(bool) override { return true; }
    void AddTimer(int, int, std::function<void()>) override {}
    void RemoveTimer(int) override {}

private:
    bool online_;
};

// A window that takes its values as every receiver does, counting each message it takes.
struct CountingWindow
{
    long taken = 0;
    qyr::ui::WindowOwner owner{[this](const qyr::os::WindowMessage& message) {
        if (message.message != qyr::link::WM_LIVEVALUE)
            return;
        int count = 0;
        qyr::model::DrainLiveValues(owner.Handle(), message, &count);
        taken += count;
    }};
};

// The current definition: count one-byte parameters at 0x100 onwards.
inline qyr::model::Ini<qyr::model::Stdcom>* MakeParameterDefinition(int count)
{
    using qyr::model::Stdcom;
    qyr::model::CreateCurrentDefinition();
    auto* definition = qyr::model::CurrentIni();
    definition->SetParamCount(count);
    for (int i = 0; i < count; ++i) {
        qyr::model::ParamConst<Stdcom> p;
        p.Com.Name = "P" + std::to_string(i);
        p.Com.Address = Stdcom(1, uint8_t(i), 0, 1, 0, 1);
        definition->SetParam(i, std::make_unique<qyr::model::Param<Stdcom>>(p));
    }
    return definition;
}

// Runs the thread's event loop, blocked while no event comes as the program's loop is, until
// done holds or the deadline passes. The condition is looked at each time the loop has handled
// its events and is about to block, and by a 100 ms timer for the deadline.
inline void WaitUntil(const std::function<bool()>& done,
                      std::chrono::steady_clock::time_point deadline)
{
    if (done())
        return;
    QEventLoop loop;
    auto check = [&] {
        if (done() || std::chrono::steady_clock::now() >= deadline)
            loop.quit();
    };
    const auto blocking = QObject::connect(QAbstractEventDispatcher::instance(),
                                           &QAbstractEventDispatcher::aboutToBlock, &loop, check,
                                           Qt::DirectConnection);
    QTimer ceiling;
    QObject::connect(&ceiling, &QTimer::timeout, &loop, check);
    ceiling.start(100);
    loop.exec();
    QObject::disconnect(blocking);
}

// Processor seconds the calling thread has used.
inline double ThreadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace benchsupport
