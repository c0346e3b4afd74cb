#include "logprog/model/FileIdentity.h"

#include <cerrno>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace qyr::logmodel {

namespace {

struct Identity
{
    unsigned long long device = 0, inode = 0;
    bool operator==(const Identity&) const = default;
};

// Per session and name: the file the name stood for, or none when that is not known.
using Records = std::map<std::pair<SessionHandle, std::string>, std::optional<Identity>>;

Records& TheRecords()
{
    static Records records;
    return records;
}

// The file fileName names now; errorNumber says why there is none.
std::optional<Identity> IdentityOf(const std::string& fileName, int* errorNumber = nullptr)
{
    struct stat st = {};
    if (::stat(fileName.c_str(), &st) != 0) {
        if (errorNumber)
            *errorNumber = errno;
        return std::nullopt;
    }
    return Identity{static_cast<unsigned long long>(st.st_dev),
                    static_cast<unsigned long long>(st.st_ino)};
}

} // namespace

OpenedFileIdentity::OpenedFileIdentity(const std::string& fileName) : fileName_(fileName)
{
    if (const auto before = IdentityOf(fileName)) {
        known_ = true;
        device_ = before->device;
        inode_ = before->inode;
    }
}

void OpenedFileIdentity::Opened(SessionHandle session) const
{
    ForgetSessionFiles(session);
    const auto after = IdentityOf(fileName_);
    std::optional<Identity> opened;
    // A name that pointed elsewhere during the open leaves which file was read unknown.
    if (known_ && after && *after == Identity{device_, inode_})
        opened = after;
    TheRecords()[{session, fileName_}] = opened;
}

void RememberSavedFile(SessionHandle session, const std::string& fileName)
{
    TheRecords()[{session, fileName}] = IdentityOf(fileName);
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
    const auto now = IdentityOf(fileName, &errorNumber);
    if (!now)
        return errorNumber == ENOENT ? NamedFile::Gone : NamedFile::Unknown;
    return *now == *record->second ? NamedFile::Same : NamedFile::Other;
}

std::string SaveOverQuestion(SessionHandle session, const std::string& fileName)
{
    switch (WhatNameNames(session, fileName)) {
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

} // namespace qyr::logmodel
