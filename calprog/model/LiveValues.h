#pragma once
// Every window that shows live values takes them the same way: the message being handled and
// the copies still queued for the window come out as one value per key, the newest, so a burst
// of values costs one drawing instead of one per value.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/WindowMessages.h"

namespace qyr::model {

struct LiveValue
{
    int key = 0;
    int32_t value = 0;
    // The message time of the newest value (os::WindowMessage::time).
    uint32_t time = 0;
};

// Takes `first` (a WM_LIVEVALUE just dispatched to `window`; pass a message of another number to
// start from the queue alone) and removes every WM_LIVEVALUE queued for `window`. Returns one
// entry per key in the order the keys first arrived, each holding the newest value. Other
// messages stay queued in their order. taken, when given, receives how many WM_LIVEVALUE
// messages went into the result, first included.
//
// Which value of a key is the newest: the last queued (the editors' live marks, whose bursts
// share a millisecond), or the one of the latest message time, where a value of the same time
// as the one kept is dropped (a log map samples each value at its time, and a value re-read
// within the same millisecond adds nothing).
enum class NewestBy
{
    Queue,
    MessageTime,
};
std::vector<LiveValue> DrainLiveValues(os::WindowHandle window, const os::WindowMessage& first,
                                       int* taken = nullptr, NewestBy rule = NewestBy::Queue);
// The same into values (cleared first), so that a window draining at the link's pace can keep
// one vector for it.
void DrainLiveValuesInto(std::vector<LiveValue>& values, os::WindowHandle window,
                         const os::WindowMessage& first, int* taken = nullptr,
                         NewestBy rule = NewestBy::Queue);

// A map window's axes are live keys 0 (x) and 1 (y): the newest of each among values goes into
// x and y, which keep what they held where values has none. True when any did.
bool TakeNewestAxisValues(const std::vector<LiveValue>& values, std::optional<int32_t>& x,
                          std::optional<int32_t>& y);

// Whether the open link has lost its ECU (it stopped answering, its line went away): the values
// a window shows are then the last ones read, not the engine's now, and nothing follows the
// engine. The link's status window keeps it; false while no link is open. UI thread only.
bool LiveLinkLost();
void SetLiveLinkLost(bool lost);

// A box that says values have not reached the ECU yet: while the link has lost its ECU it
// also says why, and that they go to it once it answers again.
std::string WithLinkLostNote(const std::string& notConfirmed);
// Shows that box, with the note while the link has lost its ECU. Such a box is withdrawn when
// the ECU answers again, since what it says is then no longer true and the queue goes to it;
// one shown while the ECU answers stays until the user closes it.
void ShowNotConfirmed(const std::string& notConfirmed);

// A window that shows live values watches the link while it lives: changed(lost) runs on each
// change of LiveLinkLost. The window reads LiveLinkLost() itself when it opens. What waits for
// the user (a box) goes in told(lost), which runs once every watch has had its changed: a box
// shown from changed would hold the windows told after it on the values of before.
class LiveLinkWatch
{
public:
    explicit LiveLinkWatch(std::function<void(bool lost)> changed,
                           std::function<void(bool lost)> told = {});
    ~LiveLinkWatch();
    LiveLinkWatch(const LiveLinkWatch&) = delete;
    LiveLinkWatch& operator=(const LiveLinkWatch&) = delete;
    void Changed(bool lost);
    void Told(bool lost);

private:
    std::function<void(bool)> changed_;
    std::function<void(bool)> told_;
};

} // namespace qyr::model
