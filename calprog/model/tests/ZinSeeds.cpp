// Writes the seed corpus of the zin_reader fuzz target: for each version a small definition
// file, less its 64-byte header block, behind one byte that picks that version's header text
// (in the order the fuzz target lists them). Run by hand: calprog_zin_seeds <folder>.
#include "tools/samples/ZinWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Builds one small definition that fills many record kinds at once. Records refer to each other by
// position: userIndex 1 on Trim means the second entry of d.users, so reordering a list changes
// what the others point at.
ZinDefinition SeedDefinition()
{
    ZinDefinition d;
    d.ecuType = "SEEDECU1";
    d.ecuVersion = "1.00";
    d.calNameLength = 8;
    d.trimLinks = 1;
    d.hasDataStream = 1;
    d.password = 1;
    d.regions = {{256, "Calibration", {4, 0, 0, 1, 1}, {3, 0xFE, 1, 1, 1}}};
    ZinUser fixed;
    fixed.name = "Fixed";
    fixed.multiplier = 1.8f;
    fixed.offset = 32.0f;
    ZinUser variable;
    variable.name = "Variable";
    variable.multSource = 0;
    variable.chainIndex = 0;
    variable.lookup = ZinLookup{{0, 100, 10, 50}, {0.0f, 10.0f, 1.0f, 5.0f}};
    d.users = {fixed, variable};
    d.optionLists = {{{{0, "Off"}, {1, "On"}}, {}}};
    ZinItem text;
    text.name = "Text";
    d.strings = {{text, 8}};
    ZinParam rpm;
    rpm.item.name = "RPM";
    rpm.item.address = {1, 0x10, 1, 1, 1};
    rpm.item.lookup = ZinLookup{{0, 100, 10}, {0.0f, 10.0f, 1.0f}};
    ZinParam trim;
    trim.item.name = "Trim";
    trim.item.userIndex = 1;
    trim.linkedMap = 1;
    d.params = {rpm, trim};
    ZinItem option;
    option.name = "Switch";
    option.optionListIndex = 0;
    d.options = {option};
    ZinTable table;
    table.item.name = "Axis";
    table.count = 8;
    table.axisUserIndex = 0;
    d.tables = {table};
    ZinMap map;
    map.item.name = "Fuel";
    map.xCount = 4;
    map.yCount = 4;
    map.xAxisUserIndex = 1;
    d.maps = {map};
    d.stream = {"Stream", "", {3, 0x80, 1, 1, 1}, 0, 8};
    ZinLog log;
    log.name = "Fuel log";
    log.mapIndex = 0;
    d.logs = {log};
    ZinParamTbl list;
    list.name = "Engine";
    list.indexes = {0, 1};
    d.paramTbls = {list};
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means wrong usage and 1 a failed write, so a script can tell them apart.
    if (argc != 2) {
        std::fprintf(stderr, "usage: calprog_zin_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Makes missing parent folders too and accepts a folder that already exists; other failures
    // throw.
    std::filesystem::create_directories(folder);
    const ZinDefinition d = SeedDefinition();
    const auto& versions = ZinVersions();
    for (size_t i = 0; i < versions.size(); ++i) {
        const std::string file = WriteZin(d, versions[i]);
        std::ofstream out(folder / ("v" + std::to_string(versions[i])), std::ios::binary);
        // The byte is the position in ZinVersions(), not the version number, so that list must
        // keep the fuzz target's order.
        out.put(static_cast<char>(i));
        // The size is unsigned, so the file must hold at least 64 bytes for the subtraction to
        // make sense.
        out.write(file.data() + 64, static_cast<std::streamsize>(file.size() - 64));
        // A stream keeps its failed state, so this one test covers opening the file and both
        // writes. Seeds written earlier stay in the folder.
        if (!out) {
            std::fprintf(stderr, "cannot write seeds into %s\n", argv[1]);
            return 1;
        }
    }
    return 0;
}
