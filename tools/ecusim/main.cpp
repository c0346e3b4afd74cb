// ecusim: a simulated ECU on a pseudo-terminal, for the demo and for trying the calibration
// program without hardware. Prints the terminal's path and links it into the port-map folder
// as COMn, so the program connects to "COMn" as it would to a real port.

#include "tools/ecusim/EcuImage.h"
#include "tools/ecusim/EcuSimRunner.h"

#include "platform/os/AtomicFile.h"
#include "platform/os/FileDescriptor.h"
#include "platform/os/WholeFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using qyr::ecusim::EcuSimRunner;

namespace {

const char* kUsage =
    "usage: ecusim [--com COMn] [--ports DIR] [--image FILE] [--at ADDRESS]\n"
    "              [--ecu FILE]\n"
    "              [--log-table ADDRESS SLOTS] [--only-baud RATE] [--little-endian] [--no-pace]\n"
    "              [--garbage] [--write-delay MS] [--answer-delay MS]\n"
    "              [--ident TEXT] [--lock FILE] [--log FILE] [--memory-out FILE]\n"
    "              [--lose-dump-go N] [--lose-pass-go N] [--lose-first-pass-go N]\n"
    "              [--dump-mark WHAT FILE] [--dump-copy WHAT FROM TO]\n"
    "              [--dump-fault WHAT HOW FILE] [--log-mark BLOCKS FILE]\n"
    "              [--engine] [--engine-cycle FILE] [--engine-speed X] [--engine-seed N]\n"
    "A simulated ECU with 8192 bytes of memory, answering on a pseudo-terminal until Ctrl-C\n"
    "(or SIGTERM) stops it; the link to it is removed then.\n"
    "  --com COMn     the port name to link in the port-map folder (default COM1)\n"
    "  --ports DIR    the port-map folder (default $QYR_PORTS; without either, no link is made\n"
    "                 and only the terminal's path is printed); DIR is made when missing, its\n"
    "                 parent must exist. One ecusim serves a COMn of a folder at a time.\n"
    "  --image FILE   a raw memory image loaded at --at, at most 8192 bytes in all\n"
    "  --at ADDRESS   where the image starts (default 0; 0..8191, decimal or 0x hex)\n"
    "  --ecu FILE     an ECU image (qyrsamples writes the demo's, M4Sport.ecu, beside its\n"
    "                 definition and calibration): its memory, regions, checksums, log table,\n"
    "                 identity and password addresses, and where the engine's values lie\n"
    "  --log-table ADDRESS SLOTS\n"
    "                 where the ECU keeps its log table and how many slots (2 bytes each) it has\n"
    "  --only-baud RATE  answer only when the line is set to this rate\n"
    "  --little-endian   keep multi-byte values low byte first (the default: high byte first)\n"
    "  --no-pace      answer at once instead of at the pace of the line's rate\n"
    "  --garbage      answer every request with random bytes of the answer's length, as a port\n"
    "                 with a stranger or line noise on it would\n"
    "  --write-delay MS  answer each write MS milliseconds late (0..1000), as an ECU slow to\n"
    "                 program its memory\n"
    "  --answer-delay MS  answer every request MS milliseconds (0..1000) after the line's pace\n"
    "                 would, as a slow ECU does (a write the --write-delay more)\n"
    "  --ident TEXT   the ECU type (8 characters) and version (5) the ECU identifies with, at\n"
    "                 most 13 characters (the rest zero); overrides the image's\n"
    "  --lock FILE    lock the ECU with a password: the file holds the lines\n"
    "                   password B0 B1 B2 B3 B4 B5   (the six bytes, hexadecimal)\n"
    "                   locked START LENGTH          (the reads left unanswered while locked)\n"
    "                   addresses A0 A1 A2 A3 A4 A5  (the password addresses; without it the\n"
    "                                                 image's)\n"
    "  --silent-when FILE  stop answering for good once FILE exists, as an ECU that is switched\n"
    "                 off (a scripted program run makes the file with its dump step); FILE.silent\n"
    "                 is made once it is silent\n"
    "  --lose-dump-go N  the Nth dump 'G' of the run (from 1) is lost on the line: the ECU\n"
    "                 never hears it, neither answers nor moves on\n"
    "  --lose-pass-go N  the Nth dump 'G' after every selection of the first download is lost\n"
    "                 (a fault at every pass); the download after it meets none\n"
    "  --lose-first-pass-go N  the same in the first download's first pass alone (a lone fault)\n"
    "  --dump-mark WHAT FILE  make FILE as the dump request WHAT comes, before its answer, so\n"
    "                 that a test acts at that point of a download: selection-K (the Kth\n"
    "                 selection of the log), first-K, blockN-K, middle-K, lastbutone-K,\n"
    "                 last-K (the 'G' answered with the first, Nth, middle, last but one or\n"
    "                 last block the Kth selection announced), end-K (the Kth 'Z' or 'X'),\n"
    "                 abort-K, exit-K (the Kth 'Z', the Kth 'X'),\n"
    "                 download-D (the first selection of the Dth download); may be given\n"
    "                 more than once\n"
    "  --dump-copy WHAT FROM TO  copy FROM to TO (when FROM is there) as WHAT comes: what the\n"
    "                 program kept of a download, before the next one replaces it\n"
    "  --dump-fault WHAT HOW FILE  the answer to one dump request goes wrong: WHAT is\n"
    "                 selection-K (the Kth selection), goN-K (the Nth 'G' after the Kth\n"
    "                 selection), abort-K or exit-K (the Kth 'Z' or 'X'); HOW is late-MS (sent\n"
    "                 MS milliseconds late, while the ECU hears on), lost (the ECU acts on the\n"
    "                 request, its answer never comes), zero (its bytes all 0x00) or\n"
    "                 zero-late-MS (0x00 bytes sent MS milliseconds late); FILE is\n"
    "                 made as the request comes, so that a test acts while the answer is due\n"
    "  --log-mark BLOCKS FILE  make FILE-K (K from 1) as a download of the ECU's own log comes\n"
    "                 to read BLOCKS blocks (256 bytes) for the Kth time (it counts again after\n"
    "                 each clear): a test downloads a log of that length\n"
    "  --log FILE     append one line per request: time, kind, bytes sent, bytes answered\n"
    "  --memory-out FILE  write the 8192 bytes of memory to FILE when stopped\n"
    "  --engine       run a simulated engine (needs --ecu): every 10 ms its speed,\n"
    "                 load, temperatures, lambda and more go into the live parameters; it\n"
    "                 warms up, then walks over the fuel map's sites and dwells at each (at\n"
    "                 least 1.6 s of real time, whatever the speed); its lambda follows the\n"
    "                 fuel map in memory; with an image that has the internal-log\n"
    "                 options (\"Log Rate\", \"Log Code 1\"..) the ECU also records its own\n"
    "                 log from them, which the download (dump selector 0x43) reads\n"
    "  --engine-cycle FILE  drive the engine by FILE instead (implies --engine): one segment a\n"
    "                 line, \"seconds rpm kPa throttle coolant\", moving in a straight line to\n"
    "                 those values; # starts a comment; repeated at the end\n"
    "  --engine-speed X  run the engine's time X times as fast (0.1..100, default 1)\n"
    "  --engine-seed N   seed of the engine's noise (default 1): the same seed, the same run\n"
    "  --help         this text\n";

// Gives the exit status as its result so that main can return it directly: 2 stands for a command
// line that can't be used, while failures met later, such as a file that can't be read or a port
// in use, mostly end with 1.
int BadOption(const std::string& problem)
{
    std::fprintf(stderr, "ecusim: %s (ecusim --help lists the options)\n", problem.c_str());
    return 2;
}

bool ParseNumber(const char* text, long& value)
{
    // strtol reports overflow only through errno, so errno is cleared first. Base 0 takes decimal,
    // 0x hexadecimal and a leading 0 as octal: "0x10" gives 16 and "010" gives 8.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text, &end, 0);
    // Three ways to fail: overflow, characters left over ("12x") and no digits at all, where end
    // stays at the start. The value is overwritten even when this returns false, so callers must
    // not use it then.
    return errno == 0 && end && *end == '\0' && end != text;
}

// Reads a whole regular file, or says why not in the system's words.
std::optional<std::string> ReadFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    // One byte past the memory tells a file too large without reading it all.
    qyr::os::FileBytes file = qyr::os::ReadWholeFile(path, qyr::ecusim::kMemorySize + 1);
    if (!file.Ok())
        return "cannot read " + path + ": " + file.Reason();
    // On success the caller's buffer is replaced as a whole; on failure it is left as it was. A
    // result one byte longer than the memory means only that the file is too large, not how large
    // it is.
    bytes = std::move(file.bytes);
    return std::nullopt;
}

