// Stem separation of the loaded track and the stem mutes.
//
// Each separation run has its own token; a newer run or a reset cancels the
// older one, whose separator gives up at its next check. Whatever an old run
// still delivers (progress, stems) is dropped on the main thread against the
// token and against the decoded track the engine deck now holds.
#include "ZentropeUI/DeckModel/DeckViewModel.h"

#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Desktop/Modifiers.h"
#include "Tasks/Clock.h"

namespace qf {

namespace {
const DeckViewModel::StemSet allStems = {Stem::vocals, Stem::drums, Stem::instrumental};
} // namespace

void DeckViewModel::resetStems() {
    if (stemCancel) stemCancel->cancel();
    stemCancel.reset();
    stemStatus = StemStatus{};
    hasVocalStem = true;
    stemsOn = allStems;
    applyStemLevels();
}

void DeckViewModel::separateStems(std::shared_ptr<const DecodedTrack> decoded) {
    if (stemCancel) stemCancel->cancel();
    const CancellationToken run;
    stemCancel = run;
    stemStatus = StemStatus::separating(0);

    // Called on the separation thread: hops to the main thread, where a
    // report of a superseded or finished run changes nothing.
    QPointer<DeckViewModel> self(this);
    StemSeparator::Progress progress = [self, run](double fraction) {
        MainQueue::post([self, run, fraction] {
            if (!self || self->stemCancel != run) return;
            if (self->stemStatus().kind != StemStatus::Kind::separating) return;
            self->stemStatus = StemStatus::separating(fraction);
        });
    };
    const double startedAt = WallClock::secondsSinceEpoch();
    Tasks::run(TaskPool::Utility,
               [separate = work_.separate, decoded, progress = std::move(progress), run] {
                   return separate(decoded, progress, [run] { return run.isCancelled() || Tasks::isStopping(); });
               })
        .then(this, [this, run, decoded, startedAt](TaskResult<std::shared_ptr<const StemBuffers>> result) {
            finishStems(run, decoded, std::move(result), startedAt);
        });
}

void DeckViewModel::finishStems(const CancellationToken& run, const std::shared_ptr<const DecodedTrack>& decoded,
                                TaskResult<std::shared_ptr<const StemBuffers>> result, double startedAt) {
    if (run.isCancelled() || deck->track() != decoded) return;
    const std::shared_ptr<const StemBuffers> stems = result ? *result : nullptr;
    if (!stems) {
        stemStatus = StemStatus{StemStatus::Kind::failed, 0};
        return;
    }
    deck->setStems(stems);
    hasVocalStem = stems->hasVocals();
    stemStatus = StemStatus{StemStatus::Kind::ready, 0};
    applyStemLevels();
    const double seconds = WallClock::secondsSinceEpoch() - startedAt;
    log::info(log::Category::Stems, QStringLiteral("Stems ready for deck ") + label + QStringLiteral(" in ") +
                                        QString::number(seconds, 'f', 1) + QStringLiteral(" s"));
}

bool DeckViewModel::stemsPlayable(Stem stem) const {
    if (stemStatus().kind != StemStatus::Kind::ready) return false;
    return stem != Stem::vocals || hasVocalStem();
}

void DeckViewModel::toggleStem(Stem stem, bool allowSolo) {
    if (!stemsPlayable(stem)) return;
    if (allowSolo && desktop::isAltHeld()) {
        soloStem(stem);
        return;
    }
    stemsOn.modify([stem](StemSet& on) {
        if (!on.erase(stem)) on.insert(stem);
    });
    applyStemLevels();
}

void DeckViewModel::soloStem(Stem stem) {
    if (!stemsPlayable(stem)) return;
    stemsOn = stemsOn() == StemSet{stem} ? allStems : StemSet{stem};
    applyStemLevels();
}

void DeckViewModel::resetStemLevels() {
    stemsOn = allStems;
    applyStemLevels();
}

void DeckViewModel::applyStemLevels() {
    const auto level = [this](Stem s) { return stemsOn->count(s) ? 1.0f : 0.0f; };
    deck->setStemLevels(level(Stem::vocals), level(Stem::drums), level(Stem::instrumental));
}

} // namespace qf
