#pragma once

// In-system programming: the handshake with the block count, the go, and the caller's image
// block by block, each as the ECU asks for it.

#include "seriallink/LinkJobs.h"
#include "seriallink/LinkRules.h"
#include "seriallink/SerialLink.h"

#include <cstddef>
#include <cstdint>

namespace qyr::link {

class LinkHost;

enum class IspState : uint8_t
{
    Idle,
    Waiting,
    Finish,
    Exit,
    SendBlock,
    SendHandshake,
    SendGo,
};

class IspJob
{
public:
    IspJob(const LinkRules& rules, LinkHost& host, BulkQueries& queries);

    void Reset();
    int32_t Check(int32_t selector, int32_t blockCount, int32_t blockSize,
                  const uint8_t* data) const;
    // data is the caller's and is read while programming runs, not copied. The port settings
    // to restore afterwards come from the caller.
    void Start(WindowHandle window, uint8_t selector, uint16_t blockCount, uint32_t baud,
               size_t blockSize, const uint8_t* data, uint32_t savedBaud, char savedParity);

    IspState State() const { return state_; }
    bool Active() const { return state_ != IspState::Idle; }
    bool Due() const { return state_ != IspState::Idle && state_ != IspState::Waiting; }

    // The scheduler's turn: queues the next query, or ends programming.
    void Step();
    ReplyVerdict OnReply(QueryKind kind, const uint8_t* reply);
    FailedQuery OnQueryFailed(QueryKind kind);
    void OnWriteFailed();

private:
    ReplyVerdict HandshakeReply(const uint8_t* reply);
    ReplyVerdict GoReply(const uint8_t* reply);
    ReplyVerdict BlockReply(const uint8_t* reply);
    void End(int32_t outcome, bool restore);

    const LinkRules& rules_;
    LinkHost& host_;
    BulkQueries& queries_;

    WindowHandle window_ = 0;
    uint8_t selector_ = 0;
    uint16_t blockCount_ = 0;
    size_t blockSize_ = 0;
    const uint8_t* data_ = nullptr;
    uint32_t baud_ = 0;
    uint32_t savedBaud_ = 0;
    char savedParity_ = 'N';
    uint32_t next_ = 0;
    IspState state_ = IspState::Idle;
};

} // namespace qyr::link
