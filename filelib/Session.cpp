#include "filelib/Session.h"

#include "filelib/VelmoraError.h"
#include "filelib/WriteWatch.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

Library gLibrary;

std::unique_ptr<uint8_t[]> Allocate(uint32_t size)
{
    // Blobs are filled right after allocation; zeroing megabytes first would double the cost.
    if (size == 0)
        return nullptr;
    return std::make_unique_for_overwrite<uint8_t[]>(size);
}

} // namespace

TValues::TValues(ValueID valueId, uint32_t size) : id(valueId), data_(Allocate(size)), size_(size)
{}

TValues::TValues(ValueID valueId, const void* bytes, uint32_t size) : TValues(valueId, size)
{
    if (size > 0)
        std::memcpy(data_.get(), bytes, size);
}

TValues::TValues(ValueID valueId, uint32_t size, std::shared_ptr<const DeferredFile> file,
                 uint64_t offset)
    : id(valueId), size_(size), file_(size > 0 ? std::move(file) : nullptr), offset_(offset)
{}

TValues::TValues(const TValues& other)
    : id(other.id), size_(other.size_), file_(other.mapped_ ? nullptr : other.file_),
      offset_(other.offset_)
{
    // A copy of bytes still in the file stays there too; mapped bytes may have been written
    // to since (the writes are not in the file), so they are copied like read ones, and kept
    // only when the file is found to have given them whole (CopyData throws if not).
    if (!file_ && size_ > 0) {
        data_ = Allocate(size_);
        other.CopyData(data_.get());
    }
}

void TValues::CopyOut(void* to, uint32_t from, uint32_t count) const
{
    if (count == 0)
        return;
    std::memcpy(to, Data() + from, count);
    // The check before the copy cannot know what the copy met: a page the disk failed to give
    // during it was copied as zeros. Looked at again now, as the save does after writing.
    if (mapped_)
        Load();
}

bool TValues::TryLoad(std::string* why) const
{
    if (!file_)
        return true;
    std::string problem;
    if (mapped_) {
        // The pages are the file's: they hold the value only while the file is as it was, and
        // a page that could not be read is zeros.
        if (file_->Unchanged(problem))
            return PagesRead(why);
        if (why)
            *why = problem;
        return false;
    }
    if (mapped_ = file_->Map(offset_, size_, problem); mapped_)
        return true;
    if (!problem.empty()) {
        if (why)
            *why = problem;
        return false;
    }
    auto bytes = Allocate(size_);
    if (!file_->Read(offset_, bytes.get(), size_, problem)) {
        if (why)
            *why = problem;
        return false;
    }
    data_ = std::move(bytes);
    file_.reset();
    return true;
}

bool TValues::PagesRead(std::string* why) const
{
    if (!mapped_ || !file_ || mapped_->Fault() == MappedBytes::Faulted::None)
        return true;
    if (why)
        *why = file_->Path() + (mapped_->Fault() == MappedBytes::Faulted::Cut
                                    ? ": changed on disk since it was opened (cut short)"
                                    : ": could not be read from its disk");
    return false;
}

void TValues::ReadPages() const
{
    if (!mapped_ || size_ == 0)
        return;
    const auto page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    const volatile uint8_t* bytes = mapped_->Bytes();
    for (uint32_t at = 0; at < size_; at += page)
        (void)bytes[at];
    (void)bytes[size_ - 1];
}

void TValues::Load() const
{
    if (std::string why; !TryLoad(&why))
        throw DeferredReadError(why);
}

