#include "filelib/Editing.h"

#include "filelib/Bookmarks.h"
#include "filelib/Navigation.h"
#include "filelib/VelmoraError.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace velmora {
namespace {

uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

TValues SizeValue(uint32_t size)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                              static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    return TValues(kBlobSizeValue, bytes, 4);
}

// The block values are stored in: an empty session gets its root first.
TItemBlock& WritableCurrent(TSession& session)
{
    if (session.Empty()) {
        session.blocks.push_back(std::make_unique<TItemBlock>());
        session.cursor.block = 0;
    }
    return session.Block(session.cursor.block);
}

// Replaces the first value with the identifier in place, or appends it.
void Store(TItemBlock& block, TValues value)
{
    int at = block.FindValue(value.id);
    if (at >= 0)
        block.values[static_cast<size_t>(at)] = std::move(value);
    else
        block.values.push_back(std::move(value));
}

void EraseValue(TItemBlock& block, int at)
{
    block.values.erase(block.values.begin() + at);
}

// A new blob of size bytes, not yet written, replaces the block's old one together with the
// first size value; where its bytes go.
uint8_t* StoreBlobSpace(TItemBlock& block, uint32_t size)
{
    int blob = block.FindValue(kBlobValue);
    if (blob >= 0) {
        EraseValue(block, blob);
        int sizeAt = block.FindValue(kBlobSizeValue);
        if (sizeAt >= 0)
            EraseValue(block, sizeAt);
        SetError(errNone);
    }
    block.values.push_back(SizeValue(size));
    block.values.emplace_back(kBlobValue, size);
    return block.values.back().Data();
}

void StoreBlob(TItemBlock& block, uint32_t size, const void* data)
{
    uint8_t* to = StoreBlobSpace(block, size);
    if (size > 0)
        std::memcpy(to, data, size);
}

bool ValidChildType(ItemType type)
{
    // 0 would end the block in a file, and value identifiers would read as values.
    return type != 0 && !IsValueID(type);
}

// Positions stored by a save with absolute references hold only while no block moves or
// changes its place; after any change of the tree references are found by their keys.
void StructureChanged(TSession& session)
{
    session.absoluteReferences = false;
    session.index.Drop();
}

// Held by each change of the tree: the session's tables go before it and again after it, so
// that none built from a half-made change outlives it.
class TreeChange
{
public:
    explicit TreeChange(TSession& session) : session_(session) { session_.index.Drop(); }
    ~TreeChange() { session_.index.Drop(); }
    TreeChange(const TreeChange&) = delete;
    TreeChange& operator=(const TreeChange&) = delete;

private:
    TSession& session_;
};

void AddToAncestors(TSession& session, int32_t block, int32_t delta)
{
    for (int32_t b = block;; b = session.Block(b).parent) {
        auto& count = session.Block(b).blockCount;
        count = static_cast<uint32_t>(static_cast<int32_t>(count) + delta);
        if (b == 0)
            break;
    }
}

// Child subtrees of one parent, [first, end) in the block list.
struct BlockRange
{
    int32_t first;
    int32_t end;
};

