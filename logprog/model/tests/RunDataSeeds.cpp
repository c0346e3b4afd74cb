// Writes the run_data fuzz target's seeds into the folder named: the demo run and setup, and
// small files that reach each road of the run-data model (chains, loops, tables, masks, maths
// channels, markers, a distance channel).
#include "tools/samples/DemoLogFiles.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace qyr::samples;

namespace {

// Puts the logger item under a root item, the shape that the trees of this program share.
VlmNode Root(VlmNode logger)
{
    VlmNode root = Node(0, "root");
    root.Add(std::move(logger));
    return root;
}

// Two inputs feed four channels with a linear, a shifted linear, a table and a mask scaling. Mask
// takes the channel Table as its source and not an input, which makes the chain.
VlmNode Small()
{
    VlmNode logger = LoggerNode(3, 95);
    AddInput(logger, "W", 3, false, WordSamples({0, 5, 3, 8, 0x1234, 0xFFFE}));
    AddInput(logger, "B", 4, true, std::vector<uint8_t>{1, 200, 3});
    logger.Add(LinearScaling("Dist", 1, 0));
    logger.Add(LinearScaling("Shifted", 0.5, 1, 9, true));
    logger.Add(TableScaling("Table", {{0, 0}, {100, 10}, {200, 30}}));
    logger.Add(MaskScaling("Mask", {}));
    logger.Add(Channel("Distance", 3, "Dist", "input:W"));
    logger.Add(Channel("Shifted", 3, "Shifted", "input:W"));
    logger.Add(Channel("Table", 4, "Table", "input:B"));
    logger.Add(Channel("Mask", 4, "Mask", "channel:Table"));
    logger.Add(LapMarker(0, 10, 44, 1));
    logger.Add(LapMarker(1, 50, 44, 2));
    // The second argument runs 10, 50, 40, 90, so this marker steps back behind the one before it.
    logger.Add(LapMarker(2, 40, 44, 1));
    logger.Add(LapMarker(3, 90, 33, {}));
    // The group's member refers to the channel Table by name.
    VlmNode group = Node(110, "group:G");
    group.Set(Text(1002, "G"));
    VlmNode member = Node(110);
    member.Set(Text(1002, "Table"));
    group.Add(std::move(member));
    logger.Add(std::move(group));
    return Root(logger);
}

// A leads to B, B to C and C back to B. The loop does not include A, so a walk starting there
// never returns to its start and must notice a repeat further along.
VlmNode Loop()
{
    VlmNode logger = LoggerNode(3, 10);
    AddInput(logger, "In", 17, false, WordSamples({1}));
    logger.Add(LinearScaling("L", 1, 0));
    logger.Add(Channel("A", 3, "L", "channel:B"));
    logger.Add(Channel("B", 3, "L", "channel:C"));
    logger.Add(Channel("C", 3, "L", "channel:B"));
    logger.Add(Channel("Fast", 3, "L", "input:In"));
    return Root(logger);
}

VlmNode Maths()
{
    VlmNode logger = LoggerNode(16, 1000);
    VlmNode maths = Node(107, "channel:Distance");
    maths.Set(Text(1002, "Distance")).Set(U8(1050, 5)).Set(U8(1086, 1));
    // The channel reaches its equation through reference 65; the equation itself holds a name and
    // no tokens.
    maths.refs = {{65, "equation:E", 1002}};
    logger.Add(std::move(maths));
    VlmNode equation = Node(130, "equation:E");
    equation.Set(Text(1002, "E"));
    logger.Add(std::move(equation));
    // The samples lie in an item of their own that bears the channel's name.
    VlmNode data = Node(135, "data:Distance");
    data.Set(Text(1002, "Distance"));
    data.data = std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1, 2, 3};
    logger.Add(std::move(data));
    return Root(logger);
}

} // namespace

// Returns 2 for a wrong number of arguments, 1 when a seed cannot be written and 0 when all are.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: logprog_rundata_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Makes missing parent folders too, and accepts a folder that already exists.
    std::filesystem::create_directories(folder);
    const struct
    {
        const char* name;
        VlmNode tree;
    } seeds[] = {
        {"demo_run.stf", DemoRunTree()}, {"demo_setup.stu", DemoSetupTree()},
        {"small.stf", Small()},          {"loop.stf", Loop()},
        {"maths.stf", Maths()},
    };
    for (const auto& s : seeds) {
        // Stops at the first failure; seeds written before it stay in the folder.
        if (!WriteVelmoraTree(s.tree, (folder / s.name).string())) {
            std::fprintf(stderr, "logprog_rundata_seeds: cannot write %s\n", s.name);
            return 1;
        }
    }
    return 0;
}
