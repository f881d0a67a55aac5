// The 33 ms tick and the frame clock's meter hook. Between them each meter
// is fed from exactly one place: the hook while the frame clock runs, the
// tick (master) and the deck polls (decks) while it is stopped.
#include "ZentropeUI/AppModel/AppModel.h"

#include "ZentropeUI/Foundation/FrameClock.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace qf {

void AppModel::tickOnce() {
    static constexpr std::pair<std::string_view, void (*)(AppModel&)> steps[] = {
        {"syncTick", [](AppModel& m) { m.syncTick(); }},
        {"historyTick", [](AppModel& m) { m.historyTick(); }},
        {"sessionTick", [](AppModel& m) { m.sessionTick(); }},
        {"automixTick", [](AppModel& m) { m.automix_->tick(); }},
        {"controllersTick", [](AppModel& m) { m.controllers_->tick(); }},
        {"samplerTick", [](AppModel& m) { m.sampler_->tick(); }},
    };
    for (const auto& [name, step] : steps) {
        if (services_.onTickStep) services_.onTickStep(name);
        step(*this);
    }
    const bool moving = std::any_of(decks_.begin(), decks_.end(), [](const auto& d) { return d->isMoving(); });
    frameClock_->setRunning(moving);
    if (!frameClock_->isRunning()) {
        const float peak = takeMasterPeak();
        masterMeter.ingest(peak, takeMasterClip());
    }
    recordingTick();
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
