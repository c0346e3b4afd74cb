#pragma once

#include "filelib/Session.h"

// Cursor operations and searches on one session. Each sets the library's error code as the
// exports document; a failed operation leaves the cursor where it was.
namespace velmora {

// Index of the block the cursor stands on, and that block (an empty session reads as a
// root without type entries or values).
const TItemBlock& CurrentBlock(const TSession& session);

// Block index of child `index` (0 .. count) of type entry `entry` of a block; index = count
// gives the position just after the entry's last child.
int32_t ChildPosition(const TSession& session, int32_t block, int entry, uint32_t index);
// The same found by walking the children, never from the session's tables (tests compare).
int32_t WalkToChild(const TSession& session, int32_t block, int entry, uint32_t index);

// A block's index among its parent's children of its type entry (its ownIndex, less the
// entry's indexBase while the session is untidy).
uint16_t OwnIndex(const TSession& session, int32_t block);

void GotoRoot(TSession& session);
uint16_t GetTypeCount(const TSession& session);
void GetTypeList(const TSession& session, int16_t* types);
uint16_t GetItemCount(const TSession& session, ItemType type);
bool OpenItem(TSession& session, ItemType type, int32_t index);
bool NextItem(TSession& session);
bool PreviousItem(TSession& session);
bool GotoItem(TSession& session, int32_t index);
void CloseItem(TSession& session);
bool GetParentTID(const TSession& session, ItemType& type, int32_t& index);
bool FindType(TSession& session, ItemType type, ValueID id, const void* data);
bool FindLocalType(TSession& session, ItemType type, ValueID id, const void* data);

// Whether a stored value equals a value in caller form (texts: zero-terminated).
bool StoredValueEquals(const TValues& stored, const void* data);
// The export's comparison of two values in caller form.
bool CompareValues(ValueID id, const void* a, const void* b);

} // namespace velmora
