/*
 * Answers the automation calls from made-up signals, without hardware. AddParameters,
 * DeleteParameters and Terminate change the registered channels and then call Restart, which
 * rebuilds the sources and empties the sample queue. No thread or timer fills that queue:
 * ParamList and Waiting call Produce, which catches up with the clock on demand. Read positions
 * are absolute, and the queue's front always stands for position base_. GetConfiguration and
 * SaveLog write files from the same channel options, and SaveLog recomputes its values from the
 * signals instead of using the queue.
 */
#include "tools/vo95sim/Vo95Simulator.h"

#include "logprog/model/Vorn99Procs.h"
#include "tools/samples/DemoLogFiles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <unistd.h>

namespace qyr::vo95sim {

using automation::AutomationError;

namespace {

// Samples waiting beyond this are dropped oldest first: a client that stopped polling must not
// grow the stand-in without bound.
constexpr size_t MaxWaitingSamples = 200000;
// The longest run SaveLog writes.
constexpr int64_t MaxSavedLogMs = 60000;

// Picks the first table entry at least as long as the wanted period, so a channel is never
// exported faster than it was configured unless its period exceeds every entry, when the last one
// is used.
uint8_t RateIndexOf(int periodMs)
{
    const auto& periods = logmodel::RatePeriods;
    for (size_t i = 0; i < periods.size(); ++i)
        if (periods[i] >= periodMs)
            return uint8_t(i);
    return uint8_t(periods.size() - 1);
}

// For a range of 40 to 110 the gain is 0.07, so raw 500 gives 75 in each form. Types other than
// 102 and 126 become linear. The mask 0x3FF reaches 1023, so the largest raw count, 1000, fits in
// it.
samples::VlmNode ScalingOf(const SimChannel& channel)
{
    // Raw counts run 0 .. 1000 over the channel's range.
    const double gain = (channel.maximum - channel.minimum) / 1000.0;
    samples::VlmNode scaling =
        channel.scalingType == 102
            ? samples::TableScaling(channel.name, {{0, channel.minimum},
                                                   {500, (channel.minimum + channel.maximum) / 2},
                                                   {1000, channel.maximum}})
        : channel.scalingType == 126
            ? samples::MaskScaling(channel.name, 0x3FF, gain, channel.minimum)
            : samples::LinearScaling(channel.name, gain, channel.minimum);
    scaling.Set(samples::F64(1005, channel.minimum)).Set(samples::F64(1006, channel.maximum));
    return scaling;
}

} // namespace

std::vector<SimChannel> SimOptions::DefaultChannels()
{
    using S = SimChannel::Signal;
    return {
        {"Engine Speed", 10, S::Ramp, 101, 0, 8000}, {"Throttle", 20, S::Sine, 101, 0, 100},
        {"Gear", 50, S::Steps, 126, 0, 6},           {"Water Temp", 100, S::Sine, 102, 40, 110},
        {"Speed", 20, S::Ramp, 101, 0, 250},         {"Boost", 20, S::Sine, 101, -100, 150},
        {"Lambda", 50, S::Steps, 101, 0.7, 1.3},     {"Oil Pressure", 100, S::Ramp, 101, 0, 8},
    };
}

Vo95Simulator::Vo95Simulator(SimOptions options, Clock clock)
    : options_(std::move(options)), clock_(std::move(clock))
{
    // ParamList relies on both bounds: a batch of 0 would never move the read position, and one
    // above the slot count would write past the reply arrays.
    options_.batch = std::clamp(options_.batch, 1, automation::AutomationSampleSlots);
    // ConnectToECU indexes up to size() - 1, which would wrap around on an empty list.
    if (options_.connectAnswers.empty())
        options_.connectAnswers = {1};
}

int64_t Vo95Simulator::Now() const
{
    return clock_ ? clock_() : manualTime_;
}

// Depends on t alone, so the same time gives the same value anywhere. The ramp gains one count
// each 5 ms and falls from 1000 to 0 at t = 5005; the sine swings between 50 and 950 every 3000
// ms; the steps hold six levels for a second each, so t = 2500 gives 400.
int32_t Vo95Simulator::SignalValue(SimChannel::Signal signal, int64_t t)
{
    switch (signal) {
    case SimChannel::Signal::Ramp:
        return int32_t((t / 5) % 1001);
    case SimChannel::Signal::Sine:
        return int32_t(std::lround(500 + 450 * std::sin(2 * std::numbers::pi * double(t) / 3000)));
    case SimChannel::Signal::Steps:
        return int32_t(((t / 1000) % 6) * 200);
    }
    return 0;
}

size_t Vo95Simulator::Waiting()
{
    Produce();
    return samples_.size();
}

int32_t Vo95Simulator::ValueAt(SimChannel::Signal signal, int64_t t)
{
    if (signal != SimChannel::Signal::Sine)
        return SignalValue(signal, t);
    // The smallest possible time marks a slot as unused. A zero there would pass for a cached
    // value at time 0.
    if (sines_.empty())
        sines_.assign(SineSlots, {std::numeric_limits<int64_t>::min(), 0});
    // The unsigned cast keeps the index in range even for a negative time. Times 0 and 8192 share
    // slot 0, hence the comparison with the full time below.
    auto& slot = sines_[size_t(uint64_t(t) % SineSlots)];
    if (slot.first != t)
        slot = {t, SignalValue(signal, t)};
    return slot.second;
}

void Vo95Simulator::Produce()
{
    const int64_t now = Now();
    // Merged in time order as they are made (equal times in registration order), so a call
    // that finds a thousand samples waiting neither sorts nor copies them: each round takes
    // every channel due at the earliest time, in registration order.
    for (;;) {
        int64_t earliest = std::numeric_limits<int64_t>::max();
        for (const Source& source : sources_)
            earliest = std::min(earliest, source.next);
        if (sources_.empty() || earliest > now)
            break;
        // With periods 10 and 20 started at 0, the round at 10 takes the first channel only and
        // the round at 20 takes both.
        for (Source& source : sources_) {
            if (source.next != earliest)
                continue;
            // Each channel's signal a little later in its cycle, so traces do not coincide.
            const int64_t phase = 700 * int64_t(source.channel);
            // The phase shifts the value but not the recorded time: channel 1 at time 20 carries
            // its signal's value at 720.
            samples_.push_back(
                {source.channel, ValueAt(source.signal, earliest + phase), int32_t(earliest)});
            source.next += source.period;
        }
    }
    if (samples_.size() > MaxWaitingSamples) {
        const size_t dropped = samples_.size() - MaxWaitingSamples;
        samples_.erase(samples_.begin(), samples_.begin() + ptrdiff_t(dropped));
        // Moving base_ along with the dropped samples keeps the positions of the remaining ones
        // unchanged. A client whose position was dropped continues at the oldest sample left.
        base_ += int64_t(dropped);
    }
}

// Unread samples are discarded. The channel indices need no check here because AddParameters
// admits only valid ones.
void Vo95Simulator::Restart()
{
    samples_.clear();
    base_ = 0;
    const int64_t now = Now();
    sources_.clear();
    for (const int32_t channel : registered_) {
        const SimChannel& c = options_.channels[size_t(channel)];
        // A period of 0 would never move a source's next time, and the loop in Produce would not
        // end.
        const int64_t period = std::max(1, c.periodMs);
        sources_.push_back({channel, c.signal, period, now + period});
    }
}

int32_t Vo95Simulator::ConnectToECU(const std::string&, const std::string&)
{
    const auto& answers = options_.connectAnswers;
    // With answers 0 and 1, the calls return 0, 1, 1 and so on. Any answer other than 1 also ends
    // an existing connection.
    const int32_t answer = answers[std::min(connectCalls_, answers.size() - 1)];
    ++connectCalls_;
    connected_ = answer == 1;
    return answer;
}

int32_t Vo95Simulator::GetECUType(std::string& type, std::string& other)
{
    type = options_.ecuType;
    other.clear();
    return 1;
}

void Vo95Simulator::SetupChange(std::string& file)
{
    setupChanges_.push_back(file);
}

int32_t Vo95Simulator::GetConfiguration(std::string& file)
{
    std::string path = options_.configurationFile.empty() ? file : options_.configurationFile;
    // The process id keeps simulators running in different processes from overwriting each other's
    // setup.
    if (path.empty())
        path = (std::filesystem::temp_directory_path() /
                ("vo95sim-" + std::to_string(::getpid()) + "-setup.stu"))
                   .string();
    samples::VlmNode root = samples::Node(0, "root");
    samples::VlmNode logger = samples::LoggerNode();
    for (const SimChannel& channel : options_.channels) {
        const uint8_t rate = RateIndexOf(channel.periodMs);
        // The channel added below refers to this input and to the scaling by name, so the " In"
        // suffix must be the same in both places.
        samples::AddInput(logger, channel.name + " In", rate, false, std::nullopt);
        logger.Add(ScalingOf(channel));
        logger.Add(
            samples::Channel(channel.name, rate, channel.name, "input:" + channel.name + " In"));
    }
    root.Add(std::move(logger));
    if (!samples::WriteVelmoraTree(root, path))
        throw AutomationError("Cannot write the channel setup " + path);
    file = path;
    return 1;
}

// Out-of-range and already registered channels are skipped and not counted: {2, 2, 99} with eight
// channels registers 2 and returns 1. The queue restarts even when nothing was added.
int32_t Vo95Simulator::AddParameters(int32_t& count, automation::AutomationChannels& channels)
{
    const int32_t n = std::clamp(count, 0, automation::AutomationChannelSlots);
    int32_t added = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t channel = channels[size_t(i)];
        if (channel < 0 || size_t(channel) >= options_.channels.size() ||
            std::find(registered_.begin(), registered_.end(), channel) != registered_.end())
            continue;
        registered_.push_back(channel);
        ++added;
    }
    Restart();
    return added;
}

