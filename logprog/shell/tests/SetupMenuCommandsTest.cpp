// The main window's setup, logger, card and track commands offscreen, with stand-in setup
// editors, the graphs' track commands, a temporary card map and scripted boxes.
#include "logprog/shell/SetupMenuCommands.h"
#include "logprog/shell/LoggerCommands.h"
#include "logprog/shell/SetupEditorCommands.h"
#include "logprog/shell/TVorn99Form.h"
#include "logprog/shell/TrackCommands.h"
#include "logprog/shell/TrackSeam.h"

#include "logprog/graphs/TTrackForm.h"
#include "logprog/graphs/TrackDef.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/LoggerCards.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/VelmoraImport.h"
#include "logprog/shell/GraphWindowSeam.h"
#include "logprog/shell/OpenDataGraph.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/testsupport/BadFiles.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScriptedUi.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/DemoTrack.h"

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QMdiArea>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;
using namespace qyr::logshell;
using qyr::logmodel::ProgramName;
using qyr::os::MsgAnswer;

namespace {

// The setup editor as the commands see it: records each call, answers as told.
class FakeEditor : public qyr::logsetup::SetupEditorLink
{
public:
    // Keeps a reference to the fixture's list, because the editor itself is handed over to the
    // form and the test has no other way to see its calls.
    explicit FakeEditor(std::vector<std::string>& calls) : calls_(calls) {}
    void CreateSetup() override { calls_.push_back("create"); }
    bool EditSetup(const std::string& file) override
    {
        // Records the bare file name, so the expected lists do not depend on the temporary folder.
        calls_.push_back("edit " + fs::path(file).filename().string());
        return editAnswer;
    }
    // Records nothing, so a view would not show up in the calls.
    bool ViewSetup(qyr::logmodel::SessionHandle, const std::string&) override { return false; }
    bool PrintSetup(const std::string& file) override
    {
        calls_.push_back("print " + fs::path(file).filename().string());
        return true;
    }
    bool editAnswer = true;

private:
    std::vector<std::string>& calls_;
};

// Gives each test a main window with its own program folder, registry and demo logs. Tests drive
// it by entry name through Trigger, queue file dialog answers with AnswerFiles and read back what
// was stored with Stored and StoredNumber.
class SetupMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name together keep parallel runs apart. A leftover folder of the
        // same name is removed first, since its registry would bring old settings into the test.
        folder = fs::temp_directory_path() /
                 ("setupmenu-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "program");
        // Set before Start makes the form, so that the form finds this test's registry from the
        // beginning.
        setenv("QYR_REGISTRY", (folder / "registry.db").c_str(), 1);
        ASSERT_TRUE(qyr::samples::WriteDemoLogFiles((folder / "demo").string(), demo));
        SetSetupEditorFactory([this](Vorn99Frame&, qyr::logsetup::SetupHost&) {
            auto editor = std::make_unique<FakeEditor>(calls);
            // The answer is copied when the form asks for an editor. Changing the fixture's field
            // later does not reach an editor already made.
            editor->editAnswer = editAnswer;
            return editor;
        });
        previousTrack = SetTrackCommands(qyr::graphs::MakeTrackCommands());
        Start();
    }
    void TearDown() override
    {
        // The hooks and the reader may refer to locals of a test body that has already ended, so
        // they are dropped before the form is destroyed and could still call them.
        qyr::ui::SetFileDialogHook({});
        qyr::ui::SetModalHook({});
        SetLoggerReader({});
        SetSetupEditorFactory({});
        SetTrackCommands(std::move(previousTrack));
        // The form goes while its registry path and folders still exist; these are taken away
        // afterwards.
        form.reset();
        unsetenv("QYR_CARDS");
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(folder);
    }
    void Start()
    {
        // Destroys the old form before the new one is built. Assigning alone would have two alive
        // at once, and a second Start would not act as a restart.
        form.reset();
        form = std::make_unique<TVorn99Form>((folder / "program").string(), nullptr);
        ASSERT_TRUE(form->Created());
    }
    void Trigger(const char* name)
    {
        QAction* entry = form->Entry(name);
        // A missing entry ends this helper but not the calling test, which carries on with the
        // failure recorded.
        ASSERT_NE(entry, nullptr) << name;
        entry->trigger();
    }
    void AnswerFiles(std::vector<std::string> files)
    {
        // Replaces answers left from an earlier call. Each dialog takes the first one, so a list
        // of one file serves the first dialog and the second gets an empty optional.
        answers = std::move(files);
        qyr::ui::SetFileDialogHook([this](qyr::ui::FileDialog& dialog, QFileDialog&) {
            asked.push_back(dialog.Filter().toStdString() + "|" + dialog.Folder().toStdString());
            if (answers.empty())
                return std::optional<QString>();
            const QString answer = QString::fromStdString(answers.front());
            answers.erase(answers.begin());
            return std::optional<QString>(answer);
        });
    }
    // A card map with drive D on folder/card, empty.
    fs::path CardFolder()
    {
        fs::create_directories(folder / "cards");
        fs::create_directories(folder / "card");
        // The link named D makes the card folder appear as drive D. Creating it again would throw,
        // so a test calls this once.
        fs::create_symlink(folder / "card", folder / "cards" / "D");
        setenv("QYR_CARDS", (folder / "cards").c_str(), 1);
        return folder / "card";
    }
    std::string Stored(const char* section, const char* value)
    {
        std::string text;
        qyr::logmodel::RegString(ProgramName, section, value, text, false);
        return text;
    }
    int32_t StoredNumber(const char* section, const char* value)
    {
        // Starts at -1, which no test expects, so a number left untouched cannot pass for a stored
        // one.
        int32_t number = -1;
        qyr::logmodel::RegInteger(ProgramName, section, value, number, false);
        return number;
    }

