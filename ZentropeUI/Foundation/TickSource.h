#pragma once
// What drives the frame clock: a source of ticks at a given rate. The app
// uses the timer source; tests use the manual one and tick by hand.
// Main thread.
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace qf {

class TickSource {
public:
    virtual ~TickSource() = default;
    // Starts (or restarts) ticking at ticksPerSecond; onTick runs on each tick.
    virtual void start(int ticksPerSecond, std::function<void()> onTick) = 0;
    // No tick comes after this returns.
    virtual void stop() = 0;
};

// A precise Qt timer that keeps its cadence against the monotonic clock:
// each deadline is start + n / rate, so at 60 per second the intervals
// alternate 16 and 17 ms instead of drifting. A late tick is not caught up.
// Qt timers fire in menus, drags and modal loops too.
class TimerTickSource final : public QObject, public TickSource {
public:
    TimerTickSource();
    void start(int ticksPerSecond, std::function<void()> onTick) override;
    void stop() override;

private:
    void fire();
    void arm();

    QTimer timer_;
    std::function<void()> onTick_;
    std::uint64_t origin_ = 0; // host clock, ns
    std::uint64_t count_ = 0;  // deadlines passed since origin_
    int rate_ = 60;
};

// Ticks only when told to.
class ManualTickSource final : public TickSource {
public:
    void start(int ticksPerSecond, std::function<void()> onTick) override;
    void stop() override;
    // One tick, when running.
    void tick();

    bool isRunning() const { return running_; }
    int rate() const { return rate_; }
    int starts() const { return starts_; }

private:
    std::function<void()> onTick_;
    bool running_ = false;
    int rate_ = 0;
    int starts_ = 0;
};

} // namespace qf
