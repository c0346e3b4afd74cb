// Arbitrary reply bytes to every request the link's core sends (reads, block reads, commands,
// log slot writes, queries, idle and comms-OK polls, dump size and blocks, the programming
// handshake and blocks), with table calls, time-outs and line faults in between. The input
// is a program: a set-up byte, then operations (see Run). Each reply is handed over in a
// buffer of exactly its length, so a check that reads past the reply is an out-of-bounds read.
// Every block the core posts is freed by the receiver here (or by the core when the post is
// refused); a block lost on the way shows as a leak. After every step the core's state
// machines must be in one of their named states.
#include "platform/os/MemoryBlock.h"
#include "seriallink/LinkCore.h"
#include "tools/ecusim/EcuSimulator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace qyr::link;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "link_replies: %s\n", what);
        std::abort();
    }
}

class Input
{
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    size_t Left() const { return size_ - pos_; }
    uint8_t Take() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::vector<uint8_t> Take(size_t count)
    {
        count = std::min(count, Left());
        std::vector<uint8_t> bytes(data_ + pos_, data_ + pos_ + count);
        pos_ += count;
        return bytes;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

struct Host : LinkHost
{
    LinkCore* core = nullptr;
    bool dropPosts = false; // the receiver is gone
    int32_t baudResult = COMS_OK;
    uint32_t lineErrors = 0;

    bool Post(WindowHandle, uint32_t message, WParam wParam, LParam lParam) override
    {
        // A result handed over without its block's ownership would leak or be freed twice.
        Check(lParam == 0 ||
                  !(message == WM_QUERYDONE || (message == WM_DUMPPROGRESS && wParam == DP_DONE)),
              "a block posted as a plain message");
        return !dropPosts;
    }
    bool PostBlock(WindowHandle, uint32_t message, WParam, void* block) override
    {
        if (dropPosts)
            return false;
        if (block) {
            const size_t size = qyr::os::MemBlockSize(block);
            Check(size > 0 && size <= (message == WM_QUERYDONE ? kMaxQueryLength : size_t(1) << 24),
                  "a posted block of an impossible size");
            qyr::os::MemBlockFree(block);
        }
        return true;
    }
    uint32_t TakeLineErrors() override { return std::exchange(lineErrors, 0); }
    void Purge() override {}
    int32_t ApplyBaudRate(uint32_t baud, bool) override
    {
        if (baudResult == COMS_OK)
            core->SetBaud(baud, false);
        return baudResult;
    }
    int32_t ApplyParity(char) override { return COMS_OK; }
    void ShowBox(const char*, const char*) override {}
};

// Frames the table calls pick from: reads of bytes and words, one without the address bit.
constexpr uint8_t kFrames[][2] = {{0xC1, 0x10}, {0xE1, 0x20}, {0xC1, 0x30},
                                  {0x81, 0x40}, {0x41, 0x10}, {0xC0, 0x00}};
constexpr uint8_t kLogHeader[2] = {0xC2, 0x00};
constexpr uint32_t kRates[] = {115200, 57600, 38400, 9600, 12345};

void CheckStates(const LinkCore& core)
{
    Check(core.Dump().State() <= DumpState::SendListen, "dump state out of range");
    Check(core.Isp().State() <= IspState::SendGo, "programming state out of range");
    const LinkMark mark = core.Mark();
    Check(mark == LinkMark::Up || mark == LinkMark::Down || mark == LinkMark::Unknown,
          "link mark out of range");
    Check(core.Current().kind <= RequestKind::ComOkPoll, "request kind out of range");
    if (core.InFlight())
        Check(core.ExpectedReplyLength() <= kMaxQueryLength, "a reply longer than any buffer");
}

class Run
{
public:
    explicit Run(Input& in, const LinkRules& rules) : in_(in), core_(rules, host_)
    {
        host_.core = &core_;
        ecu_.SetLogTable(0x200, 16);
        std::vector<uint8_t> dump(700);
        for (size_t i = 0; i < dump.size(); ++i)
            dump[i] = static_cast<uint8_t>(i * 7);
        ecu_.SetDumpData(0x4F, dump);
        std::vector<uint8_t> blank(512, 0xFF);
        blank.resize(800, 0x12);
        ecu_.SetDumpData(0x40, blank);
    }

    void Open(uint8_t setup)
    {
        static constexpr int kSlots[] = {0, 2, 3, 16};
        const int slots = kSlots[(setup >> 1) & 3];
        core_.Reset(kLogHeader, slots, 38400, true);
        core_.SetBigEndian(setup & 0x10);
        core_.AddFlagData(900, 0xFFFF);
        if (setup & 0x08) {
            const uint8_t comOk[2] = {0xC1, 0x50};
            core_.AddComOk(comOk);
        }
        core_.Start();
    }

    // One step of the program; false once the input is used up.
    bool Step()
    {
        if (in_.Empty())
            return false;
        core_.ApplyPendingToggle(); // as the worker does at the top of its loop
        const uint8_t op = in_.Take();
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
            EcuAnswer();
            break;
        case 3:
            RawAnswer();
            break;
        case 4:
            EchoAnswer();
            break;
        case 5:
            Failure();
            break;
        default:
            Call();
            break;
        }
        CheckStates(core_);
        return true;
    }

private:
    // Writes what the core has to send, as the worker does before it reads: a query that
    // waits for no reply is done once written and the next request follows at once. Returns
    // the request now waiting for its reply (empty when there is none).
    std::vector<uint8_t> Written()
    {
        while (auto request = core_.NextWrite())
            core_.OnWritten(request->id, true);
        return core_.InFlight() ? core_.Current().bytes : std::vector<uint8_t>{};
    }

    // The reply as a buffer of exactly its length.
    void Reply(const std::vector<uint8_t>& bytes)
    {
        std::vector<uint8_t> exact(bytes);
        exact.shrink_to_fit();
        core_.OnReply(exact.empty() ? nullptr : exact.data(), exact.size());
    }

    size_t Expected() const { return std::min(core_.ExpectedReplyLength(), kMaxQueryLength); }

    // The simulated ECU's answer, maybe with a byte changed or cut short.
    void EcuAnswer()
    {
        const uint8_t how = in_.Take();
        auto sent = Written();
        auto handled = ecu_.Handle(sent, core_.Settings().baud);
        if (sent.empty() || !handled || handled->reply.empty())
            return core_.OnTimeOut();
        auto reply = handled->reply;
        if (how & 1) {
            const uint8_t at = in_.Take();
            reply[at % reply.size()] ^= static_cast<uint8_t>(in_.Take() | 1);
        }
        if (how & 2)
            reply.resize(in_.Take() % reply.size());
        if (reply.size() > Expected())
            reply.resize(Expected()); // the worker reads no more than it waits for
        Reply(reply);
    }

    void RawAnswer()
    {
        Written();
        const uint8_t n = in_.Take();
        const size_t count = n >= 0xF0 ? Expected() : std::min<size_t>(n, Expected());
        Reply(in_.Take(count));
    }

    // The request echoed, then bytes of the input up to the length waited for.
    void EchoAnswer()
    {
        auto reply = Written();
        const size_t expected = Expected();
        reply.resize(std::min(reply.size(), expected));
        auto rest = in_.Take(expected - reply.size());
        reply.insert(reply.end(), rest.begin(), rest.end());
        Reply(reply);
    }

    void Failure()
    {
        const uint8_t what = in_.Take();
        host_.lineErrors = (what & 0x80) ? 0x8000u | 16u : 0;
        switch (what % 5) {
        case 0:
            Written();
            return core_.OnTimeOut();
        case 1:
            Written();
            return core_.OnLineEvent();
        case 2:
            Written();
            return core_.OnReadFailed();
        case 3:
            if (auto request = core_.NextWrite())
                core_.OnWritten(request->id, false);
            return;
        default:
            // PauseComs cancelled the write; the worker writes it again on its next turn.
            if (auto request = core_.NextWrite())
                core_.OnWriteCancelled(request->id);
            return;
        }
    }

    void Call()
    {
        const uint8_t what = in_.Take();
        const WindowHandle window = 1 + in_.Take() % 4;
        switch (what % 20) {
        case 0: {
            const auto* frame = kFrames[in_.Take() % std::size(kFrames)];
            core_.AddReadParameter(window, frame, static_cast<int8_t>(in_.Take()) % 10,
                                   in_.Take() % 4);
            break;
        }
        case 1: {
            const auto* frame = kFrames[in_.Take() % std::size(kFrames)];
            core_.ClearReadParameter(window, frame, static_cast<int8_t>(in_.Take()) % 10,
                                     in_.Take() % 4);
            break;
        }
        case 2:
            command_ = {static_cast<uint8_t>(0x81 | (in_.Take() & 0x20)), in_.Take(), in_.Take(),
                        in_.Take()};
            core_.AddCommandParameter(window, command_.data(), in_.Take() % 4);
            break;
        case 3:
            core_.ClearCommandParameter(command_.data(), in_.Take() % 4);
            break;
        case 4: {
            const int32_t send = in_.Take() % 9;
            uint8_t n = in_.Take();
            const int32_t reply = n >= 0xFC ? 509 + (n - 0xFC) : n % 12;
            auto data = in_.Take(static_cast<size_t>(send));
            data.resize(static_cast<size_t>(send));
            core_.AddQuery(window, data.data(), in_.Take(), send, reply);
            break;
        }
        case 5: {
            const uint8_t header[2] = {in_.Take(), in_.Take()};
            const int32_t slots = in_.Take() % 18 - 1;
            core_.SetLog((header[0] & 1) ? kLogHeader : header, slots);
            break;
        }
        case 6: {
            const uint8_t frame[2] = {static_cast<uint8_t>(0xC1 | (in_.Take() & 0x20)), in_.Take()};
            core_.AddComOk(frame);
            break;
        }
        case 7:
            core_.ClearComOk();
            break;
        case 8:
            core_.AddFlagData(window, (in_.Take() << 8) | in_.Take());
            break;
        case 9:
            core_.ClearFlagData(window, (in_.Take() << 8) | in_.Take());
            break;
        case 10: {
            const uint8_t selector = in_.Take();
            const uint8_t options = in_.Take();
            if (core_.Dump().Check(selector) == COMS_OK)
                core_.Dump().Start(window, selector, kRates[options % std::size(kRates)],
                                   options & 0x10, options & 0x20, options & 0x40, 38400, 'O');
            break;
        }
        case 11:
            core_.Dump().Abort();
            break;
        case 12:
            core_.Dump().Exit();
            break;
        case 13: {
            const uint8_t selector = in_.Take();
            const int32_t count = in_.Take() % 5;
            const int32_t size = in_.Take() % 65;
            const uint8_t baud = in_.Take();
            if (core_.Isp().Active())
                break;
            // The caller's image stays where it is while programming runs.
            image_.assign(static_cast<size_t>(count * size), 0);
            for (size_t i = 0; i < image_.size(); ++i)
                image_[i] = static_cast<uint8_t>(i * 13 + selector);
            const uint8_t* data = image_.empty() ? nullptr : image_.data();
            if (core_.Isp().Check(selector, count, size, data) != COMS_OK)
                break;
            ecu_.SetIspBlockSize(static_cast<size_t>(std::max(size, 1)));
            core_.Isp().Start(window, selector, static_cast<uint16_t>(count),
                              kRates[baud % std::size(kRates)], static_cast<size_t>(size), data,
                              38400, 'N');
            break;
        }
        case 14:
            core_.SetHalted(in_.Take() & 1);
            break;
        case 15:
            core_.SetBigEndian(in_.Take() & 1);
            break;
        case 16:
            host_.baudResult = (in_.Take() & 1) ? COMS_SET_STATE_FAILED : COMS_OK;
            break;
        case 17:
            host_.dropPosts = in_.Take() & 1;
            break;
        case 18:
            core_.Dump().SetByteLimit(static_cast<size_t>(in_.Take()) * 256);
            break;
        default:
            // CloseComs and InitComs again: everything starts clean, the rules stay.
            Open(in_.Take());
            break;
        }
    }

    Input& in_;
    Host host_;
    LinkCore core_;
    qyr::ecusim::EcuSimulator ecu_;
    std::array<uint8_t, 4> command_{0x81, 0x10, 0, 0};
    std::vector<uint8_t> image_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    const uint8_t setup = in.Take();
    Run run(in, (setup & 1) ? kLegacyRules : kCurrentRules);
    run.Open(setup);
    for (int step = 0; step < 2000 && run.Step(); ++step) {
    }
    return 0;
}
