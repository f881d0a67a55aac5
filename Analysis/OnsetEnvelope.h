#pragma once
// The onset-strength curves of a track, one value per 128-sample hop: the
// full band up to 5000 Hz and the bass below about 150 Hz, each detrended and
// scaled to a unit maximum. Shared by the tempo, live-tempo, energy and
// structure stages.
#include <cstdint>
#include <vector>

namespace qf {

struct OnsetEnvelope {
    std::vector<float> full;
    std::vector<float> bass; // same length as full
    double frameRate = 1.0;  // frames per second
    double timeOffset = 0.0; // seconds that frame 0 stands for

    std::int64_t count() const { return std::int64_t(full.size()); }
    double time(double frame) const { return timeOffset + frame / frameRate; }
    double frame(double time) const { return frameRate * (time - timeOffset); }

    // The result for input too short to analyse.
    static OnsetEnvelope empty() { return {}; }

    bool operator==(const OnsetEnvelope&) const = default;
};

} // namespace qf
