/*
 * Turns the display setup found in a session into one little-endian file image in memory and
 * writes it to disk in a single step. Run finds the setup, follows references from its pages into
 * four lists of items, numbers them, and only then builds the image, because a reference near the
 * start may name an item written near the end. Blocks share one shape: a size patched in on
 * closing, counts or values, a zero terminator, then nested blocks where there are some. The
 * version flag decides which setups qualify, which references are followed and what is written
 * beside their texts.
 */
#include "filelib/detail/DorpExport.h"

#include "filelib/Navigation.h"
#include "filelib/VelmoraError.h"
#include "filelib/detail/LoggerValues.h"
#include "filelib/detail/LoggerWalk.h"
#include "platform/os/AtomicFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace velmora {

using namespace ids;
using namespace ids::loggerfiles;

namespace {

using namespace logger;

// Written when a reference has no target or its target was not collected. Zero could not serve,
// being the first number given out.
constexpr uint16_t kNoNumber = 65535;
// Taken for a source whose kind is absent or 0, for a setup without sources, and for positions
// beyond the last source.
constexpr uint8_t kDefaultKind = 3;

// Fifteen characters and the closing 0x1A; the string's terminating null is not written.
constexpr size_t kSignatureSize = 16;

// The file as built: blocks of the structured grammar with sizes patched once known.
class Output
{
public:
    void U16(uint16_t v)
    {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Raw(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
    // No length is written beside the data, so a reader has to get the size from the id or from
    // the bytes themselves.
    void Value(ValueID id, const uint8_t* data, size_t n)
    {
        U16(id);
        Raw(data, n);
    }
    // A stored value under its own identifier or another of the same encoding. Its bytes are
    // copied out, then checked: mapped ones may be unreadable (see TValues::CopyData).
    void Stored(const TValues& v) { StoredAs(v.id, v); }
    void StoredAs(ValueID id, const TValues& v)
    {
        U16(id);
        // An offset rather than a pointer, because the resize may move the storage; the address is
        // formed only after it.
        const size_t at = bytes.size();
        bytes.resize(at + v.Size());
        v.CopyData(bytes.data() + at);
    }
    void Fixed(ValueID id, uint64_t v) { Stored(FixedValue(id, v)); }
    void Type(ItemType type, uint16_t count)
    {
        U16(type);
        U16(count);
    }
    // A zero where the next id or type would stand ends the list.
    void End() { U16(0); }
    // Reserves the size field and returns its offset. The caller keeps that until Close, so blocks
    // can nest and an outer size takes in the inner blocks.
    size_t Begin()
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4, 0);
        return at;
    }
    // The subtree size: the bytes after the size field up to here.
    void Close(size_t at)
    {
        // With the field at offset 16 and 30 bytes in the buffer, the size is 30 - 16 - 4 = 10,
        // stored as 0A 00 00 00.
        const auto size = static_cast<uint32_t>(bytes.size() - at - 4);
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    }

    std::vector<uint8_t> bytes;
};

// Holds the state of one export. The lists and kinds are only added to, so an object is good for a
// single Run. The session's blocks are named by index throughout, and a negative index means there
// is none.
class DorpExporter
{
public:
    DorpExporter(TSession& session, bool version2) : s_(session), v2_(version2) {}

    bool Run(const std::string& fileName);

private:
    const TValues* Val(int32_t block, ValueID id) const { return s_.Block(block).Value(id); }
    // An absent value reads as 0, just like a stored zero. Code that must tell the two apart asks
    // Val for the pointer.
    uint64_t Number(int32_t block, ValueID id) const
    {
        const TValues* v = Val(block, id);
        return v ? NumberOf(*v) : 0;
    }
    std::vector<int32_t> Refs(int32_t block) const { return ChildBlocks(s_, block, ReferenceType); }
    uint16_t RefNumber(int32_t ref) const
    {
        return static_cast<uint16_t>(Number(ref, ReferenceNumberId));
    }
    // The key text of a reference item: its 1002, else its 1064.
    const TValues* RefText(int32_t ref) const
    {
        const TValues* text = Val(ref, NameId);
        return text ? text : Val(ref, KeyTextId);
    }
    // ReferenceTarget starts from the session's cursor, so the cursor is placed on the block and
    // put back afterwards. Callers can follow references in the middle of a loop without losing
    // their place.
    int32_t Follow(int32_t block, uint16_t number)
    {
        const Cursor saved = s_.cursor;
        s_.cursor = CursorOn(s_, block);
        const int32_t target = ReferenceTarget(s_, number);
        s_.cursor = saved;
        return target;
    }
    uint16_t DisplayNumber(int32_t target) const
    {
        auto it = numbers_.find(target);
        return it == numbers_.end() ? kNoNumber : it->second;
    }
    // Keeps the order of first sight, which later becomes the order of numbering and writing.
    // Negative blocks are dropped here, so the result of a Follow that found nothing can be passed
    // in directly.
    static void Add(std::vector<int32_t>& list, int32_t block)
    {
        if (block >= 0 && std::find(list.begin(), list.end(), block) == list.end())
            list.push_back(block);
    }
    std::vector<int32_t> SortedRefs(int32_t block) const;
    std::vector<int32_t> SortedBy(std::vector<int32_t> blocks, ValueID id) const;

