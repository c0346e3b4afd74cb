// Writes the tufo_log fuzz target's seeds into the folder named: a Tufo setup with a short raw
// log (markers, a start that is a date and one that is not), as the target splits its input.
#include "tools/samples/TufoSamples.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace qyr::samples;

namespace {

// Builds one seed as a two-byte length, the setup and the raw log. An absent rate leaves the rate
// out of the setup tree, while the log is still laid out as for code 3, the code whose divisor the
// setup conversion also uses when no rate is given.
bool WriteSeed(const std::string& folder, const char* name, std::optional<uint8_t> rate, int inputs,
               const TufoStart& start, int records)
{
    std::vector<TufoInput> list;
    for (int i = 0; i < inputs; ++i)
        list.push_back({"In" + std::to_string(i), uint16_t(i), 0, uint16_t(i * 3)});
    const std::string setupFile = folder + "/" + name + ".stu";
    if (!WriteVelmoraTree(TufoSetupTree(rate, list, false), setupFile))
        return false;
    std::ifstream in(setupFile, std::ios::binary);
    std::vector<uint8_t> setup((std::istreambuf_iterator<char>(in)), {});
    // The setup only passes through a file because the tree writer needs a path; it goes again so
    // that the folder holds nothing but seeds.
    std::filesystem::remove(setupFile);
    const int code = rate.value_or(3);
    const auto log =
        TufoRawLog(start, inputs, code, records,
                   [](int i, int64_t n) { return uint16_t(i * 100 + n); }, {{1, 0}, {2, 7}});
    // Length of the setup, low byte first: 300 bytes give 44, 1. Two bytes carry sizes up to
    // 65535.
    std::vector<uint8_t> seed = {uint8_t(setup.size()), uint8_t(setup.size() >> 8)};
    seed.insert(seed.end(), setup.begin(), setup.end());
    seed.insert(seed.end(), log.begin(), log.end());
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: logprog_tufolog_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    TufoStart undated;
    // month0 counts from 0, so 13 is no month.
    undated.month0 = 13;
    // The chain stops at the first seed that fails, and the exit code is then 1.
    const bool written = WriteSeed(folder, "two_inputs_8", 8, 2, {}, 3) &&
                         WriteSeed(folder, "three_inputs_9", 9, 3, undated, 4) &&
                         WriteSeed(folder, "no_rate", std::nullopt, 1, {}, 1);
    return written ? 0 : 1;
}
