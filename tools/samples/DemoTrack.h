#pragma once

// The demo circuit's track definition ("DemoCircuit.trk"), built by dead reckoning from the
// demo run's first flying lap, with three named segments.
#include "logprog/graphs/TrackDef.h"

#include <string>

namespace qyr::samples {

inline constexpr char DemoTrackName[] = "DemoCircuit.trk";

graphs::TTrackDef DemoTrack();
bool WriteDemoTrack(const std::string& path, std::string& error);

} // namespace qyr::samples
