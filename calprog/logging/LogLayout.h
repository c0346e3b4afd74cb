#pragma once

// The layout of the log data files (".stf") that the calibration program writes: the PC data
// logger from live values and the conversion of the ECU's internal log. Both fill one session
// of the structured-file library through this writer and save it; the log-analysis program
// reads what it holds.
#include "calprog/model/Ini.h"
#include "calprog/model/Stdcom.h"
#include "calprog/model/UserScaling.h"
#include "filelib/VelmoraIds.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::model {
class DLLInterface;
}

namespace qyr::logging {

// Item types and value identifiers of a log data file, in one place for the writer and its
// readers.
namespace logitems {

namespace ids = velmora::ids;

constexpr uint16_t RootType = ids::ecu::LoggerDefinitionType;          // 3
constexpr uint16_t SourceType = ids::loggerfiles::StandardChannelType; // 100
constexpr uint16_t LinearType = ids::loggerfiles::SensorType;          // 101
constexpr uint16_t TableType = ids::loggerfiles::TableType;            // 102
constexpr uint16_t ChannelType = ids::loggerfiles::ChannelType;        // 107
constexpr uint16_t PointType = ids::loggerfiles::PointType;            // 108
constexpr uint16_t BitMaskType = 126;
constexpr uint16_t RateType = ids::loggerfiles::RateGroupBType; // 133
constexpr uint16_t DataType = ids::loggerfiles::SampleDataType; // 135
constexpr uint16_t StampType = ids::loggerfiles::LapMarkerType; // 137
constexpr uint16_t NotesType = ids::ecu::NotesType;             // 138

constexpr uint16_t NotesTextId = 1135;

// The references of a channel item: to its source, and to its scaling item.
constexpr uint16_t SourceRef = 1;
constexpr uint16_t ScalingRef = 65;

} // namespace logitems

// The sample periods in milliseconds that a rate index (value 1050) stands for.
inline constexpr int RatePeriods[] = {1,    2,    5,    10,    20,    50,    100,    200,   500,
                                      1000, 2000, 5000, 10000, 30000, 60000, 120000, 300000};
inline constexpr int RateCount = static_cast<int>(std::size(RatePeriods));
// One sample every 20 ms: the PC data logger's rate.
inline constexpr int Rate20ms = 4;

// One recorded source: a live parameter of the definition and the rate of its samples.
struct LogSource
{
    int param = -1;
    int rate = Rate20ms;
    // The ECU's own code for the samples (flag byte x 256 + low byte) as the source's address;
    // -1: the parameter's address.
    int code = -1;
    // Bytes per sample as recorded (1 or 2); 0: the parameter's width.
    int sampleSize = 0;
};

using model::UserScaling;

// A clock reading as time stamps and notes carry it. A conversion that knows no date leaves
// day, month and year 0.
struct StampTime
{
    uint16_t millisecond = 0;
    uint8_t second = 0;
    uint8_t minute = 0;
    uint8_t hour = 0;
    uint8_t day = 0;
    uint8_t month = 0;
    uint16_t year = 0;
};

// A time stamp of a run that knows no clock: ms from the start as hours, minutes, seconds and
// milliseconds, the date 0.
StampTime RunStampTime(uint32_t ms);

// The PC's local date and time now.
StampTime LocalStampTime();

// Marker sources of a time stamp: a stamp at the start and the end of recording, a marker the
// user inserted.
inline constexpr uint8_t PowerUpStamp = 0;
inline constexpr uint8_t HandMarker = 1;

// "5 Mar 2026" and "9:07": the date and time of the notes header, never in the user's locale.
std::string NotesDate(const StampTime& at);
std::string NotesTime(const StampTime& at);
// The notes text of a PC log: a header naming the ECU and the time of saving, then the user's
// notes.
std::string PcLogNotes(std::string_view ecuType, std::string_view ecuVersion,
                       const StampTime& savedAt, std::string_view notes);

// Builds one log session and saves it. The caller owns the binding; the writer owns its
// session and closes it when it is built again, closed or destroyed.
//
// Every call into the library is checked. The first failure stops the writer: the session is
// closed, the failure is shown once (by the binding, in its words) and every later call
// returns false without a word, so nothing is ever written into the wrong item or saved
// half-built. Bad input (a source without a parameter, a rate outside the known periods) is
// refused before the library is touched, with a message of its own.
class LogLayout
{
public:
    // The multiplier and offset to fold into the scaling items of a parameter (by index).
    using ScalingFor = std::function<UserScaling(int param)>;

