// A graph template applied: 3 plots of 12 overlays each (from the own file and two others),
// with colour, limit and boundary choices, a statistics window and an XY plot with a
// condition, read from its file and applied to a 200-channel file (channels found by name).
// In the same run, the peer: the library's plain open of the same file and a walk that reads
// every value of every item. Prints both (best of 20), the ratio and whether the application
// found every channel. Aim: under 20 ms.
#include "bench/GraphBenchSupport.h"

#include "logprog/graphs/GraphTemplate.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/TempFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

using namespace qyr;
namespace vlm = logmodel::vlm;

namespace {

constexpr int ChannelCount = 200;

double Millis(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

std::string Name(int c)
{
    return "Channel " + std::to_string(c);
}

graphs::GraphTemplate BigTemplate()
{
    graphs::TemplateWindow graph;
    graph.Place = {2, 1, 2, 70, 60};
    graph.OtherFiles = 2;
    for (int p = 0; p < 3; ++p) {
        graphs::TemplatePlot plot;
        plot.Base.Name = Name(p * 50);
        plot.Base.Colour = p;
        plot.Base.Lower = 0;
        plot.Base.Upper = 100;
        for (int o = 0; o < 12; ++o) {
            graphs::TemplateEntry e;
            e.FileRef = o % 3;
            e.Name = Name(p * 50 + o * 7 + 1);
            e.Colour = o;
            e.Line1 = 10;
            plot.Overlays.push_back(e);
        }
        graph.Plots.push_back(plot);
    }
    graphs::TemplateWindow stats;
    stats.Kind = graphs::TemplateStatistics;
    stats.Place = {2, 70, 0, 30, 50};
    graphs::TemplateWindow xy;
    xy.Kind = graphs::TemplateXYPlot;
    xy.Place = {2, 70, 50, 30, 50};
    xy.XY.HasChannels = true;
    xy.XY.X = Name(190);
    xy.XY.Y = Name(191);
    xy.XY.Colour = Name(192);
    xy.XY.Conditions = {{Name(193), true, 50, 0}};
    xy.XY.Radius = 2;
    xy.XY.ColourMode = 1;
    return {{graph, stats, xy}};
}

// Every value of every item below the cursor, item by item.
int64_t Walk(logmodel::SessionHandle s)
{
    int64_t values = 0;
    uint16_t count = 0;
    if (vlm::GetTypeCount(count, s) && count > 0) {
        std::vector<int16_t> types(count);
        vlm::GetTypeList(types.data(), s);
        for (int16_t type : types) {
            if (!vlm::OpenItem(uint16_t(type), 0, s))
                continue;
            do {
                std::string text;
                double real = 0;
                uint16_t word = 0;
                for (uint16_t id : {1002, 1029, 1032, 1076, 1077, 1041, 1044, 1034})
                    values += id == 1002 ? vlm::GetText(id, text, s) : vlm::GetU16(id, word, s);
                for (uint16_t id : {1005, 1006, 1087, 1088, 1078, 1079, 1080, 1081, 1056})
                    values += vlm::GetF64(id, real, s);
                values += Walk(s);
            } while (vlm::NextItem(s));
            vlm::CloseItem(s);
        }
    }
    return values;
}

} // namespace

int main()
{
    if (!logmodel::LoadVelmora()) {
        std::fprintf(stderr, "bench_graph_template: cannot load the structured-file library\n");
        return 1;
    }
    bench::MemoryRuns runs;
    int32_t sessions[3];
    for (int32_t& session : sessions) {
        session = runs.Add(600000);
        for (int c = 0; c < ChannelCount; ++c)
            runs.AddChannel(session, Name(c), 6, false, false, 100, uint32_t(c));
    }
    const std::string file = os::TempFolder() + "/bench_graph_template.dgt";
    std::string error;
    if (!graphs::WriteGraphTemplate(file, BigTemplate(), error)) {
        std::fprintf(stderr, "bench_graph_template: %s\n", error.c_str());
        return 1;
    }

    double ours = 1e300, peer = 1e300;
    graphs::GraphState state;
    int64_t walked = 0;
    for (int round = 0; round < 20; ++round) {
        auto start = std::chrono::steady_clock::now();
        graphs::GraphTemplate t;
        graphs::ReadGraphTemplate(file, t);
        state = {};
        state.Session = sessions[0];
        graphs::BeginTemplate(state);
        graphs::ApplyPlots(state, runs, t.Windows[0], {sessions[1], sessions[2]});
        const graphs::TemplateXYSettings& xy = t.Windows[2].XY;
        for (const auto* name : {&xy.X, &xy.Y, &xy.Colour, &xy.Conditions[0].Channel})
            graphs::ResolveTemplateChannel(state, runs, state.Session, *name);
        ours = std::min(ours, Millis(start));

        start = std::chrono::steady_clock::now();
        logmodel::SessionHandle s = -1;
        vlm::OpenSession(file, s);
        vlm::GotoRoot(s);
        walked = Walk(s);
        vlm::CloseSession(s);
        peer = std::min(peer, Millis(start));
    }
    std::filesystem::remove(file);
    size_t entries = 0;
    for (const auto& plot : state.Plots)
        entries += plot.size();
    const bool complete = entries == 3 * 13 && state.MissingChannels.empty();
    std::printf("template applied (3 plots x 12 overlays, statistics, XY; 200 channels): %.3f ms\n",
                ours);
    std::printf("library open and walk of the same file (%lld values): %.3f ms\n",
                static_cast<long long>(walked), peer);
    std::printf("ratio %.2f; every channel found: %s; aim: under 20 ms\n", ours / peer,
                complete ? "yes" : "NO");
    return complete ? 0 : 1;
}
