/*
 * Serves sequential and random reads from a file through one buffer, or from caller-owned memory
 * with no copy in between. In both modes pos_ and end_ bound the bytes at hand and fileOffset_ is
 * the offset just after them, from which the position is derived. Seek, Fill and Read must
 * therefore change the three together. Open and OpenMemory both start with Close, so one reader
 * can be used again for another input.
 */
#include "filelib/ByteReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr size_t kMinBufferSize = 4096;

// Reads up to count bytes; fewer only at the end of the file. -1 on an error.
ssize_t ReadSome(int fd, uint8_t* data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, data + done, count - done);
        if (n < 0) {
            // A signal that arrives before any byte was read is no error; the same read is tried
            // again.
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

ByteReader::~ByteReader()
{
    Close();
}

bool ByteReader::Open(const std::string& path)
{
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    struct stat st;
    // Directories, pipes and devices are refused, since Seek and Remaining rely on a size known in
    // advance.
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    path_ = path;
    // A small file needs no more buffer than its own size (definitions and setups are read
    // whole, many times over).
    buffer_.resize(static_cast<size_t>(std::clamp<uint64_t>(size_, kMinBufferSize, kBufferSize)));
    pos_ = end_ = buffer_.data();
    return true;
}

int ByteReader::DuplicateDescriptor() const
{
    // The copy shares its file offset with fd_, so seeking or reading through either one moves the
    // other.
    return fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
}

void ByteReader::OpenMemory(const uint8_t* data, size_t size)
{
    Close();
    static const uint8_t kNothing = 0;
    // A non-null pointer is what marks memory mode, so empty input given as null still counts as
    // open.
    memory_ = data ? data : &kNothing;
    size_ = size;
    pos_ = memory_;
    end_ = memory_ + size;
    // All of the memory counts as buffered: Position() starts at size - size = 0.
    fileOffset_ = size;
}

void ByteReader::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
    memory_ = nullptr;
    size_ = 0;
    fileOffset_ = 0;
    pos_ = end_ = nullptr;
}

bool ByteReader::Seek(uint64_t position)
{
    if (!IsOpen() || position > size_)
        return false;
    if (memory_) {
        pos_ = memory_ + position;
        return true;
    }
    // A target within the buffered range only moves pos_. With fileOffset_ 70000 and 4464 bytes
    // buffered, the buffer starts at 65536, and a seek to 66000 lands at index 464.
    uint64_t bufferStart = fileOffset_ - static_cast<uint64_t>(end_ - buffer_.data());
    if (position >= bufferStart && position <= fileOffset_) {
        pos_ = buffer_.data() + (position - bufferStart);
        return true;
    }
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0)
        return false;
    fileOffset_ = position;
    pos_ = end_ = buffer_.data();
    return true;
}

// Makes at least wanted bytes available in the buffer (wanted <= the buffer's size).
bool ByteReader::Fill(size_t wanted)
{
    size_t have = static_cast<size_t>(end_ - pos_);
    if (have >= wanted)
        return true;
    if (memory_ || fd_ < 0)
        return false;
    // The unread tail moves to the front, where it may overlap its old place, so memcpy would not
    // do.
    std::memmove(buffer_.data(), pos_, have);
    pos_ = buffer_.data();
    end_ = pos_ + have;
    ssize_t n = ReadSome(fd_, buffer_.data() + have, buffer_.size() - have);
    if (n < 0)
        return false;
    end_ += n;
    fileOffset_ += static_cast<uint64_t>(n);
    return static_cast<size_t>(end_ - pos_) >= wanted;
}

bool ByteReader::Read(void* destination, size_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    size_t have = static_cast<size_t>(end_ - pos_);
    if (count <= have) {
        if (count > 0)
            std::memcpy(out, pos_, count);
        pos_ += count;
        return true;
    }
    if (memory_ || fd_ < 0)
        return false;
    if (have > 0)
        std::memcpy(out, pos_, have);
    pos_ = end_ = buffer_.data();
    out += have;
    count -= have;
    // At least half a buffer goes straight to the caller. Smaller requests pass through Fill,
    // whose limit of one buffer they keep.
    if (count >= buffer_.size() / 2) {
        ssize_t n = ReadSome(fd_, out, count);
        if (n < 0)
            return false;
        fileOffset_ += static_cast<uint64_t>(n);
        return static_cast<size_t>(n) == count;
    }
    if (!Fill(count))
        return false;
    std::memcpy(out, pos_, count);
    pos_ += count;
    return true;
}

bool ByteReader::ReadU16(uint16_t& value)
{
    uint8_t b[2];
    if (!Read(b, 2))
        return false;
    value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool ByteReader::ReadU32(uint32_t& value)
{
    uint8_t b[4];
    if (!Read(b, 4))
        return false;
    value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
            (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool ByteReader::Peek(void* destination, size_t count)
{
    // Sixteen bytes fit any file buffer, as Open makes none smaller than 4096.
    if (count > 16 || !Fill(count))
        return false;
    std::memcpy(destination, pos_, count);
    return true;
}

} // namespace velmora