// Removes the ranges (in order, not overlapping) from the block list in one pass: later
// blocks close up, their parents are renumbered and the session's bookmarks follow. Returns
// where a block of the old list stands afterwards; a removed block (a bookmark on it) where
// its range closed up.
std::function<int32_t(int32_t)> CloseUp(TSession& session, std::span<const BlockRange> ranges)
{
    // removedBefore[k]: blocks in the ranges before range k.
    auto removedBefore = std::make_shared<std::vector<int32_t>>(ranges.size() + 1, 0);
    for (size_t k = 0; k < ranges.size(); ++k)
        (*removedBefore)[k + 1] = (*removedBefore)[k] + ranges[k].end - ranges[k].first;
    auto kept = std::make_shared<std::vector<BlockRange>>(ranges.begin(), ranges.end());
    auto newPlace = [removedBefore, kept](int32_t b) {
        const auto& r = *kept;
        const auto after =
            std::upper_bound(r.begin(), r.end(), b,
                             [](int32_t x, const BlockRange& range) { return x < range.end; });
        const auto k = static_cast<size_t>(after - r.begin());
        if (k < r.size() && b >= r[k].first)
            return r[k].first - (*removedBefore)[k];
        return b - (*removedBefore)[k];
    };
    auto& blocks = session.blocks;
    const int32_t n = session.BlockCount();
    int32_t to = ranges.front().first;
    for (size_t k = 0; k < ranges.size(); ++k) {
        const int32_t keptEnd = k + 1 < ranges.size() ? ranges[k + 1].first : n;
        for (int32_t b = ranges[k].end; b < keptEnd; ++b, ++to) {
            auto& block = blocks[static_cast<size_t>(to)];
            block = std::move(blocks[static_cast<size_t>(b)]);
            if (block->parent != kRootParent && block->parent >= ranges.front().first)
                block->parent = static_cast<uint16_t>(newPlace(block->parent));
        }
    }
    blocks.resize(static_cast<size_t>(to));
    MoveBookmarks(session, newPlace);
    return newPlace;
}

// Removes whole child subtrees of parent (ranges in order, not overlapping): the list closes
// up and the ancestors' counts follow. The parent's type entries are the caller's.
void EraseChildRanges(TSession& session, int32_t parent, std::span<const BlockRange> ranges)
{
    int32_t removed = 0;
    for (const auto& range : ranges)
        removed += range.end - range.first;
    CloseUp(session, ranges);
    AddToAncestors(session, parent, -removed);
    StructureChanged(session);
}

// The sibling after a child subtree that ends at pos, stepping over runs of deleted ones.
int32_t SkipDeleted(const TSession& session, int32_t pos)
{
    while (pos < session.BlockCount() && session.Block(pos).dead)
        pos += static_cast<int32_t>(session.Block(pos).blockCount);
    return pos;
}

// Where deleting children one at a time through OpenItem leaves the cursor: on the parent,
// with the item fields of the last child deleted (index 0 of 1).
void LeaveCursorAfterDeletion(TSession& session, int32_t parent, ItemType type)
{
    auto& cursor = session.cursor;
    cursor.block = parent;
    cursor.itemType = type;
    cursor.siblingCount = 1;
    cursor.itemIndex = 0;
}

// The children of block after its child of the type entry entry and index index; -1 where the
// block has another entry of that type (an index then counts within its own entry).
int64_t ChildrenAfter(const TItemBlock& block, int entry, uint32_t index)
{
    const auto& types = block.types;
    if (entry < 0 || static_cast<size_t>(entry) >= types.size())
        return -1;
    const ItemType type = types[static_cast<size_t>(entry)].type;
    int64_t after = int64_t(types[static_cast<size_t>(entry)].count) - index - 1;
    for (size_t e = 0; e < types.size(); ++e) {
        if (e != static_cast<size_t>(entry) && types[e].type == type)
            return -1;
        if (e > static_cast<size_t>(entry))
            after += types[e].count;
    }
    return after < 0 ? -1 : after;
}

// n blocks were just spliced in at position under parent (whose counts do not count them yet,
// its type entries do): where the blocks after them whose parent moved may begin. Those are
// descendants of the later siblings of the parent's new children and of the later siblings of
// each ancestor (the siblings' own parents stand before the position). Siblings without children
// hold none, and the counts tell so without looking at each: a writer filling each of thousands
// of children in turn does not step over all the children after it every time.
int32_t FirstMovedParent(const TSession& session, int32_t parent, int32_t position, int32_t n)
{
    int32_t from = position + n;
    if (session.untidy)
        return from;
    // The last of the new children of parent, then each ancestor's child that holds them.
    int32_t inner = position;
    uint32_t innerIndex = 0;
    for (int32_t b = position; b < from; b += static_cast<int32_t>(session.Block(b).blockCount)) {
        inner = b;
        innerIndex = session.Block(b).ownIndex;
    }
    for (int32_t a = parent;;) {
        const TItemBlock& ancestor = session.Block(a);
        const int32_t end = a + static_cast<int32_t>(ancestor.blockCount) + n;
        const TItemBlock& child = session.Block(inner);
        const int64_t after =
            ChildrenAfter(ancestor, ancestor.FindTypeEntry(child.ownType), innerIndex);
        // Every block after is a child of its own: none of their parents moved.
        if (after < 0 || end - from != after)
            return from;
        from = end;
        if (ancestor.parent == kRootParent)
            return from;
        inner = a;
        innerIndex = ancestor.ownIndex;
        a = ancestor.parent;
    }
}

