// Writes the seeds of the ecu_definition fuzz target into the folder named by its argument:
// the demo definition whole, and the demo definition keeping the children of one item type
// only (for each type) of its first item that holds several types, so that the fuzzer starts
// inside every part of the reader.
//   calprog_definition_seeds fuzz/corpus/ecu_definition
#include "tools/samples/DemoFiles.h"
#include "tools/samples/VelmoraTree.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace qyr::samples;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: calprog_definition_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    const VlmNode demo = DemoDefinitionTree();
    if (!WriteVelmoraTree(demo, (folder / "demo.zin").string()))
        return 1;
    // The first item, from the root down, whose children are of several types.
    std::vector<size_t> path;
    const VlmNode* parts = &demo;
    while (parts->children.size() == 1) {
        path.push_back(0);
        parts = &parts->children[0];
    }
    std::set<uint16_t> types;
    for (const auto& child : parts->children)
        types.insert(child.type);
    for (uint16_t type : types) {
        VlmNode only = demo;
        VlmNode* node = &only;
        for (size_t i : path)
            node = &node->children[i];
        std::erase_if(node->children, [type](const VlmNode& c) { return c.type != type; });
        // A part whose references lead into another part cannot be written alone.
        WriteVelmoraTree(only, (folder / ("only_type_" + std::to_string(type) + ".zin")).string());
    }
    std::ofstream(folder / "signature_only.zin", std::ios::binary) << "VELMORA v1.00 file\x1a";
    return 0;
}
