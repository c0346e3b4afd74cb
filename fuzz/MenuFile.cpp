// Arbitrary bytes as a menu file. The reader must never read outside the bytes, nest deeper
// or take longer strings than the form allows, nor keep anything of a file it refuses; a file
// it takes must be writable into a store as it stands, and a current-form file must write back
// into bytes that read as the same keys.
#include "calprog/files/MenuFiles.h"
#include "fuzz/AsanOptions.h"
#include "platform/os/Registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using qyr::files::MenuFile;
using qyr::files::MenuFileForm;
using qyr::files::MenuFileRead;
using qyr::os::RegistryTree;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "menu_file: %s\n", what);
        std::abort();
    }
}

// The keys below tree: no deeper than limit, names and data no longer than size each, and
// never more name and data bytes than the file holds.
void CheckKeys(const RegistryTree& tree, int depth, int limit, std::size_t size, std::size_t& bytes)
{
    Check(depth <= limit, "keys nested deeper than the form allows");
    for (const auto& [name, value] : tree.values) {
        Check(name.size() <= qyr::files::MenuFileStringLimit, "a value name too long");
        Check(value.data.size() <= qyr::files::MenuFileStringLimit, "value data too long");
        bytes += name.size() + (value.IsText() ? value.data.size() : 0);
    }
    for (const RegistryTree& sub : tree.subKeys) {
        Check(!sub.name.empty() && sub.name.find('\\') == std::string::npos, "a bad key name");
        bytes += sub.name.size();
        CheckKeys(sub, depth + 1, limit, size, bytes);
    }
    Check(bytes <= size, "more bytes of names and data than the file holds");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes in a block of their own length, so a read past the end is one past the block.
    const std::vector<uint8_t> file(data, data + size);
    MenuFile read;
    const MenuFileRead result = qyr::files::ReadMenuFile(file, read);
    if (result != MenuFileRead::Read) {
        Check(read.form == MenuFileForm::None && read.tree == RegistryTree{},
              "something kept of a refused file");
        Check((result == MenuFileRead::NotMenuFile) ==
                  (qyr::files::MenuFileFormOf(file) == MenuFileForm::None),
              "a known form called no menu file, or the reverse");
        return 0;
    }
    std::size_t bytes = 0;
    const bool current = read.form == MenuFileForm::Current;
    if (current) {
        CheckKeys(read.tree, 0, qyr::files::MenuFileDepthLimit, size, bytes);
    } else {
        // Menus (or groups) of entries below one key per layout, whose name is not the file's.
        for (const RegistryTree& layout : read.tree.subKeys) {
            Check(layout.values.empty(), "values in the oldest form");
            CheckKeys(layout, 1, 3, size, bytes);
        }
    }

    // Whatever was taken goes into a store in one batch without a refusal.
    static const std::string name = "memory:menufile_" + std::to_string(getpid());
    static qyr::os::Registry store(name);
    try {
        store.WriteBatch(qyr::files::MenuImportChanges(read, "QYR15M4S"));
    } catch (const qyr::os::RegistryError& e) {
        std::fprintf(stderr, "menu_file: %s\n", e.what());
        std::abort();
    }
    store.DeleteKey("\\Software");
    if (!current)
        return 0;

    std::vector<uint8_t> again;
    Check(qyr::files::WriteMenuFile(read.ecuType, read.tree, again), "a read file not written");
    MenuFile second;
    Check(qyr::files::ReadMenuFile(again, second) == MenuFileRead::Read, "a written file refused");
    Check(second.tree == read.tree && second.ecuType == read.ecuType, "written keys differ");
    return 0;
}
