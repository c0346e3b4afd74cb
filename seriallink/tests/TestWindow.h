#pragma once

// A window for tests: a handle whose posted messages are collected, with waits that end as
// soon as what the test waits for has arrived. The ceilings are generous: they only end a
// test that would otherwise hang, and must hold on a loaded machine.

#include "platform/os/MemoryBlock.h"
#include "seriallink/SerialLink.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace qyr::link::testing {

using namespace std::chrono_literals;
using os::LParam;
using os::WParam;

class TestWindow
{
public:
    TestWindow() : handle(os::CreateWindowHandle()) {}
    ~TestWindow()
    {
        Drain();
        os::DestroyWindowHandle(handle);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    operator WindowHandle() const { return handle; }

    void Drain()
    {
        os::WindowMessage message;
        while (os::PeekMessage(message, handle))
            log.push_back(message);
    }

    bool WaitUntil(const std::function<bool(const std::vector<os::WindowMessage>&)>& done,
                   std::chrono::milliseconds timeout = 60s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            Drain();
            if (done(log))
                return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            os::WaitForMessage(handle, std::min<std::chrono::milliseconds>(left, 50ms));
        }
    }

    std::vector<os::WindowMessage> Of(uint32_t message) const
    {
        std::vector<os::WindowMessage> found;
        for (const auto& m : log) {
            if (m.message == message)
                found.push_back(m);
        }
        return found;
    }
    size_t Count(uint32_t message, std::optional<WParam> wParam = std::nullopt) const
    {
        size_t n = 0;
        for (const auto& m : log)
            n += m.message == message && (!wParam || m.wParam == *wParam);
        return n;
    }
    // Waits for n messages of that number (and wParam, when given).
    bool WaitForCount(uint32_t message, size_t n, std::optional<WParam> wParam = std::nullopt,
                      std::chrono::milliseconds timeout = 60s)
    {
        return WaitUntil([&](const auto&) { return Count(message, wParam) >= n; }, timeout);
    }

    WindowHandle handle;
    std::vector<os::WindowMessage> log;
};

} // namespace qyr::link::testing
