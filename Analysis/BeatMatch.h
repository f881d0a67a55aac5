#pragma once
// The arithmetic of beat-matching two decks: which tempo multiple to match,
// how far one deck's beats are from the other's, how to bend that away, and
// how to quantise jumps and loops to a grid. Tempos in BPM, times in seconds,
// phases in beats of the follower. An effective tempo is the track tempo
// times the deck's playback rate. Pure functions, no state.
#include "Analysis/BeatGrid.h"
#include "Analysis/ClosedRange.h"

namespace qf {

struct BeatMatch {
    // The playback-rate ratio that brings the source to half, equal or double
    // the target tempo, whichever is nearest on a log scale (ties keep the
    // lower). 1 when either tempo is not positive and finite.
    static double tempoRatio(double sourceBPM, double targetBPM);

    // Beat-phase offset of the follower against the leader in follower beats,
    // in [-0.5, 0.5); 0 when either effective tempo is not above 0.
    static double phaseError(const BeatGrid& follower, double followerTime, double followerEffectiveBPM,
                             const BeatGrid& leader, double leaderTime, double leaderEffectiveBPM);

    // The follower time with that phase error removed.
    static double alignedTime(const BeatGrid& follower, double followerTime, double phaseError);

    // Rate offset (fraction of the playback rate) that removes the error over
    // `seconds`, limited to [-limit, limit]; 0 when the tempo or the time is not above 0.
    static double correctionBend(double phaseError, double trackBPM, double seconds, double limit);

    // The time of the grid's nearest beat (halves away from zero).
    static double snap(double t, const BeatGrid& grid);

    // A jump target that keeps the current offset from the beat.
    static double quantizedJump(double from, double to, const BeatGrid& grid);

    // A loop of `beats` beats from `start` (1/64 beat at the least). Quantised,
    // it starts on the step boundary at or before `start`, the step being a
    // beat or the loop's own length when shorter.
    static ClosedRange<double> loop(double start, double beats, const BeatGrid& grid, bool quantize);
};

} // namespace qf
