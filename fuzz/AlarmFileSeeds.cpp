// Writes the alarm_file fuzz target's seeds: alarm_file_seeds fuzz/corpus/alarm_file
// A valid file (the demo alarms), one with a missing join, one with a second condition under
// join 0, and the valid one truncated.
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/VelmoraTree.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace qyr::samples;

namespace {

// Leaves out value 1058, the join, so the caller decides whether a condition carries one.
VlmNode Condition(const char* channel, uint8_t direction, double limit)
{
    VlmNode item = Node(110);
    item.Set(Text(1002, channel)).Set(U8(1057, direction)).Set(F64(1056, limit));
    return item;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: alarm_file_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Written first because the truncated seed is cut from this file. After a failed write, ok
    // also skips the tree files that follow.
    bool ok = WriteVelmoraTree(DemoAlarmsTree(), folder + "/valid.alm");

    VlmNode noJoin = Node(0);
    VlmNode alarm = Node(131);
    alarm.Set(Text(1002, "No join"));
    // Added as Condition returns it, with no 1058 value, which is what makes this the seed with
    // the missing join.
    alarm.Add(Condition("Engine Speed", 2, 7000));
    noJoin.Add(alarm);
    ok = ok && WriteVelmoraTree(noJoin, folder + "/missing_join.alm");

    VlmNode unused = Node(0);
    VlmNode second = Node(131);
    second.Set(Text(1002, "Second unused"));
    // The join of 0 sits on the first condition, and a second condition still follows it. A reader
    // thus meets an entry after the point where the join says there is none.
    second.Add(Condition("Throttle", 1, 5).Set(U8(1058, 0)));
    second.Add(Condition("Gear", 2, 3));
    unused.Add(second);
    ok = ok && WriteVelmoraTree(unused, folder + "/second_with_join_0.alm");

    // Cut from the bytes on disk, with the half rounded down: a file of 101 bytes leaves its first
    // 50.
    std::ifstream in(folder + "/valid.alm", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::ofstream(folder + "/truncated.alm", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    if (!ok)
        std::fprintf(stderr, "alarm_file_seeds: could not write the seeds into %s\n",
                     folder.c_str());
    return ok ? 0 : 1;
}
