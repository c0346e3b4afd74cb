// Arbitrary bytes into the bounded LZRW1/KH decoder. The first two bytes give the
// destination's capacity (low byte first), the rest is the block. The decoder must never
// touch memory outside its buffers, must agree with a plain step-by-step decoder on the
// result and the bytes, must leave the destination past the decoded bytes untouched, and
// whatever it decodes must compress and decode back to itself.
#include "filelib/Lzrw1kh.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The format decoded one item at a time, every bound checked before it is used.
int64_t PlainDecode(const uint8_t* s, size_t length, uint8_t* d, size_t capacity)
{
    if (length == 0)
        return -1;
    if (s[0] == velmora::Lzrw1khStoredFlag) {
        if (length - 1 > capacity)
            return -1;
        for (size_t i = 1; i < length; ++i)
            d[i - 1] = s[i];
        return int64_t(length - 1);
    }
    if (length < 3)
        return -1;
    size_t x = 3, y = 0, bits = 16;
    uint32_t control = s[1] * 256u + s[2];
    while (x < length) {
        if (bits == 0) {
            if (length - x < 3) // a control word always has an item after it
                return -1;
            control = s[x] * 256u + s[x + 1];
            x += 2;
            bits = 16;
        }
        if ((control & 0x8000) == 0) {
            if (y == capacity)
                return -1;
            d[y++] = s[x++];
        } else {
            if (length - x < 2)
                return -1;
            const size_t offset = s[x] * 16u + (s[x + 1] >> 4);
            if (offset == 0) {
                if (length - x < 4)
                    return -1;
                const size_t n = s[x + 1] * 256u + s[x + 2] + 16;
                if (n > capacity - y)
                    return -1;
                for (size_t i = 0; i < n; ++i)
                    d[y++] = s[x + 3];
                x += 4;
            } else {
                const size_t n = (s[x + 1] & 15u) + 3;
                if (offset > y || n > capacity - y)
                    return -1;
                for (size_t i = 0; i < n; ++i, ++y)
                    d[y] = d[y - offset];
                x += 2;
            }
        }
        control = (control << 1) & 0xFFFF;
        --bits;
    }
    return int64_t(y);
}

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t capacity = data[0] | size_t{data[1]} << 8;
    // Buffers of exactly the sizes given, so that the sanitizer sees a byte too far.
    const std::vector<uint8_t> block(data + 2, data + size);
    // A fill that a block decoding to fewer bytes must leave as it is past them.
    std::vector<uint8_t> out(capacity, 0xA5), plain(capacity);

    const int64_t n = velmora::Lzrw1khDecompress(block.data(), out.data(), block.size(), capacity);
    const int64_t expected = PlainDecode(block.data(), block.size(), plain.data(), capacity);
    Check(n == expected);
    if (n < 0)
        return 0;
    const auto decoded = static_cast<size_t>(n);
    Check(decoded <= capacity);
    Check(std::equal(out.begin(), out.begin() + n, plain.begin()));
    Check(std::all_of(out.begin() + n, out.end(), [](uint8_t b) { return b == 0xA5; }));

    std::vector<uint8_t> packed(decoded + 1), back(decoded);
    const size_t packedSize = velmora::Lzrw1khCompress(out.data(), packed.data(), decoded);
    Check(packedSize <= decoded + 1);
    Check(velmora::Lzrw1khDecompress(packed.data(), back.data(), packedSize, decoded) == n);
    Check(std::equal(back.begin(), back.end(), out.begin()));
    return 0;
}
