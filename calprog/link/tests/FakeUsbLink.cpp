// A stand-in for a link library, serial and USB names alike, whose results the test scripts:
// the USB link library lies outside the system, and the serial one cannot be made to refuse
// every way. FakeLink* functions set the script and read what was called.

#include "platform/os/MessageBox.h"
#include "platform/os/WindowMessages.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using qyr::os::WindowHandle;

namespace {

struct FakeState
{
    std::mutex mutex;
    std::condition_variable wake;
    int32_t initResult = 0;
    std::deque<int32_t> restartResults;
    bool boxAtClose = false;
    bool boxAtPause = false;
    bool pauseAsked = false;
    int32_t readResult = 0;
    int32_t potBoxResult = 0;
    bool closing = false;
    std::thread worker;
    std::map<std::string, int> calls;
    // Called at every dump start with its options (the test's own check of that moment).
    void (*onDump)(int32_t option1, int32_t option2) = nullptr;
};

FakeState& State()
{
    static FakeState state;
    return state;
}

void Count(const char* name)
{
    std::lock_guard lock(State().mutex);
    ++State().calls[name];
}

// Like the real link, a worker runs while the link is open; at the close it may raise a box
// through the dialog seam before it ends, and the close waits for it. A pause waits for the
// worker too, which may raise a box meanwhile.
int32_t Open()
{
    FakeState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.initResult != 0 || state.worker.joinable())
        return state.initResult;
    state.closing = false;
    state.worker = std::thread([&state] {
        std::unique_lock lock(state.mutex);
        for (;;) {
            state.wake.wait(lock, [&] { return state.closing || state.pauseAsked; });
            if (state.closing)
                break;
            const bool box = state.boxAtPause;
            lock.unlock();
            if (box)
                qyr::os::ShowMessage("The fake link is pausing", "Fake link");
            lock.lock();
            state.pauseAsked = false;
            state.wake.notify_all();
        }
        const bool box = state.boxAtClose;
        lock.unlock();
        if (box)
            qyr::os::ShowMessage("The fake link is closing", "Fake link");
    });
    return 0;
}

void Close()
{
    FakeState& state = State();
    {
        std::lock_guard lock(state.mutex);
        state.closing = true;
        ++state.calls["CloseComs"];
    }
    state.wake.notify_all();
    if (state.worker.joinable())
        state.worker.join();
}

int32_t Pause()
{
    FakeState& state = State();
    std::unique_lock lock(state.mutex);
    ++state.calls["PauseComs"];
    if (!state.worker.joinable())
        return 0;
    state.pauseAsked = true;
    state.wake.notify_all();
    state.wake.wait(lock, [&] { return !state.pauseAsked; });
    return 0;
}

int32_t Read(const char* name)
{
    std::lock_guard lock(State().mutex);
    ++State().calls[name];
    return State().readResult;
}

int32_t PotBox(const char* name)
{
    std::lock_guard lock(State().mutex);
    ++State().calls[name];
    return State().potBoxResult;
}

int32_t Restart()
{
    std::lock_guard lock(State().mutex);
    ++State().calls["RestartComs"];
    if (State().restartResults.empty())
        return 0;
    const int32_t result = State().restartResults.front();
    State().restartResults.pop_front();
    return result;
}

} // namespace

// Each entry point under its serial name and its USB name.
#define FAKE_ENTRY(ret, serial, usb, params, body)                                                 \
    extern "C" ret serial params body extern "C" ret Usb##serial params __asm__(usb);              \
    extern "C" ret Usb##serial params body

