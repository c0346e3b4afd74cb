#include "filelib/FileMapping.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

// The mapped ranges, read by the fault handler: plain atomics, no lock a signal could meet.
struct Range
{
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<int> fd{-1};            // the mapping's own
    std::atomic<uint64_t> fileStart{0}; // the file offset of begin
    std::atomic<int> faults{0};         // kCut, kUnreadable
    std::atomic<bool> used{false};
};

constexpr int kCut = 1;
constexpr int kUnreadable = 2;

constexpr int kRanges = 1024;
Range gRanges[kRanges];
uintptr_t gPageSize = 4096;

// Installing and putting back the handler; the handler itself only reads gPrevious.
std::mutex gInstallLock;
int gMappings = 0; // under gInstallLock
struct sigaction gPrevious;

void OnBusError(int signal, siginfo_t* info, void* context);

bool OursInstalled()
{
    struct sigaction now;
    return sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) &&
           now.sa_sigaction == OnBusError;
}

// A fault on a page of one of our ranges: zeros in its place, whatever made the page
// unreadable. The range is marked cut when the page lies past the file's end now, and
// unreadable otherwise: the file still holds the page and its disk failed to give it, or a
// copy over the file grew it back since the fault (which the file's check finds as a write).
bool ReplaceFaultedPage(uintptr_t at)
{
    for (Range& range : gRanges) {
        const uintptr_t begin = range.begin.load(std::memory_order_acquire);
        if (at < begin || at >= range.end.load(std::memory_order_acquire))
            continue;
        const uintptr_t page = at & ~(gPageSize - 1);
        struct stat st;
        const bool cut = fstat(range.fd.load(std::memory_order_acquire), &st) == 0 &&
                         range.fileStart.load(std::memory_order_acquire) + (page - begin) >=
                             static_cast<uint64_t>(st.st_size);
        if (mmap(reinterpret_cast<void*>(page), gPageSize, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            return false;
        range.faults.fetch_or(cut ? kCut : kUnreadable, std::memory_order_acq_rel);
        return true;
    }
    return false;
}

void OnBusError(int signal, siginfo_t* info, void* context)
{
    // A fault the system raised (a signal sent by a program has si_code <= 0) on our pages.
    if (info && info->si_code > 0 && ReplaceFaultedPage(reinterpret_cast<uintptr_t>(info->si_addr)))
        return;
    // Not one of ours: what was there before us does what it did.
    if ((gPrevious.sa_flags & SA_SIGINFO) && gPrevious.sa_sigaction) {
        gPrevious.sa_sigaction(signal, info, context);
        return;
    }
    if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(signal);
        return;
    }
    // Ignored: a sent signal is dropped, and we stay. A fault cannot be ignored, and the
    // default ends the process whether the signal was sent or a fault: raised again once we
    // return, not left to a fault that a sent signal would never repeat.
    const bool fault = info && info->si_code > 0;
    if (gPrevious.sa_handler == SIG_IGN && !fault)
        return;
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGBUS, &standard, nullptr);
    raise(SIGBUS);
}

// Called for every new mapping: installs the handler for the first, and refuses when someone
// else's handler now takes the bus error (their handler would not survive our cut pages).
bool AddMapping()
{
    std::lock_guard<std::mutex> lock(gInstallLock);
    if (gMappings > 0) {
        if (!OursInstalled())
            return false;
        ++gMappings;
        return true;
    }
    gPageSize = uintptr_t(sysconf(_SC_PAGESIZE));
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &gPrevious) != 0)
        return false;
    gMappings = 1;
    return true;
}

// The last mapping gone: the action we replaced comes back, unless another has replaced ours.
void DropMapping()
{
    std::lock_guard<std::mutex> lock(gInstallLock);
    if (--gMappings > 0)
        return;
    if (OursInstalled())
        sigaction(SIGBUS, &gPrevious, nullptr);
}

int TakeRange(uintptr_t begin, uintptr_t end, int fd, uint64_t fileStart)
{
    for (int i = 0; i < kRanges; ++i) {
        bool free = false;
        if (gRanges[i].used.compare_exchange_strong(free, true)) {
            gRanges[i].faults.store(0);
            gRanges[i].fd.store(fd, std::memory_order_release);
            gRanges[i].fileStart.store(fileStart, std::memory_order_release);
            gRanges[i].end.store(end, std::memory_order_release);
            gRanges[i].begin.store(begin, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

// The descriptors the ranges hold, one for each file however many of its ranges are mapped
// (a run's channels would otherwise take a descriptor each). Under gInstallLock.
struct Held
{
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    int ranges = 0;
};
Held gHeld[kRanges];

// A descriptor of fd's file for one more range; -1 when none can be had.
int HoldDescriptor(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    std::lock_guard<std::mutex> lock(gInstallLock);
    Held* free = nullptr;
    for (Held& held : gHeld) {
        if (held.ranges > 0 && held.device == st.st_dev && held.inode == st.st_ino) {
            ++held.ranges;
            return held.fd;
        }
        if (held.ranges == 0 && !free)
            free = &held;
    }
    const int own = free ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (own >= 0)
        *free = {own, st.st_dev, st.st_ino, 1};
    return own;
}

void ReleaseDescriptor(int fd)
{
    std::lock_guard<std::mutex> lock(gInstallLock);
    for (Held& held : gHeld) {
        if (held.ranges > 0 && held.fd == fd) {
            if (--held.ranges == 0)
                ::close(fd);
            return;
        }
    }
}

} // namespace

std::unique_ptr<MappedBytes> MappedBytes::Map(int fd, uint64_t offset, uint32_t count)
{
    if (fd < 0 || count == 0 || !AddMapping())
        return nullptr;
    const uint64_t start = offset & ~uint64_t(gPageSize - 1);
    const size_t length = size_t(offset - start) + count;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, off_t(start));
    if (base == MAP_FAILED) {
        DropMapping();
        return nullptr;
    }
    // The handler looks at the file through a descriptor that lives as long as the range: the
    // caller's may be closed first, and its number given to another file.
    const int own = HoldDescriptor(fd);
    const auto begin = reinterpret_cast<uintptr_t>(base);
    const int slot = own < 0 ? -1 : TakeRange(begin, begin + length, own, start);
    if (slot < 0) {
        if (own >= 0)
            ReleaseDescriptor(own);
        munmap(base, length);
        DropMapping();
        return nullptr;
    }
    return std::unique_ptr<MappedBytes>(
        new MappedBytes(base, length, static_cast<uint8_t*>(base) + (offset - start), slot));
}

MappedBytes::~MappedBytes()
{
    Range& range = gRanges[slot_];
    range.begin.store(0, std::memory_order_release);
    range.end.store(0, std::memory_order_release);
    munmap(base_, length_);
    ReleaseDescriptor(range.fd.exchange(-1, std::memory_order_acq_rel));
    range.used.store(false, std::memory_order_release);
    DropMapping();
}

MappedBytes::Faulted MappedBytes::Fault() const
{
    const int faults = gRanges[slot_].faults.load(std::memory_order_acquire);
    return (faults & kCut)          ? Faulted::Cut
           : (faults & kUnreadable) ? Faulted::Unreadable
                                    : Faulted::None;
}

} // namespace velmora
