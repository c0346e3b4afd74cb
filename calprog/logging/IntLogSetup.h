#pragma once

// The ECU's own log as its setup window sees it, in plain code: the options found by their
// fixed names, the 15 channels (7 fast, 8 slow) and the parameter each records, found from its
// log code, the sample-rate and run-time estimate, and the notes on a channel's entry and on
// channels that record the same address.
#include "calprog/model/Ini.h"
#include "calprog/model/Stdcom.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qyr::logging {

using IntLogDefinition = model::Ini<model::Stdcom>;

constexpr int IntLogChannels = 15;
constexpr int IntLogFastChannels = 7;
// The ECU's log memory the run-time estimate divides.
constexpr int IntLogMemory = 0x80000;

// The option indexes behind the window's controls; -1 for one the definition lacks.
struct IntLogOptions
{
    std::array<int, IntLogChannels> logCode{};
    // "Log Always", "Log Running", "Log Wrap", "Log Switch", "Log PBW".
    std::array<int, 5> onOff{};
    int switchInput = -1;
    int rate = -1;
    // "Log Load", "Log Throttle", "Log Speed", "Log VSS".
    std::array<int, 4> conditions{};
    int reset = -1;
};

extern const char* const IntLogOnOffNames[5];
extern const char* const IntLogConditionNames[4];

// Looked up by name, ignoring case.
IntLogOptions LocateLogOptions(const IntLogDefinition& definition);

// The log code of a parameter: the two bytes of its read request as b0 x 256 + b1; nothing
// for a parameter whose request cannot be made.
std::optional<int> LogCodeOf(const model::Stdcom& address);
// The first live parameter, in definition order, whose log code is code; -1 for none.
int ParamOfLogCode(const IntLogDefinition& definition, int code);

// "Fast 1".."Fast 7", "Slow 1".."Slow 8".
std::string ChannelLabel(int channel);

struct IntLogRates
{
    std::string fast;
    std::string slow;
    std::string runTime;
};
// sizes: the sample bytes of each channel (2 for a word parameter or an undefined channel, else
// 1); a rate of 0 counts as 10.
IntLogRates ShowRates(int rate, const std::array<int, IntLogChannels>& sizes);
// The sample size of a channel recording parameter (-1: undefined).
int SampleSize(const IntLogDefinition& definition, int parameter);

// The notes on row's entry, and the parameter the row then records (the first at its address).
struct EntryNotes
{
    std::vector<std::string> lines;
    int parameter = -1;
};
EntryNotes ShowEntryNotes(const IntLogDefinition& definition,
                          const std::array<int, IntLogChannels>& params, int row);
// One warning line per group of channels on one address, at the group's first channel.
std::vector<std::string> DuplicateWarnings(const IntLogDefinition& definition,
                                           const std::array<int, IntLogChannels>& params);

// Whether the automatic log names restart their numbering ("LastAFN" cleared) after the
// naming changed from (oldType, oldName) to (newType, newName): only custom naming restarts,
// and only when the type or the name changed.
bool LogNamingRestarts(int oldType, const std::string& oldName, int newType,
                       const std::string& newName);

} // namespace qyr::logging
