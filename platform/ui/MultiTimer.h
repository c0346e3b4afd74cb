#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace qyr::ui {

// What drives the multi-timer: a periodic source whose period restarts whenever it is
// enabled. The program uses a QTimer; tests step a manual one.
class TickSource
{
public:
    virtual ~TickSource() = default;
    virtual void SetInterval(int ms) = 0;
    virtual int Interval() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    // Set by the multi-timer: called at every tick.
    std::function<void()> onTick;
};

// A QTimer: disabling and enabling stops and starts it, which restarts its period.
class QtTickSource : public TickSource
{
public:
    QtTickSource();
    ~QtTickSource() override;
    void SetInterval(int ms) override;
    int Interval() const override;
    void SetEnabled(bool enabled) override;
    bool Enabled() const override;

private:
    std::unique_ptr<QTimer> timer_;
};

// Ticks only when told to; Fire does nothing while the source is disabled.
class ManualTickSource : public TickSource
{
public:
    void SetInterval(int ms) override { interval_ = ms; }
    int Interval() const override { return interval_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool Enabled() const override { return enabled_; }
    // One tick; false when the source was disabled.
    bool Fire();

private:
    int interval_ = 0;
    bool enabled_ = false;
};

// One timer for a whole program serving many periodic registrations, each under its own
// number: the tick is the smallest registered interval, and every registration accumulates
// the tick until its own interval is reached, keeping the remainder.
class MultiTimer : public QObject
{
public:
    using Method = std::function<void(MultiTimer& sender)>;

    // Without a source a QTimer drives it. Disabled, with no registrations.
    explicit MultiTimer(QObject* owner = nullptr, std::unique_ptr<TickSource> source = nullptr);
    ~MultiTimer() override;

    // Registers method every interval ms under id with value as the Tag it sees. An id that
    // is registered already keeps its interval, value and method.
    void Add(int interval, int id, int value, Method method);
    // Ends the first registration of id; an unknown id changes nothing. The tick stays as it
    // is until the next Add or until a tick notices the change.
    void Remove(int id);

    // The served registration's value, for its method.
    int Tag() const { return tag_; }
    int Count() const { return static_cast<int>(timers_.size()); }
    bool Registered(int id) const;
    TickSource& Source() { return *source_; }

private:
    struct OneTimer
    {
        int interval;
        int value;
        int id;
        int elapsed;
        Method method;
    };

    void RecomputeTick();
    void Tick();
    void EnableUnlessTicking();

    std::unique_ptr<TickSource> source_;
    std::vector<OneTimer> timers_;
    int tag_ = 0;
    bool ticking_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qyr::ui
