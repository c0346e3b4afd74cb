/*
 * Keeps at most one request on the serial line and turns what comes back, or fails to, into
 * messages for the subscribing windows. The table functions fill lists of reads, commands, queries
 * and slot writes, and RunScheduler picks the next by priority into current_. The worker takes it
 * with NextWrite, then reports the write and its reply, time-out or failure; most of those
 * handlers clear inFlight_ and run the scheduler again. The dump and programming jobs share the
 * query list and get their answers through QueryReply. Failures also feed the baud search, whose
 * rate change waits in togglePending_, holding back new requests, until ApplyPendingToggle.
 */
#include "seriallink/LinkCore.h"

#include "platform/os/MemoryBlock.h"
#include "seriallink/LinkFrames.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace qyr::link {
namespace {

// Line-error bits in the order their reports are posted.
constexpr uint32_t kLineErrorOrder[] = {16, 8, 1024, 0x8000, 2, 1, 4, 256};
// Search errors one command may meet before it fails as a time-out fails it: as many as move
// the rate once. A line that answers every rate with noise must not hold a command for ever.
constexpr int kCommandSearchErrors = 10;

// The step through uint32_t stops sign extension where WParam is wider than 32 bits: key -1
// arrives as 0xFFFFFFFF, not as a word of all ones.
WParam KeyParam(int32_t key)
{
    return static_cast<WParam>(static_cast<uint32_t>(key));
}

} // namespace

// The fastest class asked for, as a lower number is read more often (see SendNextRead):
// subscribers at 2 and 0 give 0. With no subscriber it is the slowest class.
int ReadParameterEntry::RateClass() const
{
    int rateClass = kRateClasses - 1;
    for (const auto& subscriber : subscribers)
        rateClass = std::min(rateClass, subscriber.rateClass);
    return rateClass;
}

// The bytes this value takes in a block reply. Rebuild adds the sizes up for the expected length
// and SendBlockRead passes them on for splitting the reply, so both must use the same answer.
uint8_t ReadParameterEntry::Size() const
{
    return (frame[0] & kWordBit) ? 2 : 1;
}

// The jobs receive this object as their query list while it is still being built, so their
// constructors may keep the reference but must not call through it.
LinkCore::LinkCore(const LinkRules& rules, LinkHost& host)
    : rules_(rules), host_(host), dump_(rules, host, *this), isp_(rules, host, *this),
      potBoxes_(host)
{}

void LinkCore::SetBaud(uint32_t baud, bool autoBaud)
{
    settings_.baud = baud;
    settings_.autoBaud = autoBaud;
}

void LinkCore::Reset(const uint8_t* logHeader, int slotCount, uint32_t initialBaud,
                     bool initialAutoBaud)
{
    // nextId_ is not set back with the rest: ids handed out before the reset stay unique, so a
    // late OnWritten for an old request cannot match a new one.
    reads_.clear();
    readOrder_.clear();
    cum_.fill(0);
    // A block reply without values counts as one byte, the same start Rebuild adds the value sizes
    // to.
    blockLength_.fill(1);
    commands_.clear();
    queries_.clear();
    statusSubscribers_.clear();
    logWrites_.clear();
    slotAddresses_.fill(std::nullopt);
    // Taken as already checked: the limit on the slot count and the test of the header are in
    // SetLog, not here.
    slotCount_ = slotCount;
    logHeader_ = {};
    if (slotCount > 0 && logHeader)
        logHeader_ = {logHeader[0], logHeader[1]};
    comOk_ = {};
    inFlight_ = false;
    abandonedUnwritten_ = false;
    current_ = {};
    mark_ = LinkMark::Down;
    forcedIdle_ = false;
    badReplies_ = 0;
    timeOuts_ = 0;
    searching_ = true;
    searchErrors_ = 0;
    searchThreshold_ = 10;
    togglePending_ = false;
    toggleRate_ = 0;
    lastFailureKind_ = 0;
    cycleCounter_ = 0;
    classInProgress_ = false;
    currentClass_ = 0;
    position_ = 0;
    stopping_ = false;
    SetBaud(initialBaud, initialAutoBaud);
    dump_.Reset();
    isp_.Reset();
    potBoxes_.Clear();
    // The rate NextSearchRate goes back to once its list is used up.
    initialBaud_ = initialBaud;
    triedRates_.clear();
}

// ---- Table functions ----

int32_t LinkCore::AddReadParameter(WindowHandle window, const uint8_t* frame, int32_t rateClass,
                                   int32_t key)
{
    if (!frame || !(frame[0] & kAddressBit))
        return COMS_BAD_READ_ADDRESS;
    // The read bit is set for the caller, so a frame given with or without it finds the same
    // entry.
    const std::array<uint8_t, 2> read = {static_cast<uint8_t>(frame[0] | kReadBit), frame[1]};
    const int clamped = std::clamp<int32_t>(rateClass, 0, kRateClasses - 1);
    const Subscriber subscriber{clamped, window, key};

    for (auto& parameter : reads_) {
        if (parameter.frame != read)
            continue;
        if (parameter.subscribers.size() >= rules_.subscribersPerParameter)
            return COMS_SUBSCRIBERS_FULL;
        // Taken before the push, as RateClass is the lowest over the subscribers and would then
        // already include the new one.
        const int before = parameter.RateClass();
        parameter.subscribers.push_back(subscriber);
        // A class no faster than before leaves the read order as it was, so neither the slots nor
        // the read in flight need touching.
        if (clamped >= before)
            return COMS_OK;
        // Rebuild may move parameters to other slots, so the reply to a read already asked must
        // not be matched any more. False from Rebuild means that a slot write found no room in its
        // list.
        AbandonRead();
        return Rebuild(false) ? COMS_OK : COMS_SUBSCRIBERS_FULL;
    }
    if (reads_.size() >= rules_.readParameters)
        return COMS_TABLE_FULL;
    AbandonRead();
    reads_.push_back({read, {subscriber}, 0});
    return Rebuild(false) ? COMS_OK : COMS_SUBSCRIBERS_FULL;
}