// Holds COMn of a port-map folder for this process: a lock on ".COMn.lock" beside the link,
// which the system drops when the process ends, however it ends.
class PortClaim
{
public:
    ~PortClaim() { Release(); }

    // Opens or makes the lock file, asks for the lock without waiting, then checks that the file
    // locked is still the one the path names. It goes round again when either check shows that
    // another process let go meanwhile. Each failure fills error and leaves fd_ empty, so a claim
    // that failed never removes the holder's file in Release.
    bool Take(const fs::path& folder, const std::string& com, std::string& error)
    {
        path_ = folder / ("." + com + ".lock");
        for (;;) {
            fd_.Reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
            if (!fd_) {
                error = "cannot lock " + path_.string() + ": " + std::strerror(errno);
                return false;
            }
            struct flock lock
            {
            };
            // Start and length stay zero, which for a record lock means the whole file, however
            // long it grows.
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (fcntl(fd_.Get(), F_SETLK, &lock) != 0) {
                const int code = errno;
                struct flock holder
                {
                };
                holder.l_type = F_WRLCK;
                holder.l_whence = SEEK_SET;
                // Only these two codes mean that somebody else has the lock; then a second query
                // asks who. With another code the query is skipped and the system's own words are
                // reported.
                const bool known =
                    (code == EAGAIN || code == EACCES) && fcntl(fd_.Get(), F_GETLK, &holder) == 0;
                fd_.Reset();
                if (known && holder.l_type == F_UNLCK)
                    continue; // released meanwhile
                error = known ? com + " is in use by process " + std::to_string(holder.l_pid)
                              : "cannot lock " + path_.string() + ": " + std::strerror(code);
                return false;
            }
            // The previous holder removes the file as it lets go; a lock on a removed file
            // would hold nothing.
            struct stat held
            {
            }, named{};
            // Say A holds the lock, B opens the same file, and A removes it and closes. B's lock
            // now succeeds on a file without a name, and a third process could make a new file and
            // lock that as well, so both would believe they have the port. Comparing inode and
            // device of the open file with those behind the path makes B start over with the new
            // file.
            if (fstat(fd_.Get(), &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
                held.st_ino == named.st_ino && held.st_dev == named.st_dev)
                return true;
            fd_.Reset();
        }
    }

    void Release()
    {
        // Nothing is held after a failed Take or an earlier Release, so a second call does
        // nothing. When the lock is held, the file is removed first and closed last: the other way
        // round, a process that got the lock between the two steps would lose its file.
        if (!fd_)
            return;
        ::unlink(path_.c_str());
        fd_.Reset();
    }

private:
    fs::path path_;
    qyr::os::FileDescriptor fd_;
};

// Makes the port-map folder, only its last part: a mistyped path grows no tree of folders.
std::optional<std::string> MakePortFolder(const std::string& folder)
{
    // Making the folder is tried first and an existing one is accepted afterwards, so two programs
    // started together can't fail on each other. Since mkdir makes one level only, a missing
    // parent is an error.
    if (::mkdir(folder.c_str(), 0777) == 0)
        return std::nullopt;
    const int code = errno;
    struct stat st
    {
    };
    // stat follows links, so a link to a folder is accepted too. When something else has the name,
    // the message says that it is not a directory instead of that it exists.
    if (code == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return std::nullopt;
    return "cannot use " + folder +
           " as the port-map folder: " + std::strerror(code == EEXIST ? ENOTDIR : code);
}

// The settings of --lock: password bytes, locked range and (optionally) the addresses.
struct LockSettings
{
    std::array<uint8_t, 6> password{};
    // Empty when the lock file has no addresses line; main then takes the ones from the ECU image,
    // and refuses the lock when there are none either.
    std::optional<std::array<uint16_t, 6>> addresses;
    uint16_t start = 0;
    uint16_t length = 0;
};

// Reads the settings line by line, each a key followed by numbers, and returns nothing on success
// or a message with the path and line number. All numbers of a line are parsed before its key is
// looked at, so a word that is no number is reported even under an unknown key. A key that comes
// twice keeps its last values, and lock may be partly filled when an error is returned.
std::optional<std::string> ReadLockFile(const std::string& path, LockSettings& lock)
{
    std::vector<uint8_t> bytes;
    if (auto error = ReadFile(path, bytes))
        return error;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    bool havePassword = false, haveRange = false;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::string key;
        // Blank lines and lines whose first word starts with # are skipped, but they still count
        // in the line numbers of the messages.
        if (!(words >> key) || key[0] == '#')
            continue;
        std::vector<long> values;
        std::string word;
        long value = 0;
        while (words >> word) {
            if (!ParseNumber(word.c_str(), value) &&
                !(key == "password" && ParseNumber(("0x" + word).c_str(), value)))
                return path + " line " + std::to_string(number) + ": not a number: " + word;
            values.push_back(value);
        }
        const auto bad = [&](const char* what) {
            return path + " line " + std::to_string(number) + ": " + what;
        };
        if (key == "password") {
            if (values.size() != 6)
                return bad("password needs six bytes");
            for (size_t i = 0; i < 6; ++i) {
                if (values[i] < 0 || values[i] > 0xFF)
                    return bad("a password byte is outside 00..FF");
                lock.password[i] = static_cast<uint8_t>(values[i]);
            }
            havePassword = true;
        } else if (key == "locked") {
            // The count is tested first, since the tests after it index the values. The limits
            // also make sure that both numbers fit the 16-bit fields they are stored in.
            if (values.size() != 2 || values[0] < 0 || values[0] >= 8192 || values[1] < 1 ||
                values[1] > 8192)
                return bad("locked needs a start (0..8191) and a length (1..8192)");
            lock.start = static_cast<uint16_t>(values[0]);
            lock.length = static_cast<uint16_t>(values[1]);
            haveRange = true;
        } else if (key == "addresses") {
            if (values.size() != 6)
                return bad("addresses needs six addresses");
            // Filled apart and stored only when all six are good, so the optional never holds a
            // half-read list.
            std::array<uint16_t, 6> addresses{};
            for (size_t i = 0; i < 6; ++i) {
                if (values[i] < 0 || values[i] >= 8192)
                    return bad("an address is outside 0..8191");
                addresses[i] = static_cast<uint16_t>(values[i]);
            }
            lock.addresses = addresses;
        } else {
            return bad(("unknown setting " + key).c_str());
        }
    }
    if (!havePassword || !haveRange)
        return path + ": needs a password line and a locked line";
    return std::nullopt;
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes) {
        // The separator belongs to every byte but the first: 47 and 0A give "47 0A". The buffer
        // has room for exactly a space, two digits and the closing zero.
        std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
        text += digits;
    }
    // An empty list becomes a dash, so that each field of a log line holds something and the
    // columns stay countable.
    return text.empty() ? "-" : text;
}

