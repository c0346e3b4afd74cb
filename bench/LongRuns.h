#pragma once

// Runs at the length of real logs for the graph benchmarks: 8 channels of 16-bit samples at
// 1 kHz (linear and table scaling in turn, a slow wave with noise), written with the samples
// library's own writer into a temporary folder and opened as the program opens them. Lengths
// from 15 minutes to 4 hours, each doubling the one before.
#include "logprog/model/DFMgr.h"
#include "logprog/model/VelmoraImport.h"
#include "samples/DemoLogFiles.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace qyr::bench {

inline constexpr int32_t LongRunChannels = 8;
inline constexpr std::array<int32_t, 5> LongRunMinutes = {15, 30, 60, 120, 240};

// The samples of channel c, high byte first.
inline std::vector<uint8_t> LongRunSamples(int32_t c, int64_t n)
{
    std::vector<uint8_t> bytes(size_t(n) * 2);
    uint32_t state = uint32_t(c + 1);
    for (int64_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const double wave =
            0.5 + 0.4 * std::sin(double(i) * 0.0007 + c) + 0.1 * (state >> 24) / 256.0;
        const uint32_t v = uint32_t(wave * 65535);
        bytes[size_t(2 * i)] = uint8_t(v >> 8);
        bytes[size_t(2 * i + 1)] = uint8_t(v);
    }
    return bytes;
}

// Writes the run of the given minutes and opens it; the session, or -1 with a message.
class LongRun
{
public:
    explicit LongRun(int32_t minutes) : samples_(int64_t(minutes) * 60000)
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("bench-long-run-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / ("Run" + std::to_string(minutes) + "min.stf")).string();
        samples::TestLogContents contents;
        contents.runTime = int32_t(samples_);
        for (int32_t c = 0; c < LongRunChannels; ++c) {
            samples::TestChannel channel;
            channel.name = "C" + std::to_string(c);
            channel.rateIndex = 0; // 1 ms
            if (c % 2 == 1) {
                channel.scaling = samples::TestChannel::Scaling::Table;
                channel.table = {{0, 0}, {10000, 20}, {30000, 45}, {50000, 80}, {65535, 100}};
                channel.minimum = 0;
                channel.maximum = 100;
            } else {
                channel.gain = 0.5;
                channel.minimum = 0;
                channel.maximum = 65535 * 0.5;
            }
            contents.channels.push_back(std::move(channel));
        }
        // The tree with empty sample blocks, then each block filled in place: one copy of the
        // samples in memory while the writer runs.
        samples::VlmNode tree = samples::TestLogTree(contents);
        for (samples::VlmNode& node : tree.children[0].children) {
            for (int32_t c = 0; c < LongRunChannels; ++c)
                if (node.label == "data:C" + std::to_string(c) + " In")
                    node.data = LongRunSamples(c, samples_);
        }
        if (!samples::WriteVelmoraTree(tree, path_)) {
            std::fprintf(stderr, "cannot write %s\n", path_.c_str());
            return;
        }
        tree = {};
        if (!logmodel::OpenDataFile(path_, session_, "", false)) {
            std::fprintf(stderr, "cannot open %s\n", path_.c_str());
            session_ = -1;
        }
    }
    ~LongRun()
    {
        if (session_ >= 0)
            logmodel::CloseDataFile(session_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        std::filesystem::remove(folder_, ignored);
    }
    LongRun(const LongRun&) = delete;
    LongRun& operator=(const LongRun&) = delete;

    int32_t Session() const { return session_; }
    int64_t Samples() const { return samples_; }

private:
    int64_t samples_ = 0;
    std::filesystem::path folder_;
    std::string path_;
    logmodel::SessionHandle session_ = -1;
};

} // namespace qyr::bench
