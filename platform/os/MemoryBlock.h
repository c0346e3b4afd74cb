#pragma once

#include <cstddef>

namespace qyr::os {

// Memory that one module hands to another (the link library's query and dump results):
// allocated here, in the shared platform library, so the receiver can size and free what it
// got whichever library made it. Blocks are zero-filled.
void* MemBlockAlloc(size_t size);
// The size asked for at allocation; 0 for nullptr.
size_t MemBlockSize(const void* block);
void MemBlockFree(void* block);

} // namespace qyr::os
