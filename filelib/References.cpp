#include "filelib/References.h"

#include "filelib/Bookmarks.h"
#include "filelib/Editing.h"
#include "filelib/Navigation.h"
#include "filelib/VelmoraError.h"
#include "filelib/VelmoraFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmora {

using namespace ids;
namespace {

uint16_t U16Of(const TValues& value)
{
    if (value.Size() < 2)
        return value.Size() == 1 ? value.Data()[0] : 0;
    return static_cast<uint16_t>(value.Data()[0] | (value.Data()[1] << 8));
}

uint32_t U32Of(const TValues& value)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4 && i < value.Size(); ++i)
        v |= static_cast<uint32_t>(value.Data()[i]) << (8 * i);
    return v;
}

bool IsGlobalType(ItemType type)
{
    return (type >= 100 && type <= 105) || type == 107 || (type >= 114 && type <= 127) ||
           type == 130 || type == 131 || type == 145 || type == 146 || type == 188 || type == 189;
}

// A key in caller form with a terminating zero of our own, so that a stored text without
// one cannot lead a comparison past its end.
std::vector<uint8_t> KeyOf(const TValues& value)
{
    std::vector<uint8_t> key(value.CallerData(), value.CallerData() + value.CallerSize());
    key.push_back(0);
    return key;
}

// A cursor standing on a block, with its place under its parent.
Cursor CursorOn(const TSession& session, int32_t block)
{
    if (block == 0)
        return {0, 0, 1, 0};
    const auto& b = session.Block(block);
    const auto& parent = session.Block(b.parent);
    int entry = parent.FindTypeEntry(b.ownType);
    int32_t count = entry < 0 ? 0 : parent.types[static_cast<size_t>(entry)].count;
    return {block, b.ownIndex, count, b.ownType};
}

// Calls visit(block index) for each reference item under a block, in order, until it
// returns false; false when it stopped. Whole-session scans call this for every block, so
// it keeps no list.
template <typename Visit>
bool ForEachReferenceItem(const TSession& session, int32_t block, Visit visit)
{
    const auto& b = session.Block(block);
    int entry = b.FindTypeEntry(kReferenceItem);
    if (entry < 0)
        return true;
    const uint32_t count = b.types[static_cast<size_t>(entry)].count;
    int32_t pos = ChildPosition(session, block, entry, 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (!visit(pos))
            return false;
        pos += static_cast<int32_t>(session.Block(pos).blockCount);
    }
    return true;
}

// Block indices of the reference items under a block, in order.
std::vector<int32_t> ReferenceItems(const TSession& session, int32_t block)
{
    std::vector<int32_t> items;
    ForEachReferenceItem(session, block, [&](int32_t item) {
        items.push_back(item);
        return true;
    });
    return items;
}

// The key value of a reference item: with 1052 and 1024 it makes up the first three values.
const TValues* KeyValue(const TItemBlock& item)
{
    for (size_t i = 0; i < item.values.size() && i < 3; ++i) {
        ValueID id = item.values[i].id;
        if (id != ReferenceNumberId && id != TargetTypeId)
            return &item.values[i];
    }
    return nullptr;
}

// The root's children: type entries in order, children in order.
std::vector<int32_t> RootChildren(const TSession& session)
{
    std::vector<int32_t> children;
    if (session.Empty())
        return children;
    int32_t pos = 1;
    for (const auto& entry : session.Block(0).types) {
        for (uint32_t i = 0; i < entry.count; ++i) {
            children.push_back(pos);
            pos += static_cast<int32_t>(session.Block(pos).blockCount);
        }
    }
    return children;
}

// Global targets: among the root's children, then among each child's children, then in
// the subtree of the block the search started on.
bool FindFromRoot(TSession& session, ItemType type, ValueID id, const void* key)
{
    const Cursor saved = session.cursor;
    GotoRoot(session);
    if (FindLocalType(session, type, id, key))
        return true;
    for (int32_t child : RootChildren(session)) {
        session.cursor = CursorOn(session, child);
        if (FindLocalType(session, type, id, key))
            return true;
    }
    session.cursor = saved;
    if (FindType(session, type, id, key))
        return true;
    session.cursor = saved;
    return false;
}