// One line of --log: the wall-clock time, the kind, the bytes sent and the bytes answered.
// --log-mark: FILE-K made as a dump of the ECU's own log comes to read the blocks for the Kth
// time; a clear (the log under the count again) arms it for the next. Called on the engine's
// thread.
std::function<void(size_t)> LogMarks(size_t blocks, const std::string& file)
{
    // An empty function tells AttachInternalLog that nobody listens; it tests for that before each
    // call.
    if (blocks == 0 || file.empty())
        return {};
    // The lambda keeps its own state between calls. With blocks = 4 and counts 2, 3, 4, 5 it makes
    // FILE-1 at 4 and stays quiet at 5; after a clear the count is back at 1, which arms it, and
    // the next 4 makes FILE-2.
    return [blocks, file, armed = true, made = 0](size_t held) mutable {
        if (held < blocks) {
            armed = true;
            return;
        }
        // Reads the flag and clears it in one go, so one file is made per crossing, not one for
        // every engine step the log stays above the count.
        if (!std::exchange(armed, false))
            return;
        std::ofstream(file + "-" + std::to_string(++made)) << held << " blocks\n";
    };
}

// Builds four tab-separated fields, in the order time, kind, request, reply. The time is taken
// here, when the line is made, and is in UTC, hence the Z after the milliseconds. A request
// without an answer ends in a dash.
std::string LogLine(const qyr::ecusim::LoggedRequest& request)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char time[40];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &utc);
    char line[64];
    std::snprintf(line, sizeof line, "%s.%03dZ\t", time, static_cast<int>(millis));
    return line + std::string(qyr::ecusim::SimRequestName(request.kind)) + "\t" +
           Hex(request.bytes) + "\t" + Hex(request.reply) + "\n";
}

// The engine on the memory just loaded: its layout from the image, its cycle built in or
// read from cycleFile (checked against the fuel map's axes). A reason when it cannot start.
std::optional<std::string> StartEngine(EcuSimRunner& sim, const qyr::ecusim::EcuImage& image,
                                       const std::string& cycleFile, double speed, uint32_t seed,
                                       std::unique_ptr<qyr::ecusim::EngineModel>& engine)
{
    using namespace qyr::ecusim;
    // Names that the layout looked for and didn't find are only warned about; they don't stop the
    // engine, whose layout has optional entries for this.
    std::vector<std::string> missing;
    EngineLayout layout = EngineLayoutOfImage(image, missing);
    for (const std::string& name : missing)
        std::fprintf(stderr, "ecusim: the image has no \"%s\"; the engine runs without it\n",
                     name.c_str());
    // The axes are read from the simulator's memory, not from the image, so the image must have
    // been loaded before this runs.
    const FuelSites sites = FuelSitesOf(sim.Ecu(), layout);
    DriveCycle cycle = BuiltInCycleFor(sites, speed);
    if (!cycleFile.empty()) {
        const qyr::os::FileBytes file = qyr::os::ReadWholeFile(cycleFile);
        if (!file.Ok())
            return "cannot read " + cycleFile + ": " + file.Reason();
        const std::string text(file.Text());
        std::string error;
        // The fuel map's axes bound what a cycle file may ask for, so a cycle that leaves the map
        // is refused here with a reason and never reaches the engine.
        auto read = ParseDriveCycle(text, CycleLimitsOf(sites), error);
        if (!read)
            return cycleFile + " " + error;
        cycle = std::move(*read);
    }
    // The caller owns the engine and the runner gets only a plain pointer, so the engine must
    // outlive the runner. main sees to that by declaring its pointer first. The layout is moved
    // away here, which is why the sites are worked out earlier.
    engine = std::make_unique<EngineModel>(sim.Ecu(), std::move(layout), std::move(cycle), seed);
    sim.SetEngine(engine.get(), speed);
    return std::nullopt;
}