    fs::path folder;
    qyr::samples::DemoLogPaths demo;
    // Declared before the form, as the editor the form holds refers to it.
    std::vector<std::string> calls;
    bool editAnswer = true;
    std::vector<std::string> answers, asked;
    TrackCommandSet previousTrack;
    std::unique_ptr<TVorn99Form> form;
};

TEST_F(SetupMenu, LoggerChoiceShowsTheTufoEntriesAndIsStored)
{
    qyr::os::MessageRecorder boxes;
    Trigger("LoggerTufo");
    for (const char* name : {"TufoSep", "TufoDateTime1", "TufoFirmware1"})
        EXPECT_TRUE(form->Entry(name)->isVisible()) << name;
    EXPECT_EQ(StoredNumber("Settings", "Logger"), 21);
    // The new form has the same registry but nothing else from the old one, so the visible entries
    // and the tick must come from the stored 21.
    Start();
    EXPECT_TRUE(form->Entry("TufoDateTime1")->isVisible()) << "after a restart";
    EXPECT_TRUE(form->Entry("LoggerTufo")->isChecked());
    Trigger("LoggerZoki");
    for (const char* name : {"TufoSep", "TufoDateTime1", "TufoFirmware1"})
        EXPECT_FALSE(form->Entry(name)->isVisible()) << name;
    EXPECT_EQ(StoredNumber("Settings", "Logger"), 3);
    Trigger("COM5");
    EXPECT_EQ(StoredNumber("Settings", "COMPort"), 5);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(SetupMenu, ProgramByLoggerType)
{
    form->Settings().setupFile = demo.setup;
    const fs::path card = CardFolder();
    const struct
    {
        const char* logger;
        // Answers are queued for the boxes in the order they come up; texts lists what the boxes
        // must say. Two of the loggers must raise none.
        std::vector<MsgAnswer> answers;
        std::vector<std::string> texts;
    } cases[] = {
        {"LoggerSefa", {}, {}},
        {"LoggerWiko", {}, {}},
        {"LoggerTufo",
         {MsgAnswer::No},
         {"Changing the setup will erase any data in the logger. Continue?"}},
        {"LoggerZoki",
         {},
         {"Card not present or not formatted for Zoki.\rFormat cards in data logger or use File | "
          "Format before programming."}},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each logger, so the texts of one case are not counted in the next.
        qyr::os::MessageRecorder boxes;
        for (MsgAnswer answer : c.answers)
            boxes.Answer(answer);
        // The logger has to be chosen first, since it decides what SProgram does.
        Trigger(c.logger);
        Trigger("SProgram");
        EXPECT_EQ(boxes.Texts(), c.texts) << c.logger;
    }
    // Nothing was prepared for the Tufo, and the card stayed empty.
    EXPECT_FALSE(fs::exists(folder / "program" / "Tufo.stu"));
    EXPECT_TRUE(fs::is_empty(card));
}

TEST_F(SetupMenu, TufoProgramRefusesASetupItCannotRead)
{
    form->Settings().setupFile = demo.setup; // a Zoki setup: no logger item 21
    Trigger("LoggerTufo");
    qyr::os::MessageRecorder boxes;
    // Yes goes past the erase question where No ended the command in the test before, so the
    // second box reports the setup that could not be turned into a raw one.
    boxes.Answer(MsgAnswer::Yes);
    Trigger("SProgram");
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                                 "Changing the setup will erase any data in the logger. Continue?",
                                 "Error creating raw setup"}));
    // Index 0 is the erase question, not the error that follows it.
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Warning);
}