// Searches from a block for the item of a type whose value equals the key: global types from
// the root, others in the block's subtree and then in each ancestor's.
bool FindReferenceTarget(TSession& session, int32_t start, ItemType type, ValueID id,
                         const void* key)
{
    session.cursor = CursorOn(session, start);
    if (IsGlobalType(type))
        return FindFromRoot(session, type, id, key);
    for (int32_t block = start;;) {
        session.cursor = CursorOn(session, block);
        if (FindType(session, type, id, key))
            return true;
        if (block == 0)
            return false;
        block = session.Block(block).parent;
    }
}

// A stored position is followed only while it still names an item of the type the reference
// ends on, at the stored index; anything else is stale and the key decides. The cursor then stands
// on the target as a key search would leave it.
bool FollowAbsolute(TSession& session, const TItemBlock& item, ItemType type)
{
    const TValues* block = nullptr;
    const TValues* index = nullptr;
    for (const auto& value : item.values) {
        if (value.id == TargetBlockId)
            block = &value;
        else if (value.id == TargetIndexId)
            index = &value;
    }
    if (!block || !index)
        return false;
    const uint32_t target = U32Of(*block);
    if (target == 0 || target >= static_cast<uint32_t>(session.BlockCount()))
        return false;
    const TItemBlock& found = session.Block(static_cast<int32_t>(target));
    if (found.ownType != type || found.ownIndex != U32Of(*index))
        return false;
    session.cursor = CursorOn(session, static_cast<int32_t>(target));
    return true;
}

bool Follow(TSession& session, uint16_t refNo)
{
    if (session.Empty()) {
        SetError(errNoReference);
        return false;
    }
    const int32_t referring = session.cursor.block;
    int32_t item = -1;
    for (int32_t candidate : ReferenceItems(session, referring)) {
        const TValues* number = session.Block(candidate).Value(ReferenceNumberId);
        if (number && U16Of(*number) == refNo) {
            item = candidate;
            break;
        }
    }
    if (item < 0) {
        SetError(errNoReference);
        return false;
    }
    const TItemBlock& ref = session.Block(item);
    const TValues* typeValue = ref.Value(TargetTypeId);
    const ItemType type = typeValue ? U16Of(*typeValue) : 0;
    if (type == 0) {
        SetError(errTargetNotFound);
        return false;
    }
    // A two-stage reference leads on from the first target; its child names the second.
    const TItemBlock* stage = ref.blockCount > 1 ? &session.Block(item + 1) : nullptr;
    const ItemType finalType = !stage ? type : stage->values.empty() ? 0 : U16Of(stage->values[0]);
    if (session.absoluteReferences && FollowAbsolute(session, ref, finalType)) {
        SetError(errNone);
        return true;
    }
    const TValues* key = KeyValue(ref);
    if (!key) {
        SetError(errTargetNotFound);
        return false;
    }
    auto keyBytes = KeyOf(*key);
    if (!FindReferenceTarget(session, referring, type, key->id, keyBytes.data())) {
        SetError(errTargetNotFound);
        return false;
    }
    if (stage) {
        if (stage->values.size() < 2) {
            SetError(errTargetNotFound);
            return false;
        }
        auto secondKey = KeyOf(stage->values[1]);
        if (!FindReferenceTarget(session, session.cursor.block, finalType, stage->values[1].id,
                                 secondKey.data())) {
            SetError(errTargetNotFound);
            return false;
        }
    }
    SetError(errNone);
    return true;
}

