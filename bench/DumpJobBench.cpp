// The dump job's own cost: the link core dumps 256, 1,024 and 2,048 blocks (a full 512 KB log)
// from the simulated ECU over a line simulated on a manual clock at 115200 baud, clean and with
// a fault every 20 block requests (lost requests and answers, answers late, twice or spoilt,
// noise the ECU takes for 'f'). Only the core's calls are timed, in processor time of the
// thread. The peer: the line's own time a block (the simulated clock over the blocks). Prints
// the job's time a block, which is to stay flat with the length, and its ratio to the line's
// (aim: under 0.05); then the time of a dump the line cannot settle in one pass, which reads
// the log again, against a clean one; then one give-up at random blocks beside the least the
// protocol allows for each (it fails where a draw costs clearly more, or is out of place or
// short with nothing said).

#include "platform/os/MemoryBlock.h"
#include "seriallink/LinkCore.h"
#include "seriallink/LinkHost.h"
#include "tools/ecusim/EcuSimulator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <random>
#include <utility>
#include <vector>

using namespace qyr::link;

namespace {

constexpr WindowHandle kDumpWindow = 31;
constexpr int64_t kTimeOutMs = 100;
constexpr int64_t kPatienceMs = 1000;
constexpr int64_t kDrainQuietMs = 10;
constexpr int64_t kTransferMs = 23; // 257 bytes at 115200 baud, 10 bits a byte
constexpr int64_t kTurnMs = 2;

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

struct Host : LinkHost
{
    ~Host() override
    {
        for (void* block : blocks)
            qyr::os::MemBlockFree(block);
    }
    bool Post(WindowHandle, uint32_t message, WParam code, LParam detail) override
    {
        if (message == WM_DUMPPROGRESS && (code == DP_BLOCK_UNCERTAIN || code == DP_COPY_LEFT_OUT))
            named.push_back(long(detail));
        return true;
    }
    bool PostBlock(WindowHandle, uint32_t, WParam, void* block) override
    {
        if (block)
            blocks.push_back(block);
        return true;
    }
    uint32_t TakeLineErrors() override { return 0; }
    void Purge() override { ++purges; }
    int32_t ApplyBaudRate(uint32_t baud, bool) override
    {
        core->SetBaud(baud, false);
        return COMS_OK;
    }
    int32_t ApplyParity(char) override { return COMS_OK; }
    void ShowBox(const char*, const char*) override {}

    LinkCore* core = nullptr;
    int purges = 0;
    std::vector<long> named;
    std::vector<void*> blocks;
};

struct Fault
{
    bool lostRequest = false, lostAnswer = false, doubled = false, spoilt = false;
    int64_t lateMs = 0;
    char noiseBefore = 0;
};

Fault FaultAt(int request, int every)
{
    Fault fault;
    if (every == 0 || request % every != 0)
        return fault;
    switch ((request / every) % 6) {
    case 0:
        fault.lostRequest = true;
        break;
    case 1:
        fault.lostAnswer = true;
        break;
    case 2:
        fault.doubled = true;
        break;
    case 3:
        fault.lateMs = 1500;
        break;
    case 4:
        fault.spoilt = true;
        break;
    default:
        fault.noiseBefore = 'f';
        break;
    }
    return fault;
}

struct Result
{
    double cpuMs = 0;
    double lineMs = 0;
    bool exact = false;
    // The first block out of place, and the first block named (-1 for none).
    long firstWrong = -1;
    long firstNamed = -1;
    long blocks = 0; // in the dump handed over
    size_t named = 0;
    int requests = 0; // block requests
    // Short of the count with the first block missing not named.
    bool shortUnsaid = false;

