#pragma once

#include "filelib/FileMapping.h"
#include "filelib/SiblingIndex.h"
#include "filelib/ValueId.h"
#include "filelib/WriteWatch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

// The in-memory model of structured files and the process-wide session table.
namespace velmora {

using SessionHandle = int32_t;
using BookmarkId = int32_t;

constexpr uint16_t kRootParent = 0xFFFF;
// Block and parent indices are 16-bit in the file format, 0xFFFF being the root's parent.
constexpr size_t kMaxBlocks = 65535;
constexpr uint32_t kMaxChildCount = 65535;

// The file a session was read from, kept open so that its large blobs (a run's samples) are
// read, or mapped, when first used instead of at the open. Another program may cut or rewrite
// the file meanwhile: every use checks that the file held open still holds the bytes the open
// found. Its name may move, another file may take the name, its mode, times, links and
// attributes may change: none of that changes a byte of it.
class DeferredFile
{
public:
    // Takes over the descriptor; the file as the open found it.
    DeferredFile(int fd, std::string path);
    ~DeferredFile();
    DeferredFile(const DeferredFile&) = delete;
    DeferredFile& operator=(const DeferredFile&) = delete;

    bool Usable() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // Reads count bytes at offset; false, with why ("FILE: cut short ..."), when the file has
    // changed since the open or the bytes are no longer there.
    bool Read(uint64_t offset, uint8_t* to, uint32_t count, std::string& why) const;
    // Maps count bytes at offset when the file is still as it was; nullptr with why empty
    // when the system cannot map them (read them instead).
    std::unique_ptr<MappedBytes> Map(uint64_t offset, uint32_t count, std::string& why) const;
    // Whether the file held open still holds what the open found: its size, and no write into
    // it since (a watch of the file sees writes, and a moved modification time with no change
    // of status seen is a write through a shared mapping; where it cannot be watched, its times
    // of modification and change stand in, which a change of its status moves too, and why
    // says that only the times could be checked and why). why says how it changed.
    bool Unchanged(std::string& why) const;
    // Whether fileName names the file held open.
    bool Names(const std::string& fileName) const;
    // A save of the session has just replaced the file under its name: the file held open
    // lost its name, which moved its change time, and is otherwise as it was.
    void SavedOver() const;

private:
    int fd_ = -1;
    int watch_ = -1;                                    // writewatch handle; -1: the times stand in
    writewatch::Blind blind_ = writewatch::Blind::None; // why there is no watch
    std::string path_;
    uint64_t size_ = 0;
    // Moved on by a change of status the watch saw: a touch, not a write.
    mutable struct timespec modified_ = {};
    mutable struct timespec changed_ = {};
    dev_t device_ = 0;
    ino_t inode_ = 0;
    // The file's first bytes as the open found them: a file system that numbers its own files
    // keeps the number when its server renames another file over the name, and a file cut
    // short keeps its start where another file of the name does not.
    std::string head_;
    // Whether the bytes of the file's start now differ from head_ (not when they cannot be read).
    bool HeadDiffers(uint64_t size) const;
};

// Thrown by a value whose deferred bytes cannot be read any more; the exports turn it into
// an error of the file (errFileAccess with the file's name and why).
class DeferredReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One value: its identifier and exactly the bytes that follow it in a file (texts with their
// length prefix).
class TValues
{
public:
    // size bytes, not initialised: the caller fills them (the reader reads straight in).
    TValues(ValueID id, uint32_t size);
    TValues(ValueID id, const void* bytes, uint32_t size);
    // size bytes left at offset in file, read when first used.
    TValues(ValueID id, uint32_t size, std::shared_ptr<const DeferredFile> file, uint64_t offset);
    TValues(const TValues& other);
    TValues& operator=(const TValues& other);
    TValues(TValues&&) noexcept = default;
    TValues& operator=(TValues&&) noexcept = default;

    ValueID id = 0;
    // Both read deferred bytes first, and throw DeferredReadError when they cannot.
    uint8_t* Data() { return const_cast<uint8_t*>(std::as_const(*this).Data()); }
    const uint8_t* Data() const
    {
        if (file_)
            Load();
        return mapped_ ? mapped_->Bytes() : data_.get();
    }
    uint32_t Size() const { return size_; }
    // Whether the bytes are still in the file, not read yet.
    bool Deferred() const { return file_ != nullptr && !mapped_; }
    // Reads deferred bytes now (mapped bytes: checks the file still holds them); false, with
    // why, when they cannot be read.
    bool TryLoad(std::string* why = nullptr) const;
    // The file the bytes are still in or mapped from; null once read.
    const DeferredFile* File() const { return file_.get(); }
    // Whether the bytes are the file's pages, mapped.
    bool Mapped() const { return mapped_ != nullptr; }
    // Mapped bytes: whether every read of their pages got the file's bytes (a page the file
    // no longer held, or one its disk could not give, is zeros); false, with why. The file
    // itself is not looked at.
    bool PagesRead(std::string* why = nullptr) const;
    // Mapped bytes: reads every page once, so that a page the file or its disk no longer gives
    // is seen by PagesRead. A write from such a page fails without reading it.
    void ReadPages() const;

    // The value as callers see it: a text without its length prefix (its L bytes, zero
    // included), anything else as stored.
    const uint8_t* CallerData() const { return Data() + PrefixSize(); }
    uint32_t CallerSize() const { return size_ - PrefixSize(); }

    // Copy the Size() bytes (CopyCallerData: the CallerSize() bytes callers see) to `to`, and
    // only then trust them: a mapped page its disk stopped giving reads as zeros while it is
    // copied, which the file's check after the copy finds. Throw DeferredReadError when the
    // bytes cannot be read, before or during the copy.
    void CopyData(uint8_t* to) const { CopyOut(to, 0, size_); }
    void CopyCallerData(void* to) const { CopyOut(to, PrefixSize(), CallerSize()); }

private:
    uint32_t PrefixSize() const;
    void Load() const;
    void CopyOut(void* to, uint32_t from, uint32_t count) const;

    mutable std::unique_ptr<uint8_t[]> data_;
    uint32_t size_ = 0;
    // While the bytes are only in the file, or mapped from it; before mapped_, so that the
    // file stays open while its pages are mapped (the fault handler looks at its size).
    mutable std::shared_ptr<const DeferredFile> file_;
    // A large blob's bytes mapped from the file instead of copied into data_.
    mutable std::unique_ptr<MappedBytes> mapped_;
    uint64_t offset_ = 0;
};

struct TypeEntry
{
    ItemType type = 0;
    uint16_t count = 0;
    // Subtracted (modulo 2^16) from the children's ownIndex while the session is untidy, so
    // that deleting a first child need not renumber all the others. Only the first entry of
    // a type has one, and only while it is the only entry of its type.
    uint16_t indexBase = 0;
};

// One node of the tree.
struct TItemBlock
{
    uint16_t parent = kRootParent;
    uint32_t subtreeSize = 0; // computed before each save, otherwise only carried
    std::vector<TypeEntry> types;
    std::vector<TValues> values;

    // Kept up to date by every change of the tree, so that navigation steps over subtrees
    // and finds a block's place under its parent without walking its siblings.
    uint32_t blockCount = 1; // blocks in the subtree rooted here, itself included
    ItemType ownType = 0;    // its item type under its parent (0 for the root)
    uint16_t ownIndex = 0;   // its index among the parent's children of that type entry

    // Deleted but still in the list until the session is tidied (see TSession::untidy): the
    // first block of a run of deleted sibling subtrees, blockCount covering all of them.
    bool dead = false;
    // On the last block of such a run: where the run starts; -1 elsewhere. Lets a walk
    // backwards over the siblings step over the run at once.
    int32_t deadRunStart = -1;

    // First occurrence of an identifier, or -1.
    int FindValue(ValueID id) const;
    const TValues* Value(ValueID id) const;
    TValues* Value(ValueID id);
    // First type entry of the item type, or -1.
    int FindTypeEntry(ItemType type) const;
    uint32_t ChildCount() const;
};

struct Cursor
{
    int32_t block = 0;
    int32_t itemIndex = 0;
    int32_t siblingCount = 1;
    ItemType itemType = 0;
};

// One open session: a tree of blocks in pre-order and its cursor.
struct TSession
{
    SessionHandle handle = -1; // in the session table; -1 for a session outside it
    uint16_t fileType = 0;
    std::vector<std::unique_ptr<TItemBlock>> blocks;
    Cursor cursor;
    uint8_t checksum = 0;
    bool absoluteReferences = false;
    // Single deletes of items leave their blocks in the list, marked dead, and may leave
    // indexBase in type entries, so that deleting items one after another costs no pass over
    // the whole list each time. Only the cursor moves, the reads of the current block and
    // those deletes work on such a session; everything else tidies it first (Tidy).
    bool untidy = false;
    // Where children stand and which child holds a value, for blocks of many children; every
    // change of the tree or of values drops what it affects.
    mutable SiblingIndex index;

    bool Empty() const { return blocks.empty(); }
    int32_t BlockCount() const { return static_cast<int32_t>(blocks.size()); }
    TItemBlock& Block(int32_t index) { return *blocks[static_cast<size_t>(index)]; }
    const TItemBlock& Block(int32_t index) const { return *blocks[static_cast<size_t>(index)]; }
};

// Blocks in the subtree rooted at a block, itself included.
uint32_t SubtreeBlockCount(const TSession& session, int32_t block);
// Recomputes every block's count and place under its parent from the parents and type
// entries (after reading a file).
void RecountBlocks(TSession& session);
// Removes the blocks that deletes left in the list and renumbers what follows, as the deletes
// would have done one by one: parents, counts, places, the cursor and the bookmarks. Nothing
// to do on a tidy session.
void Tidy(TSession& session);
// Whether the bytes of the session's values mapped from files are still those files': each
// such file looked at once (DeferredFile::Unchanged), except checked, which the caller has
// just looked at, and every mapping's pages (TValues::PagesRead). False, with why, at the
// first that is not. One ask for one value thus stands for the run's every value.
bool MappedValuesHold(const TSession& session, std::string& why,
                      const DeferredFile* checked = nullptr);
// Checks the tree's invariants the slow way, for tests: pre-order, parents, counts.
bool TreeIsConsistent(const TSession& session, std::string* why = nullptr);

struct Bookmark
{
    BookmarkId id = 0;
    SessionHandle session = 0;
    Cursor cursor;
};

// Process-wide state: one copy per loaded library.
class Library
{
public:
    SessionHandle NewSessionHandle();
    // A negative handle means the default session. Sets error 3 or 4 and yields -1 when the
    // handle names no open session.
    SessionHandle ResolveSession(SessionHandle handle);
    void FreeSession(SessionHandle handle);
    // The session of a resolved handle.
    TSession& Session(SessionHandle resolved) { return *sessions_[static_cast<size_t>(resolved)]; }
    bool IsOpen(SessionHandle handle) const;
    SessionHandle LastHandle() const { return static_cast<SessionHandle>(sessions_.size()) - 1; }

    int32_t error = 0;
    SessionHandle defaultHandle = -1;
    std::vector<Bookmark> bookmarks;
    BookmarkId bookmarkCounter = -1;
    std::string message; // what GetLastVEStr hands out
    // Which file and the system's reason, for the last error where a file failed; empty
    // otherwise.
    std::string detail;

private:
    // Indexed by handle; closed handles keep their slot, empty, so they are never reused.
    std::vector<std::unique_ptr<TSession>> sessions_;
};

Library& TheLibrary();
// Back to the state of a freshly loaded library (tests of the core use it).
void ResetLibrary();

inline void SetError(int32_t code)
{
    TheLibrary().error = code;
    TheLibrary().detail.clear();
}
// An error of a file, with which file and why ("/x/a.cal: No space left on device").
inline void SetFileError(int32_t code, std::string detail)
{
    TheLibrary().error = code;
    TheLibrary().detail = std::move(detail);
}
inline int32_t LastError()
{
    return TheLibrary().error;
}

} // namespace velmora
