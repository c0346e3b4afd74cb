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

// Why the file at path cannot be read as ReadWholeFile would read it, in the system's words
// ("Is a directory", "Permission denied"); empty when it can be opened and read.
std::string ReadProblem(const std::string& path);

// The one form of a message about a file that could not be used: "<file>: <reason>" ("<file>"
// alone for an empty reason). A reader that knows more than the system (a wrong format, a cut
// record) passes its own reason.
std::string FileAndReason(std::string_view file, std::string_view reason);
// A message's own text, then on its own line the file and the reason.
std::string TextFileAndReason(std::string_view text, std::string_view file,
                              std::string_view reason = {});
// The file and the system's reason it cannot be read; empty when it can be.
std::string UnreadableFile(const std::string& path);

} // namespace qyr::os
