// DeckViewModel: transport, tempo and jog. The engine deck owns the transport
// state; isPlaying and cuePoint are mirrors refreshed after every command.
// The engine's bend is always jogBend + syncBend, whoever writes either.
#include "ZentropeUI/DeckModel/DeckViewModel.h"

#include "Desktop/Modifiers.h"
#include "Tasks/Clock.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

constexpr double kNudgeStep = 0.1;     // percent
constexpr double kFineNudgeStep = 0.01; // percent, with Alt
constexpr double kSyncBendEpsilon = 1e-6;

} // namespace

// ---- transport ----

void DeckViewModel::play() {
    if (syncEnabled() && !isSyncMaster() && alignedStartTime) {
        if (const auto aligned = alignedStartTime(std::nullopt)) deck->seek(*aligned);
    }
    deck->play();
    isPlaying = deck->isPlaying(); // the engine refuses without a track
}

void DeckViewModel::pause() {
    deck->pause();
    isPlaying = false;
}

void DeckViewModel::togglePlay() {
    if (deck->isPlaying())
        pause();
    else
        play();
}

void DeckViewModel::cue() {
    deck->cue();
    cuePoint = deck->cuePoint();
    isPlaying = deck->isPlaying();
}

void DeckViewModel::seek(double seconds) {
    if (std::isfinite(seconds)) deck->seek(seconds);
}

void DeckViewModel::skip(double seconds) { seek(deck->currentTime() + seconds); }

void DeckViewModel::seekFraction(double fraction) {
    if (std::isnan(fraction)) return;
    seek(std::clamp(fraction, 0.0, 1.0) * duration());
}

void DeckViewModel::moveStoppedPlayhead(double seconds, bool snap) {
    if (!hasTrack() || isPlaying() || std::isnan(seconds)) return;
    const double end = std::max(0.0, duration());
    double t = std::clamp(seconds, 0.0, end);
    if (snap && quantize()) {
        if (const auto grid = beatGrid()) t = std::clamp(grid->nearestBeatTime(t), 0.0, end);
    }
    deck->seek(t);
    stillTarget = StillTarget{t, Uptime::now()};
    lastStillTime = -1;
    playheadVersion = playheadVersion() + 1;
}

void DeckViewModel::scrollStoppedPlayhead(double seconds) {
    if (!hasTrack() || isPlaying()) return;
    // Rapid steps add up on the last target, not on a playhead the render
    // may not have moved yet.
    const double now = Uptime::now();
    const double base = stillTarget && now - stillTarget->at < scrollWindow ? stillTarget->time : deck->currentTime();
    moveStoppedPlayhead(base + seconds, false);
}

// ---- tempo ----

void DeckViewModel::resetTempo() {
    setTempo(0);
    if (onManualTempoChange) onManualTempoChange();
}

void DeckViewModel::nudgeTempo(bool up) {
    const double step = (desktop::isAltHeld() ? kFineNudgeStep : kNudgeStep) * (up ? 1 : -1);
    double x = std::round((tempoPercent() + step) * 100) / 100;
    if (std::abs(x) < 1e-9) x = 0; // never a residue or -0
    setTempo(x);
    if (onManualTempoChange) onManualTempoChange();
}

Binding<double> DeckViewModel::faderPosition() {
    QPointer<DeckViewModel> self(this);
    return {[self] { return self ? self->tempoPercent() / TempoRanges::rawValue(self->tempoRange()) : 0.0; },
            [self](const double& v) {
                if (!self || std::isnan(v)) return;
                self->setTempo(v * TempoRanges::rawValue(self->tempoRange()));
                if (self && self->onManualTempoChange) self->onManualTempoChange();
            }};
}

void DeckViewModel::toggleKeyLock() {
    keyLock = !keyLock();
    deck->setKeyLock(keyLock());
}

// ---- jog ----

void DeckViewModel::jogTouchBegan() {
    if (!hasTrack() || jogMode() != JogMode::vinyl) return;
    isScratching = true;
    deck->setScratch(true, 0); // the record stops under the hand; still "playing"
}

void DeckViewModel::jogMoved(double angularVelocity) {
    if (!hasTrack() || std::isnan(angularVelocity)) return;
    lastJogEvent = Uptime::now();
    const double rate = angularVelocity / jogUnit;
    if (isScratching()) {
        deck->setScratch(true, std::clamp(rate, -scratchRateLimit, scratchRateLimit));
        return;
    }
    // CDJ mode, or a controller's jog ring without a touch.
    jogBend = std::clamp(rate * jogBendFactor, -jogBendLimit, jogBendLimit);
    deck->setBend(jogBend + syncBend);
}

void DeckViewModel::jogTouchEnded() {
    if (isScratching()) {
        isScratching = false;
        deck->setScratch(false, 0);
    }
    jogBend = 0;
    deck->setBend(syncBend);
}

// ---- sync bend ----

void DeckViewModel::writeSyncBend(double bend) {
    if (!std::isfinite(bend)) bend = 0;
    if (std::abs(bend - syncBend) <= kSyncBendEpsilon) return;
    syncBend = bend;
    deck->setBend(jogBend + syncBend);
}

} // namespace qf
