// Automix's transition: its beginning, the sound driver that writes each
// moment straight to the mixer gains and the engine decks' EQ and filter
// every 8 ms, the 33 ms step that writes the same moment into the models
// (so the controls on screen follow) and decides when it is over, and the
// hand-over to the incoming deck.
#include "ZentropeUI/Automix/AutomixController.h"

#include "Core/Decimal.h"
#include "Core/Log.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Automix/AutomixMath.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qf {

namespace {

// Both styles end in one sudden switch of decks, so driveSound leaves their last moment to
// mixingTick.
bool isCutStyle(AutomixStyle style) {
    return style.value() == AutomixStyle::cut || style.value() == AutomixStyle::echoOut;
}

// A knob is assigned only when it differs, so an unchanged one announces nothing.
void setIfDiffers(Published<double>& knob, double value) {
    if (knob() != value) knob = value;
}

} // namespace

// Entered from playingTick at the mix point, or from outgoingStopped when the outgoing track has
// run out. After a pre-roll the incoming deck is already prepared and may be running, so
// incomingStarted is kept; otherwise the deck is prepared here and started by a later mixingTick,
// or by finishMix if that follows directly.
void AutomixController::beginMix(AppModel& app, const AutomixPlan& plan, int out, int into,
                                 std::optional<QUuid> item) {
    // Read before the reset on the next line, or every mix would count as not pre-rolled and be
    // prepared twice.
    const bool prerolled = preroll.has_value();
    preroll.reset();
    mixNowRequested = false;
    mixPlan = plan;
    this->plan = plan;
    mixingDecks = MixingDecks{out, into};
    mixingItem = item;
    // Progress is measured from the planned beat, not from the call: when the mix point already
    // lies behind the playhead, the transition joins partway in.
    mixStartBeat = beatPosition(app.deck(out), plan.mixOut);
    progress = 0;
    secondsToMix = 0.0;
    status = Status::mixing;
    if (!prerolled) {
        incomingStarted = false;
        prepareIncoming(app, plan, out, into);
    }
    // Comes after the state above, because driveSound does nothing unless the status is mixing and
    // both the plan and the decks are set.
    startDriver();
    log::info(log::Category::Automix, "Automix: " + std::string(plan.style.rawValue()) + " over " +
                                          decimal(plan.bars) + " bars, sync " + (plan.sync ? "true" : "false") +
                                          ", pre-rolled " + (prerolled ? "true" : "false"));
}

// Ends a running driver first, so two never write to the mixer at once. The callback holds a
// QPointer and so does nothing once the controller is gone.
void AutomixController::startDriver() {
    stopDriver();
    driver = makeDriver ? makeDriver() : std::make_unique<TimerTickSource>();
    driver->start(AutomixMath::driverTicksPerSecond, [self = QPointer<AutomixController>(this)] {
        if (self) self->driveSound();
    });
}

void AutomixController::stopDriver() {
    if (!driver) return;
    driver->stop();
    driver.reset();
}

// The moment comes from the outgoing deck's beat position, not from counted ticks, so a late tick
// skips samples but never stretches the transition.
void AutomixController::driveSound() {
    if (!app || status() != Status::mixing || !mixPlan || !mixingDecks) return;
    AppModel& a = *app;
    const int out = mixingDecks->out;
    DeckViewModel& O = a.deck(out);
    DeckViewModel& N = a.deck(mixingDecks->into);
    const double beats = beatPosition(O, O.deck->currentTime()) - mixStartBeat;
    const double length = mixPlan->beats();
    // The two cuts switch on the next mixing tick, never here.
    if (isCutStyle(mixPlan->style) && beats >= length) return;
    // In a 16-beat transition, 4 beats in gives 0.25. The clamp holds the first frame before the
    // mix point and the last one until mixingTick finishes the mix.
    const AutomixFrame f = AutomixPlanner::frame(mixPlan->style, std::clamp(beats / length, 0.0, 1.0));
    a.applyMixerGains(AutomixMath::mappedCrossfader(f.crossfader, out));
    // The kill switches go into each band's gain, since these writes bypass the deck model that
    // holds them.
    O.deck->setEQ(DeckViewModel::eqGainDb(f.outgoingLow, O.killLow()),
                  DeckViewModel::eqGainDb(f.outgoingMid, O.killMid()),
                  DeckViewModel::eqGainDb(f.outgoingHigh, O.killHigh()));
    O.deck->setFilter(f.outgoingFilter);
    N.deck->setEQ(DeckViewModel::eqGainDb(f.incomingLow, N.killLow()),
                  DeckViewModel::eqGainDb(f.incomingMid, N.killMid()),
                  DeckViewModel::eqGainDb(f.incomingHigh, N.killHigh()));
    N.deck->setFilter(f.incomingFilter);
}

