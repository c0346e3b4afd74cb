/*
 * Plays the ECU's side of the serial protocol over a flat memory, with faults that can be injected
 * into the exchange. Handle takes the bytes received so far, has Classify find the length and kind
 * of the first request for the current mode, lets Answer build the reply and change memory or
 * mode, then lets ApplyFault spoil it. A dump or a programming transfer is a run of requests, so
 * the same byte can mean different things as mode_ moves on. The public methods take mutex_, while
 * the private helpers expect it to be held already, so that tests and the answering thread can
 * share one simulator.
 */
#include "tools/ecusim/EcuSimulator.h"

#include "seriallink/EraseCode.h"

#include <algorithm>
#include <tuple>

namespace qyr::ecusim {
namespace {

constexpr uint8_t kInternalLogDumpSelector = 0x43;
constexpr uint8_t kAddressBit = 0x80;
constexpr uint8_t kReadBit = 0x40;
constexpr uint8_t kWordBit = 0x20;
constexpr uint8_t kPageBits = 0x1F;
constexpr size_t kMaxLog = 200000;

// Joins the page bits of the first byte and the whole second byte into a 13-bit address; the flag
// bits above the page are masked off. The frame E1 23 gives page 1 and so address 0x123.
uint16_t AddressOf(const uint8_t* frame)
{
    return static_cast<uint16_t>(((frame[0] & kPageBits) << 8) | frame[1]);
}

} // namespace

const char* SimRequestName(SimRequest kind)
{
    switch (kind) {
    case SimRequest::IdlePoll:
        return "idle poll";
    case SimRequest::Read:
        return "read";
    case SimRequest::Write:
        return "write";
    case SimRequest::BlockRead:
        return "block read";
    case SimRequest::DumpSelector:
        return "dump selector";
    case SimRequest::DumpStep:
        return "dump step";
    case SimRequest::IspHandshake:
        return "programming handshake";
    case SimRequest::IspGo:
        return "programming go";
    case SimRequest::IspBlock:
        return "programming block";
    case SimRequest::Garbage:
        break;
    }
    return "garbage";
}

EcuSimulator::EcuSimulator() : memory_(kMemorySize, 0)
{}

uint8_t EcuSimulator::Peek(uint16_t address) const
{
    std::lock_guard lock(mutex_);
    return At(address);
}

void EcuSimulator::Poke(uint16_t address, uint8_t value)
{
    std::lock_guard lock(mutex_);
    memory_[address % kMemorySize] = value;
    RenewChecksums();
}

// Addresses wrap at the end of memory, and the checksums are renewed once after the last byte, not
// per byte.
void EcuSimulator::PokeBytes(uint16_t address, const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < bytes.size(); ++i)
        memory_[(address + i) % kMemorySize] = bytes[i];
    RenewChecksums();
}

// Stores the word in the ECU's byte order: 0x1234 goes in as 12 34 when bigEndian_ is set and as
// 34 12 when it is not.
void EcuSimulator::PokeWord(uint16_t address, uint16_t value)
{
    const auto high = static_cast<uint8_t>(value >> 8);
    const auto low = static_cast<uint8_t>(value & 0xFF);
    std::lock_guard lock(mutex_);
    memory_[address % kMemorySize] = bigEndian_ ? high : low;
    memory_[(address + 1u) % kMemorySize] = bigEndian_ ? low : high;
    RenewChecksums();
}

std::vector<uint8_t> EcuSimulator::Memory() const
{
    std::lock_guard lock(mutex_);
    return memory_;
}

// Does what Memory does but fills the caller's vector, so a caller that polls often can reuse its
// storage.
void EcuSimulator::CopyMemory(std::vector<uint8_t>& out) const
{
    std::lock_guard lock(mutex_);
    out.assign(memory_.begin(), memory_.end());
}

