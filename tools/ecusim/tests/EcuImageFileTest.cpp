/*
 * Tests the text form of an ECU image and what the simulator and the engine model make of an
 * image. A small image built in code goes through text and back, is loaded into a simulator whose
 * memory and replies are checked, and is turned into cell conversions and maps over their axes.
 * Malformed texts are parsed separately and must be refused with a message that says what is
 * wrong.
 */
#include "tools/ecusim/EcuImage.h"

#include <gtest/gtest.h>

#include <string>

using namespace qyr::ecusim;

namespace {

// Builds a fresh image on each call, so a test may change its copy without affecting another. It
// has one item for each form of scaling, a table, and a map that refers to the table by name.
EcuImage SmallImage()
{
    EcuImage image;
    image.type = "QYRTEST1";
    image.version = "V1.00";
    image.bigEndian = false;
    // Each region is start, size and checksum address: the first covers 0x0200..0x02FF and the
    // second 0x0400..0x047F. Both checksums lie outside the bytes they sum.
    image.regions = {{0x0200, 0x0100, 0x0300}, {0x0400, 0x0080, 0x0301}};
    image.logTable = std::make_pair(uint16_t(0x0610), 4);
    image.passwords = std::array<uint16_t, 6>{0x3F0, 0x3F1, 0x3F2, 0x3F3, 0x3F4, 0x3F5};
    // The control byte comes first and the acknowledge second. They follow the two checksum
    // addresses and lie outside both regions, so writing a code does not alter a region's sum.
    image.programControl = std::make_pair(uint16_t(0x0302), uint16_t(0x0303));
    // 70 is not a multiple of the 32 bytes a text line holds, so the last line is a short one. The
    // values wrap: index 36 gives 252 and index 37 gives 259 - 256 = 3.
    std::vector<uint8_t> bytes(70);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    image.blocks.emplace_back(0x0200, bytes);
    // The kind is left at its default, and the tests find this item as a Param. The scaling is
    // left alone too, which makes the value equal to the raw number.
    ImageItem speed;
    speed.name = "Engine Speed";
    speed.cell.address = 0x0000;
    speed.cell.word = true;
    ImageItem trim;
    trim.kind = ImageItem::Kind::Option;
    trim.name = "Fuel Trim";
    trim.cell.address = 0x0010;
    trim.cell.isSigned = true;
    // 0.5 and -1.25 have exact binary forms, so the conversion tests can compare results for
    // equality.
    trim.cell.scaling.scale = 0.5;
    trim.cell.scaling.offset = -1.25;
    ImageItem lambda;
    lambda.name = "Lambda";
    lambda.cell.address = 0x0006;
    lambda.cell.scaling.kind = ImageScaling::Kind::Lookup;
    // Pairs of raw number and value, in rising order of both. The two segments have different
    // slopes, so an interpolation over the wrong segment would show.
    lambda.cell.scaling.points = {{0, 0.65}, {128, 1.0}, {255, 1.4}};
    ImageItem flags;
    flags.kind = ImageItem::Kind::Option;
    flags.name = "Log Always";
    flags.cell.address = 0x0A21;
    flags.cell.scaling.kind = ImageScaling::Kind::Bits;
    flags.cell.scaling.mask = 0x02;
    ImageItem sites;
    sites.kind = ImageItem::Kind::Table;
    sites.name = "RPM Sites";
    sites.cell.address = 0x1400;
    sites.cell.word = true;
    sites.count = 16;
    ImageItem fuel;
    fuel.kind = ImageItem::Kind::Map;
    fuel.name = "Fuel";
    fuel.cell.address = 0x1000;
    fuel.cell.scaling.scale = 0.1;
    fuel.xCount = 16;
    fuel.yCount = 8;
    // The two axes take the two possible forms. The x sites come from the table of that name,
    // while the y sites are computed as 20, 35, 50 and so on up to 20 + 7 * 15 = 125.
    fuel.x.table = "RPM Sites";
    fuel.y.start = 20;
    fuel.y.step = 15;
    // The order matters: the round trip compares items index by index, and the axis test reaches
    // "RPM Sites" as items[4].
    image.items = {speed, trim, lambda, flags, sites, fuel};
    return image;
}

} // namespace

