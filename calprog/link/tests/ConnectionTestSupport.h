#pragma once

// What the connection tests share: the main window's services as a recorder, a settings store
// and a port map of the test's own, waits that drain posted messages, and a scripted link
// library slot for the link window.

#include "calprog/link/CmdQ.h"
#include "calprog/link/CommsForm.h"
#include "calprog/link/LinkServices.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Views.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Registry.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/UiThread.h"
#include "seriallink/SerialLink.h"
#include "testsupport/TestFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qyr::link::testing {

namespace fs = std::filesystem;

// The main window's services, handed to the windows under test: settings the test chooses,
// calls recorded, and the multi-timer's registrations kept so the test can fire them.
class FakeMainWindow : public MainWindowServices
{
public:
    bool UsesUsb() const override { return usb; }
    bool AutoBaud() const override { return autoBaud; }
    bool Online() const override { return online; }
    qyr::model::CalibrationRef OnlineCalibration() const override
    {
        return qyr::model::CurrentCalibration();
    }
    void SetEcuOffline(bool offline) override { offlineCalls.push_back(offline); }
    void SaveDefaultTemplate() override { calls.push_back("SaveDefaultTemplate"); }
    bool CloseCalibration(bool saveTemplate) override
    {
        calls.push_back(saveTemplate ? "CloseCalibration(true)" : "CloseCalibration(false)");
        if (onClose)
            onClose();
        return true;
    }
    void AddTimer(int interval, int id, std::function<void()> method) override
    {
        if (!timers.count(id))
            timers[id] = {interval, std::move(method)};
    }
    void RemoveTimer(int id) override { timers.erase(id); }

    // Runs the registration's method once, as a tick would.
    bool Fire(int id)
    {
        auto found = timers.find(id);
        if (found == timers.end())
            return false;
        auto method = found->second.second;
        method();
        return true;
    }

    bool usb = false;
    bool autoBaud = false;
    bool online = false;
    std::vector<bool> offlineCalls;
    std::vector<std::string> calls;
    std::function<void()> onClose;
    std::map<int, std::pair<int, std::function<void()>>> timers;
};

// The fake link library, loaded by the test as well, so its script outlives the status
// window's own load and release.
class FakeLink
{
public:
    FakeLink() : library_(FAKE_LINK_PATH)
    {
        EXPECT_TRUE(library_.IsLoaded()) << library_.Error();
        Call<void (*)()>("FakeLinkReset")();
    }
    ~FakeLink() { Call<void (*)()>("FakeLinkReset")(); }

    void SetInitResult(int32_t result) { Call<void (*)(int32_t)>("FakeLinkSetInitResult")(result); }
    void PushRestartResult(int32_t result)
    {
        Call<void (*)(int32_t)>("FakeLinkPushRestartResult")(result);
    }
    void SetBoxAtClose(bool box) { Call<void (*)(int32_t)>("FakeLinkSetBoxAtClose")(box ? 1 : 0); }
    void SetBoxAtPause(bool box) { Call<void (*)(int32_t)>("FakeLinkSetBoxAtPause")(box ? 1 : 0); }
    // What AddReadParameter and ClearReadParameter return from now on.
    void SetReadResult(int32_t result) { Call<void (*)(int32_t)>("FakeLinkSetReadResult")(result); }
    // What AddPotBox and DelPotBox return from now on.
    void SetPotBoxResult(int32_t result)
    {
        Call<void (*)(int32_t)>("FakeLinkSetPotBoxResult")(result);
    }
    int Calls(const char* name) { return Call<int32_t (*)(const char*)>("FakeLinkCalls")(name); }
    // Called at every dump start with its options; null for none.
    void OnDump(void (*onDump)(int32_t option1, int32_t option2))
    {
        Call<void (*)(void (*)(int32_t, int32_t))>("FakeLinkOnDump")(onDump);
    }

private:
    template <typename Fn> Fn Call(const char* name) { return library_.Function<Fn>(name); }
    qyr::os::DynamicLibrary library_;
};

