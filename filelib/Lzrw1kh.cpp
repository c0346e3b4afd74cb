#include "filelib/Lzrw1kh.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace velmora {

namespace {

constexpr size_t HashSize = 4096;
constexpr size_t MaxOffset = 4095;
constexpr size_t MinCopy = 3;
constexpr size_t MaxCopy = 18;
constexpr size_t MinRun = 16;
constexpr size_t MaxRun = 4095;
// The format's compressor keeps 16-bit signed positions in its table, so positions of 32768
// and above never come back as candidates (and past 32767 + 4095 no copy is found at all).
// Our table holds a position plus EntryBias, and 0 for an empty entry or a position that
// never comes back: a candidate lies within MaxOffset bytes of x exactly when its entry is
// greater than x, which takes one compare and accepts the same candidates.
constexpr size_t EntryBias = MaxOffset + 1;
constexpr size_t FirstUnkeptPosition = 32768;
// Past this position no candidate is ever in reach, so probing stops there.
constexpr size_t LastCopyPosition = FirstUnkeptPosition - 1 + MaxOffset;

uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store64(uint8_t* p, uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
}

void Store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

size_t Stored(const uint8_t* source, uint8_t* destination, size_t length)
{
    destination[0] = Lzrw1khStoredFlag;
    if (length > 0)
        std::memcpy(destination + 1, source, length);
    return length + 1;
}

// Number of leading bytes (in memory order) that two words share, from their XOR (not 0).
size_t CommonBytes(uint64_t diff)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<size_t>(std::countr_zero(diff)) / 8;
    else
        return static_cast<size_t>(std::countl_zero(diff)) / 8;
}

size_t CommonBytes(uint64_t a, uint64_t b)
{
    return CommonBytes(a ^ b);
}

// The bits of two words' XOR that lie in their first MinCopy bytes (in memory order).
uint64_t FirstBytesDiff(uint64_t diff)
{
    if constexpr (std::endian::native == std::endian::little)
        return diff & 0xFFFFFF;
    else
        return diff >> 40;
}

// Length of the run of equal bytes starting at x, at most MaxRun and never past the input.
size_t RunLength(const uint8_t* in, size_t x, size_t length)
{
    const size_t limit = std::min(MaxRun, length - x);
    if (limit < 2 || in[x + 1] != in[x])
        return 1;
    size_t size = 2;
    const uint64_t pattern = in[x] * 0x0101010101010101ull;
    while (size + 8 <= limit) {
        const uint64_t word = Load64(in + x + size);
        if (word != pattern)
            return size + CommonBytes(word, pattern);
        size += 8;
    }
    while (size < limit && in[x + size] == in[x])
        ++size;
    return size;
}

// Bytes that match between positions p < x when their first 8 bytes do, at most MaxCopy;
// x + MaxCopy <= length.
[[gnu::always_inline]] inline size_t MatchLengthAfterWord(const uint8_t* in, size_t p, size_t x)
{
    const uint64_t a = Load64(in + x + 8);
    const uint64_t b = Load64(in + p + 8);
    if (a != b)
        return 8 + CommonBytes(a, b);
    if (in[x + 16] != in[p + 16])
        return 16;
    return in[x + 17] == in[p + 17] ? 18 : 17;
}

// Bytes that match between positions p < x, at most MaxCopy; x + MaxCopy <= length.
[[gnu::always_inline]] inline size_t MatchLengthWithRoom(const uint8_t* in, size_t p, size_t x)
{
    const uint64_t a = Load64(in + x);
    const uint64_t b = Load64(in + p);
    if (a != b)
        return CommonBytes(a, b);
    return MatchLengthAfterWord(in, p, x);
}

// Bytes that match between positions p < x, at most MaxCopy and never past the input.
inline size_t MatchLength(const uint8_t* in, size_t p, size_t x, size_t length)
{
    if (x + MaxCopy <= length)
        return MatchLengthWithRoom(in, p, x);
    const size_t limit = length - x;
    size_t size = 0;
    while (size < limit && in[x + size] == in[p + size])
        ++size;
    return size;
}

// Byte i (in memory order) of a word read with Load64.
[[gnu::always_inline]] inline uint32_t ByteOf(uint64_t word, unsigned i)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<uint32_t>(word >> (8 * i)) & 0xFF;
    else
        return static_cast<uint32_t>(word >> (56 - 8 * i)) & 0xFF;
}

