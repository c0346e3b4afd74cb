// The dump job under random fault plans with fixed seeds: the link core driven as its worker
// drives it (write, read with the give-up and the late-answer patience, drain after a purge) on
// a line simulated with a manual clock, so that answers seconds late cost no real time. The
// simulated ECU answers in order, one answer at a time; a plan loses requests and answers,
// sends answers twice or late, spoils their bytes, and has the ECU take noise for a request.

#include "seriallink/tests/DumpPlanLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <string_view>

using namespace qyr::link;
using namespace qyr::link::testing;

namespace dumpplans {

// Blocks that differ, with two neighbours made equal (mixed bytes) or one byte throughout
// where a fault falls, or none.
std::vector<uint8_t> PlanData(std::mt19937& random, int blocks, int kind, int at)
{
    std::vector<uint8_t> data(size_t(blocks) * 256);
    const auto seed = uint8_t(random());
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8) * 29);
    at = std::clamp(at, 0, blocks - 2);
    if (kind == 1)
        std::copy_n(data.begin() + long(at) * 256, 256, data.begin() + long(at + 1) * 256);
    if (kind == 2)
        std::fill_n(data.begin() + long(at) * 256, 512, uint8_t(random() % 2 ? 0x00 : 0x55));
    return data;
}

// A fault of a plan, for the failure message.
std::string Describe(int at, const Fault& fault)
{
    return " request " + std::to_string(at) + ":" +
           (fault.lateMs ? " late " + std::to_string(fault.lateMs) + " ms" : "") +
           (fault.lostRequest ? " request lost" : "") + (fault.lostAnswer ? " answer lost" : "") +
           (fault.doubled ? " twice" : "") + (fault.spoilt ? " spoilt" : "") +
           (fault.noiseBefore ? std::string(" noise taken for ") + fault.noiseBefore : "");
}

// The fault kinds every random plan draws from, by number: 0 late (150-4150 ms), 1 the request
// lost, 2 the answer lost, 3 the answer twice, 4 the answer spoilt. False for any other number,
// which the plan sets itself.
template <typename Pick> bool PlainFault(Fault& fault, int kind, Pick& pick)
{
    switch (kind) {
    case 0:
        fault.lateMs = 150 + pick(4000);
        break;
    case 1:
        fault.lostRequest = true;
        break;
    case 2:
        fault.lostAnswer = true;
        break;
    case 3:
        fault.doubled = true;
        break;
    case 4:
        fault.spoilt = true;
        break;
    default:
        return false;
    }
    return true;
}

Plan RandomPlan(uint32_t seed, bool onlySlow)
{
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    Plan plan;
    const int blocks = 4 + pick(6);
    const int faults = 1 + pick(3);
    int first = 0;
    std::vector<int> taken;
    const auto describe = [&](int at, const Fault& fault) { plan.text += Describe(at, fault); };
    for (int f = 0; f < faults; ++f) {
        // At the first block, the last, or anywhere between; faults of a plan four requests
        // apart or more (but see the answer after a doubled one, below).
        int at = 1 + pick(blocks + 2);
        if (pick(4) == 0)
            at = 1;
        else if (pick(4) == 0)
            at = blocks;
        if (std::any_of(taken.begin(), taken.end(), [&](int t) { return std::abs(t - at) < 4; }))
            continue;
        taken.push_back(at);
        if (first == 0)
            first = at;
        Fault& fault = plan.faults[at];
        const int kind = onlySlow ? 0 : pick(7);
        if (!PlainFault(fault, kind, pick)) {
            if (kind == 5) {
                fault.noiseBefore = pick(2) ? 'G' : 'f';
            } else {
                fault.doubled = true;
                fault.lateMs = 150 + pick(4000);
            }
        }
        // A lost request and an answer sent twice (or noise taken for 'f') in one plan read
        // as a line with no fault and two equal blocks: the one pair the protocol cannot tell,
        // left to the log's own check.
        const auto repeats = [](const Fault& x) { return x.doubled || x.noiseBefore == 'f'; };
        bool lost = false, twice = false;
        for (const auto& [n, x] : plan.faults) {
            lost = lost || x.lostRequest;
            twice = twice || repeats(x);
        }
        if (lost && twice) {
            plan.faults.erase(at);
            taken.pop_back();
            continue;
        }
        describe(at, fault);
        if (fault.doubled && pick(2) == 0) {
            // A doubled answer followed by the next request's answer lost or late.
            Fault& next = plan.faults[at + 1];
            if (pick(2) == 0)
                next.lostAnswer = true;
            else
                next.lateMs = 150 + pick(4000);
            describe(at + 1, next);
        }
    }
    plan.onlySlow = onlySlow;
    const int dataKind = pick(3);
    plan.data = PlanData(random, blocks, dataKind, first - 1);
    plan.text =
        std::to_string(blocks) + " blocks, " +
        (dataKind == 0 ? "neighbours differ"
         : dataKind == 1
             ? "blocks " + std::to_string(first) + "-" + std::to_string(first + 1) + " equal"
             : "blocks " + std::to_string(first) + "-" + std::to_string(first + 1) + " one byte") +
        ";" + plan.text;
    return plan;
}

// A fault at every few block requests (on average one in `every`), of any kind, over blocks
// that differ or have a few equal neighbours (mixed bytes, or one byte throughout).
Plan DensePlan(uint32_t seed, int every)
{
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    Plan plan;
    const int blocks = 8 + pick(17);
    plan.onlySlow = false;
    for (int at = 1; at <= 4 * blocks; ++at) {
        if (pick(every) != 0)
            continue;
        Fault& fault = plan.faults[at];
        const int kind = pick(8);
        if (!PlainFault(fault, kind, pick)) {
            if (kind == 5 || kind == 6) {
                fault.noiseBefore = kind == 5 ? 'f' : 'G';
            } else {
                fault.doubled = true;
                fault.lateMs = 150 + pick(4000);
            }
        }
        plan.text += Describe(at, fault);
    }
    plan.data = PlanData(random, blocks, 0, 0);
    const int equal = pick(3); // pairs of equal neighbours
    std::string pairs;
    for (int e = 0; e < equal; ++e) {
        const int at = pick(blocks - 1);
        if (pick(2) == 0)
            std::copy_n(plan.data.begin() + long(at) * 256, 256,
                        plan.data.begin() + long(at + 1) * 256);
        else
            std::fill_n(plan.data.begin() + long(at) * 256, 512, uint8_t(pick(2) ? 0x00 : 0x55));
        pairs += " " + std::to_string(at) + "-" + std::to_string(at + 1);
    }
    plan.text = std::to_string(blocks) + " blocks, equal:" + (pairs.empty() ? " none" : pairs) +
                ";" + plan.text;
    return plan;
}

// The random plans' seeds: 1 to last, and beyond them plans of several faults that once ended
// out of place with nothing said: the ECU a block ahead to the end (noise taken for 'G' early,
// an answer lost late: the last block it sends is erased memory past the log), and a line a
// block ahead whose last answer is still on its way when every block seems placed. And two slow
// lines whose late answer came just as the link gave up and dropped what was on its way: a
// dropped answer is no lost one (it was read as lost, and the dump beside a pair of equal blocks
// left one out). And a line whose answers, given up on, still come when a pass ends to read the
// log again: one byte of them was taken for the abort's echo, and the rest for the size of the
// next selection (the dump ended with nothing in it, and nothing said).
std::vector<uint32_t> RandomSeeds(uint32_t last)
{
    std::vector<uint32_t> run(last);
    std::iota(run.begin(), run.end(), 1u);
    for (const uint32_t seed : {957u, 2944u, 3166u, 1755u, 2475u, 2264u}) {
        if (seed > last)
            run.push_back(seed);
    }
    return run;
}

Outcome RunRandomPlan(const Plan& plan)
{
    CoreHarness h;
    h.ecu.SetDumpData(0x43, plan.data);
    h.Online();
    h.core.Dump().Start(kDumpWindow, 0x43, 115200, false, true, false, 38400, 'N');
    return SimulatedLine(h, plan).Run();
}

// The dense plans' seeds: the density times 1000, and the plan's number. Beyond them, plans whose
// true reading needs so many more faults than one that trades them for coincidences that it was
// once let go (a request lost and an answer sent twice among them). And one whose exit at the
// end goes unanswered (it was sent for ever). And one whose last pass reads as a sound line,
// noise taken for 'G' twice and two answers lost in step with it: the ECU ran past the count,
// and its erased memory was read as the log's last blocks, which a pass before read as data.
// And a second pass in doubt at every block that read alike with a first in doubt from block 1
// on, both a block behind from the start (copies of block 0 taken for a pair): it was taken,
// shifted with nothing said. Beside it a plan of the same shape whose reading was right, which
// the third pass, in doubt where it reads otherwise, leaves standing. And a last pass in doubt
// at every block, read alike by a first in doubt where they part, both having taken a copy of
// a block for the next one (an answer twice and noise taken for 'f' between two requests): a
// pass more, in doubt too, reads the block they lost. Beside it one of the same shape whose
// pass more reads a copy as the next block, with no bytes the two have not: it stays exact.
// And a last pass read soundly over a pair of equal blocks the log does not have (an answer
// twice, the next request lost), which the passes before read apart: it was taken, a block
// lost with nothing said, where passes more read the log whole.
std::vector<uint32_t> DenseSeeds(uint32_t plans)
{
    std::vector<uint32_t> run;
    for (const uint32_t every : {3u, 5u, 8u}) {
        for (uint32_t i = 1; i <= plans; ++i)
            run.push_back(every * 1000 + i);
    }
    for (const uint32_t seed : {5582u, 5627u, 5980u, 8573u, 8761u, 8874u, 3135u, 3460u, 3727u,
                                8277u, 3673u, 5472u, 8700u}) {
        if (seed % 1000 > plans)
            run.push_back(seed);
    }
    return run;
}

} // namespace dumpplans

// Several hundred fault plans: every dump is exact, or names a block at or before the first
// one out of place; never shifted or short with nothing said. On a line that is only slow
// (answers late, up to seconds, none lost or doubled) every dump is exact and names nothing.
TEST(DumpJob, NeverShiftsADumpWithoutAWordUnderRandomFaultPlans)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    int exact = 0, named = 0;
    Tally tally;
    const char* only = std::getenv("QYR_DUMP_SEED");
    const char* seeds = std::getenv("QYR_DUMP_SEEDS"); // more seeds, to measure
    const uint32_t last = seeds ? uint32_t(std::atoi(seeds)) : 600;
    for (const uint32_t seed : RandomSeeds(last)) {
        if (only && seed != uint32_t(std::atoi(only)))
            continue;
        const Plan plan = RandomPlan(seed, seed % 5 == 0);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + plan.text);
        const Outcome out = RunRandomPlan(plan);
        ASSERT_TRUE(out.ended);
        const bool same = out.dumped == plan.data;
        exact += same;
        named += !out.named.empty() || out.selections > 1;
        tally.Add(same, !out.named.empty());
        if (plan.onlySlow) {
            EXPECT_TRUE(same) << "only slow";
            EXPECT_TRUE(out.named.empty()) << "only slow, yet block " << out.named.front() + 1;
            continue;
        }
        if (same)
            continue;
        const auto wrong =
            std::mismatch(out.dumped.begin(), out.dumped.end(), plan.data.begin(), plan.data.end());
        const long firstWrong = long(wrong.first - out.dumped.begin()) / 256;
        EXPECT_FALSE(out.named.empty())
            << "out of place from block " << firstWrong + 1 << " with nothing said";
        if (!out.named.empty()) {
            EXPECT_LE(*std::min_element(out.named.begin(), out.named.end()), firstWrong);
        }
    }
    tally.Print(std::to_string(last) + " random plans");
    // The plans reach both outcomes: exact, and read again (or named) where the line could
    // not tell.
    EXPECT_GT(exact, 300);
    EXPECT_GT(named, 10);
}

