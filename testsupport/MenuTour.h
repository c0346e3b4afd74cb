// The menu tours' reading of a scripted run's dump: the commands a user can click, and the
// dump without what changes by itself.
#pragma once

#include "testsupport/ProgramProcess.h"

#include "platform/os/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qyr::tests {

// One line of the dump's menu: depth (1 for the menu bar), object name, caption, flags.
struct MenuLine
{
    int depth = 0;
    std::string name, caption;
    bool enabled = false, visible = false;
};

inline std::string WithoutAmpersands(const std::string& caption)
{
    std::string plain;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] == '&')
            plain += caption[++i];
        else if (caption[i] != '&')
            plain += caption[i];
    }
    return plain;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The commands of a dump: every menu item that can be clicked (it and its menus enabled and
// visible, no submenu), by object name when it has a unique one, else by menu path; then the
// tool buttons that are shown and enabled. With menus named (captions without "&"), only the
// items under those menus of the menu bar, and no tool button.
inline std::vector<std::string> Commands(const std::string& dump,
                                         const std::vector<std::string>& menus = {})
{
    std::vector<MenuLine> menu;
    std::vector<std::string> buttons;
    std::string section;
    for (const std::string& line : Lines(dump)) {
        if (line.empty())
            continue;
        if (line[0] != ' ') {
            section = line;
            continue;
        }
        const size_t indent = line.find_first_not_of(' ');
        const auto f = Fields(line.substr(indent));
        if (section == "menu" && f.size() >= 6 && f[0] != "-")
            menu.push_back({int(indent / 2), f[0], WithoutAmpersands(f[1]), f[3] == "enabled=1",
                            f[5] == "visible=1"});
        if (section == "tool buttons" && f.size() >= 3 &&
            f[0].find("Spacer") == std::string::npos && f[1] == "visible=1" && f[2] == "enabled=1")
            buttons.push_back(f[0]);
    }
    std::map<std::string, int> names;
    for (const MenuLine& line : menu)
        ++names[line.name];
    std::vector<std::string> commands;
    std::vector<const MenuLine*> parents;
    for (size_t i = 0; i < menu.size(); ++i) {
        const MenuLine& line = menu[i];
        parents.resize(size_t(line.depth - 1));
        const bool reachable = line.enabled && line.visible &&
                               std::all_of(parents.begin(), parents.end(), [](const MenuLine* p) {
                                   return p->enabled && p->visible;
                               });
        const bool submenu = i + 1 < menu.size() && menu[i + 1].depth > line.depth;
        const std::string& top = parents.empty() ? line.caption : parents.front()->caption;
        const bool wanted =
            menus.empty() || std::find(menus.begin(), menus.end(), top) != menus.end();
        if (reachable && !submenu && wanted) {
            if (!line.name.empty() && names[line.name] == 1) {
                commands.push_back(line.name);
            } else {
                std::string path;
                for (const MenuLine* p : parents)
                    path += p->caption + "/";
                commands.push_back(path + line.caption);
            }
        }
        parents.push_back(&line);
    }
    if (menus.empty())
        commands.insert(commands.end(), buttons.begin(), buttons.end());
    return commands;
}

// The dump without the status panels, which blink by themselves.
inline std::string Steady(const std::string& dump)
{
    std::string kept;
    for (const std::string& line : Lines(dump))
        if (line.rfind("status|", 0) != 0)
            kept += line + "\n";
    return kept;
}

// What each command of a tour left in the log, by the mark written before it.
inline std::map<std::string, std::vector<std::string>> LoggedByMark(const std::string& log)
{
    std::map<std::string, std::vector<std::string>> logged;
    std::string current;
    for (const std::string& line : Lines(log)) {
        const auto f = Fields(line);
        if (f[0] == "mark") {
            current = f.size() > 1 ? f[1] : "";
            continue;
        }
        logged[current].push_back(line);
    }
    return logged;
}

// A tour's folder (kept when the tour fails) and its runs of the demo through scripts/run.
class MenuTourFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bin = qyr::os::ProgramFolder();
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() /
                 ("tour-" + std::string(test->test_suite_name()) + "-" +
                  std::to_string(::getpid()) + "-" + test->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "dumps");
    }
    void TearDown() override
    {
        if (!HasFailure())
            std::filesystem::remove_all(folder);
    }

    // scripts/run with its arguments on the demo with the script; its exit code.
    std::optional<int> RunDemo(const std::string& script,
                               const std::vector<std::string>& arguments = {},
                               std::chrono::seconds limit = std::chrono::seconds(240))
    {
        std::ofstream(folder / "script") << script;
        std::filesystem::remove(folder / "log");
        std::vector<std::string> command{"/bin/bash", std::string(QYR_SOURCE_DIR) + "/scripts/run"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Its own hand-over socket: a program of another test running at the same time must
        // not take this one's file and end it.
        const SocketFolder sockets;
        Process run(command, {"QT_QPA_PLATFORM=offscreen", "QYR_RUN_BIN=" + bin.string(),
                              "QYR_DEMO_DIR=" + (folder / "demo").string(),
                              "QYR_PRINT_PDF=" + (folder / "print.pdf").string(),
                              "QYR_UI_SCRIPT=" + (folder / "script").string(),
                              "QYR_UI_LOG=" + (folder / "log").string(),
                              "XDG_RUNTIME_DIR=" + sockets.String()});
        if (!run.Started())
            return std::nullopt;
        return run.Wait(limit);
    }

    std::filesystem::path Dump(size_t step) const
    {
        return folder / "dumps" / (std::to_string(step) + ".dump");
    }

    std::filesystem::path bin;
    std::filesystem::path folder;
};

} // namespace qyr::tests
