/*
 * Holds the table of link library entry points and turns result and status codes into text,
 * touching no window. LinkStatusEffect handles one status message: it collects lines and a
 * possible online change for the caller to apply, and hands line errors to LineError. The caller's
 * flags carry the memory of what was shown from one call to the next.
 */
#include "calprog/link/StatusLines.h"

#include "seriallink/SerialLink.h"

namespace qyr::link {

const std::array<LinkEntryPoint, LinkEntryCount>& LinkEntryPoints()
{
    // Rows must stand in the order of LinkEntry, because callers index the table by those values.
    // The compiler does not check this: swapped rows would bind the wrong function, and a row left
    // out would leave null names at the end.
    static const std::array<LinkEntryPoint, LinkEntryCount> table = {{
        {"InitComs", "_InitComs", "InitSerialComs", "USBInitComs"},
        {"AddFlagData", "_AddFlagData", "AddFlag", "AddFlag"},
        {"SetBigEndian", "_SetBigEndian", nullptr, nullptr},
        {"PauseComs", "_PauseComs", "PauseComs", "PauseComs"},
        {"RestartComs", "_RestartComs", "RestartComs", "RestartComs"},
        {"ClearFlagData", "_ClearFlagData", "ClearFlag", "ClearFlag"},
        {"CloseComs", "_CloseComs", "CloseComs", "CloseComs"},
        {"AddCommandParameter", "_AddCommand", "AddCommand", "AddCommand"},
        {"ClearCommandParameter", "_ClearCommand", "ClearCommand", "ClearCommand"},
        {"AddPotBox", "_AddPotBox", "AddPotbox", "AddPotbox"},
        {"DelPotBox", "_DelPotBox", "DeletePotbox", "DeletePotbox"},
        {"ClearReadParameter", "_ClearReadParameter", "ClearRead", "ClearRead"},
        {"AddReadParameter", "_AddReadParameter", "AddRead", "AddRead"},
        {"AddComOk", "_AddComOk", "AddComOk", "AddComOk"},
        {"DumpWithParity", "_Dump", "DumpWithParity", "DumpWithParity"},
        {"AbortDump", "_AbortDump", "AbortDump", "AbortDump"},
        {"ExitDump", "_ExitDump", "ExitDump", "ExitDump"},
        {"SetLog", "_SetLog", "SetLog", "SetLog"},
        {"ContinueRead", "_ContinueRead", "ContinueRead", "ContinueRead"},
        {"HaltRead", "_HaltRead", "HaltRead", "HaltRead"},
        {"GetBaudRate", "_GetBaudRate", "GetBaudRate", "GetBaudRate"},
    }};
    return table;
}

std::string MissingFunctionLine(LinkEntry entry, bool usb)
{
    // at() throws for an index outside the table, such as LinkEntryCount itself.
    const LinkEntryPoint& point = LinkEntryPoints().at(static_cast<size_t>(entry));
    const char* shown = usb ? point.usbShownName : point.serialShownName;
    // The fallback keeps a null name out of the string. For leSetBigEndian it gives "SetBigEndian"
    // with either library, while leInitComs gives "InitSerialComs" for serial and "USBInitComs"
    // for USB.
    return std::string("Cannot find ") + (shown ? shown : point.serialName) +
           " function in comms library.";
}

const char* SerialInitLine(int32_t result)
{
    // Each text is a literal, so the caller never frees it, but it must test for null before using
    // the result as a string.
    switch (result) {
    case COMS_OK:
        return "Serial comms initialised";
    case COMS_BAD_PORT:
        return "Bad comm port";
    case COMS_BAD_PARITY:
        return "Bad parity";
    case COMS_BAD_STOP_BITS:
        return "Bad stop bit count";
    case COMS_BAD_DATA_BITS:
        return "Bad data count";
    case COMS_BAD_BAUD:
        return "Bad baud rate";
    case COMS_OPEN_FAILED:
        return "Cannot open com port";
    case COMS_ALREADY_OPEN:
        return "Comms already initialised";
    case COMS_NOT_OPEN:
        return "Comms not initialised";
    case COMS_NT_UNSUPPORTED:
        return "Windows NT not supported";
    default:
        return nullptr;
    }
}

const char* UsbInitLine(int32_t result)
{
    // The plain numbers are read as USB results only, so the caller has to pick this function or
    // SerialInitLine by the library in use.
    switch (result) {
    case 0:
        return "USB comms initialised";
    case COMS_ALREADY_OPEN:
        return "Comms already initialised";
    case -3:
        return "USB driver not installed";
    case -4:
        return "Cannot open USB device";
    case -5:
        return "Cannot open USB device (cannot set configuration)";
    case -6:
        return "Cannot open USB device (cannot claim interface";
    case -7:
        return "Cannot open USB device (cannot set alternate interface)";
    default:
        return nullptr;
    }
}

ShownOnceFlags& LineErrorsShown()
{
    // Created on the first call and shared by all callers, with every flag false at the start.
    static ShownOnceFlags flags;
    return flags;
}

namespace {

// A line-error report that is shown once: the line, or nothing when it was shown already.
void Once(bool& flag, const char* line, StatusEffect& effect)
{
    if (flag)
        return;
    // flag refers to a member of the caller's ShownOnceFlags, so setting it silences the same
    // error in later calls too.
    flag = true;
    effect.lines.emplace_back(line);
}

void LineError(int32_t detail, ShownOnceFlags& shown, StatusEffect& effect)
{
    // detail is compared as one whole value, so a call adds one line at most. The two buffer
    // reports have no flag and appear every time; the others go through Once.
    switch (detail) {
    case 1:
        effect.lines.emplace_back("Receive buffer overflow");
        break;
    case 256:
        effect.lines.emplace_back("Transmit buffer full");
        break;
    case 2:
        Once(shown.overrun, "Overrun error", effect);
        break;
    case 4:
        Once(shown.parity, "Parity error", effect);
        break;
    case 8:
        Once(shown.framing, "Framing error", effect);
        break;
    case 16:
        Once(shown.breakError, "Break error", effect);
        break;
    case 64:
        Once(shown.commsError, "Comms error", effect);
        break;
    case 0x8000:
        Once(shown.modeError, "Mode error", effect);
        break;
    default:
        break;
    }
}

} // namespace

StatusEffect LinkStatusEffect(int32_t code, int32_t detail, ShownOnceFlags& shown)
{
    // online starts empty, which means "no change" to the caller and is not the same as false.
    StatusEffect effect;
    switch (code) {
    case 256:
        effect.lines.emplace_back("ECU Error");
        break;
    case LS_VERIFY_FAILURE:
        // Any other verification failure leaves the effect empty, so nothing is shown for it.
        if (detail == kManyBadReplies) {
            effect.lines.emplace_back("Multiple verification failure");
            effect.lines.emplace_back("Try connecting first then powering the ECU");
        }
        break;
    case LS_ONLINE:
        effect.online = true;
        effect.lines.emplace_back("Online");
        // Lets each line error be shown once more. Two parity errors, then LS_ONLINE, then a third
        // parity error add the "Parity error" line twice in all.
        shown = ShownOnceFlags{};
        break;
    case LS_OFFLINE:
        // The flags are kept here, so going offline alone does not bring a repeated line error
        // back.
        effect.online = false;
        effect.lines.emplace_back("Offline");
        break;
    case LS_ENGINE_RUNNING:
        effect.lines.emplace_back("Engine running");
        break;
    case LS_ENGINE_STOPPED:
        effect.lines.emplace_back("Engine stopped");
        break;
    case LS_COMMS_OK:
        effect.lines.emplace_back("Comms ok");
        break;
    case LS_LINE_ERROR:
        LineError(detail, shown, effect);
        break;
    case LS_QUEUE_FAILURE:
        effect.lines.emplace_back("Fatal queue failure");
        break;
    case LS_COMOK_STATUS:
        // Only text is added: online stays empty, so the caller's online state does not follow
        // this report.
        effect.lines.emplace_back(detail != 0 ? "Re-establishing coms..." : "Coms established");
        break;
    default:
        break;
    }
    // An unknown code arrives here with no lines and no online value, which leaves the caller
    // nothing to do.
    return effect;
}

std::optional<std::string> StatusCaption(WindowShow show, bool online)
{
    switch (show) {
    case WindowShow::Normal:
        return "ECU Status";
    case WindowShow::Minimised:
        // The one caption that depends on online, so it has to be asked for again when that state
        // changes while the window is minimised.
        return online ? "Online" : "Offline";
    case WindowShow::Maximised:
        return std::nullopt;
    }
    // Reached only by a value outside the enumerators, which is treated like a maximised window.
    return std::nullopt;
}

} // namespace qyr::link
