/*
 * Holds a calibration in memory as byte blocks, one set per region of the definition and one per
 * log channel, and gives access to it by address, by cell or by block offset. Access by address
 * goes through Locate, which turns an address into a region index and byte offset or refuses it.
 * Option, table and map writes hand the old and new bytes to the undo history before they store.
 * Cell states run parallel to the data bytes, and a 16-bit cell uses the state of its first byte.
 * Log cells are found by channel and (x, y) through LogCellAt instead.
 */
#include "calprog/model/IniMap.h"

#include "common/core/LittleEndian.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace qyr::model {

namespace {

// Keeps 0 to 6 and folds every other number, negatives included, into 7, so -1 and 12 are both
// stored as 7. Callers test for KeepState first, because here it would be treated as a state like
// any other.
uint8_t StoredState(int state)
{
    return state >= 0 && state <= 6 ? static_cast<uint8_t>(state) : 7;
}

// Folds on reading as well, because SetByteAndState, SetRegionStates and the writable state spans
// can put any byte into a block. A stored 200 is reported as 7.
int ReportedState(uint8_t stored)
{
    return stored > 6 ? 7 : stored;
}

// The undo history names single bytes, so that replaying a record writes one byte.
template <class AddressT> AddressT SingleByte(const AddressT& address)
{
    AddressT a(address);
    a.ClearWord();
    return a;
}

// The word flag is cleared before the step, so that adding 1 moves one byte on and not one 16-bit
// cell.
template <class AddressT> AddressT ByteAfter(const AddressT& address)
{
    AddressT a = SingleByte(address);
    a.Add(1);
    return a;
}

// Log values are little-endian in memory whatever byte order the definition has; byteOrder applies
// to calibration data only.
void PutFloat(uint8_t* p, float value)
{
    core::StoreF32LE(p, value);
}

float GetFloat(const uint8_t* p)
{
    return core::LoadF32LE(p);
}

} // namespace

template <class AddressT>
IniMap<AddressT>::IniMap(const Ini<AddressT>* definition)
    : definition(definition), byteOrder(definition ? definition->BigEndian() : 1)
{
    // The initialisers above test the pointer too, so a null definition gets as far as this throw
    // instead of being dereferenced.
    if (!definition)
        throw std::runtime_error("Bad IniMap constructor");
    regions.resize(definition->RegionCount());
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const Region<AddressT>* region = definition->GetRegion(int(i));
        // A region the definition can't supply keeps its place with empty blocks, so that index i
        // means the same region here and in the definition. Locate then finds no room in it for
        // even one byte.
        const std::size_t size = region ? region->Size() : 0;
        regions[i].data.assign(size, 0);
        regions[i].reference.assign(size, 0);
        regions[i].states.assign(size, CellState::Unchanged);
    }
    // Needs definition to be set. A throw from here leaves the constructor, so no half-built image
    // remains.
    BuildLogBlocks();
}

template <class AddressT>
IniMap<AddressT>::IniMap(const IniMap* source)
    : definition(source ? source->definition : nullptr), byteOrder(source ? source->byteOrder : 1)
{
    if (!source)
        throw std::runtime_error("Bad IniMap constructor");
    // The definition is shared by pointer and not copied, so it must outlive this image as well as
    // the source.
    regions = source->regions;
    // The copy's reference is the source as it stands now.
    for (RegionBlocks& region : regions)
        region.reference = region.data;
    logs = source->logs;
    notes = source->notes;
}

