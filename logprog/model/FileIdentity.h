#pragma once

// Which file a session's name stood for: the file it was read from, or the one it was last saved
// as under that name. The library reads a run's samples from the file it holds open, whatever
// the name names later; a save under the name writes wherever the name points now. Another run
// renamed over the name, or the run moved away, would be overwritten or written anew unasked:
// the save asks first (SaveOverQuestion).
//
// A file is told by its device and number while it is held open (its number is never given to
// another file meanwhile) and, where the file system keeps it, by its birth time: a file saved
// and then deleted is no longer held by anyone, and ext4 gives the next file made the number.
// A held file that was deleted is no name's file any more: a file system passed through FUSE
// gives its number to the next file made even while it is held, and keeps no birth time. An
// overlay gives a file of its lower layer a new birth time when its first change copies it up:
// there the held file, which tells the new birth too, says it is still that file.
// The record holds the file read or saved under each name.
//
// UI thread only, like the library. The structured-file wrappers (VelmoraImport.h) keep the
// record: the open, every save and the close of a session.
#include "logprog/model/VelmoraImport.h"
#include "platform/os/FileDescriptor.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qyr::logmodel {

// What fileName names now against the file the session was read from or saved as under it.
enum class NamedFile
{
    Same,    // the same file (moved back, touched, its mode changed: still that file)
    Other,   // another file took the name since
    Gone,    // nothing has the name any more (the file moved away or deleted)
    Unknown, // not known which file the session holds under that name, or the name cannot be
             // looked at
};

// Around the library's open of fileName: the file the name named before and after it. Only
// when both are one file is it the one the library opened; else which file the session holds
// is not known.
class OpenedFileIdentity
{
public:
    explicit OpenedFileIdentity(const std::string& fileName);
    // The open succeeded as session.
    void Opened(SessionHandle session) const;

private:
    std::string fileName_;
    // The file the name named before the open, held open.
    os::FileDescriptor before_;
};

// A file as told apart from every other: device and number, and the birth time where known.
struct FileId
{
    unsigned long long device = 0, inode = 0;
    std::optional<std::pair<int64_t, uint32_t>> birth;
    // One file: the same device and number and, where both births are known, the same birth.
    bool Same(const FileId& other) const;
};

// What a name names at one look: a file, held open from then on, or nothing. A save under the
// name replaces only that (vlm::SaveSessionOver), so a file put there after the look, while the
// user is asked or while the run is written, is never written over unseen.
class NameLook
{
public:
    enum class Found
    {
        File,
        Nothing,
        Unknown, // the name could not be looked at
    };
    explicit NameLook(const std::string& fileName);

    Found What() const { return found_; }
    // The file found, held open; -1 without one.
    int Descriptor() const { return held_.Get(); }
    const FileId& Id() const { return id_; }
    const std::string& FileName() const { return fileName_; }
    // Whether the name still names what it named at the look (the file, or nothing).
    bool Still() const;

private:
    std::string fileName_;
    Found found_ = Found::Unknown;
    os::FileDescriptor held_;
    FileId id_;
};

// A save of session as fileName succeeded: the name stands for the file just written.
void RememberSavedFile(SessionHandle session, const std::string& fileName);
// The session is closed, or its handle stands for a new session: nothing is known of it.
void ForgetSessionFiles(SessionHandle session);

NamedFile WhatNameNames(SessionHandle session, const std::string& fileName);
NamedFile WhatNameNames(SessionHandle session, const NameLook& look);
// Empty when fileName still names the file the session holds under it; else why a save under
// that name would not write over that file, and the question whether to save all the same.
std::string SaveOverQuestion(SessionHandle session, const std::string& fileName);
// The same for what the name named at look, the look a save then replaces only.
std::string SaveOverQuestion(SessionHandle session, const std::string& fileName,
                             const NameLook& look);

// Saves session under the name look looked at, replacing only what it named then: the file, or
// nothing. False when the save failed or another file took the name meanwhile (then kept, and
// look.Still() is false). Where the name could not be looked at, saved as the user agreed.
bool SaveOver(SessionHandle session, const NameLook& look);

} // namespace qyr::logmodel
