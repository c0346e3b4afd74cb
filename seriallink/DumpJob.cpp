#include "seriallink/DumpJob.h"

#include "platform/os/MemoryBlock.h"
#include "seriallink/LinkFrames.h"
#include "seriallink/LinkHost.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace qyr::link {

using namespace bulk;

namespace {

// 'G's beyond the block count and the requests given up before the dump stops asking.
constexpr uint32_t kGoesPastTheEnd = 2;
// Times the dump is selected again after the ECU answered as if it had left it.
constexpr int kMostReselections = 2;
// Listens at the end of a dump, while answers still come.
constexpr int kMostEndListens = 3;
// Times the log is read in all where a reading is in doubt: each pass after the first is
// compared with those before it.
constexpr int kMostPasses = 3;
// Passes past those where the passes ran out in doubt at other places than any pass before:
// each may settle what the others left in doubt (ReadsOnceMore).
constexpr int kMostPassesMore = 2;
// Replies that ending a pass and selecting the dump again cannot take (no echo of the abort,
// a count that shrank) before the dump ends with the pass read.
constexpr int kMostBadEchoes = 3;
// Abort or exit requests at the end of a dump that no reply answered before it ends without
// one. Each goes after the link has waited out a late answer (a second and more), so a unit
// that frames its requests with an inter-byte time-out hears each as a byte on its own; and
// never four, the length of the requests a unit out of its dump takes them for.
constexpr int kMostEndRequests = 3;
// Requests a download may send, by block of the log, in each pass it may read, and beside them
// for the selections: every request waits a bounded time, so this bounds the download's time.
constexpr uint32_t kRequestsPerBlock = 4;
constexpr uint32_t kRequestsBeside = 32;
// Block requests in a row that fail (given up, answered spoilt) with no block placed between
// them: the line will not carry the dump (the ECU may have left it on noise), and the download
// ends with what was read, in a time set by the line rather than by the log's length.
constexpr int kMostStalls = 8;
// The least an answer must come sooner than its transfer takes to be taken as early.
constexpr int64_t kEarlyMarginUs = 3000;

// A give-up with this much heard: no part of a block, but the ECU's echo of an abort or exit
// request ('Z', 'X') that a noise byte made, and the size of a dump that the next byte then
// selected ('G' is a selector outside a dump).
bool LeftTheDump(size_t received)
{
    return received > 0 && received <= 5;
}

// A spoilt answer that starts as that echo and a size would (its high byte 0, the next at most
// 32): the ECU took noise for an end request, and the 'G' after it for a selector.
bool LeftTheDumpInAnswer(const uint8_t* reply)
{
    return (reply[0] == kAbort || reply[0] == kExit) && reply[1] == 0 && reply[2] <= 32;
}

} // namespace

void bulk::RestorePort(LinkHost& host, uint32_t savedBaud, char savedParity)
{
    host.ApplyBaudRate(savedBaud, true);
    host.ApplyParity(savedParity);
}

DumpJob::DumpJob(const LinkRules& rules, LinkHost& host, BulkQueries& queries)
    : rules_(rules), host_(host), queries_(queries)
{}

void DumpJob::Reset()
{
    Start(0, 0, 0, false, false, false, 0, 'N');
    state_ = DumpState::Idle;
}

int32_t DumpJob::Check(int32_t selector) const
{
    if (state_ != DumpState::Idle)
        return COMS_DUMP_RUNNING;
    const int low = selector & 0xFF;
    if (low < 0x40 || low > 0x4F)
        return COMS_BAD_DUMP_SELECTOR;
    return COMS_OK;
}

void DumpJob::Start(WindowHandle window, uint8_t selector, uint32_t transferBaud, bool option1,
                    bool option2, bool keepParity, uint32_t savedBaud, char savedParity)
{
    window_ = window;
    selector_ = selector;
    baud_ = transferBaud;
    option1_ = option1;
    option2_ = option2;
    keepParity_ = keepParity;
    savedBaud_ = savedBaud;
    savedParity_ = savedParity;
    blockCount_ = 0;
    counted_ = false;
    request_ = Request::None;
    reselected_ = 0;
    uncertain_ = false;
    passes_ = {};
    deferred_ = {};
    endedAtGiveUp_.reset();
    givenUpAt_ = 0;
    givenUpAgain_ = false;
    sameGiveUpAgain_ = false;
    passesMore_ = 0;
    endBefore_.reset();
    settledInDoubt_ = false;
    readAgain_ = false;
    readLimit_ = 0;
    callerEnded_ = false;
    settledEnd_ = false;
    handedOver_ = false;
    erasedEnd_ = false;
    image_ = {};
    badEchoes_ = 0;
    shrunkCounts_ = 0;
    endFailures_ = 0;
    requests_ = 0;
    bounded_ = false;
    posted_ = 0;
    pass_ = Pass{};
    state_ = DumpState::SendSelector;
}

void DumpJob::Abort()
{
    if (state_ != DumpState::Idle)
        request_ = Request::Abort;
    readAgain_ = false;
    callerEnded_ = true;
}

void DumpJob::Exit()
{
    if (rules_.exitDump && state_ != DumpState::Idle)
        request_ = Request::Exit;
    readAgain_ = false;
    callerEnded_ = true;
}

bool DumpJob::Post(WParam code, LParam detail)
{
    if (host_.Post(window_, WM_DUMPPROGRESS, code, detail))
        return true;
    // Nobody reads the dump any more: it ends as at the caller's abort, so that the ECU is
    // not left inside it.
    if (state_ != DumpState::Idle) {
        request_ = Request::Abort;
        callerEnded_ = true;
        readAgain_ = false;
    }
    return false;
}

int DumpJob::MostPasses() const
{
    // The pass read again after a give-up that meets the same give-up at the same block, and no
    // other fault: the line has shown the fault comes at that place every pass, and a pass more
    // would meet it again. The pass ended at the give-up counts as one of the passes.
    if (sameGiveUpAgain_)
        return kMostPasses - 1;
    return kMostPasses + (endedAtGiveUp_ ? 1 : 0);
}

uint32_t DumpJob::MostRequests() const
{
    return uint32_t(MostPasses() + (endedAtGiveUp_ ? 1 : 0) + passesMore_) *
           (kRequestsPerBlock * blockCount_ + kRequestsBeside);
}

void DumpJob::Step()
{
    if (request_ != Request::None) {
        // The caller's end: what was read so far is what is handed over, and the ECU leaves
        // the dump; its data is cleared only where the download ended settled.
        HandOver(false);
        state_ =
            request_ == Request::Exit && settledEnd_ ? DumpState::SendExit : DumpState::SendAbort;
    }
    const bool ending = state_ == DumpState::SendAbort || state_ == DumpState::SendExit;
    if (!ending && state_ != DumpState::Waiting && state_ != DumpState::Idle &&
        rules_.dumpPlacesEveryCopy &&
        (++requests_ > MostRequests() || pass_.stalls > kMostStalls)) {
        // A line that never lets a pass end by itself: the download ends with what was read,
        // and what was not settled named.
        bounded_ = true;
        readAgain_ = false;
        HandOver(true);
        state_ = DumpState::SendAbort;
    }
    if (queries_.Full()) {
        Post(DP_ERROR, DE_QUERIES_FULL);
        RestorePort(host_, savedBaud_, savedParity_);
        state_ = DumpState::Idle;
        return;
    }
    switch (state_) {
    case DumpState::SendSelector:
        queries_.Queue({selector_}, 4, QueryKind::DumpSize);
        break;
    case DumpState::SendNext:
        queries_.Queue({kGo}, kDumpBlock + 1, QueryKind::DumpBlock);
        pass_.placer.Sent(kGo);
        pass_.goAnswered = false;
        ++pass_.goes;
        break;
    case DumpState::SendResend:
        queries_.Queue({kResend}, kDumpBlock + 1, QueryKind::DumpBlock);
        pass_.placer.Sent(kResend);
        pass_.goAnswered = true;
        pass_.resendAnswered = false;
        break;
    case DumpState::SendListen:
        queries_.Queue({}, kDumpBlock + 1, QueryKind::DumpListen);
        break;
    case DumpState::SendAbort:
        queries_.Queue({kAbort}, 1, QueryKind::DumpAbort);
        break;
    case DumpState::SendExit:
        queries_.Queue({kExit}, 1, QueryKind::DumpExit);
        break;
    case DumpState::Idle:
    case DumpState::Waiting:
        return;
    }
    state_ = DumpState::Waiting;
}

ReplyVerdict DumpJob::OnReply(QueryKind kind, const uint8_t* reply, size_t count,
                              int64_t sinceWrittenUs)
{
    switch (kind) {
    case QueryKind::DumpSize:
        return SizeReply(reply, count);
    case QueryKind::DumpBlock:
        return BlockReply(reply, sinceWrittenUs);
    case QueryKind::DumpListen:
        // A listen writes nothing: there is no request to time it from.
        return BlockReply(reply);
    case QueryKind::DumpAbort:
    case QueryKind::DumpExit:
        return EndReply(kind, reply, count);
    default:
        return ReplyVerdict::Bad;
    }
}

