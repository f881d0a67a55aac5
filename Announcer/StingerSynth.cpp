// Compiled with -ffp-contract=off: every product and sum is rounded as
// written, so the samples are the same on every build.
#include "Announcer/StingerSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qf::announcer {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRate = StingerSynth::sampleRate;

// Truncates, so 0.004 s, which is 176.4 frames, gives 176.
std::int64_t frames(double seconds) { return static_cast<std::int64_t>(seconds * kRate); }

// A 64-bit LCG (wrapping is the modulo 2⁶⁴), one value in [−1, 0.9999] per call.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed) {}
    double next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // The shift drops the lowest bit, which in this generator merely alternates between 0 and
        // 1. A remainder of 15000 then gives 15000 / 10000 − 1 = 0.5.
        return double((state_ >> 1) % 20000) / 10000.0 - 1.0;
    }

private:
    std::uint64_t state_;
};

// Phase advanced before the sine is taken, so the first sample already
// carries one step.
class Oscillator {
public:
    // Adding up a step per sample keeps the wave continuous while the frequency changes; computing
    // sine of frequency × time would make the phase jump during a sweep.
    double advance(double frequency) {
        phase_ += kTwoPi * frequency / kRate;
        return phase_;
    }

private:
    double phase_ = 0;
};

} // namespace

StingerSynth::Pair StingerSynth::samples(StingerSound sound) {
    switch (sound.value()) {
    case StingerSound::airHorn: return stereo(airHorn(), 0.004);
    case StingerSound::siren: return stereo(siren(), 0.002);
    case StingerSound::laser: return stereo(laser(), 0.006);
    case StingerSound::riser: return riser();
    case StingerSound::impact: {
        // Computed once and used for both channels, so the impact has no delay between left and
        // right.
        Samples mono = impact();
        return {mono, mono};
    }
    case StingerSound::reverseSwell: return stereo(reverseSwell(), 0.003);
    }
    // Reached only with a value outside the enum; both channels are then empty.
    return {};
}

StingerSynth::Pair StingerSynth::stereo(const Samples& mono, double width) {
    const std::int64_t d = frames(width);
    if (d < 1) return {mono, mono};
    Samples right(mono.size(), 0.0f);
    const auto shift = std::size_t(d);
    // Testing i + shift avoids an unsigned subtraction that would wrap for an input shorter than
    // the delay. Such an input leaves the right channel silent.
    for (std::size_t i = 0; i + shift < mono.size(); ++i) right[i + shift] = mono[i];
    return {mono, right};
}

StingerSynth::Samples StingerSynth::airHorn() {
    // 1.7 s. The last blast ends at 0.72 + 0.85 = 1.57 s, and the zeros after it remain as a
    // silent tail.
    constexpr std::int64_t count = 74970;
    Samples out(count, 0.0f);
    struct Blast {
        double start, length;
    };
    constexpr Blast blasts[] = {{0.00, 0.16}, {0.24, 0.16}, {0.48, 0.16}, {0.72, 0.85}};
    constexpr double tones[] = {466.2, 470.0, 698.5};
    for (const Blast& b : blasts) {
        const std::int64_t first = frames(b.start);
        const std::int64_t length = frames(b.length);
        double phase[3] = {0, 0, 0};
        for (std::int64_t j = 0; j < length; ++j) {
            const std::int64_t at = first + j;
            if (at >= count) break;
            const double t = double(j) / kRate;
            // Only the long blast sags in pitch: from 0.60 s on the factor falls, reaching 1 −
            // 0.12 × 0.25 = 0.97 at its end.
            const double factor = b.length > 0.5 ? 1.0 - 0.12 * std::max(0.0, t - b.length + 0.25) : 1.0;
            const double v = 1.0 + 0.004 * std::sin(kTwoPi * 6.0 * t);
            double sum = 0;
            for (int o = 0; o < 3; ++o) {
                phase[o] += kTwoPi * tones[o] * factor * v / kRate;
                double saw = 0;
                // Twelve harmonics approximate a sawtooth. The highest is about 12 × 698.5 = 8382
                // Hz, well under half the sample rate, so the sum itself does not alias.
                for (int k = 1; k <= 12; ++k) saw += std::sin(double(k) * phase[o]) / double(k);
                sum += saw;
            }
            const double x = 1.6 * 0.6 * sum;
            const double y = std::tanh(x / 3.0);
            // Rises over 12 ms and falls over the last 40 ms, so a blast neither starts nor stops
            // with a click. In a 0.16 s blast, t = 0.14 gives 0.02 / 0.04 = 0.5.
            const double envelope = std::min(t / 0.012, 1.0) * std::min((b.length - t) / 0.04, 1.0);
            out[std::size_t(at)] = float(double(out[std::size_t(at)]) + envelope * y);
        }
    }
    return out;
}

