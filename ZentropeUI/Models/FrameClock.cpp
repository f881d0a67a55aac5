/*
 * Shares one tick source among many frame targets by counting frames and calling each target when
 * its rate divides the count. The source runs only between setRunning(true) and setRunning(false),
 * and each of its ticks enters step(), which calls the half-frame hook first and then the targets.
 */
#include "ZentropeUI/Models/FrameClock.h"

#include <algorithm>

namespace qf {

std::optional<FrameClock::Rate> FrameClock::rateFromRaw(int raw) {
    if (raw == 1 || raw == 2 || raw == 4) return Rate(raw);
    return std::nullopt;
}

FrameClock& FrameClock::shared() {
    static FrameClock clock(std::make_unique<TimerTickSource>());
    return clock;
}

FrameClock::FrameClock(std::unique_ptr<TickSource> source) : source_(std::move(source)) {}

void FrameClock::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    if (running) startSource();
    else source_->stop();
}

void FrameClock::startSource() {
    source_->start(lowFrameRate() ? lowRate : normalRate, [this] { step(); });
}

bool FrameClock::lowFrameRate() const { return lowFrameRate_; }

// A running source takes its rate only at start, so it is restarted here; a stopped one picks up
// the new rate at the next setRunning(true). The frame count carries on across the restart.
void FrameClock::setLowFrameRate(bool low) {
    lowFrameRate_ = low;
    if (!running_) return;
    source_->stop();
    startSource();
}

// Removing first keeps one entry per object, so adding it again changes its rate instead of
// doubling its ticks.
void FrameClock::addEntry(QObject* object, FrameTickTarget* target, Rate rate) {
    remove(object);
    targets_.push_back({QPointer<QObject>(object), target, int(rate)});
}

void FrameClock::remove(const QObject* target) {
    // Entries whose object has been destroyed are swept out here as well.
    std::erase_if(targets_, [&](const Entry& e) { return e.object.isNull() || e.object.data() == target; });
}

void FrameClock::step() {
    ++frame_;
    if (frame_ % 2 == 0 && onHalfFrame) {
        auto hook = onHalfFrame; // the hook may replace itself
        hook();
    }
    // Iterates a copy, since a target may add or remove entries while it is called. The null test
    // below catches an object destroyed earlier in the same step.
    const std::vector<Entry> tick = targets_;
    // A rate of 4 is called on frames 4, 8, 12; a rate of 1 on each frame.
    for (const Entry& e : tick)
        if (frame_ % std::uint64_t(e.rate) == 0 && !e.object.isNull()) e.target->frameTick();
}

} // namespace qf