template <class AddressT> void IniMap<AddressT>::BuildLogBlocks()
{
    // One entry per log, even for a log without a map. Such an entry keeps present false, and the
    // channel number stays usable as the index.
    logs.resize(definition->LogCount());
    for (std::size_t j = 0; j < logs.size(); ++j) {
        const Log* log = definition->GetLog(int(j));
        // A map index that names no map gives no log blocks, like -1.
        const Map<AddressT>* map = log ? definition->GetMap(log->MapIndex()) : nullptr;
        if (!map)
            continue;
        // The sizes are widened to 64 bits so that their product can't overflow before it is
        // compared with MaxMapCells. A size of 0 passes and gives empty blocks, in which
        // MapCellNumber later refuses every cell.
        const int64_t x = map->XCount();
        const int64_t y = map->YCount();
        if (x < 0 || y < 0 || x * y > MaxMapCells)
            throw std::runtime_error("Bad size of map '" + map->Name() + "' of log '" +
                                     log->Name() + "'");
        const std::size_t cells = std::size_t(x * y);
        LogBlocks& blocks = logs[j];
        blocks.xCount = int(x);
        blocks.yCount = int(y);
        // A 3 by 4 map has 12 cells, which makes 96 bytes of values, 12 states and, for an
        // extended log, 24 bytes of targets and 48 of extra.
        blocks.values.assign(8 * cells, 0);
        blocks.states.assign(cells, CellState::Unchanged);
        if (log->Extended()) {
            blocks.targets.assign(2 * cells, 0);
            blocks.extra.assign(4 * cells, 0);
        }
        // Set last, once the sizes and blocks are in place; LogCellAt refuses the channel until
        // then.
        blocks.present = true;
    }
}

template <class AddressT>
auto IniMap<AddressT>::Locate(const AddressT& address, int width) const -> std::optional<Place>
{
    int r = -1;
    // The index is checked against regions as well as against the definition's answer, since it
    // goes on to index the vector.
    if (!definition->FindRegion(address, r) || r < 0 || std::size_t(r) >= regions.size())
        return std::nullopt;
    const int offset = address.OffsetFrom(definition->GetRegion(r)->Start());
    // The whole width must fit. In a region of 256 bytes, a 16-bit value at offset 255 needs 257
    // and is refused, while one at 254 is accepted.
    if (offset < 0 ||
        std::size_t(offset) + std::size_t(width) > regions[std::size_t(r)].data.size())
        return std::nullopt;
    return Place{std::size_t(r), std::size_t(offset)};
}

template <class AddressT>
auto IniMap<AddressT>::LocateCell(const AddressT& first, int64_t cell, int width) const
    -> std::optional<Place>
{
    // Add takes an int, so a larger cell number is refused before the cast could change it. The
    // cell number is passed unscaled: the step in bytes follows from the address's own word flag.
    if (cell < 0 || cell > INT_MAX)
        return std::nullopt;
    AddressT address(first);
    address.Add(int(cell));
    return Locate(address, width);
}

template <class AddressT>
bool IniMap<AddressT>::ReadValue(const AddressT& address, bool word, int& raw, int* state) const
{
    const auto place = Locate(address, word ? 2 : 1);
    if (!place)
        return false;
    const RegionBlocks& blocks = regions[place->region];
    const std::size_t o = place->offset;
    if (word) {
        const int first = blocks.data[o];
        const int second = blocks.data[o + 1];
        // The bytes 0x12, 0x34 read as 0x1234 (4660) when byteOrder is non-zero and as 0x3412
        // (13330) when it is zero.
        raw = byteOrder ? first * 256 + second : second * 256 + first;
    } else {
        raw = blocks.data[o];
    }
    // For a 16-bit value this is the state of its first byte, the same one WriteCell sets. A null
    // pointer means the caller doesn't want the state.
    if (state)
        *state = ReportedState(blocks.states[o]);
    return true;
}

template <class AddressT>
bool IniMap<AddressT>::ReadOption(const Option<AddressT>& option, int& raw) const
{
    return ReadValue(option.Address(), option.IsWord(), raw, nullptr);
}

