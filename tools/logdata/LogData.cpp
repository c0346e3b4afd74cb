// qyrlogdata: a look at a log data file through the log program's run-data model: its
// channels, values at given times, laps and the distance channel. It loads libvelmora.so by
// name as the program does, and never writes the file.
#include "tools/logdata/AnalysisCommand.h"
#include "tools/logdata/GraphCommand.h"
#include "tools/logdata/ToolReplies.h"

#include "logprog/graphs/AlarmEvaluation.h"
#include "logprog/graphs/ChannelStats.h"

#include "logprog/model/DataAccess.h"
#include "logprog/model/ValidateSetup.h"
#include "logprog/model/VelmoraImport.h"
#include "logprog/model/Vorn99Procs.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace qyr::logmodel;

using qyr::logdata::Fail;
using qyr::logdata::LeftOutWhy;
using qyr::logdata::TellLeftOut;
using qyr::logdata::Usage;

namespace {

// The commands are matched by hand in main, so a new command or exit status has to be added in
// both places.
const char* const usage =
    "usage: qyrlogdata FILE COMMAND\n"
    "Reads a log data file (.stf) as the log program does, without changing it, and prints:\n"
    "  channels          every channel: index, name, sample period, 8 or 16 bits, signed,\n"
    "                    minimum, maximum, and whether it is a calculated maths channel\n"
    "  value NAME MS...  the channel's value and raw sample at each time (ms from the start)\n"
    "  laps              the beacon code, every lap with its time (the fastest marked *)\n"
    "                    and its splits\n"
    "  distance          the distance channel after the repair of its dips, or \"none\"\n"
    "  alarms ALARMFILE  every span during which an alarm of the alarm file (.alm) held, as\n"
    "                    the alarm report lists it: name, reason, start, duration, minimum\n"
    "                    and maximum, separated by TABs\n"
    "  stats --from S --to E [--raw] [--group N]\n"
    "                    every channel's (or output group N's) minimum, time of the minimum,\n"
    "                    maximum, time of the maximum and average over S to E ms, as the\n"
    "                    statistics window lists them, a header row first, separated by TABs;\n"
    "                    --raw for raw samples instead of real values\n"
    "  render OUTPUT [--size WxH] [--zoom FROM TO] [--distance] [--raw] PLOT...\n"
    "                    draws the graph window's picture of the file into OUTPUT (.png or\n"
    "                    .pdf): up to three PLOTs, each channel names joined by commas,\n"
    "                    OTHER.stf:NAME for a channel of another file laid over it; the\n"
    "                    size (default 1000x600, at most 10000 each way), the zoom range in\n"
    "                    ms, distance instead of time, raw samples instead of real values\n"
    "  xy --x X --y Y [--colour C] [--when COND [--and COND | --or COND]] --size WxH PNG\n"
    "                    the XY plot of channel Y against X over the whole run into PNG:\n"
    "                    coloured by point density, or by channel C; COND is NAME>LIMIT\n"
    "                    or NAME<LIMIT (strict); a line with the pixels drawn follows\n"
    "  histogram --channel C [--bars N] [--bounds B0,B1,...] --from S --to E [--png FILE]\n"
    "                    the histogram's bars over S to E ms: each bar's lower and upper\n"
    "                    bound and its percent of the time, separated by TABs; N bars (5\n"
    "                    to 20, default 10) between the channel's limits, or the bounds\n"
    "Channels the file does not describe so that they can be read, and lap markers past the\n"
    "run's end, are left out and named on standard error, as the log program names them.\n"
    "Exit status: 0 done, 1 the file (or the alarm file) cannot be read or holds no channel\n"
    "with a rate, or the channel asked for is left out, "
    "2 a malformed command line, 3 done, but\n"
    "what was printed leaves out what standard error names.\n";

// Takes the whole text or nothing: "12a" stops early, "3000000000" does not fit in 32 bits and
// "-5" is parsed but refused as negative. On a false return ms may still have been changed, so
// callers must not use it. It also reads the --group number, which is not a time.
bool ParseTime(const std::string& text, int32_t& ms)
{
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, ms);
    return error == std::errc() && ptr == end && ms >= 0;
}

void ListChannels(const TDA& tda)
{
    std::printf("%5s  %-24s %9s %6s %-8s %12s %12s  %s\n", "index", "name", "period", "bits",
                "signed", "minimum", "maximum", "maths");
    for (int32_t c = 0; c < tda.ChannelCount; ++c) {
        const TOutput& o = tda.Outputs[size_t(c)];
        std::printf("%5d  %-24s %6d ms %6s %-8s %12s %12s  %s\n", c, o.Name.c_str(),
                    tda.GetRatePeriod(c),
                    o.IsMaths              ? "real"
                    : tda.IsWordChannel(c) ? "16"
                                           : "8",
                    o.IsSigned ? "signed" : "unsigned", FormatReal(o.Minimum).c_str(),
                    FormatReal(o.Maximum).c_str(), o.IsMaths ? "maths" : "-");
    }
}

