#pragma once

// The real-time plot's channel setup: a logger setup in the structured file format that the
// automation server wrote (or that this program exported). Outside input: every channel must
// reach a scaling, and a function table must hold points, or nothing of it is taken.
#include "logprog/model/DataAccess.h"

#include <string>
#include <vector>

namespace qyr::graphs {

struct RTSetupChannel
{
    std::string name;
    // The channel's scaling: kind 101 with shift, gain and offset, 102 with shift and points,
    // 126 with mask, gain and offset, other kinds as they are.
    logmodel::TSensors calibration;
    double minimum = 0;
    double maximum = 0;
};

struct RTSetup
{
    uint16_t loggerType = 0;
    std::vector<RTSetupChannel> channels;
};

// Reads the setup in file (the library must be loaded). False with error set: "Error loading
// real time setup: " and the library's text when it does not open, "Error in real time setup"
// when it has no logger item or no channel in it, a channel has no scaling or a table no points.
bool LoadRTSetup(const std::string& file, RTSetup& setup, std::string& error);

} // namespace qyr::graphs
