#pragma once

#include <functional>

namespace qyr::ui {

// The UI thread is the thread of the QApplication; windows and the model belong to it.
bool IsUiThread();

// Runs job on the UI thread and returns once it has run: directly when called there, else as
// a blocking queued call. The UI thread must keep its event loop turning meanwhile (it must
// not wait for the caller without pumping), or both wait for ever.
void CallOnUiThread(const std::function<void()>& job);

// Runs job on a thread of its own and returns once it has run (rethrowing what it threw).
// Meanwhile the calling UI thread serves the blocking calls that other threads hand it through
// CallOnUiThread, and nothing else: for waiting on a worker that may be raising a box through
// the dialog seam, without letting any other event run. Off the UI thread, or without an
// application, job simply runs.
void RunServingUiCalls(const std::function<void()>& job);

} // namespace qyr::ui
