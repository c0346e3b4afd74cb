#pragma once

// The PC data logger's recording: up to 40 live parameters sampled at a 20 ms tick from the
// values the link library posts, kept in memory while recording and written into a log
// session (LogLayout) when it stops. Plain C++: the hidden logger window (TOLEForm) gives it
// the posted values, the parameter-window rows at the start and the notes; tests drive it
// directly with values and message times of their choosing.
#include "calprog/logging/LogLayout.h"

#include "calprog/model/Ini.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/UserScaling.h"
#include "platform/os/WindowMessages.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qyr::model {
class DLLInterface;
template <class AddressT> class IniMap;
} // namespace qyr::model

namespace qyr::logging {

class LoggingHost;

// What the recording asks of its surroundings.
class PcLogSite
{
public:
    virtual ~PcLogSite() = default;
    // The link library's subscriptions of the logger's window (TStatusWnd's facade): the
    // library's result code.
    virtual int AddReadParameter(const uint8_t* frame, int key) = 0;
    virtual int ClearReadParameter(const uint8_t* frame, int key) = 0;
    // The notes the user gives the log before it is saved (the "Notes" dialog).
    virtual std::string AskNotes() = 0;
    // Whether the registry asks for saved logs to be opened in the log-analysis program.
    virtual bool OpenLogOnSave() = 0;
};

// One row of an open parameter window, as the recording counts its readers.
struct LogReader
{
    os::WindowHandle window = 0;
    int key = 0;
    int parameter = -1;
};

// The user scalar's part of a parameter's log scaling (plain model code, shared with the
// telemetry setup files).
using model::PcUserScaling;
using model::UserScalingThrough;
using model::UserSourceValue;

class PcLogger
{
public:
    static constexpr int MaxChannels = 40;
    static constexpr int TickMs = 20;
    static constexpr std::size_t BufferStep = 4096;
    static constexpr int MaxParameters = 1024;

    // host: the main window's side, told when a log starts, stops and is to be opened; none
    // in tests and tools.
    PcLogger(model::DLLInterface& dll, PcLogSite& site, LoggingHost* host = nullptr);
    ~PcLogger();
    PcLogger(const PcLogger&) = delete;
    PcLogger& operator=(const PcLogger&) = delete;

    // The definition and image the recording reads: the current ones at the start.
    void SetCalibration(const model::Ini<model::Stdcom>* definition,
                        const model::IniMap<model::Stdcom>* image);

    // 2 when a recording runs already, 0 without a calibration, else 1: the rows become
    // channels (at most 40) and the recording waits for every channel's first value.
    int StartLog(const std::vector<LogReader>& rows);
    // 2 when nothing runs, else 1: completes the channels, saves when a save was requested,
    // and drops every channel.
    int StopLog();
    // Stops and saves under fileName. False when the save failed: the recording is kept, so a
    // second call with another name saves the same samples (DiscardLog drops it). Without a
    // recording or a kept one, nothing happens and the result is true.
    bool SaveLogAs(const std::string& fileName);
    // Drops a recording kept after a failed save.
    void DiscardLog();
    void InsertMarker();

    // Readers while recording (nothing otherwise): a window's subscription of a parameter.
    // A reader that was not counted is not uncounted.
    void AddReader(const LogReader& reader);
    void RemoveReader(const LogReader& reader);
    // Drops every reader and channel.
    void RemoveAllChannels();

    // A live value: key the parameter, value the raw value, time the message time.
    void OnLiveValue(int key, int32_t value, uint32_t time);
    // The link lost its ECU (or it answers again). A running recording ends at the last values
    // received, once, and says so: nothing of the outage is recorded, nor anything after it,
    // since the log's fixed rate cannot show a break. Stop and save keeps what was recorded.
    // Windows opened or closed meanwhile change nothing of it, and it says so after every
    // window has gone off line (TellLinkLost).
    void OnLinkLost(bool lost);
    void TellLinkLost(bool lost);

