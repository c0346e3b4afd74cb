#include "platform/ui/MessagePump.h"

#include "platform/ui/UiThread.h"

#include "platform/os/MemoryBlock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace qyr::ui {
namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

std::atomic<bool> wakePending{false};
std::atomic<uint64_t> wakeUps{0};

// Handlers of the owned windows, UI thread only. Shared so that a handler whose window
// goes away while it runs stays alive until it returns.
std::unordered_map<os::WindowHandle, std::shared_ptr<WindowOwner::Handler>>& Owners()
{
    static std::unordered_map<os::WindowHandle, std::shared_ptr<WindowOwner::Handler>> owners;
    return owners;
}

// Windows whose handler is running with a hold, and how many holds each has. UI thread only.
// A handful at most, taken and given back with every message a held window handles: a vector
// that keeps its room costs no allocation for that.
struct HeldWindow
{
    os::WindowHandle handle;
    int holds;
};
std::vector<HeldWindow>& Holds()
{
    static std::vector<HeldWindow> holds;
    return holds;
}

std::vector<HeldWindow>::iterator FindHold(os::WindowHandle handle)
{
    auto& holds = Holds();
    return std::find_if(holds.begin(), holds.end(),
                        [handle](const HeldWindow& held) { return held.handle == handle; });
}

bool IsHeld(os::WindowHandle handle)
{
    return !Holds().empty() && FindHold(handle) != Holds().end();
}

class Pump;

// The object the post hook wakes. Posters on other threads read it under the lock, so the
// pump can go (RemoveMessagePump, or the application's end) while a worker posts.
std::mutex pumpMutex;
Pump* pump = nullptr;

class Pump : public QObject
{
public:
    explicit Pump(QObject* parent) : QObject(parent) {}
    ~Pump() override
    {
        std::lock_guard lock(pumpMutex);
        if (pump == this)
            pump = nullptr;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != kWakeEvent)
            return QObject::event(event);
        ++wakeUps;
        // Cleared before draining: a post that lands while we drain wakes us again.
        wakePending.store(false);
        DrainPostedMessages();
        return true;
    }
};

void Wake()
{
    if (wakePending.exchange(true))
        return;
    std::lock_guard lock(pumpMutex);
    if (pump)
        QCoreApplication::postEvent(pump, new QEvent(kWakeEvent));
    else
        wakePending.store(false);
}

void Dispatch(const os::WindowMessage& message)
{
    auto& owners = Owners();
    auto found = owners.find(message.window);
    if (found == owners.end()) {
        DiscardMessage(message);
        return;
    }
    auto handler = found->second;
    (*handler)(message);
}

// Takes the oldest message of the owned windows that are not held. One step under the
// queue's lock: the order holds across windows even while workers post.
bool TakeNext(os::WindowMessage& message)
{
    const auto& owners = Owners();
    if (owners.empty())
        return false;
    return os::TakeOldestMessage(message, [&owners](os::WindowHandle handle) {
        return owners.count(handle) != 0 && !IsHeld(handle);
    });
}

} // namespace

void InstallMessagePump()
{
    assert(IsUiThread());
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    {
        std::lock_guard lock(pumpMutex);
        if (pump)
            return;
        pump = new Pump(app);
    }
    os::SetPostHook([](os::WindowHandle) { Wake(); });
    // Whatever was posted before the pump existed is delivered now.
    wakePending.store(false);
    Wake();
}

void RemoveMessagePump()
{
    os::SetPostHook(nullptr);
    Pump* gone = nullptr;
    {
        std::lock_guard lock(pumpMutex);
        gone = std::exchange(pump, nullptr);
    }
    delete gone;
    wakePending.store(false);
}

void DrainPostedMessages()
{
    os::WindowMessage message;
    while (TakeNext(message))
        Dispatch(message);
}

bool CarriesMemoryBlock(const os::WindowMessage& message)
{
    return message.ownsBlock;
}

void DiscardMessage(const os::WindowMessage& message)
{
    if (CarriesMemoryBlock(message) && message.lParam != 0)
        os::MemBlockFree(reinterpret_cast<void*>(message.lParam));
}

uint64_t MessagePumpWakeUps()
{
    return wakeUps.load();
}

WindowOwner::WindowOwner(Handler handler) : handle_(os::CreateWindowHandle())
{
    assert(IsUiThread());
    Owners()[handle_] = std::make_shared<Handler>(std::move(handler));
}

WindowOwner::~WindowOwner()
{
    Owners().erase(handle_);
    for (const auto& message : os::DestroyWindowHandleAndTake(handle_))
        DiscardMessage(message);
}

bool WindowOwner::Held() const
{
    return IsHeld(handle_);
}

WindowOwner::Hold::Hold(const WindowOwner& owner) : handle_(owner.Handle())
{
    assert(IsUiThread());
    const auto found = FindHold(handle_);
    if (found != Holds().end())
        ++found->holds;
    else
        Holds().push_back({handle_, 1});
}

WindowOwner::Hold::~Hold()
{
    auto& holds = Holds();
    const auto found = FindHold(handle_);
    if (found == holds.end() || --found->holds > 0)
        return;
    holds.erase(found);
    // What came while the window was held waits for the next wake-up: ask for one.
    os::WindowMessage queued;
    if (os::PeekMessage(queued, handle_, 0, 0, false))
        Wake();
}

} // namespace qyr::ui
