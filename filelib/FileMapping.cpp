#include "filelib/FileMapping.h"

#include <atomic>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace velmora {
namespace {

// The mapped ranges, read by the fault handler: plain atomics, no lock a signal could meet.
struct Range
{
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> cut{false};
    std::atomic<bool> used{false};
};

constexpr int kRanges = 1024;
Range gRanges[kRanges];
uintptr_t gPageSize = 4096;
struct sigaction gPrevious;

void OnBusError(int signal, siginfo_t* info, void* context)
{
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Range& range : gRanges) {
        if (at < range.begin.load(std::memory_order_acquire) ||
            at >= range.end.load(std::memory_order_acquire))
            continue;
        // A page the file no longer holds: zeros in its place, and the read goes on.
        void* page = reinterpret_cast<void*>(at & ~(gPageSize - 1));
        if (mmap(page, gPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                 -1, 0) == MAP_FAILED)
            break;
        range.cut.store(true, std::memory_order_release);
        return;
    }
    // Not one of ours: whoever handled it before, or the default (the fault comes again).
    if ((gPrevious.sa_flags & SA_SIGINFO) && gPrevious.sa_sigaction) {
        gPrevious.sa_sigaction(signal, info, context);
    } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(signal);
    } else {
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &standard, nullptr);
    }
}

bool InstallHandler()
{
    static const bool installed = [] {
        gPageSize = uintptr_t(sysconf(_SC_PAGESIZE));
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &gPrevious) == 0;
    }();
    return installed;
}

int TakeRange(uintptr_t begin, uintptr_t end)
{
    for (int i = 0; i < kRanges; ++i) {
        bool free = false;
        if (gRanges[i].used.compare_exchange_strong(free, true)) {
            gRanges[i].cut.store(false);
            gRanges[i].end.store(end, std::memory_order_release);
            gRanges[i].begin.store(begin, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

} // namespace

std::unique_ptr<MappedBytes> MappedBytes::Map(int fd, uint64_t offset, uint32_t count)
{
    if (fd < 0 || count == 0 || !InstallHandler())
        return nullptr;
    const uint64_t start = offset & ~uint64_t(gPageSize - 1);
    const size_t length = size_t(offset - start) + count;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, off_t(start));
    if (base == MAP_FAILED)
        return nullptr;
    const auto begin = reinterpret_cast<uintptr_t>(base);
    const int slot = TakeRange(begin, begin + length);
    if (slot < 0) {
        munmap(base, length);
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
    range.used.store(false, std::memory_order_release);
}

bool MappedBytes::Cut() const
{
    return gRanges[slot_].cut.load(std::memory_order_acquire);
}

} // namespace velmora
