#pragma once

// The status window's decisions, without a window: which entry points it binds, the line each
// result and status code adds, and the caption.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::link {

// One entry point of the link library, serial and USB export names, and the name a missing
// one is reported by (null: a missing one only warns).
struct LinkEntryPoint
{
    const char* serialName;
    const char* usbName;
    const char* serialShownName;
    const char* usbShownName;
};

// Binding order; the indexes name the entries.
enum LinkEntry : int
{
    leInitComs,
    leAddFlagData,
    leSetBigEndian,
    lePauseComs,
    leRestartComs,
    leClearFlagData,
    leCloseComs,
    leAddCommandParameter,
    leClearCommandParameter,
    leAddPotBox,
    leDelPotBox,
    leClearReadParameter,
    leAddReadParameter,
    leAddComOk,
    leDumpWithParity,
    leAbortDump,
    leExitDump,
    leSetLog,
    leContinueRead,
    leHaltRead,
    leGetBaudRate,
    LinkEntryCount,
};

const std::array<LinkEntryPoint, LinkEntryCount>& LinkEntryPoints();

// "Cannot find %s function in comms library." for the entry point's shown name.
std::string MissingFunctionLine(LinkEntry entry, bool usb);
inline constexpr char kContactProviderLine[] = "Contact your software provider for an update";
inline constexpr char kMissingSetBigEndianLine[] =
    "Cannot find DLL call for 'SetBigEndian'. This may not effect your system but it is "
    "recommended that you obtain the latest serial comms library.";

// The line an InitComs result adds; null for a result without one.
const char* SerialInitLine(int32_t result);
const char* UsbInitLine(int32_t result);

// The line-error reports shown once until the ECU is online again, process-wide: they
// outlive a status window.
struct ShownOnceFlags
{
    bool overrun = false;
    bool parity = false;
    bool framing = false;
    bool breakError = false;
    bool commsError = false;
    bool modeError = false;
};
ShownOnceFlags& LineErrorsShown();

// What one WM_LINKSTATUS does: the lines it adds and the online state it sets, if any.
struct StatusEffect
{
    std::vector<std::string> lines;
    std::optional<bool> online;
};
StatusEffect LinkStatusEffect(int32_t code, int32_t detail, ShownOnceFlags& shown);

enum class WindowShow
{
    Normal,
    Minimised,
    Maximised,
};
// The status window's caption; nothing for a maximised window, which keeps what it has.
std::optional<std::string> StatusCaption(WindowShow show, bool online);

} // namespace qyr::link
