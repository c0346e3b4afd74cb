#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// LZRW1/KH block coding as the Zoki setup files carry it. The block format and the
// compressor's choices are fixed byte for byte: equal input always gives equal output.
// Both functions are pure (the hash table lives on the stack of each call), so they are
// safe from several threads.

// First byte of a block.
constexpr uint8_t Lzrw1khCompressedFlag = 0x40;
constexpr uint8_t Lzrw1khStoredFlag = 0x80;

// Compresses length bytes of source into destination, which must hold length + 1 bytes.
// Returns the bytes written: a compressed block when it takes no more bytes than the input,
// else the stored form (flag and the input unchanged, length + 1 bytes).
size_t Lzrw1khCompress(const uint8_t* source, uint8_t* destination, size_t length);

// Decodes a block of length bytes into destination, which holds capacity bytes. Returns
// the decoded size, or -1 when the block is damaged: an empty block, an offset reaching
// before the start of the output, output that would pass capacity, or an item or control
// word cut off by the end of the block (a control word always has an item after it).
// Nothing past capacity is ever written; a block that decodes leaves the bytes past its
// decoded size untouched, a failed one may have written anywhere up to capacity.
int64_t Lzrw1khDecompress(const uint8_t* source, uint8_t* destination, size_t length,
                          size_t capacity);

// The most a block of length bytes can decode to (a damaged one included): a 4-byte run
// item writes at most 4111 bytes.
size_t Lzrw1khMaxDecodedSize(size_t length);

// For the exported DeCompress, whose caller sizes the destination for the decoded block
// without telling us: the destination is taken to hold whatever the block can decode to.
// Offsets and cut-off items are still checked (-1); a result that would not fit 32 bits is
// -1 too.
int32_t Lzrw1khDecompressUnsized(const uint8_t* source, uint8_t* destination, size_t length);

} // namespace velmora
