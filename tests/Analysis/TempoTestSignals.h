#pragma once
// Synthetic inputs for the tempo and live-tempo tests: click tracks and onset
// envelopes whose tempo is known exactly.
#include <cmath>
#include <cstddef>
#include <vector>

#include "Analysis/OnsetEnvelope.h"

namespace qf::testing {

constexpr double analysisRate = 11025.0;
constexpr double envelopeRate = analysisRate / 128; // onset frames per second

// Short decaying clicks (10 samples) every `interval` seconds from `first`.
inline std::vector<float> clickTrack(double seconds, double interval, double first = 0.0) {
    std::vector<float> v(std::size_t(seconds * analysisRate), 0.0f);
    for (double t = first; t < seconds; t += interval) {
        const auto start = std::size_t(std::llround(t * analysisRate));
        for (std::size_t k = 0; k < 10 && start + k < v.size(); ++k) v[start + k] = 1.0f - 0.1f * float(k);
    }
    return v;
}

// An envelope with a unit pulse at every beat of `bpm` from `firstBeat`
// seconds, split linearly between the two frames around its exact position.
// tempoAt, when given, lets the tempo change with time (beats per minute at
// the time of each beat).
template <class TempoAt>
OnsetEnvelope pulseEnvelope(std::size_t frames, TempoAt tempoAt, double firstBeat = 0.0, double timeOffset = 0.0) {
    OnsetEnvelope e;
    e.full.assign(frames, 0.0f);
    e.frameRate = envelopeRate;
    e.timeOffset = timeOffset;
    for (double t = firstBeat;; t += 60 / tempoAt(t)) {
        const double x = (t - timeOffset) * envelopeRate;
        if (x >= double(frames) - 1) break;
        if (x < 0) continue;
        const auto i = std::size_t(x);
        const float frac = float(x - double(i));
        e.full[i] += 1.0f - frac;
        e.full[i + 1] += frac;
    }
    e.bass = e.full;
    return e;
}

inline OnsetEnvelope pulseEnvelope(std::size_t frames, double bpm, double firstBeat = 0.0, double timeOffset = 0.0) {
    return pulseEnvelope(frames, [bpm](double) { return bpm; }, firstBeat, timeOffset);
}

} // namespace qf::testing
