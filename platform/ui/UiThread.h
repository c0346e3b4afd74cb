#pragma once

#include <functional>

namespace qyr::ui {

// The UI thread is the one the program named (os::SetUiThread, the process's one record);
// until one is named, the thread of the QApplication. Windows and the model belong to it.
bool IsUiThread();

// Runs job on the UI thread and returns once it has run (rethrowing what it threw): directly
// when called there, else handed to the UI thread, which runs it from its event loop or from
// RunServingUiCalls. The UI thread must not wait for the caller without doing either, or both
// wait for ever.
void CallOnUiThread(const std::function<void()>& job);

// Runs job on a thread of its own and returns once it has run (rethrowing what it threw).
// Meanwhile the calling UI thread serves the calls that other threads hand it through
// CallOnUiThread, and nothing else: for waiting on a worker that may be raising a box through
// the dialog seam, without letting any other event run. Off the UI thread, or without an
// application, job simply runs.
void RunServingUiCalls(const std::function<void()>& job);

} // namespace qyr::ui
