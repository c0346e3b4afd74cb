#include "VersionRecord.h"

#include "DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstring>

namespace qyr::os {
namespace {

constexpr uint32_t kNoteType = 0x51595201;
constexpr char kNoteName[] = "QYR";

constexpr size_t Align4(size_t n)
{
    return (n + 3) & ~size_t(3);
}

// Walks the notes of one segment and returns the value of key in our record.
bool FindInNotes(const char* notes, size_t size, std::string_view key, std::string& value)
{
    size_t pos = 0;
    while (pos + 12 <= size) {
        uint32_t nameSize, descSize, type;
        std::memcpy(&nameSize, notes + pos, 4);
        std::memcpy(&descSize, notes + pos + 4, 4);
        std::memcpy(&type, notes + pos + 8, 4);
        size_t name = pos + 12;
        size_t desc = name + Align4(nameSize);
        size_t next = desc + Align4(descSize);
        if (next > size || next <= pos)
            return false;
        if (type == kNoteType && nameSize == sizeof kNoteName &&
            std::memcmp(notes + name, kNoteName, sizeof kNoteName) == 0) {
            // The record is a run of "key\0value\0" pairs.
            std::string_view record(notes + desc, descSize);
            while (!record.empty()) {
                size_t keyEnd = record.find('\0');
                if (keyEnd == std::string_view::npos)
                    return false;
                std::string_view k = record.substr(0, keyEnd);
                record.remove_prefix(keyEnd + 1);
                size_t valueEnd = record.find('\0');
                if (valueEnd == std::string_view::npos)
                    return false;
                if (k == key) {
                    value.assign(record.substr(0, valueEnd));
                    return true;
                }
                record.remove_prefix(valueEnd + 1);
            }
            return false;
        }
        pos = next;
    }
    return false;
}

struct Search
{
    enum class By
    {
        MainProgram,
        Address
    } by;
    uintptr_t address;
    std::string_view key;
    std::string value;
    bool moduleFound = false;
};

bool Holds(const dl_phdr_info* info, uintptr_t address)
{
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (address >= start && address < start + ph.p_memsz)
            return true;
    }
    return false;
}

int Visit(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<Search*>(data);
    // The loader reports the main program first.
    bool match = search->by == Search::By::MainProgram ? true : Holds(info, search->address);
    if (!match)
        return 0;
    search->moduleFound = true;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        const char* notes = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
        if (FindInNotes(notes, ph.p_memsz, search->key, search->value))
            break;
    }
    return 1;
}

} // namespace

std::string ProgramVersionValue(std::string_view key)
{
    Search search{Search::By::MainProgram, 0, key, {}};
    dl_iterate_phdr(Visit, &search);
    return search.value;
}

std::string ModuleVersionValue(const void* addressInModule, std::string_view key)
{
    Search search{Search::By::Address, reinterpret_cast<uintptr_t>(addressInModule), key, {}};
    dl_iterate_phdr(Visit, &search);
    return search.value;
}

std::string LibraryVersionValue(const DynamicLibrary& library, std::string_view key)
{
    if (!library.IsLoaded())
        return {};
    link_map* map = nullptr;
    if (dlinfo(library.Handle(), RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld)
        return {};
    // Its dynamic section lies inside the library's own segments.
    return ModuleVersionValue(map->l_ld, key);
}

} // namespace qyr::os
