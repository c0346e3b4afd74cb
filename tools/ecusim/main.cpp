// ecusim: a simulated ECU on a pseudo-terminal, for the demo and for trying the calibration
// program without hardware. Prints the terminal's path and links it into the port-map folder
// as COMn, so the program connects to "COMn" as it would to a real port.

#include "EcuSimRunner.h"
#if QYR_ECUSIM_CALIBRATIONS
#include "CalibrationImage.h"
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using qyr::ecusim::EcuSimRunner;

namespace {

const char* kUsage =
    "usage: ecusim [--com COMn] [--ports DIR] [--image FILE] [--at ADDRESS]\n"
    "              [--definition FILE --calibration FILE]\n"
    "              [--log-table ADDRESS SLOTS] [--only-baud RATE] [--little-endian] [--no-pace]\n"
    "A simulated ECU with 8192 bytes of memory, answering on a pseudo-terminal until Ctrl-C\n"
    "(or SIGTERM) stops it; the link to it is removed then.\n"
    "  --com COMn     the port name to link in the port-map folder (default COM1)\n"
    "  --ports DIR    the port-map folder (default $QYR_PORTS; without either, no link is made\n"
    "                 and only the terminal's path is printed); DIR is made when missing, its\n"
    "                 parent must exist. One ecusim serves a COMn of a folder at a time.\n"
    "  --image FILE   a raw memory image loaded at --at, at most 8192 bytes in all\n"
    "  --at ADDRESS   where the image starts (default 0; 0..8191, decimal or 0x hex)\n"
    "  --definition FILE --calibration FILE\n"
    "                 an ECU definition and a calibration of it (the demo's M4Sport.zin and\n"
    "                 M4Sport.cal): their regions, checksums and log table become the memory\n"
    "  --log-table ADDRESS SLOTS\n"
    "                 where the ECU keeps its log table and how many slots (2 bytes each) it has\n"
    "  --only-baud RATE  answer only when the line is set to this rate\n"
    "  --little-endian   keep multi-byte values low byte first (the default: high byte first)\n"
    "  --no-pace      answer at once instead of at the pace of the line's rate\n"
    "  --help         this text\n";

int BadOption(const std::string& problem)
{
    std::fprintf(stderr, "ecusim: %s (ecusim --help lists the options)\n", problem.c_str());
    return 2;
}

bool ParseNumber(const char* text, long& value)
{
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text, &end, 0);
    return errno == 0 && end && *end == '\0' && end != text;
}

// Reads a whole regular file, or says why not in the system's words.
std::optional<std::string> ReadFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "cannot read " + path + ": " + std::strerror(errno);
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return "cannot read " + path + ": " + std::strerror(code);
    }
    uint8_t buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            return "cannot read " + path + ": " + std::strerror(code);
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > qyr::ecusim::kMemorySize)
            break; // too large in any case; no need to read on
    }
    ::close(fd);
    return std::nullopt;
}

std::optional<std::string> CheckReadable(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return "cannot read " + path + ": " + std::strerror(errno);
    struct stat st{};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!ok)
        return "cannot read " + path + ": " + std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return std::nullopt;
}

// Holds COMn of a port-map folder for this process: a lock on ".COMn.lock" beside the link,
// which the system drops when the process ends, however it ends.
class PortClaim
{
public:
    ~PortClaim() { Release(); }

    bool Take(const fs::path& folder, const std::string& com, std::string& error)
    {
        path_ = folder / ("." + com + ".lock");
        for (;;) {
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd_ < 0) {
                error = "cannot lock " + path_.string() + ": " + std::strerror(errno);
                return false;
            }
            struct flock lock{};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (fcntl(fd_, F_SETLK, &lock) != 0) {
                const int code = errno;
                struct flock holder{};
                holder.l_type = F_WRLCK;
                holder.l_whence = SEEK_SET;
                const bool known = (code == EAGAIN || code == EACCES) &&
                                   fcntl(fd_, F_GETLK, &holder) == 0;
                ::close(fd_);
                fd_ = -1;
                if (known && holder.l_type == F_UNLCK)
                    continue; // released meanwhile
                error = known ? com + " is in use by process " + std::to_string(holder.l_pid)
                              : "cannot lock " + path_.string() + ": " + std::strerror(code);
                return false;
            }
            // The previous holder removes the file as it lets go; a lock on a removed file
            // would hold nothing.
            struct stat held{}, named{};
            if (fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
                held.st_ino == named.st_ino && held.st_dev == named.st_dev)
                return true;
            ::close(fd_);
            fd_ = -1;
        }
    }

    void Release()
    {
        if (fd_ < 0)
            return;
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// Makes the port-map folder, only its last part: a mistyped path grows no tree of folders.
std::optional<std::string> MakePortFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0777) == 0)
        return std::nullopt;
    const int code = errno;
    struct stat st{};
    if (code == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return std::nullopt;
    return "cannot use " + folder + " as the port-map folder: " +
           std::strerror(code == EEXIST ? ENOTDIR : code);
}

} // namespace