// The word read with Load64 one byte further on, but for its last byte.
[[gnu::always_inline]] inline uint64_t Next(uint64_t word)
{
    if constexpr (std::endian::native == std::endian::little)
        return word >> 8;
    else
        return word << 8;
}

// Hash of the first 3 bytes of a word read with Load64, as Hash below.
[[gnu::always_inline]] inline uint32_t HashOf(uint64_t word)
{
    const uint32_t key = (ByteOf(word, 0) << 8) ^ (ByteOf(word, 1) << 4) ^ ByteOf(word, 2);
    return ((key * 40543u) >> 4) & 0x0FFF;
}

[[gnu::always_inline]] inline uint32_t Hash(const uint8_t* p)
{
    const uint32_t key = (((p[0] * 16u) ^ p[1]) * 16u) ^ p[2];
    return ((key * 40543u) >> 4) & 0x0FFF;
}

// Copies n bytes from offset bytes back, byte by byte in effect: an offset below n repeats
// the bytes just written. Never writes past out + n.
void CopyBack(uint8_t* out, size_t offset, size_t n)
{
    const uint8_t* from = out - offset;
    // Words in ascending order read only bytes that are already final when the offset is at
    // least the word size; the last word may overlap the one before with equal bytes.
    if (offset >= 8 && n >= 8) {
        Store64(out, Load64(from));
        if (n > 16)
            Store64(out + 8, Load64(from + 8));
        Store64(out + n - 8, Load64(from + n - 8));
        return;
    }
    if (offset == 1) {
        std::memset(out, *from, n);
        return;
    }
    if (offset >= 4 && n >= 4) {
        for (size_t i = 0; i + 4 <= n; i += 4)
            Store32(out + i, Load32(from + i));
        Store32(out + n - 4, Load32(from + n - 4));
        return;
    }
    for (size_t i = 0; i < n; ++i)
        out[i] = from[i];
}

// The first 8 bytes of a copy from offset bytes back, 1 to 7 (used for 2 and 3): the first
// 4 byte by byte, the next 4 from a point of the pattern chosen so that they repeat it.
// Returns the source for the bytes from out + 8 on, which lies 8 bytes or more back (a
// multiple of offset), so that 8-byte moves in order carry on.
const uint8_t* RepeatShort(uint8_t* out, const uint8_t* from, size_t offset)
{
    static constexpr uint8_t ahead[8] = {0, 1, 2, 1, 0, 4, 4, 4};
    static constexpr int8_t back[8] = {0, 0, 0, -1, -4, 1, 2, 3};
    out[0] = from[0];
    out[1] = from[1];
    out[2] = from[2];
    out[3] = from[3];
    from += ahead[offset];
    Store32(out + 4, Load32(from));
    return from - back[offset];
}

// The bits of a 16-bit control word in reverse order: item i of the word becomes bit i.
uint32_t Reversed16(uint32_t word)
{
    static constexpr auto table = [] {
        std::array<uint8_t, 256> t{};
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned i = 0; i < 8; ++i)
                if (b & (1u << i))
                    t[b] |= static_cast<uint8_t>(0x80u >> i);
        return t;
    }();
    return (uint32_t{table[word & 0xFF]} << 8) | table[(word >> 8) & 0xFF];
}

// The hot loops below are written as small functions; they must end up inside the loops.
using HashTable = std::array<uint16_t, HashSize>;

// Where the compressor stands: input position, output position, position of the current
// control word, items in it so far and its bits. The loops below work on local copies, so
// that the compiler keeps them in registers across the byte stores.
struct Position
{
    size_t x = 0;
    size_t y = 3;
    size_t z = 1;
    unsigned bit = 0;
    uint32_t control = 0;
};

void PutRun(const uint8_t* in, uint8_t* out, size_t& x, size_t& y, size_t run)
{
    out[y] = 0;
    Put16(out + y + 1, static_cast<uint32_t>(run - MinRun));
    out[y + 3] = in[x];
    y += 4;
    x += run;
}

void PutCopy(uint8_t* out, size_t& x, size_t& y, size_t p, size_t size)
{
    Put16(out + y, static_cast<uint32_t>((x - p) * 16 + (size - MinCopy)));
    y += 2;
    x += size;
}

