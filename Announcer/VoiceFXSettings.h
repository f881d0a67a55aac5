#pragma once
// The parameter record a voice-effect preset sets on the effect chain.
#include <cstdint>
#include <optional>

namespace qf::announcer {

struct VoiceFXSettings {
    struct Distortion {
        std::int32_t preset; // 20 small speaker, 3 torn cone, 19 ring modulator, 6 decimator
        float mix;           // wet, percent
        bool operator==(const Distortion&) const = default;
    };
    struct Reverb {
        std::int32_t preset; // 2 room, 3 medium hall, 4 large hall, 5 plate, 8 cathedral
        float mix;
        bool operator==(const Reverb&) const = default;
    };
    struct Delay {
        double time;    // seconds
        float feedback; // percent
        float mix;      // percent
        bool operator==(const Delay&) const = default;
    };

    float semitones = 0;
    float highPassHz = 80;
    std::optional<float> lowPassHz; // absent: that band is bypassed
    float lowShelfDB = 0;           // at 140 Hz
    float presenceDB = 0;           // peak at 3200 Hz
    std::optional<Distortion> distortion;
    std::optional<Reverb> reverb;
    std::optional<Delay> delay;
    bool compress = true;

    bool operator==(const VoiceFXSettings&) const = default;
};

} // namespace qf::announcer
