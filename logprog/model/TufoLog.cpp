/*
 * Translates between the logger's raw files and VELMORA sessions, and keeps the login.
 * WriteRawSetup opens a setup and has RawSetupBytes pack its logger item into bytes. ConvertLog
 * opens a raw setup, takes rate and inputs from it to work out the record layout of the log,
 * regroups the samples by input in memory, then adds markers, data and rate groups to that session
 * and saves it under the data file's name. Both hold the library and the session in guard objects,
 * and both depend on the logger item being the current block while they work.
 */
#include "logprog/model/TufoLog.h"

#include "logprog/model/DataAccess.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/VelmoraImport.h"

#include "common/core/LittleEndian.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/OwnerOnlyFile.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/mman.h>

namespace qyr::logmodel {

namespace {

namespace di = dataitems;
namespace fs = std::filesystem;

// The samples of every input in one block (64 MB for an hour of 20 inputs at 10 ms). Filled
// once and handed to the library, so it is never zeroed; large pages, where the system gives
// them, spare the page fault per 4 KB that a fresh block costs on first touch.
class SampleBlock
{
public:
    // aligned_alloc wants a multiple of the alignment, so the size is rounded up to whole 2 MB
    // pages: 5,000,000 bytes take three. A size of 0 still takes one page, so a null Data() means
    // that memory ran out.
    explicit SampleBlock(size_t size)
    {
        constexpr size_t LargePage = size_t(2) << 20;
        const size_t rounded = (std::max<size_t>(size, 1) + LargePage - 1) / LargePage * LargePage;
        data_ = static_cast<uint8_t*>(std::aligned_alloc(LargePage, rounded));
        if (data_)
            ::madvise(data_, rounded, MADV_HUGEPAGE); // advice only: 4 KB pages do as well
    }
    ~SampleBlock() { std::free(data_); }
    SampleBlock(const SampleBlock&) = delete;
    SampleBlock& operator=(const SampleBlock&) = delete;
    uint8_t* Data() const { return data_; }

private:
    uint8_t* data_ = nullptr;
};

constexpr uint16_t InputKindId = 1051;
constexpr uint16_t KindAddId = 1090;
constexpr uint16_t InputWordId = 1059;
// Stands when the session gives no rate; TufoSamplePeriod makes it 10 ms.
constexpr int32_t DefaultRateCode = 3;
// Bytes before the first record; StartTime uses the first 12.
constexpr size_t HeaderSize = 18;
constexpr char TufoSection[] = "Tufo";

// A load of the library of its own, released at the end.
class ExtraLoad
{
public:
    ExtraLoad() : loaded_(LoadVelmora()) {}
    ~ExtraLoad()
    {
        // Frees only what this object loaded, so loads and releases stay paired.
        if (loaded_)
            FreeVelmora();
    }
    ExtraLoad(const ExtraLoad&) = delete;
    ExtraLoad& operator=(const ExtraLoad&) = delete;
    bool Loaded() const { return loaded_; }

private:
    bool loaded_;
};

// An opened session, closed at the end.
class OpenedSession
{
public:
    explicit OpenedSession(const std::string& file) : opened_(vlm::OpenSession(file, handle_)) {}
    ~OpenedSession()
    {
        if (opened_)
            vlm::CloseSession(handle_);
    }
    OpenedSession(const OpenedSession&) = delete;
    OpenedSession& operator=(const OpenedSession&) = delete;
    bool Opened() const { return opened_; }
    SessionHandle Handle() const { return handle_; }

private:
    // Must stay declared before opened_: members are initialised in this order, and opened_'s
    // initialiser passes handle_ to OpenSession. The other way round, DefaultSession would
    // overwrite the handle.
    SessionHandle handle_ = DefaultSession;
    bool opened_;
};

// Low byte first: 1000 (0x03E8) is stored as E8 03.
void PutLe16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

int32_t RateCodeOf(SessionHandle session)
{
    uint8_t code = DefaultRateCode;
    vlm::GetU8(di::Rate, code, session);
    return code;
}

using Clock = std::chrono::sys_seconds;

// The header's start time; nothing when its fields do not form a date and time.
std::optional<Clock> StartTime(const uint8_t* header)
{
    using namespace std::chrono;
    // Six 16-bit words, low byte first: second, minute, hour, day, month from 0, year from 1900. A
    // month of 2 and a year of 124 mean March 2024.
    const unsigned second = core::LoadU16LE(header), minute = core::LoadU16LE(header + 2),
                   hour = core::LoadU16LE(header + 4);
    const unsigned day = core::LoadU16LE(header + 6), month = core::LoadU16LE(header + 8);
    const int yearValue = 1900 + core::LoadU16LE(header + 10);
    const year_month_day date{year(yearValue), std::chrono::month(month + 1),
                              std::chrono::day(day)};
    // The month is tested as read, because the chrono type holds a single byte and 256 + 1 could
    // pass for January.
    if (month > 11 || !date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
}

// Splits the time into midnight and the rest, and writes them from seconds up to the year. Unlike
// in the log's header, the month counts from 1 and the year is written in full. Stops at the first
// item that fails.
bool PutMarkerDate(Clock when, SessionHandle s)
{
    using namespace std::chrono;
    const sys_days dayStart = floor<days>(when);
    const year_month_day date(dayStart);
    const hh_mm_ss<seconds> time(when - dayStart);
    return vlm::PutU16(di::DateFirst, 0, s) &&
           vlm::PutU8(di::DateFirst + 1, uint8_t(time.seconds().count()), s) &&
           vlm::PutU8(di::DateFirst + 2, uint8_t(time.minutes().count()), s) &&
           vlm::PutU8(di::DateFirst + 3, uint8_t(time.hours().count()), s) &&
           vlm::PutU8(di::DateFirst + 4, uint8_t(unsigned(date.day())), s) &&
           vlm::PutU8(di::DateFirst + 5, uint8_t(unsigned(date.month())), s) &&
           vlm::PutU16(di::DateFirst + 6, uint16_t(int(date.year())), s);
}

// One record's marker: its code, the record's index, which is also its second in the run, and the
// seconds to add to the log's start time.
struct Marker
{
    uint8_t code = 0;
    int32_t record = 0;
    uint32_t stamp = 0;
};

} // namespace

// Each period divides 1000 exactly, so ConvertLog gets a whole number of rows per second, from 100
// at code 3 down to 1.
int32_t TufoSamplePeriod(int32_t rateCode)
{
    switch (rateCode) {
    case 3:
        return 10;
    case 4:
        return 20;
    case 5:
        return 50;
    case 6:
        return 100;
    case 7:
        return 200;
    case 8:
        return 500;
    default:
        return 1000;
    }
}

// Must agree with TufoSamplePeriod: for codes 3 to 9 the period is the divisor times 10 ms, as
// with code 5, which gives 5 and 50 ms. Change both together.
uint16_t TufoRateDivisor(int32_t rateCode)
{
    switch (rateCode) {
    case 3:
        return 1;
    case 4:
        return 2;
    case 5:
        return 5;
    case 6:
        return 10;
    case 7:
        return 20;
    case 8:
        return 50;
    case 9:
        return 100;
    default:
        return 0;
    }
}

// Five leading bytes, then five per input, so two inputs give 15 bytes. The logger item must be
// the current block, since the rate and the inputs are looked up from there.
std::vector<uint8_t> RawSetupBytes(int32_t session)
{
    std::vector<uint8_t> bytes;
    PutLe16(bytes, TufoRateDivisor(RateCodeOf(session)));
    const uint16_t inputs = vlm::GetItemCount(di::Input, session);
    PutLe16(bytes, inputs);
    bytes.push_back(3);
    for (uint16_t i = 0; i < inputs; ++i) {
        // An input that cannot be opened keeps these zeros and still gets its entry, so the
        // entries match the count written above.
        uint16_t kind = 0;
        uint8_t add = 0;
        uint16_t word = 0;
        if (vlm::OpenItem(di::Input, i, session)) {
            vlm::GetU16(InputKindId, kind, session);
            vlm::GetU8(KindAddId, add, session);
            vlm::GetU16(InputWordId, word, session);
            vlm::CloseItem(session);
        }
        // Kinds 0 to 3 become 16, 32, 64 and 128; higher values pass unchanged. The add value then
        // goes on top, so kind 1 with an add of 2 gives 34.
        uint8_t code = static_cast<uint8_t>(kind);
        if (code <= 3)
            code = static_cast<uint8_t>(16 << code);
        bytes.push_back(static_cast<uint8_t>(code + add));
        PutLe16(bytes, 0);
        // The logger reads this word high byte first.
        bytes.push_back(static_cast<uint8_t>(word >> 8));
        bytes.push_back(static_cast<uint8_t>(word));
    }
    return bytes;
}

bool WriteRawSetup(const std::string& setupFile, const std::string& rawFile)
{
    // Declared before the session so that it is destroyed after it: the session has to be closed
    // while the library is still loaded.
    ExtraLoad library;
    if (!library.Loaded())
        return false;
    OpenedSession session(setupFile);
    if (!session.Opened() || !vlm::OpenItem(TufoLoggerType, 0, session.Handle()))
        return false;
    const std::vector<uint8_t> bytes = RawSetupBytes(session.Handle());
    return os::AtomicWriteFile(rawFile, bytes.data(), bytes.size());
}

// The log is a header followed by one record per second. A record holds a four-byte stamp, a
// marker code and then rows of samples, with one 16-bit value per input in each row. The data file
// wants each input's samples in one run, so they are rearranged in memory first and the session is
// changed only after the whole log has been read.
bool ConvertLog(const std::string& rawSetup, const std::string& rawLog, const std::string& dataFile,
                const TufoProgress& progress)
{
    const auto label = [&](const char* text) {
        if (progress.label)
            progress.label(text);
    };
    const auto bar = [&](int32_t position) {
        if (progress.bar)
            progress.bar(position, 100);
    };
    label("Processing Setup");
    bar(0);
    ExtraLoad library;
    if (!library.Loaded()) {
        ErrorBox("Failed to load VELMORA dll.", HelpVelmoraMissing);
        return false;
    }
    OpenedSession session(rawSetup);
    if (!session.Opened()) {
        ErrorBox("Error opening setup file.");
        return false;
    }
    const SessionHandle s = session.Handle();
    if (!vlm::OpenItem(TufoLoggerType, 0, s))
        return false;

    const int32_t rateCode = RateCodeOf(s);
    const int32_t period = TufoSamplePeriod(rateCode);
    const int32_t rows = 1000 / period;
    const uint16_t inputs = vlm::GetItemCount(di::Input, s);
    // Read now and used twice at the end, for an input's data item and for its rate group.
    std::vector<std::string> names(inputs);
    for (uint16_t i = 0; i < inputs; ++i) {
        if (vlm::OpenItem(di::Input, i, s)) {
            vlm::GetText(di::Name, names[i], s);
            vlm::CloseItem(s);
        }
    }
    // Closes the log on every way out; a null file is not passed to fclose.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(rawLog.c_str(), "rb"),
                                                         &std::fclose);
    std::error_code sizeError;
    const uintmax_t fileSize = file ? fs::file_size(rawLog, sizeError) : 0;
    if (!file || sizeError) {
        ErrorBox("Error reading " + rawLog + ": " + os::FileProblem(rawLog));
        return false;
    }
    // Two bytes for each sample plus the five leading ones: 20 inputs at 10 ms give 20 * 2000 / 10
    // + 5 = 4005. It is at least 5, so it can be divided by.
    const size_t recordSize = size_t(inputs) * 2000 / size_t(period) + 5;
    // A file no longer than its header counts as empty; the unsigned subtraction would otherwise
    // wrap round to a huge size.
    const uintmax_t body = fileSize > HeaderSize ? fileSize - HeaderSize : 0;
    // The division drops an unfinished last record: 12133 bytes with 4005-byte records give 3. The
    // cap of 2147483 records keeps every time in milliseconds within 32 bits.
    const auto records =
        static_cast<int32_t>(std::min<uintmax_t>(body / recordSize, uintmax_t(INT32_MAX / 1000)));
    uint8_t header[HeaderSize] = {};
    // This read also moves the file on to the first record, so it has to come before the loop. A
    // missing start time matters only if there are markers.
    const bool headerRead = std::fread(header, 1, HeaderSize, file.get()) == HeaderSize;
    const std::optional<Clock> start = headerRead ? StartTime(header) : std::nullopt;