int32_t Vo95Simulator::DeleteParameters(int32_t& count, automation::AutomationChannels& channels)
{
    const int32_t n = std::clamp(count, 0, automation::AutomationChannelSlots);
    int32_t deleted = 0;
    for (int32_t i = 0; i < n; ++i) {
        auto found = std::find(registered_.begin(), registered_.end(), channels[size_t(i)]);
        if (found == registered_.end())
            continue;
        registered_.erase(found);
        ++deleted;
    }
    Restart();
    return deleted;
}

int32_t Vo95Simulator::ParamList(int32_t& readPos, automation::AutomationSamples& channels,
                                 automation::AutomationSamples& values,
                                 automation::AutomationSamples& times)
{
    Produce();
    const int64_t end = base_ + int64_t(samples_.size());
    // The incoming position acknowledges everything before it. With base_ at 100, 50 samples
    // waiting and readPos 120, 20 samples go and up to 30 are returned. Those stay queued until a
    // later call passes them, so repeating a call with the old position returns them again.
    const int64_t from = std::clamp(int64_t(readPos), base_, end);
    // What the client has read is not kept.
    samples_.erase(samples_.begin(), samples_.begin() + ptrdiff_t(from - base_));
    base_ = from;
    const int32_t n = int32_t(std::min<int64_t>(options_.batch, end - from));
    auto s = samples_.begin();
    for (size_t i = 0; i < size_t(n); ++i, ++s) {
        channels[i] = s->channel;
        values[i] = s->value;
        times[i] = s->time;
    }
    readPos = int32_t(from + n);
    return n;
}

