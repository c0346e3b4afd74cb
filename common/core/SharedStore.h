#pragma once

// The close of the settings store connection that the UI thread's RegFuncs share
// (common/core/RegFunc.h), apart from that header: only those who remove a store's folder need it.

namespace qyr::core {

// Closes the shared connection when no RegFunc, batch or other holder uses it; the next use
// opens it again. For whoever removes the store's folder next (a test's): a file still open
// there keeps the folder (a FUSE mount keeps such a file as a hidden one).
void CloseSharedStore();

} // namespace qyr::core