// A --dump-mark or --dump-copy: the file made (or copied) once the dump reaches that request.
struct DumpMark
{
    enum class At
    {
        Selection,
        Block, // the block-th 'G' answered after the selection
        Middle,
        LastButOne,
        Last,
        End,
        Abort,    // the Kth 'Z'
        Exit,     // the Kth 'X'
        Download, // the first selection of a download
    } at = At::Selection;
    // What it counts depends on at: the Kth answered selection of the run for Selection, Block,
    // Middle, LastButOne and Last; the Kth 'Z' or 'X' for End; the Kth of the one letter for Abort
    // and Exit; the Dth download for Download.
    int pass = 1;
    uint32_t block = 1;
    std::string file;
    std::string copyFrom; // empty: the file is made
    // A mark works once; later requests that would match it are passed over.
    bool made = false;
};

std::optional<DumpMark> ParseDumpMark(const std::string& what)
{
    // The last dash splits the name from the count: "block3-2" is block 3 after the second
    // selection. A missing count, or one below 1, makes the whole text invalid.
    const size_t dash = what.rfind('-');
    long pass = 0;
    if (dash == std::string::npos || !ParseNumber(what.c_str() + dash + 1, pass) || pass < 1)
        return std::nullopt;
    const std::string name = what.substr(0, dash);
    DumpMark mark;
    mark.pass = int(pass);
    long block = 0;
    if (name == "selection")
        mark.at = DumpMark::At::Selection;
    else if (name == "first")
        mark.at = DumpMark::At::Block;
    else if (name.rfind("block", 0) == 0 && ParseNumber(name.c_str() + 5, block) && block >= 1) {
        // "first" takes this same kind with the default block 1, so "first-2" and "block1-2" mean
        // the same.
        mark.at = DumpMark::At::Block;
        mark.block = uint32_t(block);
    } else if (name == "middle")
        mark.at = DumpMark::At::Middle;
    else if (name == "lastbutone")
        mark.at = DumpMark::At::LastButOne;
    else if (name == "last")
        mark.at = DumpMark::At::Last;
    else if (name == "end")
        mark.at = DumpMark::At::End;
    else if (name == "abort")
        mark.at = DumpMark::At::Abort;
    else if (name == "exit")
        mark.at = DumpMark::At::Exit;
    else if (name == "download")
        mark.at = DumpMark::At::Download;
    else
        return std::nullopt;
    return mark;
}

// Follows the dump requests as the ECU takes them and makes each mark's file at its request.
// A download runs from a selection to the first request after it that is neither a selection,
// a dump step nor an idle poll; its passes are its selections.
class DumpMarks
{
public:
    explicit DumpMarks(std::vector<DumpMark> marks) : marks_(std::move(marks)) {}
    bool Empty() const { return marks_.empty(); }

    // Sorts each request into at most one counter group and reports the points it reaches. The
    // counters for selections, ends and downloads run over the whole life of the program; only the
    // count of answered blocks starts again, at each answered selection. The ECU calls this
    // through its request observer.
    void Take(const qyr::ecusim::LoggedRequest& request)
    {
        using qyr::ecusim::SimRequest;
        // The link polls between the passes of a download, and before the clear that follows it.
        if (request.kind == SimRequest::IdlePoll)
            return;
        // Anything else the program asks ends the download, so the next selection counts as the
        // start of a new one. Further selections before that are passes of the same download.
        if (request.kind != SimRequest::DumpSelector && request.kind != SimRequest::DumpStep) {
            inDownload_ = false;
            return;
        }
        if (request.bytes.empty())
            return;
        // A selection begins a download whether its answer came or not.
        if (request.kind == SimRequest::DumpSelector && !inDownload_) {
            inDownload_ = true;
            Reached(DumpMark::At::Download, ++downloads_);
        }
        // Only a selection answered with four bytes counts as a pass. Bytes 1 to 3 hold the number
        // of blocks announced, high byte first: 00 01 02 is 258.
        if (request.kind == SimRequest::DumpSelector && request.reply.size() == 4) {
            ++selections_;
            blocks_ = uint32_t(request.reply[1]) << 16 | uint32_t(request.reply[2]) << 8 |
                      request.reply[3];
            answered_ = 0;
            Reached(DumpMark::At::Selection, selections_);
        } else if (request.kind == SimRequest::DumpStep && request.bytes[0] == 'G' &&
                   request.reply.size() == qyr::ecusim::kPageSize + 1) {
            // Only a 'G' answered with a full page and one more byte gets here, so a request whose
            // answer was lost doesn't move the count, and a repeated one that succeeds takes its
            // place.
            ++answered_;
            Reached(DumpMark::At::Block, selections_, answered_);
            // Rounded up: of 7 blocks the middle is the 4th, of 8 also the 4th. A dump of one
            // block reaches first, middle and last with the same 'G', and never a last but one.
            if (answered_ == (blocks_ + 1) / 2)
                Reached(DumpMark::At::Middle, selections_);
            if (answered_ + 1 == blocks_)
                Reached(DumpMark::At::LastButOne, selections_);
            if (answered_ == blocks_)
                Reached(DumpMark::At::Last, selections_);
        } else if (request.kind == SimRequest::DumpStep &&
                   (request.bytes[0] == 'Z' || request.bytes[0] == 'X')) {
            // Ends share one counter for both letters while each letter has its own as well: after
            // 'Z', 'X', 'Z' the counts are 3 ends, 2 aborts and 1 exit.
            Reached(DumpMark::At::End, ++ends_);
            if (request.bytes[0] == 'Z')
                Reached(DumpMark::At::Abort, ++aborts_);
            else
                Reached(DumpMark::At::Exit, ++exits_);
        }
    }

private:
    // Looks through all marks, so several given for the same point each get their file. The block
    // number matters for Block alone; the other kinds leave it at its default.
    void Reached(DumpMark::At at, int pass, uint32_t block = 1)
    {
        for (DumpMark& mark : marks_) {
            if (mark.made || mark.at != at || mark.pass != pass ||
                (at == DumpMark::At::Block && mark.block != block))
                continue;
            // Set before the file work: a copy whose source isn't there yet uses up its mark and
            // is not tried again at a later request.
            mark.made = true;
            std::error_code ec;
            // The error code is passed so that a failing copy doesn't throw out of the simulator's
            // callback; the run goes on without the copy.
            if (mark.copyFrom.empty())
                std::ofstream(mark.file) << "reached\n";
            else if (fs::exists(mark.copyFrom, ec))
                fs::copy_file(mark.copyFrom, mark.file, fs::copy_options::overwrite_existing, ec);
        }
    }