    label("Processing Data");
    const size_t perInput = size_t(records) * size_t(rows);
    // Every byte is written below, so the block starts uninitialised.
    const size_t inputBytes = perInput * 2;
    SampleBlock samples(size_t(inputs) * inputBytes);
    if (!samples.Data()) {
        ErrorBox("Not enough memory to convert " + rawLog);
        return false;
    }
    std::vector<uint8_t*> out(inputs);
    for (uint16_t i = 0; i < inputs; ++i)
        out[i] = samples.Data() + size_t(i) * inputBytes;
    std::vector<Marker> markers;
    // The log is read a few hundred kilobytes at a time, so it never sits in memory whole.
    const int32_t chunkRecords = int32_t(std::max<size_t>(1, (256u << 10) / recordSize));
    std::vector<uint8_t> chunk(size_t(chunkRecords) * recordSize);
    for (int32_t first = 0; first < records; first += chunkRecords) {
        const int32_t count = std::min(chunkRecords, records - first);
        // The count came from the file's size, so a short read is an error and not the normal end.
        if (std::fread(chunk.data(), recordSize, size_t(count), file.get()) != size_t(count)) {
            ErrorBox("Error reading " + rawLog);
            return false;
        }
        const uint8_t* record = chunk.data();
        for (int32_t k = first; k < first + count; ++k, record += recordSize) {
            // 255 means that the record carries no marker.
            if (record[4] != 255)
                markers.push_back({record[4], k, core::LoadU32LE(record)});
            // The log holds samples low byte first, data items high byte first. One input at a
            // time, so each input's block is written in one run per record.
            const size_t at = size_t(k) * size_t(rows) * 2;
            const size_t stride = size_t(inputs) * 2;
            for (uint16_t i = 0; i < inputs; ++i) {
                // Skips the five leading bytes and the inputs before this one, then goes down the
                // rows by stride. With three inputs, row 2 of input 1 lies at 5 + 2 + 2 * 6 = 19.
                const uint8_t* sample = record + 5 + size_t(i) * 2;
                uint8_t* to = out[i] + at;
                for (int32_t row = 0; row < rows; ++row, sample += stride, to += 2) {
                    to[0] = sample[1];
                    to[1] = sample[0];
                }
            }
        }
        // Stops at 99; the last step is left for the writing.
        bar(int32_t(int64_t(first + count) * 99 / records));
    }

