#pragma once

#include "filelib/Session.h"

#include <functional>

// Saved cursors, shared by all sessions of the process; ids are never reused.
namespace velmora {

BookmarkId AddBookMark(const TSession& session);
// Restores the cursor into the bookmark's own session: error 13 for an unknown id, for a
// bookmark whose session has been closed and for one left past the end of its block list.
bool GotoBookMark(BookmarkId id);
bool RemoveBookMark(BookmarkId id);
// The bookmark of an id, or null.
Bookmark* FindBookmark(BookmarkId id);
// Keeps the session's bookmarks on their blocks when blocks are inserted (delta > 0: those
// at or after position move) or deleted (delta <= 0: those after position move).
void ShiftBookmarks(const TSession& session, int32_t position, int32_t delta);
// After blocks were removed from the list: every bookmark of the session moves to the new
// place of its block (for a removed block, where its range closed up).
void MoveBookmarks(const TSession& session, const std::function<int32_t(int32_t)>& newPlace);

} // namespace velmora