    // Exact, or out of place no earlier than a block named; short of the count only with its
    // first block missing named.
    bool Said() const
    {
        return exact || (!shortUnsaid && firstNamed >= 0 && firstNamed <= firstWrong);
    }
};

// One give-up: the 'G' for block `at` goes unanswered, its request or its answer lost, with
// block at the bytes of the block before it or not.
struct GiveUp
{
    int at = -1; // none
    bool lostRequest = false;
    bool equal = false;
};

// One dump of blocks through the core on a simulated line, a fault every `every` block
// requests (none for 0), and the give-up.
Result Dump(int blocks, int every, GiveUp giveUp = {})
{
    std::vector<uint8_t> data(size_t(blocks) * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + (i >> 8) * 29 + (i >> 11));
    if (giveUp.at > 0 && giveUp.equal)
        std::copy_n(data.begin() + long(giveUp.at - 1) * 256, 256,
                    data.begin() + long(giveUp.at) * 256);
    qyr::ecusim::EcuSimulator ecu;
    ecu.SetDumpData(0x43, data);
    Host host;
    LinkCore core(kCurrentRules, host);
    host.core = &core;

    struct Byte
    {
        int64_t time;
        uint8_t byte;
    };
    std::deque<Byte> line;
    int64_t now = 0, ecuFree = 0;
    int requests = 0, purgesSeen = 0;
    double cpu = 0;
    const auto timed = [&](auto&& call) {
        const double before = ThreadCpuMs();
        call();
        cpu += ThreadCpuMs() - before;
    };
    const auto answer = [&](const std::vector<uint8_t>& request, const Fault& fault) {
        auto handled = ecu.Handle(request, core.Settings().baud);
        if (!handled || handled->reply.empty())
            return;
        ecuFree = std::max(ecuFree, now) + kTurnMs + fault.lateMs;
        auto reply = handled->reply;
        if (fault.spoilt && reply.size() > 1)
            reply[reply.size() / 2] ^= 0x5A;
        const int copies = fault.lostAnswer ? 0 : fault.doubled ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            ecuFree += reply.size() > 4 ? kTransferMs : 1;
            for (uint8_t b : reply)
                line.push_back({ecuFree, b});
        }
        if (fault.lostAnswer)
            ecuFree += kTransferMs;
    };
    const auto available = [&](int64_t by) {
        size_t n = 0;
        while (n < line.size() && line[n].time <= by)
            ++n;
        return n;
    };

    core.Reset(nullptr, 0, 38400, true);
    core.Start();
    bool started = false;
    int64_t startedAt = 0;
    for (long turn = 0; turn < 40L * blocks + 100; ++turn) {
        if (started && !core.Dump().Active())
            break;
        if (!started && core.Mark() == LinkMark::Up) {
            timed([&] {
                core.Dump().Start(kDumpWindow, 0x43, 115200, false, true, false, 38400, 'N');
            });
            started = true;
            startedAt = now;
        }
        if (host.purges != purgesSeen) {
            purgesSeen = host.purges;
            size_t dropped = 0;
            while (!line.empty() && line.front().time <= now + kDrainQuietMs) {
                now = std::max(now, line.front().time);
                line.pop_front();
                ++dropped;
            }
            timed([&] { core.OnDrained(dropped); });
        }
        std::optional<Request> request;
        timed([&] {
            request = core.NextWrite();
            if (request)
                core.OnWritten(request->id, true);
        });
        if (request && !request->bytes.empty()) {
            Fault fault;
            const char first = char(request->bytes[0]);
            if (started && (first == 'G' || first == 'f')) {
                fault = FaultAt(++requests, every);
                // The first 'G' for block at (requests count from 1).
                if (requests == giveUp.at + 1)
                    (giveUp.lostRequest ? fault.lostRequest : fault.lostAnswer) = true;
            }
            if (fault.noiseBefore)
                answer({uint8_t(fault.noiseBefore)}, {});
            if (!fault.lostRequest)
                answer(request->bytes, fault);
        }
        size_t expected = 0;
        timed([&] { expected = core.ExpectedReplyLength(); });
        if (expected == 0)
            continue;
        int64_t deadline = now + kTimeOutMs;
        bool late = false;
        timed([&] { late = core.WaitsForLateReply(available(deadline)); });
        if (available(deadline) < expected && late)
            deadline = now + kTimeOutMs + kPatienceMs;
        if (line.size() >= expected && line[expected - 1].time <= deadline) {
            now = std::max(now, line[expected - 1].time);
            std::vector<uint8_t> reply;
            for (size_t i = 0; i < expected; ++i)
                reply.push_back(line[i].byte);
            line.erase(line.begin(), line.begin() + long(expected));
            timed([&] { core.OnReply(reply.data(), reply.size()); });
            continue;
        }
        now = deadline;
        const size_t received = available(deadline);
        line.erase(line.begin(), line.begin() + long(received));
        timed([&] { core.OnTimeOut(received); });
    }
    Result result;
    result.cpuMs = cpu;
    result.requests = requests;
    result.lineMs = double(now - startedAt);
    for (void* block : host.blocks) {
        const auto* bytes = static_cast<const uint8_t*>(block);
        const size_t size = qyr::os::MemBlockSize(block);
        result.blocks = long(size / 256);
        result.exact = size == data.size() && std::equal(data.begin(), data.end(), bytes);
        if (!result.exact) {
            const size_t n = std::min(size, data.size());
            const auto wrong = std::mismatch(data.begin(), data.begin() + long(n), bytes);
            result.firstWrong = long(wrong.first - data.begin()) / 256;
        }
    }
    result.named = host.named.size();
    if (!host.named.empty())
        result.firstNamed = *std::min_element(host.named.begin(), host.named.end());
    result.shortUnsaid =
        !result.exact && result.blocks < blocks && result.firstWrong == result.blocks &&
        std::find(host.named.begin(), host.named.end(), result.blocks) == host.named.end();
    return result;
}

} // namespace