namespace {

// The bytes of a file's start kept to tell it from another file of its name.
constexpr uint64_t HeadSize = 4096;

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

DeferredFile::DeferredFile(int fd, std::string path) : fd_(fd), path_(std::move(path))
{
    if (fd_ < 0)
        return;
    // Watched before it is looked at: a write after the look is seen either way.
    watch_ = writewatch::Start(fd_, &blind_);
    struct stat st;
    if (fstat(fd_, &st) == 0) {
        size_ = static_cast<uint64_t>(st.st_size);
        modified_ = st.st_mtim;
        changed_ = st.st_ctim;
        device_ = st.st_dev;
        inode_ = st.st_ino;
        head_.resize(size_t(std::min<uint64_t>(size_, HeadSize)));
        ssize_t n = -1;
        do
            n = ::pread(fd_, head_.data(), head_.size(), 0);
        while (n < 0 && errno == EINTR);
        head_.resize(n > 0 ? size_t(n) : 0);
        return;
    }
    writewatch::Stop(watch_);
    watch_ = -1;
    ::close(fd_);
    fd_ = -1;
}

DeferredFile::~DeferredFile()
{
    writewatch::Stop(watch_);
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// The first bytes of the file open as fd, up to size: how many were read (fewer at its end), or
// -1 with errno where a read failed.
ssize_t ReadStart(int fd, char* to, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, to + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

} // namespace

bool DeferredFile::HeadDiffers(uint64_t size) const
{
    const size_t length = size_t(std::min<uint64_t>(size, head_.size()));
    // The start as the disk holds it now, not as the cache kept it from the open: a file system
    // that serves another file under the name leaves the pages read before (and those a value
    // maps) in the cache. Read past the cache where the file system allows it, through a new
    // opening of the same file.
    constexpr size_t Align = 4096;
    const size_t whole = (length + Align - 1) / Align * Align;
    std::unique_ptr<char, decltype(&std::free)> fresh(
        static_cast<char*>(std::aligned_alloc(Align, std::max(whole, Align))), &std::free);
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    std::string now;
    bool read = false;
    if (int direct = fresh ? ::open(self.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC) : -1;
        direct >= 0) {
        const ssize_t n = ReadStart(direct, fresh.get(), whole);
        const int error = errno;
        ::close(direct);
        if (n >= 0) {
            now.assign(fresh.get(), std::min(size_t(n), length));
            read = true;
        } else if (error != EINVAL) {
            return false;
        }
    }
    if (!read) {
        // A file system that refuses direct reads, at the open or (a FUSE server passing the
        // flag on to a disk that has none) at the read, is read through a plain new opening:
        // that goes to the server for the file it serves now, where the open file's cached
        // pages may still be the first one's. The open file itself where even that is refused.
        const int plain = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
        now.resize(length);
        const ssize_t n = ReadStart(plain >= 0 ? plain : fd_, now.data(), length);
        if (plain >= 0)
            ::close(plain);
        if (n < 0)
            return false;
        now.resize(size_t(n));
    }
    if (now.size() < length)
        return false;
    return head_.compare(0, length, now, 0, length) != 0;
}

bool DeferredFile::Unchanged(std::string& why) const
{
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        why = path_ + ": cannot be read any more";
        return false;
    }
    // Bytes of a file written since the open would not belong to the tree read then. The watch
    // is looked at after the times: a change of status seen now covers a time already read, and
    // one after it only makes the next check refuse, never pass a write.
    const writewatch::Seen seen =
        watch_ >= 0 ? writewatch::Look(watch_) : writewatch::Seen::Unknown;
    const bool cut = static_cast<uint64_t>(st.st_size) < size_;
    const bool grown = static_cast<uint64_t>(st.st_size) > size_;
    const bool timeMoved = !SameTime(st.st_mtim, modified_);
    // A file system that serves the name rather than the open file (a share on which another
    // machine renamed a file over it) gives that file's number, size and times here: where any
    // of them refuses, it is told as another file, not as this one cut short or rewritten.
    // Where it no longer has its size, its start read again tells another file from this one
    // cut or grown: a file system that numbers its own files gives any file of the name the
    // number it gave the first.
    const bool replaced = st.st_ino != inode_ || st.st_dev != device_ ||
                          ((cut || grown) && HeadDiffers(uint64_t(st.st_size)));
    constexpr const char* replacedText = "replaced by another file of its name";
    if (seen != writewatch::Seen::Unknown) {
        // The watch sees every write and cut whatever the writer does to the times afterwards,
        // and every change of status. A write through a shared mapping raises nothing and
        // moves the modification time: moved with no change of status seen, it was written.
        if (seen == writewatch::Seen::Status) {
            modified_ = st.st_mtim;
            changed_ = st.st_ctim;
        }
        const bool written =
            seen == writewatch::Seen::Written || (seen == writewatch::Seen::Nothing && timeMoved);
        if (!cut && !grown && !written)
            return true;
        why = path_ + ": changed on disk since it was opened (" +
              (replaced ? replacedText
               : cut    ? "cut short"
                        : "rewritten") +
              ")";
        return false;
    }
    // Without the watch, the times stand in: a write always moves the change time and no
    // program can put it back, but so does a change of mode, links, name or attributes, and a
    // touch moves the modification time. Either refuses, saying what moved and why only the
    // times could be looked at.
    const bool statusMoved = !SameTime(st.st_ctim, changed_);
    if (!cut && !grown && !timeMoved && !statusMoved)
        return true;
    if (replaced || cut || grown) {
        why = path_ + ": changed on disk since it was opened (" +
              (replaced ? replacedText
               : cut    ? "cut short"
                        : "rewritten") +
              ")";
        return false;
    }
    const writewatch::Blind blind = watch_ >= 0 ? writewatch::Blind::Lost : blind_;
    const char* what = st.st_nlink == 0 ? "removed or replaced"
                       : timeMoved      ? "its modification time moved: a write or a touch"
                                        : "its change time moved: a change of its mode, links, "
                                          "name or attributes, or a write";
    why = path_ + ": changed on disk since it was opened (" + what +
          "; checked by its times only, as " + writewatch::BlindReason(blind) + ")";
    return false;
}

bool DeferredFile::Names(const std::string& fileName) const
{
    struct stat st;
    return fd_ >= 0 && ::stat(fileName.c_str(), &st) == 0 && st.st_dev == device_ &&
           st.st_ino == inode_;
}

void DeferredFile::SavedOver() const
{
    struct stat st;
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) == size_ &&
        SameTime(st.st_mtim, modified_))
        changed_ = st.st_ctim;
}