extern "C" {

int32_t InitComs(WindowHandle, int32_t, const char*, int32_t, int32_t, int32_t, int32_t,
                 const uint8_t*, int32_t, int32_t)
{
    Count("InitComs");
    return Open();
}

int32_t UsbInitComs(WindowHandle, int32_t) __asm__("_InitComs");
int32_t UsbInitComs(WindowHandle, int32_t)
{
    Count("InitComs");
    return Open();
}

// The firmware window's entries, under their serial names only: the USB side stays a library
// without _ISP.
int32_t ISP(WindowHandle, int32_t, int32_t, int32_t, int32_t, const uint8_t*)
{
    Count("ISP");
    return 0;
}

void SetTimeOut(int32_t)
{
    Count("SetTimeOut");
}

void FakeLinkReset()
{
    Close();
    std::lock_guard lock(State().mutex);
    State().initResult = 0;
    State().restartResults.clear();
    State().boxAtClose = false;
    State().boxAtPause = false;
    State().readResult = 0;
    State().potBoxResult = 0;
    State().calls.clear();
    State().onDump = nullptr;
}

void FakeLinkSetInitResult(int32_t result)
{
    std::lock_guard lock(State().mutex);
    State().initResult = result;
}

void FakeLinkPushRestartResult(int32_t result)
{
    std::lock_guard lock(State().mutex);
    State().restartResults.push_back(result);
}

void FakeLinkSetBoxAtClose(int32_t box)
{
    std::lock_guard lock(State().mutex);
    State().boxAtClose = box != 0;
}

void FakeLinkSetBoxAtPause(int32_t box)
{
    std::lock_guard lock(State().mutex);
    State().boxAtPause = box != 0;
}

void FakeLinkSetReadResult(int32_t result)
{
    std::lock_guard lock(State().mutex);
    State().readResult = result;
}

void FakeLinkOnDump(void (*onDump)(int32_t, int32_t))
{
    std::lock_guard lock(State().mutex);
    State().onDump = onDump;
}

void FakeLinkSetPotBoxResult(int32_t result)
{
    std::lock_guard lock(State().mutex);
    State().potBoxResult = result;
}

int32_t FakeLinkCalls(const char* name)
{
    std::lock_guard lock(State().mutex);
    auto found = State().calls.find(name);
    return found == State().calls.end() ? 0 : found->second;
}

} // extern "C"

FAKE_ENTRY(int32_t, AddFlagData, "_AddFlagData", (WindowHandle, int32_t), {
    Count("AddFlagData");
    return 0;
})
FAKE_ENTRY(int32_t, SetBigEndian, "_SetBigEndian", (int32_t bigEndian), {
    Count("SetBigEndian");
    Count(bigEndian ? "SetBigEndian(1)" : "SetBigEndian(0)");
    return 0;
})
FAKE_ENTRY(int32_t, PauseComs, "_PauseComs", (void), { return Pause(); })
FAKE_ENTRY(int32_t, RestartComs, "_RestartComs", (void), { return Restart(); })
FAKE_ENTRY(int32_t, ClearFlagData, "_ClearFlagData", (WindowHandle, int32_t), {
    Count("ClearFlagData");
    return 0;
})
FAKE_ENTRY(void, CloseComs, "_CloseComs", (void), { Close(); })
FAKE_ENTRY(int32_t, AddCommandParameter, "_AddCommand", (WindowHandle, const uint8_t*, int32_t),
           { return 0; })
FAKE_ENTRY(int32_t, ClearCommandParameter, "_ClearCommand", (const uint8_t*, int32_t),
           { return 0; })
FAKE_ENTRY(int32_t, AddPotBox, "_AddPotBox", (WindowHandle), { return PotBox("AddPotBox"); })
FAKE_ENTRY(int32_t, DelPotBox, "_DelPotBox", (WindowHandle), { return PotBox("DelPotBox"); })
FAKE_ENTRY(int32_t, ClearReadParameter, "_ClearReadParameter",
           (WindowHandle, const uint8_t*, int32_t, int32_t), { return Read("ClearReadParameter"); })
FAKE_ENTRY(int32_t, AddReadParameter, "_AddReadParameter",
           (WindowHandle, const uint8_t*, int32_t, int32_t), { return Read("AddReadParameter"); })
FAKE_ENTRY(int32_t, AddComOk, "_AddComOk", (const uint8_t*), {
    Count("AddComOk");
    return 0;
})
// Counted with its options: "Dump 0 0" reads the log, "Dump 1 1" clears it.
FAKE_ENTRY(int32_t, DumpWithParity, "_Dump",
           (WindowHandle, int32_t, int32_t, int32_t option1, int32_t option2), {
               Count(option1 ? (option2 ? "Dump 1 1" : "Dump 1 0")
                             : (option2 ? "Dump 0 1" : "Dump 0 0"));
               void (*onDump)(int32_t, int32_t) = nullptr;
               {
                   std::lock_guard lock(State().mutex);
                   onDump = State().onDump;
               }
               if (onDump)
                   onDump(option1, option2);
               return 0;
           })
FAKE_ENTRY(void, AbortDump, "_AbortDump", (void), { Count("AbortDump"); })
FAKE_ENTRY(void, ExitDump, "_ExitDump", (void), { Count("ExitDump"); })
// Refuses a slot count above 16 as the serial library does.
FAKE_ENTRY(int32_t, SetLog, "_SetLog", (const uint8_t*, int32_t slotCount), {
    Count("SetLog");
    return slotCount > 16 ? 116 : 0;
})
FAKE_ENTRY(void, ContinueRead, "_ContinueRead", (void), {})
FAKE_ENTRY(void, HaltRead, "_HaltRead", (void), {})
FAKE_ENTRY(int32_t, GetBaudRate, "_GetBaudRate", (void), { return 19200; })
