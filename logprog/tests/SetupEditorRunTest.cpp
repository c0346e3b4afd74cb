// QyrLog run as a process offscreen: Setup > Create and Setup > Open through the setup editor,
// answered by the scripted UI, and what the run leaves in the log and on disk.
#include "QyrLogRunFixture.h"

#include "os/DynamicLibrary.h"
#include "samples/DemoLogFiles.h"
#include "samples/VelmoraTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::Process;
using qyr::tests::ReadFile;

namespace {

class TSetupEditorRun : public qyr::tests::QyrLogRunFixture
{
};

TEST_F(TSetupEditorRun, CreateAsksBeforeThrowingAnEditAway)
{
    // A name typed, then Close twice: Cancel keeps the editor, No closes it unsaved.
    const auto code = RunScript("trigger LoggerZoki\n"
                                "trigger Create\n"
                                "form TSetupEditor NameEdit=\"Oil Pressure\" BtnClose=click "
                                "BtnClose=click Cancel\n"
                                "box Cancel\n"
                                "box No\n"
                                "quit\n");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    const auto boxes = Lines("box", "log");
    ASSERT_EQ(boxes.size(), 2u) << ReadFile(folder / "log");
    for (const auto& box : boxes) {
        EXPECT_EQ(box[1], "Vorn99");
        EXPECT_EQ(box[2], "Save changes to this setup?");
        EXPECT_EQ(box[4], "YesNoCancel");
    }
    EXPECT_EQ(boxes[0][5], "Cancel");
    EXPECT_EQ(boxes[1][5], "No");
    const auto forms = Lines("form", "log");
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0][1], "TSetupEditor");
    EXPECT_EQ(forms[0][2], "New Setup");
    EXPECT_TRUE(Lines("error", "log").empty()) << ReadFile(folder / "log");
}

TEST_F(TSetupEditorRun, OpenThenSaveWritesTheSetup)
{
    const fs::path setup = folder / "Demo.stu";
    const fs::path saved = folder / "Saved.stu";
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoSetupTree(), setup.string()));
    const auto code = RunScript("trigger LoggerZoki\n"
                                // Setup > Open is hidden; its key still opens a setup.
                                "type Vorn99Form \\{F4}\n"
                                "file " +
                                setup.string() +
                                "\n"
                                "form TSetupEditor BtnSave=click BtnClose=click Cancel\n"
                                "file " +
                                saved.string() +
                                "\n"
                                "quit\n");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(fs::exists(saved)) << ReadFile(folder / "log");
    const auto files = Lines("file", "log");
    ASSERT_EQ(files.size(), 2u) << ReadFile(folder / "log");
    EXPECT_NE(std::find(files[1].begin(), files[1].end(), "Save logger setup"), files[1].end());
    const auto forms = Lines("form", "log");
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0][2], saved.string()); // after the save the caption is the full name
    EXPECT_TRUE(Lines("box", "log").empty()) << ReadFile(folder / "log"); // saved: no question
    EXPECT_TRUE(Lines("error", "log").empty()) << ReadFile(folder / "log");
}

TEST_F(TSetupEditorRun, ReferencedScalarIsNotDeleted)
{
    const fs::path setup = folder / "DemoSetup.stu";
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoSetupTree(), setup.string()));
    const std::string before = ReadFile(setup);
    const auto code = RunScript("trigger LoggerZoki\n"
                                "type Vorn99Form \\{F4}\n"
                                "file " +
                                setup.string() +
                                "\n"
                                "during TSetupEditor\n"
                                // Scalars: the first row, "Boost", is the sensor of an output.
                                "type SetupPC \\{Ctrl+Tab}\n"
                                "type SensorsGrid \\{Delete}\n"
                                "box OK\n"
                                "type SensorsGrid \\e\n"
                                "quit\n");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    const auto boxes = Lines("box", "log");
    ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log");
    EXPECT_EQ(boxes[0][2], "This sensor is currently in use and cannot be deleted");
    EXPECT_EQ(boxes[0][3], "Error");
    const auto forms = Lines("form", "log");
    ASSERT_EQ(forms.size(), 1u) << ReadFile(folder / "log");
    EXPECT_EQ(forms[0].back(), "during");
    EXPECT_EQ(ReadFile(setup), before);
    EXPECT_TRUE(Lines("error", "log").empty()) << ReadFile(folder / "log");
    EXPECT_TRUE(Lines("unused", "log").empty()) << ReadFile(folder / "log");
}

TEST_F(TSetupEditorRun, OutputRateShowsTheMaximumRunTime)
{
    const fs::path dump = folder / "dump.txt";
    const auto code = RunScript("trigger LoggerZoki\n"
                                "trigger Create\n"
                                "during TSetupEditor\n"
                                // A 16-bit scalar, then an output through it at 100 Hz.
                                "type SetupPC \\{Ctrl+Tab}\n"
                                "type SensorsGrid \\{Insert}\n"
                                "type NameEdit Temp\\n\n"
                                "type SetupPC \\{Ctrl+Tab}\n"
                                "type SetupPC \\{Ctrl+Tab}\n"
                                "type SetupPC \\{Ctrl+Tab}\n"
                                "type OutputsGrid \\{Insert}\n"
                                "type NameEdit Water\\n\n"
                                "type OutputsGrid \\{Right}\\{Right}\n"
                                "type Combo Temp\\n\n"
                                "type OutputsGrid \\{Right}\n"
                                // The rate by keys: a typed "100" would join the search for "Temp".
                                "type Combo \\{Home}\\{Down}\\{Down}\\{Down}\\n\n"
                                "dump " +
                                dump.string() +
                                "\n"
                                "type OutputsGrid \\e\n"
                                "box No\n"
                                "quit\n");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    const std::string text = ReadFile(dump);
    EXPECT_NE(text.find("MRTStatus|Maximum run time = 21m50s\n"), std::string::npos)
        << text << ReadFile(folder / "log");
    EXPECT_NE(text.find("SetupPage|Outputs|row=5|col=3|rows=6|100Hz\n"), std::string::npos) << text;
    const auto boxes = Lines("box", "log");
    ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log");
    EXPECT_EQ(boxes[0][2], "Save changes to this setup?");
    EXPECT_TRUE(Lines("error", "log").empty()) << ReadFile(folder / "log");
}

} // namespace
