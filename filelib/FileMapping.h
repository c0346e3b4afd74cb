#pragma once

#include <cstdint>
#include <memory>

namespace velmora {

// Bytes of a file mapped privately and writable: the pages come straight from the system's
// cache of the file instead of being copied, and a write copies only the page it touches,
// never reaching the file. Another program that cuts the file would make a read of the
// pages past its new end fault; those pages are replaced by zeros instead and Cut() tells.
//
// The fault handler is installed with the first mapping and the action it replaced is put
// back when the last one goes, so that no handler of this code stays behind once the library
// holding it is unloaded. Any other bus error (a sent signal, a disk that cannot be read) goes
// on to the action that was there before.
class MappedBytes
{
public:
    // count bytes of fd at offset; fd must stay open while they are mapped. nullptr when the
    // system cannot map them, or when another handler has taken the bus error from ours (the
    // caller reads them instead).
    static std::unique_ptr<MappedBytes> Map(int fd, uint64_t offset, uint32_t count);
    ~MappedBytes();
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    uint8_t* Bytes() const { return bytes_; }
    // Whether a read met pages the file no longer holds.
    bool Cut() const;

private:
    MappedBytes(void* base, size_t length, uint8_t* bytes, int slot)
        : base_(base), length_(length), bytes_(bytes), slot_(slot)
    {}

    void* base_;
    size_t length_;
    uint8_t* bytes_;
    int slot_; // in the table the fault handler reads
};

} // namespace velmora
