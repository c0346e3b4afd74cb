#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::os {

// A whole file's bytes, or the system's reason it could not be read.
struct FileBytes
{
    std::vector<uint8_t> bytes;
    // The errno that stopped the read; 0 when the file was read.
    int error = 0;

    bool Ok() const { return error == 0; }
    // The system's text for error ("No such file or directory").
    std::string Reason() const;
    std::string_view Text() const
    {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
};

// Reads the regular file at path whole; interrupted reads go on. A folder fails with EISDIR,
// any other kind of file (a device, a pipe) with EINVAL, so a read never blocks on one. The
// read stops after limit bytes: pass one more than the largest size a caller accepts to tell
// a file that is too large without reading all of it.
FileBytes ReadWholeFile(const std::string& path, size_t limit = std::numeric_limits<size_t>::max());

} // namespace qyr::os