int32_t LinkCore::ClearReadParameter(WindowHandle window, const uint8_t* frame, int32_t rateClass,
                                     int32_t key)
{
    if (!frame)
        return COMS_READ_NOT_FOUND;
    // Compared with the entry as stored, so the frame needs the read bit that AddReadParameter
    // sets, and the class below has to be the clamped one.
    auto parameter = std::find_if(reads_.begin(), reads_.end(), [&](const auto& p) {
        return p.frame[0] == frame[0] && p.frame[1] == frame[1];
    });
    if (parameter == reads_.end())
        return COMS_READ_NOT_FOUND;
    auto& subscribers = parameter->subscribers;
    auto subscriber = std::find_if(subscribers.begin(), subscribers.end(), [&](const auto& s) {
        return s.window == window && s.rateClass == rateClass && s.key == key;
    });
    if (subscriber == subscribers.end())
        return COMS_READ_NOT_FOUND;

    // Must come before the lists change: the last entry moves into the gap, and an index held by
    // the read in flight would then name another parameter.
    AbandonRead();
    if (rules_.clearReadResetsBadReplies)
        badReplies_ = 0;
    *subscriber = subscribers.back();
    subscribers.pop_back();
    if (subscribers.empty()) {
        *parameter = std::move(reads_.back());
        reads_.pop_back();
    }
    Rebuild(false);
    return COMS_OK;
}

int32_t LinkCore::AddCommandParameter(WindowHandle window, const uint8_t* frame, int32_t key)
{
    if (!frame || !(frame[0] & kAddressBit))
        return COMS_BAD_COMMAND;
    if (commands_.size() >= kCommands)
        return COMS_COMMANDS_FULL;
    CommandEntry command;
    // Four bytes are copied whatever the command's size, so the caller must supply four;
    // SendCommand later cuts the frame to its CommandSendLength.
    std::copy_n(frame, 4, command.frame.begin());
    command.window = window;
    command.key = key;
    // Requests refer to commands and queries by id, because places in the lists shift when an
    // entry is removed.
    command.id = nextId_++;
    commands_.push_back(command);
    return COMS_OK;
}

int32_t LinkCore::ClearCommandParameter(const uint8_t* frame, int32_t key)
{
    if (!frame)
        return COMS_COMMAND_NOT_FOUND;
    auto found = std::find_if(commands_.begin(), commands_.end(), [&](const auto& c) {
        return std::equal(c.frame.begin(), c.frame.end(), frame) && c.key == key;
    });
    if (found == commands_.end())
        return COMS_COMMAND_NOT_FOUND;
    // Once chosen for sending, a command can no longer be withdrawn; its reply, time-out or write
    // failure takes it off the list.
    if (inFlight_ && current_.kind == RequestKind::Command && current_.entryId == found->id)
        return COMS_COMMAND_NOT_FOUND;
    commands_.erase(found);
    return COMS_OK;
}

int32_t LinkCore::AddQuery(WindowHandle window, const uint8_t* data, int32_t key,
                           int32_t sendLength, int32_t replyLength)
{
    if (queries_.size() >= kQueries)
        return COMS_QUERIES_FULL;
    auto bad = [](int32_t length) {
        return length < 0 || static_cast<size_t>(length) > kMaxQueryLength;
    };
    // Null data is allowed for a query that sends nothing and just waits for bytes.
    if (bad(sendLength) || bad(replyLength) || (sendLength > 0 && !data))
        return COMS_BAD_QUERY_LENGTH;
    QueryEntry query;
    query.data.assign(data, data + sendLength);
    query.window = window;
    query.key = key;
    query.sendLength = static_cast<size_t>(sendLength);
    query.replyLength = static_cast<size_t>(replyLength);
    query.kind = QueryKind::UserQuery;
    query.id = nextId_++;
    queries_.push_back(std::move(query));
    return COMS_OK;
}

// A window has one entry, and a further call adds its bits: 0x0001 and then 0x0004 give 0x0005. As
// the call makes the link's state unknown, older subscribers to LS_ONLINE are told again as well.
int32_t LinkCore::AddFlagData(WindowHandle window, int32_t mask)
{
    const auto bits = static_cast<uint16_t>(mask & 0xFFFF);
    auto found = std::find_if(statusSubscribers_.begin(), statusSubscribers_.end(),
                              [&](const auto& s) { return s.window == window; });
    if (found != statusSubscribers_.end()) {
        found->mask |= bits;
    } else {
        if (statusSubscribers_.size() >= kStatusSubscribers)
            return COMS_FLAGS_FULL;
        statusSubscribers_.push_back({window, bits});
    }
    // The new subscriber learns the link's state from the next good idle poll.
    mark_ = LinkMark::Unknown;
    return COMS_OK;
}

int32_t LinkCore::ClearFlagData(WindowHandle window, int32_t mask)
{
    auto found = std::find_if(statusSubscribers_.begin(), statusSubscribers_.end(),
                              [&](const auto& s) { return s.window == window; });
    if (found == statusSubscribers_.end())
        return COMS_FLAG_NOT_FOUND;
    // Bits not named stay: 0x0005 less 0x0004 leaves 0x0001, and the entry lives on. At zero it
    // goes, which frees a place for another window.
    found->mask &= static_cast<uint16_t>(~(mask & 0xFFFF));
    if (found->mask == 0) {
        *found = statusSubscribers_.back();
        statusSubscribers_.pop_back();
    }
    return COMS_OK;
}

int32_t LinkCore::SetLog(const uint8_t* header, int32_t slotCount)
{
    if (slotCount < 0 || slotCount > kMaxLogSlots)
        return COMS_BAD_LOG;
    // A refused header changes nothing, so it can never drive slot writes later.
    if (slotCount > 0 && (!header || !LogHeaderValid(header)))
        return COMS_BAD_LOG;
    // The slots are programmed afresh: reads and writes planned for the old table go.
    AbandonRead();
    // LogSlotWriteReply finds its entry by slot number alone, so an echo meant for the old table
    // could otherwise tick off half of a new write to the same slot.
    if (inFlight_ && current_.kind == RequestKind::LogSlotWrite)
        Abandon();
    logWrites_.clear();
    slotAddresses_.fill(std::nullopt);
    slotCount_ = slotCount;
    if (slotCount > 0)
        logHeader_ = {header[0], header[1]};
    // With no slots this plans no writes, but the block lengths still have to be worked out for
    // the new slot count.
    Rebuild(true);
    return COMS_OK;
}

