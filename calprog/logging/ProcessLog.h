#pragma once

// The conversion of a downloaded internal-log dump ("QyrRawLog.bin") into a log data file in
// the layout the PC data logger writes: one source per dump channel matched to the live
// parameter of the same code, every channel at the dump's standard period, the calibration's
// scaling with the user scalars folded in, a time stamp at the start of every logging segment
// and a notes text. Plain C++: the caller hands over the notes dialog.
#include "calprog/logging/InternalLogDump.h"
#include "calprog/logging/LogLayout.h"

#include "calprog/model/Ini.h"
#include "calprog/model/Stdcom.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::model {
class DLLInterface;
}

namespace qyr::logging {

inline constexpr char BadCommCodeText[] = "Error in log file - bad parameter comm code";

// The live parameter that every channel's code names, -1 where none does; a later parameter
// replaces an earlier match. A code names a parameter by its stored address (flag byte, low
// byte) or by its read request, which is what the set-up window writes as a log code: the two
// differ when the stored flag byte lacks the read flag.
std::vector<int> MatchDumpChannels(const model::Ini<model::Stdcom>& definition,
                                   std::span<const DumpChannel> channels);

// The user scaling of a parameter with the source values read during the download: two raw
// values per user scalar (multiplier source, offset source); a missing value reads as 0.
UserScaling DumpUserScaling(const model::Ini<model::Stdcom>& definition,
                            std::span<const int32_t> sourceValues, int parameter);

// The notes text of a converted internal log; segments counts the logging segments of a
// version 2 dump (a line of its own from two on).
std::string InternalLogNotes(std::string_view ecuType, std::string_view ecuVersion,
                             const StampTime& downloadedAt, int segments, std::string_view notes);

class TProcessLogForm
{
public:
    // The notes the user gives the log before it is saved.
    using AskNotes = std::function<std::string()>;

    // definition: the downloaded ECU's (the current one during the download's processing);
    // sourceValues: the user-scalar sources read with the dump.
    TProcessLogForm(std::string dumpPath, const model::Ini<model::Stdcom>* definition,
                    std::vector<int32_t> sourceValues, std::string fileName,
                    AskNotes askNotes = {});

    // Reads the dump and writes the log file; false when anything failed, which has been said
    // once, and then no file (or the old one) stands under the file name.
    bool Convert();
    // The writing half on a dump already read, through the caller's binding.
    bool Write(const InternalLogDump& dump, model::DLLInterface& dll);

    // The clock the notes header reads; the PC's by default.
    void SetClock(std::function<StampTime()> clock) { clock_ = std::move(clock); }
    // The definition is the program's current one: its user's unit settings and variable
    // scalars are brought up to date before the limits are written. Off by default.
    void SetCurrentDefinition(bool current) { current_ = current; }
    // Why the conversion failed; empty after a success.
    const std::string& Error() const { return error_; }
    // What was said of a run written short of the download (empty when it holds all of it).
    const std::string& Warning() const { return warning_; }

private:
    bool Fail(std::string text, bool show = true);

    std::string dumpPath_;
    const model::Ini<model::Stdcom>* definition_;
    std::vector<int32_t> sourceValues_;
    std::string fileName_;
    AskNotes askNotes_;
    std::function<StampTime()> clock_ = LocalStampTime;
    bool current_ = false;
    std::string error_;
    std::string warning_;
};

} // namespace qyr::logging
