#pragma once

// The calibration program's own window-message numbers, each defined once, here below the
// windows that post and take them (the link library's numbers are its own, in
// seriallink/SerialLink.h).
#include "platform/os/WindowMessages.h"

#include <cstdint>

namespace qyr::model {

// Posted by the link window to the main window when it closes: the calibration is closed.
inline constexpr uint32_t WM_CLOSECALIBRATION = os::WM_USER + 10;
// Runs the status window's pause dialog; accepted from outside, posted by nothing here.
inline constexpr uint32_t WM_PAUSECOMMS = os::WM_USER + 120;
// Posted by a table view or graph view to itself after its selection changed; its handler
// hands the selected range to the same table's other view.
inline constexpr uint32_t WM_SYNCSELECTION = os::WM_USER + 200;

} // namespace qyr::model
