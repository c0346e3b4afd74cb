/*
 * Calculates maths channels by walking a tokenised equation once per sample and storing the
 * results in the session as 8-byte doubles. CalculateAll clears old results, then goes over the
 * requested channels in passes, so a channel built on another waits until that one is marked
 * calculated. CalculateChannel collects the tokens and input samples, hands them to Load and calls
 * Evaluate at rising times from 0. Evaluate and its helpers share position_, the place in the
 * token array. The window functions carry values from sample to sample in special_, so samples
 * must be taken in order and that state cleared between channels. Faults are thrown out of the
 * recursive walk and become a message and an Outcome in CalculateChannel.
 */
#include "logprog/model/MathsEvaluator.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/Vorn99Procs.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace qyr::logmodel {

using namespace dataitems;
using namespace mathsitems;
namespace T = MathsToken;

namespace {

// The open run's samples of a channel whose result item is about to be replaced: a bookmark of
// the deleted item would make the run's next check take it for changed on disk.
void ForgetOpenSamples(SessionHandle session, const std::string& name)
{
    const int32_t index = IndexOfSession(session);
    // A negative index means the session has no entry in the open-file table, so there is nothing
    // to forget.
    if (index < 0)
        return;
    if (const auto& tda = DataFileTable()[size_t(index)].DataAccess)
        tda->ForgetSamples(name);
}

// An arithmetic fault of the equation (the platform's floating-point exceptions, checked
// here instead of trapped): the run stops with its message.
struct MathsFault
{
    // Points at a string literal, so it stays valid while the exception travels.
    const char* text;
};

// A window constant out of range: the channel is refused with a message.
struct WindowFault
{
    int32_t code;
    // Already rounded, but kept as a double because a refused value may lie far outside the range
    // of int32_t.
    double window;
};

// Special functions that would keep more window values than MaxSpecialValues.
struct StateFault
{
};

// The limit for depth_, which brackets, operands and window functions all raise, so mixed nesting
// counts together.
constexpr int MaxDepth = 200;

[[noreturn]] void Invalid()
{
    throw MathsFault{"Invalid floating point operation"};
}

// Turns a NaN or an infinity into a MathsFault. Operators, window functions and the final value of
// a sample pass through it, so neither reaches the stored samples or the channel's range.
double Checked(double value)
{
    if (std::isnan(value))
        Invalid();
    if (std::isinf(value))
        throw MathsFault{"Floating point overflow"};
    return value;
}

// Handles the cases that exp(y * log(left)) cannot: a zero base, and a negative base with a whole
// exponent. Anything to the power 0 is 1, including 0 itself.
double Power(double left, double y)
{
    if (y == 0)
        return 1;
    if (left == 0 && y > 0)
        return 0;
    // The bound keeps the cast to int64_t in range; larger whole exponents take the logarithm path
    // below.
    if (y == std::trunc(y) && std::fabs(y) < 2147483648.0) {
        // Whole exponents by repeated multiplication (squaring).
        auto n = static_cast<int64_t>(std::fabs(y));
        double result = 1, base = left;
        // Walks the bits of n from the lowest up. For an exponent of 5 (binary 101) result takes
        // left, skips left^2 and takes left^4, giving left^5 in three rounds.
        while (n > 0) {
            if (n & 1)
                result *= base;
            base *= base;
            n >>= 1;
        }
        // A zero base with a negative exponent gives 1 / 0 here, an infinity that Checked then
        // reports as an overflow.
        return y < 0 ? 1 / result : result;
    }
    if (left < 0)
        Invalid();
    return std::exp(y * std::log(left));
}

// Two-operand operators use left and y; the functions use y alone, so whatever stood to their left
// is dropped. Arguments outside a function's domain are refused before the library call.
double ApplyFunction(int32_t code, double left, double y)
{
    switch (code) {
    case T::Plus:
        return left + y;
    case T::Minus:
        return left - y;
    case T::Times:
        return left * y;
    case T::Divide:
        // Division by zero yields 0 instead of a fault, so a channel that touches zero does not
        // stop the run.
        return y == 0 ? 0 : left / y;
    case T::Pwr:
        return Power(left, y);
    case T::ArcCos:
        if (y < -1 || y > 1)
            Invalid();
        return std::acos(y);
    case T::ArcSin:
        if (y < -1 || y > 1)
            Invalid();
        return std::asin(y);
    case T::ArcTan:
        return std::atan(y);
    case T::Cos:
        return std::cos(y);
    case T::Exp:
        return std::exp(y);
    case T::Ln:
        // Written as a negated test so that a NaN is refused along with zero and negative values.
        if (!(y > 0))
            Invalid();
        return std::log(y);
    case T::Log:
        if (!(y > 0))
            Invalid();
        return std::log10(y);
    case T::Sin:
        return std::sin(y);
    case T::Sqr:
        return y * y;
    case T::Sqrt:
        if (y < 0)
            Invalid();
        return std::sqrt(y);
    case T::Tan:
        return std::tan(y);
    case T::Abs:
        return std::fabs(y);
    default: // HYP
        return 0;
    }
}

// Stores the lowest byte first whatever the host's byte order. The caller must leave eight bytes
// free at the offset.
void PutDouble(std::vector<uint8_t>& buffer, size_t at, double value)
{
    const auto bits = std::bit_cast<uint64_t>(value);
    for (int b = 0; b < 8; ++b)
        buffer[at + size_t(b)] = uint8_t(bits >> (8 * b));
}

// Keeps a place in the session and goes back to it (and forgets it) on every way out.
class Mark
{
public:
    explicit Mark(SessionHandle session) { ok_ = vlm::AddBookMark(mark_, session); }
    ~Mark()
    {
        // Two marks in one function are undone in reverse order, so the session ends at the place
        // of the one made first.
        if (ok_) {
            vlm::GotoBookMark(mark_);
            vlm::RemoveBookMark(mark_);
        }
    }
    // A copy would remove the same bookmark twice.
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;
    bool Ok() const { return ok_; }
    void Back() const { vlm::GotoBookMark(mark_); }
    int32_t Id() const { return mark_; }

private:
    int32_t mark_ = 0;
    bool ok_ = false;
};

// Used for the message of a WindowFault, which only DIFFERENTIATE and FILTER can raise.
const char* TokenName(int32_t code)
{
    switch (code) {
    case T::Differentiate:
        return "DIFFERENTIATE";
    case T::Filter:
        return "FILTER";
    default:
        return "INTEGRATE";
    }
}

} // namespace

