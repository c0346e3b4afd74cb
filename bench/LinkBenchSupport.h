#pragma once

// What the link benchmarks share: the main window's services as a bench run needs them, the
// settings key of the port, a window that takes live values as every receiver does, and a
// current definition of one-byte parameters.
#include "link/LinkServices.h"
#include "model/Ini.h"
#include "model/LiveValues.h"
#include "model/Views.h"
#include "seriallink/SerialLink.h"
#include "ui/MessagePump.h"

#include <functional>
#include <memory>
#include <string>

namespace benchsupport {

inline constexpr char kConnectKey[] = "\\Software\\QYR\\QyrPro\\Connect";

// Serial link, no automatic baud search; online unless told otherwise.
class BenchMainWindow : public qyr::link::MainWindowServices
{
public:
    explicit BenchMainWindow(bool online = true)
        : online_(online), registration_(qyr::link::MainWindow(), this)
    {}
    bool UsesUsb() const override { return false; }
    bool AutoBaud() const override { return false; }
    bool Online() const override { return online_; }
    void SetEcuOffline(bool) override {}
    void SaveDefaultTemplate() override {}
    bool CloseCalibration(bool) override { return true; }
    void AddTimer(int, int, std::function<void()>) override {}
    void RemoveTimer(int) override {}

private:
    bool online_;
    qyr::model::ViewRegistration<qyr::link::MainWindowServices> registration_;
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

} // namespace benchsupport
