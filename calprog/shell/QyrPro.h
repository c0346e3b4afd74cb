#pragma once

#include <string>

namespace qyr::shell {

// The calibration program: checks that the structured-file library is there, shows the main
// window and runs the event loop until it closes. Always 0.
int RunQyrPro(int argc, char** argv);

} // namespace qyr::shell
