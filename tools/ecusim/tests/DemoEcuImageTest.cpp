// The demo's ECU image as qyrsamples writes it: the values the sample writer chose, found at
// the places it declared, and the same places and scalings as the calibration program reads
// from the demo definition.

#include "tools/ecusim/tests/EngineFixture.h"

#include "tools/ecusim/EcuImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace qyr::ecusim;
using qyr::ecusim::testing::DemoFiles;
namespace model = qyr::model;

namespace {

std::vector<uint8_t> MemoryOf(const EcuImage& image)
{
    std::vector<uint8_t> memory(kImageMemorySize, 0);
    for (const auto& [address, bytes] : image.blocks)
        std::copy(bytes.begin(), bytes.end(), memory.begin() + address);
    return memory;
}

EcuImage DemoImage()
{
    std::string error;
    auto image = ReadEcuImageFile(DemoFiles::Get().ecuImage, error);
    EXPECT_TRUE(image) << error;
    return image ? *image : EcuImage{};
}

// A value as the program stores it: a float, less its offset, over its float scale, rounded
// half away from zero.
int Raw(double value, float scale, float offset = 0.0f)
{
    const double e = (double(float(value)) - offset) / scale;
    return int(std::trunc(e >= 0 ? e + 0.5 : e - 0.5));
}

} // namespace

// Worked out here from the demo's own numbers, so that a place misread when the calibration is
// laid out shows as values that are not where the demo put them.
TEST(DemoEcuImage, HoldsTheDemoValuesWhereTheDemoPutsThem)
{
    ASSERT_TRUE(DemoFiles::Get().written);
    const EcuImage image = DemoImage();
    const std::vector<uint8_t> memory = MemoryOf(image);
    EXPECT_EQ(image.type, "QYR15M4S");
    EXPECT_EQ(image.version, "V2.10");
    EXPECT_EQ(std::string(memory.begin() + 0x0800, memory.begin() + 0x080C), "M4 Demo Road")
        << "the calibration name at the start of the main region";
    EXPECT_EQ(memory[0x0884] * 256 + memory[0x0885], 7200) << "\"Rev Limit\", a word, high first";
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(memory[0x1400 + 2 * i] * 256 + memory[0x1401 + 2 * i], 500 + 500 * i)
            << "\"RPM Sites\" " << i;
        EXPECT_EQ(memory[0x1420 + i], 20 + 15 * i) << "\"Load Sites\" " << i;
    }
    // "Fuel" at 0x1000 and "Ignition" at 0x1100, 16 by 16, cell (x, y) at x * 16 + y.
    for (int x = 0; x < 16; ++x) {
        for (int y = 0; y < 16; ++y) {
            const double rpm = 500.0 + 500.0 * x, load = 20.0 + 15.0 * y;
            const double ve = 0.8 + 0.15 * std::sin(std::numbers::pi * rpm / 8000.0);
            const double fuel = 1.2 + load / 250.0 * 12.0 * ve;
            const double ignition = std::max(0.0, 8.0 + 30.0 * rpm / 8000.0 - 18.0 * load / 250.0);
            EXPECT_EQ(memory[0x1000 + x * 16 + y], Raw(fuel, 0.1f)) << "Fuel " << x << "," << y;
            EXPECT_EQ(memory[0x1100 + x * 16 + y], Raw(ignition, 0.5f, -10.0f))
                << "Ignition " << x << "," << y;
        }
    }
    // Each region's last byte is its sum.
    for (const ImageRegion& region : image.regions) {
        uint8_t sum = 0;
        for (int i = 0; i + 1 < region.size; ++i)
            sum = uint8_t(sum + memory[region.start + i]);
        EXPECT_EQ(region.checksum, region.start + region.size - 1);
        EXPECT_EQ(memory[region.checksum], sum) << region.start;
    }
}

