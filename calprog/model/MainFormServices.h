#pragma once

// What the data model reads and writes of the calibration program's main window. The window
// itself lives in the shell; it sets the caption when it starts and reads the header of the
// open calibration, so both are kept here where the model can reach them without the shell.
#include <array>
#include <cstdint>
#include <string>

namespace qyr::model {

// The caption of every message box of the calibration program: "Rir3" until the main window
// starts, then "Qyr Pro".
std::string& MessageCaption();

// TMainForm::CalibrationHeader: the 256-byte header of the open calibration (a legacy file's
// first 256 bytes; for a structured file the ECU type, 8 bytes, the version, 5 bytes, and zero
// bytes).
std::array<uint8_t, 256>& CalibrationHeader();

} // namespace qyr::model
