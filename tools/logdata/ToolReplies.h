#pragma once

// How qyrlogdata's commands refuse a command line or report a failure, and read a whole
// number, in one place for every command.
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

// The whole text as a number, nothing before or after it.
inline bool Whole(const std::string& text, int32_t& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr == end;
}

} // namespace qyr::logdata
