#include "platform/os/MemoryBlock.h"

#include <cstdlib>
#include <cstring>

namespace qyr::os {
namespace {

// The size sits in front of the block, padded to keep the block's alignment.
constexpr size_t kHeader = alignof(std::max_align_t);

} // namespace

void* MemBlockAlloc(size_t size)
{
    if (size > static_cast<size_t>(-1) - kHeader)
        return nullptr;
    auto* raw = static_cast<unsigned char*>(std::calloc(1, kHeader + size));
    if (!raw)
        return nullptr;
    std::memcpy(raw, &size, sizeof size);
    return raw + kHeader;
}

size_t MemBlockSize(const void* block)
{
    if (!block)
        return 0;
    size_t size;
    std::memcpy(&size, static_cast<const unsigned char*>(block) - kHeader, sizeof size);
    return size;
}

void MemBlockFree(void* block)
{
    if (block)
        std::free(static_cast<unsigned char*>(block) - kHeader);
}

} // namespace qyr::os
