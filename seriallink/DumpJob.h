#pragma once

// A memory dump: the selector and size, the blocks at the transfer rate, the closing abort or
// exit request, and the data handed to the dump's window as one memory block.

#include "seriallink/LinkJobs.h"
#include "seriallink/LinkRules.h"
#include "seriallink/SerialLink.h"

#include <cstddef>
#include <cstdint>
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
    // Tests stand in for a full memory with a limit on the bytes a dump may hold.
    void SetByteLimit(size_t bytes) { byteLimit_ = bytes; }

    // The scheduler's turn: queues the next query, or ends the dump when it cannot.
    void Step();
    ReplyVerdict OnReply(QueryKind kind, const uint8_t* reply, size_t count);
    // A time-out or line event while dumping, where the rules report it.
    void ReportRetry();
    // cleanTimeOut: the reply timed out with nothing else wrong on the line.
    FailedQuery OnQueryFailed(QueryKind kind, uint8_t sent, bool cleanTimeOut);
    // The line stayed silent while a listen waited: no copy of the last block is on its way.
    // The copy is placed where the line tells; where it cannot, DP_BLOCK_UNCERTAIN names the
    // block.
    void OnQuiet();
    void OnWriteFailed();

private:
    ReplyVerdict SizeReply(const uint8_t* reply, size_t count);
    ReplyVerdict BlockReply(const uint8_t* reply);
    bool CopyOfLastBlock(const uint8_t* reply) const;
    ReplyVerdict Store(const uint8_t* reply);
    // timedOut: the request was given up without an answer; go: it was a 'G'.
    void AskAgain(bool timedOut, bool go);
    bool EndWithExit() const { return option2_ && !uncertain_; }
    ReplyVerdict EndReply();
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

    WindowHandle window_ = 0;
    uint8_t selector_ = 0;
    uint32_t baud_ = 0;
    bool option1_ = false;
    bool option2_ = false;
    bool keepParity_ = false;
    uint32_t savedBaud_ = 0;
    char savedParity_ = 'N';
    uint32_t blockCount_ = 0;
    uint32_t received_ = 0;
    std::vector<uint8_t> data_; // handed over as one memory block at the end
    Request request_ = Request::None;
    DumpState state_ = DumpState::Idle;
    int blankBlocks_ = 0;
    // A block request was given up (timed out, or its answer was spoilt) and the same block
    // asked for again ('f'): the given-up request's answer and the answers to every request for
    // that block may all still come, and each would be read as the next block's. They are
    // copies of one block, the one stored once the line is back in step, so until the block
    // after it is stored, a block equal to the last stored one is not taken at once: the link
    // listens for what follows it (see BlockReply and OnQuiet). Under rules that place every
    // copy (dumpPlacesEveryCopy) that holds throughout the dump: an answer the ECU sends twice
    // (a noise byte it took for 'f') is a copy too.
    enum class CopyWatch : uint8_t
    {
        Off,         // the line is in step: a good block is the next one
        AskedAgain,  // the block asked again is not stored yet
        AgainStored, // it is stored; copies of it may still come before the block after it
    };
    CopyWatch watch_ = CopyWatch::Off;
    // Since the line was last known in step (the dump's start, or a block stored with no watch
    // and no copy held): block requests sent and answers heard, spoilt ones too; the 'G's among
    // the requests (each moves the ECU on a block, if it hears it); blocks stored; requests
    // given up without an answer (each answer late or lost), and the 'G's among them not yet
    // known to have reached the ECU; copies of the last stored block held. Each request is
    // answered once at most and an answer sent twice is one too many, so the counts tell how
    // many of the copies are blocks of their own; where they allow more than one reading, the
    // block is named as uncertain (Place).
    struct Window
    {
        int asked = 0;
        int heard = 0;
        int goes = 0;
        int placed = 0;
        int givenUp = 0;
        int unheardGoes = 0;
        int copies = 0;
    };
    Window count_;
    // How many of the copies held are blocks of their own (the rest are repeats), with a block
    // other than the copies just heard (distinctFollows) or the line quiet; names the block
    // where the counts allow more than one reading.
    int Place(bool distinctFollows);
    // A block was placed on a guess (DP_BLOCK_UNCERTAIN): the dump ends without the exit
    // request, which would clear the ECU's data.
    bool uncertain_ = false;
    size_t byteLimit_ = static_cast<size_t>(-1);
};

} // namespace qyr::link
