#pragma once

// A simulated ECU: an 8 KB memory image (32 pages of 256 bytes) answered over the ECU's serial
// protocol exactly as the link library reads it, with a log of every request and faults that
// tests switch on. This class is the protocol alone (bytes in, bytes out); EcuSimRunner puts
// it on a pseudo-terminal.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qyr::ecusim {

constexpr size_t kPageSize = 256;
constexpr size_t kPages = 32;
constexpr size_t kMemorySize = kPageSize * kPages;

// What the ECU made of a request.
enum class SimRequest
{
    IdlePoll,     // DF 00
    Read,         // 2-byte read frame
    Write,        // 4-byte write frame
    BlockRead,    // one byte 0x60 + skipped slots
    DumpSelector, // one byte 0x40..0x4F: the dump's size, and dump mode (again in dump mode)
    DumpStep,     // in dump mode: 'G' next block, 'f' the last again, 'Z' abort, 'X' exit
    IspHandshake, // selector 0x50..0x5F, 0, block count (high, low)
    IspGo,        // 'G' after the handshake
    IspBlock,     // a block of the programming block size and its 8-bit sum
    Garbage,      // a byte that starts no request; dropped
};

const char* SimRequestName(SimRequest kind);

struct LoggedRequest
{
    std::chrono::steady_clock::time_point time; // when its last byte was taken
    SimRequest kind = SimRequest::Garbage;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> reply; // empty when nothing was sent back
    uint32_t baud = 0;          // the line's rate at the time
};

enum class Fault
{
    ErrorReply, // FF FF FF FF instead of the answer
    WrongEcho,  // the address byte of the echo is wrong
    WrongValue, // a write's echo carries another value byte
    ShortReply, // the last byte of the answer is missing
    Garbage,    // random bytes of the answer's length
    Silence,    // no answer at all; a programming request is lost, anything else is carried out
    BadSum,     // a dump block whose sum byte is wrong
    // A noise byte after a dump step that the ECU takes for 'f': its block is sent twice.
    NoiseResend,
    // The request is lost on the line: the ECU never hears it, so it neither answers nor acts
    // on it (a dump's 'G' does not move it on).
    LostRequest,
};

// Where a fault applies: requests that name an address in start..start+length-1 (reads and
// writes), after the first skip such requests were let through. A length of 0 names no
// address: any request of the fault's kind, after the first skip.
struct AddressFilter
{
    uint16_t start = 0;
    uint16_t length = 0;
    int skip = 0;
    // Only requests that start with this byte (a dump's 'G'), when 0..255.
    int firstByte = -1;
};

// The identification bytes: ECU type (8 characters), firmware version (5), 8 bytes more, kept
// from this address on.
constexpr uint16_t kIdentityAddress = 0x1F00;
constexpr size_t kIdentitySize = 21;

// A checksummed memory region: the 8-bit sum of its bytes but the last, kept at
// checksumAddress and renewed after every write, the sum the calibration image computes.
struct Region
{
    uint16_t start = 0;
    uint16_t length = 0;
    uint16_t checksumAddress = 0;
};

class EcuSimulator
{
public:
    EcuSimulator();

    // Memory. Addresses are 13 bits (page × 256 + low byte) and wrap.
    uint8_t Peek(uint16_t address) const;
    void Poke(uint16_t address, uint8_t value);
    void PokeBytes(uint16_t address, const std::vector<uint8_t>& bytes);
    // A 16-bit value in the ECU's byte order.
    void PokeWord(uint16_t address, uint16_t value);
    std::vector<uint8_t> Memory() const;
    // The memory copied into out (sized to kMemorySize), without a new allocation each time.
    void CopyMemory(std::vector<uint8_t>& out) const;
    // Values of one or two bytes, the bytes in the order given, all written under one hold of
    // the lock: a read sees all of them old or all new, never half a word.
    struct ValueWrite
    {
        uint16_t address = 0;
        uint8_t size = 1;
        std::array<uint8_t, 2> bytes{};
    };
    void PokeValues(const std::vector<ValueWrite>& values);
    void SetBigEndian(bool bigEndian);
    void AddRegion(const Region& region);
    uint8_t RegionChecksum(size_t index) const;

