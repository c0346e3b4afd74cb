// The main window's look-ups on definitions built here, its output-option watch against the
// recording link window of the model's tests, and its file names and notes on the demo files.
#include "calprog/shell/General.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/WriteServices.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageRecorder.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using qyr::shell::TMainForm;
namespace fs = std::filesystem;

namespace {

// A program folder and a settings store of the test's own; whatever the test loads is
// released at its end.
class TMainFormLookups : public ::testing::Test
{
protected:
    // Runs before each test body, so the two variables already name this test's folders when a
    // form or a model call first looks them up.
    void SetUp() override
    {
        root = FreshTestFolder("qyrlookups");
        fs::create_directories(root / "program");
        program = (root / "program").string();
        store = (root / "registry.db").string();
        // The last argument 1 replaces a value inherited from the shell that started the tests.
        setenv("QYR_REGISTRY", store.c_str(), 1);
        setenv("QYR_PROGRAM_DIR", program.c_str(), 1);
    }
    // The loaded calibrations and the header live outside the fixture, so they would carry over
    // into the next test of the same process. The first test below, for one, counts on finding no
    // current definition.
    void TearDown() override
    {
        ReleaseCurrentCalibration();
        ReleaseCompareCalibration();
        qyr::model::CurrentCalibration().SetHeader({});
        unsetenv("QYR_REGISTRY");
        unsetenv("QYR_PROGRAM_DIR");
        qyr::tests::RemoveTestFolder(root);
    }

    fs::path root;
    std::string program;
    std::string store;
    // As a member it is built before SetUp runs, so it also records boxes raised while a test is
    // still loading its files.
    qyr::os::MessageRecorder boxes;
};

// Fills a ParamConst with the name and address and builds the Param from it. The caller owns the
// result and passes it on to SetParam.
std::unique_ptr<Param<Stdcom>> ParamAt(const std::string& name, const Stdcom& address)
{
    ParamConst<Stdcom> p;
    p.Com = fixture::Item(name, address);
    return std::make_unique<Param<Stdcom>>(p);
}

} // namespace

TEST_F(TMainFormLookups, NameLookupsHonourTheCaseFlagAndMspbFallsBack)
{
    // Without a current definition a look-up answers -1. The second argument true means that case
    // is ignored.
    EXPECT_EQ(TMainForm::FindOption("Idle", true), -1) << "no current definition";
    EXPECT_EQ(TMainForm::FindMap("Fuel", true), -1);

    writes::Calibration cal;
    cal.AddOption("Idle", writes::Byte(1, 0));
    cal.AddOption("Inj MicroSec/Bit", writes::Byte(1, 1));
    cal.AddOption("Microsec/bit", writes::Byte(1, 2));
    // Two names that differ only in case: an exact search for "engine speed" must pass over index
    // 0 and give 1, while one ignoring case stops at the first match, 0.
    cal.AddParam("Engine Speed");
    cal.AddParam("engine speed");
    // Each kind is numbered on its own, so this table and the map after it both get index 0
    // although options and parameters were added before them.
    cal.AddTable("RPM Sites", writes::Byte(1, 8), 4);
    cal.AddMap("Fuel", writes::Byte(1, 16), 2, 2);
    cal.AddLog(0);

    EXPECT_EQ(TMainForm::FindOption("idle", false), -1);
    EXPECT_EQ(TMainForm::FindOption("idle", true), 0);
    EXPECT_EQ(TMainForm::FindParameter("engine speed", false), 1);
    EXPECT_EQ(TMainForm::FindParameter("engine speed", true), 0);
    EXPECT_EQ(TMainForm::FindTable("rpm sites", false), -1);
    EXPECT_EQ(TMainForm::FindTable("rpm sites", true), 0);
    EXPECT_EQ(TMainForm::FindMap("FUEL", true), 0);
    EXPECT_EQ(TMainForm::FindMap("Ignition", true), -1);
    EXPECT_EQ(TMainForm::LogIndex("log", true), 0);
    EXPECT_EQ(TMainForm::LogIndex("log", false), -1);

    // Both older names present: "Microsec/bit" wins, though it comes later.
    EXPECT_EQ(TMainForm::FindOption("mspb", false), 2);
    EXPECT_EQ(TMainForm::FindOption("MSPB", true), 2);
    // Cutting the count to 2 drops index 2, "Microsec/bit". The fallback then has only "Inj
    // MicroSec/Bit" left, at index 1.
    cal.d->SetOptionCount(2);
    EXPECT_EQ(TMainForm::FindOption("MSPB", true), 1);
    // The fallback answers to the whole name only; a longer name that starts with MSPB finds
    // nothing.
    EXPECT_EQ(TMainForm::FindOption("MSPBX", true), -1);
}

