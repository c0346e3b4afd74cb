#include "seriallink/DumpPlacer.h"

#include <algorithm>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace qyr::link {
namespace {

// Readings that need more faults and coincidences together than the fewest by this many are let
// go: evidence to come may still make one of them the likeliest, but not one that needs so much
// more to have gone wrong. (By faults alone, a reading that saves faults by coincidences would
// push out the one that needs more faults and none: on a line of many faults, the true one.)
constexpr int kFaultMargin = 2;
// The readings followed at most: each request multiplies them by six, so their number is what
// a block costs the link's thread.
constexpr size_t kMostReadings = 128;

uint64_t Mix(uint64_t hash, uint64_t value)
{
    hash ^= value * 0x9E3779B97F4A7C15ull;
    hash = (hash << 31 | hash >> 33) * 0xBF58476D1CE4E5B9ull;
    return hash ^ (hash >> 29);
}

uint64_t Mix(uint64_t hash, int index, int content)
{
    return Mix(Mix(hash, uint64_t(uint32_t(index))), uint64_t(uint32_t(content)) + 0x94D049BBull);
}

// An answer owed: its block x 2, + 1 once the line has been given up on while it was owed.
int Owe(int index)
{
    return index * 2;
}

bool Overdue(int owed)
{
    return (owed & 1) != 0;
}

// 'f' before any 'G' sends the first block; neither moves the ECU back.
int Resent(int ecu)
{
    return std::max(ecu, 0);
}

} // namespace

void DumpPlacer::Reset()
{
    readings_.assign(1, Reading{});
    blocks_ = std::numeric_limits<int>::max();
}

void DumpPlacer::Sent(char request)
{
    std::vector<Reading> next;
    next.reserve(readings_.size() * 6);
    for (const Reading& r : readings_) {
        // A noise byte the ECU took for a request just before this one (or for 'f' right
        // after its last answer: that answer twice); then this one heard, or not.
        for (const char noise : {char(0), 'G', 'f'}) {
            Reading base = r;
            if (noise == 'G') {
                base.owed.push_back(Owe(++base.ecu));
                ++base.goNoises;
            } else if (noise == 'f') {
                base.owed.push_back(Owe(Resent(base.ecu)));
            }
            base.faults += noise ? 1 : 0;
            Reading heard = base;
            if (request == 'G')
                heard.owed.push_back(Owe(++heard.ecu));
            else
                heard.owed.push_back(Owe(Resent(heard.ecu)));
            next.push_back(std::move(heard));
            ++base.faults;
            next.push_back(std::move(base));
        }
    }
    Keep(std::move(next));
}

void DumpPlacer::Assign(Reading& r, int index, int content, bool erased, bool& fits) const
{
    fits = true;
    const Node* last = r.placed.get();
    if (last && index < last->index) {
        fits = false; // the ECU never sends an earlier block than one it has sent
        return;
    }
    if (content < 0)
        return;
    if (last && index == last->index) {
        fits = last->content == content;
        return;
    }
    const int before = r.coincidences;
    // Past the log the ECU sends what its memory holds there (erased, or old data of a longer
    // log): any bytes, none of them a coincidence.
    if (index < blocks_ && erased && (!last || !last->erased))
        r.coincidences += 1; // erased memory right after data
    // Equal bytes on two blocks in a row, even inside a run of them: a reading that makes a
    // run a block longer or shorter than another places a block elsewhere.
    if (last && last->content == content && index < blocks_)
        r.coincidences += 1;
    if (index >= blocks_ - 1 && r.faultsToTheEnd < 0) {
        // An answer still owed that has been overdue may yet come, and then is no fault.
        r.faultsToTheEnd = r.faults - int(std::count_if(r.owed.begin(), r.owed.end(), Overdue));
    }
    const uint64_t hash = Mix(last ? last->hash : 0, index, content);
    r.placed = std::make_shared<const Node>(
        Node{index, content, erased, r.coincidences != before, hash, r.placed});
}