// Changes data only; cell states are left alone. The first argument to the undo calls is 0 for
// options, where table cells pass 1 and map cells 2.
template <class AddressT>
bool IniMap<AddressT>::WriteOption(const Option<AddressT>& option, int raw, int undoIndex)
{
    const AddressT& address = option.Address();
    // A bit field is one byte whatever its address says.
    const bool word = option.IsWord() && !option.IsBitField();
    const auto place = Locate(address, word ? 2 : 1);
    if (!place)
        return false;
    std::vector<uint8_t>& data = regions[place->region].data;
    const std::size_t o = place->offset;
    if (option.IsBitField()) {
        const int mask = option.Mask();
        // The raw bits must already stand at the mask's position, as nothing is shifted here. With
        // 0xB5 stored, mask 0x0F and raw 0x0A, the result is 0xB0 | 0x0A = 0xBA.
        const uint8_t after = uint8_t((data[o] & (255 - (mask & 0xFF))) | (raw & mask));
        // The change is recorded before the store below, while data[o] still holds the old byte.
        if (undoIndex != -1)
            undo.AddChange(0, undoIndex, SingleByte(address), data[o], after);
        data[o] = after;
        return true;
    }
    if (word) {
        // The casts keep the low 16 bits of raw: 0x1234 splits into 0x12 and 0x34, and 65537 is
        // stored as 1. Range checks are up to the caller.
        const uint8_t high = uint8_t(raw >> 8);
        const uint8_t low = uint8_t(raw);
        const uint8_t first = byteOrder ? high : low;
        const uint8_t second = byteOrder ? low : high;
        if (undoIndex != -1)
            undo.AddWordChange(0, undoIndex, SingleByte(address), data[o], first,
                               ByteAfter(address), data[o + 1], second);
        data[o] = first;
        data[o + 1] = second;
        return true;
    }
    if (undoIndex != -1)
        undo.AddChange(0, undoIndex, SingleByte(address), data[o], uint8_t(raw));
    // Only the low 8 bits are kept, so 300 would be stored as 44.
    data[o] = uint8_t(raw);
    return true;
}

template <class AddressT>
int IniMap<AddressT>::MergeBitField(const Option<AddressT>& option, int raw) const
{
    int current = 0;
    // An option whose current value can't be read also gets raw back unchanged, so the result
    // alone doesn't show that a merge took place.
    if (!option.IsBitField() || !ReadOption(option, current))
        return raw;
    const int mask = option.Mask();
    // The two parts share no bits, so adding them equals joining them. Current 0xB5, mask 0x0F and
    // raw 0x0A give 0x0A + 0xB0 = 0xBA.
    return (raw & mask) + (current & (0xFFFF - mask));
}

// Common path of WriteTableCell and WriteMapCell. They check the cell number against the item's
// size; here it is only checked that the bytes lie in a region. Everything that can fail comes
// before the first change, so a false result leaves data, states and history as they were.
template <class AddressT>
bool IniMap<AddressT>::WriteCell(const ComType<AddressT>& item, const AddressT& first, int64_t cell,
                                 int raw, int state, int kind, int undoIndex)
{
    const bool word = item.IsWord() && !item.IsBitField();
    const auto place = LocateCell(first, cell, word ? 2 : 1);
    if (!place)
        return false;
    AddressT address(first);
    // The cast is exact, because LocateCell has already refused numbers above INT_MAX.
    address.Add(int(cell));
    RegionBlocks& blocks = regions[place->region];
    const std::size_t o = place->offset;
    if (item.IsBitField()) {
        const int mask = item.Mask();
        const uint8_t after = uint8_t((blocks.data[o] & ~mask) | (raw & mask));
        if (undoIndex != -1)
            undo.AddChange(kind, undoIndex, SingleByte(address), blocks.data[o], after);
        blocks.data[o] = after;
    } else if (word) {
        const uint8_t high = uint8_t(raw >> 8);
        const uint8_t low = uint8_t(raw);
        const uint8_t firstByte = byteOrder ? high : low;
        const uint8_t secondByte = byteOrder ? low : high;
        // Both bytes are recorded under the same undo index, each with its own address and old
        // value, before either is overwritten.
        if (undoIndex != -1) {
            undo.AddChange(kind, undoIndex, SingleByte(address), blocks.data[o], firstByte);
            undo.AddChange(kind, undoIndex, ByteAfter(address), blocks.data[o + 1], secondByte);
        }
        blocks.data[o] = firstByte;
        blocks.data[o + 1] = secondByte;
    } else {
        if (undoIndex != -1)
            undo.AddChange(kind, undoIndex, SingleByte(address), blocks.data[o], uint8_t(raw));
        blocks.data[o] = uint8_t(raw);
    }
    // KeepState changes the value and leaves the mark as it is. For a 16-bit cell only the first
    // byte's state is set; the second byte's state isn't used by the cell readers.
    if (state != KeepState)
        blocks.states[o] = StoredState(state);
    return true;
}

