#pragma once
// The three-band waveform the deck and overview views draw: per short time
// bin, the peak level of the bass (below 200 Hz), middle (200–3000 Hz) and
// treble (above 3000 Hz) bands and of the whole signal, each scaled to 0 … 1.
#include <cstdint>
#include <span>
#include <vector>

namespace qf {

struct WaveformData {
    double binsPerSecond = 1;
    std::vector<float> low;
    std::vector<float> mid;
    std::vector<float> high;
    std::vector<float> peak;

    // The four lists must have one length; anything else is a programming
    // error and stops the program.
    WaveformData(double binsPerSecond, std::vector<float> low, std::vector<float> mid, std::vector<float> high,
                 std::vector<float> peak);

    // binsPerSecond 1 and no bins.
    static WaveformData empty() { return WaveformData(1, {}, {}, {}, {}); }

    std::int64_t count() const { return std::int64_t(peak.size()); }
    double duration() const { return double(count()) / binsPerSecond; }

    // At most `target` bins, each the largest of the source bins it covers;
    // the duration stays. A target of 0 or less, or not below count(),
    // returns the waveform unchanged.
    WaveformData downsampled(std::int64_t target) const;

    bool operator==(const WaveformData&) const = default;
};

// One second-order section: y = b0 x + b1 x₁ + b2 x₂ − a1 y₁ − a2 y₂.
struct BiquadCoefficients {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    // Butterworth-style sections (Q = 1/√2) at corner fc for this rate.
    static BiquadCoefficients lowPass(double fc, double sampleRate);
    static BiquadCoefficients highPass(double fc, double sampleRate);
    // RBJ cookbook shelf (slope 1) and peak; at 0 dB both are the identity.
    static BiquadCoefficients lowShelf(double fc, double gainDB, double sampleRate);
    static BiquadCoefficients peak(double fc, double q, double gainDB, double sampleRate);

    bool operator==(const BiquadCoefficients&) const = default;
};

// Cascaded biquads with state that carries across process() calls, so
// consecutive blocks filter as one signal. One owner, one thread at a time.
class BiquadChain {
public:
    explicit BiquadChain(std::vector<BiquadCoefficients> sections);
    BiquadChain(const BiquadChain&) = delete;
    BiquadChain& operator=(const BiquadChain&) = delete;

    // Filters the first count values of in into out (which may be in).
    // Allocates nothing.
    void process(const float* in, float* out, std::int64_t count);
    void process(std::span<const float> in, std::span<float> out, std::int64_t count) {
        process(in.data(), out.data(), count);
    }

private:
    std::vector<BiquadCoefficients> sections_;
    // x₁, x₂ of the input, then y₁, y₂ of each section (a section's output
    // history is the next one's input history): 2 × sections + 2 values.
    std::vector<double> delay_;
};

struct WaveformAnalyzer {
    static constexpr double defaultBinsPerSecond = 150;
    static constexpr double lowCrossover = 200;   // Hz
    static constexpr double highCrossover = 3000; // Hz
    static constexpr std::int64_t binsPerBlock = 512;

    // left and right: frameCount samples each. A frame count, rate or bin
    // rate not above 0 gives WaveformData::empty(). The result's
    // binsPerSecond is the rate actually used: sampleRate / samples per bin.
    // Any thread, several at once.
    static WaveformData analyze(const float* left, const float* right, std::int64_t frameCount, double sampleRate,
                                double binsPerSecond = defaultBinsPerSecond);

    // Samples per bin: max(1, round(sampleRate / binsPerSecond)).
    static std::int64_t samplesPerBin(double sampleRate, double binsPerSecond);
};

} // namespace qf
