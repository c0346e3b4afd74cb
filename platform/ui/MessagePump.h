#pragma once

#include "platform/os/WindowMessages.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace qyr::ui {

// The platform/os window-message queue driven by Qt's event loop. A post from any thread wakes
// the UI thread once per burst (a window's paced messages: once a frame); the UI thread then
// takes the queued messages of every window that has an owner, in posting order, and hands each
// to that window's handler. Messages flow in nested loops and modal dialogs too, as they run the
// same event loop. A post refused by a full queue is the poster's business: the pump never
// blocks a poster.

// On the UI thread, once the QApplication exists; installing twice changes nothing.
void InstallMessagePump();
void RemoveMessagePump();

// Dispatches what is queued for owned windows now (tests, and waits that must not spin
// the event loop). UI thread only.
void DrainPostedMessages();

// Frees the memory block a message hands over (a query result, a finished dump) when it is
// dropped instead of delivered.
void DiscardMessage(const os::WindowMessage& message);
// True for the messages whose lParam is such a block: those posted with os::PostBlockMessage.
bool CarriesMemoryBlock(const os::WindowMessage& message);

// How often the pump has woken the UI thread since the process started (tests, benchmark).
uint64_t MessagePumpWakeUps();

// The pump's frame: the paced messages of a frame (WindowOwner::PaceWakeUps) are delivered
// together when it ends, at most this often.
constexpr int PacedFrameMs = 40;
// Ends the frame now, as its timer does: every message queued for an owned window is delivered
// (tests step the frame with it). UI thread only.
void EndPacedFrame();
// True while the end of a frame delivers its messages: a window that draws once a frame may
// draw as it takes them, the frame being paced already. UI thread only.
bool DeliveringPacedFrame();

// Gives a window its handle and handler. Create and destroy it on the UI thread. On
// destruction the window's remaining messages are discarded (their blocks freed), so a
// message for a window that is gone is never delivered and nothing leaks.
class WindowOwner
{
public:
    using Handler = std::function<void(const os::WindowMessage&)>;
    explicit WindowOwner(Handler handler);
    ~WindowOwner();
    WindowOwner(const WindowOwner&) = delete;
    WindowOwner& operator=(const WindowOwner&) = delete;

    os::WindowHandle Handle() const { return handle_; }

    // The window's messages of this number wake the UI thread at most once a frame instead of
    // at each post: for a window that shows only the newest value of each item once a frame,
    // where a wake-up a value at the link's rate (hundreds a second) costs more than its work.
    // Every one of them is still delivered, in posting order with the rest, and sooner when
    // another post wakes the pump. A window that must handle each value as it comes (one that
    // samples each at its time) does not ask for this. UI thread only.
    void PaceWakeUps(uint32_t message);
    bool WakeUpsPaced(uint32_t message) const;

    // While a Hold lives, the pump leaves the window's messages queued (other windows' flow
    // on), so a handler that runs a nested event loop is not entered again for its window
    // before it returns. They are delivered after the last hold ends. Holds nest; a hold may
    // outlive its owner.
    class Hold
    {
    public:
        explicit Hold(const WindowOwner& owner);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        os::WindowHandle handle_;
    };
    bool Held() const;

private:
    os::WindowHandle handle_;
};

} // namespace qyr::ui
