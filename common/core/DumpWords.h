#pragma once

// Words both programs use of a download from an ECU or a logger.
#include <string>
#include <vector>

namespace qyr::core {

// What is said of blocks the link could not place (a copy heard after a lost request or reply
// with the bytes of the block before it): "Block 3 of the download may be out of place: ...",
// each place as given ("3", "3 (about 2:05 into the log)"), joined with commas and "and". The
// caller adds its question.
std::string UncertainBlocksSentence(const std::vector<std::string>& places);

} // namespace qyr::core
