#pragma once

// Runs at the lengths of real logs for the open and analysis benchmarks: 8 channels of 16-bit
// samples at 1 kHz (rate index 0) with a linear scale each, from 15 minutes to 4 hours, each
// length twice the one before, written as data files by the samples library's own writer.
#include "logprog/model/DataAccess.h"
#include "logprog/model/ValidateSetup.h"
#include "samples/DemoLogFiles.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qyr::bench {

inline constexpr int LongRunChannels = 8;
inline constexpr int LongRunMinutes[] = {15, 30, 60, 120, 240};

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

} // namespace qyr::bench
