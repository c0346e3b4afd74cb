#pragma once

#include "filelib/VelmoraIds.h"

#include <cstdint>

// Value identifiers: the identifier alone fixes how many bytes a value has and how they are
// laid out, so every reader of a structured file can skip values it does not know.
namespace velmora {

constexpr ValueID kBlobValue = ids::BlockBytesId;
constexpr ValueID kBlobSizeValue = ids::BlockSizeId;
constexpr ValueID kAbsRefsValue = ids::AbsRefsId;

enum class ValueClass
{
    None,      // not a value identifier
    Fixed,     // a fixed number of bytes
    ShortText, // 1-byte length, then the text and its zero
    LongText,  // 2-byte length, then the text and its zero
    Blob,      // as many bytes as the blob size gives
    Unsized    // a value identifier without data
};

bool IsValueID(ValueID id);
bool IsShortText(ValueID id);
bool IsLongText(ValueID id);
inline bool IsText(ValueID id)
{
    return IsShortText(id) || IsLongText(id);
}
ValueClass ClassOf(ValueID id);
// Bytes of a fixed value; 0 for every other class.
uint32_t FixedSize(ValueID id);
// Bytes that follow the identifier in a file: the fixed size, L + 1 for a short text, L + 2
// for a long text, L for the blob (L being its size), 0 otherwise.
uint32_t ValueSize(ValueID id, uint32_t length);

// Longest texts each class can hold (the length counts the terminating zero).
constexpr uint32_t kMaxShortText = 254;
constexpr uint32_t kMaxLongText = 65534;

} // namespace velmora