std::unique_ptr<MappedBytes> DeferredFile::Map(uint64_t offset, uint32_t count,
                                               std::string& why) const
{
    if (!Unchanged(why) || offset + count > size_)
        return nullptr;
    return MappedBytes::Map(fd_, offset, count);
}

bool DeferredFile::Read(uint64_t offset, uint8_t* to, uint32_t count, std::string& why) const
{
    if (!Unchanged(why))
        return false;
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, to + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            why = path_ + (n < 0 ? ": " + std::string(std::strerror(errno)) : ": cut short");
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    return true;
}

TValues& TValues::operator=(const TValues& other)
{
    if (this != &other)
        *this = TValues(other);
    return *this;
}

uint32_t TValues::PrefixSize() const
{
    uint32_t prefix = IsShortText(id) ? 1 : IsLongText(id) ? 2 : 0;
    return prefix <= size_ ? prefix : size_;
}

int TItemBlock::FindValue(ValueID id) const
{
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

const TValues* TItemBlock::Value(ValueID id) const
{
    int i = FindValue(id);
    return i < 0 ? nullptr : &values[static_cast<size_t>(i)];
}

TValues* TItemBlock::Value(ValueID id)
{
    int i = FindValue(id);
    return i < 0 ? nullptr : &values[static_cast<size_t>(i)];
}

int TItemBlock::FindTypeEntry(ItemType type) const
{
    for (size_t i = 0; i < types.size(); ++i) {
        if (types[i].type == type)
            return static_cast<int>(i);
    }
    return -1;
}

uint32_t TItemBlock::ChildCount() const
{
    uint32_t n = 0;
    for (const auto& entry : types)
        n += entry.count;
    return n;
}

uint32_t SubtreeBlockCount(const TSession& session, int32_t block)
{
    if (block < 0 || block >= session.BlockCount())
        return 0;
    return session.Block(block).blockCount;
}

void RecountBlocks(TSession& session)
{
    session.index.Drop();
    const int32_t n = session.BlockCount();
    for (int32_t b = 0; b < n; ++b)
        session.Block(b).blockCount = 1;
    // Pre-order puts every block after its parent, so one backward pass sums the subtrees.
    for (int32_t b = n - 1; b > 0; --b) {
        auto& block = session.Block(b);
        session.Block(block.parent).blockCount += block.blockCount;
    }
    for (int32_t b = 0; b < n; ++b) {
        const auto& block = session.Block(b);
        int32_t child = b + 1;
        for (const auto& entry : block.types) {
            for (uint32_t i = 0; i < entry.count && child < n; ++i) {
                auto& c = session.Block(child);
                c.ownType = entry.type;
                c.ownIndex = static_cast<uint16_t>(i);
                child += static_cast<int32_t>(c.blockCount);
            }
        }
    }
    if (n > 0) {
        session.Block(0).ownType = 0;
        session.Block(0).ownIndex = 0;
    }
}

bool MappedValuesHold(const TSession& session, std::string& why, const DeferredFile* checked)
{
    // A run's values come from one file or a few: each looked at once, however many of its
    // values are mapped.
    std::vector<const DeferredFile*> looked;
    if (checked)
        looked.push_back(checked);
    for (const auto& block : session.blocks) {
        for (const TValues& value : block->values) {
            if (!value.Mapped())
                continue;
            const DeferredFile* file = value.File();
            if (std::find(looked.begin(), looked.end(), file) == looked.end()) {
                looked.push_back(file);
                if (!file->Unchanged(why))
                    return false;
            }
            if (!value.PagesRead(&why))
                return false;
        }
    }
    return true;
}

bool TreeIsConsistent(const TSession& session, std::string* why)
{
    auto fail = [why](const std::string& text) {
        if (why)
            *why = text;
        return false;
    };
    const int32_t n = session.BlockCount();
    if (n == 0)
        return true;
    if (n > static_cast<int32_t>(kMaxBlocks))
        return fail("too many blocks");
    if (session.Block(0).parent != kRootParent)
        return fail("root has a parent");
    // Walk the type entries from the root with an explicit stack, as a reader would.
    struct Frame
    {
        int32_t block;
        size_t entry;
        uint32_t index;
    };
    std::vector<Frame> stack{{0, 0, 0}};
    int32_t next = 1;
    std::vector<uint32_t> counted(static_cast<size_t>(n), 1);
    while (!stack.empty()) {
        auto& top = stack.back();
        const auto& block = session.Block(top.block);
        if (top.entry >= block.types.size()) {
            uint32_t own = static_cast<uint32_t>(next - top.block);
            if (own != block.blockCount)
                return fail("block " + std::to_string(top.block) + " counts " +
                            std::to_string(block.blockCount) + ", holds " + std::to_string(own));
            stack.pop_back();
            continue;
        }
        const auto& entry = block.types[top.entry];
        // Entries with no children occur in files (the logger import writes them).
        if (entry.type == 0 || IsValueID(entry.type))
            return fail("bad type entry in block " + std::to_string(top.block));
        if (top.index >= entry.count) {
            ++top.entry;
            top.index = 0;
            continue;
        }
        if (next >= n)
            return fail("type entries announce more blocks than there are");
        const auto& child = session.Block(next);
        if (child.parent != top.block)
            return fail("block " + std::to_string(next) + " has parent " +
                        std::to_string(child.parent) + ", expected " + std::to_string(top.block));
        if (child.ownType != entry.type || child.ownIndex != top.index)
            return fail("block " + std::to_string(next) + " misplaced under its parent");
        ++top.index;
        stack.push_back({next, 0, 0});
        ++next;
    }
    if (next != n)
        return fail("blocks after the root's subtree");
    return true;
}

SessionHandle Library::NewSessionHandle()
{
    sessions_.push_back(std::make_unique<TSession>());
    sessions_.back()->handle = LastHandle();
    return LastHandle();
}

bool Library::IsOpen(SessionHandle handle) const
{
    return handle >= 0 && handle <= LastHandle() && sessions_[static_cast<size_t>(handle)];
}

SessionHandle Library::ResolveSession(SessionHandle handle)
{
    if (handle < 0) {
        if (defaultHandle >= 0 && IsOpen(defaultHandle))
            return defaultHandle;
        error = errNoDefaultSession;
        return -1;
    }
    if (IsOpen(handle))
        return handle;
    error = errBadSession;
    return -1;
}

void Library::FreeSession(SessionHandle handle)
{
    if (IsOpen(handle))
        sessions_[static_cast<size_t>(handle)].reset();
    if (defaultHandle == handle)
        defaultHandle = -1;
    error = errNone;
}

Library& TheLibrary()
{
    return gLibrary;
}

void ResetLibrary()
{
    gLibrary = Library();
}

} // namespace velmora
