#pragma once

// The maths evaluator: computes the requested maths channels of one data session, writes
// their samples into the session as doubles and marks them calculated. Runs on the UI thread;
// it reports through MathsReport, whose Pump lets the window take a Cancel.
#include "logprog/model/DataAccess.h"
#include "logprog/model/MathsEquation.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::logmodel {

class MathsReport
{
public:
    virtual ~MathsReport() = default;
    virtual void ShowStatus(const std::string& text) = 0;
    // Whole percent of the channel being calculated.
    virtual void ShowProgress(int percent) = 0;
    // Lets the user interface run (and press Cancel).
    virtual void Pump() = 0;
};

class MathsEvaluator
{
public:
    // The most samples one channel may have: eight bytes each, so the result stays within the
    // 2 GB a data item holds (about 69 hours at 1 ms, 29 days at 10 ms).
    static constexpr int64_t MaxSamples = 250'000'000;
    // The widest window of DIFFERENTIATE and FILTER, in samples each side.
    static constexpr int32_t MaxWindow = 10'000;
    // Nested windows take a new state for every value of the outer window at the first
    // sample (at every sample when the run time is 0), so their number grows with the product
    // of the windows. Bounds: window values kept by one channel (128 MB), and special-function
    // evaluations within one sample.
    static constexpr size_t MaxSpecialValues = 16'000'000;
    static constexpr int MaxSpecialInstances = 100'000;

    explicit MathsEvaluator(MathsReport* report = nullptr) : report_(report) {}

    // The whole run: recalculate deletes the old results first; both lists are channel item
    // indexes. Stops at a cancel or an arithmetic error.
    void CalculateAll(SessionHandle session, const std::vector<int32_t>& recalculate,
                      const std::vector<int32_t>& calculate);

    enum class Outcome
    {
        Done,    // calculated and written
        NotYet,  // cannot be calculated now; retried in a later pass
        Refused, // told to the user; not retried
        Stopped, // cancelled or an arithmetic error: nothing written, the run ends
    };
    // One channel, with the logger item as the session's current block (kept).
    Outcome CalculateChannel(SessionHandle session, int32_t channel);

    void Cancel() { cancel_ = true; }
    bool Cancelled() const { return cancel_; }
    void ClearSpecialState()
    {
        special_.clear();
        specialValues_ = 0;
    }

    // Evaluation of one sample of the loaded equation at time t ms (for tests and the fuzz
    // target): inputs, the channel's period and the run time as set.
    void Load(TEquation tokens, std::vector<TOutput> inputs, int32_t period, int32_t runTime);
    double Evaluate(int32_t t);
    double GetInputValue(size_t input, int32_t t) const;

private:
    double Item(double accumulator);
    double Operand();
    double ApplyToken(double left);
    double EvaluateBracket();
    double ApplySpecial();
    void Report(const std::string& text);
    void Pump();

    MathsReport* report_;
    bool cancel_ = false;

    TEquation tokens_;
    std::vector<TOutput> inputs_;
    size_t position_ = 0;
    int instance_ = -1;
    int depth_ = 0;
    int32_t time_ = 0;
    int32_t period_ = 1;
    int32_t runTime_ = 0;
    // The channels the run-data model leaves out of the run (CalculateAll): no maths is made
    // of them.
    std::vector<std::string> leftOut_;
    std::vector<std::vector<double>> special_;
    size_t specialValues_ = 0;
};

} // namespace qyr::logmodel
