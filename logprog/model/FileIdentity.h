#pragma once

// Which file a session's name stood for: the file it was read from, or the one it was last saved
// as under that name. The library reads a run's samples from the file it holds open, whatever
// the name names later; a save under the name writes wherever the name points now. Another run
// renamed over the name, or the run moved away, would be overwritten or written anew unasked:
// the save asks first (SaveOverQuestion).
//
// UI thread only, like the library. The structured-file wrappers (VelmoraImport.h) keep the
// record: the open, every save and the close of a session.
#include "logprog/model/VelmoraImport.h"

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
    bool known_ = false;
    unsigned long long device_ = 0, inode_ = 0;
};

// A save of session as fileName succeeded: the name stands for the file just written.
void RememberSavedFile(SessionHandle session, const std::string& fileName);
// The session is closed, or its handle stands for a new session: nothing is known of it.
void ForgetSessionFiles(SessionHandle session);

NamedFile WhatNameNames(SessionHandle session, const std::string& fileName);
// Empty when fileName still names the file the session holds under it; else why a save under
// that name would not write over that file, and the question whether to save all the same.
std::string SaveOverQuestion(SessionHandle session, const std::string& fileName);

} // namespace qyr::logmodel