void MathsEvaluator::Report(const std::string& text)
{
    if (report_)
        report_->ShowStatus(text);
}

void MathsEvaluator::Pump()
{
    if (report_)
        report_->Pump();
}

// Takes over the equation and inputs and drops the window state of the previous channel. The
// period is raised to at least 1 because the derivative divides by it.
void MathsEvaluator::Load(TEquation tokens, std::vector<TOutput> inputs, int32_t period,
                          int32_t runTime)
{
    tokens_ = std::move(tokens);
    inputs_ = std::move(inputs);
    period_ = std::max<int32_t>(period, 1);
    runTime_ = std::max<int32_t>(runTime, 0);
    ClearSpecialState();
}

double MathsEvaluator::GetInputValue(size_t input, int32_t t) const
{
    // An equation may hold more input tokens than there are inputs loaded; the surplus ones read
    // as 0.
    if (input >= inputs_.size())
        return 0;
    return RealValueOf(inputs_[input], t);
}

// Runs the tokens strictly from left to right with no operator precedence: 2 + 3 * 4 sets the
// accumulator to 2, then 5, then 20. Brackets are the way to group.
double MathsEvaluator::Evaluate(int32_t t)
{
    time_ = t;
    position_ = 0;
    // Numbering restarts with each sample, so a window function meets the state it left at the
    // sample before. special_ itself is kept for that reason.
    instance_ = -1;
    // Reset here because an exception leaves the depth wherever it was thrown.
    depth_ = 0;
    double accumulator = 0;
    while (position_ < tokens_.size())
        accumulator = Item(accumulator);
    return Checked(accumulator);
}

// One item where an item is expected: it replaces the accumulator or works on it.
double MathsEvaluator::Item(double accumulator)
{
    const int32_t code = tokens_[position_].Code;
    if (code <= 0) {
        ++position_;
        // Widened before negation, since the lowest int32_t has no positive counterpart.
        return GetInputValue(size_t(-int64_t(code)), time_);
    }
    if (code == T::Constant)
        return tokens_[position_++].Constant;
    if (T::IsOperator(code))
        return ApplyToken(accumulator);
    if (code == T::Open) {
        ++position_;
        return EvaluateBracket();
    }
    if (T::IsSpecial(code))
        return ApplySpecial();
    // A stray ")" or an unknown code: stepped over as a 0, so the walk always moves on.
    ++position_;
    return 0;
}