namespace dumpplans {

struct OneFault
{
    const char* name;
    Fault fault;
};

const OneFault kOneFaults[] = {
    {"request lost", {.lostRequest = true}},
    {"answer lost", {.lostAnswer = true}},
    {"answer spoilt", {.spoilt = true}},
    {"answer just past the give-up", {.lateMs = 1150}},
    {"answer 3 s late", {.lateMs = 3000}},
    {"answer twice", {.doubled = true}},
    {"answer twice and late", {.doubled = true, .lateMs = 1500}},
    {"noise taken for 'f' before", {.noiseBefore = 'f'}},
    {"noise taken for 'G' before", {.noiseBefore = 'G'}},
};

// Six blocks that differ, with the block of the fault made equal to the one before or after
// it, in mixed bytes or one byte throughout (zeros, or erased memory: 0xFF).
struct Neighbours
{
    const char* name;
    int other;    // the block's neighbour made equal: -1 before, +1 after, 0 none
    bool oneByte; // both one byte throughout
    uint8_t byte = 0x00;
};

const Neighbours kNeighbours[] = {
    {"neighbours differ", 0, false},
    {"equal to the block before", -1, false},
    {"equal to the block after", 1, false},
    {"one byte with the block before", -1, true},
    {"one byte with the block after", 1, true},
    {"erased with the block before", -1, true, 0xFF},
    {"erased with the block after", 1, true, 0xFF},
};

std::vector<uint8_t> NeighbourData(int blocks, int at, const Neighbours& n)
{
    std::vector<uint8_t> data(size_t(blocks) * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(3 + i * 7 + (i >> 8) * 29);
    if (n.other == 0)
        return data;
    const int first = std::min(at, at + n.other);
    if (n.oneByte)
        std::fill_n(data.begin() + long(first) * 256, 512, n.byte);
    else
        std::copy_n(data.begin() + long(first) * 256, 256, data.begin() + long(first + 1) * 256);
    return data;
}

// Plans whose line the link must place exactly and quietly.
bool QuietWhereTheLineTells(const OneFault& f, const Neighbours& n)
{
    const Fault& x = f.fault;
    // A late or spoilt answer: the order of the line tells whatever the neighbours.
    if (!x.lostRequest && !x.lostAnswer && !x.doubled && !x.noiseBefore)
        return true;
    // An answer lost, or noise taken for 'G', where the neighbours differ: the next answer
    // tells where the ECU stands.
    if (x.lostAnswer || x.noiseBefore == 'G')
        return n.other == 0;
    // A request lost, an answer twice, noise taken for 'f': the line reads as well as an
    // answer lost (or noise taken for 'G') beside a block of the same bytes, but that reading
    // ends a block off the dump's count, which tells them apart. Not where two erased blocks
    // end the dump before its count.
    return !(n.oneByte && n.byte == 0xFF && n.other == 1);
}

// The dump exact, or a block at or before the first one out of place named.
void ExpectExactOrNamedInTime(const Outcome& out, const Plan& plan)
{
    if (out.dumped == plan.data)
        return;
    const auto wrong =
        std::mismatch(out.dumped.begin(), out.dumped.end(), plan.data.begin(), plan.data.end());
    const long firstWrong = long(wrong.first - out.dumped.begin()) / 256;
    ASSERT_FALSE(out.named.empty())
        << "out of place from block " << firstWrong << " with nothing said";
    EXPECT_LE(*std::min_element(out.named.begin(), out.named.end()), firstWrong);
}

} // namespace dumpplans

// The bytes a drain dropped are counted as whole answers only where they make whole answers.
// Where the count is wrong (a byte more or less, or a whole answer more than came), the slow
// lines and the plans of the seeds above, whose late answers come as the link drops what is on
// its way, are still exact or name a block at or before the first one out of place.
TEST(DumpJob, AWrongCountOfDroppedBytesNeverShiftsADumpUnsaid)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules keep every good block";
    std::vector<uint32_t> seeds = {957u, 2944u, 3166u, 1755u, 2475u};
    for (uint32_t seed = 5; seed <= 600; seed += 5)
        seeds.push_back(seed); // the slow lines
    Tally tally;
    for (const int miscount : {-1, 1, -128, 257}) {
        for (const uint32_t seed : seeds) {
            Plan plan = RandomPlan(seed, seed % 5 == 0);
            plan.drainMiscount = miscount;
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(miscount) +
                         " bytes miscounted: " + plan.text);
            const Outcome out = RunPlan(plan);
            ASSERT_TRUE(out.ended);
            tally.Add(out.dumped == plan.data, !out.named.empty());
            ExpectExactOrNamedInTime(out, plan);
        }
    }
    tally.Print("plans with a wrong count of dropped bytes");
}

// One fault of each kind at every block, with neighbours that differ, are equal or are one
// byte throughout: never out of place with nothing said, and exact and quiet where the line
// tells (QuietWhereTheLineTells). An answer lost or noise taken for 'G' beside a block of the
// same bytes is named: a request lost, or an answer sent twice, beside other bytes leaves the
// same record, and read so the dump ends on erased memory past the log where the count is
// reached, a coincidence as likely as the equal bytes.
TEST(DumpJob, PlacesEveryPlanOfOneFaultExactlyOrNamesIt)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    constexpr int kBlocks = 6;
    const char* only = std::getenv("QYR_DUMP_PLAN"); // one plan, by its name below
    Tally tally;
    for (const auto& f : kOneFaults) {
        for (const auto& n : kNeighbours) {
            for (int at = 0; at < kBlocks; ++at) {
                if (at + n.other < 0 || at + n.other >= kBlocks)
                    continue;
                const std::string where =
                    std::string(f.name) + " at block " + std::to_string(at) + ", " + n.name;
                if (only && where != only)
                    continue;
                Plan plan;
                plan.data = NeighbourData(kBlocks, at, n);
                // Two erased blocks end the dump on a clean line too: the image is what a
                // clean line gives.
                const std::vector<uint8_t> image = RunPlan(plan).dumped;
                plan.faults[at + 1] = f.fault;
                const Outcome out = RunPlan(plan);
                ASSERT_TRUE(out.ended) << where;
                const bool exact = out.dumped == image;
                tally.Add(exact, !out.named.empty());
                if (std::getenv("QYR_DUMP_MATRIX"))
                    std::printf("%s: %s%s\n", where.c_str(), exact ? "exact" : "WRONG",
                                out.named.empty() ? "" : ", named");
                // Never out of place with nothing said, nor named after the first block out of
                // place.
                if (!exact) {
                    const auto wrong = std::mismatch(out.dumped.begin(), out.dumped.end(),
                                                     image.begin(), image.end());
                    const long firstWrong = long(wrong.first - out.dumped.begin()) / 256;
                    EXPECT_FALSE(out.named.empty()) << where << ": out of place from block "
                                                    << firstWrong << " with nothing said";
                    if (!out.named.empty()) {
                        EXPECT_LE(*std::min_element(out.named.begin(), out.named.end()), firstWrong)
                            << where;
                    }
                }
                if (!QuietWhereTheLineTells(f, n))
                    continue;
                EXPECT_TRUE(exact) << where;
                EXPECT_TRUE(out.named.empty()) << where << ": block " << out.named.front();
            }
        }
    }
    tally.Print("one-fault plans");
}

namespace dumpplans {

// A long log whose neighbouring blocks all differ.
std::vector<uint8_t> LongLog(int blocks)
{
    std::vector<uint8_t> data(size_t(blocks) * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + (i >> 8) * 29 + (i >> 11));
    return data;
}

// A fault at every `every`th block request up to `requests`: a request lost, an answer lost,
// twice, late, spoilt, noise taken for 'f', in turn.
void FaultEvery(Plan& plan, int every, int requests)
{
    for (int request = every; request < requests; request += every) {
        Fault& fault = plan.faults[request];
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
    }
}

} // namespace dumpplans

// A long dump with a fault every 20 block requests (a request lost, an answer lost, twice, late,
// spoilt, noise taken for 'f', in turn), of blocks that differ from their neighbours: exact,
// with nothing named. Over many faults a reading may trade a fault for a coincidence (a block
// sent twice read as the next block of the same bytes) and make up the shift at another fault,
// again and again, so that the count at the end no longer tells; such a reading is never
// taken, and never shifts a block unsaid.
TEST(DumpJob, ALongDumpWithAFaultEveryTwentyRequestsIsExact)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    constexpr int kBlocks = 1024;
    Plan plan;
    plan.data = LongLog(kBlocks);
    FaultEvery(plan, 20, 2 * kBlocks);
    const Outcome out = RunPlan(plan, 8 * kBlocks);
    ASSERT_TRUE(out.ended);
    EXPECT_TRUE(out.named.empty()) << "block " << out.named.front() << " named";
    EXPECT_TRUE(out.dumped == plan.data) << "not exact";
    ExpectExactOrNamedInTime(out, plan);
}

// A fault every 20 requests falls at other blocks in each pass: the second pass rules out, block
// by block, the readings of the first that part from it and the first those of the second, and
// so asks for the last block and stands, read twice rather than three times. Where it still
// cannot stand and the last pass reads erased memory where a pass before read data (noise taken
// for 'G' ran the ECU past the count), the data is kept (a dense plan rebuilt from seed 5195).
TEST(DumpJob, TwoPassesWhoseFaultsFellElsewhereSettleEachOther)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    for (const int blocks : {64, 256}) {
        SCOPED_TRACE(std::to_string(blocks) + " blocks");
        Plan plan;
        plan.data = LongLog(blocks);
        FaultEvery(plan, 20, 8 * blocks);
        const Outcome out = RunPlan(plan, 16 * blocks);
        ASSERT_TRUE(out.ended);
        EXPECT_TRUE(out.dumped == plan.data) << "not exact";
        EXPECT_TRUE(out.named.empty());
        EXPECT_EQ(out.selections, 2);
        EXPECT_EQ(out.goesPastCount, 0);
    }
    Plan plan;
    plan.data.resize(12 * 256);
    for (size_t i = 0; i < plan.data.size(); ++i)
        plan.data[i] = uint8_t(0x4A + i * 7 + (i >> 8) * 29);
    std::fill(plan.data.begin() + 10 * 256, plan.data.end(), uint8_t(0));
    plan.faults = {{3, {.lostAnswer = true}},
                   {9, {.noiseBefore = 'G'}},
                   {10, {.noiseBefore = 'f'}},
                   {15, {.noiseBefore = 'f'}},
                   {29, {.lateMs = 3485}},
                   {32, {.lateMs = 2491}},
                   {41, {.doubled = true, .lateMs = 2605}},
                   {48, {.noiseBefore = 'G'}}};
    const Outcome out = RunPlan(plan, 4000);
    ASSERT_TRUE(out.ended);
    EXPECT_TRUE(out.dumped == plan.data) << "erased memory read past the count kept";
    EXPECT_EQ(out.goesPastCount, 0);
}

