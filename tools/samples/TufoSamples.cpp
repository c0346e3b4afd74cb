/*
 * Builds a logger setup as a tree of items and, apart from it, the bytes of a raw log. The two
 * share only the rate code and the inputs, which a caller has to pass alike to both if the log is
 * to fit the setup.
 */
#include "tools/samples/TufoSamples.h"

#include "tools/samples/DemoLogFiles.h"

namespace qyr::samples {

namespace {

void PutLe16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

// The sample period in milliseconds; codes outside 3 to 8 give 1000, which means one row per
// record.
int PeriodOf(int rateCode)
{
    switch (rateCode) {
    case 3:
        return 10;
    case 4:
        return 20;
    case 5:
        return 50;
    case 6:
        return 100;
    case 7:
        return 200;
    case 8:
        return 500;
    default:
        return 1000;
    }
}

} // namespace

VlmNode TufoSetupTree(std::optional<uint8_t> rateCode, const std::vector<TufoInput>& inputs,
                      bool channels)
{
    VlmNode root = Node(0, "root");
    VlmNode logger = Node(21, "logger");
    logger.Set(Text(1002, "Tufo"));
    if (rateCode)
        logger.Set(U8(1050, *rateCode));
    if (channels)
        logger.Add(LinearScaling("Raw", 1, 0));
    for (const TufoInput& in : inputs) {
        VlmNode input = Node(100, "input:" + in.name);
        input.Set(Text(1002, in.name));
        if (in.kind)
            input.Set(U16(1051, *in.kind));
        if (in.add)
            input.Set(U8(1090, *in.add));
        if (in.word)
            input.Set(U16(1059, *in.word));
        logger.Add(std::move(input));
    }
    // Channels name their input by the label "input:" plus its name, so two inputs of one name
    // would share a label. Without a rate code they take code 3.
    if (channels)
        for (const TufoInput& in : inputs)
            logger.Add(Channel(in.name, rateCode.value_or(3), "Raw", "input:" + in.name));
    root.Add(std::move(logger));
    return root;
}

std::vector<uint8_t> TufoRawLog(const TufoStart& start, int inputs, int rateCode, int records,
                                const std::function<uint16_t(int, int64_t)>& value,
                                const std::map<int, uint8_t>& markers)
{
    const int rows = 1000 / PeriodOf(rateCode);
    std::vector<uint8_t> bytes;
    // Code 5 with 2 inputs gives 20 rows, so a record takes 5 + 20 * 2 * 2 = 85 bytes.
    bytes.reserve(18 + size_t(records) * (size_t(inputs) * rows * 2 + 5));
    for (uint16_t field : {start.second, start.minute, start.hour, start.day, start.month0,
                           start.year1900, uint16_t(0), uint16_t(0), uint16_t(0)})
        PutLe16(bytes, field);
    for (int k = 0; k < records; ++k) {
        const auto stamp = uint32_t(k);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(stamp >> shift));
        const auto marker = markers.find(k);
        bytes.push_back(marker == markers.end() ? 255 : marker->second);
        // Sample numbers run on across records: with 20 rows, row 3 of record 2 is sample 43.
        for (int row = 0; row < rows; ++row)
            for (int i = 0; i < inputs; ++i)
                PutLe16(bytes, value(i, int64_t(k) * rows + row));
    }
    return bytes;
}

} // namespace qyr::samples
