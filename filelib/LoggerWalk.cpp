#include "LoggerWalk.h"

#include "Bookmarks.h"
#include "LoggerValues.h"
#include "Navigation.h"
#include "References.h"

namespace velmora::logger {

SavedCursor::SavedCursor(TSession& session)
    : session_(session), bookmark_(AddBookMark(session)), fallback_(session.cursor)
{}

SavedCursor::~SavedCursor()
{
    const int32_t error = LastError();
    if (!GotoBookMark(bookmark_))
        session_.cursor = fallback_;
    RemoveBookMark(bookmark_);
    SetError(error);
}

Cursor CursorOn(const TSession& session, int32_t block)
{
    if (block <= 0 || block >= session.BlockCount())
        return Cursor();
    const auto& b = session.Block(block);
    const auto& parent = session.Block(b.parent);
    const int entry = parent.FindTypeEntry(b.ownType);
    const int32_t count = entry < 0 ? 0 : parent.types[static_cast<size_t>(entry)].count;
    return {block, b.ownIndex, count, b.ownType};
}

bool FindFromRoot(TSession& session, ItemType type)
{
    const Cursor saved = session.cursor;
    GotoRoot(session);
    if (FindLocalType(session, type, 0, nullptr))
        return true;
    if (!session.Empty()) {
        int32_t child = 1;
        for (const auto& entry : session.Block(0).types) {
            for (uint32_t i = 0; i < entry.count && child < session.BlockCount(); ++i) {
                session.cursor = CursorOn(session, child);
                if (FindLocalType(session, type, 0, nullptr))
                    return true;
                child += static_cast<int32_t>(session.Block(child).blockCount);
            }
        }
    }
    session.cursor = saved;
    if (FindType(session, type, 0, nullptr))
        return true;
    session.cursor = saved;
    return false;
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

} // namespace velmora::logger