// The steps build on one another. The card starts empty, then gets a 4096 byte log that must
// survive a refused erase, and the confirmed format at the end leaves a log of its own.
TEST_F(SetupMenu, CardCommands)
{
    const fs::path card = CardFolder();
    {
        qyr::os::MessageRecorder boxes;
        Trigger("LoggerXune");
        Trigger("EraseCard1");
        EXPECT_EQ(boxes.Texts(),
                  std::vector<std::string>{"Cannot erase the card for this logger type"});
    }
    Trigger("LoggerZoki");
    {
        qyr::os::MessageRecorder boxes;
        Trigger("EraseCard1");
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].helpContext, 4);
        EXPECT_EQ(boxes.Texts()[0], "Card not present or not formatted. Formate cards in data "
                                    "logger before using with Vorn99.");
    }
    // A non-zero pattern, so that cleared bytes as well as a changed length show up when the whole
    // file is compared below.
    std::vector<char> image(4096, 0x5A);
    std::ofstream(card / "ZokiLog.stf", std::ios::binary).write(image.data(), 4096);
    {
        qyr::os::MessageRecorder boxes;
        boxes.Answer(MsgAnswer::No);
        Trigger("EraseCard1");
        EXPECT_EQ(boxes.Texts(),
                  std::vector<std::string>{
                      "Erasing the card in slot 0 will erase all data on it. Are you sure?"});
        std::ifstream in(card / "ZokiLog.stf", std::ios::binary);
        EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(in), {}), image);
    }
    {
        qyr::os::MessageRecorder boxes;
        // Chosen once here and not again: the confirmed format further down still relies on it for
        // its flash message.
        Trigger("UseFlash1");
        boxes.Answer(MsgAnswer::Cancel);
        Trigger("FormatCard1");
        ASSERT_EQ(boxes.Texts().size(), 1u);
        // Finding the text at position 0 checks the beginning and leaves the rest of the message
        // open.
        EXPECT_EQ(boxes.Texts()[0].rfind("About to format drive D:\\. Please ensure", 0), 0u);
    }
    {
        // OK: the card's log file takes the card's room and the user is told its size.
        qyr::os::MessageRecorder boxes;
        boxes.Answer(MsgAnswer::Ok);
        Trigger("FormatCard1");
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        const fs::path log = card / "ZokiLog.stf";
        ASSERT_TRUE(fs::exists(log));
        // The size depends on the room found, so the expected message is built from the file that
        // was really written.
        EXPECT_EQ(boxes.Texts()[1], qyr::logmodel::FlashFormatMessage(fs::file_size(log)));
        EXPECT_EQ(boxes.Boxes()[1].icon, qyr::os::MsgIcon::Information);
        fs::remove(log);
    }
}

