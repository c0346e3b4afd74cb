/*
 * Keeps queued commands in a list and gives each two marks: an id, which finds the entry within
 * its queue and wraps, and a sequence, which orders entries across queues. The Add methods fill in
 * the fields of their kind and go through Add, which sets both marks. Moving an entry with Requeue
 * or RequeueAs changes its id but keeps its sequence, so its age survives the move. Lookups scan
 * from the front and copy the entry out. Only the sequence counter is atomic; the list itself is
 * not locked here.
 */
#include "calprog/link/CmdQ.h"

#include <algorithm>
#include <atomic>

namespace qyr::link {
namespace {

// Shared by every queue, so that entries of the pending and the sent queue compare by age.
std::atomic<uint64_t> nextSequence{1};

} // namespace

// Reads two bytes of the frame and drops the top three bits of the first. Bytes 0xE3 and 0x10 give
// 3 * 256 + 16 = 784; the largest result is 8191.
int32_t CmdQ::FrameAddress(const uint8_t* frame)
{
    return (frame[0] & 0x1F) * 256 + frame[1];
}

// The returned reference stays valid while other entries come and go, since list nodes do not
// move; it ends with the removal of this entry.
CmdQEntry& CmdQ::NewEntry()
{
    CmdQEntry& entry = entries_.emplace_back();
    entry.id = nextId_;
    // Relaxed order is enough: the number must only be unique and rising, and no other data is
    // published through it.
    entry.sequence = nextSequence.fetch_add(1, std::memory_order_relaxed);
    // Id 32751 is followed by 0, so an id is unique only while no entry from the previous round is
    // still queued.
    nextId_ = (nextId_ + 1) % kIdModulus;
    return entry;
}

int32_t CmdQ::Add(const CmdQEntry& fields)
{
    CmdQEntry& entry = NewEntry();
    const int32_t id = entry.id;
    const uint64_t sequence = entry.sequence;
    // This overwrites the whole entry, including the id and sequence just given, with the caller's
    // defaults of 0; hence the two copies taken before and restored after.
    entry = fields;
    entry.id = id;
    entry.sequence = sequence;
    return id;
}

// Fields not named here keep their defaults, so state, change and operation are 0 in the new
// entry.
int32_t CmdQ::AddOption(int32_t option, int32_t value, bool lastByte, int32_t address)
{
    return Add({.kind = ckOption,
                .item = option,
                .value = value,
                .lastByte = lastByte,
                .address = address});
}

int32_t CmdQ::AddTableCell(int32_t table, int32_t cell, int32_t value, int32_t state, bool lastByte,
                           int32_t address)
{
    return Add({.kind = ckTableCell,
                .item = table,
                .column = cell,
                .value = value,
                .state = state,
                .lastByte = lastByte,
                .address = address});
}

int32_t CmdQ::AddMapCell(int32_t map, int32_t x, int32_t y, int32_t value, int32_t state,
                         bool lastByte, int32_t address)
{
    return Add({.kind = ckMapCell,
                .item = map,
                .column = x,
                .row = y,
                .value = value,
                .state = state,
                .lastByte = lastByte,
                .address = address});
}

int32_t CmdQ::AddParameter(int32_t parameter, int32_t value, bool lastByte, int32_t address)
{
    return Add({.kind = ckParameter,
                .item = parameter,
                .value = value,
                .lastByte = lastByte,
                .address = address});
}

int32_t CmdQ::AddCalNameChar(int32_t position, int32_t character, int32_t address)
{
    return Add({.kind = ckCalNameChar,
                .item = position,
                .value = character,
                .lastByte = true,
                .address = address});
}

int32_t CmdQ::AddRawValue(int32_t frameAddressBytes, int32_t value, int32_t state, bool lastByte,
                          int32_t address)
{
    return Add({.kind = ckRawValue,
                .item = frameAddressBytes,
                .value = value,
                .state = state,
                .lastByte = lastByte,
                .address = address});
}

// Value and state stay 0 and lastByte stays true, in this and the two methods below.
int32_t CmdQ::AddProgramPoll(int32_t item, int32_t column, int32_t row, int32_t address)
{
    return Add(
        {.kind = ckProgramPoll, .item = item, .column = column, .row = row, .address = address});
}

int32_t CmdQ::AddProgramCode(int32_t code, int32_t column, int32_t row, int32_t address)
{
    return Add(
        {.kind = ckProgramCode, .item = code, .column = column, .row = row, .address = address});
}

int32_t CmdQ::AddProgramResult(int32_t code, int32_t column, int32_t row, int32_t address)
{
    return Add(
        {.kind = ckProgramResult, .item = code, .column = column, .row = row, .address = address});
}

// The caller removes the source entry itself; this only adds a copy. With atFront, or when an
// older entry is appended, list order no longer follows sequence order.
int32_t CmdQ::Requeue(const CmdQEntry& entry, bool atFront)
{
    CmdQEntry copy = entry;
    copy.id = nextId_;
    nextId_ = (nextId_ + 1) % kIdModulus;
    if (atFront)
        entries_.push_front(copy);
    else
        entries_.push_back(copy);
    return copy.id;
}

// A reserved id is used up even when no entry ever joins under it, which leaves a harmless gap.
int32_t CmdQ::ReserveId()
{
    const int32_t id = nextId_;
    nextId_ = (nextId_ + 1) % kIdModulus;
    return id;
}

// Does not advance the id counter, so id should come from ReserveId of this same queue; another
// value could match an entry already here.
void CmdQ::RequeueAs(const CmdQEntry& entry, int32_t id)
{
    CmdQEntry& copy = entries_.emplace_back(entry);
    copy.id = id;
}

// Searches by sequence because that mark survives a requeue, while the id does not. When nothing
// matches, out is left as it was.
bool CmdQ::FindSequence(uint64_t sequence, CmdQEntry& out) const
{
    const auto found =
        std::find_if(entries_.begin(), entries_.end(),
                     [sequence](const CmdQEntry& entry) { return entry.sequence == sequence; });
    if (found == entries_.end())
        return false;
    out = *found;
    return true;
}

// Takes the entry at the front by position; one requeued with atFront comes first whatever its
// sequence.
bool CmdQ::First(CmdQEntry& out) const
{
    if (entries_.empty())
        return false;
    out = entries_.front();
    return true;
}

bool CmdQ::Find(int32_t id, CmdQEntry& out) const
{
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [id](const CmdQEntry& entry) { return entry.id == id; });
    if (found == entries_.end())
        return false;
    out = *found;
    return true;
}