template <class AddressT>
bool IniMap<AddressT>::ReadTableCell(const Table<AddressT>& table, unsigned n, int& raw,
                                     int* state) const
{
    if (n >= table.Count())
        return false;
    AddressT address(table.Address());
    address.Add(int(n));
    return ReadValue(address, table.IsWord(), raw, state);
}

template <class AddressT>
bool IniMap<AddressT>::WriteTableCell(const Table<AddressT>& table, unsigned n, int raw, int state,
                                      int undoIndex)
{
    if (n >= table.Count())
        return false;
    return WriteCell(table, table.Address(), n, raw, state, 1, undoIndex);
}

namespace {

// Cell (x, y) is number x * YCount + y; -1 outside the map.
int64_t MapCellNumber(int xCount, int yCount, unsigned x, unsigned y)
{
    // The counts are tested for being positive first, since a negative count cast to unsigned
    // would let nearly any index through. With YCount 16, cell (2, 3) is number 2 * 16 + 3 = 35.
    if (xCount <= 0 || yCount <= 0 || x >= unsigned(xCount) || y >= unsigned(yCount))
        return -1;
    return int64_t(x) * yCount + y;
}

} // namespace

template <class AddressT>
bool IniMap<AddressT>::ReadMapCell(const Map<AddressT>& map, unsigned x, unsigned y, int& raw,
                                   int* state) const
{
    const int64_t cell = MapCellNumber(map.XCount(), map.YCount(), x, y);
    if (cell < 0 || cell > INT_MAX)
        return false;
    AddressT address(map.Address());
    address.Add(int(cell));
    return ReadValue(address, map.IsWord(), raw, state);
}

template <class AddressT>
bool IniMap<AddressT>::WriteMapCell(const Map<AddressT>& map, unsigned x, unsigned y, int raw,
                                    int state, int undoIndex)
{
    const int64_t cell = MapCellNumber(map.XCount(), map.YCount(), x, y);
    if (cell < 0)
        return false;
    return WriteCell(map, map.Address(), cell, raw, state, 2, undoIndex);
}

template <class AddressT>
bool IniMap<AddressT>::ClearTableCellState(const Table<AddressT>& table, unsigned n)
{
    if (n >= table.Count())
        return false;
    // Width 1 is enough even for a 16-bit table, because only the state of the cell's first byte
    // is touched.
    const auto place = LocateCell(table.Address(), n, 1);
    if (!place)
        return false;
    regions[place->region].states[place->offset] = CellState::Unchanged;
    return true;
}

template <class AddressT> bool IniMap<AddressT>::ResetTableStates(const Table<AddressT>& table)
{
    const std::size_t count = table.Count();
    const std::size_t width = table.IsWord() ? 2 : 1;
    // An empty table is reported as false, the same as one that lies outside every region.
    const auto place = count ? Locate(table.Address(), 1) : std::nullopt;
    if (!place)
        return false;
    // The state block is as long as the data block, so its size also serves as the region's size.
    // Ten 16-bit cells at offset 100 need 120 bytes, and the loop then resets offsets 100, 102 and
    // so on up to 118.
    std::vector<uint8_t>& states = regions[place->region].states;
    // The last byte of the table must lie in the same region as its first.
    if (place->offset + count * width > states.size())
        return false;
    for (std::size_t k = 0; k < count; ++k)
        states[place->offset + k * width] = CellState::Unchanged;
    return true;
}

