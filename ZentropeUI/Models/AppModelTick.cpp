// The 33 ms tick and the frame clock's meter hook. Between them each meter
// is fed from exactly one place: the hook while the frame clock runs, the
// tick (master) and the deck polls (decks) while it is stopped.
#include "ZentropeUI/Models/AppModel.h"

#include "ZentropeUI/Models/FrameClock.h"

#include <algorithm>

namespace qf {

void AppModel::tickOnce() {
    syncTick();
    historyTick();
    sessionTick();
    automix_->tick();
    // Later steps slot in here, in this order: the MIDI controllers, the
    // sampler.
    const bool moving = std::any_of(decks_.begin(), decks_.end(), [](const auto& d) { return d->isMoving(); });
    frameClock_->setRunning(moving);
    if (!frameClock_->isRunning()) {
        const float peak = takeMasterPeak();
        masterMeter.ingest(peak, takeMasterClip());
    }
    // The recording time follows with mix recording.
}

void AppModel::meterHook() {
    const float peak = takeMasterPeak();
    masterMeter.ingest(peak, takeMasterClip());
    for (auto& d : decks_) d->meter.ingest(d->deck->takePeakLevel(), false);
}

float AppModel::takeMasterPeak() {
    return services_.takeMasterPeak ? services_.takeMasterPeak() : engine_->takeMasterPeak();
}

bool AppModel::takeMasterClip() {
    return services_.takeMasterClip ? services_.takeMasterClip() : engine_->takeMasterClip();
}

} // namespace qf