StingerSynth::Samples StingerSynth::siren() {
    constexpr std::int64_t count = 97020;
    Samples out(count);
    Oscillator osc;
    for (std::int64_t i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        // The quarter-turn offset starts the sweep at its lowest point, 760 − 360 = 400 Hz. It
        // peaks at 1120 Hz half a cycle later, at about 0.36 s.
        const double f = 760.0 + 360.0 * std::sin(kTwoPi * 1.4 * t - kTwoPi / 4.0);
        const double phase = osc.advance(f);
        // The 2.2 in the fade is the length in seconds and belongs to count (97020 / 44100);
        // change both together.
        out[std::size_t(i)] = float(std::min(t / 0.05, 1.0) * std::min((2.2 - t) / 0.3, 1.0) * 0.7 *
                                    std::tanh(2.2 * std::sin(phase)));
    }
    return out;
}

StingerSynth::Samples StingerSynth::laser() {
    constexpr std::int64_t count = 31752;
    constexpr std::int64_t zapLength = 8820;
    Samples out(count, 0.0f);
    for (int z = 0; z < 3; ++z) {
        const std::int64_t first = static_cast<std::int64_t>(double(z) * 0.26 * kRate);
        // A new oscillator for each zap, so all three start from the same phase and sound alike.
        Oscillator osc;
        for (std::int64_t j = 0; j < zapLength; ++j) {
            const std::int64_t at = first + j;
            if (at >= count) break;
            const double t = double(j) / kRate;
            // Falls from 3560 Hz to about 367 Hz over the 0.2 s of a zap.
            const double phase = osc.advance(160.0 + 3400.0 * std::exp(-14.0 * t));
            out[std::size_t(at)] = float(std::exp(-7.0 * t) * std::min(t / 0.002, 1.0) *
                                         (std::sin(phase) + 0.3 * std::sin(2.0 * phase)) * 0.8);
        }
    }
    return out;
}

StingerSynth::Pair StingerSynth::riser() {
    const std::int64_t count = frames(2.8); // 123479: 2.8 × 44100 is just below 123480
    Samples left(std::size_t(count), 0.0f), right(std::size_t(count), 0.0f);
    Noise noise(24301);
    Oscillator osc;
    double l = 0, r = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        const double p = t / 2.8;
        // Coefficient of a one-pole low-pass whose cutoff opens from 300 to 9300 Hz. The share of
        // new input, 1 − c, grows from about 0.04 to 0.73, so the noise brightens as it rises.
        const double c = std::exp(-kTwoPi * (300.0 + 9000.0 * (p * p)) / kRate);
        // Exponential sweep from 180 Hz to 180 × 12 = 2160 Hz, at an even pace in musical pitch.
        const double s = 0.35 * std::sin(osc.advance(180.0 * std::pow(12.0, p)));
        const double a = p * p * std::min((2.8 - t) / 0.02, 1.0);
        // Drawn once per sample and shared by both channels; a second draw would change the whole
        // sequence and so the sound.
        const double n = noise.next();
        l += (n - l) * (1.0 - c);
        r += (0.9 * n - r) * (1.0 - c);
        left[std::size_t(i)] = float(a * (s + 0.7 * l));
        right[std::size_t(i)] = float(a * (s + 0.7 * r));
    }
    return {std::move(left), std::move(right)};
}

StingerSynth::Samples StingerSynth::impact() {
    constexpr std::int64_t count = 88200;
    Samples out(count);
    Noise noise(2816);
    Oscillator osc;
    for (std::int64_t i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        // Drops from 127 Hz towards 32 Hz and is near 36 Hz at the end of the 2 s.
        const double phase = osc.advance(32.0 + 95.0 * std::exp(-1.6 * t));
        const double body = std::exp(-1.7 * t) * std::sin(phase);
        // Decays far faster than the body: after 0.1 s the factor is about 0.01, so the noise
        // colours only the attack.
        const double click = std::exp(-45.0 * t) * noise.next() * 0.8;
        out[std::size_t(i)] = float(std::min(t / 0.001, 1.0) * std::tanh(1.8 * (body + click)));
    }
    return out;
}

StingerSynth::Samples StingerSynth::reverseSwell() {
    constexpr std::int64_t count = 70560;
    Samples out(count);
    Noise noise(12648430);
    double previous = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        const double n = noise.next();
        const double swell = t / 1.6;
        // Subtracting most of the previous value weakens low frequencies (a constant input keeps
        // 0.15) and lifts high ones (an alternating input reaches 1.85). The cubic swell is 0.125
        // at half time and loudest at the end.
        out[std::size_t(i)] = float((n - 0.85 * previous) * (swell * swell * swell) * 0.7);
        previous = n;
    }
    return out;
}

} // namespace qf::announcer