    bool FindSetup();
    void Collect();
    void Walk(int32_t item);
    void WalkSubItems(int32_t item);
    void AssignNumbers();

    void WriteSources(Output& out);
    void WritePage(Output& out, int32_t page);
    void WriteField(Output& out, int32_t field);
    void WriteFieldItem(Output& out, int32_t item);
    // [1039 text] and, in version 2.00, [8000 n] [1052 number]; nothing without a text.
    void WriteReference(Output& out, const TValues* text, int32_t target, uint16_t number);
    uint8_t KindOf(int32_t standard, uint8_t& position) const;
    void WriteStandard(Output& out, int32_t item);
    void WriteKindPart(Output& out, int32_t item);
    void WriteListItem(Output& out, int32_t item);
    void WriteOther(Output& out, int32_t item);
    void WriteChannel(Output& out, int32_t item);
    void WriteChannelValue(Output& out, const TValues& value);
    void WriteTarget(Output& out, int32_t target, ItemType type);
    void WriteChannelSide(Output& out, int32_t item, int32_t target, ItemType type);
    void WriteMultiState(Output& out, int32_t item, int32_t target);
    void WriteSwitch(Output& out, int32_t item);
    void WriteGrouped(Output& out, int32_t item);
    void WriteOtherReferences(Output& out, int32_t item);

