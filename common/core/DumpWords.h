#pragma once

// Words both programs use of a download from an ECU or a logger.
#include <string>
#include <vector>

namespace qyr::core {

// What is said of blocks the link could not place, each as what was done there: a copy of the
// block before it kept (it may be a repeat) or left out (it may have been a block of its own)
// after a request or a reply was lost or came twice: "Block 3 of the download may be out of
// place: ...", each place as given ("3", "3 (about 2:05 into the log)"), joined with commas
// and "and". The caller adds its question.
std::string UncertainBlocksSentence(const std::vector<std::string>& kept,
                                    const std::vector<std::string>& leftOut = {});

} // namespace qyr::core