    explicit LogLayout(model::DLLInterface& dll);
    ~LogLayout();
    LogLayout(const LogLayout&) = delete;
    LogLayout& operator=(const LogLayout&) = delete;

    // A new session with the root, and per source its source, data and rate items, and per
    // parameter at the source's address (in definition order) a scaling item and a channel
    // item that refers to both. A source that records what an earlier one records (a parameter
    // set up twice, or two bit fields of one byte) writes nothing: its samples are the earlier
    // one's, and a second set of items of the same names would leave the log program unable to
    // tell which channel reads which samples. Without scaling every parameter keeps its own (1, 0).
    // leadingStamps: time stamps (ms from the start, RunStampTime) written once, after the
    // first scaling item and before the first channel item.
    bool Build(const model::Ini<model::Stdcom>& definition, std::span<const LogSource> sources,
               const ScalingFor& scaling = {}, std::span<const uint32_t> leadingStamps = {});

    // The samples of source i, oldest first: one byte each, or two bytes high byte first.
    bool StoreSamples(int source, std::span<const uint8_t> samples);
    // The samples of every source at once, written where the session keeps them rather than
    // made elsewhere and copied in: sizes[i] bytes for source i, each of which fill writes
    // through spaces[i], in StoreSamples' form. The spaces hold only while fill runs. With a
    // library of a version that cannot give the spaces, they are made here and copied in.
    using FillSamples = std::function<void(std::span<const std::span<uint8_t>> spaces)>;
    bool StoreSamplesInPlace(std::span<const std::size_t> sizes, const FillSamples& fill);
    // The run time: from the start of recording to the last recorded value.
    bool SetRunTime(uint32_t ms);
    // A time stamp or marker at ms from the start of the run, made at the clock time at.
    bool AddTimeStamp(const StampTime& at, uint8_t marker, uint32_t ms);
    // The notes of a PC log (PcLogNotes).
    bool AddNotes(std::string_view ecuType, std::string_view ecuVersion, const StampTime& savedAt,
                  std::string_view notes);
    // A notes text made by the caller (the internal-log conversion has a header of its own).
    // A second call replaces the text.
    bool AddNotesText(std::string_view text);
    // Saves the session under fileName; the library writes beside it and renames, so a failed
    // save leaves any older file as it was.
    bool Save(const std::string& fileName);

    void Close();
    bool IsOpen() const { return open; }
    int SourceCount() const { return sourceCount; }
    int32_t Session() const { return session; }
    // Why the last call failed; empty after a success.
    const std::string& Error() const { return error; }

private:
    bool Refuse(std::string text);
    bool Fail(const char* call);
    bool Usable();
    bool EnterRoot();
    bool OpenNewest(uint16_t type);
    bool Open(uint16_t type, int32_t index);
    bool Leave();
    bool PutText(uint16_t id, std::string_view text);
    bool PutU8(uint16_t id, uint8_t value);
    bool PutU16(uint16_t id, uint16_t value);
    bool PutU32(uint16_t id, uint32_t value);
    bool PutF64(uint16_t id, double value);
    bool PutBytes(uint16_t id, const uint8_t* bytes);
    bool Mark(int32_t& bookmark);
    bool Unmark(int32_t& bookmark);

    bool AddSource(const model::Param<model::Stdcom>& logged, const LogSource& source);
    bool AddChannel(const model::Param<model::Stdcom>& q, int rate, UserScaling scaling,
                    int32_t sourceMark, std::span<const uint32_t>& stampsDue);
    bool WriteStamp(const StampTime& at, uint8_t marker, uint32_t ms);
    bool AddScaling(const model::Param<model::Stdcom>& q, UserScaling scaling);

    model::DLLInterface& dll;
    int32_t session = -1;
    bool open = false;
    int sourceCount = 0;
    // Per source, the index of its data item; -1 for a source that records what an earlier one
    // records (the same address, read the same way at the same rate), which writes nothing.
    std::vector<int32_t> dataItem;
    // Bookmarks held while building, released when a failure stops the build.
    std::vector<int32_t> marks;
    std::string error;
};

} // namespace qyr::logging