ReplyVerdict DumpJob::SizeReply(const uint8_t* reply, size_t count)
{
    const bool error = IsErrorReply(reply, count);
    const bool inRange = !rules_.dumpSizeRangeCheck || (reply[0] == 0 && reply[1] <= 32);
    const uint32_t blocks = (static_cast<uint32_t>(reply[1]) << 16) | (reply[2] << 8) | reply[3];
    if (error || !inRange) {
        state_ = DumpState::SendSelector;
        return ReplyVerdict::Refused;
    }
    // Selected again: a log does not shrink, and a count below the log's is what an answer
    // still on its way made of the size. A count above it is the log grown since (the ECU logs
    // while connected): the log asked for is the count the first selection announced.
    const bool shrunk = counted_ && blocks < blockCount_;
    if (shrunk && ++shrunkCounts_ < kMostBadEchoes) {
        state_ = DumpState::SendSelector;
        return ReplyVerdict::Refused;
    }
    if (!counted_) {
        counted_ = true;
        blockCount_ = blocks;
        readLimit_ = blocks;
    }
    pass_.placer.SetBlocks(int(blockCount_));
    if (host_.ApplyBaudRate(baud_) != COMS_OK) {
        // The port is as it was; nothing to restore.
        Post(DP_ERROR, DE_BAUD_REFUSED);
        state_ = DumpState::Idle;
        return ReplyVerdict::Good;
    }
    if (!keepParity_)
        host_.ApplyParity('N');
    if (shrunk) {
        // The line will not settle: the download ends with what was read.
        readAgain_ = false;
        HandOver(false);
        state_ = DumpState::SendAbort;
    } else if (option1_) {
        state_ = DumpState::SendExit;
    } else {
        state_ = blockCount_ > 0 ? DumpState::SendNext : DumpState::SendAbort;
    }
    Post(DP_BLOCK_COUNT, static_cast<LParam>(blockCount_));
    return ReplyVerdict::Good;
}

// The answer to a block request, or a block heard while listening.
bool DumpJob::Early(int64_t sinceWrittenUs) const
{
    if (sinceWrittenUs < 0 || baud_ == 0)
        return false;
    // Ten bits a byte (a start bit, eight, a stop bit) is the least any framing takes. Early
    // only by a clear margin: the time is taken by a thread a busy machine may hold up, and the
    // clock's and the port's turns blur its last few milliseconds.
    const int64_t transferUs = int64_t(kDumpBlock + 1) * 10 * 1'000'000 / int64_t(baud_);
    const int64_t marginUs = std::max<int64_t>(kEarlyMarginUs, transferUs / 8);
    return sinceWrittenUs + marginUs < transferUs;
}

ReplyVerdict DumpJob::BlockReply(const uint8_t* reply, int64_t sinceWrittenUs)
{
    const bool askedAgainAfterGo = std::exchange(pass_.askedAgainAfterGo, false);
    pass_.inDoubtAtGiveUp = false;
    pass_.droppedBefore.reset(); // no drain came between the purge and this answer
    pass_.listenForLate = false;
    pass_.quietSinceAnswer = false;
    const uint8_t sum = Sum8(reply, kDumpBlock);
    if (sum != reply[kDumpBlock]) {
        // Spoilt or not, it is an answer: the ECU heard a request. The link drops what is on
        // its way after it, and asks for the block again.
        if (rules_.dumpPlacesEveryCopy && LeftTheDumpInAnswer(reply)) {
            // What comes after it is another dump's: selected again, or, where that keeps
            // happening, the download ends with what was read, its first block missing named.
            Post(DP_BLOCK_RETRY, (sum << 8) + reply[kDumpBlock]);
            if (reselected_ < kMostReselections) {
                Reselect();
            } else {
                bounded_ = true;
                readAgain_ = false;
                HandOver(true);
                state_ = DumpState::SendAbort;
            }
            return ReplyVerdict::Bad;
        }
        if (rules_.dumpPlacesEveryCopy) {
            ++pass_.stalls;
            if (LeftOverOfLast(reply))
                pass_.misframed.push_back(pass_.lastGoodContent);
            pass_.lastGood.clear();
            pass_.placer.Heard(-1);
            pass_.droppedBefore = 0;
            Trace();
        }
        pass_.goAnswered = true;
        state_ = DumpState::SendResend;
        Post(DP_BLOCK_RETRY, (sum << 8) + reply[kDumpBlock]);
        return ReplyVerdict::Bad;
    }
    if (!rules_.dumpPlacesEveryCopy)
        return AppendBlock(reply);
    const int content = Content(reply);
    const bool copy = content == pass_.lastHeard;
    // The give-up is the only fault the pass has seen a trace of.
    const bool loneGiveUp = pass_.traces.size() == 1 && !pass_.heardTwice;
    pass_.heardTwice = pass_.heardTwice || copy;
    // (A copy that answers 'f' is the answer asked for.)
    if (copy && std::exchange(pass_.resendAnswered, true))
        pass_.lastTwice = int(pass_.received);
    pass_.resendAnswered = true;
    pass_.lastHeard = content;
    pass_.timed += sinceWrittenUs >= 0 ? 1 : 0;
    if (Early(sinceWrittenUs))
        pass_.early.push_back(content);
    pass_.lastGood.assign(reply, reply + kDumpBlock + 1);
    pass_.lastGoodContent = content;
    pass_.placer.Heard(content,
                       std::all_of(reply, reply + kDumpBlock, [](uint8_t b) { return b == 0xFF; }));
    const bool answersGo = !std::exchange(pass_.goAnswered, true);
    if (copy && askedAgainAfterGo && loneGiveUp && endedAtGiveUp_ && passes_.empty() &&
        pass_.received == givenUpAt_)
        givenUpAgain_ = true;
    if (copy && askedAgainAfterGo && loneGiveUp && MayReadAgainAtTheGiveUp()) {
        // A 'G' no answer came to, and the block asked again has the bytes of the one before:
        // the request was lost, or the answer beside a block of the same bytes. Every answer
        // after reads alike both ways, and the ECU a block further on reaches the count a 'G'
        // sooner. Unless the answer given up on came late with the answer to 'f' right behind
        // it, the log is read again now (see ReadAgainAtTheGiveUp).
        pass_.inDoubtAtGiveUp = true;
        state_ = DumpState::SendListen;
        return ReplyVerdict::Good;
    }
    if (copy && (answersGo || pass_.copyOfGo)) {
        // The next block with the same bytes, or this one sent twice: the count of answers
        // against requests tells, once every answer on its way has come. No request goes
        // out meanwhile, so none of them can be taken for its answer.
        pass_.copyOfGo = true;
        state_ = DumpState::SendListen;
        return ReplyVerdict::Good;
    }
    if (pass_.placer.OwedInTime()) {
        // An answer may still be on its way, or one more than asked for came: the line is
        // listened to before the next request. (An answer the line has already been quiet
        // after is not waited for again at every block; if it comes, the placing reads it.)
        // After a give-up, as long as for a late answer; not where the answer to the block
        // asked again came after a lone give-up, or had the bytes of the block before where
        // the pass never gave up twice in a row: had the answer given up on come late, the
        // ECU, answering in order, sends the one to 'f' right behind it. (A pass that gave up
        // twice in a row has met an answer later than that; the next may be as late.)
        state_ = DumpState::SendListen;
        pass_.listenForLate =
            std::exchange(pass_.givenUpSinceListen, false) &&
            !(askedAgainAfterGo && (loneGiveUp || (copy && !pass_.givenUpInARow)));
        return ReplyVerdict::Good;
    }
    return Advance();
}

bool DumpJob::LeftOverOfLast(const uint8_t* reply) const
{
    // A noise byte ahead of the last answer framed it one byte late: its sum byte was the
    // block's last byte, and the block's own sum came first in this one. (Where the bytes
    // framed a byte later are the same, it makes no difference.)
    return pass_.lastGood.size() == kDumpBlock + 1 &&
           reply[0] == Sum8(pass_.lastGood.data() + 1, kDumpBlock) &&
           !std::equal(pass_.lastGood.begin() + 1, pass_.lastGood.end(), pass_.lastGood.begin());
}

int DumpJob::Content(const uint8_t* reply)
{
    // Looked up by a hash of the bytes: a full log has thousands of blocks.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < kDumpBlock; ++i)
        hash = (hash ^ reply[i]) * 0x100000001B3ull;
    const auto [from, to] = pass_.contentIndex.equal_range(hash);
    for (auto it = from; it != to; ++it) {
        const auto& bytes = pass_.contents[size_t(it->second)];
        if (std::equal(reply, reply + kDumpBlock, bytes.begin()))
            return it->second;
    }
    pass_.contents.emplace_back(reply, reply + kDumpBlock);
    const int content = int(pass_.contents.size() - 1);
    pass_.contentIndex.emplace(hash, content);
    return content;
}

