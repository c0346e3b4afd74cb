#include "common/core/DumpWords.h"

namespace qyr::core {

std::string UncertainBlocksSentence(const std::vector<std::string>& places)
{
    std::string joined;
    for (size_t i = 0; i < places.size(); ++i) {
        if (i > 0)
            joined += i + 1 == places.size() ? " and " : ", ";
        joined += places[i];
    }
    const bool one = places.size() == 1;
    return std::string(one ? "Block " : "Blocks ") + joined + " of the download " +
           (one ? "may be" : "may each be") +
           " out of place: a request or a reply was lost there, and the block that came has the "
           "same bytes as the one before it, so the download cannot tell whether it is a repeat. "
           "If it is, everything after it is one block out.";
}

} // namespace qyr::core
