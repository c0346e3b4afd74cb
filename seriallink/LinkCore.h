#pragma once

// The link's protocol without threads or port I/O: the tables the exported functions fill,
// the scheduler that picks the one request on the wire, and what each reply, time-out and
// line event does. Dumps, programming and the pot-box lines are jobs of their own (DumpJob,
// IspJob, PotBoxLines) that the core owns and gives their turns. The worker (ComsLink) calls
// it under its one lock and does the I/O.

#include "seriallink/DumpJob.h"
#include "seriallink/IspJob.h"
#include "seriallink/LinkFrames.h"
#include "seriallink/LinkHost.h"
#include "seriallink/LinkJobs.h"
#include "seriallink/LinkRules.h"
#include "seriallink/PotBoxLines.h"
#include "seriallink/SerialLink.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qyr::link {

enum class RequestKind : uint8_t
{
    None,
    IdlePoll,
    SingleRead,
    BlockRead,
    Command,
    LogSlotWrite,
    Query,
    ComOkPoll,
};

struct Subscriber
{
    int rateClass = 0;
    WindowHandle window = 0;
    int32_t key = 0;
};

struct ReadParameterEntry
{
    std::array<uint8_t, 2> frame{};
    std::vector<Subscriber> subscribers;
    int32_t lastValue = 0;

    // The fastest class among the subscribers.
    int RateClass() const;
    uint8_t Size() const; // bytes in a block read
};

struct CommandEntry
{
    std::array<uint8_t, 4> frame{};
    WindowHandle window = 0;
    int32_t key = 0;
    uint64_t id = 0;
    // Replies of the baud search that did not name its address (maybe the wrong rate).
    int searchErrors = 0;
};

struct QueryEntry
{
    std::vector<uint8_t> data;
    WindowHandle window = 0;
    int32_t key = 0;
    size_t sendLength = 0;
    size_t replyLength = 0;
    QueryKind kind = QueryKind::UserQuery;
    uint64_t id = 0;
};

struct StatusSubscriber
{
    WindowHandle window = 0;
    uint16_t mask = 0;
};

struct LogSlotWriteEntry
{
    int slot = 0;
    std::array<uint8_t, 2> address{};
    bool halfDone = false;
};

// What the scheduler put on the wire.
struct Request
{
    RequestKind kind = RequestKind::None;
    uint64_t id = 0; // tells a late reply from the current one
    std::vector<uint8_t> bytes;
    size_t replyLength = kReplyLength;
    // Per kind: the read-order position and parameter, the command's or query's id, the
    // log slot and half; for a block read the parameters and sizes of its slots.
    size_t position = 0;
    size_t parameter = 0;
    uint64_t entryId = 0;
    int slot = 0;
    int half = 0;
    std::vector<size_t> slotParameters;
    std::vector<uint8_t> slotSizes;
    bool written = false;
};

enum class LinkMark : uint8_t
{
    Up = 0,
    Down = 1,
    Unknown = 15,
};

// The settings the exports change.
struct LinkSettings
{
    uint32_t baud = 0;
    // The baud search runs (until the first good read or command ends it).
    bool autoBaud = true;
    // Values are read but not posted.
    bool halted = false;
    // 16-bit values low byte first unless set (where the rules let the caller choose).
    bool bigEndian = false;
};

// The scheduler and the tables, with a dump, a programming and a pot-box job of its own; the
// jobs get the host and the query table, and the scheduler gives them their turns.
class LinkCore : private BulkQueries
{
public:
    LinkCore(const LinkRules& rules, LinkHost& host);
    LinkCore(const LinkCore&) = delete;
    LinkCore& operator=(const LinkCore&) = delete;

    // InitComs: every table and counter cleared, the log slots given (already checked). The
    // rate and search come from the caller; halted and the byte order stay as they are.
    void Reset(const uint8_t* logHeader, int slotCount, uint32_t baud, bool autoBaud);

