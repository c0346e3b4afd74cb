#pragma once

// The run-data model: one TDA per open data file turns the session's channel items into
// outputs (logged channels with their chains of calibration stages, or calculated maths
// channels) and its lap markers into laps. Samples stay inside the structured-file library and
// are read in place through the address it gives; nothing is copied. A channel's samples are
// asked of the library when the channel is first read (the library leaves them in the file
// until then), so an open reads the file's tree and setup but not its runs.
//
// Every entry point expects the session's logger item as the current block and leaves it so.
#include "logprog/model/VelmoraImport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qyr::logmodel {

// Item types and values of a data session.
namespace dataitems {
inline constexpr uint16_t Input = 100;
inline constexpr uint16_t Linear = 101;
inline constexpr uint16_t Table = 102;
inline constexpr uint16_t Channel = 107;
inline constexpr uint16_t Point = 108;
inline constexpr uint16_t Group = 110;
inline constexpr uint16_t Reference = 112;
inline constexpr uint16_t Mask = 126;
inline constexpr uint16_t Equation = 130;
inline constexpr uint16_t RateGroup = 133;
inline constexpr uint16_t Data = 135;
inline constexpr uint16_t LapMarker = 137;
inline constexpr uint16_t Notes = 138;
inline constexpr uint16_t Integrator = 144;

inline constexpr uint16_t Name = 1002;
inline constexpr uint16_t Minimum = 1005;
inline constexpr uint16_t Maximum = 1006;
inline constexpr uint16_t Signed = 1009;
inline constexpr uint16_t ByteSelect = 1010; // also a rate group's sample width
inline constexpr uint16_t Gain = 1011;
inline constexpr uint16_t Offset = 1012;
inline constexpr uint16_t Time = 1018;
inline constexpr uint16_t TargetType = 1024;
inline constexpr uint16_t Breakpoint = 1025;
inline constexpr uint16_t PointValue = 1031;
inline constexpr uint16_t MaskBits = 1048;
inline constexpr uint16_t Rate = 1050;
inline constexpr uint16_t ReferenceNumber = 1052;
inline constexpr uint16_t Blob = 1063;
inline constexpr uint16_t DateFirst = 1067; // 1067 to 1073: ms, s, min, h, day, month, year
inline constexpr uint16_t SourceCode = 1074;
inline constexpr uint16_t Calculated = 1086;
inline constexpr uint16_t MarkerMode = 1097;
inline constexpr uint16_t Beacon = 1117;
inline constexpr uint16_t NotesText = 1135;

inline constexpr uint16_t ScalingRef = 65;
inline constexpr uint16_t SourceRef = 1;
} // namespace dataitems

// One calibration stage.
class TSensors
{
public:
    // 0: the whole sample; k >= 1: the 8 bits starting at bit k - 1 of a 16-bit sample; 10
    // until the stages are finished (then the sample width decides).
    uint8_t Shift = 0;
    uint16_t Kind = 0; // 101 linear, 102 table, 126 bit mask
    double Gain = 1.0;
    double Offset = 0.0;
    std::vector<std::pair<uint16_t, double>> Points; // raw breakpoint, value
    uint16_t Mask = 255;

    bool operator==(const TSensors&) const = default;
    double ConvertRaw(int32_t raw) const;
    double ConvertReal(double x) const;

private:
    template <typename T> double Lookup(T x) const;
};

struct TOutput
{
    uint8_t* Data = nullptr; // inside the library; only the distance repair writes through it
    int32_t DataSize = 0;
    // A bookmark of the samples' data item: before they are asked for (Data null, DataSize
    // already known), and after, to ask the library again whether the file still holds them
    // (TDA::CheckSamples); -1 when there are none, or they could not be read.
    int32_t DataMark = -1;
    uint8_t EightBit = 0;
    uint8_t RateIndex = 0;
    double Minimum = 0;
    double Maximum = 0;
    std::string Name;
    bool IsMaths = false;
    bool IsSigned = false;
    bool MinimumKnown = false;
    bool MaximumKnown = false;
    // First: the channel's own scaling; last: the stage nearest the raw input.
    std::vector<TSensors> Stages;
};

struct TLT
{
    int32_t LapTime = 0;
    int32_t StartTime = 0;
    int32_t EndTime = 0;
    std::vector<int32_t> Splits;
};

class TDA
{
public:
    explicit TDA(SessionHandle session) : Session(session) {}
    // Gives back the bookmarks of samples never asked for.
    ~TDA();
    TDA(const TDA&) = delete;
    TDA& operator=(const TDA&) = delete;
    TDA(TDA&&) = default; // the moved-from one is left without outputs, so without bookmarks
    TDA& operator=(TDA&&) = delete;

