#pragma once

#include "Session.h"

#include <vector>

// Saved cursors, shared by all sessions of the process; ids are never reused.
namespace velmora {

BookmarkId AddBookMark(const TSession& session);
// Restores the cursor into the bookmark's own session: error 13 for an unknown id, for a
// bookmark whose session has been closed and for one left past the end of its block list.
bool GotoBookMark(BookmarkId id);
bool RemoveBookMark(BookmarkId id);
// Keeps the session's bookmarks on their blocks when blocks are inserted (delta > 0: those
// at or after position move) or deleted (delta <= 0: those after position move).
void ShiftBookmarks(const TSession& session, int32_t position, int32_t delta);
// After blocks were removed from the list: a bookmark on block b >= start moves to
// moved[b - start] (for a removed block, where its range closed up), one past the old list
// moves up by removed.
void MoveBookmarks(const TSession& session, int32_t start, const std::vector<int32_t>& moved,
                   int32_t removed);

} // namespace velmora