void DumpJob::OnQuiet()
{
    if (state_ != DumpState::Waiting)
        return;
    // The end needs no listen more.
    pass_.quietSinceAnswer = true;
    pass_.listenForLate = false;
    pass_.placer.Quiet();
    pass_.droppedBefore = 0;
    if (std::exchange(pass_.inDoubtAtGiveUp, false) && MayReadAgainAtTheGiveUp()) {
        ReadAgainAtTheGiveUp();
        return;
    }
    if (!pass_.copyOfGo) {
        Advance();
        return;
    }
    // Nothing came after the copy: the ECU is asked where it stands, the block it sent last.
    // Had the copy been that block sent twice, with the next block's answer lost or late, its
    // answer is the next block.
    pass_.copyOfGo = false;
    state_ = DumpState::SendResend;
}

void DumpJob::OnDrained(size_t bytes)
{
    const auto before = std::exchange(pass_.droppedBefore, std::nullopt);
    if (!before || !Active())
        return;
    // Whole answers dropped are answers the ECU gave, whatever their bytes: no answer lost.
    // Anything else (part of one, or noise) tells nothing sure, and they are left as lost.
    const size_t answer = kDumpBlock + 1;
    const size_t dropped = *before + bytes;
    if (dropped > 0)
        Trace();
    if (dropped > 0 && dropped % answer == 0)
        pass_.placer.Drained(int(dropped / answer));
}

bool DumpJob::OutOfMemory()
{
    // Ends the dump: what was received goes, and the block is not counted.
    pass_.data = {};
    pass_.contents = {};
    pass_.contentIndex = {};
    host_.ShowBox("Out of memory", "Zelkcoms");
    Post(DP_ERROR, DE_BLOCK_NOT_STORED);
    RestorePort(host_, savedBaud_, savedParity_);
    state_ = DumpState::Idle;
    return true;
}

ReplyVerdict DumpJob::Advance()
{
    pass_.copyOfGo = false;
    const auto placed = uint32_t(std::min<int64_t>(pass_.placer.Count(), blockCount_));
    if (placed > pass_.received) {
        if (size_t(placed) * kDumpBlock > byteLimit_) {
            OutOfMemory();
            return ReplyVerdict::Good;
        }
        try {
            pass_.contents.reserve(pass_.contents.size() + 1);
        } catch (const std::bad_alloc&) {
            OutOfMemory();
            return ReplyVerdict::Good;
        }
        const uint32_t from = pass_.received;
        pass_.received = placed;
        pass_.stalls = 0;
        posted_ = placed;
        Post(DP_BLOCK_RECEIVED, static_cast<LParam>(pass_.received));
        if (rules_.dumpEndsOnTwoBlankBlocks) {
            const auto placing = pass_.placer.Contents(int(from), int(placed));
            for (const int content : placing) {
                const bool blank =
                    content >= 0 && std::all_of(pass_.contents[size_t(content)].begin(),
                                                pass_.contents[size_t(content)].end(),
                                                [](uint8_t b) { return b == 0xFF; });
                pass_.blankBlocks = blank ? pass_.blankBlocks + 1 : 0;
                if (pass_.blankBlocks == 2 && pass_.received < blockCount_) {
                    // Two erased blocks in a row: the rest of the memory is empty.
                    erasedEnd_ = true;
                    PassEnded();
                    state_ = EndWithExit() ? DumpState::SendExit : DumpState::SendAbort;
                    return ReplyVerdict::Good;
                }
            }
        }
    }
    // The ECU is never asked past its last block: what lies there is not the log, and may be
    // anything (old data of a longer one). A reading still short there is read again.
    // The last pass the download may read goes as far as the readings as likely as the one
    // taken have the ECU, where the one taken placed no block on a coincidence and nothing was
    // given up: where the same fault (an answer twice, noise taken for 'f') comes at every pass,
    // the passes before it read alike and ended a block short. (Beside a give-up, an answer lost
    // over a pair of equal blocks reads as a request lost: that one would ask past the count.)
    // In the last pass, the passes before may rule out the readings that have the ECU further
    // on, once the line is quiet (an answer still on its way would be one such reading's).
    const bool finalPass = int(passes_.size()) + 1 == MostPasses();
    const bool lastPass = finalPass && pass_.placer.Coincidences() == 0 && pass_.givenUp == 0;
    // A pass between the first and the last does so only where the passes before and it read
    // every block it placed surely: read whole, it then stands (PassEnded).
    const bool middlePass = !finalPass && !passes_.empty();
    const bool mayGo =
        EcuShortOfItsLast(lastPass, pass_.quietSinceAnswer &&
                                        (finalPass || (middlePass && SureOfEveryBlock()))) &&
        (finalPass || !EcuMayBeAtItsLast());
    if (!mayGo && pass_.received < readLimit_ && pass_.probedAt != pass_.received) {
        // A reading as likely has the ECU at its last block where the one taken has blocks to
        // come: the block the ECU sent last, asked again, tells them apart where their bytes
        // differ, and asks for nothing past the log.
        pass_.probedAt = pass_.received;
        state_ = DumpState::SendResend;
        return ReplyVerdict::Good;
    }
    const bool settled = pass_.received >= readLimit_ || !mayGo;
    if (settled && !pass_.quietSinceAnswer && pass_.endListens < kMostEndListens) {
        // The line is listened to before the end: a line a block ahead of the reading taken
        // (the ECU took noise for a request, and the answer to the last one is still on its
        // way) reads as one in step, and at the count, until that answer comes. Only as long
        // as for an answer right behind the last, after a give-up too: the ECU answers in
        // order, so once an answer came after it, the answer given up on came or is lost.
        ++pass_.endListens;
        state_ = DumpState::SendListen;
    } else if (settled && pass_.received >= readLimit_ && readLimit_ < blockCount_ &&
               passes_.size() == 1 && !passes_.front().complete.empty() &&
               !ReadsAsTheComplete(PlacePass(false))) {
        // The first pass ended a block short beside a complete reading, which this pass does
        // not bear out: the ECU may really have been a block short, and the log is read on to
        // its end rather than kept short.
        readLimit_ = blockCount_;
        return Advance();
    } else if (settled) {
        PassEnded(pass_.received < readLimit_);
        state_ = EndWithExit() ? DumpState::SendExit : DumpState::SendAbort;
    } else if (ListensBeforePair()) {
        // A pass before read a lone pair of equal blocks from here: the line is listened to
        // before the pair's second block is asked for, so that a copy of the answer just heard
        // comes as one more, not as the answer to the next request.
        pass_.pairListenedAt = int(pass_.received);
        state_ = DumpState::SendListen;
    } else if (pass_.goes > blockCount_ + pass_.givenUp + kGoesPastTheEnd) {
        // More 'G's went out than the ECU has blocks, and the line still reads as short of
        // them: what is placed is kept, and the rest named rather than asked for for ever.
        PassEnded(true);
        state_ = DumpState::SendAbort;
    } else {
        state_ = DumpState::SendNext;
    }
    return ReplyVerdict::Good;
}

void DumpJob::NameBlock(WParam code, uint32_t block)
{
    uncertain_ = true;
    Post(code, static_cast<LParam>(block));
}

DumpJob::Placed DumpJob::PlacePass(bool cutShort) const
{
    Placed placed;
    const uint32_t received = pass_.received;
    if (!rules_.dumpPlacesEveryCopy) {
        placed.image = pass_.data;
        return placed;
    }
    const auto placing = pass_.placer.Place(int(received), callerEnded_ || bounded_);
    for (uint32_t i = 0; i < received; ++i) {
        int content = placing.contents[i];
        // A block never heard in the reading taken takes the bytes of the one before it; it
        // is named.
        for (uint32_t back = i; content < 0 && back-- > 0;)
            content = placing.contents[back];
        if (content < 0)
            placed.image.insert(placed.image.end(), kDumpBlock, 0xFF);
        else
            placed.image.insert(placed.image.end(), pass_.contents[size_t(content)].begin(),
                                pass_.contents[size_t(content)].end());
    }
    placed.inDoubt = placing.inDoubt;
    placed.inDoubt.resize(std::max<size_t>(received, readLimit_), false);
    // A block that may have been framed a byte late.
    for (uint32_t i = 0; i < received; ++i) {
        if (std::find(pass_.misframed.begin(), pass_.misframed.end(), placing.contents[i]) !=
            pass_.misframed.end())
            placed.inDoubt[i] = true;
    }
    // A block placed from an answer that came too soon: beside it an answer more and one fewer
    // may have cancelled. (Every copy of those bytes: the reading may have placed either.)
    const bool paced = pass_.timed >= 4 * int(pass_.early.size());
    for (uint32_t i = 0; i < received && paced; ++i) {
        if (std::find(pass_.early.begin(), pass_.early.end(), placing.contents[i]) !=
            pass_.early.end())
            placed.inDoubt[i] = true;
    }
    placed.marked.assign(received, false);
    for (uint32_t i = 0; i < received; ++i)
        placed.marked[i] = placed.inDoubt[i] && !placing.inDoubt[i];
    placed.otherDoubt.assign(placed.inDoubt.size(), placing.everyBlock);
    for (uint32_t i = 0; i < received; ++i) {
        if (placed.marked[i] || placing.contents[i] < 0)
            placed.otherDoubt[i] = true;
    }
    for (const auto& parting : placing.partings) {
        placed.partings.emplace_back(parting.at, parting.content < 0
                                                     ? std::vector<uint8_t>{}
                                                     : pass_.contents[size_t(parting.content)]);
    }
    // Ended short of what it was to read, where the line could not tell where the ECU stood:
    // the blocks from the first one missing are not in the data.
    placed.cut = cutShort && received < readLimit_;
    if (placed.cut) {
        std::fill(placed.inDoubt.begin() + long(received), placed.inDoubt.end(), true);
        std::fill(placed.otherDoubt.begin() + long(received), placed.otherDoubt.end(), true);
    }
    for (size_t i = 0; i < placed.inDoubt.size(); ++i) {
        if (placed.inDoubt[i] && (i == 0 || !placed.inDoubt[i - 1]))
            placed.doubtful.push_back(int(i));
    }
    // A pass that heard the same bytes in two answers in a row and has a trace of a fault on the
    // line (a give-up, a spoilt answer, bytes dropped, or a reading that needed a fault or took an
    // answer given up on) is no sound line: beside blocks alike, a lost answer and one more
    // cancel and read as none. It is kept only as another pass reads it alike.
    placed.traced = pass_.heardTwice && (!pass_.traces.empty() || pass_.placer.Faults() > 0 ||
                                         pass_.placer.LateAnswers() > 0);
    // The answers a fault shifted lie between its trace and the answers alike that made up for
    // it; a fault without a trace (noise, an answer twice) may lie anywhere.
    if (placed.traced &&
        size_t(pass_.placer.Faults() + pass_.placer.LateAnswers()) <= pass_.traces.size()) {
        placed.tracedTo =
            std::max(pass_.lastTwice, *std::max_element(pass_.traces.begin(), pass_.traces.end()));
    }
    // Two answers alike in a row where the log's blocks differ elsewhere: the 'f' after them
    // cannot tell the next block with the same bytes from the answer sent twice with the next
    // request lost (that leaves no trace, and the copy comes at an answer's pace).
    if (pass_.heardTwice)
        placed.pair = LonePair(placed.image);
    return placed;
}

