#pragma once

// Files of the Tufo network logger (logger type 21) for tests and benchmarks: a logger setup
// with its inputs, and a raw log as the logger writes it (an 18-byte start time, then one
// record per second: time stamp, marker byte, the second's sample rows).
#include "tools/samples/VelmoraTree.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qyr::samples {

struct TufoInput
{
    std::string name;
    std::optional<uint16_t> kind = {}; // 1051
    std::optional<uint8_t> add = {};   // 1090
    std::optional<uint16_t> word = {}; // 1059
};

// The logger item 21 with its rate code (1050, when given) and inputs; with channels, each
// input also gets a channel at the rate with a 1:1 scaling, so the run-data model reads it.
VlmNode TufoSetupTree(std::optional<uint8_t> rateCode, const std::vector<TufoInput>& inputs,
                      bool channels = true);

// The start time as the header holds it.
struct TufoStart
{
    uint16_t second = 7, minute = 5, hour = 9, day = 14, month0 = 11, year1900 = 126;
};

// A raw log of records seconds for inputs inputs at the rate code's period; value gives each
// sample (input, sample number), markers the marker byte of some records (255 elsewhere).
std::vector<uint8_t> TufoRawLog(const TufoStart& start, int inputs, int rateCode, int records,
                                const std::function<uint16_t(int, int64_t)>& value,
                                const std::map<int, uint8_t>& markers = {});

} // namespace qyr::samples
