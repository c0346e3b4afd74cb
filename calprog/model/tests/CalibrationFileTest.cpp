// Calibration files: loading into every slot, the structured and legacy forms, saving, and the
// installed-definition lookup, on the demo files in a store of the test's own.
#include "calprog/model/CalibrationImageFile.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniFile.h"
#include "calprog/model/InstalledDefinitions.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/VelmoraDefinition.h"
#include "calprog/model/tests/CalFilesFixture.h"
#include "calprog/services/tests/TestServices.h"
#include "filelib/VelmoraIds.h"
#include "platform/os/Registry.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

using namespace qyr::model;
using namespace velmora::ids;
using namespace velmora::ids::ecu;

using namespace qyr::samples;
using calfiles::ReadBytes;
using calfiles::WriteBytes;

namespace {

// Plain ints, because the tests combine load flags with | and one of them tests a combination with
// & to learn whether it asked for silence.
constexpr int Current = CalLoadFlags::Current;
constexpr int Silent = CalLoadFlags::Silent;

// Builds the 256-byte header the calibration slots hold: the identity at the front, zeros behind
// it. The copy does not check the length, so the identity must fit in 256 bytes. An identity is
// eight characters of ECU type followed directly by the version, with short types padded by
// spaces, as in "NOFILE  V1.00".
std::array<uint8_t, 256> Header(std::string_view identity)
{
    std::array<uint8_t, 256> header{};
    std::copy(identity.begin(), identity.end(), header.begin());
    return header;
}

// Looks for one box with exactly this text, not for a part of a text. It suits tests where other
// boxes may have been shown as well.
bool Contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Copies a span into a vector because std::span has no == of its own, while vectors compare by
// content and print their elements when a check fails.
std::vector<uint8_t> Bytes(std::span<const uint8_t> s)
{
    return {s.begin(), s.end()};
}

// Every block of two images of one definition, with the notes and, unless the form has none,
// the strings.
void ExpectSameImage(const IniMap<Stdcom>& a, const IniMap<Stdcom>& b, bool strings = true)
{
    // The counts are asserted first because the loop indexes both images by the count of the
    // first. A failed ASSERT leaves this helper only; the test that called it goes on with its
    // next line.
    ASSERT_EQ(a.RegionBlockCount(), b.RegionBlockCount());
    for (int i = 0; i < a.RegionBlockCount(); ++i) {
        EXPECT_EQ(Bytes(a.RegionData(i)), Bytes(b.RegionData(i))) << "region " << i;
        EXPECT_EQ(Bytes(a.RegionStates(i)), Bytes(b.RegionStates(i))) << "region " << i;
    }
    ASSERT_EQ(a.LogBlockCount(), b.LogBlockCount());
    for (int j = 0; j < a.LogBlockCount(); ++j) {
        EXPECT_EQ(Bytes(a.LogValues(j)), Bytes(b.LogValues(j))) << "log " << j;
        EXPECT_EQ(Bytes(a.LogStates(j)), Bytes(b.LogStates(j))) << "log " << j;
        EXPECT_EQ(Bytes(a.LogTargets(j)), Bytes(b.LogTargets(j))) << "log " << j;
        EXPECT_EQ(Bytes(a.LogExtra(j)), Bytes(b.LogExtra(j))) << "log " << j;
    }
    EXPECT_EQ(a.Notes(), b.Notes());
    // The legacy form carries no strings, so an image loaded from it has none to compare with the
    // demo's.
    if (!strings)
        return;
    // Strings are compared by position, key and value, so a save that kept every pair but changed
    // their order would fail here.
    ASSERT_EQ(a.StringCount(), b.StringCount());
    for (int i = 0; i < a.StringCount(); ++i) {
        EXPECT_EQ(a.StringKey(i), b.StringKey(i));
        EXPECT_EQ(a.StringValue(i), b.StringValue(i));
    }
}

// Fixture for tests that load real files. The demo files, the temporary folder, the message
// recorder and the registry file come from the base class; the helpers here build further files
// and installations from them.
class CalibrationFile : public calfiles::DemoTest
{
protected:
    // The demo calibration as a temporary image, for tests that build files from it.
    std::pair<std::unique_ptr<Ini<Stdcom>>, std::unique_ptr<IniMap<Stdcom>>> DemoImage()
    {
        // Goes through the temporary slot so that a test can call this without disturbing its
        // current calibration. EXPECT is used because ASSERT returns without a value and so cannot
        // stand in a function that returns one.
        EXPECT_TRUE(LoadCalibrationFile(demo.calibration, CalLoadFlags::Temporary | Silent));
        auto image = TakeTemporaryImage();
        auto definition = TakeTemporaryDefinition();
        // The image refers to its definition, so the definition comes first in the pair: members
        // are destroyed in reverse order, and the image goes before what it points to. Callers
        // that unpack the pair keep this order too.
        return {std::move(definition), std::move(image)};
    }

    // Registers a definition for one type and version in the test's store, under
    // BaseKey\ECU\type\version. Passing nullopt for the name leaves a key with no FileName value,
    // which the lookup treats differently from a key that is not there. The type must carry the
    // same space padding as in the file header, or the two will not match.
    void Install(const std::string& type, const std::string& version,
                 std::optional<qyr::os::RegistryValue> fileName)
    {
        qyr::os::Registry store(registryFile);
        const std::string key = std::string(BaseKey) + "\\ECU\\" + type + "\\" + version;
        store.OpenKey(key, true);
        if (fileName)
            store.WriteValue(key, "FileName", *fileName);
    }

    // Writes the demo calibration in the legacy form under any identity, and returns the path. The
    // contents still fit the demo definition, so a failed load comes from the identity, from what
    // is installed for it, or from the cut. A cut of 0 keeps the whole file; another value keeps
    // that many bytes, so 256 leaves the header alone. Each call loads the demo through the
    // temporary slot on the way.
    std::string WriteLegacy(const std::string& name, std::string_view identity, std::size_t cut = 0)
    {
        auto [definition, image] = DemoImage();
        auto bytes = LegacyCalibrationBytes(*image, Header(identity));
        if (cut)
            bytes.resize(cut);
        const std::string file = folder.File(name);
        WriteBytes(file, bytes);
        return file;
    }
};

// An empty subclass gives these tests a suite name of their own, to run or filter by, with the
// set-up of CalibrationFile unchanged.
class InstalledDefinitions : public CalibrationFile
{
};

class DemoFiles : public CalibrationFile
{
};

// The demo definition as the calibration readers see it, read from a file of folder's.
bool LoadDemoDefinition(const calfiles::Folder& folder, Ini<Stdcom>& definition)
{
    // Serves the tests without the fixture, which have no installed definition to load through.
    // The && stops before reading when the write failed, so false covers either step.
    const std::string file = folder.File("demo.zin");
    return WriteDemoDefinition(file) && ReadDefinitionFile(definition, file);
}

} // namespace

// Follows the demo file through a full round trip: load, compare with an image filled without any
// file, save, load the saved file, save again, and compare all three files byte for byte.
TEST_F(CalibrationFile, DemoLoadsSavesAndSavesAgainByteIdentical)
{
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, Current));
    ASSERT_NE(CurrentIni(), nullptr);
    ASSERT_NE(CurrentIniMap(), nullptr);
    // The Loaded functions answer for the slot the latest load went to, the Current ones for a
    // fixed slot. After a load into the current slot the two must agree; the compare and temporary
    // tests below show them apart.
    EXPECT_EQ(LoadedDefinition(), CurrentIni());
    EXPECT_EQ(LoadedImage(), CurrentIniMap());
    EXPECT_STREQ(CurrentIni()->EcuType(), DemoEcuType);
    // All 256 bytes are compared, so this also requires zeros after the identity when the header
    // comes from a structured file.
    EXPECT_EQ(qyr::model::CurrentCalibration().Header(), Header("QYR15M4SV2.10"));
    EXPECT_EQ(LoadedHeader(), Header("QYR15M4SV2.10"));
    EXPECT_TRUE(boxes.Texts().empty());

    // The file holds what the demo put in the image, and the reference copy is as loaded.
    IniMap<Stdcom> expected(CurrentIni());
    // Filled straight from the demo's own values, with no file involved, so an error shared by the
    // writer and the reader cannot hide in the comparison.
    FillDemoCalibration(expected);
    ExpectSameImage(*CurrentIniMap(), expected);
    // The reference copy must hold the loaded bytes as well, since it is what later edits of the
    // image are measured against.
    for (int i = 0; i < CurrentIniMap()->RegionBlockCount(); ++i)
        EXPECT_EQ(Bytes(CurrentIniMap()->RegionReference(i)), Bytes(expected.RegionData(i)));

    // Two separate files, because the second save has to be compared with the first. Equal bytes
    // show that loading loses nothing the writer puts out and that writing the same image twice
    // gives the same file.
    const std::string first = folder.File("first.cal");
    const std::string second = folder.File("second.cal");
    ASSERT_TRUE(SaveCalibrationFile(first));
    ReleaseCurrentCalibration();
    ASSERT_TRUE(LoadCalibrationFile(first, Current));
    ExpectSameImage(*CurrentIniMap(), expected);
    ASSERT_TRUE(SaveCalibrationFile(second));
    EXPECT_EQ(ReadBytes(first), ReadBytes(second));
    EXPECT_EQ(ReadBytes(first), ReadBytes(demo.calibration));
}

