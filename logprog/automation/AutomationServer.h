#pragma once

// The outside automation server "Vo95.ZelkcomServer" that the real-time plot, playback and the
// window layout drive: its sixteen calls as an interface of ours. Results are integers; text and
// integer arguments the server may write are references. Every failed call throws
// AutomationError with a text; the caller shows its own message.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qyr::automation {

inline constexpr char AutomationServerId[] = "Vo95.ZelkcomServer";

// The channel indices of AddParameters/DeleteParameters and the sample arrays of ParamList.
inline constexpr int AutomationChannelSlots = 120;
inline constexpr int AutomationSampleSlots = 1025;
using AutomationChannels = std::array<int32_t, AutomationChannelSlots>;
using AutomationSamples = std::array<int32_t, AutomationSampleSlots>;

class AutomationError : public std::runtime_error
{
public:
    explicit AutomationError(const std::string& text) : std::runtime_error(text) {}
};

// GetStatus bits.
inline constexpr int32_t AutomationConnected = 1;
inline constexpr int32_t AutomationLogging = 2;

class AutomationServer
{
public:
    virtual ~AutomationServer() = default;

    // "COM" + port, baud in decimal: 1 connected, 0 not.
    virtual int32_t ConnectToECU(const std::string& port, const std::string& baud) = 0;
    // The logger family's name in type ("Yabe..." or "Zoki..."); other is not read.
    virtual int32_t GetECUType(std::string& type, std::string& other) = 0;
    // The logger setup file the caller exported.
    virtual void SetupChange(std::string& file) = 0;
    // 1 when the server wrote a structured channel setup to the file it names in file.
    virtual int32_t GetConfiguration(std::string& file) = 0;
    // count entries of channels (setup channel indices); the number added or deleted.
    virtual int32_t AddParameters(int32_t& count, AutomationChannels& channels) = 0;
    virtual int32_t DeleteParameters(int32_t& count, AutomationChannels& channels) = 0;
    // New samples from readPos on (0 after each setup) in entries 0 .. n-1: channel index, raw
    // value, time in ms. readPos is moved past them. n is checked to be 0 .. 1025.
    virtual int32_t ParamList(int32_t& readPos, AutomationSamples& channels,
                              AutomationSamples& values, AutomationSamples& times) = 0;
    // AutomationConnected | AutomationLogging.
    virtual int32_t GetStatus() = 0;
    virtual int32_t StartLogging() = 0;
    // 1 when the log was saved to that data file.
    virtual int32_t SaveLog(const std::string& file) = 0;
    virtual void Terminate() = 0;
    // Places the server's window: (3, 0, 1) this program maximised, (3, 100, 2) the server
    // maximised, mode 0 tiled at position 1 top, 2 bottom, 3 left, 4 right with percent of the
    // work area; the server may change percent.
    virtual void Tile(int32_t position, int32_t& percent, int32_t mode) = 0;
    // A file id for playback; ids below 0 mean refused.
    virtual int32_t ConnectToFile(std::string& path, std::string& label) = 0;
    // Non-zero when change requests wait.
    virtual int32_t DataChange(int32_t which, int32_t flags) = 0;
    // One waiting request, its second value a file id; non-zero while more follow.
    virtual int32_t RequestChange(int32_t& a, int32_t& fileId, int32_t& c, int32_t& d) = 0;
    virtual void CloseFile(int32_t& fileId) = 0;
};

// Creates the server object registered under id ("Vo95.ZelkcomServer"). Throws AutomationError
// when nothing is registered under it or the creator fails (no server running).
using AutomationCreator = std::function<std::unique_ptr<AutomationServer>()>;
std::unique_ptr<AutomationServer> CreateAutomationServer(std::string_view id);
// Registers (or, with an empty creator, removes) the creator of id; returns the one it replaced,
// so a test can put it back.
AutomationCreator RegisterAutomationCreator(std::string_view id, AutomationCreator creator);

} // namespace qyr::automation
