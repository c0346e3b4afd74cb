// Writes the seed corpus of the menu_file fuzz target into the folder named on the command
// line: files of both forms as the program writes them, and the ways they break.
#include "calprog/files/tests/MenuFileWriter.h"

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace menufiles;

namespace {

// The header announces three top-level keys, Tuning, Revs and Bare. All key counts here are typed
// by hand, so adding a record means raising the count of the level it joins.
Bytes EveryKind(std::string_view magic)
{
    Bytes b = Header(magic, "QYR15M4S", 3);
    KeyStart(b, "Tuning", 0, 0, 0,
             {{"TEMPLATE0000", "/home/me/Fuel.ztp"},
              {"TABLE__0001", "Boost"},
              {"MAP____0002", "Fuel"},
              {"LOG____0003", "Lambda"},
              {"INTLOG_0004", "Internal logging"},
              {"NOTES__0005", "Notes"},
              {"WIZARD_0006", "Setup"},
              {"SEPARTR0007", "Separator"},
              {"TLMTRY_0008", "Telemetry Setup"}});
    // KeyStart stops before the sub-key count, so it is written here. The next two leaves, Idle
    // and Secret, belong to Tuning; Revs and Bare are back at the top level.
    Int(b, 2);
    Leaf(b, "Idle", 9, 1, 0, {{"OPTION_0000", "Idle Up"}});
    Leaf(b, "Secret", 10, 0, 1, {});
    Leaf(b, "Revs", 1, 2, 0, {{"PARAM__0000", "rpm"}});
    Leaf(b, "Bare", 2, 0, 0, {});
    return b;
}

// Ends the file inside the first record: 17 header bytes, the count as given and the four bytes of
// "Menu", 25 in all, so a count of 512 also reaches past the end.
Bytes WithString(int32_t count)
{
    Bytes b = Header("MENU3", "QYR15M4S", 1);
    Int(b, count);
    Raw(b, "Menu");
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: calprog_menufile_seeds FOLDER\n");
        return 2;
    }
    const std::vector<OldMenu> menus = {{"Mine", {"Fuel map", "Boost table"}}, {"Empty", {}}};
    // The explicit length 5 keeps the NUL and the x after it; from the bare literal the string
    // would stop at Cut.
    const std::vector<OldMenu> options = {{"Idle group", {"Idle Up", std::string("Cut\0x", 5)}}};
    const std::vector<OldMenu> params = {{"Revs", {"rpm"}}};
    Bytes trailing = EveryKind("MENU3");
    Raw(trailing, "after the records");
    Bytes cut = EveryKind("MENU3");
    // Bare's record ends with two four-byte counts, values then sub keys, so taking 7 bytes leaves
    // a single byte of the value count.
    cut.resize(cut.size() - 7);
    Bytes badType = Header("MENU3", "QYR15M4S", 1);
    Leaf(badType, "M", 0, 3, 0, {});

    const struct
    {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"current_every_kind", EveryKind("MENU3")},
        {"current_empty", Header("MENU3", "QYR15M4S", 0)},
        {"older_every_kind", EveryKind("MENU2")},
        {"current_trailing", trailing},
        {"current_cut", cut},
        {"current_nested_16", Nested(16)},
        {"current_nested_17", Nested(17)},
        {"current_string_negative", WithString(-1)},
        {"current_string_512", WithString(512)},
        {"current_string_huge", WithString(std::numeric_limits<int32_t>::max())},
        {"current_bad_type", badType},
        {"oldest_groups", Oldest(menus, true, &options, &params)},
        {"oldest_menus_only", Oldest(menus)},
        {"oldest_clear_flags", Oldest(menus, true)},
        {"oldest_parameter_groups_only", Oldest({}, true, nullptr, &params)},
        {"not_menu_file", Header("MENU4", "QYR15M4S", 0)},
    };
    for (const auto& seed : seeds) {
        std::ofstream out(std::string(argv[1]) + "/" + seed.name,
                          std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()),
                  std::streamsize(seed.bytes.size()));
        // A failed open leaves the stream failed through the write, so this check also catches a
        // FOLDER that does not exist.
        if (!out) {
            std::fprintf(stderr, "calprog_menufile_seeds: %s not written\n", seed.name);
            return 1;
        }
    }
    return 0;
}
