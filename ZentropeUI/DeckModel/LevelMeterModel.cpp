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
    float candidate = peak > decayed ? peak : decayed;
    if (candidate < floor) candidate = 0;
    const bool clipping = (now - clippedAt_) < clipHoldSeconds;
    if (std::fabs(candidate - level_) <= changeThreshold && clipping == isClipping_) return;
    level_ = candidate;
    isClipping_ = clipping;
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
