#pragma once

// Stand-ins the editors' tests share: the main window's CalibrationChanged, the selection
// editor's answers, the system clipboard, the link window with its batch calls, the live-data
// server's readers, and the settings store and message caption of one test.
#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/TMapInfo.h"
#include "calprog/editors/ZelkClipbrd.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/tests/TestServices.h"

#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace editfixture {

// The main window as the editors see it: counts the operations it closes and ends the undo
// step, as the shell does; onWait stands for its wait for the link window's queue.
class CountingHost : public qyr::editors::EditorHost
{
public:
    CountingHost() : entry_(qyr::services::Hosts().editorHost, this) {}
    CountingHost(const CountingHost&) = delete;
    CountingHost& operator=(const CountingHost&) = delete;
    bool CalibrationChanged() override
    {
        ++changed;
        if (onWait)
            onWait();
        IniMap<Stdcom>* image = CurrentIniMap();
        if (image)
            image->GetUndo().EndStep();
        return image != nullptr;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}

    int changed = 0;
    std::function<void()> onWait;

private:
    qyr::model::ViewRegistration<qyr::editors::EditorHost> entry_;
};

// The selection editor's answers, in order; none left is Cancel.
class ScriptedPrompts
{
public:
    ScriptedPrompts()
    {
        old = qyr::editors::SetSelectionValueAsk(
            [this](const std::string& prompt,
                   const std::optional<std::string>&) -> std::optional<std::string> {
                asked.push_back(prompt);
                if (onAsk)
                    onAsk();
                if (answers.empty())
                    return std::nullopt;
                auto answer = answers.front();
                answers.pop_front();
                return answer;
            });
    }
    ~ScriptedPrompts() { qyr::editors::SetSelectionValueAsk(std::move(old)); }
    ScriptedPrompts(const ScriptedPrompts&) = delete;
    ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;
    void Answer(const std::string& text) { answers.push_back(text); }

    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> asked;
    // Runs while the dialog is up, as the event loop of a modal dialog would.
    std::function<void()> onAsk;

private:
    qyr::editors::SelectionValueAsk old;
};

// The system clipboard as a string the test reads and writes.
class TextClipboard : public qyr::editors::ClipboardTextPort
{
public:
    explicit TextClipboard(std::optional<std::string>& text) : text(text) {}
    void SetText(const std::string& t) override { text = t; }
    std::optional<std::string> Text() const override { return text; }
    char DecimalSeparator() const override { return '.'; }

private:
    std::optional<std::string>& text;
};

// The link window: RecordingLink with the batch calls, one ECU command per byte of each value
// as the real window queues them, and a refusal after a number of sends when asked.
class BatchLink : public writes::RecordingLink
{
public:
    void BeginWriteBatch(int writes) override { begun.push_back(writes); }
    void EndWriteBatch() override { ++ended; }
    int OutstandingCommands() const override
    {
        const Ini<Stdcom>& d = *CurrentIni();
        int commands = 0;
        for (const auto& c : queue) {
            const bool word = (c.kind == "map" && d.GetMap(c.index)->IsWord()) ||
                              (c.kind == "table" && d.GetTable(c.index)->IsWord()) ||
                              (c.kind == "option" && d.GetOption(c.index)->IsWord());
            commands += word ? 2 : 1;
        }
        return commands;
    }
    bool SendMapCell(int mapIndex, int x, int y, int raw, int state) override
    {
        if (Full())
            return false;
        return RecordingLink::SendMapCell(mapIndex, x, y, raw, state);
    }
    bool SendTableCell(int tableIndex, int cell, int raw, int state) override
    {
        if (Full())
            return false;
        return RecordingLink::SendTableCell(tableIndex, cell, raw, state);
    }

    std::vector<int> begun;
    int ended = 0;
    int refuseAfter = -1;

private:
    bool Full() const { return refuseAfter >= 0 && int(queue.size()) >= refuseAfter; }
};

// A settings store in memory and fresh program services with the main window's message
// caption, for one test.
class Settings
{
public:
    explicit Settings(const char* store = "memory:map-operations")
    {
        if (const char* path = std::getenv("QYR_REGISTRY"))
            oldRegistry = path;
        setenv("QYR_REGISTRY", store, 1);
    }
    ~Settings()
    {
        oldRegistry ? setenv("QYR_REGISTRY", oldRegistry->c_str(), 1) : unsetenv("QYR_REGISTRY");
    }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

private:
    qyr::services::TestServices services{"Qyr Pro"};

    std::optional<std::string> oldRegistry;
};

// The live-data server as the editors' views see it: records every reader added and removed,
// as "add key channel" texts in order and as calls with their window.
class RecordingReaders : public qyr::editors::LiveReaders
{
public:
    struct Call
    {
        qyr::os::WindowHandle window;
        int key;
        int channel;
    };

    RecordingReaders() : entry_(qyr::services::Hosts().mapReaders, this) {}
    RecordingReaders(const RecordingReaders&) = delete;
    RecordingReaders& operator=(const RecordingReaders&) = delete;

    bool AddReader(qyr::os::WindowHandle window, int key, int channel) override
    {
        Record("add", window, key, channel);
        added.push_back({window, key, channel});
        return !refuseAdd;
    }
    bool RemoveReader(qyr::os::WindowHandle window, int key, int channel) override
    {
        Record("remove", window, key, channel);
        removed.push_back({window, key, channel});
        return !refuseRemove;
    }
    void Clear()
    {
        calls.clear();
        windows.clear();
        added.clear();
        removed.clear();
    }

    std::vector<std::string> calls;
    // The window of each entry of calls.
    std::vector<qyr::os::WindowHandle> windows;
    std::vector<Call> added;
    std::vector<Call> removed;
    bool refuseAdd = false;
    bool refuseRemove = false;

private:
    void Record(const char* what, qyr::os::WindowHandle window, int key, int channel)
    {
        calls.push_back(std::string(what) + " " + std::to_string(key) + " " +
                        std::to_string(channel));
        windows.push_back(window);
    }

private:
    qyr::model::ViewRegistration<qyr::editors::LiveReaders> entry_;
};

} // namespace editfixture
