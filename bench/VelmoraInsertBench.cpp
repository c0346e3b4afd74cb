// Builds a session of parents with 64 children each, inserted one at a time through the
// library's exports, and saves it, at two sizes, one twice the other. Prints both times and
// their ratio (the aim: the doubled size costs less than 4x). A session holds at most 65,535
// blocks, so 1,000 parents (65,001 blocks) is the doubled size and 500 parents the base.
// Given the folder of another build of the library (the peer, such as the build before a change
// of the library), runs the same builds through it in the same run, in turn with this build's,
// and prints each time's ratio to the peer's (the aim for a change that adds nothing to
// inserts: near 1).
#include "filelib/Velmora.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/TempFile.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct Api
{
    explicit Api(const std::string& name) : library(name) {}
    qyr::os::DynamicLibrary library;
    decltype(&::NewSession) newSession = library.Function<decltype(&::NewSession)>("NewSession");
    decltype(&::CloseSession) closeSession =
        library.Function<decltype(&::CloseSession)>("CloseSession");
    decltype(&::SaveSession) saveSession =
        library.Function<decltype(&::SaveSession)>("SaveSession");
    decltype(&::InsertItemBlocks) insertItemBlocks =
        library.Function<decltype(&::InsertItemBlocks)>("InsertItemBlocks");
    decltype(&::OpenItem) openItem = library.Function<decltype(&::OpenItem)>("OpenItem");
    decltype(&::CloseItem) closeItem = library.Function<decltype(&::CloseItem)>("CloseItem");
    decltype(&::InsertValue) insertValue =
        library.Function<decltype(&::InsertValue)>("InsertValue");
};

constexpr int kChildren = 64;

double Build(Api& api, int parents, const std::string& path)
{
    auto start = std::chrono::steady_clock::now();
    int32_t h = -1;
    api.newSession(&h);
    char name[32];
    bool ok = true;
    for (int p = 0; p < parents; ++p) {
        ok = api.insertItemBlocks(10, 1, h) && ok;
        ok = api.openItem(10, 65535, h) && ok;
        std::snprintf(name, sizeof name, "parent %d", p);
        ok = api.insertValue(1002, name, h) && ok;
        for (int c = 0; c < kChildren; ++c) {
            ok = api.insertItemBlocks(20, 1, h) && ok;
            ok = api.openItem(20, 65535, h) && ok;
            std::snprintf(name, sizeof name, "child %d.%d", p, c);
            ok = api.insertValue(1002, name, h) && ok;
            uint32_t value = static_cast<uint32_t>(p * kChildren + c);
            ok = api.insertValue(1018, &value, h) && ok;
            api.closeItem(h);
        }
        api.closeItem(h);
    }
    bool saved = ok && api.saveSession(path.c_str(), h);
    api.closeSession(h);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!saved) {
        std::fprintf(stderr, "cannot build or save %s\n", path.c_str());
        std::exit(1);
    }
    return seconds;
}

bool Loaded(const Api& api)
{
    if (api.library.IsLoaded() && api.newSession && api.insertValue)
        return true;
    std::fprintf(stderr, "cannot load the library: %s\n", api.library.Error().c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: bench_velmora_insert [folder of the peer's libvelmora.so]\n");
        return 2;
    }
    Api api("Velmora");
    if (!Loaded(api))
        return 1;
    // The peer's copy of the library is a file of its own, loaded beside this build's.
    std::unique_ptr<Api> peer;
    if (argc == 2) {
        peer = std::make_unique<Api>(std::string(argv[1]) + "/libvelmora.so");
        if (!Loaded(*peer))
            return 1;
    }
    std::string path =
        qyr::os::TempFolder() + "/velmora_insert_bench_" + std::to_string(getpid()) + ".stf";
    double single = 1e9, doubled = 1e9, peerSingle = 1e9, peerDoubled = 1e9;
    for (int round = 0; round < 3; ++round) {
        single = std::min(single, Build(api, 500, path));
        doubled = std::min(doubled, Build(api, 1000, path));
        if (peer) {
            peerSingle = std::min(peerSingle, Build(*peer, 500, path));
            peerDoubled = std::min(peerDoubled, Build(*peer, 1000, path));
        }
    }
    std::filesystem::remove(path);
    std::printf("  500 x %d children, inserted and saved: %8.2f ms\n", kChildren, single * 1e3);
    std::printf("1,000 x %d children, inserted and saved: %8.2f ms\n", kChildren, doubled * 1e3);
    std::printf("doubled / single ratio: %.2f (aim: below 4)\n", doubled / single);
    if (peer) {
        std::printf("the peer (%s):\n", peer->library.Path().c_str());
        std::printf("  500 x %d children: %8.2f ms, this build / the peer: %.3f\n", kChildren,
                    peerSingle * 1e3, single / peerSingle);
        std::printf("1,000 x %d children: %8.2f ms, this build / the peer: %.3f\n", kChildren,
                    peerDoubled * 1e3, doubled / peerDoubled);
    }
    return 0;
}