// Writes the whole set under one lock, so a request is answered from before or after the set and
// not from the middle of it. At most two bytes of each value are taken, whatever its size says.
void EcuSimulator::PokeValues(const std::vector<ValueWrite>& values)
{
    std::lock_guard lock(mutex_);
    bool inRegion = false;
    for (const ValueWrite& value : values) {
        for (unsigned i = 0; i < value.size && i < 2; ++i) {
            const unsigned address = (value.address + i) % kMemorySize;
            memory_[address] = value.bytes[i];
            // Live values lie outside the checksummed regions; summing them all again on
            // every step would cost more than the step itself.
            for (const Region& region : regions_)
                inRegion =
                    inRegion || address == region.checksumAddress ||
                    (address >= region.start && address < unsigned(region.start) + region.length);
        }
    }
    if (inRegion)
        RenewChecksums();
}

// Affects word writes from here on; words already in memory keep their bytes as they are.
void EcuSimulator::SetBigEndian(bool bigEndian)
{
    std::lock_guard lock(mutex_);
    bigEndian_ = bigEndian;
    RenewChecksums();
}

void EcuSimulator::AddRegion(const Region& region)
{
    std::lock_guard lock(mutex_);
    regions_.push_back(region);
    RenewChecksums();
}

uint8_t EcuSimulator::RegionChecksum(size_t index) const
{
    std::lock_guard lock(mutex_);
    return At(regions_.at(index).checksumAddress);
}

// Sums the first length - 1 bytes of each region modulo 256 and stores the result at the region's
// checksum address. With length 4 and bytes F0 20 01 before the last, the sum is 0x111 and 0x11 is
// stored. The checksum must lie outside the summed bytes, or each renewal would add in the
// previous result. Regions are taken in the order added, so one that covers another's checksum has
// to come after it.
void EcuSimulator::RenewChecksums()
{
    for (const Region& region : regions_) {
        uint8_t sum = 0;
        for (unsigned i = 0; i + 1 < region.length; ++i)
            sum = static_cast<uint8_t>(sum + At(region.start + i));
        memory_[region.checksumAddress % kMemorySize] = sum;
    }
}

// Setting a password forgets every byte given so far, so the range is locked again. A lockedLength
// of 0 means that nothing is locked, whatever the bytes are.
void EcuSimulator::SetPassword(const std::array<uint16_t, 6>& addresses,
                               const std::array<uint8_t, 6>& bytes, uint16_t lockedStart,
                               uint16_t lockedLength)
{
    std::lock_guard lock(mutex_);
    passwordAddresses_ = addresses;
    passwordBytes_ = bytes;
    passwordGiven_.fill(false);
    eraseGiven_.fill(false);
    lockedStart_ = lockedStart;
    lockedLength_ = lockedLength;
}

bool EcuSimulator::Locked() const
{
    std::lock_guard lock(mutex_);
    return lockedLength_ > 0 &&
           !std::all_of(passwordGiven_.begin(), passwordGiven_.end(), [](bool b) { return b; });
}

void EcuSimulator::SetIdentity(const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(mutex_);
    WriteIdentity(bytes);
}

// Kept apart from SetIdentity because AnswerIspBlock calls it while Handle already holds the
// mutex. Bytes beyond kIdentitySize are ignored, and a shorter identity is filled up with zeros so
// that nothing of the old one remains.
void EcuSimulator::WriteIdentity(const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < kIdentitySize; ++i)
        memory_[(kIdentityAddress + i) % kMemorySize] = i < bytes.size() ? bytes[i] : 0;
    RenewChecksums();
}

// Held back until a programming transfer ends with 'Z'; an empty vector leaves the identity as it
// was.
void EcuSimulator::SetIdentityAfterProgramming(const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(mutex_);
    identityAfterProgramming_ = bytes;
}

bool EcuSimulator::InLockedRange(uint16_t address) const
{
    if (lockedLength_ == 0 ||
        std::all_of(passwordGiven_.begin(), passwordGiven_.end(), [](bool b) { return b; }))
        return false;
    // The distance from the start of the range, taken round the end of memory, so that a range may
    // wrap. One that starts 16 bytes before the end with length 32 also covers addresses 0 to 15:
    // address 5 has offset 21.
    unsigned offset = (address + kMemorySize - lockedStart_) % kMemorySize;
    return offset < lockedLength_;
}

