/*
 * Moves a cursor through a tree of items and searches it. The tree is a flat list: a block is
 * followed directly by its whole subtree, so adding blockCount to a block's position leads to its
 * next sibling, and children lie in the order of their parent's type entries. Opening, closing and
 * searching come down to turning a pair of type entry and index into a list position, by a walk or
 * through the session's index. While the session is untidy, deleted blocks still stand in the list
 * and have to be stepped over, since the counts leave them out.
 */
#include "filelib/Navigation.h"

#include "filelib/VelmoraError.h"

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

const TItemBlock kEmptyRoot;

// Expects a count above zero: with count 0 and index 0 the result would be -1. Callers turn away
// empty type entries first.
int32_t Clamp(int32_t index, uint32_t count)
{
    // Negative values go first, because the unsigned cast below would make them huge and send them
    // to the last child instead of the first.
    if (index < 0)
        return 0;
    if (static_cast<uint32_t>(index) >= count)
        return static_cast<int32_t>(count) - 1;
    return index;
}

// The child of block whose subtree holds descendant (descendant > block).
int32_t ChildHolding(const TSession& session, int32_t block, int32_t descendant)
{
    // Climbs one parent at a time. The loop ends because descendant lies inside the subtree of
    // block; a block from elsewhere would be followed up beyond the root.
    while (session.Block(descendant).parent != block)
        descendant = session.Block(descendant).parent;
    return descendant;
}

// Length up to the first zero byte, or limit when there is none, so a stored text without a
// terminator is not read past its end.
size_t TextLength(const uint8_t* text, size_t limit)
{
    const void* zero = limit ? std::memchr(text, 0, limit) : nullptr;
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - text) : limit;
}

// The children of the entries before and after entry of parent.
struct Around
{
    uint32_t earlier = 0, later = 0;
};

// With counts 3, 2 and 4, entry 1 has 3 earlier and 4 later children. The children of the entry
// itself are in neither sum.
[[gnu::always_inline]] inline Around ChildrenAround(const TItemBlock& parent, int entry)
{
    Around around;
    for (size_t e = 0; e < parent.types.size(); ++e) {
        if (e < static_cast<size_t>(entry))
            around.earlier += parent.types[e].count;
        else if (e > static_cast<size_t>(entry))
            around.later += parent.types[e].count;
    }
    return around;
}

// Children are counted from whichever end of the parent's subtree is nearer: from the front
// past the earlier entries' children, or from the back past the later ones'.
[[gnu::always_inline]] inline int32_t Walk(const TSession& session, int32_t block, int entry,
                                           uint32_t index, Around around)
{
    const auto& parent = session.Block(block);
    const uint32_t count = parent.types[static_cast<size_t>(entry)].count;
    const bool untidy = session.untidy;
    const uint32_t earlier = around.earlier, later = around.later;
    // Compares the steps from either end; a tie goes to the front. With counts 3, 2 and 4, child 1
    // of entry 1 is 5 steps from the back and 4 from the front, so the walk starts in front. For
    // index 2 it is 4 against 5, and the walk starts at the back.
    if (later + (count - index) < earlier + index) {
        int32_t pos = block + static_cast<int32_t>(parent.blockCount);
        // Starts just past the parent's subtree and makes later + count - index counted steps,
        // which leaves pos on the wanted child.
        for (uint32_t i = later + count; i > index;) {
            if (untidy) {
                // A run of deleted children ending here is stepped over whole.
                const int32_t run = session.Block(pos - 1).deadRunStart;
                // The recorded start is used only if it is a deleted direct child of block whose
                // extent ends exactly at pos. Otherwise the children are stepped over one by one
                // below. The counter i stays as it is, since deleted children are not part of the
                // counts.
                if (run > block && session.Block(run).dead && session.Block(run).parent == block &&
                    run + static_cast<int32_t>(session.Block(run).blockCount) == pos) {
                    pos = run;
                    continue;
                }
            }
            // The block before pos is the last one of the preceding child's subtree and may lie
            // several levels down, so the climb is needed to reach the child itself.
            pos = ChildHolding(session, block, pos - 1);
            if (!untidy || !session.Block(pos).dead)
                --i;
        }
        return pos;
    }
    // The first child, if there is one, stands directly after its parent.
    int32_t pos = block + 1;
    // Deleted children are stepped over before each child that is counted.
    auto skipDeleted = [&] {
        if (untidy)
            while (pos < session.BlockCount() && session.Block(pos).dead)
                pos += static_cast<int32_t>(session.Block(pos).blockCount);
    };
    for (int e = 0; e < entry; ++e) {
        for (uint32_t i = 0; i < parent.types[static_cast<size_t>(e)].count; ++i) {
            skipDeleted();
            pos += static_cast<int32_t>(session.Block(pos).blockCount);
        }
    }
    for (uint32_t i = 0; i < index; ++i) {
        skipDeleted();
        pos += static_cast<int32_t>(session.Block(pos).blockCount);
    }
    // With index equal to count no further child is sought, so pos stays directly behind the last
    // one counted.
    if (index < count)
        skipDeleted();
    return pos;
}

} // namespace