    bool Running() const { return running; }
    bool WaitingForFirstValues() const { return waiting; }
    bool HoldsUnsavedLog() const { return kept; }
    // The recording ended when the ECU stopped answering; it waits for a stop.
    bool EndedByLostLink() const { return ended; }
    uint32_t Elapsed() const { return elapsed; }
    int ChannelCount() const { return static_cast<int>(channels.size()); }
    int ChannelParameter(int channel) const { return channels.at(channel).parameter; }
    // The samples held by a channel, and the size of its buffer.
    std::vector<uint8_t> Samples(int channel) const;
    std::size_t BufferSize(int channel) const { return channels.at(channel).buffer.size(); }
    int ReaderCount(int parameter) const;
    const LogLayout& Layout() const { return layout; }

private:
    // A channel's sample bytes. The size (what BufferSize reports) grows by BufferStep as the
    // recording needs it; the storage beneath grows geometrically through realloc, so an hour's
    // recording neither clears nor copies its bytes at every step. Bytes past the samples
    // written are never read.
    class SampleBuffer
    {
    public:
        SampleBuffer() = default;
        SampleBuffer(SampleBuffer&& other) noexcept;
        SampleBuffer& operator=(SampleBuffer&& other) noexcept;
        SampleBuffer(const SampleBuffer&) = delete;
        SampleBuffer& operator=(const SampleBuffer&) = delete;
        ~SampleBuffer();

        std::size_t size() const { return used; }
        bool empty() const { return used == 0; }
        uint8_t* data() { return bytes; }
        const uint8_t* data() const { return bytes; }
        // Sets the size; storage grows when needed, new bytes are left as they are.
        void resize(std::size_t size);
        // Frees the storage.
        void clear();

    private:
        uint8_t* bytes = nullptr;
        std::size_t used = 0;
        std::size_t capacity = 0;
    };

    struct Channel
    {
        int parameter = -1;
        bool twoBytes = false;
        bool received = false;
        int32_t previous = 0;
        uint32_t lastTick = 0;
        std::size_t byteCount = 0;
        SampleBuffer buffer;
    };
    struct ReaderEntry
    {
        int parameter = -1;
        int count = 0;
    };

    void CollectChannels(const std::vector<LogReader>& rows);
    bool Count(const LogReader& reader);
    void UseChannel(int parameter, bool add);
    void RebuildLayout();
    void MakeLogLayout();
    void FlushChannels();
    void WriteTimeStamp(uint8_t marker);
    bool SaveWithNotes(const std::string& fileName);
    void DropAllReaders();
    void AppendUpTo(Channel& channel, uint32_t time);
    static void Append(Channel& channel, int32_t value, uint32_t times);
    static void Grow(Channel& channel, std::size_t add);
    bool FirstValue(Channel& channel, int32_t value, uint32_t time);
    void BeginBatch();
    void EndBatch();
    bool Subscribe(int parameter, bool add);
    int ChannelOf(int parameter) const;
    void EndSave(const std::string& fileName);

    model::DLLInterface& dll;
    PcLogSite& site;
    LoggingHost* host;
    LogLayout layout;
    const model::Ini<model::Stdcom>* definition = nullptr;
    const model::IniMap<model::Stdcom>* image = nullptr;

    std::vector<Channel> channels;
    std::array<int8_t, MaxParameters> channelOf{};
    std::vector<ReaderEntry> readerTable;
    std::vector<LogReader> counted;

    bool running = false;
    bool waiting = false;
    bool batch = false;
    bool rebuildPending = false;
    bool saveRequested = false;
    bool kept = false;
    bool ended = false;
    bool endToTell = false;
    std::string saveName;
    uint32_t startTime = 0;
    uint32_t elapsed = 0;
    model::LiveLinkWatch linkWatch{[this](bool lost) { OnLinkLost(lost); },
                                   [this](bool lost) { TellLinkLost(lost); }};
};

} // namespace qyr::logging
