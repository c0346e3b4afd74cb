#include "calprog/logging/LogLayout.h"

#include "calprog/model/DLLInterface.h"
#include "common/core/LittleEndian.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <sys/time.h>
#include <tuple>

namespace qyr::logging {

using namespace logitems;
using model::Param;
using model::Stdcom;

namespace {

namespace vid = velmora::ids;

// The library's code for "no item of that type", which the binding keeps quiet about because
// a reader expects it; a writer that has just added the item does not.
constexpr int32_t errTypeNotFound = 5;
constexpr int32_t NewestItem = 65535;
// The longest text a long-text value holds, its terminating zero not counted.
constexpr std::size_t MaxNotesText = 65533;

constexpr const char* MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

StampTime LocalStampTime()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    StampTime at;
    at.millisecond = static_cast<uint16_t>(now.tv_usec / 1000);
    at.second = static_cast<uint8_t>(std::min(local.tm_sec, 59));
    at.minute = static_cast<uint8_t>(local.tm_min);
    at.hour = static_cast<uint8_t>(local.tm_hour);
    at.day = static_cast<uint8_t>(local.tm_mday);
    at.month = static_cast<uint8_t>(local.tm_mon + 1);
    at.year = static_cast<uint16_t>(local.tm_year + 1900);
    return at;
}

StampTime RunStampTime(uint32_t ms)
{
    StampTime at;
    at.millisecond = static_cast<uint16_t>(ms % 1000);
    at.second = static_cast<uint8_t>(ms / 1000 % 60);
    at.minute = static_cast<uint8_t>(ms / 60000 % 60);
    at.hour = static_cast<uint8_t>(ms / 3600000 % 24);
    return at;
}

std::string NotesDate(const StampTime& at)
{
    const char* month = at.month >= 1 && at.month <= 12 ? MonthNames[at.month - 1] : "";
    return std::to_string(at.day) + " " + month + " " + std::to_string(at.year);
}

std::string NotesTime(const StampTime& at)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u:%02u", unsigned(at.hour), unsigned(at.minute));
    return text;
}

std::string PcLogNotes(std::string_view ecuType, std::string_view ecuVersion,
                       const StampTime& savedAt, std::string_view notes)
{
    std::string text = "PC log of ECU type '";
    text += ecuType.substr(0, 8);
    text += "' version '";
    text += ecuVersion.substr(0, 5);
    text += "'\r\nSaved on " + NotesDate(savedAt) + " at " + NotesTime(savedAt) + "\r\n";
    text += notes;
    return text;
}

LogLayout::LogLayout(model::DLLInterface& dll) : dll(dll)
{}

LogLayout::~LogLayout()
{
    Close();
}

void LogLayout::Close()
{
    for (int32_t mark : marks)
        dll.RemoveBookMark(mark);
    marks.clear();
    if (open)
        dll.CloseSession(session);
    open = false;
    session = -1;
    sourceCount = 0;
    dataItem.clear();
}

bool LogLayout::Refuse(std::string text)
{
    error = std::move(text);
    qyr::os::ShowMessage(error, "Error", qyr::os::MsgIcon::Error, qyr::os::MsgButtons::Ok);
    return false;
}

bool LogLayout::Fail(const char* call)
{
    const int32_t code = dll.GetLastVE();
    error = std::string("The log file could not be written: ") + call +
            " failed (structured-file library error " + std::to_string(code) + ")";
    Close();
    return false;
}

bool LogLayout::Usable()
{
    if (open)
        return true;
    if (error.empty())
        error = "No log session is open";
    return false;
}

bool LogLayout::Open(uint16_t type, int32_t index)
{
    if (dll.OpenItem(type, index, session))
        return true;
    // An item just added that cannot be opened is a failure like any other: say so.
    if (dll.GetLastVE() == errTypeNotFound)
        dll.GetLastVEStr();
    return Fail("OpenItem");
}

bool LogLayout::OpenNewest(uint16_t type)
{
    if (!dll.InsertItemBlocks(type, 1, session))
        return Fail("InsertItemBlocks");
    return Open(type, NewestItem);
}

bool LogLayout::EnterRoot()
{
    if (!dll.GotoRoot(session))
        return Fail("GotoRoot");
    return Open(RootType, 0);
}

bool LogLayout::Leave()
{
    return dll.CloseItem(session) || Fail("CloseItem");
}

bool LogLayout::PutBytes(uint16_t id, const uint8_t* bytes)
{
    return dll.InsertValue(id, bytes, session) || Fail("InsertValue");
}

bool LogLayout::PutText(uint16_t id, std::string_view text)
{
    const std::string zeroEnded(text);
    return PutBytes(id, reinterpret_cast<const uint8_t*>(zeroEnded.c_str()));
}

