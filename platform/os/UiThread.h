#pragma once

namespace qyr::os {

// The one record of which thread is the UI thread, kept once per process: windows, the window
// tables and the model belong to it. The program's main (and a test's) names it once.
void SetUiThread();
// Whether a UI thread has been named.
bool UiThreadNamed();
// Whether the calling thread is the named UI thread; true while none has been named.
bool OnUiThread();

} // namespace qyr::os