// Replaces a reference item's stored position with the target's, or drops it when the
// reference does not resolve, so that following it searches by key (and fails) again.
void StorePosition(TItemBlock& item, const Cursor* target)
{
    std::erase_if(item.values,
                  [](const TValues& v) { return v.id == TargetBlockId || v.id == TargetIndexId; });
    if (!target)
        return;
    const uint32_t position[2] = {static_cast<uint32_t>(target->block),
                                  static_cast<uint32_t>(target->itemIndex)};
    for (int k = 0; k < 2; ++k) {
        const uint32_t v = position[k];
        const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        item.values.emplace_back(k == 0 ? TargetBlockId : TargetIndexId, bytes, 4);
    }
}

// Visits the reference items of the whole session whose key equals the current block's value
// keyID; calls visit(block holding the reference item, reference item), which returns false
// to end the scan there.
template <typename Visit>
bool ScanReferences(TSession& session, ValueID keyID, uint16_t& count, Visit visit)
{
    count = 0;
    const TValues* own = CurrentBlock(session).Value(keyID);
    if (!own) {
        SetError(errValueNotFound);
        return false;
    }
    if (session.cursor.block == 0) {
        SetError(errTypeNotFound);
        return true;
    }
    auto oldKey = KeyOf(*own);
    for (int32_t block = 0; block < session.BlockCount(); ++block) {
        const bool more = ForEachReferenceItem(session, block, [&](int32_t item) {
            const TValues* key = session.Block(item).Value(keyID);
            if (!key || !StoredValueEquals(*key, oldKey.data()))
                return true;
            ++count;
            return visit(block, item);
        });
        if (!more)
            break;
    }
    SetError(errNone);
    return true;
}

} // namespace

bool GotoReference(TSession& session, uint16_t refNo)
{
    const Cursor saved = session.cursor;
    if (Follow(session, refNo))
        return true;
    session.cursor = saved;
    return false;
}

bool CreateReference(TSession& session, BookmarkId bookmark, int32_t refNo, int32_t keyID)
{
    const Bookmark* mark = FindBookmark(bookmark);
    // A bookmark of another session cannot mark a target here.
    if (!mark || mark->session != session.handle || session.Empty() || mark->cursor.block < 0 ||
        mark->cursor.block >= session.BlockCount()) {
        SetError(errNoBookmark);
        return false;
    }
    const Cursor referring = session.cursor;
    session.cursor = mark->cursor;
    const ValueID key = static_cast<ValueID>(keyID);
    const TValues* target = session.Block(session.cursor.block).Value(key);
    if (!target) {
        session.cursor.block = referring.block;
        SetError(errValueNotFound);
        return false;
    }
    TValues keyValue = *target;
    // The block's own type: a bookmark's item index may be stale after edits, its block not.
    const ItemType type = session.Block(session.cursor.block).ownType;
    session.cursor = referring;

    const uint16_t number = static_cast<uint16_t>(refNo);
    const auto items = ReferenceItems(session, referring.block);
    for (size_t i = 0; i < items.size(); ++i) {
        const TValues* n = session.Block(items[i]).Value(ReferenceNumberId);
        if (n && U16Of(*n) == number) {
            DeleteItem(session, kReferenceItem, static_cast<int32_t>(i));
            session.cursor = referring;
            break;
        }
    }
    if (!InsertItemBlocks(session, kReferenceItem, 1))
        return false;
    OpenItem(session, kReferenceItem, 65535);
    auto& item = session.Block(session.cursor.block);
    const uint8_t numberBytes[2] = {static_cast<uint8_t>(number),
                                    static_cast<uint8_t>(number >> 8)};
    const uint8_t typeBytes[2] = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
    StoreValue(session, item, TValues(ReferenceNumberId, numberBytes, 2));
    StoreValue(session, item, TValues(TargetTypeId, typeBytes, 2));
    StoreValue(session, item, std::move(keyValue));
    CloseItem(session);
    session.cursor = referring;
    SetError(errNone);
    return true;
}

