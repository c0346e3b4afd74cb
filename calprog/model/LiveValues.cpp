#include "LiveValues.h"

#include "seriallink/SerialLink.h"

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

} // namespace

void DrainLiveValuesInto(std::vector<LiveValue>& values, os::WindowHandle window,
                         const os::WindowMessage& first, int* taken, NewestBy rule)
{
    values.clear();
    int count = 0;
    if (first.message == link::WM_LIVEVALUE) {
        Keep(values, first, rule);
        ++count;
    }
    os::WindowMessage queued;
    while (window != 0 &&
           os::PeekMessage(queued, window, link::WM_LIVEVALUE, link::WM_LIVEVALUE, true)) {
        Keep(values, queued, rule);
        ++count;
    }
    if (taken)
        *taken = count;
}

std::vector<LiveValue> DrainLiveValues(os::WindowHandle window, const os::WindowMessage& first,
                                       int* taken, NewestBy rule)
{
    std::vector<LiveValue> values;
    DrainLiveValuesInto(values, window, first, taken, rule);
    return values;
}

} // namespace qyr::model