TEST(EcuImageFile, ReadsBackWhatItWrites)
{
    const EcuImage image = SmallImage();
    const std::string text = FormatEcuImage(image);
    std::string error;
    const auto read = ParseEcuImage(text, error);
    // The text is printed on failure, because the parser's message refers to a line of it.
    ASSERT_TRUE(read) << error << "\n" << text;
    EXPECT_EQ(read->type, "QYRTEST1");
    EXPECT_EQ(read->version, "V1.00");
    EXPECT_FALSE(read->bigEndian);
    ASSERT_EQ(read->regions.size(), 2u);
    EXPECT_EQ(read->regions[1].start, 0x0400);
    EXPECT_EQ(read->regions[1].size, 0x0080);
    EXPECT_EQ(read->regions[1].checksum, 0x0301);
    EXPECT_EQ(read->logTable, image.logTable);
    EXPECT_EQ(read->passwords, image.passwords);
    EXPECT_EQ(read->programControl, image.programControl);
    // 70 bytes go as lines of 32: the memory they make is the same.
    std::vector<uint8_t> written(kImageMemorySize), back(kImageMemorySize);
    // Blocks are laid into zeroed memory before comparing, since the split into blocks is allowed
    // to change while the bytes and their addresses are not.
    for (const auto& [address, bytes] : image.blocks)
        std::copy(bytes.begin(), bytes.end(), written.begin() + address);
    for (const auto& [address, bytes] : read->blocks)
        std::copy(bytes.begin(), bytes.end(), back.begin() + address);
    EXPECT_EQ(back, written);
    // The single block of 70 bytes comes back as 32 + 32 + 6.
    EXPECT_EQ(read->blocks.size(), 3u);
    ASSERT_EQ(read->items.size(), image.items.size());
    for (size_t i = 0; i < image.items.size(); ++i) {
        const ImageItem &a = image.items[i], &b = read->items[i];
        SCOPED_TRACE(a.name);
        EXPECT_EQ(b.kind, a.kind);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.cell.address, a.cell.address);
        EXPECT_EQ(b.cell.word, a.cell.word);
        EXPECT_EQ(b.cell.isSigned, a.cell.isSigned);
        EXPECT_EQ(b.cell.scaling.kind, a.cell.scaling.kind);
        // Compared exactly, although 0.1 has no exact binary form: the text must keep enough
        // digits to give back the same number.
        EXPECT_EQ(b.cell.scaling.scale, a.cell.scaling.scale);
        EXPECT_EQ(b.cell.scaling.offset, a.cell.scaling.offset);
        EXPECT_EQ(b.cell.scaling.points, a.cell.scaling.points);
        EXPECT_EQ(b.cell.scaling.mask, a.cell.scaling.mask);
        EXPECT_EQ(b.count, a.count);
        EXPECT_EQ(b.xCount, a.xCount);
        EXPECT_EQ(b.yCount, a.yCount);
        EXPECT_EQ(b.x.table, a.x.table);
        EXPECT_EQ(b.y.start, a.y.start);
        EXPECT_EQ(b.y.step, a.y.step);
    }
    // The image a user edits: comments, blank lines and hex or decimal numbers.
    const auto edited = ParseEcuImage("# mine\n\nqyr-ecu-image 1\n"
                                      "param \"Gear\" 16 byte linear 1 0  \r\n",
                                      error);
    // The record ends in two spaces and a carriage return, which must not be taken for an extra
    // field. The header is on the third line, so comments and blank lines may come before it.
    ASSERT_TRUE(edited) << error;
    ASSERT_NE(edited->Find(ImageItem::Kind::Param, "Gear"), nullptr);
    EXPECT_EQ(edited->Find(ImageItem::Kind::Param, "Gear")->cell.address, 16);
    // A lookup needs the kind to match as well as the name.
    EXPECT_EQ(edited->Find(ImageItem::Kind::Option, "Gear"), nullptr);
}

