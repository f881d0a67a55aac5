#pragma once
// A bridge clip's audio in memory: two 32-bit float channels of one length.
#include <cstdint>
#include <vector>

namespace qf {

struct ClipAudio {
    std::vector<float> left;
    std::vector<float> right; // as long as left
    double sampleRate = 0;
    double bpm = 0;
    std::int64_t beats = 0;

    std::int64_t frameCount() const { return std::int64_t(left.size()); }
    bool operator==(const ClipAudio&) const = default;
};

} // namespace qf
