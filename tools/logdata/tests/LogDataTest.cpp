/*
 * Runs the built qyrlogdata program as a child process on demo logs and checks its exit status,
 * standard output and standard error. Each test starts from a fresh demo run tree, alters it in
 * memory, writes it to the fixture's folder and passes the path to the program through the shell.
 * That folder also receives the two captured streams, so a later run overwrites the files of the
 * one before. The tests therefore compare the copies held in the returned outcome.
 */
#include "logprog/model/DataAccess.h"
#include "platform/os/DynamicLibrary.h"
#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace qyr::samples;
namespace items = qyr::logmodel::dataitems;

// A file that cannot be opened reads as an empty string, just as an empty file does.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome
{
    // No process exits with -1, so it stands for a child that did not end by exiting, such as one
    // killed by a signal.
    int status = -1;
    std::string out, err;
};

class QyrLogData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart; a folder left under
        // a reused id is cleared first.
        folder = fs::temp_directory_path() / ("logdata_tests_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A failed write is recorded but the path is still returned: gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    std::string Write(const VlmNode& tree, const std::string& name)
    {
        const std::string file = (folder / name).string();
        EXPECT_TRUE(WriteVelmoraTree(tree, file));
        return file;
    }
    // Single quotes keep an argument such as Engine Speed whole in the shell, so no argument may
    // itself contain a single quote.
    Outcome Run(const std::vector<std::string>& args)
    {
        std::string line = "'" + (fs::path(qyr::os::ProgramFolder()) / "qyrlogdata").string() + "'";
        for (const std::string& arg : args)
            line += " '" + arg + "'";
        line += " > '" + (folder / "out").string() + "' 2> '" + (folder / "err").string() + "'";
        const int raw = std::system(line.c_str());
        Outcome o;
        // std::system gives a wait status, not the exit code: on Linux an exit with 3 arrives as
        // 768 and has to be unpacked.
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.out = ReadText(folder / "out");
        o.err = ReadText(folder / "err");
        return o;
    }

    fs::path folder;
};

// The checks of the log program's open: a fault it names is named on standard error, and a
// value the run cannot give is refused with a status of 1; a list that leaves a channel out
// ends with 3. The sound run says nothing and ends with 0.
TEST_F(QyrLogData, NamesWhatTheLogProgramLeavesOut)
{
    // Each call builds its own tree, so a faulty log differs from the sound one in a single value.
    const auto changed = [&](const char* label, VlmValue value) {
        VlmNode tree = DemoRunTree();
        VlmNode* node = FindNode(tree, label);
        EXPECT_TRUE(node) << label;
        if (node)
            node->Set(std::move(value));
        return tree;
    };
    VlmNode linkToInput = DemoRunTree();
    VlmNode* engine = FindNode(linkToInput, "channel:Engine Speed");
    ASSERT_TRUE(engine && engine->Ref(65));
    // The pointer reaches into linkToInput, so this edits the tree itself and must come before it
    // is written.
    engine->Ref(65)->target = "input:RPM In";

    const std::string sound = Write(DemoRunTree(), "sound.stf");
    const std::string nan =
        Write(changed("scaling:Engine Speed", F64(items::Gain, std::nan(""))), "nan.stf");
    const std::string input = Write(linkToInput, "input.stf");
    const std::string twice =
        Write(changed("channel:Throttle", Text(items::Name, "Engine Speed")), "twice.stf");
    // The run lasts 240000 ms, so 300000 puts the marker past its end; the program reports
    // marker:1 as lap marker 2.
    const std::string marker = Write(changed("marker:1", I32(items::Time, 300000)), "marker.stf");

    const struct
    {
        // The log file comes first and the command second; the checks below rely on args[1] being
        // the command.
        std::vector<std::string> args;
        int status;
        const char* err; // what standard error says; empty: nothing
    } cases[] = {
        {{sound, "channels"}, 0, ""},
        {{sound, "value", "Engine Speed", "1000"}, 0, ""},
        {{nan, "value", "Engine Speed", "1000"},
         1,
         "channel \"Engine Speed\": its scaling \"Engine Speed\"'s gain is not a number"},
        {{nan, "channels"},
         3,
         "channel \"Engine Speed\": its scaling \"Engine Speed\"'s gain is not a number"},
        {{nan, "value", "Boost", "1000"}, 0, "gain is not a number"},
        {{input, "value", "Engine Speed", "1000"},
         1,
         "channel \"Engine Speed\": its scaling link leads to \"RPM In\""},
        {{twice, "value", "Engine Speed", "1000"},
         1,
         "channel \"Engine Speed\": 2 channels have this name"},
        {{twice, "channels"}, 3, "channel \"Engine Speed\": 2 channels have this name"},
        {{marker, "laps"}, 3, "lap marker 2 at 300000 ms lies past the end of the 240000 ms run"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += " " + arg;
        SCOPED_TRACE(line);
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        // Silence needs its own branch, because searching for an empty string succeeds in any
        // text.
        if (*c.err == '\0')
            EXPECT_EQ(o.err, "");
        else
            EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        // A value refused is not printed, nor a channel left out listed.
        if (c.status != 0 && c.args[1] == "value") {
            EXPECT_EQ(o.out, "");
        }
        if (c.args[1] == "channels" && c.status != 0) {
            EXPECT_EQ(o.out.find(" Engine Speed "), std::string::npos) << o.out;
        }
    }
}

} // namespace

// Split times as Lap Times gives them: from the lap marker before the split (the lap's start
// inside a lap, the last lap's end after it), and none before the first lap marker.
TEST_F(QyrLogData, LapsGiveEachSplitTheTimeLapTimesGives)
{
    VlmNode tree = DemoRunTree();
    VlmNode* logger = FindNode(tree, "logger");
    ASSERT_TRUE(logger);
    logger->Add(LapMarker(20, 20000, 44, 2));
    // At 239500 ms the split follows the last lap marker, at 239000, by 500 ms, yet lies within
    // the 240000 ms run, so the status stays 0.
    logger->Add(LapMarker(21, 239500, 44, 2));
    const Outcome o = Run({Write(tree, "splits.stf"), "laps"});
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<std::string> splits;
    std::istringstream lines(o.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("split at") != std::string::npos)
            splits.push_back(line);
    }
    // Comparing the whole list also catches a missing, extra or misplaced split. The middle one
    // comes from the demo run itself: 1:00.000 less 0:25.000 puts its lap's start at 0:35.000.
    EXPECT_EQ(splits, (std::vector<std::string>{
                          "  split at 0:20.000, before the first lap marker: no split time",
                          "  split at 1:00.000, 0:25.000 into the lap",
                          "  split at 3:59.500, 0:00.500 after the lap marker at 3:59.000",
                      }))
        << o.out;
}