int DumpJob::LonePair(const std::vector<uint8_t>& image)
{
    int pair = -1;
    for (size_t at = kDumpBlock; at + kDumpBlock <= image.size(); at += kDumpBlock) {
        const auto block = image.begin() + long(at);
        // Erased memory is alike by nature (and two erased blocks end the log).
        if (!std::equal(block - long(kDumpBlock), block, block) ||
            std::all_of(block, block + long(kDumpBlock), [](uint8_t b) { return b == 0xFF; }))
            continue;
        if (pair >= 0)
            return -1;
        pair = int(at / kDumpBlock);
    }
    return pair;
}

uint32_t DumpJob::ReachOf(const Placed& placed) const
{
    if (placed.cut || (placed.traced && placed.tracedTo < 0))
        return blockCount_;
    int last = std::max(placed.traced ? placed.tracedTo : -1, placed.pair);
    for (size_t i = 0; i < placed.inDoubt.size(); ++i) {
        if (placed.inDoubt[i])
            last = std::max(last, int(i));
    }
    return std::min(blockCount_, uint32_t(last + 2));
}

DumpJob::Witnesses DumpJob::WitnessesOfThePass() const
{
    // The readings that have the ECU further on place blocks otherwise than the one taken. A
    // pass before that read every block alike with it (a witness) rules out each that places a
    // block it read surely otherwise: two passes whose faults fell at other places would not
    // read a block wrong alike. (Where the same fault comes at every pass, the passes are in
    // doubt at the same blocks, and rule out nothing; nor does a pass in doubt for a cause other
    // than a reading that parts from it, such as a run of equal blocks it may read short.)
    Witnesses witnesses;
    const auto taken = pass_.placer.Contents(0, int(pass_.received));
    for (const Kept& pass : passes_) {
        const size_t common = std::min(taken.size(), pass.image.size() / kDumpBlock);
        bool alike = common > 0;
        for (size_t i = 0; i < common && alike; ++i) {
            alike = taken[i] >= 0 && std::equal(pass_.contents[size_t(taken[i])].begin(),
                                                pass_.contents[size_t(taken[i])].end(),
                                                pass.image.begin() + long(i * kDumpBlock));
        }
        if (alike)
            witnesses.passes.push_back(&pass);
    }
    witnesses.own = witnesses.passes.size();
    if (witnesses.passes.empty())
        return witnesses;
    // The pass under way reads a block surely where no reading of it parts from the one taken
    // at or before it (or another witness rules each out there): it rules out where a witness's
    // readings part, but never a reading of its own. Not once it gave up two requests in a row
    // with no block placed between: the answers after may answer either or both late, and its
    // readings as likely do not follow every way they were lost.
    if (!pass_.givenUpInARow) {
        Placed placed = PlacePass(false);
        witnesses.self.emplace();
        witnesses.self->image = std::move(placed.image);
        witnesses.self->inDoubt = std::move(placed.inDoubt);
        witnesses.self->partings = std::move(placed.partings);
        witnesses.self->otherDoubt = std::move(placed.otherDoubt);
    }
    // A witness reads a block surely where nothing puts it in doubt but readings that another
    // witness rules out where they first part from it (a block that one reads surely, with other
    // bytes): the faults of two passes fell at other places.
    for (size_t w = 0; w < witnesses.Count(); ++w)
        witnesses.ruledOut.emplace_back(witnesses.At(w).partings.size(), false);
    for (bool more = true; more;) {
        more = false;
        for (size_t w = 0; w < witnesses.Count(); ++w) {
            for (size_t k = 0; k < witnesses.At(w).partings.size(); ++k) {
                const auto& [at, bytes] = witnesses.At(w).partings[k];
                for (size_t v = 0; v < witnesses.Count() && !witnesses.ruledOut[w][k]; ++v) {
                    if (v != w && witnesses.Sure(v, at) && witnesses.Otherwise(v, at, bytes)) {
                        witnesses.ruledOut[w][k] = true;
                        more = true;
                    }
                }
            }
        }
    }
    return witnesses;
}

bool DumpJob::Witnesses::Sure(size_t w, int index) const
{
    const Kept& pass = At(w);
    const auto at = size_t(index);
    if (at >= pass.inDoubt.size() || (at + 1) * kDumpBlock > pass.image.size())
        return false;
    if (!pass.inDoubt[at])
        return true;
    if (at < pass.otherDoubt.size() && pass.otherDoubt[at])
        return false;
    for (size_t k = 0; k < pass.partings.size(); ++k) {
        if (pass.partings[k].first <= index && !ruledOut[w][k])
            return false;
    }
    return true;
}

bool DumpJob::Witnesses::Otherwise(size_t w, int index, const std::vector<uint8_t>& bytes) const
{
    return !bytes.empty() && !std::equal(bytes.begin(), bytes.end(),
                                         At(w).image.begin() + long(size_t(index) * kDumpBlock));
}

bool DumpJob::EcuShortOfItsLast(bool likeliest, bool byPassesBefore) const
{
    if (pass_.placer.EcuBlock(likeliest) + 1 < int(blockCount_))
        return true;
    if (!byPassesBefore)
        return false;
    const Witnesses witnesses = WitnessesOfThePass();
    const auto refutes = [&](int index, int content) {
        for (size_t w = 0; w < witnesses.own; ++w) {
            if (witnesses.Sure(w, index) &&
                witnesses.Otherwise(w, index, pass_.contents[size_t(content)]))
                return true;
        }
        return false;
    };
    // A pass before whose every reading placed the same bytes last, inside the log, heard a block
    // of the log that the ECU sent after every other it heard. A reading that places every block
    // of the log, none with those bytes, leaves that block out; the reading taken, short of the
    // last block, still has a place for it past its own. Not where the log may yet be read once
    // more: its own reading then settles, not bytes another pass heard.
    const bool heardBefore = !MayReadOnceMore() &&
                             std::any_of(passes_.begin(), passes_.end(),
                                         [](const Kept& pass) { return !pass.lastInside.empty(); });
    const auto leavesOut = [&](const std::vector<int>& blocks) {
        if (!heardBefore || std::find(blocks.begin(), blocks.end(), -1) != blocks.end())
            return false;
        return std::any_of(passes_.begin(), passes_.end(), [&](const Kept& pass) {
            return !pass.lastInside.empty() &&
                   std::none_of(blocks.begin(), blocks.end(), [&](int content) {
                       return pass_.contents[size_t(content)] == pass.lastInside;
                   });
        });
    };
    return (witnesses.own > 0 || heardBefore) &&
           pass_.placer.EcuBlock(likeliest, refutes, leavesOut) + 1 < int(blockCount_);
}

std::vector<uint8_t> DumpJob::LastHeardInside() const
{
    const auto last = pass_.placer.LastHeardInside();
    return last ? pass_.contents[size_t(*last)] : std::vector<uint8_t>{};
}