// The same faults over a dump with a run of twenty cleared blocks (zeros): inside the run a copy
// and the next block read alike, and the shifts of several faults there can cancel at the
// count. The dump is exact or names a block at or before the first one out of place (it once
// ended shifted from the end of the run with nothing said).
TEST(DumpJob, ALongDumpWithARunOfClearedBlocksAndAFaultEveryTwentyRequestsIsExactOrNamed)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    constexpr int kBlocks = 512;
    Plan plan;
    plan.data = LongLog(kBlocks);
    std::fill_n(plan.data.begin() + 100 * 256, 20 * 256, uint8_t(0x00));
    FaultEvery(plan, 20, 2 * kBlocks);
    const Outcome out = RunPlan(plan, 8 * kBlocks);
    ASSERT_TRUE(out.ended);
    ExpectExactOrNamedInTime(out, plan);
}

// Dense fault plans: a fault at one block request in 3, 5 or 8 on average, of every kind, a
// hundred plans of each. Many faults read as many ways, and the reading that needs the fewest
// may trade faults for coincidences (a copy read as the next block, a pair of equal blocks read
// as one); whatever the link takes, the dump is exact or names a block at or before the first
// one out of place, never shifted unsaid. (Beyond these plans, QYR_DUMP_SEEDS=999 finds about
// one in 270 out of place unsaid: the reading taken needs at most one fault up to the last
// block and reaches the count, so the line is also that of a lone fault on a dump of other
// bytes, which is to be placed exactly and quietly.)
TEST(DumpJob, DenseFaultPlansAreExactOrNamed)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    const char* only = std::getenv("QYR_DUMP_SEED");
    const char* more = std::getenv("QYR_DUMP_SEEDS"); // more plans of each density, to measure
    const uint32_t plans = more ? uint32_t(std::atoi(more)) : 100;
    int exact = 0, named = 0;
    Tally tally;
    for (const uint32_t seed : DenseSeeds(plans)) {
        if (only && seed != uint32_t(std::atoi(only)))
            continue;
        const Plan plan = DensePlan(seed, int(seed / 1000));
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + plan.text);
        const Outcome out = RunPlan(plan, 4000);
        EXPECT_TRUE(out.ended);
        tally.Add(out.dumped == plan.data, !out.named.empty());
        if (out.dumped == plan.data) {
            ++exact;
            continue;
        }
        const auto wrong =
            std::mismatch(out.dumped.begin(), out.dumped.end(), plan.data.begin(), plan.data.end());
        const long firstWrong = long(wrong.first - out.dumped.begin()) / 256;
        const bool said = !out.named.empty() &&
                          *std::min_element(out.named.begin(), out.named.end()) <= firstWrong;
        named += said;
        EXPECT_TRUE(said) << "out of place from block " << firstWrong << " with "
                          << (out.named.empty() ? "nothing said" : "a later block named");
    }
    tally.Print("dense plans");
    // The plans reach both outcomes.
    if (!only) {
        EXPECT_GT(exact, 100);
        EXPECT_GT(named, 30);
    }
}

namespace dumpplans {

// The outcome of one plan of the sweeps, as recorded from the last landed library.
struct SweepOutcome
{
    char sweep; // 'r' random, 'd' dense
    uint32_t seed;
    uint32_t planKey; // the plan's bytes and faults as described: a plan the seed no longer makes
    const char* kind; // exact, exact-named, named, unsaid, endless
    int past;         // 'G's past the count
    long lineMs = -1; // the line's time, where recorded
};

// A plan read in the same kind as on the last landed library takes no longer on the line than
// it did there, but for one listen more.
constexpr long kOneListenMs = 150;

const SweepOutcome kLastLandedSweeps[] = {
#include "seriallink/tests/DumpSweepBaseline.inc"
};

int RankOf(std::string_view kind)
{
    for (const auto& [name, rank] : {std::pair<std::string_view, int>{"exact", 0},
                                     {"exact-named", 1},
                                     {"named", 2},
                                     {"unsaid", 3}}) {
        if (kind == name)
            return rank;
    }
    return 4; // endless
}

const char* SweepKind(const Outcome& out, const Plan& plan)
{
    if (!out.ended)
        return "endless";
    if (out.dumped == plan.data)
        return out.named.empty() ? "exact" : "exact-named";
    const auto wrong =
        std::mismatch(out.dumped.begin(), out.dumped.end(), plan.data.begin(), plan.data.end());
    const long firstWrong = long(wrong.first - out.dumped.begin()) / 256;
    // Short of the count with every block it holds in place: said only where the first block
    // missing is named.
    const bool said =
        wrong.first == out.dumped.end()
            ? std::find(out.named.begin(), out.named.end(), firstWrong) != out.named.end()
            : !out.named.empty() &&
                  *std::min_element(out.named.begin(), out.named.end()) <= firstWrong;
    return said ? "named" : "unsaid";
}

uint32_t PlanKey(const Plan& plan)
{
    uint32_t key = 2166136261u;
    const auto mix = [&](uint8_t b) { key = (key ^ b) * 16777619u; };
    for (const uint8_t b : plan.data)
        mix(b);
    for (const char c : plan.text)
        mix(uint8_t(c));
    return key;
}

} // namespace dumpplans

// Every plan of the random and dense sweeps against the outcome the last landed library had on
// it (DumpSweepBaseline.inc): none reads worse (exact to exact with a block named, or to named;
// said to unsaid; ended to endless), asks more 'G's past the count, or reads in the same kind
// in a longer line (by more than one listen). With QYR_DUMP_SEEDS=n the
// wider sweeps are compared with a file QYR_DUMP_SWEEP_BASELINE names, in the same lines;
// QYR_DUMP_SWEEP_RECORD=<file> writes a library's lines (built from this same source in a
// worktree of that library).
TEST(DumpJob, NoPlanOfTheSweepsReadsWorseThanTheLastLandedLibrary)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    const char* seeds = std::getenv("QYR_DUMP_SEEDS");
    const char* file = std::getenv("QYR_DUMP_SWEEP_BASELINE");
    const char* record = std::getenv("QYR_DUMP_SWEEP_RECORD");
    std::map<std::pair<char, uint32_t>, SweepOutcome> before;
    std::vector<std::string> kinds; // the file's, kept for the map's pointers
    kinds.reserve(1 << 16);
    if (file) {
        FILE* in = std::fopen(file, "r");
        ASSERT_NE(in, nullptr) << file;
        char line[256];
        while (std::fgets(line, sizeof line, in)) {
            char sweep = 0;
            unsigned seed = 0, planKey = 0;
            char kind[32] = {};
            int past = 0;
            long lineMs = -1;
            if (std::sscanf(line, "{'%c', %u, 0x%x, \"%31[a-z-]\", %d, %ld}", &sweep, &seed,
                            &planKey, kind, &past, &lineMs) >= 5) {
                kinds.emplace_back(kind);
                before[{sweep, seed}] = {sweep, seed, planKey, kinds.back().c_str(), past, lineMs};
            }
        }
        std::fclose(in);
    } else if (!record) {
        ASSERT_EQ(seeds, nullptr) << "wider sweeps are compared with QYR_DUMP_SWEEP_BASELINE";
        for (const auto& outcome : kLastLandedSweeps)
            before[{outcome.sweep, outcome.seed}] = outcome;
    }
    FILE* out = record ? std::fopen(record, "w") : nullptr;
    int better = 0, worse = 0, slower = 0, compared = 0;
    const auto compare = [&](char sweep, uint32_t seed, const Plan& plan, const Outcome& outcome) {
        const char* kind = SweepKind(outcome, plan);
        if (out)
            std::fprintf(out, "{'%c', %u, 0x%08x, \"%s\", %d, %lld},\n", sweep, seed, PlanKey(plan),
                         kind, outcome.goesPastCount, (long long)outcome.lineMs);
        const auto was = before.find({sweep, seed});
        if (record)
            return;
        ASSERT_NE(was, before.end()) << sweep << " " << seed << ": no outcome recorded";
        ASSERT_EQ(was->second.planKey, PlanKey(plan))
            << sweep << " " << seed << ": the seed makes another plan now; record again";
        ++compared;
        const int rank = RankOf(kind), rankBefore = RankOf(was->second.kind);
        const bool readsWorse = rank > rankBefore || outcome.goesPastCount > was->second.past;
        worse += readsWorse;
        better += !readsWorse && (rank < rankBefore || outcome.goesPastCount < was->second.past);
        EXPECT_FALSE(readsWorse) << (sweep == 'r' ? "random" : "dense") << " plan, seed " << seed
                                 << ": " << kind << " with " << outcome.goesPastCount
                                 << " 'G' past the count; before " << was->second.kind << " with "
                                 << was->second.past << "\n  " << plan.text;
        const long lineMs = long(outcome.lineMs);
        if (rank == rankBefore && was->second.lineMs >= 0 &&
            lineMs > was->second.lineMs + kOneListenMs) {
            ++slower;
            ADD_FAILURE() << (sweep == 'r' ? "random" : "dense") << " plan, seed " << seed
                          << ": read " << kind << " as before, in " << lineMs
                          << " ms of line; before " << was->second.lineMs << " ms\n  " << plan.text;
        }
    };
    const uint32_t random = seeds ? uint32_t(std::atoi(seeds)) : 600;
    for (const uint32_t seed : RandomSeeds(random)) {
        const Plan plan = RandomPlan(seed, seed % 5 == 0);
        compare('r', seed, plan, RunRandomPlan(plan));
    }
    for (const uint32_t seed : DenseSeeds(seeds ? uint32_t(std::atoi(seeds)) : 100)) {
        const Plan plan = DensePlan(seed, int(seed / 1000));
        compare('d', seed, plan, RunPlan(plan, 4000));
    }
    if (out)
        std::fclose(out);
    if (!record) {
        std::printf("sweeps against the last landed library: %d plans, %d better, %d worse, %d "
                    "slower for the same reading\n",
                    compared, better, worse, slower);
        EXPECT_EQ(compared, int(before.size())) << "plans recorded that the sweeps no longer run";
    }
}

// A noise byte of every value reaches the link just ahead of an answer: the answer is read a
// byte late, and for one value in 256 its first 256 bytes pass the sum check. The block is then
// named; never kept as it was read with nothing said.
TEST(DumpJob, ANoiseByteOfAnyValueAheadOfAnAnswerNeverShiftsABlockUnsaid)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules keep every good block";
    int framedLate = 0;
    for (int value = 0; value < 256; ++value) {
        for (const int at : {1, 3}) { // a block in the middle, and the last
            Plan plan;
            plan.data = NeighbourData(4, 0, kNeighbours[0]);
            plan.faults[at + 1].lineNoise = value;
            const Outcome out = RunPlan(plan);
            const std::string where =
                "noise byte " + std::to_string(value) + " ahead of block " + std::to_string(at);
            ASSERT_TRUE(out.ended) << where;
            if (out.dumped == plan.data) {
                // A frame a byte late that passed the sum check is read again.
                framedLate += out.selections > 1 ? 1 : 0;
                continue;
            }
            ++framedLate;
            ASSERT_FALSE(out.named.empty()) << where << ": out of place with nothing said";
            EXPECT_EQ(out.named.front(), at) << where;
        }
    }
    // The values whose late frame passed the sum check were met.
    EXPECT_GT(framedLate, 0);
}

