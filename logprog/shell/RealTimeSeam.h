#pragma once

// The real-time plot window the main window makes and the window layout dialog: the program
// installs them (logprog/graphs), tests install scripted ones.
#include "logprog/graphs/RealTimeLink.h"

#include <functional>

class QWidget;

namespace qyr::logshell {

using graphs::PlaybackLink;
using graphs::RealTimeHost;
using graphs::RealTimeWindowLink;

// The "Window Layout" dialog: starts from style, side and percent and, on OK, leaves the chosen
// ones in them and is true.
using LayoutDialog = std::function<bool(QWidget* parent, int& style, int& side, int& percent)>;
// Returns the dialog replaced.
LayoutDialog SetLayoutDialog(LayoutDialog dialog);
// False (nothing changed) when no dialog is installed or it was cancelled.
bool RunLayoutDialog(QWidget* parent, int& style, int& side, int& percent);

using RealTimeWindowFactory =
    std::function<RealTimeWindowLink*(RealTimeHost& host, QWidget* parent)>;
// Returns the factory replaced.
RealTimeWindowFactory SetRealTimeWindowFactory(RealTimeWindowFactory factory);
// nullptr when no factory is installed.
RealTimeWindowLink* MakeRealTimeWindow(RealTimeHost& host, QWidget* parent);

} // namespace qyr::logshell
