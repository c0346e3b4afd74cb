#include "platform/ui/MessagePump.h"

#include "platform/ui/UiThread.h"

#include "platform/os/MemoryBlock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qyr::ui {
namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
// The first paced post of a frame: starts the frame's timer.
const QEvent::Type kFrameEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

std::atomic<bool> wakePending{false};
std::atomic<uint64_t> wakeUps{0};
// A frame is under way (its event posted or its timer running): paced posts ask for nothing.
std::atomic<bool> frameAsked{false};
bool deliveringFrame = false; // UI thread only

// The windows and message numbers whose posts wait for the frame. Read by posting threads.
struct PacedMessage
{
    os::WindowHandle window;
    uint32_t message;
};
std::mutex pacedMutex;
std::vector<PacedMessage> paced;
std::atomic<bool> anyPaced{false};

bool IsPaced(os::WindowHandle window, uint32_t message)
{
    if (!anyPaced.load(std::memory_order_relaxed))
        return false;
    std::lock_guard lock(pacedMutex);
    return std::any_of(paced.begin(), paced.end(), [&](const PacedMessage& p) {
        return p.window == window && p.message == message;
    });
}

// Whether a paced message waits in the queue. UI thread.
bool PacedQueued()
{
    std::lock_guard lock(pacedMutex);
    os::WindowMessage queued;
    return std::any_of(paced.begin(), paced.end(), [&](const PacedMessage& p) {
        return os::PeekMessage(queued, p.window, p.message, p.message, false);
    });
}

size_t DrainOwned();
size_t DrainFrame();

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
    explicit Pump(QObject* parent) : QObject(parent)
    {
        frame.setSingleShot(true);
        QObject::connect(&frame, &QTimer::timeout, this, [this] { EndFrame(); });
    }
    ~Pump() override
    {
        std::lock_guard lock(pumpMutex);
        if (pump == this)
            pump = nullptr;
    }

    // Delivers what the frame gathered. While values keep coming the timer runs on, so that
    // each frame costs one wake-up and no post has to ask for one. It runs on from before the
    // drain: a handler that waits in a nested loop (a correction sent to the ECU) sees the
    // frames go on inside it.
    void EndFrame()
    {
        ++wakeUps;
        frameAsked.store(true);
        frame.start(PacedFrameMs);
        if (DrainFrame() > 0)
            return;
        frame.stop();
        frameAsked.store(false);
        // A post between the drain and the store found the frame still asked for.
        if (PacedQueued() && !frameAsked.exchange(true))
            frame.start(PacedFrameMs);
    }

    bool event(QEvent* event) override
    {
        if (event->type() == kFrameEvent) {
            ++wakeUps;
            if (!frame.isActive())
                frame.start(PacedFrameMs);
            return true;
        }
        if (event->type() != kWakeEvent)
            return QObject::event(event);
        ++wakeUps;
        // Cleared before draining: a post that lands while we drain wakes us again.
        wakePending.store(false);
        // Not a frame's end, though it may come in a nested loop inside one.
        const bool frameEnding = std::exchange(deliveringFrame, false);
        DrainPostedMessages();
        deliveringFrame = frameEnding;
        return true;
    }

private:
    QTimer frame;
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

// The first paced post after a frame ended starts the next one; the rest of the frame's wait.
void AskForFrame()
{
    if (frameAsked.exchange(true))
        return;
    std::lock_guard lock(pumpMutex);
    if (pump)
        QCoreApplication::postEvent(pump, new QEvent(kFrameEvent));
    else
        frameAsked.store(false);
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

size_t DrainOwned()
{
    size_t delivered = 0;
    os::WindowMessage message;
    while (TakeNext(message)) {
        Dispatch(message);
        ++delivered;
    }
    return delivered;
}

// What a frame's end delivers, telling the windows that the frame is ending.
size_t DrainFrame()
{
    const bool was = std::exchange(deliveringFrame, true);
    const size_t delivered = DrainOwned();
    deliveringFrame = was;
    return delivered;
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
    os::SetPostHook([](const os::WindowMessage& posted) {
        if (IsPaced(posted.window, posted.message))
            AskForFrame();
        else
            Wake();
    });
    // Whatever was posted before the pump existed is delivered now.
    wakePending.store(false);
    frameAsked.store(false);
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
    frameAsked.store(false);
}

void DrainPostedMessages()
{
    DrainOwned();
}

void EndPacedFrame()
{
    assert(IsUiThread());
    Pump* current = nullptr;
    {
        std::lock_guard lock(pumpMutex);
        current = pump;
    }
    if (current)
        current->EndFrame();
    else
        DrainFrame();
}

bool DeliveringPacedFrame()
{
    return deliveringFrame;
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
    {
        std::lock_guard lock(pacedMutex);
        std::erase_if(paced, [this](const PacedMessage& p) { return p.window == handle_; });
        anyPaced.store(!paced.empty());
    }
    Owners().erase(handle_);
    for (const auto& message : os::DestroyWindowHandleAndTake(handle_))
        DiscardMessage(message);
}

void WindowOwner::PaceWakeUps(uint32_t message)
{
    assert(IsUiThread());
    if (WakeUpsPaced(message))
        return;
    std::lock_guard lock(pacedMutex);
    paced.push_back({handle_, message});
    anyPaced.store(true);
}

bool WindowOwner::WakeUpsPaced(uint32_t message) const
{
    return IsPaced(handle_, message);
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