// Reorders the demo definition so that a variable scalar sits among the fixed ones, then checks
// the saver against a tree laid out separately, and against the counts and sizes the file library
// reports.
TEST_F(CalibrationFile, WritesTheLayoutOfTheFormat)
{
    // The saved file equals the calibration laid out item by item: header, regions, fixed
    // scalars only (here a variable one stands between fixed ones), logs, notes, strings.
    VlmNode tree = DemoDefinitionTree();
    // The definition's children are searched by label and edited in place. A scalar's index
    // follows its place among the items, so moving Fuel Flow in front of Speed changes it from
    // user 4 to user 2, and Speed from 2 to 3.
    VlmNode& def = *FindNode(tree, "definition");
    auto flow = std::find_if(def.children.begin(), def.children.end(),
                             [](const VlmNode& n) { return n.label == "user:Fuel Flow"; });
    // The node is moved out before its place is erased. Erasing shifts the children behind it and
    // invalidates iterators there, so Speed is looked up only afterwards.
    VlmNode moved = std::move(*flow);
    def.children.erase(flow);
    auto speed = std::find_if(def.children.begin(), def.children.end(),
                              [](const VlmNode& n) { return n.label == "user:Speed"; });
    def.children.insert(speed, std::move(moved));
    const std::string definitionFile = folder.File("reordered.zin");
    ASSERT_TRUE(WriteVelmoraTree(tree, definitionFile));
    // Installed under the demo's own type and version, so the unchanged demo calibration now loads
    // with the reordered definition.
    Install(DemoEcuType, DemoEcuVersion, qyr::os::RegistryValue::Text(definitionFile));

    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, Current));
    // Makes sure the reordering reached the loaded definition. Without a variable scalar in the
    // middle, the comparison below would prove nothing about skipping one.
    ASSERT_TRUE(CurrentIni()->GetUser(2)->IsVariable());
    CurrentIniMap()->SetNotes("abc");
    const std::string saved = folder.File("saved.cal");
    const std::string laidOut = folder.File("laidout.cal");
    ASSERT_TRUE(SaveCalibrationFile(saved));
    // This tree comes from the image and not from the saver, so the equal bytes check the order
    // and content of the items, not just that the file can be read back.
    ASSERT_TRUE(WriteVelmoraTree(CalibrationTree(*CurrentIniMap()), laidOut));
    EXPECT_EQ(ReadBytes(saved), ReadBytes(laidOut));

    DLLInterface dll;
    int32_t session = -1;
    ASSERT_TRUE(dll.OpenSession(saved, &session));
    uint16_t count = 0;
    ASSERT_TRUE(dll.GetItemCount(UserScalarType, &count, session));
    // The variable scalar is not written, so the count is that of the fixed ones. A saver that
    // stopped at the first variable one would give 2 here, for Temperature and Pressure.
    EXPECT_EQ(count, 4);
    // The size asked for next belongs to the open item, so the item has to be opened first. The
    // notes "abc" take 3 bytes, with no terminator counted.
    ASSERT_TRUE(dll.OpenItem(NotesType, 0, session));
    int32_t size = 0;
    ASSERT_TRUE(dll.GetValSize(BlockBytesId, &size, session));
    EXPECT_EQ(size, 3);
    dll.CloseSession(session);

    ReleaseCurrentCalibration();
    ASSERT_TRUE(LoadCalibrationFile(saved, Current));
    EXPECT_EQ(CurrentIniMap()->Notes(), "abc");
    // Empty notes leave the item out altogether: the count below is 0, not 1 with a size of 0.
    CurrentIniMap()->SetNotes("");
    ASSERT_TRUE(SaveCalibrationFile(saved));
    ASSERT_TRUE(dll.OpenSession(saved, &session));
    ASSERT_TRUE(dll.GetItemCount(NotesType, &count, session));
    EXPECT_EQ(count, 0);
    dll.CloseSession(session);
}

// The structured form is known by the text at the start of the file. Only those first nine bytes
// are changed here, so a load that succeeds shows the match ignores case.
TEST_F(CalibrationFile, RecognisesTheStructuredFormInAnyCase)
{
    auto bytes = ReadBytes(demo.calibration);
    ASSERT_GT(bytes.size(), 9u);
    std::transform(bytes.begin(), bytes.begin() + 9, bytes.begin(),
                   [](uint8_t c) { return uint8_t(std::tolower(c)); });
    const std::string lower = folder.File("lower.cal");
    WriteBytes(lower, bytes);
    // Checks that the nine bytes really were that text. Had the file opened with something else,
    // the test would be changing bytes that have no part in the recognition.
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 9), "velmora v");
    EXPECT_TRUE(LoadCalibrationFile(lower, Current));
    EXPECT_TRUE(boxes.Texts().empty());
}