template <class AddressT>
bool IniMap<AddressT>::ResetMapCellState(const Map<AddressT>& map, unsigned x, unsigned y)
{
    const int64_t cell = MapCellNumber(map.XCount(), map.YCount(), x, y);
    const auto place = cell < 0 ? std::nullopt : LocateCell(map.Address(), cell, 1);
    if (!place)
        return false;
    regions[place->region].states[place->offset] = CellState::Unchanged;
    return true;
}

template <class AddressT> bool IniMap<AddressT>::ResetMapStates(const Map<AddressT>& map)
{
    if (map.XCount() <= 0 || map.YCount() <= 0)
        return false;
    const int64_t count = int64_t(map.XCount()) * map.YCount();
    const std::size_t width = map.IsWord() ? 2 : 1;
    // The limit keeps the cell count small enough for the size arithmetic below; a larger map is
    // refused without a lookup.
    const auto place = count <= MaxMapCells ? Locate(map.Address(), 1) : std::nullopt;
    if (!place)
        return false;
    std::vector<uint8_t>& states = regions[place->region].states;
    // The last cell must lie in the same region as the first.
    if (place->offset + std::size_t(count) * width > states.size())
        return false;
    for (std::size_t k = 0; k < std::size_t(count); ++k)
        states[place->offset + k * width] = CellState::Unchanged;
    return true;
}

template <class AddressT>
bool IniMap<AddressT>::CompareMapCell(const Map<AddressT>& map, unsigned x, unsigned y, int& sign,
                                      int& difference, int& state) const
{
    const int64_t cell = MapCellNumber(map.XCount(), map.YCount(), x, y);
    const bool word = map.IsWord();
    const auto place = cell < 0 ? std::nullopt : LocateCell(map.Address(), cell, word ? 2 : 1);
    if (!place)
        return false;
    const RegionBlocks& blocks = regions[place->region];
    const std::size_t o = place->offset;
    // Builds the cell's value from either block at the same offset. Locate checked that offset
    // against data only, which covers reference too, as both are created with equal size and the
    // setters overwrite bytes without resizing.
    const auto value = [&](const std::vector<uint8_t>& bytes) {
        if (!word)
            return int(bytes[o]);
        return byteOrder ? bytes[o] * 256 + bytes[o + 1] : bytes[o + 1] * 256 + bytes[o];
    };
    const int now = value(blocks.data);
    const int loaded = value(blocks.reference);
    // Whole values are compared, not single bytes: 0x0100 now against 0x00FF loaded gives sign 1
    // and difference 1, although the low byte went down.
    sign = now > loaded ? 1 : now < loaded ? -1 : 0;
    difference = now > loaded ? now - loaded : loaded - now;
    state = ReportedState(blocks.states[o]);
    return true;
}

template <class AddressT> bool IniMap<AddressT>::ReadCalNameByte(uint8_t& byte, int n) const
{
    if (n < 0)
        return false;
    // Clearing the word flag makes n count bytes. It is checked against the regions only, not
    // against a length of the name, so the caller has to know where the name ends.
    const auto place = LocateCell(SingleByte(definition->CalNameAddress()), n, 1);
    if (!place)
        return false;
    byte = regions[place->region].data[place->offset];
    return true;
}

template <class AddressT> bool IniMap<AddressT>::WriteCalNameByte(uint8_t byte, int n)
{
    if (n < 0)
        return false;
    const auto place = LocateCell(SingleByte(definition->CalNameAddress()), n, 1);
    if (!place)
        return false;
    regions[place->region].data[place->offset] = byte;
    return true;
}

template <class AddressT>
bool IniMap<AddressT>::ReadStreamWord(const DataStream<AddressT>& stream, int n, int& value) const
{
    if (n < 0)
        return false;
    const auto place = LocateCell(stream.Address(), n, 2);
    if (!place)
        return false;
    const std::vector<uint8_t>& data = regions[place->region].data;
    // byteOrder is deliberately not consulted here: the bytes 0x01, 0x02 give 258 in every image.
    value = data[place->offset] * 256 + data[place->offset + 1];
    return true;
}

