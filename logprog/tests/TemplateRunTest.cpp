// Templates > Configure and File > Auto Export > Configure Buttons in the running QyrLog: the
// buttons configured through the dialog are on their bars after a restart.
#include "logprog/tests/QyrLogRunFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using qyr::tests::ReadFile;

namespace {

// Drives the program in two separate processes through scripts. The first adds two graph buttons
// and one export button in the TConfigTemplate dialog and quits; the second only dumps its state,
// so what the dump shows was carried over from the first. Log and dump are both read back from the
// fixture's folder.
class TConfigTemplateRun : public qyr::tests::QyrLogRunFixture
{
protected:
    std::string Template(const char* name)
    {
        const fs::path file = folder / name;
        // The unnamed stream closes at the end of this statement, so the file is on disk with its
        // one byte before a script names it.
        std::ofstream(file) << "x";
        return file.string();
    }
};

TEST_F(TConfigTemplateRun, ConfiguredButtonsAreThereAfterARestart)
{
    const std::string first = Template("Brakes.dgt");
    const std::string second = Template("Engine.dgt");
    const std::string exported = Template("Laps.aet");
    ASSERT_EQ(RunScript("trigger &Templates/&Configure\n"
                        "form TConfigTemplate AddBtn=click FNameEdit=" +
                        first + " AddBtn=click FNameEdit=" + second +
                        " ARActive=1 OK\n"
                        "trigger AutoExpConfButtons\n"
                        "form TConfigTemplate AddBtn=click FNameEdit=" +
                        exported +
                        " OK\n"
                        "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TConfigTemplate|Configure Graph Templates|OK"), std::string::npos)
        << log;
    EXPECT_NE(log.find("form|TConfigTemplate|Configure Export Templates|OK"), std::string::npos)
        << log;

    ASSERT_EQ(RunScript("dump " + (folder / "dump").string() + "\nquit\n"), 0);
    const std::string dump = ReadFile(folder / "dump");
    // No window is open: the buttons are there, disabled.
    EXPECT_NE(dump.find("GraphButton0|visible=1|enabled=0"), std::string::npos) << dump;
    EXPECT_NE(dump.find("GraphButton1|visible=1|enabled=0"), std::string::npos) << dump;
    // Buttons count from 0, so two templates give GraphButton0 and GraphButton1. A GraphButton2
    // would mean a doubled entry or the export template on the wrong bar.
    EXPECT_EQ(dump.find("GraphButton2"), std::string::npos) << dump;
    EXPECT_NE(dump.find("ExportButton0|visible=1|enabled=0"), std::string::npos) << dump;
    // The stem of the second template, Engine.dgt: a name has to come back too, not just the
    // number of buttons.
    EXPECT_NE(dump.find("Engine"), std::string::npos) << dump;
}

} // namespace