void EcuSimulator::SetLogTable(uint16_t address, int slots)
{
    std::lock_guard lock(mutex_);
    logTable_ = static_cast<uint16_t>(address % kMemorySize);
    // Block reads skip entries by a five-bit number, so with at most 31 slots a request can skip
    // any number of them, up to the whole table.
    logSlots_ = std::clamp(slots, 0, 31);
}

void EcuSimulator::InjectFault(Fault fault, int count, std::optional<SimRequest> only)
{
    std::lock_guard lock(mutex_);
    faults_.push_back({fault, count, only, std::nullopt});
}

void EcuSimulator::InjectFault(Fault fault, int count, std::optional<SimRequest> only,
                               AddressFilter addresses)
{
    std::lock_guard lock(mutex_);
    faults_.push_back({fault, count, only, addresses});
}

// Picks the fault for a request; the earliest injected match wins. Only reads, writes and idle
// polls carry an address, so a filter with a nonzero length cannot match other kinds. This is also
// why SilencedBeforeHearing may pass a null request for programming kinds: AddressOf is not
// reached for them.
EcuSimulator::ActiveFault* EcuSimulator::FaultFor(SimRequest kind, const uint8_t* request)
{
    const bool addressed =
        kind == SimRequest::Read || kind == SimRequest::Write || kind == SimRequest::IdlePoll;
    for (ActiveFault& fault : faults_) {
        // A lost request is taken before the request is heard (LostOnTheLine).
        if (fault.fault == Fault::LostRequest || (fault.only && *fault.only != kind))
            continue;
        if (!fault.addresses)
            return &fault;
        const bool anyRequest = fault.addresses->length == 0;
        if (!addressed && !anyRequest)
            continue;
        if (!anyRequest) {
            const unsigned offset =
                (AddressOf(request) + kMemorySize - fault.addresses->start) % kMemorySize;
            if (offset >= fault.addresses->length)
                continue;
        }
        // A match that is skipped ends the search, so later faults do not get this request either.
        // With skip 2, two matching lookups come back empty and the third returns the fault.
        if (fault.addresses->skip > 0) {
            --fault.addresses->skip;
            return nullptr;
        }
        return &fault;
    }
    return nullptr;
}

// Counts a fault down and removes it when it reaches zero; a count of zero or less from the start
// never runs out. The removal shifts the list, so the pointer and any loop over faults_ must not
// be used afterwards.
void EcuSimulator::ConsumeFault(ActiveFault* fault)
{
    if (fault->count > 0 && --fault->count == 0)
        faults_.erase(faults_.begin() + (fault - faults_.data()));
}

void EcuSimulator::SetRequestObserver(std::function<void(const LoggedRequest&)> observer)
{
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// Sets up the loss of the n-th 'G' of a pass, where a pass starts at each dump selector.
// LostOnTheLine applies it to the first passes passes, or to every pass when passes is 0, and
// until the first download is over. An n of 0 turns it off.
void EcuSimulator::LoseDumpGoInFirstDownload(int n, int passes)
{
    std::lock_guard lock(mutex_);
    passGoLost_ = n;
    passGoLostPasses_ = passes;
    passesSelected_ = 0;
    passGoes_ = 0;
    leftDump_ = false;
    firstDownloadOver_ = false;
}

// Drops the injected faults and the baud limit only; the answer hook and a loss set by
// LoseDumpGoInFirstDownload stay.
void EcuSimulator::ClearFaults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
    onlyBaud_ = 0;
}

void EcuSimulator::SetAnswerHook(AnswerHook hook)
{
    std::lock_guard lock(mutex_);
    answerHook_ = std::move(hook);
}

// A baud of 0 answers at every rate. Requests at another rate are still consumed and logged, but
// with an empty reply and no effect on memory or mode.
void EcuSimulator::AnswerOnlyAtBaud(uint32_t baud)
{
    std::lock_guard lock(mutex_);
    onlyBaud_ = baud;
}

