/*
 * Brings the app model into the states a snapshot needs, by polling it and then changing it step
 * by step from coroutines. snapshotReadiness judges the model once, without waiting; stageSnapshot
 * repeats that judgement on a timer and then applies the demo arguments in a fixed order.
 * applyPadModes stands apart and waits only for deck A's waveform. Both coroutines hold the model
 * through a QPointer and test it after each wait, because it can be destroyed while they are
 * suspended.
 */
#include "ZentropeUI/Harness/SnapshotScenes.h"

#include "Library/SetPlanner.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Harness/HarnessArguments.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace qf::harness {

namespace {

// A track whose analysisVersion is still 0 counts as unsettled, even when its waveform is there.
bool isSettled(const DeckViewModel& deck) {
    const auto& track = deck.track();
    return deck.waveform().has_value() && track && track->analysisVersion >= 1 &&
           deck.stemStatus().kind != DeckViewModel::StemStatus::Kind::separating;
}

// A negative argument gives a past date: -3600 is one hour ago by the wall clock.
LibraryDate wallClockDate(double secondsFromNow) {
    return LibraryDate(std::chrono::duration<double>(WallClock::secondsSinceEpoch() + secondsFromNow));
}

// Works from the current set at each call, so a poll sees the bridges inserted since its last
// test.
bool anyTransitionNeedsBridge(const AppModel& model) {
    const auto steps = SetPlanner::transitions(model.library().setTracks().toVector());
    return std::any_of(steps.begin(), steps.end(), [](const SetTransition& s) { return s.needsBridge(); });
}

} // namespace

Readiness snapshotReadiness(const AppModel& model, const LaunchArguments& arguments) {
    bool anyActive = false, allSettled = true;
    for (const auto& deck : model.decks()) {
        // An empty, idle deck is left out, so one loaded deck can be enough. With no active deck
        // the result is never settled.
        if (!deck->track() && !deck->isLoading()) continue;
        anyActive = true;
        if (!isSettled(*deck)) allSettled = false;
    }
    const LibraryViewModel& library = model.library();
    // With the argument present, a library of zero or one track counts as not yet imported, even
    // when no import status shows.
    const bool importing =
        arguments.has(u"--import") && (library.tracks().size() <= 1 || library.importStatus().has_value());
    const bool analysing = library.analysisProgress().has_value();
    // Tested before the errors, so a deck that reports one but is otherwise settled still gives
    // settled.
    if (anyActive && allSettled && !importing && !analysing) return Readiness::settled;
    for (const auto& deck : model.decks())
        if (deck->errorMessage()) return Readiness::failed;
    return Readiness::waiting;
}

Job applyPadModes(AppModel& model, QStringList modes) {
    const QPointer<AppModel> self(&model);
    if (model.decks().empty()) co_return;
    // A destroyed model also ends the poll, so the coroutine does not sit out the remaining polls.
    const auto hasWaveform = [self] { return !self || self->deckA().waveform().has_value(); };
    auto waveform = poll(hasWaveform, padWaveformPolls, pollInterval);
    co_await waveform;
    if (!self) co_return;
    const auto& decks = self->decks();
    // Bounded by both counts: with two decks, a third name is ignored, and a single name leaves
    // the second deck's page as it was.
    for (std::size_t i = 0; i < decks.size() && i < std::size_t(modes.size()); ++i)
        decks[i]->padMode = padModeOrHotCue(modes[qsizetype(i)]);

    self->deckA().moveStoppedPlayhead(2.0, true);
    auto first = sleep(playheadSettle);
    co_await first;
    if (!self) co_return;
    DeckViewModel& a = self->deckA();
    a.hotCuePressed(0);
    // The engine deck and the view model's flag are set separately; both must read stopped before
    // the move to 8.0 s, which is for a stopped playhead.
    a.deck->pause();
    a.isPlaying = false;

    a.moveStoppedPlayhead(8.0, true);
    auto second = sleep(playheadSettle);
    co_await second;
    if (!self) co_return;
    DeckViewModel& again = self->deckA();
    // Toggled before the press, because pad 2 is to store the loop and not a plain cue.
    again.toggleSelectedLoop();
    again.hotCuePressed(1);
}

Task<void> stageSnapshot(AppModel& model, LaunchArguments arguments, std::optional<double> seek) {
    const QPointer<AppModel> self(&model);
    // The reference stays valid while the poll runs, since the parameter lives in this coroutine's
    // frame.
    const auto ready = [self, &arguments] {
        return !self || snapshotReadiness(*self, arguments) != Readiness::waiting;
    };
    auto readiness = poll(ready, readinessPolls, pollInterval);
    co_await readiness;
    // Only a destroyed model ends the staging; after a load error or a wait that ran out, the
    // steps below still run.
    if (!self) co_return;

    if (seek)
        for (const auto& deck : self->decks()) deck->deck->seek(*seek);

    LibraryViewModel& library = self->library();
    if (arguments.has(u"--history-demo")) {
        const LibraryDate base = wallClockDate(-historyBaseAgo);
        const auto tracks = library.tracks();
        const std::size_t n = std::min<std::size_t>(tracks.size(), historyPlays);
        // Four tracks are logged at 0, 215, 430 and 645 s after the base, with 0, 1, 0, 1 as the
        // second argument.
        for (std::size_t i = 0; i < n; ++i)
            library.logPlay(tracks[i], std::int64_t(i % 2),
                            base + std::chrono::duration<double>(historyStep * double(i)));
        library.sidebar = LibraryViewModel::SidebarItem::history();
    }
    if (arguments.has(u"--watch-preview"))
        library.previewWatching(QDir::homePath() + QStringLiteral("/Downloads"), QString::fromUtf8(watchPreviewNotice));
    // A name that gives no tab leaves the browser as it is; the tour step below works the same
    // way.
    if (auto name = arguments.value(u"--tab"))
        if (auto tab = snapshotTab(*name)) self->browserTab = *tab;
    if (auto value = arguments.value(u"--tour"))
        if (auto step = tourStep(*value)) self->tourStep = AppModel::OptionalInt(*step);
    if (arguments.has(u"--fx")) {
        for (const auto& deck : self->decks()) deck->padMode = DeckViewModel::PadMode::fx;
        if (!self->decks().empty()) self->deckA().toggleFX(0);
    }
    if (arguments.has(u"--demo-set")) {
        auto pause = sleep(demoSetPause);
        co_await pause;
        if (!self) co_return;
        self->library().sortSet(SetOrder::gentleWave);
    }
    if (arguments.has(u"--add-bridges")) {
        self->insertAllBridges();
        const auto noBridgeNeeded = [self] { return !self || !anyTransitionNeedsBridge(*self); };
        // A test, then a sleep before each further test: 100 tests at most.
        auto bridges = poll(noBridgeNeeded, bridgePolls - 1, pollInterval);
        // The wait is limited, so transitions that still need a bridge after it do not hold up the
        // staging.
        co_await bridges;
        if (!self) co_return;
    }
    // Comes last so that the queue takes the set as sorted and bridged above.
    if (arguments.has(u"--automix-queue")) self->automix().load(self->library().setTracks().toVector());
}

} // namespace qf::harness
