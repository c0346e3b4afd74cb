#include "seriallink/DumpJob.h"

#include "platform/os/MemoryBlock.h"
#include "seriallink/LinkFrames.h"
#include "seriallink/LinkHost.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qyr::link {

using namespace bulk;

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
    watch_ = CopyWatch::Off;
    count_ = {};
    uncertain_ = false;
    state_ = DumpState::SendSelector;
}

void DumpJob::Abort()
{
    if (state_ != DumpState::Idle)
        request_ = Request::Abort;
}

void DumpJob::Exit()
{
    if (rules_.exitDump && state_ != DumpState::Idle)
        request_ = Request::Exit;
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
        ++count_.asked;
        ++count_.goes;
        break;
    case DumpState::SendResend:
        queries_.Queue({kResend}, kDumpBlock + 1, QueryKind::DumpBlock);
        ++count_.asked;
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
        return EndReply();
    default:
        return ReplyVerdict::Bad;
    }
}

ReplyVerdict DumpJob::SizeReply(const uint8_t* reply, size_t count)
{
    const bool error = IsErrorReply(reply, count);
    const bool inRange = !rules_.dumpSizeRangeCheck || (reply[0] == 0 && reply[1] <= 32);
    if (error || !inRange) {
        state_ = DumpState::SendSelector;
        return ReplyVerdict::Refused;
    }
    blockCount_ = (static_cast<uint32_t>(reply[1]) << 16) | (reply[2] << 8) | reply[3];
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

// The answer to a block request, or a block heard while listening after a copy.
ReplyVerdict DumpJob::BlockReply(const uint8_t* reply)
{
    ++count_.heard;
    const uint8_t sum = Sum8(reply, kDumpBlock);
    if (sum != reply[kDumpBlock]) {
        // A spoilt block may be the line out of step; what follows is watched as after a
        // block given up. Spoilt or not, it is an answer: the ECU heard the request.
        AskAgain(false, false);
        Post(DP_BLOCK_RETRY, (sum << 8) + reply[kDumpBlock]);
        return ReplyVerdict::Bad;
    }
    const bool watching = watch_ != CopyWatch::Off || rules_.dumpPlacesEveryCopy;
    if (watching && CopyOfLastBlock(reply)) {
        // The late answer to a request given up, an answer sent twice, or the ECU's block with
        // the same bytes: the ECU answers in order, so the last block to come before the line
        // falls silent is the answer to the request sent last. Listen until it is silent.
        ++count_.copies;
        state_ = DumpState::SendListen;
        return ReplyVerdict::Good;
    }
    if (count_.copies > 0) {
        // A block of other bytes after copies: the counts tell how many copies were blocks.
        const std::vector<uint8_t> copy(data_.end() - kDumpBlock, data_.end());
        const int blocks = Place(true);
        count_.copies = 0;
        for (int i = 0; i < blocks && received_ < blockCount_ && state_ != DumpState::Idle; ++i)
            Store(copy.data());
        if (state_ == DumpState::Idle || received_ == blockCount_)
            return ReplyVerdict::Good;
    }
    // A block other than the one asked again: the ECU moved on, so the request given up
    // reached it.
    if (watch_ == CopyWatch::AskedAgain)
        count_.unheardGoes = 0;
    return Store(reply);
}

int DumpJob::Place(bool distinctFollows)
{
    // Every reading the counts allow, with one answer sent twice at most: some of the 'G's
    // given up never reached the ECU (it did not move on), the other requests given up had
    // their answers lost (or still late, as lost here), and what remains of the answers heard
    // beyond those of the requests is the one sent twice. The blocks the ECU moved on by, less
    // those stored and the one that follows, are the copies that are blocks of their own.
    const Window& w = count_;
    int fewest = w.copies + 1, most = -1;                 // over every reading
    int likeliest = -1, likelyFewest = 0, likelyMost = 0; // over those with the fewest faults
    for (int unheard = 0; unheard <= w.unheardGoes; ++unheard) {
        for (int lost = 0; lost <= w.givenUp - unheard; ++lost) {
            const int twice = w.heard - (w.asked - unheard - lost);
            const int blocks = w.goes - unheard - w.placed - (distinctFollows ? 1 : 0);
            if (twice < 0 || twice > 1 || blocks < 0 || blocks > w.copies)
                continue;
            fewest = std::min(fewest, blocks);
            most = std::max(most, blocks);
            const int faults = unheard + lost + twice;
            if (likeliest < 0 || faults < likeliest) {
                likeliest = faults;
                likelyFewest = likelyMost = blocks;
            } else if (faults == likeliest) {
                likelyFewest = std::min(likelyFewest, blocks);
                likelyMost = std::max(likelyMost, blocks);
            }
        }
    }
    if (most >= 0 && fewest == most)
        return most;
    uncertain_ = true;
    if (most < 0) {
        // More went wrong than one reading explains: every 'G' taken as heard, and the place
        // named.
        Post(DP_BLOCK_UNCERTAIN, static_cast<LParam>(received_));
        return std::clamp(w.goes - w.placed - (distinctFollows ? 1 : 0), 0, w.copies);
    }
    // The dump goes on with the likelier reading, the one with the fewest faults; between
    // those, erased or cleared memory is one byte throughout and often repeats, other data
    // less so. The place is named as what was done there: a copy kept that may be a repeat,
    // or a copy left out that may be a block.
    const bool oneByte = std::all_of(data_.end() - kDumpBlock, data_.end(),
                                     [&](uint8_t b) { return b == data_.back(); });
    const int blocks = oneByte ? likelyMost : likelyFewest;
    if (blocks > fewest)
        Post(DP_BLOCK_UNCERTAIN, static_cast<LParam>(received_ + uint32_t(fewest)));
    else
        Post(DP_COPY_LEFT_OUT, static_cast<LParam>(received_ + uint32_t(blocks)));
    return blocks;
}

void DumpJob::OnQuiet()
{
    if (state_ != DumpState::Waiting || data_.size() < kDumpBlock || count_.copies == 0)
        return;
    // Nothing came after the copies, and nothing more is on its way: the line is in step
    // again, and the counts tell how many of the copies are blocks of the ECU's with the same
    // bytes (a repeated table, a log with the engine off).
    const std::vector<uint8_t> copy(data_.end() - kDumpBlock, data_.end());
    const int blocks = Place(false);
    watch_ = CopyWatch::Off;
    count_.copies = 0;
    for (int i = 0; i < blocks && received_ < blockCount_ && state_ != DumpState::Idle; ++i)
        Store(copy.data());
    if (blocks == 0) {
        count_ = {};
        state_ = DumpState::SendNext;
    }
}

bool DumpJob::CopyOfLastBlock(const uint8_t* reply) const
{
    return data_.size() >= kDumpBlock &&
           std::equal(reply, reply + kDumpBlock, data_.end() - static_cast<long>(kDumpBlock));
}

// The block just asked for is asked for again: what comes may be copies of one block.
void DumpJob::AskAgain(bool timedOut, bool go)
{
    if (timedOut) {
        ++count_.givenUp;
        if (go)
            ++count_.unheardGoes;
    }
    watch_ = CopyWatch::AskedAgain;
    state_ = DumpState::SendResend;
}

// Appends a good block and asks for the next one (or ends).
ReplyVerdict DumpJob::Store(const uint8_t* reply)
{
    // The block asked for again first, then the block after it: once that one is in, whatever
    // was late has come (it came before the later answer).
    if (watch_ == CopyWatch::AskedAgain)
        watch_ = CopyWatch::AgainStored;
    else if (watch_ == CopyWatch::AgainStored)
        watch_ = CopyWatch::Off;
    ++count_.placed;
    // In step again: nothing given up is still to come, and no copy is held.
    if (watch_ == CopyWatch::Off && count_.copies == 0)
        count_ = {};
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
        // Ends the dump: what was received goes, and the block is not counted.
        data_ = {};
        host_.ShowBox("Out of memory", "Zelkcoms");
        Post(DP_ERROR, DE_BLOCK_NOT_STORED);
        RestorePort(host_, savedBaud_, savedParity_);
        state_ = DumpState::Idle;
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

ReplyVerdict DumpJob::EndReply()
{
    RestorePort(host_, savedBaud_, savedParity_);
    End();
    return ReplyVerdict::Good;
}

// Hands what was received to the dump's window as one memory block, and ends the dump.
void DumpJob::End()
{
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

void DumpJob::ReportRetry()
{
    if (state_ == DumpState::Idle || !rules_.dumpRetryOnFailure)
        return;
    Post(DP_BLOCK_RETRY, 0);
}

FailedQuery DumpJob::OnQueryFailed(QueryKind kind, uint8_t sent, bool cleanTimeOut)
{
    switch (kind) {
    case QueryKind::DumpSize:
        Post(DP_ERROR, DE_SIZE_FAILED);
        state_ = DumpState::SendSelector;
        break;
    case QueryKind::DumpBlock:
        Post(DP_ERROR, DE_BLOCK_FAILED);
        // Where the rules take a clean time-out on 'G' as a lost block, the next one is asked
        // for: a late answer that comes is the ECU's block in turn, not a copy, and arms no
        // watch. Otherwise (and after a line fault or a failed resend) the same block again.
        if (sent == kGo && cleanTimeOut) {
            ++count_.givenUp;
            state_ = DumpState::SendNext;
        } else {
            AskAgain(true, sent == kGo);
        }
        break;
    case QueryKind::DumpListen:
        // A block cut short or a line fault while listening: what was on its way is lost
        // with the purge; the ECU's last block is asked for again.
        Post(DP_ERROR, DE_BLOCK_FAILED);
        AskAgain(false, false);
        break;
    case QueryKind::DumpAbort:
        Post(DP_ERROR, DE_ABORT_FAILED);
        state_ = DumpState::SendAbort;
        break;
    case QueryKind::DumpExit:
        Post(DP_ERROR, DE_EXIT_FAILED);
        state_ = DumpState::SendExit;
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
}

} // namespace qyr::link
