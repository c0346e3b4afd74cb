#pragma once

// The logging setup file (".lsf"): the internal log's eleven settings and fifteen channel
// selections, carried from one calibration or ECU to another. Item 170 #0 holds 179 #0..#10
// (1002 the setting's name, 1056 its value as a 64-bit float) and 181 #0..#14 (1002 the name of
// the parameter channel #n records, "" for an undefined one). A load matches settings by
// option name and channels by parameter name, never by position or address.
#include "calprog/logging/IntLogSetup.h"

#include "calprog/model/IniMap.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qyr::model {
class DLLInterface;
}

namespace qyr::logging {

constexpr int LogSetupSettings = 11;
// "Log Rate", the five on/off options, the four conditions and "Log Switch Input", in item
// order.
extern const char* const LogSetupSettingNames[LogSetupSettings];

inline constexpr char LogSetupNotAFile[] = "The file is not a logging setup file.";

struct LogSetupSetting
{
    std::string name;
    // Nothing when the item holds no readable value.
    std::optional<double> value;
};

struct LogSetup
{
    // Written as the eleven of LogSetupSettingNames; read as the file holds them.
    std::vector<LogSetupSetting> settings;
    std::array<std::string, IntLogChannels> channels{};
};

// What the window shows, as the file stores it.
struct LogSetupWindowState
{
    int rate = 10;
    std::array<bool, 5> onOff{};
};

// The setup as saved: the window's rate and boxes (also a disabled box), the display values of
// the conditions and the switch input in the image (0 for a missing option), the channels'
// parameter names.
LogSetup MakeLogSetup(const IntLogDefinition& definition, const model::IniMap<model::Stdcom>* image,
                      const IntLogOptions& options, const LogSetupWindowState& window,
                      const std::array<int, IntLogChannels>& params);

// One option write of a load.
struct LogSetupWrite
{
    int option = -1;
    int raw = 0;
};
struct LogSetupPlan
{
    // The settings, each a name of LogSetupSettingNames exactly, with a value, whose option
    // the definition holds.
    std::vector<LogSetupWrite> settings;
    // The log codes of the channels whose option exists and whose parameter the definition
    // names.
    std::vector<LogSetupWrite> codes;
};
// What loading setup into the definition writes; nothing of it is written yet.
LogSetupPlan MatchLogSetup(const IntLogDefinition& definition, const LogSetup& setup);

class LogSetupFile
{
public:
    explicit LogSetupFile(model::DLLInterface& dll) : dll(dll) {}

    // Builds the tree and saves it under fileName (the old file stays until the new one is
    // whole). False with the library's text in Error(); nothing is shown.
    bool Write(const LogSetup& setup, const std::string& fileName);
    // The whole file, or nothing with Error() naming the file: the system's reason for a folder
    // or a file that cannot be read, else LogSetupNotAFile for a file the library cannot open
    // or that lacks 170 #0 or any of its 26 items. A setting without a readable value or name
    // comes back without it; nothing is shown.
    std::optional<LogSetup> Read(const std::string& fileName);

    const std::string& Error() const { return error; }

private:
    model::DLLInterface& dll;
    std::string error;
};

} // namespace qyr::logging
