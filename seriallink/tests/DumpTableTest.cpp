// The dump job over one table of fault plans, draw by draw against the outcomes the libraries
// before it had on the same table (DumpTableBaseline.inc): the ends of a download echoed with
// their own byte, 0x00, late and lost; faults at every pass; faults every 3, 5 and 20 requests;
// pairs of neighbouring faults; a line of an answer in pieces then noise taken for 'Z'; memory
// with equal neighbours under slow answers. No draw the landed libraries read exact (or
// exact with a block named) comes back short, wrong or unsaid here, none they named comes back
// unsaid, no draw asks past the count, and no end costs more time or more end requests that reach
// an ECU out of its dump. The build before them (e59ab6d4) is tallied.
//
// The baseline is generated: QYR_DUMP_TABLE_RECORD=<name> prints a library's outcomes as
// baseline lines named <name>; it is built from this same source in a worktree of that
// library, and its lines replace that library's in DumpTableBaseline.inc.

#include "seriallink/tests/DumpPlanLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace dumptable {

using namespace dumpplans;

// A draw's outcome: the log exact, exact with a block named, out of place (short or wrong)
// with a block at or before the first one out of place named, out of place unsaid, or a
// download that did not end.
enum class Kind
{
    Exact,
    ExactNamed,
    Named,
    Unsaid,
    Endless,
};

const char* NameOf(Kind kind)
{
    switch (kind) {
    case Kind::Exact:
        return "exact";
    case Kind::ExactNamed:
        return "exact-named";
    case Kind::Named:
        return "named";
    case Kind::Unsaid:
        return "unsaid";
    case Kind::Endless:
        return "endless";
    }
    return "?";
}

// How well a draw reads: the log exact (a block named or not), out of place with the place
// named, out of place unsaid, no end.
int RankOf(const std::string& kind)
{
    if (kind == "exact" || kind == "exact-named")
        return 3;
    if (kind == "named")
        return 2;
    return kind == "unsaid" ? 1 : 0;
}

struct Baseline
{
    const char* library;
    const char* draw;
    const char* kind;
    int strayEnds;
    long lineMs;
    int goesPastCount; // 'G's the ECU heard with every block of the count sent
};

const Baseline kBaseline[] = {
#include "seriallink/tests/DumpTableBaseline.inc"
};

// The libraries no draw may read worse than here: the last landed ones.
const char* const kHeld[] = {"41975d27", "d555a646", "835252d2", "9895a061"};

bool Held(const std::string& library)
{
    return std::find(std::begin(kHeld), std::end(kHeld), library) != std::end(kHeld);
}

// The last landed libraries: a draw read in the same kind takes no longer on the line than it did
// there, but for one listen more (kOneListenMs).
const char* const kTimeHeld[] = {"835252d2", "9895a061"};
constexpr long long kOneListenMs = 150;

bool TimeHeld(const std::string& library)
{
    return std::find(std::begin(kTimeHeld), std::end(kTimeHeld), library) != std::end(kTimeHeld);
}

Kind KindOf(const Outcome& out, const Plan& plan)
{
    if (!out.ended)
        return Kind::Endless;
    if (out.dumped == plan.data)
        return out.named.empty() ? Kind::Exact : Kind::ExactNamed;
    const auto wrong =
        std::mismatch(out.dumped.begin(), out.dumped.end(), plan.data.begin(), plan.data.end());
    const long firstWrong = long(wrong.first - out.dumped.begin()) / 256;
    // Short of the count with every block it holds in place: said only where the first block
    // missing is named.
    if (wrong.first == out.dumped.end())
        return std::find(out.named.begin(), out.named.end(), firstWrong) != out.named.end()
                   ? Kind::Named
                   : Kind::Unsaid;
    const bool said =
        !out.named.empty() && *std::min_element(out.named.begin(), out.named.end()) <= firstWrong;
    return said ? Kind::Named : Kind::Unsaid;
}

std::vector<uint8_t> Distinct(int blocks, uint8_t seed)
{
    std::vector<uint8_t> data(size_t(blocks) * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8) * 29);
    return data;
}

