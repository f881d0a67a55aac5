// Automix's run: start, stop, the tick and its starting step, and the
// measuring operations every step uses.
#include "ZentropeUI/Automix/AutomixController.h"

#include "Core/Log.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/AppModel/AppModel.h"

#include <algorithm>

namespace qf {

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

} // namespace

void AutomixController::start() {
    if (!app || status() != Status::off) return;
    AppModel& a = *app;
    message = std::nullopt;
    lastTick = Uptime::now();

    // A deck already playing a track carries on as the current entry.
    for (std::size_t i = 0; i < a.decks().size(); ++i) {
        const DeckViewModel& d = *a.decks()[i];
        if (!d.isPlaying() || !d.track()) continue;
        current = Item::make(*d.track());
        currentDeck = int(i);
        status = Status::playing;
        if (queue->empty())
            message = QStringLiteral("Add tracks to the queue — Automix mixes into them as Deck ") + d.label +
                      QStringLiteral(" ends.");
        return;
    }

    if (!queue->empty()) {
        Items rest = queue();
        startingItem = rest.front();
        rest.erase(rest.begin());
        queue = std::move(rest);
        startingDeck = a.activeDeckIndex();
        a.load(startingItem->track, startingDeck);
        status = Status::starting;
        return;
    }
    message = QStringLiteral("The Automix queue is empty. Add tracks from the library, or load a set.");
}

void AutomixController::stop(const OptionalText& text) {
    if (!app) return;
    AppModel& a = *app;
    if (status() == Status::mixing) finishMix(true);
    cancelPreroll();
    if (driver) {
        driver->stop();
        driver.reset();
    }
    a.setAutomixCurve(std::nullopt);
    // The entry being loaded goes back to the head; what the deck loaded stays.
    if (startingItem && status() == Status::starting) {
        Items next = queue();
        next.insert(next.begin(), *startingItem);
        queue = std::move(next);
    }
    startingItem.reset();
    resetSync(a);
    status = Status::off;
    plan = std::nullopt;
    mixPlan.reset();
    secondsToMix = std::nullopt;
    progress = 0.0;
    glide.reset();
    loadedItemID.reset();
    mixNowRequested = false;
    message = text;
}

void AutomixController::tick() {
    const double now = Uptime::now();
    const double previous = lastTick;
    lastTick = now;
    if (!app || status() == Status::off) return;
    AppModel& a = *app;
    // A long pause (a busy main thread, a sleeping machine) must not jump the glide.
    const double dt = std::min(now - previous, maxTickStep);
    const auto heard = [&](std::string_view step) {
        if (tickObserver_) tickObserver_(step, dt);
    };
    switch (status()) {
    case Status::off:
        break;
    case Status::starting:
        heard("startingTick");
        startingTick(a);
        break;
    case Status::playing:
        heard("playingTick");
        playingTick(a);
        break;
    case Status::mixing:
        heard("mixingTick");
        mixingTick(a);
        break;
    }
    heard("applyGlide");
    applyGlide(a, dt);
}

void AutomixController::mixNow() {
    if (!app || status() != Status::playing || queue->empty()) return;
    mixNowRequested = true;
}

void AutomixController::startingTick(AppModel& a) {
    if (!startingItem) {
        status = Status::off;
        return;
    }
    const int index = startingDeck;
    if (index < 0 || std::size_t(index) >= a.decks().size()) {
        startingItem.reset();
        status = Status::off;
        return;
    }
    DeckViewModel& d = a.deck(index);
    const bool holds = d.track() && d.track()->id == startingItem->track.id;
    // An error left on a deck that already holds the entry is not this load's.
    if (d.errorMessage() && !holds) {
        const QString title = text(startingItem->track.title);
        startingItem.reset();
        status = Status::off;
        message = QStringLiteral("Couldn’t load “") + title + QStringLiteral("”: ") + *d.errorMessage();
        return;
    }
    if (!holds || d.isLoading() || !(d.duration() > 0)) return;

    resetChannel(d);
    a.crossfader = side(index);
    // The engine deck itself: the deck model's play() would move a sync
    // follower to its aligned time, and the first track starts at 0 s.
    d.deck->seek(0);
    d.deck->play();
    d.isPlaying = d.deck->isPlaying();
    const Item item = *startingItem;
    current = item;
    currentDeck = index;
    startingItem.reset();
    status = Status::playing;
    log::info(log::Category::Automix, "Automix started with " + item.track.title);
}

void AutomixController::resetSync(AppModel& a) {
    for (const auto& d : a.decks()) {
        d->syncEnabled = false;
        d->isSyncMaster = false;
        d->writeSyncBend(0);
    }
    a.masterDeckIndex = std::nullopt;
}

// ---- measuring operations ----

void AutomixController::resetChannel(DeckViewModel& deck) {
    if (deck.automixEchoOut()) deck.setAutomixEchoOut(false);
    // Each setter reaches the engine, so an unchanged band is left alone.
    if (deck.eqLow() != 0) deck.eqLow = 0.0;
    if (deck.eqMid() != 0) deck.eqMid = 0.0;
    if (deck.eqHigh() != 0) deck.eqHigh = 0.0;
    if (deck.filter() != 0) deck.filter = 0.0;
}

ClosedRange<double> AutomixController::audible(const DeckViewModel& deck) const {
    const double duration = deck.duration();
    if (const auto& waveform = deck.waveform()) {
        if (const auto range =
                AutomixPlanner::audibleRange(waveform->peak, waveform->binsPerSecond, audibleThreshold)) {
            const double end = std::min(range->upper, duration);
            return {range->lower, end > range->lower ? end : range->lower};
        }
    }
    // No waveform yet, or nothing loud in it: the whole track, never empty.
    return {0.0, duration > 0.1 ? duration : 0.1};
}

double AutomixController::beatPosition(const DeckViewModel& deck, double t) const {
    const auto& track = deck.track();
    if (track && track->tempoMap) return track->tempoMap->beatPosition(t);
    if (track)
        if (const auto grid = track->beatGrid()) return (t - grid->anchor) / (60.0 / grid->bpm);
    return 2.0 * t; // 120 BPM from 0
}

double AutomixController::incomingBeatPeriod(const DeckViewModel& deck) const {
    const auto& track = deck.track();
    if (track && track->tempoMap) return 60.0 / track->tempoMap->startBPM;
    if (track)
        if (const auto grid = track->beatGrid()) return 60.0 / grid->bpm;
    return 0.5;
}

} // namespace qf