bool DumpJob::SureOfEveryBlock() const
{
    const Witnesses witnesses = WitnessesOfThePass();
    if (!witnesses.self || witnesses.own == 0)
        return false;
    for (uint32_t i = 0; i < pass_.received; ++i) {
        if (!witnesses.Sure(witnesses.own, int(i)))
            return false;
    }
    return true;
}

bool DumpJob::EcuMayBeAtItsLast() const
{
    // Where every 'G' sent was heard the ECU is at its last block, and a reading followed has
    // it there: a request lost that the line could not tell from an answer lost beside a block
    // of the same bytes reads a block behind the ECU. A pass that is not the last ends there,
    // and the log is read again, rather than ask past the count.
    return endedAtGiveUp_ && !callerEnded_ && !bounded_ && pass_.goes >= blockCount_ &&
           pass_.placer.FurthestEcuBlock() + 1 >= int(blockCount_);
}

bool DumpJob::ListensBeforePair() const
{
    const auto at = int(pass_.received);
    return at > 0 && !pass_.quietSinceAnswer && pass_.pairListenedAt != at &&
           std::any_of(passes_.begin(), passes_.end(),
                       [&](const Kept& pass) { return pass.pair == at; });
}

bool DumpJob::PairReadBefore(const Placed& placed) const
{
    // A pass before that read a lone pair the pass reads otherwise: neither is settled by the
    // other.
    for (const Kept& pass : passes_) {
        const auto through = long(std::min(size_t(std::max(pass.pair + 1, 0)) * kDumpBlock,
                                           std::min(pass.image.size(), placed.image.size())));
        if (!std::equal(placed.image.begin(), placed.image.begin() + through, pass.image.begin()))
            return false;
    }
    if (placed.pair < 0)
        return true;
    const auto through = long(placed.pair + 1) * long(kDumpBlock);
    const auto readsAlike = [&](const std::vector<uint8_t>& image) {
        return long(image.size()) >= through &&
               std::equal(placed.image.begin(), placed.image.begin() + through, image.begin());
    };
    return std::any_of(passes_.begin(), passes_.end(),
                       [&](const Kept& pass) {
                           return readsAlike(pass.image) || readsAlike(pass.complete);
                       }) ||
           (endedAtGiveUp_ && readsAlike(endedAtGiveUp_->complete));
}

bool DumpJob::ReadsErasedWhereDataWasRead(const Placed& placed) const
{
    const auto erased = [](auto block) {
        return std::all_of(block, block + long(kDumpBlock), [](uint8_t b) { return b == 0xFF; });
    };
    for (const Kept& pass : passes_) {
        const size_t common = std::min(placed.image.size(), pass.image.size());
        for (size_t at = 0; at < common; at += kDumpBlock) {
            if (erased(placed.image.begin() + long(at)) && !erased(pass.image.begin() + long(at)))
                return true;
        }
    }
    return false;
}

bool DumpJob::InDoubtAtEveryBlockBeside(const Placed& placed, const Kept& pass) const
{
    if (int(passes_.size()) + 1 >= MostPasses() || callerEnded_ || bounded_)
        return false;
    const size_t blocks = placed.image.size() / kDumpBlock;
    const size_t common = std::min(blocks, pass.image.size() / kDumpBlock);
    return blocks > 0 &&
           std::all_of(placed.inDoubt.begin(), placed.inDoubt.begin() + long(blocks),
                       [](bool doubt) { return doubt; }) &&
           std::any_of(pass.inDoubt.begin(),
                       pass.inDoubt.begin() + long(std::min(common, pass.inDoubt.size())),
                       [](bool doubt) { return doubt; }) &&
           FaultedWhereThePassBefore(pass);
}

bool DumpJob::FaultedWhereThePassBefore(const Kept& pass) const
{
    return std::any_of(pass_.traces.begin(), pass_.traces.end(), [&](int block) {
        return std::find(pass.traces.begin(), pass.traces.end(), block) != pass.traces.end();
    });
}

bool DumpJob::DoubtsEachOther(const Placed& placed, const Kept& pass) const
{
    const size_t blocks = placed.image.size() / kDumpBlock;
    const size_t common = std::min(blocks, pass.image.size() / kDumpBlock);
    return blocks > 0 && placed.inDoubt.size() >= blocks &&
           std::all_of(placed.inDoubt.begin(), placed.inDoubt.begin() + long(blocks),
                       [](bool doubt) { return doubt; }) &&
           std::any_of(pass.inDoubt.begin(),
                       pass.inDoubt.begin() + long(std::min(common, pass.inDoubt.size())),
                       [](bool doubt) { return doubt; });
}

bool DumpJob::MayReadForAWitness() const
{
    // Not the line's rate (ReadsOnceMore): the pass is not asked to read soundly, only to show
    // bytes, which a pass in doubt shows as well.
    return !callerEnded_ && !bounded_ && passesMore_ < kMostPassesMore;
}

bool DumpJob::ReadsBytesTheOtherLacks(const std::vector<uint8_t>& image,
                                      const std::vector<uint8_t>& other)
{
    for (size_t at = 0; at + kDumpBlock <= image.size(); at += kDumpBlock) {
        const auto block = image.begin() + long(at);
        if (std::all_of(block, block + long(kDumpBlock), [](uint8_t b) { return b == 0xFF; }))
            continue;
        bool found = false;
        for (size_t o = 0; o + kDumpBlock <= other.size() && !found; o += kDumpBlock)
            found = std::equal(block, block + long(kDumpBlock), other.begin() + long(o));
        if (!found)
            return true;
    }
    return false;
}

bool DumpJob::ReadsAPairApart(const std::vector<uint8_t>& image, const std::vector<uint8_t>& other,
                              size_t from)
{
    const auto alike = [](const std::vector<uint8_t>& in, size_t i) {
        return std::equal(in.begin() + long((i - 1) * kDumpBlock),
                          in.begin() + long(i * kDumpBlock), in.begin() + long(i * kDumpBlock));
    };
    const size_t common = std::min(image.size(), other.size()) / kDumpBlock;
    for (size_t i = std::max<size_t>(from, 1); i < common; ++i) {
        if (alike(other, i) && !alike(image, i))
            return true;
    }
    return false;
}

bool DumpJob::DeferredStands(const Placed& placed) const
{
    const size_t common = std::min(placed.image.size(), deferred_.size()) / kDumpBlock;
    for (size_t i = 0; i < common; ++i) {
        const auto at = long(i * kDumpBlock);
        if (i < placed.inDoubt.size() && !placed.inDoubt[i] &&
            !std::equal(placed.image.begin() + at, placed.image.begin() + at + long(kDumpBlock),
                        deferred_.begin() + at))
            return false;
    }
    return true;
}

bool DumpJob::ReadsAsTheComplete(const Placed& placed) const
{
    if (passes_.size() != 1 || passes_.front().complete.empty())
        return false;
    const auto& complete = passes_.front().complete;
    return placed.doubtful.empty() && !placed.traced && placed.image.size() <= complete.size() &&
           std::equal(placed.image.begin(), placed.image.end(), complete.begin());
}

