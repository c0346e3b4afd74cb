// The write frames the simulated ECU logged, for tests that count what the program wrote.
#pragma once

#include "testsupport/ProgramProcess.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace qyr::tests {

// One line of the simulated ECU's request log, split at its tabs (time, kind, request, reply).
inline std::vector<std::string> EcuLogFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');)
        fields.push_back(field);
    return fields;
}

// The frames a comms window's dump says the link sent again (as "88 91 00 22").
inline std::vector<std::string> ResentFrames(const std::string& dump)
{
    std::vector<std::string> frames;
    std::istringstream lines(dump);
    const std::string mark = "comms|resent|";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(mark, 0) == 0)
            frames.push_back(line.substr(mark.size()));
    return frames;
}

// Every write frame in the simulated ECU's request log, in order. resent: frames the link sent
// again after it gave up on their answer; where the ECU took both, the second of the two alike
// in a row is the link's resend, not a write of the program's, and is left out.
inline std::vector<std::string> EcuWriteFrames(const std::filesystem::path& requestLog,
                                               const std::vector<std::string>& resent = {})
{
    std::vector<std::string> frames;
    std::istringstream log(ReadFile(requestLog));
    for (std::string line; std::getline(log, line);)
        if (const auto fields = EcuLogFields(line); fields.size() >= 3 && fields[1] == "write")
            frames.push_back(fields[2]);
    for (const std::string& again : resent) {
        for (size_t i = 1; i < frames.size(); ++i) {
            if (frames[i] == again && frames[i - 1] == again) {
                frames.erase(frames.begin() + long(i));
                break;
            }
        }
    }
    return frames;
}

} // namespace qyr::tests
