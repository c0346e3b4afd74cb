#pragma once

// The text export of a data file: chosen channels as a TAB-separated table, one line per step
// from start to end (the end included when it falls on a step), CR LF line ends. Numbers always
// take a point, whatever the locale.
#include "logprog/model/DataAccess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qyr::logmodel {

struct TextExportRequest
{
    std::vector<int32_t> channels; // channel indexes of the TDA, in column order
    int32_t start = 0;             // ms
    int32_t end = 0;               // ms, included when on a step
    int32_t step = 1;              // ms; below 1 counts as 1
    bool raw = false;              // raw samples instead of engineering values
};

// The header line: "Time/s" and each name right-aligned in 13 (longer names whole), each
// followed by TAB, then CR LF.
std::string TextExportHeader(const TDA& tda, const std::vector<int32_t>& channels);
// Appends the line of time t: seconds "%13.3f", then per channel "%13.5f" or the raw integer in
// 13, each followed by TAB, then CR LF.
void AppendTextExportLine(std::string& out, const TDA& tda, const std::vector<int32_t>& channels,
                          int32_t t, bool raw);

// Writes the whole table to fileName atomically: a failed write leaves no partial file and
// an earlier file of that name untouched. False with error naming the file and the system's
// reason.
bool WriteTextExport(const std::string& fileName, const TDA& tda, const TextExportRequest& request,
                     std::string& error);

} // namespace qyr::logmodel
