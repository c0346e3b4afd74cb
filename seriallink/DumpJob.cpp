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
    placer_.Reset();
    lastHeard_ = -1;
    goAnswered_ = true;
    copyOfGo_ = false;
    uncertain_ = false;
    named_ = false;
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
        placer_.Sent(kGo);
        goAnswered_ = false;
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
    const uint8_t sum = Sum8(reply, kDumpBlock);
    if (sum != reply[kDumpBlock]) {
        // Spoilt or not, it is an answer: the ECU heard a request. The link drops what is on
        // its way after it, and asks for the block again.
        if (rules_.dumpPlacesEveryCopy) {
            placer_.Heard(-1);
            placer_.Purged();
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
    lastHeard_ = content;
    placer_.Heard(content);
    const bool answersGo = !std::exchange(goAnswered_, true);
    if (copy && (answersGo || copyOfGo_)) {
        // The next block with the same bytes, or this one sent twice: the count of answers
        // against requests tells, once every answer on its way has come. No request goes
        // out meanwhile, so none of them can be taken for its answer.
        copyOfGo_ = true;
        state_ = DumpState::SendListen;
        return ReplyVerdict::Good;
    }
    if (placer_.Owed()) {
        // An answer given up is still on its way, or one more than asked for came: the line
        // is listened to until it is quiet before the next request.
        state_ = DumpState::SendListen;
        return ReplyVerdict::Good;
    }
    return Advance();
}

int DumpJob::Content(const uint8_t* reply)
{
    // Equal blocks follow each other: the latest are looked at first.
    for (size_t i = contents_.size(); i-- > 0;) {
        if (std::equal(reply, reply + kDumpBlock, contents_[i].begin()))
            return int(i);
    }
    contents_.emplace_back(reply, reply + kDumpBlock);
    return int(contents_.size() - 1);
}

void DumpJob::OnQuiet()
{
    if (state_ != DumpState::Waiting)
        return;
    placer_.Purged();
    placer_.Quiet();
    if (!copyOfGo_) {
        Advance();
        return;
    }
    // Nothing came after the copy: the block is asked for again. Had the copy been that block
    // sent twice, with the next block's answer lost or late, its answer is the next block.
    copyOfGo_ = false;
    state_ = DumpState::SendResend;
}

bool DumpJob::OutOfMemory()
{
    // Ends the dump: what was received goes, and the block is not counted.
    data_ = {};
    contents_ = {};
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
            const auto placing = placer_.Place(int(placed));
            for (uint32_t i = from; i < placed; ++i) {
                const int content = placing.contents[i];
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
    if (received_ >= blockCount_) {
        PlaceAll();
        state_ = EndWithExit() ? DumpState::SendExit : DumpState::SendAbort;
    } else {
        state_ = DumpState::SendNext;
    }
    return ReplyVerdict::Good;
}

void DumpJob::PlaceAll()
{
    if (!rules_.dumpPlacesEveryCopy || named_)
        return;
    named_ = true;
    const auto placing = placer_.Place(int(received_));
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
    for (const int block : placing.doubtful) {
        uncertain_ = true;
        // Said as what was done there: a block kept with the bytes of the one before it, or
        // a block of other bytes placed where another reading has such a copy.
        const auto at = size_t(block) * kDumpBlock;
        const bool kept =
            block > 0 && std::equal(data_.begin() + long(at - kDumpBlock), data_.begin() + long(at),
                                    data_.begin() + long(at));
        Post(kept ? DP_BLOCK_UNCERTAIN : DP_COPY_LEFT_OUT, static_cast<LParam>(block));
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

ReplyVerdict DumpJob::EndReply()
{
    RestorePort(host_, savedBaud_, savedParity_);
    End();
    return ReplyVerdict::Good;
}

// Hands what was received to the dump's window as one memory block, and ends the dump.
void DumpJob::End()
{
    PlaceAll();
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
        // for: a late answer that comes is the ECU's block in turn. Otherwise (and after a line
        // fault or a failed resend) the same block again; the answer given up may still come,
        // or may have been lost, and the placing follows both.
        goAnswered_ = true;
        copyOfGo_ = false;
        if (rules_.dumpPlacesEveryCopy) {
            placer_.Purged();
            if (cleanTimeOut)
                placer_.Quiet();
        }
        state_ = sent == kGo && cleanTimeOut ? DumpState::SendNext : DumpState::SendResend;
        break;
    case QueryKind::DumpListen:
        // A block cut short or a line fault while listening: what was on its way is lost
        // with the purge; the ECU's last block is asked for again.
        Post(DP_ERROR, DE_BLOCK_FAILED);
        copyOfGo_ = false;
        placer_.Purged();
        placer_.Quiet();
        state_ = DumpState::SendResend;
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
    contents_ = {};
}

} // namespace qyr::link