// Builds one file for each way a load can fail, from an unreadable path to data of the wrong
// length, then loads each with and without Silent. The order in which the loader checks things
// decides which message a file gets, so every file is sound up to the one step it is meant to fail
// at.
TEST_F(CalibrationFile, ShowsEachFailureUnlessSilentAndLeavesNoSlot)
{
    // Files for each failure.
    const std::string tiny = folder.File("tiny.cal");
    WriteBytes(tiny, {1, 2, 3, 4, 5});
    const std::string shortLegacy = folder.File("shortlegacy.zdf");
    WriteBytes(shortLegacy, std::vector<uint8_t>(100, 'A'));
    const std::string noVersion = folder.File("noversion.cal");
    {
        VlmNode tree;
        // A readable structured file whose header item gives a type but no version, so there is no
        // identity to look up.
        tree.Add(Node(HeaderType)).Set(Text(NameId, DemoEcuType));
        ASSERT_TRUE(WriteVelmoraTree(tree, noVersion));
    }
    const std::string unknown = WriteLegacy("unknown.zdf", "OTHERECUV1.00");
    // The length is given because a string literal with a NUL inside would otherwise end there.
    // "M4-S", the NUL and "ORT" make the eight characters of the type, and "V2.10" brings it to
    // 13.
    const std::string nul = WriteLegacy("nul.zdf", std::string_view("M4-S\0ORTV2.10", 13));
    // A backslash separates keys in the store, so a type that contains one must not be used as a
    // key name. Its characters are printable, though, so the message can still say what the file
    // was made for, unlike the one with the NUL.
    const std::string slash = WriteLegacy("slash.zdf", "M4\\SPORTV2.10");
    // The key exists but names no file. The lookup therefore succeeds with an empty name, and the
    // failure comes one step later, when the definition is opened.
    Install("NOFILE  ", "V1.00", std::nullopt);
    const std::string noFileName = WriteLegacy("nofile.zdf", "NOFILE  V1.00");
    const std::string textDefinition = folder.File("text.zin");
    // The calibration made for this type is well formed; it is the installed definition that is
    // just text. The message must then name the definition file and not the calibration.
    WriteBytes(textDefinition, std::vector<uint8_t>(100, 'x'));
    Install("TEXTDEF ", "V1.00", qyr::os::RegistryValue::Text(textDefinition));
    const std::string badDefinition = WriteLegacy("baddef.zdf", "TEXTDEF V1.00");
    // A structured file that holds no definition, and one whose definition lacks a header
    // address: the library reads both, the definition reader says what is missing.
    const std::string notDefinition = folder.File("notdef.zin");
    {
        VlmNode tree;
        tree.Add(Node(HeaderType)).Set(Text(NameId, DemoEcuType));
        ASSERT_TRUE(WriteVelmoraTree(tree, notDefinition));
    }
    Install("NOTDEF  ", "V1.00", qyr::os::RegistryValue::Text(notDefinition));
    const std::string notDefinitionCal = WriteLegacy("notdef.zdf", "NOTDEF  V1.00");
    const std::string noHeader = folder.File("noheader.zin");
    {
        VlmNode tree = DemoDefinitionTree();
        // One header address is taken out of an otherwise complete definition, so the reader gets
        // far enough to say which one is missing.
        ASSERT_TRUE(RemoveNode(tree, "header:PACK"));
        ASSERT_TRUE(WriteVelmoraTree(tree, noHeader));
    }
    Install("NOHEADER", "V1.00", qyr::os::RegistryValue::Text(noHeader));
    const std::string noHeaderCal = WriteLegacy("noheader.zdf", "NOHEADERV1.00");
    // The header is all there, so the identity is read and the demo definition found. What fails
    // is the data after it, which makes this a bad data file and not a bad calibration file.
    const std::string headerOnly = WriteLegacy("header.zdf", "QYR15M4SV2.10", 256);
    const std::string shortRegion = folder.File("short.cal");
    {
        auto [definition, image] = DemoImage();
        VlmNode tree = CalibrationTree(*image);
        // One byte less than the definition's region size. The file is valid for the library, so
        // only the comparison with the definition can refuse it.
        FindNode(tree, "data:0")->data->pop_back();
        ASSERT_TRUE(WriteVelmoraTree(tree, shortRegion));
    }

    const std::string empty = folder.File("empty.cal");
    WriteBytes(empty, {});
    const std::string aFolder = folder.File("folder.cal");
    // A folder under a calibration's name: the path exists but cannot be read as a file.
    std::filesystem::create_directories(aFolder);
    const std::string noise = folder.File("noise.cal");
    {
        std::vector<uint8_t> bytes(4096);
        // A fixed pattern, so the result is the same on every run. It starts 11, 48, 85, and 11 is
        // not a printable character, so there is no identity to report. At 4096 bytes the file is
        // also too long to be called cut short.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 37 + 11);
        WriteBytes(noise, bytes);
    }
    const std::string damaged = folder.File("damaged.cal");
    {
        std::vector<uint8_t> bytes(ReadBytes(demo.calibration));
        // The first half still opens with the text of the structured form, so the file goes to the
        // library, and the reason in the message is the library's.
        bytes.resize(bytes.size() / 2);
        WriteBytes(damaged, bytes);
    }
    const std::string missing = folder.File("missing.cal");

    // The words of each failure, then which file and why: one box says it all.
    const struct
    {
        std::string file;
        std::string text;
    } cases[] = {
        // Too short to be a calibration: a bad calibration file, not a ZIN file.
        {tiny, "Bad calibration file '" + tiny + "' (cut short: 5 bytes, not a calibration)"},
        {empty, "Bad calibration file '" + empty + "' (the file is empty)"},
        {shortLegacy,
         "Bad calibration file '" + shortLegacy + "' (cut short: 100 bytes, not a calibration)"},
        {aFolder, "Cannot read ZIN file structure: '" + aFolder + "' (a folder)"},
        {missing, "Cannot read ZIN file structure: '" + missing + "' (No such file or directory)"},
        {noVersion, "Bad calibration file '" + noVersion + "' (no ECU type and version in it)"},
        {damaged, "Bad calibration file '" + damaged + "' (Error code 1: Error accessing file (" +
                      damaged + ": damaged or cut short))"},
        {noise,
         "No installation for this ECU type or version: '" + noise + "' (not a calibration)"},
        {unknown, "No installation for this ECU type or version: '" + unknown +
                      "' (made for OTHERECU V1.00)"},
        {nul, "No installation for this ECU type or version: '" + nul + "' (not a calibration)"},
        {slash, "No installation for this ECU type or version: '" + slash +
                    "' (made for M4\\SPORT V2.10)"},
        // The installation names no file at all.
        {noFileName, "Cannot open ZIN file: '' (No such file or directory)"},
        {badDefinition, "Bad ECU definition file: '" + textDefinition +
                            "' (Error code 2: File type is not recognised (" + textDefinition +
                            ": not a file of a known type))"},
        {notDefinitionCal,
         "Bad ECU definition file: '" + notDefinition + "' (no ECU definition item in it)"},
        {noHeaderCal, "Bad ECU definition file: '" + noHeader + "' (no header address PACK in it)"},
        {headerOnly, "Bad data file: '" + headerOnly + "' (cut short or not of this ECU's layout)"},
        {shortRegion, "Bad data file: '" + shortRegion + "'"},
    };
    for (const auto& c : cases) {
        // Each file is loaded twice. The result and the state left behind must be the same; Silent
        // may change nothing but the box.
        for (int flags : {Current, Current | Silent}) {
            boxes.Clear();
            {
                std::array<uint8_t, 256> filled;
                // A non-zero pattern in the header shows whether a failed load wrote to it. With
                // zeros there, a load that cleared it could not be told from one that left it
                // alone.
                filled.fill(0x55);
                qyr::model::CurrentCalibration().SetHeader(filled);
            }
            EXPECT_FALSE(LoadCalibrationFile(c.file, flags)) << c.text;
            if (flags & Silent) {
                EXPECT_TRUE(boxes.Texts().empty()) << c.text;
            } else {
                // Comparing the whole list requires exactly one box, so a second message from a
                // lower layer fails the case as much as wrong words do.
                EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.text});
            }
            // Some of these files fail only after their definition was read, such as the one with
            // the short region. That definition must not stay in the slot without an image.
            EXPECT_EQ(CurrentIni(), nullptr) << c.text;
            EXPECT_EQ(CurrentIniMap(), nullptr) << c.text;
            // Only a definition file that cannot be opened clears the main window's header.
            EXPECT_EQ(qyr::model::CurrentCalibration().Header()[0], c.file == noFileName ? 0 : 0x55)
                << c.text;
        }
    }
    for (const auto& box : boxes.Boxes())
        EXPECT_EQ(box.icon, qyr::os::MsgIcon::Warning);
}

TEST_F(CalibrationFile, SilentLoadWithoutInstallationShowsNothingAtAll)
{
    // The same kind of file shows a box about the missing installation when loaded without Silent,
    // so there is something here to be kept quiet.
    const std::string unknown = WriteLegacy("unknown.zdf", "OTHERECUV1.00");
    boxes.Clear();
    EXPECT_FALSE(LoadCalibrationFile(unknown, 0x11));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(CalibrationFile, MessagesCarryTheProgramCaption)
{
    const std::string tiny = folder.File("tiny.cal");
    WriteBytes(tiny, {1, 2, 3});
    // The caption comes from the services in place at the time of the load, so they are set up
    // before it.
    qyr::services::TestServices services{"Qyr Pro"};
    EXPECT_FALSE(LoadCalibrationFile(tiny, Current));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
}

// KeepDefinition reads another file into the definition already loaded. The test tries a file of
// another version, one with bad data and one that fits, and only the last may change the current
// image.
TEST_F(CalibrationFile, KeepDefinitionReplacesTheImageOnlyWhenTheFileLoaded)
{
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, Current));
    // The raw pointers are kept to tell whether the slot still holds the same objects, which equal
    // contents alone would not show.
    Ini<Stdcom>* definition = CurrentIni();
    IniMap<Stdcom>* image = CurrentIniMap();
    // Marks the image with an edit. If a refused load had written into the image and not just
    // failed, this byte would be gone.
    ASSERT_TRUE(image->SetRegionByte(0, 100, 0xAB, 2));
    const auto identity = Header("QYR15M4SV2.10");

    // Another version: refused without a word, nothing touched.
    const auto other = Header("QYR15M4SV2.11");
    // The last argument is the identity the file must have. It differs from the demo's in its
    // final digit, and the refusal shows no box although Silent was not given.
    EXPECT_FALSE(LoadCalibrationFile(demo.calibration, CalLoadFlags::KeepDefinition, other));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(CurrentIni(), definition);
    EXPECT_EQ(CurrentIniMap(), image);

    // A file that does not fit: the current image stays as it was.
    const std::string shortRegion = folder.File("short.cal");
    {
        auto [tempDefinition, tempImage] = DemoImage();
        VlmNode tree = CalibrationTree(*tempImage);
        // The identity matches this time, so the load gets as far as the data and is refused there
        // because a block of states is one byte short. Unlike a wrong identity, this failure does
        // show a box.
        FindNode(tree, "states:1")->data->pop_back();
        ASSERT_TRUE(WriteVelmoraTree(tree, shortRegion));
    }
    EXPECT_FALSE(LoadCalibrationFile(shortRegion, CalLoadFlags::KeepDefinition, identity));
    EXPECT_TRUE(Contains(boxes.Texts(), "Bad data file: '" + shortRegion + "'"));
    EXPECT_EQ(CurrentIni(), definition);
    ASSERT_EQ(CurrentIniMap(), image);
    EXPECT_EQ(image->RegionData(0)[100], 0xAB);

    // The right file: a new image of the same definition.
    EXPECT_TRUE(LoadCalibrationFile(demo.calibration, CalLoadFlags::KeepDefinition, identity));
    EXPECT_EQ(CurrentIni(), definition);
    ASSERT_NE(CurrentIniMap(), nullptr);
    EXPECT_EQ(CurrentIniMap()->Definition(), definition);
    EXPECT_EQ(LoadedImage(), CurrentIniMap());
    // Comparing with freshly filled demo values also shows that the edited byte did not carry over
    // into the new image.
    IniMap<Stdcom> expected(definition);
    FillDemoCalibration(expected);
    ExpectSameImage(*CurrentIniMap(), expected);
}

