#include "calprog/model/LiveValues.h"

#include "calprog/model/MessageCaption.h"
#include "calprog/model/Views.h"
#include "platform/os/MessageBox.h"
#include "seriallink/SerialLink.h"

#include <algorithm>

namespace qyr::model {

namespace {

void Keep(std::vector<LiveValue>& values, const os::WindowMessage& message, NewestBy rule)
{
    const int key = static_cast<int>(message.wParam);
    const auto value = static_cast<int32_t>(message.lParam);
    // A window subscribes a handful of parameters, so a linear search beats a map here.
    for (LiveValue& kept : values) {
        if (kept.key == key) {
            // Times are compared modulo 2^32: the message clock wraps.
            if (rule == NewestBy::MessageTime && int32_t(message.time - kept.time) <= 0)
                return;
            kept.value = value;
            kept.time = message.time;
            return;
        }
    }
    values.push_back({key, value, message.time});
}

bool linkLost = false;

std::vector<LiveLinkWatch*>& Watches()
{
    static std::vector<LiveLinkWatch*> watches;
    return watches;
}

} // namespace

bool LiveLinkLost()
{
    AssertUiThread();
    return linkLost;
}

void SetLiveLinkLost(bool lost)
{
    AssertUiThread();
    if (lost == linkLost)
        return;
    linkLost = lost;
    // A watcher may close a window, and with it another watch, while it is told.
    const std::vector<LiveLinkWatch*> told = Watches();
    const auto alive = [](LiveLinkWatch* watch) {
        const auto& now = Watches();
        return std::find(now.begin(), now.end(), watch) != now.end();
    };
    for (LiveLinkWatch* watch : told)
        if (alive(watch))
            watch->Changed(lost);
    // Boxes only once every window shows the link as it is; a change while one is up (the ECU
    // answering again) is told as any other and leaves the rest of this round to it.
    for (LiveLinkWatch* watch : told)
        if (linkLost == lost && alive(watch))
            watch->Told(lost);
}

std::string WithLinkLostNote(const std::string& notConfirmed)
{
    if (!LiveLinkLost())
        return notConfirmed;
    return notConfirmed + " The ECU is off line: they are sent when it answers again.";
}

void ShowNotConfirmed(const std::string& notConfirmed)
{
    os::MessageBoxRequest box;
    box.text = WithLinkLostNote(notConfirmed);
    box.caption = MessageCaption();
    box.icon = os::MsgIcon::Warning;
    if (!LiveLinkLost()) {
        os::ShowMessage(box);
        return;
    }
    box.withdrawal = std::make_shared<os::MessageWithdrawal>();
    // Withdrawn as the windows are told, before any box of the return lands over this one.
    const LiveLinkWatch watch([withdrawal = box.withdrawal](bool lost) {
        if (!lost)
            withdrawal->Withdraw();
    });
    os::ShowMessage(box);
}

LiveLinkWatch::LiveLinkWatch(std::function<void(bool lost)> changed,
                             std::function<void(bool lost)> told)
    : changed_(std::move(changed)), told_(std::move(told))
{
    AssertUiThread();
    Watches().push_back(this);
}

LiveLinkWatch::~LiveLinkWatch()
{
    auto& watches = Watches();
    watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
}

void LiveLinkWatch::Changed(bool lost)
{
    if (changed_)
        changed_(lost);
}

void LiveLinkWatch::Told(bool lost)
{
    if (told_)
        told_(lost);
}

void DrainLiveValuesInto(std::vector<LiveValue>& values, os::WindowHandle window,
                         const os::WindowMessage& first, int* taken, NewestBy rule)
{
    values.clear();
    int count = 0;
    if (first.message == link::WM_LIVEVALUE) {
        Keep(values, first, rule);
        ++count;
    }
    if (window != 0) {
        // Taken in one step rather than peeked one at a time; the scratch list is the UI
        // thread's own and nothing runs between taking and keeping that could drain again.
        thread_local std::vector<os::WindowMessage> queued;
        queued.clear();
        os::TakeMessages(window, link::WM_LIVEVALUE, link::WM_LIVEVALUE, queued);
        for (const os::WindowMessage& message : queued)
            Keep(values, message, rule);
        count += int(queued.size());
    }
    if (taken)
        *taken = count;
}

bool TakeNewestAxisValues(const std::vector<LiveValue>& values, std::optional<int32_t>& x,
                          std::optional<int32_t>& y)
{
    bool any = false;
    for (const LiveValue& v : values) {
        if (v.key == 0)
            x = v.value;
        else if (v.key == 1)
            y = v.value;
        else
            continue;
        any = true;
    }
    return any;
}

std::vector<LiveValue> DrainLiveValues(os::WindowHandle window, const os::WindowMessage& first,
                                       int* taken, NewestBy rule)
{
    std::vector<LiveValue> values;
    DrainLiveValuesInto(values, window, first, taken, rule);
    return values;
}

} // namespace qyr::model
