/*
 * Turns a log definition into what a setup window shows: option indexes looked up by name, rate
 * and run-time texts, and notes on channels that share an address. The functions keep no state;
 * callers pass the definition and an array giving each channel's parameter index. A log code leads
 * to a parameter through ParamOfLogCode, whose index SampleSize turns into a byte count for
 * ShowRates. Both duplicate checks compare parameters by address, so two different indexes can
 * count as the same recording.
 */
#include "calprog/logging/IntLogSetup.h"

#include <cstdio>

namespace qyr::logging {

// The order matters: LocateLogOptions stores the index of name i in onOff[i], so reordering the
// names changes which option each slot means.
const char* const IntLogOnOffNames[5] = {"Log Always", "Log Running", "Log Wrap", "Log Switch",
                                         "Log PBW"};
const char* const IntLogConditionNames[4] = {"Log Load", "Log Throttle", "Log Speed", "Log VSS"};

IntLogOptions LocateLogOptions(const IntLogDefinition& d)
{
    IntLogOptions o;
    for (int n = 0; n < IntLogChannels; ++n)
        o.logCode[std::size_t(n)] =
            model::OptionIndexByName(d, "Log Code " + std::to_string(n + 1));
    for (std::size_t i = 0; i < o.onOff.size(); ++i)
        o.onOff[i] = model::OptionIndexByName(d, IntLogOnOffNames[i]);
    for (std::size_t i = 0; i < o.conditions.size(); ++i)
        o.conditions[i] = model::OptionIndexByName(d, IntLogConditionNames[i]);
    o.switchInput = model::OptionIndexByName(d, "Log Switch Input");
    o.rate = model::OptionIndexByName(d, "Log Rate");
    o.reset = model::OptionIndexByName(d, "Log Reset");
    return o;
}

std::optional<int> LogCodeOf(const model::Stdcom& address)
{
    uint8_t request[2] = {};
    if (!address.ReadCommand(request))
        return std::nullopt;
    return request[0] * 256 + request[1];
}

int ParamOfLogCode(const IntLogDefinition& d, int code)
{
    // Gaps in the definition are passed over, and a parameter without a request matches no code,
    // not even -1, because an empty optional never equals a number.
    for (int i = 0; i < d.ParamCount(); ++i)
        if (const auto* p = d.GetParam(i))
            if (LogCodeOf(p->Address()) == code)
                return i;
    return -1;
}

std::string ChannelLabel(int channel)
{
    // Slow numbering restarts at 1: channel 7 gives 7 - 6, "Slow 1", and channel 14 gives "Slow
    // 8".
    return channel < IntLogFastChannels ? "Fast " + std::to_string(channel + 1)
                                        : "Slow " + std::to_string(channel - 6);
}

namespace {

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The channel's name in a note: "fast 1", "slow 8".
std::string NoteLabel(int channel)
{
    return channel < IntLogFastChannels ? "fast " + std::to_string(channel + 1)
                                        : "slow " + std::to_string(channel - 6);
}

// An undefined parameter matches nothing, itself included, so two unassigned channels are not
// reported as duplicates.
bool SameAddress(const IntLogDefinition& d, int a, int b)
{
    const auto* p = d.GetParam(a);
    const auto* q = d.GetParam(b);
    return p && q && p->Address() == q->Address();
}

} // namespace

// With rate 10 and fifteen one-byte channels, p is 41 ms and b is 8 x 7 + 8 = 64 bytes. That makes
// 8192 blocks of 328 ms, 2686976 ms in all: "44min 47sec", with 24.39 fast and 3.05 slow samples a
// second.
IntLogRates ShowRates(int rate, const std::array<int, IntLogChannels>& sizes)
{
    if (rate == 0)
        rate = 10;
    const int p = rate * 41 / 10;
    int fast = 0, slow = 0;
    for (int i = 0; i < IntLogChannels; ++i)
        (i < IntLogFastChannels ? fast : slow) += sizes[std::size_t(i)];
    // A block holds eight samples of every fast channel and one of every slow channel.
    const int b = 8 * fast + slow;
    IntLogRates r;
    // Guards the divisions below; a negative rate or all-zero sizes leave the three texts empty.
    if (p <= 0 || b <= 0)
        return r;
    const long long blocks = IntLogMemory / b;
    const long long ms = blocks * 8 * p;
    r.fast = "Fast: " + Fixed(1000.0 / p, 2) + " samples/sec";
    r.slow = "Slow: " + Fixed(1000.0 / (8.0 * p), 2) + " samples/sec";
    r.runTime = "Run time: " + std::to_string(ms / 60000) + "min " +
                Fixed(double(ms % 60000) * 0.001, 0) + "sec";
    return r;
}

int SampleSize(const IntLogDefinition& d, int parameter)
{
    const auto* p = d.GetParam(parameter);
    return !p || p->Address().IsWord() ? 2 : 1;
}

EntryNotes ShowEntryNotes(const IntLogDefinition& d, const std::array<int, IntLogChannels>& params,
                          int row)
{
    EntryNotes notes;
    if (row < 0 || row >= IntLogChannels)
        return notes;
    // Set before the check, so a row with an undefined parameter returns that index unchanged,
    // without notes.
    notes.parameter = params[std::size_t(row)];
    if (!d.GetParam(notes.parameter))
        return notes;
    for (int i = 0; i < IntLogChannels; ++i)
        if (i != row && SameAddress(d, params[std::size_t(i)], notes.parameter))
            notes.lines.push_back("This entry is already selected for recording under channel " +
                                  NoteLabel(i));
    std::vector<int> same;
    for (int i = 0; i < d.ParamCount(); ++i)
        if (SameAddress(d, i, notes.parameter))
            same.push_back(i);
    // Done only after the channel comparison; the parameter itself is among the matches, so a
    // second one is needed before the list is worth showing.
    if (!same.empty())
        notes.parameter = same.front();
    if (same.size() >= 2) {
        notes.lines.push_back("The selected entry will record the following channels:");
        for (int i : same)
            notes.lines.push_back("\t" + d.GetParam(i)->Name());
    }
    return notes;
}

std::vector<std::string> DuplicateWarnings(const IntLogDefinition& d,
                                           const std::array<int, IntLogChannels>& params)
{
    std::vector<std::string> lines;
    for (int i = 0; i < IntLogChannels; ++i) {
        if (!d.GetParam(params[std::size_t(i)]))
            continue;
        std::vector<int> matches;
        for (int j = 0; j < IntLogChannels; ++j)
            if (j != i && SameAddress(d, params[std::size_t(i)], params[std::size_t(j)]))
                matches.push_back(j);
        // Matches ascend, so a first match below i means the group already has its line. With
        // channels 0, 3 and 8 on one address, channel 0 writes "Fast 1, Fast 4, Slow 2" and the
        // other two are skipped.
        if (matches.empty() || matches.front() < i)
            continue;
        std::string line = "Warning: Log parameters " + ChannelLabel(i);
        for (int j : matches)
            line += ", " + ChannelLabel(j);
        lines.push_back(line + " are the same");
    }
    return lines;
}

bool LogNamingRestarts(int oldType, const std::string& oldName, int newType,
                       const std::string& newName)
{
    // Type 2 is the custom naming; switching to it counts even when the name stays the same.
    return newType == 2 && (newType != oldType || newName != oldName);
}

} // namespace qyr::logging