template <class AddressT>
bool IniMap<AddressT>::ReadByteAndState(const AddressT& address, uint8_t& byte, int* state) const
{
    const auto place = Locate(address, 1);
    if (!place)
        return false;
    byte = regions[place->region].data[place->offset];
    if (state)
        *state = ReportedState(regions[place->region].states[place->offset]);
    return true;
}

template <class AddressT>
bool IniMap<AddressT>::SetByteAndState(const AddressT& address, uint8_t byte, uint8_t state)
{
    const auto place = Locate(address, 1);
    if (!place)
        return false;
    regions[place->region].data[place->offset] = byte;
    // Skips StoredState, so a state read as a raw byte can be put back exactly; readers fold
    // values above 6 when they report it.
    regions[place->region].states[place->offset] = state;
    return true;
}

// Addresses the block directly by region index and byte offset, without an address lookup. It
// records no undo and leaves the reference copy alone.
template <class AddressT>
bool IniMap<AddressT>::SetRegionByte(int region, int offset, uint8_t byte, int state)
{
    if (region < 0 || std::size_t(region) >= regions.size())
        return false;
    RegionBlocks& blocks = regions[std::size_t(region)];
    if (offset < 0 || std::size_t(offset) >= blocks.data.size())
        return false;
    blocks.data[std::size_t(offset)] = byte;
    blocks.states[std::size_t(offset)] = StoredState(state);
    return true;
}

namespace {

bool CopyInto(std::vector<uint8_t>& block, const uint8_t* bytes, uint16_t offset, uint16_t count)
{
    // The sum is formed as size_t, so offset 65520 with count 32 gives 65552 and doesn't wrap
    // round to 16. The offset must lie inside the block even when count is 0, so an empty block
    // refuses every call.
    if (offset >= block.size() || std::size_t(offset) + count > block.size())
        return false;
    // A null pointer is accepted only when there is nothing to copy.
    if (count && !bytes)
        return false;
    std::copy_n(bytes, count, block.begin() + offset);
    return true;
}

} // namespace

// Replaces data bytes only: states, reference and undo history stay as they are. The range must
// fit completely or nothing is copied.
template <class AddressT>
bool IniMap<AddressT>::SetRegionData(uint16_t region, const uint8_t* bytes, uint16_t offset,
                                     uint16_t count)
{
    if (region >= regions.size())
        return false;
    return CopyInto(regions[region].data, bytes, offset, count);
}

template <class AddressT>
bool IniMap<AddressT>::SetRegionStates(uint16_t region, const uint8_t* bytes, uint16_t offset,
                                       uint16_t count)
{
    if (region >= regions.size())
        return false;
    return CopyInto(regions[region].states, bytes, offset, count);
}

template <class AddressT> bool IniMap<AddressT>::RegionChecksum(int region, uint8_t& sum) const
{
    if (region < 0 || std::size_t(region) >= regions.size())
        return false;
    const std::vector<uint8_t>& data = regions[std::size_t(region)].data;
    uint8_t total = 0;
    // Bytes 0 .. size - 2: the last byte is not summed.
    for (std::size_t k = 0; k + 1 < data.size(); ++k)
        total = uint8_t(total + data[k]);
    sum = total;
    return true;
}

// Gate for the four log cell accessors. A true result means that the channel has blocks and that
// cell is below its cell count, so they can index values and states without further checks.
template <class AddressT>
bool IniMap<AddressT>::LogCellAt(int channel, unsigned x, unsigned y, std::size_t& cell) const
{
    if (channel < 0 || std::size_t(channel) >= logs.size())
        return false;
    const LogBlocks& blocks = logs[std::size_t(channel)];
    if (!blocks.present)
        return false;
    const int64_t n = MapCellNumber(blocks.xCount, blocks.yCount, x, y);
    if (n < 0)
        return false;
    cell = std::size_t(n);
    return true;
}