    // Reads of locked..locked+length-1 stay unanswered until each password address has been
    // written with its byte.
    void SetPassword(const std::array<uint16_t, 6>& addresses, const std::array<uint8_t, 6>& bytes,
                     uint16_t lockedStart, uint16_t lockedLength);
    bool Locked() const;
    // The identification bytes at kIdentityAddress; a shorter text is followed by zero bytes.
    void SetIdentity(const std::vector<uint8_t>& bytes);
    // The identification a finished programming run leaves (the new firmware's), applied as
    // SetIdentity when the last block is taken; empty: the identification stays.
    void SetIdentityAfterProgramming(const std::vector<uint8_t>& bytes);

    // The ECU's log table: slots entries of two bytes from address (slot L-1 first); a block
    // read answers the parameters these entries name.
    void SetLogTable(uint16_t address, int slots);

    // Dumps: the bytes a dump selector reads, sent as 256-byte blocks (the last one filled up
    // with 0xFF). Blocks asked for beyond them are erased (all 0xFF). A size reply can be
    // replaced to test its checks.
    void SetDumpData(uint8_t selector, const std::vector<uint8_t>& bytes);
    void OverrideDumpSize(std::optional<std::array<uint8_t, 4>> reply);
    // The ECU's own log (InternalLog.h): when set, dump selector 0x43 reads what it gives at
    // the moment the selector is sent. It is called with the simulator's lock held, so it must
    // not call back into the simulator.
    void SetInternalLog(std::function<std::vector<uint8_t>()> log);
    // Called, as the log's, with the simulator's lock held, when a dump of the log ends with
    // the exit, which clears a unit's log: the ECU clears its own log then.
    void SetInternalLogClear(std::function<void()> clear);
    // The log as a dump would read it now; without one, the bytes set for selector 0x43.
    std::vector<uint8_t> InternalLogBytes() const;

    // Programming: the block size the ECU expects, the image it received so far, and a
    // one-time answer in place of the usual one after block index arrives ('f', 'X', 'G', ...).
    void SetIspBlockSize(size_t bytes);
    std::vector<uint8_t> IspImage() const;
    bool IspFinished() const;
    void SetIspAnswer(uint32_t blockIndex, uint8_t answer);

    // Faults: the next count requests (of one kind, when given) get the fault; a count of 0 or
    // less lasts until cleared.
    void InjectFault(Fault fault, int count, std::optional<SimRequest> only = std::nullopt);
    // The same, only for requests naming an address the filter holds, from its skip+1-th on.
    void InjectFault(Fault fault, int count, std::optional<SimRequest> only,
                     AddressFilter addresses);
    void ClearFaults();
    // Faults of the first download alone: the nth dump 'G' after each of its first passes
    // selections (0: every one) is lost on the line (as LostRequest). The first download ends
    // at the first request other than a selection after the ECU left its dump; the download
    // after it meets no loss.
    void LoseDumpGoInFirstDownload(int n, int passes = 0);
    // Answers only while the line runs at baud (0: at any rate), as an ECU with a fixed rate.
    void AnswerOnlyAtBaud(uint32_t baud);

    // The programming control of the calibration: after a write of 128 or 64 to pctl, pctl
    // reads non-zero for busyPolls reads and then 0, and pack then holds ack.
    void SetProgramControl(uint16_t pctl, uint16_t pack, int busyPolls, uint8_t ack);

    // Takes the first complete request from the front of input and answers it; empty when
    // input holds no complete request yet. lineBaud is the rate the line runs at.
    struct Handled
    {
        size_t consumed = 0;
        std::vector<uint8_t> reply;
        SimRequest kind = SimRequest::Garbage;
        // Sent this much later than the line's pace would send it (SetAnswerHook).
        std::chrono::milliseconds late{0};
    };
    std::optional<Handled> Handle(const std::vector<uint8_t>& input, uint32_t lineBaud);

    // The request log.
    std::vector<LoggedRequest> Requests() const;
    size_t RequestCount() const;
    void ClearRequests();
    // Waits until done(log) holds, at most timeout; true when it held.
    bool WaitFor(const std::function<bool(const std::vector<LoggedRequest>&)>& done,
                 std::chrono::milliseconds timeout) const;
    // Called with every request as it is logged, on the thread that handles it, outside the
    // simulator's lock (the ecusim program's --log).
    void SetRequestObserver(std::function<void(const LoggedRequest&)> observer);
    // A test's fault on chosen answers (the ecusim program's --dump-fault): called with every
    // request heard and its answer, before it is logged, with the simulator's lock held; it may
    // change the answer (empty: lost on the line) and returns how much later it goes out.
    using AnswerHook = std::function<std::chrono::milliseconds(
        SimRequest kind, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply)>;
    void SetAnswerHook(AnswerHook hook);

private:
    struct ActiveFault
    {
        Fault fault;
        int count;
        std::optional<SimRequest> only;
        std::optional<AddressFilter> addresses;
    };
    // The first fault that applies to the request; null when none does. A filter still
    // letting requests through counts this one.
    ActiveFault* FaultFor(SimRequest kind, const uint8_t* request);
    void ConsumeFault(ActiveFault* fault);

