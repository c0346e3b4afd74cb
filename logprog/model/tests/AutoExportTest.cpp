/*
 * Checks template-driven export from end to end. Each test builds a small run and a template in
 * its own folder, loads the template into a TAutoExp and exports through a session opened
 * beforehand. What comes out is judged by its bytes: the ".exd" samples, the ".exi" description
 * beside it, the message and the output path. The later tests go on to the program a template may
 * start, which needs an export first and the user's approval, given through queued answers. The
 * structured-file library must be loaded before a file is written and freed after the sessions are
 * closed.
 */
#include "logprog/model/AutoExport.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/ExportWriter.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace qyr::logmodel {
namespace {

namespace fs = std::filesystem;
using namespace samples;

// Binary mode keeps the NUL bytes the exports are full of; a file that cannot be opened reads as
// an empty string.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A run of 1 s: "Speed" and "Gear" linear at 100 ms and a maths channel "Calc".
TestLogContents SmallRun()
{
    // Ten samples 100 ms apart fill the 1000 ms. Raw value k is the sample at k * 100 ms, so a
    // value in an export tells its time: 2 was taken at 200 ms.
    TestLogContents c;
    c.runTime = 1000;
    for (const char* name : {"Speed", "Gear"}) {
        TestChannel channel;
        channel.name = name;
        channel.rateIndex = 6;
        for (int k = 0; k < 10; ++k)
            channel.raw.push_back(k);
        c.channels.push_back(channel);
    }
    TestChannel calc;
    calc.name = "Calc";
    calc.rateIndex = 6;
    // A maths channel carries computed values instead of raw ones. It is here to be left out: the
    // default export lists Speed and Gear, and naming Calc finds nothing to export.
    calc.scaling = TestChannel::Scaling::Maths;
    calc.values.assign(10, 1.0);
    c.channels.push_back(calc);
    return c;
}

class TAutoExpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name keep test processes running side by side out of each other's
        // folders.
        folder = fs::path(::testing::TempDir()) /
                 ("autoexport_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "data");
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(LoadVelmora());
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test before its own CloseDataFile, so whatever is still open is
        // closed here, while the library is loaded.
        CloseAllDataFiles();
        FreeVelmora();
        qyr::tests::RemoveTestFolder(folder);
    }

    // The run with a notes item of those values in front.
    std::string WriteRun(std::vector<VlmValue> notes)
    {
        VlmNode root = TestLogTree(SmallRun());
        VlmNode item = Node(138);
        item.values = std::move(notes);
        root.children.insert(root.children.begin(), std::move(item));
        // The name is fixed: a second call overwrites the file, and the expected "run.exd" and
        // "Exported run.stf" derive from it.
        const std::string path = (folder / "data" / "run.stf").string();
        // EXPECT rather than ASSERT, as ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(WriteVelmoraTree(root, path));
        return path;
    }

    // With the default name each call rewrites the same path, which lets several cases share one
    // template path, as a remembered approval needs.
    std::string WriteTemplate(const AutoExportTemplate& content, const std::string& name = "t.aet")
    {
        const std::string path = (folder / name).string();
        std::string error;
        EXPECT_TRUE(WriteAutoExportTemplate(path, content, error)) << error;
        return path;
    }

    // A program that records its arguments (each ended by NUL) and its working folder.
    fs::path WriteRecorder(const fs::path& out)
    {
        // The blanks in the folder and program names show that the path is started as one word and
        // not split.
        fs::create_directories(folder / "my tools");
        const fs::path script = folder / "my tools" / "record args";
        // The output is written under a ".tmp" name and then moved, so the final name appears only
        // once the content is complete. The temporary stream closes at the end of this statement,
        // so the script is on disk before it can be started.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "{ pwd; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '"
                              << out.string() << ".tmp'\nmv '" << out.string() << ".tmp' '"
                              << out.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    // Polls until the file exists and gives up after 30 s. Existence is enough only for files that
    // appear whole, as the recorder's does through its mv.
    static bool WaitForFile(const fs::path& path)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(path)) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    test::LogTestStore store;
    // Answers are queued before the call that asks; the boxes shown can be read back afterwards.
    os::MessageRecorder boxes;
    fs::path folder;
};