void DumpPlacer::Heard(int content, bool erased)
{
    std::vector<Reading> next;
    next.reserve(readings_.size() * 4);
    for (const Reading& r : readings_) {
        // The answer to one of the requests owed, those before it lost.
        for (size_t j = 0; j < r.owed.size(); ++j) {
            Reading a = r;
            const int index = a.owed[j] / 2;
            // Those lost: a fault each, which an overdue one has already been counted as; the
            // one that came is no longer overdue (a slow line is no fault).
            for (size_t k = 0; k < j; ++k)
                a.faults += Overdue(a.owed[k]) ? 0 : 1;
            a.faults -= Overdue(a.owed[j]) ? 1 : 0;
            a.lateAnswers += Overdue(a.owed[j]) ? 1 : 0;
            a.owed.erase(a.owed.begin(), a.owed.begin() + long(j) + 1);
            bool fits = false;
            Assign(a, index, content, erased, fits);
            if (fits)
                next.push_back(std::move(a));
        }
        // Or an answer nobody asked for: noise the ECU took for a request, after every
        // answer owed was lost.
        for (const char noise : {'f', 'G'}) {
            Reading a = r;
            a.faults += 1;
            for (const int owed : a.owed)
                a.faults += Overdue(owed) ? 0 : 1;
            a.owed.clear();
            a.goNoises += noise == 'G' ? 1 : 0;
            const int index = noise == 'G' ? ++a.ecu : Resent(a.ecu);
            bool fits = false;
            Assign(a, index, content, erased, fits);
            if (fits)
                next.push_back(std::move(a));
        }
    }
    Keep(std::move(next));
}

void DumpPlacer::Drained(int answers)
{
    // Anything else the link dropped is lost as any answer is (Heard), a fault each.
    for (int i = 0; i < answers; ++i)
        Heard(-1);
}

void DumpPlacer::Quiet()
{
    // The line stayed silent: an answer still owed is overdue, as good as lost until it
    // comes (a slow ECU's answer may yet come, and then is counted no fault).
    for (Reading& r : readings_) {
        for (int& owed : r.owed) {
            if (!Overdue(owed)) {
                owed |= 1;
                ++r.faults;
            }
        }
    }
    Keep(std::move(readings_));
}

void DumpPlacer::Keep(std::vector<Reading> next)
{
    if (next.empty()) {
        // Nothing the protocol allows explains the line: keep the reading taken, as it was.
        return;
    }
    // The order readings are made in is the order of preference among equals: a stable sort.
    // A coincidence weighs as a fault: over a long dump a reading could otherwise save a fault
    // by a coincidence at one place, and make up the shift it leaves at another fault, again
    // and again (a block sent twice read as the next block with the same bytes). Among
    // readings with as many of both, fewer faults come first, and one that still waits for an
    // overdue answer comes after one that does not.
    struct Rank
    {
        int faults;
        int coincidences;
        long overdue;
        int goNoises;
        size_t at;
    };
    std::vector<Rank> ranks;
    ranks.reserve(next.size());
    int fewest = next.front().faults + next.front().coincidences;
    for (size_t i = 0; i < next.size(); ++i) {
        const Reading& r = next[i];
        fewest = std::min(fewest, r.faults + r.coincidences);
        ranks.push_back({r.faults, r.coincidences,
                         std::count_if(r.owed.begin(), r.owed.end(), Overdue), r.goNoises, i});
    }
    std::stable_sort(ranks.begin(), ranks.end(), [](const Rank& a, const Rank& b) {
        const int as = a.faults + a.coincidences, bs = b.faults + b.coincidences;
        return std::tie(as, a.faults, a.overdue, a.goNoises) <
               std::tie(bs, b.faults, b.overdue, b.goNoises);
    });
    // Readings that agree on where the ECU stands, what is on its way and every block placed
    // go on alike: the first of them stands for all.
    std::vector<Reading> kept;
    kept.reserve(std::min(next.size(), kMostReadings));
    std::unordered_multimap<uint64_t, size_t> seen;
    for (const Rank& rank : ranks) {
        if (kept.size() == kMostReadings)
            break;
        if (rank.faults + rank.coincidences > fewest + kFaultMargin)
            continue; // not in the order of the sort
        Reading& r = next[rank.at];
        uint64_t key = Mix(r.placed ? r.placed->hash : 0, uint64_t(uint32_t(r.ecu)));
        for (const int owed : r.owed)
            key = Mix(key, uint64_t(uint32_t(owed)) + 1);
        const auto [from, to] = seen.equal_range(key);
        const bool same = std::any_of(from, to, [&](const auto& entry) {
            const Reading& k = kept[entry.second];
            return k.ecu == r.ecu && k.owed == r.owed &&
                   (k.placed ? k.placed->hash : 0) == (r.placed ? r.placed->hash : 0);
        });
        if (same)
            continue;
        seen.emplace(key, kept.size());
        kept.push_back(std::move(r));
    }
    readings_ = std::move(kept);
}

