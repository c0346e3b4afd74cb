#pragma once

// Real values of one channel at chosen times, for the analyses that read a few channels at
// every multiple of a step (XY plot, histogram): the samples read in place through the
// channel's raw-to-real table, exactly as TDA::GetRealValue reads them, without a call into the
// run-data model per time. Also the strict channel conditions those analyses share.
#include "logprog/model/ChannelSamples.h"
#include "logprog/model/DataAccess.h"

#include <cstdint>

namespace qyr::graphs {

class ChannelReader
{
public:
    ChannelReader() = default;
    ChannelReader(const logmodel::TDA& tda, int32_t channel);

    double At(int32_t t) const
    {
        switch (mode_) {
        case Mode::Table:
            return table_[samples_.Pattern(samples_.IndexAt(t))];
        case Mode::Stored:
            return samples_.Stored(samples_.IndexAt(t));
        case Mode::Model:
            return tda_->GetRealValue(channel_, t);
        default:
            return 0;
        }
    }
    // The channel's sample period, at least 1 ms.
    int32_t Period() const { return period_; }

private:
    enum class Mode : uint8_t
    {
        None,
        Table,
        Stored,
        Model,
    };
    const logmodel::TDA* tda_ = nullptr;
    int32_t channel_ = -1;
    int32_t period_ = 1;
    logmodel::ChannelSamples samples_;
    logmodel::RawToRealTable table_;
    Mode mode_ = Mode::None;
};

// A condition on a channel: above (">") or below ("<") a limit, both strict.
struct ChannelCondition
{
    int32_t Channel = 0;
    double Limit = 0;
    bool Above = true;
    bool operator==(const ChannelCondition&) const = default;
};

// How a condition joins the ones before it.
enum ConditionJoin : int32_t
{
    JoinNone = 0,
    JoinAnd = 1,
    JoinOr = 2,
};

inline bool TestCondition(const ChannelCondition& c, double value)
{
    return c.Above ? value > c.Limit : value < c.Limit;
}

inline bool JoinConditions(bool before, int32_t join, bool next)
{
    return join == JoinAnd ? before && next : before || next;
}

// The first time walked: the first multiple of step at or after max(start, 0).
inline int64_t FirstMultiple(int32_t start, int32_t step)
{
    const int64_t from = start < 0 ? 0 : start;
    return (from + step - 1) / step * step;
}

// " > " or " < " followed by the limit, as the titles show a condition after its channel.
const char* DirectionText(bool above);

} // namespace qyr::graphs
