/*
 * Words a warning about uncertain blocks as up to two paragraphs, the kept copies first and the
 * left-out ones second. Joined turns each list of places into one phrase, and the number of
 * entries picks singular or plural. With both lists empty the text is empty.
 */
#include "common/core/DumpWords.h"

namespace qyr::core {
namespace {

// "3", "3 and 5", "3, 4 and 5".
std::string Joined(const std::vector<std::string>& places)
{
    std::string joined;
    for (size_t i = 0; i < places.size(); ++i) {
        // The last place gets the "and": of three, i = 1 gives ", " since 2 is not 3, and i = 2
        // gives " and ".
        if (i > 0)
            joined += i + 1 == places.size() ? " and " : ", ";
        joined += places[i];
    }
    return joined;
}

} // namespace

std::string UncertainBlocksSentence(const std::vector<std::string>& kept,
                                    const std::vector<std::string>& leftOut)
{
    std::string text;
    if (!kept.empty()) {
        const bool one = kept.size() == 1;
        text += std::string(one ? "Block " : "Blocks ") + Joined(kept) + " of the download " +
                (one ? "may be" : "may each be") +
                " out of place: a request or a reply was lost or came twice there, and the block "
                "kept there has the same bytes as the one before it, so the download cannot tell "
                "whether it is a repeat. If it is, everything after it is one block late.";
    }
    if (!leftOut.empty()) {
        const bool one = leftOut.size() == 1;
        // The blank line parts two paragraphs, so a lone second one starts without it.
        if (!text.empty())
            text += "\n\n";
        text += std::string(one ? "Block " : "Blocks ") + Joined(leftOut) + " of the download " +
                (one ? "may be" : "may each be") +
                " out of place: a request or a reply was lost or came twice there, and a block "
                "that came with the same bytes as the one before it was left out as a repeat. If "
                "it was not one, a block is missing there and everything after it is one block "
                "early.";
    }
    return text;
}

} // namespace qyr::core
