#pragma once

// A file system of one file, served from memory through the kernel's FUSE device, whose disk
// can be told to stop reading part of the file: from then on a read of those bytes fails with
// EIO, as a pulled stick, a share gone or a bad sector does. Its server can also change the
// bytes and times it serves, as another machine writing into a share does, which no watch of
// this machine sees; with a short attribute time-out the kernel asks for the times at every
// look. Needs /dev/fuse and the right to mount (root); Mount says why not where either is
// missing.
//
// A child process serves it: a test process that a fault ends closes its files on the way out,
// and that close waits for the file system's answer, which a thread of the dying process
// would never give. The child ends with the test process, or when the disk goes.
#include <linux/fuse.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmora::test {

class FuseDisk
{
public:
    // attributeSeconds: how long the kernel may keep the file's size and times before asking.
    FuseDisk(std::string bytes, std::string name, uint64_t attributeSeconds = 3600)
        : bytes_(std::move(bytes)), name_(std::move(name)), attributeSeconds_(attributeSeconds)
    {}
    ~FuseDisk() { Unmount(); }
    FuseDisk(const FuseDisk&) = delete;
    FuseDisk& operator=(const FuseDisk&) = delete;

    // False, with why, where this machine cannot mount it.
    bool Mount(std::string& why)
    {
        char folder[] = "/tmp/qyr-fuse-XXXXXX";
        if (!mkdtemp(folder))
            return Fail(why, "no folder to mount on");
        folder_ = folder;
        device_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (device_ < 0)
            return Fail(why, "/dev/fuse: " + std::string(std::strerror(errno)));
        const std::string options = "fd=" + std::to_string(device_) +
                                    ",rootmode=40000,user_id=" + std::to_string(getuid()) +
                                    ",group_id=" + std::to_string(getgid());
        if (::mount("qyrdisk", folder_.c_str(), "fuse.qyrdisk", MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0)
            return Fail(why, "mount: " + std::string(std::strerror(errno)));
        mounted_ = true;
        void* shared = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            return Fail(why, "no memory to share with the server");
        shared_ = new (shared) Shared;
        shared_->size = bytes_.size();
        void* content = mmap(nullptr, std::max<size_t>(bytes_.size(), 1), PROT_READ | PROT_WRITE,
                             MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (content == MAP_FAILED)
            return Fail(why, "no memory to share with the server");
        content_ = static_cast<char*>(content);
        std::memcpy(content_, bytes_.data(), bytes_.size());
        request_.resize(FUSE_MIN_READ_BUFFER + kMaxWrite);
        int stop[2];
        if (pipe2(stop, O_CLOEXEC) != 0)
            return Fail(why, "pipe: " + std::string(std::strerror(errno)));
        const pid_t parent = getpid();
        server_ = fork();
        if (server_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(0);
            ::close(stop[1]);
            stop_ = stop[0];
            Serve();
            _exit(0);
        }
        ::close(stop[0]);
        stop_ = stop[1];
        if (server_ < 0)
            return Fail(why, "fork: " + std::string(std::strerror(errno)));
        // The child's copy of the device is the connection's.
        ::close(device_);
        device_ = -1;
        return true;
    }

    std::string Path() const { return folder_ + "/" + name_; }
    // Reads touching bytes [from, to) of the file fail from now on.
    void FailReads(uint64_t from, uint64_t to)
    {
        shared_->failTo = to;
        shared_->failFrom = from;
    }
    int FailedReads() const { return shared_ ? shared_->failed.load() : 0; }
    // How often the kernel asked for the file's size and times (with a short attribute
    // time-out, once each look at them).
    int Looks() const { return shared_ ? shared_->looks.load() : 0; }
    // The server writes bytes at offset of the file (its length stays), as another machine
    // writing into the share would: no event of this machine tells.
    void Serve(uint64_t offset, const std::string& bytes)
    {
        std::memcpy(content_ + offset, bytes.data(),
                    size_t(std::min<uint64_t>(bytes.size(), bytes_.size() - offset)));
    }
    // The server renames another file over the file's name, as another machine does on a
    // share: from then on the node serves that file's bytes (no more than the first file's),
    // length and number.
    void ReplaceWith(const std::string& bytes, uint64_t number)
    {
        const size_t size = std::min(bytes.size(), bytes_.size());
        std::memcpy(content_, bytes.data(), size);
        shared_->size = size;
        shared_->number = number;
    }
    // The file's modification and change times from now on, in seconds.
    void SetTimes(int64_t modified, int64_t changed)
    {
        shared_->modified = modified;
        shared_->changed = changed;
    }
    // Where the server refuses reads past the cache (O_DIRECT) with EINVAL, as one does whose
    // own disk has none: at the open, or (the open let through) at each read.
    enum class DirectRefused
    {
        Never,
        AtOpen,
        AtRead,
    };
    void RefuseDirect(DirectRefused where) { shared_->refuseDirect = int(where); }
    int DirectReadsRefused() const { return shared_ ? shared_->directRefused.load() : 0; }
    static constexpr int64_t kStartTime = 1000000000;

private:
    static constexpr uint32_t kMaxWrite = 128 * 1024;
    static constexpr uint64_t kFile = 2; // the file's node; 1 is the root

    bool Fail(std::string& why, std::string text)
    {
        why = std::move(text);
        Unmount();
        return false;
    }

    void Unmount()
    {
        // The child sees the pipe close and ends, and the connection with it: whatever still
        // has the file open gets errors from then on.
        if (stop_ >= 0)
            ::close(stop_);
        stop_ = -1;
        if (server_ > 0)
            waitpid(server_, nullptr, 0);
        server_ = -1;
        if (device_ >= 0)
            ::close(device_);
        device_ = -1;
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
        mounted_ = false;
        if (!folder_.empty())
            ::rmdir(folder_.c_str());
        folder_.clear();
        if (shared_)
            munmap(shared_, sizeof(Shared));
        shared_ = nullptr;
        if (content_)
            munmap(content_, std::max<size_t>(bytes_.size(), 1));
        content_ = nullptr;
    }

    fuse_attr Attributes(uint64_t node) const
    {
        fuse_attr a = {};
        a.ino = node == kFile ? shared_->number.load() : node;
        a.blksize = 4096;
        a.uid = getuid();
        a.gid = getgid();
        if (node == 1) {
            a.mode = S_IFDIR | 0755;
            a.nlink = 2;
        } else {
            a.mode = S_IFREG | 0644;
            a.nlink = 1;
            a.size = shared_->size.load();
            a.blocks = (a.size + 511) / 512;
            a.mtime = a.atime = uint64_t(shared_->modified.load());
            a.ctime = uint64_t(shared_->changed.load());
        }
        return a;
    }

    void Reply(uint64_t unique, int error, const void* data = nullptr, size_t size = 0)
    {
        fuse_out_header head = {};
        head.len = uint32_t(sizeof head + size);
        head.error = error;
        head.unique = unique;
        iovec parts[2] = {{&head, sizeof head}, {const_cast<void*>(data), size}};
        [[maybe_unused]] const ssize_t n = ::writev(device_, parts, size > 0 ? 2 : 1);
    }

    void Serve()
    {
        for (;;) {
            pollfd wait[2] = {{device_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(wait, 2, -1) < 0)
                continue;
            if (wait[1].revents)
                return; // the test process closed its end
            const ssize_t n = ::read(device_, request_.data(), request_.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT))
                continue;
            if (n < ssize_t(sizeof(fuse_in_header)))
                return; // the connection is gone
            Answer(*reinterpret_cast<const fuse_in_header*>(request_.data()),
                   request_.data() + sizeof(fuse_in_header));
        }
    }

    void Answer(const fuse_in_header& in, const char* argument)
    {
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_out out = {};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = FUSE_KERNEL_MINOR_VERSION;
            out.max_readahead = 0; // each page asked for alone
            out.max_write = kMaxWrite;
            out.time_gran = 1;
            out.max_pages = kMaxWrite / 4096;
            Reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_LOOKUP: {
            if (in.nodeid != 1 || name_ != argument) {
                Reply(in.unique, -ENOENT);
                return;
            }
            fuse_entry_out out = {};
            out.nodeid = kFile;
            out.entry_valid = 3600;
            out.attr_valid = attributeSeconds_;
            out.attr = Attributes(kFile);
            Reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_GETATTR: {
            if (in.nodeid == kFile)
                ++shared_->looks;
            fuse_attr_out out = {};
            out.attr_valid = attributeSeconds_;
            out.attr = Attributes(in.nodeid);
            Reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            if (in.opcode == FUSE_OPEN &&
                (reinterpret_cast<const fuse_open_in*>(argument)->flags & O_DIRECT) &&
                shared_->refuseDirect == int(DirectRefused::AtOpen)) {
                ++shared_->directRefused;
                Reply(in.unique, -EINVAL);
                return;
            }
            fuse_open_out out = {};
            Reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_READ: {
            const auto& read = *reinterpret_cast<const fuse_read_in*>(argument);
            const uint64_t end = read.offset + read.size;
            if ((read.flags & O_DIRECT) && shared_->refuseDirect == int(DirectRefused::AtRead)) {
                ++shared_->directRefused;
                Reply(in.unique, -EINVAL);
                return;
            }
            if (read.offset < shared_->failTo && end > shared_->failFrom) {
                ++shared_->failed;
                Reply(in.unique, -EIO);
                return;
            }
            const uint64_t size = shared_->size;
            const uint64_t from = std::min<uint64_t>(read.offset, size);
            Reply(in.unique, 0, content_ + from,
                  size_t(std::min<uint64_t>(read.size, size - from)));
            return;
        }
        case FUSE_READDIR:
        case FUSE_FLUSH:
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
            Reply(in.unique, 0);
            return;
        case FUSE_STATFS: {
            fuse_statfs_out out = {};
            out.st.bsize = out.st.frsize = 4096;
            out.st.namelen = 255;
            Reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            return; // no answer expected
        default:
            Reply(in.unique, -ENOSYS);
            return;
        }
    }

    // Between the test process and the server.
    struct Shared
    {
        std::atomic<uint64_t> failFrom{~uint64_t(0)};
        std::atomic<uint64_t> failTo{~uint64_t(0)};
        std::atomic<int> failed{0};
        std::atomic<int> looks{0};
        std::atomic<int64_t> modified{kStartTime};
        std::atomic<int64_t> changed{kStartTime};
        std::atomic<uint64_t> size{0};
        std::atomic<uint64_t> number{kFile};
        std::atomic<int> refuseDirect{0};
        std::atomic<int> directRefused{0};
    };

    const std::string bytes_;
    const std::string name_;
    const uint64_t attributeSeconds_;
    std::string folder_;
    int device_ = -1;
    int stop_ = -1; // the pipe's end this process holds
    bool mounted_ = false;
    pid_t server_ = -1;
    Shared* shared_ = nullptr;
    char* content_ = nullptr; // the bytes served, shared with the server
    std::vector<char> request_;
};

} // namespace velmora::test
