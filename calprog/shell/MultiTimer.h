#pragma once

#include "platform/ui/MultiTimer.h"
#include "platform/ui/WindowSlot.h"

namespace qyr::shell {

// The registration numbers of the one program-wide timer. Every subsystem shares them, so
// they must stay distinct; a window registers itself under its own number, the map and table
// windows under a base plus their index.
namespace MultiTimerId {
inline constexpr int CalChange = 0;             // 500 ms: blinks "Cal changed"
inline constexpr int LogReset = 1;              // 250 ms: the two-phase "Log Reset" pulse
inline constexpr int Start = 2;                 // 10 ms: the start question, first tick only
inline constexpr int OffLineBlink = 3;          // 400 ms: blinks "ECU OFF LINE"
inline constexpr int DeleteTemplateButton = 4;  // 10 ms: removes a template outside its click
inline constexpr int IntLogRefresh = 5;         // 250 ms: internal-logging set-up window
inline constexpr int CommsWatchdog = 6;         // 100 ms: the link window's watchdog
inline constexpr int Splash = 7;                // 1000 ms: counts the splash's seconds
inline constexpr int Isp2Step = 8;              // 100 ms (2000 in one step): firmware update
inline constexpr int WakeUpPoll = 9;            // 200 ms: the "Wake up" dialog
inline constexpr int AutoHelp = 10;             // 200 ms: the automatic help topic
inline constexpr int MapGraphMouse = 256;       // + map index, 100 ms: held graph buttons
inline constexpr int MapSliceActivate = 512;    // + map index, 250 ms: deferred activation
inline constexpr int TableGraphActivate = 1024; // + table index, 250 ms: deferred activation
} // namespace MultiTimerId

// The timer itself lives below the shell, so that windows and their tests can drive one.
using ui::ManualTickSource;
using ui::MultiTimer;
using ui::QtTickSource;
using ui::TickSource;

// The main window's multi-timer while it exists; null otherwise.
ui::WindowSlot<MultiTimer>& GlobalMultiTimer();

} // namespace qyr::shell
