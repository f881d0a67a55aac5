/*
 * Counts ticks from a source and passes each to the targets whose divisor divides the frame
 * number. setRunning() starts or stops the source, which calls step(). The rate is handed over
 * only at start, so a changed low-rate setting has to restart a running source. Entries of
 * destroyed objects stay in the list until the next add or remove purges them.
 */
#include "ZentropeUI/Foundation/FrameClock.h"

#include <algorithm>

namespace qf {

std::optional<FrameClock::Rate> FrameClock::rateFromRaw(int raw) {
    if (raw == 1 || raw == 2 || raw == 4) return Rate(raw);
    return std::nullopt;
}

// Kept for the whole process: its timer must not outlive the application
// object through static destruction.
FrameClock& FrameClock::shared() {
    static FrameClock* clock = new FrameClock(std::make_unique<TimerTickSource>());
    return *clock;
}

namespace {
const QString kLowFrameRate = QStringLiteral("display.lowFrameRate");
} // namespace

FrameClock::FrameClock(std::unique_ptr<TickSource> source, UserDefaults* defaults)
    : source_(std::move(source)), defaults_(defaults) {}

void FrameClock::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    if (running) startSource();
    else source_->stop();
}

void FrameClock::startSource() {
    source_->start(lowFrameRate() ? lowRate : normalRate, [this] { step(); });
}

bool FrameClock::lowFrameRate() const {
    const UserDefaults& d = defaults_ ? *defaults_ : UserDefaults::standard();
    return d.boolValue(kLowFrameRate).value_or(false);
}

void FrameClock::setLowFrameRate(bool low) {
    (defaults_ ? *defaults_ : UserDefaults::standard()).setBool(kLowFrameRate, low);
    if (!running_) return;
    source_->stop();
    startSource();
}

void FrameClock::addEntry(QObject* object, FrameTickTarget* target, Rate rate) {
    // Removing first means a second add changes the rate instead of giving two calls per tick.
    remove(object);
    targets_.push_back({QPointer<QObject>(object), target, int(rate)});
}

void FrameClock::remove(const QObject* target) {
    std::erase_if(targets_, [&](const Entry& e) { return e.object.isNull() || e.object.data() == target; });
}

void FrameClock::step() {
    ++frame_;
    if (frame_ % 2 == 0 && onHalfFrame) {
        auto hook = onHalfFrame; // the hook may replace itself
        hook();
    }
    const std::vector<Entry> tick = targets_;
    // On frame 6, rates 1 and 2 are called and rate 4 waits for frame 8. The null check covers a
    // target destroyed by an earlier one in this tick.
    for (const Entry& e : tick)
        if (frame_ % std::uint64_t(e.rate) == 0 && !e.object.isNull()) e.target->frameTick();
}

} // namespace qf
