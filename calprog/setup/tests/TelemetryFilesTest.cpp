// The telemetry setup files over definitions built in code, saved through the structured-file
// library and read back with vlmtool; the details listing of the same objects.
#include "calprog/setup/tests/TelemetryFixture.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/setup/TelemetryFiles.h"
#include "calprog/setup/TelemetryListing.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/testsupport/BadFiles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Drives the save, load and listing code for serial streams and CAN channels against definitions
// assembled in memory. A test adds parameters, streams or messages to a Definition, calls Fill,
// adjusts single options in the image, and then has Build turn the current calibration into a
// telemetry object. Saved objects are checked by running vlmtool on the file and parsing its text
// into blocks, or by loading the file into an altered copy and comparing fields. The fixture holds
// the temporary folder, the library handle and the message recorder that these steps share.
// Listings are compared as plain lines, the last one against a stored text.
extern char** environ;

namespace fs = std::filesystem;
using namespace qyr::setup;
using telemetry::Definition;

namespace {

// A live parameter as the files describe it: scale, offset, units, a bit field's mask, a lookup
// table of (raw, value) points, a user scalar.
struct ParamShape
{
    // The tests fill this struct by position, as in {"Gear", 0x42, false, 1.0f}, so the order of
    // the fields is part of its interface. Moving one would put values into the wrong field, often
    // without a compile error.
    std::string name;
    int low = 0;
    bool word = false;
    float scale = 1;
    float offset = 0;
    // Zero means an ordinary number; a nonzero mask also sets the BitField flag in AddParam.
    uint32_t mask = 0;
    std::vector<std::pair<int32_t, float>> table{};
    // Not owned. It must outlive the parameter's use, which holds for the scalars that
    // Definition::AddUser hands back by reference.
    User* user = nullptr;
    bool isSigned = false;
};

// Appends a parameter at the end of the definition and returns its communication code, the value
// that stream slots and message words store to refer to it.
int AddParam(Definition& def, const ParamShape& shape)
{
    ParamConst<Stdcom> p;
    p.Com = fixture::Item(shape.name, shape.word ? writes::Word(0x11, shape.low)
                                                 : writes::Byte(0x11, shape.low));
    // The units come from the first two letters of the name, so "Boost" gets "uBo", and a check on
    // units can tell the parameters apart.
    p.Com.Units = "u" + shape.name.substr(0, 2);
    p.Com.Scale = shape.scale;
    p.Com.Offset = shape.offset;
    p.Com.BitField = shape.mask != 0;
    p.Com.Mask = shape.mask;
    p.Com.Signed = shape.isSigned;
    p.Com.Min = -10;
    p.Com.Max = 250;
    p.Com.UsesFuncTable = shape.table.empty() ? 0 : 1;
    // Index 0 marks that a user scalar is attached and -1 that there is none; the scalar itself is
    // set further down through SetUser.
    p.Com.UserIndex = shape.user ? 0 : -1;
    auto param = std::make_unique<qyr::model::Param<Stdcom>>(p);
    if (!shape.table.empty()) {
        // The binary form: count, the two end entries and the points, raw then values.
        std::string bytes;
        auto put = [&bytes](const void* data, std::size_t size) {
            bytes.append(static_cast<const char*>(data), size);
        };
        // The count covers the points alone, without the two end entries written before them. Two
        // points therefore give 2 bytes of count, four raws and four values: 2 + 16 + 16 = 34
        // bytes.
        const auto n = uint16_t(shape.table.size());
        put(&n, 2);
        // The end entries repeat the first and last point, so {0, -40} and {1024, 60} yield the
        // raws 0, 1024, 0, 1024. The table must list its points in order for these to be its ends.
        std::vector<int32_t> raws = {shape.table.front().first, shape.table.back().first};
        std::vector<float> values = {shape.table.front().second, shape.table.back().second};
        for (const auto& [raw, value] : shape.table) {
            raws.push_back(raw);
            values.push_back(value);
        }
        put(raws.data(), raws.size() * 4);
        put(values.data(), values.size() * 4);
        std::istringstream in(bytes);
        EXPECT_TRUE(param->ReadFuncTable(in));
    }
    if (shape.user)
        param->SetUser(shape.user);
    // The code has to be read before the parameter is moved into the definition, since the pointer
    // is null afterwards.
    const int code = CommCode(*param);
    const int n = def.d->ParamCount();
    // The count grows first so that index n exists when SetParam fills it.
    def.d->SetParamCount(n + 1);
    def.d->SetParam(n, std::move(param));
    return code;
}

// One block of a vlmtool dump: its type, parent and values as the tool prints them.
struct Block
{
    int number = 0;
    // Holds the number of the enclosing block, which is what OfType compares to find the children
    // of one item.
    int parent = -1;
    int type = 0;
    // Keyed by value id, with the text exactly as printed after " = ", so strings keep their
    // quotation marks.
    std::map<int, std::string> values;

