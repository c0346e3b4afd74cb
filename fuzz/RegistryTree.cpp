// Arbitrary bytes as a saved settings file. The decoder must never read outside the bytes,
// reserve memory the file cannot fill or recurse without bound, and whatever it accepts must
// encode back to exactly the bytes it came from.
#include "platform/os/RegistryTreeFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qyr::os::RegistryTree tree;
    std::string error;
    if (!qyr::os::DecodeRegistryTree(data, size, tree, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    std::vector<uint8_t> again = qyr::os::EncodeRegistryTree(tree);
    if (again.size() != size || (size > 0 && std::memcmp(again.data(), data, size) != 0))
        std::abort();
    return 0;
}
