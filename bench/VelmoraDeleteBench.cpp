// Deletes the root's contents of a session with parents of 64 children each, followed by one
// item of another type, through the library's exports, at two sizes, one twice the other.
// Prints both times and their ratio (the aim: below 2.5, as for insertion; deleting the
// parents one at a time, each found by walking its earlier siblings, made it about 4).
// Building the session is not timed. 1,000 parents (65,002 blocks) is about the most a
// session holds.
#include "os/DynamicLibrary.h"
#include "filelib/Velmora.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

struct Api
{
    qyr::os::DynamicLibrary library{"Velmora"};
    decltype(&::NewSession) newSession = library.Function<decltype(&::NewSession)>("NewSession");
    decltype(&::CloseSession) closeSession =
        library.Function<decltype(&::CloseSession)>("CloseSession");
    decltype(&::InsertItemBlocks) insertItemBlocks =
        library.Function<decltype(&::InsertItemBlocks)>("InsertItemBlocks");
    decltype(&::OpenItem) openItem = library.Function<decltype(&::OpenItem)>("OpenItem");
    decltype(&::CloseItem) closeItem = library.Function<decltype(&::CloseItem)>("CloseItem");
    decltype(&::InsertValue) insertValue =
        library.Function<decltype(&::InsertValue)>("InsertValue");
    decltype(&::GotoRoot) gotoRoot = library.Function<decltype(&::GotoRoot)>("GotoRoot");
    decltype(&::DeleteCurrentItem) deleteCurrentItem =
        library.Function<decltype(&::DeleteCurrentItem)>("DeleteCurrentItem");
    decltype(&::GetItemCount) getItemCount =
        library.Function<decltype(&::GetItemCount)>("GetItemCount");
};

constexpr int kChildren = 64;

void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

double BuildAndDelete(Api& api, int parents)
{
    int32_t h = -1;
    api.newSession(&h);
    bool ok = api.insertItemBlocks(10, static_cast<int16_t>(parents), h);
    char name[32];
    for (int p = 0; ok && p < parents; ++p) {
        ok = api.openItem(10, p, h) && api.insertItemBlocks(20, kChildren, h);
        for (int c = 0; ok && c < kChildren; ++c) {
            std::snprintf(name, sizeof name, "child %d.%d", p, c);
            ok = api.openItem(20, c, h) && api.insertValue(1002, name, h) && api.closeItem(h);
        }
        ok = ok && api.closeItem(h);
    }
    // Another type after the parents: their entry is not the last, as in most files.
    ok = ok && api.insertItemBlocks(11, 1, h);
    if (!ok)
        Fail("cannot build the session");
    api.gotoRoot(h);
    auto start = std::chrono::steady_clock::now();
    ok = api.deleteCurrentItem(h);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint16_t left = 1;
    if (!ok || !api.getItemCount(10, &left, h) || left != 0)
        Fail("the root's contents were not deleted");
    api.closeSession(h);
    return seconds;
}

} // namespace

int main()
{
    Api api;
    if (!api.library.IsLoaded() || !api.newSession || !api.deleteCurrentItem) {
        std::fprintf(stderr, "cannot load the library: %s\n", api.library.Error().c_str());
        return 1;
    }
    double single = 1e9, doubled = 1e9;
    for (int round = 0; round < 5; ++round) {
        single = std::min(single, BuildAndDelete(api, 500));
        doubled = std::min(doubled, BuildAndDelete(api, 1000));
    }
    std::printf("  500 x %d children, root deleted: %8.3f ms\n", kChildren, single * 1e3);
    std::printf("1,000 x %d children, root deleted: %8.3f ms\n", kChildren, doubled * 1e3);
    std::printf("doubled / single ratio: %.2f (aim: below 2.5)\n", doubled / single);
    return 0;
}
