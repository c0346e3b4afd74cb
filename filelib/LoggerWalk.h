#pragma once

#include "Session.h"

#include <optional>
#include <string>

// Cursor helpers shared by the logger record table and the logger and display writers.
namespace velmora::logger {

// Keeps the caller's cursor: saved as a bookmark, so that blocks inserted or deleted before
// it do not move it off its item, and restored when this goes out of scope with the error code
// left as it was.
class SavedCursor
{
public:
    explicit SavedCursor(TSession& session);
    ~SavedCursor();
    SavedCursor(const SavedCursor&) = delete;
    SavedCursor& operator=(const SavedCursor&) = delete;

private:
    TSession& session_;
    BookmarkId bookmark_;
    Cursor fallback_; // for a session outside the session table, which bookmarks cannot hold
};

// A cursor standing on a block, with its place under its parent.
Cursor CursorOn(const TSession& session, int32_t block);

// The first item of the type: among the root's children, then among each child's children,
// then anywhere below the cursor. The cursor ends on it; on failure it stays, with error 5.
bool FindFromRoot(TSession& session, ItemType type);

// A value of the current block.
const TValues* CurrentValue(const TSession& session, ValueID id);
std::optional<uint64_t> CurrentNumber(const TSession& session, ValueID id);
std::optional<std::string> CurrentText(const TSession& session, ValueID id);

// Follows reference refNo of the current block; the cursor is back on it afterwards. The
// block reached, or -1 when the reference does not resolve.
int32_t ReferenceTarget(TSession& session, uint16_t refNo);

} // namespace velmora::logger
