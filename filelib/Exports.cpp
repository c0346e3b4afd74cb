// The exported functions of libvelmora.so: each resolves its session, runs the operation of
// the core and turns anything thrown into a false result with error 1, so that no C++
// exception ever reaches a caller.
#include "filelib/Velmora.h"

#include "filelib/Bookmarks.h"
#include "filelib/Editing.h"
#include "filelib/LoggerSupport.h"
#include "filelib/Navigation.h"
#include "filelib/References.h"
#include "filelib/Session.h"
#include "filelib/VelmoraError.h"
#include "filelib/VelmoraFile.h"
#include "platform/os/VersionRecord.h"

#include "filelib/Lzrw1kh.h"

#include <optional>
#include <string>
#include <sys/stat.h>

using namespace velmora;

namespace {

// Outlives each call because GetVVersion returns a pointer into it. The next call assigns it anew,
// so a caller that needs the text longer has to copy it.
std::string gVersion; // what GetVVersion hands out

// Runs body and gives back its result, or failure when it throws. The type of failure sets the
// return type, so the same wrapper serves the bool exports and those returning text.
// DeferredReadError has to be caught ahead of the catch-all: both end in error 1, but only the
// first keeps its message as the detail that GetLastVEStr appends.
template <typename R, typename Body> R Guarded(R failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (const DeferredReadError& e) {
        // Samples left in the file at the open, and the file cut or rewritten since.
        SetFileError(errFileAccess, e.what());
        return failure;
    } catch (...) {
        SetError(errFileAccess);
        return failure;
    }
}

// The coding exports never touch the error code, not even when they fail.
template <typename Body> int32_t Quiet(Body&& body) noexcept
{
    // A throw becomes 0 and nothing is recorded, so a program can code blocks between a session
    // call and its query of the last error without losing that error.
    try {
        return body();
    } catch (...) {
        return 0;
    }
}

// Whether an export only reads its session (the cursor may move), changes only values of the
// current block and drops their lookup tables itself, or adds items and brings the tables
// along itself. Any other drops all the session's
// lookup tables before and after it, so that a change the tables were not told of never
// answers a lookup.
enum class Access
{
    Reads,
    ChangesValues,
    // Adds items (and values to them) and brings the lookup tables along itself.
    AddsItems,
    // The default of WithSession, so an export that names no access gets the tables dropped on
    // both sides of its body.
    Changes
};

// Resolves the handle and runs body on its session; false at once for a bad handle. The
// session is tidied first (see TSession::untidy), except for the operations that work on an
// untidy one: moving the cursor, reading the current block's values and deleting items, so
// that a program deleting items one by one pays for closing up the list once.
template <typename Body>
bool WithSession(int32_t handle, Body&& body, bool tidy = true,
                 Access access = Access::Changes) noexcept
{
    // Everything, the resolving included, runs inside the guard. No error is set here for a handle
    // that does not resolve; GotoReference, which must report one, therefore does its own
    // resolving.
    return Guarded(false, [&]() -> bool {
        SessionHandle resolved = TheLibrary().ResolveSession(handle);
        if (resolved < 0)
            return false;
        TSession& session = TheLibrary().Session(resolved);
        if (tidy)
            Tidy(session);
        if (access != Access::Changes)
            return body(session);
        // The first drop keeps the body from finding items through tables that predate it; the
        // second, below, discards those the body built itself while it was still changing things.
        session.index.Drop();
        // The result is held back because the second drop has to follow the body. After the body
        // the reference session may dangle, which is why the session is looked up again by its
        // resolved handle and only if that is still open.
        const bool result = body(session);
        // The body may have closed the session.
        if (TheLibrary().IsOpen(resolved))
            TheLibrary().Session(resolved).index.Drop();
        return result;
    });
}

// Skips only the tidying. Access stays at Changes, so the lookup tables still go before and after
// the body, as deletes need.
template <typename Body> bool WithSessionAsIs(int32_t handle, Body&& body) noexcept
{
    return WithSession(handle, std::forward<Body>(body), false);
}

// Leaves the lookup tables standing, so a run of searches can go on using them. The body must
// therefore change no item and no value; moving the cursor is allowed.
template <typename Body> bool Reading(int32_t handle, Body&& body, bool tidy = true) noexcept
{
    return WithSession(handle, std::forward<Body>(body), tidy, Access::Reads);
}

// For bodies that both keep the tables and cope with an untidy session. A program can step through
// items and delete some in between without the list being closed up at each step.
template <typename Body> bool ReadingAsIs(int32_t handle, Body&& body) noexcept
{
    return Reading(handle, std::forward<Body>(body), false);
}

// The body has to drop the tables of the identifiers it touches itself, as StoreValue does,
// because nothing is dropped here. Tables of other identifiers survive the change.
template <typename Body> bool ChangingValues(int32_t handle, Body&& body) noexcept
{
    return WithSession(handle, std::forward<Body>(body), true, Access::ChangesValues);
}

// False for a null name as well. It asks only whether the path can be looked up, so a directory
// counts as existing and fails later, at the open.
bool FileExists(const char* fileName)
{
    struct stat st;
    return fileName && ::stat(fileName, &st) == 0;
}

// A plain save never marks absolute references.
void DropAbsRefsMark(TSession& session)
{
    if (session.Empty())
        return;
    // Block 0 is the root's, hence the test for an empty session first. All values with the
    // identifier are erased, duplicates included, and then the tables of that identifier alone are
    // dropped.
    auto& values = session.Block(0).values;
    std::erase_if(values, [](const TValues& v) { return v.id == kAbsRefsValue; });
    session.index.DropValues(kAbsRefsValue);
}

// A save of the session, replacing only the file held open as replaced where it is given.
bool Save(const char* fileName, std::optional<int> replaced, int32_t handle)
{
    return WithSession(handle, [&](TSession& session) {
        // The mark has to go before ComputeBlockSizes, or the root block's size would still count
        // the erased value.
        DropAbsRefsMark(session);
        session.absoluteReferences = false;
        if (!fileName || !ComputeBlockSizes(session)) {
            SetError(errFileAccess);
            return false;
        }
        // The reason in why becomes the error's detail. The failure above, a null name or sizes
        // that cannot be computed, has no such text and sets the bare code.
        if (std::string why; !SaveSessionFile(session, fileName, &why, replaced)) {
            SetFileError(errFileAccess, why);
            return false;
        }
        SetError(errNone);
        return true;
    });
}

} // namespace

