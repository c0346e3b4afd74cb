#include "seriallink/DumpPlacer.h"

#include <algorithm>
#include <tuple>

namespace qyr::link {
namespace {

// Readings with more faults than the fewest by this many are let go: evidence to come may
// still make one of them the likeliest, but not one that needs so much more to have gone wrong.
constexpr int kFaultMargin = 2;
constexpr size_t kMostReadings = 256;

uint64_t Mix(uint64_t hash, int index, int content)
{
    hash ^= uint64_t(uint32_t(index)) * 0x9E3779B97F4A7C15ull;
    hash = (hash << 31 | hash >> 33) * 0xBF58476D1CE4E5B9ull;
    hash ^= uint64_t(uint32_t(content)) + 0x94D049BB133111EBull;
    return hash * 0x2545F4914F6CDD1Dull;
}

// An answer owed: its block x 2, + 1 once the line has been quiet while it was owed.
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

void DumpPlacer::Assign(Reading& r, int index, int content, bool& fits)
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
    const uint64_t hash = Mix(last ? last->hash : 0, index, content);
    r.placed = std::make_shared<const Node>(Node{index, content, hash, r.placed});
}

void DumpPlacer::Heard(int content)
{
    std::vector<Reading> next;
    for (const Reading& r : readings_) {
        // The answer to one of the requests owed, those before it lost.
        for (size_t j = 0; j < r.owed.size(); ++j) {
            Reading a = r;
            const int index = a.owed[j] / 2;
            // Those lost: a fault each, which an overdue one has already been counted as; the
            // one that came is no longer overdue.
            for (size_t k = 0; k < j; ++k)
                a.faults += Overdue(a.owed[k]) ? 0 : 1;
            a.faults -= Overdue(a.owed[j]) ? 1 : 0;
            a.owed.erase(a.owed.begin(), a.owed.begin() + long(j) + 1);
            bool fits = false;
            Assign(a, index, content, fits);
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
            Assign(a, index, content, fits);
            if (fits)
                next.push_back(std::move(a));
        }
    }
    Keep(std::move(next));
}

void DumpPlacer::Purged()
{
    // What the drain dropped is lost as any answer is (Heard): the answers the link drops
    // after a give-up or a spoilt answer are those that came within moments, which a late
    // answer seldom does.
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
    // The order readings are made in is the order of preference among equals: stable sorts.
    // Among readings with as many faults, one that still waits for an overdue answer comes
    // after one that does not.
    const auto overdue = [](const Reading& r) {
        return std::count_if(r.owed.begin(), r.owed.end(), Overdue);
    };
    std::stable_sort(next.begin(), next.end(), [&](const Reading& a, const Reading& b) {
        return std::make_tuple(a.faults, overdue(a), a.goNoises) <
               std::make_tuple(b.faults, overdue(b), b.goNoises);
    });
    const int fewest = next.front().faults;
    std::vector<Reading> kept;
    for (Reading& r : next) {
        if (r.faults > fewest + kFaultMargin || kept.size() == kMostReadings)
            break;
        const uint64_t hash = r.placed ? r.placed->hash : 0;
        const bool same = std::any_of(kept.begin(), kept.end(), [&](const Reading& k) {
            return k.ecu == r.ecu && k.owed == r.owed && (k.placed ? k.placed->hash : 0) == hash;
        });
        if (!same)
            kept.push_back(std::move(r));
    }
    readings_ = std::move(kept);
}

int DumpPlacer::Count() const
{
    const Node* last = Taken().placed.get();
    return last ? last->index + 1 : 0;
}

std::vector<int> DumpPlacer::Contents(const Reading& r, int blocks)
{
    std::vector<int> contents(size_t(std::max(blocks, 0)), -1);
    for (const Node* n = r.placed.get(); n; n = n->before.get()) {
        if (n->index < blocks)
            contents[size_t(n->index)] = n->content;
    }
    return contents;
}

DumpPlacer::Placing DumpPlacer::Place(int blocks) const
{
    Placing placing;
    placing.contents = Contents(Taken(), blocks);
    const int count = std::max(blocks, 0);
    std::vector<bool> differs(size_t(count), false);
    for (int i = 0; i < count; ++i)
        differs[size_t(i)] = placing.contents[size_t(i)] < 0;
    for (const Reading& r : readings_) {
        if (r.faults != Taken().faults)
            break;
        const auto other = Contents(r, blocks);
        for (int i = 0; i < count; ++i)
            differs[size_t(i)] =
                differs[size_t(i)] || other[size_t(i)] != placing.contents[size_t(i)];
    }
    for (int i = 0; i < count; ++i) {
        if (differs[size_t(i)] && (i == 0 || !differs[size_t(i - 1)]))
            placing.doubtful.push_back(i);
    }
    return placing;
}

} // namespace qyr::link
