#pragma once

// Drives a LinkCore by hand: what it writes is answered by the simulated ECU's protocol
// engine (or by a reply the test gives), with no thread and no port.

#include "platform/os/MemoryBlock.h"
#include "seriallink/LinkCore.h"
#include "tools/ecusim/EcuSimulator.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qyr::link::testing {

constexpr WindowHandle kStatusWindow = 900;

struct RecordingHost : LinkHost
{
    // The receiver of every block the core handed over: freed when the posts are dropped.
    ~RecordingHost() override { Clear(); }
    void Clear()
    {
        for (const auto& post : posts) {
            if (post.ownsBlock)
                os::MemBlockFree(reinterpret_cast<void*>(post.lParam));
        }
        posts.clear();
    }

    std::vector<os::WindowMessage> posts;
    uint32_t lineErrors = 0;
    int purges = 0;
    std::vector<uint32_t> bauds;
    int32_t baudResult = COMS_OK;
    std::vector<char> parities;
    std::vector<std::string> boxes;
    LinkCore* core = nullptr;
    // The receiving window is gone: posts fail (they are still recorded, and a block is freed
    // by its sender).
    bool windowGone = false;

    bool Post(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) override
    {
        posts.push_back({window, message, wParam, lParam});
        return !windowGone;
    }
    bool PostBlock(WindowHandle window, uint32_t message, WParam wParam, void* block) override
    {
        posts.push_back({window, message, wParam, reinterpret_cast<LParam>(block), !windowGone});
        return !windowGone;
    }
    uint32_t TakeLineErrors() override { return std::exchange(lineErrors, 0); }
    void Purge() override { ++purges; }
    int32_t ApplyBaudRate(uint32_t baud, bool) override
    {
        bauds.push_back(baud);
        if (baudResult == COMS_OK)
            core->SetBaud(baud, false);
        return baudResult;
    }
    int32_t ApplyParity(char letter) override
    {
        parities.push_back(letter);
        return COMS_OK;
    }
    void ShowBox(const char* text, const char*) override { boxes.emplace_back(text); }
};

class CoreHarness
{
public:
    explicit CoreHarness(const LinkRules& rules = kCurrentRules) : core(rules, host)
    {
        host.core = &core;
    }

    // InitComs's part: tables cleared, a status window watching everything, first request out.
    void Open(uint32_t baud = 38400, const uint8_t* logHeader = nullptr, int slots = 0)
    {
        core.Reset(logHeader, slots, baud, true);
        core.AddFlagData(kStatusWindow, 0xFFFF);
        core.Start();
    }

    // The bytes of the request now on the wire (written successfully); empty when none.
    std::vector<uint8_t> Sent()
    {
        auto request = core.NextWrite();
        if (!request)
            return {};
        core.OnWritten(request->id, true);
        return request->bytes;
    }

    void Answer(const std::vector<uint8_t>& reply) { core.OnReply(reply.data(), reply.size()); }

    // One round: the request on the wire is answered by the simulated ECU, or times out when
    // the ECU stays silent. Returns the request.
    std::vector<uint8_t> Round()
    {
        core.ApplyPendingToggle(); // as the worker does at the top of its loop
        auto sent = Sent();
        std::vector<uint8_t> input = sent;
        auto handled = ecu.Handle(input, core.Settings().baud);
        if (sent.empty() || !handled || handled->reply.empty())
            core.OnTimeOut();
        else
            Answer(handled->reply);
        return sent;
    }
    std::vector<std::vector<uint8_t>> Rounds(int count)
    {
        std::vector<std::vector<uint8_t>> sent;
        for (int i = 0; i < count; ++i)
            sent.push_back(Round());
        return sent;
    }

    // Rounds while the job is still running, at most limit; returns the requests sent.
    template <class Running>
    std::vector<std::vector<uint8_t>> RoundsWhile(Running running, int limit = 64)
    {
        std::vector<std::vector<uint8_t>> sent;
        for (int i = 0; i < limit && running(); ++i)
            sent.push_back(Round());
        return sent;
    }

    // A good idle poll, and the first good read or command that ends the baud search.
    void GoOnline()
    {
        Round();
        ASSERT_EQ(core.Mark(), LinkMark::Up);
    }
    // Open at 38400 and online, with what going online posted forgotten.
    CoreHarness& Online()
    {
        Open(38400);
        GoOnline();
        host.Clear();
        return *this;
    }

    std::vector<os::WindowMessage> Messages(uint32_t message, WindowHandle window = 0) const
    {
        std::vector<os::WindowMessage> found;
        for (const auto& post : host.posts) {
            if (post.message == message && (window == 0 || post.window == window))
                found.push_back(post);
        }
        return found;
    }
    // (code, detail) of every status posted, in order.
    std::vector<std::pair<int, int>> Statuses() const
    {
        std::vector<std::pair<int, int>> found;
        for (const auto& post : Messages(WM_LINKSTATUS, kStatusWindow))
            found.emplace_back(static_cast<int>(post.wParam), static_cast<int>(post.lParam));
        return found;
    }
    int CountStatus(int code) const
    {
        int n = 0;
        for (auto [c, d] : Statuses())
            n += c == code;
        return n;
    }

    RecordingHost host;
    LinkCore core;
    ecusim::EcuSimulator ecu;
};

// (code, detail) of every dump or programming message to window.
inline std::vector<std::pair<long, long>> Progress(const CoreHarness& h, uint32_t message,
                                                   WindowHandle window)
{
    std::vector<std::pair<long, long>> found;
    for (const auto& m : h.Messages(message, window))
        found.emplace_back(static_cast<long>(m.wParam), static_cast<long>(m.lParam));
    return found;
}

// A pattern that differs from block to block.
inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

} // namespace qyr::link::testing
