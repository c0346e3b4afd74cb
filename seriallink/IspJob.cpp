#include "seriallink/IspJob.h"

#include "seriallink/LinkHost.h"

#include <vector>

namespace qyr::link {

using namespace bulk;

IspJob::IspJob(const LinkRules& rules, LinkHost& host, BulkQueries& queries)
    : rules_(rules), host_(host), queries_(queries)
{}

void IspJob::Reset()
{
    Start(0, 0, 0, 0, 0, nullptr, 0, 'N');
    state_ = IspState::Idle;
}

int32_t IspJob::Check(int32_t selector, int32_t blockCount, int32_t blockSize,
                      const uint8_t* data) const
{
    if (state_ != IspState::Idle)
        return COMS_ISP_RUNNING;
    const int low = selector & 0xFF;
    if (low < 0x50 || low > 0x5F)
        return COMS_BAD_ISP_SELECTOR;
    // A block and its sum travel as one query of at most 512 bytes, read from the caller's data.
    if (blockSize < 0 || static_cast<size_t>(blockSize) >= kMaxQueryLength)
        return COMS_BAD_QUERY_LENGTH;
    if (!data && (blockCount & 0xFFFF) != 0 && blockSize > 0)
        return COMS_BAD_QUERY_LENGTH;
    return COMS_OK;
}

void IspJob::Start(WindowHandle window, uint8_t selector, uint16_t blockCount,
                   uint32_t transferBaud, size_t blockSize, const uint8_t* data, uint32_t savedBaud,
                   char savedParity)
{
    window_ = window;
    selector_ = selector;
    blockCount_ = blockCount;
    blockSize_ = blockSize;
    data_ = data;
    baud_ = transferBaud;
    savedBaud_ = savedBaud;
    savedParity_ = savedParity;
    next_ = 0;
    state_ = IspState::SendHandshake;
}

void IspJob::Step()
{
    switch (state_) {
    case IspState::SendHandshake:
        if (queries_.Full())
            return End(IO_QUERIES_FULL, true);
        queries_.Queue({selector_, 0, static_cast<uint8_t>(blockCount_ >> 8),
                        static_cast<uint8_t>(blockCount_ & 0xFF)},
                       4, QueryKind::IspHandshake);
        break;
    case IspState::SendGo:
        if (queries_.Full())
            return End(IO_GO_QUERIES_FULL, true);
        queries_.Queue({kGo}, 1, QueryKind::IspGo);
        break;
    case IspState::SendBlock: {
        // Never past the caller's image: an ECU asking for more is answering out of turn.
        if (next_ >= blockCount_)
            return End(IO_BAD_RESPONSE, true);
        if (queries_.Full())
            return; // the user queries ahead of it go first; the block follows
        const uint8_t* block = data_ + static_cast<size_t>(next_) * blockSize_;
        std::vector<uint8_t> bytes(block, block + blockSize_);
        bytes.push_back(Sum8(block, blockSize_));
        queries_.Queue(std::move(bytes), 1, QueryKind::IspBlock);
        host_.Post(window_, WM_ISPPROGRESS, IP_BLOCK, static_cast<LParam>(next_));
        ++next_;
        break;
    }
    case IspState::Finish:
        return End(IO_FINISHED, true);
    case IspState::Exit:
        return End(IO_ECU_ABORTED, true);
    case IspState::Idle:
    case IspState::Waiting:
        return;
    }
    state_ = IspState::Waiting;
}

void IspJob::End(int32_t outcome, bool restore)
{
    if (restore)
        RestorePort(host_, savedBaud_, savedParity_);
    state_ = IspState::Idle;
    host_.Post(window_, WM_ISPPROGRESS, IP_OUTCOME, outcome);
}

ReplyVerdict IspJob::OnReply(QueryKind kind, const uint8_t* reply)
{
    switch (kind) {
    case QueryKind::IspHandshake:
        return HandshakeReply(reply);
    case QueryKind::IspGo:
        return GoReply(reply);
    case QueryKind::IspBlock:
        return BlockReply(reply);
    default:
        return ReplyVerdict::Bad;
    }
}

ReplyVerdict IspJob::HandshakeReply(const uint8_t* reply)
{
    if (rules_.ispHandshakeChecked && reply[0] != selector_) {
        state_ = IspState::SendHandshake;
        return ReplyVerdict::Bad;
    }
    if (((reply[2] << 8) | reply[3]) != blockCount_) {
        End(IO_COUNT_NOT_ECHOED, false);
        return ReplyVerdict::Good;
    }
    if (host_.ApplyBaudRate(baud_) != COMS_OK) {
        End(IO_BAUD_REFUSED, false);
        return ReplyVerdict::Good;
    }
    // The parity stays as it is for programming.
    state_ = blockCount_ == 0 ? IspState::Finish : IspState::SendGo;
    host_.Post(window_, WM_ISPPROGRESS, IP_STARTED, blockCount_);
    return ReplyVerdict::Good;
}

ReplyVerdict IspJob::GoReply(const uint8_t* reply)
{
    if (reply[0] == kGo)
        state_ = IspState::SendBlock;
    else
        End(IO_BAD_RESPONSE, true);
    return ReplyVerdict::Good;
}

ReplyVerdict IspJob::BlockReply(const uint8_t* reply)
{
    switch (reply[0]) {
    case kGo:
        state_ = IspState::SendBlock;
        break;
    case kResend:
        next_ = next_ > 0 ? next_ - 1 : 0;
        state_ = IspState::SendBlock;
        break;
    case kAbort:
        state_ = IspState::Finish;
        break;
    case kExit:
        state_ = IspState::Exit;
        break;
    default:
        // An answer the protocol does not know: stop rather than wait for ever.
        End(IO_BAD_RESPONSE, true);
        break;
    }
    return ReplyVerdict::Good;
}

FailedQuery IspJob::OnQueryFailed(QueryKind kind)
{
    if (kind == QueryKind::IspHandshake) {
        if (rules_.ispHandshakeFailureReported)
            host_.Post(window_, WM_ISPPROGRESS, IP_OUTCOME, IO_HANDSHAKE_FAILED);
        state_ = IspState::SendHandshake;
        return FailedQuery::Drop;
    }
    // A slow flash erase is normal: the same query goes again. The legacy build sends nothing
    // the next time and only waits again for the answer.
    return rules_.ispTimeOutResendsQuery ? FailedQuery::SendAgain : FailedQuery::WaitAgain;
}

// A query that could not be written ends programming.
void IspJob::OnWriteFailed()
{
    End(IO_BAD_RESPONSE, true);
}

} // namespace qyr::link
