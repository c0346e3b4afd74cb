#pragma once

#include <cstdint>
#include <memory>

namespace velmora {

// Bytes of a file mapped privately and writable: the pages come straight from the system's
// cache of the file instead of being copied, and a write copies only the page it touches,
// never reaching the file. A read of a page the system cannot give would end the program with
// a bus error: a page past the end of a file another program has cut, or one the file still
// holds on a disk that no longer reads (a stick pulled, a share gone, a bad sector). Such a
// page is replaced by zeros instead, and Fault() tells which it was.
//
// The fault handler is installed with the first mapping and the action it replaced is put
// back when the last one goes, so that no handler of this code stays behind once the library
// holding it is unloaded. A bus error outside the mapped bytes, and a bus signal sent rather
// than raised by a fault, go on to the action that was there before.
class MappedBytes
{
public:
    // count bytes of fd at offset. The mapping keeps a descriptor of its own for the handler
    // (the mappings of one file share one), so fd may be closed (and its number reused) while
    // the bytes are mapped. nullptr when the
    // system cannot map them, or when another handler has taken the bus error from ours (the
    // caller reads them instead).
    static std::unique_ptr<MappedBytes> Map(int fd, uint64_t offset, uint32_t count);
    ~MappedBytes();
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    uint8_t* Bytes() const { return bytes_; }

    enum class Faulted
    {
        None,
        Cut,        // a page the file no longer held
        Unreadable, // a page the file held that the system could not read
    };
    // What reads of the bytes have met; a cut wins over a disk that failed.
    Faulted Fault() const;

private:
    MappedBytes(void* base, size_t length, uint8_t* bytes, int slot)
        : base_(base), length_(length), bytes_(bytes), slot_(slot)
    {}

    void* base_;
    size_t length_;
    uint8_t* bytes_;
    int slot_; // in the table the fault handler reads; the slot holds the descriptor
};

} // namespace velmora