// Takes the TDA non-const because BuildLapList fills the Laps and FastestLap that the rest of the
// function reads.
void ListLaps(TDA& tda)
{
    int32_t beacon = tda.BeaconMode;
    const int32_t count = tda.BuildLapList(beacon);
    if (beacon < 0)
        std::printf("beacon none\n");
    else
        std::printf("beacon %d\n", beacon);
    std::printf("laps %d\n", count);
    for (int32_t k = 0; k < count; ++k) {
        const TLT& lap = tda.Laps[size_t(k)];
        // Laps are numbered from 1 in the output but from 0 in Laps and FastestLap, hence the
        // added 1 here and in the closing line.
        std::printf("lap %d  %s  from %s to %s%s\n", k + 1, MsToLapTimeText(lap.LapTime).c_str(),
                    MsToLapTimeText(lap.StartTime).c_str(), MsToLapTimeText(lap.EndTime).c_str(),
                    k == tda.FastestLap ? "  * fastest" : "");
        // As Lap Times gives it: the time since the lap marker before the split, none before
        // the first (a lap holds the splits that lie outside every lap as well).
        for (int32_t split : lap.Splits) {
            // Finds the latest lap start or end at or before the split, over all laps rather than
            // just this one. With markers at 10000, 70000 and 130000 ms, a split at 140000 is
            // measured from 130000 and shown as 10000 ms after it, whichever lap holds it.
            std::optional<int32_t> marker;
            for (const TLT& any : tda.Laps) {
                for (int32_t at : {any.StartTime, any.EndTime})
                    if (at <= split && (!marker || at > *marker))
                        marker = at;
            }
            if (!marker)
                std::printf("  split at %s, before the first lap marker: no split time\n",
                            MsToLapTimeText(split).c_str());
            else if (*marker == lap.StartTime && split < lap.EndTime)
                std::printf("  split at %s, %s into the lap\n", MsToLapTimeText(split).c_str(),
                            MsToLapTimeText(split - lap.StartTime).c_str());
            else
                std::printf("  split at %s, %s after the lap marker at %s\n",
                            MsToLapTimeText(split).c_str(),
                            MsToLapTimeText(split - *marker).c_str(),
                            MsToLapTimeText(*marker).c_str());
        }
    }
    // With no laps there is no valid FastestLap to index with.
    if (count > 0)
        std::printf("fastest lap %d  %s\n", tda.FastestLap + 1,
                    MsToLapTimeText(tda.Laps[size_t(tda.FastestLap)].LapTime).c_str());
}

// Walks the whole channel to tell whether it ever falls. It describes the repaired values, because
// main calls FixDistanceChannel before any command runs.
void ShowDistance(const TDA& tda)
{
    const int32_t d = tda.GetDistanceChannel();
    if (d < 0) {
        std::printf("distance none\n");
        return;
    }
    const TOutput& o = tda.Outputs[size_t(d)];
    const int32_t period = tda.GetRatePeriod(d);
    // DataSize is in bytes, and a sample takes 8 for a maths channel, 1 for an 8-bit one and 2
    // otherwise: 1200 bytes are 150, 1200 or 600 samples.
    const int32_t samples = o.IsMaths ? o.DataSize / 8 : o.EightBit ? o.DataSize : o.DataSize / 2;
    double previous = 0, last = 0;
    bool rising = true;
    for (int32_t n = 0; n < samples; ++n) {
        // Values are looked up by time, so sample n is asked for at n times the period: with a
        // period of 100 ms, sample 3 is read at 300 ms.
        last = tda.GetRealValue(d, n * period);
        // Equal neighbours still count as rising, and one fall keeps the flag false for the rest
        // of the channel. The first sample has nothing to be compared with; without the n == 0
        // test a negative start would be taken for a fall from 0.
        rising = rising && (n == 0 || last >= previous);
        previous = last;
    }
    std::printf("distance %s  %d samples  %s  last %s\n", o.Name.c_str(), samples,
                rising ? "never decreasing" : "decreasing", FormatReal(last).c_str());
}

// The -1 marks a bound not yet given, and group 0 stands for no group asked for, which lists every
// channel.
struct StatsArguments
{
    int32_t from = -1, to = -1;
    bool raw = false;
    int32_t group = 0;
};