    std::vector<uint8_t> Answer(SimRequest kind, const uint8_t* request);
    std::vector<uint8_t> AnswerRead(const uint8_t* request);
    std::vector<uint8_t> AnswerWrite(const uint8_t* request);
    std::vector<uint8_t> AnswerBlockRead(uint8_t request);
    std::vector<uint8_t> AnswerDumpSelector(uint8_t selector);
    std::vector<uint8_t> AnswerDumpStep(uint8_t step);
    std::vector<uint8_t> AnswerIspHandshake(const uint8_t* request);
    std::vector<uint8_t> AnswerIspBlock(const uint8_t* request);
    std::vector<uint8_t> DumpBlock(uint32_t index) const;
    std::pair<size_t, SimRequest> Classify(const std::vector<uint8_t>& input) const;
    bool SilencedBeforeHearing(SimRequest kind);
    // A LostRequest fault takes this request: the ECU does not hear it.
    bool LostOnTheLine(SimRequest kind, const uint8_t* request);
    void ApplyFault(SimRequest kind, const uint8_t* request, std::vector<uint8_t>& reply);
    // The six password addresses all written with the erase code: every region erased.
    void EraseIfAsked();
    void RenewChecksums();
    // The identification bytes written (the lock held).
    void WriteIdentity(const std::vector<uint8_t>& bytes);
    bool InLockedRange(uint16_t address) const;
    uint8_t At(unsigned address) const { return memory_[address % kMemorySize]; }

    mutable std::mutex mutex_;
    mutable std::condition_variable logged_;
    std::vector<uint8_t> memory_;
    bool bigEndian_ = true;
    std::vector<Region> regions_;
    std::array<uint16_t, 6> passwordAddresses_{};
    std::array<uint8_t, 6> passwordBytes_{};
    std::array<bool, 6> passwordGiven_{};
    std::array<bool, 6> eraseGiven_{};
    uint16_t lockedStart_ = 0;
    uint16_t lockedLength_ = 0;
    uint16_t logTable_ = 0;
    int logSlots_ = 0;
    std::vector<ActiveFault> faults_;
    // LoseDumpGoInFirstDownload: the 'G' lost, in how many passes, the passes so far, the 'G's
    // heard since the last selection, whether the ECU has just left its dump and whether the
    // first download is over.
    int passGoLost_ = 0;
    int passGoLostPasses_ = 0;
    int passesSelected_ = 0;
    int passGoes_ = 0;
    bool leftDump_ = false;
    bool firstDownloadOver_ = false;
    uint32_t onlyBaud_ = 0;
    struct ProgramControl
    {
        uint16_t pctl = 0;
        uint16_t pack = 0;
        int busyPolls = 0;
        uint8_t ack = 1;
        int pollsLeft = -1; // -1: nothing being programmed
    };
    std::optional<ProgramControl> programControl_;
    uint32_t noise_ = 0x2545F491;

    enum class Mode
    {
        Normal,
        Dump,
        IspGo,
        IspBlocks,
    } mode_ = Mode::Normal;
    std::array<std::vector<uint8_t>, 16> dumpData_;
    std::optional<std::array<uint8_t, 4>> dumpSizeOverride_;
    std::function<std::vector<uint8_t>()> internalLog_;
    std::function<void()> clearInternalLog_;
    uint8_t dumpSelector_ = 0;
    uint32_t nextBlock_ = 0;
    uint32_t lastBlock_ = 0;
    size_t ispBlockSize_ = 64;
    uint16_t ispCount_ = 0;
    uint32_t ispIndex_ = 0;
    bool ispFinished_ = false;
    std::vector<uint8_t> ispImage_;
    std::vector<uint8_t> identityAfterProgramming_;
    std::optional<std::pair<uint32_t, uint8_t>> ispAnswer_;
    std::vector<LoggedRequest> log_;
    std::function<void(const LoggedRequest&)> observer_;
    AnswerHook answerHook_;
};

} // namespace qyr::ecusim