// Probes the table at x and enters x; true with the candidate p when one lies within
// MaxOffset bytes of x (see EntryBias).
[[gnu::always_inline]] inline bool FindCandidate(const uint8_t* in, size_t x, HashTable& table,
                                                 size_t& p)
{
    uint16_t& entry = table[Hash(in + x)];
    const size_t stored = entry;
    entry = static_cast<uint16_t>(x < FirstUnkeptPosition ? x + EntryBias : 0);
    if (stored <= x)
        return false;
    p = stored - EntryBias;
    return true;
}

// Items while a whole group of run items fits the output and the input has room for word
// reads: no bound checks inside. Stops anywhere in a group.
void CompressFast(const uint8_t* in, uint8_t* out, size_t length, HashTable& table, Position& at)
{
    constexpr size_t groupRoom = 2 + 16 * 4;
    constexpr size_t inputRoom = MaxCopy + 8;
    if (at.y + groupRoom > length)
        return;
    auto [x, y, z, bit, control] = at;
    // After a literal, the item before has made the probe for x (see below).
    bool probed = false;
    uint32_t hash = 0;
    size_t nearMask = 0;
    size_t p = 0;
    uint64_t diff = 0;
    while (x + inputRoom <= length) {
        if (bit == 16) {
            if (y + groupRoom > length)
                break;
            Put16(out + z, control);
            z = y;
            y += 2;
            bit = 0;
            control = 0;
        }
        ++bit;
        control <<= 1;
        const uint64_t word = Load64(in + x);
        if (ByteOf(word, 1) == ByteOf(word, 0)) {
            const size_t run = RunLength(in, x, length);
            if (run >= MinRun) {
                PutRun(in, out, x, y, run);
                control |= 1;
                probed = false;
                continue;
            }
        }
        // Large blocks: past LastCopyPosition every item is a literal, and this branch is taken
        // the same way for the whole first part, so it costs nothing there.
        if (x <= LastCopyPosition) {
            if (!probed) {
                hash = HashOf(word);
                const size_t stored = table[hash];
                nearMask = size_t{0} - static_cast<size_t>(stored > x);
                p = x ^ ((x ^ (stored - EntryBias)) & nearMask);
                diff = word ^ Load64(in + p);
            }
            table[hash] = static_cast<uint16_t>(x < FirstUnkeptPosition ? x + EntryBias : 0);
            // The probe for x + 1, made now (after the store above, as the next item would make
            // it) whatever this item turns out to be: the decision below is poorly predicted,
            // and after a literal the next item's decision then waits for nothing.
            const size_t nextX = x + 1;
            const uint32_t nextHash = HashOf(Next(word));
            const size_t nextStored = table[nextHash];
            const size_t nextNearMask = size_t{0} - static_cast<size_t>(nextStored > nextX);
            const size_t nextP = nextX ^ ((nextX ^ (nextStored - EntryBias)) & nextNearMask);
            const uint64_t nextDiff = Load64(in + nextX) ^ Load64(in + nextP);
            // One branch decides literal or copy. Reach (see EntryBias) becomes a mask that sends
            // the compare to x itself when the candidate is out of reach; probes fail about half
            // the time on logger data, so a branch of its own would be poorly predicted.
            if ((FirstBytesDiff(diff) | (~nearMask & 1)) == 0) {
                const size_t size = diff != 0 ? CommonBytes(diff) : MatchLengthAfterWord(in, p, x);
                PutCopy(out, x, y, p, size);
                control |= 1;
                probed = false;
                continue;
            }
            hash = nextHash;
            nearMask = nextNearMask;
            p = nextP;
            diff = nextDiff;
            probed = true;
        }
        out[y++] = static_cast<uint8_t>(ByteOf(word, 0));
        ++x;
    }
    at = {x, y, z, bit, control};
}

// The remaining items, each checked for room: once y passes length the result is the
// stored form whatever follows. Returns false then.
bool CompressRest(const uint8_t* in, uint8_t* out, size_t length, HashTable& table, Position& at)
{
    auto [x, y, z, bit, control] = at;
    while (x < length) {
        if (bit == 16) {
            Put16(out + z, control);
            z = y;
            y += 2;
            bit = 0;
            control = 0;
            if (y > length)
                return false;
        }
        ++bit;
        control <<= 1;

        const size_t run = RunLength(in, x, length);
        if (run >= MinRun) {
            if (y + 4 > length)
                return false;
            PutRun(in, out, x, y, run);
            control |= 1;
            continue;
        }
        // The last two positions cannot start a copy, and their hash would need bytes past
        // the input; nothing after them can use their table entry.
        size_t p = 0;
        if (x + 2 < length && x <= LastCopyPosition && FindCandidate(in, x, table, p)) {
            const size_t size = MatchLength(in, p, x, length);
            if (size >= MinCopy) {
                if (y + 2 > length)
                    return false;
                PutCopy(out, x, y, p, size);
                control |= 1;
                continue;
            }
        }
        if (y + 1 > length)
            return false;
        out[y++] = in[x++];
    }
    Put16(out + z, control << (16 - bit));
    at = {x, y, z, bit, control};
    return true;
}

} // namespace