TEST_F(CalibrationFile, CompareAndTemporarySlotsLeaveTheCurrentOneAlone)
{
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, Current));
    Ini<Stdcom>* current = CurrentIni();

    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, CalLoadFlags::Compare));
    ASSERT_NE(CompareIni(), nullptr);
    // The same file in two slots gives two definitions. Sharing one would tie the slots together,
    // so that releasing or rescaling one changed the other.
    EXPECT_NE(CompareIni(), current);
    EXPECT_EQ(LoadedImage(), CompareIniMap());

    const std::string legacy = WriteLegacy("temp.zdf", "QYR15M4SV2.10");
    ASSERT_TRUE(LoadCalibrationFile(legacy, CalLoadFlags::Temporary | Silent));
    // Taking hands the objects over to the caller and empties the temporary slot. That is why
    // LoadedImage, which follows the latest load, is null below, while the header of that load can
    // still be read.
    auto image = TakeTemporaryImage();
    auto definition = TakeTemporaryDefinition();
    ASSERT_NE(image, nullptr);
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(image->Definition(), definition.get());
    EXPECT_EQ(LoadedImage(), nullptr);
    EXPECT_EQ(CurrentIni(), current);
    EXPECT_EQ(LoadedHeader(), Header("QYR15M4SV2.10"));
    // Locals are destroyed in reverse order, so the definition, declared second, would go first
    // and leave the image pointing at nothing. Resetting the image here lets it go while its
    // definition is still alive.
    image.reset();
}

// A window given the compare calibration frees that one only; the header stays with its slot.
TEST_F(CalibrationFile, ReleasingACalibrationFreesItsOwnSlotOnly)
{
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, Current));
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, CalLoadFlags::Compare));
    Ini<Stdcom>* current = CurrentIni();
    IniMap<Stdcom>* currentImage = CurrentIniMap();
    // A copy, not a reference, so the comparison after the release is with the bytes as they were
    // before it.
    const auto header = CurrentCalibration().Header();

    // Releases through the reference a window would hold. Definition and image of the slot go
    // together, so neither is left without the other.
    CompareCalibration().Release();
    EXPECT_EQ(CompareIni(), nullptr);
    EXPECT_EQ(CompareIniMap(), nullptr);
    EXPECT_EQ(CurrentIni(), current);
    EXPECT_EQ(CurrentIniMap(), currentImage);

    CurrentCalibration().Release();
    EXPECT_EQ(CurrentIni(), nullptr);
    EXPECT_EQ(CurrentIniMap(), nullptr);
    EXPECT_EQ(CurrentCalibration().Header(), header);
    CalibrationRef().Release(); // none: nothing
}

TEST_F(CalibrationFile, SavingIntoAReadOnlyFolderFailsAndKeepsTheOldFile)
{
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, Current));
    // Changes the image so that a save that did go through would alter the file. Saving it
    // unchanged would write the bytes already there and could pass unnoticed.
    CurrentIniMap()->SetNotes("changed");
    const std::string locked = folder.File("locked");
    std::filesystem::create_directory(locked);
    const std::string old = locked + "/old.cal";
    std::filesystem::copy_file(demo.calibration, old);
    const auto before = ReadBytes(old);
    // Lets other users pass through the test's folder. The child process below runs as another
    // user, and without this it could fail at the path rather than at the read-only folder.
    ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
    // Without write permission on a folder no entry in it can be created, renamed or removed, so a
    // save cannot put a new file in the old one's place.
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);

    bool saved = false;
    if (geteuid() != 0) {
        saved = SaveCalibrationFile(old);
    } else {
        // Root writes anywhere: save as an ordinary user. The library stays loaded by the
        // parent, so the child needs no access to the build folder.
        DLLInterface keepLoaded;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group is dropped before the user, since a process that has given up root may no
            // longer change its group. The exit code carries the result of the save back to the
            // parent.
            const bool ok = setgid(65534) == 0 && setuid(65534) == 0 && SaveCalibrationFile(old);
            // _exit ends the child without running destructors or exit handlers. A normal exit
            // would run clean-up that belongs to the parent's test.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        saved = WEXITSTATUS(status) == 0;
    }
    // Write permission is given back before the checks, so the folder can be cleaned up whatever
    // they find.
    chmod(locked.c_str(), 0755);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadBytes(old), before);
    // The old file must be the only entry: a failed save may not leave a temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locked),
                            std::filesystem::directory_iterator()),
              1);
}

// Makes saves fail for four different reasons and checks that the caller gets the system's words
// and no box. Asking for the reason is what moves the report from the library's box to the caller.
TEST_F(CalibrationFile, AFailedSaveGivesTheSystemsReasonAndShowsNoBox)
{
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, Current));
    const std::string plain = folder.File("plain");
    // An ordinary file, used below as if it were a folder in the path.
    WriteBytes(plain, {1, 2, 3});
    const std::string aFolder = folder.File("folder.cal");
    std::filesystem::create_directory(aFolder);
    const std::string limited = folder.File("limited.cal");

    const struct
    {
        std::string file, why;
        bool limit = false;
    } cases[] = {
        {plain + "/a.cal", "Not a directory"},
        {aFolder, "Is a directory"},
        {folder.File("none/a.cal"), "No such file or directory"},
        // A write that fails once the file is open, as on a full disk: here a file size limit.
        {limited, "File too large", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        boxes.Clear();
        std::string why;
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it lets the write return an error, and that error is the one under test.
        auto* previous = signal(SIGXFSZ, SIG_IGN);
        if (c.limit) {
            rlimit small = before;
            // Lowers the soft limit only. The hard limit stays as it was, so an ordinary process
            // can raise the soft one again afterwards.
            small.rlim_cur = 512;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const bool saved = SaveCalibrationFile(c.file, &why);
        // The limit holds for the whole process, test output to a file included, so it is lifted
        // straight after the save and before any check can print.
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, previous);
        EXPECT_FALSE(saved);
        EXPECT_EQ(why, c.why);
        EXPECT_TRUE(boxes.Texts().empty());
    }
    EXPECT_EQ(ReadBytes(plain), (std::vector<uint8_t>{1, 2, 3}));
    // The save had begun to write when the limit stopped it, so this shows that the partly written
    // file is not left under the target name.
    EXPECT_FALSE(std::filesystem::exists(limited));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(aFolder),
                            std::filesystem::directory_iterator()),
              0);

    // Without a reason asked for, the library says it in its own box, as before.
    EXPECT_FALSE(SaveCalibrationFile(plain + "/a.cal"));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    // Searches for the reason inside the text, since the library's box says more than the system's
    // words.
    EXPECT_NE(boxes.Texts()[0].find("Not a directory"), std::string::npos) << boxes.Texts()[0];
}