bool DumpPlacer::OwedInTime() const
{
    const auto& owed = Taken().owed;
    return std::any_of(owed.begin(), owed.end(), [](int o) { return !Overdue(o); });
}

int DumpPlacer::CountOf(const Reading& r)
{
    const Node* last = r.placed.get();
    return last ? last->index + 1 : 0;
}

bool DumpPlacer::EndsOffTheCount(const Reading& r) const
{
    for (const Node* n = r.placed.get(); n && n->index >= blocks_ - 1; n = n->before.get()) {
        if (n->index >= blocks_ && !n->erased)
            return true;
        if (n->index == blocks_ - 1 && n->erased && n->before && !n->before->erased)
            return true;
    }
    return false;
}

int DumpPlacer::EcuBlock(bool likeliest) const
{
    return EcuBlock(likeliest, [](int, int) { return false; });
}

int DumpPlacer::EcuBlock(bool likeliest, const std::function<bool(int, int)>& refutes) const
{
    return EcuBlock(likeliest, refutes, [](const std::vector<int>&) { return false; });
}

int DumpPlacer::EcuBlock(bool likeliest, const std::function<bool(int, int)>& refutes,
                         const std::function<bool(const std::vector<int>&)>& leavesOut) const
{
    const Reading& taken = Taken();
    int ecu = taken.ecu;
    const auto refuted = [&](const Reading& r) {
        for (const Node* n = r.placed.get(); n; n = n->before.get()) {
            if (n->content >= 0 && refutes(n->index, n->content))
                return true;
        }
        return leavesOut(Walk(r, 0, blocks_));
    };
    // A reading one fault or coincidence less likely that has every answer in may have the
    // ECU further on (a noise byte taken for 'G' beside a pair of equal blocks reads as well as
    // one taken for 'f' and a coincidence fewer): the ECU is not asked past its last block on
    // that chance either. (One that still waits for an answer is every clean line's.)
    const int total = taken.faults + taken.coincidences;
    for (const Reading& r : readings_) {
        if (r.owed.empty() && r.faults + r.coincidences <= total + (likeliest ? 0 : 1) &&
            r.ecu > ecu && !refuted(r))
            ecu = r.ecu;
    }
    return ecu;
}

std::optional<int> DumpPlacer::LastHeardInside() const
{
    std::optional<int> last;
    for (const Reading& r : readings_) {
        const Node* n = r.placed.get();
        if (!n || n->content < 0 || n->index >= blocks_ || (last && *last != n->content))
            return std::nullopt;
        last = n->content;
    }
    return last;
}

int DumpPlacer::FurthestEcuBlock() const
{
    int ecu = Taken().ecu;
    for (const Reading& r : readings_) {
        if (r.owed.empty())
            ecu = std::max(ecu, r.ecu);
    }
    return ecu;
}

int DumpPlacer::Count() const
{
    return CountOf(Taken());
}

std::vector<int> DumpPlacer::Walk(const Reading& r, int from, int to)
{
    std::vector<int> contents(size_t(std::max(to - from, 0)), -1);
    for (const Node* n = r.placed.get(); n && n->index >= from; n = n->before.get()) {
        if (n->index < to)
            contents[size_t(n->index - from)] = n->content;
    }
    return contents;
}

std::vector<int> DumpPlacer::Contents(int from, int to) const
{
    return Walk(Taken(), std::max(from, 0), to);
}

bool DumpPlacer::UnsettledOnCoincidence(int count) const
{
    const int faults = Taken().faultsToTheEnd >= 0 ? Taken().faultsToTheEnd : Taken().faults;
    if (faults <= 1 && !EndsOffTheCount(Taken()))
        return false;
    for (const Node* n = Taken().placed.get(); n; n = n->before.get()) {
        if (n->index < count && n->coincidence)
            return true;
    }
    return false;
}

