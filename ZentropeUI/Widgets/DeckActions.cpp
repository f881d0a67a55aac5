/*
 * Builds the deck's commands as closures over one DeckViewModel, which must outlive them because
 * they hold it by reference. Play, cue and key lock drive the engine deck and mirror its state in
 * the model. The tempo commands go through setTempo and then report a manual change, if a handler
 * is set.
 */
#include "ZentropeUI/Widgets/DeckActions.h"

#include "Desktop/Modifiers.h"
#include "ZentropeUI/Models/DeckViewModel.h"

#include <cmath>

namespace qf {

namespace {

void manualTempoChange(DeckViewModel& deck) {
    if (deck.onManualTempoChange) deck.onManualTempoChange();
}

} // namespace

DeckActions DeckActions::standard(DeckViewModel& deck) {
    DeckActions a;
    a.togglePlay = [&deck] {
        if (deck.deck->isPlaying()) {
            deck.deck->pause();
            deck.isPlaying = false;
        } else {
            // A synced follower starts on the master's phase.
            if (deck.syncEnabled() && !deck.isSyncMaster() && deck.alignedStartTime)
                if (const std::optional<double> start = deck.alignedStartTime()) deck.deck->seek(*start);
            deck.deck->play();
            // Read back instead of set to true, so the model shows whether the engine really
            // started.
            deck.isPlaying = deck.deck->isPlaying();
        }
    };
    a.cue = [&deck] {
        deck.deck->cue();
        deck.cuePoint = deck.deck->cuePoint();
        deck.isPlaying = deck.deck->isPlaying();
    };
    a.resetTempo = [&deck] {
        deck.setTempo(0);
        manualTempoChange(deck);
    };
    a.toggleKeyLock = [&deck] {
        deck.keyLock = !deck.keyLock();
        deck.deck->setKeyLock(deck.keyLock());
    };
    // Alt gives the fine step; rounding to hundredths keeps repeated steps exact.
    a.nudgeTempo = [&deck](bool up) {
        const double step = desktop::isAltHeld() ? 0.01 : 0.1;
        double v = std::round((deck.tempoPercent() + (up ? step : -step)) * 100) / 100;
        // Rounding a tiny negative value gives minus zero, which could be displayed with a sign;
        // this turns it into plain zero.
        if (std::abs(v) < 1e-9) v = 0;
        deck.setTempo(v);
        manualTempoChange(deck);
    };
    // The fader works in fractions of the current range: with a range value of 8, a tempo of 4
    // reads as 0.5, and writing -0.25 sets -2.
    a.faderPosition = {[&deck] { return deck.tempoPercent() / TempoRanges::rawValue(deck.tempoRange()); },
                       [&deck](const double& v) {
                           deck.setTempo(v * TempoRanges::rawValue(deck.tempoRange()));
                           manualTempoChange(deck);
                       }};
    return a;
}

} // namespace qf