int32_t Vo95Simulator::GetStatus()
{
    return (connected_ ? automation::AutomationConnected : 0) |
           (logging_ ? automation::AutomationLogging : 0);
}

// Starting again while already logging moves the start time, so a later SaveLog covers only the
// time since then.
int32_t Vo95Simulator::StartLogging()
{
    if (!connected_)
        return 0;
    logging_ = true;
    loggingSince_ = Now();
    return 1;
}

int32_t Vo95Simulator::SaveLog(const std::string& file)
{
    if (options_.saveFails || file.empty())
        return 0;
    // The registered channels (all of them when none is) over the logged time, at most a minute.
    samples::TestLogContents contents;
    // A run of 200 ms is saved as 1000 ms, and one of 90 s as its first 60 s.
    const int64_t span = std::clamp<int64_t>(Now() - loggingSince_, 1000, MaxSavedLogMs);
    contents.runTime = int32_t(span);
    std::vector<int32_t> chosen = registered_;
    if (chosen.empty())
        for (size_t i = 0; i < options_.channels.size(); ++i)
            chosen.push_back(int32_t(i));
    for (int32_t index : chosen) {
        const SimChannel& channel = options_.channels[size_t(index)];
        samples::TestChannel out;
        out.name = channel.name;
        out.rateIndex = RateIndexOf(channel.periodMs);
        out.gain = (channel.maximum - channel.minimum) / 1000.0;
        out.offset = channel.minimum;
        out.minimum = channel.minimum;
        out.maximum = channel.maximum;
        // Steps by the table's period, not the channel's own, so the samples match the rate index
        // stored with them.
        const int64_t period = logmodel::RatePeriods[out.rateIndex];
        for (int64_t t = 0; t < span; t += period)
            out.raw.push_back(SignalValue(channel.signal, loggingSince_ + t));
        contents.channels.push_back(std::move(out));
    }
    if (!samples::WriteTestLog(file, contents))
        return 0;
    // Reached only after a successful write; a failed save leaves logging on and can be tried
    // again.
    logging_ = false;
    return 1;
}

void Vo95Simulator::Terminate()
{
    ++terminated_;
    connected_ = false;
    logging_ = false;
    // Must precede Restart, which builds the sources from this list. The counters for connect
    // answers, file ids and change requests carry on.
    registered_.clear();
    Restart();
}

void Vo95Simulator::Tile(int32_t position, int32_t& percent, int32_t mode)
{
    tiles_.push_back({position, percent, mode});
}

int32_t Vo95Simulator::ConnectToFile(std::string&, std::string&)
{
    if (options_.negativeFileIds)
        return -1 - nextFileId_++;
    return nextFileId_++;
}

// Only looks ahead; RequestChange is what consumes a request.
int32_t Vo95Simulator::DataChange(int32_t, int32_t)
{
    return nextRequest_ < options_.requests.size() ? 1 : 0;
}

int32_t Vo95Simulator::RequestChange(int32_t& a, int32_t& fileId, int32_t& c, int32_t& d)
{
    if (nextRequest_ >= options_.requests.size())
        return 0;
    const auto& request = options_.requests[nextRequest_++];
    a = request[0];
    fileId = request[1];
    c = request[2];
    d = request[3];
    // Tells whether more requests follow, not whether this one was filled in: two requests return
    // 1, then 0. An empty queue also returns 0 but leaves the arguments untouched, so DataChange
    // has to be asked first to tell them apart.
    return nextRequest_ < options_.requests.size() ? 1 : 0;
}

void Vo95Simulator::CloseFile(int32_t& fileId)
{
    closed_.push_back(fileId);
}

} // namespace qyr::vo95sim