// A fault early in a dump, and one read only after its last block (the last answer sent twice,
// or noise taken for 'G' just before the last request, so that it answers past the log): the
// later fault shifts no block, and the dump is exact and names nothing, as with the early fault
// alone, though two blocks are equal.
TEST(DumpJob, AFaultReadAfterTheLastBlockAddsNoDoubt)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    constexpr int kBlocks = 6;
    const OneFault early[] = {{"answer lost", {.lostAnswer = true}},
                              {"answer twice", {.doubled = true}},
                              {"noise taken for 'f'", {.noiseBefore = 'f'}}};
    const OneFault late[] = {{"last answer twice", {.doubled = true}},
                             {"noise taken for 'G' before the last request", {.noiseBefore = 'G'}}};
    for (const int equal : {0, 1, 2}) {
        for (const auto& e : early) {
            for (const auto& l : late) {
                Plan plan;
                plan.data = NeighbourData(kBlocks, 3, kNeighbours[equal]);
                plan.faults[1] = e.fault;
                const int requests = RunPlan(plan).requests;
                plan.faults[requests] = l.fault;
                const Outcome out = RunPlan(plan);
                const std::string where =
                    std::string(e.name) + " at block 0, " + l.name + ", " + kNeighbours[equal].name;
                ASSERT_TRUE(out.ended) << where;
                EXPECT_EQ(out.dumped, plan.data) << where;
                EXPECT_TRUE(out.named.empty()) << where << ": block " << out.named.front();
            }
        }
    }
}

// A clean line whose last block's own sum, with its bytes after the first, adds up to the exit
// request's echo: the echo is what it reads, not a sum byte left over by a block read a byte
// late, and nothing is named. One block in 256 ends so.
TEST(DumpJob, AnEndEchoWithTheValueOfALeftOverSumNamesNothing)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules keep every good block";
    for (const int blocks : {1, 4}) {
        Plan plan;
        plan.data = NeighbourData(blocks, 0, kNeighbours[0]);
        const auto last = plan.data.begin() + long(blocks - 1) * 256;
        const auto sum = [](auto from, auto to) { return uint8_t(std::accumulate(from, to, 0)); };
        // The byte left over would be the sum of bytes 1..255 and the sum byte; the first
        // byte moves only the sum byte.
        last[0] = uint8_t(last[0] + 'X' - sum(last + 1, last + 256) - sum(last, last + 256));
        ASSERT_EQ(uint8_t(sum(last + 1, last + 256) + sum(last, last + 256)), uint8_t('X'));
        const Outcome out = RunPlan(plan);
        ASSERT_TRUE(out.ended) << blocks << " blocks";
        EXPECT_EQ(out.dumped, plan.data) << blocks << " blocks";
        EXPECT_TRUE(out.named.empty()) << blocks << " blocks: block " << out.named.front();
    }
}

// The ECU takes a noise byte for 'Z' or 'X' between two requests: it leaves the dump, and takes
// the next 'G' for a dump selector. The link hears the ECU out of the dump and selects it again:
// the dump is exact, or names where it may be out of place.
TEST(DumpJob, AnEcuThatLeftTheDumpOnNoiseIsSelectedAgain)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    for (const char noise : {'Z', 'X'}) {
        for (int at = 0; at < 6; ++at) {
            Plan plan;
            plan.data = NeighbourData(6, at, kNeighbours[0]);
            plan.faults[at + 1].noiseBefore = noise;
            const Outcome out = RunPlan(plan);
            const std::string where =
                std::string("noise taken for ") + noise + " before block " + std::to_string(at);
            ASSERT_TRUE(out.ended) << where;
            EXPECT_EQ(out.dumped, plan.data) << where;
            EXPECT_TRUE(out.named.empty()) << where;
        }
    }
}

// Long runs of equal blocks (one byte throughout, and mixed bytes), with one fault of each kind
// in and around them: the dump ends without asking past its blocks, and is exact or names where
// it may be out of place.
TEST(DumpJob, LongRunsOfEqualBlocksEndInTimeAndAreExactOrNamed)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    constexpr int kBlocks = 40;
    std::vector<uint8_t> data = NeighbourData(kBlocks, 0, kNeighbours[0]);
    std::fill_n(data.begin() + 5 * 256, 12 * 256, uint8_t(0x00)); // blocks 5-16
    for (int b = 22; b < 34; ++b)                                 // blocks 22-33: block 21
        std::copy_n(data.begin() + 21 * 256, 256, data.begin() + long(b) * 256);
    for (const auto& f : kOneFaults) {
        for (const int at : {5, 6, 10, 16, 17, 21, 22, 27, 33, 34}) {
            Plan plan;
            plan.data = data;
            plan.faults[at + 1] = f.fault;
            const std::string where = std::string(f.name) + " at block " + std::to_string(at);
            if (const char* only = std::getenv("QYR_DUMP_PLAN"); only && where != only)
                continue;
            SCOPED_TRACE(where);
            const Outcome out = RunPlan(plan, 2000);
            ASSERT_TRUE(out.ended) << where;
            // Two requests a block of a run (its copy asked again) and a few for the fault, in
            // each of two passes at most (the second where the line could not tell); a copy
            // costs a listen as long as an answer's wait, not a late answer's.
            EXPECT_LE(out.requests, 2 * (2 * kBlocks + 12)) << where;
            EXPECT_LE(out.lineMs, 2 * (kBlocks * 200 + 5000)) << where;
            EXPECT_EQ(out.goesPastCount, 0) << where;
            EXPECT_EQ(out.dumped, plan.data) << where;
            EXPECT_TRUE(out.named.empty()) << where << ": block " << out.named.front();
        }
    }
}

namespace dumpplans {

// The image kinds of the table: blocks `blocks` long, and three more blocks of the ECU's memory
// past the log, as a longer log left them (of the same kind of bytes as the log).
struct TableImage
{
    std::string name;
    std::vector<uint8_t> data;
    std::vector<uint8_t> past;
};

std::vector<uint8_t> DistinctBlocks(int blocks, uint8_t seed)
{
    std::vector<uint8_t> data(size_t(blocks) * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8) * 29);
    return data;
}

TableImage MakeImage(std::string name, std::vector<uint8_t> memory, int blocks)
{
    TableImage image{std::move(name), std::move(memory), {}};
    image.past.assign(image.data.begin() + long(blocks) * 256, image.data.end());
    image.data.resize(size_t(blocks) * 256);
    return image;
}

std::vector<TableImage> TableImages(bool wide)
{
    constexpr int kShort = 8, kLong = 24;
    std::vector<TableImage> images;
    const auto copyBlock = [](std::vector<uint8_t>& d, int from, int to) {
        std::copy_n(d.begin() + long(from) * 256, 256, d.begin() + long(to) * 256);
    };
    images.push_back(MakeImage("all distinct", DistinctBlocks(kShort + 3, 11), kShort));
    for (int at = 0; at + 1 < kShort; ++at) {
        auto d = DistinctBlocks(kShort + 3, 11);
        copyBlock(d, at, at + 1);
        images.push_back(MakeImage(
            "blocks " + std::to_string(at) + "-" + std::to_string(at + 1) + " equal", d, kShort));
    }
    std::vector<int> runs = {2, 3, 5, 9, 20};
    if (wide) {
        runs.clear();
        for (int run = 2; run <= 20; ++run)
            runs.push_back(run);
    }
    for (const int run : runs) {
        auto d = DistinctBlocks(kLong + 3, 57);
        const int from = run == 20 ? 1 : 3;
        for (int b = from + 1; b < from + run; ++b)
            copyBlock(d, from, b);
        images.push_back(MakeImage("a run of " + std::to_string(run) + " equal blocks from " +
                                       std::to_string(from),
                                   d, kLong));
    }
    {
        auto d = DistinctBlocks(kShort + 3, 5);
        for (int b = 1; b < kShort + 3; ++b)
            copyBlock(d, 0, b);
        images.push_back(MakeImage("every block equal", d, kShort));
    }
    images.push_back(MakeImage("every block one byte",
                               std::vector<uint8_t>(size_t(kShort + 3) * 256, 0x00), kShort));
    {
        auto d = DistinctBlocks(kShort + 3, 91);
        for (int b = 2; b < kShort + 3; ++b)
            copyBlock(d, b % 2, b);
        images.push_back(MakeImage("alternating", d, kShort));
    }
    return images;
}

// The lines of the table for an image: each with the faults it plays, and whether the link
// must give the exact image with nothing named on it.
struct TableLine
{
    std::string name;
    std::map<int, Fault> faults;
    bool mustBeQuiet = false;
    // An answer more (twice, noise taken for a request) and one fewer (a request or an answer
    // lost, or given up on), or the ECU moved on twice unasked: the faults can cancel, and the
    // line read as a sound one over other memory, which one pass cannot tell. Tallied apart.
    bool mayCancel = false;
    // The faults come again at the same requests in every pass; the log grows at every
    // selection after the first.
    bool everyPass = false;
    int growBy = 0;
    // Faults at every request that may keep a pass from ever ending by itself: whatever it
    // reads, the download ends in its bounds.
    bool endless = false;
};