// How many bytes the request at the front of input needs, and what it is; in dump and
// programming mode the same bytes mean other things.
std::pair<size_t, SimRequest> EcuSimulator::Classify(const std::vector<uint8_t>& input) const
{
    // The caller must pass at least one byte; Handle returns early on empty input.
    const uint8_t first = input[0];
    switch (mode_) {
    case Mode::Dump:
        // A selector again (not one of the step letters) starts over, as after a refused size.
        if ((first & 0xF0) == 0x40 && first != 'G')
            return {1, SimRequest::DumpSelector};
        // Mode decides before the bit patterns do: 'f' is 0x66, a block read in normal mode but a
        // repeat of the last block here.
        return {1, SimRequest::DumpStep};
    case Mode::IspGo:
        return {1, first == 'G' ? SimRequest::IspGo : SimRequest::Garbage};
    case Mode::IspBlocks:
        // A block is followed by one checksum byte.
        return {ispBlockSize_ + 1, SimRequest::IspBlock};
    case Mode::Normal:
        break;
    }
    if (first & kAddressBit) {
        if (!(first & kReadBit))
            return {4, SimRequest::Write};
        // With only DF received this falls through to a read, which also needs two bytes. Handle
        // therefore waits and classifies again once the second byte is there.
        if (input.size() >= 2 && first == 0xDF && input[1] == 0x00)
            return {2, SimRequest::IdlePoll};
        return {2, SimRequest::Read};
    }
    if ((first & 0xE0) == 0x60)
        return {1, SimRequest::BlockRead};
    if ((first & 0xF0) == 0x40)
        return {1, SimRequest::DumpSelector};
    if ((first & 0xF0) == 0x50)
        return {4, SimRequest::IspHandshake};
    return {1, SimRequest::Garbage};
}

// Takes one request from the front of input and returns nothing, with no state changed, while it
// is incomplete. The caller must remove consumed bytes before the next call, even when the reply
// is empty, as it is for a lost request or garbage.
std::optional<EcuSimulator::Handled> EcuSimulator::Handle(const std::vector<uint8_t>& input,
                                                          uint32_t lineBaud)
{
    if (input.empty())
        return std::nullopt;
    Handled handled;
    SimRequest kind;
    std::function<void(const LoggedRequest&)> observer;
    LoggedRequest logged;
    {
        std::lock_guard lock(mutex_);
        size_t size;
        std::tie(size, kind) = Classify(input);
        if (input.size() < size)
            return std::nullopt;
        handled.consumed = size;
        handled.kind = kind;
        const bool heard = onlyBaud_ == 0 || onlyBaud_ == lineBaud;
        // The order matters, since both loss checks count down faults and must see only requests
        // that could be heard. A request they take never reaches Answer, so it changes neither
        // memory nor mode, unlike one whose reply ApplyFault removes later.
        if (heard && kind != SimRequest::Garbage && !LostOnTheLine(kind, input.data()) &&
            !SilencedBeforeHearing(kind)) {
            handled.reply = Answer(kind, input.data());
            ApplyFault(kind, input.data(), handled.reply);
            // The hook runs with the mutex held and after the faults, so it sees the reply as it
            // will be sent, and it sets how late that goes out.
            if (answerHook_)
                handled.late = answerHook_(
                    kind, std::vector<uint8_t>(input.begin(), input.begin() + long(size)),
                    handled.reply);
        }
        // At 200000 entries the older half goes, so RequestCount can fall while the simulator
        // runs.
        if (log_.size() >= kMaxLog) // a simulator left running for hours keeps the recent part
            log_.erase(log_.begin(), log_.begin() + kMaxLog / 2);
        log_.push_back({std::chrono::steady_clock::now(), kind,
                        std::vector<uint8_t>(input.begin(), input.begin() + size), handled.reply,
                        lineBaud});
        if (observer_) {
            observer = observer_;
            logged = log_.back();
        }
    }
    // Waiters are woken and the observer is called after the mutex is released, on copies, so that
    // the observer may call the simulator's locking methods.
    logged_.notify_all();
    if (observer)
        observer(logged);
    return handled;
}

