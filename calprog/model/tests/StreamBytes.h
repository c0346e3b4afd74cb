#pragma once

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>

// Builds the little-endian bytes of a definition stream for the readers under test.
class StreamBytes
{
public:
    StreamBytes& U16(uint16_t v) { return Put(v, 2); }
    StreamBytes& I16(int16_t v) { return Put(static_cast<uint16_t>(v), 2); }
    StreamBytes& I32(int32_t v) { return Put(static_cast<uint32_t>(v), 4); }
    StreamBytes& F32(float v) { return Put(std::bit_cast<uint32_t>(v), 4); }
    StreamBytes& Text(const std::string& t)
    {
        bytes += t;
        return *this;
    }
    std::string Bytes() const { return bytes; }
    std::istringstream Stream() const { return std::istringstream(bytes); }
    // The same bytes without the last n, to provoke a short read.
    std::istringstream Cut(size_t n) const
    {
        return std::istringstream(bytes.substr(0, bytes.size() - n));
    }

private:
    StreamBytes& Put(uint64_t v, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    std::string bytes;
};
