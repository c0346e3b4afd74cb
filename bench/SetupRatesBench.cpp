// Rate propagation over a generated Zoki setup of 300 outputs in 30 chains ten deep (each
// output's source is the one before it, the first of a chain an input): PropagateRate from the
// end of every chain, with all rates cleared before each round, against one plain pass over the
// same references (open each output, follow each reference, ask what it names). Prints both
// and the ratio. Aim: a round, which touches every output once, under 10 ms.
#include "logprog/setup/SetupOperations.h"
#include "logprog/setup/SetupRates.h"
#include "platform/os/MessageRecorder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace qyr::logsetup;
namespace vlm = qyr::logmodel::vlm;

namespace {

constexpr int Rounds = 50;
constexpr int Chains = 30;
constexpr int Depth = 10;

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_setup_rates: %s\n", what);
    std::exit(1);
}

struct NoHost : SetupHost
{
    std::optional<std::string> SaveDialog(const SaveDialogRequest&) override { return {}; }
    std::string SetupDir() const override { return {}; }
    void SetSetupDir(const std::string&) override {}
    void SetSetupFile(const std::string&) override {}
    void AddSetupMRU(const std::string&) override {}
    void SProgramExecute() override {}
};

std::string OutputName(int chain, int link)
{
    return "Out " + std::to_string(chain) + "." + std::to_string(link);
}

// 300 outputs after the four default ones; the index of each chain's last output.
std::vector<int> AddChains()
{
    std::vector<int> ends;
    for (int c = 0; c < Chains; ++c) {
        for (int l = 0; l < Depth; ++l) {
            bool ok = vlm::InsertItemBlocks(item::Output, 1, -1) &&
                      vlm::OpenItem(item::Output, 65535, -1) &&
                      vlm::PutText(value::Name, OutputName(c, l), -1) &&
                      vlm::InsertItemBlocks(item::Reference, 1, -1) &&
                      vlm::OpenItem(item::Reference, 65535, -1) &&
                      vlm::PutU16(value::ReferenceNo, SourceRef, -1) &&
                      vlm::PutU16(value::TargetType, l == 0 ? item::Input : item::Output, -1) &&
                      vlm::PutText(value::Name, l == 0 ? "Analogue 1" : OutputName(c, l - 1), -1) &&
                      vlm::CloseItem(-1) && vlm::CloseItem(-1);
            if (!ok)
                Fail("building the setup");
        }
        ends.push_back(vlm::GetItemCount(item::Output, -1) - 1);
    }
    return ends;
}

void ClearRates()
{
    const int count = vlm::GetItemCount(item::Output, -1);
    for (int k = 0; k < count; ++k) {
        if (!vlm::OpenItem(item::Output, k, -1))
            Fail("clearing rates");
        vlm::DeleteValue(value::Rate, -1);
        vlm::CloseItem(-1);
    }
}

// Every output's references followed once, as the propagation's walk does without its rules.
int PlainPass()
{
    int outputs = 0;
    const int count = vlm::GetItemCount(item::Output, -1);
    for (int k = 0; k < count; ++k) {
        for (uint16_t b = 1;; ++b) {
            int32_t mark = -1;
            vlm::AddBookMark(mark, -1);
            bool more = vlm::OpenItem(item::Output, k, -1) &&
                        vlm::FindLocalType(item::Reference, value::ReferenceNo, &b, -1);
            if (more) {
                vlm::CloseItem(-1);
                uint16_t type = 0;
                int32_t index = 0;
                if (vlm::GotoReference(b, -1) && vlm::GetParentTID(type, index, -1) &&
                    type == item::Output)
                    ++outputs;
            }
            vlm::GotoBookMark(mark);
            vlm::RemoveBookMark(mark);
            if (!more)
                break;
        }
    }
    return outputs;
}

} // namespace

int main()
{
    if (!qyr::logmodel::LoadVelmora())
        Fail("cannot load the structured-file library");
    qyr::os::MessageRecorder messages;
    NoHost host;
    SetupModel model([] { return logger::Zoki; });
    SetupOperations ops(model, host);
    if (!ops.NewSetup())
        Fail("NewSetup");
    const std::vector<int> ends = AddChains();
    SetupRates rates(model);

    using Clock = std::chrono::steady_clock;
    Clock::duration propagate{}, plain{};
    int followed = 0;
    for (int r = 0; r < Rounds; ++r) {
        ClearRates();
        auto t0 = Clock::now();
        for (int end : ends)
            rates.PropagateRate(end, 3);
        propagate += Clock::now() - t0;
        t0 = Clock::now();
        followed = PlainPass();
        plain += Clock::now() - t0;
    }
    // Every source of a chain's end now records at 100 Hz.
    if (model.OutputRate(ends.front() - (Depth - 1)) != 3 || followed != Chains * (Depth - 1))
        Fail("the propagation did not reach the chains' starts");
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / Rounds;
    };
    std::printf("PropagateRate over 300 outputs in %d chains %d deep: %.3f ms a round; plain pass "
                "over the same references %.3f ms; ratio %.2f (aim: under 10 ms a round)\n",
                Chains, Depth, ms(propagate), ms(plain), ms(propagate) / ms(plain));
    vlm::CloseSession(model.Session);
    qyr::logmodel::FreeVelmora();
    return 0;
}