// Block at made equal to the block before it.
std::vector<uint8_t> WithPair(std::vector<uint8_t> data, int at)
{
    std::copy_n(data.begin() + long(at - 1) * 256, 256, data.begin() + long(at) * 256);
    return data;
}

struct Draw
{
    std::string name;
    Plan plan;
    // The end requests the download sends (0: not counted): one where any reply came, more
    // only where none did.
    int endRequests = 0;
};

std::vector<Draw> Draws()
{
    std::vector<Draw> draws;
    const auto add = [&](std::string name, Plan plan, int endRequests = 0) {
        draws.push_back({std::move(name), std::move(plan), endRequests});
    };
    // The end of a clean download, with the abort or the exit: its echo, 0x00, late, the request
    // or its echo lost once, twice, always.
    const struct
    {
        const char* name;
        std::map<int, Fault> faults;
        int endRequests;
    } ends[] = {
        {"own echo", {}, 1},
        {"echoed 0x00", {{1, {.answerWith = std::vector<uint8_t>{0x00}}}}, 1},
        {"echo 600 ms late", {{1, {.lateMs = 600}}}, 1},
        {"echo 1.5 s late", {{1, {.lateMs = 1500}}}, 2},
        {"echo 4 s late", {{1, {.lateMs = 4000}}}, 3},
        {"request lost", {{1, {.lostRequest = true}}}, 2},
        {"echo lost", {{1, {.lostAnswer = true}}}, 3},
        {"request lost twice", {{1, {.lostRequest = true}}, {2, {.lostRequest = true}}}, 3},
        {"echo lost, then 0x00",
         {{1, {.lostAnswer = true}}, {2, {.answerWith = std::vector<uint8_t>{0}}}},
         3},
    };
    for (const bool exit : {false, true}) {
        for (const auto& e : ends) {
            Plan plan;
            plan.data = Distinct(6, 5);
            plan.option2 = exit;
            plan.endFaults = e.faults;
            add(std::string("end ") + (exit ? "X " : "Z ") + e.name, plan, e.endRequests);
        }
    }
    // The same fault at the same request of every pass, over blocks that differ and over a pair
    // of equal neighbours where it falls.
    const struct
    {
        const char* name;
        Fault fault;
    } faults[] = {
        {"answer twice", {.doubled = true}},
        {"request lost", {.lostRequest = true}},
        {"noise taken for 'f'", {.noiseBefore = 'f'}},
        {"answer lost", {.lostAnswer = true}},
        {"answer spoilt", {.spoilt = true}},
        {"noise taken for 'G'", {.noiseBefore = 'G'}},
    };
    constexpr int kBlocks = 10;
    for (const auto& f : faults) {
        for (int r = 1; r <= kBlocks; ++r) {
            for (const bool pair : {false, true}) {
                Plan plan;
                plan.everyPass = true;
                plan.data = Distinct(kBlocks, 9);
                if (pair)
                    plan.data = WithPair(plan.data, std::clamp(r - 1, 1, kBlocks - 1));
                plan.faults[r] = f.fault;
                add(std::string("every pass: ") + f.name + " at " + std::to_string(r) +
                        (pair ? ", equal pair" : ""),
                    plan);
            }
        }
    }
    // A fault every 3, 5 and 20 requests, of a kind drawn by the seed.
    for (const int every : {3, 5, 20}) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            std::mt19937 random(seed * 7919 + uint32_t(every));
            Plan plan;
            const int blocks = every == 20 ? 64 : 16;
            plan.data = Distinct(blocks, uint8_t(seed));
            for (int at = every; at <= 6 * blocks; at += every) {
                Fault& fault = plan.faults[at];
                switch (random() % 7) {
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
                    fault.spoilt = true;
                    break;
                case 4:
                    fault.lateMs = 150 + int64_t(random() % 3000);
                    break;
                case 5:
                    fault.noiseBefore = 'f';
                    break;
                default:
                    fault.noiseBefore = 'G';
                    break;
                }
            }
            add("every " + std::to_string(every) + " requests, seed " + std::to_string(seed), plan);
        }
    }
    // Neighbouring faults, once and at every pass.
    const struct
    {
        const char* name;
        Fault first, second;
    } pairs[] = {
        {"answer twice, then a request lost", {.doubled = true}, {.lostRequest = true}},
        {"noise taken for 'f', then a request lost", {.noiseBefore = 'f'}, {.lostRequest = true}},
        {"noise taken for 'G', then an answer lost", {.noiseBefore = 'G'}, {.lostAnswer = true}},
        {"noise taken for 'G', then an answer a byte short",
         {.noiseBefore = 'G'},
         {.byteShort = true}},
        {"noise taken for 'G', then noise taken for 'Z'",
         {.noiseBefore = 'G'},
         {.noiseBefore = 'Z'}},
    };
    for (const auto& p : pairs) {
        for (int r = 1; r <= 8; ++r) {
            for (const bool everyPass : {false, true}) {
                Plan plan;
                plan.data = Distinct(14, 3);
                plan.everyPass = everyPass;
                plan.faults[r] = p.first;
                plan.faults[r + 1] = p.second;
                add(std::string("pair: ") + p.name + " at " + std::to_string(r) +
                        (everyPass ? ", every pass" : ""),
                    plan);
            }
        }
    }
    // An answer spoilt and in four pieces a second apart, then noise taken for 'Z'.
    for (int r = 1; r <= 8; ++r) {
        Plan plan;
        plan.data = Distinct(10, 21);
        plan.faults[r] = {.spoilt = true, .pieceGapsMs = {1000, 1000, 1000}};
        plan.faults[r + 1] = {.noiseBefore = 'Z'};
        add("pieces then noise 'Z' at " + std::to_string(r), plan);
    }
    // The last block's answer lost or late, or its request lost, over equal neighbours at the
    // end of the log (and every pass).
    for (const int from : {8, 9, 10}) {
        const struct
        {
            const char* name;
            Fault fault;
        } lastFaults[] = {
            {"answer lost", {.lostAnswer = true}},
            {"answer 1.5 s late", {.lateMs = 1500}},
            {"answer 3 s late", {.lateMs = 3000}},
            {"request lost", {.lostRequest = true}},
        };
        for (const auto& f : lastFaults) {
            for (const bool everyPass : {false, true}) {
                Plan plan;
                plan.data = WithPair(Distinct(12, 13), from + 1);
                plan.faults[12] = f.fault;
                plan.faults[11] = from == 8 ? f.fault : Fault{};
                plan.everyPass = everyPass;
                add("last blocks alike from " + std::to_string(from) + ", " + f.name +
                        (from == 8 ? " at the last two" : " at the last") +
                        (everyPass ? ", every pass" : ""),
                    plan);
            }
        }
    }
    // Memory with equal neighbours under slow answers: one answer late, and every answer late.
    for (int at = 1; at < 10; at += 2) {
        for (const int64_t late : {300, 1300, 3300}) {
            for (const int r : {at, at + 1, at + 2}) {
                Plan plan;
                plan.data = WithPair(Distinct(12, 17), at);
                plan.faults[r] = {.lateMs = late};
                add("equal pair at " + std::to_string(at) + ", request " + std::to_string(r) + " " +
                        std::to_string(late) + " ms late",
                    plan);
            }
        }
        Plan plan;
        plan.data = WithPair(Distinct(12, 17), at);
        for (int r = 1; r <= 60; ++r)
            plan.faults[r] = {.lateMs = 600};
        add("equal pair at " + std::to_string(at) + ", every answer 600 ms late", plan);
    }
    return draws;
}

} // namespace dumptable

