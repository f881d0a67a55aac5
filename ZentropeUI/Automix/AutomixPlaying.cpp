// Automix while one track plays on its own: the next entry loaded onto the
// free deck, the transition planned and counted down, the incoming deck
// pre-rolled and aligned once, the end of a track without a transition, the
// undoing of a pre-roll and the tempo glide after a mix.
#include "ZentropeUI/Automix/AutomixController.h"

#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Automix/AutomixMath.h"

#include <cmath>

namespace qf {

namespace {

// Compares library ids, not queue entries, so a track queued twice counts as held for either
// entry.
bool holds(const DeckViewModel& deck, const LibraryTrack& track) {
    return deck.track->has_value() && deck.track()->id == track.id;
}

QString titleOf(const LibraryTrack& track) { return QString::fromStdString(track.title); }

} // namespace

// Takes the run one step further per tick: load the head of the queue, wait for its analysis,
// plan, pre-roll, mix. Each early return leaves the rest to a later tick, so every condition is
// checked again from the top.
void AutomixController::playingTick(AppModel& app) {
    if (!currentDeck() || !current()) {
        stop(std::nullopt);
        return;
    }
    const int out = *currentDeck();
    // The next deck, wrapping round: with two decks 0 leads to 1 and 1 back to 0.
    const int into = (out + 1) % int(app.decks().size());
    DeckViewModel& O = app.deck(out);
    DeckViewModel& N = app.deck(into);
    // "Now" is read afresh wherever it is used.
    const auto now = [&O] { return O.deck->currentTime(); };

    if (!O.isPlaying()) {
        outgoingStopped(app, out, into);
        return;
    }

    requestBridgeIfNeeded();
    if (queue().empty()) {
        cancelPreroll();
        plan = std::nullopt;
        secondsToMix = std::nullopt;
        return;
    }
    const Item X = queue().front();
    // A pre-roll belongs to one entry on one deck. When the queue is reordered after it began, it
    // is undone and the new head is planned from scratch.
    if (preroll && !(preroll->item == X.id && preroll->deck == into)) cancelPreroll();
    // Nothing is loaded or planned while a bridge is being prepared, as the head of the queue may
    // still change.
    if (preparingBridge()) return;

    if (!holds(N, X.track)) {
        // A deck playing another track is never loaded over; Automix stops instead.
        if (N.isPlaying()) {
            stop(QStringLiteral("Automix stopped: Deck ") + N.label +
                 QStringLiteral(" is playing. Stop it to let Automix load the next track."));
            return;
        }
        // This entry's load was already requested, so it is not requested again each tick. A
        // failed load drops the entry and clears the id, and the new head gets its own load on the
        // next tick.
        if (loadedItemID == X.id) {
            if (N.isLoading()) return;
            if (const auto& error = N.errorMessage()) {
                message = QStringLiteral("Skipped “") + titleOf(X.track) + QStringLiteral("”: ") + *error;
                queue.modify([](Items& q) { q.erase(q.begin()); });
                loadedItemID.reset();
            }
            return;
        }
        loadedItemID = X.id;
        app.load(X.track, into);
        app.activeDeckIndex = out; // the playing deck stays the one keys act on
        return;
    }
    // Written as a negated comparison so that a NaN duration also waits.
    if (N.isLoading() || !(N.duration() > 0)) return;
    // The mix point and the loudness match need both decks' waveform and
    // loudness, which arrive after each load (the outgoing one too, when it
    // was loaded just before): nothing is fixed before them.
    if (N.isAnalyzingWaveform() || O.isAnalyzingWaveform()) {
        plan = std::nullopt;
        secondsToMix = std::nullopt;
        return;
    }

    // Until the pre-roll, the plan is made afresh on every tick, so changes of tempo, settings or
    // queue still count.
    if (!preroll || !mixPlan) {
        AutomixPlan P = makePlan(O, N, current()->track, X.track);
        // In four-beat bars the next downbeat is at most about prerollBeats away, so the pre-roll
        // soon fixes it and it cannot keep moving ahead. Without a grid or map the point is now
        // itself, and the mix begins without a pre-roll.
        const double M = mixNowRequested ? mixNowPoint(O) : P.mixOut;
        P.mixOut = M;
        plan = P;
        secondsToMix = AutomixMath::secondsToMix(M - now(), O.tempoPercent());
        // With the mix point at beat 128 and the playhead at 124.5, 3.5 beats remain and the
        // pre-roll begins.
        if (AutomixMath::isPrerollDue(beatPosition(O, M), beatPosition(O, now()), M, now())) {
            mixPlan = P;
            preroll = Preroll{X.id, into};
            mixStartBeat = beatPosition(O, M);
            // This flag, mixPlan and mixStartBeat must be set before startIncomingIfDue, which
            // reads all three. prepareIncoming comes first so that the deck never runs with its
            // old channel settings.
            incomingStarted = false;
            prepareIncoming(app, P, out, into);
            startIncomingIfDue(app, out, into);
        } else if (M <= now()) {
            beginMix(app, P, out, into, X.id);
        }
        return;
    }

    // Pre-rolled: the plan is fixed; a later Mix Now no longer moves it.
    plan = mixPlan;
    // The mix point is fixed but the countdown still follows the outgoing tempo.
    secondsToMix = AutomixMath::secondsToMix(mixPlan->mixOut - now(), O.tempoPercent());
    alignIfDue(app, out, into);
    if (mixPlan && mixPlan->mixOut <= now()) beginMix(app, *mixPlan, out, into, X.id);
}

// Tells a track that ran out from one stopped by hand. With a 240 s track, a stop at 239.7 s or
// later counts as the end.
void AutomixController::outgoingStopped(AppModel& app, int out, int into) {
    DeckViewModel& O = app.deck(out);
    DeckViewModel& N = app.deck(into);
    const double now = O.deck->currentTime();
    if (O.duration() > 0 && now >= O.duration() - AutomixMath::endMargin) {
        if (!queue().empty() && holds(N, queue().front().track) && !N.isLoading()) {
            // Ran out with the next track ready: a one-bar cut at once.
            const QUuid item = queue().front().id;
            const LibraryTrack& next = *N.track();
            const double mixIn = AutomixPlanner::mixIn(next.beatGrid(), next.tempoMap, audible(N).lower);
            const AutomixPlan cut{AutomixStyle::cut, O.deck->currentTime(), mixIn, 1, 0, false};
            // beginMix sets the plan and decks that finishMix requires. With no tick between them,
            // a deck that was not pre-rolled is started at mixIn by finishMix.
            beginMix(app, cut, out, into, item);
            finishMix(false);
            return;
        }
        stop(queue().empty() ? QStringLiteral("Automix finished — the queue is empty.")
                             : QStringLiteral("Automix stopped: the next track wasn’t ready in time."));
        return;
    }
    // Still the current track: it was paused. Another track, or none: the deck was changed.
    if (holds(O, current()->track))
        stop(QStringLiteral("Automix paused because Deck ") + O.label +
             QStringLiteral(" was stopped. Press Play Automix to carry on."));
    else
        stop(QStringLiteral("Automix stopped because Deck ") + O.label + QStringLiteral(" was changed by hand."));
}

double AutomixController::mixNowPoint(const DeckViewModel& out) const {
    const auto& track = out.track();
    return AutomixMath::mixNowPoint(out.deck->currentTime(), out.beatGrid(),
                                    track.has_value() ? track->tempoMap : std::nullopt);
}

// Gathers the planner's input and changes nothing. The track on a deck takes precedence over the
// queue's copy, which fills in when the deck has none.
AutomixPlan AutomixController::makePlan(const DeckViewModel& out, const DeckViewModel& incoming,
                                        const LibraryTrack& outgoing, const LibraryTrack& next) const {
    AutomixPlanner::PlanInput in;
    in.outgoing = out.track->has_value() ? *out.track() : outgoing;
    // A transition happens near the end of the outgoing track, so a tempo map supplies its outro
    // grid.
    in.outgoingGrid = in.outgoing.tempoMap ? std::optional<BeatGrid>(in.outgoing.tempoMap->outroGrid())
                                           : in.outgoing.beatGrid();
    in.outgoingAudible = audible(out);
    // The native exit tempo at the fader, not effectiveBPM, which follows a
    // bridge's ramp at the playhead.
    std::optional<double> bpm = out.track->has_value() ? out.track()->exitBPM() : std::nullopt;
    if (!bpm) bpm = outgoing.exitBPM();
    // An exit tempo of 126 BPM at +2 % gives 126 × 1.02 = 128.52 BPM.
    if (bpm) in.outgoingEffectiveBPM = *bpm * (1 + out.tempoPercent() / 100);
    in.incoming = incoming.track->has_value() ? *incoming.track() : next;
    in.incomingAudibleStart = audible(incoming).lower;
    in.settings = settings();
    // A playhead at 100 s gives 99.95; one at 0.03 s is held at 0.
    in.now = std::max(0.0, out.deck->currentTime() - AutomixMath::lookAhead);
    const auto structureOf = [this](const DeckViewModel& deck, const LibraryTrack& track) {
        if (deck.structure()) return deck.structure();
        return app ? app->library().structure(track) : std::nullopt;
    };
    in.outgoingStructure = structureOf(out, in.outgoing);
    in.incomingStructure = structureOf(incoming, in.incoming);
    return AutomixPlanner::plan(in);
}

void AutomixController::prepareIncoming(AppModel& app, const AutomixPlan& plan, int out, int into) {
    DeckViewModel& O = app.deck(out);
    DeckViewModel& N = app.deck(into);
    // A glide left from the last mix would go on changing a tempo that this transition relies on.
    glide.reset();
    resetChannel(N);
    // A fader left almost closed would keep the incoming track silent through the whole mix.
    if (N.volume() < 0.05) N.volume = O.volume();
    if (settings().matchLoudness)
        if (const auto trim = AutomixMath::matchedTrim(O.loudness, O.trim(), N.loudness)) N.trim = *trim;
    app.setAutomixCurve(AppModel::CrossfaderCurve::smooth);
    if (plan.sync) app.automixLink(out, into);
    // Puts the crossfader and both channels on the transition's first frame before the incoming
    // deck starts.
    apply(AutomixPlanner::frame(plan.style, 0), app, out, into);
}

void AutomixController::startIncomingIfDue(AppModel& app, int out, int into) {
    if (incomingStarted || !mixPlan) return;
    DeckViewModel& O = app.deck(out);
    DeckViewModel& N = app.deck(into);
    // With mixIn at 10 s, a beat of 0.5 s, no lead and 4 beats to go, the deck starts at 10 − 2 =
    // 8 s. With mixIn at 1 s the result is −1, so the start waits until 2 beats are left.
    const double s = AutomixMath::incomingStart(mixPlan->mixIn, incomingBeatPeriod(N),
                                                beatPosition(O, O.deck->currentTime()), mixStartBeat,
                                                mixPlan->leadBeats);
    if (!(s >= 0)) return; // tried again on the next tick
    N.deck->seek(s);
    N.deck->play();
    N.isPlaying = N.deck->isPlaying();
    incomingStarted = true;
    alignCountdown = AutomixMath::alignCountdown;
}

void AutomixController::alignIfDue(AppModel& app, int out, int into) {
    if (!mixPlan) return;
    startIncomingIfDue(app, out, into);
    if (!alignCountdown || !incomingStarted || !mixPlan->sync) return;
    // Starting from 3, three calls count down and the fourth aligns. Both playingTick and
    // mixingTick call this, so the count carries over into the mix.
    if (*alignCountdown >= 1) {
        --*alignCountdown;
        return;
    }
    // Cleared before the check below, so the alignment is tried once and not again later.
    alignCountdown.reset();
    // Only while the incoming deck is not heard yet.
    if (std::abs(app.crossfader() - side(out)) < AutomixMath::sideTolerance) app.automixAlign(into);
}

// Takes back what prepareIncoming and startIncomingIfDue did to the incoming deck. Does nothing
// without a pre-roll.
void AutomixController::cancelPreroll() {
    if (!preroll) return;
    if (!app) {
        preroll.reset();
        return;
    }
    const int deck = preroll->deck;
    preroll.reset();
    alignCountdown.reset();
    if (status() == Status::mixing) return; // the running transition keeps its plan
    if (deck < 0 || std::size_t(deck) >= app->decks().size()) return;
    DeckViewModel& D = app->deck(deck);
    // Only a deck that Automix started itself is paused.
    if (incomingStarted && D.isPlaying()) {
        D.deck->pause();
        D.isPlaying = false;
    }
    incomingStarted = false;
    resetChannel(D);
    // Without mixPlan, playingTick plans again on its next pass.
    mixPlan.reset();
    app->setAutomixCurve(std::nullopt);
    resetSync(*app);
    if (currentDeck()) app->crossfader = side(*currentDeck());
}

// tick() calls this after each step with a capped dt. Stopping the deck or turning sync on ends
// the glide for good instead of pausing it.
void AutomixController::applyGlide(AppModel& app, double dt) {
    if (!glide) return;
    if (glide->deck < 0 || std::size_t(glide->deck) >= app.decks().size()) {
        glide.reset();
        return;
    }
    DeckViewModel& D = app.deck(glide->deck);
    if (!D.isPlaying() || D.syncEnabled()) {
        glide.reset();
        return;
    }
    // At 0.1 % per second and a dt of 0.03 s, +3 % becomes 2.997 %.
    const double next = AutomixMath::glided(D.tempoPercent(), dt * glide->percentPerSecond);
    D.setTempo(next);
    // The exact comparison is enough, since the last step lands on exactly 0.
    if (next == 0) glide.reset();
}

} // namespace qf
