#pragma once
// The voice chain's effect units: offline, one owner, stereo, in place.
// Construction allocates (delay lines, filter state); process() allocates
// nothing, so a chain is built once per voice and then only fed blocks.
#include "Analysis/WaveformAnalyzer.h"
#include "Announcer/AnnouncerError.h"
#include "Announcer/VoiceFXSettings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qf::announcer::effects {

constexpr double kRate = 44100;
// The most frames a unit is handed at once.
constexpr std::int64_t kBlockFrames = 4096;

// The whole voice, pitched by 2^(semitones ÷ 12) at its own speed on Rubber
// Band (offline, on the calling thread), keeping the frame count exactly.
// 0 semitones leaves the samples untouched.
Result<void> pitchShift(float* left, float* right, std::int64_t frames, double semitones);

// High-pass, optional low-pass (Q 1/√2), a low shelf at 140 Hz and a
// 1.2-octave peak at 3200 Hz.
class Equalizer {
public:
    static constexpr double shelfHz = 140, presenceHz = 3200;
    static double presenceQ(); // 1 ÷ (2 sinh(ln 2 ÷ 2 × 1.2)) ≈ 1.168
    explicit Equalizer(const VoiceFXSettings& settings);
    void process(float* left, float* right, std::int64_t frames);

private:
    static std::vector<BiquadCoefficients> sections(const VoiceFXSettings& s);
    BiquadChain left_, right_;
};

// Stereo-linked, decibel-domain: above −22 dB the gain falls by (level + 22)
// × (1 − 1 ÷ 5.5) dB, so a 0 dBFS peak settles at −18 dBFS. Attack 3 ms,
// release 120 ms, no make-up gain or look-ahead.
class Compressor {
public:
    static constexpr double thresholdDB = -22, ratio = 5.5, attack = 0.003, release = 0.12, floorDB = -120;
    Compressor();
    void process(float* left, float* right, std::int64_t frames);

private:
    double attackCoefficient_, releaseCoefficient_;
    double envelope_ = floorDB;
};

// The four distortion presets the voices use, mixed wet/dry by percent.
class Distortion {
public:
    static constexpr std::int32_t smallSpeaker = 20, tornCone = 3, ringModulator = 19, decimator = 6;
    Distortion(std::int32_t preset, float mixPercent);
    void process(float* left, float* right, std::int64_t frames);

private:
    float wet(std::size_t channel, float x) const;
    std::int32_t preset_;
    double mix_;
    std::int64_t frame_ = 0;
    std::array<float, 2> held_{0, 0};
    // The small speaker's band: 300 Hz high-pass, 3400 Hz low-pass.
    std::optional<BiquadChain> bandLeft_, bandRight_;
    std::vector<float> scratch_;
};

// A delay line of round(time × 44100) frames; its output, through a 6 kHz
// low-pass, is the wet signal and is fed back by feedback percent.
class Delay {
public:
    static constexpr double cutoffHz = 6000;
    Delay(double time, float feedbackPercent, float mixPercent);
    std::int64_t length() const { return std::int64_t(left_.line.size()); }
    void process(float* left, float* right, std::int64_t frames);

private:
    struct Channel {
        std::vector<float> line;
        BiquadChain lowPass;
    };
    void run(Channel& c, float* x, std::int64_t frames) const;
    double feedback_, mix_;
    std::size_t at_ = 0;
    Channel left_, right_;
};

// Eight damped feedback combs in parallel, then four all-passes, per channel,
// fed the pre-delayed mid signal; every comb falls 60 dB in RT60.
class Reverb {
public:
    struct Set {
        std::int32_t preset;
        double rt60, preDelay, damping;
    };
    static constexpr std::array<Set, 5> sets{{
        {2, 0.9, 0.010, 0.5},
        {3, 1.6, 0.020, 0.4},
        {4, 2.4, 0.030, 0.35},
        {5, 1.4, 0.000, 0.2},
        {8, 4.0, 0.060, 0.3},
    }};
    static constexpr std::array<std::int64_t, 8> combLengths{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr std::array<std::int64_t, 4> allPassLengths{556, 441, 341, 225};
    static constexpr std::int64_t rightSpread = 23;
    static const Set& set(std::int32_t preset); // one of the five numbers

    Reverb(std::int32_t preset, float mixPercent);
    void process(float* left, float* right, std::int64_t frames);

private:
    struct Comb {
        std::vector<float> line;
        std::size_t at = 0;
        float feedback = 0, store = 0;
    };
    struct AllPass {
        std::vector<float> line;
        std::size_t at = 0;
    };
    struct Channel {
        std::array<Comb, 8> combs;
        std::array<AllPass, 4> allPasses;
        float run(float in, float damping);
    };
    Set set_;
    double mix_;
    std::vector<float> preDelay_;
    std::size_t preAt_ = 0;
    Channel left_, right_;
};

} // namespace qf::announcer::effects