TEST(DumpJob, NoDrawOfTheTableReadsWorseThanTheLibrariesBefore)
{
    using namespace dumptable;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    const char* record = std::getenv("QYR_DUMP_TABLE_RECORD");
    const char* only = std::getenv("QYR_DUMP_TABLE_DRAW");                // one draw, by its name
    std::map<std::string, std::map<std::string, const Baseline*>> before; // library, draw
    for (const Baseline& b : kBaseline)
        before[b.library][b.draw] = &b;
    std::map<std::string, std::map<std::string, int>> tallies; // library, kind

    for (const Draw& draw : Draws()) {
        if (only && draw.name != only)
            continue;
        SCOPED_TRACE(draw.name);
        const Outcome out = RunPlan(draw.plan, 4000);
        const Kind kind = KindOf(out, draw.plan);
        ++tallies["this"][NameOf(kind)];
        tallies["this, asked past the count"]["draws"] += out.goesPastCount > 0 ? 1 : 0;
        if (record) {
            std::printf("{\"%s\", \"%s\", \"%s\", %d, %lld, %d},\n", record, draw.name.c_str(),
                        NameOf(kind), out.strayEnds, (long long)out.lineMs, out.goesPastCount);
            continue;
        }
        // Never four end requests that could reach an ECU out of its dump as one request, and
        // never a block asked for past the log.
        EXPECT_LE(out.strayEnds, 2);
        EXPECT_EQ(out.goesPastCount, 0) << "asked past the count";
        if (draw.endRequests > 0) {
            EXPECT_EQ(out.endRequests, draw.endRequests);
        }
        for (const auto& [library, draws] : before) {
            const auto found = draws.find(draw.name);
            if (found == draws.end())
                continue;
            const Baseline& b = *found->second;
            const std::string was = b.kind;
            ++tallies[library][was];
            tallies[library + ", asked past the count"]["draws"] += b.goesPastCount > 0 ? 1 : 0;
            const bool worse = RankOf(NameOf(kind)) < RankOf(was);
            if (worse)
                ++tallies[library + ", read worse here"][was + " before"];
            if (!Held(library))
                continue;
            EXPECT_FALSE(worse) << library << " read it " << was << ", this library "
                                << NameOf(kind);
            EXPECT_LE(out.goesPastCount, b.goesPastCount) << "asked past the count";
            // A pass more that meets the fault a pass before met at the same place settles
            // nothing, and the same reading must not cost more line than it did.
            if (TimeHeld(library) && NameOf(kind) == was) {
                EXPECT_LE(out.lineMs, b.lineMs + kOneListenMs)
                    << "read " << was << " as with " << library << ", in a longer line";
            }
            if (draw.name.rfind("end ", 0) == 0) {
                EXPECT_LE(out.lineMs, b.lineMs) << "the end took longer than with " << library;
                EXPECT_LE(out.strayEnds, b.strayEnds);
            }
        }
    }
    for (const auto& [library, kinds] : tallies) {
        std::string line = library + ":";
        for (const auto& [kind, count] : kinds)
            line += " " + std::to_string(count) + " " + kind;
        std::printf("%s\n", line.c_str());
    }
    if (!record) {
        for (const char* library : kHeld)
            EXPECT_TRUE(before.count(library)) << "no baseline of " << library;
    }
}

