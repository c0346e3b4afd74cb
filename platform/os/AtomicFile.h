#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::os {

// Writes a whole file beside the target and renames it over the target on Commit, so a crash
// or a full disk never leaves half a file. Without a successful Commit the target is
// untouched and nothing of the write stays behind.
//
// The data goes into an unnamed file in the target's folder where the file system offers
// one, named (".<target name>.XXXXXX") only once it is complete and synced, right before the
// rename: a process killed while writing leaves nothing. Elsewhere the temporary is named
// from the start. Either way the writer holds an flock on it, and every save removes the
// temporaries of its target that no live process holds: those a killed save left.
class AtomicFile
{
public:
    AtomicFile() = default;
    ~AtomicFile() { Abort(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // A target that is a symbolic link is followed, so the file it names is replaced and the
    // link stays; not so with an explicit mode (below), which replaces the link itself. A link
    // is followed only where the kernel would: one in a sticky folder open to all users that
    // belongs to neither the user nor the folder's owner is refused (false, Error() names it).
    // The file gets the replaced file's permissions less setuid and setgid, or the usual ones
    // for a new file; with
    // mode it gets exactly those permission bits whatever the file mask, set on the temporary
    // file before it takes the target's name, so it is never readable more widely meanwhile.
    bool Open(const std::string& target, std::optional<uint32_t> mode = std::nullopt);
    // Buffered; large blocks go straight to the file.
    bool Write(const void* data, size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    bool Commit();
    // Commits only over the file held open as replaced (a descriptor), or, with -1, only where
    // the target names no file: a file renamed onto the target while this one was written is
    // never replaced unseen. The new file is exchanged with the target and what comes out is
    // looked at; another file is exchanged back and nothing is replaced (false, Taken()).
    // Where the file system cannot exchange, the target is looked at right before the rename.
    bool CommitReplacing(int replaced);
    void Abort();

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Error() const { return error_; }
    // The last CommitReplacing found another file at the target, a file where none was to be,
    // or none where the file held was (moved away or deleted; Error() says which): the target is
    // as that left it.
    bool Taken() const { return taken_; }
    // Whether the data goes to an unnamed file (false: a named temporary).
    bool Unnamed() const { return fd_ >= 0 && temp_.empty(); }

    // Names the temporary from the start even where an unnamed file could be had, for
    // folders whose file system mishandles them; tests use it to cover that way too.
    void UseNamedTemporary() { namedOnly_ = true; }
    // For tests: CommitReplacing acts as on a file system that can neither exchange two names
    // nor refuse to replace one (as FUSE ones may), so that way is covered on any.
    static void WithoutRenameFlagsForTests(bool on);

private:
    bool Flush();
    bool Fail(const std::string& what);
    bool OpenUnnamed(const std::string& folder);
    bool OpenNamed(const std::string& folder, const std::string& name);
    bool GiveName();
    bool Prepare();
    bool Committed();

    int fd_ = -1;
    bool namedOnly_ = false;
    bool taken_ = false;
    std::string target_;
    std::string temp_; // empty while the data is in an unnamed file
    std::vector<uint8_t> buffer_;
    std::string error_;
};

// Why path cannot be read as a file, in a few words: "a folder", "not a regular file" or the
// system's reason ("No such file or directory", "Permission denied"); empty when it can.
std::string FileProblem(const std::string& path);

// Writes bytes as the whole content of target, atomically; mode as for AtomicFile::Open.
bool AtomicWriteFile(const std::string& target, const void* data, size_t size,
                     std::string* error = nullptr, std::optional<uint32_t> mode = std::nullopt);

} // namespace qyr::os
