/*
 * Builds synthetic logged sessions and serves them through the same interface as opened files, so
 * no disk access enters a measurement. Add creates an empty session and returns its number, which
 * AddChannel needs to generate samples and attach them as an output. Lookups then find the
 * session's TDA by that number. The object owns both the TDAs and the sample bytes their outputs
 * point to, so it must outlive whatever draws from them.
 */
#pragma once

// Runs in memory for the graph benchmarks: one run-data object per file, its channels' samples
// made from code, behind the open-file lookup the graph reads through.
#include "logprog/model/DataFileLookup.h"

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace qyr::bench {

class MemoryRuns : public logmodel::DataFileLookup
{
public:
    int32_t Add(int32_t runTime)
    {
        // Numbers start at 1 and are not reused, since runs are not removed from the map.
        const int32_t session = int32_t(runs_.size()) + 1;
        runs_[session].runTime = runTime;
        runs_[session].tda = std::make_unique<logmodel::TDA>(session);
        return session;
    }
    // A logged channel of n samples (16 or 8 bits) with a linear or table stage.
    int32_t AddChannel(int32_t session, const std::string& name, uint8_t rateIndex, bool eightBit,
                       bool table, int64_t n, uint32_t seed)
    {
        // An unknown session throws std::out_of_range here, whereas GetDataAccess returns false.
        Run& run = runs_.at(session);
        auto block = std::make_unique<std::vector<uint8_t>>();
        block->reserve(size_t(n) * (eightBit ? 1 : 2));
        uint32_t state = seed;
        for (int64_t i = 0; i < n; ++i) {
            // Unsigned arithmetic wraps at 32 bits, and the same seed gives the same samples each
            // time.
            state = state * 1664525u + 1013904223u;
            // Stays between 0.1 and just under 1, so the scaled value fits its 8 or 16 bits
            // without clamping. The sine repeats about every 8976 samples.
            const double wave =
                0.5 + 0.4 * std::sin(i * 0.0007 + seed) + 0.1 * (state >> 24) / 256.0;
            const uint32_t v = uint32_t(wave * (eightBit ? 255 : 65535));
            // High byte first: 0x1234 is stored as 0x12, 0x34.
            if (!eightBit)
                block->push_back(uint8_t(v >> 8));
            block->push_back(uint8_t(v));
        }
        logmodel::TOutput o;
        o.Name = name;
        o.RateIndex = rateIndex;
        o.EightBit = eightBit ? 1 : 0;
        o.Minimum = 0;
        // The table's last point is 100; a linear channel takes its largest raw value times the
        // gain of 0.5, so 127.5 or 32767.5.
        o.Maximum = table ? 100 : (eightBit ? 255 : 65535) * 0.5;
        o.Data = block->data();
        // Counts bytes, not samples: 1000 samples of 16 bits give 2000.
        o.DataSize = int32_t(block->size());
        logmodel::TSensors stage;
        stage.Shift = eightBit ? 1 : 0;
        if (table) {
            stage.Kind = logmodel::dataitems::Table;
            stage.Points = {{0, 0}, {10000, 20}, {30000, 45}, {50000, 80}, {65535, 100}};
        } else {
            stage.Kind = logmodel::dataitems::Linear;
            stage.Gain = 0.5;
        }
        o.Stages.push_back(stage);
        // Moves only the pointer, so the address stored in Data stays valid; the vector must not
        // grow from here on.
        run.blocks.push_back(std::move(block));
        run.tda->Outputs.push_back(std::move(o));
        // Kept equal to the number of outputs; the returned index is zero-based, so the first
        // channel gives 0.
        run.tda->ChannelCount = int32_t(run.tda->Outputs.size());
        return run.tda->ChannelCount - 1;
    }
    logmodel::TDA& Tda(int32_t session) { return *runs_.at(session).tda; }

    bool GetDataAccess(int32_t session, logmodel::TDA*& tda) override
    {
        const auto it = runs_.find(session);
        tda = it == runs_.end() ? nullptr : it->second.tda.get();
        return tda != nullptr;
    }
    std::string GetDataFileName(int32_t) override { return "memory"; }
    int32_t GetRunTime(int32_t session) override
    {
        const auto it = runs_.find(session);
        return it == runs_.end() ? 0 : it->second.runTime;
    }
    // Reports success but keeps the run, so its session number and TDA pointer remain usable.
    bool CloseDataFile(int32_t) override { return true; }

private:
    struct Run
    {
        int32_t runTime = 0;
        std::unique_ptr<logmodel::TDA> tda;
        std::vector<std::unique_ptr<std::vector<uint8_t>>> blocks;
    };
    std::map<int32_t, Run> runs_;
};

} // namespace qyr::bench
