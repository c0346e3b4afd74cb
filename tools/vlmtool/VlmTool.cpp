// vlmtool: inspects and edits structured files through libvelmora.so, loaded by name as the
// programs load it. Commands run in order on one current session, for example
//   vlmtool open setup.stf dump
//   vlmtool new insert 5 2 item 5 0 value 1002 "first" root save out.stf
// The whole command line is checked before the first command runs, so a mistake anywhere in
// it writes nothing.
#include "filelib/Lzrw1kh.h"
#include "filelib/ValueId.h"
#include "filelib/Velmora.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/FileDescriptor.h"
#include "platform/os/WholeFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Goes to stdout with status 0 when help is asked for, and to stderr with status 2 when no command
// is given. The argument counts and defaults listed here repeat those in Check and CheckArguments,
// so a change there needs one here.
const char kUsage[] = R"(usage: vlmtool COMMAND [ARGS] [COMMAND [ARGS]...]
Commands run in order on one current session:
  new                      start an empty session
  open FILE                open a structured file
  save FILE                save the session
  export FILE FORMAT       export the session in a logger format
  root                     cursor to the root
  item TYPE [INDEX]        cursor to child INDEX of TYPE (65535, the default: the last)
  close                    cursor to the parent
  next | prev              cursor to the next or previous sibling
  insert TYPE [COUNT]      add COUNT (default 1) children of TYPE to the current block
  value ID VALUE           store a value: a text for text identifiers, else an unsigned
                           number (decimal or 0x hex) that fits the identifier's size,
                           or raw bytes as hex:0a0b...
  data FILE                store a file's bytes as the block's data (1063 and 1066)
  delete-value ID          remove a value of the current block
  delete-item TYPE INDEX   remove child INDEX of TYPE and its subtree
  delete                   remove the current item (at the root: empty it)
  dump                     print the subtree at the cursor (the whole tree from the root):
                           block, parent, type[index], values
  compress IN OUT          compress a file: OUT holds its size and one LZRW1/KH block
  decompress IN OUT        restore a file that compress wrote; a cut or damaged one is refused
The whole command line is checked before anything runs. Exit status: 0 done, 1 a command
failed (the commands after it do not run), 2 the command line is malformed.
)";

constexpr char kPackedMagic[4] = {'L', 'Z', 'K', 'H'};
constexpr size_t kPackedHeader = 8; // the magic, then the unpacked size (4 bytes, low first)

// The library's functions as typed pointers. One list, VLM_EXPORTS, both declares the members and
// binds them in Load, so a new function needs its name added there and nowhere else in this
// struct.
struct Api
{
    qyr::os::DynamicLibrary library;
// clang-format off
#define VLM_EXPORTS(X) \
    X(OpenSession) \
    X(NewSession) \
    X(CloseSession) \
    X(SaveSession) \
    X(ExportSession) \
    X(GotoRoot) \
    X(GetTypeCount) \
    X(GetTypeList) \
    X(GetItemCount) \
    X(OpenItem) \
    X(NextItem) \
    X(PreviousItem) \
    X(CloseItem) \
    X(GetParentTID) \
    X(GetValueCount) \
    X(GetValueList) \
    X(GetValue) \
    X(GetValSize) \
    X(InsertValue) \
    X(InsertData) \
    X(DeleteValue) \
    X(InsertItemBlocks) \
    X(DeleteItem) \
    X(DeleteCurrentItem) \
    X(GetFileType) \
    X(GetLastVEStr) \
    X(Compress)
// clang-format on
#define VLM_MEMBER(name) decltype(&::name) name = nullptr;
    // Each member takes its type from the header's declaration. The operand of decltype is not
    // evaluated, so naming the function here creates no link-time need for the library.
    VLM_EXPORTS(VLM_MEMBER)
#undef VLM_MEMBER