    // The tool prints a double as the unsigned integer with the same 64 bits, so the text is
    // parsed as an integer and its bits are reinterpreted. 1.0 would appear as
    // 4607182418800017408. A missing id throws and fails the test.
    double F64(int id) const { return std::bit_cast<double>(uint64_t(std::stoull(values.at(id)))); }
    // Suits whole-number values only: std::stoll throws on quoted text, and at() throws when the
    // id is absent. Use Has to check for absence.
    long long Int(int id) const { return std::stoll(values.at(id)); }
    bool Has(int id) const { return values.count(id) != 0; }
};

struct Dump
{
    std::vector<Block> blocks;

    // A negative parent matches blocks under any parent. The pointers refer into blocks, so they
    // last only as long as this Dump lives and its vector is left alone.
    std::vector<const Block*> OfType(int type, int parent = -1) const
    {
        std::vector<const Block*> found;
        for (const Block& b : blocks)
            if (b.type == type && (parent < 0 || b.parent == parent))
                found.push_back(&b);
        return found;
    }
    // Compares value 1002 with the name in quotation marks, because the dump keeps them. Returns
    // the first match or null, so callers check the result before using it where a failure should
    // be reported cleanly.
    const Block* Named(int type, const std::string& name) const
    {
        for (const Block& b : blocks)
            if (b.type == type && b.values.count(1002) && b.values.at(1002) == '"' + name + '"')
                return &b;
        return nullptr;
    }
};

class Files : public ::testing::Test
{
protected:
    Files()
    {
        // The process id and test name make the folder unique, so tests running side by side in
        // several processes don't overwrite each other's files.
        folder = fs::path(::testing::TempDir()) /
                 ("telemetryfiles_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    ~Files() override
    {
        // QYR_TELEMETRY_SEEDS names a folder that takes the files saved, as fuzzing seeds.
        if (const char* seeds = std::getenv("QYR_TELEMETRY_SEEDS"))
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() == ".sts" || entry.path().extension() == ".cts")
                    fs::copy_file(
                        entry.path(),
                        fs::path(seeds) /
                            (std::string(
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                             "-" + entry.path().filename().string()),
                        fs::copy_options::overwrite_existing);
        // Removal comes after the seeds are copied, and it takes the dump text and any bad files
        // made below this folder with it.
        fs::remove_all(folder);
    }

    std::string File(const std::string& name) const { return (folder / name).string(); }

    // Runs vlmtool from the program folder in a child process, with its standard output sent to a
    // file, and parses that text. Going through a separate program means the saved file is judged
    // by what another reader finds in it, not by the objects that wrote it.
    Dump VlmDump(const std::string& file) const
    {
        const fs::path capture = folder / "dump.txt";
        std::string program = qyr::os::ProgramFolder() + "/vlmtool";
        std::vector<std::string> args = {program, "open", file, "dump"};
        // These pointers refer into the strings in args, so args must stay unchanged until the
        // spawn has returned. The list ends with a null pointer, as posix_spawn requires.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 is standard output. O_TRUNC lets one test dump several files in turn
        // through the same capture file without old lines remaining.
        posix_spawn_file_actions_addopen(&actions, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // The child must have ended before the capture is read, or the dump could be cut short.
        waitpid(pid, &status, 0);
        Dump dump;
        std::ifstream in(capture);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            int number = 0;
            std::string word;
            // A line with " parent " opens a new block; its fields are read as number, word,
            // number, word, number, and the two words are dropped.
            if (line.find(" parent ") != std::string::npos) {
                Block b;
                words >> b.number >> word >> b.parent >> word >> b.type;
                dump.blocks.push_back(b);
            } else if (line.find(" = ") != std::string::npos && !dump.blocks.empty()) {
                words >> number;
                // A value line belongs to the block opened last. The text starts three characters
                // after the match, just past " = ", and is kept whole because strings may contain
                // blanks.
                dump.blocks.back().values[number] = line.substr(line.find(" = ") + 3);
            }
        }
        return dump;
    }

    // Value 4000 of the file's item 198, as the library gives it.
    std::string SpeedText(const std::string& file)
    {
        // The && chain stops at the first step that fails, in which case the returned text stays
        // empty.
        int32_t session = -1;
        std::string text;
        if (dll.OpenSession(file, &session) && dll.GotoRoot(session) &&
            dll.OpenItem(198, 0, session))
            dll.GetText(4000, text, session);
        dll.CloseSession(session);
        return text;
    }

    // Gives the expected notices the same type as LoadOutcome::notices, so the two compare
    // directly and a mismatch prints both lists.
    static std::vector<std::string> Lines(std::initializer_list<const char*> lines)
    {
        return {lines.begin(), lines.end()};
    }

    fs::path folder;
    qyr::model::DLLInterface dll;
    // Collects the message boxes raised during a test. Several tests require it to be empty, since
    // the load code reports through its return value.
    qyr::os::MessageRecorder boxes;
    // The tests pass CurrentCalibration() to the code under test and not this object. A Definition
    // created later inside a test takes over that role, so whatever needs the earlier one must be
    // done before.
    Definition def;
};

struct TelemetryFiles : Files
{
};

// A serial stream: a 16-bit parameter sent as a word, an 8-bit one, a 16-bit one without its
// word flag and a lookup-table parameter, so every form of item 107 is written.
struct SerialStream
{
    explicit SerialStream(Definition& def, int count = 4, bool withOptions = true)
    {
        user = &def.AddUser("Twice", 2.0f, 0.5f);
        // The braces evaluate the calls from left to right, so codes[0] is Boost and codes[4] is
        // Flag, the order in which the stream sends them. The tests pick slots and codes by these
        // positions.
        codes = {AddParam(def, {"Boost", 0x40, true, 0.5f, 1.0f, 0, {}, user}),
                 AddParam(def, {"Gear", 0x42, false, 1.0f}),
                 AddParam(def, {"Speed", 0x44, true, 0.25f}),
                 AddParam(def, {"Temp", 0x46, true, 1.0f, 0, 0, {{0, -40.0f}, {1024, 60.0f}}}),
                 AddParam(def, {"Flag", 0x48, false, 1.0f, 0, 0x04})};
        stream = def.AddStream(1, count, codes, true);
        if (withOptions) {
            header = def.Opt("Tele1 Header", 0xA5);
            baud = def.Opt("Tele1 Baud", 1);
            // The list values are 0, 1 and 2 in this order, so the option's initial value 1
            // selects "19200".
            def.List(baud, {"9600", "19200", "38400"});
            checksum = def.Opt("Tele1 Checksum Inv", 1, 0x01);
        }
        // Fill comes before the single writes, so that they change an image that already holds the
        // initial values.
        def.Fill();
        // Speed goes out as one byte: its word flag is cleared.
        def.Image().WriteOption(*def.d->GetOption(stream.words[2]), 0, -1);
    }
    User* user = nullptr;
    std::vector<int> codes;
    Definition::Stream stream;
    // The option indexes stay at -1 when the stream is built without options.
    int header = -1;
    int baud = -1;
    int checksum = -1;
};

// Slot 2 is emptied although the stream is set to five entries. Temp and Flag behind the gap must
// then be left out as well, leaving two items of type 107.
TEST_F(TelemetryFiles, SerialStreamStopsAtAnEmptySlotAndCountsOnlyWhatItWrites)
{
    SerialStream setup(def, 5);
    def.Image().WriteOption(*def.d->GetOption(setup.stream.data[2]), 0, -1);
    auto s = SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    ASSERT_TRUE(s);
    ASSERT_EQ(SaveSerialSetup(qyr::model::CurrentCalibration(), dll, *s, File("four.sts")), "");
    const Dump dump = VlmDump(File("four.sts"));
    ASSERT_EQ(dump.OfType(198).size(), 1u);
    const Block& root = *dump.OfType(198)[0];
    EXPECT_EQ(dump.OfType(107, root.number).size(), 2u);
    // The leading 2 is the part of the size that belongs to no parameter; Boost adds two bytes and
    // Gear one.
    EXPECT_EQ(root.Int(6026), 2 + 2 + 1); // Boost as a word, Gear as a byte
    EXPECT_EQ(root.Int(6020), 5);
    EXPECT_EQ(root.Int(6018), 0xA5);
    EXPECT_EQ(root.Int(10011), 19200);
    EXPECT_EQ(root.Int(6019), 1);
    EXPECT_FALSE(root.Has(6021));
}

TEST_F(TelemetryFiles, SerialParametersCarryTheirWidthScalingAndTables)
{
    SerialStream setup(def, 5);
    auto s = SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    ASSERT_TRUE(s);
    ASSERT_EQ(SaveSerialSetup(qyr::model::CurrentCalibration(), dll, *s, File("all.sts")), "");
    const Dump dump = VlmDump(File("all.sts"));
    // With all five slots in use the sizes after the fixed 2 are Boost 2, Gear 1, Speed 1, Temp 2
    // and Flag 1, nine bytes in total.
    EXPECT_EQ(dump.OfType(198)[0]->Int(6026), 2 + 2 + 1 + 1 + 2 + 1);

    const Block* boost = dump.Named(107, "Boost"); // word, user scalar x2 + 0.5
    ASSERT_NE(boost, nullptr);
    EXPECT_EQ(boost->values.at(1004), "\"uBo\"");
    EXPECT_EQ(boost->Int(6027), 1);
    // The two scalings are folded into one. Boost is raw x 0.5 + 1, and the user scalar doubles
    // that and adds 0.5, giving raw x 1.0 + 2.5.
    EXPECT_DOUBLE_EQ(boost->F64(1011), 1.0);
    EXPECT_DOUBLE_EQ(boost->F64(1012), 2.5);
    // Value 1010 is 0 for an item sent as a word and 1 for one sent as a single byte, as the
    // checks on the other parameters show.
    EXPECT_EQ(boost->Int(1010), 0);

    const Block* speed = dump.Named(107, "Speed"); // 16-bit without word flag: its high byte
    ASSERT_NE(speed, nullptr);
    EXPECT_FALSE(speed->Has(6027));
    // One step of the high byte stands for 256 raw steps, so the scale grows from 0.25 to 64.
    EXPECT_DOUBLE_EQ(speed->F64(1011), 0.25 * 256);
    EXPECT_EQ(speed->Int(1010), 1);

    const Block* temp = dump.Named(107, "Temp"); // table, sent as a word
    ASSERT_NE(temp, nullptr);
    const auto points = dump.OfType(108, temp->number);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1]->Int(1025), 1024);
    EXPECT_DOUBLE_EQ(points[0]->F64(1031), -40.0);
    EXPECT_EQ(temp->Int(1010), 0);

