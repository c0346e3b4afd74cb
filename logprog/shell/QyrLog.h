#pragma once

namespace qyr::logshell {

// The log-analysis program: the splash, the main window (which loads the settings and the
// structured-file library) and the event loop until the main window closes. Always 0 unless
// the program could not run at all.
int RunQyrLog(int argc, char** argv);

} // namespace qyr::logshell