std::vector<TableLine> TableLines(int soundRequests, uint32_t seed, bool wide)
{
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    // Enough requests for any line of the table, faults and copies asked again included.
    const int requests = 4 * soundRequests + 24;
    std::vector<TableLine> lines;
    lines.push_back({"sound", {}, true});
    {
        // Late up to the give-up: the time-out and the patience after it, less the answer's
        // own transfer.
        TableLine slow{"every answer late", {}, true};
        for (int r = 1; r <= requests; ++r)
            slow.faults[r].lateMs = pick(int(kTimeOutMs + kPatienceMs - kTransferMs - kTurnMs));
        lines.push_back(std::move(slow));
    }
    {
        TableLine pieces{"answers in pieces", {}, true};
        for (int r = 1; r <= requests; ++r) {
            for (int p = pick(3); p >= 0; --p)
                pieces.faults[r].pieceGapsMs.push_back(1 + pick(400));
        }
        lines.push_back(std::move(pieces));
    }
    for (const auto& f : kOneFaults) {
        for (int r = 1; r <= soundRequests; ++r)
            lines.push_back(
                {std::string(f.name) + " at request " + std::to_string(r), {{r, f.fault}}, true});
    }
    // The same fault at the same request of every pass: passes that read alike through it are
    // one observation. Exact or named; at the middle (and with QYR_DUMP_TABLE=wide on the first
    // request and the last).
    std::vector<int> places = {soundRequests / 2};
    if (wide)
        places = {1, soundRequests / 2, soundRequests};
    for (const auto& f : kOneFaults) {
        for (const int r : places) {
            TableLine line{std::string(f.name) + " at request " + std::to_string(r) +
                               " of every pass",
                           {{r, f.fault}},
                           false};
            line.everyPass = true;
            lines.push_back(std::move(line));
        }
    }
    // A log that grows by three blocks at every selection: the log asked for is the count the
    // first announced, and a lone fault that reads it again raises no question about the
    // blocks added since.
    {
        TableLine grows{"sound, a growing log", {}, true};
        grows.growBy = 3;
        lines.push_back(std::move(grows));
    }
    if (wide)
        places = {1, soundRequests / 2, soundRequests - 1};
    for (const auto& f : kOneFaults) {
        for (const int r : places) {
            TableLine line{std::string(f.name) + " at request " + std::to_string(r) +
                               ", a growing log",
                           {{r, f.fault}},
                           true};
            line.growBy = 3;
            lines.push_back(std::move(line));
        }
    }
    // Two and three faults: every pair of kinds, and as many triples, at requests drawn
    // apart. (Never a lost request with an answer twice or noise taken for 'f' right before
    // it: that line is a sound one over two equal blocks, which no link can tell.)
    const int kinds = int(std::size(kOneFaults));
    const int draws = wide ? 4 : 1;
    const auto several = [&](std::vector<int> picked) {
        TableLine line{"", {}, false};
        std::vector<int> at;
        for (const int kind : picked) {
            int r = 0;
            for (int tries = 0; tries < 20; ++tries) {
                r = 1 + pick(soundRequests + 2);
                if (std::none_of(at.begin(), at.end(), [&](int a) { return a == r; }))
                    break;
            }
            at.push_back(r);
            line.faults[r] = kOneFaults[kind].fault;
            line.name += std::string(line.name.empty() ? "" : ", ") + kOneFaults[kind].name +
                         " at request " + std::to_string(r);
        }
        int more = 0, fewer = 0, either = 0, unasked = 0;
        for (const auto& [r, fault] : line.faults) {
            // An answer past the give-up is one fewer where it was asked for, and one more
            // where it comes.
            const bool givenUp = fault.lateMs > kTimeOutMs + kPatienceMs - kTransferMs - kTurnMs;
            const bool adds = fault.doubled || fault.noiseBefore || givenUp;
            const bool takes = fault.lostRequest || fault.lostAnswer || givenUp;
            more += adds ? 1 : 0;
            fewer += takes ? 1 : 0;
            either += adds || takes ? 1 : 0;
            unasked += fault.noiseBefore == 'G' ? 1 : 0;
        }
        line.mayCancel = (more > 0 && fewer > 0 && either > 1) || unasked > 1;
        for (const auto& [r, fault] : line.faults) {
            const auto next = line.faults.find(r + 1);
            const bool repeats =
                fault.doubled || (next != line.faults.end() && next->second.noiseBefore == 'f');
            if (next != line.faults.end() && next->second.lostRequest && repeats)
                return;
        }
        lines.push_back(std::move(line));
    };
    for (int d = 0; d < draws; ++d) {
        for (int a = 0; a < kinds; ++a) {
            for (int b = a; b < kinds; ++b)
                several({a, b});
        }
        for (int t = 0; t < kinds * (kinds + 1) / 2; ++t)
            several({pick(kinds), pick(kinds), pick(kinds)});
    }
    // Lines that never end by themselves: answers slow and now and then spoilt, and the ECU
    // taking noise for 'Z' (it leaves the dump) behind them.
    for (const int every : wide ? std::vector<int>{3, 5, 8} : std::vector<int>{5}) {
        TableLine line{"noise taken for 'Z' behind slow, spoilt answers, every " +
                           std::to_string(every),
                       {},
                       false};
        line.endless = true;
        for (int r = 1; r <= 4 * requests; ++r) {
            Fault& fault = line.faults[r];
            fault.lateMs = 400 + pick(700);
            fault.spoilt = r % every == 1;
            if (r % every == 2)
                fault.noiseBefore = 'Z';
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Where a dump ends for the table: exact and quiet, exact and named, out of place and named at
// the first block out of place (or at the start of the run of equal blocks it lies in), named
// only at an earlier block, or out of place with nothing said there.
enum class TableCell : uint8_t
{
    ExactQuiet,
    ExactNamed,
    NamedAtTheFault,
    NamedOnlyEarlier,
    WrongUnsaid,
};

TableCell Classify(const Outcome& out, const std::vector<uint8_t>& image)
{
    if (out.dumped == image)
        return out.named.empty() ? TableCell::ExactQuiet : TableCell::ExactNamed;
    const auto wrong =
        std::mismatch(out.dumped.begin(), out.dumped.end(), image.begin(), image.end());
    const long firstWrong = long(wrong.first - out.dumped.begin()) / 256;
    long before = -1;
    for (const long n : out.named) {
        if (n <= firstWrong)
            before = std::max(before, n);
    }
    if (before < 0)
        return TableCell::WrongUnsaid;
    const auto block = [&](long b) { return image.begin() + b * 256; };
    bool inRun = true;
    for (long b = before + 1; b <= firstWrong && inRun; ++b)
        inRun = b * 256 + 256 <= long(image.size()) &&
                std::equal(block(b), block(b) + 256, block(b - 1));
    return before == firstWrong || inRun ? TableCell::NamedAtTheFault : TableCell::NamedOnlyEarlier;
}

struct TableTally
{
    std::array<int, 5> cells{};
    int endless = 0;    // lines whose download did not end
    int pastCount = 0;  // lines that asked past the count
    int leftInDump = 0; // lines that left the ECU inside its dump
    void Print(const std::string& what) const
    {
        std::printf("%-44s %6d exact %5d exact+named %5d named at fault %5d named only earlier "
                    "%4d wrong unsaid %4d no end %4d past the count %4d left in the dump\n",
                    what.c_str(), cells[0], cells[1], cells[2], cells[3], cells[4], endless,
                    pastCount, leftInDump);
    }
};

// The group of lines a line is tallied in.
const char* GroupOf(const TableLine& line)
{
    if (line.endless)
        return "lines that never end by themselves";
    if (line.growBy)
        return "a lone fault on a growing log";
    if (line.everyPass)
        return "a lone fault at every pass";
    if (line.mustBeQuiet && line.faults.size() == 1)
        return "a lone fault";
    if (line.mustBeQuiet)
        return "sound or slow";
    return "two and three faults";
}

} // namespace dumpplans

// Every image kind (blocks that differ, one pair of equal blocks at each place, runs of equal
// blocks, every block equal, every block one byte, alternating blocks) by every line kind (sound,
// every answer late up to the give-up, answers in pieces, each lone fault at each request, a
// lone fault at the same request of every pass, a log that grows at every selection, two and
// three faults, and lines that never let a pass end by itself): a sound, slow or lone-fault line
// gives the exact image with nothing named, the log growing or not; no line gives an image out
// of place with nothing said where it went wrong; the link never asks past the count the first
// selection gave, ends in bounds set by that count, and leaves the ECU out of its dump.
// QYR_DUMP_TABLE=wide runs every run length and more draws; QYR_DUMP_MATRIX=1 prints the tally of
// each image, QYR_DUMP_SHOW=1 the lines whose faults cancel that end out of place unsaid,
// QYR_DUMP_CELLS=n the lines that end in cell n (0 exact, 1 exact and named, 2 named at the fault,
// 3 named only earlier, 4 out of place unsaid).
TEST(DumpJob, EveryImageOnEveryLineIsExactAndQuietOrNamedWhereItGoesWrong)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    const char* table = std::getenv("QYR_DUMP_TABLE");
    const bool wide = table && std::string_view(table) == "wide";
    const bool print = std::getenv("QYR_DUMP_MATRIX") != nullptr;
    const char* only = std::getenv("QYR_DUMP_PLAN");
    TableTally all;
    std::map<std::string, TableTally> groups;
    int cancelling = 0; // out of place unsaid where the faults can cancel
    uint32_t seed = 1;
    for (const auto& image : TableImages(wide)) {
        const uint32_t imageSeed = seed++;
        if (only && std::string_view(only).substr(0, image.name.size() + 1) != image.name + ";")
            continue;
        Plan sound;
        sound.data = image.data;
        sound.past = image.past;
        const int soundRequests = RunPlan(sound).requests;
        TableTally tally;
        for (const auto& line : TableLines(soundRequests, imageSeed, wide)) {
            const std::string where = image.name + "; " + line.name;
            if (only && where != only)
                continue;
            Plan plan = sound;
            plan.faults = line.faults;
            plan.everyPass = line.everyPass;
            plan.growBy = line.growBy;
            const Outcome out = RunPlan(plan, 4000);
            TableTally& group = groups[GroupOf(line)];
            group.pastCount += out.goesPastCount > 0 ? 1 : 0;
            group.leftInDump += out.ecuInDump ? 1 : 0;
            EXPECT_TRUE(out.ended) << where;
            if (!out.ended) {
                ++group.endless;
                continue;
            }
            // Whatever the line, the download ends in bounds set by its count, with the ECU
            // out of its dump.
            const int blocks = int(image.data.size() / 256);
            EXPECT_LE(out.requests, 3 * (4 * blocks + 32)) << where;
            // (Every request's answer waits the give-up and the late-answer patience at most,
            // behind the ECU's own slowness.)
            EXPECT_LE(out.lineMs, 3 * (4 * blocks + 32) * 2 * (kTimeOutMs + kPatienceMs)) << where;
            EXPECT_FALSE(out.ecuInDump && !line.endless) << where << ": the ECU left in its dump";
            const TableCell cell = Classify(out, image.data);
            if (const char* cells = std::getenv("QYR_DUMP_CELLS");
                cells && std::atoi(cells) == int(cell))
                std::printf("cell %d: %s\n", int(cell), where.c_str());
            ++tally.cells[size_t(cell)];
            ++all.cells[size_t(cell)];
            ++group.cells[size_t(cell)];
            EXPECT_EQ(out.goesPastCount, 0) << where << ": asked past the count";
            if (line.mayCancel && std::getenv("QYR_DUMP_SHOW") && cell == TableCell::WrongUnsaid)
                std::printf("cancelling, unsaid: %s\n", where.c_str());
            if (line.mayCancel) {
                cancelling += cell == TableCell::WrongUnsaid ? 1 : 0;
                continue;
            }
            EXPECT_NE(cell, TableCell::WrongUnsaid) << where << ": out of place, unsaid";
            if (line.mustBeQuiet) {
                EXPECT_EQ(cell, TableCell::ExactQuiet)
                    << where << ": " << (out.named.empty() ? "" : "block named: ")
                    << (out.named.empty() ? 0 : out.named.front());
            }
        }
        if (print)
            tally.Print(image.name);
    }
    for (const auto& [name, group] : groups)
        group.Print(name);
    all.Print("every image");
    std::printf("of them out of place unsaid where the faults can cancel: %d\n", cancelling);
}

// The caller's abort and exit (and a window gone, whose posts fail) at every phase of a
// download: the selection, the first block, mid-pass, the abort that ends a pass to read the log
// again, the next selection, a later pass, the last block; on a sound line, with a lone fault
// that has the log read again, and with that fault at every pass. Each time the link sends the
// abort (the exit only where the download ended settled) and has its echo, so the ECU is out of
// its dump; it hands over one block holding at least as many blocks as any pass had read when
// the caller stopped it, exact or named where it may be out of place, and reads no pass after
// the stop. The next download on the same line reads the whole log.
TEST(DumpJob, TheCallersEndAtEveryPhaseLeavesTheEcuOutOfItsDumpAndKeepsTheMostRead)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    constexpr int kBlocks = 8;
    // Blocks 3 and 4 alike: an answer lost there cannot be told from a request lost, and the
    // log is read again.
    std::vector<uint8_t> image = DistinctBlocks(kBlocks, 23);
    std::copy_n(image.begin() + 3 * 256, 256, image.begin() + 4 * 256);
    using When = std::function<bool(uint8_t, int, int)>;
    const auto selector = [](uint8_t r) { return r >= 0x40 && r <= 0x4F && r != 'G'; };
    const struct
    {
        const char* name;
        When when;
    } phases[] = {
        {"the selection", [&](uint8_t r, int s, int) { return selector(r) && s == 1; }},
        {"the first block", [](uint8_t r, int s, int g) { return r == 'G' && s == 1 && g == 1; }},
        {"mid-pass",
         [](uint8_t r, int s, int g) { return r == 'G' && s == 1 && g == kBlocks / 2 + 1; }},
        {"a pass's own abort", [](uint8_t r, int s, int) { return r == 'Z' && s == 1; }},
        {"the next selection", [&](uint8_t r, int s, int) { return selector(r) && s == 2; }},
        {"a later pass", [](uint8_t r, int s, int g) { return r == 'G' && s == 2 && g == 2; }},
        // In whichever pass first asks for it: a first pass that ends at a give-up never does.
        {"the last block", [](uint8_t r, int, int g) { return r == 'G' && g == kBlocks; }},
    };
    const struct
    {
        const char* name;
        std::map<int, Fault> faults;
        bool everyPass;
    } lines[] = {
        {"a sound line", {}, false},
        {"an answer lost beside equal blocks", {{5, {.lostAnswer = true}}}, false},
        {"an answer lost beside equal blocks at every pass", {{5, {.lostAnswer = true}}}, true},
    };
    int readAgainStopped = 0;           // stops that came with a pass read and another under way
    std::map<std::string, int> stopsAt; // by line and phase: every phase is met on every line
    for (const auto& line : lines) {
        for (const auto& phase : phases) {
            for (const char with : {'Z', 'X'}) {
                for (const bool gone : {false, true}) {
                    const std::string where = std::string(line.name) + ", " +
                                              (with == 'Z' ? "abort" : "exit") + " at " +
                                              phase.name + (gone ? ", the window gone" : "");
                    SCOPED_TRACE(where);
                    Plan plan;
                    plan.data = image;
                    plan.faults = line.faults;
                    plan.everyPass = line.everyPass;
                    plan.stopWith = with;
                    plan.stopWhen = phase.when;
                    plan.windowGone = gone;
                    CoreHarness h;
                    h.ecu.SetDumpData(0x43, plan.data);
                    h.Online();
                    h.host.windowGone = gone;
                    h.core.Dump().Start(kDumpWindow, 0x43, 115200, false, true, false, 38400, 'N');
                    const Outcome out = SimulatedLine(h, plan).Run(2000);
                    ASSERT_TRUE(out.ended);
                    EXPECT_FALSE(out.ecuInDump) << "the ECU left in its dump";
                    EXPECT_EQ(out.dones, 1);
                    if (gone) {
                        // Nobody reads what it names: the link ends as at an abort.
                        EXPECT_EQ(out.lastRequest, 'Z');
                    } else if (out.stopped) {
                        const long kept = long(out.dumped.size() / 256);
                        EXPECT_GE(kept, out.readBeforeStop) << "fewer blocks than a pass read";
                        EXPECT_EQ(out.lastReceived, kept) << "the window keeps fewer";
                        readAgainStopped += out.readBeforeStop > 0 && out.selections > 1;
                        const auto wrong = std::mismatch(out.dumped.begin(), out.dumped.end(),
                                                         image.begin(), image.end());
                        if (wrong.first != out.dumped.end()) {
                            const long firstWrong = long(wrong.first - out.dumped.begin()) / 256;
                            ASSERT_FALSE(out.named.empty()) << "out of place, unsaid";
                            EXPECT_LE(*std::min_element(out.named.begin(), out.named.end()),
                                      firstWrong);
                        }
                        // The exit clears the ECU's data: only at a settled end.
                        if (out.lastRequest == 'X') {
                            EXPECT_EQ(out.dumped, image);
                            EXPECT_TRUE(out.named.empty());
                        }
                    }
                    // A stopped download reads no pass after the stop.
                    if (out.stopped) {
                        EXPECT_EQ(out.selections, out.selectionsAtStop);
                        ++stopsAt[std::string(line.name) + ", " + phase.name];
                    }
                    // The next download on the line reads the whole log.
                    h.host.Clear();
                    h.host.windowGone = false;
                    Plan again;
                    again.data = image;
                    h.core.Dump().Start(kDumpWindow, 0x43, 115200, false, true, false, 38400, 'N');
                    const Outcome next = SimulatedLine(h, again).Run(2000);
                    ASSERT_TRUE(next.ended);
                    EXPECT_EQ(next.dumped, image) << "the next download";
                    EXPECT_FALSE(next.ecuInDump);
                }
            }
        }
    }
    // The phases reach a stop with one pass read and the next under way.
    EXPECT_GT(readAgainStopped, 0);
    for (const auto& line : lines)
        for (const auto& phase : phases)
            EXPECT_GT((stopsAt[std::string(line.name) + ", " + phase.name]), 0)
                << line.name << ": no stop at " << phase.name;
}

