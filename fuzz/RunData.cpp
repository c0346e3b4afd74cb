// Arbitrary bytes opened as a data session and read through the run-data model: conversion
// tables, the distance repair, the lap list, the maths channel lists, a channel group and
// every channel's value at a few times. Nothing may crash, hang or read outside a sample
// block; a value read must be a number the chain produced (no check beyond "not a crash").
#include "fuzz/AsanOptions.h"
#include "fuzz/MemoryFiles.h"
#include "logprog/model/DataAccess.h"
#include "logprog/model/ValidateSetup.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/TempFile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace qyr::logmodel;

namespace {

// The input goes through a file in memory.
struct Setup
{
    Setup() { qyr::fuzz::KeepVelmoraLoaded("run_data"); }
    ~Setup() { std::remove(file.c_str()); }
    std::string file = qyr::fuzz::MemoryFileName("rundatafuzz_", ".stf");
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = TheSetup();
    {
        std::ofstream out(setup.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    SessionHandle session = -1;
    if (!vlm::OpenSession(setup.file, session))
        return 0;
    vlm::GotoRoot(session);
    if (DataFileKind(session) != 0) {
        TDA tda(session);
        tda.BuildConversionTables();
        tda.FixDistanceChannel();
        int32_t beacon = tda.BeaconMode;
        tda.BuildLapList(beacon);
        std::vector<int32_t> calculated, pending;
        tda.GetMathsChannels(calculated, pending);
        std::vector<std::pair<std::string, int32_t>> list;
        FillChannelList(tda, list, 1, session);
        volatile double sink = 0;
        for (int32_t c = -1; c < tda.ChannelCount; ++c) {
            for (int32_t t : {0, 1, 999, 123456, INT32_MAX, -7})
                sink = sink + tda.GetRealValue(c, t) + tda.RawToReal(c, t);
        }
        (void)sink;
    }
    vlm::CloseSession(session);
    return 0;
}