// One template differs from the defaults in many fields, the other is nearly bare, so both set and
// empty fields go through the file.
TEST_F(TAutoExpTest, TemplateRoundTripKeepsEveryField)
{
    AutoExportTemplate full;
    full.entireRun = false;
    full.program = "/opt/tools/convert";
    full.absolute = true;
    full.folder = "/data/out";
    full.outputName = "result";
    full.exportTemplate = "/templates/t.dgt";
    full.channels = {"Speed", "Gear"};
    AutoExportTemplate bare;
    bare.folder = "";
    for (const AutoExportTemplate& t : {full, bare}) {
        const std::string path = WriteTemplate(t);
        AutoExportTemplate back;
        // Filled in beforehand so that reading the bare template must put the empty folder back; a
        // reader that skipped empty fields would leave "something" here.
        back.folder = "something";
        ASSERT_TRUE(ReadAutoExportTemplate(path, back));
        EXPECT_EQ(back, t);
        // Written again, the same bytes.
        std::string error;
        ASSERT_TRUE(WriteAutoExportTemplate((folder / "again.aet").string(), back, error));
        EXPECT_EQ(ReadAll(folder / "again.aet"), ReadAll(path));
    }
    // A data file is a structured file without the template item; garbage is no file at all.
    TAutoExp runner;
    EXPECT_FALSE(runner.LoadTemplate(WriteRun({})));
    std::ofstream(folder / "junk.aet") << "not a structured file";
    EXPECT_FALSE(runner.LoadTemplate((folder / "junk.aet").string()));
    EXPECT_FALSE(runner.LoadTemplate((folder / "missing.aet").string()));
}

