#pragma once

// Recording rates of a setup's outputs and the run time they leave on a card. An output fed by
// other outputs (its source, or the inputs of its maths equation) needs them recorded at least
// as often as itself: the rate column refuses changes that would leave a dependant faster than
// its source, and speeds sources up where needed. Plain C++ over the setup model; the outputs
// page calls it and shows the run time in its status panel.
#include "logprog/setup/SetupModel.h"

#include "logprog/model/Vorn99Procs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qyr::logsetup {

// "256k" .. "256Mb": a card of index k holds 262144 x 2^k bytes.
inline constexpr int CardSizeCount = 11;
std::string CardSizeText(int index);

class SetupRates
{
public:
    explicit SetupRates(SetupModel& model) : model_(model) {}

    // The rate a source recorded at index c needs for a dependant recorded at index r: r when
    // that is faster, else c when the period of r is a whole multiple of c's, else one faster.
    static int SourceRateFor(int c, int r);

    // Every other output with a reference naming output x, in index order; only the recorded
    // ones for the second. Nothing when x has no name.
    std::vector<int> FindReferencingOutputs(int x);
    std::vector<int> FindRecordedReferencingOutputs(int x);
    // Their names joined with ", ".
    std::string ReferencingOutputNames(int x);
    std::string RecordedReferencingOutputNames(int x);

    // Makes the outputs that output x refers to (references 1, 2, ... up to the first missing)
    // record fast enough for rate r, and theirs in turn. Ends on circles: rates only get faster.
    void PropagateRate(int x, int r);

    // The rate column: output x set to rate index n (NoRecord for "No Record"). Refusals show
    // their warning and leave x's rate as it was. True when x's rate changed.
    bool ChooseRate(int x, int n);

    // Milliseconds a 256 kB card lasts with the recorded outputs; 0 when nothing that has a
    // sample size is recorded. 64 bits: slow setups last longer than a 32-bit count holds.
    int64_t RunTimeMs();
    // "21m50s", "1h27m22s"; "N/A" when read-only or nothing is recorded. cardIndex < 0 counts
    // as the smallest card.
    static std::string RunTimeText(int64_t runTimeMs, int cardIndex, bool readOnly);
    std::string RunTimeText(int cardIndex)
    {
        return RunTimeText(RunTimeMs(), cardIndex, model_.ReadOnly);
    }
    // Status panel 0.
    std::string StatusText(int cardIndex) { return "Maximum run time = " + RunTimeText(cardIndex); }

private:
    std::vector<int> Referencing(int x, bool recordedOnly);
    std::string Names(const std::vector<int>& outputs);
    void PutRate(int output, int rate);

    SetupModel& model_;
};

} // namespace qyr::logsetup
