#pragma once

// Reads back a log data file in the layout the calibration program writes (a root item 3
// with sources 100, data 135, rates 133, scaling items 101, 102 and 126, channels 107 and time
// stamps 137, and beside it the notes 138), as a reader that knows only the layout would: channels
// find their source and scaling by following their references, samples are split by the source's
// rate item and converted by the channel's scaling. Tests check the writer and later readers
// against it.
#include <cstdint>
#include <string>
#include <vector>

namespace qyr::samples {

struct LogFileSource
{
    std::string name;
    uint8_t lowByte = 0;
    uint8_t flagByte = 0;
    // From the rate item of the same name; -1 without one.
    int rate = -1;
    int oneByte = -1;
    // From the data item of the same name.
    std::vector<uint8_t> bytes;
};

struct LogFileScaling
{
    uint16_t type = 0; // 101 linear, 102 function table, 126 bit mask
    std::string name;
    double gain = 1.0;
    double offset = 0.0;
    uint16_t mask = 0;
    double min = 0.0;
    double max = 0.0;
    int isSigned = -1; // -1: no value
    int oneByte = -1;
    std::vector<std::pair<uint16_t, double>> points;
};

struct LogFileChannel
{
    std::string name;
    int rate = -1;
    // The items the references 1 and 65 lead to (type 0 when one cannot be followed).
    uint16_t sourceType = 0;
    std::string source;
    uint16_t scalingType = 0;
    std::string scaling;
    // The raw samples of the source, one per tick, and their engineering values.
    std::vector<int> raw;
    std::vector<double> values;
};

struct LogFileStamp
{
    int millisecond = 0;
    int second = 0;
    int minute = 0;
    int hour = 0;
    int day = 0;
    int month = 0;
    int year = 0;
    int source = 0;
    uint32_t time = 0;
};

struct LogFileContents
{
    bool ok = false;
    std::string error;
    int64_t runTime = -1; // -1: no value
    std::vector<LogFileSource> sources;
    std::vector<LogFileScaling> scalings; // in the order 101, 102, 126, each in file order
    std::vector<LogFileChannel> channels;
    std::vector<LogFileStamp> stamps;
    std::string notes;

    const LogFileChannel* Channel(const std::string& name, int nth = 0) const;
    const LogFileSource* Source(const std::string& name) const;
    const LogFileScaling* Scaling(const std::string& name) const;
};

// The engineering value of a raw sample through a scaling item.
double ConvertLogSample(const LogFileScaling& scaling, int raw);

LogFileContents ReadLogFile(const std::string& fileName);

} // namespace qyr::samples
