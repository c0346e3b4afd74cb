#pragma once

// The alarm editor and the alarm report behind the main window's alarm seam.
#include "logprog/shell/AlarmSeam.h"

namespace qyr::graphs {

logshell::AlarmWindows MakeAlarmWindows();

} // namespace qyr::graphs
