// Arbitrary bytes as the automation server's reply to each of the sixteen calls: every reply is
// either taken (and its values within the caller's arrays) or the call fails with
// AutomationError. Nothing may read past the message or index outside the arrays.
#include "logprog/automation/AutomationProtocol.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace qyr::automation;

namespace {

class FixedReply : public AutomationCallClient
{
public:
    std::vector<uint8_t> reply;

protected:
    std::vector<uint8_t> Exchange(const std::vector<uint8_t>&) override { return reply; }
};

template <typename F> void Call(F&& call)
{
    try {
        call();
    } catch (const AutomationError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FixedReply client;
    client.reply.assign(data, data + size);
    std::string a = "COM1", b = "9600";
    int32_t i = 1, j = 2, k = 3, l = 4;
    AutomationChannels channels{};
    auto arrays = std::make_unique<std::array<AutomationSamples, 3>>();
    Call([&] { client.ConnectToECU(a, b); });
    Call([&] { client.GetECUType(a, b); });
    Call([&] { client.SetupChange(a); });
    Call([&] { client.GetConfiguration(a); });
    Call([&] { client.AddParameters(i, channels); });
    Call([&] { client.DeleteParameters(i, channels); });
    Call([&] {
        const int32_t n = client.ParamList(i, (*arrays)[0], (*arrays)[1], (*arrays)[2]);
        if (n < 0 || n > AutomationSampleSlots)
            __builtin_trap();
    });
    Call([&] { client.GetStatus(); });
    Call([&] { client.StartLogging(); });
    Call([&] { client.SaveLog(a); });
    Call([&] { client.Terminate(); });
    Call([&] { client.Tile(i, j, k); });
    Call([&] { client.ConnectToFile(a, b); });
    Call([&] { client.DataChange(-1, 0); });
    Call([&] { client.RequestChange(i, j, k, l); });
    Call([&] { client.CloseFile(i); });
    return 0;
}
