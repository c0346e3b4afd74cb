/*
 * Looks up items, values and references by moving the session's one cursor, and in most helpers
 * putting it back before returning. Blocks lie depth first, so a sibling is reached by adding the
 * current block's blockCount to its position. The channel helpers build on each other: a name is
 * searched from the root, the cursor is set on the channel found, and a reference is followed from
 * there. A failed lookup shows as -1, an empty optional or a default Cursor.
 */
#include "filelib/detail/LoggerWalk.h"

#include "filelib/Bookmarks.h"
#include "filelib/References.h"
#include "filelib/detail/LoggerValues.h"

namespace velmora::logger {

using namespace ids;
using namespace ids::loggerfiles;

SavedCursor::SavedCursor(TSession& session)
    : session_(session), bookmark_(AddBookMark(session)), fallback_(session.cursor)
{}

SavedCursor::~SavedCursor()
{
    // The error stands with its detail (which file and why).
    const int32_t error = LastError();
    // Copied before the bookmark calls, so that whatever error they set is replaced by the
    // caller's at the end.
    std::string detail = TheLibrary().detail;
    if (!GotoBookMark(bookmark_))
        session_.cursor = fallback_;
    RemoveBookMark(bookmark_);
    SetFileError(error, std::move(detail));
}

Cursor CursorOn(const TSession& session, int32_t block)
{
    // Position 0 is the root, which has no parent to take a count from, so it gets the default
    // cursor just like a position out of range.
    if (block <= 0 || block >= session.BlockCount())
        return Cursor();
    const auto& b = session.Block(block);
    const auto& parent = session.Block(b.parent);
    const int entry = parent.FindTypeEntry(b.ownType);
    const int32_t count = entry < 0 ? 0 : parent.types[static_cast<size_t>(entry)].count;
    return {block, b.ownIndex, count, b.ownType};
}

// Searches in three steps, nearest to the root first, so of several matches the shallow one wins
// over a deeper one. On success the cursor stays on the match, and callers that only want its
// position must restore it themselves.
bool FindFromRoot(TSession& session, ItemType type, ValueID id, const void* data)
{
    const Cursor saved = session.cursor;
    GotoRoot(session);
    if (FindLocalType(session, type, id, data))
        return true;
    if (!session.Empty()) {
        // The root's first child stands right behind it at 1. If that child has a blockCount of 3,
        // it fills positions 1 to 3 and the next child is at 4.
        int32_t child = 1;
        for (const auto& entry : session.Block(0).types) {
            for (uint32_t i = 0; i < entry.count && child < session.BlockCount(); ++i) {
                session.cursor = CursorOn(session, child);
                if (FindLocalType(session, type, id, data))
                    return true;
                child += static_cast<int32_t>(session.Block(child).blockCount);
            }
        }
    }
    // The last search starts from the caller's cursor, not from the root or the last child tried.
    session.cursor = saved;
    if (FindType(session, type, id, data))
        return true;
    session.cursor = saved;
    return false;
}

std::vector<int32_t> ChildBlocks(const TSession& session, int32_t block, ItemType type)
{
    std::vector<int32_t> children;
    if (block < 0 || block >= session.BlockCount())
        return children;
    const TItemBlock& parent = session.Block(block);
    const int entry = parent.FindTypeEntry(type);
    if (entry < 0)
        return children;
    const uint32_t count = parent.types[static_cast<size_t>(entry)].count;
    // A type can be listed with a count of 0, and then there is no first child for ChildPosition
    // to locate.
    if (count == 0)
        return children;
    int32_t pos = ChildPosition(session, block, entry, 0);
    for (uint32_t i = 0; i < count && pos < session.BlockCount(); ++i) {
        children.push_back(pos);
        pos += static_cast<int32_t>(session.Block(pos).blockCount);
    }
    return children;
}

const TValues* CurrentValue(const TSession& session, ValueID id)
{
    return CurrentBlock(session).Value(id);
}

std::optional<uint64_t> CurrentNumber(const TSession& session, ValueID id)
{
    const TValues* value = CurrentValue(session, id);
    if (!value)
        return std::nullopt;
    return NumberOf(*value);
}

std::optional<std::string> CurrentText(const TSession& session, ValueID id)
{
    const TValues* value = CurrentValue(session, id);
    if (!value)
        return std::nullopt;
    return TextOf(*value);
}

int32_t ReferenceTarget(TSession& session, uint16_t refNo)
{
    const Cursor saved = session.cursor;
    const int32_t target = GotoReference(session, refNo) ? session.cursor.block : -1;
    session.cursor = saved;
    return target;
}

int32_t ChannelItemNamed(TSession& session, const std::string& name)
{
    const Cursor saved = session.cursor;
    const int32_t found =
        FindFromRoot(session, ChannelType, NameId, name.c_str()) ? session.cursor.block : -1;
    session.cursor = saved;
    return found;
}

int32_t NamedChannelReference(TSession& session, const std::optional<std::string>& name,
                              uint16_t refNo)
{
    if (!name)
        return -1;
    const int32_t channel = ChannelItemNamed(session, *name);
    if (channel < 0)
        return -1;
    // ReferenceTarget puts the cursor back on the channel, not on the caller's item, so the
    // caller's position is kept separately here.
    const Cursor saved = session.cursor;
    session.cursor = CursorOn(session, channel);
    const int32_t target = ReferenceTarget(session, refNo);
    session.cursor = saved;
    return target;
}

// Numbers count from 1: ownIndex 0 gives 1. A missing name, an unknown channel and an unresolved
// reference give 1 too, so the result does not tell them from the first channel.
uint8_t LightChannelNumber(TSession& session, const std::optional<std::string>& name)
{
    const int32_t standard = NamedChannelReference(session, name, InputRef);
    if (standard < 0)
        return 1;
    return static_cast<uint8_t>(session.Block(standard).ownIndex + 1);
}

// The cursor must stand on the item that owns the conditions, as index counts its SubItemType
// children. An index past the last one returns the Condition as constructed.
Condition ReadCondition(TSession& session, uint32_t index)
{
    Condition c;
    const Cursor light = session.cursor;
    if (index < GetItemCount(session, SubItemType) &&
        OpenItem(session, SubItemType, static_cast<int32_t>(index))) {
        c.name = CurrentText(session, NameId);
        // A missing threshold reads as 0, while the two values below are passed on as optionals.
        c.threshold = static_cast<uint16_t>(CurrentNumber(session, ThresholdId).value_or(0));
        c.comparison = CurrentNumber(session, ComparisonId);
        c.combination = CurrentNumber(session, CombinationId);
    }
    session.cursor = light;
    return c;
}

} // namespace velmora::logger