bool EcuSimulator::LostOnTheLine(SimRequest kind, const uint8_t* request)
{
    // Leaving a dump ends the first download only if the next request heard is not another
    // selector; several passes in a row count as one download.
    if (leftDump_ && kind != SimRequest::DumpSelector)
        firstDownloadOver_ = true;
    leftDump_ = false;
    // Counts the 'G' steps of this pass and loses the one numbered passGoLost_. With 3, the third
    // 'G' vanishes, and its repeat counts as the fourth and gets the block that is still due,
    // because nextBlock_ has not moved.
    if (passGoLost_ > 0 && !firstDownloadOver_ && kind == SimRequest::DumpStep &&
        request[0] == 'G' && ++passGoes_ == passGoLost_ &&
        (passGoLostPasses_ == 0 || passesSelected_ <= passGoLostPasses_))
        return true;
    for (ActiveFault& fault : faults_) {
        if (fault.fault != Fault::LostRequest || (fault.only && *fault.only != kind))
            continue;
        if (fault.addresses) {
            // A negative firstByte matches any request; otherwise the request's first byte must
            // equal it.
            const int first = fault.addresses->firstByte;
            if (first >= 0 && request[0] != uint8_t(first))
                continue;
            if (fault.addresses->skip > 0) {
                --fault.addresses->skip;
                return false;
            }
        }
        ConsumeFault(&fault);
        return true;
    }
    return false;
}

// Programming requests that meet silence are lost on the way: the ECU never saw them, so
// the link's unchanged repeat is what it takes next.
bool EcuSimulator::SilencedBeforeHearing(SimRequest kind)
{
    if (kind != SimRequest::IspHandshake && kind != SimRequest::IspGo &&
        kind != SimRequest::IspBlock)
        return false;
    ActiveFault* found = FaultFor(kind, nullptr);
    if (!found || found->fault != Fault::Silence)
        return false;
    ConsumeFault(found);
    return true;
}

std::vector<uint8_t> EcuSimulator::Answer(SimRequest kind, const uint8_t* request)
{
    switch (kind) {
    case SimRequest::IdlePoll:
    case SimRequest::Read:
        return AnswerRead(request);
    case SimRequest::Write:
        return AnswerWrite(request);
    case SimRequest::BlockRead:
        return AnswerBlockRead(request[0]);
    case SimRequest::DumpSelector:
        return AnswerDumpSelector(request[0]);
    case SimRequest::DumpStep:
        return AnswerDumpStep(request[0]);
    case SimRequest::IspHandshake:
        return AnswerIspHandshake(request);
    case SimRequest::IspGo:
        mode_ = Mode::IspBlocks;
        return {'G'};
    case SimRequest::IspBlock:
        return AnswerIspBlock(request);
    case SimRequest::Garbage:
        break;
    }
    return {};
}

void EcuSimulator::SetDumpData(uint8_t selector, const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(mutex_);
    dumpData_[selector & 0x0F] = bytes;
}

void EcuSimulator::SetInternalLog(std::function<std::vector<uint8_t>()> log)
{
    std::lock_guard lock(mutex_);
    internalLog_ = std::move(log);
}

void EcuSimulator::SetInternalLogClear(std::function<void()> clear)
{
    std::lock_guard lock(mutex_);
    clearInternalLog_ = std::move(clear);
}

// Asks the log callback when one is set, with the mutex held; otherwise gives the bytes stored for
// that selector with SetDumpData.
std::vector<uint8_t> EcuSimulator::InternalLogBytes() const
{
    std::lock_guard lock(mutex_);
    return internalLog_ ? internalLog_() : dumpData_[kInternalLogDumpSelector & 0x0F];
}

void EcuSimulator::OverrideDumpSize(std::optional<std::array<uint8_t, 4>> reply)
{
    std::lock_guard lock(mutex_);
    dumpSizeOverride_ = reply;
}

// Also sets how many bytes Classify waits for, so a change during a transfer would move the block
// boundaries.
void EcuSimulator::SetIspBlockSize(size_t bytes)
{
    std::lock_guard lock(mutex_);
    ispBlockSize_ = bytes;
}

std::vector<uint8_t> EcuSimulator::IspImage() const
{
    std::lock_guard lock(mutex_);
    return ispImage_;
}

bool EcuSimulator::IspFinished() const
{
    std::lock_guard lock(mutex_);
    return ispFinished_;
}

// Replaces the answer to one block, counted from 0, and is used up by it. Only a block whose
// checksum is right gets it.
void EcuSimulator::SetIspAnswer(uint32_t blockIndex, uint8_t answer)
{
    std::lock_guard lock(mutex_);
    ispAnswer_ = std::make_pair(blockIndex, answer);
}

