// Deletes the root's contents of a session with parents of 64 children each, followed by one
// item of another type, through the library's exports, at two sizes, one twice the other.
// Prints both times and their ratio (the aim: below 2.5, as for insertion; deleting the
// parents one at a time, each found by walking its earlier siblings, made it about 4).
// Then the same sessions emptied by single deletes, as a program deletes items one after
// another: every parent by DeleteItem at index 0, at the last index, and by OpenItem and
// DeleteCurrentItem at index 0 (aim: doubling N costs at most 2.3x).
// Building the session is not timed. 1,000 parents (65,002 blocks) is about the most a
// session holds.
#include "filelib/Velmora.h"
#include "platform/os/DynamicLibrary.h"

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
    decltype(&::FindLocalType) findLocalType =
        library.Function<decltype(&::FindLocalType)>("FindLocalType");
    decltype(&::DeleteItem) deleteItem = library.Function<decltype(&::DeleteItem)>("DeleteItem");
    decltype(&::GetItemCount) getItemCount =
        library.Function<decltype(&::GetItemCount)>("GetItemCount");
};

constexpr int kChildren = 64;

void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

int32_t Build(Api& api, int parents)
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
    return h;
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The whole root at once.
double DeleteRoot(Api& api, int parents)
{
    const int32_t h = Build(api, parents);
    const auto start = Clock::now();
    bool ok = api.deleteCurrentItem(h);
    const double seconds = Since(start);
    uint16_t left = 1;
    if (!ok || !api.getItemCount(10, &left, h) || left != 0)
        Fail("the root's contents were not deleted");
    api.closeSession(h);
    return seconds;
}

enum class Order
{
    First,
    Last,
    OpenAndDelete
};

// Every parent by a delete of its own; the time includes counting what is left and finding
// the other item at the end (the library may finish its work there).
double DeleteOneByOne(Api& api, int parents, Order order)
{
    const int32_t h = Build(api, parents);
    const auto start = Clock::now();
    bool ok = true;
    for (int i = 0; ok && i < parents; ++i) {
        switch (order) {
        case Order::First:
            ok = api.deleteItem(10, 0, h);
            break;
        case Order::Last:
            ok = api.deleteItem(10, parents - 1 - i, h);
            break;
        case Order::OpenAndDelete:
            ok = api.openItem(10, 0, h) && api.deleteCurrentItem(h);
            break;
        }
    }
    uint16_t left = 1, other = 0;
    ok = ok && api.getItemCount(10, &left, h) && api.getItemCount(11, &other, h) &&
         api.findLocalType(11, 0, nullptr, h);
    const double seconds = Since(start);
    if (!ok || left != 0 || other != 1)
        Fail("the parents were not deleted one by one");
    api.closeSession(h);
    return seconds;
}

void Report(const char* what, double single, double doubled, double aim)
{
    std::printf("%-38s %8.3f ms %8.3f ms   ratio %.2f (aim: at most %.1f)\n", what, single * 1e3,
                doubled * 1e3, doubled / single, aim);
}

} // namespace

int main()
{
    Api api;
    if (!api.library.IsLoaded() || !api.newSession || !api.deleteCurrentItem) {
        std::fprintf(stderr, "cannot load the library: %s\n", api.library.Error().c_str());
        return 1;
    }
    std::printf("%-38s %11s %11s\n", "", "500 parents", "1,000");
    double single = 1e9, doubled = 1e9;
    for (int round = 0; round < 5; ++round) {
        single = std::min(single, DeleteRoot(api, 500));
        doubled = std::min(doubled, DeleteRoot(api, 1000));
    }
    Report("root deleted at once", single, doubled, 2.5);
    const struct
    {
        const char* name;
        Order order;
    } orders[] = {{"single deletes, first parent each time", Order::First},
                  {"single deletes, last parent each time", Order::Last},
                  {"OpenItem + DeleteCurrentItem, first", Order::OpenAndDelete}};
    for (const auto& o : orders) {
        single = doubled = 1e9;
        for (int round = 0; round < 5; ++round) {
            single = std::min(single, DeleteOneByOne(api, 500, o.order));
            doubled = std::min(doubled, DeleteOneByOne(api, 1000, o.order));
        }
        Report(o.name, single, doubled, 2.3);
    }
    return 0;
}