int32_t LinkCore::AddComOk(const uint8_t* frame)
{
    if (!frame || (frame[0] & (kAddressBit | kReadBit)) != (kAddressBit | kReadBit))
        return COMS_BAD_COMMAND;
    comOk_.frame = {frame[0], frame[1]};
    // Due from the start, so where the rules have ComOk polling and the link is up, it goes ahead
    // of queries, commands and reads.
    comOk_.due = true;
    comOk_.nonZeroReported = false;
    comOk_.set = true;
    return COMS_OK;
}

void LinkCore::ClearComOk()
{
    comOk_.set = false;
}

// ---- Messages ----

bool LinkCore::Post(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    return host_.Post(window, message, wParam, lParam);
}

bool LinkCore::PostBlock(WindowHandle window, uint32_t message, WParam wParam, void* block)
{
    return host_.PostBlock(window, message, wParam, block);
}

bool LinkCore::PostStatus(int32_t status, LParam detail)
{
    const uint16_t bit = StatusMaskBit(status);
    for (const auto& subscriber : statusSubscribers_) {
        if (subscriber.mask & bit)
            Post(subscriber.window, WM_LINKSTATUS, static_cast<WParam>(status), detail);
    }
    return true;
}

void LinkCore::PostValue(size_t parameter, int32_t value)
{
    auto& entry = reads_[parameter];
    entry.lastValue = value;
    // The entry is read at the pace of its fastest subscriber, and the slower ones get each of
    // those values too.
    for (const auto& subscriber : entry.subscribers)
        Post(subscriber.window, WM_LIVEVALUE, KeyParam(subscriber.key), value);
}

// ---- Scheduler ----

void LinkCore::Start()
{
    potBoxes_.Restart();
    host_.TakeLineErrors();
    RunScheduler();
}

void LinkCore::RunScheduler()
{
    // A request in flight brings the scheduler back with its outcome, and while a rate change is
    // pending nothing new may be chosen for the old rate.
    if (stopping_ || togglePending_ || inFlight_)
        return;
    const bool comOkDue = rules_.comOkPolling && comOk_.set && comOk_.due;
    // Rules 1 and 2: programming and dump steps queue their next query, which rule 5 sends.
    if (isp_.Due()) {
        // While a ComOk poll is due the handshake is not even queued. The job stays due, so a
        // ComOk status other than 0, which keeps the poll due, holds programming back.
        if (isp_.State() == IspState::SendHandshake && comOkDue)
            return SendComOkPoll();
        isp_.Step();
    }
    if (dump_.Due())
        dump_.Step();
    // Asked after the steps, since a Step can end its job, and a job that has just ended must no
    // longer hold back the idle poll.
    const bool programming = isp_.Active();
    const bool bulk = programming || dump_.Active();
    if ((mark_ != LinkMark::Up || forcedIdle_) && !bulk)
        return SendIdlePoll();
    if (comOkDue)
        return SendComOkPoll();
    if (!queries_.empty())
        return SendQuery();
    // Ahead of the reads, so that no block read goes out while a slot it covers still waits to be
    // programmed.
    if (!logWrites_.empty())
        return SendLogSlotWrite();
    if (!commands_.empty())
        return SendCommand();
    if (!reads_.empty())
        return SendNextRead();
    // Programming waits for the ECU's answer; an idle poll would land in the middle of it.
    if (!programming)
        SendIdlePoll();
}

// Nothing is written here: the request waits in current_ until NextWrite fetches it. It gets a new
// id even when the same query goes again, so reports about an earlier sending do not match it.
void LinkCore::Send(Request request)
{
    request.id = nextId_++;
    request.written = false;
    current_ = std::move(request);
    inFlight_ = true;
}

void LinkCore::SendIdlePoll()
{
    Request request;
    request.kind = RequestKind::IdlePoll;
    request.bytes.assign(kIdlePoll.begin(), kIdlePoll.end());
    Send(std::move(request));
}

void LinkCore::SendComOkPoll()
{
    Request request;
    request.kind = RequestKind::ComOkPoll;
    request.bytes.assign(comOk_.frame.begin(), comOk_.frame.end());
    Send(std::move(request));
}

void LinkCore::SendQuery()
{
    const auto& query = queries_.front();
    Request request;
    request.kind = RequestKind::Query;
    // The entry stays in the list and just its bytes are copied. After WaitAgain sendLength is 0,
    // and the request only waits for an answer.
    request.bytes.assign(query.data.begin(), query.data.begin() + query.sendLength);
    request.replyLength = query.replyLength;
    request.entryId = query.id;
    Send(std::move(request));
}

void LinkCore::SendLogSlotWrite()
{
    const auto& entry = logWrites_.back();
    Request request;
    request.kind = RequestKind::LogSlotWrite;
    request.slot = entry.slot;
    // A slot takes two frames, half 0 and then half 1, and the second is chosen once the first has
    // been echoed.
    request.half = entry.halfDone ? 1 : 0;
    auto frame = LogSlotWriteFrame(logHeader_.data(), slotCount_, entry.slot, request.half,
                                   entry.address.data());
    request.bytes.assign(frame.begin(), frame.end());
    Send(std::move(request));
}

void LinkCore::SendCommand()
{
    const auto& command = rules_.newestCommandFirst ? commands_.back() : commands_.front();
    Request request;
    request.kind = RequestKind::Command;
    request.bytes.assign(command.frame.begin(),
                         command.frame.begin() + CommandSendLength(command.frame.data()));
    request.entryId = command.id;
    Send(std::move(request));
}

