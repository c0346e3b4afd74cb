// Opening a generated 154-input Zoki setup for a Xune logger: OpenSetup with its conversion
// (a new logger item, every item but the data copied over, the raw-file check, the slots and
// the row lists), 200 times, against the library's OpenSession and CopyBlocks of the same
// items alone. Prints both times and the ratio. Aim: at most 1.5 times, under 20 ms each.
#include "logprog/setup/SetupOperations.h"
#include "platform/os/MessageRecorder.h"
#include "tools/samples/DemoLogFiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qyr::logsetup;
namespace vlm = qyr::logmodel::vlm;

namespace {

// Fewer rounds than a pure in-memory loop might use, as each one opens the setup file from disk
// again on both sides.
constexpr int Rounds = 200;

// Leaves with status 1 at once, so neither time is printed when one side did not finish its work.
void Fail(const char* what)
{
    std::fprintf(stderr, "bench_setup_open: %s\n", what);
    std::exit(1);
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Lets SetupOperations run with nobody present: a save dialog comes back as an empty optional and
// the folder, file and recent-list updates go nowhere, so no round changes what the next one sees.
struct NoHost : SetupHost
{
    std::optional<std::string> SaveDialog(const SaveDialogRequest&) override { return {}; }
    std::string SetupDir() const override { return {}; }
    void SetSetupDir(const std::string&) override {}
    void SetSetupFile(const std::string&) override {}
    void AddSetupMRU(const std::string&) override {}
    void SProgramExecute() override {}
};

// The file holds a Zoki logger while the model reports Xune, which is what makes OpenSetup
// convert. The recorder is cleared and given its Yes before the call, so a question asked while
// opening finds its answer and each round starts alike.
void OpenRound(const std::string& file, qyr::os::MessageRecorder& messages)
{
    NoHost host;
    SetupModel model([] { return logger::Xune; });
    SetupOperations ops(model, host);
    messages.Clear();
    messages.Answer(qyr::os::MsgAnswer::Yes);
    if (!ops.OpenSetup(file))
        Fail("OpenSetup");
    // OpenSetup left its session in the model; closing it here keeps 200 rounds from holding 200
    // sessions open.
    vlm::CloseSession(model.Session);
}

// Both loggers are opened first: the types listed are then those inside the source's Zoki item,
// and the copies go into the target's new Xune item.
void RawRound(const std::string& file)
{
    SessionHandle source = 0, target = 0;
    bool ok = vlm::OpenSession(file, source) && vlm::NewSession(target) &&
              vlm::InsertItemBlocks(logger::Xune, 1, target) &&
              vlm::OpenItem(logger::Xune, 0, target) && vlm::OpenItem(logger::Zoki, 0, source);
    uint16_t typeCount = 0;
    // The count sizes the vector before GetTypeList writes into it through a bare pointer. If an
    // earlier call failed, the count stays 0 and the copy loop has nothing to do.
    ok = ok && vlm::GetTypeCount(typeCount, source);
    std::vector<int16_t> types(typeCount);
    ok = ok && vlm::GetTypeList(types.data(), source);
    for (int16_t type : types) {
        // Items of this type are not copied, so they add nothing to the peer's time.
        if (type == 135)
            continue;
        const int count = vlm::GetItemCount(uint16_t(type), source);
        // Each item is opened, copied and closed again before the next, so that index k + 1 is
        // looked up at the logger's level and not inside item k.
        for (int k = 0; ok && k < count; ++k)
            ok = vlm::OpenItem(uint16_t(type), k, source) && vlm::CopyBlocks(source, target) &&
                 vlm::CloseItem(source);
    }
    if (!ok)
        Fail("raw calls");
    vlm::CloseSession(source);
    vlm::CloseSession(target);
}

} // namespace

int main()
{
    if (!qyr::logmodel::LoadVelmora())
        Fail("cannot load the structured-file library");
    // Named by process id, so that runs side by side do not overwrite each other's setup.
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("bench_setup_open_" + std::to_string(getpid()) + ".stu"))
                                 .string();
    if (!qyr::samples::WriteDataFileWithSetup(file, logger::Zoki, "A 154-input Zoki setup"))
        Fail("cannot write the setup");
    qyr::os::MessageRecorder messages;

    using Clock = std::chrono::steady_clock;
    // An untimed round of each side, so loading the file into the system's cache is not charged to
    // the side measured first.
    OpenRound(file, messages);
    RawRound(file);
    auto t0 = Clock::now();
    for (int r = 0; r < Rounds; ++r)
        OpenRound(file, messages);
    const double open = Seconds(Clock::now() - t0);
    t0 = Clock::now();
    for (int r = 0; r < Rounds; ++r)
        RawRound(file);
    const double raw = Seconds(Clock::now() - t0);
    // Removed only after both loops, since each round of either side opens it anew.
    std::remove(file.c_str());

    // The time per setup is total seconds * 1000 / Rounds: 1 s over 200 rounds is 5 ms each.
    std::printf("open 154-input Zoki setup as Xune, %d rounds: OpenSetup %.3f s (%.3f ms each), "
                "OpenSession + CopyBlocks %.3f s, ratio %.2f (aim <= 1.5, < 20 ms each)\n",
                Rounds, open, open * 1000 / Rounds, raw, open / raw);
    qyr::logmodel::FreeVelmora();
    return 0;
}
