// Arbitrary bytes as a raw Xune setup file ("Fe"): parsed, and a parsed file carried into a
// small Xune setup as a conversion does: lights whose conditions find outputs through their
// inputs' references, limits converted through scalars and tables, the input flags and the
// rate byte. Nothing may crash or read outside the file, and the session must stay whole.
#include "fuzz/AsanOptions.h"
#include "logprog/setup/SetupOperations.h"
#include "platform/os/TempFile.h"
#include "tools/samples/VelmoraTree.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace qyr::logsetup;
using namespace qyr::samples;
namespace vlm = qyr::logmodel::vlm;

namespace {

struct NoHost : SetupHost
{
    std::optional<std::string> SaveDialog(const SaveDialogRequest&) override { return {}; }
    std::string SetupDir() const override { return {}; }
    void SetSetupDir(const std::string&) override {}
    void SetSetupFile(const std::string&) override {}
    void AddSetupMRU(const std::string&) override {}
    void SProgramExecute() override {}
};

// Twelve inputs (fewer than a record may name), outputs on the first six through a scalar,
// an 8-bit table, a table without points and no sensor at all.
VlmNode SmallXuneSetup()
{
    VlmNode root = Node(0, "root");
    VlmNode logger = Node(14, "logger");
    for (int n = 1; n <= 12; ++n)
        logger.Add(Node(100, "in" + std::to_string(n)).Set(Text(1002, "In " + std::to_string(n))));
    logger.Add(Node(101, "scalar")
                   .Set(Text(1002, "Scale"))
                   .Set(U8(1010, 0))
                   .Set(F64(1011, 0.5))
                   .Set(F64(1012, -3)));
    VlmNode table = Node(102, "table");
    table.Set(Text(1002, "Table")).Set(U8(1010, 4));
    for (auto [x, y] : {std::pair{10, 1.0}, {10, 2.0}, {40, 2.0}, {90, 7.5}})
        table.Add(Node(108).Set(U16(1025, uint16_t(x))).Set(F64(1031, y)));
    logger.Add(std::move(table));
    logger.Add(Node(102, "empty").Set(Text(1002, "Empty")));
    const char* sensors[] = {"scalar", "table", "empty", nullptr, "scalar", "table"};
    for (int n = 1; n <= 6; ++n) {
        VlmNode output = Node(107, "out" + std::to_string(n));
        output.Set(Text(1002, "Out " + std::to_string(n)));
        output.refs.push_back({1, "in" + std::to_string(n), 1002});
        if (sensors[n - 1])
            output.refs.push_back({65, sensors[n - 1], 1002});
        logger.Add(std::move(output));
    }
    root.Add(std::move(logger));
    return root;
}

struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        file = (std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder()) +
               "/rawsetupfuzz_" + std::to_string(getpid()) + ".stu";
        if (!qyr::logmodel::LoadVelmora() || !WriteVelmoraTree(SmallXuneSetup(), file)) {
            std::fprintf(stderr, "raw_setup_file: cannot write the small setup\n");
            std::abort();
        }
    }
    ~Setup() { std::remove(file.c_str()); }
    std::string file;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = TheSetup();
    RawSetup raw;
    if (ParseRawSetup({data, size}, raw) != RawSetupRead::Read)
        return 0;
    NoHost host;
    SetupModel model([] { return uint16_t(14); });
    SetupOperations ops(model, host);
    SessionHandle session = 0;
    if (!vlm::OpenSession(setup.file, session))
        std::abort();
    model.UseSession(session);
    if (!vlm::GotoRoot(-1) || !vlm::OpenItem(14, 0, -1))
        std::abort();
    ops.ApplyRawSetup(raw);
    // The cursor is back on the logger item and every light is there.
    uint16_t type = 0;
    int32_t index = 0;
    if (!vlm::GetParentTID(type, index, -1) || type != 14 || vlm::GetItemCount(142, -1) != 16)
        std::abort();
    vlm::CloseSession(session);
    return 0;
}
