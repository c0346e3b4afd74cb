#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::os {

// Writes a whole file through a temporary file beside the target and renames it over the
// target on Commit, so a crash or a full disk never leaves half a file. Without a
// successful Commit the target is untouched and the temporary file is removed.
class AtomicFile
{
public:
    AtomicFile() = default;
    ~AtomicFile() { Abort(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The file gets the replaced file's permissions, or the usual ones for a new file; with
    // mode it gets exactly those permission bits whatever the file mask, set on the temporary
    // file before it takes the target's name, so it is never readable more widely meanwhile.
    bool Open(const std::string& target, std::optional<uint32_t> mode = std::nullopt);
    // Buffered; large blocks go straight to the file.
    bool Write(const void* data, size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    bool Commit();
    void Abort();

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Error() const { return error_; }

private:
    bool Flush();
    bool Fail(const std::string& what);

    int fd_ = -1;
    std::string target_;
    std::string temp_;
    std::vector<uint8_t> buffer_;
    std::string error_;
};

// Writes bytes as the whole content of target, atomically; mode as for AtomicFile::Open.
bool AtomicWriteFile(const std::string& target, const void* data, size_t size,
                     std::string* error = nullptr, std::optional<uint32_t> mode = std::nullopt);

} // namespace qyr::os
