#pragma once

// Where the blocks of a dump go, read from the line as the link heard it. The ECU answers the
// requests it hears in order, one answer each: 'G' moves it on a block and sends that block,
// 'f' sends the block it sent last. A request may be lost, an answer lost, late (by any time),
// sent twice or spoilt, and the ECU may take a noise byte for either request. The link cannot
// see which happened; it sees the order of what it sent and what came, and which blocks came
// with the same bytes. Every reading of that record the protocol allows is followed, each with
// the faults it needs (a late answer needs none), and the coincidences: a block with the same
// bytes as a different block placed just before it, or an erased block (all 0xFF) right after
// data. The one that needs the fewest of both together is taken (of those, the one with the
// fewest faults), and where the readings as likely place a block differently, the block is in
// doubt. The count settles much of what the order of the line cannot, but the ECU is never
// asked past it (what lies there is not the log): a reading a block behind or ahead at the end
// is a doubt, which the link settles by reading the log again. Where the reading taken needs
// several faults and a coincidence, shifts may cancel at the count, and every block is in
// doubt. A reading that needs no fault at all is the line as it was, whatever the bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace qyr::link {

class DumpPlacer
{
public:
    DumpPlacer() { Reset(); }
    // Forgets what was heard, and the block count.
    void Reset();
    // The dump's block count: answers placed past it are the ECU's memory past the log, not
    // part of the dump.
    void SetBlocks(int blocks) { blocks_ = blocks; }

    // A block request written: 'G' or 'f'.
    void Sent(char request);
    // An answer: the number of its bytes among the blocks heard (equal numbers, equal
    // bytes); -1 for one with a bad sum. erased: its bytes are all 0xFF.
    void Heard(int content, bool erased = false);
    // Whole answers the link dropped with what was on its way (after a give-up or a bad
    // answer): heard, their bytes unknown.
    void Drained(int answers);
    // The line stayed silent for a while after the last answer (a listen heard nothing, or a
    // request was given up).
    void Quiet();

    // Blocks the reading taken has placed: its highest block + 1.
    int Count() const;
    // The block the ECU sent last in the reading taken, or in any reading as likely (as few
    // faults and coincidences) that waits for no answer; -1 before the first: a 'G' past the
    // dump's last block would ask for memory that is not the log.
    // likeliest: of the readings as likely as the one taken alone.
    int EcuBlock(bool likeliest = false) const;
    // ... leaving out every reading but the one taken that places a block where refutes
    // (index, content) holds: a block another pass read surely, with other bytes.
    int EcuBlock(bool likeliest, const std::function<bool(int, int)>& refutes) const;
    // ... and every one whose blocks of the dump leavesOut (their bytes' numbers, -1 for one not
    // heard) holds of.
    int EcuBlock(bool likeliest, const std::function<bool(int, int)>& refutes,
                 const std::function<bool(const std::vector<int>&)>& leavesOut) const;
    // The bytes' number every reading followed places as its last block, inside the dump: the
    // ECU sent it after every other block heard, and it is a block of the log.
    std::optional<int> LastHeardInside() const;
    // The furthest block the ECU sent last in any reading followed that waits for no answer.
    int FurthestEcuBlock() const;
    // The reading taken waits for answers still on their way.
    bool Owed() const { return !Taken().owed.empty(); }
    // ... and for one the line has not yet been quiet after.
    bool OwedInTime() const;
    // The bytes' numbers of blocks from..to-1 of the reading taken (-1 for a block it has not
    // heard); cheap for the newest blocks.
    std::vector<int> Contents(int from, int to) const;
    // The bytes' number of every block of the reading taken up to blocks (-1 for a block it
    // has not heard), and the first block of every run in doubt: one the reading taken has not
    // heard, and one that a reading as likely (as many faults, at most one coincidence more)
    // places differently, or that is short of blocks; every block, where the count has not
    // settled the reading taken (it needed more than one fault up to the last block, or ends
    // off the count: data past it, or erased memory as its last block) and it placed a block on
    // a coincidence. A reading that needs no fault at all and ends on blocks is the line as it
    // was, whatever the bytes: it is taken, and nothing is in doubt. Stopped (the caller ended
    // the dump), such a reading that heard more blocks than are kept stands for its first ones.
    struct Placing
    {
        std::vector<int> contents;
        std::vector<int> doubtful;
        std::vector<bool> inDoubt; // every block of the runs in doubt
        // Where each reading that puts blocks in doubt first places one otherwise, and the
        // bytes' number it places there (-1: a block it has not heard); every block in doubt
        // by the count (see above) is one of none of them.
        struct Parting
        {
            int at;
            int content;
        };
        std::vector<Parting> partings;
        bool everyBlock = false;
    };
    Placing Place(int blocks, bool stopped = false) const;
    // Where the reading taken is short of the count, the first of the readings as likely (as
    // Place ties them) that end exactly at it: its contents, and the blocks a later reading of
    // the log must match them on to rule out every other reading as likely (each places a
    // block otherwise before that). None where it has a block unheard, or where Place puts
    // every block in doubt.
    struct Complete
    {
        std::vector<int> contents;
        int settledBy = 0;
    };
    std::optional<Complete> CompleteReading(int blocks) const;
    // The faults the reading taken needed, and the answers it took that the link had given up
    // on.
    int Faults() const { return Taken().faults; }
    int LateAnswers() const { return Taken().lateAnswers; }
    // The blocks the reading taken placed on a coincidence (see above).
    int Coincidences() const { return Taken().coincidences; }

private:
    struct Node
    {
        int index;
        int content;
        bool erased;
        bool coincidence; // placed on one (see above)
        uint64_t hash;
        std::shared_ptr<const Node> before;
    };
    struct Reading
    {
        int ecu = -1; // the block the ECU sent last
        // Blocks it sent (or will send) that have not come, in order (see Owe).
        std::vector<int> owed;
        std::shared_ptr<const Node> placed; // blocks placed, the highest first
        int faults = 0;
        // The faults it needed when it placed the dump's last block (-1: not yet).
        int faultsToTheEnd = -1;
        int coincidences = 0;
        // Among readings with as many faults, one that has the ECU take noise for 'G' less
        // often is taken first: it is the one fault that moves the ECU on unasked.
        int goNoises = 0;
        // Answers it took for ones the link had given up on.
        int lateAnswers = 0;
    };
    void Assign(Reading& r, int index, int content, bool erased, bool& fits) const;
    static int CountOf(const Reading& r);
    // A block of data placed past the count, or erased memory as the last block inside it
    // right after data: the placing one block ahead of the ECU or behind it would have had.
    bool EndsOffTheCount(const Reading& r) const;
    static std::vector<int> Walk(const Reading& r, int from, int to);
    // Place's every block in doubt: the count has not settled the reading taken, and it placed a
    // block on a coincidence.
    bool UnsettledOnCoincidence(int count) const;
    void Keep(std::vector<Reading> next);
    const Reading& Taken() const { return readings_.front(); }

    std::vector<Reading> readings_; // the taken one first
    int blocks_ = std::numeric_limits<int>::max();
};

} // namespace qyr::link