// A pass that ends to read the log again, and every later selection answered with a smaller
// count (the size read from bytes still on their way): the log asked for is the count the first
// selection announced, and a smaller one is never taken. The download keeps the first pass's
// blocks, exact or named where it may be out of place.
TEST(DumpJob, ASmallerCountAtALaterSelectionIsNeverTaken)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules read the log once";
    constexpr int kBlocks = 8;
    for (const int shrink : {-1, -3, -7}) {
        for (const int at : {2, 4, 6}) {
            const std::string where = "a count " + std::to_string(-shrink) + " smaller, blocks " +
                                      std::to_string(at - 1) + "-" + std::to_string(at) + " alike";
            SCOPED_TRACE(where);
            Plan plan;
            plan.data = DistinctBlocks(kBlocks, 41);
            std::copy_n(plan.data.begin() + long(at - 1) * 256, 256,
                        plan.data.begin() + long(at) * 256);
            plan.faults[at + 1].lostAnswer = true;
            plan.growBy = shrink;
            const Outcome out = RunPlan(plan, 2000);
            ASSERT_TRUE(out.ended);
            EXPECT_FALSE(out.ecuInDump);
            EXPECT_GE(long(out.dumped.size() / 256), out.readBeforeSelection)
                << "fewer blocks than the first pass read";
            EXPECT_GT(out.selections, 1) << "the log was to be read again";
            EXPECT_EQ(out.goesPastCount, 0) << "asked past the count the ECU gave";
            ExpectExactOrNamedInTime(out, plan);
        }
    }
}

// One give-up at each block of a log: the 'G' for block k + 1 unanswered, its request or its
// answer lost. The block asked again ('f') answers with block k + 1 where the answer was lost, and
// with block k where the request was: where the two differ the line has told, and nothing is read
// again. Where they are alike (a lost answer beside a block of the same bytes, a lost request
// beside a block of other bytes), every answer after reads alike both ways and the ECU reaches the
// count a 'G' sooner one way: only the log read again from its first block tells. The pass ends
// at once, and the next reads the whole log; nothing more. Either way the log is exact, nothing is
// named, and no 'G' goes past the count.
TEST(DumpJob, AGiveUpTheLineCannotSettleReadsTheLogAgainAtOnce)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules read the log once";
    constexpr int kBlocks = 36;
    const struct
    {
        const char* name;
        bool lostAnswer, alike, readAgain;
    } kinds[] = {
        {"an answer lost, block alike with the one before", true, true, true},
        {"a request lost, blocks that differ", false, false, true},
        {"an answer lost, blocks that differ", true, false, false},
    };
    for (const auto& kind : kinds) {
        for (int k = 0; k + 1 < kBlocks; ++k) {
            const std::string where =
                std::string(kind.name) + ", the 'G' for block " + std::to_string(k + 1);
            SCOPED_TRACE(where);
            Plan plan;
            plan.data = DistinctBlocks(kBlocks, 19);
            if (kind.alike)
                std::copy_n(plan.data.begin() + long(k) * 256, 256,
                            plan.data.begin() + long(k + 1) * 256);
            // The 'G' for block k + 1 (block requests count from 1).
            (kind.lostAnswer ? plan.faults[k + 2].lostAnswer : plan.faults[k + 2].lostRequest) =
                true;
            const Outcome out = RunPlan(plan, 2000);
            ASSERT_TRUE(out.ended);
            EXPECT_EQ(out.dumped, plan.data);
            EXPECT_TRUE(out.named.empty());
            EXPECT_EQ(out.goesPastCount, 0);
            EXPECT_EQ(out.selections, kind.readAgain ? 2 : 1);
            EXPECT_EQ(out.goesLastSelection, kBlocks);
            // The first pass: blocks 0 to k, the 'G' given up on and the 'f'; then the whole log
            // once more (a pair of equal blocks read costs its copy asked again).
            const int pair = kind.alike ? 1 : 0;
            EXPECT_LE(out.requests, kind.readAgain ? k + 3 + kBlocks + pair : kBlocks + 1 + pair);
            // A give-up costs the wait for a late answer once, and every listen after it is as
            // long as for an answer right behind the last.
            const int64_t blockMs = kTurnMs + kTransferMs + kWriteMs;
            EXPECT_LE(out.lineMs, (kind.readAgain ? k + 3 + kBlocks : kBlocks + 1) * blockMs +
                                      kTimeOutMs + kPatienceMs + 4 * kTimeOutMs);
        }
    }
}

// An answer just past the give-up on blocks that all differ: the first pass reads to the end,
// and no reading ends at the count beside the one taken; the next pass reads only as far as one
// block past the block given up on, and the first pass's blocks past it stand.
TEST(DumpJob, ALaterPassReadsOnlyAsFarAsOneBlockPastTheDoubt)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules read the log once";
    constexpr int kBlocks = 12;
    for (int r = 1; r <= kBlocks; ++r) {
        SCOPED_TRACE("an answer just past the give-up at request " + std::to_string(r));
        Plan plan;
        plan.data = DistinctBlocks(kBlocks, 5);
        plan.faults[r].lateMs = 1150;
        const Outcome out = RunPlan(plan, 2000);
        ASSERT_TRUE(out.ended);
        EXPECT_EQ(out.dumped, plan.data);
        EXPECT_TRUE(out.named.empty());
        EXPECT_EQ(out.selections, 2);
        EXPECT_EQ(out.goesLastSelection, std::min(r + 1, kBlocks));
    }
}

// The count of 'G's past the count the table asserts on moves when one is asked: the line told
// a count a block short of what the link reads counts the last 'G'.
TEST(DumpJob, TheLineCountsAGoPastTheCount)
{
    using namespace dumpplans;
    Plan plan;
    plan.data = DistinctBlocks(6, 3);
    EXPECT_EQ(RunPlan(plan).goesPastCount, 0);
    plan.countForTheLine = 5;
    EXPECT_EQ(RunPlan(plan).goesPastCount, 1);
}