// The lowest set bit of the cycle counter names the class: cycles 1, 2 and 3 take classes 0, 1 and
// 0, and a counter with none of the lower bits set takes the slowest. So class 0 has every second
// cycle and class 1 at most every fourth. A cycle reads its class and all faster ones, because
// cum_ counts both.
void LinkCore::SendNextRead()
{
    // Twice at most: a class whose reads vanished under it ends and the next one starts.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!classInProgress_) {
            int rateClass = kRateClasses - 1;
            for (int bit = 0; bit < kRateClasses - 1; ++bit) {
                if (cycleCounter_ & (1u << bit)) {
                    rateClass = bit;
                    break;
                }
            }
            // No parameter is of this class or a faster one, so its turn passes with an idle poll.
            // A lone parameter of a slow class thereby keeps its slow pace.
            if (cum_[rateClass] == 0) {
                SendIdlePoll();
                ++cycleCounter_;
                position_ = 0;
                return;
            }
            classInProgress_ = true;
            currentClass_ = rateClass;
            position_ = 0;
        }
        if (position_ < static_cast<size_t>(cum_[currentClass_]))
            break;
        EndClass();
    }
    if (!classInProgress_)
        return SendIdlePoll();
    // The block read covers the first slotCount_ places of the read order; the places behind them
    // are read one at a time.
    if (position_ == 0 && slotCount_ > 0)
        SendBlockRead();
    else
        SendSingleRead();
}

void LinkCore::SendBlockRead()
{
    const int wanted = std::min(cum_[currentClass_], slotCount_);
    Request request;
    request.kind = RequestKind::BlockRead;
    request.bytes = {BlockReadRequest(slotCount_, wanted)};
    request.replyLength = blockLength_[currentClass_];
    for (int slot = 0; slot < wanted; ++slot) {
        // Rebuild programs the slots in read order, so slot n holds the parameter at place n.
        // Faster classes come first, which lets a fast cycle ask for just the leading slots.
        size_t parameter = readOrder_[slot];
        request.slotParameters.push_back(parameter);
        request.slotSizes.push_back(reads_[parameter].Size());
    }
    Send(std::move(request));
}

void LinkCore::SendSingleRead()
{
    Request request;
    request.kind = RequestKind::SingleRead;
    request.position = position_;
    request.parameter = readOrder_[position_];
    const auto& frame = reads_[request.parameter].frame;
    request.bytes.assign(frame.begin(), frame.end());
    Send(std::move(request));
}

void LinkCore::EndClass()
{
    classInProgress_ = false;
    ++cycleCounter_;
    position_ = 0;
}

// Called after a good reply only, so a read that failed keeps its place and is asked again.
void LinkCore::AdvanceRead(bool block)
{
    if (!classInProgress_)
        return;
    // With 3 slots and 5 reads in the class the place goes 0, 3, 4, 5, and 5 ends the class: one
    // block read and two single ones.
    position_ += (block && position_ == 0 && slotCount_ > 0) ? slotCount_ : 1;
    // Reaching or passing the class's end ends it: with more slots than the class holds the
    // block read jumps past cum(k), and reads must never walk on beyond the read order.
    if (position_ >= static_cast<size_t>(cum_[currentClass_]))
        EndClass();
}

// ---- Worker events ----

std::optional<Request> LinkCore::NextWrite()
{
    // The scheduler runs here and not in Abandon, because the callers of Abandon are still
    // changing the tables it chooses from.
    if (abandonedUnwritten_) {
        abandonedUnwritten_ = false;
        RunScheduler();
    }
    if (!inFlight_ || current_.written)
        return std::nullopt;
    // Marked before the bytes go out, so a second call does not hand out the same request;
    // OnWriteCancelled takes the mark back. The caller gets a copy, which an Abandon in the
    // meantime leaves intact.
    current_.written = true;
    return current_;
}

void LinkCore::OnWritten(uint64_t id, bool ok)
{
    if (!inFlight_ || current_.id != id)
        return; // abandoned while it was being written
    if (ok) {
        if (current_.kind == RequestKind::Query && current_.replyLength == 0) {
            // Nothing to wait for: the query is done once written.
            if (auto* query = FindQuery(current_.entryId)) {
                Post(query->window, WM_QUERYDONE, KeyParam(query->key), 0);
                RemoveQuery(query->id);
            }
            inFlight_ = false;
            RunScheduler();
        }
        return;
    }
    // Send failure.
    if (current_.kind == RequestKind::Command) {
        if (auto* command = FindCommand(current_.entryId)) {
            Post(command->window, WM_COMMANDFAILED, KeyParam(command->key), 0);
            RemoveCommand(command->id);
        }
    } else if (current_.kind == RequestKind::Query) {
        if (auto* query = FindQuery(current_.entryId)) {
            // Copied because RemoveQuery destroys the entry the pointer refers to. The entry goes
            // before the job hears of the failure, so the ended job leaves no query behind to be
            // sent.
            const QueryKind kind = query->kind;
            if (kind == QueryKind::UserQuery)
                Post(query->window, WM_QUERYFAILED, KeyParam(query->key), 0);
            RemoveQuery(query->id);
            if (kind != QueryKind::UserQuery)
                JobWriteFailed(kind);
        }
    }
    // A read, poll or slot write has no entry to remove: it is still planned, and a later
    // scheduler run chooses it again.
    inFlight_ = false;
    LineCheck();
}

// The id test keeps the cancelled write of an abandoned request from marking its successor as
// unwritten, which would send that one twice.
void LinkCore::OnWriteCancelled(uint64_t id)
{
    if (inFlight_ && current_.id == id)
        current_.written = false;
}

// Zero means that the request set no length of its own, and the fixed frame length applies. A
// query that expects no answer is finished in OnWritten and has nothing to wait for.
size_t LinkCore::ExpectedReplyLength() const
{
    return current_.replyLength > 0 ? current_.replyLength : kReplyLength;
}

