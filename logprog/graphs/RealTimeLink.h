#pragma once

// The real-time plot window as the main window's Real-time commands drive it, what the main
// window offers it, and a graph window's playback. The windows here implement the links; the
// main window (logprog/shell) implements the host.
#include "logprog/graphs/MainActions.h"

#include "logprog/automation/AutomationServer.h"

#include <string>

class QAction;
class QWidget;

namespace qyr::graphs {

class RealTimeHost
{
public:
    virtual ~RealTimeHost() = default;
    // A main window action by its id; nullptr when the window offers none.
    virtual QAction* Action(MainActionId id) = 0;
    virtual int RealTimePort() const = 0;
    virtual int RealTimeBaud() const = 0;
    // The current logger setup file; empty when none.
    virtual std::string CurrentSetupFile() const = 0;
    // The width of the values panel ("Windows" "VWinSize").
    virtual int ValuesPanelWidth() const { return 110; }
    // Brings the main window to the front (after each connection attempt).
    virtual void BringToFront() = 0;
    // The window is being destroyed: the main window's real-time state goes back to
    // disconnected and its place is restored.
    virtual void RealTimeWindowGone() = 0;
};

class RealTimeWindowLink
{
public:
    virtual ~RealTimeWindowLink() = default;
    // The window that goes into the work area (it deletes itself when closed).
    virtual QWidget& Widget() = 0;
    // Connects to the automation server and loads its channel setup; false when it did not
    // (the caller frees the window).
    virtual bool Connect() = 0;
    virtual void EditSetup() = 0;
    virtual void UpdateStatus() = 0;
    virtual void TogglePause() = 0;
    virtual void ResetGraph() = 0;
    // Real-time > Options: the setup again with the channels registered anew.
    virtual void Options1Click() = 0;
    // The window's server object; nullptr before Connect.
    virtual automation::AutomationServer* Server() = 0;
};

// A graph window's playback: registering its files with the server and closing them again.
// The graph window implements it beside GraphWindowLink.
class PlaybackLink
{
public:
    virtual ~PlaybackLink() = default;
    virtual void ConnectPlayback(automation::AutomationServer& server) = 0;
    virtual void DisconnectPlayback() = 0;
};

} // namespace qyr::graphs