    std::vector<DumpMark> marks_;
    bool inDownload_ = false;
    int downloads_ = 0;
    int selections_ = 0;
    int ends_ = 0;
    int aborts_ = 0;
    int exits_ = 0;
    uint32_t blocks_ = 0;
    uint32_t answered_ = 0;
};

// A --dump-fault: the answer to one dump request sent late, lost or as 0x00 bytes, and a file
// made as that request comes.
struct DumpFault
{
    enum class At
    {
        Selection,
        Go, // the go-th 'G' after the selection
        Abort,
        Exit,
    } at = At::Selection;
    // For Go this is the selection after which the 'G' requests are counted, so pass and go
    // together name one request: "go3-2" has go 3 and pass 2.
    int pass = 1; // the Kth selection, 'Z' or 'X'
    uint32_t go = 1;
    enum class How
    {
        Late,
        Lost,
        Zero,
    } how = How::Late;
    // Stays 0 for Lost and for a plain "zero", whose bytes then go out without extra delay.
    std::chrono::milliseconds late{0};
    std::string file;
    bool done = false;
};

// Both words must be good or nothing is returned. The first is split at its last dash, as in
// ParseDumpMark; the second is a plain word or a prefix followed by milliseconds from 1 to 60000,
// so "late-0" is refused while "late-1500" holds the answer back for a second and a half.
std::optional<DumpFault> ParseDumpFault(const std::string& what, const std::string& how)
{
    const size_t dash = what.rfind('-');
    long pass = 0;
    if (dash == std::string::npos || !ParseNumber(what.c_str() + dash + 1, pass) || pass < 1)
        return std::nullopt;
    const std::string name = what.substr(0, dash);
    DumpFault fault;
    fault.pass = int(pass);
    long go = 0;
    if (name == "selection")
        fault.at = DumpFault::At::Selection;
    else if (name.rfind("go", 0) == 0 && ParseNumber(name.c_str() + 2, go) && go >= 1) {
        fault.at = DumpFault::At::Go;
        fault.go = uint32_t(go);
    } else if (name == "abort")
        fault.at = DumpFault::At::Abort;
    else if (name == "exit")
        fault.at = DumpFault::At::Exit;
    else
        return std::nullopt;
    long ms = 0;
    if (how == "lost")
        fault.how = DumpFault::How::Lost;
    else if (how == "zero")
        fault.how = DumpFault::How::Zero;
    else if (how.rfind("zero-late-", 0) == 0 && ParseNumber(how.c_str() + 10, ms) && ms > 0 &&
             ms <= 60000) {
        // Bytes of 0x00 that come late: an end that any reply ends still has a moment for the
        // user's own end while its echo is on its way.
        fault.how = DumpFault::How::Zero;
        fault.late = std::chrono::milliseconds(ms);
    } else if (how.rfind("late-", 0) == 0 && ParseNumber(how.c_str() + 5, ms) && ms > 0 &&
               ms <= 60000) {
        fault.how = DumpFault::How::Late;
        fault.late = std::chrono::milliseconds(ms);
    } else
        return std::nullopt;
    return fault;
}

// Counts the dump requests the ECU hears and spoils the answers the faults name. Runs under the
// simulator's lock (EcuSimulator::SetAnswerHook).
class DumpFaults
{
public:
    explicit DumpFaults(std::vector<DumpFault> faults) : faults_(std::move(faults)) {}
    bool Empty() const { return faults_.empty(); }

    // Gets each request with the answer prepared for it, may change that answer in place, and
    // returns how much later it is to be sent. Unlike DumpMarks, it counts each selection and each
    // 'G' that comes, whatever its answer looks like, so the two classes can number the same
    // requests differently once answers go missing.
    std::chrono::milliseconds Apply(qyr::ecusim::SimRequest kind,
                                    const std::vector<uint8_t>& request,
                                    std::vector<uint8_t>& reply)
    {
        using qyr::ecusim::SimRequest;
        if (request.empty())
            return {};
        DumpFault::At at;
        int pass = 0;
        if (kind == SimRequest::DumpSelector) {
            at = DumpFault::At::Selection;
            pass = ++selections_;
            // The count of 'G' requests belongs to one selection: with "go2-3" the second 'G'
            // after the third selection is hit, however many came before that.
            goes_ = 0;
        } else if (kind == SimRequest::DumpStep && request[0] == 'G') {
            at = DumpFault::At::Go;
            pass = selections_;
            ++goes_;
        } else if (kind == SimRequest::DumpStep && request[0] == 'Z') {
            at = DumpFault::At::Abort;
            pass = ++aborts_;
        } else if (kind == SimRequest::DumpStep && request[0] == 'X') {
            at = DumpFault::At::Exit;
            pass = ++exits_;
        } else {
            // Any other request leaves the counters alone and its answer unchanged and on time.
            return {};
        }
        std::chrono::milliseconds late{0};
        for (DumpFault& fault : faults_) {
            if (fault.done || fault.at != at || fault.pass != pass ||
                (at == DumpFault::At::Go && fault.go != goes_))
                continue;
            // Each fault strikes once, so the program's repeat of the same request gets a normal
            // answer unless another fault names that one.
            fault.done = true;
            switch (fault.how) {
            case DumpFault::How::Late:
                late = fault.late;
                break;
            case DumpFault::How::Lost:
                // An emptied answer is how a lost one is expressed: the ECU has already acted on
                // the request, only the bytes are taken away.
                reply.clear();
                break;
            case DumpFault::How::Zero:
                // The length is kept, so the program receives as many bytes as it waits for, all
                // of them wrong.
                std::fill(reply.begin(), reply.end(), uint8_t(0));
                late = fault.late;
                break;
            }
            std::ofstream(fault.file) << "reached\n";
        }
        return late;
    }

private:
    std::vector<DumpFault> faults_;
    int selections_ = 0;
    int aborts_ = 0;
    int exits_ = 0;
    uint32_t goes_ = 0;
};

} // namespace