// Fills stats from the arguments in whatever order they come; a repeated option overwrites the
// earlier value. On false, problem holds the text for the user and stats may be partly filled.
bool ParseStatsArguments(const std::vector<std::string>& args, StatsArguments& stats,
                         std::string& problem)
{
    bool from = false, to = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--raw") {
            stats.raw = true;
            continue;
        }
        if (arg != "--from" && arg != "--to" && arg != "--group") {
            problem = "unknown argument " + arg;
            return false;
        }
        int32_t value = 0;
        // The three remaining options each need a value, so a missing one and a malformed one get
        // the same message.
        if (i + 1 >= args.size() || !ParseTime(args[i + 1], value)) {
            problem = arg + " needs a whole number of 0 or more";
            return false;
        }
        // Steps over the value, which would otherwise be read as an unknown argument in the next
        // round.
        ++i;
        if (arg == "--from") {
            stats.from = value;
            from = true;
        } else if (arg == "--to") {
            stats.to = value;
            to = true;
        } else {
            stats.group = value;
        }
    }
    if (!from || !to) {
        problem = "stats needs --from and --to";
        return false;
    }
    // Equal bounds pass, so a range may be a single instant.
    if (stats.from > stats.to) {
        problem = "--from is after --to";
        return false;
    }
    return true;
}