TEST_F(TMainFormLookups, CodeLookupsTakeTheFirstParameterAtTheReadAddress)
{
    Ini<Stdcom> d(nullptr, nullptr, 0, 0, 0, 4);
    d.SetParam(0, ParamAt("Throttle", writes::Byte(2, 0x34)));
    // Same page and address as index 0, so the code 0xC234 fits both and the lower index has to
    // win.
    d.SetParam(1, ParamAt("Throttle Copy", writes::Byte(2, 0x34)));
    d.SetParam(2, ParamAt("Engine Speed", writes::Word(1, 0x10)));
    d.SetParam(3, ParamAt("Lambda", writes::Byte(0, 0x10)));

    // Flag byte (page, word and 7-bit flags, the read flag set) high, low byte low.
    struct Case
    {
        uint16_t code;
        int index;
        const char* name;
    };
    // 0xC234 splits into flag byte 0xC2, whose low bits give page 2, and address 0x34. 0xE110 has
    // page 1, address 0x10 and also bit 0x20 of the flag byte, matching the word parameter. 0x8234
    // differs from the first code only in bit 0x4000 and finds nothing.
    const Case cases[] = {
        {0xC234, 0, "Throttle"}, {0xE110, 2, "Engine Speed"}, {0xC010, 3, "Lambda"},
        {0x8234, -1, "-undef-"}, {0x0000, -1, "-undef-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TMainForm::ParameterIndexByCode(&d, c.code), c.index) << std::hex << c.code;
        EXPECT_EQ(TMainForm::ParameterNameByCode(&d, c.code), c.name) << std::hex << c.code;
    }
    // A null definition is accepted and gives the same answers as an unknown code.
    EXPECT_EQ(TMainForm::ParameterIndexByCode(nullptr, 0xC234), -1);
    EXPECT_EQ(TMainForm::ParameterNameByCode(nullptr, 0xC234), "-undef-");
}

TEST_F(TMainFormLookups, WritingAnOutputOptionOnlineMakesTheEcuStoreItsOutputs)
{
    TMainForm form;
    writes::Calibration cal;
    // The count before adding is the index the new option will get.
    const int nitrous = cal.d->OptionCount();
    cal.AddOption("nitrous output", writes::Byte(0, 0x10));
    const int revLimit = cal.d->OptionCount();
    cal.AddOption("Rev Limit", writes::Byte(0, 0x11));
    cal.Image();

    // Offline: the value goes into the image and no programming is asked of anyone, so the
    // link window opened next has nothing waiting.
    EXPECT_TRUE(WriteOptionValue(nitrous, 1));
    form.OutputOptionWritten("Nitrous Output");
    EXPECT_EQ(cal.ByteAt(0x10), 1);

    // From here until the end of the test a link window exists, so option writes count as online.
    writes::RecordingLink link;
    EXPECT_TRUE(link.programmed.empty());
    EXPECT_TRUE(WriteOptionValue(revLimit, 3));
    EXPECT_TRUE(link.programmed.empty());
    // The value does not matter: writing 0 asks for programming just as writing 1 would. The
    // lower-case option name is recognised too.
    EXPECT_TRUE(WriteOptionValue(nitrous, 0));
    EXPECT_EQ(link.programmed, std::vector<int>{64});

    // Emptied so that the list below holds only what the direct calls add.
    link.programmed.clear();
    for (const char* name : {"A/T LPress #3 PGMSK", "User #1 PWM Output", "MAIN RELAY OUTPUT"})
        form.OutputOptionWritten(name);
    // Not an output option despite its similar start: four names are passed, but only three
    // entries are expected.
    form.OutputOptionWritten("A/T LPress 4 Valve");
    EXPECT_EQ(link.programmed, (std::vector<int>{64, 64, 64}));
}

TEST_F(TMainFormLookups, CalibrationFileNameAndProgramFolder)
{
    TMainForm form;
    // The variable was set without a trailing slash; the form's folder carries one.
    EXPECT_EQ(form.State().ProgramFolder(), program + "/");
    writes::Calibration cal;
    cal.d->SetEcuVersion("V2.10");
    // An empty name still keeps the dot in front of the ECU version, hence ".V2.10.cal".
    EXPECT_EQ(form.State().CalibrationFileName(""), program + "/Calibrations/.V2.10.cal");
    EXPECT_EQ(form.State().CalibrationFileName("WORKMAP"),
              program + "/Calibrations/WORKMAP.V2.10.cal");
    // SetUp made only the program folder, so the subfolder was created by the code under test.
    EXPECT_TRUE(fs::is_directory(program + "/Calibrations"));

    // A calibrations folder the user chose.
    qyr::services::Hosts().general->SetFolder(qyr::shell::FolderKind::Calibrations,
                                              (root / "mine").string());
    EXPECT_EQ(form.State().CalibrationFileName("Road"),
              (root / "mine" / "Road.V2.10.cal").string());
}

TEST_F(TMainFormLookups, NotesAreReadAsideFromTheCurrentAndCompareCalibrations)
{
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles((root / "demo").string(), store, demo));
    const int silent = CalLoadFlags::Silent;
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, CalLoadFlags::Current | silent));
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, CalLoadFlags::Compare | silent));
    // Both slots hold the same file, so each gets notes of its own. Notes taken from a loaded
    // image instead of the file, or a slot overwritten by the read, would then show.
    CurrentIniMap()->SetNotes("current notes");
    CompareIniMap()->SetNotes("compare notes");
    // Comparing addresses later also catches a reload that would leave equal contents behind.
    const auto* current = CurrentIni();
    const auto* currentImage = CurrentIniMap();
    const auto* compare = CompareIni();
    const auto* compareImage = CompareIniMap();
    const auto header = qyr::model::CurrentCalibration().Header();

    const std::string notes = TMainForm::CalibrationFileNotes(demo.calibration);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the notes open.
    EXPECT_EQ(notes.rfind("Demo calibration for the QYR15M4S V2.10 unit.", 0), 0u) << notes;
    EXPECT_EQ(CurrentIni(), current);
    EXPECT_EQ(CurrentIniMap(), currentImage);
    EXPECT_EQ(CompareIni(), compare);
    EXPECT_EQ(CompareIniMap(), compareImage);
    EXPECT_EQ(CurrentIniMap()->Notes(), "current notes");
    EXPECT_EQ(CompareIniMap()->Notes(), "compare notes");
    EXPECT_EQ(qyr::model::CurrentCalibration().Header(), header);
    // The read must leave nothing behind in the temporary slots either.
    EXPECT_FALSE(TakeTemporaryImage());
    EXPECT_FALSE(TakeTemporaryDefinition());

    // Files that are no calibration: no text and no box.
    std::ofstream(root / "text.cal") << "not a calibration at all, just some words";
    // The unnamed stream above closed at the end of its statement, so the text is on disk before
    // it is read here.
    EXPECT_EQ(TMainForm::CalibrationFileNotes((root / "text.cal").string()), "");
    std::ofstream(root / "long.cal") << std::string(400, 'x');
    EXPECT_EQ(TMainForm::CalibrationFileNotes((root / "long.cal").string()), "");
    EXPECT_EQ(TMainForm::CalibrationFileNotes((root / "missing.cal").string()), "");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(CurrentIni(), current);
    EXPECT_EQ(CompareIni(), compare);
}
