// Arbitrary bytes read as an export template. Nothing may crash or read past the bytes; what
// is read back saves to exactly the bytes it came from, up to the last name the count names.
#include "fuzz/AsanOptions.h"
#include "logprog/model/ExportWriter.h"

#include <cstdlib>
#include <string>
#include <string_view>

using namespace qyr::logmodel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto names = ParseExportTemplate(bytes);
    if (!names)
        return 0;
    std::string rebuilt(ExportTemplateHeader);
    rebuilt.push_back(char(uint8_t(names->size())));
    for (const std::string& name : *names) {
        if (name.size() > ExportMaxName)
            std::abort();
        rebuilt.push_back(char(uint8_t(name.size())));
        rebuilt += name;
    }
    if (bytes.substr(0, rebuilt.size()) != rebuilt)
        std::abort();
    return 0;
}