    int32_t ChannelCount = 0;
    std::vector<TLT> Laps;
    int32_t FastestLap = 0;
    uint16_t LoggerKind = 0;
    int32_t BeaconMode = -1;
    SessionHandle Session;
    int32_t DistanceChannel = -1;
    // Set by the distance repair when more than one channel is named "Distance": which is the
    // run's distance cannot be told, so none is taken as it and none has its samples rewritten
    // (the repair writes into the session, and a save keeps what it wrote). The open road tells
    // the user.
    bool DistanceNameShared = false;
    // Mutable: a channel's samples are asked for on its first read (LoadSamples).
    mutable std::vector<TOutput> Outputs;
    // The file's name and why, when the samples could not be read or the file no longer
    // holds those read (the file cut or written into since the open, or its disk failing to
    // give a page of them); empty otherwise. From then on every channel reads as having no
    // samples: none made from the changed file is shown or written.
    mutable std::string SampleError;
    // Whether the user has been told SampleError, so a file is reported once.
    mutable bool SampleErrorShown = false;
    // The run time in ms that BuildConversionTables measures each channel's samples against
    // (ChannelFault); 0 or less measures only the rate codes. The open road sets the file's.
    int32_t CheckRunTime = 0;
    // The channels the last BuildConversionTables left out because the file describes their
    // samples wrongly, each as "channel \"<name>\": <why>" (ChannelFault), or, measured
    // against a run time, lacks them: no rate group or sample block of its input's name, an
    // empty block, an input without a name, rate groups of one name that disagree.
    std::vector<std::string> RefusedChannels;
    // The names of the channels the last BuildConversionTables left out (of RefusedChannels
    // but for the maths it named as not calculated).
    std::vector<std::string> RefusedNames;
    // Measured, whether a maths channel left uncalculated is named in RefusedChannels with why
    // (the open road sets it once it has calculated what it could).
    bool NamePendingMaths = false;
    // Maths channels a library brought in: one whose inputs this run lacks is no damage of it.
    std::vector<std::string> OptionalMaths;

    // True when at least one channel item has a rate. A channel whose samples cannot be read as
    // described is left out and named in RefusedChannels.
    bool BuildConversionTables();
    // Asks the library for the channel's samples if not done yet; false when the channel has
    // none or they cannot be read (SampleError says why). Every reader of Outputs[c].Data
    // comes through here (ChannelSamples, GetRawValue, GetRealValue) or calls it first.
    bool LoadSamples(int32_t channel) const;
    // Asks the library whether the file still holds the samples read so far (one ask, for one
    // channel in use, stands for all: the library looks at the file once for every value mapped
    // from it): the one check that every reader meets, through the open-file table before a window
    // reads and again before an export keeps what it wrote (a mapped page of a file rewritten in
    // place shows the new bytes). False when SampleError is set; every channel then has no samples.
    // With why, the caller tells the user (why is SampleError); without, the installed notifier
    // does, once.
    bool CheckSamples(std::string* why = nullptr) const;
    // Lets go of the samples of the channels of that name, before their items leave the file
    // (a maths library replacing them): a bookmark of a deleted item would read as the file
    // changed. They read as having none until the tables are built again.
    void ForgetSamples(const std::string& name) const;
    int32_t GetRawValue(int32_t channel, int32_t t) const;
    double GetRealValue(int32_t channel, int32_t t) const;
    double RawToReal(int32_t channel, int32_t raw) const;
    double GetMinimum(int32_t channel) const;
    double GetMaximum(int32_t channel) const;
    bool IsWordChannel(int32_t channel) const;
    bool IsMathsChannel(int32_t channel) const;
    int32_t GetRatePeriod(int32_t channel) const;
    std::string GetChannelName(int32_t channel) const;
    // Of channel 0 for a negative index; null when there is none.
    const TSensors* GetFirstStage(int32_t channel) const;
    // Exact, case-sensitive; -1 when none.
    int32_t FindChannel(const std::string& name) const;
    int32_t GetDistanceChannel() const { return DistanceChannel; }
    // Finds "Distance" and makes its stored samples never decrease; touches nothing where two
    // channels bear the name (DistanceNameShared).
    void FixDistanceChannel();
    // The literal repair, one read per millisecond of the run; kept for the benchmark only.
    void FixDistanceChannelPerMillisecond();
    void SortLapMarkers();
    // The run time lap markers are measured against: CheckRunTime, or the logger item's time
    // where no open set it; 0 or less when the run has none.
    int32_t MarkerRunTime() const;
    // Rebuilds Laps and FastestLap; beacon -1 is found from the markers. Returns the lap count.
    int32_t BuildLapList(int32_t& beacon);
    // Channel item indexes of maths channels already calculated and still to calculate.
    bool GetMathsChannels(std::vector<int32_t>& calculated, std::vector<int32_t>& pending);

private:
    // Forgets every channel's samples once SampleError is set.
    void DropSamples() const;
    bool Valid(int32_t channel) const
    {
        return channel >= 0 && channel < static_cast<int32_t>(Outputs.size());
    }
    int32_t DistanceStart();
};

