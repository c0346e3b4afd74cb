/*
 * Loads the library and fills its table from the one export list, expanded once to bind each slot
 * and once to find a slot by name. Loads of the same file name share one table for as long as a
 * holder keeps it.
 */
#include "common/core/VelmoraBinding.h"

#include <map>
#include <mutex>
#include <string>

namespace qyr::core {

namespace {

template <typename Fn> void Bind(const os::DynamicLibrary& library, const char* name, Fn& slot)
{
    slot = library.Function<Fn>(name);
}

// The libraries held, by file name, so a second load shares the first one's table.
std::mutex loadsMutex;
// Weak, so the map itself keeps no library loaded.
std::map<std::string, std::weak_ptr<const VelmoraLibrary>, std::less<>> loads;

} // namespace

std::shared_ptr<const VelmoraLibrary> VelmoraLibrary::Load(std::string_view name)
{
    const std::string key = os::DynamicLibrary::FileNameFor(name);
    // Held through loading and binding, so two threads asking for one library cannot both load it.
    std::lock_guard lock(loadsMutex);
    if (auto held = loads[key].lock())
        return held;
    std::shared_ptr<VelmoraLibrary> loaded(new VelmoraLibrary);
    if (!loaded->library_.Load(name)) {
        loads.erase(key);
        return nullptr;
    }
    VelmoraProcs& procs = loaded->procs_;
#define QYR_VELMORA_BIND(name) Bind(loaded->library_, #name, procs.name);
    QYR_VELMORA_EXPORTS(QYR_VELMORA_BIND)
#undef QYR_VELMORA_BIND
    Bind(loaded->library_, "ConvertTo_v2", procs.ConvertTo_v2);
    loads[key] = loaded;
    return loaded;
}

void (*VelmoraLibrary::Export(std::string_view name) const)()
{
// Each slot is cast to one common type, so a caller must cast it back to the real signature before
// calling.
#define QYR_VELMORA_FIND(export)                                                                   \
    if (name == #export)                                                                           \
        return reinterpret_cast<void (*)()>(procs_.export);
    QYR_VELMORA_EXPORTS(QYR_VELMORA_FIND)
#undef QYR_VELMORA_FIND
    if (name == "ConvertTo_v2")
        return procs_.ConvertTo_v2;
    return nullptr;
}

} // namespace qyr::core