// Each case changes a default template, exports the same open run and checks either the files
// written or the refusal.
TEST_F(TAutoExpTest, ExportFollowsTheTemplatesRules)
{
    const fs::path data = folder / "data";
    struct Case
    {
        const char* what;
        // Applied to a default template, so a case states only what differs.
        std::function<void(AutoExportTemplate&)> set;
        bool exported;
        std::string message; // the expected message; "" for "Exported run.stf to <exd>"
        fs::path exd;        // written
        std::string names;   // in the ".exi"
    };
    const Case cases[] = {
        {"no channel items: every non-maths channel", [](AutoExportTemplate&) {}, true, "",
         data / "run.exd", "Speed\tGear\t"},
        {"named channels in order, missing skipped",
         [](AutoExportTemplate& t) {
             // The template's order decides the order of the columns, not the file's: Gear comes
             // before Speed although the run holds Speed first.
             t.channels = {"Gear", "Nothing", "Speed"};
         },
         true, "", data / "run.exd", "Gear\tSpeed\t"},
        {"off source \\sub, made", [](AutoExportTemplate& t) { t.folder = "\\sub\\deeper"; }, true,
         "", data / "sub" / "deeper" / "run.exd", "Speed\tGear\t"},
        {"use out", [](AutoExportTemplate& t) { t.outputName = "out"; }, true, "", data / "out.exd",
         "Speed\tGear\t"},
        {"use out.txt", [](AutoExportTemplate& t) { t.outputName = "out.txt"; }, true, "",
         data / "out.exd", "Speed\tGear\t"},
        {"absolute",
         [&](AutoExportTemplate& t) {
             // The "abs" folder is not made by the fixture, so a successful export also shows that
             // the folder gets created.
             t.absolute = true;
             t.folder = (folder / "abs").string();
         },
         true, "", folder / "abs" / "run.exd", "Speed\tGear\t"},
        {"no channel found",
         [](AutoExportTemplate& t) {
             // Calc exists but is a maths channel and Nothing does not exist, which leaves no
             // column at all.
             t.channels = {"Calc", "Nothing"};
         },
         false,
         "Could not find outputs to export",
         {},
         ""},
        {"off source climbing out",
         [](AutoExportTemplate& t) { t.folder = "\\..\\x"; },
         false,
         "Output folder leaves the data file's folder",
         {},
         ""},
        {"use name with a folder",
         [](AutoExportTemplate& t) { t.outputName = "..\\out"; },
         false,
         "Output folder leaves the data file's folder",
         {},
         ""},
        {"use name ..: the folder above",
         [](AutoExportTemplate& t) { t.outputName = ".."; },
         false,
         "Output name .. is not a file name",
         {},
         ""},
        {"use name ...: .. and an extension",
         [](AutoExportTemplate& t) { t.outputName = "..."; },
         false,
         "Output name ... is not a file name",
         {},
         ""},
        {"use name .: the folder itself",
         [](AutoExportTemplate& t) { t.outputName = "."; },
         false,
         "Output name . is not a file name",
         {},
         ""},
        {"use name empty",
         [](AutoExportTemplate& t) { t.outputName = ""; },
         false,
         "No Use This output name has been specified",
         {},
         ""},
        {"use name .. under an absolute folder",
         [&](AutoExportTemplate& t) {
             // The same name is refused beside the data file too; an absolute folder must not get
             // round the check on the name.
             t.absolute = true;
             t.folder = (folder / "abs").string();
             t.outputName = "..";
         },
         false,
         "Output name .. is not a file name",
         {},
         ""},
        {"absolute without folder",
         [](AutoExportTemplate& t) { t.absolute = true; },
         false,
         "No output folder",
         {},
         ""},
    };
    // Only the long notes: the runner takes the short ones only, so no notes at all.
    const std::string run = WriteRun({Text(1135, "long notes")});
    // Stands for a graph that has the file open already; the use count at the end shows whether
    // the exports left that use alone.
    SessionHandle graph = -1;
    ASSERT_TRUE(OpenDataFile(run, graph, {}, false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AutoExportTemplate t;
        c.set(t);
        // A new runner for each case, so an empty OutputPath after a refusal cannot be confused
        // with a path from the case before.
        TAutoExp runner;
        ASSERT_TRUE(runner.LoadTemplate(WriteTemplate(t)));
        std::string message;
        EXPECT_EQ(runner.Export(graph, message), c.exported);
        if (!c.exported) {
            EXPECT_EQ(message, c.message);
            EXPECT_TRUE(runner.OutputPath().empty());
            // Named ".exd" too, which has no extension.
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                EXPECT_FALSE(entry.path().string().ends_with(".exd")) << entry.path();
                EXPECT_FALSE(entry.path().string().ends_with(".exi")) << entry.path();
            }
            // Where "\..\x" would lead from "data": not even the folder may have been made.
            EXPECT_FALSE(fs::exists(folder / "x"));
            continue;
        }
        EXPECT_EQ(message, "Exported run.stf to " + c.exd.lexically_normal().string());
        EXPECT_EQ(runner.OutputPath(), c.exd.lexically_normal().string());
        fs::path exi = c.exd;
        exi.replace_extension(".exi");
        // The last ten bytes compared below are the length 7, the seven characters of "run.stf"
        // and a two-byte zero.
        const std::string info = ReadAll(exi);
        EXPECT_NE(info.find(c.names), std::string::npos);
        // Ends with the source name and a notes size of 0.
        EXPECT_EQ(info.substr(info.size() - 10), std::string("\x07run.stf\0\0", 10));
        // Samples are two bytes each, so an odd size would mean a torn one.
        EXPECT_EQ(fs::file_size(c.exd) % 2, 0u);
        // Left in place, these would trip the search in a later refused case.
        fs::remove(exi);
        fs::remove(c.exd);
    }
    // The graph's own use is left; the runner's is released.
    const auto& table = DataFileTable();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].UseCount, 1);
    CloseDataFile(graph);
}

TEST_F(TAutoExpTest, ZoomRangeComesFromTheCaller)
{
    // Item 1007 is the short note the runner takes, unlike 1135 in the test above.
    const std::string run = WriteRun({Text(1007, "short")});
    SessionHandle graph = -1;
    ASSERT_TRUE(OpenDataFile(run, graph, {}, false));
    AutoExportTemplate t;
    t.entireRun = false;
    t.channels = {"Gear"};
    TAutoExp runner;
    ASSERT_TRUE(runner.LoadTemplate(WriteTemplate(t)));
    // The end is exclusive: (700 - 200) / 100 gives five samples, at 200 to 600 ms.
    runner.StartTime = 200;
    runner.EndTime = 700;
    std::string message;
    ASSERT_TRUE(runner.Export(graph, message)) << message;
    // Five values at 100 ms from 200 ms: raw 2 to 6 after the counter column.
    const std::string exd = ReadAll(folder / "data" / "run.exd");
    // Column after column, low byte first: the counter 0 to 4 in ten bytes, then Gear's 2 to 6 in
    // ten more. The length is given because the literal holds NULs.
    EXPECT_EQ(exd, std::string("\0\0\1\0\2\0\3\0\4\0\2\0\3\0\4\0\5\0\6\0", 20));
    const std::string info = ReadAll(folder / "data" / "run.exi");
    // The size 6 in two bytes counts "short" and its closing NUL.
    EXPECT_EQ(info.substr(info.size() - 8), std::string("\x06\0short\0", 8));
    CloseDataFile(graph);
}