// Two readings of the demo that share no code agree: the image's and the calibration
// program's of the definition and calibration files.
TEST(DemoEcuImage, AgreesWithTheDefinitionAsTheProgramReadsIt)
{
    const DemoFiles& files = DemoFiles::Get();
    ASSERT_TRUE(files.written);
    const EcuImage image = DemoImage();
    EcuSimulator fromImage, fromFiles;
    LoadEcuImage(fromImage, image);
    std::shared_ptr<model::Ini<model::Stdcom>> definition;
    std::string error;
    ASSERT_TRUE(LoadCalibrationFiles(fromFiles, files.definition, files.calibration, error, nullptr,
                                     &definition))
        << error;
    EXPECT_EQ(fromImage.Memory(), fromFiles.Memory());
    EXPECT_EQ(ImageIdentity(image), IdentityOf(*definition));
    ASSERT_TRUE(image.passwords);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ((*image.passwords)[size_t(i)], definition->PasswordAddress(i).Address()) << i;
    ASSERT_TRUE(image.logTable);
    EXPECT_EQ(image.logTable->first, definition->LogAddress().Address());
    EXPECT_EQ(image.logTable->second, definition->LogSlotCount());
    EXPECT_EQ(image.bigEndian, definition->BigEndian() != 0);
    ASSERT_TRUE(image.programControl);
    EXPECT_EQ(image.programControl->first, definition->PctlAddress().Address());
    EXPECT_EQ(image.programControl->second, definition->PackAddress().Address());

    // Every item the definition has, in the image at the same place and of the same form.
    size_t counted = 0;
    const auto same = [&](ImageItem::Kind kind, const model::ComType<model::Stdcom>* item) {
        ASSERT_NE(item, nullptr);
        ++counted;
        const ImageItem* mine = image.Find(kind, item->Name());
        ASSERT_NE(mine, nullptr) << item->Name();
        EXPECT_EQ(mine->cell.address, item->Address().Address()) << item->Name();
        EXPECT_EQ(mine->cell.word, item->IsWord()) << item->Name();
        EXPECT_EQ(mine->cell.isSigned, item->IsSigned()) << item->Name();
        EXPECT_EQ(mine->cell.scaling.kind == ImageScaling::Kind::Bits, item->IsBitField())
            << item->Name();
        if (item->IsBitField()) {
            EXPECT_EQ(mine->cell.scaling.mask, item->Mask()) << item->Name();
        }
    };
    for (int i = 0; i < definition->ParamCount(); ++i)
        same(ImageItem::Kind::Param, definition->GetParam(i));
    for (int i = 0; i < definition->OptionCount(); ++i)
        same(ImageItem::Kind::Option, definition->GetOption(i));
    for (int i = 0; i < definition->TableCount(); ++i) {
        same(ImageItem::Kind::Table, definition->GetTable(i));
        const auto* table = definition->GetTable(i);
        EXPECT_EQ(image.Find(ImageItem::Kind::Table, table->Name())->count, table->Count());
    }
    for (int i = 0; i < definition->MapCount(); ++i) {
        same(ImageItem::Kind::Map, definition->GetMap(i));
        const auto* map = definition->GetMap(i);
        const ImageItem* mine = image.Find(ImageItem::Kind::Map, map->Name());
        EXPECT_EQ(mine->xCount, map->XCount()) << map->Name();
        EXPECT_EQ(mine->yCount, map->YCount()) << map->Name();
    }
    EXPECT_EQ(counted, image.items.size()) << "the image has nothing the definition lacks";

    // The engine's cells convert alike, raw to value and back.
    std::vector<std::string> missing;
    const EngineLayout mine = EngineLayoutOfImage(image, missing);
    const EngineLayout program = EngineLayoutOf(definition, missing);
    EXPECT_TRUE(missing.empty());
    const auto alike = [](const EngineCell& a, const EngineCell& b, const std::string& what) {
        EXPECT_EQ(a.address, b.address) << what;
        EXPECT_EQ(a.word, b.word) << what;
        const int top = a.word ? 0xFFFF : 0xFF;
        for (int raw = 0; raw <= top; raw += a.word ? 97 : 1) {
            EXPECT_EQ(a.toValue(raw), b.toValue(raw)) << what << " raw " << raw;
            const double value = b.toValue(raw);
            for (double near : {value, value + 0.0013, value - 0.0071})
                EXPECT_EQ(a.toRaw(near), b.toRaw(near)) << what << " value " << near;
        }
        EXPECT_EQ(a.toRaw(1e9), b.toRaw(1e9)) << what;
        EXPECT_EQ(a.toRaw(-1e9), b.toRaw(-1e9)) << what;
    };
    for (size_t i = 0; i < kLiveCount; ++i) {
        const std::string name = LiveName(static_cast<Live>(i));
        ASSERT_EQ(bool(mine.live[i]), bool(program.live[i])) << name;
        if (mine.live[i])
            alike(*mine.live[i], *program.live[i], name);
    }
    const std::pair<const std::optional<EngineMap>*, const std::optional<EngineMap>*> maps[] = {
        {&mine.fuel, &program.fuel},
        {&mine.lambdaTarget, &program.lambdaTarget},
        {&mine.ignition, &program.ignition}};
    for (const auto& [a, b] : maps) {
        ASSERT_TRUE(*a && *b);
        alike((*a)->cells, (*b)->cells, "map");
        for (const auto& [axisA, axisB] : {std::pair{&(*a)->x, &(*b)->x}, {&(*a)->y, &(*b)->y}}) {
            EXPECT_EQ(axisA->count, axisB->count);
            ASSERT_EQ(bool(axisA->table), bool(axisB->table));
            if (axisA->table)
                alike(*axisA->table, *axisB->table, "axis table");
            else
                EXPECT_EQ(axisA->start, axisB->start);
        }
    }
}
