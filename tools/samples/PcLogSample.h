#pragma once

// A PC log of the demo ECU in the layout the calibration program's data logger writes: three
// minutes of engine-like data at 20 ms (engine speed, pressures, temperatures, lambda through
// its lookup table, a signed trim, a word-wide injector pulse and the status byte's bit fields),
// start and stop stamps, two hand markers and notes. The log program's reading of PC logs is
// tested on it, and qyrsamples writes it beside the demo files.
#include <string>
#include <vector>

namespace qyr::samples {

inline constexpr char DemoPcLogName[] = "M4Sport PC log.stf";
// Ticks of 20 ms in the sample: three minutes.
inline constexpr int DemoPcLogTicks = 9000;

// Writes the demo definition into a temporary file, reads it and writes the log as fileName.
// False when any step fails (the file is then not written). With parameters, only those of the
// log's parameters are logged, as a user who picked them in QyrPro logs them.
bool WritePcLogSample(const std::string& fileName, const std::vector<std::string>& parameters = {});

} // namespace qyr::samples
