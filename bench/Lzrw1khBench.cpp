// LZRW1/KH against LZ4 and zlib level 1 on the same blocks, in one run: a saved session
// compressed whole (as the Zoki setup export does), a calibration image in blocks of 1, 2, 4
// and 8 KB, 16 MB of logger samples and 1 MB of random bytes in 32 KB blocks. Prints MB/s
// both ways and the ratios to LZ4.
#include "filelib/Lzrw1kh.h"

#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

void Put16(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(Bytes& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutShortText(Bytes& out, uint16_t id, const std::string& text)
{
    Put16(out, id);
    out.push_back(uint8_t(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// A logger setup as the library saves it: signature, a root with its type entries and a
// few values, then one block per channel with its name, unit, scaling and limits.
Bytes SavedSession(size_t target)
{
    static const char* const names[] = {"Engine speed",  "Boost",    "Lambda 1",
                                        "Throttle",      "Coolant",  "Intake air",
                                        "Injector duty", "Ignition", "Battery"};
    static const char* const units[] = {"rpm", "kPa", "AFR", "%", "degC", "V", "ms"};
    std::mt19937 rng(1);
    std::vector<Bytes> channels;
    size_t size = 19 + 40;
    while (size < target) {
        Bytes block;
        const size_t n = channels.size();
        PutShortText(block, 1002,
                     std::string(names[n % std::size(names)]) + " " + std::to_string(n + 1));
        PutShortText(block, 1004, units[rng() % std::size(units)]);
        Put16(block, 1013), Put16(block, uint32_t(n));
        Put16(block, 1018), Put32(block, 0x00100000u + uint32_t(n) * 4);
        Put16(block, 1050), block.push_back(uint8_t(rng() % 17));
        Put16(block, 1000);
        const double scale = 1.0 / double(1u << (rng() % 8));
        uint64_t bits;
        std::memcpy(&bits, &scale, sizeof bits);
        Put32(block, uint32_t(bits)), Put32(block, uint32_t(bits >> 32));
        Put16(block, 1019), Put16(block, rng() % 100);
        Put16(block, 1020), Put16(block, 1000 + rng() % 9000);
        Put16(block, 0);
        size += 4 + block.size();
        channels.push_back(std::move(block));
    }
    Bytes root;
    Put16(root, 101), Put16(root, uint32_t(channels.size()));
    PutShortText(root, 1002, "Logger setup");
    Put16(root, 1050), root.push_back(4);
    Put16(root, 0);
    size_t subtree = root.size();
    for (const auto& c : channels)
        subtree += 4 + c.size();

    const char signature[] = "VELMORA v1.00 file\x1a";
    Bytes out(signature, signature + 19);
    Put32(out, uint32_t(subtree));
    out.insert(out.end(), root.begin(), root.end());
    for (const auto& c : channels) {
        Put32(out, uint32_t(c.size()));
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// Eight channels of 16-bit samples, each a slow triangle ramp (one count every eight
// samples) with a count of noise up or down on a quarter of the samples.
Bytes LoggerSamples(size_t size)
{
    std::mt19937 rng(2);
    Bytes out;
    out.reserve(size);
    for (uint32_t t = 0; out.size() < size; ++t) {
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const uint32_t period = 3000 + ch * 1700;
            const uint32_t phase = (t + ch * 977) % period;
            const uint32_t ramp = phase < period / 2 ? phase : period - phase;
            const uint32_t r = rng() % 8;
            const int noise = r == 0 ? -1 : r == 1 ? 1 : 0;
            Put16(out, uint16_t(int(ch * 4000 + ramp / 8) + noise));
        }
    }
    out.resize(size);
    return out;
}

// A calibration image: maps of 8- and 16-bit cells with their axes, separated by groups of
// scalars and flags, each table starting on a 16-byte boundary after 0xFF fill, as an ECU's
// calibration area holds them. Map surfaces rise smoothly in steps and level off at a limit
// (full load, rev limit), with a cell tuned by hand here and there.
Bytes CalibrationImage(size_t size)
{
    std::mt19937 rng(4);
    Bytes out;
    out.reserve(size + 4096);
    auto align = [&] {
        while (out.size() % 16 != 0)
            out.push_back(0xFF);
    };
    for (uint32_t map = 0; out.size() < size; ++map) {
        const uint32_t rows = 8 + rng() % 13, cols = 8 + rng() % 13;
        const bool wide = rng() % 3 != 0;
        for (uint32_t c = 0; c < cols; ++c)
            Put16(out, 500 + c * (250 + map % 4 * 125));
        for (uint32_t r = 0; r < rows; ++r)
            out.push_back(uint8_t(10 + r * 12));
        align();
        const uint32_t step = 1 + rng() % 8, limit = 40 + rng() % 120;
        const uint32_t base = rng() % 2000;
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < cols; ++c) {
                uint32_t v = base + std::min(limit, (r * 3 + c * 2) / step * step);
                if (rng() % 16 == 0)
                    v += rng() % 5;
                if (wide)
                    Put16(out, v);
                else
                    out.push_back(uint8_t(v));
            }
        align();
        const uint32_t scalars = rng() % 24;
        for (uint32_t i = 0; i < scalars; ++i) {
            if (rng() % 3 == 0)
                Put32(out, 0);
            else
                Put16(out, uint16_t(rng() % 1200));
        }
        align();
    }
    out.resize(size);
    return out;
}

Bytes RandomBytes(size_t size)
{
    std::mt19937 rng(3);
    Bytes out(size);
    for (auto& b : out)
        b = uint8_t(rng());
    return out;
}

// One input cut into blocks, each compressed on its own.
struct Blocks
{
    const char* name;
    Bytes data;
    size_t blockSize;
};

struct Codec
{
    const char* name;
    size_t (*bound)(size_t n);
    size_t (*compress)(const uint8_t* in, size_t n, uint8_t* out, size_t capacity);
    // Returns the decoded size, or a negative number on failure.
    int64_t (*decompress)(const uint8_t* in, size_t n, uint8_t* out, size_t capacity);
};

z_stream deflater;
z_stream inflater;

const Codec codecs[] = {
    {"LZRW1/KH", [](size_t n) { return n + 1; },
     [](const uint8_t* in, size_t n, uint8_t* out, size_t) {
         return velmora::Lzrw1khCompress(in, out, n);
     },
     [](const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
         return velmora::Lzrw1khDecompress(in, out, n, capacity);
     }},
    {"LZ4", [](size_t n) { return size_t(LZ4_compressBound(int(n))); },
     [](const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
         return size_t(LZ4_compress_default(reinterpret_cast<const char*>(in),
                                            reinterpret_cast<char*>(out), int(n), int(capacity)));
     },
     [](const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
         return int64_t(LZ4_decompress_safe(reinterpret_cast<const char*>(in),
                                            reinterpret_cast<char*>(out), int(n), int(capacity)));
     }},
    {"zlib level 1", [](size_t n) { return size_t(compressBound(uLong(n))); },
     [](const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
         deflateReset(&deflater);
         deflater.next_in = const_cast<Bytef*>(in);
         deflater.avail_in = uInt(n);
         deflater.next_out = out;
         deflater.avail_out = uInt(capacity);
         return deflate(&deflater, Z_FINISH) == Z_STREAM_END ? size_t(deflater.total_out)
                                                             : size_t(0);
     },
     [](const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
         inflateReset(&inflater);
         inflater.next_in = const_cast<Bytef*>(in);
         inflater.avail_in = uInt(n);
         inflater.next_out = out;
         inflater.avail_out = uInt(capacity);
         return inflate(&inflater, Z_FINISH) == Z_STREAM_END ? int64_t(inflater.total_out)
                                                             : int64_t(-1);
     }},
};

// One codec on one input: its compressed blocks and its best times so far.
class Trial
{
public:
    Trial(const Codec& codec, const Blocks& input) : codec_(codec), input_(input)
    {
        count_ = (input.data.size() + input.blockSize - 1) / input.blockSize;
        // Small inputs are coded several times a pass, so that a pass is long enough to time.
        repeats_ = std::max<size_t>(1, (4u << 20) / input.data.size());
        packed_.resize(count_);
        packedSize_.resize(count_);
        back_.resize(input.blockSize);
        for (size_t i = 0; i < count_; ++i)
            packed_[i].resize(codec.bound(BlockLength(i)));
        CompressAll();
        CheckRoundTrip();
    }

    // One more round of timing; the best round counts.
    void Time()
    {
        compressSeconds_ = std::min(compressSeconds_, BestSeconds([&] { CompressAll(); }));
        decompressSeconds_ = std::min(decompressSeconds_, BestSeconds([&] { DecompressAll(); }));
    }

    double Ratio() const
    {
        size_t total = 0;
        for (size_t n : packedSize_)
            total += n;
        return double(total) / double(input_.data.size());
    }
    double CompressMBs() const { return Megabytes() / compressSeconds_; }
    double DecompressMBs() const { return Megabytes() / decompressSeconds_; }

private:
    size_t BlockLength(size_t i) const
    {
        return std::min(input_.blockSize, input_.data.size() - i * input_.blockSize);
    }
    const uint8_t* Block(size_t i) const { return input_.data.data() + i * input_.blockSize; }
    double Megabytes() const { return double(input_.data.size() * repeats_) / 1e6; }

    void CompressAll()
    {
        for (size_t r = 0; r < repeats_; ++r)
            for (size_t i = 0; i < count_; ++i)
                packedSize_[i] =
                    codec_.compress(Block(i), BlockLength(i), packed_[i].data(), packed_[i].size());
    }

    void DecompressAll()
    {
        for (size_t r = 0; r < repeats_; ++r)
            for (size_t i = 0; i < count_; ++i)
                sink_ += codec_.decompress(packed_[i].data(), packedSize_[i], back_.data(),
                                           back_.size());
    }

    void CheckRoundTrip()
    {
        for (size_t i = 0; i < count_; ++i) {
            const int64_t n =
                codec_.decompress(packed_[i].data(), packedSize_[i], back_.data(), back_.size());
            if (n != int64_t(BlockLength(i)) ||
                std::memcmp(back_.data(), Block(i), BlockLength(i)) != 0) {
                std::fprintf(stderr, "%s: block %zu of %s does not come back\n", codec_.name, i,
                             input_.name);
                std::exit(1);
            }
        }
    }

    // Best pass of several, for at least a tenth of a second in all.
    template <typename Pass> static double BestSeconds(Pass pass)
    {
        double best = 1e9, total = 0;
        for (int i = 0; i < 3 || total < 0.1; ++i) {
            const auto start = Clock::now();
            pass();
            const double s = std::chrono::duration<double>(Clock::now() - start).count();
            best = std::min(best, s);
            total += s;
        }
        return best;
    }

    const Codec& codec_;
    const Blocks& input_;
    size_t count_ = 0;
    size_t repeats_ = 1;
    std::vector<Bytes> packed_;
    std::vector<size_t> packedSize_;
    Bytes back_;
    int64_t sink_ = 0;
    double compressSeconds_ = 1e9;
    double decompressSeconds_ = 1e9;
};

} // namespace

// An argument runs only the inputs whose names contain it ("logger", "1 KB").
int main(int argc, char** argv)
{
    if (deflateInit(&deflater, 1) != Z_OK || inflateInit(&inflater) != Z_OK)
        return 1;
    const Bytes session = SavedSession(60 * 1024);
    const Bytes calibration = CalibrationImage(256u << 10);
    const Blocks inputs[] = {
        {"saved session 60 KB, whole", session, session.size()},
        {"calibration 256 KB, 1 KB blocks", calibration, 1u << 10},
        {"calibration 256 KB, 2 KB blocks", calibration, 2u << 10},
        {"calibration 256 KB, 4 KB blocks", calibration, 4u << 10},
        {"calibration 256 KB, 8 KB blocks", calibration, 8u << 10},
        {"logger samples 16 MB, 32 KB blocks", LoggerSamples(16u << 20), 32u << 10},
        {"random bytes 1 MB, 32 KB blocks", RandomBytes(1u << 20), 32u << 10},
    };
    for (const auto& input : inputs) {
        if (argc > 1 && !std::strstr(input.name, argv[1]))
            continue;
        std::vector<Trial> trials;
        for (const auto& codec : codecs)
            trials.emplace_back(codec, input);
        // Rounds take turns between the codecs, so that a slow spell of the machine does not
        // fall on one of them only.
        for (int round = 0; round < 5; ++round)
            for (auto& trial : trials)
                trial.Time();

        std::printf("%s\n", input.name);
        std::printf("  %-14s %8s %16s %16s\n", "codec", "size", "compress MB/s", "decompress MB/s");
        for (size_t c = 0; c < trials.size(); ++c)
            std::printf("  %-14s %7.1f%% %16.0f %16.0f\n", codecs[c].name, trials[c].Ratio() * 100,
                        trials[c].CompressMBs(), trials[c].DecompressMBs());
        std::printf("  LZRW1/KH to LZ4: compress %.2fx, decompress %.2fx\n\n",
                    trials[0].CompressMBs() / trials[1].CompressMBs(),
                    trials[0].DecompressMBs() / trials[1].DecompressMBs());
    }
    deflateEnd(&deflater);
    inflateEnd(&inflater);
    return 0;
}
