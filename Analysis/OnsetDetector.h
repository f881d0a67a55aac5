#pragma once
// Spectral-flux onset envelope: how much the log-compressed magnitude
// spectrum grew since the previous frame, summed over a band.
#include "Analysis/OnsetEnvelope.h"

#include <cstdint>
#include <span>

namespace qf {

struct OnsetDetector {
    static constexpr std::int64_t frameSize = 1024;
    static constexpr std::int64_t hopSize = 128;
    static constexpr double bassLimitHz = 150.0;
    static constexpr double fullLimitHz = 5000.0;
    static constexpr float logGain = 1000.0f;        // ln(1 + 1000 m)
    static constexpr double detrendSeconds = 0.25;   // moving-average radius
    static constexpr double timeLatency = 0.034;     // added to every frame time

    // Fewer than 2 * frameSize samples, or a rate that is not a positive
    // finite number, give OnsetEnvelope::empty(). Never fails; any thread.
    static OnsetEnvelope envelope(std::span<const float> samples, double sampleRate);
};

} // namespace qf