// Runs in phases whose order matters: read and check the options, load the memory images, hang the
// observers and faults on the simulated ECU, claim the port name, start serving, link the
// terminal, then sleep until a signal and undo it all. Everything that can be refused is refused
// before the link appears, so a program that finds the port finds a working ECU. The result is 0
// after a clean stop, 2 for unusable options and 1 for other failures.
int main(int argc, char** argv)
{
    std::string com = "COM1";
    // The environment gives the default and --ports replaces it. When both are absent the text
    // stays empty, and the claim and the link further down are skipped.
    std::string ports = std::getenv("QYR_PORTS") ? std::getenv("QYR_PORTS") : "";
    std::string image, ecuImage, ident, lockFile, logFile, memoryOut;
    bool identGiven = false;
    // The defaults double as "not given": -1 for the log table, because address 0 is a valid place
    // for one, and 0 for the rate and the lost-request counts, where 0 has no use of its own.
    long at = 0, logTable = -1, logSlots = 0, onlyBaud = 0, writeDelay = 0, answerDelay = 0,
         loseDumpGo = 0, losePassGo = 0, loseFirstPassGo = 0, logMarkBlocks = 0;
    std::string logMarkFile;
    std::vector<DumpMark> marks;
    std::vector<DumpFault> faults;
    bool pace = true, bigEndian = true;
    bool engine = false;
    bool garbage = false;
    std::string engineCycle, engineSpeedText = "1", silentWhen;
    long engineSeed = 1;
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
        if (arg == "--engine") {
            engine = true;
            continue;
        }
        if (arg == "--garbage") {
            garbage = true;
            continue;
        }
        if (arg == "--dump-mark" || arg == "--dump-copy") {
            // Both options share their first and last values, the point and the file to make;
            // --dump-copy has the source file between them. The test after this asks that the last
            // value's index, i + needed, is still below argc.
            const int needed = arg == "--dump-mark" ? 2 : 3;
            if (i + needed >= argc)
                return BadOption(arg + " needs " + std::to_string(needed) + " values");
            auto mark = ParseDumpMark(argv[i + 1]);
            if (!mark)
                return BadOption(arg + ": not a point of a dump: " + argv[i + 1]);
            if (needed == 3)
                mark->copyFrom = argv[i + 2];
            mark->file = argv[i + needed];
            // Options of this kind add up: each one given becomes its own mark, while a repeated
            // plain option replaces the earlier value.
            marks.push_back(std::move(*mark));
            i += needed;
            continue;
        }
        if (arg == "--log-mark") {
            if (i + 2 >= argc)
                return BadOption(arg + " needs 2 values");
            if (!ParseNumber(argv[i + 1], logMarkBlocks) || logMarkBlocks < 1)
                return BadOption(arg + ": not a count of blocks (1 or more): " + argv[i + 1]);
            logMarkFile = argv[i + 2];
            i += 2;
            continue;
        }
        if (arg == "--dump-fault") {
            if (i + 3 >= argc)
                return BadOption(arg + " needs 3 values");
            auto fault = ParseDumpFault(argv[i + 1], argv[i + 2]);
            if (!fault)
                return BadOption(arg + ": not a dump request and a fault: " + argv[i + 1] + " " +
                                 argv[i + 2]);
            fault->file = argv[i + 3];
            faults.push_back(std::move(*fault));
            i += 3;
            continue;
        }
        // At most one of the two pointers is set: it says which variable takes the value and, by
        // its type, whether the value is parsed as a number. A new option with one value needs
        // only a row here or in the table below, plus its check after the loop.
        std::string* text = arg == "--com"            ? &com
                            : arg == "--ports"        ? &ports
                            : arg == "--image"        ? &image
                            : arg == "--ecu"          ? &ecuImage
                            : arg == "--ident"        ? &ident
                            : arg == "--lock"         ? &lockFile
                            : arg == "--log"          ? &logFile
                            : arg == "--memory-out"   ? &memoryOut
                            : arg == "--engine-cycle" ? &engineCycle
                            : arg == "--engine-speed" ? &engineSpeedText
                            : arg == "--silent-when"  ? &silentWhen
                                                      : nullptr;
        long* number = arg == "--at"                   ? &at
                       : arg == "--only-baud"          ? &onlyBaud
                       : arg == "--log-table"          ? &logTable
                       : arg == "--engine-seed"        ? &engineSeed
                       : arg == "--write-delay"        ? &writeDelay
                       : arg == "--answer-delay"       ? &answerDelay
                       : arg == "--lose-dump-go"       ? &loseDumpGo
                       : arg == "--lose-pass-go"       ? &losePassGo
                       : arg == "--lose-first-pass-go" ? &loseFirstPassGo
                                                       : nullptr;
        if (arg == "--definition" || arg == "--calibration")
            return BadOption(arg + " is read by qyrsamples now: give --ecu with the image it "
                                   "writes (the demo's M4Sport.ecu)");
        // Neither table knows the name, so there is nowhere to put a value. Stray words without
        // dashes end here too.
        if (!text && !number)
            return BadOption("unknown option " + arg);
        const int needed = arg == "--log-table" ? 2 : 1;
        if (i + needed >= argc)
            return BadOption(arg + " needs " + (needed == 2 ? "two values" : "a value"));
        if (text) {
            *text = argv[++i];
            // Remembers that the option came at all, which the text alone can't tell; the identity
            // is set later only if it did.
            identGiven = identGiven || text == &ident;
            continue;
        }
        const char* value = argv[++i];
        if (!ParseNumber(value, *number))
            return BadOption(arg + ": not a number: " + value);
        // The second value of --log-table goes to its own variable. value is moved on inside the
        // condition, so that the message names the word that failed.
        if (arg == "--log-table" && !ParseNumber(value = argv[++i], logSlots))
            return BadOption(arg + ": not a number: " + value);
    }

    // The name becomes an entry of the port map: "COM" and a number, nothing that is a path.
    if (com.size() < 4 || com.compare(0, 3, "COM") != 0 ||
        com.find_first_not_of("0123456789", 3) != std::string::npos)
        return BadOption("the port name must be COM and a number, not " + com);
    const long memory = static_cast<long>(qyr::ecusim::kMemorySize);
    if (at < 0 || at >= memory)
        return BadOption("--at " + std::to_string(at) + " is outside the memory (0.." +
                         std::to_string(memory - 1) + ")");
    // A slot takes 2 bytes and the table may end exactly at the memory's end: 96 slots from 8000
    // give 8000 + 192 = 8192 and fit, 97 don't. A negative address passes, as it means that no
    // table was asked for.
    if (logTable >= memory || logSlots < 0 || (logTable >= 0 && logTable + 2 * logSlots > memory))
        return BadOption("--log-table " + std::to_string(logTable) + " " +
                         std::to_string(logSlots) + " does not fit the memory (0.." +
                         std::to_string(memory - 1) + ")");
    if (onlyBaud < 0)
        return BadOption("--only-baud must be a positive rate");
    if (loseDumpGo < 0 || loseDumpGo > 0xFFFFFF)
        return BadOption("--lose-dump-go must be a count of requests (1 or more)");
    // The two options set the same fault in the simulator, one for every pass and one for the
    // first pass alone, so only one of them can be in force.
    if (losePassGo < 0 || losePassGo > 0xFFFFFF || loseFirstPassGo < 0 ||
        loseFirstPassGo > 0xFFFFFF || (losePassGo > 0 && loseFirstPassGo > 0))
        return BadOption("--lose-pass-go and --lose-first-pass-go take a count of requests (1 or "
                         "more), one of them");
    if (writeDelay < 0 || writeDelay > 1000)
        return BadOption("--write-delay must be 0..1000 milliseconds");
    if (answerDelay < 0 || answerDelay > 1000)
        return BadOption("--answer-delay must be 0..1000 milliseconds");
    engine = engine || !engineCycle.empty();
    char* speedEnd = nullptr;
    const double engineSpeed = std::strtod(engineSpeedText.c_str(), &speedEnd);
    if (speedEnd == engineSpeedText.c_str() || *speedEnd != '\0')
        return BadOption("--engine-speed: not a number: " + engineSpeedText);
    // Written as a negated range on purpose to keep: strtod also reads "nan", for which each
    // comparison is false, so this form refuses it where "below 0.1 or above 100" would let it
    // through.
    if (!(engineSpeed >= 0.1 && engineSpeed <= 100))
        return BadOption("--engine-speed " + engineSpeedText + " is outside 0.1..100");
    // The engine takes a 32-bit seed; the limit keeps the cast further down from cutting bits off,
    // which would make two different seeds give the same run.
    if (engineSeed < 0 || engineSeed > 0xFFFFFFFFL)
        return BadOption("--engine-seed must be 0..4294967295");
    if (engine && ecuImage.empty())
        return BadOption("--engine needs --ecu");
    if (ident.size() > 13)
        return BadOption("--ident takes at most 13 characters (type and version), not " +
                         std::to_string(ident.size()));
    LockSettings lock;
    if (!lockFile.empty()) {
        if (auto error = ReadLockFile(lockFile, lock)) {
            std::fprintf(stderr, "ecusim: %s\n", error->c_str());
            return 1;
        }
    }
    std::FILE* requestLog = nullptr;
    if (!logFile.empty()) {
        // Opened for appending, so a log can grow over several runs, and marked to close on exec
        // so that no child process inherits it.
        requestLog = std::fopen(logFile.c_str(), "ae");
        if (!requestLog) {
            std::fprintf(stderr, "ecusim: cannot append to %s: %s\n", logFile.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    // Stop cleanly on Ctrl+C or a kill: block the signals here and wait for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Must come before any thread is started: threads inherit the mask of the one that makes them.
    // If one were left with these signals open, Ctrl-C could be delivered there and end the
    // process at once, with the link still in place and the memory not written.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Declared before the runner: the runner's engine thread ends before the engine does.
    std::unique_ptr<qyr::ecusim::EngineModel> engineModel;
    // Callbacks of the engine and of the simulated ECU refer to this recorder, so it too is
    // declared ahead of the runner and is destroyed after it.
    std::unique_ptr<qyr::ecusim::InternalLogRecorder> internalLog;
    EcuSimRunner sim;
    sim.Ecu().SetBigEndian(bigEndian);
    if (!image.empty()) {
        std::vector<uint8_t> bytes;
        if (auto error = ReadFile(image, bytes)) {
            std::fprintf(stderr, "ecusim: %s\n", error->c_str());
            return 1;
        }
        // The file was read to at most 8193 bytes and the start is below 8192, so the sum can't
        // overflow. An image of 192 bytes at 8000 just fits. For a file over the limit the message
        // gives no exact size, because reading stopped there.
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
    if (!ecuImage.empty()) {
        std::string error;
        const auto loaded = qyr::ecusim::ReadEcuImageFile(ecuImage, error);
        if (!loaded) {
            std::fprintf(stderr, "ecusim: %s\n", error.c_str());
            return 1;
        }
        qyr::ecusim::LoadEcuImage(sim.Ecu(), *loaded);
        // The engine and the ECU's own log are built from the loaded image, after its memory is in
        // place: the engine reads its map axes from there and the recorder its channels and rate.
        // Without the engine nothing advances the recorder, so none is made.
        if (engine) {
            if (auto problem = StartEngine(sim, *loaded, engineCycle, engineSpeed,
                                           static_cast<uint32_t>(engineSeed), engineModel)) {
                std::fprintf(stderr, "ecusim: %s\n", problem->c_str());
                return 1;
            }
            // An image with the internal-log options: the ECU records its own log.
            if (auto layout = qyr::ecusim::InternalLogLayoutOfImage(*loaded)) {
                internalLog = std::make_unique<qyr::ecusim::InternalLogRecorder>(
                    sim.Ecu(), std::move(*layout));
                qyr::ecusim::AttachInternalLog(*engineModel, *internalLog, sim.Ecu(),
                                               LogMarks(size_t(logMarkBlocks), logMarkFile));
                // As a unit's, the exit at the end of a dump of the log clears it.
                sim.Ecu().SetInternalLogClear([log = internalLog.get()] { log->Clear(); });
            }
        }
        // The lock file's own addresses win; the image only fills the gap.
        if (!lock.addresses)
            lock.addresses = loaded->passwords;
    }
    if (identGiven)
        sim.Ecu().SetIdentity(std::vector<uint8_t>(ident.begin(), ident.end()));
    // This check waits until here because only now is it known whether an image supplied the
    // addresses.
    if (!lockFile.empty()) {
        if (!lock.addresses)
            return BadOption("--lock without an image's password addresses needs an addresses "
                             "line in " +
                             lockFile);
        sim.Ecu().SetPassword(*lock.addresses, lock.password, lock.start, lock.length);
    }
    // The marks are made after the request's log line: a test that sees a mark finds the
    // request in the log.
    auto dumpMarks = std::make_shared<DumpMarks>(std::move(marks));
    // The observer is installed only when someone wants it. It holds the marks through a shared
    // pointer, so copies of the function object keep one set of counters between them.
    if (requestLog || !dumpMarks->Empty()) {
        sim.Ecu().SetRequestObserver(
            [requestLog, dumpMarks](const qyr::ecusim::LoggedRequest& request) {
                if (requestLog) {
                    const std::string line = LogLine(request);
                    std::fwrite(line.data(), 1, line.size(), requestLog);
                    // Flushed after each line, so the request is in the file before its mark can
                    // appear, and a run that gets killed still leaves its log.
                    std::fflush(requestLog);
                }
                dumpMarks->Take(request);
            });
    }
    if (!faults.empty()) {
        auto dumpFaults = std::make_shared<DumpFaults>(std::move(faults));
        sim.Ecu().SetAnswerHook([dumpFaults](qyr::ecusim::SimRequest kind,
                                             const std::vector<uint8_t>& request,
                                             std::vector<uint8_t>& reply) {
            return dumpFaults->Apply(kind, request, reply);
        });
    }
    if (logTable >= 0)
        sim.Ecu().SetLogTable(static_cast<uint16_t>(logTable), static_cast<int>(logSlots));
    if (onlyBaud > 0)
        sim.Ecu().AnswerOnlyAtBaud(static_cast<uint32_t>(onlyBaud));
    if (garbage)
        sim.Ecu().InjectFault(qyr::ecusim::Fault::Garbage, 0);
    // N counts from 1 on the command line and from 0 in the fault: --lose-dump-go 3 passes 2, the
    // number of 'G' requests let through before the lost one.
    if (loseDumpGo > 0)
        sim.Ecu().InjectFault(qyr::ecusim::Fault::LostRequest, 1, qyr::ecusim::SimRequest::DumpStep,
                              {0, 0, int(loseDumpGo - 1), 'G'});
    if (losePassGo > 0)
        sim.Ecu().LoseDumpGoInFirstDownload(int(losePassGo));
    if (loseFirstPassGo > 0)
        sim.Ecu().LoseDumpGoInFirstDownload(int(loseFirstPassGo), 1);
    sim.SetPacing(pace);
    sim.SetWriteDelay(std::chrono::milliseconds(writeDelay));
    sim.SetAnswerDelay(std::chrono::milliseconds(answerDelay));

    // Lives until main returns, which is after the link is removed at the end. Another ecusim can
    // therefore take the name only when the old link is already gone, and its new link can't be
    // mistaken for the old one.
    PortClaim claim;
    if (!ports.empty()) {
        std::string error;
        if (auto problem = MakePortFolder(ports))
            error = *problem;
        else
            claim.Take(ports, com, error);
        // The text decides, not the result of Take: both the folder and the claim fill it whenever
        // they fail, and it stays empty otherwise.
        if (!error.empty()) {
            std::fprintf(stderr, "ecusim: %s\n", error.c_str());
            return 1;
        }
    }
    // Serving begins only now, with observers, faults, delays and password in place, so even the
    // first request meets the ECU as the options describe it.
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
        // Fails when something that isn't a link has the name, and the message then gives the
        // system's reason. The check before it looks at the link itself, not at its target, so a
        // link to a terminal that no longer exists is still recognised and replaced.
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
    // Into a pipe or file the output would otherwise sit in a buffer while the program sleeps, and
    // a script that waits for the terminal's path would never see it.
    std::fflush(stdout);

    // The file is looked for a few times a second: the test that makes it waits on the program,
    // not on the moment the ECU falls silent.
    std::atomic<bool> stopping = false;
    std::thread silencer;
    if (!silentWhen.empty())
        silencer = std::thread([&] {
            // Runs until the file appears or the program stops. The fault is set once and stays,
            // so the thread is done after that. The pause between two looks is also about the
            // longest time the join at the end has to wait.
            while (!stopping) {
                std::error_code ec;
                if (fs::exists(silentWhen, ec)) {
                    sim.Ecu().InjectFault(qyr::ecusim::Fault::Silence, 0);
                    // Said once silent, so that what the test does next meets a silent ECU.
                    std::ofstream(silentWhen + ".silent") << "silent\n";
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });

    int signal = 0;
    // Takes one of the blocked signals as a plain return value, so the clean-up below is ordinary
    // code on the main thread and not a signal handler with its limits.
    sigwait(&stopSignals, &signal);
    // The watching thread uses the simulator, so it is told to end and joined before the simulator
    // stops. Leaving it joinable when its object is destroyed would terminate the program.
    stopping = true;
    if (silencer.joinable())
        silencer.join();
    // After this nothing changes the memory any more, so the copy written below is the final
    // state, and no request can reach the log file that is closed after it.
    sim.Stop();
    int result = 0;
    if (!memoryOut.empty()) {
        const std::vector<uint8_t> memory = sim.Ecu().Memory();
        qyr::os::AtomicFile out;
        // The file takes its name only with the commit, so an interrupted or failed write leaves
        // no half image under it. A failure sets the exit status but doesn't return, because the
        // link still has to be removed.
        if (!out.Open(memoryOut) || !out.Write(memory.data(), memory.size()) || !out.Commit()) {
            std::fprintf(stderr, "ecusim: cannot write %s\n", memoryOut.c_str());
            result = 1;
        }
    }
    if (requestLog)
        std::fclose(requestLog);
    std::error_code ec;
    // Removed only while it still points to this run's terminal: if someone has put another link
    // there, it stays. When the link can't be read the comparison is with an empty path, which
    // doesn't match either.
    if (!link.empty() && fs::read_symlink(link, ec) == sim.PortPath())
        fs::remove(link, ec);
    return result;
}
