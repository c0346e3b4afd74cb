#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace qyr::shell {

// The registration numbers of the one program-wide timer. Every subsystem shares them, so
// they must stay distinct; a window registers itself under its own number, the map and table
// windows under a base plus their index.
namespace MultiTimerId {
inline constexpr int CalChange = 0;             // 500 ms: blinks "Cal changed"
inline constexpr int LogReset = 1;              // 250 ms: the two-phase "Log Reset" pulse
inline constexpr int Start = 2;                 // 10 ms: the start question, first tick only
inline constexpr int OffLineBlink = 3;          // 400 ms: blinks "ECU OFF LINE"
inline constexpr int DeleteTemplateButton = 4;  // 10 ms: removes a template outside its click
inline constexpr int IntLogRefresh = 5;         // 250 ms: internal-logging set-up window
inline constexpr int CommsWatchdog = 6;         // 100 ms: the link window's watchdog
inline constexpr int Splash = 7;                // 1000 ms: counts the splash's seconds
inline constexpr int Isp2Step = 8;              // 100 ms (2000 in one step): firmware update
inline constexpr int WakeUpPoll = 9;            // 200 ms: the "Wake up" dialog
inline constexpr int AutoHelp = 10;             // 200 ms: the automatic help topic
inline constexpr int MapGraphMouse = 256;       // + map index, 100 ms: held graph buttons
inline constexpr int MapSliceActivate = 512;    // + map index, 250 ms: deferred activation
inline constexpr int TableGraphActivate = 1024; // + table index, 250 ms: deferred activation
} // namespace MultiTimerId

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

// One timer for the whole program serving many periodic registrations, each under its own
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

// The main window's multi-timer while it exists; null otherwise.
MultiTimer*& GlobalMultiTimer();

} // namespace qyr::shell
