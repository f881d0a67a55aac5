#include "ZentropeUI/Foundation/TickSource.h"

#include "Core/HostClock.h"

#include <chrono>

namespace qf {

namespace {
constexpr std::uint64_t kLateNs = 2000000;
} // namespace

TimerTickSource::TimerTickSource() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { fire(); });
}

void TimerTickSource::start(int ticksPerSecond, std::function<void()> onTick) {
    rate_ = ticksPerSecond > 0 ? ticksPerSecond : 60;
    onTick_ = std::move(onTick);
    origin_ = HostClock::now();
    count_ = 0;
    arm();
}

void TimerTickSource::stop() {
    timer_.stop();
    onTick_ = nullptr;
}

void TimerTickSource::arm() {
    const std::uint64_t now = HostClock::now();
    const std::uint64_t elapsed = now - origin_;
    const auto deadline = [&](std::uint64_t n) { return n * 1000000000ull / std::uint64_t(rate_); };
    // A tick that came late (a busy main thread) re-anchors the cadence on
    // itself: the next interval is a whole frame, not a short catch-up.
    if (count_ > 0 && elapsed > deadline(count_) + kLateNs) origin_ = now - deadline(count_);
    ++count_;
    const std::uint64_t waitNs = deadline(count_) - (now - origin_);
    timer_.start(std::chrono::milliseconds((waitNs + 500000) / 1000000));
}

void TimerTickSource::fire() {
    if (!onTick_) return;
    arm();
    auto tick = onTick_; // the callback may stop or restart this source
    tick();
}

void ManualTickSource::start(int ticksPerSecond, std::function<void()> onTick) {
    running_ = true;
    rate_ = ticksPerSecond;
    onTick_ = std::move(onTick);
    ++starts_;
}

void ManualTickSource::stop() {
    running_ = false;
    onTick_ = nullptr;
}

void ManualTickSource::tick() {
    if (!running_ || !onTick_) return;
    auto tick = onTick_;
    tick();
}

} // namespace qf
