// The card erase: a 64 MB card image erased and verified through EraseCardFile (0xFF written,
// read back, 0x00 written, read back), against, in the same run, the same bytes written and
// read back with plain buffered stdio calls. Prints both (best of three) and the ratio. Aim: at
// most 1.5 times.
#include "logprog/model/LoggerCards.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using namespace qyr::logmodel;

namespace {

constexpr size_t CardSize = size_t(64) << 20;

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void MakeCard(const std::string& file)
{
    FILE* f = std::fopen(file.c_str(), "wb");
    std::vector<char> chunk(1 << 20, 'z');
    for (size_t done = 0; done < CardSize; done += chunk.size())
        std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
}

// The peer: both passes with fwrite and fread through stdio's buffers, 64 KB at a time.
size_t PlainPasses(const std::string& file)
{
    FILE* f = std::fopen(file.c_str(), "r+b");
    const size_t count = CardSize - 100;
    std::vector<unsigned char> fill(64 * 1024), back(fill.size());
    size_t bad = 0;
    for (unsigned char value : {0xFF, 0x00}) {
        std::fill(fill.begin(), fill.end(), value);
        std::fseek(f, 21, SEEK_SET);
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(count - done, fill.size());
            std::fwrite(fill.data(), 1, n, f);
            done += n;
        }
        std::fflush(f);
        std::fseek(f, 21, SEEK_SET);
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(count - done, back.size());
            if (std::fread(back.data(), 1, n, f) != n)
                break;
            bad += size_t(std::count_if(back.begin(), back.begin() + long(n),
                                        [value](unsigned char b) { return b != value; }));
            done += n;
        }
    }
    std::fclose(f);
    return bad;
}

template <typename F> double Best(F f)
{
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    }
    return best;
}

} // namespace

int main()
{
    const fs::path file = fs::temp_directory_path() / ("card-erase-" + std::to_string(::getpid()));
    MakeCard(file.string());
    int steps = 0;
    uint64_t bad = 0;
    const double erase = Best([&] {
        const EraseOutcome outcome =
            EraseCardFile(file.string(), [&steps](const EraseStep&) { ++steps; });
        bad += outcome.badBytes;
    });
    size_t plainBad = 0;
    const double plain = Best([&] { plainBad += PlainPasses(file.string()); });
    fs::remove(file);
    std::printf("EraseCardFile, 64 MB card: %.3f s (%d progress steps, %llu bad bytes)\n", erase,
                steps, static_cast<unsigned long long>(bad));
    std::printf("plain stdio write and read back: %.3f s (%zu bad bytes)\n", plain, plainBad);
    std::printf("ratio: %.2f (aim: at most 1.5)\n", erase / plain);
    return 0;
}