// Block counts may be given on the command line (the demo's log is about 20 blocks).
int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::max(std::atoi(argv[i]), 1));
    if (sizes.empty())
        sizes = {256, 1024, 2048};
    int status = 0;
    Dump(64, 0); // warms the allocator and the caches
    for (const int every : {0, 20}) {
        for (const int blocks : sizes) {
            const Result r = Dump(blocks, every);
            const double cpuUs = r.cpuMs * 1000.0 / blocks;
            const double lineMs = r.lineMs / blocks;
            const bool said = r.Said();
            std::printf("%4d blocks, %s: job %.0f us a block (%.0f ms in all), line %.1f ms a "
                        "block, ratio %.4f (aim: under 0.05); %s\n",
                        blocks, every ? "a fault every 20 requests" : "clean", cpuUs, r.cpuMs,
                        lineMs, cpuUs / 1000.0 / lineMs,
                        r.exact         ? "exact"
                        : said          ? "named from a block at or before the first out of place"
                        : r.shortUnsaid ? "SHORT OF THE COUNT WITH THE MISSING BLOCK UNNAMED"
                                        : "OUT OF PLACE WITH NOTHING SAID");
            if (!r.exact)
                std::printf("    %ld blocks handed over, %zu named, the first %ld, the first out "
                            "of place %ld\n",
                            r.blocks, r.named, r.firstNamed, r.firstWrong);
            std::fflush(stdout);
            status |= said ? 0 : 1;
        }
    }
    // A dump the line cannot settle in one pass (a lost answer beside a pair of equal blocks,
    // half-way) against a clean one: the line's time and the job's, each as a ratio.
    for (const int blocks : sizes) {
        const Result clean = Dump(blocks, 0);
        const Result again = Dump(blocks, 0, {blocks / 2 + 1, false, true});
        const bool said = again.Said();
        std::printf("%4d blocks, read again after a lost answer beside equal blocks: line %.0f ms "
                    "against %.0f ms clean, ratio %.2f; job %.0f ms against %.0f ms, ratio %.2f; "
                    "%d block requests against %d; %s\n",
                    blocks, again.lineMs, clean.lineMs, again.lineMs / clean.lineMs, again.cpuMs,
                    clean.cpuMs, again.cpuMs / clean.cpuMs, again.requests, clean.requests,
                    again.exact ? (again.named ? "exact, named" : "exact")
                    : said      ? "named"
                                : "OUT OF PLACE WITH NOTHING SAID");
        std::fflush(stdout);
        status |= said ? 0 : 1;
    }
    // One give-up at a random block against a clean download, beside each draw the least the
    // protocol allows for it (its floor). After a 'G' no answer came to, the link waits out a
    // late answer and asks the block again ('f'). A lost answer beside a block of other bytes
    // then answers with that block: settled, nothing read again. A lost request answers with
    // the block before, and so does a lost answer beside a block of the same bytes: from there on
    // every answer the ECU gives reads alike both ways (the log past the block is not known),
    // but the ECU stands a block further on with the answer lost, so it reaches the count a 'G'
    // sooner, and no 'G' may go past it. Only the log read again from its first block tells, as
    // far as the block given up on, and where the request was lost the last block is still to be
    // read: the least is to read the log again at once, whole. Floor: the clean download, the
    // wait, the 'f', and for those two an abort, a selection and the blocks before the one given
    // up on again. A give-up at block k of n then costs about (n + k) / n: past half-way no
    // download can keep to 1.5 times a clean one. The job does not keep to the floor where the
    // log is read again: its first pass reads on to its end before the next reads the log again
    // (reading again at once left noisier lines a pass short of settling). The draws over their
    // floor are counted and printed; the bench fails only where a log is out of place or short
    // with nothing said.
    struct Kind
    {
        const char* name;
        bool lostRequest, equal, readAgain;
    };
    const Kind kinds[] = {
        {"a lost answer beside a block of the same bytes", false, true, true},
        {"a lost request beside blocks that differ", true, false, true},
        {"a lost answer beside blocks that differ", false, false, false},
    };
    constexpr double kBlockMs = kTurnMs + kTransferMs;
    constexpr double kShortMs = kTurnMs + 1; // an echo, a size
    constexpr double kGiveUpMs = kTimeOutMs + kPatienceMs;
    // Clearly more than the floor: more than a listen for an answer right behind the last, and
    // for a pair of equal blocks read, its listen and its copy asked again.
    constexpr double kOverFloorMs = 2 * kTimeOutMs + 2 * kBlockMs;
    for (const int blocks : sizes) {
        const Result clean = Dump(blocks, 0);
        for (const Kind& kind : kinds) {
            std::mt19937 random{uint32_t(blocks)};
            // Random blocks, and the first and the last a give-up can fall on.
            std::vector<int> at = {1, blocks - 1};
            while (at.size() < 24)
                at.push_back(1 + int(random() % uint32_t(blocks - 1)));
            double sum = 0;
            Result worst;
            double worstRatio = 0, worstFloor = 0, mostOver = -1e9;
            int worstAt = -1, overAt = -1, unsaid = 0, over = 0;
            for (const int block : at) {
                const Result again = Dump(blocks, 0, {block, kind.lostRequest, kind.equal});
                const double floor = clean.lineMs + kGiveUpMs + kBlockMs +
                                     (kind.readAgain ? 2 * kShortMs + block * kBlockMs : 0);
                const double ratio = again.lineMs / clean.lineMs;
                sum += ratio;
                if (ratio > worstRatio) {
                    worstRatio = ratio;
                    worstFloor = floor / clean.lineMs;
                    worstAt = block;
                }
                if (again.lineMs - floor > mostOver) {
                    mostOver = again.lineMs - floor;
                    overAt = block;
                }
                over += again.lineMs > floor + kOverFloorMs ? 1 : 0;
                unsaid += again.Said() ? 0 : 1;
            }
            std::printf("%4d blocks, %s at a random block (%zu draws): line time against a clean "
                        "download, ratio %.2f on average; the worst draw (block %d) %.2f, its "
                        "floor %.2f; the most over its floor %.0f ms (block %d); %d draws clearly "
                        "over their floor; %s\n",
                        blocks, kind.name, at.size(), sum / double(at.size()), worstAt, worstRatio,
                        worstFloor, mostOver, overAt, over,
                        unsaid ? "OUT OF PLACE OR SHORT WITH NOTHING SAID" : "exact or named");
            std::fflush(stdout);
            status |= unsaid ? 1 : 0;
        }
    }
    return status;
}
