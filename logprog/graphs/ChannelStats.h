#pragma once

// Channel statistics over a zoom range: the minimum and maximum of every channel with the time
// each was first reached, and the average, read at the graph's zoom start and then every sample
// period up to the zoom end. Plain code over the run-data model: the statistics window, the
// qyrlogdata command and the benchmark share it. Also the texts of the statistics table and
// the clipboard form every table of the analysis windows copies.
#include "logprog/graphs/GraphState.h"

#include "logprog/model/ChannelSamples.h"
#include "logprog/model/DataAccess.h"
#include "logprog/model/DataFileLookup.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qyr::graphs {

struct ChannelStat
{
    double Minimum = 0;
    double MinimumTime = 0; // ms from the start of the run
    double Maximum = 0;
    double MaximumTime = 0;
    double Average = 0;
    bool operator==(const ChannelStat&) const = default;
};

// One channel over [start, end]: samples at start, start + p, ... while <= end (p its sample
// period), at least two of them; each time reads the sample time div p, clamped to the last.
// real: engineering values, else raw samples; a calculated maths channel gives its stored
// values either way. Of equal extremes the earliest counts. tables: the raw-to-real tables to
// use (built on first use); null builds a table for this call.
ChannelStat CalculateChannelStat(const logmodel::TDA& tda, int32_t channel, int32_t start,
                                 int32_t end, bool real,
                                 logmodel::RawToRealCache* tables = nullptr);
// Every channel of the file, indexed by channel.
std::vector<ChannelStat> CalculateStats(const logmodel::TDA& tda, int32_t start, int32_t end,
                                        bool real, logmodel::RawToRealCache* tables = nullptr);

// The statistics of a graph's file, calculated again only when what they depend on changed:
// the zoom range, real or raw values, the group shown and the file's channels (a recalculated
// maths channel moves its samples).
class StatsCache
{
public:
    // The statistics for these inputs; from the cache when nothing changed.
    const std::vector<ChannelStat>& Get(const logmodel::TDA& tda, int32_t start, int32_t end,
                                        bool real, int32_t group);
    const std::vector<ChannelStat>& Stats() const { return stats_; }
    // How often the statistics were calculated.
    int Calculations() const { return calculations_; }
    void Clear();

private:
    struct Key
    {
        const logmodel::TDA* Tda = nullptr;
        int32_t Start = 0, End = 0, Group = 0;
        bool Real = true;
        std::vector<std::pair<const uint8_t*, int32_t>> Channels;
        bool operator==(const Key&) const = default;
    };
    bool valid_ = false;
    Key key_;
    std::vector<ChannelStat> stats_;
    logmodel::RawToRealCache tables_;
    int calculations_ = 0;
};

// A value in general format with 5 significant digits: fixed without trailing zeros while it
// has at most 5 whole digits and is at least 0.00001 in size (or zero), else scientific with
// at least 4 exponent digits ("1.2346E+0005").
std::string StatNumberText(double value);
// A time in ms as "m:ss" with the fraction's trailing zeros dropped ("1:05.25", "0:07").
std::string StatTimeText(double ms);

inline constexpr int StatsColumns = 6;
// "Channel", "Minimum", "Time at Min", "Maximum", "Time at Max", "Average".
std::string StatsHeader(int column);
// The texts of a data row: the name, then the statistic's columns.
std::vector<std::string> StatsRowTexts(const std::string& name, const ChannelStat& stat);
// The time a double click on a column goes to: the minimum's for columns 1 and 2, the
// maximum's for 3 and 4, rounded to whole ms; -1 for any other column.
int32_t StatsGotoTime(const ChannelStat& stat, int column);

// The output group names of a data session (items 110 at its current item), in stored order.
std::vector<std::string> OutputGroupNames(logmodel::SessionHandle session);

// The text a table is copied as: the caption and CR LF, then each row's cells, each followed
// by a TAB, the row ended by CR LF.
std::string TableClipboardText(const std::string& caption, int rows, int columns,
                               const std::function<std::string(int row, int column)>& cell);

// The graph's file name without folder; with the range " : " and the zoom window: the start
// and end as lap times joined by " to ", or in a distance plot the distance channel's values
// there without decimals ("120m  to 950m"). Empty when the file is not open.
std::string GraphRangeText(const GraphState& state, logmodel::DataFileLookup& files,
                           bool withRange);

} // namespace qyr::graphs

namespace qyr::graphs {

// The colour a statistics row is drawn in: the trace colour of the channel of the graph's
// file in the last plot (1 to NumLines) that shows it, else black (0x00BBGGRR).
Colour StatsRowColour(GraphState& state, logmodel::DataFileLookup& files, int32_t channel);

} // namespace qyr::graphs