int main(int argc, char** argv)
{
    std::string com = "COM1";
    std::string ports = std::getenv("QYR_PORTS") ? std::getenv("QYR_PORTS") : "";
    std::string image, definition, calibration;
    long at = 0, logTable = -1, logSlots = 0, onlyBaud = 0;
    bool pace = true, bigEndian = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--little-endian") {
            bigEndian = false;
            continue;
        }
        if (arg == "--no-pace") {
            pace = false;
            continue;
        }
        std::string* text = arg == "--com"           ? &com
                            : arg == "--ports"       ? &ports
                            : arg == "--image"       ? &image
                            : arg == "--definition"  ? &definition
                            : arg == "--calibration" ? &calibration
                                                     : nullptr;
        long* number = arg == "--at"          ? &at
                       : arg == "--only-baud" ? &onlyBaud
                       : arg == "--log-table" ? &logTable
                                              : nullptr;
        if (!text && !number)
            return BadOption("unknown option " + arg);
        const int needed = arg == "--log-table" ? 2 : 1;
        if (i + needed >= argc)
            return BadOption(arg + " needs " + (needed == 2 ? "two values" : "a value"));
        if (text) {
            *text = argv[++i];
            continue;
        }
        const char* value = argv[++i];
        if (!ParseNumber(value, *number))
            return BadOption(arg + ": not a number: " + value);
        if (arg == "--log-table" && !ParseNumber(value = argv[++i], logSlots))
            return BadOption(arg + ": not a number: " + value);
    }

    // The name becomes an entry of the port map: "COM" and a number, nothing that is a path.
    if (com.size() < 4 || com.compare(0, 3, "COM") != 0 ||
        com.find_first_not_of("0123456789", 3) != std::string::npos)
        return BadOption("the port name must be COM and a number, not " + com);
    if (definition.empty() != calibration.empty())
        return BadOption("--definition and --calibration go together");
    const long memory = static_cast<long>(qyr::ecusim::kMemorySize);
    if (at < 0 || at >= memory)
        return BadOption("--at " + std::to_string(at) + " is outside the memory (0.." +
                         std::to_string(memory - 1) + ")");
    if (logTable >= memory || logSlots < 0 || (logTable >= 0 && logTable + 2 * logSlots > memory))
        return BadOption("--log-table " + std::to_string(logTable) + " " +
                         std::to_string(logSlots) + " does not fit the memory (0.." +
                         std::to_string(memory - 1) + ")");
    if (onlyBaud < 0)
        return BadOption("--only-baud must be a positive rate");

    // Stop cleanly on Ctrl+C or a kill: block the signals here and wait for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    EcuSimRunner sim;
    sim.Ecu().SetBigEndian(bigEndian);
    if (!image.empty()) {
        std::vector<uint8_t> bytes;
        if (auto error = ReadFile(image, bytes)) {
            std::fprintf(stderr, "ecusim: %s\n", error->c_str());
            return 1;
        }
        if (at + static_cast<long>(bytes.size()) > memory) {
            std::fprintf(stderr,
                         "ecusim: the image %s does not fit: %s bytes from %ld pass the end of "
                         "the %ld-byte memory\n",
                         image.c_str(),
                         bytes.size() > qyr::ecusim::kMemorySize
                             ? "more than 8192"
                             : std::to_string(bytes.size()).c_str(),
                         at, memory);
            return 1;
        }
        sim.Ecu().PokeBytes(static_cast<uint16_t>(at), bytes);
    }
    if (!definition.empty()) {
        for (const std::string* file : {&definition, &calibration}) {
            if (auto error = CheckReadable(*file)) {
                std::fprintf(stderr, "ecusim: %s\n", error->c_str());
                return 1;
            }
        }
#if QYR_ECUSIM_CALIBRATIONS
        std::string error;
        if (!qyr::ecusim::LoadCalibrationFiles(sim.Ecu(), definition, calibration, error)) {
            std::fprintf(stderr, "ecusim: %s\n", error.c_str());
            return 1;
        }
#else
        std::fputs("ecusim: built without the calibration model\n", stderr);
        return 1;
#endif
    }
    if (logTable >= 0)
        sim.Ecu().SetLogTable(static_cast<uint16_t>(logTable), static_cast<int>(logSlots));
    if (onlyBaud > 0)
        sim.Ecu().AnswerOnlyAtBaud(static_cast<uint32_t>(onlyBaud));
    sim.SetPacing(pace);

    PortClaim claim;
    if (!ports.empty()) {
        std::string error;
        if (auto problem = MakePortFolder(ports))
            error = *problem;
        else
            claim.Take(ports, com, error);
        if (!error.empty()) {
            std::fprintf(stderr, "ecusim: %s\n", error.c_str());
            return 1;
        }
    }
    if (!sim.Start()) {
        std::fprintf(stderr, "ecusim: %s\n", sim.Error().c_str());
        return 1;
    }

    fs::path link;
    if (!ports.empty()) {
        std::error_code ec;
        link = fs::path(ports) / com;
        // Only a link is replaced (one left by an ecusim that was killed); a real file of that
        // name is left alone.
        if (fs::is_symlink(fs::symlink_status(link, ec)))
            fs::remove(link, ec);
        fs::create_symlink(sim.PortPath(), link, ec);
        if (ec) {
            std::fprintf(stderr, "ecusim: cannot link %s: %s\n", link.c_str(),
                         ec.message().c_str());
            return 1;
        }
    }
    if (link.empty())
        std::printf("ecusim: serving on %s; Ctrl-C stops it\n", sim.PortPath().c_str());
    else
        std::printf("ecusim: serving on %s as %s (%s); Ctrl-C stops it\n", sim.PortPath().c_str(),
                    com.c_str(), link.c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    sim.Stop();
    std::error_code ec;
    if (!link.empty() && fs::read_symlink(link, ec) == sim.PortPath())
        fs::remove(link, ec);
    return 0;
}