void LinkCore::OnReply(const uint8_t* reply, size_t count, int64_t sinceWrittenUs)
{
    replyAfterUs_ = sinceWrittenUs;
    // The answer to an abandoned request ends here. BadReply also runs the scheduler, so the
    // request that was held back meanwhile gets chosen.
    if (!inFlight_)
        return BadReply();
    // A copy, because the handlers run the scheduler, which overwrites current_. inFlight_ is
    // cleared first, because the scheduler does nothing while it is set.
    const Request sent = current_;
    inFlight_ = false;
    // Tests just the requests that set a length. For the others the caller must have gathered
    // ExpectedReplyLength bytes, as the handlers read the reply at fixed places.
    if (count < sent.replyLength) {
        ErrorReplyTest(reply, count);
        return BadReply();
    }
    switch (sent.kind) {
    case RequestKind::IdlePoll:
        return IdlePollReply(reply);
    case RequestKind::SingleRead:
        return SingleReadReply(sent, reply, count);
    case RequestKind::BlockRead:
        return BlockReadReply(sent, reply, count);
    case RequestKind::Command:
        return CommandReply(sent, reply, count);
    case RequestKind::LogSlotWrite:
        return LogSlotWriteReply(sent, reply, count);
    case RequestKind::Query:
        return QueryReply(sent, reply, count);
    case RequestKind::ComOkPoll:
        return ComOkReply(sent, reply);
    case RequestKind::None:
        break;
    }
    BadReply();
}

bool LinkCore::WaitsForLateReply(size_t received) const
{
    if (!inFlight_ || current_.kind != RequestKind::Query || !current_.written)
        return false;
    const auto found = std::find_if(queries_.begin(), queries_.end(),
                                    [&](const auto& q) { return q.id == current_.entryId; });
    if (found == queries_.end())
        return false;
    // Given up, a dump step would be asked again and a programming block sent again, and the
    // late answer would be read as the answer to that: a block stored twice, or a block
    // written twice. Their answers are waited for a while longer first.
    switch (found->kind) {
    case QueryKind::DumpListen:
        // A listen for an answer right behind the last one waits no longer than a request's
        // answer; one that has begun to come is read whole.
        return received > 0 || dump_.ListensForLateAnswer();
    case QueryKind::DumpSize:
    case QueryKind::DumpBlock:
    case QueryKind::DumpAbort:
    case QueryKind::DumpExit:
    case QueryKind::IspGo:
    case QueryKind::IspBlock:
        return true;
    // These get no longer wait: a user query is reported as failed, and the handshake is started
    // afresh by IspJob.
    case QueryKind::UserQuery:
    case QueryKind::IspHandshake:
        break;
    }
    return false;
}

void LinkCore::OnTimeOut(size_t received)
{
    // How much of an answer came before the silence; FailedJobQuery passes it to the dump job.
    lastReceived_ = received;
    if (inFlight_ && current_.kind == RequestKind::Query && received == 0) {
        const QueryEntry* query = FindQuery(current_.entryId);
        if (query && query->kind == QueryKind::DumpListen) {
            // A listen that hears nothing is no failure: the line is back in step. (Part of a
            // block that stopped coming is: it fails as any block request does.)
            RemoveQuery(query->id);
            inFlight_ = false;
            LineCheck();
            dump_.OnQuiet();
            return RunScheduler();
        }
    }
    // TimeOutHandling calls LineCheck once more, so during the baud search a time-out counts as
    // two search errors: at a threshold of 10, five time-outs move the rate, where it takes ten
    // wrong idle replies.
    LineCheck();
    if (dump_.Active() && rules_.dumpRetryOnFailure) {
        // Zero stands for a plain time-out, and FailedJobQuery tells the dump job whether it was
        // one. Under this rule a time-out during a dump is filed with read failures and line
        // events.
        lastFailureKind_ = 1;
        dump_.ReportRetry();
    } else {
        lastFailureKind_ = 0;
    }
    // Plans each slot write again, so later block reads do not rely on what the ECU held before
    // the silence. It comes before TimeOutHandling, whose scheduler run should already find those
    // writes.
    Invalidate();
    TimeOutHandling();
}

void LinkCore::OnDrained(size_t bytes)
{
    dump_.OnDrained(bytes);
}

void LinkCore::OnReadFailed()
{
    lastReceived_ = 0;
    LineCheck();
    Invalidate();
    lastFailureKind_ = 1;
    dump_.ReportRetry();
    TimeOutHandling();
}

// Milder than a time-out: the slots are kept and timeOuts_ does not count. A command in flight is
// not reported as failed but stays listed to be sent again.
void LinkCore::OnLineEvent()
{
    lastReceived_ = 0;
    LineCheck();
    lastFailureKind_ = 1;
    dump_.ReportRetry();
    FailedQueryHandling();
    RunScheduler();
}

// Carries out the change LineCheck chose. It runs no scheduler itself, so the next request is
// chosen by the next call that does.
void LinkCore::ApplyPendingToggle()
{
    if (!togglePending_)
        return;
    // The search may go back to an InitComs-only rate (150, 28800) that SetBaudRate refuses;
    // refused, the toggle would stay pending and the link would send nothing ever again.
    if (host_.ApplyBaudRate(toggleRate_, true) == COMS_OK)
        togglePending_ = false;
    // Set after the port call, whatever that left here, so that the search can go on from the new
    // rate.
    settings_.autoBaud = true;
}

// ---- Replies ----

void LinkCore::GoodReply()
{
    // While a ComOk frame is polled, ordinary good replies do not wipe out the bad ones; that
    // takes a ComOk answer with status 0 (see ComOkReply).
    if (!rules_.comOkPolling || !comOk_.set)
        badReplies_ = 0;
    // Only time-outs in a row take the link down.
    timeOuts_ = 0;
}

void LinkCore::BadReply()
{
    comOk_.due = true;
    // The count stops at 11, so the twelfth bad reply and each one after it post the status until
    // the count is cleared. forcedIdle_ then limits the scheduler to idle polls, outside bulk
    // transfers, until one is answered. Replies during the baud search are not counted, as a wrong
    // rate explains them.
    if (badReplies_ > 10) {
        PostStatus(LS_VERIFY_FAILURE, kManyBadReplies);
        forcedIdle_ = true;
    } else if (!(settings_.autoBaud && searching_)) {
        ++badReplies_;
    }
    LineCheck();
    RunScheduler();
}