// Splices ready-made subtrees (pre-order, parents already final) in at position, as new
// children of parent, and fixes the parents of everything after them. leavesOfEntry: the index
// of the parent's type entry the blocks joined, each a child without children of its own, for
// which the lookup tables are brought along; -1 for any other splice, which drops them.
void SpliceBlocks(TSession& session, int32_t parent, int32_t position,
                  std::vector<std::unique_ptr<TItemBlock>> added, int leavesOfEntry = -1)
{
    const int32_t n = static_cast<int32_t>(added.size());
    auto& blocks = session.blocks;
    const auto old = blocks.size();
    if (static_cast<size_t>(position) == old) {
        // At the end of the list (a writer adding to the newest item): nothing moves.
        blocks.insert(blocks.end(), std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
    } else {
        // The later blocks move as the pointers they are: a vector's insert moves each owner
        // one by one, which a writer filling each of thousands of children in turn pays for
        // all the children after it every time.
        static_assert(sizeof(std::unique_ptr<TItemBlock>) == sizeof(TItemBlock*));
        blocks.resize(old + static_cast<size_t>(n)); // null owners at the end, overwritten
        std::unique_ptr<TItemBlock>* at = blocks.data() + position;
        std::memmove(static_cast<void*>(at + n), static_cast<const void*>(at),
                     (old - static_cast<size_t>(position)) * sizeof(*at));
        // The slots left behind hold copies of moved owners: emptied without being destroyed.
        std::memset(static_cast<void*>(at), 0, static_cast<size_t>(n) * sizeof(*at));
        for (int32_t j = 0; j < n; ++j)
            at[j] = std::move(added[static_cast<size_t>(j)]);
        for (int32_t b = FirstMovedParent(session, parent, position, n); b < session.BlockCount();
             ++b) {
            auto& p = session.Block(b).parent;
            if (p >= position && p != kRootParent)
                p = static_cast<uint16_t>(p + n);
        }
    }
    AddToAncestors(session, parent, n);
    ShiftBookmarks(session, position, n);
    if (leavesOfEntry < 0) {
        StructureChanged(session);
        return;
    }
    session.absoluteReferences = false;
    session.index.Inserted(session, parent, leavesOfEntry, position, static_cast<uint32_t>(n));
}

// Where new children of the type go under block, and their first index.
struct InsertPoint
{
    int entry; // -1: a new entry is appended
    int32_t position;
    uint32_t first; // index of the first new child
};

InsertPoint FindInsertPoint(const TSession& session, int32_t block, ItemType type)
{
    const auto& parent = session.Block(block);
    int entry = parent.FindTypeEntry(type);
    if (entry < 0)
        return {-1, block + static_cast<int32_t>(parent.blockCount), 0};
    uint32_t count = parent.types[static_cast<size_t>(entry)].count;
    return {entry, ChildPosition(session, block, entry, count), count};
}

bool RoomFor(const TSession& session, const TItemBlock& parent, int entry, uint32_t blocks,
             uint32_t children)
{
    if (session.blocks.size() + blocks > kMaxBlocks)
        return false;
    return entry < 0 || parent.types[static_cast<size_t>(entry)].count + children <= kMaxChildCount;
}

void AddToEntry(TItemBlock& parent, int entry, ItemType type, uint32_t count)
{
    if (entry < 0)
        parent.types.push_back({type, static_cast<uint16_t>(count)});
    else
        parent.types[static_cast<size_t>(entry)].count =
            static_cast<uint16_t>(parent.types[static_cast<size_t>(entry)].count + count);
}

// A copy of one block's subtree, with parents relative to its first block.
struct Subtree
{
    std::vector<std::unique_ptr<TItemBlock>> blocks;
};

// Values are copied as the export copies them: the blob with its own size (bringing its
// size value along), texts and fixed values replacing the destination's.
void CopyValues(const TItemBlock& from, TItemBlock& to)
{
    const bool hasBlob = from.FindValue(kBlobValue) >= 0;
    for (const auto& value : from.values) {
        if (value.id == kBlobValue) {
            // Copied, then checked: mapped samples may be unreadable (see TValues::CopyData).
            value.CopyData(StoreBlobSpace(to, value.Size()));
            continue;
        }
        if (value.id == kBlobSizeValue && hasBlob)
            continue;
        const TValues& first = *from.Value(value.id);
        if (value.id == kBlobSizeValue) {
            const TValues* blob = to.Value(kBlobValue);
            if (blob && blob->Size() != GetU32(first.Data()))
                continue;
        }
        Store(to, first);
    }
}

Subtree Snapshot(const TSession& session, int32_t block)
{
    Subtree tree;
    if (session.Empty()) {
        tree.blocks.push_back(std::make_unique<TItemBlock>());
        return tree;
    }
    const int32_t n = static_cast<int32_t>(session.Block(block).blockCount);
    tree.blocks.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const auto& source = session.Block(block + i);
        auto copy = std::make_unique<TItemBlock>();
        copy->parent = i == 0 ? kRootParent : static_cast<uint16_t>(source.parent - block);
        copy->types = source.types;
        copy->blockCount = source.blockCount;
        copy->ownType = source.ownType;
        copy->ownIndex = source.ownIndex;
        CopyValues(source, *copy);
        tree.blocks.push_back(std::move(copy));
    }
    return tree;
}

