#pragma once

// What the main window's command objects share of the program: the open calibration's file,
// identity and flags, the link settings, the status indications, the current and compare
// calibrations and the services they reach. The main window owns the one state and hands it
// to its command objects; a test hands them a state of its own.
#include "calprog/shell/ViewColours.h"
#include "calprog/shell/ViewMenu.h"

#include "calprog/model/CalibrationRef.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qyr::services {
struct ProgramHosts;
} // namespace qyr::services

namespace qyr::shell {

// The program's title until the main window sets its own, and the help file of context help.
inline constexpr char DefaultProgramTitle[] = "Zelkcom Version 3";
inline constexpr char LinkHelpFile[] = "KzLink.hlp";

struct ProgramState
{
    ProgramState(model::CalibrationRef current, model::CalibrationRef compare,
                 services::ProgramHosts& hosts);
    ~ProgramState();
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    // The calibration being edited (or the connected ECU's) and the one compared with it.
    model::CalibrationRef Current;
    model::CalibrationRef Compare;
    // The hosts, readers and folders the commands and the windows they make use.
    services::ProgramHosts* Hosts;

    // The program's title as the start-up sets it, the caption with no calibration open.
    std::string ProgramTitle = DefaultProgramTitle;
    // The help file that context help opens.
    std::string HelpFile = LinkHelpFile;

    // The file of the open calibration, NUL-terminated; empty: never saved.
    std::array<char, 256> CurrentFileName{};
    // A calibration was opened or made offline by the user and not closed since.
    bool OfflineFileActive = false;
    bool Changed = false;
    bool Online = false;
    // The 8-character ECU type and 5-character version of the open definition; zero when none.
    std::array<char, 256> EcuIdentity{};
    std::string ConnectedEcuIdentity;
    // The image being read back by Verify; null when none.
    std::unique_ptr<model::IniMap<model::Stdcom>> VerifyImage;

    // The link library the ECU commands load; empty for the one the connection setting names.
    std::string LinkLibrary;
    bool AutoBaud = false;
    bool UseUsb = false;
    int BaudRate = 0;

    // QYR_PROGRAM_DIR when set, else the executable's folder; no trailing separator.
    std::string ProgramDirectory;
    std::string MakerText;
    std::string ProgramName;

    // The status indications.
    double TransferProgress = 0;
    uint8_t ChangedBlink = 0;
    uint8_t OfflineBlink = 0;
    uint8_t KeyModeShown = 0;
    int AutoMappingCount = 0;
    uint8_t PcLogging = 0;
    uint8_t PasswordState = 0;
    bool LogResetHigh = false;

    ViewColourSet ViewColours;
    // The hidden, sorted list of the current definition's parameters.
    std::vector<ParamBoxEntry> ParamBox;

    // The ECU type: the first 8 characters of EcuIdentity.
    std::string EcuType() const;
    // EcuIdentity as its 13 bytes.
    std::string EcuIdentityText() const;
    // The calibrations folder, the base name, ".", the current definition's version and ".cal".
    std::string CalibrationFileName(const std::string& baseName) const;
    // The same in the folder given (ending in '/'), whether or not it can be used.
    std::string CalibrationFileNameIn(const std::string& folder, const std::string& baseName) const;
    // The file that keeps a connected ECU's calibration between sessions.
    std::string WorkMapName() const;
    // The program's folder followed by "/".
    std::string ProgramFolder() const;
    // An option or live parameter of the current definition by name: the first match in
    // definition order, -1 when there is no definition or no match.
    int FindOption(const std::string& name, bool ignoreCase) const;
    int FindParameter(const std::string& name, bool ignoreCase) const;
};

} // namespace qyr::shell
