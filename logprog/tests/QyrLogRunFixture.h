// QyrLog run as a process offscreen, for the end-to-end tests of its windows: a copy of the
// program in a folder of the test's own, a script for it, and its log and dump read back.
#pragma once

#include "testsupport/ProgramProcess.h"

#include "platform/os/DynamicLibrary.h"
#include "testsupport/SocketFolder.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qyr::tests {

// The work area's windows of a dump that do not lie inside it (normal ones; a maximised or
// minimised window is the area's to place), one line each; empty when all do.
inline std::string WindowsOutsideWorkArea(const std::string& dump)
{
    std::istringstream lines(dump);
    std::vector<std::string> children;
    int width = -1, height = -1;
    bool inChildren = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("workarea|", 0) == 0)
            std::sscanf(line.c_str() + 9, "%dx%d", &width, &height);
        if (line == "mdi children") {
            inChildren = true;
            continue;
        }
        if (inChildren && line.rfind("  ", 0) != 0)
            inChildren = false;
        if (inChildren)
            children.push_back(line.substr(2));
    }
    if (width < 0)
        return "no work area in the dump";
    std::string outside;
    for (const std::string& child : children) {
        const auto f = Fields(child);
        if (f.size() < 4 || f[2] != "normal")
            continue;
        int x = 0, y = 0, w = 0, h = 0;
        if (std::sscanf(f[3].c_str(), "%d,%d,%dx%d", &x, &y, &w, &h) != 4 || x < 0 || y < 0 ||
            x + w > width || y + h > height)
            outside += child + " in " + std::to_string(width) + "x" + std::to_string(height) + "\n";
    }
    return outside;
}

class QyrLogRunFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        bin = qyr::os::ProgramFolder();
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder =
            fs::temp_directory_path() / ("qyrlog-" + std::string(test->test_suite_name()) + "-" +
                                         std::to_string(::getpid()) + "-" + test->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "program");
        for (const char* file : {"QyrLog", "libqyrplatform.so", "libqyrprint.so", "libvelmora.so"})
            fs::copy_file(bin / file, folder / "program" / file);
    }
    void TearDown() override { qyr::tests::RemoveTestFolder(folder); }

    // The demo files as qyrsamples writes them, in folder/demo; run is the demo log run.
    void WriteDemo()
    {
        Process samples({(bin / "qyrsamples").string(), (folder / "demo").string(),
                         (folder / "samples.db").string()},
                        {});
        ASSERT_EQ(samples.Wait(), 0);
        run = (folder / "demo" / qyr::samples::DemoRunName).string();
    }

    // QyrLog started on script, with its own settings store. Printing goes to folder/print.pdf.
    std::unique_ptr<Process> StartScript(const std::string& script)
    {
        std::ofstream(folder / "script") << script;
        return std::make_unique<Process>(
            std::vector<std::string>{(folder / "program" / "QyrLog").string()},
            std::vector<std::string>{"QT_QPA_PLATFORM=offscreen",
                                     "QYR_REGISTRY=" + (folder / "registry.db").string(),
                                     "QYR_PROGRAM_DIR=" + (folder / "program").string(),
                                     "QYR_UI_SCRIPT=" + (folder / "script").string(),
                                     "QYR_UI_LOG=" + (folder / "log").string(),
                                     "QYR_PRINT_PDF=" + (folder / "print.pdf").string(),
                                     "XDG_RUNTIME_DIR=" + sockets.String()});
    }
    // As StartScript, run to its end: its exit status, none when it did not start.
    std::optional<int> RunScript(const std::string& script)
    {
        const auto program = StartScript(script);
        if (!program->Started())
            return std::nullopt;
        return program->Wait();
    }

    // The lines of the dump (or of another file of the folder, such as the log) whose first
    // field, without a menu item's indent, is kind; split into fields.
    std::vector<std::vector<std::string>> Lines(const std::string& kind,
                                                const std::string& file = "dump") const
    {
        std::vector<std::vector<std::string>> lines;
        std::istringstream text(ReadFile(folder / file));
        for (std::string line; std::getline(text, line);) {
            auto fields = Fields(line);
            while (!fields.empty() && !fields[0].empty() && fields[0][0] == ' ')
                fields[0].erase(0, 1);
            if (!fields.empty() && fields[0] == kind)
                lines.push_back(fields);
        }
        return lines;
    }

    // The dump's lines that start (after blanks) with start, whole.
    std::vector<std::string> DumpLines(const std::string& start) const
    {
        std::vector<std::string> lines;
        std::istringstream dump(ReadFile(folder / "dump"));
        for (std::string line; std::getline(dump, line);) {
            const size_t text = line.find_first_not_of(' ');
            if (text != std::string::npos && line.compare(text, start.size(), start) == 0)
                lines.push_back(line.substr(text));
        }
        return lines;
    }

    // qyrlogdata's standard output (with standard error when errors); its exit status must be
    // expected.
    std::string LogData(const std::vector<std::string>& arguments, int expected = 0,
                        bool errors = false) const
    {
        const std::filesystem::path out = folder / "logdata.txt";
        std::vector<std::string> args{(bin / "qyrlogdata").string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (errors)
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = -1;
        EXPECT_EQ(started, 0);
        if (started == 0)
            waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == expected)
            << status << " " << ReadFile(out);
        return ReadFile(out);
    }

    std::filesystem::path bin;
    std::filesystem::path folder;
    // The hand-over and automation sockets of this test's programs only, XDG_RUNTIME_DIR of each.
    SocketFolder sockets;
    std::string run;
};

} // namespace qyr::tests