TItemBlock& WritableCurrentAt(TSession& session, int32_t block)
{
    if (session.Empty())
        return WritableCurrent(session);
    return session.Block(block);
}

// Merges a snapshot's top block into block `to`: values, then per type entry its children
// after those the destination already has.
bool MergeInto(TSession& session, int32_t to, Subtree& tree)
{
    const TItemBlock& top = *tree.blocks[0];
    // Check every limit first, so that a refused copy changes nothing.
    std::map<ItemType, uint32_t> counts;
    for (const auto& entry : top.types) {
        if (!ValidChildType(entry.type)) {
            SetError(errBadCount);
            return false;
        }
        auto [it, fresh] = counts.try_emplace(entry.type, 0);
        if (fresh && !session.Empty()) {
            const auto& dest = session.Block(to);
            int e = dest.FindTypeEntry(entry.type);
            it->second = e < 0 ? 0 : dest.types[static_cast<size_t>(e)].count;
        }
        it->second += entry.count;
        if (it->second > kMaxChildCount) {
            SetError(errBadCount);
            return false;
        }
    }
    const size_t extra = tree.blocks.size() - 1 + (session.Empty() ? 1 : 0);
    if (session.blocks.size() + extra > kMaxBlocks) {
        SetError(errBadCount);
        return false;
    }
    CopyValues(top, WritableCurrentAt(session, to));
    if (!top.types.empty())
        StructureChanged(session);
    int32_t child = 1;
    for (const auto& entry : top.types) {
        InsertPoint at = FindInsertPoint(session, to, entry.type);
        std::vector<std::unique_ptr<TItemBlock>> added;
        for (uint32_t j = 0; j < entry.count; ++j) {
            const int32_t first = child;
            const int32_t n =
                static_cast<int32_t>(tree.blocks[static_cast<size_t>(first)]->blockCount);
            for (int32_t i = first; i < first + n; ++i) {
                auto block = std::move(tree.blocks[static_cast<size_t>(i)]);
                const int32_t position = at.position + static_cast<int32_t>(added.size());
                if (i == first) {
                    block->parent = static_cast<uint16_t>(to);
                    block->ownType = entry.type;
                    block->ownIndex = static_cast<uint16_t>(at.first + j);
                } else {
                    // Parents inside the copied subtree keep their distance.
                    block->parent = static_cast<uint16_t>(position - (i - block->parent));
                }
                added.push_back(std::move(block));
            }
            child = first + n;
        }
        AddToEntry(session.Block(to), at.entry, entry.type, entry.count);
        if (!added.empty())
            SpliceBlocks(session, to, at.position, std::move(added));
    }
    return true;
}

} // namespace