void DumpJob::PassEnded(bool cutShort)
{
    if (!rules_.dumpPlacesEveryCopy || pass_.named || handedOver_)
        return;
    pass_.named = true;
    // The pass after a give-up met the same give-up at the same block, and no other fault: the
    // line has shown the fault comes there at every pass (MostPasses).
    if (givenUpAgain_ && passes_.empty() && endedAtGiveUp_ &&
        pass_.traces == endedAtGiveUp_->traces)
        sameGiveUpAgain_ = true;
    Placed placed = PlacePass(cutShort);
    const size_t blocks = placed.image.size() / kDumpBlock;
    // The first pass's blocks stand beyond what a later pass reads (not where the pass ended
    // before that by itself, on erased memory).
    const bool limited = pass_.received >= readLimit_ && readLimit_ < blockCount_;
    if (limited && ReadsAsTheComplete(placed)) {
        // A sound reading of the blocks where the first pass's readings part: the complete one
        // stands, and every other reading as likely is ruled out.
        Finish(passes_.front().complete, {});
        return;
    }
    const auto withTheRest = [&](std::vector<uint8_t> image) {
        if (limited && !passes_.empty() && passes_.front().image.size() > image.size())
            image.insert(image.end(), passes_.front().image.begin() + long(image.size()),
                         passes_.front().image.end());
        return image;
    };
    // A pass read again only in part that reads otherwise than the first: the first pass's
    // blocks past it may be out of place with it, and the whole log is read again.
    const auto& firstImage = passes_.empty() ? placed.image : passes_.front().image;
    const size_t common = std::min(placed.image.size(), firstImage.size());
    const bool otherwise =
        limited &&
        !std::equal(placed.image.begin(), placed.image.begin() + long(common), firstImage.begin());
    if (placed.doubtful.empty() && !placed.traced && !otherwise && PairReadBefore(placed) &&
        !ReadsErasedWhereDataWasRead(placed)) {
        auto image = withTheRest(std::move(placed.image));
        // A pair a pass before read alike, as this one, through its second block is borne by
        // two passes (as PairReadBefore): a witness more would settle nothing there. (Not past
        // the blocks this pass read: the first pass's blocks after them are its own.)
        size_t borne = 0;
        for (const Kept& pass : passes_) {
            const size_t common = std::min({image.size(), pass.image.size(), blocks * kDumpBlock});
            const auto differ =
                std::mismatch(image.begin(), image.begin() + long(common), pass.image.begin());
            borne = std::max(borne, size_t(differ.first - image.begin()) / kDumpBlock);
        }
        if (int(passes_.size()) + 1 >= MostPasses() && !endBefore_ && MayReadForAWitness() &&
            std::any_of(passes_.begin(), passes_.end(), [&](const Kept& pass) {
                return ReadsAPairApart(pass.image, image, borne);
            })) {
            // The last pass reads two blocks alike that a pass before read apart, and no pass
            // before read alike: an answer twice reads as a pair as well. The log is read once
            // more for a witness.
            settledInDoubt_ = true;
            placed.image = image;
            KeepAndReadAgain(std::move(placed), otherwise, std::move(image), {});
            return;
        }
        Finish(std::move(image), {});
        return;
    }
    // A pass read before with the same bytes, in doubt elsewhere, settles the doubt: two
    // passes whose faults fell at other places would not place a block wrong alike. (In doubt
    // at the same blocks, the line may have read alike twice.) Not a pass cut short: on blocks
    // that are all alike, every pass short of the count reads the same.
    const bool whole = pass_.received >= readLimit_;
    std::vector<uint8_t> deferred;
    for (const auto& pass : passes_) {
        const size_t common = std::min(blocks, pass.image.size() / kDumpBlock);
        bool shared = std::any_of(placed.doubtful.begin(), placed.doubtful.end(), [&](int b) {
            return std::binary_search(pass.doubtful.begin(), pass.doubtful.end(), b);
        });
        // A doubt of this pass past the blocks the other read is settled by nothing.
        for (size_t i = common; i < placed.inDoubt.size() && !shared; ++i)
            shared = placed.inDoubt[i] && i < blocks;
        const bool alike =
            std::equal(placed.image.begin(), placed.image.begin() + long(common * kDumpBlock),
                       pass.image.begin());
        // (A lone pair of equal blocks read alike again is the log's.)
        if (whole && alike && !shared && (common == blocks || !placed.traced) &&
            placed.pair < int(common)) {
            if (!InDoubtAtEveryBlockBeside(placed, pass)) {
                if (DoubtsEachOther(placed, pass) && MayReadForAWitness() &&
                    FaultedWhereThePassBefore(pass) &&
                    std::any_of(passes_.begin(), passes_.end(), [&](const Kept& before) {
                        return ReadsAPairApart(before.image, placed.image);
                    })) {
                    // The passes ran out on two that neither is sure of: the log is read once
                    // more for a witness, and the reading they bear is handed over unless that
                    // pass reads bytes it has nowhere (FinishAsBefore). Only where it may lack
                    // some: both passes met a fault at the same block, so may have placed a
                    // block wrong alike, and a pass before read apart a pair of equal blocks it
                    // holds, which a copy taken for the next block makes. Elsewhere they stand.
                    auto image = withTheRest(placed.image);
                    if (!endBefore_)
                        settledInDoubt_ = true;
                    KeepAndReadAgain(std::move(placed), otherwise, std::move(image), {});
                    return;
                }
                Finish(withTheRest(std::move(placed.image)), {});
                return;
            }
            if (deferred.empty())
                deferred = withTheRest(placed.image);
        }
    }
    // Read whole, with every reading that places a block otherwise ruled out by a pass before
    // that read it surely with other bytes (and those passes' own such readings by it, in turn):
    // the faults of the passes fell at other places, and the pass stands.
    if (!callerEnded_ && !bounded_ && !placed.cut && pass_.received >= blockCount_ &&
        readLimit_ >= blockCount_ && PairReadBefore(placed) &&
        !ReadsErasedWhereDataWasRead(placed) && SureOfEveryBlock()) {
        Finish(std::move(placed.image), {});
        return;
    }
    if (!deferred_.empty() && int(passes_.size()) + 1 >= MostPasses() && DeferredStands(placed)) {
        // The last pass reads nothing otherwise where it is sure: the reading the two passes
        // before bore stands, as it would have had they settled each other.
        Finish(deferred_, {});
        return;
    }
    // Never once the caller has ended the dump (a stop keeps what came so far).
    if (!callerEnded_ && !bounded_ && int(passes_.size()) + 1 < MostPasses()) {
        // The line cannot tell: the ECU keeps its log past an abort, and is asked again, as
        // far as one block past the last block in doubt of any pass.
        const uint32_t reach = otherwise ? blockCount_ : ReachOf(placed);
        uint32_t limit = reach;
        for (const auto& pass : passes_)
            limit = std::max(limit, pass.reach);
        std::vector<uint8_t> complete;
        if (placed.cut && passes_.empty()) {
            // Short where a reading as likely ends at the count (it has the ECU at its last
            // block, which is never asked past): the next pass reads only as far as one block
            // past where every other reading parts from it, and past the doubts and traces the
            // line left, and that reading stands or falls by it there.
            if (const auto reading = pass_.placer.CompleteReading(int(blockCount_))) {
                for (const int content : reading->contents)
                    complete.insert(complete.end(), pass_.contents[size_t(content)].begin(),
                                    pass_.contents[size_t(content)].end());
                Placed line;
                line.inDoubt = std::move(placed.marked);
                line.traced = placed.traced;
                line.tracedTo = placed.tracedTo;
                line.pair = placed.pair;
                limit = std::max(std::min(blockCount_, uint32_t(reading->settledBy + 1)),
                                 ReachOf(line));
            }
        }
        passes_.push_back({std::move(placed.image), placed.doubtful, placed.inDoubt, pass_.traces,
                           placed.traced, reach, std::move(complete), placed.pair,
                           std::move(placed.partings), std::move(placed.otherDoubt),
                           LastHeardInside()});
        readLimit_ = limit;
        readAgain_ = true;
        if (!deferred.empty())
            deferred_ = std::move(deferred);
        return;
    }
    // A first pass read whole with nothing in doubt but its lone pair of equal blocks, where
    // this one is not: it is handed over, and where any pass reads otherwise is in doubt, and
    // every block in doubt in any.
    const Kept& first = passes_.front();
    if (first.pair >= 0 && !first.traced && first.doubtful.empty() &&
        first.image.size() >= size_t(blockCount_) * kDumpBlock &&
        (placed.traced || !placed.doubtful.empty() || placed.cut)) {
        std::vector<int> doubtful = placed.doubtful;
        const auto differ = [&](const std::vector<uint8_t>& other) {
            const size_t common = std::min(other.size(), first.image.size());
            const auto at =
                std::mismatch(other.begin(), other.begin() + long(common), first.image.begin());
            if (at.first != other.begin() + long(common))
                doubtful.push_back(int(size_t(at.first - other.begin()) / kDumpBlock));
        };
        differ(placed.image);
        for (const auto& pass : passes_) {
            differ(pass.image);
            doubtful.insert(doubtful.end(), pass.doubtful.begin(), pass.doubtful.end());
        }
        if (ReadsOnceMore(placed, first.image, doubtful)) {
            KeepAndReadAgain(std::move(placed), otherwise, first.image, std::move(doubtful));
            return;
        }
        if (endBefore_) {
            FinishAsBefore(placed);
            return;
        }
        Finish(first.image, std::move(doubtful));
        return;
    }
    // Where the passes read differ is in doubt too, and so is every block in doubt in any.
    std::vector<int> doubtful = placed.doubtful;
    for (const auto& pass : passes_) {
        const size_t common = std::min(placed.image.size(), pass.image.size());
        const auto differ = std::mismatch(pass.image.begin(), pass.image.begin() + long(common),
                                          placed.image.begin());
        const auto block = size_t(differ.second - placed.image.begin()) / kDumpBlock;
        if (block < common / kDumpBlock)
            doubtful.push_back(int(block));
        // The first pass's blocks past those read again are its own, doubts and all.
        if (&pass == &passes_.front()) {
            for (const int block : pass.doubtful)
                if (size_t(block) >= placed.image.size() / kDumpBlock)
                    doubtful.push_back(block);
        }
    }
    auto image = withTheRest(placed.image);
    // Erased memory where a pass before read data (named: the passes read it otherwise): noise
    // taken for 'G' may have run the ECU past the count and the memory past the log read as the
    // log's last blocks, where the data a pass heard came from the log.
    const auto erased = [](auto block) {
        return std::all_of(block, block + long(kDumpBlock), [](uint8_t b) { return b == 0xFF; });
    };
    for (size_t at = 0; at < image.size(); at += kDumpBlock) {
        for (const auto& pass : passes_) {
            if (erased(image.begin() + long(at)) && at + kDumpBlock <= pass.image.size() &&
                !erased(pass.image.begin() + long(at)))
                std::copy_n(pass.image.begin() + long(at), kDumpBlock, image.begin() + long(at));
        }
    }
    const auto all = int(image.size() / kDumpBlock);
    doubtful.erase(
        std::remove_if(doubtful.begin(), doubtful.end(), [&](int block) { return block > all; }),
        doubtful.end());
    if (ReadsOnceMore(placed, image, doubtful)) {
        KeepAndReadAgain(std::move(placed), otherwise, std::move(image), std::move(doubtful));
        return;
    }
    if (endBefore_) {
        FinishAsBefore(placed);
        return;
    }
    Finish(std::move(image), std::move(doubtful));
}

