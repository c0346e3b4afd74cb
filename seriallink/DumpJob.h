#pragma once

// A memory dump: the selector and size, the blocks at the transfer rate, the closing abort or
// exit request, and the data handed to the dump's window as one memory block.

#include "seriallink/DumpPlacer.h"
#include "seriallink/LinkJobs.h"
#include "seriallink/LinkRules.h"
#include "seriallink/SerialLink.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qyr::link {

class LinkHost;

enum class DumpState : uint8_t
{
    Idle,
    Waiting,
    SendAbort,
    SendExit,
    SendResend,
    SendNext,
    SendSelector,
    SendListen,
};

class DumpJob
{
public:
    DumpJob(const LinkRules& rules, LinkHost& host, BulkQueries& queries);

    // InitComs: no dump. The byte limit stays.
    void Reset();
    int32_t Check(int32_t selector) const;
    // The port settings to restore afterwards come from the caller.
    void Start(WindowHandle window, uint8_t selector, uint32_t baud, bool option1, bool option2,
               bool keepParity, uint32_t savedBaud, char savedParity);
    // The caller's requests, taken at the next step.
    void Abort();
    void Exit();

    DumpState State() const { return state_; }
    bool Active() const { return state_ != DumpState::Idle; }
    // A step is due: the next query is to be queued.
    bool Due() const { return state_ != DumpState::Idle && state_ != DumpState::Waiting; }
    // The listen under way waits for an answer given up, which may come late; other listens
    // wait for one right behind the last.
    bool ListensForLateAnswer() const { return pass_.listenForLate; }
    // Tests stand in for a full memory with a limit on the bytes a dump may hold.
    void SetByteLimit(size_t bytes) { byteLimit_ = bytes; }