    const LinkSettings& Settings() const { return settings_; }
    // The port runs at baud now; autoBaud says whether the search goes on.
    void SetBaud(uint32_t baud, bool autoBaud);
    void SetHalted(bool halted) { settings_.halted = halted; }
    void SetBigEndian(bool bigEndian) { settings_.bigEndian = bigEndian; }

    // The table functions of the exports (the port-open test is the caller's).
    int32_t AddReadParameter(WindowHandle window, const uint8_t* frame, int32_t rateClass,
                             int32_t key);
    int32_t ClearReadParameter(WindowHandle window, const uint8_t* frame, int32_t rateClass,
                               int32_t key);
    int32_t AddCommandParameter(WindowHandle window, const uint8_t* frame, int32_t key);
    int32_t ClearCommandParameter(const uint8_t* frame, int32_t key);
    int32_t AddQuery(WindowHandle window, const uint8_t* data, int32_t key, int32_t sendLength,
                     int32_t replyLength);
    int32_t AddFlagData(WindowHandle window, int32_t mask);
    int32_t ClearFlagData(WindowHandle window, int32_t mask);
    int32_t SetLog(const uint8_t* header, int32_t slotCount);
    int32_t AddComOk(const uint8_t* frame);
    void ClearComOk();
    size_t CommandCount() const { return commands_.size(); }

    // The jobs. The scheduler gives a due job its turn; their replies come back through it.
    DumpJob& Dump() { return dump_; }
    const DumpJob& Dump() const { return dump_; }
    IspJob& Isp() { return isp_; }
    const IspJob& Isp() const { return isp_; }
    PotBoxLines& PotBoxes() { return potBoxes_; }

    // Worker events, in the order the worker meets them.
    void Start();
    // The request to write next, if any; marked written.
    std::optional<Request> NextWrite();
    void OnWritten(uint64_t id, bool ok);
    void OnWriteCancelled(uint64_t id);
    size_t ExpectedReplyLength() const;
    // sinceWrittenUs: how long after its request was written the reply was read whole (-1:
    // not known, or nothing was written for it). An answer sooner than its own transfer can
    // take was on its way before its request.
    void OnReply(const uint8_t* reply, size_t count, int64_t sinceWrittenUs = -1);
    // A read timed out with received bytes come: true when the answer to the request on the
    // wire is to be waited for longer (the worker reads on for the rest of it, nothing
    // purged) before OnTimeOut.
    bool WaitsForLateReply(size_t received = 0) const;
    // received: the bytes that came before the time-out.
    void OnTimeOut(size_t received = 0);
    // What the worker read and dropped after a purge, before its next write (a late answer
    // that came then is still an answer the ECU gave).
    void OnDrained(size_t bytes);
    void OnReadFailed();
    void OnLineEvent();
    // Top of the worker's loop: a rate the baud search chose is put on the port.
    void ApplyPendingToggle();
    // CloseComs is stopping the worker: the scheduler sends nothing more.
    void SetStopping(bool stopping) { stopping_ = stopping; }

