// Bridges into sets: the Bridges workspace makes the track, the library puts
// it into the running order, one undo step per bridge.
#include "ZentropeUI/AppModel/AppModel.h"

#include "ZentropeUI/Bridges/BridgeMaker.h"

namespace qf {

namespace {

QString needsClipMessage() {
    return QStringLiteral("Make a Bridge Clip first: in the Bridges tab, capture a percussion break from a track or "
                          "import a loop.");
}

QString describe(const Error& error) { return QString::fromStdString(error.description()); }

QString movedMessage(const SetTransition& step) {
    return QStringLiteral("The bridge from “") + QString::fromStdString(step.from.title) + QStringLiteral("” to “") +
           QString::fromStdString(step.to.title) +
           QStringLiteral("” stays in the library: the two tracks are no longer next to each other in the set.");
}

// Where a bridge made for `step` goes in the running order as it is now:
// right after the outgoing track, when the incoming one still follows it
// with nothing but bridges between. Of several such places, the one nearest
// `near`. Absent when the pair is no longer neighbours; `alreadyThere` when
// this very bridge already sits in that gap.
struct BridgePlace {
    std::optional<std::int64_t> index;
    bool alreadyThere = false;
};

BridgePlace placeBridge(const TrackList& order, const SetTransition& step, std::int64_t bridge, std::int64_t near) {
    BridgePlace best;
    std::optional<std::int64_t> bestDistance;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i].id != step.from.id) continue;
        std::size_t j = i + 1;
        bool there = false;
        while (j < order.size() && order[j].id != step.to.id && order[j].isBridge()) there |= order[j++].id == bridge;
        if (j >= order.size() || order[j].id != step.to.id) continue;
        const auto index = std::int64_t(i) + 1;
        const std::int64_t distance = index > near ? index - near : near - index;
        if (!bestDistance || distance < *bestDistance) {
            best = BridgePlace{there ? std::nullopt : std::optional(index), there};
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

void AppModel::insertBridge(const SetTransition& transition, std::int64_t index) {
    const auto settings = bridgeMaker_ ? bridgeMaker_->settings(transition.from, transition.to) : std::nullopt;
    if (!settings) {
        library_->message = needsClipMessage();
        return;
    }
    const OptionalSetID set = library_->selectedSetID();
    bridgeMaker_->generate(*settings).then(this, [this, set, index, transition](TaskResult<LibraryTrack> made) {
        if (!made) {
            library_->message = QStringLiteral("Couldn’t make the bridge: ") + describe(made.error());
            return;
        }
        // The index was meant for the set open when it was asked for; the
        // bridge stays in the library either way.
        if (library_->selectedSetID() != set) return;
        // The order may have changed during the render: the bridge goes
        // between its own pair, found by id, or nowhere.
        const BridgePlace place = placeBridge(library_->setTracks(), transition, made->id, index);
        if (place.alreadyThere) return;
        if (!place.index) {
            library_->message = movedMessage(transition);
            return;
        }
        library_->insertIntoSet(made->id, *place.index, QStringLiteral("Insert Bridge"));
    });
}

void AppModel::insertAllBridges() {
    if (!bridgeMaker_ || !bridgeMaker_->hasClip(bridgeMaker_->selectedClipID())) {
        library_->message = needsClipMessage();
        return;
    }
    waitingBridgeRuns_.push_back(library_->selectedSetID());
    // Two runs over one order would both bridge the same steps, the second
    // at positions the first has shifted: a later run waits, and by the time
    // it plans, the steps the first bridged no longer need one.
    if (!bridgeRun_) startNextBridgeRun();
}

void AppModel::startNextBridgeRun() {
    while (!waitingBridgeRuns_.empty()) {
        const OptionalSetID set = waitingBridgeRuns_.front();
        waitingBridgeRuns_.pop_front();
        if (library_->selectedSetID() != set) continue; // its set was closed while it waited
        bridgeRun_ = BridgeRun{.set = set, .steps = SetPlanner::transitions(library_->setTracks().toVector())};
        if (renderNextBridge()) return;
    }
    bridgeRun_.reset();
}

bool AppModel::renderNextBridge() {
    BridgeRun& run = *bridgeRun_;
    while (run.next < run.steps.size()) {
        const std::size_t step = run.next++;
        const SetTransition& transition = run.steps[step];
        if (!transition.needsBridge()) continue;
        // Read again at every step: a clip selection lost or a tempo missing skips it.
        const auto settings = bridgeMaker_ ? bridgeMaker_->settings(transition.from, transition.to) : std::nullopt;
        if (!settings) continue;
        bridgeMaker_->generate(*settings).then(
            this, [this, step](TaskResult<LibraryTrack> made) { bridgeMade(step, std::move(made)); });
        return true;
    }
    return false;
}

void AppModel::bridgeMade(std::size_t step, TaskResult<LibraryTrack> made) {
    if (!bridgeRun_) return;
    BridgeRun& run = *bridgeRun_;
    if (!made) {
        library_->message = QStringLiteral("Couldn’t make a bridge: ") + describe(made.error());
        endBridgeRun();
        return;
    }
    // Another set is open: its positions are not this run's, so the run ends
    // and the bridge stays in the library only.
    if (library_->selectedSetID() != run.set) {
        endBridgeRun();
        return;
    }
    const SetTransition& transition = run.steps[step];
    const BridgePlace place =
        placeBridge(library_->setTracks(), transition, made->id, std::int64_t(step) + 1 + run.inserted);
    if (place.index) {
        const std::size_t before = library_->setTracks().size();
        library_->insertIntoSet(made->id, *place.index, QStringLiteral("Add Bridges"));
        // A track the library no longer lists is left out.
        if (library_->setTracks().size() > before) ++run.inserted;
    } else if (!place.alreadyThere) {
        library_->message = movedMessage(transition);
    }
    if (!renderNextBridge()) endBridgeRun();
}

void AppModel::endBridgeRun() {
    bridgeRun_.reset();
    startNextBridgeRun();
}

} // namespace qf
