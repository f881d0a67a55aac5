#pragma once
// The per-tick part of play counting: which decks are audible and which
// counters report a play. The app model's historyTick() (tick step 3, after
// syncTick) moves its lastHistoryTick with advanceClock, stops there in
// developer mode, takes crossfaderGains(crossfader, crossfaderCurve) (the
// user's curve, never automixCurve) and hands each play to logPlay.
//
// Main thread by use; pure apart from the counters it advances.
#include "Library/LibraryDate.h"
#include "Library/OnAirCounter.h"

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qf {

namespace playHistory {

// The interval since the last step, and the clock moved on to `uptime`
// (also in developer mode, so counting resumes cleanly after it).
double advanceClock(double& lastHistoryTick, double uptime);

// Heard by the audience: playing, g × v × v above 0.1 and the master above
// 0.05, strictly. A NaN anywhere is not audible.
bool isAudible(bool playing, double gain, double volume, double masterVolume);

// What one deck shows of itself for a step.
struct Deck {
    bool hasTrack = false;
    bool isBridge = false; // bridge clips are never reported
    bool isPlaying = false;
    double volume = 0;
    OnAirCounter* onAir = nullptr;
};

struct Play {
    std::size_t deck;
    LibraryDate startedAt;
};

// Advances the counter of every deck holding a non-bridge track, side A's
// gain for even indices and side B's for odd ones, and gives the plays that
// this step completes, in deck order.
std::vector<Play> countStep(std::span<const Deck> decks, std::pair<double, double> gains, double masterVolume,
                            double step, LibraryDate now);

} // namespace playHistory

} // namespace qf
