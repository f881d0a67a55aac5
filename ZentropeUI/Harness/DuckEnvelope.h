#pragma once
// The music's volume under a tutorial: 0.55 under the picture, down to 0.15
// around each narration line (lines less than 1 s apart share one dip), and
// a fade to 0 over the last 2 s. The music does not come back up after the
// last dip. Pure arithmetic, any thread.
#include <filesystem>
#include <vector>

namespace qf::tutorial {

// A narration clip on the recording's timeline.
struct VoicePlacement {
    std::filesystem::path url;
    double at = 0;      // seconds from the recording's start
    double seconds = 0; // the clip's length
};

struct DuckEnvelope {
    static constexpr double kPicture = 0.55, kSpeech = 0.15;
    static constexpr double kLead = 0.35, kTail = 0.4, kMerge = 1.0, kFade = 2.0;

    struct Ramp {
        double from = 0, to = 0;
        double start = 0, end = 0; // a ramp whose ends meet is a step
        bool operator==(const Ramp&) const = default;
    };
    double startVolume = kPicture;
    std::vector<Ramp> ramps; // in time order, never overlapping

    // Placements with a non-finite `at` or `seconds` are left out.
    static DuckEnvelope make(const std::vector<VoicePlacement>& voices, double duration);
    // The volume at `t`: the start volume before the first ramp, linear along
    // a ramp, the last ramp's end volume after it.
    double gain(double t) const;
};

} // namespace qf::tutorial
