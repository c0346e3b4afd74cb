#include "filelib/Lzrw1kh.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& input)
{
    Bytes out(input.size() + 1);
    out.resize(Lzrw1khCompress(input.data(), out.data(), input.size()));
    return out;
}

std::optional<Bytes> Decompress(const Bytes& block, size_t capacity)
{
    Bytes out(capacity);
    const int64_t n = Lzrw1khDecompress(block.data(), out.data(), block.size(), capacity);
    if (n < 0)
        return std::nullopt;
    out.resize(static_cast<size_t>(n));
    return out;
}

// The algorithm written down step by step, as slow and plain as it can be: the oracle that
// the fast compressor must match byte for byte.
Bytes PlainCompress(const Bytes& input)
{
    const size_t length = input.size();
    Bytes in = input;
    in.resize(length + 32, 0); // the bytes past the end never decide anything
    Bytes out(length + 16);
    std::array<uint16_t, 4096> table;
    table.fill(0xFFFF);
    out[0] = 0x40;
    size_t x = 0, y = 3, z = 1, bit = 0;
    uint16_t control = 0;
    while (x < length && y <= length) {
        if (bit > 15) {
            out[z] = uint8_t(control >> 8);
            out[z + 1] = uint8_t(control);
            z = y;
            y += 2;
            bit = 0;
        }
        size_t size = 1;
        while (in[x + size] == in[x] && size < 4095 && x + size < length)
            ++size;
        if (size >= 16) {
            out[y] = 0;
            out[y + 1] = uint8_t((size - 16) >> 8);
            out[y + 2] = uint8_t(size - 16);
            out[y + 3] = in[x];
            y += 4;
            x += size;
            control = uint16_t(control * 2 + 1);
        } else {
            const uint32_t h =
                ((((((in[x] * 16u) ^ in[x + 1]) * 16u) ^ in[x + 2]) * 40543u) >> 4) & 0x0FFF;
            const int64_t p = int16_t(table[h]);
            size = 0;
            if (p != -1 && int64_t(x) - p < 4096)
                while (size < 18 && in[x + size] == in[p + size] && x + size < length)
                    ++size;
            table[h] = uint16_t(x);
            if (size >= 3) {
                const uint32_t key = uint32_t(x - p) * 16 + uint32_t(size - 3);
                out[y] = uint8_t(key >> 8);
                out[y + 1] = uint8_t(key);
                y += 2;
                x += size;
                control = uint16_t(control * 2 + 1);
            } else {
                out[y++] = in[x++];
                control = uint16_t(control * 2);
            }
        }
        ++bit;
    }
    control = uint16_t(control << (16 - bit));
    out[z] = uint8_t(control >> 8);
    out[z + 1] = uint8_t(control);
    if (y > length) {
        out.assign(1, 0x80);
        out.insert(out.end(), input.begin(), input.end());
        return out;
    }
    out.resize(y);
    return out;
}

// One item of a compressed block, with the output position where it starts.
struct Item
{
    char kind; // 'L' literal, 'C' copy, 'R' run
    size_t at;
    size_t offset;
    size_t length;
};

std::vector<Item> Items(const Bytes& block)
{
    std::vector<Item> items;
    size_t x = 3, at = 0, bits = 16;
    uint32_t control = block[1] * 256u + block[2];
    while (x < block.size()) {
        if (bits == 0) {
            control = block[x] * 256u + block[x + 1];
            x += 2;
            bits = 16;
        }
        if ((control & 0x8000) == 0) {
            items.push_back({'L', at, 0, 1});
            x += 1;
        } else if (block[x] == 0 && block[x + 1] < 16) {
            items.push_back({'R', at, 0, block[x + 1] * 256u + block[x + 2] + 16u});
            x += 4;
        } else {
            items.push_back(
                {'C', at, block[x] * 16u + (block[x + 1] >> 4), (block[x + 1] & 15u) + 3});
            x += 2;
        }
        at += items.back().length;
        control = (control << 1) & 0xFFFF;
        --bits;
    }
    return items;
}