// The last pass asks for the log's last block only where no reading it follows, bar those a pass
// before rules out, has the ECU there. Faults every few requests fall at other blocks in each
// pass: a reading of one pass that has the ECU a block further on (an answer more read as noise
// taken for 'G' beside equal blocks) places blocks that another pass read surely otherwise, and
// the log is read whole. Where the passes are in doubt at the same blocks (the same fault at
// every pass), or an answer may still be on its way, nothing is ruled out: an answer more over a
// pair of equal blocks reads as noise taken for 'G' over a run of three, and the line cannot tell
// them apart without a 'G' past the log.
TEST(DumpJob, TheLastPassAsksForTheLastBlockOnlyWhereThePassesBeforeRuleOutTheEcuBeingThere)
{
    using namespace dumptable;
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out";
    struct Case
    {
        std::string name;
        Plan plan;
        bool whole; // the whole log handed over exact
        // 'G's that reached the ECU past its last block where noise it took for 'G' in a pass
        // before the last had carried it there unseen (no reading of that pass had it there).
        int pastLast = 0;
    };
    std::vector<Case> cases;
    for (const Draw& draw : Draws()) {
        for (const char* name :
             {"every 3 requests, seed 7", "every 3 requests, seed 9", "every 5 requests, seed 6",
              "every 5 requests, seed 10", "every 5 requests, seed 11", "every 20 requests, seed 2",
              "every 20 requests, seed 3", "every 20 requests, seed 4"}) {
            if (draw.name == name)
                cases.push_back({draw.name, draw.plan, true});
        }
        // The last pass is sure of the block where the one witness's readings part, and so the
        // witness of the blocks after it.
        if (draw.name == "every 3 requests, seed 12")
            cases.push_back({draw.name, draw.plan, true, 2});
        // The second pass, beside the first, reads every block surely: it asks for the last
        // block and stands.
        if (draw.name == "every 5 requests, seed 4" || draw.name == "every 20 requests, seed 5")
            cases.push_back({draw.name, draw.plan, true});
        // A pass before heard the last block's bytes last, inside the log in every reading it
        // followed: the readings that have the ECU there leave them out.
        if (draw.name == "every 3 requests, seed 4")
            cases.push_back({draw.name, draw.plan, true});
        // The passes read blocks otherwise than the one taken: none rules out a reading.
        if (draw.name == "every 3 requests, seed 3")
            cases.push_back({draw.name, draw.plan, false});
    }
    ASSERT_EQ(cases.size(), 13u);
    // Each pass in doubt from its own fault on: a pass is sure of a block only once the readings
    // that part from it before are ruled out by another, which may take one ruled out first.
    {
        Plan plan;
        plan.data = Distinct(23, 11);
        plan.faults = {{5, {.lostRequest = true}}, {17, {.noiseBefore = 'G'}},
                       {26, {.noiseBefore = 'f'}}, {28, {.noiseBefore = 'f'}},
                       {30, {.lostAnswer = true}}, {35, {.doubled = true, .lateMs = 3279}},
                       {36, {.lateMs = 1667}},     {42, {.lostRequest = true}},
                       {43, {.lateMs = 637}},      {49, {.lostRequest = true}},
                       {60, {.spoilt = true}},     {62, {.lostAnswer = true}},
                       {69, {.noiseBefore = 'G'}}, {72, {.lateMs = 2917}},
                       {74, {.lostAnswer = true}}, {80, {.lostRequest = true}}};
        cases.push_back(
            {"faults every few requests, the doubts of one pass ruled out first", plan, true});
    }
    // A run of equal blocks: every pass may read it a block short alike, and is in doubt there
    // for more than the readings that part from it.
    {
        Plan plan;
        plan.data = Distinct(11, 11);
        std::fill_n(plan.data.begin() + 6 * 256, 4 * 256, uint8_t(0));
        plan.faults = {{1, {.doubled = true, .lateMs = 1534}},
                       {2, {.lostAnswer = true}},
                       {3, {.spoilt = true}},
                       {8, {.spoilt = true}},
                       {9, {.lateMs = 2613}},
                       {11, {.lostAnswer = true}},
                       {12, {.noiseBefore = 'G'}},
                       {16, {.lostAnswer = true}},
                       {20, {.noiseBefore = 'G'}},
                       {35, {.lostAnswer = true}},
                       {44, {.lostRequest = true}}};
        cases.push_back({"faults every few requests over a run of four equal blocks", plan, false});
    }
    // Noise taken for 'G' with an answer on its way as the last pass ends: it is listened for.
    {
        Plan plan;
        plan.data = Distinct(22, 11);
        std::fill_n(plan.data.begin() + 20 * 256, 512, uint8_t(0x55));
        plan.faults = {{7, {.lateMs = 1093}},
                       {10, {.spoilt = true}},
                       {16, {.lateMs = 2379}},
                       {22, {.doubled = true, .lateMs = 2987}},
                       {28, {.noiseBefore = 'f'}},
                       {47, {.spoilt = true}},
                       {49, {.doubled = true, .lateMs = 2906}},
                       {54, {.doubled = true, .lateMs = 3685}},
                       {65, {.doubled = true}},
                       {73, {.noiseBefore = 'G'}},
                       {77, {.doubled = true, .lateMs = 752}}};
        cases.push_back(
            {"noise taken for 'G' as the last pass ends beside equal blocks", plan, false});
    }
    // Passes before the last one do not rule out readings: a pass read again after them is what
    // the download checks them by.
    {
        Plan plan;
        plan.data = Distinct(10, 11);
        std::fill_n(plan.data.begin() + 3 * 256, 2 * 256, uint8_t(0x55));
        plan.faults = {{4, {.doubled = true, .lateMs = 1709}},
                       {14, {.doubled = true}},
                       {22, {.spoilt = true}},
                       {25, {.doubled = true}},
                       {30, {.lateMs = 1968}},
                       {34, {.noiseBefore = 'G'}}};
        cases.push_back({"answers twice and noise taken for 'G' beside a pair", plan, false});
        Plan other;
        other.data = Distinct(9, 11);
        other.faults = {{2, {.lostAnswer = true}},   {3, {.lostAnswer = true}},
                        {11, {.lostRequest = true}}, {17, {.lostRequest = true}},
                        {31, {.noiseBefore = 'f'}},  {33, {.noiseBefore = 'G'}},
                        {34, {.spoilt = true}},      {35, {.lostRequest = true}}};
        cases.push_back({"requests and answers lost, noise taken for 'f' and 'G'", other, false});
    }
    // The last pass gave up requests in a row: the answers after them may answer either, or be
    // late ones of both, ways its readings as likely do not all follow, and it is sure of no block
    // (a dense plan rebuilt from seed 3109).
    {
        Plan plan;
        plan.data = WithPair(Distinct(15, 0xAE), 14);
        plan.faults = {{11, {.noiseBefore = 'f'}},
                       {17, {.noiseBefore = 'G'}},
                       {21, {.lateMs = 3567}},
                       {22, {.doubled = true, .lateMs = 1738}},
                       {31, {.spoilt = true}},
                       {33, {.lostAnswer = true}},
                       {37, {.lateMs = 1283}},
                       {39, {.spoilt = true}},
                       {40, {.lostRequest = true}},
                       {49, {.doubled = true, .lateMs = 3559}},
                       {50, {.lateMs = 1768}},
                       {53, {.lostAnswer = true}},
                       {54, {.lostAnswer = true}},
                       {57, {.lostAnswer = true}},
                       {59, {.doubled = true, .lateMs = 2903}}};
        cases.push_back({"requests given up in a row in the last pass", plan, false});
    }
    for (int r = 1; r <= 7; ++r) {
        // An answer twice over a pair, and noise taken for 'G' over a run of three, at every pass.
        Plan twice;
        twice.everyPass = true;
        twice.data = WithPair(Distinct(10, 9), 3);
        twice.faults[r] = {.doubled = true};
        cases.push_back(
            {"every pass: answer twice at " + std::to_string(r) + ", pair at 3", twice, false});
        Plan noise = twice;
        noise.data = WithPair(twice.data, 4);
        noise.faults[r] = {.noiseBefore = 'G'};
        cases.push_back(
            {"every pass: noise taken for 'G' at " + std::to_string(r) + ", blocks 2-4 alike",
             noise, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = RunPlan(c.plan, 4000);
        ASSERT_TRUE(out.ended);
        EXPECT_EQ(out.goesPastCount, 0);
        EXPECT_EQ(out.goesPastLast, c.pastLast) << "the ECU asked past its last block";
        const Kind kind = KindOf(out, c.plan);
        if (c.whole) {
            EXPECT_TRUE(kind == Kind::Exact || kind == Kind::ExactNamed) << NameOf(kind);
        } else {
            EXPECT_NE(kind, Kind::Unsaid);
        }
    }
}
