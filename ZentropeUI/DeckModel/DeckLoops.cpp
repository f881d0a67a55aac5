// DeckViewModel: loops, rolls and beat jumps. Auto loops and rolls snap down
// to the grid step (BeatMatch::loop); loop in and out snap to the nearest
// beat; jumps and moves go by whole beats, never snapped. The model's
// loopRange and loopActive always equal the engine deck's stored loop; a roll
// changes neither.
#include "ZentropeUI/DeckModel/DeckViewModel.h"

#include "Analysis/BeatMatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qf {

namespace {

constexpr double kMinLoopOut = 0.02;   // seconds; shorter loops are refused at loop out
constexpr double kMinResized = 0.005;  // seconds, exclusive
constexpr double kMaxResized = 600;    // seconds, exclusive
constexpr double kSameLength = 1e-6;   // beats
constexpr double kLengthMatch = 0.01;  // relative
constexpr std::size_t kDefaultLengthIndex = 7; // 4 beats

} // namespace

double DeckViewModel::snappedPlayhead() const {
    const double t = deck->currentTime();
    if (!quantize()) return t;
    const auto grid = beatGrid();
    return grid ? grid->nearestBeatTime(t) : t;
}

void DeckViewModel::startLoop(ClosedRange<double> range) {
    loopRange = range;
    loopActive = true;
    deck->setLoop(range, true);
}

void DeckViewModel::adoptLoopLength(double beats) {
    if (std::find(loopLengths.begin(), loopLengths.end(), beats) != loopLengths.end()) loopLength = beats;
}

void DeckViewModel::exitLoop() {
    loopActive = false;
    deck->setLoopActive(false);
}

void DeckViewModel::toggleAutoLoop(double beats) {
    if (!std::isfinite(beats)) return;
    const auto grid = beatGrid();
    if (!grid) return;
    const double p = grid->beatPeriod();
    if (loopActive() && loopRange() && std::abs((loopRange()->upper - loopRange()->lower) / p - beats) < kSameLength) {
        exitLoop();
        return;
    }
    startLoop(BeatMatch::loop(deck->currentTime(), beats, *grid, quantize()));
    adoptLoopLength(beats);
}

void DeckViewModel::toggleSelectedLoop() {
    if (loopActive())
        exitLoop();
    else
        toggleAutoLoop(loopLength());
}

void DeckViewModel::loopIn() {
    pendingLoopIn = snappedPlayhead();
    if (loopActive()) exitLoop();
}

void DeckViewModel::loopOut() {
    std::optional<double> start = pendingLoopIn();
    if (!start && loopRange()) start = loopRange()->lower;
    if (!start) return;
    const double end = snappedPlayhead();
    if (end - *start <= kMinLoopOut) return; // the loop-in point stays pending
    pendingLoopIn = std::nullopt;
    startLoop({*start, end});
}

void DeckViewModel::reloopExit() {
    if (loopActive()) {
        exitLoop();
        return;
    }
    if (!loopRange()) return;
    const ClosedRange<double> range = *loopRange();
    startLoop(range); // published again, unchanged
    deck->seek(range.lower);
}

void DeckViewModel::resizeLoop(double factor) {
    if (!loopRange()) return;
    const double lower = loopRange()->lower;
    const double length = factor * (loopRange()->upper - lower);
    if (!(length > kMinResized && length < kMaxResized)) return;
    const ClosedRange<double> range{lower, lower + length};
    loopRange = range;
    loopActive = loopActive(); // announced again: an exited loop stays exited
    deck->setLoop(range, loopActive());
    if (const auto grid = beatGrid()) {
        const double beats = length / grid->beatPeriod();
        for (double m : loopLengths)
            if (std::abs(m / beats - 1) < kLengthMatch) {
                loopLength = m;
                break;
            }
    }
}

void DeckViewModel::stepLoopLength(int steps) {
    const double current = loopLength();
    std::size_t index = kDefaultLengthIndex;
    if (const auto exact = std::find(loopLengths.begin(), loopLengths.end(), current); exact != loopLengths.end()) {
        index = std::size_t(exact - loopLengths.begin());
    } else if (std::isfinite(current) && current > 0) {
        // Nearest on a log scale; the shorter entry wins a tie.
        double best = INFINITY;
        for (std::size_t i = 0; i < loopLengths.size(); ++i) {
            const double distance = std::abs(std::log2(loopLengths[i] / current));
            if (distance < best) {
                best = distance;
                index = i;
            }
        }
    }
    const auto next = std::clamp<std::int64_t>(std::int64_t(index) + steps, 0, std::int64_t(loopLengths.size()) - 1);
    loopLength = loopLengths[std::size_t(next)];
    const auto grid = beatGrid();
    if (loopActive() && loopRange() && grid) {
        const double lower = loopRange()->lower;
        startLoop({lower, lower + loopLength() * grid->beatPeriod()});
    }
}

void DeckViewModel::moveLoop(double beats) {
    if (!std::isfinite(beats) || !loopRange()) return;
    const auto grid = beatGrid();
    if (!grid) return;
    const double shift = beats * grid->beatPeriod();
    const ClosedRange<double> old = *loopRange();
    const ClosedRange<double> moved{old.lower + shift, old.upper + shift};
    if (moved.lower < 0 || moved.upper > duration()) return;
    const bool carry = loopActive() && old.contains(deck->currentTime());
    loopRange = moved;
    loopActive = loopActive();
    deck->setLoop(moved, loopActive());
    // Relative, so the playhead keeps its place inside the loop to the frame.
    if (carry) deck->jump(shift);
}

void DeckViewModel::beatJump(double beats) {
    if (!std::isfinite(beats) || !hasTrack()) return;
    const auto grid = beatGrid();
    if (!grid) return;
    if (loopActive() && loopRange() && loopRange()->contains(deck->currentTime())) {
        moveLoop(beats);
        return;
    }
    // The engine clamps at the track's ends.
    deck->jump(beats * grid->beatPeriod());
}

void DeckViewModel::beginRoll(double beats) {
    if (!std::isfinite(beats) || !isPlaying()) return;
    const auto grid = beatGrid();
    if (!grid) return;
    deck->beginRoll(BeatMatch::loop(deck->currentTime(), beats, *grid, true));
    activeRoll = beats;
}

void DeckViewModel::endRoll() {
    if (!activeRoll()) return;
    deck->endRoll();
    activeRoll = std::nullopt;
}

} // namespace qf
