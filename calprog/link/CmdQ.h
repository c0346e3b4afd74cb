#pragma once

// The queue of outstanding ECU write and programming commands. The link window keeps two: the
// commands the link library could not take yet, and the commands handed to it and awaiting
// their answer. Each entry says what the command means for the calibration image, so that the
// value reaches the image only once the ECU has confirmed it. Plain C++, no Qt.

#include <cstdint>
#include <list>

namespace qyr::link {

// What a queued command is.
enum CmdKind : int32_t
{
    ckOption = 1,
    ckTableCell = 2,
    ckMapCell = 3,
    ckParameter = 4,
    ckProgramPoll = 5,   // read of the programming control address
    ckProgramCode = 8,   // code written to the programming control address
    ckProgramResult = 9, // read of the programming acknowledge address
    ckCalNameChar = 11,
    ckRawValue = 13,
};

struct CmdQEntry
{
    CmdKind kind = ckOption;
    // Option, table, map or parameter index; programming code or parameter index; name
    // position; for a raw value the first four bytes of its frame.
    int32_t item = 0;
    // Unique within its queue; the link library's command key for the sent queue.
    int32_t id = 0;
    // Table cell or map x index; a programming phase mark.
    int32_t column = 0;
    // Map y index; a programming phase mark.
    int32_t row = 0;
    // The raw value (byte or word of the item, the character, the byte).
    int32_t value = 0;
    // The cell state stored with the value.
    int32_t state = 0;
    // True for the frame of the item's only byte, or of the byte at address + 1 of a word
    // item; false for the frame of a word item's own address.
    bool lastByte = true;
    // The ECU byte address the frame writes or reads (page × 256 + low byte); -1 when unknown.
    int32_t address = -1;
    // Order of entry across every queue of the process: a later entry has a larger number,
    // also after an id wrapped or when it sits in the other queue.
    uint64_t sequence = 0;
    // The change (one sender call) the frame belongs to; a word's two frames share it.
    uint64_t change = 0;
    // The undo steps the image had ended when the change was made: its operation's step.
    uint64_t operation = 0;
};

class CmdQ
{
public:
    // Ids run 0 .. kIdModulus - 1 and then start at 0 again.
    static constexpr int32_t kIdModulus = 0x7FF0;

    CmdQ() = default;
    CmdQ(const CmdQ&) = delete;
    CmdQ& operator=(const CmdQ&) = delete;

    // The ECU byte address of a command or read frame: page (low 5 bits of the flag byte)
    // × 256 + low byte.
    static int32_t FrameAddress(const uint8_t* frame);

    // Appends an empty entry under the next id and returns it.
    CmdQEntry& NewEntry();

    // Each appends an entry of its kind and returns its id.
    int32_t AddOption(int32_t option, int32_t value, bool lastByte, int32_t address);
    int32_t AddTableCell(int32_t table, int32_t cell, int32_t value, int32_t state, bool lastByte,
                         int32_t address);
    int32_t AddMapCell(int32_t map, int32_t x, int32_t y, int32_t value, int32_t state,
                       bool lastByte, int32_t address);
    int32_t AddParameter(int32_t parameter, int32_t value, bool lastByte, int32_t address);
    int32_t AddCalNameChar(int32_t position, int32_t character, int32_t address);
    int32_t AddRawValue(int32_t frameAddressBytes, int32_t value, int32_t state, bool lastByte,
                        int32_t address);
    int32_t AddProgramPoll(int32_t item, int32_t column, int32_t row, int32_t address);
    int32_t AddProgramCode(int32_t code, int32_t column, int32_t row, int32_t address);
    int32_t AddProgramResult(int32_t code, int32_t column, int32_t row, int32_t address);

    // Takes an entry of the other queue (or one taken out of this one) under a new id, keeping
    // its age and every field; atFront puts it before every other entry.
    int32_t Requeue(const CmdQEntry& entry, bool atFront = false);

    // The next id, taken now for an entry that may join later under it (RequeueAs).
    int32_t ReserveId();
    // Appends a copy of entry under id, keeping its age and every other field.
    void RequeueAs(const CmdQEntry& entry, int32_t id);

    // Copies the oldest entry; false when the queue is empty.
    bool First(CmdQEntry& out) const;
    // Copies the first entry with that id; false when there is none.
    bool Find(int32_t id, CmdQEntry& out) const;
    // Copies the entry of that age (sequence); false when there is none.
    bool FindSequence(uint64_t sequence, CmdQEntry& out) const;
    // Removes the first entry with that id; false (queue unchanged) when there is none.
    bool Remove(int32_t id);

    bool HasOption(int32_t option, int32_t value) const;
    bool HasTableCell(int32_t table, int32_t cell, int32_t value, int32_t state) const;
    bool HasMapCell(int32_t map, int32_t x, int32_t y, int32_t value, int32_t state) const;
    bool HasTable(int32_t table) const;
    bool HasMap(int32_t map) const;
    // Whether an entry made after the one numbered sequence writes address: a newer value for
    // that byte is still on its way.
    bool HasNewerForAddress(int32_t address, uint64_t sequence) const;

    int Count() const { return static_cast<int>(entries_.size()); }
    // Oldest first.
    const std::list<CmdQEntry>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }

private:
    int32_t Add(const CmdQEntry& fields);

    std::list<CmdQEntry> entries_;
    int32_t nextId_ = 0;
};

} // namespace qyr::link