// One operand where an operator needs one; a ")" or an unknown code gives 0 and stays.
double MathsEvaluator::Operand()
{
    // The caller must have checked that a token is left. Leaving a ")" in place lets
    // EvaluateBracket find its end: in (2 +) * 3 the plus gets 0, the bracket closes at 2 and the
    // result is 6.
    const int32_t code = tokens_[position_].Code;
    if (code <= 0) {
        ++position_;
        return GetInputValue(size_t(-int64_t(code)), time_);
    }
    if (code == T::Constant)
        return tokens_[position_++].Constant;
    // Nesting deeper than any typed equation would only exhaust the stack.
    if (depth_ >= MaxDepth)
        return 0;
    // An operator in operand position starts from 0, which makes a sign work: in 2 * - 3 the minus
    // computes 0 - 3, and the product is -6.
    if (T::IsOperator(code))
        return ApplyToken(0);
    if (code == T::Open) {
        ++position_;
        return EvaluateBracket();
    }
    if (T::IsSpecial(code))
        return ApplySpecial();
    return 0;
}

// Applies the operator at position_ to left and the one operand after it. It takes no more than
// that operand, which is why chains run from left to right.
double MathsEvaluator::ApplyToken(double left)
{
    const int32_t code = tokens_[position_++].Code;
    // Takes no operand, so it must return before the next token is read.
    if (code == T::Pi)
        return std::numbers::pi;
    // An operator that ends the equation gives 0, not its left side: 5 + comes out as 0.
    if (position_ >= tokens_.size())
        return 0;
    ++depth_;
    const double y = Operand();
    --depth_;
    return Checked(ApplyFunction(code, left, y));
}

// Entered with position_ just past the "(". The accumulator starts at 0, so (- 3) is -3 and an
// empty bracket is 0. A missing ")" is tolerated: the bracket then ends with the equation.
double MathsEvaluator::EvaluateBracket()
{
    ++depth_;
    double accumulator = 0;
    while (position_ < tokens_.size() && tokens_[position_].Code != T::Close) {
        // Too deep to evaluate: tokens are stepped over up to the next ")", which keeps the loop
        // moving, and the bracket counts as 0.
        if (depth_ >= MaxDepth) {
            ++position_;
            continue;
        }
        accumulator = Item(accumulator);
    }
    --depth_;
    if (position_ < tokens_.size())
        ++position_;
    return accumulator;
}