// Builds one dump page: bytes past the end of the data read 0xFF, and the sum of the page modulo
// 256 follows, which makes kPageSize + 1 bytes. An index beyond the data gives a page of 0xFF
// only.
std::vector<uint8_t> EcuSimulator::DumpBlock(uint32_t index) const
{
    std::vector<uint8_t> block(kPageSize, 0xFF);
    const auto& data = dumpData_[dumpSelector_ & 0x0F];
    const size_t start = static_cast<size_t>(index) * kPageSize;
    for (size_t i = 0; i < kPageSize && start + i < data.size(); ++i)
        block[i] = data[start + i];
    uint8_t sum = 0;
    for (uint8_t b : block)
        sum = static_cast<uint8_t>(sum + b);
    block.push_back(sum);
    return block;
}

std::vector<uint8_t> EcuSimulator::AnswerDumpSelector(uint8_t selector)
{
    dumpSelector_ = selector;
    // The log as it stands when the dump begins; recording goes on meanwhile.
    if (selector == kInternalLogDumpSelector && internalLog_)
        dumpData_[selector & 0x0F] = internalLog_();
    nextBlock_ = 0;
    lastBlock_ = 0;
    passGoes_ = 0;
    ++passesSelected_;
    mode_ = Mode::Dump;
    if (dumpSizeOverride_)
        return {dumpSizeOverride_->begin(), dumpSizeOverride_->end()};
    const size_t bytes = dumpData_[selector & 0x0F].size();
    // Rounds up, so one byte more than a full page needs two blocks. The count goes out high byte
    // first in the last three reply bytes: 300 blocks are sent as 00 00 01 2C.
    const auto blocks = static_cast<uint32_t>((bytes + kPageSize - 1) / kPageSize);
    return {0, static_cast<uint8_t>(blocks >> 16), static_cast<uint8_t>(blocks >> 8),
            static_cast<uint8_t>(blocks)};
}

std::vector<uint8_t> EcuSimulator::AnswerDumpStep(uint8_t step)
{
    switch (step) {
    case 'G':
        // Remembers the block just sent before moving on, so that 'f' can repeat it without
        // advancing. An 'f' before the first 'G' sends block 0.
        lastBlock_ = nextBlock_++;
        return DumpBlock(lastBlock_);
    case 'f':
        return DumpBlock(lastBlock_);
    case 'Z':
    case 'X':
        mode_ = Mode::Normal;
        leftDump_ = true;
        // Both letters leave the dump, but only 'X' clears the log, and only after a dump of the
        // internal log.
        if (step == 'X' && dumpSelector_ == kInternalLogDumpSelector && clearInternalLog_)
            clearInternalLog_();
        return {step};
    default:
        // An unknown step gets silence and the dump stays open at the same block.
        return {};
    }
}

// Starts a transfer of as many blocks as the last two bytes say, high byte first: 01 02 means 258.
// It discards the previous image. A count of 0 is finished at once and returns to normal mode,
// since no block would come to end it.
std::vector<uint8_t> EcuSimulator::AnswerIspHandshake(const uint8_t* request)
{
    ispCount_ = static_cast<uint16_t>((request[2] << 8) | request[3]);
    ispIndex_ = 0;
    ispFinished_ = false;
    ispImage_.clear();
    mode_ = ispCount_ == 0 ? Mode::Normal : Mode::IspGo;
    if (ispCount_ == 0)
        ispFinished_ = true;
    return {request[0], request[1], request[2], request[3]};
}

