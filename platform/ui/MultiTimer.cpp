#include "platform/ui/MultiTimer.h"

#include <QTimer>

#include <algorithm>

namespace qyr::ui {

namespace {
// The tick while nothing is registered.
constexpr int IdleTick = 10000;
} // namespace

QtTickSource::QtTickSource() : timer_(std::make_unique<QTimer>())
{
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        if (onTick)
            onTick();
    });
}

QtTickSource::~QtTickSource() = default;

void QtTickSource::SetInterval(int ms)
{
    timer_->setInterval(ms);
}

int QtTickSource::Interval() const
{
    return timer_->interval();
}

void QtTickSource::SetEnabled(bool enabled)
{
    if (enabled)
        timer_->start();
    else
        timer_->stop();
}

bool QtTickSource::Enabled() const
{
    return timer_->isActive();
}

bool ManualTickSource::Fire()
{
    if (!enabled_)
        return false;
    if (onTick)
        onTick();
    return true;
}

MultiTimer::MultiTimer(QObject* owner, std::unique_ptr<TickSource> source)
    : QObject(owner), source_(source ? std::move(source) : std::make_unique<QtTickSource>())
{
    source_->SetEnabled(false);
    source_->onTick = [this] { Tick(); };
}

MultiTimer::~MultiTimer()
{
    *alive_ = false;
    source_->SetEnabled(false);
    source_->onTick = nullptr;
}

bool MultiTimer::Registered(int id) const
{
    return std::any_of(timers_.begin(), timers_.end(),
                       [id](const OneTimer& timer) { return timer.id == id; });
}

void MultiTimer::Add(int interval, int id, int value, Method method)
{
    source_->SetEnabled(false);
    if (!Registered(id)) {
        timers_.push_back(OneTimer{interval, value, id, 0, std::move(method)});
        RecomputeTick();
    }
    EnableUnlessTicking();
}

void MultiTimer::Remove(int id)
{
    source_->SetEnabled(false);
    auto found = std::find_if(timers_.begin(), timers_.end(),
                              [id](const OneTimer& timer) { return timer.id == id; });
    if (found != timers_.end())
        timers_.erase(found);
    if (!timers_.empty())
        EnableUnlessTicking();
}

void MultiTimer::EnableUnlessTicking()
{
    // Inside a tick the timer stays off until the methods are done: a method that shows a
    // modal window would otherwise be ticked into again from the window's own event loop.
    if (!ticking_)
        source_->SetEnabled(true);
}

void MultiTimer::RecomputeTick()
{
    int tick = IdleTick;
    for (const OneTimer& timer : timers_)
        tick = std::min(tick, timer.interval);
    source_->SetInterval(tick);
}

void MultiTimer::Tick()
{
    source_->SetEnabled(false);
    ticking_ = true;
    // The end of a tick, also when a method throws. A method may end the program, and with
    // it the multi-timer: then nothing of it is touched any more.
    struct TickEnd
    {
        MultiTimer& timer;
        size_t noted;
        std::shared_ptr<bool> alive;
        ~TickEnd()
        {
            if (!*alive)
                return;
            timer.ticking_ = false;
            if (timer.timers_.size() != noted)
                timer.RecomputeTick();
            if (!timer.timers_.empty())
                timer.source_->SetEnabled(true);
        }
    } end{*this, timers_.size(), alive_};
    const std::shared_ptr<bool> alive = alive_;
    const int tick = source_->Interval();
    // The count is read again at every step: a method may add or remove registrations.
    for (size_t i = 0; i < timers_.size(); ++i) {
        OneTimer& timer = timers_[i];
        timer.elapsed += tick;
        if (timer.elapsed < timer.interval)
            continue;
        timer.elapsed -= timer.interval;
        tag_ = timer.value;
        // A copy: the method may remove its own registration while it runs.
        Method method = timer.method;
        method(*this);
        if (!*alive)
            return;
    }
}

} // namespace qyr::ui