// Evaluates a window function at the token position. State for half-width n has 2n + 2 values:
// index 0 is a running value, and 1 to 2n + 1 hold the operand from n samples before the current
// one to n after, with the current one at n + 1. For n = 2 that is six values with the centre at
// index 3.
double MathsEvaluator::ApplySpecial()
{
    if (instance_ + 1 >= MaxSpecialInstances)
        throw StateFault{};
    const size_t instance = size_t(++instance_);
    // Instances are handed out one at a time, so this adds a single state. Two values suffice for
    // n = 0; wider windows grow below. Both places count towards specialValues_ before allocating.
    if (special_.size() <= instance) {
        if ((specialValues_ += 2) > MaxSpecialValues)
            throw StateFault{};
        special_.resize(instance + 1, std::vector<double>(2, 0.0));
    }

    const int32_t code = tokens_[position_++].Code;
    int32_t n = 0;
    if (code == T::Differentiate || code == T::Filter) {
        n = code == T::Differentiate ? 1 : 5;
        // A constant right after the token is taken as the window, not as the operand; without one
        // the default half-width stands. Halves round to even in the default rounding mode, so 2.5
        // becomes 2.
        if (position_ < tokens_.size() && tokens_[position_].Code == T::Constant) {
            const double window = std::nearbyint(tokens_[position_++].Constant);
            // The negated form refuses a NaN too, and the check must come before the cast to
            // int32_t.
            if (!(window >= 0 && window <= MaxWindow))
                throw WindowFault{code, window};
            n = int32_t(window);
        }
    }
    if (special_[instance].size() < size_t(2 * n + 2)) {
        if ((specialValues_ += size_t(2 * n + 2) - special_[instance].size()) > MaxSpecialValues)
            throw StateFault{};
        special_[instance].resize(size_t(2 * n + 2), 0.0);
    }
    if (position_ >= tokens_.size())
        return 0;

    // The operand is evaluated again from the same token for each time needed, and the last round
    // leaves position_ behind it.
    const size_t start = position_;
    const int32_t t = time_;
    double e = 0;
    // The first sample fills the centre and all values ahead of it. Later samples need only the
    // newest value, at t + n periods, because shift has moved the others down.
    for (int32_t i = t == 0 ? 0 : n; i <= n; ++i) {
        position_ = start;
        // Looking ahead stops at the run time, so near the end of the run the last reading is
        // repeated. The sum is made in 64 bits because it can exceed int32_t before it is capped.
        time_ = int32_t(std::min<int64_t>(int64_t(t) + int64_t(i) * period_, runTime_));
        ++depth_;
        e = Operand();
        --depth_;
        // (The operand may hold special functions of its own, which add instances.)
        special_[instance][size_t(n + 1 + i)] = e;
    }
    time_ = t;
    // Taken only after the loop: nested window functions may resize special_, which would
    // invalidate an earlier reference.
    std::vector<double>& slot = special_[instance];
    // Nothing precedes the first sample, so the older half of the window is filled with the value
    // at time 0.
    if (t == 0 && n > 0)
        std::fill(slot.begin() + 1, slot.begin() + 1 + n, slot[size_t(n + 1)]);

    const double seconds = period_ / 1000.0;
    // Moves the window one sample back in time, leaving index 2n + 1 to be overwritten at the next
    // sample. It must run after the result is taken.
    auto shift = [&] {
        for (int32_t j = 1; j <= 2 * n; ++j)
            slot[size_t(j)] = slot[size_t(j + 1)];
    };
    double result = 0;
    switch (code) {
    case T::Differentiate:
        if (n > 0) {
            // Slope per second across the whole window. With a 10 ms period, n = 1 and outer
            // values 4 and 6, it is 2 / (0.01 * 2) = 100.
            result = (slot[size_t(2 * n + 1)] - slot[1]) / (seconds * 2 * n);
            shift();
        } else {
            // With no window, index 0 carries the previous sample and the slope is taken over one
            // period.
            result = (slot[1] - slot[0]) / seconds;
            slot[0] = slot[1];
        }
        break;
    case T::Integrate:
        // Adds value times period in seconds as a rectangle: a value of 5 held for 10 ms adds
        // 0.05.
        slot[0] = slot[0] + period_ * e / 1000.0;
        result = slot[0];
        break;
    case T::LapIntegrate:
        result = 0;
        break;
    default: // FILTER
        if (n > 0) {
            double sum = 0;
            for (int32_t j = 1; j <= 2 * n + 1; ++j)
                sum += slot[size_t(j)];
            // Plain mean of the window: with n = 1, the values 3, 6 and 9 give 6.
            result = sum / (2 * n + 1);
            shift();
        } else {
            result = e;
        }
        break;
    }
    return Checked(result);
}

