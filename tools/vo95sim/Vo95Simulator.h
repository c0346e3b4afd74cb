#pragma once

// The automation server's stand-in: answers every call from a simulated source. Its channels
// give deterministic signals (a ramp, a sine, steps) at their own periods against its clock,
// which is the real one or a manual one that tests and scripted runs move.
#include "logprog/automation/AutomationServer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qyr::vo95sim {

struct SimChannel
{
    std::string name;
    int periodMs = 10;
    enum class Signal
    {
        Ramp,
        Sine,
        Steps
    } signal = Signal::Ramp;
    // How raw counts become values in the exported setup: 101 linear, 102 table, 126 mask.
    uint16_t scalingType = 101;
    double minimum = 0;
    double maximum = 1000;
};

struct SimOptions
{
    std::vector<SimChannel> channels = DefaultChannels();
    // ConnectToECU's answers in turn; the last one repeats.
    std::vector<int32_t> connectAnswers{1};
    std::string ecuType = "Vo95 simulated logger";
    // Where GetConfiguration writes the channel setup; empty: the file the caller offers, else
    // a file in the temp folder.
    std::string configurationFile;
    // The most entries one ParamList returns (at most 1025).
    int batch = automation::AutomationSampleSlots;
    // ConnectToFile answers negative ids.
    bool negativeFileIds = false;
    // SaveLog answers 0 and writes nothing.
    bool saveFails = false;
    // Change requests DataChange announces and RequestChange hands out, in order.
    std::vector<std::array<int32_t, 4>> requests;

    static std::vector<SimChannel> DefaultChannels();
};

class Vo95Simulator : public automation::AutomationServer
{
public:
    using Clock = std::function<int64_t()>;

    // With no clock, the simulator's time stands still until Advance moves it.
    explicit Vo95Simulator(SimOptions options, Clock clock = {});

    // The manual clock.
    void Advance(int64_t milliseconds) { manualTime_ += milliseconds; }
    int64_t Now() const;

    const SimOptions& Options() const { return options_; }
    const std::vector<int32_t>& Registered() const { return registered_; }
    // Recorded calls that change nothing the others report.
    const std::vector<std::array<int32_t, 3>>& Tiles() const { return tiles_; }
    const std::vector<int32_t>& ClosedFiles() const { return closed_; }
    int Terminated() const { return terminated_; }
    size_t ConnectCalls() const { return connectCalls_; }
    const std::vector<std::string>& SetupChanges() const { return setupChanges_; }
    // The samples produced and not yet handed out.
    size_t Waiting();

    // The raw value (0 .. 1000) of a signal at time t.
    static int32_t SignalValue(SimChannel::Signal signal, int64_t t);

    int32_t ConnectToECU(const std::string& port, const std::string& baud) override;
    int32_t GetECUType(std::string& type, std::string& other) override;
    void SetupChange(std::string& file) override;
    int32_t GetConfiguration(std::string& file) override;
    int32_t AddParameters(int32_t& count, automation::AutomationChannels& channels) override;
    int32_t DeleteParameters(int32_t& count, automation::AutomationChannels& channels) override;
    int32_t ParamList(int32_t& readPos, automation::AutomationSamples& channels,
                      automation::AutomationSamples& values,
                      automation::AutomationSamples& times) override;
    int32_t GetStatus() override;
    int32_t StartLogging() override;
    int32_t SaveLog(const std::string& file) override;
    void Terminate() override;
    void Tile(int32_t position, int32_t& percent, int32_t mode) override;
    int32_t ConnectToFile(std::string& path, std::string& label) override;
    int32_t DataChange(int32_t which, int32_t flags) override;
    int32_t RequestChange(int32_t& a, int32_t& fileId, int32_t& c, int32_t& d) override;
    void CloseFile(int32_t& fileId) override;

private:
    struct Sample
    {
        int32_t channel;
        int32_t value;
        int32_t time;
    };

    // A registered channel as Produce reads it.
    struct Source
    {
        int32_t channel;
        SimChannel::Signal signal;
        int64_t period;
        int64_t next; // the time of its next sample
    };

    // Produces every registered channel's samples up to now, in time order.
    void Produce();
    // SignalValue, each sine value made once: channels of one signal at different phases meet
    // the same times a little apart.
    int32_t ValueAt(SimChannel::Signal signal, int64_t t);
    // A new setup: the read position starts at 0 again from now on.
    void Restart();

    SimOptions options_;
    Clock clock_;
    int64_t manualTime_ = 0;
    size_t connectCalls_ = 0;
    bool connected_ = false;
    bool logging_ = false;
    int64_t loggingSince_ = 0;
    std::vector<int32_t> registered_;
    // Per registered channel, in registration order.
    std::vector<Source> sources_;
    // The sine values made lately, by time (direct mapped: a slot keeps the latest time).
    static constexpr size_t SineSlots = 8192;
    std::vector<std::pair<int64_t, int32_t>> sines_;
    // Samples from the absolute position base_ on.
    std::deque<Sample> samples_;
    int64_t base_ = 0;
    int32_t nextFileId_ = 0;
    size_t nextRequest_ = 0;
    std::vector<std::array<int32_t, 3>> tiles_;
    std::vector<int32_t> closed_;
    int terminated_ = 0;
    std::vector<std::string> setupChanges_;
};

} // namespace qyr::vo95sim