    TSession& s_;
    bool v2_;
    int32_t setup_ = -1;
    std::vector<int32_t> sources_;
    // One entry per source, in the sources' order, with 0 already replaced by the default. Run
    // leaves at least one entry.
    std::vector<uint8_t> kinds_;
    std::vector<int32_t> textLists_;
    std::vector<int32_t> pages_;
    // Numbered and written in this order: AssignNumbers and the end of Run must agree on it.
    std::vector<int32_t> standard_, lists_, others_, channels_;
    // Display number by block index, complete before the first reference is written.
    std::map<int32_t, uint16_t> numbers_;
};

// The stable sort leaves references with the same number in block order.
std::vector<int32_t> DorpExporter::SortedRefs(int32_t block) const
{
    std::vector<int32_t> refs = Refs(block);
    std::stable_sort(refs.begin(), refs.end(),
                     [this](int32_t a, int32_t b) { return RefNumber(a) < RefNumber(b); });
    return refs;
}

// Works on its own copy of the list. Blocks without the value count as 0 and so come first, in
// their old order.
std::vector<int32_t> DorpExporter::SortedBy(std::vector<int32_t> blocks, ValueID id) const
{
    std::stable_sort(blocks.begin(), blocks.end(),
                     [this, id](int32_t a, int32_t b) { return Number(a, id) < Number(b, id); });
    return blocks;
}

// Leaves the cursor on the setup it found. The order of the types is a preference: type 5 is taken
// before type 18 when both can be found, and only version 2.00 goes on to type 20.
bool DorpExporter::FindSetup()
{
    GotoRoot(s_);
    if (v2_) {
        for (ItemType type : {5, 18, 20}) {
            if (FindLocalType(s_, type, 0, nullptr)) {
                setup_ = s_.cursor.block;
                return true;
            }
        }
        return false;
    }
    for (ItemType type : {5, 18}) {
        GotoRoot(s_);
        if (FindType(s_, type, 0, nullptr)) {
            setup_ = s_.cursor.block;
            return true;
        }
    }
    return false;
}

// The lists of display items, in the order the file's writing reaches them: the targets of
// the fields' references first, then whatever the channels found so far refer to.
void DorpExporter::Collect()
{
    for (int32_t page : pages_) {
        for (int32_t field : ChildBlocks(s_, page, FieldType)) {
            // Version 2.00 fields also name channels through their sub-items. These are added
            // ahead of the field's own references, which gives them the lower numbers.
            if (v2_) {
                for (int32_t child : ChildBlocks(s_, field, SubItemType))
                    Add(channels_, Follow(child, InputRef));
            }
            for (int32_t ref : SortedRefs(field))
                Add(channels_, Follow(field, RefNumber(ref)));
        }
        // Sorted as in WritePage, so items are collected in the order in which they are written.
        for (int32_t item : SortedBy(ChildBlocks(s_, page, FieldItemType), StatusCodeId))
            Add(channels_, Follow(item, FieldRef));
    }
    // Walk appends to channels_ during this loop, which would invalidate iterators, hence the
    // index. Channels that refer to each other in a ring still come to an end, because Add refuses
    // a block already listed.
    for (size_t i = 0; i < channels_.size(); ++i)
        Walk(channels_[i]);
}

// Takes only channels and standard channels from the sub-items' references; targets of other types
// are passed over, where Walk would put them into lists_ or others_.
void DorpExporter::WalkSubItems(int32_t item)
{
    for (int32_t child : ChildBlocks(s_, item, SubItemType)) {
        for (int32_t ref : Refs(child)) {
            const int32_t target = Follow(child, RefNumber(ref));
            if (target < 0)
                continue;
            const ItemType type = s_.Block(target).ownType;
            if (type == ChannelType)
                Add(channels_, target);
            else if (type == StandardChannelType)
                Add(standard_, target);
        }
    }
}

void DorpExporter::Walk(int32_t item)
{
    const std::vector<int32_t> refs = Refs(item);
    // The whole list is searched for a deciding SampleRef before anything is followed, so for
    // these two types the sub-items replace the item's own references. Version 1.00 meets the
    // SampleRef in the loop below, after following whatever stands before it.
    if (v2_) {
        for (int32_t ref : refs) {
            const auto type = Number(ref, TargetTypeId);
            if (RefNumber(ref) == SampleRef &&
                (type == MultiStateType || type == GroupedItemType)) {
                WalkSubItems(item);
                return;
            }
        }
    }
    for (int32_t ref : refs) {
        const uint16_t number = RefNumber(ref);
        if (number == SampleRef) {
            // The type is read from the reference itself. The target needs no list entry, because
            // WriteTarget puts its values inside the channel's own block.
            const auto type = Number(ref, TargetTypeId);
            // Nothing after this reference is followed: for a string item, WriteChannelSide writes
            // the part of its standard channel into the channel itself.
            if (type == StringItemType)
                return;
            if (type == MultiStateType) {
                WalkSubItems(item);
                return;
            }
            continue;
        }
        const int32_t target = Follow(item, number);
        if (target < 0)
            continue;
        // The target's own type picks the list. GroupRef is kept out of others_ only; a channel,
        // standard channel or list item that it leads to is still collected.
        const ItemType type = s_.Block(target).ownType;
        if (type == ChannelType)
            Add(channels_, target);
        else if (type == StandardChannelType)
            Add(standard_, target);
        else if (type == ListItemType)
            Add(lists_, target);
        else if (number != GroupRef)
            Add(others_, target);
    }
}

// One count runs through all four lists, so a number is the item's place among the display items
// of the file. With 2 standard channels, 1 list item, no others and 3 channels, the channels get
// 3, 4 and 5.
void DorpExporter::AssignNumbers()
{
    uint16_t n = 0;
    for (const auto* list : {&standard_, &lists_, &others_, &channels_}) {
        // Pages add their targets to channels_ whatever the type, so a block can stand in two
        // lists. It then keeps its first number, while n still advances and stays in step with the
        // items written.
        for (int32_t block : *list)
            numbers_.emplace(block, n++);
    }
}

void DorpExporter::WriteReference(Output& out, const TValues* text, int32_t target, uint16_t number)
{
    if (!text)
        return;
    out.StoredAs(ReferenceTextId, *text);
    if (!v2_)
        return;
    // The number written may differ from the one followed: sub-items shift it by their position.
    // The target has therefore been looked up by the caller already.
    out.Fixed(DisplayNumberId, target < 0 ? kNoNumber : DisplayNumber(target));
    out.Fixed(ReferenceNumberId, number);
}

void DorpExporter::WriteSources(Output& out)
{
    // Version 2.00 copies the sources' values in full. Without sources it writes the kinds like
    // version 1.00, which gives one block of the default kind.
    if (v2_ && !sources_.empty()) {
        for (int32_t source : sources_) {
            const size_t at = out.Begin();
            for (const TValues& v : s_.Block(source).values)
                out.Stored(v);
            out.End();
            out.Close(at);
        }
        return;
    }
    for (uint8_t kind : kinds_) {
        const size_t at = out.Begin();
        out.Fixed(SourceKindId, kind);
        out.End();
        out.Close(at);
    }
}

void DorpExporter::WriteField(Output& out, int32_t field)
{
    const size_t at = out.Begin();
    // Held back from the copy below, together with the name, and repeated after the references
    // instead. A field without this value repeats 0.
    const uint8_t b = static_cast<uint8_t>(Number(field, FieldByteId));
    for (const TValues& v : s_.Block(field).values) {
        if (v.id != NameId && v.id != FieldByteId)
            out.Stored(v);
    }
    if (v2_) {
        const std::vector<int32_t> children = ChildBlocks(s_, field, SubItemType);
        if (!children.empty())
            out.Fixed(ChildCountId, children.size());
        // Each sub-item's values are followed by its first reference, if that has a name. The
        // reference is numbered by the sub-item's place, so the third one writes 3, while its
        // target is still found through InputRef.
        for (size_t i = 0; i < children.size(); ++i) {
            for (const TValues& v : s_.Block(children[i]).values)
                out.Stored(v);
            const std::vector<int32_t> refs = Refs(children[i]);
            const TValues* text = refs.empty() ? nullptr : Val(refs[0], NameId);
            if (text) {
                WriteReference(out, text, Follow(children[i], InputRef),
                               static_cast<uint16_t>(i + 1));
                out.Fixed(FieldByteId, b);
            }
        }
    }
    // The field's own references come last, in ascending order and under their own numbers.
    for (int32_t ref : SortedRefs(field)) {
        const uint16_t number = RefNumber(ref);
        WriteReference(out, RefText(ref), Follow(field, number), number);
        out.Fixed(FieldByteId, b);
    }
    out.End();
    out.Close(at);
}

void DorpExporter::WriteFieldItem(Output& out, int32_t item)
{
    const size_t at = out.Begin();
    // Only the first reference is written, and it goes ahead of the values, whereas WriteField
    // puts references after them.
    const std::vector<int32_t> refs = Refs(item);
    if (!refs.empty()) {
        const uint16_t number = RefNumber(refs[0]);
        WriteReference(out, Val(refs[0], NameId), Follow(item, number), number);
    }
    for (const TValues& v : s_.Block(item).values) {
        if (v.id != NameId)
            out.Stored(v);
    }
    out.End();
    out.Close(at);
}

void DorpExporter::WritePage(Output& out, int32_t page)
{
    const std::vector<int32_t> fields = ChildBlocks(s_, page, FieldType);
    const std::vector<int32_t> items = SortedBy(ChildBlocks(s_, page, FieldItemType), StatusCodeId);
    const size_t at = out.Begin();
    // The counts announce the nested blocks written after the terminator, so both loops below must
    // write one block per entry. The page's size covers them too, since Close comes last.
    out.Type(FieldType, static_cast<uint16_t>(fields.size()));
    out.Type(FieldItemType, static_cast<uint16_t>(items.size()));
    for (const TValues& v : s_.Block(page).values)
        out.Stored(v);
    out.End();
    for (int32_t field : fields)
        WriteField(out, field);
    for (int32_t item : items)
        WriteFieldItem(out, item);
    out.Close(at);
}

// The source kind of a standard channel: that of the source at its logger setup's position.
// A setup with more logger setups of a type than sources gets the default kind for the rest.
uint8_t DorpExporter::KindOf(int32_t standard, uint8_t& position) const
{
    // The index of the parent setup selects the source, and a channel directly under the root
    // counts as index 0. With kinds {3, 7}, a parent at index 1 gives 7 and one at index 2 gives
    // the default.
    const uint16_t parent = s_.Block(standard).parent;
    const uint16_t index = parent == kRootParent ? 0 : s_.Block(parent).ownIndex;
    position = static_cast<uint8_t>(index);
    const uint8_t kind = index < kinds_.size() ? kinds_[index] : kDefaultKind;
    // Kinds above 8 are treated as 8.
    return std::min<uint8_t>(kind, 8);
}

void DorpExporter::WriteKindPart(Output& out, int32_t item)
{
    uint8_t position = 0;
    const uint8_t kind = KindOf(item, position);
    if (kind == 0 || kind == 5)
        return;
    if (kind == 3) {
        // The high byte goes first here, unlike in Output::U16: 0x1234 is written as 12 34.
        const auto v = static_cast<uint16_t>(Number(item, AddressId));
        const uint8_t bytes[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        out.Value(AddressId, bytes, 2);
        return;
    }
    // A word address takes precedence; the long address is looked at only when there is none.
    const TValues* word = Val(item, WordAddressId);
    if (word) {
        const auto v = static_cast<uint16_t>(NumberOf(*word));
        const uint8_t bytes[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        out.Value(ChannelWordId, bytes, 2);
    } else {
        // Swaps the bytes within each half: 11 22 33 44 becomes 22 11 44 33. A long address that
        // is absent or shorter than four bytes leaves the zeros, so the value is written in any
        // case.
        uint8_t z[4] = {0, 0, 0, 0};
        if (const TValues* address = Val(item, LongAddressId); address && address->Size() >= 4) {
            const uint8_t* a = address->Data();
            z[0] = a[1];
            z[1] = a[0];
            z[2] = a[3];
            z[3] = a[2];
        }
        out.Value(DisplayAddressId, z, 4);
    }
    // KindOf counts positions from 0, the file from 1.
    out.Fixed(DisplayPositionId, static_cast<uint8_t>(position + 1));
    // Copies the rest without the name and the values that were given another form above. A stored
    // ChannelWordId is dropped only if the word address has just supplied one. LongAddressId is
    // not excluded, so its original bytes go out as well.
    for (const TValues& v : s_.Block(item).values) {
        if (v.id == WordAddressId || v.id == DisplayAddressId || v.id == NameId ||
            (word && v.id == ChannelWordId))
            continue;
        out.Stored(v);
    }
}

void DorpExporter::WriteStandard(Output& out, int32_t item)
{
    uint8_t position = 0;
    const uint8_t kind = KindOf(item, position);
    // Kind 3 writes code 3, kind 5 writes the type of the parent block or 0 directly under the
    // root, and the other kinds keep 19.
    uint16_t code = 19;
    if (kind == 3)
        code = 3;
    else if (kind == 0 || kind == 5)
        code = s_.Block(item).parent == kRootParent ? 0 : s_.Block(s_.Block(item).parent).ownType;
    const size_t at = out.Begin();
    out.Fixed(KindId, code);
    if (const TValues* name = Val(item, NameId))
        out.Stored(*name);
    WriteKindPart(out, item);
    out.End();
    out.Close(at);
}

void DorpExporter::WriteListItem(Output& out, int32_t item)
{
    const size_t at = out.Begin();
    out.Fixed(KindId, 13);
    if (const TValues* name = Val(item, NameId))
        out.Stored(*name);
    // Read as a number instead of copied, so an item without the value still writes one, as 0.
    out.Fixed(ListValueId, Number(item, ListValueId));
    out.End();
    out.Close(at);
}

void DorpExporter::WriteOther(Output& out, int32_t item)
{
    const size_t at = out.Begin();
    out.Fixed(KindId, DorpItemCode(s_.Block(item).ownType, v2_));
    for (const TValues& v : s_.Block(item).values) {
        // The key text goes out under the name's id; a name the item also holds is copied as it
        // stands.
        if (v.id == KeyTextId)
            out.StoredAs(NameId, v);
        else
            out.Stored(v);
    }
    out.End();
    out.Close(at);
}

// Version 2.00 gives a channel's source words the byte orders the display reads.
void DorpExporter::WriteChannelValue(Output& out, const TValues& value)
{
    // 34 12 becomes 12 34. A value of another size falls through and is copied as stored.
    if (v2_ && value.id == WordAddressId && value.Size() == 2) {
        const uint8_t bytes[2] = {value.Data()[1], value.Data()[0]};
        out.Value(WordAddressId, bytes, 2);
        return;
    }
    // The same swap within each half as in WriteKindPart.
    if (v2_ && value.id == LongAddressId && value.Size() == 4) {
        const uint8_t* a = value.Data();
        const uint8_t bytes[4] = {a[1], a[0], a[3], a[2]};
        out.Value(LongAddressId, bytes, 4);
        return;
    }
    out.Stored(value);
}

void DorpExporter::WriteTarget(Output& out, int32_t target, ItemType type)
{
    // Adds to the block WriteChannel has open, so no case here begins, ends or closes one.
    const TItemBlock& t = s_.Block(target);
    switch (type) {
    case TableType: {
        if (const TValues* size = t.Value(SampleSizeId))
            out.Stored(*size);
        const std::vector<int32_t> points = ChildBlocks(s_, target, PointType);
        out.Fixed(ChildCountId, points.size());
        for (int32_t point : points) {
            // A raw value wins over a stored x. It is cut to 16 unsigned bits before the
            // conversion, so -1 becomes 65535.0.
            const TValues* x = Val(point, LookupRawId);
            const TValues* wide = Val(point, LookupXId);
            if (x)
                out.Stored(DoubleValue(LookupXId,
                                       static_cast<double>(static_cast<uint16_t>(NumberOf(*x)))));
            else if (wide)
                out.Stored(*wide);
            else
                out.Stored(DoubleValue(LookupXId, 0.0));
            // Missing values are written as 0.0, so that each point gives exactly one pair and the
            // count above holds.
            const TValues* y = Val(point, LookupValueId);
            out.Stored(y ? *y : DoubleValue(LookupValueId, 0.0));
        }
        return;
    }
    case StatusListType: {
        // The status code itself is not written; it survives only as the order of the states.
        const std::vector<int32_t> states =
            SortedBy(ChildBlocks(s_, target, SubItemType), StatusCodeId);
        out.Fixed(ChildCountId, states.size());
        for (int32_t state : states) {
            // The name stands in for a missing text and is written under TextId as well. A state
            // with neither still counts.
            const TValues* text = Val(state, TextId);
            if (!text)
                text = Val(state, NameId);
            if (text)
                out.StoredAs(TextId, *text);
            if (const TValues* bit = Val(state, MaskId))
                out.Stored(*bit);
        }
        return;
    }
    // The sub-items' values follow one another in block order, with nothing but the count ahead of
    // them to divide them.
    case 130:
    case 131:
    case 185: {
        const std::vector<int32_t> items = ChildBlocks(s_, target, SubItemType);
        out.Fixed(ChildCountId, items.size());
        for (int32_t item : items) {
            for (const TValues& v : s_.Block(item).values)
                out.Stored(v);
        }
        return;
    }
    // Written in a fixed order, with the size ahead of the data, however the block holds them.
    case BlobChannelType:
        if (const TValues* text = t.Value(KeyTextId))
            out.StoredAs(NameId, *text);
        if (const TValues* size = t.Value(kBlobSizeValue))
            out.Stored(*size);
        if (const TValues* blob = t.Value(kBlobValue))
            out.Stored(*blob);
        return;
    // Nothing here: WriteMultiState writes the states' texts together with the channel's
    // sub-items.
    case MultiStateType:
        return;
    // The target's name is left out because the channel has its own.
    default:
        for (const TValues& v : t.values) {
            if (v.id != NameId)
                out.Stored(v);
        }
    }
}

void DorpExporter::WriteMultiState(Output& out, int32_t item, int32_t target)
{
    std::vector<int32_t> children = ChildBlocks(s_, item, SubItemType);
    const std::vector<int32_t> states = ChildBlocks(s_, target, SubItemType);
    // Counts the channel's sub-items, not the target's states; the two can differ.
    out.Fixed(ChildCountId, children.size());
    auto stateTexts = [&](int32_t state) {
        if (const TValues* text = Val(state, TextId))
            out.Stored(*text);
        if (const TValues* text = Val(state, SecondTextId))
            out.Stored(*text);
    };
    if (v2_) {
        // Pairs sub-items and states by position. A sub-item beyond the last state writes its
        // references without texts.
        for (size_t i = 0; i < children.size(); ++i) {
            if (i < states.size())
                stateTexts(states[i]);
            for (int32_t ref : Refs(children[i])) {
                const uint16_t number = RefNumber(ref);
                // Adding the sub-item's index keeps the numbers of successive sub-items apart:
                // reference 1 of the third sub-item is written as 1 + 2 = 3. The target is still
                // followed under the stored number.
                WriteReference(out, Val(ref, NameId), Follow(children[i], number),
                               static_cast<uint16_t>(number + i));
            }
        }
        return;
    }
    // Children naming two or more things first, in order; the others after them, reversed.
    std::vector<int32_t> ordered;
    std::vector<int32_t> rest;
    // Sub-items A, B, C and D with 2, 1, 2 and 1 references end up as A, C, D, B.
    for (int32_t child : children)
        (Refs(child).size() >= 2 ? ordered : rest).push_back(child);
    ordered.insert(ordered.end(), rest.rbegin(), rest.rend());
    for (int32_t child : ordered) {
        if (states.empty())
            continue;
        // A position past the end takes the last state: with 3 states, 5 becomes 2. The check
        // above keeps size() - 1 from wrapping round when there are none.
        const uint64_t position = Number(child, PositionId);
        stateTexts(states[std::min<uint64_t>(position, states.size() - 1)]);
    }
    // A second pass, so that all state texts come before the first reference text. Within a
    // sub-item the LabelRef text precedes that of reference 1, whatever their stored order.
    for (int32_t child : ordered) {
        for (uint16_t wanted : {LabelRef, uint16_t{1}}) {
            for (int32_t ref : Refs(child)) {
                const TValues* text = Val(ref, NameId);
                if (RefNumber(ref) == wanted && text)
                    out.StoredAs(ReferenceTextId, *text);
            }
        }
    }
}

void DorpExporter::WriteSwitch(Output& out, int32_t item)
{
    const std::vector<int32_t> children = ChildBlocks(s_, item, SubItemType);
    out.Fixed(ChildCountId, children.size());
    for (int32_t child : children) {
        if (const TValues* v = Val(child, SwitchValueId))
            out.Stored(*v);
    }
    const std::vector<int32_t> refs = Refs(item);
    if (v2_) {
        // Reference k belongs to the k-th sub-item. The first one with a name is taken and the
        // rest of that number ignored; a sub-item without one writes nothing.
        for (size_t k = 1; k <= children.size(); ++k) {
            for (int32_t ref : refs) {
                const TValues* text = Val(ref, NameId);
                if (RefNumber(ref) == k && text) {
                    WriteReference(out, text, Follow(item, static_cast<uint16_t>(k)),
                                   static_cast<uint16_t>(k));
                    break;
                }
            }
        }
        return;
    }
    // Version 1.00 writes texts only, so their order is all that links them to the switch:
    // reference 1 comes first, then the others as stored.
    for (int32_t ref : refs) {
        const TValues* text = Val(ref, NameId);
        if (RefNumber(ref) == 1 && text)
            out.StoredAs(ReferenceTextId, *text);
    }
    // SampleRef is left out, as its target is already in the block. Unlike reference 1, these may
    // fall back to their key text.
    for (int32_t ref : refs) {
        const uint16_t number = RefNumber(ref);
        const TValues* text = RefText(ref);
        if (number != SampleRef && number != 1 && text)
            out.StoredAs(ReferenceTextId, *text);
    }
}

void DorpExporter::WriteGrouped(Output& out, int32_t item)
{
    const std::vector<int32_t> children = ChildBlocks(s_, item, SubItemType);
    out.Fixed(ChildCountId, children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        for (int32_t ref : Refs(children[i])) {
            // Numbered like the sub-items of a multi-state channel, by stored number plus index. A
            // sub-item's references go ahead of its values.
            const uint16_t number = RefNumber(ref);
            WriteReference(out, Val(ref, NameId), Follow(children[i], number),
                           static_cast<uint16_t>(number + i));
        }
        for (const TValues& v : s_.Block(children[i]).values) {
            if (v.id != NameId)
                out.Stored(v);
        }
    }
}

// Reference 1 first, then one reference of each other number in ascending order.
void DorpExporter::WriteOtherReferences(Output& out, int32_t item)
{
    // References numbered 4, 2, 4, 1 are written as 1, 2, 4.
    const std::vector<int32_t> refs = Refs(item);
    for (int32_t ref : refs) {
        const TValues* text = Val(ref, NameId);
        if (RefNumber(ref) == 1 && text)
            WriteReference(out, text, Follow(item, InputRef), InputRef);
    }
    std::vector<int32_t> rest;
    for (int32_t ref : refs) {
        const uint16_t number = RefNumber(ref);
        // SampleRef's target is already in the block, and version 2.00 leaves out the group as
        // well.
        if (number == SampleRef || number == 1 || (v2_ && number == GroupRef))
            continue;
        // Follow goes by number alone, so a second reference with the same number would lead to
        // the same target; the first one is kept.
        const bool seen = std::any_of(rest.begin(), rest.end(),
                                      [&](int32_t r) { return RefNumber(r) == number; });
        if (!seen)
            rest.push_back(ref);
    }
    std::stable_sort(rest.begin(), rest.end(),
                     [this](int32_t a, int32_t b) { return RefNumber(a) < RefNumber(b); });
    for (int32_t ref : rest) {
        const uint16_t number = RefNumber(ref);
        WriteReference(out, RefText(ref), Follow(item, number), number);
    }
}

void DorpExporter::WriteChannelSide(Output& out, int32_t item, int32_t target, ItemType type)
{
    if (type == MultiStateType) {
        WriteMultiState(out, item, target);
    } else if (type == StringItemType) {
        // A string item carries the address part of its standard channel in its own block instead
        // of naming that channel by number.
        const int32_t standard = Follow(item, InputRef);
        if (standard >= 0)
            WriteKindPart(out, standard);
    } else if (type == SwitchItemType) {
        WriteSwitch(out, item);
    } else if (v2_ && type == GroupedItemType) {
        // In version 1.00 a grouped item takes the last branch and writes its plain references.
        WriteGrouped(out, item);
    } else {
        WriteOtherReferences(out, item);
    }
}

void DorpExporter::WriteChannel(Output& out, int32_t item)
{
    const size_t at = out.Begin();
    int32_t target = item;
    ItemType type = BlobChannelType;
    // An item without references is its own target and is written as a blob: WriteTarget takes key
    // text, size and data from it, and WriteOtherReferences finds nothing to add.
    if (Refs(item).empty()) {
        out.Fixed(KindId, 17);
    } else {
        // A reference 65 that leads nowhere leaves the channel as its own target.
        const int32_t followed = Follow(item, SampleRef);
        target = followed >= 0 ? followed : item;
        type = s_.Block(target).ownType;
        // The code describes the target's type, not the channel's. A KindId stored in the channel
        // is skipped below, so that the block holds only this one.
        out.Fixed(KindId, DorpItemCode(type, v2_));
        if (const TValues* name = Val(item, NameId))
            out.Stored(*name);
        for (const TValues& v : s_.Block(item).values) {
            if (v.id != NameId && v.id != KindId)
                WriteChannelValue(out, v);
        }
    }
    WriteTarget(out, target, type);
    WriteChannelSide(out, item, target, type);
    out.End();
    out.Close(at);
}

bool DorpExporter::Run(const std::string& fileName)
{
    // Declared before FindSetup moves the cursor, so that it spans every return below.
    SavedCursor keep(s_);
    if (!FindSetup())
        return false; // the search's error code stands
    sources_ = ChildBlocks(s_, setup_, SourceType);
    for (int32_t source : sources_) {
        // An absent kind reads as 0 and so becomes the default too.
        const auto kind = static_cast<uint8_t>(Number(source, SourceKindId));
        kinds_.push_back(kind == 0 ? kDefaultKind : kind);
    }
    if (kinds_.empty())
        kinds_.push_back(kDefaultKind);
    textLists_ = ChildBlocks(s_, setup_, TextListType);
    pages_ = ChildBlocks(s_, setup_, PageType);
    if (pages_.empty())
        return false;

    // Collecting must be finished before numbering, and numbering before writing: pages come early
    // in the file but hold the numbers of items written after them.
    Collect();
    AssignNumbers();
    const size_t displayItems =
        standard_.size() + lists_.size() + others_.size() + channels_.size();

    Output out;
    const char* signature = v2_ ? "Dorp v2.00 file\x1A" : "Dorp v1.00 file\x1A";
    out.Raw(reinterpret_cast<const uint8_t*>(signature), kSignatureSize);
    // Begun after the signature, so the root's size does not include those 16 bytes.
    const size_t root = out.Begin();
    // The same choice as in WriteSources. If one changes, the count no longer matches the blocks.
    const size_t sourceCount = v2_ && !sources_.empty() ? sources_.size() : kinds_.size();
    out.Type(SourceType, static_cast<uint16_t>(sourceCount));
    // Text lists are announced only if there are some; the other counts are written even when
    // zero.
    if (!textLists_.empty())
        out.Type(TextListType, static_cast<uint16_t>(textLists_.size()));
    out.Type(PageType, static_cast<uint16_t>(pages_.size()));
    // All four lists share one count and one type; each item's KindId, written first in its block,
    // tells them apart.
    out.Type(ChannelType, static_cast<uint16_t>(displayItems));
    out.End();
    WriteSources(out);
    for (int32_t list : textLists_) {
        const size_t at = out.Begin();
        if (const TValues* name = Val(list, NameId))
            out.Stored(*name);
        out.End();
        out.Close(at);
    }
    for (int32_t page : pages_)
        WritePage(out, page);
    // From here on the order must be that of AssignNumbers, or the display numbers would point at
    // the wrong items.
    for (int32_t item : standard_)
        WriteStandard(out, item);
    for (int32_t item : lists_)
        WriteListItem(out, item);
    for (int32_t item : others_)
        WriteOther(out, item);
    for (int32_t item : channels_)
        WriteChannel(out, item);
    out.Close(root);

    // The disk is not touched until the whole image is built, so an export that stops earlier
    // leaves an existing file as it was.
    if (std::string why;
        !qyr::os::AtomicWriteFile(fileName, out.bytes.data(), out.bytes.size(), &why)) {
        SetFileError(errFileAccess, why);
        return false;
    }
    SetError(errNone);
    return true;
}

} // namespace

uint16_t DorpItemCode(ItemType type, bool version2)
{
    static const std::map<ItemType, uint16_t> codes = {
        {100, 3},  {102, 2},  {114, 4},  {115, 5},  {116, 6},  {117, 7},  {118, 8},  {120, 10},
        {121, 11}, {122, 12}, {123, 13}, {124, 14}, {125, 15}, {126, 16}, {130, 18}, {131, 9},
        {136, 17}, {153, 20}, {154, 22}, {155, 23}, {156, 24}, {157, 25}, {158, 21}, {159, 26},
        {160, 27}, {161, 28}, {164, 29}, {165, 30}, {166, 31}, {180, 32}, {182, 33}, {185, 34},
        {186, 35}, {188, 36}, {189, 37}, {190, 38}};
    static const std::map<ItemType, uint16_t> version2Codes = {
        {192, 39}, {195, 40}, {196, 41}, {197, 42}};
    if (auto it = codes.find(type); it != codes.end())
        return it->second;
    // Types known only to version 2.00 have a table of their own: 192 gives 39 there, but 1 in
    // version 1.00.
    if (version2) {
        if (auto it = version2Codes.find(type); it != version2Codes.end())
            return it->second;
    }
    // Neither table contains 1, so it marks a type without a code of its own.
    return 1;
}

bool ExportDorpV1(const std::string& fileName, TSession& session)
{
    return DorpExporter(session, false).Run(fileName);
}

bool ExportDorpV2(const std::string& fileName, TSession& session)
{
    return DorpExporter(session, true).Run(fileName);
}

} // namespace velmora