// Gathers the equation, inputs and rate, evaluates all samples into memory, and writes them only
// after the inputs have been read a second time and found unchanged. Whatever is not ready gives
// NotYet without a message, so CalculateAll can try again in a later pass.
MathsEvaluator::Outcome MathsEvaluator::CalculateChannel(SessionHandle session, int32_t channel)
{
    // Both marks are needed: data items are found from the logger item, references from the
    // channel item, and the calls between move the current place.
    Mark logger(session);
    if (!logger.Ok())
        return Outcome::NotYet;
    int32_t runTime = 0;
    vlm::GetI32(Time, runTime, session);
    runTime = std::max(runTime, 0);
    if (channel < 0 || channel >= vlm::GetItemCount(Channel, session) ||
        !vlm::OpenItem(Channel, channel, session))
        return Outcome::NotYet;
    uint8_t rate = 255;
    vlm::GetU8(Rate, rate, session);
    std::string name;
    vlm::GetText(Name, name, session);
    Mark self(session);
    // An equation or input link lost is not calculated on what is left of it.
    if (!MathsChannelFault(session).empty())
        return Outcome::NotYet;

    // The equation.
    TEquation tokens;
    uint8_t autoRange = 1;
    bool fixedMin = false, fixedMax = false;
    double minimum = 0, maximum = 0;
    if (vlm::GotoReference(ScalingRef, session)) {
        vlm::GetU8(AutoRange, autoRange, session);
        if (autoRange == 0) {
            fixedMin = vlm::GetF64(FixedMinimum, minimum, session);
            fixedMax = vlm::GetF64(FixedMaximum, maximum, session);
        }
        const uint16_t count = vlm::GetItemCount(Token, session);
        int32_t inputs = 0;
        for (uint16_t k = 0; k < count; ++k) {
            if (!vlm::OpenItem(Token, k, session))
                break;
            uint16_t code = 0;
            double constant = 0;
            // Input tokens are numbered by appearance: the first becomes 0, the second -1, the
            // third -2. The n-th input token therefore reads reference number n. A token with
            // neither a code nor a value is dropped.
            if (vlm::GetU16(Code, code, session))
                tokens.push_back({code == T::Input ? -inputs++ : int32_t(code), 0});
            else if (vlm::GetF64(Value, constant, session))
                tokens.push_back({T::Constant, constant});
            vlm::CloseItem(session);
        }
    }

    // The inputs, by reference numbers 1, 2, ... up to the highest one.
    self.Back();
    int32_t left = 0;
    const uint16_t refs = vlm::GetItemCount(Reference, session);
    for (uint16_t r = 0; r < refs; ++r) {
        if (!vlm::OpenItem(Reference, r, session))
            break;
        uint16_t number = 0;
        // Keeps the highest input number, which readInputs counts down from to detect a gap.
        if (vlm::GetU16(ReferenceNumber, number, session) && number >= 1 && number <= 64)
            left = std::max<int32_t>(left, number);
        vlm::CloseItem(session);
    }
    // Asked again once the samples are calculated: the file they come from may have been cut
    // or rewritten meanwhile, and a result made of what it holds then is not kept.
    std::string unreadable; // what the library said of samples it could not give
    // Its own copy of left lets the second call start from the full count again. With references 1
    // and 3, left is 3; number 1 lowers it to 2, number 2 is not found, and the remaining 2 gives
    // NotYet.
    const auto readInputs = [&](std::vector<TOutput>& inputs, int32_t left) {
        for (uint16_t number = 1; number <= 64; ++number) {
            self.Back();
            if (!vlm::GotoReference(number, session))
                break;
            --left;
            TOutput input;
            uint16_t type = 0;
            int32_t index = -1;
            vlm::GetParentTID(type, index, session);
            uint8_t flag = 0;
            // A channel that has the Calculated field at all is a maths channel; the flag must be
            // 1 before its samples may be used. This is what orders channels that depend on each
            // other.
            if (type == Channel && vlm::GetU8(Calculated, flag, session)) {
                if (flag != 1)
                    return Outcome::NotYet;
                input.IsMaths = true;
                input.RateIndex = 255;
                vlm::GetU8(Rate, input.RateIndex, session);
                vlm::GetText(Name, input.Name, session);
                logger.Back();
                // A calculated input without its samples is never read.
                if (!vlm::FindLocalType(Data, Name, input.Name.c_str(), session))
                    return Outcome::NotYet;
                void* data = nullptr;
                int32_t size = 0;
                if (!vlm::GetValuePtr(Blob, data, session)) {
                    unreadable = vlm::GetLastVEStr();
                    return Outcome::NotYet;
                }
                // Fewer than eight bytes cannot hold even one double.
                if (!vlm::GetValSize(Blob, size, session) || !data || size < 8)
                    return Outcome::NotYet;
                input.Data = static_cast<uint8_t*>(data);
                input.DataSize = size;
            } else {
                // A logged channel, read through its whole chain as the run-data model reads it;
                // it needs its rate group and samples.
                ChainSource source;
                vlm::GetText(Name, input.Name, session);
                // A channel cannot be its own input.
                const bool built = type == Channel && index != channel &&
                                   BuildChannelChain(session, index, logger.Id(), input, &source);
                if (!source.error.empty())
                    unreadable = source.error;
                if (!built || !source.rateGroup || !source.data || !source.damaged.empty())
                    return Outcome::NotYet;
                // A recorded channel without its rate code is left out of the run, so no maths
                // is made of it.
                uint8_t own = 0;
                // BuildChannelChain may have moved the current place, so the input is found again
                // before its own rate code is read.
                self.Back();
                vlm::GotoReference(number, session);
                if (!vlm::GetU8(Rate, own, session))
                    return Outcome::NotYet;
                // An input without a rate cannot be read.
                if (!source.rate)
                    input.RateIndex = 255;
            }
            if (std::find(leftOut_.begin(), leftOut_.end(), input.Name) != leftOut_.end())
                return Outcome::NotYet;
            inputs.push_back(std::move(input));
        }
        return left == 0 ? Outcome::Done : Outcome::NotYet;
    };
    std::vector<TOutput> inputs;
    if (readInputs(inputs, left) != Outcome::Done)
        return Outcome::NotYet;
    // An equation of constants alone is not calculated.
    if (inputs.empty())
        return Outcome::NotYet;
    if (autoRange == 0 && !(fixedMin && fixedMax))
        return Outcome::NotYet;
    const bool rateFromInputs = rate == 255;
    // The smallest rate code among the inputs is used; 255 is left only when none of them has one,
    // and the range check below then turns the channel away.
    if (rateFromInputs) {
        uint8_t fastest = 255;
        for (const auto& input : inputs)
            fastest = std::min(fastest, input.RateIndex);
        rate = fastest;
    }
    if (rate >= RatePeriods.size())
        return Outcome::NotYet;
    for (const auto& input : inputs) {
        if (input.RateIndex >= RatePeriods.size())
            return Outcome::NotYet;
    }
    Report("Calculating " + name);
    // Stored before the evaluation, so the rate remains in the channel even if the calculation is
    // then refused or stopped.
    if (rateFromInputs) {
        self.Back();
        vlm::PutU8(Rate, rate, session);
    }

    const int32_t period = RatePeriods[rate];
    // Both ends of the run count: 1000 ms at a 10 ms period gives 101 samples. The buffer is then
    // 816 bytes, of which the samples fill 808.
    const int64_t samples = int64_t(runTime) / period + 1;
    if (samples > MaxSamples) {
        os::ShowMessage("Maths channel " + name + " would have " + std::to_string(samples) +
                            " samples; at most " + std::to_string(MaxSamples) +
                            " can be calculated.",
                        "Error", os::MsgIcon::Error, os::MsgButtons::Ok);
        return Outcome::Refused;
    }
    // (8 x run time) div T + 16 bytes: the samples and zero padding after them.
    std::vector<uint8_t> blob(size_t(int64_t(runTime) * 8 / period + 16), 0);
    // Remembers where the samples lay, because the inputs themselves are moved into the evaluator
    // by Load.
    std::vector<const uint8_t*> read;
    for (const auto& input : inputs)
        read.push_back(input.Data);
    Load(std::move(tokens), std::move(inputs), period, runTime);
    if (report_)
        report_->ShowProgress(0);
    double low = 1e300, high = -1e300;
    int percent = 0;
    try {
        for (int64_t k = 0; k < samples; ++k) {
            const auto t = int32_t(k * period);
            const double value = Evaluate(t);
            PutDouble(blob, size_t(k) * 8, value);
            low = std::min(low, value);
            high = std::max(high, value);
            const int done = runTime > 0 ? int(int64_t(t) * 100 / runTime) : 100;
            // The window is served and a cancel noticed only when the whole percentage changes,
            // which keeps this cost small on long runs.
            if (done != percent) {
                percent = done;
                if (report_)
                    report_->ShowProgress(percent);
                Pump();
                if (cancel_)
                    return Outcome::Stopped;
            }
        }
    } catch (const MathsFault& fault) {
        os::ShowMessage(std::string(fault.text) + " (maths channel " + name + ")", "Error",
                        os::MsgIcon::Error, os::MsgButtons::Ok);
        return Outcome::Stopped;
    } catch (const WindowFault& fault) {
        os::ShowMessage(std::string("The window of ") + TokenName(fault.code) +
                            " in maths channel " + name + " must be 0 to " +
                            std::to_string(MaxWindow) + " samples; it is " +
                            FormatReal(fault.window) + ".",
                        "Error", os::MsgIcon::Error, os::MsgButtons::Ok);
        // A refusal concerns this channel alone and the run goes on, whereas an arithmetic fault
        // above ends the whole run.
        return Outcome::Refused;
    } catch (const StateFault&) {
        os::ShowMessage("The special functions of maths channel " + name +
                            " are nested too deeply to be calculated.",
                        "Error", os::MsgIcon::Error, os::MsgButtons::Ok);
        return Outcome::Refused;
    }

    std::vector<TOutput> again;
    // Reads the inputs again and compares addresses, before the session is changed by the result.
    bool same = readInputs(again, left) == Outcome::Done && again.size() == read.size();
    for (size_t i = 0; same && i < read.size(); ++i)
        same = again[i].Data == read[i];
    if (!same) {
        os::ShowMessage(unreadable.empty() ? vlm::GetLastVEStr() : unreadable, "Error",
                        os::MsgIcon::Error, os::MsgButtons::Ok);
        return Outcome::Stopped;
    }
    if (autoRange != 0) {
        minimum = low;
        maximum = high;
        // A range that spans zero is made symmetrical about it: -3 to 5 becomes -5 to 5, and -8 to
        // 5 becomes -8 to 8. A range on one side of zero stays as measured.
        if (minimum < 0 && maximum > 0) {
            if (std::fabs(minimum) > maximum)
                maximum = std::fabs(minimum);
            else
                minimum = -maximum;
        }
    }
    self.Back();
    vlm::PutU8(Calculated, 1, session);
    vlm::PutF64(Maximum, maximum, session);
    vlm::PutF64(Minimum, minimum, session);
    logger.Back();
    if (!vlm::InsertItemBlocks(Data, 1, session) || !vlm::OpenItem(Data, 65535, session))
        return Outcome::Stopped;
    // The name ties the samples to their channel: a maths channel that uses this one finds its
    // Data item by it.
    vlm::PutText(Name, name, session);
    vlm::InsertData(int32_t(blob.size()), blob.data(), session);
    return Outcome::Done;
}

