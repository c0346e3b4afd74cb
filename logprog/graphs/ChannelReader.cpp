/*
 * Settles once, at construction, how At will read the channel, so each later read only switches on
 * the stored mode.
 */
#include "logprog/graphs/ChannelReader.h"

#include <algorithm>

namespace qyr::graphs {

ChannelReader::ChannelReader(const logmodel::TDA& tda, int32_t channel)
    : tda_(&tda), channel_(channel), period_(std::max<int32_t>(1, tda.GetRatePeriod(channel))),
      samples_(tda, channel)
{
    using Layout = logmodel::ChannelSamples::Layout;
    if (channel < 0 || channel >= int32_t(tda.Outputs.size())) {
        // At then returns 0 for every time.
        mode_ = Mode::None;
    } else if (samples_.Kind() == Layout::Real) {
        mode_ = samples_.Empty() ? Mode::Model : Mode::Stored;
    } else if (samples_.Kind() == Layout::None || samples_.Empty()) {
        mode_ = Mode::Model;
    } else {
        // Built only when there are raw patterns to convert; the other modes never index it.
        table_ = logmodel::RawToRealTable(tda, channel);
        // A channel without a conversion table reads through the model, one call a time.
        mode_ = table_.Empty() ? Mode::Model : Mode::Table;
    }
}

const char* DirectionText(bool above)
{
    // The spaces are part of the text, so the limit can follow directly.
    return above ? " > " : " < ";
}

} // namespace qyr::graphs