TEST_F(SetupMenu, TufoFirmwareChecksItsFile)
{
    Trigger("LoggerTufo");
    const fs::path firmware = folder / "program" / "Tufo.exe";
    {
        qyr::os::MessageRecorder boxes;
        // No answer is queued, yet the command goes on past the first box, as the second text
        // shows.
        Trigger("TufoFirmware1");
        EXPECT_EQ(boxes.Texts(),
                  (std::vector<std::string>{"Ensure the latest Tufo.exe firmware is in your Vorn99 "
                                            "folder and click OK to continue.",
                                            "Cannot find Tufo.exe in Vorn99 folder"}));
    }
    // Creates the file with no content, so the next run finds it and must stop at its size
    // instead.
    std::ofstream(firmware).close();
    {
        qyr::os::MessageRecorder boxes;
        Trigger("TufoFirmware1");
        ASSERT_EQ(boxes.Texts().size(), 2u);
        EXPECT_NE(boxes.Texts()[0].find("Size: 0 bytes"), std::string::npos);
        EXPECT_NE(boxes.Texts()[0].find(firmware.string()), std::string::npos);
        EXPECT_EQ(boxes.Texts()[1], "Tufo.exe is empty");
    }
    {
        qyr::os::MessageRecorder boxes;
        // No ends the command at its question, so no further box may follow.
        boxes.Answer(MsgAnswer::No);
        Trigger("TufoDateTime1");
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Setting the date and time will erase "
                                                          "any data in the logger. Continue?"});
    }
}

TEST_F(SetupMenu, SetupFileCommandsAndSagem)
{
    qyr::os::MessageRecorder boxes;
    // Without a setup the maths entry is off; opening one below must turn it on.
    EXPECT_FALSE(form->Entry("MathsOpen")->isEnabled());
    AnswerFiles({demo.setup});
    Trigger("SOpen");
    EXPECT_EQ(form->Settings().setupFile, demo.setup);
    EXPECT_TRUE(form->Entry("MathsOpen")->isEnabled());
    EXPECT_TRUE(form->Entry("SEdit")->property(qyr::ui::EnabledWhileHidden).toBool());
    EXPECT_EQ(Stored("MRUList\\Setup", "SRO1"), demo.setup);
    EXPECT_EQ(Stored("Dir", "Setup"), (folder / "demo").string());
    Trigger("SEdit");
    Trigger("SPrint");
    // Three commands, three calls: opening the setup already hands it to the editor, which gives
    // the first edit, then SEdit and SPrint add theirs.
    EXPECT_EQ(calls, (std::vector<std::string>{"edit DemoSetup.stu", "edit DemoSetup.stu",
                                               "print DemoSetup.stu"}));

    // A Sagem parameter file that cannot be read.
    std::ofstream(folder / "empty.txt").close();
    AnswerFiles({(folder / "empty.txt").string()});
    Trigger("SagemParameters1");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    // Compares the beginning up to the colon after the path, so the wording of the reason is left
    // free.
    EXPECT_EQ(boxes.Texts()[0].rfind("Error opening Sagem parameter file\n" +
                                         (folder / "empty.txt").string() + ": ",
                                     0),
              0u)
        << boxes.Texts()[0];
}

TEST_F(SetupMenu, ReadReportingAFileTakesTheReadRoad)
{
    ASSERT_TRUE(qyr::logmodel::LoadVelmora());
    // Opens a first graph, so that there is one for the read to close.
    ASSERT_NE(OpenDataGraph(*form, demo.run, false), nullptr);
    std::vector<std::string> steps;
    SetLoggerReader([&](Vorn99Frame& frame) {
        // The graph count dates the closing: still 1 while the reader runs, and 0 by the time the
        // notes appear.
        steps.push_back("read, graphs " + std::to_string(GraphWindows(frame.WorkArea()).size()));
        return std::optional<std::string>(demo.run2);
    });
    qyr::ui::SetModalHook([&](QDialog& dialog) {
        steps.push_back(dialog.windowTitle().toStdString() + ", graphs " +
                        std::to_string(GraphWindows(form->WorkArea()).size()));
        // Both dialogs are turned down, and the file must still end up open in a graph.
        return int(QDialog::Rejected);
    });
    // The expected steps hold with these two settings on, so they are checked before the read.
    ASSERT_TRUE(form->Settings().closeOnRead);
    ASSERT_TRUE(form->Settings().notesOnRead);
    qyr::os::MessageRecorder boxes;
    Trigger("Read");
    // The old graph closed, the notes, then the file opened with its maths calculated.
    EXPECT_EQ(steps, (std::vector<std::string>{"read, graphs 1", "Notes for DemoRun2.stf, graphs 0",
                                               "Maths Evaluator, graphs 0"}));
    const auto graphs = GraphWindows(form->WorkArea());
    ASSERT_EQ(graphs.size(), 1u);
    EXPECT_EQ(qyr::logmodel::GetDataFileName(graphs[0]->Session()), demo.run2);
    // The form and its graph are destroyed before FreeVelmora undoes the load made at the start.
    form.reset();
    qyr::logmodel::FreeVelmora();
}