void LinkCore::ErrorReplyTest(const uint8_t* reply, size_t count)
{
    if (!IsErrorReply(reply, count))
        return;
    PostStatus(LS_ERROR_REPLY, 0);
    PostStatus(LS_VERIFY_FAILURE, 0);
}

void LinkCore::IdlePollReply(const uint8_t* reply)
{
    if (settings_.autoBaud && searching_ && !IdlePollEchoed(reply)) {
        // Not an ECU at this rate: a search error, not a bad reply. As far as the link's
        // state goes it is no answer at all: noise at every rate takes the link down as
        // silence does.
        if (mark_ != LinkMark::Down && ++timeOuts_ >= rules_.timeOutsToOffline) {
            mark_ = LinkMark::Down;
            PostStatus(LS_OFFLINE, 0);
            timeOuts_ = 0;
        }
        LineCheck();
        return RunScheduler();
    }
    // With no search on, this is reached without comparing the echo: any answer to an idle poll
    // then shows that the ECU is there.
    GoodReply();
    if (mark_ != LinkMark::Up) {
        mark_ = LinkMark::Up;
        PostStatus(LS_ONLINE, 0);
        timeOuts_ = 0;
    }
    forcedIdle_ = false;
    RunScheduler();
}

void LinkCore::SingleReadReply(const Request& sent, const uint8_t* reply, size_t count)
{
    if (!SingleReadMatches(sent.bytes.data(), reply)) {
        ErrorReplyTest(reply, count);
        return BadReply();
    }
    GoodReply();
    // A reply that matches the address asked for ends the baud search. A good idle poll or block
    // read leaves it on.
    searching_ = false;
    AdvanceRead(false);
    // Under rules without a selectable byte order values are read as big-endian, whatever the
    // setting says.
    const bool big = rules_.selectableByteOrder ? settings_.bigEndian : true;
    // Halting stops the messages, not the reading: the place has already moved on and the next
    // request follows as usual.
    if (!settings_.halted && sent.parameter < reads_.size())
        PostValue(sent.parameter, ReadReplyValue(reply, big));
    RunScheduler();
}

void LinkCore::BlockReadReply(const Request& sent, const uint8_t* reply, size_t count)
{
    if (!BlockReadMatches(sent.bytes[0], reply)) {
        ErrorReplyTest(reply, count);
        return BadReply();
    }
    GoodReply();
    AdvanceRead(true);
    if (!settings_.halted) {
        const bool big = rules_.selectableByteOrder ? settings_.bigEndian : true;
        auto values = BlockReadValues(reply, count, sent.slotSizes, big);
        for (size_t slot = 0; slot < values.size(); ++slot) {
            // slotParameters and slotSizes were filled side by side in SendBlockRead, so one slot
            // number serves both.
            size_t parameter = sent.slotParameters[slot];
            if (parameter < reads_.size())
                PostValue(parameter, values[slot]);
        }
    }
    RunScheduler();
}

void LinkCore::CommandReply(const Request& sent, const uint8_t* reply, size_t count)
{
    auto* command = FindCommand(sent.entryId);
    if (!command)
        return BadReply();
    auto check = CheckCommandReply(sent.bytes.data(), reply, rules_.commandReplyChecksAddressLow);
    // The counter stands last in the condition, so it grows just for mismatches met while
    // searching. Nine of them leave the command in place; the tenth falls through and fails it.
    if (check == CommandCheck::AddressMismatch && settings_.autoBaud && searching_ &&
        ++command->searchErrors < kCommandSearchErrors) {
        // Maybe the wrong rate: a search error; the command stays to be sent again.
        LineCheck();
        return RunScheduler();
    }
    // Copied out first, as RemoveCommand destroys the entry they come from.
    const WindowHandle window = command->window;
    const int32_t key = command->key;
    RemoveCommand(sent.entryId);
    if (check != CommandCheck::Good) {
        Post(window, WM_COMMANDFAILED, KeyParam(key), 0);
        ErrorReplyTest(reply, count);
        return BadReply();
    }
    GoodReply();
    searching_ = false;
    const bool big = rules_.selectableByteOrder ? settings_.bigEndian : true;
    Post(window, WM_COMMANDDONE, KeyParam(key), CommandResult(sent.bytes.data(), reply, big));
    RunScheduler();
}

void LinkCore::LogSlotWriteReply(const Request& sent, const uint8_t* reply, size_t count)
{
    // The ECU confirms a slot write by sending the same bytes back. Anything else leaves the entry
    // as it is, and the same half is sent again.
    if (count < sent.bytes.size() || !std::equal(sent.bytes.begin(), sent.bytes.end(), reply)) {
        ErrorReplyTest(reply, count);
        return BadReply();
    }
    GoodReply();
    auto entry = std::find_if(logWrites_.begin(), logWrites_.end(),
                              [&](const auto& e) { return e.slot == sent.slot; });
    if (entry != logWrites_.end()) {
        if (!entry->halfDone)
            entry->halfDone = true;
        else
            logWrites_.erase(entry);
    }
    RunScheduler();
}

void LinkCore::QueryReply(const Request& sent, const uint8_t* reply, size_t count)
{
    auto* query = FindQuery(sent.entryId);
    if (!query)
        return BadReply();
    const QueryKind kind = query->kind;
    if (kind != QueryKind::UserQuery) {
        // Taken off before the job sees the answer, so the list has its place free again when the
        // job queues its next query.
        RemoveQuery(sent.entryId);
        const ReplyVerdict verdict = IsDumpQuery(kind)
                                         ? dump_.OnReply(kind, reply, count, replyAfterUs_)
                                         : isp_.OnReply(kind, reply);
        return JobReply(verdict, reply, count);
    }
    GoodReply();
    const WindowHandle window = query->window;
    const int32_t key = query->key;
    const size_t length = std::min(query->replyLength, count);
    RemoveQuery(sent.entryId);
    auto* block = static_cast<uint8_t*>(os::MemBlockAlloc(length));
    if (!block) {
        // Without memory for the answer the window is told of a failure although the ECU did
        // reply, so it is not left waiting.
        Post(window, WM_QUERYFAILED, KeyParam(key), 0);
    } else {
        std::memcpy(block, reply, length);
        // Once posted the block is the receiver's; a block nobody can receive is ours to free.
        if (!PostBlock(window, WM_QUERYDONE, KeyParam(key), block))
            os::MemBlockFree(block);
    }
    RunScheduler();
}