void MathsEvaluator::CalculateAll(SessionHandle session, const std::vector<int32_t>& recalculate,
                                  const std::vector<int32_t>& calculate)
{
    Mark logger(session);
    if (!logger.Ok())
        return;
    struct Entry
    {
        int32_t channel;
        bool done = false;
    };
    std::vector<Entry> work;
    const uint16_t channels = vlm::GetItemCount(Channel, session);
    // Channel indexes count from the logger item, so it returns there before opening one.
    auto open = [&](int32_t index) {
        logger.Back();
        return index >= 0 && index < channels && vlm::OpenItem(Channel, index, session);
    };
    if (!recalculate.empty()) {
        Report("Deleting existing maths...");
        Pump();
        // All old results go before any channel is calculated; otherwise a channel could be
        // computed from an input's outdated samples.
        for (int32_t index : recalculate) {
            std::string name;
            if (open(index)) {
                vlm::PutU8(Calculated, 0, session);
                vlm::GetText(Name, name, session);
                // Must come before the deletion, while the open run can still let go of the item.
                ForgetOpenSamples(session, name);
                logger.Back();
                if (vlm::FindLocalType(Data, Name, name.c_str(), session))
                    vlm::DeleteCurrentItem(session);
            }
            work.push_back({index});
        }
    }
    for (int32_t index : calculate) {
        work.push_back({index});
        if (open(index))
            vlm::PutU8(Calculated, 0, session);
    }
    logger.Back();
    // A channel the run-data model leaves out is read wrongly, or may be another's: maths made
    // of it would be calculated on what the run never shows, and saved as calculated.
    {
        TDA checked(session);
        vlm::GetI32(Time, checked.CheckRunTime, session);
        checked.BuildConversionTables();
        leftOut_ = checked.RefusedNames;
    }
    logger.Back();

    bool stop = false;
    // In the worst order each pass finishes one more channel. If A needs B and B needs C, listed
    // A, B, C, the first pass completes C, the second B and the third A, so as many passes as
    // channels are enough.
    for (size_t pass = 1; !stop; ++pass) {
        Report("Searching...");
        Pump();
        bool considered = false;
        for (auto& entry : work) {
            if (entry.done)
                continue;
            considered = true;
            std::string name;
            if (open(entry.channel))
                vlm::GetText(Name, name, session);
            logger.Back();
            Report("Considering " + name);
            const Outcome outcome = CalculateChannel(session, entry.channel);
            logger.Back();
            // NotYet leaves the entry open for the next pass; a refused channel counts as done so
            // its message is not shown again.
            entry.done = outcome == Outcome::Done || outcome == Outcome::Refused;
            ClearSpecialState();
            Pump();
            if (outcome == Outcome::Stopped || cancel_) {
                stop = true;
                break;
            }
        }
        // The limit on passes also ends the run when channels wait for each other in a circle or
        // lack an input for good.
        if (!considered || pass >= work.size())
            stop = true;
    }
}

} // namespace qyr::logmodel