bool LogLayout::PutU8(uint16_t id, uint8_t value)
{
    return PutBytes(id, &value);
}

bool LogLayout::PutU16(uint16_t id, uint16_t value)
{
    uint8_t bytes[2];
    core::StoreU16LE(bytes, value);
    return PutBytes(id, bytes);
}

bool LogLayout::PutU32(uint16_t id, uint32_t value)
{
    uint8_t bytes[4];
    core::StoreU32LE(bytes, value);
    return PutBytes(id, bytes);
}

bool LogLayout::PutF64(uint16_t id, double value)
{
    uint8_t bytes[8];
    core::StoreF64LE(bytes, value);
    return PutBytes(id, bytes);
}

bool LogLayout::Mark(int32_t& bookmark)
{
    if (!dll.AddBookMark(&bookmark, session))
        return Fail("AddBookMark");
    marks.push_back(bookmark);
    return true;
}

bool LogLayout::Unmark(int32_t& bookmark)
{
    std::erase(marks, bookmark);
    return dll.RemoveBookMark(bookmark) || Fail("RemoveBookMark");
}

bool LogLayout::Build(const model::Ini<Stdcom>& definition, std::span<const LogSource> sources,
                      const ScalingFor& scaling, std::span<const uint32_t> leadingStamps)
{
    Close();
    error.clear();
    // Everything is checked before the library is touched, so bad input makes no session.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const LogSource& source = sources[i];
        if (source.param < 0 || source.param >= definition.ParamCount())
            return Refuse("Log source " + std::to_string(i) + " names parameter " +
                          std::to_string(source.param) +
                          ", which the ECU definition does not hold");
        if (!definition.GetParam(source.param))
            return Refuse("Log source " + std::to_string(i) + ": parameter " +
                          std::to_string(source.param) + " of the ECU definition has no address");
        if (source.rate < 0 || source.rate >= RateCount)
            return Refuse("Log source " + std::to_string(i) + " has the rate index " +
                          std::to_string(source.rate) + "; rate indexes run from 0 to " +
                          std::to_string(RateCount - 1));
        if (source.code > 0xFFFF || source.sampleSize < 0 || source.sampleSize > 2)
            return Refuse("Log source " + std::to_string(i) + " has the code " +
                          std::to_string(source.code) + " and the sample size " +
                          std::to_string(source.sampleSize));
    }

    if (!dll.NewSession(&session))
        return Fail("NewSession");
    open = true;
    if (!dll.SetDefaultSession(session))
        return Fail("SetDefaultSession");
    if (!OpenNewest(RootType))
        return false;

    std::span<const uint32_t> stampsDue = leadingStamps;
    // What each written source records: its address as written, its rate and its width.
    std::vector<std::tuple<int, int, bool>> recorded;
    int32_t written = 0;
    for (const LogSource& source : sources) {
        const Param<Stdcom>& logged = *definition.GetParam(source.param);
        const Stdcom& address = logged.Address();
        const int code = source.code >= 0 ? source.code : address.FlagByte() << 8 | address.Low();
        const bool word = source.sampleSize ? source.sampleSize == 2 : logged.IsWord() != 0;
        const std::tuple<int, int, bool> what{code, source.rate, word};
        if (std::find(recorded.begin(), recorded.end(), what) != recorded.end()) {
            dataItem.push_back(-1);
            ++sourceCount;
            continue;
        }
        recorded.push_back(what);
        dataItem.push_back(written++);
        if (!AddSource(logged, source))
            return false;
        int32_t sourceMark = marks.back();
        for (int q = 0; q < definition.ParamCount(); ++q) {
            const Param<Stdcom>* other = definition.GetParam(q);
            if (!other || !(other->Address() == logged.Address()))
                continue;
            const UserScaling user = scaling ? scaling(q) : UserScaling{};
            if (!AddChannel(*other, source.rate, user, sourceMark, stampsDue))
                return false;
        }
        if (!Unmark(sourceMark))
            return false;
        ++sourceCount;
    }
    return true;
}

