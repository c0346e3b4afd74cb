/*
 * Checks the dash file format byte by byte, then follows dashes through the code that uses it.
 * Records built by Sample go through EncodeDash or WriteDashFile and come back through DecodeDash
 * or ReadDashFile, which are also fed damaged bytes. From there a dash becomes an editor list,
 * scaled to the panel, or a run-time list, scaled to the client area. Further tests cover how file
 * names are made and found, and whether the demo dash is readable. The readers take the number of
 * parameters in the definition, and Sample refers to parameter 2, so tests that compare whole
 * records pass 3.
 */
#include "calprog/link/DashFile.h"
#include "calprog/link/DashDispList.h"
#include "calprog/link/DispList.h"
#include "calprog/model/RegFunc.h"

#include "calprog/link/tests/DashTestSupport.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoFiles.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

using namespace qyr::link;

namespace {

// Bytes placed at stated offsets, so the expected file is built independently of the writer.
class Bytes
{
public:
    // The zero fill matters: bytes that no call sets are expected to be 0 in the file, such as the
    // rest of a title field.
    explicit Bytes(size_t size) : data(size, 0) {}
    void I32(size_t at, int32_t v)
    {
        // Lowest byte first on any machine: 812 is 0x32C and becomes 2C 03 00 00. The cast to
        // unsigned makes the shift give plain bits for negative values too.
        for (int i = 0; i < 4; ++i)
            data.at(at + i) = uint8_t(uint32_t(v) >> (8 * i));
    }
    // The float's bit pattern is stored, not its rounded value: 12.5 becomes 0x41480000.
    void F32(size_t at, float v) { I32(at, int32_t(std::bit_cast<uint32_t>(v))); }
    // No NUL is copied; the zeros already in the buffer end the text.
    void Text(size_t at, const std::string& s) { std::memcpy(&data.at(at), s.data(), s.size()); }
    std::vector<uint8_t> data;
};

// The index goes into background, title and x, so records of one file can be told apart and a
// swapped or dropped one is noticed.
DashElementRecord Sample(int32_t type, int i)
{
    DashElementRecord e = DefaultDashElement(DashElementType(type));
    e.background = 0x010203 + i;
    e.fill = 0x040506;
    e.line = 0x070809;
    e.blockMax = 12.5f;
    e.blockMin = -2.25f;
    e.upperLimit = NoLimit;
    e.lowerLimit = -NoLimit;
    e.tickSize = 2.5f;
    e.blockSize = 0.5f;
    e.title = "Title " + std::to_string(i);
    e.param = 2;
    e.fontName = "Courier New";
    e.fontSize = 17;
    e.rateClass = 3;
    e.x = 10 + i;
    e.y = 20;
    e.width = 300;
    e.height = 200;
    return e;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a test reads it back.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators skip no white space, which formatted reading would do even in binary
    // mode.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(DashFile, WritesHeadAndRecordsAtTheirOffsets)
{
    DashFile dash;
    // The count is left at 0 on purpose of the test: the writer has to take it from the elements,
    // which is why 2 is expected at offset 40.
    dash.header = {true, 812, 577, 0, 0x112233, 0x445566};
    dash.elements = {Sample(CircularTacho, 0), Sample(LimitMarks, 1)};

    Bytes expected(DashHeaderSize + 2 * DashRecordSize);
    expected.Text(0, "Vo95 Dash File V2.09");
    // The signature's 20 characters end in a NUL, and blanks, not zeros, fill the field up to 32.
    expected.data[20] = 0;
    for (size_t i = 21; i < 32; ++i)
        expected.data[i] = ' ';
    expected.I32(32, 812);
    expected.I32(36, 577);
    expected.I32(40, 2);
    expected.I32(44, 0x112233);
    expected.I32(48, 0x445566);
    for (size_t i = 0; i < 2; ++i) {
        const DashElementRecord& e = dash.elements[i];
        const size_t r = DashHeaderSize + i * DashRecordSize;
        expected.I32(r + 0, e.background);
        expected.I32(r + 4, e.fill);
        expected.I32(r + 8, e.line);
        expected.F32(r + 12, e.blockMax);
        expected.F32(r + 16, e.blockMin);
        expected.F32(r + 20, e.upperLimit);
        expected.F32(r + 24, e.lowerLimit);
        expected.F32(r + 28, e.tickSize);
        expected.F32(r + 32, e.blockSize);
        // The title has 64 bytes, 36 to 99, and the font name 32, 104 to 135; the numbers after
        // them stand at fixed places however short the texts are.
        expected.Text(r + 36, e.title);
        expected.I32(r + 100, e.param);
        expected.Text(r + 104, e.fontName);
        expected.I32(r + 136, e.fontSize);
        expected.I32(r + 140, e.rateClass);
        expected.I32(r + 144, e.type);
        expected.I32(r + 148, e.x);
        expected.I32(r + 152, e.y);
        expected.I32(r + 156, e.width);
        expected.I32(r + 160, e.height);
    }
    const std::vector<uint8_t> written = EncodeDash(dash);
    // Stops here on a wrong length, since the loop below indexes both buffers by the size of one.
    ASSERT_EQ(written.size(), expected.data.size());
    for (size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(written[i], expected.data[i]) << "byte " << i;
}

TEST(DashFile, WriteReadWriteGivesTheSameBytes)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("round.dsh").toStdString();
    DashFile dash;
    dash.header = {true, 640, 480, 0, 0x101010, 255};
    for (int type = FirstDashElementType; type <= LastDashElementType; ++type)
        dash.elements.push_back(Sample(type, type));
    // Fields filled to the last byte their NUL leaves.
    dash.elements[0].title = std::string(63, 'T');
    // 31 characters and the NUL fill the 32 bytes of the font name, as 63 fill the 64 of the
    // title.
    dash.elements[0].fontName = std::string(31, 'F');
    ASSERT_TRUE(WriteDashFile(path, dash));

    DashFile back;
    ASSERT_TRUE(ReadDashFile(path, 3, back));
    EXPECT_TRUE(back.header.hasSignature);
    EXPECT_EQ(back.header.width, 640);
    // The header was written with a count of 0, so 12 can only come from the elements, one for
    // each type.
    EXPECT_EQ(back.header.count, 12);
    ASSERT_EQ(back.elements.size(), dash.elements.size());
    for (size_t i = 0; i < back.elements.size(); ++i)
        EXPECT_EQ(back.elements[i], dash.elements[i]) << "element " << i;
    // Encoding what was read must reproduce the file, which also covers padding and fields that
    // the comparison of elements does not show.
    EXPECT_EQ(EncodeDash(back), ReadBytes(path));
}

TEST(DashFile, EmptyDashKeepsItsColours)
{
    DashFile dash;
    dash.header = {true, 500, 400, 0, 0x123456, 0x00FF00};
    const std::vector<uint8_t> bytes = EncodeDash(dash);
    EXPECT_EQ(bytes.size(), DashHeaderSize);
    DashFile back;
    // With no elements there is no parameter index to check, so a parameter count of 0 is enough.
    ASSERT_TRUE(DecodeDash(bytes.data(), bytes.size(), 0, back));
    EXPECT_TRUE(back.elements.empty());
    EXPECT_EQ(back.header.background, 0x123456);
    EXPECT_EQ(back.header.warning, 0x00FF00);
}

// Each case breaks one rule a hand-edited or damaged file can break.
TEST(DashFile, BadFilesDropBadElements)
{
    // Builds a valid file of the given number of records and then overwrites the count at offset
    // 40, so the two can disagree. It has to happen after encoding, because the encoder writes the
    // true number.
    auto file = [](int records, int32_t count) {
        DashFile dash;
        dash.header = {true, 640, 480, 0, 1, 2};
        for (int i = 0; i < records; ++i) {
            // Small, so that even 300 of them cover less than the window allows.
            DashElementRecord e = Sample(BarTacho, i);
            e.width = 30;
            e.height = 20;
            dash.elements.push_back(e);
        }
        std::vector<uint8_t> bytes = EncodeDash(dash);
        Bytes b(0);
        b.data = bytes;
        b.I32(40, count);
        return b;
    };
    auto record = [](size_t i) { return DashHeaderSize + i * DashRecordSize; };
    const struct
    {
        // The bytes come from a function so that a case can patch its own copy; the check sees the
        // dash after decoding.
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;
        std::function<void(const DashFile&)> check;
    } cases[] = {
        {"count above the records present", [&] { return file(2, 5).data; },
         [](const DashFile& d) { EXPECT_EQ(d.elements.size(), 2u); }},
        {"record cut short",
         [&] {
             // Ten bytes are missing from the third record. A partial record is dropped whole,
             // which leaves two.
             auto b = file(3, 3).data;
             b.resize(b.size() - 10);
             return b;
         },
         [](const DashFile& d) { EXPECT_EQ(d.elements.size(), 2u); }},
        {"negative count", [&] { return file(2, -1).data; },
         [](const DashFile& d) { EXPECT_TRUE(d.elements.empty()); }},
        {"more than 256 records", [&] { return file(300, 300).data; },
         [](const DashFile& d) {
             // The first 256 are kept, so the last title carries index 255. The assertion guards
             // the call to back().
             ASSERT_EQ(d.elements.size(), 256u);
             EXPECT_EQ(d.elements.back().title, "Title 255");
         }},
        {"unknown types",
         [&] {
             Bytes b = file(4, 4);
             // The type stands at offset 144 of a record. 0 and 13 lie just outside the known 1 to
             // 12, and the records around them keep their order.
             b.I32(record(0) + 144, 0);
             b.I32(record(2) + 144, 13);
             return b.data;
         },
         [](const DashFile& d) {
             ASSERT_EQ(d.elements.size(), 2u);
             EXPECT_EQ(d.elements[0].title, "Title 1");
             EXPECT_EQ(d.elements[1].title, "Title 3");
         }},
        {"parameter index past the definition",
         [&] {
             Bytes b = file(3, 3);
             // With three parameters the valid indices are 0 to 2. 3 and -7 both become -1, and
             // the elements themselves stay.
             b.I32(record(0) + 100, 3);
             b.I32(record(1) + 100, -7);
             return b.data;
         },
         [](const DashFile& d) {
             EXPECT_EQ(d.elements[0].param, -1);
             EXPECT_EQ(d.elements[1].param, -1);
             EXPECT_EQ(d.elements[2].param, 2);
         }},
        {"design size of 0",
         [&] {
             Bytes b = file(1, 1);
             // One bad side discards the whole design size: the height of 480 was fine, yet both
             // sides fall back to the old ones and the signature counts as absent. The element is
             // still read.
             b.I32(32, 0);
             return b.data;
         },
         [](const DashFile& d) {
             EXPECT_FALSE(d.header.hasSignature);
             EXPECT_EQ(d.header.width, OldDashWidth);
             EXPECT_EQ(d.header.height, OldDashHeight);
             EXPECT_EQ(d.elements.size(), 1u);
         }},
        {"block size that would loop",
         [&] {
             Bytes b = file(2, 2);
             // A step of 0 does not advance at all. 1e-9 is too small to change a float near
             // -2.25, and even counted exactly it would take over 14 billion steps across the
             // range of 14.75.
             b.F32(record(0) + 32, 0.0f);
             b.F32(record(1) + 32, 1e-9f);
             return b.data;
         },
         [](const DashFile& d) {
             // Kept, but at run time drawn as frame and title only.
             ASSERT_EQ(d.elements.size(), 2u);
             const auto ini = dashtest::Definition();
             TDashDispList run(ini.get());
             run.Assign(d, 640, 480);
             for (int i = 0; i < 2; ++i)
                 EXPECT_FALSE(HasDrawableScale(run.Element(i)->Face())) << i;
             // The corner pixel belongs to the frame, so the line colour there shows that the
             // element was still drawn.
             EXPECT_EQ(DashColourAt(run.Element(0)->Image(), 0, 0), d.elements[0].line);
         }},
        {"names without a NUL",
         [&] {
             Bytes b = file(1, 1);
             // All 64 and 32 bytes are letters. The reader has to stop at the field's end and give
             // up the last byte, which leaves 63 and 31.
             std::memset(&b.data[record(0) + 36], 'A', DashTitleSize);
             std::memset(&b.data[record(0) + 104], 'B', DashFontNameSize);
             return b.data;
         },
         [](const DashFile& d) {
             EXPECT_EQ(d.elements[0].title, std::string(63, 'A'));
             EXPECT_EQ(d.elements[0].fontName, std::string(31, 'B'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.bytes();
        DashFile dash;
        // Damage costs elements, not the file: decoding has to succeed in all these cases.
        ASSERT_TRUE(DecodeDash(bytes.data(), bytes.size(), 3, dash));
        c.check(dash);
    }
}

TEST(DashFile, RefusesAFileThatAsksForMoreThanAScreenShows)
{
    // The elements are squares of the given side. A side of 1 << 20 has an area of 2^40, more than
    // 32 bits hold, so the sums behind the limit need a wider type or a clipped side.
    auto file = [](int32_t width, int32_t height, int elements, int32_t side) {
        DashFile dash;
        dash.header = {true, width, height, 0, 1, 2};
        for (int i = 0; i < elements; ++i) {
            DashElementRecord e = Sample(BarTacho, i);
            e.width = side;
            e.height = side;
            dash.elements.push_back(e);
        }
        return EncodeDash(dash);
    };
    // An element counts for at most one window of area, however large it claims to be. Four
    // oversized ones in an 800 x 600 dash therefore just reach the limit of 4 windows and are
    // taken, while 256 are refused.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why; // empty: taken
    } cases[] = {
        {"a screen's size", file(MaxDashSide, MaxDashSide, 4, 200), ""},
        {"wider than any screen", file(MaxDashSide + 1, 600, 1, 10),
         "its design size of 4097 x 600 is larger than a screen (at most 4096 x 4096)"},
        {"taller than any screen", file(800, 1 << 30, 1, 10),
         "its design size of 800 x 1073741824 is larger than a screen (at most 4096 x 4096)"},
        // Each whole-window element costs a window-sized image.
        {"four windows of elements", file(800, 600, 4, 1 << 20), ""},
        {"256 windows of elements", file(800, 600, 256, 1 << 20),
         "its elements together cover more than 4 windows"},
    };
    QTemporaryDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DashFile dash;
        std::string why;
        // An empty reason means the file is taken, so the reason's first character gives the
        // expected result, and the text must stay empty on success.
        EXPECT_EQ(DecodeDash(c.bytes.data(), c.bytes.size(), 3, dash, &why), !*c.why);
        EXPECT_EQ(why, c.why);
        const std::string path = folder.filePath("big.dsh").toStdString();
        WriteBytes(path, c.bytes);
        std::string error;
        EXPECT_EQ(ReadDashFile(path, 3, dash, &error), !*c.why);
        if (*c.why) {
            // Reading from disk puts the path in front of the decoder's reason.
            EXPECT_EQ(error, "Bad dashboard file " + path + ": " + c.why);
        }
    }
}

TEST(DashFile, OldFileHasNoHead)
{
    DashFile dash;
    dash.elements = {Sample(Label, 0)};
    std::vector<uint8_t> bytes = EncodeDash(dash);
    // An old file starts at the count.
    bytes.erase(bytes.begin(), bytes.begin() + 40);
    QTemporaryDir dir;
    const std::string path = dir.filePath("old.dsh").toStdString();
    WriteBytes(path, bytes);

    TDispList editor;
    ASSERT_TRUE(LoadDash(editor, path, 3));
    EXPECT_EQ(editor.width, OldDashWidth);
    EXPECT_EQ(editor.height, OldDashHeight);
    ASSERT_EQ(editor.Count(), 1);
    // Design units span 640 x 480 and the old panel is 400 x 300 pixels, so 300 units become 187
    // (187.5 cut off) and 200 become 125.
    EXPECT_EQ(editor.Element(0)->fields.width, 300 * 400 / 640);
    EXPECT_EQ(editor.Element(0)->fields.height, 200 * 300 / 480);

    // At run time the window keeps its client size.
    const auto ini = dashtest::Definition();
    TDashDispList run(ini.get());
    QSize client(320, 240);
    // The client size goes in as the window's own and may come back changed; without a head it
    // must not.
    ASSERT_TRUE(ReadDash(path, run, ini.get(), client, true));
    EXPECT_EQ(client, QSize(320, 240));
    // The run-time width is scaled from 299, one less than stored: 320 * 299 / 640 is 149, where
    // 300 would give 150.
    EXPECT_EQ(run.Element(0)->ScaledW(), 320 * 299 / 640);

    // A file with a head gives the window its design size.
    WriteDashFile(path, DashFile{{true, 800, 600, 0, 0, 0}, {Sample(Label, 0)}});
    ASSERT_TRUE(ReadDash(path, run, ini.get(), client, true));
    EXPECT_EQ(client, QSize(800, 600));
}

TEST(DispList, SaveAndLoadKeepPositionsWithinOneUnit)
{
    QTemporaryDir dir;
    TDispList list;
    // 733 and 517 do not divide evenly into the 640 x 480 design units, so saving and loading
    // really have to round.
    list.width = 733;
    list.height = 517;
    list.background = 0x202020;
    for (int i = 0; i < 40; ++i) {
        DashElementRecord e = DefaultDashElement(DashElementType(1 + i % 12));
        e.x = i * 17 % 700;
        e.y = i * 13 % 500;
        e.width = 20 + i * 7;
        e.height = 15 + i * 5;
        e.fontSize = i % 4; // 0 still saves as at least 1
        list.Add(e);
    }
    std::string saved;
    ASSERT_TRUE(
        SaveDash(list, dir.filePath("panel.dsh").toStdString(), "DASHTEST", "01.02", &saved));
    EXPECT_EQ(saved, dir.filePath("panel.DASHTEST.01.02.dsh").toStdString());

    TDispList back;
    // The parameters are not compared here, so a parameter count of 0 does.
    ASSERT_TRUE(LoadDash(back, saved, 0));
    EXPECT_EQ(back.width, 733);
    EXPECT_EQ(back.background, 0x202020);
    ASSERT_EQ(back.Count(), list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        const DashElementRecord& a = list.Element(i)->fields;
        const DashElementRecord& b = back.Element(i)->fields;
        SCOPED_TRACE(i);
        // One design unit is about 1.15 pixels across and 1.08 down. Rounding to the nearest unit
        // is off by little more than half a pixel, which the way back can round to one.
        EXPECT_LE(std::abs(a.x - b.x), 1);
        EXPECT_LE(std::abs(a.y - b.y), 1);
        EXPECT_LE(std::abs(a.width - b.width), 1);
        EXPECT_LE(std::abs(a.height - b.height), 1);
        EXPECT_GE(b.fontSize, 1);
    }
    // The design units themselves: x = trunc(x * 640 / W + 0.5), font = px * 640 div W.
    const DashFile file = ToDashFile(list);
    // Element 3 has x = 3 * 17 = 51; 51 * 640 / 733 is 44.53, and adding 0.5 before the cut gives
    // 45.
    EXPECT_EQ(file.elements[3].x, int(51 * 640.0 / 733 + 0.5));
    // The font is cut, not rounded: 1920 / 733 gives 2. A size of 1 would give 0, which is raised
    // to 1.
    EXPECT_EQ(file.elements[3].fontSize, 3 * 640 / 733 <= 0 ? 1 : 3 * 640 / 733);
}

TEST(DispList, AnElementIsDrawnNoLargerThanThePanel)
{
    // Taken by the reader (each element counts only within the design area), but each would
    // be a 4096 x 4096 image in the editor, held once per element.
    DashFile dash;
    dash.header = {true, 800, 600, 0, 1, 2};
    for (int32_t side : {1 << 20, 100}) {
        DashElementRecord e = Sample(CircularTacho, 0);
        e.width = side;
        e.height = side;
        dash.elements.push_back(e);
    }
    const std::vector<uint8_t> bytes = EncodeDash(dash);
    // Decodes into the dash the bytes came from. The count of 2 checked below shows that its
    // elements are replaced, not added to.
    ASSERT_TRUE(DecodeDash(bytes.data(), bytes.size(), 3, dash));
    TDispList list;
    FromDashFile(dash, list);
    ASSERT_EQ(list.Count(), 2);
    TDisplay& huge = *list.Element(0);
    huge.Draw(list.background, list.width, list.height);
    // Scaled alone, 1 << 20 units would be 1310720 pixels wide; the panel size passed to Draw caps
    // the image.
    EXPECT_EQ(huge.image.size(), QSize(800, 600));
    // One within the panel keeps its own size: 100 design units are 125 pixels of 800 x 600.
    TDisplay& small = *list.Element(1);
    small.Draw(list.background, list.width, list.height);
    EXPECT_EQ(small.image.size(), QSize(125, 125));
}

TEST(DashFile, FileNames)
{
    // The name is cut at the first dot after the last slash, so x.y.dsh keeps just x while dots in
    // folder names do not count. An empty result means refusal: a type or version with a slash,
    // backslash, colon or control character, or an empty type.
    const struct
    {
        const char *path, *type, *version, *name;
    } cases[] = {
        {"/d/x.y.dsh", "ECUTYPE1", "V1.00", "/d/x.ECUTYPE1.V1.00.dsh"},
        {"/d/x.dsh", "ECUTYPE1", "V1.00", "/d/x.ECUTYPE1.V1.00.dsh"},
        {"/d/plain", "ECUTYPE1", "V1.00", "/d/plain.ECUTYPE1.V1.00.dsh"},
        {"/d.a/b.c/x", "ECUTYPE1", "V1.00", "/d.a/b.c/x.ECUTYPE1.V1.00.dsh"},
        {"/d/x.dsh", "../../et", "V1.00", ""},
        {"/d/x.dsh", "EC\\TYPE", "V1.00", ""},
        {"/d/x.dsh", "ECUTYPE1", "C:1.0", ""},
        {"/d/x.dsh", "ECU\x01TYPE", "V1.00", ""},
        {"/d/x.dsh", "", "V1.00", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DashFileName(c.path, c.type, c.version), c.name) << c.path << " " << c.type;

    QTemporaryDir dir;
    TDispList list;
    EXPECT_FALSE(SaveDash(list, dir.filePath("x.dsh").toStdString(), "../../et", "V1.00"));
    // The refused save must not leave even an empty file in the folder.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(DashFile, FindsADashByPathOrUnderDash)
{
    qyr::tests::TestFolder folder("dashfile");
    const std::string store = (folder.Path() / "registry.db").string();
    // Has to be set before the registry is opened, so that the test writes to a store in its own
    // folder.
    setenv("QYR_REGISTRY", store.c_str(), 1);
    const std::string file = (folder.Path() / "Race.ECUTYPE1.V1.00.dsh").string();
    WriteDashFile(file, DashFile{});

    qyr::model::RegFunc reg(qyr::model::BaseKey);
    reg.OpenBaseKey();
    std::string value = "old.dsh";
    // The value is stored under a key made of type and version, which is why the lookup with V2.00
    // further down finds nothing.
    reg.ReadWriteString(DashKey("ECUTYPE1", "V1.00"), "Old dash", true, &value);

    const auto byPath = FindDash(file, "ECUTYPE1", "V1.00", reg, "/prog/");
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath->path, file);
    // The caption is the file name up to its first dot, without type and version.
    EXPECT_EQ(byPath->caption, "Race");

    const auto byName = FindDash("Old dash", "ECUTYPE1", "V1.00", reg, "/prog/");
    ASSERT_TRUE(byName);
    // A stored name is put behind the program folder. Nothing is written there, so the lookup does
    // not depend on the file being present.
    EXPECT_EQ(byName->path, "/prog/old.dsh");
    EXPECT_EQ(byName->caption, "Old dash");

    EXPECT_FALSE(FindDash("Old dash", "ECUTYPE1", "V2.00", reg, "/prog/"));
    EXPECT_FALSE(FindDash("Gone", "ECUTYPE1", "V1.00", reg, "/prog/"));
    unsetenv("QYR_REGISTRY");
}

namespace {

// WCAG's relative luminance of a dash colour (0x00BBGGRR).
double Luminance(int32_t colour)
{
    // Undoes the sRGB curve, since luminance adds up in linear light; the darkest values lie on
    // its straight part.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // Red is the lowest byte. The weights add up to 1, so white gives 1 and black 0.
    return 0.2126 * channel(colour & 0xFF) + 0.7152 * channel((colour >> 8) & 0xFF) +
           0.0722 * channel((colour >> 16) & 0xFF);
}

double Contrast(int32_t a, int32_t b)
{
    const double la = Luminance(a), lb = Luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, full blue on black only 0.1222 / 0.05 = 2.44.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// The demo's coolant and lambda were dark blue on black: every element of the demo dash draws
// its texts and numbers in a colour that stands out from the dash background (WCAG's 4.5:1).
TEST(DemoDash, EveryTextStandsOutFromTheDashBackground)
{
    EXPECT_LT(Contrast(DashBlue, DashBlack), 4.5) << "the measure tells dark blue on black";
    EXPECT_GE(Contrast(DashWhite, DashBlack), 4.5);
    QTemporaryDir folder;
    const std::string path = folder.filePath("demo.dsh").toStdString();
    ASSERT_TRUE(qyr::samples::WriteDemoDash(path));
    DashFile dash;
    ASSERT_TRUE(ReadDashFile(path, 16, dash));
    // Without elements the loop would check nothing and the test would pass.
    ASSERT_FALSE(dash.elements.empty());
    for (const DashElementRecord& e : dash.elements)
        EXPECT_GE(Contrast(e.line, dash.header.background), 4.5)
            << e.title << " " << std::hex << e.line << " on " << dash.header.background;
}

// The demo dash as its window draws it at the design size, kept as a picture for the eye
// (dash_demo.png in the test's folder). The RPM dial's minor ticks stand apart along its
// edge (with a block of 1 its 8000 ticks ran into a solid ring), and each major tick falls on
// one of them, as the dash editor asks.
TEST(DemoDash, DrawsItsElementsAtTheDesignSizeWithTheDialsTicksApart)
{
    QTemporaryDir folder;
    const std::string path = folder.filePath("demo.dsh").toStdString();
    ASSERT_TRUE(qyr::samples::WriteDemoDash(path));
    DashFile dash;
    ASSERT_TRUE(ReadDashFile(path, 16, dash));
    for (const DashElementRecord& e : dash.elements) {
        if (e.type != CircularTacho)
            continue;
        SCOPED_TRACE(e.title);
        // Guards the two divisions by the block size below.
        ASSERT_GT(e.blockSize, 0);
        const double minors = std::trunc(double(e.blockMax) - e.blockMin) / e.blockSize;
        // The scale covers 270 degrees, which is 1.5 pi times the radius. A dial 201 pixels wide
        // has a radius of 100 and an arc of 471 pixels, room for 117 minor ticks at 4 pixels each.
        const double edge = 1.5 * 3.14159 * (std::min(e.width, e.height) - 1) / 2.0;
        EXPECT_GE(edge / minors, 4.0) << minors << " minor ticks";
        const double perMajor = double(e.tickSize) / e.blockSize;
        // The ratio may exceed a whole number by less than 0.0001, which allows for float
        // rounding: a tick of 500 on blocks of 100 gives 5.
        EXPECT_LT(std::abs(perMajor - std::trunc(perMajor)), 0.0001) << perMajor;
    }
    auto ini = dashtest::Definition(6);
    TDashDispList list(ini.get());
    list.Assign(dash, DesignWidth, DesignHeight);
    QImage picture(DesignWidth, DesignHeight, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled first. The colour is taken apart with
    // red in the lowest byte.
    picture.fill(QColor(dash.header.background & 0xFF, (dash.header.background >> 8) & 0xFF,
                        (dash.header.background >> 16) & 0xFF));
    QPainter painter(&picture);
    for (int i = 0; i < list.Count(); ++i) {
        TDashDisplay& e = *list.Element(i);
        if (!e.HasImage())
            continue;
        if (e.Type() == CircularTacho)
            e.DrawValue(3000);
        painter.drawImage(e.Position(), e.Image());
    }
    // The painter has to let go of the picture before it is saved.
    painter.end();
    EXPECT_TRUE(picture.save(QDir::current().filePath("dash_demo.png")));
}