size_t Lzrw1khCompress(const uint8_t* source, uint8_t* destination, size_t length)
{
    // A control word and one item already take the 3 bytes after the flag and more.
    if (length < 4)
        return Stored(source, destination, length);

    HashTable table;
    table.fill(0);
    destination[0] = Lzrw1khCompressedFlag;
    Position at;
    CompressFast(source, destination, length, table, at);
    if (!CompressRest(source, destination, length, table, at))
        return Stored(source, destination, length);
    return at.y;
}

namespace {

// Where the decoder stands in the block and in the destination.
struct Decoder
{
    const uint8_t* in;
    const uint8_t* inEnd;
    uint8_t* begin;
    uint8_t* out;
    uint8_t* outEnd;
    uint32_t control;
    unsigned bits = 16;

    size_t InputLeft() const { return static_cast<size_t>(inEnd - in); }
    size_t Room() const { return static_cast<size_t>(outEnd - out); }

    // A run item at in, with at least 4 input bytes left; checked for room.
    bool Run()
    {
        const size_t n = ((size_t{in[1]} << 8) | in[2]) + MinRun;
        if (Room() < n)
            return false;
        std::memset(out, in[3], n);
        in += 4;
        out += n;
        return true;
    }

    // A copy or run item at in, checked against every bound.
    bool CopyOrRun()
    {
        if (InputLeft() < 2)
            return false;
        const size_t offset = (size_t{in[0]} << 4) | (in[1] >> 4);
        if (offset == 0)
            return InputLeft() >= 4 && Run();
        const size_t n = (in[1] & 0x0F) + MinCopy;
        if (offset > static_cast<size_t>(out - begin) || Room() < n)
            return false;
        CopyBack(out, offset, n);
        in += 2;
        out += n;
        return true;
    }

    enum class Step
    {
        Done,
        Stop,
        Damaged
    };

    // Leaves the rest of the current word (items holds them over the stop bit) to Rest.
    Step StopIn(uint64_t items)
    {
        bits = static_cast<unsigned>(std::bit_width(items)) - 1;
        control = Reversed16(static_cast<uint32_t>(items & 0xFFFF));
        return Step::Stop;
    }

    // The items of one control word, read at in. The word is bit-reversed with a stop bit
    // above its 16 items: each step takes the literals up to the next set bit as one 16-byte
    // move, then that copy as one or two 16-byte moves, so items take no unpredictable branch
    // and the word's last literals need no step of their own. Checked: each step first checks
    // that it has room (48 bytes each way), else the whole word has room (see Fast). Runs and
    // offsets below 16 take the checked way.
    template <bool Checked> Step Word()
    {
        // Copies reaching no further back than the output at the start of the word need no
        // check of their own. One compare: offsets below 16 wrap round to large values.
        const size_t reach = static_cast<size_t>(out - begin);
        const size_t reachLimit = reach >= 16 ? reach - 15 : 0;
        uint64_t items = Reversed16(control) | 0x10000;
        for (;;) {
            if (Checked && (InputLeft() < 48 || Room() < 48))
                return StopIn(items);
            const auto literals = static_cast<size_t>(std::countr_zero(items));
            std::memcpy(out, in, 16);
            in += literals;
            out += literals;
            items = (items >> literals) >> 1;
            if (items == 0)
                return Step::Done;
            const uint32_t v = (uint32_t{in[0]} << 8) | in[1];
            const size_t offset = v >> 4;
            if (offset - 16 >= reachLimit) [[unlikely]] {
                // Other copies within the output so far. Offsets 1 to 7 each the way that timed
                // best on calibration blocks (the pattern trick stalls on its own stores from 4
                // up); from 8 bytes back, 8-byte moves in order read only bytes already final.
                if (offset != 0 && offset <= static_cast<size_t>(out - begin)) {
                    const size_t n = (v & 0x0F) + MinCopy;
                    const uint8_t* from = out - offset;
                    if (offset == 1) {
                        std::memset(out, *from, 24);
                    } else if (offset < 4) {
                        from = RepeatShort(out, from, offset);
                        Store64(out + 8, Load64(from));
                        Store64(out + 16, Load64(from + 8));
                    } else if (offset < 8) {
                        CopyBack(out, offset, n);
                    } else {
                        Store64(out, Load64(from));
                        Store64(out + 8, Load64(from + 8));
                        Store64(out + 16, Load64(from + 16));
                    }
                    out += n;
                    in += 2;
                    continue;
                }
                // Offsets before the start are damage; what is left are runs.
                if (offset != 0 || !Run())
                    return Step::Damaged;
                // A run may have taken the room the rest of the word was given.
                if (!Checked && (InputLeft() < WordInput || Room() < WordRoom))
                    return StopIn(items);
                continue;
            }
            const size_t n = (v & 0x0F) + MinCopy;
            const uint8_t* from = out - offset;
            std::memcpy(out, from, 16);
            if (n > 16)
                std::memcpy(out + 16, from + 16, 16);
            out += n;
            in += 2;
        }
    }

