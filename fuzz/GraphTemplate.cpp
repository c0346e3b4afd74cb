// Arbitrary bytes opened as a graph template: read into the plain result the graph window
// applies, whose values must stay in their ranges; a result that was read is written again and
// read back, which must give the same template. Nothing may crash or hang, and the reader
// leaves no session open.
#include "logprog/graphs/GraphTemplate.h"
#include "fuzz/AsanOptions.h"
#include "fuzz/MemoryFiles.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/TempFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace qyr::graphs;
using namespace qyr::logmodel;

namespace {

// The input goes through a file in memory.
struct Setup
{
    Setup() { qyr::fuzz::KeepVelmoraLoaded("graph_template"); }
    ~Setup()
    {
        std::remove(file.c_str());
        std::remove(again.c_str());
    }
    std::string file = qyr::fuzz::MemoryFileName("dgtfuzz_", ".dgt");
    std::string again = qyr::fuzz::MemoryFileName("dgtfuzz_", "_again.dgt");
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

void CheckRanges(const GraphTemplate& t)
{
    for (const TemplateWindow& w : t.Windows) {
        if (w.Kind < TemplateGraph || w.Kind > TemplateXYPlot || w.Place.State > 2 ||
            w.Plots.size() > size_t(PlotCount))
            std::abort();
        for (double p : {w.Place.Left, w.Place.Top, w.Place.Width, w.Place.Height})
            if (!(p >= 0 && p <= 100))
                std::abort();
        const TemplateHistogramSettings& h = w.Histogram;
        if (h.Bars < 5 || h.Bars > 20 || h.Conditions.size() > 3 ||
            (!h.AutoRanges && h.Bounds.size() != size_t(h.Bars) + 1))
            std::abort();
        if (w.XY.Radius < 0 || w.XY.Radius > 5 || w.XY.Conditions.size() > 2 ||
            (w.XY.ColourMode && (*w.XY.ColourMode < 0 || *w.XY.ColourMode > 2)))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = TheSetup();
    {
        std::ofstream out(setup.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    // Sessions are never reused: one made after the read must follow the one made before it.
    SessionHandle before = -1, after = -1;
    vlm::NewSession(before);
    GraphTemplate t;
    const TemplateRead read = ReadGraphTemplate(setup.file, t);
    vlm::NewSession(after);
    for (SessionHandle h = before + 1; h < after; ++h)
        if (vlm::CloseSession(h))
            std::abort(); // the reader left it open
    vlm::CloseSession(before);
    vlm::CloseSession(after);
    if (read != TemplateRead::Ok) {
        if (!t.Windows.empty())
            std::abort();
        return 0;
    }
    CheckRanges(t);
    std::string error;
    if (!WriteGraphTemplate(setup.again, t, error))
        return 0;
    GraphTemplate back;
    if (ReadGraphTemplate(setup.again, back) != TemplateRead::Ok || !(back == t))
        std::abort();
    return 0;
}