    bool Load()
    {
        if (!library.Load("Velmora"))
            return false;
        // One missing export makes the result false, though the remaining names are still bound.
        // main stops on false, so no command runs on a partly filled table.
        bool all = true;
#define VLM_BIND(name)                                                                             \
    name = library.Function<decltype(&::name)>(#name);                                             \
    all = all && name;
        VLM_EXPORTS(VLM_BIND)
#undef VLM_BIND
        return all;
    }
};

// One command of the line, its arguments checked and converted before anything runs.
struct Step
{
    std::string name;
    std::vector<std::string> args;
    // Slot 0 holds the type or identifier, slot 1 the index, count or format: "item 5 2" gives {5,
    // 2} and "export F 3" gives {0, 3}.
    long long n[2] = {0, 0};
    std::vector<uint8_t> bytes; // the value to store
};

// A failure to report: the command, then what went wrong, naming the file where one is involved.
struct Failure
{
    std::string command;
    std::string reason;
};

std::string SystemReason(int code)
{
    return std::strerror(code);
}

// Reads a whole regular file; a directory, a device or a missing file gives the system's reason.
std::optional<std::string> ReadFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    // An empty optional means success and a filled one holds the error text; the checking helpers
    // below share this convention. On failure bytes is left as it was.
    qyr::os::FileBytes file = qyr::os::ReadWholeFile(path);
    if (!file.Ok())
        return "cannot read " + path + ": " + file.Reason();
    bytes = std::move(file.bytes);
    return std::nullopt;
}

