#include "filelib/Bookmarks.h"

#include "filelib/VelmoraError.h"

#include <algorithm>

namespace velmora {
namespace {

std::vector<Bookmark>::iterator Lookup(BookmarkId id)
{
    // Ids are handed out rising and kept in that order: a program that holds a bookmark per
    // channel of a wide run finds each without a walk over all of them.
    auto& marks = TheLibrary().bookmarks;
    auto it = std::lower_bound(marks.begin(), marks.end(), id,
                               [](const Bookmark& b, BookmarkId key) { return b.id < key; });
    return it != marks.end() && it->id == id ? it : marks.end();
}

} // namespace

Bookmark* FindBookmark(BookmarkId id)
{
    auto it = Lookup(id);
    return it == TheLibrary().bookmarks.end() ? nullptr : &*it;
}

BookmarkId AddBookMark(const TSession& session)
{
    auto& lib = TheLibrary();
    BookmarkId id = ++lib.bookmarkCounter;
    lib.bookmarks.push_back({id, session.handle, session.cursor});
    SetError(errNone);
    return id;
}

bool GotoBookMark(BookmarkId id)
{
    const Bookmark* mark = FindBookmark(id);
    if (!mark) {
        SetError(errNoBookmark);
        return false;
    }
    auto& lib = TheLibrary();
    // A bookmark whose session was closed leads nowhere: as unusable as an unknown one.
    if (!lib.IsOpen(mark->session)) {
        SetError(errNoBookmark);
        return false;
    }
    TSession& session = lib.Session(mark->session);
    Tidy(session);
    // A bookmark into a deleted subtree may lie past the end of the list by now.
    const bool inside = session.Empty()
                            ? mark->cursor.block == 0
                            : mark->cursor.block >= 0 && mark->cursor.block < session.BlockCount();
    if (!inside) {
        SetError(errNoBookmark);
        return false;
    }
    session.cursor = mark->cursor;
    SetError(errNone);
    return true;
}

bool RemoveBookMark(BookmarkId id)
{
    auto& marks = TheLibrary().bookmarks;
    auto it = Lookup(id);
    if (it == marks.end()) {
        SetError(errNoBookmark);
        return false;
    }
    marks.erase(it);
    SetError(errNone);
    return true;
}

void ShiftBookmarks(const TSession& session, int32_t position, int32_t delta)
{
    if (session.handle < 0)
        return;
    for (auto& mark : TheLibrary().bookmarks) {
        if (mark.session != session.handle)
            continue;
        int32_t& block = mark.cursor.block;
        if (delta > 0 ? block >= position : block > position)
            block += delta;
    }
}

void MoveBookmarks(const TSession& session, const std::function<int32_t(int32_t)>& newPlace)
{
    if (session.handle < 0)
        return;
    for (auto& mark : TheLibrary().bookmarks) {
        if (mark.session == session.handle && mark.cursor.block >= 0)
            mark.cursor.block = newPlace(mark.cursor.block);
    }
}

} // namespace velmora