    // The scheduler's turn: queues the next query, or ends the dump when it cannot.
    void Step();
    // sinceWrittenUs: the reply read whole this long after its request was written (-1: not
    // known).
    ReplyVerdict OnReply(QueryKind kind, const uint8_t* reply, size_t count,
                         int64_t sinceWrittenUs = -1);
    // A time-out or line event while dumping, where the rules report it.
    void ReportRetry();
    // cleanTimeOut: the reply timed out with nothing else wrong on the line; received: the
    // bytes that came before it was given up.
    FailedQuery OnQueryFailed(QueryKind kind, uint8_t sent, bool cleanTimeOut, size_t received = 0);
    // The line stayed silent while a listen waited for an answer on its way.
    void OnQuiet();
    // The bytes the worker dropped after the last purge.
    void OnDrained(size_t bytes);
    void OnWriteFailed();

private:
    ReplyVerdict SizeReply(const uint8_t* reply, size_t count);
    ReplyVerdict BlockReply(const uint8_t* reply, int64_t sinceWrittenUs = -1);
    // An answer read whole sooner after its request than its bytes take on the line at the
    // transfer rate: it was on its way before the request (an answer sent twice, or one to
    // noise the ECU took for a request), whatever its bytes read as.
    bool Early(int64_t sinceWrittenUs) const;
    // Under the legacy rules every good block is the next one.
    ReplyVerdict AppendBlock(const uint8_t* reply);
    // The number of a block's bytes among those heard.
    int Content(const uint8_t* reply);
    // The blocks placed so far are reported, and the next step chosen: the next block, or the
    // end once every block is placed.
    ReplyVerdict Advance();
    bool OutOfMemory();
    // The pass under way as its reading places it: its image, the blocks in doubt (and the
    // first block not placed where it ended short of what it was to read), and whether it
    // bears a trace of a fault that beside blocks alike could have read as none.
    struct Placed
    {
        std::vector<uint8_t> image;
        std::vector<int> doubtful;
        std::vector<bool> inDoubt;
        bool traced = false;
        // The last block a trace or two answers alike came at, where every fault the reading
        // needs left a trace: a traced pass is in doubt that far; -1: anywhere.
        int tracedTo = -1;
        bool cut = false; // ended short of what it was to read
        // The blocks in doubt by the line rather than by the reading (an answer that may have
        // been framed a byte late, or came too soon).
        std::vector<bool> marked;
        // The second of the only two equal neighbouring blocks it placed (LonePair), which the
        // line may have made of two answers alike in a row: settled only as another pass reads
        // them alike; -1: none.
        int pair = -1;
        // Where each reading as likely first places a block otherwise, with the bytes it places
        // there (none: a block it has not heard); and the blocks in doubt for any other cause.
        std::vector<std::pair<int, std::vector<uint8_t>>> partings;
        std::vector<bool> otherDoubt;
    };
    Placed PlacePass(bool cutShort) const;
    // The pass ended by itself: the download takes it, reads the log again, or ends with the
    // blocks in doubt named.
    void PassEnded(bool cutShort = false);
    // The later pass reads, with nothing in doubt, as the complete reading the first pass kept
    // beside the one taken: that reading stands.
    bool ReadsAsTheComplete(const Placed& placed) const;
    // The pass reads erased memory where a pass before read data: on a line that reads as a
    // sound one, noise taken for 'G' may have moved the ECU on past the count with lost answers
    // keeping the line in step, and the memory past the log read as its last blocks. It settles
    // nothing on its own.
    bool ReadsErasedWhereDataWasRead(const Placed& placed) const;
    // A pass before read the log alike through the pass's lone pair of equal blocks (its
    // image, or the complete reading kept beside it), or it has none: two passes whose faults
    // fell at other places would not both read a pair there. And no pass before read a lone
    // pair that this one reads otherwise.
    bool PairReadBefore(const Placed& placed) const;
    // The ECU is short of its last block in every reading as likely as the one taken (of the
    // likeliest alone), or (byPassesBefore) in every one of them that no pass before rules out:
    // a 'G' asks for a block of the log.
    bool EcuShortOfItsLast(bool likeliest, bool byPassesBefore) const;
    struct Witnesses;
    Witnesses WitnessesOfThePass() const;
    // Beside the passes before, the pass under way reads every block it placed surely.
    bool SureOfEveryBlock() const;
    // A download that read again at a give-up, in a pass before its last: the ECU may be at its
    // last block, a 'G' would ask past it.
    bool EcuMayBeAtItsLast() const;
    // The next block asked for is the second of a lone pair a pass before read: the line is
    // listened to first.
    bool ListensBeforePair() const;
    // The download ends before a pass settled it (the caller, a bound, a line that will not
    // settle): the most that was read is kept, its blocks in doubt named.
    void HandOver(bool cutShort);
    // The data handed over, and its blocks in doubt named.
    void Finish(std::vector<uint8_t> image, std::vector<int> doubtful);
    // The blocks a later pass reads to settle a pass's doubts: one past the last block in doubt
    // or traced; the whole log after a pass cut short.
    uint32_t ReachOf(const Placed& placed) const;
    // The second block of the only pair of equal neighbouring blocks in image (erased memory
    // aside); -1 where it has none, or more than one: equal neighbours are then the log's own.
    static int LonePair(const std::vector<uint8_t>& image);
    uint32_t MostRequests() const;
    // Whether reply starts with the sum byte a misframed last answer left over.
    bool LeftOverOfLast(const uint8_t* reply) const;
    void NameBlock(WParam code, uint32_t block);
    // The first pass can tell a request lost from an answer lost beside a block of the same
    // bytes only by reading the log again: it ends here, and the next reads the whole log.
    bool MayReadAgainAtTheGiveUp() const;
    int MostPasses() const;
    void ReadAgainAtTheGiveUp();
    // The passes ran out with blocks to be named, in doubt where no pass before was alike, on
    // a line that leaves a trace less than once a pass: the log is read once more (twice at
    // the most, each a pass's worth of requests more for the download), and the pass is kept
    // beside the others.
    // A pass more is left, on a line that leaves a trace less than once a pass (ReadsOnceMore).
    bool MayReadOnceMore() const;
    bool ReadsOnceMore(const Placed& placed, const std::vector<uint8_t>& image,
                       const std::vector<int>& doubtful) const;
    void KeepAndReadAgain(Placed placed, bool otherwise, std::vector<uint8_t> image,
                          std::vector<int> doubtful);
    // The ECU answered as if out of the dump: it is selected again and read from the start.
    void Reselect();
    // The pass ended: the dump is selected again and read from its first block.
    void ReadAgain();
    // An end request went unanswered: after a few, the dump ends without its echo.
    void EndUnanswered();
    bool EndWithExit() const;
    ReplyVerdict EndReply(QueryKind kind, const uint8_t* reply, size_t count);
    void End();
    bool Post(WParam code, LParam detail);

    const LinkRules& rules_;
    LinkHost& host_;
    BulkQueries& queries_;

    enum class Request : uint8_t
    {
        None,
        Abort,
        Exit,
    };