uint16_t GetValueCount(const TSession& session)
{
    SetError(errNone);
    return static_cast<uint16_t>(CurrentBlock(session).values.size());
}

void GetValueList(const TSession& session, int16_t* ids)
{
    for (const auto& value : CurrentBlock(session).values)
        *ids++ = static_cast<int16_t>(value.id);
    SetError(errNone);
}

bool GetValue(const TSession& session, ValueID id, void* buffer)
{
    const auto& block = CurrentBlock(session);
    const TValues* value = block.Value(id);
    if (!value || (id == kBlobValue && !block.Value(kBlobSizeValue))) {
        SetError(errValueNotFound);
        return false;
    }
    // A blob is as long as its own bytes, whatever size values the block holds. Mapped bytes
    // are checked after the copy too: the caller gets no zeros a failing disk put in.
    value->CopyCallerData(buffer);
    SetError(errNone);
    return true;
}

bool GetValSize(const TSession& session, ValueID id, int32_t& size)
{
    const auto& block = CurrentBlock(session);
    const TValues* value = block.Value(id);
    if (!value) {
        SetError(errValueNotFound);
        return false;
    }
    if (id == kBlobValue && !block.Value(kBlobSizeValue)) {
        SetError(errSizeUnknown);
        return false;
    }
    size = static_cast<int32_t>(value->CallerSize());
    SetError(errNone);
    return true;
}

bool GetValuePtr(TSession& session, ValueID id, void*& pointer)
{
    if (session.Empty()) {
        SetError(errValueNotFound);
        return false;
    }
    TValues* value = session.Block(session.cursor.block).Value(id);
    if (!value) {
        SetError(errValueNotFound);
        return false;
    }
    pointer = value->Data();
    session.index.Expose(id);
    // The caller holds pointers to other values of the run too: what it asks of one (a redraw
    // asks once a run) it asks of all, and the file is looked at once for all of them.
    if (std::string why; !MappedValuesHold(session, why, value->File()))
        throw DeferredReadError(why);
    return true;
}

bool MakeValue(ValueID id, const void* data, TValues& value)
{
    const ValueClass cls = ClassOf(id);
    if (cls == ValueClass::ShortText || cls == ValueClass::LongText) {
        const size_t length = std::strlen(static_cast<const char*>(data));
        const size_t limit = cls == ValueClass::ShortText ? kMaxShortText : kMaxLongText;
        if (length > limit) {
            SetError(errBadCount);
            return false;
        }
        const uint32_t L = static_cast<uint32_t>(length + 1);
        value = TValues(id, ValueSize(id, L));
        uint8_t* p = value.Data();
        *p++ = static_cast<uint8_t>(L);
        if (cls == ValueClass::LongText)
            *p++ = static_cast<uint8_t>(L >> 8);
        std::memcpy(p, data, L);
        return true;
    }
    // Blobs go through InsertData; a value without a size could not carry the data.
    if (cls != ValueClass::Fixed) {
        SetError(errBadCount);
        return false;
    }
    value = TValues(id, data, FixedSize(id));
    return true;
}