// Whether the file can be opened for reading, without reading it.
std::optional<std::string> CheckReadable(const std::string& path)
{
    // A FIFO with no writer would hold up a plain blocking open. O_NONBLOCK lets the open return,
    // and the file type test below then refuses it.
    const qyr::os::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    const int fd = file.Get();
    if (!file)
        return "cannot read " + path + ": " + SystemReason(errno);
    struct stat st
    {
    };
    const bool ok = fstat(fd, &st) == 0;
    // A directory opens for reading without error, so its type has to be tested. Other special
    // files report EINVAL, and so does a failed fstat, since st starts zeroed.
    if (!ok || !S_ISREG(st.st_mode))
        return "cannot read " + path + ": " + SystemReason(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return std::nullopt;
}

// Whether a file can be written at path: its folder exists and takes new files, and the path
// is not a folder itself. The save writes beside the target and renames, so the folder counts.
std::optional<std::string> CheckWritable(const std::string& path)
{
    auto fail = [&](int code) { return "cannot write " + path + ": " + SystemReason(code); };
    // With no slash in it, an empty path would get "." as its folder and pass the tests below.
    if (path.empty())
        return fail(ENOENT);
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return fail(EISDIR);
    const size_t slash = path.find_last_of('/');
    // "out.stf" gives ".", "/out.stf" gives "/" and "a/b/out.stf" gives "a/b". The root needs its
    // own case because substr(0, 0) would be empty.
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0)
        return fail(errno);
    if (!S_ISDIR(st.st_mode))
        return fail(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return fail(errno);
    return std::nullopt;
}

// The first bytes of a regular file (at most count) and its size, without reading the rest.
std::optional<std::string> ReadHead(const std::string& path, size_t count,
                                    std::vector<uint8_t>& bytes, unsigned long long& size)
{
    const qyr::os::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = file.Get();
    if (!file)
        return "cannot read " + path + ": " + SystemReason(errno);
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = S_ISDIR(st.st_mode) ? EISDIR : errno ? errno : EINVAL;
        return "cannot read " + path + ": " + SystemReason(code);
    }
    size = static_cast<unsigned long long>(st.st_size);
    bytes.assign(count, 0);
    size_t got = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until count is reached or
    // the file ends. A caller sees a short file by the size of bytes.
    while (got < count) {
        const ssize_t n = ::read(fd, bytes.data() + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            return "cannot read " + path + ": " + SystemReason(code);
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return std::nullopt;
}

// Says what is wrong with a file the library would not open, from its signature and size
// alone: a large file is never read whole for this.
std::string DescribeUnopened(const std::string& path, const char* libraryText)
{
    static const char kSignature[] = "VELMORA v1.00 file\x1a";
    // Leaves out the literal's terminating zero, which gives 19 bytes; with the 4-byte size after
    // it, the head to read is 23 bytes.
    constexpr size_t kSignatureSize = sizeof kSignature - 1;
    std::vector<uint8_t> bytes;
    unsigned long long size = 0;
    if (auto error = ReadHead(path, kSignatureSize + 4, bytes, size))
        return *error;
    if (size == 0)
        return path + " is empty, not a structured file";
    if (bytes.size() >= kSignatureSize &&
        std::memcmp(bytes.data(), kSignature, kSignatureSize) == 0) {
        if (bytes.size() < kSignatureSize + 4)
            return path + " is cut short: it ends inside the root block's size";
        uint32_t subtree = 0;
        // The size is stored low byte first, so the bytes are folded in from the last: 10 01 00 00
        // gives 0x110, or 272, and the file is then expected to hold at least 23 + 272 = 295
        // bytes.
        for (int i = 3; i >= 0; --i)
            subtree = (subtree << 8) | bytes[kSignatureSize + static_cast<size_t>(i)];
        // The ULL keeps the sum in 64 bits, so a claimed size near 4 GiB does not wrap round to a
        // small number.
        const unsigned long long expected = kSignatureSize + 4ULL + subtree;
        if (size < expected)
            return path + " is cut short: its blocks take " + std::to_string(expected) +
                   " bytes, the file has " + std::to_string(size);
        return path + " is damaged: its blocks do not read back (" + libraryText + ")";
    }
    return path + " is not a file the library reads (" + libraryText + ")";
}

// One spelling of a path, so that "./a.stf" and "a.stf" are seen as one file.
std::string SamePath(const std::string& path)
{
    std::error_code ec;
    // Works on the text and the current folder, so a file that does not exist yet gets a name too:
    // in /tmp, "./a.stf" and "x/../a.stf" both become "/tmp/a.stf". Symbolic links are not
    // followed.
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// Parses a whole decimal or 0x hex number; false for anything else.
bool ParseNumber(const std::string& text, long long& value)
{
    // strtoll reads an empty text as 0 with end at the terminator, which the last test would
    // accept.
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise be taken for a new one.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0';
}

// Two digits make one byte, so "0a0b" appends 0x0a and 0x0b, and an empty text appends nothing and
// succeeds. Bytes before a bad pair stay appended, so a caller must drop the result on false.
bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes)
{
    if (text.size() % 2)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        long b = std::strtol(pair, &end, 16);
        // strtol would also take a leading space or sign, as in " 5" or "+5"; testing the first
        // character shuts those out.
        if (*end || !std::isxdigit(static_cast<unsigned char>(pair[0])))
            return false;
        bytes.push_back(static_cast<uint8_t>(b));
    }
    return true;
}

// The bytes InsertValue takes for the text of a value, or the reason it cannot be stored.
std::optional<std::string> ValueBytes(velmora::ValueID id, const std::string& text,
                                      std::vector<uint8_t>& bytes)
{
    const std::string name = "identifier " + std::to_string(id);
    const uint32_t fixed = velmora::FixedSize(id);
    // Tested before the identifier's class, so the prefix works for texts as well, and a text that
    // itself begins with "hex:" is read as bytes.
    if (text.rfind("hex:", 0) == 0) {
        if (!ParseHex(text.substr(4), bytes))
            return "bad hex for " + name + ": " + text;
        if (fixed && bytes.size() > fixed)
            return "too many bytes for " + name + " (" + std::to_string(fixed) + " bytes)";
        // InsertValue receives a pointer and no length, so the buffer must hold at least the fixed
        // size. For a 4-byte identifier hex:0a0b becomes 0a 0b 00 00, and the extra zero after it
        // ends the value if it is a text.
        bytes.resize(std::max<size_t>(bytes.size(), fixed), 0);
        bytes.push_back(0);
    } else if (velmora::IsText(id)) {
        bytes.assign(text.begin(), text.end());
        bytes.push_back(0);
    } else if (fixed == 0) {
        return name + " takes no number; give its bytes as hex:...";
    } else {
        // The upper end is 65535 for 2 bytes. At 8 bytes the shift would be by 64, which C++
        // leaves undefined, so all ones are used.
        const std::string range = " (" + std::to_string(fixed) + " bytes, 0.." +
                                  std::to_string(fixed >= 8 ? ~0ULL : (1ULL << (8 * fixed)) - 1) +
                                  ")";
        // strtoull skips leading space, so " -1" would hide its minus sign from the test on the
        // next line; it also reads an empty text as 0.
        if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
            return "not a number: " + text;
        // strtoull accepts a minus sign and wraps the result, so "-1" would come out as the
        // largest 64-bit number.
        const bool negative = text[0] == '-';
        errno = 0;
        char* end = nullptr;
        const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
        if (!end || *end != '\0')
            return "not a number: " + text;
        // A bit above the fixed size refuses the number: in 1 byte, 255 >> 8 is 0 and passes, 256
        // >> 8 is 1 and fails. The fixed < 8 test keeps the shift below 64.
        if (negative || errno == ERANGE || (fixed < 8 && number >> (8 * fixed)))
            return "value out of range for " + name + range;
        // Low byte first: 1000 in 2 bytes is E8 03.
        for (uint32_t i = 0; i < fixed; ++i)
            bytes.push_back(static_cast<uint8_t>(number >> (8 * i)));
    }
    // The limit counts the terminating zero that the hex and text branches append, so the message
    // gives one character less.
    if (velmora::IsShortText(id) && bytes.size() > velmora::kMaxShortText)
        return "text too long for " + name + " (at most " +
               std::to_string(velmora::kMaxShortText - 1) + " characters)";
    if (velmora::IsLongText(id) && bytes.size() > velmora::kMaxLongText)
        return "text too long for " + name + " (at most " +
               std::to_string(velmora::kMaxLongText - 1) + " characters)";
    return std::nullopt;
}

// Windows-1252 text as UTF-8 for the terminal, with quotes and control bytes escaped.
std::string ShowText(const std::string& text)
{
    // Covers 0x80 to 0x9F, where Windows-1252 departs from Unicode's numbering; elsewhere the byte
    // is the code point. A 0 marks a code with no character, which is shown as an escape.
    static const char16_t k80[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out = "\"";
    for (unsigned char c : text) {
        char32_t u = c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (u < 0x20 || u == 0x7F || (c >= 0x80 && u == 0)) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            // Two bytes: U+00E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // Three bytes: U+20AC becomes E2 82 AC. The table's entries are 16 bits wide, so no
            // code point needs four.
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out + "\"";
}

// Works in two passes: Check turns the line into steps_, then Run hands them to Execute one by
// one. handle_ is the session the steps share, so each one meets the cursor and the changes left
// by those before it.
class Tool
{
public:
    explicit Tool(Api& api) : v(api) {}
    // Checks the whole line; exit status 2 or 1 on a mistake, else runs it.
    int Run(int argc, char** argv);

private:
    int Check(int argc, char** argv);
    // Fills step.n and step.bytes as it checks. written holds the SamePath forms of the files that
    // earlier commands write.
    std::optional<std::string> CheckArguments(Step& step, const std::set<std::string>& written);
    bool Execute(const Step& step);
    // Returns false in every case, so a caller can write "return call || Fail(...)" or pass it on
    // as its own result.
    bool Fail(const std::string& command, const std::string& reason)
    {
        std::fprintf(stderr, "vlmtool: %s: %s\n", command.c_str(), reason.c_str());
        return false;
    }
    bool LibraryFail(const std::string& command) { return Fail(command, v.GetLastVEStr()); }
    // A failed write: the library's detail names the file and the system's reason ("cannot
    // write F: No space left on device"); without one, its text and the file.
    bool WriteFail(const std::string& command, const std::string& path)
    {
        const std::string text = v.GetLastVEStr();
        const size_t open = text.find(" (");
        if (open != std::string::npos && text.back() == ')') {
            // For "abc (xy)", open is 3 and the detail is the 2 characters from position 5, "xy".
            // A detail that does not name the path is passed over for the fallback below.
            const std::string detail = text.substr(open + 2, text.size() - open - 3);
            if (detail.find(path) != std::string::npos)
                return Fail(command, detail);
        }
        return Fail(command + " " + path, text);
    }
    // Starts an empty session when none is open, so a line may begin with insert or dump without
    // new. An open session is left as it is.
    bool Session()
    {
        if (handle_ < 0 && !v.NewSession(&handle_))
            return LibraryFail("new");
        return true;
    }
    bool Transcode(const Step& step);
    void Dump();
    void DumpBlock(int depth, int32_t parent, uint16_t type, int32_t index);
    std::string ValueText(int16_t id);

    Api& v;
    std::vector<Step> steps_;
    // -1 while no session is open; Session and Execute take a value from 0 up as an open one.
    int32_t handle_ = -1;
    // The number the next dumped block gets, shared by the whole recursion of DumpBlock.
    int32_t nextBlock_ = 0;
};

std::optional<std::string> Tool::CheckArguments(Step& s, const std::set<std::string>& written)
{
    // Converts argument i into its slot of s.n. A left-out optional argument takes the fallback
    // without the range test; both bounds are inclusive.
    auto number = [&](size_t i, const char* what, long long low, long long high,
                      long long fallback) -> std::optional<std::string> {
        long long& n = s.n[i < 2 ? i : 1];
        if (i >= s.args.size()) {
            n = fallback;
            return std::nullopt;
        }
        if (!ParseNumber(s.args[i], n))
            return std::string(what) + " is not a number: " + s.args[i];
        if (n < low || n > high)
            return std::string(what) + " " + s.args[i] + " is out of range (" +
                   std::to_string(low) + ".." + std::to_string(high) + ")";
        return std::nullopt;
    };
    // An input that an earlier command writes is checked when it is read.
    auto input = [&](const std::string& path) -> std::optional<std::string> {
        // In "save a.stf open ./a.stf" the file may not exist until the save has run, so the test
        // has to wait for the open itself.
        return written.count(SamePath(path)) ? std::nullopt : CheckReadable(path);
    };
    const std::string& n = s.name;
    if (n == "open" || n == "data")
        return input(s.args[0]);
    if (n == "save")
        return CheckWritable(s.args[0]);
    if (n == "export") {
        if (auto e = number(1, "format", 0, 65535, 0))
            return e;
        return CheckWritable(s.args[0]);
    }
    if (n == "compress" || n == "decompress") {
        if (auto e = input(s.args[0]))
            return e;
        return CheckWritable(s.args[1]);
    }
    if (n == "item") {
        if (auto e = number(0, "type", 0, 65535, 0))
            return e;
        return number(1, "index", 0, 65535, 65535);
    }
    if (n == "insert") {
        if (auto e = number(0, "type", 0, 65535, 0))
            return e;
        return number(1, "count", 1, 65535, 1);
    }
    if (n == "delete-item") {
        if (auto e = number(0, "type", 0, 65535, 0))
            return e;
        return number(1, "index", 0, 65535, 0);
    }
    if (n == "delete-value" || n == "value") {
        if (auto e = number(0, "identifier", 0, 65535, 0))
            return e;
        const auto id = static_cast<velmora::ValueID>(s.n[0]);
        if (!velmora::IsValueID(id))
            return s.args[0] + " is not a value identifier (1000..13999)";
        return n == "value" ? ValueBytes(id, s.args[1], s.bytes) : std::nullopt;
    }
    return std::nullopt;
}

int Tool::Check(int argc, char** argv)
{
    // The least and the most arguments of each command. The names also end an optional argument. A
    // new command needs an entry here to be recognized and a branch in Execute to run.
    const std::map<std::string, std::pair<size_t, size_t>> arity = {
        {"new", {0, 0}},          {"open", {1, 1}},        {"save", {1, 1}},   {"export", {2, 2}},
        {"root", {0, 0}},         {"item", {1, 2}},        {"close", {0, 0}},  {"next", {0, 0}},
        {"prev", {0, 0}},         {"insert", {1, 2}},      {"value", {2, 2}},  {"data", {1, 1}},
        {"delete-value", {1, 1}}, {"delete-item", {2, 2}}, {"delete", {0, 0}}, {"dump", {0, 0}},
        {"compress", {2, 2}},     {"decompress", {2, 2}},
    };
    std::set<std::string> written;
    for (int i = 1; i < argc;) {
        Step step;
        step.name = argv[i++];
        auto it = arity.find(step.name);
        if (it == arity.end()) {
            std::fprintf(stderr, "vlmtool: unknown command %s (vlmtool --help lists them)\n",
                         step.name.c_str());
            return 2;
        }
        // Required arguments are taken whatever they say: "save dump" saves to a file called dump.
        while (step.args.size() < it->second.first && i < argc)
            step.args.emplace_back(argv[i++]);
        // Optional arguments end at the next command's name.
        while (step.args.size() < it->second.second && i < argc && !arity.count(argv[i]))
            step.args.emplace_back(argv[i++]);
        if (step.args.size() < it->second.first) {
            std::fprintf(stderr, "vlmtool: %s: missing argument\n", step.name.c_str());
            return 2;
        }
        // A bad argument gives status 1, an unknown command or a missing argument 2. The first
        // mistake ends the check.
        if (auto error = CheckArguments(step, written)) {
            Fail(step.name, *error);
            return 1;
        }
        if (step.name == "save" || step.name == "export")
            written.insert(SamePath(step.args[0]));
        // Recorded after the command's own check, so "compress x x" still needs x to exist.
        if (step.name == "compress" || step.name == "decompress")
            written.insert(SamePath(step.args[1]));
        steps_.push_back(std::move(step));
    }
    return 0;
}

int Tool::Run(int argc, char** argv)
{
    if (int status = Check(argc, argv))
        return status;
    for (const Step& step : steps_) {
        if (!Execute(step))
            return 1;
    }
    return 0;
}

std::string Tool::ValueText(int16_t id)
{
    // The size is asked first so that the buffer fits the value. A value that cannot be read
    // prints as "?" and the dump goes on.
    int32_t size = 0;
    if (!v.GetValSize(id, &size, handle_))
        return "?";
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && !v.GetValue(id, bytes.data(), handle_))
        return "?";
    const auto valueId = static_cast<velmora::ValueID>(id);
    if (velmora::IsText(valueId)) {
        std::string text(bytes.begin(), bytes.end());
        if (!text.empty() && text.back() == '\0')
            text.pop_back();
        return ShowText(text);
    }
    // Eight bytes are the most that fit the 64-bit number. Larger fixed values, and values of
    // other classes that are not text, fall through to the hex form.
    if (velmora::ClassOf(valueId) == velmora::ValueClass::Fixed && bytes.size() <= 8 &&
        !bytes.empty()) {
        unsigned long long number = 0;
        // i is tested before it drops, so the unsigned index stops at 0. From the last byte down,
        // E8 03 gives 3 * 256 + 232 = 1000.
        for (size_t i = bytes.size(); i-- > 0;)
            number = (number << 8) | bytes[i];
        return std::to_string(number);
    }
    if (bytes.empty())
        return "(no data)";
    std::string out = "<" + std::to_string(bytes.size()) + " bytes> ";
    char hex[3];
    const size_t shown = std::min<size_t>(bytes.size(), 16);
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out += hex;
    }
    if (bytes.size() > shown)
        out += "...";
    return out;
}

// The cursor must stand on the block to print, since the library calls here work on the current
// block. depth counts from where the dump started.
void Tool::DumpBlock(int depth, int32_t parent, uint16_t type, int32_t index)
{
    // Taken before the children are visited, so numbers run top down: under root 0, a first child
    // with one child of its own gives 1 and 2, and the second child is 3.
    const int32_t block = nextBlock_++;
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    if (depth == 0 && type == 0)
        std::printf("%d root\n", block);
    else if (depth == 0)
        std::printf("%d type %u[%d]\n", block, type, index);
    else
        std::printf("%s%d parent %d type %u[%d]\n", indent.c_str(), block, parent, type, index);
    uint16_t count = 0;
    v.GetValueCount(&count, handle_);
    std::vector<int16_t> ids(count);
    v.GetValueList(ids.data(), handle_);
    for (int16_t id : ids)
        std::printf("%s  %u = %s\n", indent.c_str(), static_cast<uint16_t>(id),
                    ValueText(id).c_str());
    v.GetTypeCount(&count, handle_);
    std::vector<int16_t> types(count);
    v.GetTypeList(types.data(), handle_);
    // Types arrive as signed 16-bit numbers; cast back to unsigned, 65535 prints as 65535 and not
    // as -1.
    for (int16_t t : types) {
        uint16_t children = 0;
        v.GetItemCount(t, &children, handle_);
        for (int32_t i = 0; i < children; ++i) {
            // The recursion reads the child through the cursor, so the cursor has to go down
            // before the call and come back before the next child is opened by index.
            v.OpenItem(t, i, handle_);
            DumpBlock(depth + 1, block, static_cast<uint16_t>(t), i);
            v.CloseItem(handle_);
        }
    }
}

void Tool::Dump()
{
    int16_t fileType = 0;
    v.GetFileType(&fileType, handle_);
    std::printf("session %d, file type %d\n", handle_, fileType);
    // The walk opens and closes each child, so the cursor ends where it started.
    uint16_t type = 0;
    int32_t index = 0;
    // When there is no type to report, the block counts as the root, and type 0 selects that
    // heading in DumpBlock.
    if (!v.GetParentTID(&type, &index, handle_))
        type = 0;
    nextBlock_ = 0;
    DumpBlock(0, -1, type, index);
    // stdout is buffered when it goes to a pipe or a file and stderr is not; flushing keeps the
    // dump ahead of a later command's error.
    std::fflush(stdout);
}

bool Tool::Execute(const Step& s)
{
    const auto& a = s.args;
    const std::string& name = s.name;
    if (name == "compress" || name == "decompress")
        return Transcode(s);
    if (name == "new") {
        if (handle_ >= 0)
            v.CloseSession(handle_);
        // Without this, Session would take the closed handle for an open one and start nothing.
        handle_ = -1;
        return Session();
    }
    if (name == "open") {
        if (handle_ >= 0)
            v.CloseSession(handle_);
        handle_ = -1;
        // The check of the line skips a file that an earlier command writes, and other files may
        // have changed since, so each is tested at the moment of use.
        if (auto error = CheckReadable(a[0]))
            return Fail(name, *error);
        if (!v.OpenSession(a[0].c_str(), &handle_))
            return Fail(name, DescribeUnopened(a[0], v.GetLastVEStr()));
        return true;
    }
    if (!Session())
        return false;
    // Slot 0 is a type or an identifier, depending on the command. Numbers above 32767 keep their
    // 16 bits but change sign: 40000 is passed as -25536.
    const auto type = static_cast<int16_t>(s.n[0]);
    if (name == "save" || name == "export") {
        // The folder may have changed since the line was checked.
        if (auto error = CheckWritable(a[0]))
            return Fail(name, *error);
        const bool ok = name == "save"
                            ? v.SaveSession(a[0].c_str(), handle_)
                            : v.ExportSession(a[0].c_str(), static_cast<int16_t>(s.n[1]), handle_);
        return ok || WriteFail(name, a[0]);
    }
    if (name == "root")
        return v.GotoRoot(handle_) || LibraryFail(name);
    if (name == "item")
        return v.OpenItem(type, static_cast<int32_t>(s.n[1]), handle_) ||
               LibraryFail("item " + a[0]);
    if (name == "close")
        return v.CloseItem(handle_) || LibraryFail(name);
    if (name == "next")
        return v.NextItem(handle_) || LibraryFail(name);
    if (name == "prev")
        return v.PreviousItem(handle_) || LibraryFail(name);
    if (name == "insert")
        return v.InsertItemBlocks(type, static_cast<int16_t>(s.n[1]), handle_) ||
               LibraryFail("insert " + a[0]);
    if (name == "value")
        return v.InsertValue(type, s.bytes.data(), handle_) || LibraryFail("value " + a[0]);
    if (name == "data") {
        std::vector<uint8_t> bytes;
        if (auto error = ReadFile(a[0], bytes))
            return Fail(name, *error);
        if (bytes.size() > 0x7FFFFFFF)
            return Fail(name, a[0] + " is too large (at most 2 GiB)");
        return v.InsertData(static_cast<int32_t>(bytes.size()), bytes.data(), handle_) ||
               LibraryFail("data " + a[0]);
    }
    if (name == "delete-value")
        return v.DeleteValue(type, handle_) || LibraryFail("delete-value " + a[0]);
    if (name == "delete-item") {
        // The library takes an index past the end as the last child; a user naming one means
        // another child, so nothing is deleted.
        uint16_t children = 0;
        // A count that cannot be had is treated as no children, so the index test below refuses
        // the deletion.
        if (!v.GetItemCount(type, &children, handle_))
            children = 0;
        if (s.n[1] >= children)
            return Fail(name, "item " + a[0] + " has " + std::to_string(children) +
                                  " children; index " + a[1] + " is out of range");
        return v.DeleteItem(type, static_cast<int32_t>(s.n[1]), handle_) ||
               LibraryFail("delete-item " + a[0]);
    }
    if (name == "delete")
        return v.DeleteCurrentItem(handle_) || LibraryFail(name);
    if (name == "dump") {
        Dump();
        return true;
    }
    // Reached only by a command that is listed in Check but has no branch here.
    return Fail(name, "unknown command");
}

bool Tool::Transcode(const Step& s)
{
    const std::string& in = s.args[0];
    const std::string& out = s.args[1];
    std::vector<uint8_t> source;
    if (auto error = ReadFile(in, source))
        return Fail(s.name, *error);
    std::vector<uint8_t> result;
    if (s.name == "compress") {
        // The buffer below gives the block one byte more than the source. At this limit that makes
        // 0x7FFFFFFF, still within the int32_t that Compress returns.
        if (source.size() > 0x7FFFFFFE)
            return Fail(s.name, in + " is too large (at most 2 GiB)");
        // The block format has no length of its own; the header keeps the size so that a
        // cut file is told from a short one.
        result.resize(kPackedHeader + source.size() + 1);
        std::memcpy(result.data(), kPackedMagic, sizeof kPackedMagic);
        for (int i = 0; i < 4; ++i)
            result[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(source.size() >> (8 * i));
        const int32_t n = v.Compress(source.data(), result.data() + kPackedHeader,
                                     static_cast<int32_t>(source.size()));
        result.resize(kPackedHeader + static_cast<size_t>(n));
    } else {
        // The length is tested first, so that memcmp and the size bytes read below stay inside the
        // file.
        if (source.size() < kPackedHeader ||
            std::memcmp(source.data(), kPackedMagic, sizeof kPackedMagic) != 0)
            return Fail(s.name, in + " was not written by vlmtool compress (no LZKH header)");
        uint32_t stored = 0;
        for (int i = 3; i >= 0; --i)
            stored = (stored << 8) | source[4 + static_cast<size_t>(i)];
        const size_t blockSize = source.size() - kPackedHeader;
        if (blockSize == 0)
            return Fail(s.name, in + " is cut short: no block after its header");
        // Decoded with room for the stored size only: a damaged block never makes the tool
        // allocate what its items claim.
        result.resize(static_cast<size_t>(stored) + 1);
        // The buffer holds one byte more than the stored size, so a block that decodes to one byte
        // too many can return its count and be refused below. It also keeps the buffer from being
        // empty when the size is 0.
        const int64_t n = velmora::Lzrw1khDecompress(source.data() + kPackedHeader, result.data(),
                                                     blockSize, result.size());
        if (n < 0)
            return Fail(s.name, in + " is cut short or damaged: its block does not decode to the " +
                                    std::to_string(stored) + " bytes stored");
        if (static_cast<uint64_t>(n) != stored)
            return Fail(s.name, in + " is cut short or damaged: the block's stored size (" +
                                    std::to_string(stored) + " bytes) does not match the " +
                                    std::to_string(n) + " bytes it decodes to");
        result.resize(static_cast<size_t>(n));
    }
    std::string error;
    // The input was read whole and the result is complete before out is written, so a refused
    // input leaves out alone, and in and out may be the same file.
    if (!qyr::os::AtomicWriteFile(out, result.data(), result.size(), &error))
        return Fail(s.name, error);
    std::printf("%s: %zu bytes -> %s: %zu bytes\n", in.c_str(), source.size(), out.c_str(),
                result.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
        !std::strcmp(argv[1], "help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Api api;
    // Loading comes before the line is checked, so a missing library gives status 1 even for a
    // malformed line.
    if (!api.Load()) {
        std::fprintf(stderr, "vlmtool: cannot load the structured-file library: %s\n",
                     api.library.Error().c_str());
        return 1;
    }
    Tool tool(api);
    return tool.Run(argc, argv);
}
