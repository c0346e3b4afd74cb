/*
 * Exercises the automation protocol from both ends: client calls, message encoding and decoding,
 * framing, serving, call-log text and server creation by name. AutomationCallClient sends a
 * request through its Exchange override, and two test clients replace that step. One passes the
 * bytes through framing, decoding and a server object and returns the reply's body; the other
 * decodes the request and returns a prepared body. Encoded messages start with a four-byte length
 * that TakeFrame needs and DecodeRequest must not see, so the helpers strip it where no framing is
 * involved.
 */
#include "logprog/automation/AutomationProtocol.h"

#include <gtest/gtest.h>

#include <deque>

namespace qyr::automation {
namespace {

// Skips the four-byte length in front of the body. The message must hold at least those four
// bytes, since the iterator is advanced without a check.
std::vector<uint8_t> BodyOf(const std::vector<uint8_t>& message)
{
    return std::vector<uint8_t>(message.begin() + 4, message.end());
}

// A transport that answers each call with the next prepared reply body and keeps the requests.
class ScriptedTransport : public AutomationCallClient
{
public:
    // Reply bodies without their length prefix, used from the front, one for each call.
    std::deque<std::vector<uint8_t>> replies;
    std::vector<AutomationRequest> requests;

protected:
    std::vector<uint8_t> Exchange(const std::vector<uint8_t>& request) override
    {
        AutomationRequest decoded;
        std::string error;
        const std::vector<uint8_t> body = BodyOf(request);
        // A request that does not decode marks the test as failed but does not stop it, so the
        // reply below is still delivered.
        EXPECT_TRUE(DecodeRequest(body.data(), body.size(), decoded, error)) << error;
        requests.push_back(decoded);
        if (replies.empty())
            throw AutomationError("no reply prepared");
        // Moved out before pop_front, which destroys the front element.
        std::vector<uint8_t> reply = std::move(replies.front());
        replies.pop_front();
        return reply;
    }
};

// Fields go in wire order: the call's result first, then the arguments handed back. For ParamList
// that is the count, the read position and the three arrays.
std::vector<uint8_t> ReplyBody(AutomationMethod method, std::vector<AutomationField> fields)
{
    AutomationReply reply;
    reply.method = method;
    reply.fields = std::move(fields);
    return BodyOf(EncodeReply(reply));
}

// A server that answers from fixed values, to run calls through encode, serve and decode.
class FixedServer : public AutomationServer
{
public:
    int32_t ConnectToECU(const std::string& port, const std::string& baud) override
    {
        // Only this exact pair gives 1, so swapped or damaged texts show up as a result of 0.
        return port == "COM2" && baud == "19200" ? 1 : 0;
    }
    int32_t GetECUType(std::string& type, std::string&) override
    {
        type = "Zoki M4";
        return 1;
    }
    void SetupChange(std::string&) override {}
    int32_t GetConfiguration(std::string& file) override
    {
        file = "/tmp/setup.stu";
        return 1;
    }
    int32_t AddParameters(int32_t& count, AutomationChannels& channels) override
    {
        channels[0] = 77;
        // Handing the count back as the result shows that the argument arrived: 5 in, 5 out.
        return count;
    }
    int32_t DeleteParameters(int32_t& count, AutomationChannels&) override { return count - 1; }
    int32_t ParamList(int32_t& readPos, AutomationSamples& c, AutomationSamples& v,
                      AutomationSamples& t) override
    {
        // Fills three entries with a different pattern in each array, so mixed-up arrays are
        // noticed. The times start at the incoming read position, which proves that it crossed the
        // wire.
        for (int i = 0; i < 3; ++i) {
            c[size_t(i)] = i;
            v[size_t(i)] = 100 + i;
            t[size_t(i)] = readPos + i;
        }
        readPos += 3;
        return 3;
    }
    int32_t GetStatus() override { return 3; }
    int32_t StartLogging() override { return 1; }
    int32_t SaveLog(const std::string& file) override { return file == "a.stf" ? 1 : 0; }
    // Throws so that the failure path of a reply can be tested as well.
    void Terminate() override { throw AutomationError("already terminated"); }
    void Tile(int32_t, int32_t& percent, int32_t) override { percent = 40; }
    int32_t ConnectToFile(std::string&, std::string& label) override
    {
        // Appends instead of replacing, so the result depends on the text that was sent as well as
        // on the text coming back.
        label += "!";
        return 7;
    }
    // Accepts only -1, which checks that a negative argument keeps its sign.
    int32_t DataChange(int32_t which, int32_t) override { return which == -1 ? 1 : 0; }
    int32_t RequestChange(int32_t& a, int32_t& b, int32_t& c, int32_t& d) override
    {
        // Four different values, so a result written to the wrong argument would be seen.
        a = 1, b = 2, c = 3, d = 4;
        return 0;
    }
    void CloseFile(int32_t& id) override { id = -id; }
};

// Runs each call through the whole wire path: encode, decode, serve, encode, decode.
class Loopback : public AutomationCallClient
{
public:
    explicit Loopback(AutomationServer& server) : server_(server) {}
    int exchanges = 0;

protected:
    std::vector<uint8_t> Exchange(const std::vector<uint8_t>& request) override
    {
        // Counted before anything can fail, so a call that ends in an error is included.
        ++exchanges;
        std::vector<uint8_t> buffer = request, body;
        EXPECT_EQ(TakeFrame(buffer, body), FrameState::Ready);
        AutomationRequest decoded;
        std::string error;
        EXPECT_TRUE(DecodeRequest(body.data(), body.size(), decoded, error)) << error;
        // An exception from the server becomes a failure reply here; it does not pass through
        // Exchange. The client raises it again when it reads that reply.
        std::vector<uint8_t> reply = EncodeReply(ServeAutomationRequest(server_, decoded)), out;
        // The reply's prefix is checked and removed too, because the client expects only the body
        // from Exchange.
        EXPECT_EQ(TakeFrame(reply, out), FrameState::Ready);
        return out;
    }

private:
    // Not owned: the server has to outlive this client.
    AutomationServer& server_;
};

TEST(AutomationProtocol, EveryCallCrossesTheWireWithItsArgumentsAndResults)
{
    FixedServer server;
    Loopback client(server);
    EXPECT_EQ(client.ConnectToECU("COM2", "19200"), 1);
    std::string type, other;
    EXPECT_EQ(client.GetECUType(type, other), 1);
    EXPECT_EQ(type, "Zoki M4");
    std::string file = "x";
    // The server leaves the text alone, so "x" must come back unchanged.
    client.SetupChange(file);
    EXPECT_EQ(file, "x");
    EXPECT_EQ(client.GetConfiguration(file), 1);
    EXPECT_EQ(file, "/tmp/setup.stu");
    int32_t count = 5;
    AutomationChannels channels{};
    EXPECT_EQ(client.AddParameters(count, channels), 5);
    EXPECT_EQ(channels[0], 77);
    // count is still 5, as AddParameters did not alter it, so the server's count - 1 gives 4.
    EXPECT_EQ(client.DeleteParameters(count, channels), 4);
    int32_t readPos = 10;
    AutomationSamples c{}, v{}, t{};
    // With readPos 10 the server writes times 10, 11 and 12 and values 100, 101 and 102, then
    // moves the position on by three to 13.
    EXPECT_EQ(client.ParamList(readPos, c, v, t), 3);
    EXPECT_EQ(readPos, 13);
    EXPECT_EQ(v[2], 102);
    EXPECT_EQ(t[2], 12);
    EXPECT_EQ(client.GetStatus(), 3);
    EXPECT_EQ(client.StartLogging(), 1);
    EXPECT_EQ(client.SaveLog("a.stf"), 1);
    int32_t percent = 30;
    client.Tile(4, percent, 0);
    EXPECT_EQ(percent, 40);
    std::string path = "/d/run.stf", label = "run.stf";
    EXPECT_EQ(client.ConnectToFile(path, label), 7);
    EXPECT_EQ(label, "run.stf!");
    EXPECT_EQ(client.DataChange(-1, 0), 1);
    int32_t a = 0, b = 0, cc = 0, d = 0;
    EXPECT_EQ(client.RequestChange(a, b, cc, d), 0);
    EXPECT_EQ(b, 2);
    int32_t id = 9;
    client.CloseFile(id);
    EXPECT_EQ(id, -9);
    // The server's failure reaches the caller as AutomationError with its text.
    try {
        client.Terminate();
        // Reached only if nothing was thrown; FAIL also leaves the test at once.
        FAIL() << "Terminate did not fail";
    } catch (const AutomationError& error) {
        EXPECT_NE(std::string(error.what()).find("already terminated"), std::string::npos);
    }
    // Fifteen calls that return and the failing Terminate, with one exchange each.
    EXPECT_EQ(client.exchanges, 16);
}

TEST(AutomationProtocol, ServedMessageIsTheEncodedReply)
{
    // ParamList is written straight from its arrays: the same bytes as the reply encoded, for
    // any count the server gives (beyond the arrays and negative ones held to them) or a failure.
    class Counted : public FixedServer
    {
    public:
        int32_t count = 0;
        bool fail = false;
        int32_t ParamList(int32_t& readPos, AutomationSamples& c, AutomationSamples& v,
                          AutomationSamples& t) override
        {
            if (fail)
                throw AutomationError("no samples");
            // Fills the whole arrays whatever the count is, so entries sent beyond the count would
            // hold recognisable data.
            for (size_t i = 0; i < c.size(); ++i) {
                c[i] = int32_t(i % 8);
                // Large negative values put all four bytes of each integer to use. At i = 1024 the
                // product is -1,024,003,072, still within int32_t.
                v[i] = -int32_t(i) * 1000003;
                t[i] = readPos + int32_t(i);
            }
            // A negative count must not move the position back: from 40, a count of 3 gives 43 and
            // -4 leaves 40.
            readPos += std::max(count, 0);
            return count;
        }
    } server;
    for (const int32_t count : {0, 1, 3, 1024, 1025, 1026, -4}) {
        server.count = count;
        const AutomationRequest request{AutomationMethod::ParamList, {int32_t(40)}};
        // The server runs twice, once for each path. The results are comparable because they
        // depend only on count, fail and the request, none of which changes between the two runs.
        EXPECT_EQ(ServeAutomationMessage(server, request),
                  EncodeReply(ServeAutomationRequest(server, request)))
            << count;
    }
    server.fail = true;
    const AutomationRequest request{AutomationMethod::ParamList, {int32_t(0)}};
    // Both paths have to turn the exception into the same failure bytes instead of letting it
    // escape.
    EXPECT_EQ(ServeAutomationMessage(server, request),
              EncodeReply(ServeAutomationRequest(server, request)));
    // Other calls are the reply encoded.
    const AutomationRequest status{AutomationMethod::GetStatus, {}};
    EXPECT_EQ(ServeAutomationMessage(server, status),
              EncodeReply(ServeAutomationRequest(server, status)));
}

TEST(AutomationProtocol, RefusesEveryMalformedMessage)
{
    // A valid message is the starting point, so each altered copy below is refused for its one
    // change. ASSERT ends the test if even this one does not decode.
    const std::vector<uint8_t> good = BodyOf(
        EncodeRequest({AutomationMethod::ConnectToFile, {std::string("a.stf"), std::string("a")}}));
    AutomationRequest request;
    std::string error;
    ASSERT_TRUE(DecodeRequest(good.data(), good.size(), request, error)) << error;

    std::vector<std::vector<uint8_t>> bad;
    for (size_t cut = 0; cut < good.size(); ++cut)
        bad.emplace_back(good.begin(), good.begin() + long(cut)); // every short form
    std::vector<uint8_t> trailing = good;
    // One byte left over after the last field: a body has to be used up exactly.
    trailing.push_back(0);
    bad.push_back(trailing);
    std::vector<uint8_t> unknown = good;
    // Byte 1 holds the method, and 17 is no known call.
    unknown[1] = 17;
    bad.push_back(unknown);
    std::vector<uint8_t> wrongKind = good;
    // Byte 3 is the kind of the first field. It now announces an integer where ConnectToFile takes
    // a text.
    wrongKind[3] = 'i';
    bad.push_back(wrongKind);
    std::vector<uint8_t> hugeText = good;
    // Bytes 4 to 7 are the first text's length, low byte first. 0x7FFFFFFF claims far more than
    // the message holds.
    hugeText[4] = 0xFF, hugeText[5] = 0xFF, hugeText[6] = 0xFF, hugeText[7] = 0x7F;
    bad.push_back(hugeText);
    // A channel list that is not 120 long, an array above 1025 entries.
    bad.push_back(
        BodyOf(EncodeRequest({AutomationMethod::AddParameters, {1, std::vector<int32_t>(3, 0)}})));
    // Encoding does not check list lengths, so such messages can be built here; refusing them is
    // the decoder's part.
    bad.push_back(BodyOf(
        EncodeRequest({AutomationMethod::AddParameters, {1, std::vector<int32_t>(2000, 0)}})));
    for (const auto& bytes : bad)
        EXPECT_FALSE(DecodeRequest(bytes.data(), bytes.size(), request, error))
            << bytes.size() << " bytes";

    // Frames: a length above the limit spoils the stream; a partial one waits.
    std::vector<uint8_t> body;
    // Low byte first this length is 65537. The four prefix bytes are enough to reject it, before
    // any body has arrived.
    std::vector<uint8_t> tooLong{0x01, 0x00, 0x01, 0x00};
    EXPECT_EQ(TakeFrame(tooLong, body), FrameState::TooLong);
    std::vector<uint8_t> partial = EncodeRequest({AutomationMethod::GetStatus, {}});
    // One byte short of a whole frame is a reason to wait for more, not an error.
    partial.pop_back();
    EXPECT_EQ(TakeFrame(partial, body), FrameState::Partial);
}

TEST(AutomationProtocol, ParamList_ReplyCountOutsideTheArraysFailsTheCall)
{
    struct Case
    {
        int32_t count;
        size_t entries;
    };
    // In turn: a count far above full arrays, a negative count, more than the entries sent, and
    // one above the array size.
    const Case cases[] = {{2000, 1025}, {-1, 0}, {5, 3}, {1026, 1025}};
    for (const Case& c : cases) {
        ScriptedTransport client;
        const std::vector<int32_t> entries(c.entries, 1);
        // 99 is the read position in the reply. It differs from the caller's 4, so writing it back
        // before the count is checked would be noticed.
        client.replies.push_back(
            ReplyBody(AutomationMethod::ParamList, {c.count, 99, entries, entries, entries}));
        int32_t readPos = 4;
        AutomationSamples channels{}, values{}, times{};
        EXPECT_THROW(client.ParamList(readPos, channels, values, times), AutomationError)
            << c.count;
        EXPECT_EQ(readPos, 4) << "nothing written back";
        EXPECT_EQ(channels[0], 0);
    }
    // Arrays of 2000 entries do not even decode.
    ScriptedTransport client;
    const std::vector<int32_t> huge(2000, 1);
    // Count and array lengths agree at 2000, so a comparison of the two alone would not catch this
    // reply.
    client.replies.push_back(ReplyBody(AutomationMethod::ParamList, {2000, 0, huge, huge, huge}));
    int32_t readPos = 0;
    AutomationSamples channels{}, values{}, times{};
    EXPECT_THROW(client.ParamList(readPos, channels, values, times), AutomationError);
}

TEST(AutomationProtocol, ReplyToAnotherCallOrMalformedFails)
{
    ScriptedTransport client;
    // A well-formed reply whose method differs from the one called.
    client.replies.push_back(ReplyBody(AutomationMethod::StartLogging, {1}));
    EXPECT_THROW(client.GetStatus(), AutomationError);
    // Announces one integer field but carries only two of its four bytes.
    client.replies.push_back({'R', 8, 0, 1, 'i', 1, 0}); // cut inside the result
    EXPECT_THROW(client.GetStatus(), AutomationError);
    // The same client answers correctly after two failures, so a failed call leaves nothing behind
    // that disturbs the next.
    client.replies.push_back(ReplyBody(AutomationMethod::GetStatus, {3}));
    EXPECT_EQ(client.GetStatus(), 3);
}

TEST(AutomationProtocol, CallLogLinesNameMethodAndArguments)
{
    EXPECT_EQ(DescribeRequest({AutomationMethod::ParamList, {0}}), "ParamList 0");
    // Texts are quoted and a line break becomes a space, which keeps each call on one log line.
    EXPECT_EQ(DescribeRequest({AutomationMethod::ConnectToFile,
                               {std::string("/d/a.stf"), std::string("a\n.stf")}}),
              "ConnectToFile \"/d/a.stf\" \"a .stf\"");
    // A list appears as its length in brackets, not as its entries.
    EXPECT_EQ(DescribeRequest({AutomationMethod::AddParameters, {2, std::vector<int32_t>(120)}}),
              "AddParameters 2 [120]");
    EXPECT_EQ(AutomationMethodByName("CloseFile"), AutomationMethod::CloseFile);
    // A name has to match in full; the beginning of one finds nothing.
    EXPECT_FALSE(AutomationMethodByName("Close"));
}

TEST(AutomationServer, CreatedByItsRegisteredName)
{
    EXPECT_THROW(CreateAutomationServer("Nobody.Server"), AutomationError);
    // Registration returns the creator it replaces. It is kept and put back at the end, because
    // the registry outlives this test and is shared with others.
    AutomationCreator previous = RegisterAutomationCreator(
        AutomationServerId, [] { return std::make_unique<FixedServer>(); });
    auto server = CreateAutomationServer(AutomationServerId);
    EXPECT_EQ(server->GetStatus(), 3);
    // A creator that finds no server fails creation.
    RegisterAutomationCreator(AutomationServerId, []() -> std::unique_ptr<AutomationServer> {
        // A lambda that only throws would have the return type void, hence the one spelled out
        // above.
        throw AutomationError("nobody listens");
    });
    EXPECT_THROW(CreateAutomationServer(AutomationServerId), AutomationError);
    RegisterAutomationCreator(AutomationServerId, previous);
}

} // namespace
} // namespace qyr::automation
