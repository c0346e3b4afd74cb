// Arbitrary bytes as a text table through the import: parsed with and without a label row as
// whole numbers and as reals from the start row the first byte picks, resampled, and built
// into a data file in memory. Nothing may crash or read out of bounds; every channel gets its
// samples and every name is its own.
#include "logprog/model/CsvImport.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

using namespace qyr::logmodel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = LoadVelmora();
    if (!loaded) {
        std::fprintf(stderr, "csv_import: cannot load the structured-file library\n");
        std::abort();
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int variant = 0; variant < 4; ++variant) {
        CsvImportOptions options;
        options.kind = variant & 1 ? ImportKind::Float : ImportKind::Integer;
        options.labelRow = (variant & 2) == 0;
        options.startRow = size > 0 ? data[0] % 4 : 1;
        CsvImport csv;
        csv.SetText(text);
        if (!csv.Parse(options))
            continue;
        const auto& names = csv.ChannelNames();
        if (std::set<std::string>(names.begin(), names.end()).size() != names.size() ||
            names.size() + 1 != size_t(csv.ColumnCount()))
            std::abort();
        for (size_t c = 0; c < names.size(); ++c) {
            if (csv.RowRaw(c).size() != csv.RowCount())
                std::abort();
        }
        // Long runs at 1 ms are real imports, but too slow for a fuzzer's budget.
        if (csv.RunTime() > 2000000 && csv.SmallestStepMs() < 1000)
            continue;
        if (!csv.Resample())
            continue;
        for (size_t c = 0; c < names.size(); ++c) {
            if (int64_t(csv.Samples(c).size()) != csv.SampleCount())
                std::abort();
        }
        if (int64_t(names.size()) * csv.SampleCount() > (int64_t(1) << 22))
            continue;
        SessionHandle session = DefaultSession;
        if (csv.Build(session))
            vlm::CloseSession(session);
    }
    return 0;
}
