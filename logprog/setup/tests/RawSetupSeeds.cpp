// Writes the seeds of the raw_setup_file fuzz target into the folder named by its argument:
//   logprog_setup_seeds fuzz/corpus/raw_setup_file
#include "tools/samples/RawSetupSample.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace qyr::samples;

// Writes four seeds, each the same sample description with one change at most, into the folder,
// which is created first. A failed write does not stop the later ones but turns the exit code into
// 1; a wrong argument count gives 2.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: logprog_setup_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    bool ok = true;
    const auto write = [&](const char* name, const RawFeDescription& d) {
        // The write stands left of && so that it still runs once ok is false.
        ok = WriteRawFeSetup((folder / name).string(), d) && ok;
    };
    write("every_flag", SampleRawFe());
    RawFeDescription missing = SampleRawFe();
    for (auto& light : missing.lights)
        light = {200, 0xFFFF, 0, 0, 0x0F};
    write("missing_inputs", missing);
    RawFeDescription longer = SampleRawFe();
    longer.size = 4598;
    write("whole_image", longer);
    RawFeDescription cut = SampleRawFe();
    cut.size = 4326;
    write("cut_before_rate", cut);
    return ok ? 0 : 1;
}
