#pragma once

// A line simulated with a manual clock, and the ECU behind it, for the dump job under fault
// plans: the link core driven as its worker drives it (write, read with the give-up and the
// late-answer patience, drain after a purge), so that answers seconds late cost no real time.
// The simulated ECU answers in order, one answer at a time; a plan loses requests and answers,
// sends answers twice or late, spoils their bytes, and has the ECU take noise for a request.

#include "platform/os/MemoryBlock.h"
#include "seriallink/tests/CoreHarness.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dumpplans {

using namespace qyr::link;
using namespace qyr::link::testing;

constexpr WindowHandle kDumpWindow = 31;
constexpr int64_t kTimeOutMs = 100;
constexpr int64_t kPatienceMs = 1000; // ComsLink's late-answer patience
constexpr int64_t kDrainQuietMs = 10;
constexpr int64_t kTransferMs = 23; // 257 bytes at 115200 baud
constexpr int64_t kTurnMs = 2;      // the ECU's time to answer a request
constexpr int64_t kWriteMs = 1;     // the link's turn after an answer and its request's byte

inline bool Legacy()
{
    const char* build = std::getenv("QYR_LINK_RULES");
    return build && std::string_view(build) == "zelkcoms";
}

// What happens to one block request (the nth 'G' or 'f' the link sends, from 1).
struct Fault
{
    bool lostRequest = false; // the ECU never hears it
    bool lostAnswer = false;  // the ECU answers; the answer never arrives
    bool doubled = false;     // the answer arrives twice (the ECU took noise after it for 'f')
    bool spoilt = false;      // a byte of the answer is spoilt
    int64_t lateMs = 0;       // the ECU is busy this long before it answers
    char noiseBefore = 0;     // the ECU takes a noise byte for 'G', 'f' or 'Z' before the request
    int lineNoise = -1;       // a noise byte of this value reaches the link ahead of the answer
    std::vector<int64_t> pieceGapsMs = {}; // the answer comes in pieces, this long apart
    // The ECU's answer replaced by these bytes (an end request echoed 0x00).
    std::optional<std::vector<uint8_t>> answerWith = std::nullopt;
    bool byteShort = false; // a byte of the answer is lost on the line
};

struct Plan
{
    std::vector<uint8_t> data;
    std::map<int, Fault> faults;
    std::string text; // for the failure message
    bool onlySlow = true;
    // Added to the bytes a drain that dropped any says it dropped: a count the link got wrong
    // (noise among them, or bytes the purge took unread).
    int drainMiscount = 0;
    // The ECU's memory past the log (old data of a longer one), sent for a 'G' past its count.
    std::vector<uint8_t> past;
    // The faults fall on the nth block request of every selection, not of the whole dump: the
    // same fault at the same place in every pass.
    bool everyPass = false;
    // The log grows by this many blocks (of the memory past it) at every selection after the
    // first, as an ECU that logs while connected; below 0, the count the selection answers
    // shrinks, as a size misread.
    int growBy = 0;
    // The caller's abort ('Z') or exit ('X') at the moment stopWhen first holds, told each
    // request the link writes (the selections so far, and the 'G's of this one).
    char stopWith = 0;
    std::function<bool(uint8_t request, int selections, int goes)> stopWhen;
    // The caller's abort ('Z') or exit ('X') while the link listens with every block of the
    // count asked for in the first selection: the listen before the end.
    char stopAtLastListen = 0;
    // The count the line counts 'G's past, where it is not the plan's blocks.
    int countForTheLine = -1;
    // The dump's window is gone: every post to it fails.
    bool windowGone = false;
    // What happens to the nth abort or exit request the link writes (from 1).
    std::map<int, Fault> endFaults;
    // A settled download ends with the exit request (else the abort).
    bool option2 = true;
};

