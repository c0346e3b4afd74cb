/*
 * Gives access to logger memory cards that appear as folders and image files on disk. A drive
 * letter picked from the settings is turned into a subfolder of the map folder, and flash
 * formatting and card file paths build on that lookup. SRAM cards are image files in the driver's
 * folder, recognised by their exact length and formatted by replacing their content with zeros.
 * Erasing works in place on one card file, writing and reading back two fill patterns while
 * reporting progress. Failures come back as return values, error codes or message text, and paths
 * come back empty when the card's folder is absent.
 */
#include "logprog/model/LoggerCards.h"

#include "platform/os/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <vector>

namespace fs = std::filesystem;

namespace qyr::logmodel {

// An unset variable and an empty one give the same empty string, which CardFolder takes as no
// cards.
std::string CardMapFolder()
{
    const char* folder = std::getenv("QYR_CARDS");
    return folder ? std::string(folder) : std::string();
}

// cardActive is a zero-based index into the letters of cardMapping: with "DE", 0 gives 'D', 1
// gives 'E' and 2 gives 0. CardFolder turns that 0 into an empty path.
char CardDrive(const LogSettings& settings)
{
    if (settings.cardActive < 0 || size_t(settings.cardActive) >= settings.cardMapping.size())
        return 0;
    return settings.cardMapping[size_t(settings.cardActive)];
}

// Drive 'd' or 'D' maps to the entry "D" below mapFolder. The entry counts as a card only while it
// is a directory or a link to one; otherwise the result is empty.
std::string CardFolder(char drive, const std::string& mapFolder)
{
    if (mapFolder.empty() || drive == 0)
        return {};
    // toupper is undefined for negative values other than EOF, so a char above 127 has to pass
    // through unsigned char first.
    const char letter = char(std::toupper(static_cast<unsigned char>(drive)));
    std::error_code error;
    const fs::path entry = fs::path(mapFolder) / std::string(1, letter);
    if (!fs::is_directory(entry, error))
        return {};
    return entry.string();
}

// Only the folder is checked; the named file itself may not exist.
std::string CardFileName(char drive, const char* name, const std::string& mapFolder)
{
    const std::string folder = CardFolder(drive, mapFolder);
    return folder.empty() ? std::string() : (fs::path(folder) / name).string();
}

// Codes with no case of their own, such as 5, end in the default text with their number. The
// functions below also set 10 and 18 as plain numbers, so those cases must keep their meaning.
std::string SramErrorText(uint32_t code)
{
    switch (code) {
    // clang-format off
    case 0: return "Success";
    case 1: return "Bad adapter";
    case 2: return "Bad attribute";
    case 3: return "Bad base";
    case 4: return "Bad EDC";
    case 6: return "Bad IRQ";
    case 7: return "Bad offset";
    case 8: return "Bad page";
    case 9: return "Failed to read from card";
    case 10: return "Bad size";
    case 11: return "Bad socket";
    case 13: return "Bad type";
    case 14: return "Bad VCC";
    case 15: return "Bad VPP";
    case 17: return "Bad window";
    case 18: return "Failed to write to card";
    case 20: return "Card not present";
    case 21: return "Function not supported";
    case 22: return "Mode not supported";
    case 23: return "Bad speed";
    case 24: return "Card busy";
    case 25: return "General failure";
    case 26: return "Card write protected";
    case 27: return "Bad arg length";
    case 28: return "The passed arguments are invalid";
    case 29: return "Configuration locked";
    case 30: return "Card already in use";
    case 31: return "No more items";
    case 32: return "Out of resources";
    case 33: return "Bad handle";
    case 240: return "Not an SRAM card";
    case 241: return "Card battery dead or not present";
    // clang-format on
    default:
        return "Unknown error, code = " + std::to_string(code);
    }
}

std::string SramSizeText(int code)
{
    // Indexed by the same size code as the table in SramSizeBytes, so both must keep one order.
    // Raising SramSizeCount without adding a text here would leave a null pointer in the array.
    static const char* const sizes[SramSizeCount] = {"256Kb", "512Kb", "1Mb", "2Mb",
                                                     "4Mb",   "6Mb",   "8Mb"};
    return code >= 0 && code < SramSizeCount ? sizes[code] : "";
}

// Code 5 gives 6144 * 1024 = 6291456 bytes. A code out of range gives 0.
uint64_t SramSizeBytes(int code)
{
    static const uint64_t kilobytes[SramSizeCount] = {256, 512, 1024, 2048, 4096, 6144, 8192};
    return code >= 0 && code < SramSizeCount ? kilobytes[code] * 1024 : 0;
}

bool OpenSramDriver(SramDriver& driver, const std::string& mapFolder)
{
    std::error_code error;
    driver.folder = !mapFolder.empty() && fs::is_directory(mapFolder, error) ? mapFolder : "";
    return driver.Open();
}

// Slot 0 becomes "SRAM0.img". With an empty driver folder this would be a bare relative name, so
// the callers test driver.Open() before they touch the file.
std::string SramImage(const SramDriver& driver, int slot)
{
    return (fs::path(driver.folder) / ("SRAM" + std::to_string(slot) + ".img")).string();
}

namespace {

// A card whose image nobody may write is write protected (root included).
bool WriteProtected(const std::string& file)
{
    struct stat info
    {
    };
    return ::stat(file.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

} // namespace

// Sets sizeCode only on success and error only on failure. The image must match a known size to
// the byte: 524288 bytes is code 1, one byte more is not an SRAM card.
bool SramGetCardSize(const SramDriver& driver, int slot, int& sizeCode, uint32_t& error)
{
    std::error_code ec;
    const std::string image = SramImage(driver, slot);
    if (!driver.Open() || !fs::is_regular_file(image, ec)) {
        error = SramCardNotPresent;
        return false;
    }
    // When the length can't be read, file_size returns the largest value of its type, which
    // matches no size and so ends in SramNotSramCard.
    const uint64_t length = fs::file_size(image, ec);
    for (int code = 0; code < SramSizeCount; ++code) {
        if (SramSizeBytes(code) == length) {
            sizeCode = code;
            return true;
        }
    }
    error = SramNotSramCard;
    return false;
}

// The image must already exist, as formatting does not create a card. Its new length comes from
// sizeCode and may differ from the old one.
bool SramFormatCard(const SramDriver& driver, int slot, int sizeCode, uint32_t& error)
{
    std::error_code ec;
    const std::string image = SramImage(driver, slot);
    if (!driver.Open() || !fs::is_regular_file(image, ec)) {
        error = SramCardNotPresent;
        return false;
    }
    if (WriteProtected(image)) {
        error = SramWriteProtected;
        return false;
    }
    if (sizeCode < 0 || sizeCode >= SramSizeCount) {
        error = 10; // bad size
        return false;
    }
    const std::vector<uint8_t> zeros(SramSizeBytes(sizeCode), 0);
    if (!os::AtomicWriteFile(image, zeros.data(), zeros.size())) {
        error = 18; // failed to write to card
        return false;
    }
    return true;
}

namespace {

constexpr uint64_t EraseStart = 21;
constexpr size_t EraseChunk = 1 << 20;

// The bar's steps: each position whose share of S - 102 is a whole percent.
class EraseBar
{
public:
    // Keeps a reference to progress, so the callable must outlive the bar. span must not be 0,
    // since the stride is divided by later.
    EraseBar(uint64_t span, const std::function<void(const EraseStep&)>& progress)
        : span_(span), progress_(progress)
    {
        // position x 100 is a multiple of span exactly at the multiples of this stride.
        stride_ = span_ / std::gcd(span_, uint64_t(100));
    }
    // The positions first..first+count-1 have been passed.
    void Passed(uint64_t first, uint64_t count)
    {
        if (!progress_)
            return;
        // Rounds first up to the next multiple of the stride, so chunk borders neither skip nor
        // repeat a step. With span 1024 the stride is 1024 / 4 = 256, and positions 0, 256, 512,
        // 768 and 1024 report 0, 25, 50, 75 and 100.
        uint64_t position = (first + stride_ - 1) / stride_ * stride_;
        for (; position < first + count; position += stride_)
            progress_({{}, int(std::min<uint64_t>(position * 100 / span_, 100))});
    }

private:
    uint64_t span_;
    uint64_t stride_ = 1;
    const std::function<void(const EraseStep&)>& progress_;
};

// Continues after short writes and retries when a signal interrupts. The offset is passed
// explicitly, so the descriptor's file position plays no part.
bool WriteAll(int fd, const uint8_t* data, size_t size, uint64_t offset)
{
    while (size > 0) {
        const ssize_t wrote = ::pwrite(fd, data, size, off_t(offset));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= size_t(wrote);
        offset += uint64_t(wrote);
    }
    return true;
}

// Reaching the end of the file before size bytes have arrived counts as failure.
bool ReadAll(int fd, uint8_t* data, size_t size, uint64_t offset)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

} // namespace

// Writes and verifies 0xFF, then 0x00, so a completed run leaves the region zeroed. Mismatches
// don't stop it; they are counted in the outcome, while an I/O failure ends the work.
EraseOutcome EraseCardFile(const std::string& fileName,
                           const std::function<void(const EraseStep&)>& progress)
{
    EraseOutcome outcome;
    auto say = [&](const char* label, std::optional<int> percent) {
        if (progress)
            progress({label, percent});
    };
    say("Erasing card", 0);
    // Tested before opening, because root could open the file for writing despite its mode bits.
    if (WriteProtected(fileName)) {
        outcome.error = SramErrorText(SramWriteProtected);
        return outcome;
    }
    // A card file is written in place: it is the card.
    const int fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        outcome.error = "Cannot open " + fileName + ": " + std::strerror(errno);
        return outcome;
    }
    struct stat info
    {
    };
    ::fstat(fd, &info);
    const uint64_t size = uint64_t(info.st_size);
    outcome.opened = true;
    // Nothing lies between byte 21 and the kept tail of a file this short.
    if (size <= 102) {
        ::close(fd);
        return outcome;
    }
    // The region runs from byte 21 to size - 80, leaving the last 79 bytes as they were: for 1126
    // bytes, 21 to 1046 are filled. The check above keeps these unsigned subtractions from
    // wrapping and span at least 1.
    const uint64_t count = size - 100;
    const uint64_t span = size - 102;
    EraseBar bar(span, progress);
    std::vector<uint8_t> fill(std::min<uint64_t>(count, EraseChunk));
    std::vector<uint8_t> back(fill.size());
    // Puts the four letters at bytes 11 to 14, ahead of the filled region, so the passes don't
    // overwrite them.
    bool ioFailed = !WriteAll(fd, reinterpret_cast<const uint8_t*>("data"), 4, 11);
    bool haveBad = false;
    for (uint8_t value : {uint8_t(0xFF), uint8_t(0x00)}) {
        if (ioFailed)
            break;
        std::fill(fill.begin(), fill.end(), value);
        for (uint64_t done = 0; done < count && !ioFailed;) {
            const size_t chunk = size_t(std::min<uint64_t>(count - done, fill.size()));
            ioFailed = !WriteAll(fd, fill.data(), chunk, EraseStart + done);
            done += chunk;
        }
        // The bar restarts for each pass and advances only while reading back, not during the
        // fill.
        say(value == 0xFF ? "Verifying...Pass 1" : "Verifying...Pass 2", 0);
        for (uint64_t done = 0; done < count && !ioFailed;) {
            const size_t chunk = size_t(std::min<uint64_t>(count - done, back.size()));
            if (!ReadAll(fd, back.data(), chunk, EraseStart + done)) {
                ioFailed = true;
                break;
            }
            for (size_t i = 0; i < chunk; ++i) {
                if (back[i] == value)
                    continue;
                // Counts mismatches over both passes, so a byte that fails in each adds two.
                ++outcome.badBytes;
                const uint64_t position = EraseStart + done + i;
                // The second pass can fail at an earlier position than the first did, hence the
                // comparison.
                if (!haveBad || position < outcome.firstBad)
                    outcome.firstBad = position;
                haveBad = true;
            }
            bar.Passed(done, chunk);
            done += chunk;
        }
    }
    if (ioFailed) {
        // EraseOutcomeText shows the error only when opened is false, so it is taken back although
        // the open itself succeeded.
        outcome.opened = false;
        outcome.error = "Cannot write " + fileName + ": " + std::strerror(errno);
    }
    ::close(fd);
    return outcome;
}

std::string EraseOutcomeText(const EraseOutcome& outcome)
{
    if (!outcome.opened)
        return outcome.error;
    if (outcome.badBytes == 0)
        return "Card succesfully erased and verified.";
    return "Card erased but errors found on card. Total number of bad bytes found: " +
           std::to_string(outcome.badBytes) + ". Data recorded after byte " +
           std::to_string(outcome.firstBad) + " may have erroneous data points.";
}

// 1572864 bytes are 1536 KB: 1 whole MB and 512 KB left, giving "1.5Mb".
std::string FlashFormatMessage(uint64_t size)
{
    // The digit after the point is the KB left over in hundreds: 10 from 1000 KB on.
    return "Card formatted succesfuly to " + std::to_string(size / 1048576) + "." +
           std::to_string(size / 1024 % 1024 / 100) + "Mb";
}

namespace {

// The longest file the folder's file system takes.
uint64_t LargestFile(const std::string& folder)
{
    const long bits = ::pathconf(folder.c_str(), _PC_FILESIZEBITS);
    // pathconf returns -1 for no limit as well as for an error. The bit count includes the sign,
    // so 32 bits allow 2147483647 bytes.
    if (bits <= 0 || bits >= 64)
        return uint64_t(INT64_MAX);
    return (uint64_t(1) << (bits - 1)) - 1;
}

} // namespace

// Creates one card file as long as the free space, or as the file system's limit if that is
// smaller. Drive 0 is 'A' and 25 is 'Z'; other numbers find no folder.
bool FormatFlashCard(int drive, std::string& message, const std::string& mapFolder)
{
    // Set first so that each early return leaves the failure text in place.
    message = "Error formatting the drive";
    const char letter = drive >= 0 && drive < 26 ? char('A' + drive) : 0;
    const std::string folder = CardFolder(letter, mapFolder);
    if (folder.empty())
        return false;
    const std::string file = (fs::path(folder) / ZokiCardFile).string();
    // The format starts the card afresh: the old log file's room is the new one's.
    std::error_code ec;
    fs::remove(file, ec);
    struct statvfs room
    {
    };
    if (::statvfs(folder.c_str(), &room) != 0)
        return false;
    const uint64_t size =
        std::min<uint64_t>(uint64_t(room.f_bavail) * room.f_frsize, LargestFile(folder));
    // With no room, size - 1 below would wrap to a huge offset.
    if (size == 0)
        return false;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const uint8_t zero = 0;
    // One byte at the last position gives the file its full length; the gap before it reads as
    // zeros.
    const bool written = WriteAll(fd, &zero, 1, size - 1);
    // Some file systems report a failed write only at close, so its result decides too, and a
    // failure removes the partial file.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        fs::remove(file, ec);
        return false;
    }
    message = FlashFormatMessage(size);
    return true;
}

} // namespace qyr::logmodel
