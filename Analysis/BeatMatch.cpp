/*
 * Compares two tracks by fractional beat position, counted from each grid's anchor. An error from
 * phaseError, positive when the follower is ahead, can go to alignedTime, which removes it in one
 * jump, or to correctionBend, which spreads it over time as a rate change. Jumps and loops need
 * one grid only.
 */
#include "Analysis/BeatMatch.h"

#include <algorithm>
#include <cmath>

#include "Analysis/Numeric.h"

namespace qf {

double BeatMatch::tempoRatio(double s, double t) {
    if (!(s > 0) || !(t > 0) || !std::isfinite(s) || !std::isfinite(t)) return 1;
    const double candidates[] = {t * 0.5, t, t * 2};
    double chosen = candidates[0];
    double best = std::abs(std::log(chosen / s));
    for (int i = 1; i < 3; ++i) {
        const double d = std::abs(std::log(candidates[i] / s));
        // From 128 to 70 BPM the candidates are 35, 70 and 140; 140 is nearest, so the ratio is
        // 1.09375.
        if (d < best) {
            best = d;
            chosen = candidates[i];
        }
    }
    return chosen / s;
}

double BeatMatch::phaseError(const BeatGrid& follower, double followerTime, double followerEffectiveBPM,
                             const BeatGrid& leader, double leaderTime, double leaderEffectiveBPM) {
    if (!(followerEffectiveBPM > 0) || !(leaderEffectiveBPM > 0)) return 0;
    const double pf = (followerTime - follower.anchor) / (60 / follower.bpm);
    const double pl = (leaderTime - leader.anchor) / (60 / leader.bpm);
    const double ratio = followerEffectiveBPM / leaderEffectiveBPM;
    // Leader beats are scaled by the nearest power of two, so half and double tempo still line up:
    // 140 against 70 gives k = 2.
    const double k = ratio > 0 ? std::exp2(numeric::roundHalfAway(std::log2(ratio))) : 1.0;
    const double x = pf - pl * k;
    const double f = x - std::floor(x);
    return f >= 0.5 ? f - 1 : f;
}

double BeatMatch::alignedTime(const BeatGrid& follower, double followerTime, double phaseError) {
    return followerTime - phaseError * 60 / follower.bpm;
}

double BeatMatch::correctionBend(double e, double b, double s, double limit) {
    if (!(b > 0) || !(s > 0)) return 0;
    // 0.1 beat ahead at 120 BPM over 2 s gives -0.025, a slower follower.
    const double x = -e * 60 / (b * s);
    return std::min(std::max(x, -limit), limit);
}

double BeatMatch::snap(double t, const BeatGrid& g) {
    const double p = 60 / g.bpm;
    const double n = numeric::roundHalfAway((t - g.anchor) / p);
    return g.anchor + p * n;
}

double BeatMatch::quantizedJump(double from, double to, const BeatGrid& grid) {
    return to + (from - snap(from, grid));
}

ClosedRange<double> BeatMatch::loop(double s, double n, const BeatGrid& g, bool quantize) {
    const double p = 60 / g.bpm;
    const double length = n <= 0.015625 ? p / 64 : n * p;
    if (!quantize) return {s, s + length};
    // At 120 BPM with anchor 0, a quarter-beat loop from 1.3 s has step 0.125 and starts at 1.25.
    const double step = std::min(p, length);
    const double start = g.anchor + step * std::floor((s - g.anchor) / step);
    return {start, start + length};
}

} // namespace qf