void DumpJob::FinishAsBefore(const Placed& placed)
{
    const auto& before = endBefore_->first;
    if (settledInDoubt_ && ReadsBytesTheOtherLacks(placed.image, before)) {
        // Bytes of the log the reading two passes bore has nowhere: it lost a block, and where
        // the last pass first reads otherwise is named.
        const size_t common = std::min(placed.image.size(), before.size());
        const auto differ = std::mismatch(placed.image.begin(), placed.image.begin() + long(common),
                                          before.begin());
        const auto block = int(size_t(differ.first - placed.image.begin()) / kDumpBlock);
        if (size_t(block) < common / kDumpBlock) {
            Finish(before, {block});
            return;
        }
    }
    Finish(endBefore_->first, endBefore_->second);
}

bool DumpJob::MayReadOnceMore() const
{
    if (callerEnded_ || bounded_ || passesMore_ >= kMostPassesMore)
        return false;
    // A pass more settles only where it reads without a fault: on a line whose faults left as
    // many traces as one in every count of requests sent (a pass's worth on a sound line), the
    // next pass would most likely be in doubt too.
    size_t traces = pass_.traces.size();
    for (const Kept& pass : passes_)
        traces += pass.traces.size();
    return traces * blockCount_ < requests_;
}

bool DumpJob::ReadsOnceMore(const Placed& placed, const std::vector<uint8_t>& image,
                            const std::vector<int>& doubtful) const
{
    // The passes ran out with a block to be named (or the log a block short). Where this pass
    // is in doubt at other places than every pass before, the line has not shown that it
    // cannot settle: a fault at the same place each time would leave the same doubt. The log
    // is read again, a bounded few times more.
    const bool named = !doubtful.empty() || (counted_ && !option1_ && !erasedEnd_ &&
                                             image.size() < size_t(blockCount_) * kDumpBlock);
    if (!named || !MayReadOnceMore())
        return false;
    const size_t blocks = placed.image.size() / kDumpBlock;
    // Two passes before in the same doubt at the same place, and this one in doubt with the same
    // traces: the line has shown that the fault comes there every pass, though this pass (read
    // to another reach, or as the last) places it otherwise.
    for (size_t i = 0; i < passes_.size(); ++i) {
        for (size_t j = i + 1; j < passes_.size(); ++j) {
            const Kept& a = passes_[i];
            const Kept& b = passes_[j];
            if (!a.doubtful.empty() && a.doubtful == b.doubtful && a.traced == b.traced &&
                a.traces == b.traces && a.image == b.image && !placed.doubtful.empty() &&
                placed.traced == a.traced && pass_.traces == a.traces &&
                placed.image.size() != a.image.size())
                return false;
        }
    }
    return std::none_of(passes_.begin(), passes_.end(), [&](const Kept& pass) {
        const size_t common = std::min(placed.image.size(), pass.image.size());
        if (!std::equal(placed.image.begin(), placed.image.begin() + long(common),
                        pass.image.begin()) ||
            pass.traced != placed.traced)
            return false;
        if (pass.image.size() / kDumpBlock == blocks && pass.doubtful == placed.doubtful)
            return true;
        // Passes limited to other reaches read to other lengths: over the blocks both read, the
        // same doubts at the same blocks are the same fault at the same place.
        const auto within = [&](const std::vector<int>& doubtful) {
            std::vector<int> in;
            for (const int b : doubtful)
                if (size_t(b) < common / kDumpBlock)
                    in.push_back(b);
            return in;
        };
        return !placed.doubtful.empty() && within(pass.doubtful) == within(placed.doubtful) &&
               !within(placed.doubtful).empty() && !pass_.traces.empty() &&
               pass.traces == pass_.traces;
    });
}

void DumpJob::KeepAndReadAgain(Placed placed, bool otherwise, std::vector<uint8_t> image,
                               std::vector<int> doubtful)
{
    // Where the passes more do not settle the log, it is handed over as it was when the passes
    // ran out: a pass more only settles, never moves a block.
    if (!endBefore_)
        endBefore_.emplace(std::move(image), std::move(doubtful));
    ++passesMore_;
    const uint32_t reach = otherwise ? blockCount_ : ReachOf(placed);
    uint32_t limit = reach;
    for (const auto& pass : passes_)
        limit = std::max(limit, pass.reach);
    passes_.push_back({std::move(placed.image),
                       placed.doubtful,
                       placed.inDoubt,
                       pass_.traces,
                       placed.traced,
                       reach,
                       {},
                       placed.pair,
                       std::move(placed.partings),
                       std::move(placed.otherDoubt),
                       LastHeardInside()});
    readLimit_ = limit;
    readAgain_ = true;
}

void DumpJob::HandOver(bool cutShort)
{
    if (handedOver_)
        return;
    if (!rules_.dumpPlacesEveryCopy) {
        handedOver_ = true;
        image_ = pass_.data;
        return;
    }
    if (endBefore_) {
        // Ended in a pass more (ReadsOnceMore): the log as it was where the passes ran out.
        pass_.named = true;
        Finish(endBefore_->first, endBefore_->second);
        return;
    }
    // The most that was read: the longest of the passes (the first, where they read as much),
    // with its blocks in doubt named. A pass that ended to be read again is among them.
    const Kept* longest = endedAtGiveUp_ ? &*endedAtGiveUp_ : nullptr;
    for (const auto& pass : passes_) {
        if (!longest || pass.image.size() > longest->image.size())
            longest = &pass;
    }
    if (!pass_.named) {
        pass_.named = true;
        Placed placed = PlacePass(cutShort);
        if (!longest || placed.image.size() > longest->image.size()) {
            Finish(std::move(placed.image), std::move(placed.doubtful));
            return;
        }
    }
    if (!longest) {
        Finish({}, {});
        return;
    }
    Finish(longest->image, longest->doubtful);
}

void DumpJob::Finish(std::vector<uint8_t> image, std::vector<int> doubtful)
{
    handedOver_ = true;
    image_ = std::move(image);
    const auto blocks = int(image_.size() / kDumpBlock);
    // Short of the count the download read to: the first block missing is named, whatever else
    // is; not where erased memory ended it, nor where the caller stopped it before every block
    // was asked for.
    const bool stoppedShort = callerEnded_ && pass_.goes < blockCount_;
    if (rules_.dumpPlacesEveryCopy && counted_ && !option1_ && !stoppedShort && !erasedEnd_ &&
        uint32_t(blocks) < blockCount_)
        doubtful.push_back(blocks);
    std::sort(doubtful.begin(), doubtful.end());
    doubtful.erase(std::unique(doubtful.begin(), doubtful.end()), doubtful.end());
    for (const int block : doubtful) {
        // Said as what was done there: a block kept with the bytes of the one before it, or
        // a block of other bytes placed where another reading has such a copy.
        const auto at = size_t(block) * kDumpBlock;
        const bool kept = block > 0 && block < blocks &&
                          std::equal(image_.begin() + long(at - kDumpBlock),
                                     image_.begin() + long(at), image_.begin() + long(at));
        NameBlock(kept || block >= blocks ? DP_BLOCK_UNCERTAIN : DP_COPY_LEFT_OUT, uint32_t(block));
    }
    settledEnd_ = doubtful.empty() && !callerEnded_ && !bounded_;
}

// Appends a good block and asks for the next one (or ends).
ReplyVerdict DumpJob::AppendBlock(const uint8_t* reply)
{
    if (rules_.dumpEndsOnTwoBlankBlocks) {
        const bool blank =
            std::all_of(reply, reply + kDumpBlock, [](uint8_t b) { return b == 0xFF; });
        pass_.blankBlocks = blank ? pass_.blankBlocks + 1 : 0;
    }
    // Two erased blocks in a row: the rest of the memory is empty.
    const bool erasedToTheEnd = pass_.blankBlocks == 2;
    bool stored = pass_.data.size() + kDumpBlock <= byteLimit_;
    if (stored) {
        try {
            pass_.data.insert(pass_.data.end(), reply, reply + kDumpBlock);
        } catch (const std::bad_alloc&) {
            stored = false;
        }
    }
    if (!stored) {
        OutOfMemory();
        return ReplyVerdict::Good;
    }
    ++pass_.received;
    if (pass_.received == blockCount_ || erasedToTheEnd)
        state_ = EndWithExit() ? DumpState::SendExit : DumpState::SendAbort;
    else
        state_ = DumpState::SendNext;
    posted_ = pass_.received;
    Post(DP_BLOCK_RECEIVED, static_cast<LParam>(pass_.received));
    return ReplyVerdict::Good;
}

bool DumpJob::EndWithExit() const
{
    if (!rules_.dumpPlacesEveryCopy)
        return option2_ && !uncertain_ && !readAgain_;
    return option2_ && settledEnd_ && !readAgain_;
}