    const Block* flag = dump.Named(107, "Flag"); // bit field: its own scale and mask
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->Int(1048), 4);
    EXPECT_EQ(flag->Int(1010), 1);
    EXPECT_FALSE(flag->Has(1012));

    // Without its word flag the table's raw points go out divided by 256.
    def.Image().WriteOption(*def.d->GetOption(setup.stream.words[3]), 0, -1);
    // The telemetry object holds the values read when it was built, so it is built again to pick
    // up the cleared word flag.
    s = SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    ASSERT_EQ(SaveSerialSetup(qyr::model::CurrentCalibration(), dll, *s, File("high.sts")), "");
    const Dump high = VlmDump(File("high.sts"));
    const Block* cut = high.Named(107, "Temp");
    ASSERT_NE(cut, nullptr);
    // The second point's raw value 1024 becomes 1024 / 256 = 4, which matches the high byte that
    // is sent.
    EXPECT_EQ(high.OfType(108, cut->number)[1]->Int(1025), 4);
    EXPECT_EQ(cut->Int(1010), 1);
}

TEST_F(TelemetryFiles, SerialRoundTripRestoresTheStreamAndSavesTheSameBytes)
{
    SerialStream setup(def, 5);
    const auto saved = SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    ASSERT_EQ(SaveSerialSetup(qyr::model::CurrentCalibration(), dll, *saved, File("a.sts")), "");
    // The copy is altered in every field compared later. Without that, a load that did nothing
    // would pass.
    SerialTelemetry loaded = *saved;
    for (auto& slot : loaded.data)
        slot.value = 0;
    for (auto& word : loaded.words)
        word.value = 0;
    loaded.count.value = 1;
    loaded.header.value = 0;
    loaded.baud.value = 0;
    const LoadOutcome outcome =
        LoadSerialSetup(qyr::model::CurrentCalibration(), dll, loaded, File("a.sts"));
    ASSERT_TRUE(outcome.applied) << outcome.error;
    EXPECT_TRUE(outcome.notices.empty());
    // The file fills the first five slots, and those beyond must be 0. Speed's word flag is 0
    // within the five, so the comparison covers both states of the flag.
    for (int j = 0; j < loaded.slotCount; ++j) {
        EXPECT_EQ(loaded.data[std::size_t(j)].value, j < 5 ? saved->data[std::size_t(j)].value : 0);
        EXPECT_EQ(loaded.words[std::size_t(j)].value,
                  j < 5 ? saved->words[std::size_t(j)].value : 0)
            << j;
    }
    EXPECT_EQ(loaded.count.value, 5);
    EXPECT_EQ(loaded.header.value, 0xA5);
    EXPECT_EQ(loaded.baud.value, 1); // "19200", as its list value
    // Saving the loaded object again also catches differences in fields that are not compared one
    // by one above.
    ASSERT_EQ(SaveSerialSetup(qyr::model::CurrentCalibration(), dll, loaded, File("b.sts")), "");
    std::ifstream a(File("a.sts"), std::ios::binary), b(File("b.sts"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
              std::string(std::istreambuf_iterator<char>(b), {}));
}

TEST_F(TelemetryFiles, SerialLoadKeepsABaudRateTheEcuCannotTakeAndRefusesOtherFiles)
{
    SerialStream setup(def, 5);
    auto s = SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    ASSERT_EQ(SaveSerialSetup(qyr::model::CurrentCalibration(), dll, *s, File("fast.sts")), "");
    // The file says 14400, which the list lacks.
    int32_t session = -1;
    ASSERT_TRUE(dll.OpenSession(File("fast.sts"), &session));
    ASSERT_TRUE(dll.GotoRoot(session) && dll.OpenItem(198, 0, session));
    // 14400 is 0x3840, stored as four bytes with the lowest first: 40 38 00 00.
    const uint8_t baud[4] = {0x40, 0x38, 0, 0};
    ASSERT_TRUE(dll.InsertValue(10011, baud, session));
    ASSERT_TRUE(dll.SaveSession(File("fast.sts"), session));
    dll.CloseSession(session);

    // Both values differ from those in the file, so the result tells them apart: the count must
    // change to 5 while the baud rate stays at 2.
    s->baud.value = 2;
    s->count.value = 2;
    LoadOutcome outcome =
        LoadSerialSetup(qyr::model::CurrentCalibration(), dll, *s, File("fast.sts"));
    EXPECT_TRUE(outcome.applied);
    EXPECT_EQ(s->baud.value, 2);
    EXPECT_EQ(s->count.value, 5);
    EXPECT_EQ(outcome.notices,
              Lines({"The file's baud rate 14400 is not available for this ECU."}));

    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the load opens it.
    std::ofstream(File("text.sts")) << "not a structured file";
    outcome = LoadSerialSetup(qyr::model::CurrentCalibration(), dll, *s, File("text.sts"));
    EXPECT_FALSE(outcome.applied);
    EXPECT_EQ(outcome.error, std::string(SerialSetupInvalid) + "\n" + File("text.sts"));
    // The 5 comes from the successful load before; the refused file must not disturb it.
    EXPECT_EQ(s->count.value, 5);
    EXPECT_TRUE(boxes.Texts().empty()); // the window shows what the load returns, once
}

// The selected list entry is the text "fast". The save has to give its error before it creates the
// file, so that no partial setup is left behind.
TEST_F(TelemetryFiles, BaudTextThatIsNoWholeNumberStopsTheSave)
{
    def.AddStream(1, 1, {AddParam(def, {"Gear", 0x42})}, false);
    const int baud = def.Opt("Tele1 Baud", 1);
    def.List(baud, {"9600", "fast"});
    def.Fill();
    auto s = SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    EXPECT_EQ(SaveSerialSetup(qyr::model::CurrentCalibration(), dll, *s, File("fast.sts")),
              "The baud rate \"fast\" is not a whole number, so the serial telemetry setup was "
              "not saved.");
    EXPECT_FALSE(fs::exists(File("fast.sts")));
}

// CAN channel 1 with messages as the cases need them, a speed list and rates.
struct CanChannel
{
    // Message mm gets the identifier 0x100 + mm and the rate 20 + mm, so message 1 has 0x101 and
    // 21. The b2 flag adds the options for a word's second byte, and message 2 also gets those for
    // an extended identifier.
    CanChannel(Definition& def, bool b2, int messages = 1)
    {
        for (int mm = 1; mm <= messages; ++mm)
            def.AddMessage(1, mm, 0x100 + mm, b2, mm == 2, 20 + mm);
        speed = def.Opt("CTele1 Speed", 1);
        // The list values run from 0, so 1 is 500 kHz, 2 is 800 kHz and 3 is 1 MHz; the speed
        // tests refer to them by these numbers.
        def.List(speed, {"125 kHz", "500 kHz", "800 kHz", "1 MHz"});
        rate = def.Opt("CTele1 Rate", 50);
        enable = def.Opt("CTele1 Enable", 1, 0x01);
    }
    int speed = -1;
    int rate = -1;
    int enable = -1;
};

int OptionNamed(Definition& def, const std::string& name)
{
    return OptionIndexByName(*def.d, name, true);
}

// The first pass sends Boost alone as a whole word. The second puts Gear into byte 2 of the same
// word, which splits it into two inputs and leaves Boost one byte.
TEST_F(TelemetryFiles, CanWordsAndBytesNameTheirInputsAndMasks)
{
    for (bool b2 : {false, true}) {
        Definition local;
        const int word = AddParam(local, {"Boost", 0x40, true, 0.5f});
        const int byte = AddParam(local, {"Gear", 0x42});
        CanChannel can(local, b2);
        local.Fill();
        local.Image().WriteOption(*local.d->GetOption(OptionNamed(local, "CTele1 M01W1")), word,
                                  -1);
        if (b2)
            local.Image().WriteOption(*local.d->GetOption(OptionNamed(local, "CTele1 M01B2")), byte,
                                      -1);
        const auto c = CANTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
        ASSERT_TRUE(c);
        const std::string file = File(b2 ? "bytes.cts" : "word.cts");
        ASSERT_EQ(SaveCANSetup(qyr::model::CurrentCalibration(), dll, *c, file), "");
        const Dump dump = VlmDump(file);
        const auto inputs = dump.OfType(100);
        if (!b2) {
            ASSERT_EQ(inputs.size(), 1u);
            EXPECT_EQ(inputs[0]->values.at(1002), "\"CAN0 Word1\"");
            // Value 1090 has one bit for each byte used: 3 for the whole word, 1 for the first
            // byte and 2 for the second.
            EXPECT_EQ(inputs[0]->Int(1090), 3);
            // The 11-bit identifier is stored shifted left by five, so 0x101 becomes 0x2020.
            EXPECT_EQ(inputs[0]->Int(1124), 0x101 << 5);
            EXPECT_EQ(dump.Named(101, "Boost_SC")->Int(1010), 0);
        } else {
            ASSERT_EQ(inputs.size(), 2u);
            EXPECT_NE(dump.Named(100, "CAN0 Byte1"), nullptr);
            EXPECT_EQ(dump.Named(100, "CAN0 Byte1")->Int(1090), 1);
            EXPECT_EQ(dump.Named(100, "CAN0 Byte2")->Int(1090), 2);
            // Boost shares its word with byte 2: its high byte goes out.
            EXPECT_DOUBLE_EQ(dump.Named(101, "Boost_SC")->F64(1011), 128.0);
            EXPECT_EQ(dump.Named(101, "Boost_SC")->Int(1010), 1);
        }
        EXPECT_EQ(dump.OfType(107).size(), inputs.size());
    }
}

TEST_F(TelemetryFiles, TwoBitFieldsInOneByteShareOneInput)
{
    const int first = AddParam(def, {"Launch", 0x50, false, 1.0f, 0, 0x01});
    // The code isn't kept, because Limp is never assigned to the message. It goes out because it
    // lies at the same location as Launch, and the byte sent carries both bits.
    AddParam(def, {"Limp", 0x50, false, 1.0f, 0, 0x02});
    CanChannel can(def, false);
    def.Fill();
    def.Image().WriteOption(*def.d->GetOption(OptionNamed(def, "CTele1 M01W1")), first, -1);
    const auto c = CANTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    ASSERT_EQ(SaveCANSetup(qyr::model::CurrentCalibration(), dll, *c, File("bits.cts")), "");
    const Dump dump = VlmDump(File("bits.cts"));
    ASSERT_EQ(dump.OfType(100).size(), 1u);
    EXPECT_EQ(dump.OfType(100)[0]->values.at(1002), "\"CAN0 Byte1\"");
    EXPECT_EQ(dump.OfType(100)[0]->Int(1090), 1);
    // Each bit field still gets its own item of type 107, though both read from the one input.
    EXPECT_EQ(dump.OfType(107).size(), 2u);
    ASSERT_NE(dump.Named(101, "Launch_SC"), nullptr);
    ASSERT_NE(dump.Named(101, "Limp_SC"), nullptr);
    EXPECT_EQ(dump.Named(101, "Launch_SC")->Int(1048), 1);
    EXPECT_EQ(dump.Named(101, "Limp_SC")->Int(1048), 2);
}

TEST_F(TelemetryFiles, CanSpeedsRoundTripInTheByteFormOrAsDigits)
{
    CanChannel can(def, false);
    def.Fill();
    const struct
    {
        int listValue;
        // 500000 is 0x07A120 and is stored as the bytes 20 A1 07, lowest first. 800000 is
        // 0x0C3500, whose lowest byte is zero and would end the text at once, so digits are stored
        // instead. 1000000 is 0x0F4240, stored as 40 42 0F.
        std::string stored;
    } cases[] = {{1, std::string("\x20\xA1\x07")}, {2, "800000"}, {3, std::string("\x40\x42\x0F")}};
    for (const auto& c : cases) {
        auto channel = CANTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
        channel->speed.value = c.listValue;
        const std::string file = File("speed" + std::to_string(c.listValue) + ".cts");
        ASSERT_EQ(SaveCANSetup(qyr::model::CurrentCalibration(), dll, *channel, file), "");
        EXPECT_EQ(SpeedText(file), c.stored) << c.listValue;
        // Clearing the speed first makes sure that the value compared afterwards was set by the
        // load.
        channel->speed.value = 0;
        const LoadOutcome outcome =
            LoadCANSetup(qyr::model::CurrentCalibration(), dll, *channel, file);
        ASSERT_TRUE(outcome.applied) << outcome.error;
        EXPECT_TRUE(outcome.notices.empty());
        EXPECT_EQ(channel->speed.value, c.listValue);
    }
    // The bytes of 0x3231 are 0x31 and 0x32, the characters "1" and "2". Since that form can't be
    // told from digits, the number is written out as 12849.
    EXPECT_EQ(SpeedFileText(0x3231), "12849"); // bytes "12" would read back as twelve
    EXPECT_EQ(SpeedFromFileText("12849"), 12849u);
    EXPECT_EQ(SpeedBits("1.5 MHZ"), 1500000u);
    // Text without a leading number gives 0.
    EXPECT_EQ(SpeedBits("x kHz"), 0u);
}

TEST_F(TelemetryFiles, CanLoadClearsRatesAndKeepsASpeedTheEcuCannotTake)
{
    const int boost = AddParam(def, {"Boost", 0x40, true});
    CanChannel can(def, true, 2);
    def.Fill();
    def.Image().WriteOption(*def.d->GetOption(OptionNamed(def, "CTele1 M02W3")), boost, -1);
    def.Image().WriteOption(*def.d->GetOption(OptionNamed(def, "CTele1 ID02 Ext")), 1, -1);
    def.Image().WriteOption(*def.d->GetOption(OptionNamed(def, "CTele1 ID02X b12-05")), 0x40, -1);
    auto channel = CANTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    ASSERT_TRUE(channel->messages[1]->Extended());
    ASSERT_NE(channel->messages[1]->id, -1);
    ASSERT_EQ(channel->count, 2);
    // This rate is nonzero before the save, so the zero expected after the load shows that the
    // load cleared it.
    ASSERT_EQ(channel->messages[0]->rate.value, 21);
    ASSERT_EQ(SaveCANSetup(qyr::model::CurrentCalibration(), dll, *channel, File("two.cts")), "");

    // The window has moved on: other codes, identifiers and speed.
    auto edited = *channel;
    edited.messages[0]->w[0].value = boost;
    edited.messages[1]->w[2].value = 0;
    edited.messages[1]->id = 0x7FF;
    edited.speed.value = 3;
    LoadOutcome outcome =
        LoadCANSetup(qyr::model::CurrentCalibration(), dll, edited, File("two.cts"));
    ASSERT_TRUE(outcome.applied) << outcome.error;
    EXPECT_EQ(edited.messages[0]->w[0].value, 0);
    EXPECT_EQ(edited.messages[1]->w[2].value, boost);
    EXPECT_EQ(edited.messages[1]->id, channel->messages[1]->id);
    EXPECT_TRUE(edited.messages[1]->Extended());
    // Message 1 sends nothing, so the file holds no identifier for it: cleared.
    EXPECT_EQ(edited.messages[0]->id, 0);
    // The rates of the single messages go to zero, while the channel's own rate and enable flag
    // keep their values.
    EXPECT_EQ(edited.messages[0]->rate.value, 0);
    EXPECT_EQ(edited.messages[1]->rate.value, 0);
    EXPECT_EQ(edited.rate.value, 50);
    EXPECT_EQ(edited.enable.value, 1);
    EXPECT_EQ(edited.speed.value, 1);

    // A speed this ECU's list lacks is reported; the current one stays.
    def.d->GetOption(can.speed)->GetOptionList()->Add("250 kHz", 9);
    // Value 9 exists only in this definition's list. The save must come before the next Definition
    // is created, because it needs this list to turn 9 into 250 kHz.
    edited.speed.value = 9;
    ASSERT_EQ(SaveCANSetup(qyr::model::CurrentCalibration(), dll, edited, File("slow.cts")), "");
    Definition other;
    CanChannel fewer(other, true, 2);
    other.Fill();
    auto target = CANTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    target->speed.value = 3;
    outcome = LoadCANSetup(qyr::model::CurrentCalibration(), dll, *target, File("slow.cts"));
    EXPECT_TRUE(outcome.applied);
    EXPECT_EQ(target->speed.value, 3);
    EXPECT_EQ(outcome.notices,
              Lines({"The file's CAN speed 250000 is not available for this ECU."}));
}

// A bad setup is named with the reason: a folder or an unreadable file with the system's own,
// anything else with the loader's own text.
void ExpectNamed(const LoadOutcome& outcome, const qyr::badfiles::BadFile& bad,
                 const char* notASetup)
{
    EXPECT_FALSE(outcome.applied);
    EXPECT_TRUE(qyr::badfiles::NamesFileAndReason(outcome.error, bad.path));
    const bool system = bad.what == "folder" || bad.what == "unreadable";
    EXPECT_EQ(outcome.error.find(notASetup) == std::string::npos, system) << outcome.error;
}

std::string Bytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(TelemetryFiles, AFailedCanLoadChangesNothing)
{
    const int boost = AddParam(def, {"Boost", 0x40, true});
    CanChannel can(def, false, 2);
    def.Fill();
    def.Image().WriteOption(*def.d->GetOption(OptionNamed(def, "CTele1 M01W1")), boost, -1);
    const auto channel = CANTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    ASSERT_EQ(SaveCANSetup(qyr::model::CurrentCalibration(), dll, *channel, File("whole.cts")), "");
    std::ifstream in(File("whole.cts"), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // The cuts leave three quarters, half and just 16 bytes of the file, so that reading fails at
    // different depths.
    for (std::size_t cut : {bytes.size() * 3 / 4, bytes.size() / 2, std::size_t(16)}) {
        std::ofstream(File("cut.cts"), std::ios::binary) << bytes.substr(0, cut);
        auto edited = *channel;
        const LoadOutcome outcome =
            LoadCANSetup(qyr::model::CurrentCalibration(), dll, edited, File("cut.cts"));
        EXPECT_FALSE(outcome.applied) << cut;
        EXPECT_EQ(outcome.error, std::string(CANSetupInvalid) + "\n" + File("cut.cts"));
        EXPECT_EQ(edited.messages[0]->w[0].value, boost);
        // A completed load would set this rate to 0, and the identifier of the empty message 2 as
        // well. These two checks therefore reveal a partly applied file, while word 1 holds the
        // same code in the file and in the channel.
        EXPECT_EQ(edited.messages[0]->rate.value, 21);
        EXPECT_EQ(edited.messages[1]->id, 0x102);
    }
    // The table of bad files: named with the reason, the channel as it was.
    for (const auto& bad : qyr::badfiles::MakeBadFiles(folder / "bad", "setup", ".cts", bytes)) {
        SCOPED_TRACE(bad.what);
        auto edited = *channel;
        ExpectNamed(LoadCANSetup(qyr::model::CurrentCalibration(), dll, edited, bad.path), bad,
                    CANSetupInvalid);
        EXPECT_EQ(edited.messages[0]->w[0].value, boost);
        EXPECT_EQ(edited.messages[1]->id, 0x102);
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TelemetryFiles, ABadSerialSetupIsNamedWithTheReasonAndChangesNothing)
{
    SerialStream stream(def, 5);
    const auto serial = SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    ASSERT_EQ(SaveSerialSetup(qyr::model::CurrentCalibration(), dll, *serial, File("good.sts")),
              "");
    for (const auto& bad :
         qyr::badfiles::MakeBadFiles(folder / "bad", "setup", ".sts", Bytes(File("good.sts")))) {
        SCOPED_TRACE(bad.what);
        // A fresh copy for each file keeps one failure from hiding or causing the next.
        auto edited = *serial;
        ExpectNamed(LoadSerialSetup(qyr::model::CurrentCalibration(), dll, edited, bad.path), bad,
                    SerialSetupInvalid);
        EXPECT_EQ(edited.count.value, serial->count.value);
        EXPECT_EQ(edited.data[0].value, serial->data[0].value);
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

// ---- the listing ----

TEST_F(TelemetryFiles, FormatNumberAndColumns)
{
    // Fractions are printed with seven digits in all, so 0.1 has six decimals and 12.5 has five.
    // Whole numbers drop the decimals, hexadecimal cuts the fraction, and negative zero loses its
    // sign.
    const struct
    {
        double value;
        bool hex;
        const char* text;
    } cases[] = {{0.1, false, "0.100000"}, {12.5, false, "12.50000"}, {2, false, "2"},
                 {255.7, true, "0xff"},    {-0.0, false, "0"},        {-3, false, "-3"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatNumber(c.value, c.hex), c.text) << c.value;
    // Columns count from 1: "Name" starts at the sixth character and "u" at the 27th.
    EXPECT_EQ(ColumnLine().Insert(1, "1").Insert(6, "Name").Insert(27, "u").Text(),
              "1    Name                 u");
    // A field that runs past the next column pushes it one blank further.
    EXPECT_EQ(ColumnLine().Insert(1, "12345678").Insert(6, "x").Text(), "12345678 x");
}

TEST_F(TelemetryFiles, SerialListingCountsBytesAndNamesDefaults)
{
    const int word = AddParam(def, {"Boost", 0x40, true, 0.5f});
    const int byte = AddParam(def, {"Gear", 0x42});
    // No parameter has the code 0x1177, so the third entry is listed as undefined but still takes
    // one byte.
    def.AddStream(1, 3, {word, byte, 0x1177}, true);
    def.Fill();
    const auto s = SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    const auto lines = SerialListing(qyr::model::CurrentCalibration(), *s);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1].substr(0, 10), "1    Boost");
    // The first column gives the byte position in the stream. Boost fills bytes 1 and 2, so Gear
    // starts at 3.
    EXPECT_EQ(lines[2].substr(0, 9), "3    Gear");
    EXPECT_EQ(lines[3], "4    - undefined -");
    auto has = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // Two fixed bytes plus Boost 2, Gear 1 and the undefined entry 1 make 6.
    EXPECT_TRUE(has("Stream size : 6"));
    // This definition has no header, baud or checksum options, so these lines show the values used
    // in their absence.
    EXPECT_TRUE(has("Header byte : 0x55"));
    EXPECT_TRUE(has("Baud rate : 9600"));
    EXPECT_TRUE(has("Parity : None"));
    EXPECT_TRUE(has("Checksum : standard data sum"));
}

// Gear fills one byte of the word and the messages have no option for a second, so byte 2 has
// nothing to name.
TEST_F(TelemetryFiles, CanListingMarksAnUndefinedSecondByte)
{
    const int gear = AddParam(def, {"Gear", 0x42});
    CanChannel can(def, false);
    def.Fill();
    def.Image().WriteOption(*def.d->GetOption(OptionNamed(def, "CTele1 M01W1")), gear, -1);
    const auto lines =
        CANListing(qyr::model::CurrentCalibration(),
                   *CANTelemetry::Build(qyr::model::CurrentCalibration(), 1).object, false);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "CAN message 1:");
    EXPECT_EQ(lines[1], "CAN ID: 0x101 (standard)");
    EXPECT_EQ(lines[3].substr(0, 12), "Byte 1  Gear");
    EXPECT_EQ(lines[4], "Byte 2             - undefined -");
}

// One serial stream and one CAN channel listed in full, against a listing checked by hand.
TEST_F(TelemetryFiles, GoldenListing)
{
    SerialStream setup(def, 5);
    def.AddMessage(1, 1, 0x123, true, true, 10);
    def.AddMessage(1, 2, 0x321, false, false, 20);
    const int speed = def.Opt("CTele1 Speed", 1);
    def.List(speed, {"500 kHz", "1 MHz"});
    def.Opt("CTele1 Rate", 50);
    def.Fill();
    // Writes options by name after Fill. The names must match those created by AddMessage, which
    // include the B2 and Ext options only for message 1 here.
    auto put = [&](const char* name, int code) {
        def.Image().WriteOption(*def.d->GetOption(OptionNamed(def, name)), code, -1);
    };
    put("CTele1 M01W1", setup.codes[0]);
    put("CTele1 M01B2", setup.codes[1]);
    put("CTele1 M01W2", setup.codes[3]);
    put("CTele1 M01W3", setup.codes[4]);
    put("CTele1 M02W1", setup.codes[2]);
    put("CTele1 ID01 Ext", 1);
    put("CTele1 ID01X b12-05", 0x12);
    std::vector<std::string> lines =
        SerialListing(qyr::model::CurrentCalibration(),
                      *SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).object);
    // Separates the serial part from the CAN part in the stored text, which has to contain the
    // same line.
    lines.push_back("----");
    const auto can =
        CANListing(qyr::model::CurrentCalibration(),
                   *CANTelemetry::Build(qyr::model::CurrentCalibration(), 1).object, true);
    lines.insert(lines.end(), can.begin(), can.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    std::ifstream in(fs::path(QYR_EXPECTED_DIR) / "telemetry-listing.txt", std::ios::binary);
    const std::string expected(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text, expected);
    // On a mismatch the actual listing is written to the general temporary folder, because the
    // fixture's own folder is deleted when the test ends. It can then be compared with the
    // expected text.
    if (text != expected)
        std::ofstream(fs::path(::testing::TempDir()) / "telemetry-listing.txt", std::ios::binary)
            << text;
}

} // namespace
