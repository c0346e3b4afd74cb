/*
 * Chooses at run time between AVX2 code and the plain paths, combining a processor check made once
 * with a process-wide flag that starts from the environment and can be switched later.
 */
#include "platform/os/VectorPaths.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qyr::os {
namespace {

bool AskedInEnvironment()
{
    const char* value = std::getenv("QYR_SCALAR");
    // Unset, empty or exactly "0" forces nothing; other text, even "00", does.
    return value && *value && std::strcmp(value, "0") != 0;
}

// Read on every redraw: one flag, set once from the environment.
std::atomic<bool>& Forced()
{
    static std::atomic<bool> forced{AskedInEnvironment()};
    return forced;
}

bool HasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

} // namespace

bool UseAvx2()
{
    return HasAvx2() && !Forced().load(std::memory_order_relaxed);
}

void ForceScalar(bool on)
{
    Forced().store(on, std::memory_order_relaxed);
}

bool ScalarForced()
{
    return Forced().load(std::memory_order_relaxed);
}

} // namespace qyr::os