    // A word reads at most 34 bytes of items and the next control word, plus 16 of a literal
    // move; it writes at most 16 * 18 bytes and 14 past them.
    static constexpr size_t WordInput = 64;
    static constexpr size_t WordRoom = 16 * 18 + 32;

    // Whole control words while 48 input bytes and 48 output bytes are left. Bytes that land
    // past an item are overwritten by the items that follow (the 30 or more input bytes left
    // when this stops decode to 26 bytes or more), so a block that decodes leaves the
    // destination past its decoded size untouched. Starts on a control word with all its 16
    // items to come; leaves control and bits as Rest expects them.
    bool Fast()
    {
        for (;;) {
            // A word of 16 literals (as the end of a block longer than copies reach gives them)
            // is one move: its steps would wait for the word's reversal.
            if (control == 0 && InputLeft() >= WordInput && Room() >= WordRoom) {
                std::memcpy(out, in, 16);
                in += 16;
                out += 16;
                control = (uint32_t{in[0]} << 8) | in[1];
                in += 2;
                continue;
            }
            const Step step =
                InputLeft() >= WordInput && Room() >= WordRoom ? Word<false>() : Word<true>();
            if (step != Step::Done)
                return step == Step::Stop;
            control = (uint32_t{in[0]} << 8) | in[1];
            in += 2;
        }
    }

    // The remaining items, each checked for room.
    bool Rest()
    {
        while (in < inEnd) {
            // A control word always has an item after it.
            if (bits == 0) {
                if (InputLeft() < 3)
                    return false;
                control = (uint32_t{in[0]} << 8) | in[1];
                in += 2;
                bits = 16;
            }
            --bits;
            const bool copy = (control & 0x8000) != 0;
            control <<= 1;
            if (copy) {
                if (!CopyOrRun())
                    return false;
                continue;
            }
            if (out == outEnd)
                return false;
            *out++ = *in++;
        }
        return true;
    }
};

} // namespace

int64_t Lzrw1khDecompress(const uint8_t* source, uint8_t* destination, size_t length,
                          size_t capacity)
{
    if (length == 0)
        return -1;
    if (source[0] == Lzrw1khStoredFlag) {
        const size_t n = length - 1;
        if (n > capacity)
            return -1;
        if (n > 0)
            std::memcpy(destination, source + 1, n);
        return static_cast<int64_t>(n);
    }
    if (length < 3)
        return -1;

    Decoder decoder{source + 3,  source + length,        destination,
                    destination, destination + capacity, (uint32_t{source[1]} << 8) | source[2]};
    if (!decoder.Fast() || !decoder.Rest())
        return -1;
    return decoder.out - destination;
}

size_t Lzrw1khMaxDecodedSize(size_t length)
{
    constexpr size_t perByte = 1028; // 4111 bytes from a 4-byte run item, rounded up
    if (length > std::numeric_limits<size_t>::max() / perByte)
        return std::numeric_limits<size_t>::max();
    return length * perByte;
}

int32_t Lzrw1khDecompressUnsized(const uint8_t* source, uint8_t* destination, size_t length)
{
    const size_t capacity =
        std::min<size_t>(Lzrw1khMaxDecodedSize(length), std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(Lzrw1khDecompress(source, destination, length, capacity));
}

} // namespace velmora
