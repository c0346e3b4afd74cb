// Opens, walks and saves a blob-heavy structured file of about 100 MB (a few thousand
// channel blocks, one blob each) and, in the same run, reads the same file into memory with
// one plain read, into a fresh buffer (which pays for its first touch of every page, as the
// library's blobs do) and into a buffer already touched (the read alone). Prints the times
// and the ratios; the aim is opening within 1.5x of the plain read.
#include "filelib/VelmoraFile.h"
#include "platform/os/TempFile.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace velmora;

constexpr int kChannels = 3000;
constexpr uint32_t kBlobBytes = 33 * 1024;

void AddValue(TItemBlock& block, ValueID id, const void* data, uint32_t size)
{
    block.values.emplace_back(id, data, size);
}

TSession MakeSession()
{
    TSession s;
    s.blocks.push_back(std::make_unique<TItemBlock>());
    s.Block(0).types.push_back({107, kChannels});
    const char title[] = "\x0b"
                         "Bench file";
    AddValue(s.Block(0), 1002, title, sizeof title);
    std::vector<uint8_t> blob(kBlobBytes);
    for (int c = 0; c < kChannels; ++c) {
        auto block = std::make_unique<TItemBlock>();
        block->parent = 0;
        char name[32];
        int n = std::snprintf(name + 1, sizeof name - 1, "Channel %d", c);
        name[0] = static_cast<char>(n + 1);
        AddValue(*block, 1002, name, static_cast<uint32_t>(n + 2));
        uint8_t rate = static_cast<uint8_t>(c % 17);
        AddValue(*block, 1050, &rate, 1);
        double gain = 1.0 + c;
        AddValue(*block, 1011, &gain, 8);
        for (uint32_t i = 0; i < kBlobBytes; ++i)
            blob[i] = static_cast<uint8_t>(i * 31 + c);
        uint8_t size[4] = {static_cast<uint8_t>(kBlobBytes), static_cast<uint8_t>(kBlobBytes >> 8),
                           static_cast<uint8_t>(kBlobBytes >> 16), 0};
        AddValue(*block, kBlobSizeValue, size, 4);
        AddValue(*block, kBlobValue, blob.data(), kBlobBytes);
        s.blocks.push_back(std::move(block));
    }
    RecountBlocks(s);
    return s;
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The peer: the whole file into memory with one read. With touched, into a buffer whose
// pages were written before the clock starts.
double PlainRead(const std::string& path, size_t& bytes, bool touched = false)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    std::unique_ptr<uint8_t[]> touchedBuffer;
    if (touched) {
        touchedBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(st.st_size));
        std::memset(touchedBuffer.get(), 1, static_cast<size_t>(st.st_size));
    }
    auto start = Clock::now();
    int fd = ::open(path.c_str(), O_RDONLY);
    auto buffer = touched
                      ? std::move(touchedBuffer)
                      : std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(st.st_size));
    bytes = 0;
    while (bytes < static_cast<size_t>(st.st_size)) {
        ssize_t n = ::read(fd, buffer.get() + bytes, static_cast<size_t>(st.st_size) - bytes);
        if (n <= 0)
            break;
        bytes += static_cast<size_t>(n);
    }
    ::close(fd);
    double t = Seconds(start);
    if (buffer[bytes / 2] == 0xFF && bytes == 1)
        std::puts(""); // keep the buffer alive up to here
    return t;
}

double Open(const std::string& path, TSession& session)
{
    auto start = Clock::now();
    bool ok = OpenSessionFile(session, path);
    double t = Seconds(start);
    if (!ok) {
        std::fprintf(stderr, "open failed\n");
        std::exit(1);
    }
    return t;
}

double Walk(const TSession& session, uint64_t& sum)
{
    auto start = Clock::now();
    sum = 0;
    for (const auto& block : session.blocks) {
        for (const auto& value : block->values) {
            if (value.id == kBlobValue)
                sum += value.Data()[value.Size() - 1] + value.Size();
        }
    }
    return Seconds(start);
}

} // namespace

int main()
{
    std::string folder = qyr::os::TempFolder();
    std::string path = folder + "/velmora_file_bench_" + std::to_string(getpid()) + ".stf";
    std::string copy = path + ".saved";
    {
        TSession s = MakeSession();
        ComputeBlockSizes(s);
        if (!SaveSessionFile(s, path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    size_t bytes = 0;
    double bestRead = 1e9, bestTouched = 1e9, bestOpen = 1e9, bestWalk = 1e9, bestSave = 1e9;
    uint64_t sum = 0;
    for (int round = 0; round < 5; ++round) {
        bestRead = std::min(bestRead, PlainRead(path, bytes));
        bestTouched = std::min(bestTouched, PlainRead(path, bytes, true));
        TSession s;
        bestOpen = std::min(bestOpen, Open(path, s));
        bestWalk = std::min(bestWalk, Walk(s, sum));
        auto start = Clock::now();
        ComputeBlockSizes(s);
        if (!SaveSessionFile(s, copy))
            return 1;
        bestSave = std::min(bestSave, Seconds(start));
    }
    std::printf("file: %zu bytes, %d blocks (checksum %llu)\n", bytes, kChannels + 1,
                static_cast<unsigned long long>(sum));
    std::printf("plain read:   %8.2f ms\n", bestRead * 1e3);
    std::printf("read, touched buffer: %8.2f ms\n", bestTouched * 1e3);
    std::printf("open session: %8.2f ms\n", bestOpen * 1e3);
    std::printf("walk:         %8.2f ms\n", bestWalk * 1e3);
    std::printf("save:         %8.2f ms\n", bestSave * 1e3);
    std::printf("open / plain read ratio: %.2f (aim: at most 1.5)\n", bestOpen / bestRead);
    std::printf("open / read into a touched buffer: %.2f\n", bestOpen / bestTouched);
    std::filesystem::remove(path);
    std::filesystem::remove(copy);
    return 0;
}