const TItemBlock& CurrentBlock(const TSession& session)
{
    if (session.Empty())
        return kEmptyRoot;
    return session.Block(session.cursor.block);
}

// Uses the session's index for children far from both ends and falls back to the walk when the
// index gives no answer. Both ways must agree on the position, or cursors would depend on which
// one was taken.
int32_t ChildPosition(const TSession& session, int32_t block, int entry, uint32_t index)
{
    const auto& parent = session.Block(block);
    const Around around = ChildrenAround(parent, entry);
    const uint32_t count = parent.types[static_cast<size_t>(entry)].count;
    // A child a few steps from either end (a writer opening or adding the newest) is walked to:
    // asking a table would cost a writer more than the steps.
    if (std::min(around.earlier + index, around.later + (count - index)) >=
        SiblingIndex::kShortWalk) {
        if (const int32_t known = session.index.ChildPosition(session, block, entry, index);
            known != SiblingIndex::kNoAnswer)
            return known;
    }
    return Walk(session, block, entry, index, around);
}

int32_t WalkToChild(const TSession& session, int32_t block, int entry, uint32_t index)
{
    return Walk(session, block, entry, index, ChildrenAround(session.Block(block), entry));
}

// While the session is untidy the stored number may be ahead by the entry's indexBase: an ownIndex
// of 5 with a base of 2 means child 3. The root has no parent to look the base up in, so its
// number is returned unchanged.
uint16_t OwnIndex(const TSession& session, int32_t block)
{
    const auto& b = session.Block(block);
    if (!session.untidy || b.parent == kRootParent)
        return b.ownIndex;
    const auto& parent = session.Block(b.parent);
    const int entry = parent.FindTypeEntry(b.ownType);
    const uint16_t base = entry < 0 ? 0 : parent.types[static_cast<size_t>(entry)].indexBase;
    return static_cast<uint16_t>(b.ownIndex - base);
}

void GotoRoot(TSession& session)
{
    session.cursor.block = 0;
    session.cursor.itemType = 0;
    session.cursor.siblingCount = 1;
    SetError(errNone);
}

uint16_t GetTypeCount(const TSession& session)
{
    SetError(errNone);
    return static_cast<uint16_t>(CurrentBlock(session).types.size());
}

// Writes one element per type entry without a bound, so the array must hold at least as many as
// GetTypeCount returns for the same cursor.
void GetTypeList(const TSession& session, int16_t* types)
{
    for (const auto& entry : CurrentBlock(session).types)
        *types++ = static_cast<int16_t>(entry.type);
    SetError(errNone);
}

// A type the block does not have counts as 0 and is not an error, unlike in OpenItem.
uint16_t GetItemCount(const TSession& session, ItemType type)
{
    SetError(errNone);
    const auto& block = CurrentBlock(session);
    int entry = block.FindTypeEntry(type);
    return entry < 0 ? 0 : block.types[static_cast<size_t>(entry)].count;
}

