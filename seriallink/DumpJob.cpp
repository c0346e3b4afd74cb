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
// Replies that ending a pass and selecting the dump again cannot take (no echo of the abort,
// a count that shrank) before the dump ends with the pass read.
constexpr int kMostBadEchoes = 3;
// Abort or exit requests at the end of a dump unanswered before it ends without the echo.
constexpr int kMostEndFailures = 5;

// A give-up with this much heard: no part of a block, but the ECU's echo of an abort or exit
// request ('Z', 'X') that a noise byte made, and the size of a dump that the next byte then
// selected ('G' is a selector outside a dump).
bool LeftTheDump(size_t received)
{
    return received > 0 && received <= 5;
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
    received_ = 0;
    data_ = {};
    request_ = Request::None;
    blankBlocks_ = 0;
    contents_ = {};
    contentIndex_ = {};
    placer_.Reset();
    droppedBefore_.reset();
    lastHeard_ = -1;
    goAnswered_ = true;
    copyOfGo_ = false;
    listenForLate_ = false;
    givenUpSinceListen_ = false;
    goes_ = 0;
    givenUp_ = 0;
    traces_ = 0;
    heardTwice_ = false;
    endListens_ = 0;
    quietSinceAnswer_ = false;
    lastGood_ = {};
    lastGoodContent_ = -1;
    misframed_ = {};
    probedAt_ = std::nullopt;
    reselected_ = 0;
    uncertain_ = false;
    named_ = false;
    passes_ = {};
    readAgain_ = false;
    callerEnded_ = false;
    badEchoes_ = 0;
    endFailures_ = 0;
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
    return host_.Post(window_, WM_DUMPPROGRESS, code, detail);
}