// The texts of the boxes raised meanwhile, taken on the UI thread whoever raises them, as the
// program's own boxes are; each answered OK.
class BoxesOnUiThread
{
public:
    BoxesOnUiThread()
        : previous_(qyr::os::SetMessageHandler([this](const qyr::os::MessageBoxRequest& request) {
              qyr::ui::CallOnUiThread([&] { shown.push_back(request.text); });
              return qyr::os::MsgAnswer::Ok;
          }))
    {}
    ~BoxesOnUiThread() { qyr::os::SetMessageHandler(std::move(previous_)); }

    std::vector<std::string> shown;

private:
    qyr::os::MessageHandler previous_;
};

// Runs job; when it has not returned within a minute the test program ends, saying what
// hung: a job that waits for a box it must itself serve would otherwise never end.
inline void RunOrEndTheProgram(const char* hang, const std::function<void()>& job)
{
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            std::fprintf(stderr, "%s\n", hang);
            std::abort();
        }
    });
    job();
    done = true;
    watchdog.join();
}

// An empty folder of the running test's own, removed afterwards (testsupport/TestFolder.h).
struct TestFolder
{
    qyr::tests::TestFolder folder;
    const fs::path& path;
    explicit TestFolder(const std::string& prefix) : folder(prefix), path(folder.Path()) {}
};

// Sets an environment variable for the scope and restores it.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

inline constexpr char kConnectKey[] = "\\Software\\QYR\\QyrPro\\Connect";

// Dispatches posted messages until done() holds, at most ceiling.
inline bool DrainUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds ceiling = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + ceiling;
    for (;;) {
        ui::DrainPostedMessages();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        os::WaitForMessage(0, std::chrono::milliseconds(20));
    }
}

// The threads of this process.
inline size_t ThreadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Whether a library file of that name is mapped into this process.
inline bool Mapped(const std::string& fileName)
{
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return false;
    char line[4096];
    bool found = false;
    while (std::fgets(line, sizeof line, maps)) {
        std::string text(line);
        const auto slash = text.rfind('/');
        if (slash != std::string::npos && text.compare(slash + 1, fileName.size(), fileName) == 0 &&
            (text.size() == slash + 1 + fileName.size() ||
             text[slash + 1 + fileName.size()] == '\n'))
            found = true;
    }
    std::fclose(maps);
    return found;
}

// The link library's command slot as the link window sees it: a number of free slots the test
// sets (unlimited for a test that never fills them), frames without the command bit refused
// unless the test allows them, every frame taken kept, and answers given when the test says.
struct ScriptedLibrary
{
    CommsLink Link()
    {
        return {[this](qyr::os::WindowHandle, const uint8_t* frame, int32_t key) {
                    if (refuseBadFrames && !(frame[0] & 0x80))
                        return COMS_BAD_COMMAND;
                    if (free <= 0)
                        return COMS_COMMANDS_FULL;
                    --free;
                    taken.push_back({CmdQ::FrameAddress(frame), frame[3], key});
                    return COMS_OK;
                },
                [](qyr::os::WindowHandle, int32_t) { return COMS_OK; },
                [](qyr::os::WindowHandle, int32_t) { return COMS_OK; }};
    }
    struct Taken
    {
        int address;
        int value;
        int32_t key;
    };
    // The oldest frame taken and not yet answered is answered done (one slot frees).
    void Done(TCommsForm& form)
    {
        const Taken t = taken[answered++];
        ++free;
        form.OnCommandDone(t.key, t.value);
    }
    void Failed(TCommsForm& form)
    {
        const Taken t = taken[answered++];
        ++free;
        form.OnCommandFailed(t.key);
    }
    std::vector<std::pair<int, int>> Frames() const
    {
        std::vector<std::pair<int, int>> frames;
        for (const Taken& t : taken)
            frames.emplace_back(t.address, t.value);
        return frames;
    }
    std::vector<int> Values() const
    {
        std::vector<int> values;
        for (const Taken& t : taken)
            values.push_back(t.value);
        return values;
    }
    int free = 20;
    bool refuseBadFrames = true;
    std::vector<Taken> taken;
    size_t answered = 0;
};

} // namespace qyr::link::testing
