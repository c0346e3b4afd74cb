#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// Buffered little-endian input from a file or from memory. Large reads go straight into the
// caller's buffer with one system call, so a blob is read in one piece.
class ByteReader
{
public:
    ByteReader() = default;
    ~ByteReader();
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    // Opens for reading; other readers and writers are not locked out.
    bool Open(const std::string& path);
    // Reads from bytes the caller keeps alive.
    void OpenMemory(const uint8_t* data, size_t size);
    void Close();
    bool IsOpen() const { return fd_ >= 0 || memory_ != nullptr; }

    uint64_t Size() const { return size_; }
    // A file reader's path and a descriptor of its own for the same open file (-1 when
    // reading from memory).
    const std::string& Path() const { return path_; }
    int DuplicateDescriptor() const;
    uint64_t Position() const { return fileOffset_ - (end_ - pos_); }
    uint64_t Remaining() const { return size_ > Position() ? size_ - Position() : 0; }

    bool Seek(uint64_t position);
    bool Read(void* destination, size_t count);
    bool ReadU8(uint8_t& value) { return Read(&value, 1); }
    bool ReadU16(uint16_t& value);
    bool ReadU32(uint32_t& value);
    // Copies the next count bytes (count <= 16) without consuming them.
    bool Peek(void* destination, size_t count);

private:
    bool Fill(size_t wanted);

    int fd_ = -1;
    std::string path_;
    const uint8_t* memory_ = nullptr;
    uint64_t size_ = 0;
    uint64_t fileOffset_ = 0; // offset of the byte after the buffered ones
    std::vector<uint8_t> buffer_;
    const uint8_t* pos_ = nullptr;
    const uint8_t* end_ = nullptr;
};

} // namespace velmora
