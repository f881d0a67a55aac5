/*
 * Produces ticks for a frame clock, either from a precise timer or by hand through tick(). The
 * timer is single-shot: each firing arms the next one and then calls the callback, until stop()
 * clears both. Deadlines are computed from the start time, so rounding and late firings don't add
 * up to drift.
 */
#include "ZentropeUI/Models/TickSource.h"

#include "Core/HostClock.h"

#include <chrono>

namespace qf {

TimerTickSource::TimerTickSource() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { fire(); });
}

void TimerTickSource::start(int ticksPerSecond, std::function<void()> onTick) {
    // A zero or negative rate falls back to 60, which also keeps the divisions in arm() defined.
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
    // Nanoseconds from the origin to tick n: at 60 per second, tick 1 is due at 16666666 and tick
    // 2 at 33333333.
    const auto deadline = [&](std::uint64_t n) { return n * 1000000000ull / std::uint64_t(rate_); };
    ++count_;
    // Skip deadlines already missed rather than firing a burst.
    if (deadline(count_) <= elapsed) count_ = elapsed * std::uint64_t(rate_) / 1000000000ull + 1;
    const std::uint64_t waitNs = deadline(count_) - elapsed;
    // Rounds to the nearest millisecond: the first wait at 60 per second is 17 ms, and after
    // firing exactly then the next is 16 ms.
    timer_.start(std::chrono::milliseconds((waitNs + 500000) / 1000000));
}

void TimerTickSource::fire() {
    if (!onTick_) return;
    // Arming comes before the callback, so a stop() made inside it cancels the new wait, and a
    // slow callback doesn't shift the next deadline.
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
