#pragma once

#include "filelib/Navigation.h"
#include "filelib/Session.h"

#include <optional>
#include <string>
#include <vector>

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

// The first item of the type (whose value id equals data, when id is not 0): among the root's
// children, then among each child's children, then anywhere below the cursor. The cursor ends
// on it; on failure it stays, with error 5.
bool FindFromRoot(TSession& session, ItemType type, ValueID id = 0, const void* data = nullptr);

// Runs visit(index) with the cursor on each child of the type of the current block, at most
// limit of them; the cursor is back on the block afterwards. visit must not change the tree.
template <typename Visit>
void ForEachChild(TSession& session, ItemType type, Visit&& visit, uint32_t limit = 65535)
{
    const Cursor block = session.cursor;
    const uint32_t count = GetItemCount(session, type);
    for (uint32_t i = 0; i < count && i < limit; ++i) {
        session.cursor = block;
        OpenItem(session, type, static_cast<int32_t>(i));
        visit(i);
    }
    session.cursor = block;
}

// Block indices of a block's children of one type, in order.
std::vector<int32_t> ChildBlocks(const TSession& session, int32_t block, ItemType type);

// A value of the current block.
const TValues* CurrentValue(const TSession& session, ValueID id);
std::optional<uint64_t> CurrentNumber(const TSession& session, ValueID id);
std::optional<std::string> CurrentText(const TSession& session, ValueID id);

// Follows reference refNo of the current block; the cursor is back on it afterwards. The
// block reached, or -1 when the reference does not resolve.
int32_t ReferenceTarget(TSession& session, uint16_t refNo);

// The channel item 107 of that name, searched from the root; -1 when there is none.
int32_t ChannelItemNamed(TSession& session, const std::string& name);

// Follows reference refNo of the channel item 107 of that name; the cursor stays. The block
// reached, or -1 without a name, without such a channel or when the reference does not resolve.
int32_t NamedChannelReference(TSession& session, const std::optional<std::string>& name,
                              uint16_t refNo);

// 1 + the position among the standard channel items of the one that reference 1 of the named
// channel item leads to: how the loggers' light settings name a channel. A condition that
// names no channel, or one that leads nowhere, gives 1.
uint8_t LightChannelNumber(TSession& session, const std::optional<std::string>& name);

// One light condition (item 110) of the current block, as both logger writers read it.
struct Condition
{
    std::optional<std::string> name;
    uint16_t threshold = 0;
    std::optional<uint64_t> comparison;  // 1057
    std::optional<uint64_t> combination; // 1058
};

// Condition index of the current block; an absent one reads empty. The cursor stays.
Condition ReadCondition(TSession& session, uint32_t index);

} // namespace velmora::logger
