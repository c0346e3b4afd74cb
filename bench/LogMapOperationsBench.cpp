// Runs the log map window's Calculate, Percent change and Paste (SelectionOps over the site
// store) on the whole of a 64 x 64 log map, and in the same run two plain peers over the same
// number of cells: bench_map_operations' loop (each cell of a 64 x 64 byte map read, converted
// with RawToDisplayValue and ValueToRaw and written with IniMap<Stdcom>::WriteMapCell and an
// undo index, the step ended), and the same loop over the log's sites (GetLogCell, SetLogCell),
// which has no undo to record. Prints each time and its ratio to each peer. Paste resamples a
// copied 16 x 16 block over the whole map. Last, Change by percent's rounding alone against the
// plain conversion it replaced, a site at a time (RoundingPeer.h).
// The aim: each operation under 20 ms, the ratio to the map peer at most 1.5.
#include "bench/RoundingPeer.h"

#include "calprog/logging/LogCellStores.h"
#include "calprog/logging/SelectionOps.h"

#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/ZelkClipbrd.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rounds = 30;
constexpr int Sites = 64;

class TextClipboard : public qyr::editors::ClipboardTextPort
{
public:
    void SetText(const std::string& t) override { text = t; }
    std::optional<std::string> Text() const override { return text; }
    char DecimalSeparator() const override { return '.'; }
    std::string text;
};

void Fill(IniMap<Stdcom>& image)
{
    for (int x = 0; x < Sites; ++x)
        for (int y = 0; y < Sites; ++y)
            image.SetLogCell(0, unsigned(x), unsigned(y), float((x * 7 + y * 3) % 200 + 20), 1.0f,
                             0);
}

// The best of Rounds runs, each on the starting sites.
double Best(IniMap<Stdcom>& image, const std::function<void()>& run)
{
    double best = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        Fill(image);
        const auto begin = Clock::now();
        run();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    return best;
}

} // namespace

int main()
{
    writes::Calibration cal;
    cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 8192));
    cal.AddParam("Lambda");
    cal.AddMap("Fuel", writes::Byte(0, 0), Sites, Sites);
    cal.AddLog(0).SetValueParam(0);
    IniMap<Stdcom>& image = cal.Image();
    const auto setup = qyr::logging::MakeLogMapSetup(*cal.d, 0);
    if (!setup) {
        std::printf("no log map\n");
        return 1;
    }
    const Param<Stdcom>& lambda = *cal.d->GetParam(0);
    qyr::logging::LogSiteStore store(CurrentCalibration(), *setup, nullptr, {});
    qyr::logging::SelectionOps ops(store);

    auto port = std::make_unique<TextClipboard>();
    TextClipboard* clipboard = port.get();
    qyr::editors::ZelkClipbrd grid(std::move(port));
    qyr::services::Hosts().clipboard = &grid;
    const qyr::logging::GridSelection all{0, 0, Sites - 1, Sites - 1};
    Fill(image);
    ops.Copy({3, 3, 18, 18}, &grid);
    const std::string copied = clipboard->text;

    const Map<Stdcom>& map = *cal.d->GetMap(0);
    const double mapPeer = Best(image, [&] {
        for (int x = 0; x < Sites; ++x)
            for (int y = 0; y < Sites; ++y) {
                int raw = 0;
                image.ReadMapCell(map, unsigned(x), unsigned(y), raw);
                const float value = map.RawToDisplayValue(raw);
                image.WriteMapCell(map, unsigned(x), unsigned(y), map.ValueToRaw(value),
                                   CellState::Changed, 0);
            }
        image.GetUndo().EndStep();
        image.GetUndo().Clear();
    });
    const double peer = Best(image, [&] {
        for (int y = 0; y < Sites; ++y)
            for (int x = 0; x < Sites; ++x) {
                float value = 0, weight = 0;
                image.GetLogCell(0, unsigned(x), unsigned(y), value, weight);
                const float shown = lambda.RawToDisplayValue(int(std::trunc(value)));
                image.SetLogCell(0, unsigned(x), unsigned(y), float(lambda.ValueToRaw(shown)), 1.0f,
                                 CellState::Changed);
            }
    });
    const struct
    {
        const char* name;
        std::function<void()> run;
    } operations[] = {
        {"Calculate", [&] { ops.Calculate(all); }},
        {"Percent change", [&] { ops.ChangeByPercent(all, 110); }},
        {"Paste",
         [&] {
             clipboard->text = copied;
             ops.Paste(all, &grid);
         }},
    };
    std::printf("log map of %d x %d sites:\n", Sites, Sites);
    std::printf("  %-16s %8.3f ms\n", "map cells peer", mapPeer);
    std::printf("  %-16s %8.3f ms\n", "log sites peer", peer);
    for (const auto& op : operations) {
        const double ms = Best(image, op.run);
        std::printf("  %-16s %8.3f ms  ratio %.2f to the map peer, %.2f to the sites peer  (aim "
                    "under 20 ms: %s, ratio at most 1.5: %s)\n",
                    op.name, ms, ms / mapPeer, ms / peer, ms < 20 ? "yes" : "no",
                    ms / mapPeer <= 1.5 ? "yes" : "no");
    }
    Fill(image);
    std::vector<int> raws;
    for (int y = 0; y < Sites; ++y)
        for (int x = 0; x < Sites; ++x) {
            float value = 0, weight = 0;
            image.GetLogCell(0, unsigned(x), unsigned(y), value, weight);
            raws.push_back(int(std::trunc(value)));
        }
    qyr::bench::PrintRoundingRatio(lambda, raws, 1.1);
    qyr::services::Hosts().clipboard = nullptr;
    return 0;
}