TEST(EcuImageFile, RefusesAMalformedImageNamingTheLine)
{
    const std::string head = "qyr-ecu-image 1\n";
    const struct
    {
        std::string text;
        // Part of the expected message. It is searched for inside the whole message, so the
        // wording around it may change without breaking the case.
        const char* error;
    } cases[] = {
        {"", "empty: not an ECU image"},
        {"qyr-ecu-image 2\n", "line 1: not an ECU image"},
        {"M4Sport definition\n", "line 1: not an ECU image"},
        {head + "identity QYR15M4SX V2.10\n", "line 2: the type has at most 8 characters"},
        {head + "byte-order middle\n", "line 2: the byte order is big or little, not middle"},
        {head + "region 0x1F00 0x0200 0x1FFF\n", "line 2: the region passes the end"},
        {head + "region 0x2000 1 0\n", "line 2: the start 0x2000 is outside 0..8191"},
        {head + "log-table 0x1FFC 4\n", "line 2: the log table passes the end"},
        {head + "passwords 1 2 3 4 5\n", "line 2: lacks a password address"},
        {head + "program-control 0x0300\n", "line 2: lacks the acknowledge address"},
        {head + "program-control 0x0300 0x2000\n", "line 2: the acknowledge address 0x2000 is"},
        {head + "bytes 0x1FFF 01 02\n", "line 2: the bytes pass the end of the memory"},
        {head + "bytes 0 1 02\n", "line 2: a byte is two hex digits, not 1"},
        {head + "bytes 0 0G\n", "line 2: a byte is two hex digits, not 0G"},
        {head + "param Gear 16 byte linear 1 0\n", "line 2: needs a name in double quotes"},
        {head + "param \"Gear 16 byte linear 1 0\n", "line 2: a name lacks its closing quote"},
        {head + "param \"Gear\" 16 long linear 1 0\n", "line 2: the size is byte, word"},
        {head + "param \"Gear\" 16 byte linear 0 0\n", "line 2: the scale is 0"},
        {head + "param \"Gear\" 16 byte linear 1 x\n", "line 2: the offset is not a number: x"},
        {head + "param \"Gear\" 16 byte linear 1 0 9\n", "line 2: has more than it needs: 9"},
        {head + "param \"Gear\" 16 byte cubic 1\n", "line 2: the scaling is linear, lookup"},
        {head + "param \"Gear\" 16 byte lookup\n", "line 2: a lookup needs at least one point"},
        {head + "param \"Gear\" 16 byte lookup 0.5:1\n", "line 2: a lookup point is RAW:VALUE"},
        {head + "param \"Gear\" 16 byte bits 0\n", "line 2: the mask 0 is outside 1..65535"},
        {head + "param \"Gear\" 8191 word linear 1 0\n", "passes the end of the memory"},
        {head + "table \"T\" 0x1FF0 byte 17 linear 1 0\n", "\"T\" passes the end of the memory"},
        {head + "map \"Fuel\" 0x1000 byte 16 16 y 0:1 x 0:1 linear 1 0\n",
         "line 2: needs its x axis"},
        {head + "map \"Fuel\" 0x1000 byte 16 16 x 0 y 0:1 linear 1 0\n",
         "line 2: an axis is a table's \"NAME\" or START:STEP, not 0"},
        {head + "map \"Fuel\" 0x1000 byte 16 16 x \"RPM\" y 0:1 linear 1 0\n",
         "the map \"Fuel\" names no table of the image: \"RPM\""},
        {head + "checksum 0x0FFF\n", "line 2: unknown record checksum"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseEcuImage(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n  said: " << error;
    }
}

TEST(EcuImage, LoadsMemoryRegionsLogTableAndIdentity)
{
    const EcuImage image = SmallImage();
    EcuSimulator ecu;
    LoadEcuImage(ecu, image);
    // A copy taken now; the poke further down is seen only through a new call to Memory().
    const auto memory = ecu.Memory();
    for (size_t i = 0; i < 70; ++i)
        EXPECT_EQ(memory[0x200 + i], uint8_t(i * 7)) << i;
    // The region's sum at its checksum address, kept by the ECU from now on.
    uint8_t sum = 0;
    // The rest of the region is zero, so these 70 bytes make the whole sum: 7 * 2415 = 16905,
    // which is 9 modulo 256.
    for (size_t i = 0; i < 70; ++i)
        sum = uint8_t(sum + i * 7);
    EXPECT_EQ(memory[0x300], sum);
    // Region 1 was all zero, so this one byte is its sum. The checksum byte is renewed by the poke
    // itself, with no further call.
    ecu.PokeBytes(0x0400, {0x11});
    EXPECT_EQ(ecu.Memory()[0x301], 0x11) << "region 1's sum, at its own checksum address";
    // The log table answers block reads.
    ecu.PokeBytes(0x610, {0xC2, 0x05, 0xC2, 0x06, 0xC2, 0x07, 0xC2, 0x08});
    auto handled = ecu.Handle({0x60}, 38400);
    ASSERT_TRUE(handled);
    EXPECT_EQ(handled->reply, (std::vector<uint8_t>{0x60, memory[0x205], memory[0x206],
                                                    memory[0x207], memory[0x208]}));
    // The identity is the type directly followed by the version, with zeros up to the full size.
    // The type here fills all 8 characters, so the version begins at index 8.
    std::vector<uint8_t> identity(kIdentitySize, 0);
    const std::string text = "QYRTEST1V1.00";
    std::copy(text.begin(), text.end(), identity.begin());
    EXPECT_EQ(ImageIdentity(image), identity);
}

// A code written to the programming control is carried out as a programming ECU does: the
// control reads busy, then 0, and the acknowledge says it went well. Without it the
// calibration program's wait for the control to clear would never end.
TEST(EcuImage, CarriesOutACodeWrittenToItsProgrammingControl)
{
    EcuSimulator ecu;
    LoadEcuImage(ecu, SmallImage());
    // Reads the byte at 0x0300 + low over the link and returns the value in the reply's fourth
    // byte. -1 stands for no reply or one of the wrong length, and cannot be confused with a byte.
    const auto read = [&](uint8_t low) {
        const auto handled = ecu.Handle({0xC3, low}, 38400);
        return handled && handled->reply.size() == 4 ? int(handled->reply[3]) : -1;
    };
    EXPECT_EQ(read(0x02), 0) << "idle before anything is written";
    // Writes the code 128 to the control byte at 0x0302.
    ASSERT_TRUE(ecu.Handle({0x83, 0x02, 0, 128}, 38400));
    EXPECT_EQ(read(0x03), 0) << "no acknowledge while busy";
    int busy = 0;
    // Each read of the control is a poll that brings the end of the busy time nearer. The limit of
    // 10 makes a control that never clears fail the test instead of hanging it.
    while (busy < 10 && read(0x02) != 0)
        ++busy;
    EXPECT_GE(busy, 1);
    EXPECT_LT(busy, 10);
    EXPECT_EQ(read(0x03), 1);

    // An image without the record leaves the control as plain memory.
    EcuImage plain = SmallImage();
    plain.programControl.reset();
    EcuSimulator other;
    LoadEcuImage(other, plain);
    ASSERT_TRUE(other.Handle({0x83, 0x02, 0, 128}, 38400));
    // With no program control set, nothing clears the byte, so the written code stays.
    EXPECT_EQ(other.Peek(0x0302), 128);
}

TEST(EcuImage, ConvertsByTheCellsOwnScaling)
{
    const EcuImage image = SmallImage();
    const EngineCell trim = EngineCellOf(image.Find(ImageItem::Kind::Option, "Fuel Trim")->cell);
    EXPECT_EQ(trim.toValue(0xFE), -2.25) << "a signed byte: -2 * 0.5 - 1.25";
    EXPECT_EQ(trim.toValue(0x02), -0.25);
    // The raw number comes back as a signed integer, -2, and not as the byte 0xFE that stands for
    // it in memory.
    EXPECT_EQ(trim.toRaw(-2.25), -2);
    // (-1.0 + 1.25) / 0.5 is exactly 0.5, which rounds to 1.
    EXPECT_EQ(trim.toRaw(-1.0), 1) << "0.5 steps round half away from zero";
    EXPECT_EQ(trim.toRaw(1000.0), 127) << "held at the top of the signed byte";
    EXPECT_EQ(trim.toRaw(-1000.0), -128);

    const EngineCell speed = EngineCellOf(image.Find(ImageItem::Kind::Param, "Engine Speed")->cell);
    EXPECT_EQ(speed.toValue(0xFFFF), 65535.0);
    // An unsigned word is held within 0..65535 at both ends instead of wrapping.
    EXPECT_EQ(speed.toRaw(70000.0), 65535);
    EXPECT_EQ(speed.toRaw(-5.0), 0);

    const EngineCell lambda = EngineCellOf(image.Find(ImageItem::Kind::Param, "Lambda")->cell);
    EXPECT_FLOAT_EQ(float(lambda.toValue(0)), 0.65f);
    // 64 is halfway from 0 to 128, so the value is halfway from 0.65 to 1.0.
    EXPECT_FLOAT_EQ(float(lambda.toValue(64)), 0.825f);
    EXPECT_FLOAT_EQ(float(lambda.toValue(255)), 1.4f);
    EXPECT_EQ(lambda.toRaw(1.0), 128);
    // (0.9 - 0.65) / 0.35 * 128 is 91.4. Unlike the linear scaling, a lookup cuts the fraction off
    // rather than rounding it.
    EXPECT_EQ(lambda.toRaw(0.9), 91) << "toward zero between the points: 91.4";
    EXPECT_EQ(lambda.toRaw(0.1), 0) << "held below the first point";
    EXPECT_EQ(lambda.toRaw(2.0), 255) << "held above the last point";

    const EngineCell flags = EngineCellOf(image.Find(ImageItem::Kind::Option, "Log Always")->cell);
    // 0xFF & 0x02 is 2: the masked bits stay in their place and are not shifted down to 1.
    EXPECT_EQ(flags.toValue(0xFF), 2.0) << "only the mask's bits";

    const auto log = InternalLogLayoutOfImage(image);
    EXPECT_FALSE(log) << "no \"Log Rate\": no log of its own";
}

TEST(EcuImage, GivesTheEngineItsMapsOverTheirAxes)
{
    EcuImage image = SmallImage();
    std::vector<std::string> missing;
    EngineLayout layout = EngineLayoutOfImage(image, missing);
    // Manifold pressure is reported as missing, while the absent ignition map is not: it is just
    // left empty in the layout.
    EXPECT_EQ(missing, std::vector<std::string>{"Manifold Pressure"});
    EXPECT_FALSE(layout.bigEndian);
    ASSERT_TRUE(layout.live[size_t(Live::EngineSpeed)]);
    EXPECT_TRUE(layout.live[size_t(Live::EngineSpeed)]->word);
    ASSERT_TRUE(layout.fuel);
    EXPECT_EQ(layout.fuel->cells.address, 0x1000);
    ASSERT_TRUE(layout.fuel->x.table);
    EXPECT_EQ(layout.fuel->x.table->address, 0x1400);
    EXPECT_EQ(layout.fuel->x.count, 16);
    // An axis without a table is computed from start and step, so code that uses an axis must test
    // the table first.
    EXPECT_FALSE(layout.fuel->y.table);
    EXPECT_EQ(layout.fuel->y.start, 20.0);
    EXPECT_EQ(layout.fuel->y.step, 15.0);
    EXPECT_EQ(layout.fuel->y.count, 8);
    EXPECT_FALSE(layout.ignition);
    // An axis table shorter than its map leaves the map unused.
    image.items[4].count = 12;
    // Twelve sites cannot serve the map's 16 columns. Only the fuel map is looked at here, so it
    // does not matter that the list of missing names is used again.
    EXPECT_FALSE(EngineLayoutOfImage(image, missing).fuel);
}
