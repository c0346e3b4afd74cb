#include "calprog/logging/PcLogger.h"

#include "calprog/logging/LoggingHost.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniMap.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

namespace qyr::logging {

namespace {

using model::Ini;
using model::IniMap;
using model::Stdcom;

constexpr char kCaption[] = "Qyr Pro";
constexpr int kComsOk = 0;
constexpr int kBadReadAddress = 101;
constexpr int kSubscribersFull = 102;

void Warn(const char* text)
{
    os::ShowMessage(text, kCaption, os::MsgIcon::Warning, os::MsgButtons::Ok);
}

} // namespace

PcLogger::PcLogger(model::DLLInterface& dll, PcLogSite& site, LoggingHost* host)
    : dll(dll), site(site), host(host), layout(dll)
{
    channelOf.fill(-1);
}

PcLogger::~PcLogger() = default;

void PcLogger::SetCalibration(const Ini<Stdcom>* ini, const IniMap<Stdcom>* map)
{
    definition = ini;
    image = map;
}

int PcLogger::ChannelOf(int parameter) const
{
    if (parameter < 0 || parameter >= MaxParameters)
        return -1;
    return channelOf[static_cast<std::size_t>(parameter)];
}

int PcLogger::ReaderCount(int parameter) const
{
    for (const ReaderEntry& entry : readerTable)
        if (entry.parameter == parameter)
            return entry.count;
    return 0;
}

std::vector<uint8_t> PcLogger::Samples(int channel) const
{
    const Channel& c = channels.at(channel);
    return {c.buffer.data(), c.buffer.data() + c.byteCount};
}

PcLogger::SampleBuffer::SampleBuffer(SampleBuffer&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)), used(std::exchange(other.used, 0)),
      capacity(std::exchange(other.capacity, 0))
{}

PcLogger::SampleBuffer& PcLogger::SampleBuffer::operator=(SampleBuffer&& other) noexcept
{
    if (this != &other) {
        std::free(bytes);
        bytes = std::exchange(other.bytes, nullptr);
        used = std::exchange(other.used, 0);
        capacity = std::exchange(other.capacity, 0);
    }
    return *this;
}

PcLogger::SampleBuffer::~SampleBuffer()
{
    std::free(bytes);
}

void PcLogger::SampleBuffer::resize(std::size_t size)
{
    if (size > capacity) {
        const std::size_t grown = std::max(size, 2 * capacity);
        // realloc may extend in place (or remap a large block) where a vector always copies.
        void* moved = std::realloc(bytes, grown);
        if (!moved)
            throw std::bad_alloc();
        bytes = static_cast<uint8_t*>(moved);
        capacity = grown;
    }
    used = size;
}

void PcLogger::SampleBuffer::clear()
{
    std::free(bytes);
    bytes = nullptr;
    used = 0;
    capacity = 0;
}

void PcLogger::BeginBatch()
{
    batch = true;
    rebuildPending = false;
}

void PcLogger::EndBatch()
{
    batch = false;
    if (std::exchange(rebuildPending, false))
        RebuildLayout();
}

int PcLogger::StartLog(const std::vector<LogReader>& rows)
{
    if (running)
        return 2;
    // Without a calibration there is nothing to record.
    if (!definition)
        return 0;
    // A recording kept after a failed save gives way to the new one.
    kept = false;
    CollectChannels(rows);
    running = true;
    waiting = true;
    MakeLogLayout();
    SetPcLogging(host, true);
    return 1;
}

void PcLogger::CollectChannels(const std::vector<LogReader>& rows)
{
    BeginBatch();
    for (const LogReader& row : rows)
        Count(row);
    // The start builds the session once the channels are known.
    batch = false;
    rebuildPending = false;
}

// Counts a reader of a parameter; a new parameter becomes a channel while there is room.
bool PcLogger::Count(const LogReader& reader)
{
    if (!definition || !definition->GetParam(reader.parameter))
        return false;
    for (const LogReader& known : counted)
        if (known.window == reader.window && known.key == reader.key &&
            known.parameter == reader.parameter)
            return false;
    for (ReaderEntry& entry : readerTable) {
        if (entry.parameter == reader.parameter) {
            ++entry.count;
            counted.push_back(reader);
            return true;
        }
    }
    if (readerTable.size() >= MaxChannels)
        return false;
    readerTable.push_back({reader.parameter, 1});
    counted.push_back(reader);
    waiting = true;
    UseChannel(reader.parameter, true);
    return true;
}

bool PcLogger::Subscribe(int parameter, bool add)
{
    uint8_t frame[2] = {0, 0};
    if (const auto* param = definition ? definition->GetParam(parameter) : nullptr)
        param->ReadCommand(frame);
    if (!add) {
        if (site.ClearReadParameter(frame, parameter) != kComsOk) {
            Warn("Comms library failure 2");
            return false;
        }
        return true;
    }
    switch (site.AddReadParameter(frame, parameter)) {
    case kComsOk:
        return true;
    case kBadReadAddress:
        Warn("Comms library failure 4");
        return false;
    case kSubscribersFull:
        Warn("Comms library overload -- cannot add parameter");
        return false;
    default:
        return false;
    }
}

