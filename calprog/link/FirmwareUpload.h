#pragma once

// The firmware upload window's decisions, without a window: the image it sends, the firmware
// file's identity, the entry points it binds and the texts its results give.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::link {

// The byte an ECU answers the ISP-enable write with once it accepts programming. The ECUs'
// own value was never documented to us; this one is ours, written by the firmware wizard's
// ISP-enable frame and expected back by the upload window.
inline constexpr uint8_t kIspEnableValue = 0x5A;

// The programming block size, and the selector that starts programming.
inline constexpr uint32_t kIspBlockSize = 64;
inline constexpr int32_t kIspSelector = 'X';

// Why the firmware update refuses a close between the clear of the ECU's calibration and the
// programming of its new firmware.
inline constexpr const char* FirmwareUpdateBusyText =
    "The ECU's calibration has been cleared for its new firmware, which is about to be "
    "programmed; the calibration goes back once the firmware is in. Stopped now, the ECU would "
    "be left without a calibration. The window closes, and the program can be quit, once the "
    "update has ended.";

// The identification reads: 13 bytes (type and version) at page 0x1F.
inline constexpr int kIdentifyBytes = 13;
// The command key the ISP-enable write is queued under (after the identification's keys).
inline constexpr int32_t kIspEnableKey = 13;
inline constexpr uint8_t kIdentifyPage = 0xDF;

// The file bytes padded to whole blocks with copies of the last byte; unchanged when already
// a multiple of blockSize (and when empty).
std::vector<uint8_t> PadFirmwareImage(std::vector<uint8_t> file,
                                      uint32_t blockSize = kIspBlockSize);

// The whole file, or nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadFirmwareBytes(const std::string& fileName);

// The 13-byte identity a firmware file carries: at offset 512 beginning "Qyr15", else at offset
// 20480 beginning "Qyr25". Nothing when the file has neither.
std::optional<std::string> FirmwareIdentity(const std::vector<uint8_t>& file);

// Whether firmware of that identity is for an ECU identified by ecuIdentity: their first 8
// characters (the type) agree, letter case aside.
bool FirmwareFitsEcu(const std::string& firmwareIdentity, const std::string& ecuIdentity);

inline constexpr char kInvalidFirmwareText[] =
    "The selected firmware file is not valid. Select another file.";
// "ISP Failure : firmware is for ECU type '...'" with the file's 8 type characters.
std::string WrongTypeText(const std::string& firmwareIdentity);

// The window's entry points, bound by these names from the serial or the USB library.
enum IspEntry : int
{
    ieISP,
    ieCloseComs,
    ieSetTimeOut,
    ieInitComs,
    ieAddFlagData,
    ieAddComOk,
    ieAddCommandParameter,
    IspEntryCount,
};
struct IspEntryName
{
    const char* serial;
    const char* usb;
};
const std::array<IspEntryName, IspEntryCount>& IspEntryNames();

// The statuses the window subscribes to: online, offline and the comms-OK status.
inline constexpr int32_t kIspStatusMask = 1030;

// What an InitComs result does at the port set-up: the warning box it shows (null: none) and
// whether the set-up goes on.
struct PortOpenResult
{
    const char* box = nullptr;
    bool open = false;
};
PortOpenResult SerialPortOpenResult(int32_t result);
PortOpenResult UsbPortOpenResult(int32_t result);

// The text an IP_OUTCOME gives: "Succesfully programmed" for the finished outcome, else
// "ISP Failure : " and the reason (nothing after it for an unknown outcome).
std::string IspOutcomeText(int32_t outcome);

} // namespace qyr::link