// Tells the user SampleError of a run-data object, once; the program installs one that shows
// a box after the event under way (a check may run inside a paint). Returns the one replaced;
// none installed: nothing is said here (the graph says it after its drawing).
using SampleErrorNotifier = std::function<void(const std::string&)>;
SampleErrorNotifier SetSampleErrorNotifier(SampleErrorNotifier notifier);

// What a channel's walk to its input found beside the stages.
struct ChainSource
{
    std::string input;         // the input's name, which its rate group and data item carry
    bool rateGroup = false;    // the input's rate group item
    bool rate = false;         // with a rate index
    bool dataItem = false;     // a data item of the input's name, with samples or not
    bool data = false;         // its data item, with samples
    int32_t dataBlocks = 1;    // different data items of the input's name (the first is read)
    int32_t allDataBlocks = 1; // every data item of the input's name, alike or not
    std::string error;         // what the library said when the samples could not be read
    std::string broken;        // why the walk stopped before an input: a link, a loop, a scaling
    std::string scaling;       // the name of the channel's own scaling
    // Why a stage cannot convert the samples as its writer meant (a gain, a mask, a table's
    // point lost, read as a default); the stages are built all the same.
    std::string damaged;
};

// Builds a logged channel's stages, sample width, rate and sample address, with the cursor on
// its channel item (index among the channel items) and loggerMark a bookmark of the logger
// item; the cursor ends anywhere. False when a reference cannot be followed or the chain of
// channels comes back to one already passed (source->broken says which). With deferSamples the
// samples are not asked for: DataMark marks their data item for TDA::LoadSamples.
bool BuildChannelChain(SessionHandle session, int32_t index, int32_t loggerMark, TOutput& output,
                       ChainSource* source = nullptr, bool deferSamples = false);
// Why the maths channel under the cursor cannot be calculated as its file describes it: no
// link to its equation, an empty equation or a term of it without operation or number, an input
// link that cannot be followed; empty when none. inputs gets the names of the inputs its links
// reach. The cursor ends where it started.
std::string MathsChannelFault(SessionHandle session, std::vector<std::string>* inputs = nullptr);
// Why a stored equation's token codes (a constant as MathsToken::Constant) would not be
// calculated as written: a code that is no operation; empty when none.
std::string EquationFault(const std::vector<int32_t>& codes);
// Why a built channel's samples cannot be read as its file describes them, measured against
// the run time in ms (not measured when 0 or less); empty when they can: a rate code past the
// rate table, a sample size that reads 2-byte samples as twice as many 1-byte ones, a block
// that ends before the run does (its last value would be held to the end), or one that ends
// far after it (its samples stretched over the run, most never shown). longestPeriod is the
// longest sample period of the file's channels: a cut of a run (an abstract of a zoom) keeps
// every block from one of its multiples before the cut to one after.
std::string ChannelFault(const TOutput& output, int32_t runTime, int32_t longestPeriod = 0);
// Raw and engineering values of a built channel at time t, as TDA reads them.
int32_t RawValueOf(const TOutput& output, int32_t t);
double RealValueOf(const TOutput& output, int32_t t);

// Whether a lap marker at that time lies inside a run of that many ms (any time does where the
// run time is unknown, 0 or less). The open names those outside (LapMarkerFaults) and every
// reader of the markers leaves them out: laps, the lap times table, the lap plot, the track.
inline bool LapMarkerInRun(int32_t time, int32_t runTime)
{
    return runTime <= 0 || (time >= 0 && time <= runTime);
}
// The lap markers of the logger item under the cursor that lie past the end of a run of that
// many ms, each as "lap marker <n> at <ms> ms lies past ..."; BuildLapList makes no lap of them.
std::vector<std::string> LapMarkerFaults(SessionHandle session, int32_t runTime);

// Channel names with their channel index, sorted without regard to case: every output
// (group <= 0) or the names of output group number group - 1 that the model knows.
void FillChannelList(const TDA& tda, std::vector<std::pair<std::string, int32_t>>& list,
                     int32_t group, SessionHandle session);

// Beacon source codes to their nominal value.
uint8_t NormaliseBeaconNumber(uint8_t code);

} // namespace qyr::logmodel