void PcLogger::UseChannel(int parameter, bool add)
{
    const int index = ChannelOf(parameter);
    if (add) {
        if (index >= 0 || channels.size() >= MaxChannels || parameter < 0 ||
            parameter >= MaxParameters)
            return;
        Channel channel;
        channel.parameter = parameter;
        channel.twoBytes = definition->GetParam(parameter)->Address().IsWord() != 0;
        channels.push_back(std::move(channel));
        channelOf[std::size_t(parameter)] = int8_t(channels.size() - 1);
        waiting = true;
        // A refused subscription keeps the channel: the recording waits for it.
        Subscribe(parameter, true);
        RebuildLayout();
        return;
    }
    if (index < 0)
        return;
    Subscribe(parameter, false);
    channels.erase(channels.begin() + index);
    channelOf[std::size_t(parameter)] = -1;
    for (std::size_t i = std::size_t(index); i < channels.size(); ++i)
        channelOf[std::size_t(channels[i].parameter)] = int8_t(i);
    RebuildLayout();
}

void PcLogger::AddReader(const LogReader& reader)
{
    // An ended recording is closed: a channel added or taken away would start it afresh.
    if (running && !ended)
        Count(reader);
}

void PcLogger::RemoveReader(const LogReader& reader)
{
    if (!running || ended)
        return;
    auto known = std::find_if(counted.begin(), counted.end(), [&](const LogReader& r) {
        return r.window == reader.window && r.key == reader.key && r.parameter == reader.parameter;
    });
    // A reader that subscribed before the start (a dashboard, a log map) was never counted.
    if (known == counted.end())
        return;
    counted.erase(known);
    auto entry = std::find_if(readerTable.begin(), readerTable.end(), [&](const ReaderEntry& e) {
        return e.parameter == reader.parameter;
    });
    if (entry == readerTable.end() || --entry->count > 0)
        return;
    readerTable.erase(entry);
    UseChannel(reader.parameter, false);
}

void PcLogger::RebuildLayout()
{
    if (batch) {
        rebuildPending = true;
        return;
    }
    waiting = true;
    MakeLogLayout();
}

void PcLogger::MakeLogLayout()
{
    std::vector<LogSource> sources;
    for (const Channel& channel : channels)
        sources.push_back({channel.parameter, Rate20ms});
    layout.Close();
    if (definition)
        layout.Build(*definition, sources,
                     [this](int param) { return PcUserScaling(*definition, image, param); });
    for (Channel& channel : channels) {
        channel.byteCount = 0;
        channel.lastTick = 0;
        channel.buffer.clear();
    }
    elapsed = 0;
    ended = false;
    endToTell = false;
}

void PcLogger::Grow(Channel& channel, std::size_t add)
{
    while (channel.byteCount + add >= channel.buffer.size())
        channel.buffer.resize(channel.buffer.size() + BufferStep);
}

void PcLogger::Append(Channel& channel, int32_t value, uint32_t times)
{
    if (times == 0)
        return;
    const std::size_t width = channel.twoBytes ? 2 : 1;
    const std::size_t add = width * times;
    if (channel.byteCount + add >= channel.buffer.size()) [[unlikely]]
        Grow(channel, add);
    uint8_t* out = channel.buffer.data() + channel.byteCount;
    channel.byteCount += add;
    // One tick per value is the usual case: two plain stores, no loop.
    if (channel.twoBytes) {
        const auto high = static_cast<uint8_t>(value / 256);
        const auto low = static_cast<uint8_t>(value % 256);
        for (uint32_t i = 0; i < times; ++i) {
            *out++ = high;
            *out++ = low;
        }
    } else if (times == 1) {
        *out = static_cast<uint8_t>(value);
    } else {
        std::fill_n(out, times, static_cast<uint8_t>(value));
    }
}

// Repeats of the channel's previous value for every tick up to time (from the start).
void PcLogger::AppendUpTo(Channel& channel, uint32_t time)
{
    // Modulo 2^32: a time before the last tick (never expected) appends nothing.
    const uint32_t since = time - channel.lastTick;
    if (static_cast<int32_t>(since) <= 0)
        return;
    const uint32_t n = since / TickMs;
    // One byte for one tick is nearly every value: stored here without the general path.
    if (n == 1 && !channel.twoBytes && channel.byteCount + 1 < channel.buffer.size()) [[likely]]
        channel.buffer.data()[channel.byteCount++] = static_cast<uint8_t>(channel.previous);
    else
        Append(channel, channel.previous, n);
    channel.lastTick += n * TickMs;
}

