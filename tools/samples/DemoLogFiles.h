#pragma once

// The demo log files: a Zoki data file of a four-minute run on a circuit ("DemoRun.stf") and
// the matching logger setup ("DemoSetup.stu"), both built as trees and written through the
// structured-file library. Tests take the trees or the builders below, change one thing and
// write them again.
//
// Labels: "notes", "logger", "input:<name>", "rate:<name>", "data:<name>", "scaling:<name>",
// "channel:<name>", "equation:<name>", "marker:<k>", "group:<name>".
#include "tools/samples/VelmoraTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::samples {

inline constexpr char DemoRunName[] = "DemoRun.stf";
inline constexpr char DemoSetupName[] = "DemoSetup.stu";
inline constexpr char DemoRun2Name[] = "DemoRun2.stf";
inline constexpr char DemoMathsName[] = "DemoMaths.mth";
inline constexpr char DemoAlarmsName[] = "DemoAlarms.alm";
inline constexpr uint16_t DemoLoggerKind = 3;   // Zoki
inline constexpr int32_t DemoRunTime = 240000;  // ms
inline constexpr int32_t DemoRun2Time = 140000; // ms

// The logger item of a data file or setup (kind 3 unless told), with its name and run time.
VlmNode LoggerNode(uint16_t kind = DemoLoggerKind, std::optional<int32_t> runTime = {});

// An input (type 100) of the logger with its rate group and, when samples are given, its data.
void AddInput(VlmNode& logger, const std::string& name, uint8_t rateIndex, bool eightBit,
              std::optional<std::vector<uint8_t>> samples);
// A linear scaling (101); byteSelect, signedness and limits only when given.
VlmNode LinearScaling(const std::string& name, double gain, double offset,
                      std::optional<uint8_t> byteSelect = {}, bool isSigned = false,
                      std::optional<double> minimum = {}, std::optional<double> maximum = {});
// A function table (102) of (raw breakpoint, value) points.
VlmNode TableScaling(const std::string& name,
                     const std::vector<std::pair<uint16_t, double>>& points);
// A bit mask (126); the mask only when given.
VlmNode MaskScaling(const std::string& name, std::optional<uint16_t> mask, double gain = 1,
                    double offset = 0);
// A channel (107) whose reference 65 leads to the scaling labelled "scaling:<scaling>" and
// whose reference 1 leads to the node labelled source ("input:<name>" or "channel:<name>").
VlmNode Channel(const std::string& name, uint8_t rateIndex, const std::string& scaling,
                const std::string& source);
// A lap marker (137) at time ms; mode only when given.
VlmNode LapMarker(int index, int32_t time, uint8_t code, std::optional<uint8_t> mode);
// Samples stored high byte first.
std::vector<uint8_t> WordSamples(const std::vector<int32_t>& values);

// The demo run and its setup as trees; the second run is a shorter one on the same circuit
// (an out-lap and two flying laps), for overlays and lap comparisons.
VlmNode DemoRunTree();
VlmNode DemoRun2Tree();
VlmNode DemoSetupTree();

// The first flying lap of the demo run as the car drove it, without the sensors' noise, every
// 10 ms from its start to its end (both included): the yaw rate in degrees per second and the
// distance from the start of the run in metres. The demo track is built from it.
struct DemoLapSamples
{
    std::vector<double> yaw;
    std::vector<double> distance;
};
DemoLapSamples DemoFlyingLap();

// The demo maths library over the demo channels: "Throttle Smooth" = FILTER 9 Throttle, and
// "Throttle Load" = Throttle Smooth * Engine Speed / 1000 (auto range on both).
VlmNode DemoMathsTree();

// The demo alarm file over the demo channels: high revs, hot water, full throttle in a low
// gear (AND), a boost or revs alarm (OR) and one on a channel the demo run lacks.
VlmNode DemoAlarmsTree();

struct DemoLogPaths
{
    std::string run;
    std::string setup;
    std::string run2;
    std::string maths;
    std::string alarms;
};

// Writes all five into folder (made when missing). False at the first file that fails.
bool WriteDemoLogFiles(const std::string& folder, DemoLogPaths& paths);

// The input word and input flag that input n (1-based) of a data file with setup holds.
uint16_t SetupFileInputWord(int n);
uint8_t SetupFileInputFlag(int n);

// A data file of the given logger type with its whole setup, as a tree: the root's notes
// (1135 = description) and a logger item (flag byte 1050 = 0x05, run time) holding inputs
// "In 1" .. "In n" (n: 154 for Zoki and Ruvo, 109 for Zoki L2, else 8; words and flags from
// SetupFileInputWord/Flag), the scalar "Engine Speed", the table "Water Temp", the bitmask
// "Gear", the maths equation "Speed kmh", the status sensor "Logger Status", the string sensor
// "8 byte string", run items (samples 135, lap markers 137, items 106 and 147) and the outputs
// "Engine Speed", "Water Temp", "Gear", "Throttle" (maths flag 1086 = 1), "Speed kmh" (through
// the equation, 1086 = 1), "Logger Status", "ECU String 1" and a second "ECU String 1".
VlmNode DataFileWithSetupTree(uint16_t loggerType, const std::string& description);
// Writes that tree to path (".stf"). False when the library refuses it.
bool WriteDataFileWithSetup(const std::string& path, uint16_t loggerType,
                            const std::string& description);

// A data file made to order for tests: chosen channels with their samples, periods, scaling
// and limits, an optional distance channel (a channel named "Distance"), lap markers and the
// run time.
struct TestChannel
{
    enum class Scaling
    {
        Linear,
        Table,
        Mask,
        Maths
    };

    std::string name;
    uint8_t rateIndex = 3; // RatePeriods: 3 = 10 ms, 4 = 20, 5 = 50, 6 = 100
    bool eightBit = false;
    bool isSigned = false;
    Scaling scaling = Scaling::Linear;
    double gain = 1;
    double offset = 0;
    std::vector<std::pair<uint16_t, double>> table; // Scaling::Table
    uint16_t mask = 0xFF;                           // Scaling::Mask
    std::optional<double> minimum, maximum;
    // Raw samples (two's complement for signed ones); a maths channel stores values instead.
    std::vector<int32_t> raw;
    std::vector<double> values;
};

struct TestMarker
{
    int32_t time = 0;
    uint8_t source = 44;
    std::optional<uint8_t> mode = {};
};

struct TestLogContents
{
    int32_t runTime = 10000;
    std::vector<TestChannel> channels;
    std::vector<TestMarker> markers;
};

VlmNode TestLogTree(const TestLogContents& contents);
bool WriteTestLog(const std::string& path, const TestLogContents& contents);

} // namespace qyr::samples
