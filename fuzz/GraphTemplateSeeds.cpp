// Writes the graph_template fuzz target's seeds: graph_template_seeds fuzz/corpus/graph_template
// A graph with overlays of two other files and choices, a histogram with manual bars and
// conditions, an XY plot without its colour mode, a file of another kind, out-of-range values,
// and the first one truncated.
#include "tools/samples/VelmoraTree.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace qyr::samples;

namespace {

// Only state 2 gets the four doubles. Window(2, 1) and Window(1, 0) come out with just 1076 and
// 1077, so the seeds also hold windows that lack them.
VlmNode Window(uint16_t kind, uint16_t state)
{
    VlmNode w = Node(140);
    w.Set(U16(1076, kind)).Set(U16(1077, state));
    if (state == 2)
        w.Set(F64(1080, 1.5)).Set(F64(1081, 2.5)).Set(F64(1078, 60)).Set(F64(1079, 40));
    return w;
}

VlmNode Overlay(uint16_t file, const char* name)
{
    VlmNode o = Node(110);
    o.Set(U16(1029, file)).Set(Text(1002, name));
    return o;
}

// A join of 0 leaves 1058 out altogether instead of storing a zero. In the histogram, the Throttle
// condition therefore has no 1058 and the Gear one after it carries 1.
VlmNode Condition(const char* channel, uint8_t sense, double limit, int join)
{
    VlmNode c = Node(141);
    if (join > 0)
        c.Set(U8(1058, uint8_t(join)));
    c.Set(Text(1002, channel)).Set(U8(1057, sense)).Set(F64(1056, limit));
    return c;
}

// Wraps the windows in the one 139 node under the root, in the order given. The braced list copies
// its elements, so a caller's named window such as graph stays its own.
VlmNode Template(std::initializer_list<VlmNode> windows)
{
    VlmNode root = Node(0);
    VlmNode t = Node(139);
    for (const VlmNode& w : windows)
        t.Add(w);
    root.Add(t);
    return root;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: graph_template_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];

    VlmNode graph = Window(0, 2);
    // The 2 agrees with the two 141 nodes added below; the out-of-range graph breaks that
    // agreement with 65535 and a single node.
    graph.Set(U16(1041, 2));
    VlmNode plot1 = Node(141);
    plot1.Set(Text(1002, "Engine Speed")).Set(U16(1032, 4)).Set(F64(1005, 0)).Set(F64(1006, 8000));
    plot1.Add(Overlay(1, "Engine Speed"));
    VlmNode plot2 = Node(141);
    plot2.Set(Text(1002, "Throttle")).Set(F64(1087, 20)).Set(F64(1088, 80));
    plot2.Add(Overlay(2, "Throttle").Set(U16(1032, 9)));
    plot2.Add(Overlay(0, "Lateral G"));
    graph.Add(plot1);
    graph.Add(plot2);
    // ok starts with this result and the later writes are joined with &&, so after one failure no
    // further tree is written and main returns 1.
    bool ok = WriteVelmoraTree(Template({graph, Window(2, 1), Window(1, 0)}),
                               folder + "/graph_two_files.dgt");

    VlmNode histogram = Window(3, 2);
    histogram.Set(Text(1002, "Engine Speed"));
    histogram.Add(Condition("Throttle", 2, 50, 0));
    histogram.Add(Condition("Gear", 1, 3, 1));
    histogram.Set(U16(1041, 10)).Set(F64(1005, 0)).Set(F64(1006, 8000)).Set(U8(1082, 0));
    // Eleven nodes for a 1041 of 10: b * 800.0 runs 0, 800, 1600 up to 8000, the same ends as 1005
    // and 1006 above.
    for (int b = 0; b <= 10; ++b)
        histogram.Add(Node(110).Set(F64(1056, b * 800.0)));
    VlmNode xy = Window(4, 2);
    xy.Add(Node(110).Set(Text(1002, "Speed")));
    xy.Add(Node(110).Set(Text(1002, "Lateral G")));
    xy.Add(Node(110).Set(Text(1002, "Throttle")));
    xy.Add(Condition("Gear", 2, 2, 0));
    xy.Set(U16(1044, 2));
    ok = ok &&
         WriteVelmoraTree(Template({Window(0, 0), histogram, xy}), folder + "/histogram_xy.dgt");

    // Built by hand because Template would put a 139 node under the root; here the root holds a
    // 131 instead.
    VlmNode other = Node(0);
    other.Add(Node(131).Set(Text(1002, "An alarm")));
    ok = ok && WriteVelmoraTree(other, folder + "/another_kind.dgt");

    VlmNode wild = Window(3, 2);
    // Here 1041 says 50 but no 110 nodes follow, whereas the histogram above pairs 10 with eleven
    // of them.
    wild.Set(F64(1080, -50)).Set(U16(1041, 50)).Set(U8(1082, 0));
    VlmNode wildXY = Window(4, 0);
    wildXY.Set(U16(1044, 1000)).Set(U16(1034, 9));
    VlmNode wildGraph = Window(0, 2);
    wildGraph.Set(U16(1041, 65535));
    wildGraph.Add(Node(141).Add(Overlay(40000, "Nowhere")));
    ok = ok && WriteVelmoraTree(Template({wild, wildXY, wildGraph, Window(9, 2)}),
                                folder + "/out_of_range.dgt");

    // Reads back the first file, so that write has to come earlier. The cut rounds down: 100 bytes
    // would leave 66.
    std::ifstream in(folder + "/graph_two_files.dgt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(folder + "/truncated.dgt", std::ios::binary)
        << bytes.substr(0, bytes.size() * 2 / 3);
    return ok ? 0 : 1;
}