struct Outcome
{
    bool ended = false;
    std::vector<uint8_t> dumped;
    std::vector<long> named; // DP_BLOCK_UNCERTAIN and DP_COPY_LEFT_OUT places
    int requests = 0;        // block requests sent
    int64_t lineMs = 0;      // the simulated line's time the dump took
    int goesPastCount = 0;   // 'G's the ECU heard with every block of the count sent
    // ... counting the blocks noise taken for 'G' moved it on before the request (not noise
    // that comes with the request itself: nothing the link heard could tell that).
    int goesPastLast = 0;
    int selections = 0; // times the dump was selected: more than one, read again
    // 'G's the link wrote after the last selection.
    int goesLastSelection = 0;
    bool ecuInDump = false; // the ECU was left inside its dump
    char lastRequest = 0;   // the last request the link wrote
    // The most blocks any pass had placed (DP_BLOCK_RECEIVED) when the caller stopped the dump.
    long readBeforeStop = 0;
    // ... and when the dump was last selected.
    long readBeforeSelection = 0;
    bool stopped = false;
    int selectionsAtStop = 0; // the selections when the caller stopped the dump
    int dones = 0;            // DP_DONE posts
    // The blocks the window was last told were received (it keeps as many of the data).
    long lastReceived = 0;
    int endRequests = 0; // abort and exit requests written
    // ... that reached the ECU out of its dump, where a unit takes them for the start of
    // another request.
    int strayEnds = 0;
};

// The outcomes of a sweep of plans, printed with QYR_DUMP_MATRIX to measure a change to the
// placing: exact or not, each quiet or named.
struct Tally
{
    int exactQuiet = 0, exactNamed = 0, wrongNamed = 0, wrongQuiet = 0;
    void Add(bool exact, bool named)
    {
        (exact ? (named ? exactNamed : exactQuiet) : (named ? wrongNamed : wrongQuiet)) += 1;
    }
    void Print(const std::string& what) const
    {
        if (std::getenv("QYR_DUMP_MATRIX"))
            std::printf("%s: %d exact, %d exact and named, %d named, %d out of place unsaid\n",
                        what.c_str(), exactQuiet, exactNamed, wrongNamed, wrongQuiet);
    }
};

// The reply to the core, with its time after its request where the library takes one (the
// table runs the same source against the libraries before).
template <class Core> void Deliver(Core& core, const std::vector<uint8_t>& reply, int64_t us)
{
    if constexpr (requires { core.OnReply(reply.data(), reply.size(), us); })
        core.OnReply(reply.data(), reply.size(), us);
    else
        core.OnReply(reply.data(), reply.size());
}

template <class Host> void SetWindowGone(Host& host, bool gone)
{
    if constexpr (requires { host.windowGone; })
        host.windowGone = gone;
}

// The line and the ECU behind it, on a clock that only the simulation moves.
class SimulatedLine
{
public:
    SimulatedLine(CoreHarness& h, const Plan& plan) : h_(h), plan_(plan) {}

