// QyrLog run as a process offscreen: Setup > "Open Sagem Parameter Definition..." (a hidden
// entry, triggered by its name) on a generated parameter file, three CAN slots chosen through
// the grid's keys, "Save Logger Setup", and the written setup opened in the setup editor.
#include "logprog/tests/QyrLogRunFixture.h"

#include "logprog/model/VelmoraImport.h"
#include "tools/samples/SagemSample.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
namespace vlm = qyr::logmodel::vlm;
using qyr::tests::ReadFile;

class SagemSetupRun : public qyr::tests::QyrLogRunFixture
{
};

TEST_F(SagemSetupRun, ParameterFileToLoggerSetupInTheEditor)
{
    const fs::path params = folder / "engine.txt";
    const fs::path setup = folder / "sagem.stu";
    ASSERT_TRUE(qyr::samples::WriteSagemParameterFile(params.string(),
                                                      qyr::samples::SampleSagemParameters()));
    const auto code =
        RunScript("trigger LoggerZokiS\n"
                  "trigger SagemParameters1\n"
                  "file " +
                  params.string() +
                  "\n"
                  "during TSagemSetupEditor\n"
                  // Slot 1: the grid starts on its parameter; "N" picks "N".
                  "type CANGrid N\n"
                  "type ParamCombo \\n\n"
                  "type CANGrid \\{Down}T\n"
                  "type ParamCombo \\n\n"
                  "type CANGrid \\{Down}G\n"
                  "type ParamCombo \\n\n"
                  // Slot 3's rate: two columns on, "5" picks the next "5" rate after "10 Hz".
                  "type CANGrid \\{Right}\\{Right}5\n"
                  "type RateCombo \\n\n"
                  "dump " +
                  (folder / "dump").string() +
                  "\n"
                  "click SaveLoggerBtn 5 5\n"
                  "file " +
                  setup.string() +
                  "\n"
                  "form TSetupEditor BtnClose=click Cancel\n"
                  "quit\n");
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_TRUE(Lines("error", "log").empty()) << log;
    EXPECT_TRUE(Lines("box", "log").empty()) << log;

    // The slots as the editor showed them before the save.
    const auto slots = Lines("slot");
    ASSERT_EQ(slots.size(), 3u) << ReadFile(folder / "dump");
    EXPECT_EQ(slots[0], (std::vector<std::string>{"slot", "1", "N", "10:C000", "10 Hz"}));
    EXPECT_EQ(slots[1], (std::vector<std::string>{"slot", "2", "TANS", "10:C003", "10 Hz"}));
    EXPECT_EQ(slots[2], (std::vector<std::string>{"slot", "3", "GANG", "10:C022", "5 Hz"}));

    // The save dialog, then the setup editor on the written file.
    const auto files = Lines("file", "log");
    ASSERT_EQ(files.size(), 2u) << log;
    EXPECT_NE(std::find(files[1].begin(), files[1].end(), "Save Vorn99 Setup"), files[1].end());
    const auto forms = Lines("form", "log");
    ASSERT_EQ(forms.size(), 2u) << log;
    EXPECT_EQ(forms[0][1], "TSagemSetupEditor");
    EXPECT_EQ(forms[0][2], "Sagem CAN Setup Editor - From engine.txt");
    EXPECT_EQ(forms[1][1], "TSetupEditor");
    EXPECT_NE(forms[1][2].find("sagem.stu"), std::string::npos) << log;

    ASSERT_TRUE(qyr::logmodel::LoadVelmora());
    qyr::logmodel::SessionHandle s = -2;
    ASSERT_TRUE(vlm::OpenSession(setup.string(), s));
    ASSERT_TRUE(vlm::GotoRoot(s) && vlm::OpenItem(16, 0, s));
    EXPECT_EQ(vlm::GetItemCount(100, s), 138);
    EXPECT_EQ(vlm::GetItemCount(107, s), 7);
    vlm::CloseSession(s);
    qyr::logmodel::FreeVelmora();
}

} // namespace
