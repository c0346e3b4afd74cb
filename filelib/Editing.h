#pragma once

#include "filelib/Session.h"

// Values of the current block and changes of the tree. Every change keeps the pre-order
// list, the parent indices, the kept subtree counts and the session's bookmarks in step.
namespace velmora {

// Builds a value from caller form as InsertValue stores it; false (error 12) for what cannot
// be stored with a length that agrees with its data.
bool MakeValue(ValueID id, const void* data, TValues& value);
// Replaces the first value with the identifier in place, or appends it, in a block of the
// session (whose lookup tables of that identifier go).
void StoreValue(TSession& session, TItemBlock& block, TValues value);

uint16_t GetValueCount(const TSession& session);
void GetValueList(const TSession& session, int16_t* ids);
bool GetValue(const TSession& session, ValueID id, void* buffer);
bool GetValSize(const TSession& session, ValueID id, int32_t& size);
bool GetValuePtr(TSession& session, ValueID id, void*& pointer);
bool InsertValue(TSession& session, ValueID id, const void* data);
bool InsertData(TSession& session, int32_t size, const void* data);
// InsertData whose bytes the caller writes afterwards through data (none for size 0), so
// that samples made only to be stored need not be made elsewhere and copied. data stays
// valid until the blob is replaced or its item or session goes.
bool InsertDataSpace(TSession& session, int32_t size, void*& data);
bool DeleteValue(TSession& session, ValueID id);

bool InsertItemBlocks(TSession& session, ItemType type, uint32_t count);
bool DeleteItemBlocks(TSession& session, ItemType type);
bool DeleteItem(TSession& session, ItemType type, int32_t index);
bool DeleteCurrentItem(TSession& session);
// The same deletes leaving the session untidy (see TSession::untidy): a batch of single
// deletes costs time in proportion to what it deletes, not to the list's size each time.
// The library's exports use these and tidy before any other operation.
bool DeferredDeleteItem(TSession& session, ItemType type, int32_t index);
bool DeferredDeleteCurrentItem(TSession& session);
// Source and destination may be the same session.
bool CopyBlocks(TSession& source, TSession& destination);
bool CopyContents(TSession& source, TSession& destination);

} // namespace velmora
