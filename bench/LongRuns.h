#pragma once

// Runs at the length of real logs for the benchmarks: 8 channels of 16-bit samples at 1 kHz,
// from 15 minutes to 4 hours, each length twice the one before, written with the samples
// library's own writer. The open and analysis benchmarks scale every channel linearly; the
// graph benchmarks scale every other channel by a table, as drawn traces meet both.
#include "logprog/model/DFMgr.h"
#include "logprog/model/DataAccess.h"
#include "logprog/model/ValidateSetup.h"
#include "logprog/model/VelmoraImport.h"
#include "tools/samples/DemoLogFiles.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qyr::bench {

inline constexpr int32_t LongRunChannels = 8;
inline constexpr std::array<int32_t, 5> LongRunMinutes = {15, 30, 60, 120, 240};

// The open and analysis benchmarks' runs.

inline std::string LongRunChannelName(int c)
{
    return "Channel " + std::to_string(c);
}

// Channel c's scale: value = raw x gain + offset.
inline double LongRunGain(int c)
{
    return 0.01 * (c + 1);
}
inline double LongRunOffset(int c)
{
    return -10.0 * c;
}

// Sample k of channel c: a slow wave of the channel's own period with noise on it.
inline uint16_t LongRunSample(int c, int64_t k, uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    const double wave = 0.5 + 0.4 * std::sin(double(k) * 0.0007 / (c + 1) + c);
    return uint16_t(std::lround((wave + 0.08 * ((state >> 24) / 256.0 - 0.5)) * 65535) & 0xFFFF);
}

// Writes a run of that many milliseconds into folder; its path.
inline std::string WriteLongRun(const std::filesystem::path& folder, int64_t runMs)
{
    samples::VlmNode logger = samples::LoggerNode(3, int32_t(runMs));
    for (int c = 0; c < LongRunChannels; ++c) {
        const std::string name = LongRunChannelName(c);
        std::vector<uint8_t> bytes(size_t(runMs) * 2);
        uint32_t state = uint32_t(c + 1);
        for (int64_t k = 0; k < runMs; ++k) {
            const uint16_t v = LongRunSample(c, k, state);
            bytes[size_t(2 * k)] = uint8_t(v >> 8);
            bytes[size_t(2 * k + 1)] = uint8_t(v);
        }
        samples::AddInput(logger, name + " In", 0, false, std::move(bytes));
        logger.Add(samples::LinearScaling(name, LongRunGain(c), LongRunOffset(c)));
        logger.Add(samples::Channel(name, 0, name, "input:" + name + " In"));
    }
    samples::VlmNode root = samples::Node(0, "root");
    root.Add(std::move(logger));
    const std::string file = (folder / ("run" + std::to_string(runMs) + ".stf")).string();
    if (!samples::WriteVelmoraTree(root, file)) {
        std::fprintf(stderr, "cannot write a run of %lld ms\n", static_cast<long long>(runMs));
        std::exit(1);
    }
    return file;
}

// A run opened as the log program opens it: the session at its logger item and its run-data
// model. Needs the structured-file library loaded (logmodel::LoadVelmora).
class OpenRun
{
public:
    explicit OpenRun(const std::string& file)
    {
        namespace vlm = logmodel::vlm;
        if (!vlm::OpenSession(file, session_) || !vlm::GotoRoot(session_) ||
            logmodel::DataFileKind(session_) == 0) {
            std::fprintf(stderr, "cannot open %s\n", file.c_str());
            std::exit(1);
        }
        tda_ = std::make_unique<logmodel::TDA>(session_);
        if (!tda_->BuildConversionTables() || tda_->ChannelCount != LongRunChannels) {
            std::fprintf(stderr, "%s: not the run's channels\n", file.c_str());
            std::exit(1);
        }
    }
    ~OpenRun()
    {
        tda_.reset();
        logmodel::vlm::CloseSession(session_);
    }
    OpenRun(const OpenRun&) = delete;
    OpenRun& operator=(const OpenRun&) = delete;

    const logmodel::TDA& Tda() const { return *tda_; }

private:
    logmodel::SessionHandle session_ = -1;
    std::unique_ptr<logmodel::TDA> tda_;
};

// Channel c's samples in the machine's own order, as a plain program would hold them.
inline std::vector<uint16_t> HostSamples(const logmodel::TDA& tda, int32_t c)
{
    tda.LoadSamples(c);
    const logmodel::TOutput& o = tda.Outputs[size_t(c)];
    std::vector<uint16_t> v(size_t(o.DataSize / 2));
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = uint16_t(o.Data[2 * k] << 8 | o.Data[2 * k + 1]);
    return v;
}

// The graph benchmarks' runs.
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

// A channel after the 8 of a long run, with its samples for a run of n ms.
struct ExtraChannel
{
    samples::TestChannel channel;
    std::vector<uint8_t> (*samples)(int64_t n) = nullptr;
    // The samples of the 8 channels when not LongRunSamples.
    std::vector<uint8_t> (*channelSamples)(int32_t c, int64_t n) = nullptr;
};

// Writes the run of the given minutes (and the extra channel, when it has samples) and opens
// it as the program opens it; the session, or -1 with a message.
class LongRun
{
public:
    explicit LongRun(int32_t minutes, ExtraChannel extra = {}) : samples_(int64_t(minutes) * 60000)
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("bench-long-run-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        // Named apart by the extra channel: a run with one may be open beside one without.
        path_ = (folder_ / ("Run" + std::to_string(minutes) + "min" +
                            (extra.samples ? extra.channel.name : "") + ".stf"))
                    .string();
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
        const std::string extraData = "data:" + extra.channel.name + " In";
        if (extra.samples)
            contents.channels.push_back(extra.channel);
        // The tree with empty sample blocks, then each block filled in place: one copy of the
        // samples in memory while the writer runs.
        samples::VlmNode tree = samples::TestLogTree(contents);
        for (samples::VlmNode& node : tree.children[0].children) {
            for (int32_t c = 0; c < LongRunChannels; ++c)
                if (node.label == "data:C" + std::to_string(c) + " In")
                    node.data = extra.channelSamples ? extra.channelSamples(c, samples_)
                                                     : LongRunSamples(c, samples_);
            if (extra.samples && node.label == extraData)
                node.data = extra.samples(samples_);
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