void StoreValue(TSession& session, TItemBlock& block, TValues value)
{
    const ValueID id = value.id;
    Store(block, std::move(value));
    session.index.DropValues(id);
}

bool InsertValue(TSession& session, ValueID id, const void* data)
{
    TValues value(id, 0u);
    if (!MakeValue(id, data, value))
        return false;
    if (id == kBlobSizeValue && !session.Empty()) {
        const TValues* blob = CurrentBlock(session).Value(kBlobValue);
        if (blob && blob->Size() != GetU32(value.Data())) {
            SetError(errBadCount);
            return false;
        }
    }
    Store(WritableCurrent(session), std::move(value));
    session.index.DropValues(id);
    SetError(errNone);
    return true;
}

bool InsertData(TSession& session, int32_t size, const void* data)
{
    if (size < 0) {
        SetError(errBadCount);
        return false;
    }
    StoreBlob(WritableCurrent(session), static_cast<uint32_t>(size), data);
    session.index.DropValues(kBlobValue);
    session.index.DropValues(kBlobSizeValue);
    return true;
}

bool InsertDataSpace(TSession& session, int32_t size, void*& data)
{
    if (size < 0) {
        SetError(errBadCount);
        return false;
    }
    data = StoreBlobSpace(WritableCurrent(session), static_cast<uint32_t>(size));
    session.index.Expose(kBlobValue);
    session.index.DropValues(kBlobSizeValue);
    return true;
}

bool DeleteValue(TSession& session, ValueID id)
{
    const int at = CurrentBlock(session).FindValue(id);
    if (at < 0) {
        SetError(errValueNotFound);
        return false;
    }
    EraseValue(session.Block(session.cursor.block), at);
    session.index.DropValues(id);
    SetError(errNone);
    return true;
}

namespace {

// The lookup tables are brought along (SpliceBlocks), or dropped with a new root.
bool AddItemBlocks(TSession& session, ItemType type, uint32_t count)
{
    if (count == 0 || count > kMaxChildCount || !ValidChildType(type)) {
        SetError(errBadCount);
        return false;
    }
    if (session.Empty()) {
        if (count + 1 > kMaxBlocks) {
            SetError(errBadCount);
            return false;
        }
        session.blocks.push_back(std::make_unique<TItemBlock>());
        session.Block(0).types.push_back({type, static_cast<uint16_t>(count)});
        session.Block(0).blockCount = count + 1;
        for (uint32_t j = 0; j < count; ++j) {
            auto child = std::make_unique<TItemBlock>();
            child->parent = 0;
            child->ownType = type;
            child->ownIndex = static_cast<uint16_t>(j);
            session.blocks.push_back(std::move(child));
        }
        session.cursor.block = 0;
        // A bookmark of the empty session stands on its root, which stays block 0.
        ShiftBookmarks(session, 1, static_cast<int32_t>(count));
        StructureChanged(session);
        SetError(errNone);
        return true;
    }
    const int32_t block = session.cursor.block;
    InsertPoint at = FindInsertPoint(session, block, type);
    if (!RoomFor(session, session.Block(block), at.entry, count, count)) {
        SetError(errBadCount);
        return false;
    }
    std::vector<std::unique_ptr<TItemBlock>> added;
    added.reserve(count);
    for (uint32_t j = 0; j < count; ++j) {
        auto child = std::make_unique<TItemBlock>();
        child->parent = static_cast<uint16_t>(block);
        child->ownType = type;
        child->ownIndex = static_cast<uint16_t>(at.first + j);
        added.push_back(std::move(child));
    }
    AddToEntry(session.Block(block), at.entry, type, count);
    const int entry =
        at.entry >= 0 ? at.entry : static_cast<int>(session.Block(block).types.size()) - 1;
    SpliceBlocks(session, block, at.position, std::move(added), entry);
    SetError(errNone);
    return true;
}

} // namespace