void DumpJob::Step()
{
    if (request_ == Request::Abort)
        state_ = DumpState::SendAbort;
    else if (request_ == Request::Exit)
        state_ = DumpState::SendExit;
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
        placer_.Sent(kGo);
        goAnswered_ = false;
        ++goes_;
        break;
    case DumpState::SendResend:
        queries_.Queue({kResend}, kDumpBlock + 1, QueryKind::DumpBlock);
        placer_.Sent(kResend);
        goAnswered_ = true;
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

ReplyVerdict DumpJob::OnReply(QueryKind kind, const uint8_t* reply, size_t count)
{
    switch (kind) {
    case QueryKind::DumpSize:
        return SizeReply(reply, count);
    case QueryKind::DumpBlock:
    case QueryKind::DumpListen:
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
    // Selected again to read the log once more: a log does not shrink, and a count below the
    // last one is what an answer still on its way made of the size.
    const bool shrunk = !passes_.empty() && blocks < blockCount_ && ++badEchoes_ < kMostBadEchoes;
    if (error || !inRange || shrunk) {
        state_ = DumpState::SendSelector;
        return ReplyVerdict::Refused;
    }
    blockCount_ = blocks;
    placer_.SetBlocks(int(blockCount_));
    if (host_.ApplyBaudRate(baud_) != COMS_OK) {
        // The port is as it was; nothing to restore.
        Post(DP_ERROR, DE_BAUD_REFUSED);
        state_ = DumpState::Idle;
        return ReplyVerdict::Good;
    }
    if (!keepParity_)
        host_.ApplyParity('N');
    if (option1_)
        state_ = DumpState::SendExit;
    else
        state_ = blockCount_ > 0 ? DumpState::SendNext : DumpState::SendAbort;
    Post(DP_BLOCK_COUNT, static_cast<LParam>(blockCount_));
    return ReplyVerdict::Good;
}

// The answer to a block request, or a block heard while listening.
ReplyVerdict DumpJob::BlockReply(const uint8_t* reply)
{
    droppedBefore_.reset(); // no drain came between the purge and this answer
    listenForLate_ = false;
    quietSinceAnswer_ = false;
    const uint8_t sum = Sum8(reply, kDumpBlock);
    if (sum != reply[kDumpBlock]) {
        // Spoilt or not, it is an answer: the ECU heard a request. The link drops what is on
        // its way after it, and asks for the block again.
        if (rules_.dumpPlacesEveryCopy) {
            if (LeftOverOfLast(reply))
                misframed_.push_back(lastGoodContent_);
            lastGood_.clear();
            placer_.Heard(-1);
            droppedBefore_ = 0;
            ++traces_;
        }
        goAnswered_ = true;
        state_ = DumpState::SendResend;
        Post(DP_BLOCK_RETRY, (sum << 8) + reply[kDumpBlock]);
        return ReplyVerdict::Bad;
    }
    if (!rules_.dumpPlacesEveryCopy)
        return AppendBlock(reply);
    const int content = Content(reply);
    const bool copy = content == lastHeard_;
    heardTwice_ = heardTwice_ || copy;
    lastHeard_ = content;
    lastGood_.assign(reply, reply + kDumpBlock + 1);
    lastGoodContent_ = content;
    placer_.Heard(content,
                  std::all_of(reply, reply + kDumpBlock, [](uint8_t b) { return b == 0xFF; }));
    const bool answersGo = !std::exchange(goAnswered_, true);
    if (copy && (answersGo || copyOfGo_)) {
        // The next block with the same bytes, or this one sent twice: the count of answers
        // against requests tells, once every answer on its way has come. No request goes
        // out meanwhile, so none of them can be taken for its answer.
        copyOfGo_ = true;
        state_ = DumpState::SendListen;
        return ReplyVerdict::Good;
    }
    if (placer_.OwedInTime()) {
        // An answer may still be on its way, or one more than asked for came: the line is
        // listened to before the next request. (An answer the line has already been quiet
        // after is not waited for again at every block; if it comes, the placing reads it.)
        state_ = DumpState::SendListen;
        listenForLate_ = std::exchange(givenUpSinceListen_, false);
        return ReplyVerdict::Good;
    }
    return Advance();
}

bool DumpJob::LeftOverOfLast(const uint8_t* reply) const
{
    // A noise byte ahead of the last answer framed it one byte late: its sum byte was the
    // block's last byte, and the block's own sum came first in this one. (Where the bytes
    // framed a byte later are the same, it makes no difference.)
    return lastGood_.size() == kDumpBlock + 1 &&
           reply[0] == Sum8(lastGood_.data() + 1, kDumpBlock) &&
           !std::equal(lastGood_.begin() + 1, lastGood_.end(), lastGood_.begin());
}

int DumpJob::Content(const uint8_t* reply)
{
    // Looked up by a hash of the bytes: a full log has thousands of blocks.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < kDumpBlock; ++i)
        hash = (hash ^ reply[i]) * 0x100000001B3ull;
    const auto [from, to] = contentIndex_.equal_range(hash);
    for (auto it = from; it != to; ++it) {
        const auto& bytes = contents_[size_t(it->second)];
        if (std::equal(reply, reply + kDumpBlock, bytes.begin()))
            return it->second;
    }
    contents_.emplace_back(reply, reply + kDumpBlock);
    const int content = int(contents_.size() - 1);
    contentIndex_.emplace(hash, content);
    return content;
}

void DumpJob::OnQuiet()
{
    if (state_ != DumpState::Waiting)
        return;
    // As long as a listen at the end would wait: the end needs none.
    quietSinceAnswer_ = listenForLate_ || givenUp_ == 0;
    listenForLate_ = false;
    placer_.Quiet();
    droppedBefore_ = 0;
    if (!copyOfGo_) {
        Advance();
        return;
    }
    // Nothing came after the copy: the ECU is asked where it stands, the block it sent last.
    // Had the copy been that block sent twice, with the next block's answer lost or late, its
    // answer is the next block.
    copyOfGo_ = false;
    state_ = DumpState::SendResend;
}

void DumpJob::OnDrained(size_t bytes)
{
    const auto before = std::exchange(droppedBefore_, std::nullopt);
    if (!before || !Active())
        return;
    // Whole answers dropped are answers the ECU gave, whatever their bytes: no answer lost.
    // Anything else (part of one, or noise) tells nothing sure, and they are left as lost.
    const size_t answer = kDumpBlock + 1;
    const size_t dropped = *before + bytes;
    traces_ += dropped > 0 ? 1 : 0;
    if (dropped > 0 && dropped % answer == 0)
        placer_.Drained(int(dropped / answer));
}

bool DumpJob::OutOfMemory()
{
    // Ends the dump: what was received goes, and the block is not counted.
    data_ = {};
    contents_ = {};
    contentIndex_ = {};
    host_.ShowBox("Out of memory", "Zelkcoms");
    Post(DP_ERROR, DE_BLOCK_NOT_STORED);
    RestorePort(host_, savedBaud_, savedParity_);
    state_ = DumpState::Idle;
    return true;
}

ReplyVerdict DumpJob::Advance()
{
    copyOfGo_ = false;
    const auto placed = uint32_t(std::min<int64_t>(placer_.Count(), blockCount_));
    if (placed > received_) {
        if (size_t(placed) * kDumpBlock > byteLimit_) {
            OutOfMemory();
            return ReplyVerdict::Good;
        }
        try {
            contents_.reserve(contents_.size() + 1);
        } catch (const std::bad_alloc&) {
            OutOfMemory();
            return ReplyVerdict::Good;
        }
        const uint32_t from = received_;
        received_ = placed;
        Post(DP_BLOCK_RECEIVED, static_cast<LParam>(received_));
        if (rules_.dumpEndsOnTwoBlankBlocks) {
            const auto placing = placer_.Contents(int(from), int(placed));
            for (const int content : placing) {
                const bool blank = content >= 0 && std::all_of(contents_[size_t(content)].begin(),
                                                               contents_[size_t(content)].end(),
                                                               [](uint8_t b) { return b == 0xFF; });
                blankBlocks_ = blank ? blankBlocks_ + 1 : 0;
                if (blankBlocks_ == 2 && received_ < blockCount_) {
                    // Two erased blocks in a row: the rest of the memory is empty.
                    blankBlocks_ = 0;
                    PlaceAll();
                    request_ = EndWithExit() ? Request::Exit : Request::Abort;
                }
            }
        }
    }
    // The ECU is never asked past its last block: what lies there is not the log, and may be
    // anything (old data of a longer one). A reading still short there is read again.
    const bool mayGo = placer_.EcuBlock() + 1 < int(blockCount_);
    if (!mayGo && received_ < blockCount_ && probedAt_ != received_) {
        // A reading as likely has the ECU at its last block where the one taken has blocks to
        // come: the block the ECU sent last, asked again, tells them apart where their bytes
        // differ, and asks for nothing past the log.
        probedAt_ = received_;
        state_ = DumpState::SendResend;
        return ReplyVerdict::Good;
    }
    const bool settled = received_ >= blockCount_ || !mayGo;
    if (settled && !quietSinceAnswer_ && endListens_ < kMostEndListens) {
        // The line is listened to before the end (after a request given up, as long as for
        // a late answer): a line a block ahead of the reading taken (the ECU took noise for a
        // request, and the answer to the last one is still on its way) reads as one in step,
        // and at the count, until that answer comes.
        ++endListens_;
        state_ = DumpState::SendListen;
        listenForLate_ = givenUp_ > 0;
    } else if (settled) {
        PlaceAll(received_ < blockCount_);
        state_ = EndWithExit() ? DumpState::SendExit : DumpState::SendAbort;
    } else if (goes_ > blockCount_ + givenUp_ + kGoesPastTheEnd) {
        // More 'G's went out than the ECU has blocks, and the line still reads as short of
        // them: what is placed is kept, and the rest named rather than asked for for ever.
        PlaceAll(true);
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

void DumpJob::PlaceAll(bool cutShort, bool mayReadAgain)
{
    if (!rules_.dumpPlacesEveryCopy || named_)
        return;
    named_ = true;
    const auto placing = placer_.Place(int(received_), callerEnded_);
    data_.clear();
    for (uint32_t i = 0; i < received_; ++i) {
        int content = placing.contents[i];
        // A block never heard in the reading taken takes the bytes of the one before it; it
        // is named below.
        for (uint32_t back = i; content < 0 && back-- > 0;)
            content = placing.contents[back];
        if (content < 0)
            data_.insert(data_.end(), kDumpBlock, 0xFF);
        else
            data_.insert(data_.end(), contents_[size_t(content)].begin(),
                         contents_[size_t(content)].end());
    }
    std::vector<int> doubtful = placing.doubtful;
    // A block that may have been framed a byte late.
    for (uint32_t i = 0; i < received_; ++i) {
        if (std::find(misframed_.begin(), misframed_.end(), placing.contents[i]) !=
            misframed_.end())
            doubtful.push_back(int(i));
    }
    // Ended short of the count, where the line could not tell where the ECU stood: the
    // blocks from the first one missing are not in the data.
    if (cutShort && received_ < blockCount_)
        doubtful.push_back(int(received_));
    std::sort(doubtful.begin(), doubtful.end());
    doubtful.erase(std::unique(doubtful.begin(), doubtful.end()), doubtful.end());
    // A pass that heard the same bytes in two answers in a row and has a trace of a fault on the
    // line (a give-up, a spoilt answer, bytes dropped, or a reading that needed a fault or took an
    // answer given up on) is no sound line: beside blocks alike, a lost answer and one more
    // cancel and read as none. It is kept only as another pass reads it alike.
    const bool traced =
        heardTwice_ && (traces_ > 0 || placer_.Faults() > 0 || placer_.LateAnswers() > 0);
    if (doubtful.empty() && !traced)
        return;
    // A pass read before with the same bytes, in doubt elsewhere, settles the doubt: two
    // passes whose faults fell at other places would not place a block wrong alike. (In doubt
    // at the same blocks, the line may have read alike twice.) Not a pass cut short: on blocks
    // that are all alike, every pass short of the count reads the same.
    const bool whole = received_ >= blockCount_;
    for (const auto& pass : passes_) {
        const bool shared = std::any_of(doubtful.begin(), doubtful.end(), [&](int block) {
            return std::binary_search(pass.doubtful.begin(), pass.doubtful.end(), block);
        });
        if (whole && pass.image == data_ && !shared)
            return;
    }
    // Never once the caller has ended the dump (a stop keeps what came so far).
    if (mayReadAgain && !callerEnded_ && int(passes_.size()) + 1 < kMostPasses) {
        // The line cannot tell: the ECU keeps its log past an abort, and is asked again.
        passes_.push_back({data_, doubtful});
        readAgain_ = true;
        return;
    }
    // Where the passes read differ is in doubt too.
    for (const auto& [pass, doubt] : passes_) {
        const auto differ = std::mismatch(pass.begin(), pass.end(), data_.begin(), data_.end());
        const auto block = size_t(differ.second - data_.begin()) / kDumpBlock;
        if (block < received_)
            doubtful.push_back(int(block));
    }
    std::sort(doubtful.begin(), doubtful.end());
    doubtful.erase(std::unique(doubtful.begin(), doubtful.end()), doubtful.end());
    for (const int block : doubtful) {
        // Said as what was done there: a block kept with the bytes of the one before it, or
        // a block of other bytes placed where another reading has such a copy.
        const auto at = size_t(block) * kDumpBlock;
        const bool kept =
            block > 0 && std::equal(data_.begin() + long(at - kDumpBlock), data_.begin() + long(at),
                                    data_.begin() + long(at));
        NameBlock(kept || block >= int(received_) ? DP_BLOCK_UNCERTAIN : DP_COPY_LEFT_OUT,
                  uint32_t(block));
    }
}

// Appends a good block and asks for the next one (or ends).
ReplyVerdict DumpJob::AppendBlock(const uint8_t* reply)
{
    if (rules_.dumpEndsOnTwoBlankBlocks) {
        const bool blank =
            std::all_of(reply, reply + kDumpBlock, [](uint8_t b) { return b == 0xFF; });
        blankBlocks_ = blank ? blankBlocks_ + 1 : 0;
        if (blankBlocks_ == 2) {
            // Two erased blocks in a row: the rest of the memory is empty.
            blankBlocks_ = 0;
            request_ = EndWithExit() ? Request::Exit : Request::Abort;
        }
    }
    bool stored = data_.size() + kDumpBlock <= byteLimit_;
    if (stored) {
        try {
            data_.insert(data_.end(), reply, reply + kDumpBlock);
        } catch (const std::bad_alloc&) {
            stored = false;
        }
    }
    if (!stored) {
        OutOfMemory();
        return ReplyVerdict::Good;
    }
    ++received_;
    if (received_ == blockCount_)
        state_ = EndWithExit() ? DumpState::SendExit : DumpState::SendAbort;
    else
        state_ = DumpState::SendNext;
    Post(DP_BLOCK_RECEIVED, static_cast<LParam>(received_));
    return ReplyVerdict::Good;
}

ReplyVerdict DumpJob::EndReply(QueryKind kind, const uint8_t* reply, size_t count)
{
    const uint8_t echo = kind == QueryKind::DumpExit ? kExit : kAbort;
    if (readAgain_ && (count == 0 || reply[0] != echo) && ++badEchoes_ < kMostBadEchoes) {
        // Not the echo, but what was still on its way (answers given up on): it is dropped
        // with the rest, and the dump selected again, which the ECU takes in the dump or out
        // of it.
        ReadAgain();
        return ReplyVerdict::Bad;
    }
    if (readAgain_ && (count == 0 || reply[0] != echo)) {
        // The line will not settle: the dump ends with the pass read.
        readAgain_ = false;
        RestoreLastPass();
    }
    if (rules_.dumpPlacesEveryCopy && count > 0 && reply[0] != echo && LeftOverOfLast(reply)) {
        // The byte taken for the answer is the last block's own sum, left over: that block
        // was read a byte late. (The request's own echo is taken as the echo, though a sum
        // may have its value.)
        for (size_t at = 0; at + kDumpBlock <= data_.size(); at += kDumpBlock) {
            if (std::equal(lastGood_.begin(), lastGood_.begin() + kDumpBlock,
                           data_.begin() + long(at)))
                NameBlock(DP_BLOCK_UNCERTAIN, uint32_t(at / kDumpBlock));
        }
    }
    if (readAgain_) {
        ReadAgain();
        return ReplyVerdict::Good;
    }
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
    named_ = false;
    request_ = Request::None;
}

void DumpJob::RestorePass()
{
    RestoreLastPass();
    RestorePort(host_, savedBaud_, savedParity_);
    End();
}

void DumpJob::EndUnanswered()
{
    // An ECU that left the dump on noise answers neither: what was read is handed over rather
    // than the request sent for ever.
    if (rules_.dumpPlacesEveryCopy && ++endFailures_ >= kMostEndFailures) {
        RestorePort(host_, savedBaud_, savedParity_);
        End();
    }
}

void DumpJob::RestoreLastPass()
{
    // The pass read last, and its blocks in doubt named; the pass under way (if any) is left.
    if (passes_.empty())
        return;
    named_ = true;
    data_ = passes_.back().image;
    received_ = uint32_t(data_.size() / kDumpBlock);
    for (const int block : passes_.back().doubtful)
        NameBlock(DP_BLOCK_UNCERTAIN, uint32_t(block));
}

// Hands what was received to the dump's window as one memory block, and ends the dump.
void DumpJob::End()
{
    // Ended before a pass read again placed a block (the caller's abort, or an answer that
    // could not be read as one): the pass before it is what was read.
    if (!named_ && received_ == 0 && !passes_.empty())
        RestoreLastPass();
    PlaceAll(false, false);
    state_ = DumpState::Idle;
    void* block = nullptr;
    if (!data_.empty()) {
        block = os::MemBlockAlloc(data_.size());
        if (!block) {
            data_ = {};
            host_.ShowBox("Out of memory", "Zelkcoms");
            Post(DP_ERROR, DE_BLOCK_NOT_STORED);
            return;
        }
        std::memcpy(block, data_.data(), data_.size());
        data_ = {};
    }
    // Once posted the block is the receiver's; a block nobody can receive is ours to free.
    if (!host_.PostBlock(window_, WM_DUMPPROGRESS, DP_DONE, block))
        os::MemBlockFree(block);
}

void DumpJob::Reselect()
{
    // The ECU starts the dump over at its first block, and what was read is read again. The
    // port stays at the transfer rate, where the ECU took the byte that ended its dump.
    ++reselected_;
    received_ = 0;
    data_ = {};
    blankBlocks_ = 0;
    contents_ = {};
    contentIndex_ = {};
    placer_.Reset();
    droppedBefore_.reset();
    lastHeard_ = -1;
    goAnswered_ = true;
    copyOfGo_ = false;
    listenForLate_ = false;
    givenUpSinceListen_ = false;
    goes_ = 0;
    givenUp_ = 0;
    traces_ = 0;
    heardTwice_ = false;
    endListens_ = 0;
    quietSinceAnswer_ = false;
    lastGood_ = {};
    lastGoodContent_ = -1;
    misframed_ = {};
    probedAt_ = std::nullopt;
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
    listenForLate_ = false;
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
        goAnswered_ = true;
        copyOfGo_ = false;
        if (rules_.dumpPlacesEveryCopy) {
            ++givenUp_;
            ++traces_;
            givenUpSinceListen_ = true;
            lastGood_.clear();
            placer_.Quiet();
            droppedBefore_ = received;
            if (LeftTheDump(received) && reselected_ < kMostReselections) {
                Reselect();
                break;
            }
        }
        state_ = sent == kGo && cleanTimeOut ? DumpState::SendNext : DumpState::SendResend;
        break;
    case QueryKind::DumpListen:
        // A block cut short or a line fault while listening: what was on its way is lost
        // with the purge; the ECU's last block is asked for again.
        Post(DP_ERROR, DE_BLOCK_FAILED);
        copyOfGo_ = false;
        ++traces_;
        placer_.Quiet();
        droppedBefore_ = received;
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
            // The line will not settle: the dump ends with the pass read.
            readAgain_ = false;
            RestorePass();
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
    data_ = {};
    contents_ = {};
    contentIndex_ = {};
}

} // namespace qyr::link
