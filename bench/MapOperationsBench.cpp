// Runs the map engine's Set value, Percent change, Calculate and Paste offline over a whole
// 64 x 64 word map (8192 bytes, the ECU's whole 13-bit address space) and a 128 x 64 byte map
// (8192 cells), each with its undo step, and in the same run the plain peer: a loop that reads
// each cell, converts it with RawToDisplayValue and ValueToRaw and writes it with
// IniMap<Stdcom>::WriteMapCell and an undo index. Prints each time and its ratio to the peer.
// Paste resamples a copied 16 x 16 block over the whole map. Last, Percent change's rounding
// alone against the plain conversion it replaced, a cell at a time (RoundingPeer.h).
// The aim: each operation under 20 ms, the ratio at most 1.5.
#include "bench/RoundingPeer.h"

#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/TMapInfo.h"
#include "calprog/editors/ZelkClipbrd.h"

#include "calprog/model/tests/WritesFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using qyr::editors::MapCellsSelection;
using qyr::editors::MapInfoHandle;
using qyr::editors::MapSelection;
using qyr::editors::TMapInfo;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Rounds = 30;

class TextClipboard : public qyr::editors::ClipboardTextPort
{
public:
    void SetText(const std::string& t) override { text = t; }
    std::optional<std::string> Text() const override { return text; }
    char DecimalSeparator() const override { return '.'; }
    std::string text;
};

struct Shape
{
    const char* name;
    bool word;
    int x;
    int y;
};

// The best of Rounds runs. Before each, untimed, the image gets its starting bytes back and an
// empty history, so every run (the peer's too) records its step into the same heap.
double Best(IniMap<Stdcom>& image, const std::vector<uint8_t>& start,
            const std::function<void()>& run, int* steps = nullptr)
{
    double best = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        std::copy(start.begin(), start.end(), image.RegionData(0).begin());
        image.GetUndo().Clear();
        const auto begin = Clock::now();
        run();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        if (steps)
            *steps += image.GetUndo().StepCount();
    }
    return best;
}

void RunShape(const Shape& shape)
{
    writes::Calibration cal;
    cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 8192));
    cal.AddMap("Bench", shape.word ? writes::Word(0, 0) : writes::Byte(0, 0), shape.x, shape.y);
    IniMap<Stdcom>& image = cal.Image();
    const Map<Stdcom>& map = *cal.d->GetMap(0);
    for (int x = 0; x < shape.x; ++x)
        for (int y = 0; y < shape.y; ++y)
            image.WriteMapCell(map, unsigned(x), unsigned(y), (x * 7 + y * 3) % 200 + 20, 0, -1);
    const std::vector<uint8_t> start(image.RegionData(0).begin(), image.RegionData(0).end());

    auto port = std::make_unique<TextClipboard>();
    TextClipboard* clipboard = port.get();
    qyr::editors::ZelkClipbrd grid(std::move(port));
    qyr::editors::EditorContext context;
    context.clipboard = &grid;
    std::string answer;
    const auto oldAsk = qyr::editors::SetSelectionValueAsk(
        [&](const std::string&, const std::optional<std::string>&) { return answer; });

    MapInfoHandle engine = TMapInfo::GetMapInfo(0, CurrentCalibration(), context);
    // The whole map: grid row 0 is the top site.
    const MapSelection all{MapCellsSelection, 0, shape.y - 1, 0, shape.x - 1};
    // The clipboard's text is bounded (about 9000 characters), so Paste takes a 16 x 16 block
    // and resamples it over the whole map.
    engine->Copy({MapCellsSelection, 3, 18, 3, 18});
    const std::string copied = clipboard->text;

    const double peer = Best(image, start, [&] {
        for (int x = 0; x < shape.x; ++x)
            for (int y = 0; y < shape.y; ++y) {
                int raw = 0;
                image.ReadMapCell(map, unsigned(x), unsigned(y), raw);
                const float value = map.RawToDisplayValue(raw);
                image.WriteMapCell(map, unsigned(x), unsigned(y), map.ValueToRaw(value),
                                   CellState::Changed, 0);
            }
        image.GetUndo().EndStep();
    });
    const struct
    {
        const char* name;
        std::function<void()> run;
    } operations[] = {
        {"Set value",
         [&] {
             answer = "42";
             engine->SetValue(all);
         }},
        {"Percent change",
         [&] {
             answer = "110";
             engine->PercentChange(all);
         }},
        {"Calculate", [&] { engine->Calculate(all); }},
        {"Paste",
         [&] {
             clipboard->text = copied;
             engine->Paste(all);
         }},
    };
    std::printf("%s (%d x %d %s cells):\n", shape.name, shape.x, shape.y,
                shape.word ? "word" : "byte");
    std::printf("  %-16s %8.3f ms\n", "plain peer", peer);
    for (const auto& op : operations) {
        int made = 0;
        const double ms = Best(image, start, op.run, &made);
        std::printf(
            "  %-16s %8.3f ms  ratio %.2f  (aim under 20 ms: %s, ratio at most 1.5: %s)%s\n",
            op.name, ms, ms / peer, ms < 20 ? "yes" : "no", ms / peer <= 1.5 ? "yes" : "no",
            made == Rounds ? "" : "  [undo steps made != runs]");
    }
    std::vector<int> raws;
    for (int x = 0; x < shape.x; ++x)
        for (int y = 0; y < shape.y; ++y) {
            int raw = 0;
            image.ReadMapCell(map, unsigned(x), unsigned(y), raw);
            raws.push_back(raw);
        }
    qyr::bench::PrintRoundingRatio(map, raws, 1.1);
    engine.Reset();
    qyr::editors::SetSelectionValueAsk(oldAsk);
}

} // namespace

int main()
{
    RunShape({"64 x 64 word map", true, 64, 64});
    RunShape({"128 x 64 byte map", false, 128, 64});
    return 0;
}