TEST_F(TAutoExpTest, ProgramStartsOnlyWhenFoundAndAllowed)
{
    const std::string run = WriteRun({});
    SessionHandle graph = -1;
    ASSERT_TRUE(OpenDataFile(run, graph, {}, false));
    const fs::path out = folder / "argv.out";
    const fs::path program = WriteRecorder(out);
    const fs::path exd = folder / "data" / "run.exd";

    struct Case
    {
        const char* what;
        std::string program;
        std::vector<os::MsgAnswer> answers;
        bool runs;
        std::string message;
        size_t asked;
    };
    // The order matters. After "refused" the question comes again, so a No is not remembered;
    // "remembered" queues no answer and relies on the Yes of the case before it, given for the
    // same template path and program.
    const Case cases[] = {
        {"missing program",
         (folder / "nothing").string(),
         {},
         false,
         "Could not find program " + (folder / "nothing").string() + " to run",
         0},
        {"refused",
         program.string(),
         {os::MsgAnswer::No},
         false,
         program.string() + " was not started",
         1},
        {"confirmed",
         program.string(),
         {os::MsgAnswer::Yes},
         true,
         program.string() + " executed successfully",
         1},
        {"remembered", program.string(), {}, true, program.string() + " executed successfully", 0},
    };
    AutoExportTemplate t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.program = c.program;
        const std::string path = WriteTemplate(t);
        boxes.Clear();
        for (os::MsgAnswer answer : c.answers)
            boxes.Answer(answer);
        // Output from an earlier case would end the wait below at once.
        fs::remove(out);
        TAutoExp runner;
        ASSERT_TRUE(runner.LoadTemplate(path));
        // True even for the missing program: whether it exists is found out in RunProgram.
        ASSERT_TRUE(runner.RunProg());
        std::string message;
        // The export comes first because its ".exd" path is the program's argument.
        ASSERT_TRUE(runner.Export(graph, message)) << message;
        EXPECT_EQ(runner.RunProgram(message), c.runs);
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(fs::exists(exd)); // the export is kept whatever the program did
        const auto asked = boxes.Boxes();
        ASSERT_EQ(asked.size(), c.asked);
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].text,
                      "The template " + path + " will start\n" + c.program + ". Run it?");
        }
        if (!c.runs)
            continue;
        // A true from RunProgram is not taken to mean that the program has finished writing.
        ASSERT_TRUE(WaitForFile(out));
        // Started in the ".exd" folder with exactly one argument, the ".exd" path.
        EXPECT_EQ(ReadAll(out), (folder / "data").string() + "\n" + exd.string() + '\0');
    }
    CloseDataFile(graph);
}

TEST_F(TAutoExpTest, AnApprovalFromAStoreOthersMayWriteIsAskedForAgain)
{
    // The user's store on file, as the program keeps it open (the fixture's store comes back
    // after the test).
    const fs::path storeFile = folder / "config" / "registry.db";
    ::setenv("QYR_REGISTRY", storeFile.c_str(), 1);
    // Neither file is created; the approval goes by the two paths.
    const std::string templateFile = (folder / "t.aet").string();
    const std::string program = (folder / "tool").string();
    // One Yes for two calls: the second has to be answered from the store.
    boxes.Answer(os::MsgAnswer::Yes);
    EXPECT_TRUE(ConfirmAutoExportProgram(templateFile, program));
    EXPECT_TRUE(ConfirmAutoExportProgram(templateFile, program));
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "the Yes is remembered";

    // Others may write it now: what it says was approved may be theirs.
    fs::permissions(storeFile, fs::perms::others_write, fs::perm_options::add);
    // Drops the first question, so the count below covers the new one alone.
    boxes.Clear();
    boxes.Answer(os::MsgAnswer::No);
    EXPECT_FALSE(ConfirmAutoExportProgram(templateFile, program));
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

} // namespace
} // namespace qyr::logmodel