    // From here on the first failure stops the remaining writes and leads to the error box at the
    // end.
    bool written = true;
    if (!markers.empty()) {
        if (!start)
            WarningBox(TufoBadStartDate);
        // Counted before the insert, so the new markers are opened after those the setup already
        // has.
        const uint16_t first = vlm::GetItemCount(di::LapMarker, s);
        written = vlm::InsertItemBlocks(di::LapMarker, uint16_t(markers.size()), s);
        for (size_t m = 0; written && m < markers.size(); ++m) {
            const Marker& marker = markers[m];
            written = vlm::OpenItem(di::LapMarker, int32_t(first + m), s) &&
                      vlm::PutU8(di::SourceCode, marker.code, s) &&
                      vlm::PutI32(di::Time, marker.record * 1000, s) &&
                      (!start || PutMarkerDate(*start + std::chrono::seconds(marker.stamp), s)) &&
                      vlm::CloseItem(s);
        }
    }
    // Each item opened so far has been closed again, so this sets the logger item's own time.
    written = written && vlm::PutI32(di::Time, records * 1000, s);

    label("Writing Data");
    if (written && inputs > 0) {
        const uint16_t firstData = vlm::GetItemCount(di::Data, s);
        const uint16_t firstRate = vlm::GetItemCount(di::RateGroup, s);
        written = vlm::InsertItemBlocks(di::Data, inputs, s) &&
                  vlm::InsertItemBlocks(di::RateGroup, inputs, s);
        for (uint16_t i = 0; written && i < inputs; ++i) {
            // A log without records still gets its data items, but InsertData is not called for
            // them.
            written = vlm::OpenItem(di::Data, firstData + i, s) &&
                      (perInput == 0 || vlm::InsertData(int32_t(inputBytes), out[i], s)) &&
                      vlm::PutText(di::Name, names[i], s) && vlm::CloseItem(s) &&
                      vlm::OpenItem(di::RateGroup, firstRate + i, s) &&
                      vlm::PutText(di::Name, names[i], s) && vlm::PutU8(di::ByteSelect, 0, s) &&
                      vlm::PutU8(di::Rate, uint8_t(rateCode), s) && vlm::CloseItem(s);
        }
    }
    bar(100);
    // After a failed write SaveSession is not called, so no half-filled session is saved.
    if (!written || !vlm::SaveSession(dataFile, s)) {
        ErrorBox(vlm::GetLastVEStr());
        return false;
    }
    return true;
}

std::string TufoPasswordPath()
{
    return os::BesideSettingsStore(TufoPasswordFileName);
}

TufoLogin LoadTufoLogin()
{
    TufoLogin login;
    RegString(ProgramName, TufoSection, "Host", login.host, false);
    RegInteger(ProgramName, TufoSection, "Port", login.port, false);
    RegString(ProgramName, TufoSection, "User", login.user, false);
    // The default password stays unless the file yields one.
    if (auto password = os::ReadOwnerOnlyFile(TufoPasswordPath(), 256))
        login.password = *password;
    return login;
}

bool SaveTufoLogin(const TufoLogin& login, std::string* error)
{
    // The settings functions read and write through the same argument, so they are given a copy
    // they may change.
    TufoLogin stored = login;
    RegString(ProgramName, TufoSection, "Host", stored.host, true);
    RegInteger(ProgramName, TufoSection, "Port", stored.port, true);
    RegString(ProgramName, TufoSection, "User", stored.user, true);
    return os::WriteOwnerOnlyFile(TufoPasswordPath(), login.password, error);
}

} // namespace qyr::logmodel