bool CheckRefdValue(TSession& session, ValueID keyID, uint16_t& count, const char* newData)
{
    const Cursor start = session.cursor;
    count = 0;
    TValues replacement(keyID, 0u);
    if (newData && CurrentBlock(session).Value(keyID) && !MakeValue(keyID, newData, replacement))
        return false;
    std::vector<int32_t> items;
    bool ok = ScanReferences(session, keyID, count, [&](int32_t, int32_t item) {
        items.push_back(item);
        return true;
    });
    if (ok && newData && start.block != 0) {
        for (int32_t item : items)
            StoreValue(session, session.Block(item), replacement);
        StoreValue(session, session.Block(start.block), replacement);
    }
    session.cursor = start;
    return ok;
}

bool GetRefdValue(TSession& session, ValueID keyID, BookmarkId* bookmarks)
{
    const Cursor start = session.cursor;
    uint16_t count = 0;
    bool ok = ScanReferences(session, keyID, count, [&](int32_t block, int32_t) {
        session.cursor = CursorOn(session, block);
        *bookmarks++ = AddBookMark(session);
        return true;
    });
    session.cursor = start;
    if (ok && start.block != 0)
        SetError(errNone);
    return ok;
}

std::vector<ReferenceSite> ReferenceSites(const TSession& session)
{
    std::vector<ReferenceSite> sites;
    for (int32_t block = 0; block < session.BlockCount(); ++block) {
        ForEachReferenceItem(session, block, [&](int32_t item) {
            sites.push_back({block, item});
            return true;
        });
    }
    return sites;
}

int32_t FirstReferringBlock(const TSession& session, ValueID keyID,
                            std::span<const ReferenceSite> sites)
{
    const TValues* own = session.Block(session.cursor.block).Value(keyID);
    if (!own || session.cursor.block == 0)
        return -1;
    const auto key = KeyOf(*own);
    for (const ReferenceSite& site : sites) {
        const TValues* value = session.Block(site.item).Value(keyID);
        if (value && StoredValueEquals(*value, key.data()))
            return site.block;
    }
    return -1;
}

bool CheckIntegrity(TSession& session)
{
    SetError(errNone);
    for (int32_t block = 0; block < session.BlockCount(); ++block) {
        for (int32_t item : ReferenceItems(session, block)) {
            const auto& values = session.Block(item).values;
            const uint16_t number = values.empty() ? 0 : U16Of(values[0]);
            session.cursor = CursorOn(session, block);
            if (!GotoReference(session, number))
                return false;
        }
    }
    return true;
}

bool SaveWithAbsRefs(TSession& session, const std::string& fileName)
{
    const Cursor saved = session.cursor;
    const uint8_t one = 1;
    if (session.Empty())
        session.blocks.push_back(std::make_unique<TItemBlock>());
    StoreValue(session, session.Block(0), TValues(kAbsRefsValue, &one, 1));
    // Every reference is resolved by its key, so positions stored by an earlier save (stale
    // once blocks moved) never decide where the fresh ones point.
    session.absoluteReferences = false;
    // Reference items are walked in the tree's order; those inside reference items are not.
    std::vector<bool> insideReference(static_cast<size_t>(session.BlockCount()), false);
    for (int32_t block = 0; block < session.BlockCount(); ++block) {
        const auto& b = session.Block(block);
        if (block > 0)
            insideReference[static_cast<size_t>(block)] =
                insideReference[b.parent] || b.ownType == kReferenceItem;
        if (insideReference[static_cast<size_t>(block)])
            continue;
        for (int32_t item : ReferenceItems(session, block)) {
            const TValues* n = session.Block(item).Value(ReferenceNumberId);
            session.cursor = CursorOn(session, block);
            StorePosition(session.Block(item),
                          Follow(session, n ? U16Of(*n) : 0) ? &session.cursor : nullptr);
            session.index.DropValues(TargetBlockId);
            session.index.DropValues(TargetIndexId);
        }
    }
    session.absoluteReferences = true;
    session.cursor = saved;
    if (!ComputeBlockSizes(session)) {
        SetError(errFileAccess);
        return false;
    }
    if (std::string why; !SaveSessionFile(session, fileName, &why)) {
        SetFileError(errFileAccess, why);
        return false;
    }
    SetError(errNone);
    return true;
}

} // namespace velmora