    // The download: what the caller asked for, the log as the first selection announced it,
    // the passes read, and how it ends.
    WindowHandle window_ = 0;
    uint8_t selector_ = 0;
    uint32_t baud_ = 0;
    bool option1_ = false;
    bool option2_ = false;
    bool keepParity_ = false;
    uint32_t savedBaud_ = 0;
    char savedParity_ = 'N';
    // The count the first selection announced is the log: a log that grew since (the ECU logs
    // while connected) is read and compared within it.
    uint32_t blockCount_ = 0;
    bool counted_ = false;
    Request request_ = Request::None;
    DumpState state_ = DumpState::Idle;
    // Times the dump was selected again after the ECU had left it.
    int reselected_ = 0;
    // Blocks placed on a guess were named (DP_BLOCK_UNCERTAIN, DP_COPY_LEFT_OUT): the dump
    // ends without the exit request, which would clear the ECU's data.
    bool uncertain_ = false;
    // The images of the passes read before this one, each with a block in doubt; and an abort
    // under way that ends a pass to read the log again.
    struct Kept
    {
        std::vector<uint8_t> image;
        std::vector<int> doubtful; // the first block of every run in doubt, in order
        std::vector<bool> inDoubt; // every block in doubt
        std::vector<int> traces;   // the blocks where a fault left a trace on the line
        bool traced = false;
        uint32_t reach = 0; // ReachOf
        // A first pass that ended a block short because a reading as likely as the one taken
        // has the ECU at its last block: that reading's image (CompleteReading).
        std::vector<uint8_t> complete;
        int pair = -1;                                              // Placed::pair
        std::vector<std::pair<int, std::vector<uint8_t>>> partings; // Placed::partings
        std::vector<bool> otherDoubt;
        // The bytes every reading of the pass placed last, inside the log (LastHeardInside).
        std::vector<uint8_t> lastInside;
    };
    std::vector<Kept> passes_;
    // The pass under way's LastHeardInside, as its bytes.
    std::vector<uint8_t> LastHeardInside() const;
    // The passes before that read every block alike with the pass under way (witnesses), then
    // the pass under way itself where it may witness (own: its index, or the count where not),
    // and which of the readings that part from each the others rule out.
    struct Witnesses
    {
        std::vector<const Kept*> passes; // the passes before
        std::vector<std::vector<bool>> ruledOut;
        size_t own = 0;
        std::optional<Kept> self;
        size_t Count() const { return passes.size() + (self ? 1 : 0); }
        const Kept& At(size_t w) const { return w < passes.size() ? *passes[w] : *self; }
        // Witness w reads block index surely: nothing but ruled-out readings put it in doubt.
        bool Sure(size_t w, int index) const;
        // Witness w reads block index with other bytes (none: bytes never heard, never other).
        bool Otherwise(size_t w, int index, const std::vector<uint8_t>& bytes) const;
    };
    // The pass is in doubt at every block (the count has not settled its reading), and the pass
    // before that reads alike is in doubt at some: neither is sure where the other may be wrong,
    // and while passes are left the log is read again rather than either taken. Only where both
    // met a fault at the same block (FaultedWhereThePassBefore): passes whose faults fell at
    // other places would not place a block wrong alike.
    bool InDoubtAtEveryBlockBeside(const Placed& placed, const Kept& pass) const;
    // The pass under way left a trace of a fault at a block where the pass before did.
    bool FaultedWhereThePassBefore(const Kept& pass) const;
    // The same shape with no passes left: the two settle nothing on their own (see PassEnded).
    bool DoubtsEachOther(const Placed& placed, const Kept& pass) const;
    // A pass more may be read for a witness (bounded as ReadsOnceMore's).
    bool MayReadForAWitness() const;
    // image holds a block of data (not erased) that other has at no place.
    static bool ReadsBytesTheOtherLacks(const std::vector<uint8_t>& image,
                                        const std::vector<uint8_t>& other);
    // image reads apart two blocks that other reads alike, the second of them at block from or
    // past it.
    static bool ReadsAPairApart(const std::vector<uint8_t>& image,
                                const std::vector<uint8_t>& other, size_t from = 1);
    // Hands over endBefore_: as it was, or with the block named where a pass more read for a
    // witness shows that the reading two passes bore lost one.
    void FinishAsBefore(const Placed& placed);
    // The last pass reads no block otherwise than deferred_ where it is not in doubt.
    bool DeferredStands(const Placed& placed) const;
    // The reading of two passes alike that InDoubtAtEveryBlockBeside kept from settling: it
    // stands where the last pass does not read otherwise where sure.
    std::vector<uint8_t> deferred_;
    // A first pass ended at a give-up to read the log again (ReadAgainAtTheGiveUp): not among
    // the passes read, but the most read where the caller ends before a pass reads more; and
    // its reading with the answer lost, through the block given up on.
    std::optional<Kept> endedAtGiveUp_;
    // The block the first pass gave up at; the pass after it gave up again at the same block
    // in the same way, and that pass met no other fault (MostPasses).
    uint32_t givenUpAt_ = 0;
    bool givenUpAgain_ = false;
    bool sameGiveUpAgain_ = false;
    // Passes read past MostPasses (ReadsOnceMore).
    int passesMore_ = 0;
    // What the download would have handed over where the passes ran out.
    std::optional<std::pair<std::vector<uint8_t>, std::vector<int>>> endBefore_;
    // endBefore_ is a reading the passes left in doubt, kept for a pass more's witness.
    bool settledInDoubt_ = false;
    bool readAgain_ = false;
    // The blocks the pass under way reads: a later pass reads only as far as one block past
    // the last block in doubt.
    uint32_t readLimit_ = 0;
    // The caller's abort or exit (or a window gone): what was read is what it asked for, never
    // read again.
    bool callerEnded_ = false;
    // The end was reached with the whole log read and nothing in doubt: the only end the
    // ECU's data may be cleared at.
    bool settledEnd_ = false;
    // The data handed over is chosen: the pass under way is no longer placed.
    bool handedOver_ = false;
    // A pass ended on two erased blocks in a row: the rest of the memory is empty.
    bool erasedEnd_ = false;
    std::vector<uint8_t> image_;
    int badEchoes_ = 0;
    int shrunkCounts_ = 0;
    int endFailures_ = 0;
    // Requests of the whole download, against its bound.
    uint32_t requests_ = 0;
    bool bounded_ = false;
    uint32_t posted_ = 0; // the last DP_BLOCK_RECEIVED
    size_t byteLimit_ = static_cast<size_t>(-1);