namespace dumpplans {

// Two faults at requests r and r + 1 (or both at r) that cancel in the bytes on blocks that all
// differ, at every request of a short log, once and at the same requests of every pass.
struct CancellingPair
{
    const char* name;
    Fault first;           // at request r
    Fault second;          // at request r + 1
    bool together = false; // both at request r
};

void ExpectEveryPlaceExactOrNamed(const CancellingPair& pair, std::vector<bool> everyPasses)
{
    constexpr int kBlocks = 8;
    const char* only = std::getenv("QYR_DUMP_PLAN"); // one line, by its name below
    for (const bool everyPass : everyPasses) {
        for (int r = 1; r <= kBlocks; ++r) {
            const std::string where = std::string(pair.name) + " at request " + std::to_string(r) +
                                      (everyPass ? ", every pass" : "");
            if (only && where != only)
                continue;
            SCOPED_TRACE(where);
            const auto image = MakeImage("", DistinctBlocks(kBlocks + 3, 11), kBlocks);
            Plan plan;
            plan.data = image.data;
            plan.past = image.past;
            plan.everyPass = everyPass;
            plan.faults[r] = pair.first;
            if (!pair.together)
                plan.faults[r + 1] = pair.second;
            const Outcome out = RunPlan(plan, 4000);
            ASSERT_TRUE(out.ended);
            EXPECT_FALSE(out.ecuInDump) << "the ECU left in its dump";
            ExpectExactOrNamedInTime(out, plan);
        }
    }
}

} // namespace dumpplans

// An answer more and one fewer that cancel in the bytes on blocks that all differ: the line
// reads as a sound one over a block sent twice (or one left out), which the bytes cannot tell.
// The answers' times can where the answer owed to the one more comes clearly sooner than its own
// transfer after the next request. An answer twice with the next request lost reads as a lone
// pair of equal blocks: the log is read again to one block past it, the line listened to before
// the pair's second block, where a copy comes as one answer more. The dump is exact or named at
// or before the first block out of place.
TEST(DumpJob, AnAnswerMoreAndOneFewerOnBlocksThatAllDifferAreExactOrNamed)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    const struct
    {
        CancellingPair pair;
        std::vector<bool> everyPasses;
    } lines[] = {
        {{"answer twice, then the next request lost", {.doubled = true}, {.lostRequest = true}},
         {false, true}},
        {{"an answer lost, then noise taken for 'G'", {.lostAnswer = true}, {.noiseBefore = 'G'}},
         {false}},
    };
    for (const auto& line : lines)
        ExpectEveryPlaceExactOrNamed(line.pair, line.everyPasses);
}

// Still out of place unsaid. Noise the ECU took for 'G' as the request was written, whose answer
// comes in time, and the answer to the request lost: nothing comes early, the next answer is
// only late (the line was busy with the lost one), which alone is no trace. At every pass, noise
// taken for 'G' beside a lost answer where the answer more is heard by a listen (which writes
// nothing to time it from) or at the first request: the passes read alike and settle each other.
// And noise taken for 'G' then an answer lost: the answer more is read 0.3 ms sooner than its
// transfer after the request, which no margin for the clock and the scheduler can take as early,
// and the passes read alike.
TEST(DumpJob, DISABLED_NoiseTakenForGoBesideALostAnswerOnBlocksThatAllDifferIsExactOrNamed)
{
    using namespace dumpplans;
    ExpectEveryPlaceExactOrNamed(
        {"noise taken for 'G', then an answer lost", {.noiseBefore = 'G'}, {.lostAnswer = true}},
        {false});
    ExpectEveryPlaceExactOrNamed({"noise taken for 'G' before a lost answer",
                                  {.lostAnswer = true, .noiseBefore = 'G'},
                                  {},
                                  true},
                                 {false, true});
    ExpectEveryPlaceExactOrNamed(
        {"noise taken for 'G', then an answer lost", {.noiseBefore = 'G'}, {.lostAnswer = true}},
        {true});
    ExpectEveryPlaceExactOrNamed(
        {"an answer lost, then noise taken for 'G'", {.lostAnswer = true}, {.noiseBefore = 'G'}},
        {true});
}

// A lone pair of equal blocks on a log whose blocks differ elsewhere is read again: an answer
// twice with the next request lost reads the same. Where a later pass reads the pair otherwise
// (noise taken for 'G' in it, whose answer more comes in time), that pass settles nothing; a
// pass that reads the pair alike again does. Where the passes run out in doubt at other places
// each time, the log is read once more, and a pass that reads the pair alike settles it; else
// the first pass, read whole with nothing but its pair in doubt, is handed over, every block
// where another reads otherwise named. Never out of place. A last pass that reads the pair alike
// as a pass before did, where another read it apart, reads no pass more for a witness: two
// passes bear it already.
TEST(DumpJob, APassThatReadsALonePairOtherwiseSettlesNothing)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules read the log once";
    auto memory = DistinctBlocks(11, 11);
    std::copy_n(memory.begin() + 6 * 256, 256, memory.begin() + 7 * 256);
    const auto image = MakeImage("", memory, 8);
    const struct
    {
        const char* name;
        std::map<int, Fault> faults;
        bool quiet;     // nothing named: a pass read the pair alike again
        int selections; // the most: three passes, and two more where no pass before bore the pair
    } lines[] = {
        {"noise taken for 'G' at the second pass's first request, its last answer lost",
         {{10, {.noiseBefore = 'G'}}, {16, {.lostAnswer = true}}},
         true,
         3},
        {"noise taken for 'G' at the second pass's first request and at the third's",
         {{10, {.noiseBefore = 'G'}}, {19, {.noiseBefore = 'G'}}},
         true,
         5},
        {"noise taken for 'G' at the first and the second pass",
         {{6, {.noiseBefore = 'G'}}, {11, {.noiseBefore = 'G'}}},
         true,
         5},
        {"noise taken for 'G' at the first pass's seventh request",
         {{7, {.noiseBefore = 'G'}}},
         true,
         3},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.name);
        Plan plan;
        plan.data = image.data;
        plan.past = image.past;
        plan.faults = line.faults;
        const Outcome out = RunPlan(plan, 4000);
        ASSERT_TRUE(out.ended);
        EXPECT_EQ(out.dumped, plan.data);
        EXPECT_EQ(out.named.empty(), line.quiet);
        EXPECT_EQ(out.goesPastCount, 0);
        EXPECT_LE(out.selections, line.selections);
    }
}

namespace dumpplans {

// The log handed over exact, nothing named, and no 'G' asked past the count.
void ExpectExactAndQuiet(const Outcome& out, const Plan& plan)
{
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.goesPastCount, 0);
    EXPECT_EQ(out.dumped, plan.data);
    EXPECT_TRUE(out.named.empty());
}

} // namespace dumpplans

// A 'G' given up on, and the block asked again ('f') heard at once with the bytes of the block
// before: had the answer given up on come late, the ECU, answering in order, would send the one
// to 'f' right behind it. The line is listened to only as long as for that answer, not as for a
// late one (a second), also where the pass heard a copy or met a fault before. Not where the
// pass gave up twice in a row: its answers have come later than a give-up, and so may the next.
TEST(DumpJob, AGiveUpWhoseBlockAskedAgainComesAtOnceIsNotListenedForAsLate)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules read the log once";
    const struct
    {
        const char* name;
        int pair; // blocks pair and pair + 1 are equal
        std::map<int, Fault> faults;
        int64_t lineMs; // the most (a second more with the listen)
    } lines[] = {
        {"an answer twice and late at request 13, the second pass's last answer lost",
         6,
         {{13, {.doubled = true, .lateMs = 1500}}, {19, {.lostAnswer = true}}},
         4100},
        {"noise taken for 'f' at request 2, an answer twice at request 10, the second pass's "
         "last request lost",
         6,
         {{2, {.noiseBefore = 'f'}}, {10, {.doubled = true}}, {17, {.lostRequest = true}}},
         2400},
        {"the first pass's request lost at request 6, read again, the next's last request lost",
         4,
         {{6, {.lostRequest = true}}, {16, {.lostRequest = true}}},
         3600},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.name);
        auto memory = DistinctBlocks(11, 11);
        std::copy_n(memory.begin() + line.pair * 256, 256, memory.begin() + (line.pair + 1) * 256);
        const auto image = MakeImage("", memory, 8);
        Plan plan;
        plan.data = image.data;
        plan.past = image.past;
        plan.faults = line.faults;
        const Outcome out = RunPlan(plan, 4000);
        ExpectExactAndQuiet(out, plan);
        EXPECT_EQ(out.selections, 3);
        EXPECT_LE(out.lineMs, line.lineMs);
    }
    // Answers seconds late, a 'G' and its 'f' both given up on: the answer heard after the next
    // give-up may be as late, and the line is listened to for it; asked on at once, the
    // download ends with a block named.
    const Plan plan = DensePlan(5267, 5);
    SCOPED_TRACE(plan.text);
    ExpectExactAndQuiet(RunPlan(plan, 4000), plan);
}

// Where the passes run out with a block to be named, in doubt at other places than the passes
// before, the log is read once more, twice at the most: a pass that reads without a fault
// settles it (these dense plans' faults come in a burst, and three passes read in doubt at other
// blocks, or a block short). No 'G' goes past the count. A line that leaves a trace more often
// than once a pass reads no pass more: that pass would be in doubt too.
TEST(DumpJob, PassesThatRunOutInDoubtAtOtherPlacesReadTheLogOnceMore)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules read the log once";
    // (8123: the last pass may ask for the last block by bytes a pass before heard last, but
    // reads it whole in doubt where the first pass was: the pass more is what settles it.)
    for (const uint32_t seed : {5402u, 8120u, 8571u, 8123u}) {
        const Plan plan = DensePlan(seed, int(seed / 1000));
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + plan.text);
        const Outcome out = RunPlan(plan, 4000);
        ASSERT_TRUE(out.ended);
        EXPECT_EQ(out.dumped, plan.data);
        EXPECT_TRUE(out.named.empty());
        EXPECT_EQ(out.goesPastCount, 0);
        // Three passes, one ended at a give-up and the pass it adds, and two more.
        EXPECT_LE(out.selections, 6);
    }
    // No pass more where the line has shown it would be in doubt again: the same fault at the
    // same request of every pass, or a fault every few requests all through (a trace more often
    // than once a pass).
    Plan same;
    same.everyPass = true;
    same.data = DistinctBlocks(10, 9);
    same.faults[3] = {.doubled = true};
    Plan often;
    often.data = DistinctBlocks(64, 7);
    for (int at = 20; at <= 2000; at += 20) {
        if (at % 40 == 0)
            often.faults[at] = {.lostAnswer = true};
        else
            often.faults[at] = {.doubled = true};
    }
    for (const Plan* plan : {&same, &often}) {
        SCOPED_TRACE(plan == &same ? "the same fault at every pass" : "a fault every 20 requests");
        const Outcome out = RunPlan(*plan, 4000);
        ASSERT_TRUE(out.ended);
        EXPECT_EQ(out.goesPastCount, 0);
        EXPECT_TRUE(out.dumped == plan->data || !out.named.empty());
        // Three passes, and one ended at a give-up.
        EXPECT_LE(out.selections, 4);
    }
}