    // Observable state, for the worker and for tests.
    LinkMark Mark() const { return mark_; }
    bool Searching() const { return searching_; }
    bool InFlight() const { return inFlight_; }
    const Request& Current() const { return current_; }
    const std::vector<ReadParameterEntry>& Reads() const { return reads_; }
    const std::vector<LogSlotWriteEntry>& LogSlotWrites() const { return logWrites_; }
    int SlotCount() const { return slotCount_; }
    int32_t BadReplies() const { return badReplies_; }
    int32_t TimeOuts() const { return timeOuts_; }
    bool TogglePending() const { return togglePending_; }

private:
    bool PostStatus(int32_t status, LParam detail);
    bool Post(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
    bool PostBlock(WindowHandle window, uint32_t message, WParam wParam, void* block);

    // Scheduler and senders.
    void RunScheduler();
    void Send(Request request);
    void SendIdlePoll();
    void SendComOkPoll();
    void SendQuery();
    void SendLogSlotWrite();
    void SendCommand();
    void SendNextRead();
    void SendBlockRead();
    void SendSingleRead();
    void EndClass();

    // Reply handling by kind.
    void IdlePollReply(const uint8_t* reply);
    void SingleReadReply(const Request& sent, const uint8_t* reply, size_t count);
    void BlockReadReply(const Request& sent, const uint8_t* reply, size_t count);
    void CommandReply(const Request& sent, const uint8_t* reply, size_t count);
    void LogSlotWriteReply(const Request& sent, const uint8_t* reply, size_t count);
    void QueryReply(const Request& sent, const uint8_t* reply, size_t count);
    void ComOkReply(const Request& sent, const uint8_t* reply);
    void GoodReply();
    void BadReply();
    void ErrorReplyTest(const uint8_t* reply, size_t count);
    void AdvanceRead(bool block);
    void PostValue(size_t parameter, int32_t value);

    // The query table as the jobs see it.
    bool Full() const override { return queries_.size() >= kQueries; }
    void Queue(std::vector<uint8_t> bytes, size_t replyLength, QueryKind kind) override;
    void JobReply(ReplyVerdict verdict, const uint8_t* reply, size_t count);
    void FailedJobQuery(QueryEntry& query);
    void JobWriteFailed(QueryKind kind);

    // Failures.
    void LineCheck();
    uint32_t NextSearchRate();
    void TimeOutHandling();
    void FailedQueryHandling();
    void Invalidate();
    void AbandonRead();
    void Abandon();

    // Read order and log slots.
    bool Rebuild(bool reprogramAll);
    bool QueueLogSlotWrite(int slot, const std::array<uint8_t, 2>& address);
    CommandEntry* FindCommand(uint64_t id);
    QueryEntry* FindQuery(uint64_t id);
    void RemoveCommand(uint64_t id);
    void RemoveQuery(uint64_t id);

    const LinkRules& rules_;
    LinkHost& host_;

    std::vector<ReadParameterEntry> reads_;
    std::vector<size_t> readOrder_;
    std::array<int, kRateClasses> cum_{};
    std::array<size_t, kRateClasses> blockLength_{};
    std::vector<CommandEntry> commands_;
    std::vector<QueryEntry> queries_;
    std::vector<StatusSubscriber> statusSubscribers_;
    std::array<uint8_t, 2> logHeader_{};
    int slotCount_ = 0;
    // The address each log slot holds (or is being given), so a slot is written again only
    // when the parameter at its position really changed.
    std::array<std::optional<std::array<uint8_t, 2>>, kMaxLogSlots> slotAddresses_{};
    std::vector<LogSlotWriteEntry> logWrites_;

    struct ComOk
    {
        std::array<uint8_t, 2> frame{};
        bool set = false;
        bool due = false;
        bool nonZeroReported = false;
        bool zeroReported = false;
    } comOk_;

    bool inFlight_ = false;
    int64_t replyAfterUs_ = -1; // of the reply being handled (OnReply)
    bool abandonedUnwritten_ = false;
    Request current_;
    uint64_t nextId_ = 1;

    LinkMark mark_ = LinkMark::Down;
    bool forcedIdle_ = false;
    int32_t badReplies_ = 0;
    int32_t timeOuts_ = 0;
    bool searching_ = true;
    int32_t searchErrors_ = 0;
    int32_t searchThreshold_ = 10;
    bool togglePending_ = false;
    uint32_t toggleRate_ = 0;
    int lastFailureKind_ = 0;
    size_t lastReceived_ = 0; // the bytes a failed read had heard

    uint8_t cycleCounter_ = 0;
    bool classInProgress_ = false;
    int currentClass_ = 0;
    size_t position_ = 0;

    bool stopping_ = false;

    LinkSettings settings_;
    DumpJob dump_;
    IspJob isp_;
    PotBoxLines potBoxes_;

    // The legacy baud search: rates tried since the last reset, and the rate to go back to.
    uint32_t initialBaud_ = 0;
    std::vector<uint32_t> triedRates_;
};

} // namespace qyr::link