DumpPlacer::Placing DumpPlacer::Place(int blocks, bool stopped) const
{
    Placing placing;
    const int count = std::max(blocks, 0);
    for (const Reading& r : readings_) {
        // Every request answered once, in order, before the link gave up on it: a sound or
        // merely slow line, which no reading of faults can outweigh, however many blocks are
        // alike. (An answer after a give-up is no fault either, but a lost one and a copy
        // read as the next block can look the same.)
        const bool onBlocks = stopped ? CountOf(r) >= count : CountOf(r) == count;
        if (r.faults == 0 && r.lateAnswers == 0 && r.owed.empty() && onBlocks &&
            !EndsOffTheCount(r)) {
            placing.contents = Walk(r, 0, count);
            placing.inDoubt.assign(size_t(count), false);
            return placing;
        }
    }
    placing.contents = Walk(Taken(), 0, count);
    std::vector<bool> differs(size_t(count), false);
    for (int i = 0; i < count; ++i)
        differs[size_t(i)] = placing.contents[size_t(i)] < 0;
    // Where the dump's count has not settled the reading taken (it needed more than one fault
    // up to the last block: the count settles one shift, but two can cancel out at the count,
    // and a fault read after the last block shifts none; or it ends on what the count was to
    // tell apart: data past the count, or erased memory as its last block) and it placed a
    // block on a coincidence, every block is in doubt. The reading that places them otherwise
    // may need more faults than those followed, and its shift may start anywhere: while an
    // answer is on its way ahead of the link, a block whose answer is lost leaves no trace on
    // the line where it was lost, and a copy read as the next block makes up the shift later.
    const bool onCoincidence = UnsettledOnCoincidence(count);
    if (onCoincidence)
        std::fill(differs.begin(), differs.end(), true);
    placing.everyBlock = onCoincidence;
    for (const Reading& r : readings_) {
        // Readings as likely as the one taken: every block they place otherwise is in doubt.
        const bool tied = r.faults == Taken().faults && r.coincidences <= Taken().coincidences + 1;
        // One a block or more short places the rest elsewhere: the ECU is not asked past its
        // count to tell, so the blocks from where it differs are in doubt.
        const bool short_ = CountOf(r) < count;
        if (onCoincidence || !(tied || short_))
            continue;
        const auto other = Walk(r, 0, count);
        bool parted = false;
        for (int i = 0; i < count; ++i) {
            if (other[size_t(i)] != placing.contents[size_t(i)]) {
                differs[size_t(i)] = true;
                if (!std::exchange(parted, true))
                    placing.partings.push_back({i, other[size_t(i)]});
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        if (differs[size_t(i)] && (i == 0 || !differs[size_t(i - 1)]))
            placing.doubtful.push_back(i);
    }
    placing.inDoubt = std::move(differs);
    return placing;
}

std::optional<DumpPlacer::Complete> DumpPlacer::CompleteReading(int blocks) const
{
    const int count = std::max(blocks, 0);
    const Reading& taken = Taken();
    if (UnsettledOnCoincidence(count))
        return std::nullopt;
    std::optional<Complete> complete;
    int coincidences = taken.coincidences;
    for (const Reading& r : readings_) {
        const bool tied = r.faults == taken.faults && r.coincidences <= taken.coincidences + 1;
        if (!tied || CountOf(r) != count)
            continue;
        auto contents = Walk(r, 0, count);
        if (std::find(contents.begin(), contents.end(), -1) != contents.end())
            return std::nullopt;
        // The first in order of preference; another complete one is weighed below as any
        // other reading.
        if (!complete)
            complete = Complete{std::move(contents), 0};
        coincidences = std::max(coincidences, r.coincidences);
    }
    if (!complete)
        return std::nullopt;
    // Every reading as likely as the one taken or a complete one that places a block otherwise
    // is ruled out by a reading that matches the complete one up to that block.
    for (const Reading& r : readings_) {
        if (r.faults != taken.faults || r.coincidences > coincidences + 1)
            continue;
        const auto other = Walk(r, 0, count);
        const auto differ =
            std::mismatch(other.begin(), other.end(), complete->contents.begin()).first;
        if (differ != other.end())
            complete->settledBy = std::max(complete->settledBy, int(differ - other.begin()) + 1);
    }
    return complete;
}

} // namespace qyr::link
