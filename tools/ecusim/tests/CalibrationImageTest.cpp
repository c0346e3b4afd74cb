/*
 * Checks that a calibration described by a definition ends up in the simulated ECU's memory. A
 * definition built by hand fixes the regions, their checksum addresses and the log table. The
 * region data is written through the image, loaded together with the definition, then compared
 * with the simulator's memory and with its reply to a block read. The other test covers the error
 * text for files that do not exist.
 */
#include "tools/ecusim/CalibrationImage.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qyr::ecusim;
namespace model = qyr::model;

TEST(CalibrationImage, PutsRegionsChecksumsAndTheLogTableIntoMemory)
{
    model::Ini<model::Stdcom> definition("QYR15M4S", "V2.10", 0, 0, 0, 0);
    const char main[20] = "Main", extra[20] = "Extra"; // names are 20 bytes
    ASSERT_TRUE(definition.SetRegionCount(2));
    // Region 0: 0x0200..0x02FF, its checksum at 0x0300; region 1: 0x0400..0x047F, at 0x0301.
    ASSERT_TRUE(definition.SetRegion(
        0, std::make_unique<::model::Region<model::Stdcom>>(256, model::Stdcom(0xC2, 0x00),
                                                            model::Stdcom(0xC3, 0x00), main, 0)));
    ASSERT_TRUE(definition.SetRegion(
        1, std::make_unique<::model::Region<model::Stdcom>>(128, model::Stdcom(0xC4, 0x00),
                                                            model::Stdcom(0xC3, 0x01), extra, 0)));
    definition.SetLogAddress(model::Stdcom(0xC6, 0x10));
    definition.SetLogSlotCount(4);
    model::IniMap<model::Stdcom> image(&definition);
    for (int r = 0; r < 2; ++r) {
        auto data = image.RegionData(r);
        ASSERT_FALSE(data.empty());
        // The step of 3 and the offset of 100 for region 1 make a shifted or swapped copy show:
        // region 0 begins 0, 3, 6 and region 1 begins 100, 103, 106.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(r * 100 + i * 3);
    }

    EcuSimulator ecu;
    LoadCalibrationImage(ecu, definition, image);
    auto memory = ecu.Memory();
    for (int r = 0; r < 2; ++r) {
        auto data = image.RegionData(r);
        const int start = r == 0 ? 0x200 : 0x400;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), memory.begin() + start)) << r;
        uint8_t sum = 0;
        ASSERT_TRUE(image.RegionChecksum(r, sum));
        EXPECT_EQ(ecu.RegionChecksum(r), sum) << "the ECU's sum is the image's";
        EXPECT_EQ(memory[0x300 + r], sum);
    }
    // The log table the definition names answers block reads.
    ecu.PokeBytes(0x610, {0xC2, 0x05, 0xC2, 0x06, 0xC2, 0x07, 0xC2, 0x08});
    // The four slots hold byte reads of 0x0205 to 0x0208. The reply is the command byte and then
    // one byte a slot, in table order.
    auto handled = ecu.Handle({0x60}, 38400);
    ASSERT_TRUE(handled);
    EXPECT_EQ(handled->reply, (std::vector<uint8_t>{0x60, memory[0x205], memory[0x206],
                                                    memory[0x207], memory[0x208]}));
}

TEST(CalibrationImage, SaysWhyFilesCannotBeLoaded)
{
    EcuSimulator ecu;
    std::string error;
    EXPECT_FALSE(
        LoadCalibrationFiles(ecu, "/nonexistent/M4Sport.zin", "/nonexistent/M4Sport.cal", error));
    EXPECT_NE(error.find("definition"), std::string::npos) << error;
}