void AutomixController::mixingTick(AppModel& app) {
    if (!mixPlan || !mixingDecks) {
        status = Status::playing;
        return;
    }
    const MixingDecks decks = *mixingDecks;
    DeckViewModel& O = app.deck(decks.out);
    const double b = beatPosition(O, O.deck->currentTime());
    // Runs before apply, because the alignment is allowed only while the crossfader still stands
    // on the outgoing side, and apply may move it.
    alignIfDue(app, decks.out, decks.into);
    progress = AutomixMath::progress(b, mixStartBeat, mixPlan->bars);
    apply(AutomixPlanner::frame(mixPlan->style, progress()), app, decks.out, decks.into);
    // A stopped outgoing deck would freeze the beat position and with it the progress, so the
    // hand-over happens at once.
    if (progress() >= 1 || !O.isPlaying()) finishMix(false);
}

void AutomixController::apply(const AutomixFrame& frame, AppModel& app, int out, int into) {
    const double c = AutomixMath::mappedCrossfader(frame.crossfader, out);
    // The comparison is with the model's value, not the previous frame's, so small moves add up
    // until they pass the step.
    if (std::abs(app.crossfader() - c) > AutomixMath::crossfaderStep) app.crossfader = c;
    DeckViewModel& O = app.deck(out);
    DeckViewModel& N = app.deck(into);
    setIfDiffers(O.eqLow, frame.outgoingLow);
    setIfDiffers(O.eqMid, frame.outgoingMid);
    setIfDiffers(O.eqHigh, frame.outgoingHigh);
    setIfDiffers(O.filter, frame.outgoingFilter);
    setIfDiffers(N.eqLow, frame.incomingLow);
    setIfDiffers(N.eqMid, frame.incomingMid);
    setIfDiffers(N.eqHigh, frame.incomingHigh);
    setIfDiffers(N.filter, frame.incomingFilter);
    if (O.automixEchoOut() != frame.outgoingEchoOut) O.setAutomixEchoOut(frame.outgoingEchoOut);
}

// With abandoned set, as stop() calls it, only the transition's state is cleared and the status is
// left for stop() to change. Otherwise the incoming deck becomes the current one.
void AutomixController::finishMix(bool abandoned) {
    if (!app || !mixingDecks || !mixPlan) return;
    AppModel& a = *app;
    const MixingDecks decks = *mixingDecks;
    DeckViewModel& O = a.deck(decks.out);
    DeckViewModel& N = a.deck(decks.into);
    // Copied out now, since the plan and the item are reset below and both are still needed.
    const double mixIn = mixPlan->mixIn;
    const std::optional<QUuid> item = mixingItem;

    stopDriver();
    mixPlan.reset();
    mixingDecks.reset();
    mixingItem.reset();
    plan = std::nullopt;
    progress = 0;
    loadedItemID.reset();
    alignCountdown.reset();
    // Sync has to be off before a glide is set below: applyGlide drops the glide of a synced deck.
    resetSync(a);

    if (abandoned) {
        // Both decks play on; the mixer stays where the transition left it.
        a.setAutomixCurve(std::nullopt);
        return;
    }

    // The case of a cut begun and finished in one call by outgoingStopped, where no tick came
    // between to start the deck.
    if (!incomingStarted) {
        N.deck->seek(mixIn);
        N.deck->play();
        N.isPlaying = N.deck->isPlaying();
    }
    a.crossfader = side(decks.into);
    a.setAutomixCurve(std::nullopt);
    // Paused before its channel is reset, so its EQ and filter jump back to 0 on a stopped deck.
    O.deck->pause();
    O.isPlaying = false;
    resetChannel(O);
    resetChannel(N);
    // The old entry goes into the history before current is overwritten below.
    if (current()) history.modify([&](Tracks& h) { h.push_back(current()->track); });

    // The entry that was mixed in, by id: one track may be queued several
    // times, and an entry removed meanwhile must not take another one's place.
    const auto& incoming = N.track();
    const auto queued = item ? std::find_if(queue().begin(), queue().end(),
                                            [&](const Item& entry) { return entry.id == *item; })
                             : queue().end();
    if (queued != queue().end() && incoming.has_value() && queued->track.id == incoming->id) {
        // Copied, and its place kept as an index, because the erase invalidates the iterator.
        const Item entry = *queued;
        const auto at = queued - queue().begin();
        queue.modify([at](Items& q) { q.erase(q.begin() + at); });
        current = entry;
    } else if (incoming.has_value()) {
        // The deck holds something other than the queued entry, so the queue stays as it is and
        // the deck's own track becomes current.
        current = Item::make(*incoming);
    } else {
        current = std::nullopt;
    }

    currentDeck = decks.into;
    a.activeDeckIndex = decks.into;
    status = Status::playing;

    // At 128 BPM, 64 beats last 30 s, so a tempo of +3 % glides back at 0.1 % per second. A bridge
    // keeps its tempo.
    if (settings().glideBack && incoming.has_value() && !incoming->isBridge())
        if (const auto rate = AutomixMath::glideRate(N.tempoPercent(), N.trackBPM()))
            glide = Glide{decks.into, *rate};
}

} // namespace qf
