/*
 * Reads key and value texts from an ELF note inside a loaded program or library, straight from
 * mapped memory without opening a file. Each query fills a Search and hands it to dl_iterate_phdr;
 * Visit picks the module, scans its PT_NOTE segments and writes the result back into the same
 * Search. A library is picked by an address inside it. Value queries pass a key; state queries
 * pass none, which makes the scan check the whole record.
 */
#include "platform/os/VersionRecord.h"

#include "platform/os/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <optional>

namespace qyr::os {
namespace {

constexpr uint32_t kNoteType = 0x51595201;
constexpr char kNoteName[] = "QYR";

constexpr size_t Align4(size_t n)
{
    return (n + 3) & ~size_t(3);
}

enum class Scan
{
    NoRecord, // the segment holds no record of ours
    Found,
    NotFound,
    Damaged // our record is there but is not a run of whole "key\0value\0" pairs
};

// Walks the notes of one segment to our record: the value of key, or, without a key, whether
// the whole record reads.
Scan ScanNotes(const char* notes, size_t size, std::optional<std::string_view> key,
               std::string& value)
{
    size_t pos = 0;
    // A note is three 32-bit words (name size, data size, type), then the name and the data, each
    // padded to 4 bytes. With sizes 4 and 10 at pos 0, name is 12, desc is 16 and next is 28.
    while (pos + 12 <= size) {
        uint32_t nameSize, descSize, type;
        std::memcpy(&nameSize, notes + pos, 4);
        std::memcpy(&descSize, notes + pos + 4, 4);
        std::memcpy(&type, notes + pos + 8, 4);
        size_t name = pos + 12;
        size_t desc = name + Align4(nameSize);
        size_t next = desc + Align4(descSize);
        // Sizes that overrun the segment, or wrap the sum, end the scan as NoRecord; Damaged is
        // kept for a record already recognised as ours.
        if (next > size || next <= pos)
            return Scan::NoRecord;
        if (type == kNoteType && nameSize == sizeof kNoteName &&
            std::memcmp(notes + name, kNoteName, sizeof kNoteName) == 0) {
            std::string_view record(notes + desc, descSize);
            while (!record.empty()) {
                size_t keyEnd = record.find('\0');
                if (keyEnd == std::string_view::npos)
                    return Scan::Damaged;
                std::string_view k = record.substr(0, keyEnd);
                record.remove_prefix(keyEnd + 1);
                size_t valueEnd = record.find('\0');
                if (valueEnd == std::string_view::npos)
                    return Scan::Damaged;
                // The first match wins and ends the walk, so damage further on goes unseen.
                // Without a key nothing matches and every pair is checked, so NotFound then means
                // the record is whole.
                if (key && k == *key) {
                    value.assign(record.substr(0, valueEnd));
                    return Scan::Found;
                }
                record.remove_prefix(valueEnd + 1);
            }
            return Scan::NotFound;
        }
        pos = next;
    }
    return Scan::NoRecord;
}

struct Search
{
    enum class By
    {
        MainProgram,
        Address
    } by;
    uintptr_t address;
    // A view of the caller's text, which must outlive the dl_iterate_phdr call.
    std::optional<std::string_view> key;
    std::string value;
    Scan scan = Scan::NoRecord;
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
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        const char* notes = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
        search->scan = ScanNotes(notes, ph.p_memsz, search->key, search->value);
        if (search->scan != Scan::NoRecord)
            break;
    }
    // Nonzero stops dl_iterate_phdr: the chosen module's answer stands even when it has no record,
    // so no later library can answer in its place.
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

namespace {

// An address inside the library's own segments (its dynamic section), null when unloaded.
const void* AddressIn(const DynamicLibrary& library)
{
    if (!library.IsLoaded())
        return nullptr;
    link_map* map = nullptr;
    if (dlinfo(library.Handle(), RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld)
        return nullptr;
    return map->l_ld;
}

VersionRecordState StateOf(Search search)
{
    dl_iterate_phdr(Visit, &search);
    switch (search.scan) {
    case Scan::NoRecord:
        return VersionRecordState::Absent;
    case Scan::Damaged:
        return VersionRecordState::Damaged;
    // With no key in the search this is NotFound, reached only after all pairs were read. An
    // address that no module holds leaves scan at NoRecord, hence Absent.
    default:
        return VersionRecordState::Readable;
    }
}

} // namespace

std::string LibraryVersionValue(const DynamicLibrary& library, std::string_view key)
{
    const void* address = AddressIn(library);
    // An unloaded library gives the same empty text as a missing key or an empty value.
    return address ? ModuleVersionValue(address, key) : std::string();
}

VersionRecordState ProgramVersionRecordState()
{
    return StateOf(Search{Search::By::MainProgram, 0, std::nullopt, {}});
}

VersionRecordState LibraryVersionRecordState(const DynamicLibrary& library)
{
    const void* address = AddressIn(library);
    if (!address)
        return VersionRecordState::Absent;
    return StateOf(
        Search{Search::By::Address, reinterpret_cast<uintptr_t>(address), std::nullopt, {}});
}

} // namespace qyr::os