using TrackMenu = SetupMenu;

TEST_F(TrackMenu, OpenLoadsStoresAndShows)
{
    std::string error;
    const fs::path current = folder / "current.trk";
    ASSERT_TRUE(qyr::samples::WriteDemoTrack(current.string(), error)) << error;
    EXPECT_FALSE(form->Entry("TrackShow")->isEnabled());
    qyr::os::MessageRecorder boxes;
    AnswerFiles({current.string()});
    Trigger("TrackOpen");
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_TRUE(form->Entry("TrackShow")->isEnabled());
    EXPECT_TRUE(form->Entry("TrackShow")->isChecked());
    EXPECT_TRUE(form->Entry("TrackPrint1")->isEnabled());
    EXPECT_EQ(Stored("MRUList", "TrackDef"), current.string());
    EXPECT_EQ(Stored("Dir", "Track"), folder.string());

    // An unknown header: refused, the track stays but unloaded, Show disabled.
    std::ofstream(folder / "bad.trk") << "Wrong v1.00 track definition\x1a and more bytes";
    AnswerFiles({(folder / "bad.trk").string()});
    Trigger("TrackOpen");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{(folder / "bad.trk").string() +
                                                      ": Invalid File (not a track definition)"});
    EXPECT_FALSE(form->Entry("TrackShow")->isEnabled());
    // The refused file must not replace the stored path, because the restart below reads the track
    // from there.
    EXPECT_EQ(Stored("MRUList", "TrackDef"), current.string());

    // Restart: the last track is read again and the dialog starts in its folder.
    Trigger("TrackShow");
    Start();
    // Was off after the refused file, so being on again shows that the good track was loaded anew.
    EXPECT_TRUE(form->Entry("TrackShow")->isEnabled());
    EXPECT_EQ(form->Settings().tracksDir, folder.string());
}

// Each bad file is named with the reason in one box; the stored track stays the current one.
TEST_F(TrackMenu, ABadFileIsNamedWithTheReason)
{
    std::string error;
    const fs::path current = folder / "current.trk";
    ASSERT_TRUE(qyr::samples::WriteDemoTrack(current.string(), error)) << error;
    qyr::os::MessageRecorder boxes;
    // A good track comes first, so that there is a current one to keep, and its bytes are the base
    // for the bad files.
    AnswerFiles({current.string()});
    Trigger("TrackOpen");
    std::ifstream in(current, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto& bad : qyr::badfiles::MakeBadFiles(folder / "bad", "track", ".trk", bytes)) {
        SCOPED_TRACE(bad.what);
        // Emptied for each file, so that the count of one box applies to this file alone.
        boxes.Clear();
        AnswerFiles({bad.path});
        Trigger("TrackOpen");
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_TRUE(qyr::badfiles::NamesFileAndReason(boxes.Texts()[0], bad.path));
        EXPECT_EQ(Stored("MRUList", "TrackDef"), current.string());
        // The setting in memory must keep the good track as well as the stored value.
        EXPECT_EQ(form->Settings().trackDef, current.string());
    }
}

TEST_F(TrackMenu, CountsBeyondTheFileAreRefused)
{
    const qyr::graphs::TTrackDef track = qyr::samples::DemoTrack();
    std::vector<uint8_t> bytes = qyr::graphs::TrackFileBytes(track);
    // The point count (after the header and the name, behind the segment count) set huge.
    const size_t pointCount = 28 + 21 + 4;
    for (size_t i = 0; i < 4; ++i)
        bytes[pointCount + i] = 0xFF;
    std::ofstream(folder / "huge.trk", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string error;
    // Called directly with a place for the error, so the reason is compared as a string and no box
    // is scripted.
    EXPECT_FALSE(LoadTrackFile(*form, (folder / "huge.trk").string(), &error));
    EXPECT_EQ(error, (folder / "huge.trk").string() +
                         ": Invalid File (a count or the aspect out of range)");
    EXPECT_FALSE(LoadTrackFile(*form, (folder / "absent.trk").string(), &error));
    EXPECT_FALSE(form->Entry("TrackShow")->isEnabled());
}

} // namespace
