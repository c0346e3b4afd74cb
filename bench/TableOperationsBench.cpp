// Runs one + key-down of the table view (StepCells, with its undo step) over every cell of a
// table of 8192 byte cells, the ECU's whole 13-bit address space, offline; and in the same
// run the plain peer: a loop that reads each cell, steps it with ComType::StepRaw by the same
// rule and writes it with IniMap<Stdcom>::WriteTableCell and an undo index. Prints both times
// and their ratio. The aim: a key-down under 33 ms (auto-repeat runs about 30 a second, each
// its own undo step), the ratio at most 1.5.
#include "calprog/editors/TableOperations.h"

#include "calprog/model/tests/WritesFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Cells = 8192;
constexpr int Rounds = 30;

// The best of Rounds runs. Before each, untimed, the image gets its starting bytes back and an
// empty history, so every run records its step into the same heap.
double Best(IniMap<Stdcom>& image, const std::vector<uint8_t>& start,
            const std::function<void()>& run, int& steps)
{
    double best = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        std::copy(start.begin(), start.end(), image.RegionData(0).begin());
        image.GetUndo().Clear();
        const auto begin = Clock::now();
        run();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        steps += image.GetUndo().StepCount();
    }
    return best;
}

} // namespace

int main()
{
    writes::Calibration cal;
    cal.d->SetRegion(0, fixture::MakeRegion(0, 0, Cells));
    cal.AddTable("Bench", writes::Byte(0, 0), Cells);
    IniMap<Stdcom>& image = cal.Image();
    const Table<Stdcom>& table = *cal.d->GetTable(0);
    for (int n = 0; n < Cells; ++n)
        image.WriteTableCell(table, unsigned(n), (n * 7) % 230 + 10, 0, -1);
    const std::vector<uint8_t> start(image.RegionData(0).begin(), image.RegionData(0).end());

    int peerSteps = 0;
    const double peer = Best(
        image, start,
        [&] {
            for (int n = 0; n < Cells; ++n) {
                int raw = 0;
                image.ReadTableCell(table, unsigned(n), raw);
                const int step = std::max(raw / 50, 1);
                image.WriteTableCell(table, unsigned(n), table.StepRaw(raw, step),
                                     CellState::Changed, 0);
            }
            image.GetUndo().EndStep();
        },
        peerSteps);

    qyr::editors::TableOperations ops(qyr::model::CurrentCalibration(),
                                      qyr::editors::EditorContext{}, 0);
    int steps = 0;
    const double keyDown = Best(
        image, start,
        [&] {
            ops.StepCells({0, Cells - 1, false}, 1, false);
        },
        steps);

    std::printf("+ key-down over %d byte cells, with its undo step:\n", Cells);
    std::printf("  %-12s %8.3f ms\n", "plain peer", peer);
    std::printf("  %-12s %8.3f ms  ratio %.2f  (aim under 33 ms: %s, ratio at most 1.5: %s)%s\n",
                "StepCells", keyDown, keyDown / peer, keyDown < 33 ? "yes" : "no",
                keyDown / peer <= 1.5 ? "yes" : "no",
                steps == Rounds && peerSteps == Rounds ? "" : "  [undo steps made != runs]");
    return 0;
}