bool InsertItemBlocks(TSession& session, ItemType type, uint32_t count)
{
    // An addition that throws half-way drops the tables it was bringing along: no half-made
    // change may leave them answering. (A handler costs an insert nothing until it throws.)
    try {
        return AddItemBlocks(session, type, count);
    } catch (...) {
        session.index.Drop();
        throw;
    }
}

bool DeferredDeleteItem(TSession& session, ItemType type, int32_t index)
{
    const TreeChange change(session);
    const int32_t parent = session.cursor.block;
    if (!OpenItem(session, type, index))
        return false;
    int32_t doomed = session.cursor.block;
    int32_t end = doomed + static_cast<int32_t>(session.Block(doomed).blockCount);
    auto& p = session.Block(parent);
    const int entry = p.FindTypeEntry(type);
    auto& typeEntry = p.types[static_cast<size_t>(entry)];
    const auto before = static_cast<uint32_t>(session.cursor.itemIndex);
    const uint32_t after = typeEntry.count - 1 - before;
    const bool onlyEntry =
        std::count_if(p.types.begin(), p.types.end(),
                      [type](const TypeEntry& e) { return e.type == type; }) == 1;
    session.untidy = true;
    if (onlyEntry && before < after) {
        // Fewer siblings before than after: those keep their places by counting one more,
        // the entry's base absorbs the shift of all the later ones.
        int32_t pos = ChildPosition(session, parent, entry, 0);
        for (uint32_t i = 0; i < before; ++i) {
            auto& sibling = session.Block(pos);
            ++sibling.ownIndex;
            pos = SkipDeleted(session, pos + static_cast<int32_t>(sibling.blockCount));
        }
        ++typeEntry.indexBase;
    } else {
        // The later siblings of the same type move up one place.
        int32_t pos = end;
        for (uint32_t i = 0; i < after; ++i) {
            pos = SkipDeleted(session, pos);
            auto& sibling = session.Block(pos);
            --sibling.ownIndex;
            pos += static_cast<int32_t>(sibling.blockCount);
        }
    }
    if (--typeEntry.count == 0)
        p.types.erase(p.types.begin() + entry);

    // The subtree stays in the list, marked, joined with runs of deleted siblings next to it
    // so that walks step over each run at once.
    const int32_t parentEnd = parent + static_cast<int32_t>(p.blockCount);
    if (end < parentEnd && session.Block(end).dead && session.Block(end).parent == parent)
        end += static_cast<int32_t>(session.Block(end).blockCount);
    const int32_t run = session.Block(doomed - 1).deadRunStart;
    if (run > parent && session.Block(run).dead && session.Block(run).parent == parent &&
        run + static_cast<int32_t>(session.Block(run).blockCount) == doomed)
        doomed = run;
    session.Block(doomed).dead = true;
    session.Block(doomed).blockCount = static_cast<uint32_t>(end - doomed);
    session.Block(end - 1).deadRunStart = doomed;
    StructureChanged(session);
    session.cursor.block = parent;
    SetError(errNone);
    return true;
}

bool DeleteItem(TSession& session, ItemType type, int32_t index)
{
    const bool deleted = DeferredDeleteItem(session, type, index);
    Tidy(session);
    return deleted;
}

bool DeleteItemBlocks(TSession& session, ItemType type)
{
    const TreeChange change(session);
    const int32_t parent = session.cursor.block;
    if (CurrentBlock(session).FindTypeEntry(type) < 0) {
        SetError(errTypeNotFound);
        return false;
    }
    // Every entry of the type goes, an entry without children as well; their children are
    // found in one walk over the parent's children and removed together.
    auto& p = session.Block(parent);
    std::vector<BlockRange> doomed;
    int32_t pos = parent + 1;
    for (const auto& entry : p.types) {
        const int32_t first = pos;
        for (uint32_t i = 0; i < entry.count; ++i)
            pos += static_cast<int32_t>(session.Block(pos).blockCount);
        if (entry.type == type && pos > first)
            doomed.push_back({first, pos});
    }
    std::erase_if(p.types, [type](const TypeEntry& entry) { return entry.type == type; });
    StructureChanged(session);
    if (!doomed.empty()) {
        EraseChildRanges(session, parent, doomed);
        LeaveCursorAfterDeletion(session, parent, type);
    }
    SetError(errNone);
    return true;
}