ReplyVerdict DumpJob::EndReply(QueryKind kind, const uint8_t* reply, size_t count)
{
    const uint8_t echo = kind == QueryKind::DumpExit ? kExit : kAbort;
    const bool echoed = count > 0 && reply[0] == echo;
    if (readAgain_ && !echoed && ++badEchoes_ < kMostBadEchoes) {
        // Not the echo, but what was still on its way (answers given up on): it is dropped
        // with the rest, and the dump selected again, which the ECU takes in the dump or out
        // of it.
        ReadAgain();
        return ReplyVerdict::Bad;
    }
    if (readAgain_ && !echoed) {
        // The line will not settle: the download ends with what was read, and the ECU is
        // asked once more to leave the dump.
        readAgain_ = false;
        HandOver(false);
        state_ = DumpState::SendAbort;
        return ReplyVerdict::Bad;
    }
    if (readAgain_) {
        ReadAgain();
        return ReplyVerdict::Good;
    }
    HandOver(false);
    if (rules_.dumpPlacesEveryCopy && count > 0 && !echoed && LeftOverOfLast(reply)) {
        // The byte taken for the answer is the last block's own sum, left over: that block
        // was read a byte late, and the echo is right behind it. (The request's own echo is
        // taken as the echo, though a sum may have its value.)
        for (size_t at = 0; at + kDumpBlock <= image_.size(); at += kDumpBlock) {
            if (std::equal(pass_.lastGood.begin(), pass_.lastGood.begin() + kDumpBlock,
                           image_.begin() + long(at)))
                NameBlock(DP_BLOCK_UNCERTAIN, uint32_t(at / kDumpBlock));
        }
    }
    // Any reply ends the dump: an ECU that answered heard a byte, and one out of its dump would
    // take the request sent again as the start of another (four 'Z's are a programming
    // handshake). What may still be on its way behind it is dropped.
    if (rules_.dumpPlacesEveryCopy && !echoed)
        host_.Purge();
    RestorePort(host_, savedBaud_, savedParity_);
    End();
    return ReplyVerdict::Good;
}

void DumpJob::ReadAgain()
{
    // At the port's own rate, as the dump was first selected.
    RestorePort(host_, savedBaud_, savedParity_);
    readAgain_ = false;
    const int reselected = reselected_;
    Reselect();
    reselected_ = reselected;
}

void DumpJob::EndUnanswered()
{
    // An ECU that left the dump on noise answers neither: what was read is handed over rather
    // than the request sent for ever.
    if (rules_.dumpPlacesEveryCopy && ++endFailures_ >= kMostEndRequests) {
        RestorePort(host_, savedBaud_, savedParity_);
        End();
    }
}

// Hands what was read to the dump's window as one memory block, and ends the dump.
void DumpJob::End()
{
    HandOver(false);
    state_ = DumpState::Idle;
    // The window keeps as many blocks as it was last told were received.
    const auto blocks = uint32_t(image_.size() / kDumpBlock);
    if (blocks != posted_)
        Post(DP_BLOCK_RECEIVED, static_cast<LParam>(blocks));
    void* block = nullptr;
    if (!image_.empty()) {
        block = os::MemBlockAlloc(image_.size());
        if (!block) {
            image_ = {};
            host_.ShowBox("Out of memory", "Zelkcoms");
            Post(DP_ERROR, DE_BLOCK_NOT_STORED);
            return;
        }
        std::memcpy(block, image_.data(), image_.size());
        image_ = {};
    }
    pass_ = Pass{};
    passes_ = {};
    // Once posted the block is the receiver's; a block nobody can receive is ours to free.
    if (!host_.PostBlock(window_, WM_DUMPPROGRESS, DP_DONE, block))
        os::MemBlockFree(block);
}

bool DumpJob::MayReadAgainAtTheGiveUp() const
{
    return rules_.dumpPlacesEveryCopy && passes_.empty() && !endedAtGiveUp_ && !callerEnded_ &&
           !bounded_ && pass_.received > 0 && pass_.received < blockCount_;
}

void DumpJob::ReadAgainAtTheGiveUp()
{
    // Read on, the pass would end a block short where the request was lost, or a block early
    // where the answer was, and either way only reading the log again from its first block
    // tells, as far as the block given up on: it costs least read again now. The next pass
    // reads the whole log as the first would have, and the passes it may take are not cut by
    // this one. This one's reading with the answer lost has the block asked again in the place
    // given up on: a later pass that reads a lone pair of equal blocks there reads it alike.
    const auto at = size_t(pass_.received);
    const auto& asked = pass_.contents[size_t(pass_.lastHeard)];
    pass_.named = true;
    Placed placed = PlacePass(true);
    Kept ended{std::move(placed.image),
               placed.doubtful,
               placed.inDoubt,
               pass_.traces,
               placed.traced,
               blockCount_,
               {},
               -1,
               {},
               {},
               {}};
    ended.complete.assign(ended.image.begin(),
                          ended.image.begin() +
                              long(std::min(ended.image.size(), at * kDumpBlock)));
    ended.complete.insert(ended.complete.end(), asked.begin(), asked.end());
    endedAtGiveUp_ = std::move(ended);
    givenUpAt_ = uint32_t(at);
    readLimit_ = blockCount_;
    readAgain_ = true;
    state_ = DumpState::SendAbort;
}

void DumpJob::Reselect()
{
    // The ECU starts the dump over at its first block, and what was read is read again. The
    // port stays at the transfer rate, where the ECU took the byte that ended its dump.
    ++reselected_;
    pass_ = Pass{};
    state_ = DumpState::SendSelector;
}

void DumpJob::ReportRetry()
{
    if (state_ == DumpState::Idle || !rules_.dumpRetryOnFailure)
        return;
    Post(DP_BLOCK_RETRY, 0);
}

FailedQuery DumpJob::OnQueryFailed(QueryKind kind, uint8_t sent, bool cleanTimeOut, size_t received)
{
    pass_.listenForLate = false;
    pass_.askedAgainAfterGo = false;
    pass_.inDoubtAtGiveUp = false;
    switch (kind) {
    case QueryKind::DumpSize:
        Post(DP_ERROR, DE_SIZE_FAILED);
        state_ = DumpState::SendSelector;
        break;
    case QueryKind::DumpBlock:
        Post(DP_ERROR, DE_BLOCK_FAILED);
        // Where the rules take a clean time-out on 'G' as a lost block, the next one is asked
        // for: a late answer that comes is the ECU's block in turn. Otherwise (and after a line
        // fault or a failed resend) the same block again; the answer given up may still come,
        // or may have been lost, and the placing follows both.
        pass_.goAnswered = true;
        pass_.copyOfGo = false;
        if (rules_.dumpPlacesEveryCopy) {
            ++pass_.givenUp;
            pass_.givenUpInARow = pass_.givenUpInARow || pass_.stalls > 0;
            ++pass_.stalls;
            Trace();
            pass_.givenUpSinceListen = true;
            pass_.lastGood.clear();
            pass_.placer.Quiet();
            pass_.droppedBefore = received;
            if (LeftTheDump(received) && reselected_ < kMostReselections) {
                Reselect();
                break;
            }
        }
        state_ = sent == kGo && cleanTimeOut ? DumpState::SendNext : DumpState::SendResend;
        pass_.askedAgainAfterGo = sent == kGo && received == 0 && state_ == DumpState::SendResend;
        break;
    case QueryKind::DumpListen:
        // A block cut short or a line fault while listening: what was on its way is lost
        // with the purge; the ECU's last block is asked for again.
        Post(DP_ERROR, DE_BLOCK_FAILED);
        pass_.copyOfGo = false;
        ++pass_.stalls;
        Trace();
        pass_.placer.Quiet();
        pass_.droppedBefore = received;
        if (LeftTheDump(received) && reselected_ < kMostReselections) {
            Reselect();
            break;
        }
        state_ = DumpState::SendResend;
        break;
    case QueryKind::DumpAbort:
        Post(DP_ERROR, DE_ABORT_FAILED);
        state_ = DumpState::SendAbort;
        // Ending a pass to read the log again: the ECU may have left the dump with its echo
        // lost; a selection is taken either way.
        if (readAgain_ && ++badEchoes_ < kMostBadEchoes) {
            ReadAgain();
        } else if (readAgain_) {
            // The line will not settle: the download ends with what was read, and the ECU is
            // asked once more to leave the dump.
            readAgain_ = false;
            HandOver(false);
        } else {
            EndUnanswered();
        }
        break;
    case QueryKind::DumpExit:
        Post(DP_ERROR, DE_EXIT_FAILED);
        state_ = DumpState::SendExit;
        EndUnanswered();
        break;
    default:
        break;
    }
    return FailedQuery::Drop;
}

// A query that could not be written ends the dump.
void DumpJob::OnWriteFailed()
{
    Post(DP_ERROR, DE_WRITE_FAILED);
    RestorePort(host_, savedBaud_, savedParity_);
    state_ = DumpState::Idle;
    pass_.data = {};
    pass_.contents = {};
    pass_.contentIndex = {};
}

} // namespace qyr::link
