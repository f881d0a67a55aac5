#pragma once
// Energy rating of a whole track, 1 (calm) to 10 (flat out), from three
// measures each normalised to 0 … 1: the level of its louder half, how
// densely note onsets follow each other and how bright it sounds.
#include "Analysis/OnsetEnvelope.h"

#include <cstdint>
#include <span>

namespace qf {

struct EnergyAnalyzer {
    struct Components {
        double loudness = 0;   // level of the louder half of the windows
        double density = 0;    // onset peaks per second, relative to peaksPerSecond
        double brightness = 0; // RMS of the first difference relative to the RMS level

        bool operator==(const Components&) const = default;
    };

    static constexpr double windowSeconds = 0.5;
    static constexpr float levelFloor = 0.000001f;  // −120 dB
    static constexpr double quietDB = -30.0;        // loudness 0 at and below
    static constexpr double loudnessSpanDB = 22.0;  // loudness 1 from −8 dB
    static constexpr float peakThreshold = 0.15f;   // envelope value a peak must exceed
    static constexpr double peakSpacingSeconds = 0.1;
    static constexpr double peaksPerSecond = 6.0;   // density 1
    static constexpr double brightnessScale = 0.7;  // difference/level ratio for brightness 1
    static constexpr double loudnessWeight = 0.5;
    static constexpr double densityWeight = 0.3;
    static constexpr double brightnessWeight = 0.2;

    // samples: one channel; envelope: the onset envelope of the same samples
    // (only `full` and `frameRate` are read). No samples or a rate that is
    // not a positive finite number give (0, 0, 0). A component that comes out
    // not a number (damaged samples) counts as 0. Any thread.
    static Components components(std::span<const float> samples, double sampleRate, const OnsetEnvelope& envelope);

    // clamp(round((0.5 loudness + 0.3 density + 0.2 brightness) × 9 + 1), 1, 10),
    // halves away from zero; components that are not numbers rate 1.
    static std::int64_t rating(const Components& c);
    static std::int64_t energy(std::span<const float> samples, double sampleRate, const OnsetEnvelope& envelope) {
        return rating(components(samples, sampleRate, envelope));
    }

    // The onset peaks of an envelope curve: values above peakThreshold that
    // no earlier neighbour beats and the next one falls from, at least
    // minSpacing frames after the last counted peak.
    static std::int64_t peakCount(std::span<const float> values, std::int64_t minSpacing);
};

} // namespace qf