    // One pass: one selection read to its abort. The blocks heard, the trace of faults at
    // each, and where the reading places them.
    struct Pass
    {
        uint32_t received = 0;
        std::vector<uint8_t> data;
        int blankBlocks = 0;
        // The bytes of every block heard once, by number, and where each block of the dump
        // goes (DumpPlacer): a late answer, a lost one, one sent twice or a noise byte the ECU
        // took for a request would otherwise shift every later block by one.
        std::vector<std::vector<uint8_t>> contents;
        std::unordered_multimap<uint64_t, int> contentIndex; // by a hash of the bytes
        DumpPlacer placer;
        // The bytes of an answer cut short when the link purged during the dump, until the
        // drain after it tells what else was dropped.
        std::optional<size_t> droppedBefore;
        int lastHeard = -1;
        // The last request was 'G' and nothing has come since: a block with the bytes of the
        // one before it that answers it may be the next block (the same bytes) or that block
        // sent twice. The line is listened to, then the block asked for again ('f'), whose
        // answer tells which where the next block differs.
        bool goAnswered = true;
        bool copyOfGo = false;
        bool listenForLate = false;
        // A request was given up since the last listen that waited for a late answer: the
        // next listen waits as long (once, not at every block after it).
        bool givenUpSinceListen = false;
        // 'G's sent and block requests given up: the ECU cannot be asked past its last block
        // for ever when the line reads as if it were still short of it.
        uint32_t goes = 0;
        uint32_t givenUp = 0;
        // Block requests failed since the last block placed (kMostStalls).
        int stalls = 0;
        // A block request was given up with one before it given up and no block placed since.
        bool givenUpInARow = false;
        // Give-ups, spoilt answers and drains that dropped bytes, by the block read when they
        // came, and whether the pass heard the same bytes in two answers in a row.
        std::vector<int> traces;
        bool heardTwice = false;
        int lastTwice = -1; // the block read when two answers in a row came alike
        bool resendAnswered = true;
        // Listens once every block is placed, and whether the line has been listened to and
        // quiet since the last answer (as long as a listen at the end waits).
        int endListens = 0;
        bool quietSinceAnswer = false;
        // The last good answer, as heard: a noise byte ahead of an answer can make its first
        // 256 bytes pass the sum check, and then the answer's own sum byte is left over.
        std::vector<uint8_t> lastGood;
        int lastGoodContent = -1;
        std::vector<int> misframed; // contents that may be such answers
        // Contents heard in an answer that came sooner than its request allows: wherever the
        // reading places them, a fault the bytes do not show lies there. Only on a line that
        // paces its bytes (most answers take their transfer): a pseudo-terminal or an
        // in-process line delivers every answer at once.
        std::vector<int> early;
        int timed = 0;
        // The blocks placed when the ECU's last block was last asked again to tell where it
        // stands.
        std::optional<uint32_t> probedAt;
        // The blocks placed when the line was last listened to before a pair (ListensBeforePair).
        int pairListenedAt = -1;
        // The last request was 'f' after a 'G' given up with nothing heard; and its answer had
        // the bytes of the block before, a listen since heard nothing (ReadAgainAtTheGiveUp).
        bool askedAgainAfterGo = false;
        bool inDoubtAtGiveUp = false;
        bool named = false;
    };
    Pass pass_;
    void Trace() { pass_.traces.push_back(int(pass_.received)); }
};

} // namespace qyr::link
