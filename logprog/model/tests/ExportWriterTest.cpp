/*
 * Checks that an export writes its pair of files, an .exi describing the channels and an .exd
 * holding their samples, and that a refused or failed export leaves an earlier pair untouched.
 * Tests of whole exports mostly build a log tree in memory, put it on disk with Write, load it
 * with Open, pass the returned TDA and the fixture's session to ExportFile, and read the pair
 * back. What they compare with comes from Le, which lays out bytes independently of the writer, or
 * from GetRawValue, the model's own answer for a channel and time. Other tests cover the notes
 * field, output names, jobs of several files and channel templates.
 */
#include "logprog/model/ExportWriter.h"

#include "logprog/model/DFMgr.h"
#include "platform/os/MessageRecorder.h"
#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace qyr::logmodel {
namespace {

namespace fs = std::filesystem;
using namespace samples;
using Scaling = TestChannel::Scaling;

// The bytes of the file layout, built field by field by the test itself, not by the writer.
struct Le
{
    std::string bytes;
    Le& U8(uint8_t v)
    {
        // The cast keeps the bit pattern, so values above 127 survive where char is signed. Each
        // appender returns the object itself, which lets a layout be written as one chain in file
        // order.
        bytes.push_back(char(v));
        return *this;
    }
    // Low byte first, whatever the host's byte order: 11 becomes 0B 00. U32 builds on this and
    // puts its low half first.
    Le& U16(uint16_t v) { return U8(uint8_t(v & 0xFF)).U8(uint8_t(v >> 8)); }
    Le& U32(uint32_t v) { return U16(uint16_t(v & 0xFFFF)).U16(uint16_t(v >> 16)); }
    Le& F64(double v)
    {
        // Takes the bits of the double as an integer, so that shifting by 8 * k yields the lowest
        // byte first without relying on how the host stores a double.
        const auto bits = std::bit_cast<uint64_t>(v);
        for (int k = 0; k < 8; ++k)
            U8(uint8_t(bits >> (8 * k)));
        return *this;
    }
    Le& Text(const std::string& t)
    {
        bytes += t;
        return *this;
    }
};

std::string ReadAll(const fs::path& path)
{
    // Binary mode keeps every byte as stored. A file that cannot be opened reads as an empty
    // string, so a comparison with expected content fails instead of throwing.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The rate is an index, not a period. As used here, 1 goes with 2 ms, 3 with 10 ms and 6 with 100
// ms; the number of raw values a test adds has to match that period and the run time.
TestChannel Linear(const std::string& name, uint8_t rateIndex, double gain, double offset)
{
    TestChannel c;
    c.name = name;
    c.rateIndex = rateIndex;
    c.gain = gain;
    c.offset = offset;
    return c;
}

// Pairs of raw value and scaled value. The export stores all the raw values first and then all the
// scaled ones, so the pairs are split when the expected bytes are built.
const std::vector<std::pair<uint16_t, double>> TempTable = {{0, -40}, {30000, 20}, {60000, 120}};

// A run of 2 s: "Speed" linear 16-bit at 10 ms (raw 100 + k), "Gear" linear 8-bit at 100 ms
// (raw k + 1), "Temp" a table at 100 ms (raw 1000 k) and a maths channel "Calc".
TestLogContents SampleRun()
{
    TestLogContents c;
    c.runTime = 2000;
    TestChannel speed = Linear("Speed", 3, 0.5, 1);
    // 200 samples at 10 ms fill the 2000 ms run, as do the 20 samples at 100 ms of the slower
    // channels below. Each value is tied to its index, so an expected column can be computed from
    // the time.
    for (int k = 0; k < 200; ++k)
        speed.raw.push_back(100 + k);
    TestChannel gear = Linear("Gear", 6, 1, 0);
    gear.eightBit = true;
    TestChannel temp = Linear("Temp", 6, 0, 0);
    temp.scaling = Scaling::Table;
    temp.table = TempTable;
    for (int k = 0; k < 20; ++k) {
        gear.raw.push_back(k + 1);
        temp.raw.push_back(1000 * k);
    }
    TestChannel calc = Linear("Calc", 6, 0, 0);
    calc.scaling = Scaling::Maths;
    // A maths channel carries computed values instead of raw samples, which is why the exports
    // below are expected to leave it out.
    calc.values.assign(20, 3.0);
    c.channels = {speed, gear, temp, calc};
    return c;
}

class ExportWriter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process number keeps test processes running side by side out of each other's folder.
        // Leftovers under the same name are removed before the folder is made.
        folder = fs::path(::testing::TempDir()) / ("logmodel_export_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_TRUE(LoadVelmora());
    }
    void TearDown() override
    {
        // The order matters: sessions are closed while the library is still loaded, and the folder
        // goes last, once nothing has its files open.
        CloseAllDataFiles();
        FreeVelmora();
        fs::remove_all(folder);
    }

    // Writes the tree as name, with a notes item of those values when given.
    std::string Write(const std::string& name, VlmNode root, std::vector<VlmValue> notes = {},
                      bool notesItem = false)
    {
        // The flag exists to ask for a notes item without values, which an empty list alone cannot
        // express. The item goes in front of the root's other children; root is a copy, so the
        // caller's tree is unchanged.
        if (notesItem || !notes.empty()) {
            VlmNode item = Node(138);
            item.values = std::move(notes);
            root.children.insert(root.children.begin(), std::move(item));
        }
        const std::string path = (folder / name).string();
        EXPECT_TRUE(WriteVelmoraTree(root, path));
        return path;
    }

    TDA& Open(const std::string& path)
    {
        // The handle lives in the fixture because ExportFile needs it along with the returned TDA.
        // Each call replaces it, so a test that opens files in a loop closes the current one
        // first.
        session = -1;
        EXPECT_TRUE(OpenDataFile(path, session, {}, false));
        TDA* tda = nullptr;
        EXPECT_TRUE(GetDataAccess(session, tda));
        return *tda;
    }

    fs::path folder;
    SessionHandle session = -1;
    os::MessageRecorder boxes;
};

TEST_F(ExportWriter, WritesThePairByteForByte)
{
    const std::string file = Write("run.stf", TestLogTree(SampleRun()), {Text(1135, "long notes")});
    TDA& tda = Open(file);

    struct Case
    {
        const char* what;
        std::vector<std::string> names;
        ExportRange range;
        std::string exi;
        std::string exd;
    };
    // Builds the .exd column by column, not row by row: first the counter 0, 1, 2 and so on, then
    // every value of the first channel, then of the next. The counter is cut to 16 bits, so it
    // would start again at 0 after 65535.
    auto exdColumns = [](uint32_t count, std::vector<std::function<uint16_t(uint32_t)>> cols) {
        Le d;
        for (uint32_t k = 0; k < count; ++k)
            d.U16(uint16_t(k));
        for (const auto& col : cols)
            for (uint32_t k = 0; k < count; ++k)
                d.U16(col(k));
        return d.bytes;
    };
    // The size counts the closing zero byte: "long notes" has 10 characters, so 11 is stored.
    const std::string notes = Le().U16(11).Text("long notes").U8(0).bytes;
    // Only the file name is stored, without its folder, after a one-byte length.
    const std::string source = Le().U8(7).Text("run.stf").bytes;

    std::vector<Case> cases;
    // Nothing chosen: the start period, the counter column only.
    cases.push_back({"empty selection",
                     {},
                     {0, 2000},
                     Le().U16(0).U32(1).F64(0).F64(2).F64(300).U16(0).bytes + source + notes,
                     exdColumns(1, {})});
    // The table channel between linear ones: gain 0, offset its table number (0), its
    // points after the table count; the maths channel is left out.
    {
        Le exi;
        // Three channels, since Calc drops out of the four names. The fastest one chosen, Speed at
        // 10 ms, sets the period for all: 2000 / 10 = 200 samples. Times are in seconds here
        // although the range is in milliseconds.
        exi.U16(3).U32(200).F64(0).F64(2).F64(0.01);
        exi.F64(0.5).F64(0).F64(1); // gains
        exi.F64(1).F64(0).F64(0);   // offsets: Temp is table 0
        // One table, then its three points.
        exi.U16(1).U16(3);
        for (const auto& p : TempTable)
            exi.F64(p.first);
        for (const auto& p : TempTable)
            exi.F64(p.second);
        // All the name lengths come first, then the names, each closed by a tab that its length
        // does not count.
        exi.U8(5).U8(4).U8(4).Text("Speed\tTemp\tGear\t");
        // Slower channels repeat a sample until their next one is due. At k = 25, which is 250 ms,
        // Speed gives 125, Temp 1000 * 2 = 2000 and Gear 2 + 1 = 3.
        cases.push_back({"table between linear",
                         {"Speed", "Temp", "Calc", "Gear"},
                         {0, 2000},
                         exi.bytes + source + notes,
                         exdColumns(200, {[](uint32_t k) { return uint16_t(100 + k); },
                                          [](uint32_t k) { return uint16_t(1000 * (k / 10)); },
                                          [](uint32_t k) { return uint16_t(k / 10 + 1); }})});
    }
    // 1000 ms at 100 ms: ten values per column, and the stated count says ten.
    cases.push_back({"whole multiple",
                     {"Gear"},
                     {0, 1000},
                     Le().U16(1)
                             .U32(10)
                             .F64(0)
                             .F64(1)
                             .F64(0.1)
                             .F64(1)
                             .F64(0)
                             .U16(0)
                             .U8(4)
                             .Text("Gear\t")
                             .bytes +
                         source + notes,
                     exdColumns(10, {[](uint32_t k) { return uint16_t(k + 1); }})});
    // A zoom from 250 to 1250 ms: samples from 250 on; the missing name is skipped.
    cases.push_back({"zoom",
                     {"Speed", "Missing"},
                     {250, 1250},
                     Le().U16(1)
                             .U32(100)
                             .F64(0.25)
                             .F64(1.25)
                             .F64(0.01)
                             .F64(0.5)
                             .F64(1)
                             .U16(0)
                             .U8(5)
                             .Text("Speed\t")
                             .bytes +
                         source + notes,
                     exdColumns(100, {[](uint32_t k) { return uint16_t(125 + k); }})});

    // All cases write to the same base name. The third pair is shorter than the second, so bytes
    // left over from the earlier export would show up as a difference.
    for (const Case& c : cases) {
        const std::string base = (folder / "out").string();
        const ExportOutcome outcome = ExportFile(tda, session, c.names, c.range, file, base);
        // Stops here on failure, because the reads below would otherwise compare against the pair
        // of the case before.
        ASSERT_TRUE(outcome.written) << c.what << ": " << outcome.error;
        EXPECT_EQ(ReadAll(base + ".exi"), c.exi) << c.what;
        EXPECT_EQ(ReadAll(base + ".exd"), c.exd) << c.what;
    }
}

TEST_F(ExportWriter, TakesTheNotesOfTheFirstNotesItem)
{
    // The text under 1007 wins over the one under 1135 even when it comes second. An item without
    // text and no item at all give the same field: size 0 and no closing zero byte.
    const struct
    {
        const char* what;
        std::vector<VlmValue> values;
        bool item;
        std::string field;
        bool inRun = false;
    } cases[] = {
        {"short before long",
         {Text(1135, "long"), Text(1007, "short")},
         true,
         Le().U16(6).Text("short").U8(0).bytes},
        {"long only", {Text(1135, "long")}, true, Le().U16(5).Text("long").U8(0).bytes},
        {"item without text", {}, true, Le().U16(0).bytes},
        {"no item", {}, false, Le().U16(0).bytes},
        // Earlier calibration-program logs keep their notes in their one run item.
        {"in the run item",
         {Text(1135, "run notes")},
         true,
         Le().U16(10).Text("run notes").U8(0).bytes,
         true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "notes" + std::to_string(n++) + ".stf";
        VlmNode tree = TestLogTree(SampleRun());
        if (c.inRun) {
            // Puts the notes item inside the tree's first child instead of at the root. Write is
            // then called without notes, so this is the only one the test adds.
            VlmNode item = Node(138);
            item.values = c.values;
            tree.children.at(0).Add(std::move(item));
        }
        const std::string file =
            c.inRun ? Write(name, std::move(tree)) : Write(name, std::move(tree), c.values, c.item);
        TDA& tda = Open(file);
        const std::string base = (folder / "notes").string();
        ASSERT_TRUE(ExportFile(tda, session, {}, {0, 2000}, file, base).written) << c.what;
        const std::string exi = ReadAll(base + ".exi");
        // The source name is part of the compared tail so that the notes field is pinned to its
        // place. Two zero bytes alone could match the end of some other field.
        const std::string tail = Le().U8(uint8_t(name.size())).Text(name).bytes + c.field;
        // Without this check a file shorter than the tail would make the subtraction below wrap
        // around and substr throw.
        ASSERT_GE(exi.size(), tail.size());
        EXPECT_EQ(exi.substr(exi.size() - tail.size()), tail) << c.what;
        CloseDataFile(session);
    }
}

TEST_F(ExportWriter, RefusesWhatItsFieldsCannotHoldAndLeavesTheOldPair)
{
    TestLogContents many;
    many.runTime = 100;
    std::vector<std::string> names;
    for (int k = 0; k < 300; ++k) {
        TestChannel c = Linear("C" + std::to_string(k), 6, 1, 0);
        // A single sample at 100 ms covers the 100 ms run, so only the number of channels is out
        // of bounds.
        c.raw = {k};
        many.channels.push_back(c);
        names.push_back(c.name);
    }
    const std::string file = Write("many.stf", TestLogTree(many));
    TDA& tda = Open(file);
    const std::string base = (folder / "many").string();
    // The temporary stream is closed at the end of the statement, so the old content is on disk
    // before the export starts.
    std::ofstream(base + ".exi") << "old exi";
    std::ofstream(base + ".exd") << "old exd";

    const ExportOutcome outcome = ExportFile(tda, session, names, {0, 100}, file, base);
    EXPECT_FALSE(outcome.written);
    EXPECT_NE(outcome.error.find("Too many channels"), std::string::npos) << outcome.error;
    EXPECT_EQ(ReadAll(base + ".exi"), "old exi");
    EXPECT_EQ(ReadAll(base + ".exd"), "old exd");

    // 255 is the most the count byte holds.
    names.resize(255);
    EXPECT_TRUE(ExportFile(tda, session, names, {0, 100}, file, base).written);
    // Looks at the first byte only, the low byte of the 16-bit channel count that opens the file.
    EXPECT_EQ(uint8_t(ReadAll(base + ".exi")[0]), 255);

    // A folder that does not exist: nothing written, nothing left behind.
    const ExportOutcome missing =
        ExportFile(tda, session, names, {0, 100}, file, (folder / "none" / "x").string());
    EXPECT_FALSE(missing.written);
    EXPECT_FALSE(missing.error.empty());
    EXPECT_FALSE(fs::exists(folder / "none"));
}

TEST(ExportNotes, CutsNotesLongerThanTheirSizeFieldWithAWarning)
{
    // The library keeps texts of at most 65534 bytes, so longer notes come only from files
    // another program wrote.
    const struct
    {
        size_t length;
        // The stored size includes the closing zero byte, so 65534 characters is the longest text
        // kept whole. One character more gives the same size but loses its last character, and
        // that is when the warning appears.
        uint16_t size;
        bool warned;
    } cases[] = {{0, 1, false},
                 {65533, 65534, false},
                 {65534, 65535, false},
                 {65535, 65535, true},
                 {70000, 65535, true}};
    for (const auto& c : cases) {
        std::string warning;
        const std::string field = ExportNotesField(std::string(c.length, 'n'), "run.stf", &warning);
        const size_t kept = size_t(c.size) - 1;
        EXPECT_EQ(field, Le().U16(c.size).bytes + std::string(kept, 'n') + '\0') << c.length;
        // The warning has to name the source file, since one job can export several.
        EXPECT_EQ(warning.find("run.stf") != std::string::npos, c.warned) << c.length;
    }
    // Absent notes give size 0, whereas an empty text gives size 1 and a lone zero byte, as the
    // first row above shows.
    EXPECT_EQ(ExportNotesField(std::nullopt, "run.stf"), Le().U16(0).bytes);
    // The text ends at its first zero byte: of these five characters "ab" is kept, and with the
    // closing zero the size is 3. The explicit length is needed to get the inner zero into the
    // string at all.
    EXPECT_EQ(ExportNotesField(std::string("ab\0cd", 5), "run.stf"),
              Le().U16(3).Text("ab").U8(0).bytes);
}

TEST_F(ExportWriter, NamesThePathAfterTheChosenNameOnlyForOneFile)
{
    // With one file the chosen name counts, less its extension. With two, one name cannot serve
    // both, so each output is named after its source.
    EXPECT_EQ(ExportBasePath("/x/out", "/data/run1.stf", "/x/out/mine.txt", 1), "/x/out/mine");
    EXPECT_EQ(ExportBasePath("/x/out", "/data/run1.stf", "/x/out/Select Export Dir", 2),
              "/x/out/run1");
    // An empty choice falls back to the source name even for one file, and a backslash also
    // separates folders in the source path.
    EXPECT_EQ(ExportBasePath("/x/out", "C:\\data\\run2.stf", "", 1), "/x/out/run2");
}

TEST_F(ExportWriter, ExportsEveryFileThatOpensAndNamesTheOthers)
{
    const std::string a = Write("a.stf", TestLogTree(SampleRun()));
    const std::string b = (folder / "b.stf").string(); // never written
    fs::create_directories(folder / "out");
    ExportJob job{
        {a, b}, {"Speed"}, (folder / "out").string(), "Select Export Dir", ExportRange{250, 1250}};
    const ExportReport report = ExportDataFiles(job);
    EXPECT_EQ(report.written, 1);
    // Files that did not open are listed by name without folder and do not count as errors.
    EXPECT_EQ(report.unopened, std::vector<std::string>{"b.stf"});
    EXPECT_TRUE(report.errors.empty());
    // Several files: the zoom is not used, the whole run is.
    const std::string exi = ReadAll(folder / "out" / "a.exi");
    // Skips the 16-bit channel count to reach the sample count. The whole 2000 ms at 10 ms give
    // 200; the zoom would have given 100.
    EXPECT_EQ(exi.substr(2, 4), Le().U32(200).bytes);
    EXPECT_TRUE(fs::exists(folder / "out" / "a.exd"));
    // The export released what it opened.
    EXPECT_TRUE(DataFileTable().empty());
}

TEST_F(ExportWriter, TemplatesRoundTripAndRefuseOtherFiles)
{
    const std::string path = (folder / "t.dgt").string();
    // The empty name in the middle checks that a blank entry keeps its position through saving and
    // loading.
    const std::vector<std::string> names = {"Speed", "", "Water Temp"};
    std::string error;
    ASSERT_TRUE(SaveExportTemplate(path, names, error)) << error;
    const std::string bytes = ReadAll(path);
    // The header is 29 bytes including its final 0x1A. After it come the number of names and, for
    // each, a length byte and the text; the empty name is just a 0.
    EXPECT_EQ(bytes, std::string("Vorn99 v1.00 Export Template\x1A", 29) +
                         Le().U8(3).U8(5).Text("Speed").U8(0).U8(10).Text("Water Temp").bytes);
    std::vector<std::string> loaded;
    ASSERT_TRUE(LoadExportTemplate(path, loaded, error));
    EXPECT_EQ(loaded, names);

    // The first row has the right header length and a count of 0, so only the header text can get
    // it refused. The others break off at different places: within the last name, after the count,
    // after the header, or before anything.
    const struct
    {
        const char* what;
        std::string bytes;
        const char* error;
    } bad[] = {
        {"other header", std::string("Vorn99 v1.00 Graph Template\x1A\x1A", 29) + '\0',
         NotExportTemplate},
        {"cut short", bytes.substr(0, bytes.size() - 1), NotExportTemplate},
        {"count only", bytes.substr(0, 30), NotExportTemplate},
        {"header only", bytes.substr(0, 29), NotExportTemplate},
        {"empty", "", NotExportTemplate},
    };
    for (const auto& c : bad) {
        std::ofstream((folder / "bad.dgt"), std::ios::binary) << c.bytes;
        // Starts with a known entry to show that a failed load leaves the caller's list alone
        // instead of handing back part of one.
        std::vector<std::string> kept = {"kept"};
        EXPECT_FALSE(LoadExportTemplate((folder / "bad.dgt").string(), kept, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(kept, std::vector<std::string>{"kept"}) << c.what;
    }
    EXPECT_FALSE(LoadExportTemplate((folder / "missing.dgt").string(), loaded, error));
    EXPECT_EQ(error, TemplateMissing);

    // Counts and names that do not fit their byte are refused, the old file kept.
    EXPECT_FALSE(SaveExportTemplate(path, std::vector<std::string>(256, "x"), error));
    EXPECT_NE(error.find("Too many channels"), std::string::npos);
    EXPECT_FALSE(SaveExportTemplate(path, {std::string(256, 'n')}, error));
    EXPECT_NE(error.find("longer than 255"), std::string::npos);
    EXPECT_EQ(ReadAll(path), bytes);
}

} // namespace
} // namespace qyr::logmodel

namespace qyr::logmodel {
namespace {

TEST_F(ExportWriter, ExportsTheDemoRunsTableChannel)
{
    const std::string file = Write("DemoRun.stf", DemoRunTree());
    TDA& tda = Open(file);
    const std::vector<int32_t> channels = ExportChannels(tda, {"Engine Speed", "Water Temp"});
    // Both names have to be found and be exportable, because names that are not are skipped
    // without an error.
    ASSERT_EQ(channels.size(), 2u);
}

} // namespace
} // namespace qyr::logmodel

namespace qyr::logmodel {
namespace {

// The columns read the samples in place; they hold what GetRawValue gives at each time, for
// ranges that start off the channels' sample times and run past the end.
TEST_F(ExportWriter, ColumnsHoldTheModelsRawValues)
{
    TestLogContents contents = SampleRun();
    contents.channels[0].isSigned = true; // Speed: 16-bit signed
    // As a signed 16-bit value this is -1. The file has to hold the same 16 bits, FFFF.
    contents.channels[0].raw[7] = 0xFFFF;
    const std::string file = Write("signed.stf", TestLogTree(contents));
    TDA& tda = Open(file);
    const std::vector<std::string> names = {"Gear", "Speed", "Temp"};
    const std::vector<int32_t> channels = ExportChannels(tda, names);
    // The ranges cover the whole run, a start between two samples, an end 600 ms past the last
    // data, and a start 30 ms before the run.
    for (ExportRange range : {ExportRange{0, 2000}, ExportRange{255, 1255}, ExportRange{1990, 2600},
                              ExportRange{-30, 40}}) {
        const std::string base = (folder / "cols").string();
        ASSERT_TRUE(ExportFile(tda, session, names, range, file, base).written);
        const std::string exd = ReadAll(base + ".exd");
        const uint32_t count = ExportSampleCount(range.endMs - range.startMs, 10);
        // Two bytes per value, and one column more than there are channels, for the counter.
        ASSERT_EQ(exd.size(), 2 * size_t(count) * (channels.size() + 1));
        for (size_t c = 0; c < channels.size(); ++c)
            for (uint32_t k = 0; k < count; ++k) {
                // Skips the counter column and the channels before this one. With 7 values per
                // column, value 3 of the second channel is at 2 * (2 * 7 + 3) = 34.
                const size_t at = 2 * (size_t(c + 1) * count + k);
                // The casts to uint8_t stop a negative char from spreading its sign into the upper
                // byte.
                const uint16_t value = uint16_t(uint8_t(exd[at]) | uint8_t(exd[at + 1]) << 8);
                ASSERT_EQ(value,
                          uint16_t(tda.GetRawValue(channels[c], range.startMs + 10 * int32_t(k))))
                    << names[c] << " from " << range.startMs << " at " << k;
            }
    }
}

// Channels logged at the export period are packed a block at a time: 8-bit values widened with
// their sign only when the channel is signed, 16-bit values as they are, across the blocks'
// seams, from a start off the sample times and past the last sample.
TEST_F(ExportWriter, ColumnsAtTheExportPeriodHoldTheModelsRawValues)
{
    TestLogContents contents;
    // 40000 samples at 2 ms, enough data to run through many values of each width.
    contents.runTime = 80000;
    TestChannel s8 = Linear("S8", 1, 1, 0), u8 = Linear("U8", 1, 1, 0), w = Linear("W", 1, 1, 0);
    s8.eightBit = u8.eightBit = s8.isSigned = true;
    u8.isSigned = false;
    uint32_t state = 7;
    for (int k = 0; k < 40000; ++k) {
        // Unsigned arithmetic wraps, and the start value is fixed, so the same mixed sequence
        // comes out on every run and a failure can be repeated.
        state = state * 1664525u + 1013904223u;
        // The top byte less 128 gives -128 to 127, the signed 8-bit range; the next line gives 0
        // to 255. Between them they show whether each channel is widened by its own sign rule.
        s8.raw.push_back(int32_t(state >> 24) - 128);
        u8.raw.push_back(int32_t(state >> 16 & 0xFF));
        w.raw.push_back(int32_t(state >> 8 & 0xFFFF));
    }
    contents.channels = {s8, u8, w};
    const std::string file = Write("period.stf", TestLogTree(contents));
    TDA& tda = Open(file);
    const std::vector<std::string> names = {"S8", "U8", "W"};
    const std::vector<int32_t> channels = ExportChannels(tda, names);
    // The messages below pair names[c] with channels[c], which holds only when no name was
    // skipped.
    ASSERT_EQ(channels.size(), 3u);
    // The third range runs out of samples halfway through its last half: from value 15000 on, the
    // times are at or past 80000 ms. The last range is only 4 ms long and straddles the end of the
    // run.
    for (ExportRange range : {ExportRange{0, 80000}, ExportRange{3, 70001},
                              ExportRange{50000, 90000}, ExportRange{79999, 80003}}) {
        const std::string base = (folder / "period").string();
        ASSERT_TRUE(ExportFile(tda, session, names, range, file, base).written);
        const std::string exd = ReadAll(base + ".exd");
        const uint32_t count = ExportSampleCount(range.endMs - range.startMs, 2);
        ASSERT_EQ(exd.size(), 2 * size_t(count) * (channels.size() + 1));
        for (size_t c = 0; c < channels.size(); ++c)
            for (uint32_t k = 0; k < count; ++k) {
                const size_t at = 2 * (size_t(c + 1) * count + k);
                const uint16_t value = uint16_t(uint8_t(exd[at]) | uint8_t(exd[at + 1]) << 8);
                ASSERT_EQ(value,
                          uint16_t(tda.GetRawValue(channels[c], range.startMs + 2 * int32_t(k))))
                    << names[c] << " from " << range.startMs << " at " << k;
            }
    }
}

// The columns are written on a second thread while the next block is packed: a write that
// fails there (here the file size limit, as a full disk would) fails the export, and the old
// pair stays.
TEST_F(ExportWriter, AWriteThatFailsMidwayFailsTheExportAndKeepsTheOldPair)
{
    TestLogContents contents;
    contents.runTime = 400000;
    TestChannel w = Linear("W", 1, 1, 0);
    for (int k = 0; k < 200000; ++k)
        w.raw.push_back(k & 0xFFFF);
    contents.channels = {w, w, w, w};
    // The four copies share their samples but need names of their own, since the export picks
    // channels by name.
    for (size_t c = 0; c < contents.channels.size(); ++c)
        contents.channels[c].name = "W" + std::to_string(c);
    const std::string file = Write("big.stf", TestLogTree(contents));
    TDA& tda = Open(file);
    const std::string base = (folder / "big").string();
    std::ofstream(base + ".exi") << "old exi";
    std::ofstream(base + ".exd") << "old exd";

    // 2 MB of columns against a 1 MB limit: the writes past it fail with EFBIG.
    struct rlimit before
    {
    };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write returns an error that the export can report.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    // Only the soft limit is lowered, so it can be raised again afterwards without special rights.
    // The log itself is already written by now and is not affected.
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ExportOutcome outcome =
        ExportFile(tda, session, {"W0", "W1", "W2", "W3"}, {0, 400000}, file, base);
    // Limit and signal handling belong to the whole process, so both are put back before anything
    // else writes a file.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_FALSE(outcome.written);
    EXPECT_NE(outcome.error.find(base + ".exd"), std::string::npos) << outcome.error;
    EXPECT_EQ(ReadAll(base + ".exi"), "old exi");
    EXPECT_EQ(ReadAll(base + ".exd"), "old exd");
    // Within the limit the same export is written.
    EXPECT_TRUE(ExportFile(tda, session, {"W0"}, {0, 100000}, file, base).written);
    // Two columns, counter and W0, of two bytes each, with 100000 / 2 = 50000 values: 200000
    // bytes.
    EXPECT_EQ(ReadAll(base + ".exd").size(), 2u * 2 * 50000);
}

// Samples read before the file was cut are not exported: the pages past the cut would read
// as zeros. The export fails naming the file and keeps the pair written before.
TEST_F(ExportWriter, AFileCutOnDiskSinceItsSamplesWereReadIsNotExported)
{
    TestLogContents contents;
    contents.runTime = 400000;
    TestChannel w = Linear("W0", 1, 1, 0);
    // Starting at 1 keeps nearly all samples away from zero, so they cannot be mistaken for the
    // zeros of a cut file.
    for (int k = 0; k < 200000; ++k)
        w.raw.push_back((k + 1) & 0xFFFF);
    contents.channels = {w};
    const std::string file = Write("big.stf", TestLogTree(contents));
    TDA& tda = Open(file);
    const std::string base = (folder / "big").string();
    // The first export succeeds and leaves the pair that the failed one must not touch.
    ASSERT_TRUE(ExportFile(tda, session, {"W0"}, {0, 400000}, file, base).written);
    const std::string exi = ReadAll(base + ".exi"), exd = ReadAll(base + ".exd");

    // Shortens the file in place while the session still has it open. The samples alone take
    // 400000 bytes, so a tenth of the file cannot hold them.
    fs::resize_file(file, fs::file_size(file) / 10);
    const ExportOutcome outcome = ExportFile(tda, session, {"W0"}, {0, 400000}, file, base);
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(outcome.error, "Error code 1: Error accessing file (" + file +
                                 ": changed on disk since it was opened (cut short))");
    EXPECT_EQ(ReadAll(base + ".exi"), exi);
    EXPECT_EQ(ReadAll(base + ".exd"), exd);
}

} // namespace
} // namespace qyr::logmodel