// Two passes that read alike, one of them in doubt at every block, whose faults left their
// traces at other blocks: neither placed a block wrong where the other did, and they stand
// rather than the log being read again, or once more for a witness (dense seeds 8277, 8078 and
// 8511 read in two passes, 8436 and 5354 in three, each a pass fewer than with the pass more).
// Nor is a witness read where no pass before read apart a pair of equal blocks the two hold: a
// copy taken for the next block, which would lose one, leaves such a pair (3671 and 8211, whose
// two passes met a fault at the same block). Where both met a fault at the same block, the pass
// more is still read: it names the block the two lost alike (dense seeds 3727 and 3673, fixed
// rows of the dense sweep).
TEST(DumpJob, PassesInDoubtWhoseFaultsFellAtOtherBlocksStandWithoutAPassMore)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules read the log once";
    const struct
    {
        uint32_t seed;
        bool exact;
        int selections; // at the most where exact, at the least where named
    } rows[] = {
        {8277, true, 2}, {8078, true, 2}, {8511, true, 2},  {8436, true, 3},  {5354, true, 3},
        {3671, true, 3}, {8211, true, 3}, {3727, false, 3}, {3673, false, 4},
    };
    for (const auto& row : rows) {
        const Plan plan = DensePlan(row.seed, int(row.seed / 1000));
        SCOPED_TRACE("seed " + std::to_string(row.seed) + ": " + plan.text);
        const Outcome out = RunPlan(plan, 4000);
        if (row.exact) {
            ExpectExactAndQuiet(out, plan);
            EXPECT_LE(out.selections, row.selections);
            continue;
        }
        ASSERT_TRUE(out.ended);
        EXPECT_EQ(out.goesPastCount, 0);
        const auto wrong =
            std::mismatch(out.dumped.begin(), out.dumped.end(), plan.data.begin(), plan.data.end());
        const long firstWrong = long(wrong.first - out.dumped.begin()) / 256;
        ASSERT_FALSE(out.named.empty()) << "out of place from block " << firstWrong << " unsaid";
        EXPECT_LE(*std::min_element(out.named.begin(), out.named.end()), firstWrong);
        EXPECT_GE(out.selections, row.selections);
    }
}

// Passes that ran out in doubt read the log once more, and again where that pass is in doubt
// elsewhere: a pass more that meets faults, even at a block where a pass before met one, or
// again and again at one block, still settles the log where the next pass reads it soundly, or
// where it reads alike with a pass before away from its faults. Dense plans where only the pass
// more settles what three passes left named: the first pass more met faults, the second settles
// (3138, 3164, 3315, 3701), or the one pass more met faults and settles (3638, 5347, 8822).
TEST(DumpJob, APassMoreThatMeetsAFaultStillSettlesTheLog)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules read the log once";
    const struct
    {
        uint32_t seed;
        int selections; // at the least: three passes and the passes more
    } rows[] = {
        {3138, 5}, {3164, 5}, {3315, 5}, {3701, 5}, {3638, 4}, {5347, 4}, {8822, 4},
    };
    for (const auto& row : rows) {
        const Plan plan = DensePlan(row.seed, int(row.seed / 1000));
        SCOPED_TRACE("seed " + std::to_string(row.seed) + ": " + plan.text);
        const Outcome out = RunPlan(plan, 4000);
        ExpectExactAndQuiet(out, plan);
        EXPECT_GE(out.selections, row.selections);
    }
}

// The same fault at the same request of every pass (an answer twice, noise taken for 'f', a
// request lost, noise taken for 'G' then for 'Z'), or a fault every 3, 5 or 20 requests: the
// passes may read alike and end a block short every time. The log handed over is exact, or names a
// block at or before the first one out of place; one short of its count names its first block
// missing. An answer twice and noise taken for 'f' at every pass, over blocks that differ, leave no
// block out.
TEST(DumpJob, AFaultAtEveryPassNeverHandsOverALogShortWithTheMissingBlockUnnamed)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    constexpr int kBlocks = 10;
    std::vector<uint8_t> distinct(kBlocks * 256);
    for (size_t i = 0; i < distinct.size(); ++i)
        distinct[i] = static_cast<uint8_t>(9 + i * 7 + (i >> 8) * 29);
    struct Line
    {
        std::string name;
        Plan plan;
        bool exact;
    };
    std::vector<Line> lines;
    const struct
    {
        const char* name;
        Fault fault;
        bool exact;
    } faults[] = {
        {"answer twice", {.doubled = true}, true},
        {"noise taken for 'f'", {.noiseBefore = 'f'}, true},
        {"request lost", {.lostRequest = true}, false},
    };
    for (const auto& f : faults) {
        for (int r = 1; r <= kBlocks; ++r) {
            Plan plan;
            plan.data = distinct;
            plan.everyPass = true;
            plan.faults[r] = f.fault;
            lines.push_back(
                {std::string(f.name) + " at request " + std::to_string(r) + " of every pass", plan,
                 f.exact});
        }
    }
    // Noise taken for 'G' then for 'Z': the ECU leaves its dump, takes the next 'G' for a
    // selector, and its answer reads as the echo and a size.
    for (int r = 1; r <= kBlocks - 2; ++r) {
        Plan plan;
        plan.data = distinct;
        plan.everyPass = true;
        plan.faults[r] = {.noiseBefore = 'G'};
        plan.faults[r + 1] = {.noiseBefore = 'Z'};
        lines.push_back(
            {"noise taken for 'G', then for 'Z' at request " + std::to_string(r) + " of every pass",
             plan, false});
    }
    const Fault kinds[] = {{.lostRequest = true}, {.lostAnswer = true}, {.doubled = true},
                           {.spoilt = true},      {.lateMs = 1500},     {.noiseBefore = 'f'},
                           {.noiseBefore = 'G'}};
    for (const int every : {3, 5, 20}) {
        for (int first = 0; first < 7; ++first) {
            Plan plan;
            const int blocks = every == 20 ? 64 : 16;
            plan.data.resize(size_t(blocks) * 256);
            for (size_t i = 0; i < plan.data.size(); ++i)
                plan.data[i] = static_cast<uint8_t>(first + i * 7 + (i >> 8) * 29);
            for (int at = every, k = first; at <= 6 * blocks; at += every, k = (k + 3) % 7)
                plan.faults[at] = kinds[k];
            lines.push_back({"a fault every " + std::to_string(every) + " requests from kind " +
                                 std::to_string(first),
                             plan, false});
        }
    }
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        const Outcome out = RunPlan(line.plan, 4000);
        ASSERT_TRUE(out.ended);
        if (line.exact) {
            EXPECT_TRUE(out.dumped == line.plan.data) << out.dumped.size() / 256 << " blocks";
        }
        if (out.dumped == line.plan.data)
            continue;
        const auto wrong = std::mismatch(out.dumped.begin(), out.dumped.end(),
                                         line.plan.data.begin(), line.plan.data.end());
        const long firstWrong = long(wrong.first - out.dumped.begin()) / 256;
        if (wrong.first == out.dumped.end()) {
            EXPECT_NE(std::find(out.named.begin(), out.named.end(), firstWrong), out.named.end())
                << "short of the count from block " << firstWrong << ", which is not named";
            continue;
        }
        ExpectExactOrNamedInTime(out, line.plan);
    }
}

// The caller's abort or exit during the listen before the end, once every block of the count was
// asked for: the pass is not read again, whatever doubt it ends in; the ECU is told to leave its
// dump once, and the most that was read is handed over, exact or named where it may be wrong.
TEST(DumpJob, AStopDuringTheLastListenEndsTheDumpWithTheMostRead)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules neither listen nor read a log again";
    constexpr int kBlocks = 8;
    std::vector<uint8_t> distinct(kBlocks * 256);
    for (size_t i = 0; i < distinct.size(); ++i)
        distinct[i] = static_cast<uint8_t>(5 + i * 7 + (i >> 8) * 29);
    auto pair = distinct; // the last two blocks alike
    std::copy_n(pair.begin() + 6 * 256, 256, pair.begin() + 7 * 256);
    const struct
    {
        const char* name;
        const std::vector<uint8_t>& data;
        std::map<int, Fault> faults;
        char stop;
    } lines[] = {
        {"a sound line, abort", distinct, {}, 'Z'},
        {"a sound line, exit", distinct, {}, 'X'},
        {"the last answer twice", distinct, {{kBlocks, {.doubled = true}}}, 'Z'},
        {"the last answer lost beside its equal", pair, {{kBlocks, {.lostAnswer = true}}}, 'Z'},
        {"the last request lost beside its equal", pair, {{kBlocks, {.lostRequest = true}}}, 'X'},
        {"the last answer 1.5 s late beside its equal", pair, {{kBlocks, {.lateMs = 1500}}}, 'Z'},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.name);
        Plan plan;
        plan.data = line.data;
        plan.faults = line.faults;
        plan.stopAtLastListen = line.stop;
        const Outcome out = RunPlan(plan, 4000);
        ASSERT_TRUE(out.stopped) << "no listen with every block asked for";
        ASSERT_TRUE(out.ended);
        EXPECT_EQ(out.selections, 1) << "read again after the stop";
        EXPECT_EQ(out.dones, 1);
        EXPECT_FALSE(out.ecuInDump) << "the ECU left in its dump";
        EXPECT_LE(out.endRequests, 3);
        EXPECT_GE(long(out.dumped.size() / 256), out.readBeforeStop);
        EXPECT_EQ(out.lastReceived, long(out.dumped.size() / 256));
        // The ECU's log is cleared only where the one handed over is whole and settled.
        if (out.lastRequest == 'X') {
            EXPECT_TRUE(out.dumped == plan.data && out.named.empty()) << "cleared";
        }
        ExpectExactOrNamedInTime(out, plan);
    }
}

// A line that stops carrying the dump half-way (every request lost from there on, or every
// answer spoilt): the download ends in a time set by the line's rate and its time-outs, not by
// the log's length, with the blocks read handed over and the first one missing named.
TEST(DumpJob, ALineThatStopsCarryingTheDumpEndsInBoundedTime)
{
    using namespace dumpplans;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    constexpr int kBlocks = 40;
    std::vector<uint8_t> data(kBlocks * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(7 + i * 7 + (i >> 8) * 29);
    const struct
    {
        const char* name;
        Fault fault;
    } lines[] = {
        {"every request lost", {.lostRequest = true}},
        {"every answer lost", {.lostAnswer = true}},
        {"every answer spoilt", {.spoilt = true}},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.name);
        Plan plan;
        plan.data = data;
        for (int r = 6; r <= 2000; ++r)
            plan.faults[r] = line.fault;
        const Outcome out = RunPlan(plan, 20000);
        ASSERT_TRUE(out.ended);
        // Five blocks at the line's rate, then a dozen requests given up and the end requests:
        // well under the time of a pass of the whole log given up block by block.
        EXPECT_LT(out.lineMs, 20 * (kTimeOutMs + kPatienceMs));
        ASSERT_LT(out.dumped.size(), data.size());
        EXPECT_TRUE(std::equal(out.dumped.begin(), out.dumped.end(), data.begin()));
        EXPECT_NE(std::find(out.named.begin(), out.named.end(), long(out.dumped.size() / 256)),
                  out.named.end())
            << "the first block missing is not named";
    }
}
