#include "ZentropeUI/DeckModel/LevelMeterModel.h"

#include "Tasks/Clock.h"

#include <algorithm>
#include <cmath>

namespace qf {

void LevelMeterModel::ingest(float peak, bool clipped) {
    const double now = Uptime::now();
    if (clipped) clippedAt_ = now;
    if (!(peak >= 0)) peak = 0; // NaN and negative readings are silence
    const float decayed = level_ * decay;
    const bool rise = peak > decayed;
    float candidate = rise ? peak : decayed;
    if (candidate < floor) candidate = 0;
    const bool clipping = (now - clippedAt_) < clipHoldSeconds;
    const bool flipped = clipping != isClipping_;
    if (rise) {
        // A rise smaller than the threshold is no change (a reading of 0.002
        // leaves a silent meter at 0).
        if (std::fabs(candidate - level_) <= changeThreshold && !flipped) return;
    }
    // The decay is stored on every reading, however small the step, so a
    // silent channel's level reaches 0 instead of resting just above it.
    level_ = candidate;
    isClipping_ = clipping;
    const bool moved = std::fabs(level_ - notified_) > changeThreshold || (level_ == 0 && notified_ != 0);
    if (!moved && !flipped) return;
    notified_ = level_;
    const auto observers = observers_; // a notify may register or remove
    for (const auto& o : observers) o.notify();
}

void LevelMeterModel::observe(const void* owner, std::function<void()> notify) {
    removeObserver(owner);
    observers_.push_back({owner, std::move(notify)});
}

void LevelMeterModel::removeObserver(const void* owner) {
    std::erase_if(observers_, [&](const Observer& o) { return o.owner == owner; });
}

} // namespace qf
