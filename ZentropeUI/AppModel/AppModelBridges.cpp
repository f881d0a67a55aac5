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

} // namespace

void AppModel::insertBridge(const SetTransition& transition, std::int64_t index) {
    const auto settings = bridgeMaker_ ? bridgeMaker_->settings(transition.from, transition.to) : std::nullopt;
    if (!settings) {
        library_->message = needsClipMessage();
        return;
    }
    const OptionalSetID set = library_->selectedSetID();
    bridgeMaker_->generate(*settings).then(this, [this, set, index](TaskResult<LibraryTrack> made) {
        if (!made) {
            library_->message = QStringLiteral("Couldn’t make the bridge: ") + describe(made.error());
            return;
        }
        // The index was meant for the set open when it was asked for; the
        // bridge stays in the library either way.
        if (library_->selectedSetID() != set) return;
        library_->insertIntoSet(made->id, index, QStringLiteral("Insert Bridge"));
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
    const std::size_t before = library_->setTracks().size();
    library_->insertIntoSet(made->id, std::int64_t(step) + 1 + run.inserted, QStringLiteral("Add Bridges"));
    // A track the library no longer lists is left out, and shifts nothing.
    if (library_->setTracks().size() > before) ++run.inserted;
    if (!renderNextBridge()) endBridgeRun();
}

void AppModel::endBridgeRun() {
    bridgeRun_.reset();
    startNextBridgeRun();
}

} // namespace qf