std::vector<uint8_t> EcuSimulator::AnswerIspBlock(const uint8_t* request)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < ispBlockSize_; ++i)
        sum = static_cast<uint8_t>(sum + request[i]);
    // Neither the image nor the index moves on a bad sum, so the next block received is taken as
    // the same one.
    if (sum != request[ispBlockSize_])
        return {'f'}; // send that block again
    const uint32_t index = ispIndex_;
    // The last block is answered 'Z' and the ones before it 'G'. With a count of 3, blocks 0 and 1
    // get 'G' and block 2 gets 'Z'.
    uint8_t answer = index + 1 >= ispCount_ ? 'Z' : 'G';
    if (ispAnswer_ && ispAnswer_->first == index) {
        answer = ispAnswer_->second;
        ispAnswer_.reset();
    }
    if (answer == 'f')
        return {answer}; // asked for again: not kept
    ispImage_.insert(ispImage_.end(), request, request + ispBlockSize_);
    ++ispIndex_;
    // What follows depends on the answer and not on the count, so a 'Z' set by SetIspAnswer ends
    // the transfer early as finished. An 'X' also ends it and keeps this block, but leaves
    // ispFinished_ false.
    if (answer == 'Z') {
        ispFinished_ = true;
        mode_ = Mode::Normal;
        if (!identityAfterProgramming_.empty())
            WriteIdentity(identityAfterProgramming_);
    } else if (answer == 'X') {
        mode_ = Mode::Normal;
    }
    return {answer};
}

// The last field, pollsLeft, is -1 while no code is being carried out; AnswerWrite starts the
// count and AnswerRead runs it down.
void EcuSimulator::SetProgramControl(uint16_t pctl, uint16_t pack, int busyPolls, uint8_t ack)
{
    std::lock_guard lock(mutex_);
    programControl_ = ProgramControl{static_cast<uint16_t>(pctl % kMemorySize),
                                     static_cast<uint16_t>(pack % kMemorySize), busyPolls, ack, -1};
}

std::vector<uint8_t> EcuSimulator::AnswerRead(const uint8_t* request)
{
    const uint16_t address = AddressOf(request);
    if (InLockedRange(address))
        return {}; // a locked ECU stays silent
    // Only reads of the control byte move the work on, not time. With busyPolls 2, two reads still
    // return the code, and the third clears it and sets the acknowledge before the reply is built,
    // so that read already returns 0.
    if (programControl_ && programControl_->pollsLeft >= 0 && address == programControl_->pctl) {
        ProgramControl& control = *programControl_;
        if (control.pollsLeft > 0) {
            --control.pollsLeft;
        } else {
            // Done: the control byte clears and the acknowledge says how it went.
            control.pollsLeft = -1;
            memory_[control.pctl] = 0;
            memory_[control.pack] = control.ack;
        }
    }
    if (request[0] & kWordBit)
        return {request[0], request[1], At(address), At(address + 1u)};
    // A byte value travels in the last place with 0 before it, the same place AnswerWrite takes it
    // from.
    return {request[0], request[1], 0, At(address)};
}

std::vector<uint8_t> EcuSimulator::AnswerWrite(const uint8_t* request)
{
    const uint16_t address = AddressOf(request);
    if (request[0] & kWordBit) {
        // The request carries a word high byte first, and it is stored in the ECU's own byte
        // order.
        memory_[address % kMemorySize] = bigEndian_ ? request[2] : request[3];
        memory_[(address + 1u) % kMemorySize] = bigEndian_ ? request[3] : request[2];
    } else {
        memory_[address % kMemorySize] = request[3];
    }
    for (size_t i = 0; i < passwordAddresses_.size(); ++i) {
        if (passwordAddresses_[i] == address) {
            // Each write to a password address is judged anew, so a wrong byte takes back a right
            // one and locks the range again. The same write is also compared with the erase code,
            // which uses the same six addresses.
            passwordGiven_[i] = request[3] == passwordBytes_[i];
            eraseGiven_[i] = request[3] == link::kEraseCode[i];
        }
    }
    EraseIfAsked();
    if (programControl_ && address == programControl_->pctl &&
        (request[3] == 128 || request[3] == 64)) {
        // Starts the busy count and clears the acknowledge, so that one left from an earlier code
        // cannot be read as the answer to this one.
        programControl_->pollsLeft = programControl_->busyPolls;
        memory_[programControl_->pack] = 0;
    }
    // Comes after the erase and the control handling, so the checksums cover what they changed
    // too.
    RenewChecksums();
    return {request[0], request[1], request[2], request[3]};
}

