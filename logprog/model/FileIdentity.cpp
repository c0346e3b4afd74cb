#include "logprog/model/FileIdentity.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <utility>

namespace qyr::logmodel {

namespace {

// The file a session's name stands for, held open so that its number stays its own.
struct Held
{
    FileId id;
    os::FileDescriptor file;
};

// Per session and name: the file the name stood for, or none when that is not known.
using Records = std::map<std::pair<SessionHandle, std::string>, std::optional<Held>>;

Records& TheRecords()
{
    static Records records;
    return records;
}

// The file open as fd (AT_EMPTY_PATH), or named by fileName (fd AT_FDCWD); errorNumber says why
// there is none.
std::optional<FileId> IdOf(int fd, const char* fileName, int* errorNumber = nullptr)
{
    struct statx st = {};
    const int flags = fd == AT_FDCWD ? 0 : AT_EMPTY_PATH;
    if (::statx(fd, fileName, flags, STATX_INO | STATX_BTIME, &st) != 0) {
        if (errorNumber)
            *errorNumber = errno;
        return std::nullopt;
    }
    FileId id;
    id.device = (static_cast<unsigned long long>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    id.inode = st.stx_ino;
    if (st.stx_mask & STATX_BTIME)
        id.birth = std::pair<int64_t, uint32_t>(st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
    return id;
}

std::optional<FileId> IdOfName(const std::string& fileName, int* errorNumber = nullptr)
{
    return IdOf(AT_FDCWD, fileName.c_str(), errorNumber);
}

// The file fileName names, held open (a path descriptor: nothing is read, no lock is taken).
std::optional<Held> Hold(const std::string& fileName, int* errorNumber = nullptr)
{
    os::FileDescriptor file(::open(fileName.c_str(), O_PATH | O_CLOEXEC));
    if (!file) {
        if (errorNumber)
            *errorNumber = errno;
        return std::nullopt;
    }
    const auto id = IdOf(file.Get(), "", errorNumber);
    if (!id)
        return std::nullopt;
    return Held{*id, std::move(file)};
}

// Whether the file held is still one that a name can name. Holding it keeps its number its own
// only where the kernel's file is the file: a file system that passes another's through (FUSE)
// frees the number once the file is deleted there and gives it to the next file made, with no
// birth time to tell the two apart. A deleted file can be no name's: its links are counted, and
// one such file system no longer answers for it at all.
bool StillLinked(int fd)
{
    struct statx st = {};
    return ::statx(fd, "", AT_EMPTY_PATH, STATX_NLINK, &st) == 0 && (st.stx_mask & STATX_NLINK) &&
           st.stx_nlink > 0;
}

// Whether the file the name names now (now) is the file held as fd, recorded as recorded. An
// overlay copies a file of its lower layer up at its first change (its mode, times, a link, a
// rename, an attribute): the file keeps its device and number but takes the copy's birth time.
// It is still the file held where the held file itself now has that birth; nowhere else does a
// file's birth change.
bool IsHeldFile(const FileId& recorded, int fd, const FileId& now)
{
    if (!StillLinked(fd))
        return false;
    if (now.Same(recorded))
        return true;
    if (now.device != recorded.device || now.inode != recorded.inode || !now.birth)
        return false;
    struct statfs info = {};
    if (::fstatfs(fd, &info) != 0 || info.f_type != OVERLAYFS_SUPER_MAGIC)
        return false;
    const auto held = IdOf(fd, "");
    return held && held->birth && held->device == now.device && held->inode == now.inode &&
           *held->birth == *now.birth;
}

NamedFile Compare(const std::optional<Held>& record, NameLook::Found found, const FileId& now)
{
    if (!record)
        return NamedFile::Unknown;
    switch (found) {
    case NameLook::Found::File:
        return IsHeldFile(record->id, record->file.Get(), now) ? NamedFile::Same : NamedFile::Other;
    case NameLook::Found::Nothing:
        return NamedFile::Gone;
    case NameLook::Found::Unknown:
        break;
    }
    return NamedFile::Unknown;
}

} // namespace

bool FileId::Same(const FileId& other) const
{
    return device == other.device && inode == other.inode &&
           (!birth || !other.birth || *birth == *other.birth);
}

OpenedFileIdentity::OpenedFileIdentity(const std::string& fileName)
    : fileName_(fileName), before_(::open(fileName.c_str(), O_PATH | O_CLOEXEC))
{}

void OpenedFileIdentity::Opened(SessionHandle session) const
{
    ForgetSessionFiles(session);
    std::optional<Held> opened;
    // A name that pointed elsewhere during the open leaves which file was read unknown.
    if (auto held = before_ ? IdOf(before_.Get(), "") : std::nullopt) {
        const auto after = IdOfName(fileName_);
        os::FileDescriptor file(::fcntl(before_.Get(), F_DUPFD_CLOEXEC, 0));
        if (after && after->Same(*held) && file)
            opened = Held{*held, std::move(file)};
    }
    TheRecords()[{session, fileName_}] = std::move(opened);
}

NameLook::NameLook(const std::string& fileName) : fileName_(fileName)
{
    int errorNumber = 0;
    if (auto held = Hold(fileName, &errorNumber)) {
        found_ = Found::File;
        id_ = held->id;
        held_ = std::move(held->file);
    } else {
        found_ = errorNumber == ENOENT ? Found::Nothing : Found::Unknown;
    }
}

bool NameLook::Still() const
{
    int errorNumber = 0;
    const auto now = IdOfName(fileName_, &errorNumber);
    switch (found_) {
    case Found::File:
        return now && IsHeldFile(id_, held_.Get(), *now);
    case Found::Nothing:
        return !now && errorNumber == ENOENT;
    case Found::Unknown:
        break;
    }
    return !now && errorNumber != ENOENT;
}

void RememberSavedFile(SessionHandle session, const std::string& fileName)
{
    TheRecords()[{session, fileName}] = Hold(fileName);
}

void ForgetSessionFiles(SessionHandle session)
{
    std::erase_if(TheRecords(),
                  [session](const auto& record) { return record.first.first == session; });
}

NamedFile WhatNameNames(SessionHandle session, const std::string& fileName)
{
    const auto record = TheRecords().find({session, fileName});
    if (record == TheRecords().end() || !record->second)
        return NamedFile::Unknown;
    int errorNumber = 0;
    const auto now = IdOfName(fileName, &errorNumber);
    const NameLook::Found found = now                     ? NameLook::Found::File
                                  : errorNumber == ENOENT ? NameLook::Found::Nothing
                                                          : NameLook::Found::Unknown;
    return Compare(record->second, found, now ? *now : FileId{});
}

NamedFile WhatNameNames(SessionHandle session, const NameLook& look)
{
    const auto record = TheRecords().find({session, look.FileName()});
    if (record == TheRecords().end())
        return NamedFile::Unknown;
    return Compare(record->second, look.What(), look.Id());
}

std::string SaveOverQuestion(SessionHandle session, const std::string& fileName)
{
    return SaveOverQuestion(session, fileName, NameLook(fileName));
}

std::string SaveOverQuestion(SessionHandle session, const std::string& fileName,
                             const NameLook& look)
{
    switch (WhatNameNames(session, look)) {
    case NamedFile::Same:
        return {};
    case NamedFile::Other:
        return fileName +
               " is no longer the file that was opened: another file has taken its name since."
               "\n\nSave over that other file?";
    case NamedFile::Gone:
        return fileName +
               " is no longer there: the file that was opened has been moved or deleted since."
               "\n\nSave as a new file of that name?";
    case NamedFile::Unknown:
        break;
    }
    return fileName + ": it cannot be told whether this is still the file that was opened."
                      "\n\nSave over it all the same?";
}

bool SaveOver(SessionHandle session, const NameLook& look)
{
    switch (look.What()) {
    case NameLook::Found::File:
        return vlm::SaveSessionOver(look.FileName(), look.Descriptor(), session);
    case NameLook::Found::Nothing:
        return vlm::SaveSessionOver(look.FileName(), -1, session);
    case NameLook::Found::Unknown:
        break;
    }
    return vlm::SaveSession(look.FileName(), session);
}

} // namespace qyr::logmodel
