#pragma once

// How qyrlogdata's commands refuse a command line or report a failure, and read a whole
// number, in one place for every command.
#include "logprog/model/DFMgr.h"
#include "logprog/model/DataAccess.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qyr::logdata {

// A command line that cannot be run: exit code 2.
inline int Usage(const std::string& problem)
{
    std::fprintf(stderr, "qyrlogdata: %s (qyrlogdata --help tells more)\n", problem.c_str());
    return 2;
}

// A command that could not be carried out: exit code 1.
inline int Fail(const std::string& problem)
{
    std::fprintf(stderr, "qyrlogdata: %s\n", problem.c_str());
    return 1;
}

// Names on standard error, as the log program's open names them, what the built run leaves
// out: channels it cannot read as the file describes them and lap markers past its end (the
// cursor on the logger item). Returns whether it named any.
inline bool TellLeftOut(const std::string& file, const logmodel::TDA& tda,
                        logmodel::SessionHandle session, int32_t runTime)
{
    bool told = false;
    for (const std::string& why : tda.RefusedChannels) {
        std::fprintf(stderr, "qyrlogdata: %s: %s (left out)\n", file.c_str(), why.c_str());
        told = true;
    }
    for (const std::string& why : logmodel::LapMarkerFaults(session, runTime)) {
        std::fprintf(stderr, "qyrlogdata: %s: %s (left out)\n", file.c_str(), why.c_str());
        told = true;
    }
    if (tda.DistanceNameShared) {
        std::fprintf(stderr, "qyrlogdata: %s: %s\n", file.c_str(),
                     logmodel::DistanceNameSharedText);
        told = true;
    }
    return told;
}

// Why the channel of that name is left out of the built run; empty when it is not.
inline std::string LeftOutWhy(const logmodel::TDA& tda, const std::string& name)
{
    const std::string prefix = "channel \"" + name + "\": ";
    const auto found = std::find_if(
        tda.RefusedChannels.begin(), tda.RefusedChannels.end(),
        [&](const std::string& why) { return why.compare(0, prefix.size(), prefix) == 0; });
    return found == tda.RefusedChannels.end() ? std::string() : *found;
}

// The whole text as a number, nothing before or after it.
inline bool Whole(const std::string& text, int32_t& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr == end;
}

} // namespace qyr::logdata