bool DeferredDeleteCurrentItem(TSession& session)
{
    const TreeChange change(session);
    ItemType type;
    int32_t index;
    if (GetParentTID(session, type, index)) {
        CloseItem(session);
        return DeferredDeleteItem(session, type, index);
    }
    Tidy(session);
    if (!session.Empty()) {
        // Everything below the block goes at once. The cursor is left as deleting the
        // type entries one after another, the last type with children last, leaves it.
        const int32_t block = session.cursor.block;
        auto& b = session.Block(block);
        // Types go in the order of their first entries.
        std::unordered_map<ItemType, size_t> firstEntry;
        ItemType lastDeleted = 0;
        size_t lastOrder = 0;
        for (size_t e = 0; e < b.types.size(); ++e) {
            const size_t order = firstEntry.try_emplace(b.types[e].type, e).first->second;
            if (b.types[e].count > 0 && (lastDeleted == 0 || order >= lastOrder)) {
                lastDeleted = b.types[e].type;
                lastOrder = order;
            }
        }
        if (!b.types.empty())
            StructureChanged(session);
        b.types.clear();
        const int32_t size = static_cast<int32_t>(b.blockCount) - 1;
        if (size > 0) {
            const BlockRange below{block + 1, block + 1 + size};
            EraseChildRanges(session, block, {&below, 1});
            LeaveCursorAfterDeletion(session, block, lastDeleted);
        }
        b.values.clear();
    }
    SetError(errNone);
    return true;
}

bool DeleteCurrentItem(TSession& session)
{
    const bool deleted = DeferredDeleteCurrentItem(session);
    Tidy(session);
    return deleted;
}

void Tidy(TSession& session)
{
    if (!session.untidy)
        return;
    const TreeChange change(session);
    session.untidy = false;
    std::vector<BlockRange> deleted;
    for (int32_t b = 0; b < session.BlockCount();) {
        const auto& block = session.Block(b);
        if (block.dead) {
            deleted.push_back({b, b + static_cast<int32_t>(block.blockCount)});
            b = deleted.back().end;
        } else {
            ++b;
        }
    }
    if (!deleted.empty()) {
        const auto newPlace = CloseUp(session, deleted);
        session.cursor.block = newPlace(session.cursor.block);
    }
    // Counts and places follow from the parents and the type entries.
    RecountBlocks(session);
    for (auto& block : session.blocks)
        for (auto& entry : block->types)
            entry.indexBase = 0;
}

bool CopyContents(TSession& source, TSession& destination)
{
    const TreeChange change(destination);
    // Copy first, then insert: source and destination may be one session, even one block.
    Subtree tree = Snapshot(source, source.cursor.block);
    if (!MergeInto(destination, destination.cursor.block, tree))
        return false;
    SetError(errNone);
    return true;
}

bool CopyBlocks(TSession& source, TSession& destination)
{
    const TreeChange change(destination);
    const ItemType type = source.cursor.itemType;
    if (type == 0)
        return CopyContents(source, destination);
    Subtree tree = Snapshot(source, source.cursor.block);
    if (destination.blocks.size() + tree.blocks.size() + 1 > kMaxBlocks) {
        SetError(errBadCount);
        return false;
    }
    if (!InsertItemBlocks(destination, type, 1))
        return false;
    OpenItem(destination, type, 65535);
    // With one session the one cursor now stands on the new, empty child: nothing to copy.
    bool copied = &source == &destination || MergeInto(destination, destination.cursor.block, tree);
    CloseItem(destination);
    if (!copied)
        return false;
    SetError(errNone);
    return true;
}

} // namespace velmora