template <class AddressT>
bool IniMap<AddressT>::GetLogCell(int channel, unsigned x, unsigned y, float& value, float& weight,
                                  int* state) const
{
    std::size_t cell = 0;
    if (!LogCellAt(channel, x, y, cell))
        return false;
    const LogBlocks& blocks = logs[std::size_t(channel)];
    // Each cell takes 8 bytes, so cell 5 has its value in bytes 40 to 43 and its weight in bytes
    // 44 to 47.
    value = GetFloat(&blocks.values[8 * cell]);
    weight = GetFloat(&blocks.values[8 * cell + 4]);
    if (state)
        *state = ReportedState(blocks.states[cell]);
    return true;
}

template <class AddressT>
bool IniMap<AddressT>::SetLogCell(int channel, unsigned x, unsigned y, float value, float weight,
                                  int state)
{
    std::size_t cell = 0;
    if (!LogCellAt(channel, x, y, cell))
        return false;
    LogBlocks& blocks = logs[std::size_t(channel)];
    // With KeepState the value and weight are replaced and the cell's mark stays. Log writes don't
    // enter the undo history.
    if (state != KeepState)
        blocks.states[cell] = StoredState(state);
    PutFloat(&blocks.values[8 * cell], value);
    PutFloat(&blocks.values[8 * cell + 4], weight);
    return true;
}

template <class AddressT>
bool IniMap<AddressT>::GetLogTarget(int channel, unsigned x, unsigned y, int& target) const
{
    std::size_t cell = 0;
    // Channels that aren't extended have log blocks but no targets, so the empty block is a normal
    // case and gives false.
    if (!LogCellAt(channel, x, y, cell) || logs[std::size_t(channel)].targets.empty())
        return false;
    const std::vector<uint8_t>& targets = logs[std::size_t(channel)].targets;
    // The cast to int16_t restores the sign: a stored 0xFFFF is returned as -1, not 65535.
    target = int16_t(core::LoadU16LE(&targets[2 * cell]));
    return true;
}

template <class AddressT>
bool IniMap<AddressT>::SetLogTarget(int channel, unsigned x, unsigned y, int16_t target)
{
    std::size_t cell = 0;
    if (!LogCellAt(channel, x, y, cell) || logs[std::size_t(channel)].targets.empty())
        return false;
    std::vector<uint8_t>& targets = logs[std::size_t(channel)].targets;
    core::StoreU16LE(&targets[2 * cell], uint16_t(target));
    return true;
}

template <class AddressT> int IniMap<AddressT>::LogValuesSize(int j) const
{
    return j >= 0 && std::size_t(j) < logs.size() ? int(logs[std::size_t(j)].values.size()) : 0;
}

template <class AddressT> int IniMap<AddressT>::LogCells(int j) const
{
    return j >= 0 && std::size_t(j) < logs.size() ? int(logs[std::size_t(j)].states.size()) : 0;
}

template <class AddressT> std::string IniMap<AddressT>::Notes() const
{
    // Reads up to the first NUL. Both setters end the block with one, so the read can't run past
    // it; only a block that was never set has none, hence the test for empty.
    return notes.empty() ? std::string() : std::string(notes.data());
}

template <class AddressT> void IniMap<AddressT>::SetNotes(std::string_view text)
{
    // Without a NUL, find returns npos and substr keeps the whole text. An empty text still leaves
    // a block of one byte, so NotesSize is then 1 and not 0.
    text = text.substr(0, text.find('\0'));
    notes.assign(text.begin(), text.end());
    notes.push_back('\0');
}

// A NUL inside the bytes stays, so "ab", NUL, "cd" makes a block of 6 bytes, of which Notes
// returns only "ab".
template <class AddressT> void IniMap<AddressT>::SetNotesBlock(std::string_view bytes)
{
    notes.assign(bytes.begin(), bytes.end());
    notes.push_back('\0');
}

// The member definitions are in this source file and not in the header, so an image for another
// address type needs its own instantiation here to link.
template class IniMap<Stdcom>;

} // namespace qyr::model
