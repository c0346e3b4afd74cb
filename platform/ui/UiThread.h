#pragma once

#include <functional>

namespace qyr::ui {

// The UI thread is the thread of the QApplication; windows and the model belong to it.
bool IsUiThread();

// Runs job on the UI thread and returns once it has run: directly when called there, else as
// a blocking queued call. The UI thread must keep its event loop turning meanwhile (it must
// not wait for the caller without pumping), or both wait for ever.
void CallOnUiThread(const std::function<void()>& job);

} // namespace qyr::ui