void LinkCore::ComOkReply(const Request& sent, const uint8_t* reply)
{
    if (reply[0] != sent.bytes[0] || reply[1] != sent.bytes[1])
        return BadReply();
    GoodReply();
    const uint8_t status = reply[3];
    if (status != 0) {
        // Reports changes between zero and non-zero, not each answer: statuses 0, 0, 5, 6, 0 post
        // 0, 5 and 0. The 6 is not posted, because a non-zero status was already reported.
        if (!comOk_.nonZeroReported) {
            PostStatus(LS_COMOK_STATUS, status);
            comOk_.nonZeroReported = true;
        }
        comOk_.zeroReported = false;
        // The poll stays due, so it comes before queries, commands and reads again.
    } else {
        if (!comOk_.zeroReported) {
            PostStatus(LS_COMOK_STATUS, 0);
            comOk_.zeroReported = true;
        }
        // GoodReply leaves this count alone while a ComOk frame is set, so it is cleared here.
        badReplies_ = 0;
        comOk_.due = false;
        comOk_.nonZeroReported = false;
    }
    RunScheduler();
}

// ---- Failures ----

void LinkCore::LineCheck()
{
    const uint32_t errors = host_.TakeLineErrors();
    // One message per bit, in the table's order; bits that are not in the table are not reported.
    for (uint32_t bit : kLineErrorOrder) {
        if (errors & bit)
            PostStatus(LS_LINE_ERROR, static_cast<LParam>(bit));
    }
    host_.Purge();
    if (!settings_.autoBaud || !searching_ || togglePending_)
        return;
    // Counts the errors since the last change of rate, not those in a row: good replies in between
    // do not set it back.
    if (++searchErrors_ < searchThreshold_)
        return;
    searchErrors_ = 0;
    // The rate is just chosen here, and the port changes in ApplyPendingToggle. Until then
    // togglePending_ stops the scheduler and keeps further errors from choosing a second rate.
    toggleRate_ = NextSearchRate();
    togglePending_ = true;
    PostStatus(LS_BAUD_CHANGED, static_cast<LParam>(toggleRate_));
}

void LinkCore::TimeOutHandling()
{
    // Counts only while the link is not yet down, so one loss of the link posts LS_OFFLINE once.
    if (mark_ != LinkMark::Down && ++timeOuts_ >= rules_.timeOutsToOffline) {
        mark_ = LinkMark::Down;
        PostStatus(LS_OFFLINE, 0);
        timeOuts_ = 0;
    }
    LineCheck();
    // Silence ends a command: it is reported as failed and not sent again, unlike a read, which
    // stays planned.
    if (inFlight_ && current_.kind == RequestKind::Command) {
        if (auto* command = FindCommand(current_.entryId)) {
            Post(command->window, WM_COMMANDFAILED, KeyParam(command->key), 0);
            RemoveCommand(command->id);
        }
    }
    FailedQueryHandling();
    RunScheduler();
}

void LinkCore::FailedQueryHandling()
{
    if (inFlight_ && current_.kind == RequestKind::Query) {
        if (auto* query = FindQuery(current_.entryId)) {
            if (query->kind == QueryKind::UserQuery) {
                Post(query->window, WM_QUERYFAILED, KeyParam(query->key), 0);
                RemoveQuery(query->id);
            } else {
                FailedJobQuery(*query);
            }
        }
    }
    // For reads, polls and slot writes this is all there is to do, as the scheduler chooses them
    // again.
    inFlight_ = false;
}

void LinkCore::Invalidate()
{
    AbandonRead();
    Rebuild(true);
}

// A request already written still has a reply or time-out to come, which runs the scheduler. One
// not yet written has neither, so the flag makes NextWrite run it.
void LinkCore::Abandon()
{
    if (!inFlight_)
        return;
    if (!current_.written)
        abandonedUnwritten_ = true;
    inFlight_ = false;
}

void LinkCore::AbandonRead()
{
    if (inFlight_ &&
        (current_.kind == RequestKind::SingleRead || current_.kind == RequestKind::BlockRead))
        Abandon();
}

// ---- The jobs' queries ----

void LinkCore::Queue(std::vector<uint8_t> bytes, size_t replyLength, QueryKind kind)
{
    QueryEntry query;
    // Read before the move below, which leaves bytes without its contents.
    query.sendLength = bytes.size();
    query.data = std::move(bytes);
    query.replyLength = replyLength;
    query.kind = kind;
    query.id = nextId_++;
    queries_.push_back(std::move(query));
    // A bulk transfer speaks for the ECU being there; no status is posted for it.
    mark_ = LinkMark::Up;
}

void LinkCore::JobReply(ReplyVerdict verdict, const uint8_t* reply, size_t count)
{
    switch (verdict) {
    case ReplyVerdict::Good:
        GoodReply();
        return RunScheduler();
    // A refusal posts LS_VERIFY_FAILURE whatever its bytes were, where ErrorReplyTest posts it
    // just for a known error reply.
    case ReplyVerdict::Refused:
        if (IsErrorReply(reply, count))
            PostStatus(LS_ERROR_REPLY, 0);
        PostStatus(LS_VERIFY_FAILURE, 0);
        return BadReply();
    case ReplyVerdict::Bad:
        return BadReply();
    }
}

