#pragma once

// The Tufo network logger's files: the raw setup "Tufo.stu" the logger reads, built from a
// logger setup, and the conversion of its downloaded raw log into a data file. Also where the
// logger is found on the network: host, port and user in the settings store (section "Tufo"),
// the password in an owner-only file beside the store, never in the store itself.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qyr::logmodel {

inline constexpr uint16_t TufoLoggerType = 21;

// The logger's remote files and the PC-side copies in the program folder.
inline constexpr char TufoRemoteRawSetup[] = "Tufo.stu";
inline constexpr char TufoRemoteSetup[] = "Velmora.stu";
inline constexpr char TufoRemoteLog[] = "TufoLog.stf";
inline constexpr char TufoRemoteFirmware[] = "Tufo.exe";
inline constexpr char TufoRawSetupFile[] = "Tufo.stu";
inline constexpr char TufoFirmwareFile[] = "Tufo.exe";
inline constexpr char TufoSetupCopyFile[] = "TufoRawSetup.raw";
inline constexpr char TufoLogCopyFile[] = "TufoLog.bin";

// The raw setup's bytes from an open setup session whose current block is its logger item:
// rate divisor, input count, 3, then per input kind, 0 and its word high byte first.
std::vector<uint8_t> RawSetupBytes(int32_t session);
// The raw setup of setupFile written to rawFile atomically; false without the library, the
// file or its logger item 21.
bool WriteRawSetup(const std::string& setupFile, const std::string& rawFile);

// Sample period in ms of a Tufo rate code (3 -> 10 ... 8 -> 500, any other 1000) and the
// divisor of 10 ms periods the raw setup carries (3 -> 1 ... 9 -> 100, any other 0).
int32_t TufoSamplePeriod(int32_t rateCode);
uint16_t TufoRateDivisor(int32_t rateCode);

// What the conversion shows while it runs; either may be empty.
struct TufoProgress
{
    std::function<void(const std::string&)> label;
    std::function<void(int32_t position, int32_t maximum)> bar;
};

inline constexpr char TufoBadStartDate[] =
    "The log's start date is not a valid date. Lap markers are written without their dates.";

// The downloaded raw log converted into dataFile with the raw setup's channels: lap markers
// for the records that carry one, the samples as data items with their rate groups and the
// run time. Boxes for what fails; true when the data file was written.
bool ConvertLog(const std::string& rawSetup, const std::string& rawLog, const std::string& dataFile,
                const TufoProgress& progress = {});

// Where the logger answers. The defaults are the ones the loggers leave the factory with.
struct TufoLogin
{
    std::string host = "192.168.0.21";
    int32_t port = 21;
    std::string user = "ZelkSoftware";
    std::string password = "Kq7vRmz";
};
inline constexpr char TufoPasswordFileName[] = "tufo-password";

// Host, port and user from Settings "Tufo" (defaults where absent); the password from the
// owner-only file, the default when it is absent or not safe to trust.
TufoLogin LoadTufoLogin();
// Stores host, port and user in the store and the password in the owner-only file.
bool SaveTufoLogin(const TufoLogin& login, std::string* error = nullptr);
std::string TufoPasswordPath();

} // namespace qyr::logmodel
