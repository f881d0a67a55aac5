#pragma once
// Pitch-class profiles of a track, one frame of 12 values per 1024-sample hop
// (0 = C … 11 = B, each frame scaled to a largest value of 1; quiet frames
// all 0). Made by KeyDetector::chroma; read by the key and downbeat searches.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qf {

struct ChromaFrames {
    static constexpr std::size_t classes = 12;

    std::vector<float> values; // classes values per frame, frame after frame
    std::int64_t count = 0;
    double frameRate = 1.0;  // frames per second
    double timeOffset = 0.0; // seconds of the centre of frame 0

    // Frame j stands for timeOffset + j / frameRate. An index outside
    // 0 … count − 1 is a programming error and stops the program.
    std::span<const float, classes> frame(std::int64_t index) const;

    // Per-class mean of the frames whose times lie in [from, to]; 12 zeros
    // when there are none.
    std::array<float, classes> mean(double from, double to) const;

    // Per-class sum over all frames scaled to a largest value of 1; 12 zeros
    // without frames.
    std::array<float, classes> summary() const;

    bool operator==(const ChromaFrames&) const = default;

private:
    // count, unless values holds fewer whole frames (a hand-made value).
    std::int64_t storedFrames() const {
        const auto stored = std::int64_t(values.size() / classes);
        return count <= 0 ? 0 : count < stored ? count : stored;
    }
};

} // namespace qf