// When all six addresses hold the erase code, fills every region with 0xFF and unlocks the ECU, as
// the old password no longer guards anything. Clearing eraseGiven_ makes another erase need the
// whole code again.
void EcuSimulator::EraseIfAsked()
{
    if (lockedLength_ == 0 ||
        !std::all_of(eraseGiven_.begin(), eraseGiven_.end(), [](bool b) { return b; }))
        return;
    for (const Region& region : regions_)
        for (unsigned i = 0; i < region.length; ++i)
            memory_[(region.start + i) % kMemorySize] = 0xFF;
    eraseGiven_.fill(false);
    passwordGiven_.fill(true);
}

// Replies with the request byte and then the current value of each log table entry from the one
// given by the low five bits on. With 4 slots, 0x62 skips entries 0 and 1 and sends 2 and 3;
// skipping past the table leaves the echo alone.
std::vector<uint8_t> EcuSimulator::AnswerBlockRead(uint8_t request)
{
    std::vector<uint8_t> reply = {request};
    const int skipped = request & 0x1F;
    for (int entry = skipped; entry < logSlots_; ++entry) {
        const unsigned at = logTable_ + 2u * static_cast<unsigned>(entry);
        // An entry is two bytes laid out like a request's address: 21 10 logs the word at 0x110,
        // and 01 10 the single byte there.
        const uint8_t flags = At(at);
        const auto address = static_cast<uint16_t>(((flags & kPageBits) << 8) | At(at + 1));
        reply.push_back(At(address));
        if (flags & kWordBit)
            reply.push_back(At(address + 1u));
    }
    return reply;
}

void EcuSimulator::ApplyFault(SimRequest kind, const uint8_t* request, std::vector<uint8_t>& reply)
{
    // A request that gets silence anyway uses up neither a fault's count nor its skips.
    if (reply.empty())
        return;
    ActiveFault* found = FaultFor(kind, request);
    if (!found)
        return;
    switch (found->fault) {
    case Fault::ErrorReply:
        reply.assign(4, 0xFF);
        break;
    case Fault::WrongEcho:
        // Spoils the second byte, or the first when there is just one. In a block read's reply the
        // first byte is the only echo and the values start right after it.
        reply[reply.size() > 1 && kind != SimRequest::BlockRead ? 1 : 0] ^= 0x1F;
        break;
    case Fault::WrongValue:
        reply.back() ^= 0x5A;
        break;
    case Fault::ShortReply:
        reply.pop_back();
        break;
    case Fault::Garbage:
        for (auto& byte : reply) {
            // A shift and xor generator whose state carries over in noise_, so the noise differs
            // from reply to reply yet repeats from run to run for the same sequence of requests.
            noise_ ^= noise_ << 13;
            noise_ ^= noise_ >> 17;
            noise_ ^= noise_ << 5;
            byte = static_cast<uint8_t>(noise_);
        }
        break;
    case Fault::Silence:
        reply.clear();
        break;
    case Fault::LostRequest:
        return; // taken before the request is heard
    case Fault::BadSum:
        if (kind != SimRequest::DumpStep || reply.size() != kPageSize + 1)
            return; // not a block: the fault waits for one
        reply.back() = static_cast<uint8_t>(reply.back() + 1);
        break;
    case Fault::NoiseResend: {
        if (kind != SimRequest::DumpStep || reply.size() != kPageSize + 1)
            return; // not a block: the fault waits for one
        // 'f' answers the block last sent, which is this one.
        const std::vector<uint8_t> again = reply;
        reply.insert(reply.end(), again.begin(), again.end());
        break;
    }
    }
    ConsumeFault(found);
}

std::vector<LoggedRequest> EcuSimulator::Requests() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

size_t EcuSimulator::RequestCount() const
{
    std::lock_guard lock(mutex_);
    return log_.size();
}

void EcuSimulator::ClearRequests()
{
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Checks done on the log at once and again each time Handle logs a request, and returns its last
// result when the time runs out. The predicate runs with the mutex held, so it should look only at
// the log it is given.
bool EcuSimulator::WaitFor(const std::function<bool(const std::vector<LoggedRequest>&)>& done,
                           std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return logged_.wait_for(lock, timeout, [&] { return done(log_); });
}

} // namespace qyr::ecusim