extern "C" {

bool OpenSession(const char* fileName, int32_t* handle)
{
    return Guarded(false, [&]() -> bool {
        // Tested before a handle is taken, so a missing file costs no session and leaves the
        // caller's handle variable unwritten.
        if (!FileExists(fileName)) {
            SetFileError(errNoFile, std::string(fileName ? fileName : ""));
            return false;
        }
        auto& lib = TheLibrary();
        const SessionHandle h = lib.NewSessionHandle();
        *handle = h;
        TSession& session = lib.Session(h);
        if (std::string why; !OpenSessionFile(session, fileName, &why)) {
            // The file type left in the session tells the two failures apart: still ftUnknown
            // means the format was not recognised, anything else that reading a recognised file
            // went wrong.
            SetFileError(session.fileType == ftUnknown ? errUnknownFileType : errFileAccess,
                         std::string(fileName) + ": " + why);
            return false;
        }
        // Only the lowest bit of the mark's first byte counts: 1 or 3 turns absolute references
        // on, 0 or 2 leaves them off. A session without items, a root without the mark and a mark
        // of size 0 all give false, and the size test keeps the first byte from being read where
        // there is none.
        const TValues* mark = session.Empty() ? nullptr : session.Block(0).Value(kAbsRefsValue);
        session.absoluteReferences = mark && mark->Size() > 0 && (mark->Data()[0] & 1);
        SetError(errNone);
        return true;
    });
}

bool NewSession(int32_t* handle)
{
    return Guarded(false, [&] {
        *handle = TheLibrary().NewSessionHandle();
        SetError(errNone);
        return true;
    });
}

bool CloseSession(int32_t handle)
{
    // Runs without tidying, since closing up a list about to be freed would be wasted work.
    // session must not be used after FreeSession; WithSession checks that the handle is still open
    // before it drops tables again.
    return WithSessionAsIs(handle, [&](TSession& session) {
        TheLibrary().FreeSession(session.handle);
        return true;
    });
}

int32_t CancelSession(int32_t)
{
    return 0;
}

bool SaveSession(const char* fileName, int32_t handle)
{
    return Save(fileName, std::nullopt, handle);
}

bool SaveSessionOver(const char* fileName, int32_t replaced, int32_t handle)
{
    // Any negative number is passed on as -1, which is still a given value and so differs from
    // SaveSession, where the option is empty. For example, -5 arrives as -1 and 7 as 7.
    return Save(fileName, replaced < 0 ? -1 : replaced, handle);
}

bool SetDefaultSession(int32_t handle)
{
    return Guarded(false, [&] {
        auto& lib = TheLibrary();
        // The handle is taken literally, without resolving. One that is not open also clears the
        // default, so later calls do not quietly go on with the previous default session.
        if (!lib.IsOpen(handle)) {
            lib.defaultHandle = -1;
            SetError(errBadSession);
            return false;
        }
        lib.defaultHandle = handle;
        SetError(errNone);
        return true;
    });
}

bool GetFileType(int16_t* fileType, int32_t handle)
{
    return Reading(handle, [&](TSession& session) {
        *fileType = static_cast<int16_t>(session.fileType);
        return true;
    });
}

bool GetCheckSum(uint8_t* sum, int32_t handle)
{
    return Reading(handle, [&](TSession& session) {
        *sum = session.checksum;
        return true;
    });
}

bool ExportSession(const char* fileName, int16_t format, int32_t handle)
{
    return WithSession(handle, [&](TSession& session) {
        ComputeBlockSizes(session);
        return ExportSessionAs(session, fileName ? fileName : "", static_cast<uint16_t>(format));
    });
}

bool GotoRoot(int32_t handle)
{
    return ReadingAsIs(handle, [&](TSession& session) {
        // The core function shares its name with the export, so the namespace is spelled out here
        // and in the exports below to show which of the two is meant.
        velmora::GotoRoot(session);
        return true;
    });
}

bool GetTypeCount(uint16_t* count, int32_t handle)
{
    return ReadingAsIs(handle, [&](TSession& session) {
        *count = velmora::GetTypeCount(session);
        return true;
    });
}

bool GetTypeList(int16_t* types, int32_t handle)
{
    // No length is passed, so the array must have room for the whole list; GetTypeCount gives the
    // number of entries. Both work on an untidy session, so no tidying comes between them.
    return ReadingAsIs(handle, [&](TSession& session) {
        velmora::GetTypeList(session, types);
        return true;
    });
}

bool GetItemCount(int16_t itemType, uint16_t* count, int32_t handle)
{
    return ReadingAsIs(handle, [&](TSession& session) {
        *count = velmora::GetItemCount(session, static_cast<ItemType>(itemType));
        return true;
    });
}

bool OpenItem(int16_t itemType, int32_t index, int32_t handle)
{
    return ReadingAsIs(handle, [&](TSession& session) {
        return velmora::OpenItem(session, static_cast<ItemType>(itemType), index);
    });
}

bool GotoItem(int32_t index, int32_t handle)
{
    return ReadingAsIs(handle,
                       [&](TSession& session) { return velmora::GotoItem(session, index); });
}

bool NextItem(int32_t handle)
{
    return ReadingAsIs(handle, [&](TSession& session) { return velmora::NextItem(session); });
}

bool PreviousItem(int32_t handle)
{
    return ReadingAsIs(handle, [&](TSession& session) { return velmora::PreviousItem(session); });
}

bool CloseItem(int32_t handle)
{
    return ReadingAsIs(handle, [&](TSession& session) {
        velmora::CloseItem(session);
        return true;
    });
}

bool GetParentTID(uint16_t* itemType, int32_t* index, int32_t handle)
{
    return ReadingAsIs(handle, [&](TSession& session) {
        ItemType type = 0;
        int32_t at = 0;
        // The type is written whether or not a parent was found, the index only when one was. On
        // false the caller's index keeps its old value.
        bool found = velmora::GetParentTID(session, type, at);
        *itemType = type;
        if (found)
            *index = at;
        return found;
    });
}

bool FindType(int16_t itemType, int16_t valueID, const void* data, int32_t handle)
{
    // A search is not among the operations that work on an untidy session, so pending deletes are
    // closed up first. The lookup tables stay for the next search.
    return Reading(handle, [&](TSession& session) {
        return velmora::FindType(session, static_cast<ItemType>(itemType),
                                 static_cast<ValueID>(valueID), data);
    });
}

bool FindLocalType(int16_t itemType, int16_t valueID, const void* data, int32_t handle)
{
    return Reading(handle, [&](TSession& session) {
        return velmora::FindLocalType(session, static_cast<ItemType>(itemType),
                                      static_cast<ValueID>(valueID), data);
    });
}

bool GetValueCount(uint16_t* count, int32_t handle)
{
    return ReadingAsIs(handle, [&](TSession& session) {
        *count = velmora::GetValueCount(session);
        return true;
    });
}

bool GetValueList(int16_t* valueIDs, int32_t handle)
{
    return ReadingAsIs(handle, [&](TSession& session) {
        velmora::GetValueList(session, valueIDs);
        return true;
    });
}

bool GetValue(int16_t valueID, void* buffer, int32_t handle)
{
    // The buffer's size is not passed, so it must be large enough for the value; GetValSize tells
    // how much that is.
    return ReadingAsIs(handle, [&](TSession& session) {
        return velmora::GetValue(session, static_cast<ValueID>(valueID), buffer);
    });
}

bool GetValSize(int16_t valueID, int32_t* size, int32_t handle)
{
    return ReadingAsIs(handle, [&](TSession& session) {
        return velmora::GetValSize(session, static_cast<ValueID>(valueID), *size);
    });
}

bool CompareValues(int16_t valueID, const void* a, const void* b)
{
    return Guarded(false,
                   [&] { return velmora::CompareValues(static_cast<ValueID>(valueID), a, b); });
}

bool GetValuePtr(int16_t valueID, void** data, int32_t handle)
{
    // Unlike GetValue this tidies first, so the pointer is taken from a list that is already
    // closed up.
    return Reading(handle, [&](TSession& session) {
        return velmora::GetValuePtr(session, static_cast<ValueID>(valueID), *data);
    });
}

bool InsertValue(int16_t valueID, const void* data, int32_t handle)
{
    return ChangingValues(handle, [&](TSession& session) {
        return velmora::InsertValue(session, static_cast<ValueID>(valueID), data);
    });
}

bool InsertData(int32_t size, const void* data, int32_t handle)
{
    return ChangingValues(
        handle, [&](TSession& session) { return velmora::InsertData(session, size, data); });
}

bool InsertDataSpace(int32_t size, void** data, int32_t handle)
{
    return ChangingValues(
        handle, [&](TSession& session) { return velmora::InsertDataSpace(session, size, *data); });
}

bool DeleteValue(int16_t valueID, int32_t handle)
{
    return ChangingValues(handle, [&](TSession& session) {
        return velmora::DeleteValue(session, static_cast<ValueID>(valueID));
    });
}

bool InsertItemBlocks(int16_t itemType, int16_t count, int32_t handle)
{
    return WithSession(
        handle,
        [&](TSession& session) {
            // The count goes through uint16_t before it widens to the core's uint32_t, so a
            // negative argument stands for the upper half of the range: -1 asks for 65535 blocks,
            // not 4294967295.
            return velmora::InsertItemBlocks(session, static_cast<ItemType>(itemType),
                                             static_cast<uint16_t>(count));
        },
        true, Access::AddsItems);
}

bool DeleteItemBlocks(int16_t itemType, int32_t handle)
{
    // Deletes on a tidied session and does not defer, unlike the two single deletes that follow.
    return WithSession(handle, [&](TSession& session) {
        return velmora::DeleteItemBlocks(session, static_cast<ItemType>(itemType));
    });
}

bool DeleteItem(int16_t itemType, int32_t index, int32_t handle)
{
    // The item goes through the deferred delete, which leaves the list to be closed up by the next
    // export that tidies. Deleting 1000 items in a row thus tidies once, not 1000 times.
    return WithSessionAsIs(handle, [&](TSession& session) {
        return velmora::DeferredDeleteItem(session, static_cast<ItemType>(itemType), index);
    });
}

bool DeleteCurrentItem(int32_t handle)
{
    return WithSessionAsIs(
        handle, [&](TSession& session) { return velmora::DeferredDeleteCurrentItem(session); });
}

bool CopyBlocks(int32_t source, int32_t destination)
{
    // The source is resolved and tidied first, then the destination. A throw in the copy is turned
    // into false by the inner guard, so the outer call still finishes and drops the source's
    // tables. With the same handle twice, from and to are one session.
    return WithSession(source, [&](TSession& from) {
        return WithSession(destination,
                           [&](TSession& to) { return velmora::CopyBlocks(from, to); });
    });
}

bool CopyContents(int32_t source, int32_t destination)
{
    return WithSession(source, [&](TSession& from) {
        return WithSession(destination,
                           [&](TSession& to) { return velmora::CopyContents(from, to); });
    });
}

bool CreateReference(int32_t bookmark, int32_t refNo, int32_t keyID, int32_t handle)
{
    // A reference replaced is deleted, which drops the tables itself.
    return WithSession(
        handle,
        [&](TSession& session) {
            return velmora::CreateReference(session, bookmark, refNo, keyID);
        },
        true, Access::AddsItems);
}

bool GotoReference(int16_t refNo, int32_t handle)
{
    // Resolves the handle itself instead of using Reading, in order to set errBadSession.
    // Otherwise it does the same: tidy first, keep the lookup tables.
    return Guarded(false, [&]() -> bool {
        SessionHandle resolved = TheLibrary().ResolveSession(handle);
        if (resolved < 0) {
            // A missing default counts as a bad handle here.
            SetError(errBadSession);
            return false;
        }
        TSession& session = TheLibrary().Session(resolved);
        Tidy(session);
        return velmora::GotoReference(session, static_cast<uint16_t>(refNo));
    });
}

bool CheckRefdValue(int16_t keyID, uint16_t* count, const char* newData, int32_t handle)
{
    return WithSession(handle, [&](TSession& session) {
        return velmora::CheckRefdValue(session, static_cast<ValueID>(keyID), *count, newData);
    });
}

bool GetRefdValue(int16_t keyID, int32_t* bookmarks, int32_t handle)
{
    return Reading(handle, [&](TSession& session) {
        return velmora::GetRefdValue(session, static_cast<ValueID>(keyID), bookmarks);
    });
}

bool CheckIntegrity(int32_t, int32_t handle)
{
    return Reading(handle, [&](TSession& session) { return velmora::CheckIntegrity(session); });
}

bool SaveWithAbsRefs(const char* fileName, int32_t handle)
{
    return WithSession(handle, [&](TSession& session) {
        if (!fileName) {
            SetError(errFileAccess);
            return false;
        }
        return velmora::SaveWithAbsRefs(session, fileName);
    });
}

bool AddBookMark(int32_t* bookmark, int32_t handle)
{
    // Counts as reading because a bookmark alters no item or value, so the lookup tables remain
    // right.
    return Reading(handle, [&](TSession& session) {
        *bookmark = velmora::AddBookMark(session);
        return true;
    });
}

bool GotoBookMark(int32_t bookmark)
{
    // A bookmark is given without a session handle, so nothing is resolved or tidied at this
    // level.
    return Guarded(false, [&] { return velmora::GotoBookMark(bookmark); });
}

bool RemoveBookMark(int32_t bookmark)
{
    return Guarded(false, [&] { return velmora::RemoveBookMark(bookmark); });
}

bool BuildFexxRecordTable(int16_t loggerType, int64_t* result, int32_t handle)
{
    return WithSession(handle, [&](TSession& session) {
        return BuildRecordTable(session, static_cast<uint16_t>(loggerType), *result);
    });
}

bool ExportZokiPSession(const char* fileName, int32_t flash, int32_t extraSession,
                        int32_t setupSession)
{
    // Both handles must resolve, the extra session's first; if either does not, the result is
    // false and the export never starts.
    return WithSession(extraSession, [&](TSession& extra) {
        return WithSession(setupSession, [&](TSession& setup) {
            return ExportZokiPSetup(fileName ? fileName : "", flash, extra, setup);
        });
    });
}

int32_t GetLastVE()
{
    return LastError();
}

const char* GetLastVEStr()
{
    // The text is kept in the library object so that the pointer outlives the call; the next call
    // rebuilds it. With a detail it reads as the code's text followed by the detail in
    // parentheses. The fallback is a literal, needing no memory, and names code 1 because that is
    // what Guarded sets on a throw.
    return Guarded<const char*>("Error code 1: Error accessing file", [] {
        auto& lib = TheLibrary();
        lib.message = ErrorMessage(lib.error);
        // Which file and why, after the code's own text.
        if (!lib.detail.empty())
            lib.message += " (" + lib.detail + ")";
        return lib.message.c_str();
    });
}

const char* GetVVersion()
{
    return Guarded<const char*>("", [] {
        // The function's own address is passed to pick out the module it lies in, so the version
        // is this library's and not that of the program that loaded it.
        gVersion = qyr::os::ModuleVersionValue(reinterpret_cast<const void*>(&GetVVersion),
                                               "ProductVersion");
        return gVersion.c_str();
    });
}

int32_t Compress(const void* source, void* destination, int32_t length)
{
    // A length of 0 is let through to the coder, whereas DeCompress rejects it: no stored block is
    // that short, not even an empty one.
    if (length < 0 || !source || !destination)
        return 0;
    return Quiet([&] {
        return static_cast<int32_t>(Lzrw1khCompress(static_cast<const uint8_t*>(source),
                                                    static_cast<uint8_t*>(destination),
                                                    static_cast<size_t>(length)));
    });
}

int32_t DeCompress(const void* source, void* destination, int32_t length)
{
    // A damaged block gives -1, never a size: 0 is what a stored empty block decodes to.
    if (length <= 0 || !source || !destination)
        return -1;
    return Quiet([&] {
        // The decoder is told only the length of the coded input, so the destination must already
        // have room for the whole decoded block.
        return Lzrw1khDecompressUnsized(static_cast<const uint8_t*>(source),
                                        static_cast<uint8_t*>(destination),
                                        static_cast<size_t>(length));
    });
}

} // extern "C"