void PcLogger::OnLiveValue(int key, int32_t value, uint32_t time)
{
    const int index = ChannelOf(key);
    if (index < 0 || ended)
        return;
    Channel& channel = channels[std::size_t(index)];
    if (waiting) [[unlikely]] {
        if (!FirstValue(channel, value, time))
            return;
    }
    elapsed = time - startTime;
    if (!running)
        return;
    AppendUpTo(channel, elapsed);
    channel.previous = value;
}

void PcLogger::OnLinkLost(bool lost)
{
    if (!lost || !running)
        return;
    // Values held for the start were read before the loss: a start after it waits for new ones.
    for (Channel& channel : channels)
        channel.received = false;
    if (waiting || ended)
        return;
    // Filling the ticks of the outage would record the last values as the engine's.
    ended = true;
    endToTell = true;
    // Nothing is being recorded any more; the log waits for Stop and save.
    SetPcLogEnded(host);
}

void PcLogger::TellLinkLost(bool lost)
{
    if (!lost || !std::exchange(endToTell, false))
        return;
    char text[320];
    std::snprintf(text, sizeof text,
                  "Logging stopped: the ECU stopped answering. The log ends with the values "
                  "read at %u.%02u s; nothing after them is recorded, even when the ECU answers "
                  "again. Use Logging > Stop and save to keep the log.",
                  elapsed / 1000, elapsed % 1000 / 10);
    Warn(text);
}

// Holds the value until every channel has one; then the recording starts at this time.
bool PcLogger::FirstValue(Channel& channel, int32_t value, uint32_t time)
{
    channel.previous = value;
    channel.received = true;
    channel.lastTick = 0;
    if (!std::all_of(channels.begin(), channels.end(), [](const Channel& c) { return c.received; }))
        return false;
    waiting = false;
    elapsed = 0;
    WriteTimeStamp(PowerUpStamp);
    for (Channel& c : channels) {
        if (c.buffer.empty())
            c.buffer.resize(BufferStep);
        c.byteCount = 0;
        Append(c, c.previous, 1);
    }
    startTime = time;
    return true;
}

void PcLogger::FlushChannels()
{
    if (!layout.IsOpen())
        return;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        Channel& channel = channels[i];
        if (channel.buffer.empty())
            continue;
        AppendUpTo(channel, elapsed);
        const std::size_t width = channel.twoBytes ? 2 : 1;
        // The first sample is the value that completed the wait, not one read at tick 0.
        if (channel.byteCount >= 2 * width)
            std::copy_n(channel.buffer.data() + width, width, channel.buffer.data());
        layout.StoreSamples(int(i), {channel.buffer.data(), channel.byteCount});
    }
    WriteTimeStamp(PowerUpStamp);
    layout.SetRunTime(elapsed);
}

void PcLogger::WriteTimeStamp(uint8_t marker)
{
    if (!layout.IsOpen())
        return;
    layout.AddTimeStamp(LocalStampTime(), marker, elapsed);
}

void PcLogger::InsertMarker()
{
    if (running)
        WriteTimeStamp(HandMarker);
}

bool PcLogger::SaveWithNotes(const std::string& fileName)
{
    const std::string notes = site.AskNotes();
    if (definition)
        layout.AddNotes(definition->EcuType(), definition->EcuVersion(), LocalStampTime(), notes);
    if (!layout.Save(fileName))
        return false;
    EndSave(fileName);
    return true;
}

void PcLogger::EndSave(const std::string& fileName)
{
    if (site.OpenLogOnSave())
        OpenInLogProgram(host, fileName);
}

void PcLogger::DropAllReaders()
{
    BeginBatch();
    while (!readerTable.empty()) {
        const int parameter = readerTable.back().parameter;
        readerTable.pop_back();
        UseChannel(parameter, false);
    }
    counted.clear();
    // The caller decides what session follows.
    batch = false;
    rebuildPending = false;
}

int PcLogger::StopLog()
{
    if (!running)
        return 2;
    FlushChannels();
    // The request is the stop's own: a later stop (a cancel) never saves under it.
    const bool save = std::exchange(saveRequested, false);
    kept = save && !SaveWithNotes(saveName);
    DropAllReaders();
    // A recording whose save failed stays in its session for another try.
    if (!kept)
        MakeLogLayout();
    running = false;
    waiting = false;
    SetPcLogging(host, false);
    return 1;
}

bool PcLogger::SaveLogAs(const std::string& fileName)
{
    if (kept) {
        if (!layout.Save(fileName))
            return false;
        kept = false;
        EndSave(fileName);
        MakeLogLayout();
        return true;
    }
    if (!running)
        return true;
    saveRequested = true;
    saveName = fileName;
    StopLog();
    return !kept;
}

void PcLogger::DiscardLog()
{
    if (!std::exchange(kept, false))
        return;
    MakeLogLayout();
}

void PcLogger::RemoveAllChannels()
{
    DropAllReaders();
    BeginBatch();
    while (!channels.empty())
        UseChannel(channels.back().parameter, false);
    batch = false;
    rebuildPending = false;
}

} // namespace qyr::logging
