#pragma once

// Builds structured files byte by byte for the tests.
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

class FileBytes
{
public:
    FileBytes& Signature() { return Raw(std::string("VELMORA v1.00 file\x1A", 19)); }
    FileBytes& Raw(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    FileBytes& U8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    FileBytes& U16(uint16_t v)
    {
        return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8));
    }
    FileBytes& U32(uint32_t v)
    {
        return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16));
    }
    FileBytes& Size(uint32_t subtree = 0) { return U32(subtree); }
    FileBytes& Type(uint16_t type, uint16_t count) { return U16(type).U16(count); }
    FileBytes& End() { return U16(0); }
    // A short text value: identifier, L = characters + 1, the characters, the zero.
    FileBytes& Text(uint16_t id, const std::string& text)
    {
        U16(id).U8(static_cast<uint8_t>(text.size() + 1)).Raw(text);
        return U8(0);
    }
    FileBytes& LongText(uint16_t id, const std::string& text)
    {
        U16(id).U16(static_cast<uint16_t>(text.size() + 1)).Raw(text);
        return U8(0);
    }
    FileBytes& Fixed32(uint16_t id, uint32_t v) { return U16(id).U32(v); }
    FileBytes& Blob(uint32_t size, uint8_t fill)
    {
        Fixed32(1066, size).U16(1063);
        bytes.insert(bytes.end(), size, fill);
        return *this;
    }

    std::vector<uint8_t> bytes;
};

// 47 bytes: a root holding the text "AB" and one child of type 5 with 1018 = 1000.
inline std::vector<uint8_t> RootAbWithOneChild()
{
    FileBytes f;
    f.Signature().Size(24).Type(5, 1).Text(1002, "AB").End();
    f.Size(8).Fixed32(1018, 1000).End();
    return f.bytes;
}

} // namespace velmora::test
