#pragma once

// The close of the settings store connection that the UI thread's RegFuncs share
// (common/core/RegFunc.h), apart from that header: only those who remove a store's folder need it,
// and the one program that keeps the connection open itself.
#include <memory>
#include <string>

namespace qyr::os {
class Registry;
}

namespace qyr::core {

// The shared connection as RegFunc::SharedStore gives it, kept open from now on though no RegFunc
// uses it (a store in memory would go with the last one), for a program that reads through the
// connection itself; until CloseSharedStore or another store is named. Null with the reason in
// *error when it cannot be opened. Only for the UI thread.
std::shared_ptr<qyr::os::Registry> KeptSharedStore(std::string* error = nullptr);

// Closes the shared connection when no RegFunc, batch or other holder uses it, kept open or not;
// the next use opens it again. For whoever removes the store's folder next (a test's): a file
// still open there keeps the folder (a FUSE mount keeps such a file as a hidden one).
void CloseSharedStore();

} // namespace qyr::core