// Leaves the source item bookmarked (the last of marks) for the channels' references.
bool LogLayout::AddSource(const Param<Stdcom>& logged, const LogSource& source)
{
    const int rate = source.rate;
    const std::string name = logged.Name() + "_SRC";
    const Stdcom& address = logged.Address();
    uint8_t addressBytes[2] = {address.Low(), address.FlagByte()};
    if (source.code >= 0) {
        addressBytes[0] = static_cast<uint8_t>(source.code);
        addressBytes[1] = static_cast<uint8_t>(source.code >> 8);
    }
    int32_t mark = -1;
    if (!OpenNewest(SourceType) || !PutText(vid::NameId, name) ||
        !PutBytes(vid::AddressId, addressBytes) || !Mark(mark) || !Leave())
        return false;
    if (!OpenNewest(DataType) || !PutText(vid::NameId, name) || !Leave())
        return false;
    // The width flag follows the logged parameter alone: another parameter at the same address
    // (a bit field in a word's low byte) must not halve or double how the samples are read.
    const bool word = source.sampleSize ? source.sampleSize == 2 : logged.IsWord() != 0;
    const uint8_t oneByte = word ? 0 : 1;
    return OpenNewest(RateType) && PutText(vid::NameId, name) &&
           PutU8(vid::RateCodeId, static_cast<uint8_t>(rate)) &&
           PutU8(vid::SampleSizeId, oneByte) && Leave();
}

bool LogLayout::AddChannel(const Param<Stdcom>& q, int rate, UserScaling scaling,
                           int32_t sourceMark, std::span<const uint32_t>& stampsDue)
{
    if (!AddScaling(q, scaling))
        return false;
    int32_t scalingMark = marks.back();
    for (uint32_t ms : stampsDue)
        if (!WriteStamp(RunStampTime(ms), PowerUpStamp, ms))
            return false;
    stampsDue = {};
    return OpenNewest(ChannelType) && PutText(vid::NameId, q.Name()) &&
           PutU8(vid::RateCodeId, static_cast<uint8_t>(rate)) &&
           (dll.CreateReference(sourceMark, SourceRef, vid::NameId, session) ||
            Fail("CreateReference")) &&
           (dll.CreateReference(scalingMark, ScalingRef, vid::NameId, session) ||
            Fail("CreateReference")) &&
           Unmark(scalingMark) && Leave();
}

// Leaves the scaling item bookmarked (the last of marks).
bool LogLayout::AddScaling(const Param<Stdcom>& q, UserScaling scaling)
{
    const double m = scaling.multiplier;
    const double c = scaling.offset;
    int32_t mark = -1;
    // A bit mask carries the item's own scale: the user scaling is folded into gains, offsets
    // and table values, which a bit mask does not have.
    if (q.IsBitField()) {
        return OpenNewest(BitMaskType) && PutText(vid::NameId, q.Name() + "_BM") &&
               PutF64(vid::MultiplierId, double(q.Scale())) &&
               PutU16(vid::MaskId, static_cast<uint16_t>(q.Mask())) &&
               PutF64(vid::MaxId, q.Max()) && PutF64(vid::MinId, q.Min()) && Mark(mark) && Leave();
    }
    const uint8_t isSigned = q.IsSigned() ? 1 : 0;
    const uint8_t oneByte = q.IsWord() ? 0 : 1;
    const model::FuncTable* table = q.GetFuncTable();
    // A table without entries would give readers nothing to convert through; such a parameter
    // is written as the linear item of its first value instead.
    if (table && table->Count() > 0) {
        if (!OpenNewest(TableType) || !PutText(vid::NameId, q.Name() + "_FT"))
            return false;
        for (uint16_t i = 0; i < table->Count(); ++i) {
            // Breakpoints are 16-bit in the file: a wider raw value is cut.
            if (!OpenNewest(PointType) ||
                !PutU16(vid::LookupRawId, static_cast<uint16_t>(table->RawAt(i))) ||
                !PutF64(vid::LookupValueId, double(table->ValueAt(i)) * m + c) || !Leave())
                return false;
        }
    } else {
        const bool empty = table != nullptr;
        const double gain = empty ? 0.0 : double(q.Scale()) * m;
        const double offset = empty ? 0.0 : double(q.Offset()) * m + c;
        if (!OpenNewest(LinearType) || !PutText(vid::NameId, q.Name() + "_SC") ||
            !PutF64(vid::MultiplierId, gain) || !PutF64(vid::OffsetId, offset))
            return false;
    }
    return PutF64(vid::MinId, q.Min()) && PutF64(vid::MaxId, q.Max()) &&
           PutU8(vid::SignedId, isSigned) && PutU8(vid::SampleSizeId, oneByte) && Mark(mark) &&
           Leave();
}

bool LogLayout::StoreSamples(int source, std::span<const uint8_t> samples)
{
    if (!Usable())
        return false;
    if (source < 0 || source >= sourceCount)
        return Refuse("The log has no source " + std::to_string(source));
    if (samples.size() > std::size_t(std::numeric_limits<int32_t>::max()))
        return Refuse("Too many samples for one log source");
    if (dataItem[std::size_t(source)] < 0)
        return true;
    static const uint8_t none = 0;
    return EnterRoot() && Open(DataType, dataItem[std::size_t(source)]) &&
           (dll.InsertData(static_cast<int32_t>(samples.size()),
                           samples.empty() ? &none : samples.data(), session) ||
            Fail("InsertData")) &&
           Leave() && Leave();
}

