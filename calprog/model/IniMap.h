#pragma once

#include "calprog/model/CellStateColour.h"
#include "calprog/model/Ini.h"
#include "calprog/model/StringMap.h"
#include "calprog/model/Undo.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qyr::model {

// One 144-byte user-scalar record of the legacy calibration form.
struct UserScalarRecord
{
    std::array<char, 6> units{};
    uint8_t enabled = 0;
    uint8_t fp = 0; // values shown with decimals
    float multiplier = 1.0f;
    float offset = 0.0f;
    std::array<uint8_t, 128> spare{};
};

// The calibration image of one ECU definition: per region the calibration bytes, a reference
// copy as last loaded and a cell state per byte; per internal-log channel with a map the
// gathered values, their states and, for extended channels, targets and an extra block; the
// notes, a key/value string map and the undo history.
//
// Every write made for the user records its byte changes in the undo history (an undo index
// of -1 records nothing). A value of two bytes is read or written only when both bytes lie in
// the same region. Results are false, and nothing changes, for cell numbers outside the item
// and addresses outside every region.
template <class AddressT> class IniMap
{
public:
    static constexpr int UserScalarRecords = 32;
    // A map with more cells than the ECU has addresses cannot exist.
    static constexpr int64_t MaxMapCells = 8192;

    // An empty image of the definition, which must outlive it. Throws std::runtime_error for
    // a log map whose sizes are impossible.
    explicit IniMap(const Ini<AddressT>* definition);
    // A copy of the bytes, states and log blocks of source, whose current data becomes the
    // copy's reference; strings and history are not copied. Throws std::runtime_error
    // "Bad IniMap constructor" without a source.
    explicit IniMap(const IniMap* source);
    IniMap(const IniMap&) = delete;
    IniMap& operator=(const IniMap&) = delete;

    const Ini<AddressT>* Definition() const { return definition; }
    // Non-zero: the first byte of a 16-bit value is its high byte.
    uint8_t ByteOrder() const { return byteOrder; }
    Undo& GetUndo() { return undo; }
    // Set while the image lacks part of its calibration (a read from the ECU gave up): such an
    // image is never written to a file.
    bool Incomplete() const { return incomplete; }
    void SetIncomplete(bool value) { incomplete = value; }
    const Undo& GetUndo() const { return undo; }

    bool ReadOption(const Option<AddressT>& option, int& raw) const;
    bool WriteOption(const Option<AddressT>& option, int raw, int undoIndex);
    // A bit-field option's new value merged with its current bits; raw unchanged otherwise.
    int MergeBitField(const Option<AddressT>& option, int raw) const;

    bool ReadTableCell(const Table<AddressT>& table, unsigned n, int& raw,
                       int* state = nullptr) const;
    bool WriteTableCell(const Table<AddressT>& table, unsigned n, int raw, int state,
                        int undoIndex);
    bool ReadMapCell(const Map<AddressT>& map, unsigned x, unsigned y, int& raw,
                     int* state = nullptr) const;
    bool WriteMapCell(const Map<AddressT>& map, unsigned x, unsigned y, int raw, int state,
                      int undoIndex);
    bool ClearTableCellState(const Table<AddressT>& table, unsigned n);
    // Cell (x, y) Unchanged (for 16-bit maps the state of its first byte).
    bool ResetMapCellState(const Map<AddressT>& map, unsigned x, unsigned y);
    // Every cell Unchanged; the whole map must lie in one region.
    bool ResetMapStates(const Map<AddressT>& map);
    // Cell (x, y) against the calibration as loaded (the reference copy): sign 1 when the cell
    // is now larger, -1 when smaller, 0 when equal; difference the unsigned raw difference,
    // a 16-bit value for word maps in the image's byte order; state the cell's state.
    bool CompareMapCell(const Map<AddressT>& map, unsigned x, unsigned y, int& sign,
                        int& difference, int& state) const;
    // Every cell Unchanged; the whole table must lie in one region.
    bool ResetTableStates(const Table<AddressT>& table);

    // Byte n of the calibration name; no state, no undo.
    bool ReadCalNameByte(uint8_t& byte, int n) const;
    bool WriteCalNameByte(uint8_t byte, int n);
    // Entry n of the data stream, always high byte first.
    bool ReadStreamWord(const DataStream<AddressT>& stream, int n, int& value) const;

    bool ReadByteAndState(const AddressT& address, uint8_t& byte, int* state = nullptr) const;
    // Stores the state byte as given.
    bool SetByteAndState(const AddressT& address, uint8_t byte, uint8_t state);
    bool SetRegionByte(int region, int offset, uint8_t byte, int state);
    bool SetRegionData(uint16_t region, const uint8_t* bytes, uint16_t offset, uint16_t count);
    bool SetRegionStates(uint16_t region, const uint8_t* bytes, uint16_t offset, uint16_t count);
    // The 8-bit sum of every byte of the region but its last.
    bool RegionChecksum(int region, uint8_t& sum) const;

    bool GetLogCell(int channel, unsigned x, unsigned y, float& value, float& weight,
                    int* state = nullptr) const;
    bool SetLogCell(int channel, unsigned x, unsigned y, float value, float weight, int state);
    bool GetLogTarget(int channel, unsigned x, unsigned y, int& target) const;
    bool SetLogTarget(int channel, unsigned x, unsigned y, int16_t target);

    std::string Notes() const;
    void SetNotes(std::string_view text);
    // The notes block as an old calibration file held it: every byte kept, NULs included, then
    // a NUL of its own; the old export formats write it back whole.
    void SetNotesBlock(std::string_view bytes);
    // The whole notes block (the text, its NUL and whatever an old file had after it); empty
    // while no notes were ever set.
    std::span<const char> NotesBlock() const { return notes; }
    // The notes block with its NUL, 0 while no notes were ever set.
    int NotesSize() const { return static_cast<int>(notes.size()); }

    void SetString(const std::string& key, const std::string& value) { strings.Set(key, value); }
    std::string LookupString(const std::string& key) const { return strings.Get(key); }
    void RemoveString(const std::string& key) { strings.Remove(key); }
    void ClearStrings() { strings.Clear(); }
    std::string StringKey(int n) const { return strings.KeyAt(n); }
    std::string StringValue(int n) const { return strings.ValueAt(n); }
    int StringCount() const { return strings.Count(); }

    // The blocks as the calibration files load and save them; empty for an index that names
    // no block.
    std::span<uint8_t> RegionData(int i) { return Pick(regions, &RegionBlocks::data, i); }
    std::span<uint8_t> RegionReference(int i) { return Pick(regions, &RegionBlocks::reference, i); }
    std::span<uint8_t> RegionStates(int i) { return Pick(regions, &RegionBlocks::states, i); }
    std::span<const uint8_t> RegionData(int i) const
    {
        return Pick(regions, &RegionBlocks::data, i);
    }
    std::span<const uint8_t> RegionReference(int i) const
    {
        return Pick(regions, &RegionBlocks::reference, i);
    }
    std::span<const uint8_t> RegionStates(int i) const
    {
        return Pick(regions, &RegionBlocks::states, i);
    }
    std::span<uint8_t> LogValues(int j) { return Pick(logs, &LogBlocks::values, j); }
    std::span<uint8_t> LogStates(int j) { return Pick(logs, &LogBlocks::states, j); }
    std::span<uint8_t> LogTargets(int j) { return Pick(logs, &LogBlocks::targets, j); }
    std::span<uint8_t> LogExtra(int j) { return Pick(logs, &LogBlocks::extra, j); }
    std::span<const uint8_t> LogValues(int j) const { return Pick(logs, &LogBlocks::values, j); }
    std::span<const uint8_t> LogStates(int j) const { return Pick(logs, &LogBlocks::states, j); }
    std::span<const uint8_t> LogTargets(int j) const { return Pick(logs, &LogBlocks::targets, j); }
    std::span<const uint8_t> LogExtra(int j) const { return Pick(logs, &LogBlocks::extra, j); }
    // 8 x cells of the channel's map, or 0 without log blocks.
    int LogValuesSize(int j) const;
    int LogCells(int j) const;
    int RegionBlockCount() const { return static_cast<int>(regions.size()); }
    int LogBlockCount() const { return static_cast<int>(logs.size()); }

    UserScalarRecord& UserScalarRecordAt(int i) { return userScalars[std::size_t(i)]; }
    const UserScalarRecord& UserScalarRecordAt(int i) const { return userScalars[std::size_t(i)]; }

private:
    struct RegionBlocks
    {
        std::vector<uint8_t> data;
        std::vector<uint8_t> reference;
        std::vector<uint8_t> states;
    };
    struct LogBlocks
    {
        int xCount = 0;
        int yCount = 0;
        std::vector<uint8_t> values; // per cell: f32 value, f32 weight, little-endian
        std::vector<uint8_t> states;
        std::vector<uint8_t> targets; // per cell: i16, little-endian
        std::vector<uint8_t> extra;
        bool present = false;
    };
    // Where a value of width bytes lies: its region and the offset of its first byte.
    struct Place
    {
        std::size_t region;
        std::size_t offset;
    };

    template <class List, class Blocks>
    static auto Pick(List& list, std::vector<uint8_t> Blocks::*member, int i)
    {
        using Span =
            std::conditional_t<std::is_const_v<List>, std::span<const uint8_t>, std::span<uint8_t>>;
        if (i < 0 || std::size_t(i) >= list.size())
            return Span();
        return Span(list[std::size_t(i)].*member);
    }

    std::optional<Place> Locate(const AddressT& address, int width) const;
    std::optional<Place> LocateCell(const AddressT& first, int64_t cell, int width) const;
    bool ReadValue(const AddressT& address, bool word, int& raw, int* state) const;
    bool WriteCell(const ComType<AddressT>& item, const AddressT& first, int64_t cell, int raw,
                   int state, int kind, int undoIndex);
    // The cell number of (x, y) in a channel's log blocks; false without them or outside.
    bool LogCellAt(int channel, unsigned x, unsigned y, std::size_t& cell) const;
    void BuildLogBlocks();

    Undo undo;
    const Ini<AddressT>* definition;
    std::vector<RegionBlocks> regions;
    std::vector<LogBlocks> logs;
    std::vector<char> notes; // text and NUL; empty until notes are first set
    std::array<UserScalarRecord, UserScalarRecords> userScalars;
    StringMap strings;
    uint8_t byteOrder;
    bool incomplete = false;
};

// The image slots of the current and the compare calibration.
IniMap<Stdcom>* CurrentIniMap();
IniMap<Stdcom>* CompareIniMap();
// A new image of CurrentIni (CompareIni) in its slot; nothing without a definition.
void CreateCurrentImage();
void CreateCompareImage();
// Destroys the image and then the definition of the slot and empties both.
void ReleaseCurrentCalibration();
void ReleaseCompareCalibration();
// Destroys the image of the slot and leaves its definition.
void ReleaseCurrentImage();
void ReleaseCompareImage();
// Puts an image of CurrentIni that was built aside into the current slot, in place of the
// image there; nothing when it is not an image of CurrentIni.
void InstallCurrentImage(std::unique_ptr<IniMap<Stdcom>> image);

} // namespace qyr::model