// An index out of range is clamped instead of refused: with 3 children, 7 opens child 2 and -1
// opens child 0. The call therefore fails only when the block has no child of the type.
bool OpenItem(TSession& session, ItemType type, int32_t index)
{
    const auto& block = CurrentBlock(session);
    int entry = block.FindTypeEntry(type);
    // An entry read from a file may count no children: nothing to open there either.
    if (entry < 0 || block.types[static_cast<size_t>(entry)].count == 0) {
        SetError(errTypeNotFound);
        return false;
    }
    const uint32_t count = block.types[static_cast<size_t>(entry)].count;
    const int32_t selected = Clamp(index, count);
    auto& cursor = session.cursor;
    // The old cursor.block is the parent here and is read before the assignment replaces it.
    cursor.block = ChildPosition(session, cursor.block, entry, static_cast<uint32_t>(selected));
    cursor.itemType = type;
    cursor.siblingCount = static_cast<int32_t>(count);
    cursor.itemIndex = selected;
    SetError(errNone);
    return true;
}

// The next sibling begins where this block's subtree ends. Siblings of one type are contiguous,
// and the check against siblingCount keeps the step from running into the next type or out of the
// parent.
bool NextItem(TSession& session)
{
    auto& cursor = session.cursor;
    if (session.Empty() || cursor.block == 0 || cursor.itemIndex >= cursor.siblingCount - 1) {
        SetError(errPastEnd);
        return false;
    }
    int32_t next = cursor.block + static_cast<int32_t>(session.Block(cursor.block).blockCount);
    if (session.untidy)
        while (next < session.BlockCount() && session.Block(next).dead)
            next += static_cast<int32_t>(session.Block(next).blockCount);
    // Fields left stale by an edit must not carry the cursor out of the list.
    if (next >= session.BlockCount()) {
        SetError(errPastEnd);
        return false;
    }
    cursor.block = next;
    ++cursor.itemIndex;
    SetError(errNone);
    return true;
}

// Blocks hold no link to the sibling before them, so the item is closed and its neighbour opened
// from the parent. CloseItem changes type and index in the cursor, which is why both come from the
// saved copy.
bool PreviousItem(TSession& session)
{
    if (session.cursor.itemIndex <= 0) {
        SetError(errBeforeFirst);
        return false;
    }
    Cursor saved = session.cursor;
    CloseItem(session);
    if (!OpenItem(session, saved.itemType, saved.itemIndex - 1)) {
        session.cursor = saved;
        return false;
    }
    return true;
}

// The index is clamped by OpenItem, so a number past the end goes to the last sibling.
bool GotoItem(TSession& session, int32_t index)
{
    Cursor saved = session.cursor;
    CloseItem(session);
    if (!OpenItem(session, saved.itemType, index)) {
        session.cursor = saved;
        return false;
    }
    return true;
}

// Moves to the parent and rebuilds the cursor's type, index and sibling count for it. On the root
// or in an empty session nothing moves and the call still counts as a success.
void CloseItem(TSession& session)
{
    SetError(errNone);
    auto& cursor = session.cursor;
    if (session.Empty() || cursor.block == 0)
        return;
    const int32_t parent = session.Block(cursor.block).parent;
    cursor.block = parent;
    // The root has no siblings and no grandparent to read them from, so its place is simply
    // cleared.
    if (parent == 0) {
        cursor.itemIndex = 0;
        cursor.siblingCount = 0;
        return;
    }
    // The parent's own place under the grandparent is kept with every block.
    const auto& block = session.Block(parent);
    const auto& grandparent = session.Block(block.parent);
    int entry = grandparent.FindTypeEntry(block.ownType);
    cursor.itemType = block.ownType;
    cursor.itemIndex = OwnIndex(session, parent);
    cursor.siblingCount =
        entry < 0 ? 0 : static_cast<int32_t>(grandparent.types[static_cast<size_t>(entry)].count);
}

// Reports the type and index of the current item itself. The type is found by asking, for each
// type entry of the parent, whether the child at the cursor's index is the cursor's block. On
// failure type is 0 and index is left untouched.
bool GetParentTID(const TSession& session, ItemType& type, int32_t& index)
{
    const auto& cursor = session.cursor;
    type = 0;
    if (!session.Empty() && cursor.block != 0) {
        const int32_t parent = session.Block(cursor.block).parent;
        const auto& types = session.Block(parent).types;
        for (size_t e = 0; e < types.size(); ++e) {
            // Opening reaches the first entry of a type only.
            if (session.Block(parent).FindTypeEntry(types[e].type) != static_cast<int>(e) ||
                types[e].count == 0)
                continue;
            // An entry may have fewer children than the cursor's index; clamping keeps the lookup
            // in range, and the comparison then rejects the entry.
            int32_t at = Clamp(cursor.itemIndex, types[e].count);
            if (ChildPosition(session, parent, static_cast<int>(e), static_cast<uint32_t>(at)) ==
                cursor.block) {
                type = types[e].type;
                index = cursor.itemIndex;
                SetError(errNone);
                return true;
            }
        }
    }
    SetError(errTypeNotFound);
    return false;
}

