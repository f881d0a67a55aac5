#pragma once
// Key detection: chroma frames from the mono stream, then the best of the 24
// major and minor keys by correlation of the track's profile with the key
// profiles.
#include "Analysis/ChromaFrames.h"
#include "Analysis/MusicalKey.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qf {

struct KeyEstimate {
    MusicalKey key;
    double confidence = 0.0;  // 0 … 1: how clearly the best key beats the second
    double correlation = 0.0; // the best key's Pearson correlation, −1 … 1

    bool operator==(const KeyEstimate&) const = default;
};

struct KeyDetector {
    static constexpr std::int64_t frameSize = 4096;
    static constexpr std::int64_t hopSize = 1024;
    static constexpr double lowestHz = 55.0;
    static constexpr double highestHz = 1760.0;
    static constexpr float gateFraction = 0.1f; // of the median frame energy
    static constexpr float confidenceGain = 4.0f;

    // Weights of the twelve scale degrees, degree 0 = the tonic.
    static constexpr std::array<float, 12> majorProfile = {5.0f, 2.0f, 3.5f, 2.0f, 4.5f, 4.0f,
                                                           2.0f, 4.5f, 2.0f, 3.5f, 1.5f, 4.0f};
    static constexpr std::array<float, 12> minorProfile = {5.0f, 2.0f, 3.5f, 4.5f, 2.0f, 4.0f,
                                                           2.0f, 4.5f, 3.5f, 2.0f, 1.5f, 4.0f};

    // A spectrum bin between lowestHz and highestHz, its pitch class and a
    // weight falling from 1 at a semitone's centre to 0 halfway to the next.
    struct PitchBin {
        std::size_t bin;
        std::size_t pitchClass;
        float weight;
    };
    // The bins of a frameSize spectrum at this rate that count, ascending;
    // bins exactly between two semitones are left out.
    static std::vector<PitchBin> pitchMap(double sampleRate);

    // Never fails; fewer than frameSize samples give no frames. Any thread.
    static ChromaFrames chroma(std::span<const float> samples, double sampleRate);

    // Absent unless the profile holds exactly 12 finite values, one above 0.
    static std::optional<KeyEstimate> detect(std::span<const float> summary);
    static std::optional<KeyEstimate> detect(const ChromaFrames& chroma);

    // How clearly the best correlation beats the second: 4 (r1 − r2) / r1
    // clamped to 0 … 1; 0 when r1 is not above 0.
    static double confidence(double best, double second);
};

} // namespace qf
