// Automatic bridge tracks: when the next queued track's tempo is too far
// from the playing one's to sync, the bridge maker renders a tempo ramp and
// it goes into the queue ahead of that track. Each ordered pair of tracks is
// considered once per run of the program.
//
// Renders are kept by the head entry they were asked for, and the playing
// step waits only while its own head's bridge is pending: a render for a
// head that has since changed can neither release the wait nor put its
// bridge in.
#include "ZentropeUI/Automix/AutomixController.h"

#include "ZentropeUI/Automix/AutomixMath.h"
#include "ZentropeUI/Bridges/BridgeMaker.h"

#include <algorithm>

namespace qf {

void AutomixController::requestBridgeIfNeeded() {
    if (!settings().useBridges || !bridges || !current() || queue().empty()) return;
    const LibraryTrack& outgoing = current()->track;
    const Item& head = queue().front();
    if (!AutomixMath::needsBridge(outgoing, head.track, settings())) return;
    const QString key = AutomixMath::bridgeKey(outgoing.id, head.track.id);
    if (!bridgeRequests.insert(key).second) return; // asked once, whatever came of it

    auto bridge = bridges->settings(outgoing, head.track);
    if (!bridge) {
        message = QStringLiteral(
            "Big tempo jump ahead — capture a Bridge Clip in the Bridges tab so Automix can bridge it. "
            "Using a Power Cut.");
        return;
    }
    bridge->rampBars = settings().bridgeRampBars;
    const std::uint64_t serial = ++lastBridgeSerial_;
    pendingBridges.push_back(PendingBridge{serial, *bridge, head.id, head.track});
    refreshPreparingBridge();
    bridges->generate(*bridge).then(this, [this, serial](TaskResult<LibraryTrack> result) {
        bridgeEnded(serial, std::move(result));
    });
}

void AutomixController::bridgeEnded(std::uint64_t serial, TaskResult<LibraryTrack> result) {
    const auto it = std::find_if(pendingBridges.begin(), pendingBridges.end(),
                                 [serial](const PendingBridge& p) { return p.serial == serial; });
    if (it == pendingBridges.end()) return;
    const PendingBridge done = *it;
    pendingBridges.erase(it);
    if (!result) {
        message = QStringLiteral("Couldn’t make a bridge: ") + QString::fromStdString(result.error().description());
    } else if (headID() == done.head) {
        queue.modify([&](Items& q) { q.insert(q.begin(), Item::make(*result, true)); });
        const auto clip = bridges ? bridges->clipName(bridges->selectedClipID()) : std::nullopt;
        message = AutomixMath::bridgeAddedMessage(done.settings.startBPM, done.settings.endBPM,
                                                  clip.value_or(QString()),
                                                  QString::fromStdString(done.incoming.title));
    }
    // Otherwise the head changed meanwhile: the bridge stays in the library only.
    refreshPreparingBridge();
}

std::optional<QUuid> AutomixController::headID() const {
    if (queue().empty()) return std::nullopt;
    return queue().front().id;
}

void AutomixController::refreshPreparingBridge() {
    const auto head = headID();
    const bool pending = std::any_of(pendingBridges.begin(), pendingBridges.end(),
                                     [&](const PendingBridge& p) { return p.head == head; });
    if (preparingBridge() != pending) preparingBridge = pending;
}

} // namespace qf
