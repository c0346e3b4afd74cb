/*
 * Lets tests check a session's tree by block index. Children finds the indices, and the value
 * readers then look up one id in a block. A missing value gives a stand-out result instead of a
 * crash, so a comparison with the expected value fails.
 */
#pragma once

// Reads a session's tree directly for the tests: children by type, values as numbers or text.
#include "filelib/Session.h"
#include "filelib/detail/LoggerValues.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

inline std::vector<int32_t> Children(const TSession& s, int32_t block, ItemType type)
{
    std::vector<int32_t> out;
    // The count includes the block itself: block 4 with a count of 3 scans 5 and 6. The parent
    // test then drops deeper descendants.
    const int32_t end = block + static_cast<int32_t>(s.Block(block).blockCount);
    for (int32_t b = block + 1; b < end; ++b) {
        if (s.Block(b).parent == block && s.Block(b).ownType == type)
            out.push_back(b);
    }
    return out;
}

inline bool Has(const TSession& s, int32_t block, ValueID id)
{
    return s.Block(block).Value(id) != nullptr;
}

inline uint64_t Num(const TSession& s, int32_t block, ValueID id)
{
    const TValues* v = s.Block(block).Value(id);
    // Zero would pass for a stored 0, hence the odd marker.
    return v ? logger::NumberOf(*v) : 0xDEADBEEF;
}

inline double Dbl(const TSession& s, int32_t block, ValueID id)
{
    const TValues* v = s.Block(block).Value(id);
    return v ? logger::DoubleOf(*v) : -12345.0;
}

inline std::string Text(const TSession& s, int32_t block, ValueID id)
{
    const TValues* v = s.Block(block).Value(id);
    return v ? logger::TextOf(*v) : "<none>";
}

inline std::vector<uint8_t> Bytes(const TSession& s, int32_t block, ValueID id)
{
    const TValues* v = s.Block(block).Value(id);
    // A missing value and one of size zero both come back empty; Has tells them apart.
    if (!v)
        return {};
    return std::vector<uint8_t>(v->CallerData(), v->CallerData() + v->CallerSize());
}

inline std::vector<std::pair<ItemType, uint16_t>> Entries(const TSession& s, int32_t block)
{
    std::vector<std::pair<ItemType, uint16_t>> out;
    for (const auto& e : s.Block(block).types)
        out.emplace_back(e.type, e.count);
    return out;
}

} // namespace velmora::test
