#pragma once

// Small builders shared by the graph tests: channels of in-memory files and a fresh store.
#include "logprog/graphs/tests/FakeDataFiles.h"

#include "logprog/model/tests/LogTestStore.h"

#include <cstdint>
#include <vector>

namespace qyr::graphs::test {

// A logged channel with one linear stage; 16-bit samples are given as values and stored high
// byte first.
inline logmodel::TOutput Linear(const std::string& name, uint8_t rateIndex, bool eightBit,
                                bool isSigned, double gain = 1, double offset = 0,
                                double minimum = 0, double maximum = 255)
{
    logmodel::TOutput o;
    o.Name = name;
    o.RateIndex = rateIndex;
    o.EightBit = eightBit ? 1 : 0;
    o.IsSigned = isSigned;
    o.Minimum = minimum;
    o.Maximum = maximum;
    logmodel::TSensors stage;
    stage.Kind = logmodel::dataitems::Linear;
    stage.Gain = gain;
    stage.Offset = offset;
    stage.Shift = eightBit ? 1 : 0;
    o.Stages.push_back(stage);
    return o;
}

inline std::vector<uint8_t> Bytes(const std::vector<int32_t>& values, bool eightBit)
{
    std::vector<uint8_t> bytes;
    for (int32_t v : values) {
        if (!eightBit)
            bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    return bytes;
}

// A channel of n samples, all of the same value.
inline int32_t AddConstant(FakeDataFiles& files, int32_t session, const std::string& name,
                           uint8_t rateIndex, int32_t n, int32_t value = 0)
{
    return files.AddChannel(session, Linear(name, rateIndex, false, false, 1, 0, 0, 65535),
                            Bytes(std::vector<int32_t>(size_t(n), value), false));
}

} // namespace qyr::graphs::test