// A dump or programming query that timed out or met a line event.
void LinkCore::FailedJobQuery(QueryEntry& query)
{
    const QueryKind kind = query.kind;
    // Taken from data, which WaitAgain leaves whole, so the dump job learns which request failed
    // even if the last round sent nothing.
    const uint8_t sent = query.data.empty() ? 0 : query.data[0];
    const FailedQuery next =
        IsDumpQuery(kind) ? dump_.OnQueryFailed(kind, sent, lastFailureKind_ == 0, lastReceived_)
                          : isp_.OnQueryFailed(kind);
    switch (next) {
    case FailedQuery::Drop:
        RemoveQuery(query.id);
        break;
    case FailedQuery::WaitAgain:
        // The entry keeps its place in the list, so the next round waits for the answer without
        // sending. The length is not put back, so later rounds send nothing either.
        query.sendLength = 0;
        break;
    case FailedQuery::SendAgain:
        break;
    }
}

// A dump or programming query that could not be written ends its transfer.
void LinkCore::JobWriteFailed(QueryKind kind)
{
    if (IsDumpQuery(kind))
        dump_.OnWriteFailed();
    else
        isp_.OnWriteFailed();
}

// The rate the baud search tries next.
uint32_t LinkCore::NextSearchRate()
{
    const uint32_t baud = settings_.baud;
    // Switches between two rates; any other rate is its own successor, so the search stays at 9600
    // if it began there.
    if (rules_.toggleBaudSearch)
        return baud == 38400 ? 115200 : baud == 115200 ? 38400 : baud;
    static constexpr uint32_t kRates[] = {9600, 14400, 19200, 38400, 56000, 57600, 115200};
    if (std::find(triedRates_.begin(), triedRates_.end(), baud) == triedRates_.end())
        triedRates_.push_back(baud);
    // The lowest rate not yet tried. A search begun at 19200 goes 9600, 14400, 38400, 56000,
    // 57600, 115200 and then back to 19200.
    for (uint32_t rate : kRates) {
        if (std::find(triedRates_.begin(), triedRates_.end(), rate) == triedRates_.end()) {
            triedRates_.push_back(rate);
            return rate;
        }
    }
    // All tried: back to where it began, with more patience.
    triedRates_.clear();
    // Each full round doubles the errors a rate may meet before the search moves on, from 10 to 20
    // and so on, which gives a slow or noisy ECU longer to answer at the right one.
    searchThreshold_ *= 2;
    return initialBaud_;
}

// ---- Read order and log slots ----

bool LinkCore::Rebuild(bool reprogramAll)
{
    const size_t n = reads_.size();
    std::vector<size_t> sorted(n);
    std::iota(sorted.begin(), sorted.end(), size_t{0});
    // Stable, so parameters of one class keep their order in the table and fewer slots change
    // hands.
    std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
        return reads_[a].RateClass() < reads_[b].RateClass();
    });

    bool ok = true;
    const size_t slots = std::min(n, static_cast<size_t>(slotCount_));
    for (size_t position = 0; position < slots; ++position) {
        const auto& address = reads_[sorted[position]].frame;
        auto& programmed = slotAddresses_[position];
        // A slot that already has this address needs no new write, unless the caller no longer
        // trusts what the ECU holds.
        if (!reprogramAll && programmed && *programmed == address)
            continue;
        // Noted once the write is queued, not once it is echoed: the entry stays in logWrites_
        // until both halves are confirmed, and slot writes go before reads.
        if (QueueLogSlotWrite(static_cast<int>(position), address))
            programmed = address;
        else
            ok = false;
    }
    readOrder_ = std::move(sorted);

    // Running totals, not counts per class: classes 0, 0 and 2 give 2, 2 and 3 for the first
    // three. The order is sorted by class, so the first cum_[k] places are the reads of class k
    // and faster.
    for (int k = 0; k < kRateClasses; ++k) {
        cum_[k] =
            static_cast<int>(std::count_if(readOrder_.begin(), readOrder_.end(),
                                           [&](size_t p) { return reads_[p].RateClass() <= k; }));
        const int wanted = std::min(cum_[k], slotCount_);
        size_t length = 1;
        // Starts from one byte beside the values, so sizes 2, 1 and 2 give a reply of 6 bytes.
        for (int position = 0; position < wanted; ++position)
            length += reads_[readOrder_[position]].Size();
        blockLength_[k] = length;
    }
    return ok;
}

// Keeps one entry per slot: a new address replaces the one still waiting and starts again at the
// first half, so that the ECU does not end up with halves of two addresses.
bool LinkCore::QueueLogSlotWrite(int slot, const std::array<uint8_t, 2>& address)
{
    for (auto& entry : logWrites_) {
        if (entry.slot != slot)
            continue;
        // The half in flight carries the old address, and its echo must not count towards the new
        // one.
        if (inFlight_ && current_.kind == RequestKind::LogSlotWrite && current_.slot == slot)
            Abandon();
        entry.address = address;
        entry.halfDone = false;
        return true;
    }
    // Rebuild then leaves its note for this slot as it was and reports the failure to its caller.
    if (logWrites_.size() >= kLogSlotWrites)
        return false;
    logWrites_.push_back({slot, address, false});
    return true;
}

CommandEntry* LinkCore::FindCommand(uint64_t id)
{
    auto found =
        std::find_if(commands_.begin(), commands_.end(), [&](const auto& c) { return c.id == id; });
    return found == commands_.end() ? nullptr : &*found;
}

// As with FindCommand, the pointer is good until the list next changes, so callers copy what they
// still need before they remove the entry.
QueryEntry* LinkCore::FindQuery(uint64_t id)
{
    auto found =
        std::find_if(queries_.begin(), queries_.end(), [&](const auto& q) { return q.id == id; });
    return found == queries_.end() ? nullptr : &*found;
}

void LinkCore::RemoveCommand(uint64_t id)
{
    std::erase_if(commands_, [&](const auto& c) { return c.id == id; });
}

// An id that is no longer listed is passed over, so removing an entry twice does no harm.
void LinkCore::RemoveQuery(uint64_t id)
{
    std::erase_if(queries_, [&](const auto& q) { return q.id == id; });
}

} // namespace qyr::link
