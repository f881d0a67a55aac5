#pragma once
// Programme loudness of a decoded track as one gated level (dB relative to
// full scale: 10 log10 of a mean-square power, so a full-scale square wave is
// 0 dB and a full-scale sine about −3 dB), and the trim that brings an
// incoming track to the level of the one playing. Pure; any thread.
#include <cstdint>
#include <optional>
#include <span>

namespace qf {

struct Loudness {
    static constexpr double blockSeconds = 0.4;
    static constexpr double absoluteGate = 0.000001; // power, −60 dB
    static constexpr double relativeGate = 0.1;      // of the mean gated power, −10 dB

    // left and right: frameCount samples each. Absent without frames, with a
    // rate not above 0, or for digital silence.
    static std::optional<double> measure(const float* left, const float* right, std::int64_t frameCount,
                                         double sampleRate);

    // From one mean-square power per block, in track order: the blocks above
    // the absolute gate, then of those the ones above a tenth of their mean
    // (all of them when that leaves none). Absent when none passes the
    // absolute gate.
    static std::optional<double> gated(std::span<const double> powers);

    // outgoing + outgoingTrim − incoming, limited to ±limit (all dB).
    static double matchingTrim(double incoming, double outgoing, double outgoingTrim, double limit);
};

} // namespace qf
