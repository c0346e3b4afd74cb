#pragma once

// Writes the fixed-layout template forms byte by byte, for the template tests and the seeds
// of the template reader's fuzz target.
#include <bit>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace templatefiles {

using Bytes = std::vector<uint8_t>;

// "ZELK Template v1.0n" padded to 32 bytes with pad.
inline Bytes Header(std::string_view version, char pad = ' ')
{
    std::string text = "ZELK Template ";
    text += version;
    text.resize(32, pad);
    return Bytes(text.begin(), text.end());
}

// A v1.01 or v1.02 header: the header text, the ECU type (8 bytes) and version (5 bytes),
// each zero-padded.
inline Bytes VersionedHeader(std::string_view version, std::string_view ecuType,
                             std::string_view ecuVersion)
{
    Bytes out = Header(version);
    std::string type(ecuType.substr(0, 8));
    type.resize(8, '\0');
    std::string number(ecuVersion.substr(0, 5));
    number.resize(5, '\0');
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), number.begin(), number.end());
    return out;
}

inline void PutI32(Bytes& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

inline void PutF32(Bytes& out, float v)
{
    PutI32(out, std::bit_cast<int32_t>(v));
}

struct Record
{
    Record(char kind = 'M', int32_t index = 0, float left = 0.1f, float right = 0.6f,
           float top = 0.2f, float bottom = 0.7f, uint8_t state = 0, int32_t view = 0)
        : kind(kind), index(index), left(left), right(right), top(top), bottom(bottom),
          state(state), view(view)
    {}

    char kind = 'M';
    int32_t index = 0;
    float left = 0.1f, right = 0.6f, top = 0.2f, bottom = 0.7f;
    uint8_t state = 0;
    int32_t view = 0;
    // 'D': the dash file name; 'b': the key path.
    std::string text;
    // 'E': the four whole numbers in place of the edges.
    int32_t limits[4] = {0, 0, 0, 0};
    // 'b': the length as stored, when it should not be the key path's own.
    bool lengthGiven = false;
    int32_t length = 0;
};

// One record: 38 bytes, a 'D' record 118, a 'b' record 42 and its key path.
inline Bytes RecordBytes(const Record& r)
{
    Bytes out;
    out.push_back(static_cast<uint8_t>(r.kind));
    PutI32(out, r.index);
    if (r.kind == 'E') {
        for (int32_t v : r.limits)
            PutI32(out, v);
    } else {
        for (float v : {r.left, r.right, r.top, r.bottom})
            PutF32(out, v);
    }
    out.push_back(r.state);
    out.insert(out.end(), {0xAA, 0xAA, 0xAA}); // not read
    PutI32(out, r.view);
    out.insert(out.end(), 9, 0xAA); // not read
    if (r.kind == 'D') {
        std::string name = r.text.substr(0, 79);
        name.resize(80, '\0');
        out.insert(out.end(), name.begin(), name.end());
    } else if (r.kind == 'b') {
        PutI32(out, r.lengthGiven ? r.length : static_cast<int32_t>(r.text.size()));
        out.insert(out.end(), r.text.begin(), r.text.end());
    }
    return out;
}

inline Bytes File(Bytes head, const std::vector<Record>& records)
{
    for (const Record& r : records) {
        const Bytes b = RecordBytes(r);
        head.insert(head.end(), b.begin(), b.end());
    }
    return head;
}

inline bool Write(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace templatefiles