const Item* ItemAt(const std::vector<Item>& items, size_t at)
{
    for (const auto& item : items)
        if (item.at == at)
            return &item;
    return nullptr;
}

Bytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out)
        b = uint8_t(rng());
    return out;
}

// Text-like data with repeats near and far, runs of every length and random stretches, so
// that literals, copies and runs all arise.
Bytes MixedBytes(size_t n, uint32_t seed)
{
    static const char* const words[] = {"Channel ",  "Boost ", "RPM ", "Lambda ", "Throttle ",
                                        "Injector ", "0.00 ",  "kPa ", "\r\n"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        switch (rng() % 6) {
        case 0: {
            // Drawn one by one: the order of a call's arguments is the compiler's choice, and
            // the digests below were taken with the byte drawn before the length.
            const auto value = uint8_t(rng());
            const uint32_t length = rng() % 40 + 1;
            out.insert(out.end(), length, value);
            break;
        }
        case 1:
            for (int i = rng() % 30; i > 0; --i)
                out.push_back(uint8_t(rng()));
            break;
        default: {
            const char* w = words[rng() % std::size(words)];
            out.insert(out.end(), w, w + std::strlen(w));
        }
        }
    }
    out.resize(n);
    return out;
}

Bytes Hex(std::initializer_list<int> bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

// A pattern of 18 distinct bytes at first and again at second, with runs of a filler byte
// around them: runs take no hash entries, so the pattern's entry survives until second.
Bytes PatternTwice(size_t first, size_t second, size_t total)
{
    Bytes in(total, 'z');
    for (size_t i = 0; i < 18; ++i) {
        in[first + i] = uint8_t('A' + i);
        in[second + i] = uint8_t('A' + i);
    }
    return in;
}

// Memory whose end touches an inaccessible page, so a read or write of even one byte past
// the end crashes in any build.
class GuardedBuffer
{
public:
    explicit GuardedBuffer(size_t size)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        span_ = (size + page - 1) / page * page + page;
        base_ = static_cast<uint8_t*>(
            mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        EXPECT_EQ(mprotect(base_ + span_ - page, page, PROT_NONE), 0);
        data_ = base_ + span_ - page - size;
    }
    ~GuardedBuffer() { munmap(base_, span_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return data_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t span_ = 0;
};

} // namespace

TEST(Lzrw1kh, CompressesARunARepeatedTripleAndShortInputsExactly)
{
    const struct
    {
        Bytes input;
        Bytes block;
    } cases[] = {
        {Bytes(20, 0x41), Hex({0x40, 0x80, 0x00, 0x00, 0x00, 0x04, 0x41})},
        {Hex({0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0x41, 0x42, 0x43}),
         Hex({0x40, 0x10, 0x00, 0x41, 0x42, 0x43, 0x00, 0x33})},
        {Bytes{}, Hex({0x80})},
        {Hex({0x41}), Hex({0x80, 0x41})},
        {Hex({0x41, 0x41}), Hex({0x80, 0x41, 0x41})},
        {Hex({0x41, 0x41, 0x41}), Hex({0x80, 0x41, 0x41, 0x41})},
        {Hex({1, 2, 3, 4, 5, 6, 7}), Hex({0x80, 1, 2, 3, 4, 5, 6, 7})},
        // Runs: 15 equal bytes are a literal and a copy one back, 16 to 4095 one run item.
        {Bytes(15, 0x41), Hex({0x40, 0x40, 0x00, 0x41, 0x00, 0x1B})},
        {Bytes(16, 0x41), Hex({0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 0x41})},
        {Bytes(4095, 0x41), Hex({0x40, 0x80, 0x00, 0x00, 0x0F, 0xEF, 0x41})},
        {Bytes(4096, 0x41), Hex({0x40, 0x80, 0x00, 0x00, 0x0F, 0xEF, 0x41, 0x41})},
        {Bytes(5000, 0x41),
         Hex({0x40, 0xC0, 0x00, 0x00, 0x0F, 0xEF, 0x41, 0x00, 0x03, 0x79, 0x41})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Compress(c.input), c.block) << "input of " << c.input.size() << " bytes";
        EXPECT_EQ(Decompress(c.block, c.input.size()), c.input) << c.input.size();
    }
}

TEST(Lzrw1kh, IncompressibleInputIsStoredWithOneExtraByte)
{
    for (size_t n : {size_t(4), size_t(100), size_t(32768), size_t(70000)}) {
        const Bytes input = RandomBytes(n, uint32_t(n));
        const Bytes block = Compress(input);
        ASSERT_EQ(block.size(), n + 1);
        EXPECT_EQ(block[0], 0x80);
        EXPECT_TRUE(std::equal(input.begin(), input.end(), block.begin() + 1));
        EXPECT_EQ(Decompress(block, n), input);
    }
}

TEST(Lzrw1kh, MatchesThePlainAlgorithmByteForByte)
{
    std::vector<Bytes> inputs;
    for (uint32_t seed = 1; seed <= 4; ++seed)
        inputs.push_back(MixedBytes(140000, seed)); // past 65536: positions wrap in the table
    inputs.push_back(RandomBytes(40000, 7));
    Bytes ramps(100000);
    for (size_t i = 0; i < ramps.size(); i += 2) {
        const auto v = uint16_t(i / 64 + (i * 7919 % 5));
        ramps[i] = uint8_t(v >> 8);
        ramps[i + 1] = uint8_t(v);
    }
    inputs.push_back(ramps);
    // Near-incompressible input, so that the compressed size lands on both sides of the
    // input size as the length grows.
    Bytes edgy = RandomBytes(3000, 9);
    for (size_t i = 40; i + 18 < edgy.size(); i += 143)
        std::memcpy(&edgy[i], &edgy[i - 40], 18);
    for (size_t n = 0; n <= edgy.size(); ++n)
        inputs.emplace_back(edgy.begin(), edgy.begin() + n);

    size_t stored = 0;
    for (const auto& input : inputs) {
        const Bytes block = Compress(input);
        ASSERT_EQ(block, PlainCompress(input)) << "input of " << input.size() << " bytes";
        stored += block[0] == 0x80;
    }
    EXPECT_GT(stored, 500u) << "of " << inputs.size();
    EXPECT_LT(stored, inputs.size() - 500);
}

TEST(Lzrw1kh, CopiesReachBack4095BytesAndNoFurther)
{
    for (size_t distance : {size_t(4095), size_t(4096)}) {
        const Bytes input = PatternTwice(0, distance, distance + 40);
        const Bytes block = Compress(input);
        ASSERT_EQ(block[0], 0x40);
        const auto items = Items(block);
        const Item* item = ItemAt(items, distance);
        ASSERT_NE(item, nullptr) << distance;
        if (distance == 4095) {
            EXPECT_EQ(item->kind, 'C');
            EXPECT_EQ(item->offset, 4095u);
            EXPECT_EQ(item->length, 18u);
        } else {
            EXPECT_EQ(item->kind, 'L');
        }
        EXPECT_EQ(Decompress(block, input.size()), input);
    }
}

TEST(Lzrw1kh, PositionsFrom32768OnAreNeverCopySources)
{
    const struct
    {
        size_t first, second;
        bool copy;
    } cases[] =
        {
            {1000, 1100, true},    {32700, 32800, true},  {32767, 36862, true},
            {32767, 36863, false}, {32768, 32868, false}, {40000, 40100, false},
            {66000, 66100, false}, // wraps to a small entry, still too far back
        };
    for (const auto& c : cases) {
        const Bytes input = PatternTwice(c.first, c.second, c.second + 100);
        const Bytes block = Compress(input);
        ASSERT_EQ(block, PlainCompress(input));
        const auto items = Items(block);
        const Item* first = ItemAt(items, c.first);
        const Item* second = ItemAt(items, c.second);
        ASSERT_TRUE(first && second) << c.first << " " << c.second;
        EXPECT_EQ(first->kind, 'L') << c.first;
        EXPECT_EQ(second->kind, c.copy ? 'C' : 'L') << c.first << " " << c.second;
        if (c.copy) {
            EXPECT_EQ(second->offset, c.second - c.first);
        }
        EXPECT_EQ(Decompress(block, input.size()), input);
    }
}

// Every length from 0 to 70000 makes the round trip, in interleaved shards that CTest runs
// side by side.
class Lzrw1khRoundTrip : public testing::TestWithParam<size_t>
{
public:
    static constexpr size_t MaxLength = 70000;
    static constexpr size_t Shards = 8;
};

TEST_P(Lzrw1khRoundTrip, EveryLengthComesBack)
{
    static const Bytes mixed = MixedBytes(MaxLength, 42);
    static const Bytes random = RandomBytes(MaxLength, 43);
    Bytes block(MaxLength + 1), back(MaxLength);
    size_t compressed = 0, total = 0;
    for (const Bytes* source : {&mixed, &random}) {
        for (size_t n = GetParam(); n <= MaxLength; n += Shards) {
            const size_t size = Lzrw1khCompress(source->data(), block.data(), n);
            ASSERT_LE(size, n + 1);
            if (source == &random) {
                ASSERT_EQ(block[0], 0x80) << n;
            }
            compressed += block[0] == 0x40;
            ++total;
            ASSERT_EQ(Lzrw1khDecompress(block.data(), back.data(), size, n), int64_t(n)) << n;
            ASSERT_EQ(std::memcmp(back.data(), source->data(), n), 0) << n;
        }
    }
    EXPECT_GT(compressed, total / 3); // the mixed half, nearly all of it
}

INSTANTIATE_TEST_SUITE_P(Lzrw1kh, Lzrw1khRoundTrip,
                         testing::Range<size_t>(0, Lzrw1khRoundTrip::Shards));

TEST(Lzrw1kh, OverlappingCopiesRepeatTheBytesJustWritten)
{
    for (size_t offset = 1; offset <= 20; ++offset) {
        for (size_t length = 3; length <= 18; ++length) {
            // 20 literals 1..20, then one copy.
            Bytes block = Hex({0x40, 0x00, 0x00});
            for (int i = 1; i <= 16; ++i)
                block.push_back(uint8_t(i));
            block.insert(block.end(), {0x08, 0x00});
            block.insert(block.end(), {17, 18, 19, 20});
            block.push_back(uint8_t(offset >> 4));
            block.push_back(uint8_t((offset & 15) << 4 | (length - 3)));
            Bytes expected;
            for (int i = 1; i <= 20; ++i)
                expected.push_back(uint8_t(i));
            for (size_t i = 0; i < length; ++i)
                expected.push_back(expected[expected.size() - offset]);
            EXPECT_EQ(Decompress(block, expected.size()), expected) << offset << " " << length;
        }
    }
}

// Copies from every short offset in the middle of a long block, where the decoder takes whole
// words without a check per item and writes past an item: the output is right and the
// destination past the decoded size is left as it was.
TEST(Lzrw1kh, ShortOffsetsInsideALongBlockRepeatTheBytesJustWritten)
{
    struct Block
    {
        Bytes bytes{0x40};
        size_t control = 0;
        unsigned items = 16;
        Bytes decoded;

        void Item(bool copy)
        {
            if (items == 16) {
                control = bytes.size();
                bytes.insert(bytes.end(), {0, 0});
                items = 0;
            }
            if (copy)
                bytes[control + (items < 8 ? 0 : 1)] |= uint8_t(0x80 >> (items % 8));
            ++items;
        }
        void Literals(size_t n)
        {
            for (size_t i = 0; i < n; ++i) {
                Item(false);
                bytes.push_back(uint8_t(decoded.size() * 7 + 1));
                decoded.push_back(bytes.back());
            }
        }
        void Copy(size_t offset, size_t length)
        {
            Item(true);
            bytes.push_back(uint8_t(offset >> 4));
            bytes.push_back(uint8_t((offset & 15) << 4 | (length - 3)));
            for (size_t i = 0; i < length; ++i)
                decoded.push_back(decoded[decoded.size() - offset]);
        }
    };
    // Literals after the copies: from none (the end of the block takes them one by one) to
    // many (the copies lie well inside).
    for (size_t after : {0, 13, 27, 40, 44, 48, 52, 56, 600}) {
        for (size_t offset = 1; offset <= 40; ++offset) {
            for (size_t length = 3; length <= 18; ++length) {
                Block block;
                block.Literals(600 + length);
                block.Copy(offset, length);
                block.Copy(offset, 21 - length);
                block.Literals(1);
                block.Copy(offset + 1, length);
                block.Literals(after);
                const std::string what = std::to_string(offset) + " " + std::to_string(length) +
                                         " " + std::to_string(after);
                Bytes out(block.decoded.size() + 64, 0xEE);
                ASSERT_EQ(Lzrw1khDecompress(block.bytes.data(), out.data(), block.bytes.size(),
                                            out.size()),
                          int64_t(block.decoded.size()))
                    << what;
                EXPECT_TRUE(std::equal(block.decoded.begin(), block.decoded.end(), out.begin()))
                    << what;
                EXPECT_EQ(std::count(out.begin() + block.decoded.size(), out.end(), 0xEE), 64)
                    << what;
            }
        }
    }
}

TEST(Lzrw1kh, DecodesAnyFlagButStoredAsCompressed)
{
    for (int flag : {0x00, 0x40, 0x41, 0x7F, 0x81, 0xFF})
        EXPECT_EQ(Decompress(Hex({flag, 0x80, 0x00, 0x00, 0x00, 0x04, 0x41}), 20), Bytes(20, 0x41))
            << flag;
    EXPECT_EQ(Decompress(Hex({0x80}), 0), Bytes{});
    EXPECT_EQ(Decompress(Hex({0x40, 0x00, 0x00}), 0), Bytes{});
}

TEST(Lzrw1kh, RejectsDamagedBlocksAndTooSmallDestinations)
{
    const Bytes twentyA = Hex({0x40, 0x80, 0x00, 0x00, 0x00, 0x04, 0x41});
    const Bytes nine = Hex({0x40, 0x10, 0x00, 0x41, 0x42, 0x43, 0x00, 0x33});
    const struct
    {
        const char* what;
        Bytes block;
        size_t capacity;
        int64_t result;
    } cases[] = {
        {"empty block", {}, 100, -1},
        {"control word cut off", Hex({0x40, 0x00}), 100, -1},
        {"flag alone", Hex({0x40}), 100, -1},
        {"copy before the start", Hex({0x40, 0x80, 0x00, 0x00, 0x10}), 100, -1},
        {"copy one too far back", Hex({0x40, 0x40, 0x00, 0x41, 0x00, 0x20}), 100, -1},
        {"copy just far enough back", Hex({0x40, 0x40, 0x00, 0x41, 0x00, 0x10}), 100, 4},
        {"copy cut off", Hex({0x40, 0x40, 0x00, 0x41, 0x00}), 100, -1},
        {"run cut off after two bytes", Hex({0x40, 0x80, 0x00, 0x00, 0x00}), 100, -1},
        {"run cut off after three bytes", Hex({0x40, 0x80, 0x00, 0x00, 0x00, 0x04}), 100, -1},
        {"next control word cut off",
         Hex({0x40, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x80}), 100, -1},
        {"control word with nothing after it",
         Hex({0x40, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x00, 0x00}), 100,
         -1},
        {"run exactly fits", twentyA, 20, 20},
        {"run passes the end", twentyA, 19, -1},
        {"copy exactly fits", nine, 9, 9},
        {"copy passes the end", nine, 8, -1},
        {"literal passes the end", nine, 2, -1},
        {"largest run", Hex({0x40, 0x80, 0x00, 0x00, 0x0F, 0xFF, 0x41}), 4111, 4111},
        {"stored exactly fits", Hex({0x80, 1, 2, 3}), 3, 3},
        {"stored passes the end", Hex({0x80, 1, 2, 3}), 2, -1},
    };
    for (const auto& c : cases) {
        Bytes out(c.capacity + 1, 0xEE);
        EXPECT_EQ(Lzrw1khDecompress(c.block.data(), out.data(), c.block.size(), c.capacity),
                  c.result)
            << c.what;
        EXPECT_EQ(out[c.capacity], 0xEE) << c.what << ": wrote past the capacity";
    }
}

TEST(Lzrw1kh, UnsizedDecoderStillChecksOffsetsAndCutOffItems)
{
    Bytes out(4111);
    const Bytes good = Hex({0x40, 0x80, 0x00, 0x00, 0x0F, 0xFF, 0x41});
    EXPECT_EQ(Lzrw1khDecompressUnsized(good.data(), out.data(), good.size()), 4111);
    const Bytes before = Hex({0x40, 0x80, 0x00, 0x00, 0x10});
    EXPECT_EQ(Lzrw1khDecompressUnsized(before.data(), out.data(), before.size()), -1);
    const Bytes cut = Hex({0x40, 0x80, 0x00, 0x00, 0x00});
    EXPECT_EQ(Lzrw1khDecompressUnsized(cut.data(), out.data(), cut.size()), -1);
    EXPECT_EQ(Lzrw1khMaxDecodedSize(7), 7196u);
    EXPECT_EQ(Lzrw1khMaxDecodedSize(SIZE_MAX / 2), SIZE_MAX);
}

TEST(Lzrw1kh, NeverReadsOrWritesPastItsBuffers)
{
    // Tails that end in a run, a copy, a near-copy and random bytes, at many lengths, with
    // each buffer ending on an inaccessible page.
    Bytes tails[] = {MixedBytes(3000, 5), RandomBytes(3000, 6), Bytes(3000, 0x55)};
    for (size_t i = 2990; i < 3000; ++i)
        tails[0][i] = tails[0][i - 100];
    for (const Bytes& source : tails) {
        for (size_t n = 0; n <= source.size(); n += (n < 64 ? 1 : 37)) {
            GuardedBuffer input(n);
            std::memcpy(input.data(), source.data(), n);
            GuardedBuffer block(n + 1);
            const size_t size = Lzrw1khCompress(input.data(), block.data(), n);
            GuardedBuffer exact(size);
            std::memcpy(exact.data(), block.data(), size);
            GuardedBuffer output(n);
            ASSERT_EQ(Lzrw1khDecompress(exact.data(), output.data(), size, n), int64_t(n));
            ASSERT_EQ(std::memcmp(output.data(), source.data(), n), 0) << n;
        }
    }
}

TEST(Lzrw1kh, StopsAtTheEndOfADestinationThatIsTooSmall)
{
    // Stretches of literals each followed by a copy of 18 bytes: the widest steps of the
    // decoder, at every place the destination can end. The second input puts a run of 300
    // bytes among the copies now and then: more than a control word's other items can take, so
    // the items after it in the word must check the room again.
    const Bytes fresh = RandomBytes(4000, 12);
    const Bytes repeat(fresh.begin(), fresh.begin() + 18);
    for (const size_t runEvery : {size_t{0}, size_t{5}}) {
        Bytes input;
        for (size_t i = 18, step = 1; input.size() < 3000; i += 12, ++step) {
            input.insert(input.end(), fresh.begin() + i, fresh.begin() + i + 12);
            input.insert(input.end(), repeat.begin(), repeat.end());
            if (runEvery != 0 && step % runEvery == 0)
                input.insert(input.end(), 300 + step % 7, uint8_t(step));
        }
        const Bytes block = Compress(input);
        ASSERT_EQ(block[0], 0x40);
        for (size_t capacity = 0; capacity < input.size(); ++capacity) {
            GuardedBuffer output(capacity);
            ASSERT_EQ(Lzrw1khDecompress(block.data(), output.data(), block.size(), capacity), -1)
                << runEvery << " " << capacity;
        }
        GuardedBuffer output(input.size());
        ASSERT_EQ(Lzrw1khDecompress(block.data(), output.data(), block.size(), input.size()),
                  int64_t(input.size()));
        EXPECT_EQ(std::memcmp(output.data(), input.data(), input.size()), 0) << runEvery;
    }
}

// Eight channels of 16-bit samples as a logger records them: slow ramps with a count of noise.
Bytes LoggerSamples(size_t size)
{
    std::mt19937 rng(2);
    Bytes out;
    for (uint32_t t = 0; out.size() < size; ++t)
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const uint32_t period = 3000 + ch * 1700, phase = (t + ch * 977) % period;
            const uint32_t ramp = phase < period / 2 ? phase : period - phase;
            const uint32_t r = rng() % 8;
            const auto v = uint16_t(ch * 4000 + ramp / 8 + (r == 0) - (r == 1));
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
    out.resize(size);
    return out;
}

// Maps with axes and scalars on 16-byte boundaries after 0xFF fill, as a calibration holds.
Bytes CalibrationImage(size_t size)
{
    std::mt19937 rng(4);
    Bytes out;
    auto align = [&] {
        while (out.size() % 16 != 0)
            out.push_back(0xFF);
    };
    while (out.size() < size) {
        const uint32_t rows = 8 + rng() % 13, cols = 8 + rng() % 13, step = 1 + rng() % 8;
        const uint32_t limit = 40 + rng() % 120, base = rng() % 2000;
        const bool wide = rng() % 3 != 0;
        for (uint32_t c = 0; c < cols; ++c)
            out.push_back(uint8_t(c * 25));
        align();
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < cols; ++c) {
                const uint32_t v = base + std::min(limit, (r * 3 + c * 2) / step * step) +
                                   (rng() % 16 == 0 ? rng() % 5 : 0);
                out.push_back(uint8_t(v));
                if (wide)
                    out.push_back(uint8_t(v >> 8));
            }
        align();
        for (uint32_t i = rng() % 24; i > 0; --i)
            out.push_back(uint8_t(rng() % 3 == 0 ? 0 : rng()));
        align();
    }
    out.resize(size);
    return out;
}

// The compressor's choices are part of the format: its output on a corpus cut into the
// block sizes the programs use is kept as a digest taken before the compressor was made
// faster, and the plain algorithm must agree on every block. The blocks are compressed one
// after another on one thread, so nothing one call leaves behind may change the next.
TEST(Lzrw1kh, OutputOnTheCorpusIsUnchanged)
{
    const std::vector<Bytes> corpus = {LoggerSamples(300000), CalibrationImage(200000),
                                       MixedBytes(100000, 21), RandomBytes(20000, 22)};
    uint64_t digest = 1469598103934665603ull;
    size_t total = 0;
    for (const auto& input : corpus)
        for (const size_t blockSize : {1000, 1024, 2048, 3001, 4096, 8192, 32768, 65536, 140000}) {
            for (size_t at = 0; at < input.size(); at += blockSize) {
                const Bytes block(input.begin() + at,
                                  input.begin() + std::min(input.size(), at + blockSize));
                const Bytes packed = Compress(block);
                if (at % (blockSize * 7) == 0) {
                    ASSERT_EQ(packed, PlainCompress(block)) << blockSize << " at " << at;
                }
                for (uint8_t c : packed)
                    digest = (digest ^ c) * 1099511628211ull;
                total += packed.size();
            }
        }
    EXPECT_EQ(total, 3497481u);
    EXPECT_EQ(digest, 4590814389828054511ull);
}

TEST(Lzrw1kh, CompressesTheSameFromSeveralThreads)
{
    const Bytes input = MixedBytes(60000, 11);
    const Bytes expected = Compress(input);
    std::vector<Bytes> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] {
            for (int i = 0; i < 20 && (result.empty() || result == expected); ++i)
                result = Compress(input);
        });
    for (auto& t : threads)
        t.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}
