#pragma once

// qyrlogdata's xy and histogram commands: the XY plot's points drawn into a PNG, and the
// histogram's bars printed (and optionally drawn), by the analyses' own calculations.
#include <string>
#include <vector>

// Arguments after "xy" or "histogram"; the exit status (0 done, 1 the file cannot be read or
// the picture written, 2 a malformed or impossible request, with no picture written).
int RunXYCommand(const std::string& file, const std::vector<std::string>& args);
int RunHistogramCommand(const std::string& file, const std::vector<std::string>& args);