// Erases a single entry, so a later one with the same id would stay.
bool CmdQ::Remove(int32_t id)
{
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [id](const CmdQEntry& entry) { return entry.id == id; });
    if (found == entries_.end())
        return false;
    entries_.erase(found);
    return true;
}

// Neither lastByte nor address is compared, so a frame for either byte of a word can match.
bool CmdQ::HasOption(int32_t option, int32_t value) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const CmdQEntry& e) {
        return e.kind == ckOption && e.item == option && e.value == value;
    });
}

// The state must match too: the same value queued with another state does not count.
bool CmdQ::HasTableCell(int32_t table, int32_t cell, int32_t value, int32_t state) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const CmdQEntry& e) {
        return e.kind == ckTableCell && e.item == table && e.column == cell && e.value == value &&
               e.state == state;
    });
}

bool CmdQ::HasMapCell(int32_t map, int32_t x, int32_t y, int32_t value, int32_t state) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const CmdQEntry& e) {
        return e.kind == ckMapCell && e.item == map && e.column == x && e.row == y &&
               e.value == value && e.state == state;
    });
}

// Matches a queued write to any cell of the table, whatever its value or state.
bool CmdQ::HasTable(int32_t table) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const CmdQEntry& e) {
        return e.kind == ckTableCell && e.item == table;
    });
}

bool CmdQ::HasMap(int32_t map) const
{
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const CmdQEntry& e) { return e.kind == ckMapCell && e.item == map; });
}

// The comparison is strict, so an entry does not count as newer than itself. With sequences 7 and
// 9 queued for address 784, asking with 7 gives true and with 9 false. It looks in this queue
// only, so a caller with two queues asks each.
bool CmdQ::HasNewerForAddress(int32_t address, uint64_t sequence) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const CmdQEntry& e) {
        return e.address == address && e.sequence > sequence;
    });
}

} // namespace qyr::link