TEST(CalibrationFileSaveProblem, TakesTheSystemsWordsFromTheLibrarysText)
{
    // The reason is what follows the last ": " inside the brackets, without the closing bracket.
    // "/a: b/c.cal: Is a directory" gives "Is a directory", where the first ": " would give
    // "b/c.cal: Is a directory". With no ": " in the brackets their whole content is used, and
    // with no brackets the text comes back unchanged, the ": " after "Error code 1" included.
    const struct
    {
        std::string text, why;
    } cases[] = {
        {"Error code 1: Error accessing file (cannot write /a/b.cal: No space left on device)",
         "No space left on device"},
        // A file name with ": " in it does not cut the reason.
        {"Error code 1: Error accessing file (cannot replace /a: b/c.cal: Is a directory)",
         "Is a directory"},
        {"Error code 1: Error accessing file (cannot write /a/b.cal)", "cannot write /a/b.cal"},
        {"Error code 1: Error accessing file", "Error code 1: Error accessing file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaveProblem(c.text), c.why) << c.text;
}

TEST_F(CalibrationFile, SaveWithoutACurrentImageFails)
{
    EXPECT_FALSE(SaveCalibrationFile(folder.File("none.cal")));
    // The missing image has to be noticed before the target is opened, or an empty file would be
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(folder.File("none.cal")));
}

// Reading a calibration also applies its scalar items to the definition, not just to the image.
// The test alters the items of a demo calibration and checks, scalar by scalar, which values were
// taken.
TEST(CalibrationImageFile, UserScalarItemsApplyByNameExceptVariableOnesAndZeroMultipliers)
{
    calfiles::Folder folder;
    qyr::os::MessageRecorder boxes;
    Ini<Stdcom> definition(nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_TRUE(LoadDemoDefinition(folder, definition));
    IniMap<Stdcom> source(&definition);
    FillDemoCalibration(source);

    VlmNode tree = CalibrationTree(source);
    // The name is put in capitals to show that items find their scalar without regard to case. All
    // the values are replaced, and all must arrive.
    FindNode(tree, "user:Temperature")
        ->Set(Text(NameId, "TEMPERATURE"))
        .Set(Text(UnitsId, "F"))
        .Set(F64(MultiplierId, 1.8))
        .Set(F64(OffsetId, 32.0))
        .Set(U8(DecimalsId, 1));
    // A multiplier of zero is passed over and the scalar keeps its 1.0, but the units in the same
    // item are still taken: the values of an item are judged one by one.
    FindNode(tree, "user:Pressure")->Set(F64(MultiplierId, 0.0)).Set(Text(UnitsId, "psi"));
    // An item without units leaves the scalar's own in place, "km/h", rather than blanking them.
    FindNode(tree, "user:Speed")->DropValue(UnitsId);
    // The tree has no item for the variable scalar, so one is added by hand. The name matches, yet
    // the item must be ignored as a whole and "l/h" stay.
    tree.Add(Node(UserScalarType))
        .Set(Text(NameId, "Fuel Flow"))
        .Set(Text(UnitsId, "gal"))
        .Set(F64(MultiplierId, 9.0));
    const std::string file = folder.File("scalars.cal");
    ASSERT_TRUE(WriteVelmoraTree(tree, file));

    IniMap<Stdcom> image(&definition);
    ASSERT_TRUE(ReadVelmoraCal(image, file));
    // The results are read from the definition, which the image refers to. The comparisons are in
    // float because the file holds doubles and the scalar gives back floats.
    const User& temperature = *definition.GetUser(0);
    EXPECT_EQ(temperature.Units(), "F");
    EXPECT_FLOAT_EQ(temperature.Multiplier(), 1.8f);
    EXPECT_FLOAT_EQ(temperature.Offset(), 32.0f);
    EXPECT_TRUE(temperature.ShowsDecimals());
    const User& pressure = *definition.GetUser(1);
    EXPECT_EQ(pressure.Units(), "psi");
    EXPECT_FLOAT_EQ(pressure.Multiplier(), 1.0f);
    EXPECT_EQ(definition.GetUser(2)->Units(), "km/h");
    EXPECT_EQ(definition.GetUser(4)->Units(), "l/h");
    EXPECT_TRUE(boxes.Texts().empty());
}

// Each case changes one thing in a good calibration. Regions must all be present, with data and
// states of the exact size; logs may be missing altogether, but one that is there must have all
// its blocks at full length.
TEST(CalibrationImageFile, RefusesBlocksThatDoNotFitTheDefinition)
{
    calfiles::Folder folder;
    qyr::os::MessageRecorder boxes;
    Ini<Stdcom> definition(nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_TRUE(LoadDemoDefinition(folder, definition));
    IniMap<Stdcom> source(&definition);
    FillDemoCalibration(source);

    const struct
    {
        const char* what;
        std::function<void(VlmNode&)> change;
        bool loads;
    } cases[] = {
        {"as written", [](VlmNode&) {}, true},
        {"a region data block one byte long",
         [](VlmNode& t) { FindNode(t, "data:1")->data->push_back(0); }, false},
        {"a region without its states", [](VlmNode& t) { RemoveNode(t, "states:0"); }, false},
        {"one region of two", [](VlmNode& t) { RemoveNode(t, "region:1"); }, false},
        {"a short log block",
         [](VlmNode& t) { FindNode(t, "log:1")->children[0].data->pop_back(); }, false},
        {"an extended log without targets",
         [](VlmNode& t) { FindNode(t, "log:0")->children.pop_back(); }, false},
        {"no log items: the blocks stay",
         [](VlmNode& t) {
             // With the log items gone the load still succeeds, and the image keeps the log blocks
             // it already had. This differs from regions, where one missing item refuses the file.
             for (int j = 0; j < 3; ++j)
                 RemoveNode(t, "log:" + std::to_string(j));
         },
         true},
        {"notes with a NUL inside",
         [](VlmNode& t) {
             // Put last on purpose: every case writes the same file, and the check after the loop
             // reads what the last one left there.
             FindNode(t, "notes")->data = std::vector<uint8_t>{'a', 'b', 0, 'c'};
         },
         true},
    };
    for (const auto& c : cases) {
        // A new tree and a new image for every case, so that no change and no half-read block
        // carries over to the next.
        VlmNode tree = CalibrationTree(source);
        c.change(tree);
        const std::string file = folder.File("case.cal");
        ASSERT_TRUE(WriteVelmoraTree(tree, file)) << c.what;
        IniMap<Stdcom> image(&definition);
        EXPECT_EQ(ReadVelmoraCal(image, file), c.loads) << c.what;
    }
    IniMap<Stdcom> image(&definition);
    // Still the file of the NUL case. Its four bytes of notes end at the NUL, so the 'c' behind it
    // is dropped.
    ASSERT_TRUE(ReadVelmoraCal(image, folder.File("case.cal")));
    EXPECT_EQ(image.Notes(), "ab");
    EXPECT_TRUE(boxes.Texts().empty());
}

// A block may hold a size value ahead of the one the library writes for its data; the data is
// as long as its own bytes, so a reader that sized its buffer by the first size value would
// take more bytes than it holds.
TEST(CalibrationImageFile, DataLongerThanItsFirstSizeValueIsNeverCopiedPastTheBuffer)
{
    calfiles::Folder folder;
    qyr::os::MessageRecorder boxes;
    Ini<Stdcom> definition(nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_TRUE(LoadDemoDefinition(folder, definition));
    IniMap<Stdcom> source(&definition);
    FillDemoCalibration(source);
    // Makes sure there are notes, because empty ones produce no item and there would be no node to
    // change further down.
    source.SetNotes("ab");
    const std::string file = folder.File("long.cal");

    VlmNode tree = CalibrationTree(source);
    VlmNode* region = FindNode(tree, "data:1");
    ASSERT_NE(region, nullptr);
    const auto size = int32_t(region->data->size());
    // The first size value gives exactly the length the definition expects, while the data is 4096
    // bytes longer. A reader that looked at that value alone would accept the block; it has to be
    // refused by its real length.
    region->Set(qyr::samples::I32(BlockSizeId, size));
    region->data->resize(std::size_t(size) + 4096, 0xEE);
    ASSERT_TRUE(WriteVelmoraTree(tree, file));
    IniMap<Stdcom> image(&definition);
    EXPECT_FALSE(ReadVelmoraCal(image, file));

    tree = CalibrationTree(source);
    VlmNode* notes = FindNode(tree, "notes");
    ASSERT_NE(notes, nullptr);
    // Notes have no length fixed by the definition, so here the mismatch is no reason to refuse.
    // The value says 1, the data has 4096 bytes, and all of them must arrive.
    notes->Set(qyr::samples::I32(BlockSizeId, 1));
    notes->data = std::vector<uint8_t>(4096, 'n');
    ASSERT_TRUE(WriteVelmoraTree(tree, file));
    IniMap<Stdcom> withNotes(&definition);
    ASSERT_TRUE(ReadVelmoraCal(withNotes, file));
    EXPECT_EQ(withNotes.Notes(), std::string(4096, 'n'));
    EXPECT_TRUE(boxes.Texts().empty());
}

// Loads a legacy file whole, then again cut off inside its logs. Everything up to the cut must be
// kept and what follows must read as empty.
TEST_F(CalibrationFile, LegacyFileLoadsWholeOrCutShortInItsLogs)
{
    auto [definition, image] = DemoImage();
    auto header = Header("QYR15M4SV2.10");
    // A byte well behind the identity, to show that a legacy load keeps the file's whole header
    // and does not rebuild it from type and version.
    header[40] = 'x';
    const auto bytes = LegacyCalibrationBytes(*image, header);
    const std::string whole = folder.File("whole.zdf");
    WriteBytes(whole, bytes);

    ASSERT_TRUE(LoadCalibrationFile(whole, Current));
    ExpectSameImage(*CurrentIniMap(), *image, false);
    EXPECT_EQ(CurrentIniMap()->StringCount(), 0);
    EXPECT_EQ(qyr::model::CurrentCalibration().Header(), header);
    EXPECT_EQ(Bytes(CurrentIniMap()->RegionReference(1)), Bytes(image->RegionData(1)));
    // The scalar records are kept with the image and not applied.
    const UserScalarRecord& record = CurrentIniMap()->UserScalarRecordAt(1);
    EXPECT_STREQ(record.units.data(), "kPa");
    EXPECT_EQ(record.enabled, 1);
    EXPECT_FLOAT_EQ(record.multiplier, 1.0f);

    // Cut in the middle of the first log channel's values.
    std::size_t regions = 0;
    // Every region is stored as its data and then its states, a block of the same size, hence
    // twice the data size.
    for (int i = 0; i < image->RegionBlockCount(); ++i)
        regions += 2 * image->RegionData(i).size();
    // The file runs header, regions, 144 bytes for each user scalar, then logs. Adding these up
    // gives the start of the first log's values, and the 100 more bytes put the cut inside them.
    const std::size_t cut = 256 + regions + 144 * definition->UserCount() + 100;
    const std::string shortFile = folder.File("short.zdf");
    WriteBytes(shortFile, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    ReleaseCurrentCalibration();
    ASSERT_TRUE(LoadCalibrationFile(shortFile, Current));
    // Exactly the 100 bytes that were in the file must be there, and the rest of the block must be
    // zero. The notes come after the logs in the file, so they are empty.
    const auto values = CurrentIniMap()->LogValues(0);
    EXPECT_TRUE(std::equal(values.begin(), values.begin() + 100, image->LogValues(0).begin()));
    EXPECT_TRUE(std::all_of(values.begin() + 100, values.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(CurrentIniMap()->Notes(), "");
    EXPECT_EQ(Bytes(CurrentIniMap()->RegionData(1)), Bytes(image->RegionData(1)));
}

TEST_F(CalibrationFile, LegacyFileCutInItsRegionsIsBadData)
{
    auto [definition, image] = DemoImage();
    auto bytes = LegacyCalibrationBytes(*image, Header("QYR15M4SV2.10"));
    // Keeps the header, all of region 0 with its states, and 10 bytes of region 1. Unlike a cut in
    // the logs, a cut here refuses the file, since a region cannot be used in part.
    bytes.resize(256 + image->RegionData(0).size() * 2 + 10);
    const std::string file = folder.File("cut.zdf");
    WriteBytes(file, bytes);
    EXPECT_FALSE(LoadCalibrationFile(file, Current));
    EXPECT_TRUE(Contains(boxes.Texts(),
                         "Bad data file: '" + file + "' (cut short or not of this ECU's layout)"));
}

// The names with a slash or a colon are really installed, so when they are not found it is the
// check on the name that refuses them and not a missing key.
TEST_F(InstalledDefinitions, FoundOnlyUnderSafeNames)
{
    Install("M4/SPORT", "V2.10", qyr::os::RegistryValue::Text("/tmp/slash.zin"));
    Install("M4:SPORT", "V2.10", qyr::os::RegistryValue::Text("/tmp/colon.zin"));
    Install("NOFILE  ", "V1.00", std::nullopt);
    // The value exists but is a number. It counts as not found, while a key with no value at all
    // counts as found with an empty name.
    Install("NUMBER  ", "V1.00", qyr::os::RegistryValue::Integer(7));
    // A header is split into eight characters of type and five of version. The one with \x01 has
    // the full 13 bytes but a control character where the version starts; "QYR15M4SV2.1" has 12
    // and is too short.
    const struct
    {
        std::string header;
        bool found;
        std::string fileName;
    } cases[] = {
        {"QYR15M4SV2.10", true, demo.definition},
        {"QYR15M4SV2.11", false, ""},
        {"qyr15m4sV2.10", true, demo.definition}, // key names ignore case
        {"M4/SPORTV2.10", false, ""},
        {"M4:SPORTV2.10", false, ""},
        {std::string("QYR15M4S\x01V2.1", 13), false, ""},
        {"NOFILE  V1.00", true, ""},
        {"NUMBER  V1.00", false, ""},
        {"QYR15M4SV2.1", false, ""},
    };
    for (const auto& c : cases) {
        // Starts from a text no case expects, so a lookup that succeeds without setting the name
        // is caught, above all where the right name is empty.
        std::string fileName = "unchanged";
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.header.data());
        EXPECT_EQ(FindInstalledDefinition(std::span(bytes, c.header.size()), fileName), c.found)
            << c.header;
        if (c.found) {
            EXPECT_EQ(fileName, c.fileName) << c.header;
        }
    }
    qyr::os::Registry store(registryFile);
    EXPECT_TRUE(store.KeyExists(std::string(BaseKey) + "\\ECU"));
}

// Checks the demo calibration as data that makes sense to a user: checksums that agree, fuel that
// rises across the map, and log values that read as real lambdas.
TEST_F(DemoFiles, CalibrationHoldsItsChecksumsAndPlausibleValues)
{
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, Current));
    const Ini<Stdcom>& d = *CurrentIni();
    IniMap<Stdcom>& image = *CurrentIniMap();
    for (int i = 0; i < d.RegionCount(); ++i) {
        uint8_t sum = 0;
        ASSERT_TRUE(image.RegionChecksum(i, sum));
        // The last byte of a region holds its checksum, so the computed sum has to equal it.
        EXPECT_EQ(image.RegionData(i).back(), sum);
    }
    const auto* fuel = d.GetMap(MapIndexByName(d, "Fuel"));
    int low = 0;
    int high = 0;
    int state = -1;
    ASSERT_TRUE(image.ReadMapCell(*fuel, 0, 0, low));
    ASSERT_TRUE(image.ReadMapCell(*fuel, 15, 15, high, &state));
    // Compares the converted values and not the raw ones, so the check holds whichever way the
    // map's scaling runs.
    EXPECT_LT(fuel->RawToValue(low), fuel->RawToValue(high));
    EXPECT_EQ(state, 1);
    const auto* rpmSites = d.GetTable(TableIndexByName(d, "RPM Sites"));
    int raw = 0;
    ASSERT_TRUE(image.ReadTableCell(*rpmSites, 15, raw));
    EXPECT_EQ(raw, 8000);
    const auto* cylinders = d.GetOption(OptionIndexByName(d, "Cylinders"));
    ASSERT_TRUE(image.ReadOption(*cylinders, raw));
    EXPECT_EQ(raw, 4);
    std::string name;
    // Reads the name byte by byte; "M4 Demo Road" is exactly 12 characters long.
    for (int n = 0; n < 12; ++n) {
        uint8_t byte = 0;
        image.ReadCalNameByte(byte, n);
        name.push_back(char(byte));
    }
    EXPECT_EQ(name, "M4 Demo Road");
    EXPECT_EQ(image.LookupString("Output1"), "Fuel Pump");

    // The Lambda Log's gathered sites hold the logged parameter's raw values, so they read as
    // the lambdas the demo engine shows around cruise (not 0.65, the table's first point, as
    // lambdas stored where raw values belong read); its targets read as the Lambda Target map.
    const int lambdaLog = LogIndexByName(d, "Lambda Log");
    ASSERT_GE(lambdaLog, 0);
    const auto* lambda = d.GetParam(d.GetLog(lambdaLog)->ValueParam());
    ASSERT_NE(lambda, nullptr);
    int gathered = 0;
    for (unsigned x = 0; x < 16; ++x)
        for (unsigned y = 0; y < 16; ++y) {
            float value = 0;
            float weight = 0;
            int cellState = 0;
            // Cells with no weight have gathered nothing, so their value means nothing and they
            // are left out.
            if (!image.GetLogCell(lambdaLog, x, y, value, weight, &cellState) || weight <= 0)
                continue;
            ++gathered;
            // The log stores raw values as floats, so the value goes back to an int and through
            // the parameter's own conversion before it is compared.
            EXPECT_NEAR(lambda->RawToValue(int(value)),
                        qyr::samples::DemoEngineLambda(int(x), int(y)), 0.01)
                << x << "," << y;
        }
    // Guards the loop above: if every cell had been skipped, it would have passed without
    // comparing anything.
    EXPECT_GT(gathered, 20);
    for (unsigned x = 0; x < 16; ++x)
        for (unsigned y = 0; y < 16; ++y) {
            int target = 0;
            ASSERT_TRUE(image.GetLogTarget(lambdaLog, x, y, target));
            EXPECT_NEAR(lambda->RawToValue(target), qyr::samples::DemoTargetLambdaAt(int(y)), 0.01)
                << x << "," << y;
        }
}

// Three sources can set a scalar: the definition, the user's settings in the store and the items
// of a structured file. The test shows that the later one wins, and that settings count for the
// current slot only.
TEST_F(CalibrationFile, UserSettingsApplyAndStructuredScalarItemsOverrideThem)
{
    {
        // Settings are kept by ECU type and scalar name, without the version. The block closes
        // this access to the store before the loads below read it.
        RegFunc reg(BaseKey);
        const std::string key = std::string("User Scalars2\\") + DemoEcuType + "\\Temperature";
        double multiplier = 1.8;
        double offset = 32.0;
        std::string units = "F";
        ASSERT_TRUE(reg.ReadWriteFloat(key, "m", true, &multiplier));
        ASSERT_TRUE(reg.ReadWriteFloat(key, "o", true, &offset));
        ASSERT_TRUE(reg.ReadWriteString(key, "Units", true, &units));
    }
    // A legacy file's scalar records are kept, not applied: the user's settings stand.
    const std::string legacy = WriteLegacy("settings.zdf", "QYR15M4SV2.10");
    ASSERT_TRUE(LoadCalibrationFile(legacy, Current));
    const User* temperature = CurrentIni()->GetUser(0);
    EXPECT_EQ(temperature->Units(), "F");
    EXPECT_FLOAT_EQ(temperature->Multiplier(), 1.8f);
    const auto* coolant = CurrentIni()->GetParam(ParamIndexByName(*CurrentIni(), "Coolant Temp"));
    // The item's own conversion turns raw 140 into 100, and the user's scalar then gives 100 * 1.8
    // + 32 = 212. So the settings reach every item that uses the scalar, not just the scalar
    // itself.
    EXPECT_FLOAT_EQ(coolant->RawToValue(140), 212.0f);

    // The structured file's scalar items come after the settings and win.
    ReleaseCurrentCalibration();
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, Current));
    // Fetched again, because the release above freed the definition the old pointer led into.
    temperature = CurrentIni()->GetUser(0);
    EXPECT_EQ(temperature->Units(), "C");
    EXPECT_FLOAT_EQ(temperature->Multiplier(), 1.0f);

    // Other slots are not the user's view: no settings.
    ASSERT_TRUE(LoadCalibrationFile(legacy, CalLoadFlags::Compare));
    EXPECT_EQ(CompareIni()->GetUser(0)->Units(), "C");
}

TEST_F(DemoFiles, ProgramWritesTheFilesAndInstallsTheDefinitionInTheStoreGiven)
{
    // The program is expected beside the test's own executable, so the test works from any working
    // directory.
    const std::string program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qyrsamples";
    const std::string out = folder.File("out");
    const std::string store = folder.File("other.db");
    std::vector<std::string> args = {program, out, store};
    // posix_spawn wants an array of writable strings that ends in a null pointer. The entries
    // point into args, which must stay unchanged until the call is made.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    // Returns an error number rather than setting errno, so 0 means the child was started. How the
    // program itself fared is known only from its exit status below.
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string definition = out + "/" + DemoDefinitionName;
    EXPECT_EQ(ReadBytes(definition), ReadBytes(demo.definition));
    EXPECT_EQ(ReadBytes(out + "/" + DemoCalibrationName), ReadBytes(demo.calibration));
    qyr::os::Registry installed(store);
    const auto fileName =
        installed.ReadValue(std::string(BaseKey) + "\\ECU\\QYR15M4S\\V2.10", "FileName");
    ASSERT_TRUE(fileName);
    // The store must name the very path the program wrote to, since a later load opens the
    // definition through this value.
    EXPECT_EQ(fileName->AsText(), definition);
}

namespace {

// Puts the parts of an address into one value, so that a single check compares them all and prints
// them together when they differ.
std::tuple<int, int, int> AddressOf(const Stdcom& a)
{
    return {a.FlagByte(), a.Low(), a.ByteOrder()};
}

void ExpectSameTable(const FuncTable* got, const FuncTable* want, const std::string& what)
{
    // Both tables or neither. Once that holds, testing one pointer is enough for the two.
    ASSERT_EQ(got != nullptr, want != nullptr) << what;
    if (!got)
        return;
    ASSERT_EQ(got->Count(), want->Count()) << what;
    for (uint16_t i = 0; i < got->Count(); ++i) {
        EXPECT_EQ(got->RawAt(i), want->RawAt(i)) << what << " " << i;
        EXPECT_EQ(got->ValueAt(i), want->ValueAt(i)) << what << " " << i;
    }
    // The end entries, which only conversions outside the breakpoints show.
    for (int raw : {-40000, 40000})
        EXPECT_EQ(got->ToValue(raw), want->ToValue(raw)) << what;
    for (float value : {-1e9f, 1e9f})
        EXPECT_EQ(got->ToRaw(value), want->ToRaw(value)) << what;
}

// Everything an item is and does, but its option list.
void ExpectSameItem(const ComType<Stdcom>& got, const ComType<Stdcom>& want)
{
    // The name goes with every message, because the checks run in loops over many items and would
    // not otherwise say which one differs.
    const std::string& what = want.Name();
    EXPECT_EQ(got.Name(), want.Name());
    EXPECT_EQ(got.Units(), want.Units()) << what;
    EXPECT_EQ(AddressOf(got.Address()), AddressOf(want.Address())) << what;
    EXPECT_EQ(got.Scale(), want.Scale()) << what;
    EXPECT_EQ(got.Offset(), want.Offset()) << what;
    EXPECT_EQ(got.IsReadOnly(), want.IsReadOnly()) << what;
    EXPECT_EQ(got.IsBitField(), want.IsBitField()) << what;
    EXPECT_EQ(got.Mask(), want.Mask()) << what;
    EXPECT_EQ(got.IsSigned(), want.IsSigned()) << what;
    EXPECT_EQ(got.Decimals(), want.Decimals()) << what;
    EXPECT_EQ(got.DisplayBase(), want.DisplayBase()) << what;
    EXPECT_EQ(got.IsReciprocal(), want.IsReciprocal()) << what;
    EXPECT_EQ(got.ParamCode(), want.ParamCode()) << what;
    EXPECT_EQ(got.Min(), want.Min()) << what;
    EXPECT_EQ(got.Max(), want.Max()) << what;
    EXPECT_EQ(got.UserIndex(), want.UserIndex()) << what;
    EXPECT_EQ(got.HasUser(), want.HasUser()) << what;
    EXPECT_EQ(got.HasFormat(), want.HasFormat()) << what;
    ExpectSameTable(got.GetFuncTable(), want.GetFuncTable(), what);
    // An item with an option list shows names where the structured definition shows numbers, so
    // their texts are bound to differ. The modes are checked by name in the test below.
    if (got.HasOptionList())
        return;
    // Compares the displayed text over the whole raw range. A byte item is tried at all 256
    // values; a word item in steps of 257, which is also 256 values and ends exactly on 0xFFFF,
    // since 255 * 257 = 65535.
    const int top = got.IsWord() ? 0xFFFF : 0xFF;
    // ASSERT here, unlike above, so one wrong conversion gives one message and not up to 256 of
    // them.
    for (int raw = 0; raw <= top; raw += got.IsWord() ? 257 : 1)
        ASSERT_EQ(got.ValueText(raw), want.ValueText(raw)) << what << " " << raw;
}

void ExpectSameUser(const User& got, const User& want)
{
    // Multipliers and offsets are compared for exact equality, not closeness: both forms must give
    // back the same float, or the two definitions would convert differently.
    const std::string& what = want.Name();
    EXPECT_EQ(got.Name(), want.Name());
    EXPECT_EQ(got.Units(), want.Units()) << what;
    EXPECT_EQ(got.Multiplier(), want.Multiplier()) << what;
    EXPECT_EQ(got.Offset(), want.Offset()) << what;
    EXPECT_EQ(got.IsEnabled(), want.IsEnabled()) << what;
    EXPECT_EQ(got.ShowsDecimals(), want.ShowsDecimals()) << what;
    EXPECT_EQ(got.HasFuncTable(), want.HasFuncTable()) << what;
    EXPECT_EQ(got.IsVariableMultiplier(), want.IsVariableMultiplier()) << what;
    EXPECT_EQ(got.IsVariableOffset(), want.IsVariableOffset()) << what;
    EXPECT_EQ(got.MultSource(), want.MultSource()) << what;
    EXPECT_EQ(got.OffsetSource(), want.OffsetSource()) << what;
    EXPECT_EQ(got.MultGain(), want.MultGain()) << what;
    EXPECT_EQ(got.MultBias(), want.MultBias()) << what;
    EXPECT_EQ(got.MultProduct(), want.MultProduct()) << what;
    EXPECT_EQ(got.OffsetGain(), want.OffsetGain()) << what;
    EXPECT_EQ(got.OffsetBias(), want.OffsetBias()) << what;
    EXPECT_EQ(got.OffsetProduct(), want.OffsetProduct()) << what;
    EXPECT_EQ(got.IsChained(), want.IsChained()) << what;
    EXPECT_EQ(got.HasFormat(), want.HasFormat()) << what;
}

void ExpectSameLog(const Log& got, const Log& want)
{
    const std::string& what = want.Name();
    EXPECT_EQ(got.Name(), want.Name());
    EXPECT_EQ(got.MapIndex(), want.MapIndex()) << what;
    EXPECT_EQ(got.ValueParam(), want.ValueParam()) << what;
    EXPECT_EQ(got.SettleTime(), want.SettleTime()) << what;
    EXPECT_EQ(got.FullTime(), want.FullTime()) << what;
    EXPECT_EQ(got.HasFilterParam(), want.HasFilterParam()) << what;
    EXPECT_EQ(got.FilterParam(), want.FilterParam()) << what;
    EXPECT_EQ(got.FilterMin(), want.FilterMin()) << what;
    EXPECT_EQ(got.FilterMax(), want.FilterMax()) << what;
    EXPECT_EQ(got.CaptureWidth(), want.CaptureWidth()) << what;
    EXPECT_EQ(got.FullWeightWidth(), want.FullWeightWidth()) << what;
    EXPECT_EQ(got.LogSwitch(), want.LogSwitch()) << what;
    EXPECT_EQ(got.LogPercent(), want.LogPercent()) << what;
    EXPECT_EQ(got.Extended(), want.Extended()) << what;
    EXPECT_EQ(got.MaxAbsoluteChange(), want.MaxAbsoluteChange()) << what;
    EXPECT_EQ(got.MaxPercentChange(), want.MaxPercentChange()) << what;
    EXPECT_EQ(got.MinAbsoluteChange(), want.MinAbsoluteChange()) << what;
    EXPECT_EQ(got.MinPercentChange(), want.MinPercentChange()) << what;
}

} // namespace

// The demo ships its definition in the binary form, the one that carries option lists. Read
// back, it is the structured demo definition item for item, with the ignition and injection
// modes named; nothing else has an option list.
TEST_F(DemoFiles, ShippedDefinitionIsTheStructuredOneWithTheModesNamed)
{
    // One definition is read from the binary file the demo ships, the other from a structured file
    // written here. Both start out empty, so whatever they hold comes from their readers.
    Ini<Stdcom> got(nullptr, nullptr, 0, 0, 0, 0);
    std::ifstream in(demo.definition, std::ios::binary);
    ASSERT_TRUE(ReadIniFile(got, in)) << "the demo definition is not a binary definition";
    Ini<Stdcom> want(nullptr, nullptr, 0, 0, 0, 0);
    const std::string structured = folder.File("structured.zin");
    ASSERT_TRUE(WriteStructuredDemoDefinition(structured));
    ASSERT_TRUE(ReadVelmoraDefinition(want, structured));

    EXPECT_STREQ(got.EcuType(), want.EcuType());
    EXPECT_STREQ(got.EcuVersion(), want.EcuVersion());
    // Gathers the addresses of the definition's header into one list for each side, so that one
    // comparison covers them all.
    const auto header = [](const Ini<Stdcom>& d) {
        return std::vector{AddressOf(d.PctlAddress()),     AddressOf(d.PackAddress()),
                           AddressOf(d.Stat1Address()),    AddressOf(d.LogAddress()),
                           AddressOf(d.TitleAddress()),    AddressOf(d.AuthorAddress()),
                           AddressOf(d.SerialNoAddress()), AddressOf(d.CalNameAddress())};
    };
    EXPECT_EQ(header(got), header(want));
    EXPECT_EQ(got.LogSlotCount(), want.LogSlotCount());
    EXPECT_EQ(got.CalNameLength(), want.CalNameLength());
    EXPECT_EQ(got.WordTransfer(), want.WordTransfer());
    EXPECT_EQ(got.BigEndian(), want.BigEndian());
    EXPECT_EQ(got.TrimLinks(), want.TrimLinks());

    // As with every group below, the count is asserted before the loop, which indexes both
    // definitions by the count of the structured one.
    ASSERT_EQ(got.RegionCount(), want.RegionCount());
    for (int i = 0; i < want.RegionCount(); ++i) {
        const auto &g = *got.GetRegion(i), &w = *want.GetRegion(i);
        EXPECT_EQ(g.Name(), w.Name());
        EXPECT_EQ(g.Size(), w.Size());
        EXPECT_EQ(AddressOf(g.Start()), AddressOf(w.Start()));
        EXPECT_EQ(AddressOf(g.End()), AddressOf(w.End()));
        EXPECT_EQ(AddressOf(g.ChecksumAddress()), AddressOf(w.ChecksumAddress()));
    }
    ASSERT_EQ(got.UserCount(), want.UserCount());
    for (int i = 0; i < want.UserCount(); ++i) {
        ExpectSameUser(*got.GetUser(i), *want.GetUser(i));
        // A definition keeps default scalars beside those in use, and both sets have to survive
        // the binary form.
        ExpectSameUser(*got.GetDefaultUser(i), *want.GetDefaultUser(i));
    }
    ASSERT_EQ(got.ParamCount(), want.ParamCount());
    for (int i = 0; i < want.ParamCount(); ++i) {
        ExpectSameItem(*got.GetParam(i), *want.GetParam(i));
        EXPECT_EQ(got.GetParam(i)->LinkedMap(), want.GetParam(i)->LinkedMap());
        EXPECT_EQ(got.GetParam(i)->TrimMode(), want.GetParam(i)->TrimMode());
    }
    ASSERT_EQ(got.OptionCount(), want.OptionCount());
    for (int i = 0; i < want.OptionCount(); ++i)
        ExpectSameItem(*got.GetOption(i), *want.GetOption(i));
    ASSERT_EQ(got.TableCount(), want.TableCount());
    for (int i = 0; i < want.TableCount(); ++i) {
        const auto &g = *got.GetTable(i), &w = *want.GetTable(i);
        ExpectSameItem(g, w);
        EXPECT_EQ(g.Count(), w.Count()) << w.Name();
        EXPECT_EQ(g.AxisKind(), w.AxisKind()) << w.Name();
        EXPECT_EQ(g.AxisStart(), w.AxisStart()) << w.Name();
        EXPECT_EQ(g.AxisStep(), w.AxisStep()) << w.Name();
        EXPECT_EQ(g.AxisIndex(), w.AxisIndex()) << w.Name();
        EXPECT_EQ(g.AxisUserIndex(), w.AxisUserIndex()) << w.Name();
        EXPECT_EQ(g.HasAxisUser(), w.HasAxisUser()) << w.Name();
    }
    ASSERT_EQ(got.MapCount(), want.MapCount());
    for (int i = 0; i < want.MapCount(); ++i) {
        const auto &g = *got.GetMap(i), &w = *want.GetMap(i);
        ExpectSameItem(g, w);
        // Seven properties of an axis are compared as one tuple, so a failure prints the whole
        // axis on both sides. The same follows for the other axis.
        EXPECT_EQ(std::tuple(g.XCount(), g.XAxisKindWord(), g.XAxisStart(), g.XAxisStep(),
                             g.XAxisIndex(), g.XAxisUserIndex(), g.HasXAxisUser()),
                  std::tuple(w.XCount(), w.XAxisKindWord(), w.XAxisStart(), w.XAxisStep(),
                             w.XAxisIndex(), w.XAxisUserIndex(), w.HasXAxisUser()))
            << w.Name();
        EXPECT_EQ(std::tuple(g.YCount(), g.YAxisKindWord(), g.YAxisStart(), g.YAxisStep(),
                             g.YAxisIndex(), g.YAxisUserIndex(), g.HasYAxisUser()),
                  std::tuple(w.YCount(), w.YAxisKindWord(), w.YAxisStart(), w.YAxisStep(),
                             w.YAxisIndex(), w.YAxisUserIndex(), w.HasYAxisUser()))
            << w.Name();
    }
    EXPECT_EQ(got.StringCount(), want.StringCount());
    EXPECT_EQ(got.ParamTblCount(), want.ParamTblCount());
    ASSERT_EQ(got.LogCount(), want.LogCount());
    for (int i = 0; i < want.LogCount(); ++i)
        ExpectSameLog(*got.GetLog(i), *want.GetLog(i));
    ASSERT_EQ(got.HasDataStream(), want.HasDataStream());
    // Equal answers above could also mean that neither has a data stream. This requires both to
    // have one before they are used.
    ASSERT_TRUE(got.GetDataStream() && want.GetDataStream());
    EXPECT_EQ(got.GetDataStream()->Name(), want.GetDataStream()->Name());
    EXPECT_EQ(got.GetDataStream()->EntryCount(), want.GetDataStream()->EntryCount());
    EXPECT_EQ(AddressOf(got.GetDataStream()->Address()),
              AddressOf(want.GetDataStream()->Address()));
    EXPECT_EQ(got.GetDataStream()->IsReadOnly(), want.GetDataStream()->IsReadOnly());
    ASSERT_EQ(got.HasPassword(), want.HasPassword());
    for (int n = 0; n < Ini<Stdcom>::PasswordBytes; ++n)
        EXPECT_EQ(AddressOf(got.PasswordAddress(n)), AddressOf(want.PasswordAddress(n))) << n;

    // The modes by name, every value of each two-bit field, and the bits beside them not read.
    EXPECT_EQ(want.OptionListCount(), 0);
    // The field of the ignition mode is the bits 0x30, that of the injection mode 0xC0, and raw
    // values keep their place in the byte. 0xDF has every bit set but 0x20, so its ignition field
    // is 0x10 and it reads "Direct fire"; 0x7F has 0x40 in the injection field and reads
    // "Sequential".
    const struct
    {
        const char* option;
        int raw;
        const char* text;
    } modes[] = {
        {"Ignition Mode", 0x00, "Distributor"},      {"Ignition Mode", 0x10, "Direct fire"},
        {"Ignition Mode", 0x20, "Wasted spark"},     {"Ignition Mode", 0x30, "Twin distributor"},
        {"Ignition Mode", 0xCF, "Distributor"},      {"Ignition Mode", 0xDF, "Direct fire"},
        {"Injection Mode", 0x00, "Simultaneous"},    {"Injection Mode", 0x40, "Sequential"},
        {"Injection Mode", 0x80, "Semi-sequential"}, {"Injection Mode", 0xC0, "Staged"},
        {"Injection Mode", 0x3F, "Simultaneous"},    {"Injection Mode", 0x7F, "Sequential"},
    };
    for (const auto& m : modes) {
        const auto* option = got.GetOption(OptionIndexByName(got, m.option));
        ASSERT_NE(option, nullptr) << m.option;
        ASSERT_TRUE(option->HasOptionList() && option->GetOptionList()) << m.option;
        EXPECT_EQ(option->ValueText(m.raw), m.text) << m.option << " " << m.raw;
        bool readable = false;
        // Going back from text gives only the bits of the field, in place, so "Direct fire" read
        // from 0xDF returns 0x10 and not 0xDF.
        EXPECT_EQ(option->TextToRaw(m.text, &readable), m.raw & option->Mask()) << m.text;
        EXPECT_TRUE(readable) << m.text;
    }
    // Counts the options with a list, so that one added to some other option by mistake is
    // noticed; the two are the modes checked above.
    int named = 0;
    for (int i = 0; i < got.OptionCount(); ++i)
        named += got.GetOption(i)->HasOptionList() ? 1 : 0;
    EXPECT_EQ(named, 2);
    for (int i = 0; i < got.ParamCount(); ++i)
        EXPECT_FALSE(got.GetParam(i)->HasOptionList()) << got.GetParam(i)->Name();
}
