#pragma once

// The graph window the main window makes: the program installs its window (logprog/graphs);
// tests install a recording one. Without one the main window shows a plain channel list.
#include "logprog/graphs/GraphWindowLink.h"

#include <functional>

class QWidget;

namespace qyr::logshell {

using graphs::ActiveGraph;
using graphs::ActiveGraphWindow;
using graphs::GraphColourReceiver;
using graphs::GraphColours;
using graphs::GraphColoursOf;
using graphs::GraphNavigationLink;
using graphs::GraphWindowLink;
using graphs::GraphWindows;
using graphs::Navigation;
using graphs::OwnedByGraph;

// Makes a new graph window, a child of parent (the main window). The program installs its
// window; tests install a recording one.
using GraphWindowFactory = std::function<GraphWindowLink*(QWidget* parent)>;
// Returns the factory replaced; an empty factory restores the built-in window.
GraphWindowFactory SetGraphWindowFactory(GraphWindowFactory factory);
GraphWindowLink* MakeGraphWindow(QWidget* parent);

} // namespace qyr::logshell
