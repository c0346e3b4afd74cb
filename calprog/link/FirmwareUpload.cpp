/*
 * Supplies the window-free decisions of a firmware upload: it loads a file, finds its identity,
 * compares that with an ECU's, pads the image to whole blocks, and turns library result codes into
 * texts and go-on flags. The functions keep no changing state between calls. FirmwareIdentity
 * yields the string that FirmwareFitsEcu and WrongTypeText take as their first argument.
 */
#include "calprog/link/FirmwareUpload.h"

#include "seriallink/SerialLink.h"

#include "platform/os/WholeFile.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qyr::link {

std::vector<uint8_t> PadFirmwareImage(std::vector<uint8_t> file, uint32_t blockSize)
{
    // The lines below divide by blockSize and read the last byte, so zero and an empty file must
    // leave here.
    if (file.empty() || blockSize == 0)
        return file;
    // Rounds up in integer arithmetic: 130 bytes in blocks of 64 give 193 / 64 = 3 blocks, so 192
    // bytes, the last 62 of them padding.
    const size_t padded = (file.size() + blockSize - 1) / blockSize * blockSize;
    file.resize(padded, file.back());
    return file;
}

std::optional<std::vector<uint8_t>> ReadFirmwareBytes(const std::string& fileName)
{
    qyr::os::FileBytes file = qyr::os::ReadWholeFile(fileName);
    if (!file.Ok())
        return std::nullopt;
    return std::move(file.bytes);
}

std::optional<std::string> FirmwareIdentity(const std::vector<uint8_t>& file)
{
    const struct
    {
        size_t offset;
        const char* prefix;
    } places[] = {{512, "Qyr15"}, {20480, "Qyr25"}};
    for (const auto& place : places) {
        // The whole identity must lie inside the file, which takes at least 525 bytes for the
        // first place and 20493 for the second.
        if (file.size() < place.offset + kIdentifyBytes)
            continue;
        const char* at = reinterpret_cast<const char*>(file.data() + place.offset);
        // Only the five prefix characters are compared; the other eight are returned as they stand
        // in the file.
        if (std::memcmp(at, place.prefix, std::strlen(place.prefix)) == 0)
            return std::string(at, kIdentifyBytes);
    }
    return std::nullopt;
}

bool FirmwareFitsEcu(const std::string& firmwareIdentity, const std::string& ecuIdentity)
{
    if (firmwareIdentity.size() < 8 || ecuIdentity.size() < 8)
        return false;
    for (size_t i = 0; i < 8; ++i) {
        // toupper is undefined for negative values, which a plain char above 127 can be, hence the
        // unsigned casts.
        const auto a = static_cast<unsigned char>(firmwareIdentity[i]);
        const auto b = static_cast<unsigned char>(ecuIdentity[i]);
        if (std::toupper(a) != std::toupper(b))
            return false;
    }
    return true;
}

std::string WrongTypeText(const std::string& firmwareIdentity)
{
    return "ISP Failure : firmware is for ECU type '" + firmwareIdentity.substr(0, 8) + "'";
}

const std::array<IspEntryName, IspEntryCount>& IspEntryNames()
{
    // The rows are indexed by IspEntry, so their order must follow that enum; a swapped pair would
    // bind the wrong function without a compile error.
    static const std::array<IspEntryName, IspEntryCount> names = {{
        {"ISP", "_ISP"},
        {"CloseComs", "_CloseComs"},
        {"SetTimeOut", "_SetTimeOut"},
        {"InitComs", "_InitComs"},
        {"AddFlagData", "_AddFlagData"},
        {"AddComOk", "_AddComOk"},
        {"AddCommandParameter", "_AddCommand"},
    }};
    return names;
}

PortOpenResult SerialPortOpenResult(int32_t result)
{
    switch (result) {
    case COMS_BAD_PORT:
        return {"The com port selected cannot be used", false};
    case COMS_BAD_PARITY:
    case COMS_BAD_STOP_BITS:
    case COMS_BAD_DATA_BITS:
    case COMS_BAD_BAUD:
    case COMS_BAD_LOG:
        return {nullptr, false};
    case COMS_OPEN_FAILED:
        return {"The com port selected cannot be opened", false};
    // Any code not listed above counts as an open port here, whereas UsbPortOpenResult accepts 0
    // alone and refuses unknown codes without a box.
    default:
        return {nullptr, true};
    }
}

PortOpenResult UsbPortOpenResult(int32_t result)
{
    switch (result) {
    case 0:
        return {nullptr, true};
    case COMS_ALREADY_OPEN:
        return {"Comms already initialised", false};
    case -7:
        return {"Cannot open USB device (cannot set alternate interface)", false};
    case -6:
        return {"Cannot open USB device (cannot claim interface", false};
    case -5:
        return {"Cannot open USB device (cannot set configuration)", false};
    case -4:
        return {"Cannot open USB device", false};
    case -3:
        return {"USB driver not installed", false};
    default:
        return {nullptr, false};
    }
}

std::string IspOutcomeText(int32_t outcome)
{
    if (outcome == IO_FINISHED)
        return "Succesfully programmed";
    const char* reason = "";
    switch (outcome) {
    case IO_QUERIES_FULL:
        reason = "too many queries during initialisation";
        break;
    case IO_COUNT_NOT_ECHOED:
        reason = "block count comparison error";
        break;
    case IO_BAUD_REFUSED:
        reason = "baud rate selection failure";
        break;
    case IO_BAD_RESPONSE:
        reason = "bad ECU response";
        break;
    case IO_HANDSHAKE_FAILED:
        reason = "retrying initialisation...";
        break;
    case IO_GO_QUERIES_FULL:
        reason = "too many queries during ISP start";
        break;
    case IO_ECU_ABORTED:
        reason = "exit signalled by ECU";
        break;
    default:
        break;
    }
    return std::string("ISP Failure : ") + reason;
}

} // namespace qyr::link