    Outcome Run(int turns = 400)
    {
        for (size_t at = 0; trace_ && at < plan_.data.size(); at += 256)
            std::fprintf(stderr, "block %zu: %02x%02x%02x..\n", at / 256, plan_.data[at],
                         plan_.data[at + 1], plan_.data[at + 2]);
        for (int turn = 0; turn < turns && h_.core.Dump().Active(); ++turn) {
            if (h_.host.purges != purgesSeen_) {
                purgesSeen_ = h_.host.purges;
                Drain();
            }
            auto request = h_.core.NextWrite();
            if (request) {
                h_.core.OnWritten(request->id, true);
                // A request is on the line a moment after the answer before it was read.
                writtenAt_ = -1;
                if (!request->bytes.empty()) {
                    now_ += kWriteMs;
                    writtenAt_ = now_;
                }
                if (trace_)
                    std::fprintf(stderr, "%6lld sent %c\n", (long long)now_,
                                 request->bytes.empty() ? '-' : char(request->bytes[0]));
                if (!request->bytes.empty())
                    Hear(request->bytes);
                else if (plan_.stopAtLastListen && !stopped_ && selections_ == 1 &&
                         goesThisSelection_ >= announced_)
                    Stop(plan_.stopAtLastListen);
            }
            Read();
        }
        Outcome out;
        out.ended = !h_.core.Dump().Active();
        out.ecuInDump = inDump_;
        out.lastRequest = lastRequest_;
        out.readBeforeStop = readBeforeStop_;
        out.readBeforeSelection = readBeforeSelection_;
        out.stopped = stopped_;
        out.selectionsAtStop = selectionsAtStop_;
        out.requests = blockRequests_;
        out.lineMs = now_;
        out.goesPastCount = goesPastCount_;
        out.goesPastLast = movesPastCount_;
        out.selections = selections_;
        out.goesLastSelection = goesThisSelection_;
        out.endRequests = endRequests_;
        out.strayEnds = strayEnds_;
        for (const auto& [code, detail] : Progress(h_, WM_DUMPPROGRESS, kDumpWindow)) {
            if (code == DP_BLOCK_UNCERTAIN || code == DP_COPY_LEFT_OUT)
                out.named.push_back(detail);
            out.dones += code == DP_DONE ? 1 : 0;
            if (code == DP_BLOCK_RECEIVED)
                out.lastReceived = long(detail);
            // A block nobody received was freed by the link.
            if (code == DP_DONE && detail != 0 && !plan_.windowGone) {
                auto* block = reinterpret_cast<uint8_t*>(detail);
                out.dumped.assign(block, block + qyr::os::MemBlockSize(block));
            }
        }
        if (std::getenv("QYR_DUMP_OUTCOMES"))
            PrintOutcome(out);
        if (trace_) {
            std::fprintf(stderr, "dumped:");
            for (size_t at = 0; at + 256 <= out.dumped.size(); at += 256) {
                std::vector<uint8_t> one(out.dumped.begin() + long(at),
                                         out.dumped.begin() + long(at + 256));
                one.push_back(0); // the sum's place: BlockOf reads an answer
                std::fprintf(stderr, " %ld", BlockOf(one));
            }
            std::fprintf(stderr, "; named:");
            for (const long n : out.named)
                std::fprintf(stderr, " %ld", n);
            std::fprintf(stderr, "\n");
        }
        return out;
    }

private:
    // One line per plan run, keyed by the test and the plan, to compare two builds line by
    // line: exact, exact with a block named, out of place with a block at or before it named
    // (short: the first missing block named), out of place unsaid, endless; the 'G's past the
    // count and the line's time.
    void PrintOutcome(const Outcome& out) const
    {
        uint64_t key = 0xCBF29CE484222325ull;
        const auto mix = [&](uint64_t v) { key = (key ^ v) * 0x100000001B3ull; };
        for (const uint8_t b : plan_.data)
            mix(b);
        for (const auto* faults : {&plan_.faults, &plan_.endFaults}) {
            mix(0xF0);
            for (const auto& [n, f] : *faults) {
                mix(uint64_t(n));
                mix(uint64_t(f.lostRequest) | uint64_t(f.lostAnswer) << 1 |
                    uint64_t(f.doubled) << 2 | uint64_t(f.spoilt) << 3 |
                    uint64_t(f.byteShort) << 4);
                mix(uint64_t(f.lateMs));
                mix(uint64_t(uint8_t(f.noiseBefore)));
                mix(uint64_t(uint32_t(f.lineNoise)));
                for (const int64_t gap : f.pieceGapsMs)
                    mix(uint64_t(gap));
                if (f.answerWith)
                    for (const uint8_t b : *f.answerWith)
                        mix(b + 0x100u);
            }
        }
        for (const uint8_t b : plan_.past)
            mix(b);
        mix(uint64_t(plan_.everyPass) | uint64_t(plan_.option2) << 1 |
            uint64_t(plan_.windowGone) << 2 | uint64_t(plan_.onlySlow) << 3);
        mix(uint64_t(uint32_t(plan_.growBy)));
        mix(uint64_t(uint32_t(plan_.drainMiscount)));
        mix(uint64_t(uint32_t(plan_.countForTheLine)));
        mix(uint64_t(uint8_t(plan_.stopWith)) << 8 | uint8_t(plan_.stopAtLastListen));
        const char* kind = "endless";
        if (out.ended && out.dumped == plan_.data) {
            kind = out.named.empty() ? "exact" : "exact-named";
        } else if (out.ended) {
            const auto wrong = std::mismatch(out.dumped.begin(), out.dumped.end(),
                                             plan_.data.begin(), plan_.data.end());
            const long firstWrong = long(wrong.first - out.dumped.begin()) / 256;
            const bool said =
                wrong.first == out.dumped.end()
                    ? std::find(out.named.begin(), out.named.end(), firstWrong) != out.named.end()
                    : !out.named.empty() &&
                          *std::min_element(out.named.begin(), out.named.end()) <= firstWrong;
            kind = said ? "named" : "unsaid";
        }
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "OUTCOME %s %016llx %s %d %lld %d %d\n", test ? test->name() : "-",
                     (unsigned long long)key, kind, out.goesPastCount, (long long)out.lineMs,
                     out.selections, out.goesPastLast);
    }

    // The ECU takes the request (or a noise byte) and queues its answer after those before it.
    void Answer(const std::vector<uint8_t>& request, const Fault& fault)
    {
        auto handled = h_.ecu.Handle(request, h_.core.Settings().baud);
        if (handled && handled->kind == qyr::ecusim::SimRequest::DumpSelector)
            inDump_ = !handled->reply.empty();
        if (handled && handled->kind == qyr::ecusim::SimRequest::DumpStep &&
            (request[0] == 'Z' || request[0] == 'X'))
            inDump_ = false;
        if (!handled || handled->reply.empty())
            return;
        // The ECU takes its turn while still sending the answer before: answers it owes come
        // back to back.
        ecuFree_ = std::max(ecuFree_, now_ + kTurnMs) + fault.lateMs;
        if (fault.lineNoise >= 0)
            line_.push_back({ecuFree_, uint8_t(fault.lineNoise)});
        auto reply = fault.answerWith ? *fault.answerWith : handled->reply;
        if (fault.spoilt && reply.size() > 1)
            reply[reply.size() / 2] ^= 0x5A;
        if (fault.byteShort && reply.size() > 1)
            reply.erase(reply.begin() + long(reply.size() / 2));
        const int copies = fault.lostAnswer ? 0 : fault.doubled ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            ecuFree_ += reply.size() > 4 ? kTransferMs : 1;
            const size_t pieces = reply.size() > 4 ? fault.pieceGapsMs.size() + 1 : 1;
            for (size_t at = 0; at < reply.size(); ++at) {
                // Piece p's bytes come after the gaps before it.
                const size_t piece = at * pieces / reply.size();
                if (piece > 0 && (at - 1) * pieces / reply.size() != piece)
                    ecuFree_ += fault.pieceGapsMs[piece - 1];
                line_.push_back({ecuFree_, reply[at]});
            }
        }
        if (fault.lostAnswer)
            ecuFree_ += kTransferMs;
    }

    void Hear(const std::vector<uint8_t>& request)
    {
        const bool block = request[0] == 'G' || request[0] == 'f';
        lastRequest_ = char(request[0]);
        // A selector: 'G' (0x47) lies in the selectors' range, but the link sends it only in
        // the dump.
        if (request[0] >= 0x40 && request[0] <= 0x4F && request[0] != 'G') {
            goesThisSelection_ = 0;
            ecuBlocks_ = 0;
            ecuMoves_ = 0;
            for (const auto& [code, detail] : Progress(h_, WM_DUMPPROGRESS, kDumpWindow))
                if (code == DP_BLOCK_RECEIVED)
                    readBeforeSelection_ = std::max(readBeforeSelection_, long(detail));
            requestsThisSelection_ = 0;
            if (selections_++ > 0 && plan_.growBy != 0)
                Grow();
        }
        goesThisSelection_ += request[0] == 'G' ? 1 : 0;
        if (plan_.stopWith && !stopped_ &&
            plan_.stopWhen(request[0], selections_, goesThisSelection_))
            Stop(plan_.stopWith);
        Fault fault;
        if (request[0] == 'Z' || request[0] == 'X') {
            ++endRequests_;
            if (auto found = plan_.endFaults.find(endRequests_); found != plan_.endFaults.end())
                fault = found->second;
            strayEnds_ += !inDump_ && !fault.lostRequest ? 1 : 0;
        }
        if (block) {
            ++requestsThisSelection_;
            auto found =
                plan_.faults.find(plan_.everyPass ? requestsThisSelection_ : ++blockRequests_);
            if (found != plan_.faults.end())
                fault = found->second;
            blockRequests_ += plan_.everyPass ? 1 : 0;
        }
        // The link's 'G's the ECU heard in this selection: one heard with every block of the
        // count asked for already asks past the count. (Noise the ECU took for 'G' moves it on
        // unseen until the end, where its answer is one more: no reading the link could have
        // had before then has the ECU there, and it is not counted.)
        if (request[0] == 'G' && !fault.lostRequest && ecuBlocks_++ >= announced_)
            ++goesPastCount_;
        // The same counted with the noise the ECU took for 'G': past its last block in fact.
        // (Not for noise that comes with this request: nothing the link heard could tell it.)
        if (request[0] == 'G' && !fault.lostRequest && ecuMoves_ >= announced_)
            ++movesPastCount_;
        ecuMoves_ +=
            (fault.noiseBefore == 'G' ? 1 : 0) + (request[0] == 'G' && !fault.lostRequest ? 1 : 0);
        if (fault.noiseBefore)
            Answer({uint8_t(fault.noiseBefore)}, {});
        if (!fault.lostRequest)
            Answer(request, fault);
    }

    void Stop(char with)
    {
        stopped_ = true;
        selectionsAtStop_ = selections_;
        for (const auto& [code, detail] : Progress(h_, WM_DUMPPROGRESS, kDumpWindow))
            if (code == DP_BLOCK_RECEIVED)
                readBeforeStop_ = std::max(readBeforeStop_, long(detail));
        if (with == 'X')
            h_.core.Dump().Exit();
        else
            h_.core.Dump().Abort();
    }

    // The worker's read: the expected bytes, given up after the time-out (and, for an answer
    // worth waiting for, the patience after it).
    void Read()
    {
        const size_t expected = h_.core.ExpectedReplyLength();
        if (expected == 0)
            return;
        int64_t deadline = now_ + kTimeOutMs;
        if (Available(deadline) < expected && h_.core.WaitsForLateReply(Available(deadline)))
            deadline = now_ + kTimeOutMs + std::max(kTimeOutMs, kPatienceMs);
        if (line_.size() >= expected && line_[expected - 1].time <= deadline) {
            now_ = std::max(now_, line_[expected - 1].time);
            std::vector<uint8_t> reply;
            for (size_t i = 0; i < expected; ++i)
                reply.push_back(line_[i].byte);
            line_.erase(line_.begin(), line_.begin() + long(expected));
            if (trace_)
                std::fprintf(stderr, "%6lld heard %02x%02x%02x.. (%zu) block %ld\n",
                             (long long)now_, reply[0], reply[1], reply[2], reply.size(),
                             BlockOf(reply));
            Deliver(h_.core, reply, writtenAt_ < 0 ? -1 : (now_ - writtenAt_) * 1000);
            return;
        }
        now_ = deadline;
        const size_t received = Available(deadline);
        if (trace_)
            std::fprintf(stderr, "%6lld gave up (%zu)\n", (long long)now_, received);
        line_.erase(line_.begin(), line_.begin() + long(received));
        h_.core.OnTimeOut(received);
    }

    // The log as the ECU holds it now: growBy blocks more at every selection after the first.
    void Grow()
    {
        const auto blocks =
            uint32_t(std::max(int(plan_.data.size() / 256) + plan_.growBy * (selections_ - 1), 0));
        h_.ecu.OverrideDumpSize(std::array<uint8_t, 4>{0, uint8_t(blocks >> 16),
                                                       uint8_t(blocks >> 8), uint8_t(blocks)});
        // Past a smaller count is past the log as the ECU now tells it.
        announced_ = std::min(announced_, int(blocks));
    }

    // The first block of the plan's data with the reply's bytes (-1 for none), for the trace.
    long BlockOf(const std::vector<uint8_t>& reply) const
    {
        for (size_t at = 0; reply.size() > 256 && at < plan_.data.size(); at += 256) {
            if (std::equal(reply.begin(), reply.begin() + 256, plan_.data.begin() + long(at)))
                return long(at / 256);
        }
        return -1;
    }

    size_t Available(int64_t by) const
    {
        size_t n = 0;
        while (n < line_.size() && line_[n].time <= by)
            ++n;
        return n;
    }

    // What is on its way is read and dropped until the line has been quiet for a moment.
    void Drain()
    {
        size_t dropped = 0;
        while (!line_.empty() && line_.front().time <= now_ + kDrainQuietMs) {
            now_ = std::max(now_, line_.front().time);
            line_.pop_front();
            ++dropped;
        }
        if (dropped > 0)
            dropped = size_t(std::max<int64_t>(int64_t(dropped) + plan_.drainMiscount, 0));
        h_.core.OnDrained(dropped);
    }

    struct Byte
    {
        int64_t time;
        uint8_t byte;
    };
    CoreHarness& h_;
    const Plan& plan_;
    std::deque<Byte> line_;
    int64_t now_ = 0;
    int64_t ecuFree_ = 0;
    int64_t writtenAt_ = -1; // the request the link waits an answer for; -1: none written
    int blockRequests_ = 0;
    int purgesSeen_ = 0;
    int announced_ =
        plan_.countForTheLine >= 0 ? plan_.countForTheLine : int((plan_.data.size() + 255) / 256);
    int requestsThisSelection_ = 0;
    bool inDump_ = false;
    char lastRequest_ = 0;
    long readBeforeStop_ = 0;
    long readBeforeSelection_ = 0;
    bool stopped_ = false;
    int selectionsAtStop_ = 0;
    int goesThisSelection_ = 0;
    int ecuBlocks_ = 0;
    int ecuMoves_ = 0;
    int movesPastCount_ = 0;
    int goesPastCount_ = 0;
    int selections_ = 0;
    int endRequests_ = 0;
    int strayEnds_ = 0;
    bool trace_ = std::getenv("QYR_DUMP_TRACE") != nullptr;
};

inline Outcome RunPlan(const Plan& plan, int turns = 400)
{
    CoreHarness h;
    if (plan.past.empty()) {
        h.ecu.SetDumpData(0x43, plan.data);
    } else {
        auto memory = plan.data;
        memory.insert(memory.end(), plan.past.begin(), plan.past.end());
        h.ecu.SetDumpData(0x43, memory);
        const auto blocks = uint32_t(plan.data.size() / 256);
        h.ecu.OverrideDumpSize(std::array<uint8_t, 4>{0, uint8_t(blocks >> 16),
                                                      uint8_t(blocks >> 8), uint8_t(blocks)});
    }
    h.Online();
    SetWindowGone(h.host, plan.windowGone);
    h.core.Dump().Start(kDumpWindow, 0x43, 115200, false, plan.option2, false, 38400, 'N');
    return SimulatedLine(h, plan).Run(turns);
}

} // namespace dumpplans