bool LogLayout::StoreSamplesInPlace(std::span<const std::size_t> sizes, const FillSamples& fill)
{
    if (!Usable())
        return false;
    // Checked before any space is made: a session must never be left holding data blocks
    // that nobody wrote.
    if (sizes.size() != std::size_t(sourceCount))
        return Refuse("Samples for " + std::to_string(sizes.size()) + " log sources; the log has " +
                      std::to_string(sourceCount));
    for (std::size_t size : sizes)
        if (size > std::size_t(std::numeric_limits<int32_t>::max()))
            return Refuse("Too many samples for one log source");
    std::vector<std::span<uint8_t>> spaces;
    spaces.reserve(sizes.size());
    if (!dll.Provides("InsertDataSpace")) {
        // A library from before blocks written in place: the samples made here and copied in.
        std::vector<std::vector<uint8_t>> samples(sizes.size());
        for (std::size_t source = 0; source < sizes.size(); ++source) {
            samples[source].resize(sizes[source]);
            spaces.emplace_back(samples[source]);
        }
        fill(spaces);
        for (int source = 0; source < sourceCount; ++source)
            if (!StoreSamples(source, samples[std::size_t(source)]))
                return false;
        return true;
    }
    // A source that writes nothing is filled into scratch space.
    std::vector<std::vector<uint8_t>> scratch(sizes.size());
    for (int source = 0; source < sourceCount; ++source) {
        const std::size_t size = sizes[std::size_t(source)];
        if (dataItem[std::size_t(source)] < 0) {
            scratch[std::size_t(source)].resize(size);
            spaces.emplace_back(scratch[std::size_t(source)]);
            continue;
        }
        uint8_t* at = nullptr;
        if (!EnterRoot() || !Open(DataType, dataItem[std::size_t(source)]))
            return false;
        if (!dll.InsertDataSpace(static_cast<int32_t>(size), &at, session))
            return Fail("InsertDataSpace");
        if (!Leave() || !Leave())
            return false;
        spaces.emplace_back(at, size);
    }
    try {
        fill(spaces);
    } catch (...) {
        // Half-written data must not reach a file.
        Close();
        throw;
    }
    return true;
}

bool LogLayout::SetRunTime(uint32_t ms)
{
    return Usable() && EnterRoot() && PutU32(vid::TimeId, ms) && Leave();
}

bool LogLayout::AddTimeStamp(const StampTime& at, uint8_t marker, uint32_t ms)
{
    return Usable() && EnterRoot() && WriteStamp(at, marker, ms) && Leave();
}

// A new stamp item below the item open now.
bool LogLayout::WriteStamp(const StampTime& at, uint8_t marker, uint32_t ms)
{
    return OpenNewest(StampType) && PutU16(vid::MillisecondsId, at.millisecond) &&
           PutU8(vid::SecondsId, at.second) && PutU8(vid::MinutesId, at.minute) &&
           PutU8(vid::HoursId, at.hour) && PutU8(vid::DayId, at.day) &&
           PutU8(vid::MonthId, at.month) && PutU16(vid::YearId, at.year) &&
           PutU8(vid::MarkerByteId, marker) && PutU32(vid::TimeId, ms) && Leave();
}

bool LogLayout::AddNotes(std::string_view ecuType, std::string_view ecuVersion,
                         const StampTime& savedAt, std::string_view notes)
{
    return AddNotesText(PcLogNotes(ecuType, ecuVersion, savedAt, notes));
}

bool LogLayout::AddNotesText(std::string_view text)
{
    // The notes sit beside the run item, under the file's root, where every reader of data
    // files looks for them.
    if (!Usable())
        return false;
    if (!dll.GotoRoot(session))
        return Fail("GotoRoot");
    uint16_t count = 0;
    if (!dll.GetItemCount(NotesType, &count, session))
        return Fail("GetItemCount");
    if (count == 0 && !dll.InsertItemBlocks(NotesType, 1, session))
        return Fail("InsertItemBlocks");
    // A text stops at its first zero in the file, and one longer than the value holds would
    // cost the whole log: both are cut.
    text = text.substr(0, std::min(text.find('\0'), MaxNotesText));
    return Open(NotesType, 0) && PutText(NotesTextId, text) && Leave();
}

bool LogLayout::Save(const std::string& fileName)
{
    if (!Usable())
        return false;
    // The session stays as it was, so the caller may try another name.
    if (!dll.SaveSession(fileName, session)) {
        error = "The log file " + fileName + " could not be saved";
        return false;
    }
    error.clear();
    return true;
}

} // namespace qyr::logging
