#pragma once

// The wire form of the automation calls between our client and a server program over a local
// socket: one request, one reply. A message is a 4-byte length (little-endian) and a body:
//   request: 'Q', method, field count, fields
//   reply:   'R', method, 0 and field count and fields, or 1 and the failure's text
// A field is 'i' + int32, 's' + uint32 length + bytes, or 'a' + uint32 count + int32s. Every
// field is checked against the method's shape, so a short, over-long or malformed message is a
// failed call, never a read past it.
#include "logprog/automation/AutomationServer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qyr::automation {

// The longest message body taken (the largest real one, a full ParamList reply, is ~12 KB).
inline constexpr uint32_t MaxAutomationMessage = 64 * 1024;
// The longest text field (file paths, labels, type names).
inline constexpr uint32_t MaxAutomationText = 4096;

enum class AutomationMethod : uint8_t
{
    ConnectToECU = 1,
    GetECUType,
    SetupChange,
    GetConfiguration,
    AddParameters,
    DeleteParameters,
    ParamList,
    GetStatus,
    StartLogging,
    SaveLog,
    Terminate,
    Tile,
    ConnectToFile,
    DataChange,
    RequestChange,
    CloseFile,
};
inline constexpr int AutomationMethodCount = 16;

const char* AutomationMethodName(AutomationMethod method);
std::optional<AutomationMethod> AutomationMethodByName(std::string_view name);

using AutomationField = std::variant<int32_t, std::string, std::vector<int32_t>>;

struct AutomationRequest
{
    AutomationMethod method = AutomationMethod::GetStatus;
    std::vector<AutomationField> fields;
};

struct AutomationReply
{
    AutomationMethod method = AutomationMethod::GetStatus;
    bool ok = true;
    std::string error;
    // The result first, then the values the server wrote back, in argument order.
    std::vector<AutomationField> fields;
};

// Whole messages, length prefix included.
std::vector<uint8_t> EncodeRequest(const AutomationRequest& request);
std::vector<uint8_t> EncodeReply(const AutomationReply& reply);

// Bodies without the length prefix. False with a reason for anything that is not exactly a
// message of the method's shape.
bool DecodeRequest(const uint8_t* body, size_t size, AutomationRequest& request,
                   std::string& error);
bool DecodeReply(const uint8_t* body, size_t size, AutomationReply& reply, std::string& error);

// Splits the next message off the front of buffer into body. Partial: wait for more bytes;
// TooLong: the announced length is above MaxAutomationMessage (the stream is unusable).
enum class FrameState
{
    Partial,
    Ready,
    TooLong,
};
FrameState TakeFrame(std::vector<uint8_t>& buffer, std::vector<uint8_t>& body);

// Where client and server meet: the path in $QYR_AUTOMATION when set, else the socket "vo95" in
// the hand-over folder (given with its trailing '/').
std::string AutomationSocketPath(const std::string& handOverFolder);

// The server side: the request's call on server, its failure (AutomationError) as a failed
// reply.
AutomationReply ServeAutomationRequest(AutomationServer& server, const AutomationRequest& request);
// The same as the reply message: EncodeReply(ServeAutomationRequest(server, request)).
std::vector<uint8_t> ServeAutomationMessage(AutomationServer& server,
                                            const AutomationRequest& request);

// One line of a call log: the method and its arguments ("ParamList 0", "ConnectToFile
// \"a.stf\" \"a.stf\"", arrays as their count).
std::string DescribeRequest(const AutomationRequest& request);

// The client side over any transport: each call is encoded, exchanged, and its reply checked
// (method, shape, ranges) before anything is written back; every failure is AutomationError.
class AutomationCallClient : public AutomationServer
{
public:
    int32_t ConnectToECU(const std::string& port, const std::string& baud) override;
    int32_t GetECUType(std::string& type, std::string& other) override;
    void SetupChange(std::string& file) override;
    int32_t GetConfiguration(std::string& file) override;
    int32_t AddParameters(int32_t& count, AutomationChannels& channels) override;
    int32_t DeleteParameters(int32_t& count, AutomationChannels& channels) override;
    int32_t ParamList(int32_t& readPos, AutomationSamples& channels, AutomationSamples& values,
                      AutomationSamples& times) override;
    int32_t GetStatus() override;
    int32_t StartLogging() override;
    int32_t SaveLog(const std::string& file) override;
    void Terminate() override;
    void Tile(int32_t position, int32_t& percent, int32_t mode) override;
    int32_t ConnectToFile(std::string& path, std::string& label) override;
    int32_t DataChange(int32_t which, int32_t flags) override;
    int32_t RequestChange(int32_t& a, int32_t& fileId, int32_t& c, int32_t& d) override;
    void CloseFile(int32_t& fileId) override;

protected:
    // Sends the whole request message and returns the reply's body (without its length);
    // throws AutomationError when the transport fails or times out.
    virtual std::vector<uint8_t> Exchange(const std::vector<uint8_t>& request) = 0;

private:
    AutomationReply Call(AutomationMethod method, std::vector<AutomationField> fields);
};

} // namespace qyr::automation