// 0 done; 2 a range outside the run or an unknown group.
int PrintStats(const std::string& file, const TDA& tda, SessionHandle session,
               const StatsArguments& stats)
{
    int32_t runTime = 0;
    vlm::GetI32(dataitems::Time, runTime, session);
    // The end of the range may equal the run time. ParseStatsArguments has already made sure that
    // from is not negative and not after to, so checking to is enough for both.
    if (stats.to > runTime)
        return Usage(file + ": the range ends after the run (" + std::to_string(runTime) + " ms)");
    const int32_t groups = int32_t(vlm::GetItemCount(dataitems::Group, session));
    // Group numbers start at 1: a file with 3 groups accepts 1 to 3 and refuses 4, while the
    // default 0 always passes.
    if (stats.group > groups)
        return Usage(file + ": no output group " + std::to_string(stats.group) + " (the file has " +
                     std::to_string(groups) + ")");
    std::vector<std::pair<std::string, int32_t>> channels;
    FillChannelList(tda, channels, stats.group, session);
    // Computed for the whole TDA and indexed by channel number; the list from FillChannelList only
    // decides which rows are printed and in what order.
    const auto values = qyr::graphs::CalculateStats(tda, stats.from, stats.to, !stats.raw);
    std::string line;
    for (int c = 0; c < qyr::graphs::StatsColumns; ++c)
        line += (c ? "\t" : "") + qyr::graphs::StatsHeader(c);
    std::printf("%s\n", line.c_str());
    for (const auto& [name, channel] : channels) {
        const auto texts = qyr::graphs::StatsRowTexts(name, values[size_t(channel)]);
        line.clear();
        for (size_t i = 0; i < texts.size(); ++i)
            line += (i ? "\t" : "") + texts[i];
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

} // namespace

// Checks the command line first, then opens the file, builds its run data and hands it to one
// command. The picture and histogram commands branch off before the open. Problems end the run
// through Usage or Fail, whose result becomes the exit status.
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& arg : args) {
        // Looked for in every position and before all else, so help is printed even where a file
        // name or a channel name was expected.
        if (arg == "--help" || arg == "-h" || arg == "help") {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    if (args.size() < 2)
        return Usage(args.empty() ? "name a data file and a command" : "name a command");
    const std::string& file = args[0];
    const std::string& command = args[1];
    std::vector<int32_t> times;
    StatsArguments stats;
    std::string problem;
    // Leaves before the library is loaded below, because the render command loads the library and
    // opens the file for itself.
    if (command == "render")
        return RunRenderCommand(file, std::vector<std::string>(args.begin() + 2, args.end()));
    if (command == "xy")
        return RunXYCommand(file, std::vector<std::string>(args.begin() + 2, args.end()));
    if (command == "histogram")
        return RunHistogramCommand(file, std::vector<std::string>(args.begin() + 2, args.end()));
    if (command == "value") {
        if (args.size() < 4)
            return Usage("value needs a channel name and at least one time in ms");
        // The file, the command and the channel name take places 0 to 2, so the times start at 3.
        // They are all parsed before the file is opened, and one bad time prints no values at all.
        for (size_t i = 3; i < args.size(); ++i) {
            int32_t ms = 0;
            if (!ParseTime(args[i], ms))
                return Usage("not a time in ms: " + args[i]);
            times.push_back(ms);
        }
    } else if (command == "alarms") {
        if (args.size() != 3)
            return Usage("alarms needs one alarm file");
    } else if (command == "stats") {
        if (!ParseStatsArguments(std::vector<std::string>(args.begin() + 2, args.end()), stats,
                                 problem))
            return Usage(problem);
    } else if (command == "channels" || command == "laps" || command == "distance") {
        // These three commands take nothing after their name, so anything extra is refused rather
        // than ignored.
        if (args.size() > 2)
            return Usage("unknown argument " + args[2]);
    } else {
        return Usage("unknown command " + command);
    }

    if (!LoadVelmora())
        return Fail("cannot load the structured-file library (libvelmora.so)");
    SessionHandle session = -1;
    if (!vlm::OpenSession(file, session))
        return Fail(file + ": " + vlm::GetLastVEStr());
    vlm::GotoRoot(session);
    // The checks of the log program's open: a logger item that holds data.
    if (DataFileKind(session) == 0 || !vlm::FindLocalType(dataitems::Data, 0, nullptr, session))
        return Fail(file + ": This file does not contain any data.");
    // Leaves the data item that FindLocalType entered, so that the run time is read from the
    // logger item around it.
    vlm::CloseItem(session);
    int32_t runTime = 0;
    vlm::GetI32(dataitems::Time, runTime, session);
    // A stored time above INT32_MAX arrives as a negative number, and the cast restores it for the
    // message: 3000000000 is read as -1294967296 and printed as 3000000000.
    if (runTime < 0)
        return Fail(file + ": the run time " + std::to_string(uint32_t(runTime)) +
                    " ms is longer than the longest run, " + std::to_string(INT32_MAX) + " ms");
    TDA tda(session);
    // Measured against its run time, as the log program opens a run.
    tda.CheckRunTime = runTime;
    if (!tda.BuildConversionTables())
        return Fail(file + ": Error building data file conversion tables.");
    tda.FixDistanceChannel();
    // Needs the tables to be built, and names on standard error what they leave out. The result is
    // kept for the exit status at the end.
    const bool leftOut = TellLeftOut(file, tda, session, runTime);

    if (command == "channels") {
        ListChannels(tda);
    } else if (command == "laps") {
        ListLaps(tda);
    } else if (command == "distance") {
        ShowDistance(tda);
    } else if (command == "stats") {
        const int status = PrintStats(file, tda, session, stats);
        // A refused range or group returns its own status here, ahead of the status 3 for left-out
        // channels.
        if (status != 0)
            return status;
    } else if (command == "alarms") {
        // The run time as the open road reads it: at the logger item, where the cursor stands.
        int32_t runTime = 0;
        vlm::GetI32(dataitems::Time, runTime, session);
        std::vector<qyr::graphs::TActiveAlarm> spans;
        std::string error;
        // On false the reason is in error and no span is printed. With no alarm held, the loop
        // below prints nothing and the command still succeeds.
        if (!qyr::graphs::EvaluateAlarmFile(args[2], tda, runTime, spans, error))
            return Fail(error);
        for (const auto& span : spans) {
            const auto texts = qyr::graphs::AlarmRowTexts(span);
            std::string line;
            for (size_t i = 0; i < texts.size(); ++i)
                line += (i ? "\t" : "") + texts[i];
            std::printf("%s\n", line.c_str());
        }
    } else {
        const int32_t c = tda.FindChannel(args[2]);
        // A channel that the file names but that could not be read gets its own reason, so that it
        // is not mistaken for a misspelt name.
        if (c < 0 && !LeftOutWhy(tda, args[2]).empty())
            return Fail(file + ": " + LeftOutWhy(tda, args[2]) + "; its values cannot be given");
        if (c < 0)
            return Fail(file + ": no channel named " + args[2]);
        // Times are printed in the order given, repeats included, each with the real value and the
        // raw sample behind it.
        for (int32_t ms : times)
            std::printf("%s at %d ms: %s (raw %d)\n", args[2].c_str(), ms,
                        FormatReal(tda.GetRealValue(c, ms)).c_str(), tda.GetRawValue(c, ms));
    }
    // Samples the open left in the file and the file cut or rewritten since.
    if (!tda.SampleError.empty())
        return Fail(tda.SampleError);
    // The session goes first, since closing it needs the library that the next line unloads.
    vlm::CloseSession(session);
    FreeVelmora();
    // A value asked for was given whole; a list leaves out what standard error named.
    return leftOut && command != "value" ? 3 : 0;
}