// A text matches when the lengths before the first zero agree and the bytes are the same, so bytes
// stored after a terminator play no part. A fixed value stored with fewer bytes than its id
// demands never matches.
bool StoredValueEquals(const TValues& stored, const void* data)
{
    const auto* given = static_cast<const uint8_t*>(data);
    if (IsText(stored.id)) {
        size_t length = TextLength(stored.CallerData(), stored.CallerSize());
        return std::strlen(static_cast<const char*>(data)) == length &&
               std::memcmp(given, stored.CallerData(), length) == 0;
    }
    size_t size = FixedSize(stored.id);
    return size <= stored.Size() && std::memcmp(given, stored.Data(), size) == 0;
}

bool CompareValues(ValueID id, const void* a, const void* b)
{
    if (IsText(id)) {
        size_t length = std::strlen(static_cast<const char*>(a));
        if (length != std::strlen(static_cast<const char*>(b)))
            return false;
        SetError(errNone);
        return std::memcmp(a, b, length) == 0;
    }
    size_t size = ValueSize(id, 0);
    // An id without a size has nothing to compare and counts as equal.
    return size == 0 || std::memcmp(a, b, size) == 0;
}

namespace {

// Step one of the searches: the direct children of one block.
bool FindAmongChildren(TSession& session, int32_t block, ItemType type, ValueID id,
                       const void* data)
{
    // On success the cursor moves to the child found; on failure neither cursor nor error code is
    // set here, so FindType can go on to the next block.
    const auto& parent = session.Block(block);
    int entry = parent.FindTypeEntry(type);
    if (entry < 0 || parent.types[static_cast<size_t>(entry)].count == 0)
        return false;
    const uint32_t count = parent.types[static_cast<size_t>(entry)].count;
    // The index gives one of three answers: a child number, -1 for no such child, or another
    // negative value when it cannot tell, which leads to the walk below.
    if (id != 0 && data) {
        const int32_t found = session.index.FindChild(session, block, entry, id, data);
        if (found >= 0) {
            const int32_t pos = ChildPosition(session, block, entry, static_cast<uint32_t>(found));
            session.cursor = {pos, found, static_cast<int32_t>(count), type};
            SetError(errNone);
            return true;
        }
        if (found == -1)
            return false;
    }
    int32_t pos = ChildPosition(session, block, entry, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const auto& child = session.Block(pos);
        // An id of 0 asks for the type alone, so the first child matches. Otherwise children that
        // lack the value are passed over.
        const TValues* value = id == 0 ? nullptr : child.Value(id);
        if (id == 0 || (value && StoredValueEquals(*value, data))) {
            session.cursor = {pos, static_cast<int32_t>(i), static_cast<int32_t>(count), type};
            SetError(errNone);
            return true;
        }
        pos += static_cast<int32_t>(child.blockCount);
    }
    return false;
}

} // namespace

bool FindLocalType(TSession& session, ItemType type, ValueID id, const void* data)
{
    if (!session.Empty() && FindAmongChildren(session, session.cursor.block, type, id, data))
        return true;
    SetError(errTypeNotFound);
    return false;
}

bool FindType(TSession& session, ItemType type, ValueID id, const void* data)
{
    if (!session.Empty()) {
        // Each block's direct children are searched before its children's subtrees, and
        // those in type-entry order: that is the blocks of the subtree in list order.
        const int32_t start = session.cursor.block;
        // The subtree is the range from start up to end: block 4 with a blockCount of 6 covers
        // blocks 4 to 9. The starting block itself is not a candidate, as only children are
        // tested.
        const int32_t end = start + static_cast<int32_t>(session.Block(start).blockCount);
        for (int32_t b = start; b < end; ++b) {
            if (FindAmongChildren(session, b, type, id, data))
                return true;
        }
    }
    SetError(errTypeNotFound);
    return false;
}

} // namespace velmora
