/*
 * Turns mono samples into normalised twelve-class frames, then ranks all 24 major and minor keys
 * against one twelve-value profile. chroma() builds the bin table once with pitchMap(), fills the
 * frames, and silences quiet ones in a second pass, because the threshold depends on the energy of
 * every frame. The frame overload of detect() reduces frames through summary() and passes the
 * result to the span overload, which scores candidates with pearson() and rates the winner's lead
 * with confidence(). Nothing is kept between calls.
 */
#include "Analysis/KeyDetector.h"

#include "Analysis/RealFFT.h"
#include "Analysis/Signal.h"

#include "Analysis/Numeric.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qf {
namespace {

using numeric::truncClamped;

// meanX comes from the caller because the same x is scored against all 24 rotated profiles.
double pearson(const std::array<float, 12>& x, float meanX, const std::array<float, 12>& y) {
    float sumY = 0.0f;
    for (float v : y) sumY += v;
    const float meanY = sumY / 12.0f;
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (std::size_t k = 0; k < 12; ++k) {
        const double dx = double(x[k] - meanX);
        const double dy = double(y[k] - meanY);
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    // A flat input has no spread, so the quotient would be 0/0; it counts as uncorrelated instead.
    // The negated tests also catch NaN.
    if (!(sxx > 0.0) || !(syy > 0.0)) return 0.0;
    return sxy / std::sqrt(sxx * syy);
}

} // namespace

std::vector<KeyDetector::PitchBin> KeyDetector::pitchMap(double sampleRate) {
    std::vector<PitchBin> map;
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return map;
    // Computed once per call instead of a logarithm per bin per frame.
    const double binWidth = sampleRate / double(frameSize);
    const std::int64_t binCount = frameSize / 2;
    // Bin 0 must stay out: its frequency is 0 and the logarithm below would be minus infinity.
    const std::int64_t lo = std::max<std::int64_t>(truncClamped(lowestHz / binWidth, 0, binCount), 1);
    const std::int64_t hi = std::min(binCount - 1, truncClamped(highestHz / binWidth, 0, binCount));
    for (std::int64_t k = lo; k <= hi; ++k) {
        // MIDI note number, 69 at 440 Hz. At 44100 Hz, bin 41 lies at 441.4 Hz, giving note 69.06,
        // weight about 0.89 and pitch class 69 % 12 = 9.
        const double note = 12.0 * std::log2(double(k) * binWidth / 440.0) + 69.0;
        const double nearest = std::round(note); // halves away from zero
        const float weight = float(1.0 - 2.0 * std::abs(note - nearest));
        if (!(weight > 0.0f)) continue;
        const auto semitone = std::int64_t(nearest);
        map.push_back({std::size_t(k), std::size_t(((semitone % 12) + 12) % 12), weight});
    }
    return map;
}

ChromaFrames KeyDetector::chroma(std::span<const float> samples, double sampleRate) {
    ChromaFrames out;
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return out; // no frames, rate 1, offset 0
    out.frameRate = sampleRate / double(hopSize);
    // Time of the first frame's centre, not its start. Rate and offset are set before the length
    // check, so a short input still reports them.
    out.timeOffset = double(frameSize / 2) / sampleRate;
    const auto n = std::int64_t(samples.size());
    if (n < frameSize) return out;

    RealFFT fft(frameSize);
    const auto map = pitchMap(sampleRate);
    // Only whole frames count: 5119 samples give one, 5120 give two.
    const std::int64_t frames = (n - frameSize) / hopSize + 1;
    out.count = frames;
    out.values.assign(std::size_t(frames) * ChromaFrames::classes, 0.0f);
    std::vector<float> energy(std::size_t(frames), 0.0f);
    std::vector<float> mags(std::size_t(fft.binCount()));

    for (std::int64_t j = 0; j < frames; ++j) {
        fft.magnitudes(samples.data() + j * hopSize, mags.data());
        std::array<float, 12> c{};
        float total = 0.0f;
        for (const auto& entry : map) {
            // The square root keeps loud partials from dominating: a magnitude of 100 counts ten
            // times as much as 1, not a hundred times.
            const float v = entry.weight * std::sqrt(mags[entry.bin]);
            c[entry.pitchClass] += v;
            total += v;
        }
        // Damaged samples (NaN, infinity) leave their frames silent instead
        // of poisoning the whole track's profile.
        if (!std::isfinite(total)) continue;
        // Frames skipped above keep energy 0 and still take part in the median below.
        energy[std::size_t(j)] = total;
        float largest = 0.0f;
        for (float v : c)
            if (v > largest) largest = v;
        if (!(largest > 0.0f)) continue;
        float* frame = out.values.data() + std::size_t(j) * ChromaFrames::classes;
        for (std::size_t p = 0; p < 12; ++p) frame[p] = c[p] / largest;
    }

    // With a median of 50, frames under 5 are cleared. A median of 0 clears nothing, since no
    // energy is negative.
    const float threshold = gateFraction * Signal::percentile(energy, 0.5);
    for (std::int64_t j = 0; j < frames; ++j)
        if (energy[std::size_t(j)] < threshold) {
            float* frame = out.values.data() + std::size_t(j) * ChromaFrames::classes;
            std::fill(frame, frame + ChromaFrames::classes, 0.0f);
        }
    return out;
}

std::optional<KeyEstimate> KeyDetector::detect(std::span<const float> summary) {
    if (summary.size() != 12) return std::nullopt;
    std::array<float, 12> x{};
    float largest = 0.0f;
    float sumX = 0.0f;
    for (std::size_t k = 0; k < 12; ++k) {
        if (!std::isfinite(summary[k])) return std::nullopt;
        x[k] = summary[k];
        largest = std::max(largest, x[k]);
        sumX += x[k];
    }
    if (!(largest > 0.0f)) return std::nullopt;
    const float meanX = sumX / 12.0f;

    struct Candidate {
        MusicalKey key;
        double r;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(24);
    for (std::int64_t tonic = 0; tonic < 12; ++tonic)
        for (bool minor : {false, true}) {
            const auto& profile = minor ? minorProfile : majorProfile;
            std::array<float, 12> y{};
            // Rotates the profile so its degree 0 falls on the tonic: for tonic 9, k = 9 reads
            // degree 0 and k = 0 reads degree 3. Adding 12 first keeps the unsigned subtraction
            // from wrapping.
            for (std::size_t k = 0; k < 12; ++k) y[k] = profile[(k + 12 - std::size_t(tonic)) % 12];
            candidates.push_back({MusicalKey(tonic, minor), pearson(x, meanX, y)});
        }
    // Stable, so equal correlations keep the build order: lower tonic first, major before minor.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.r > b.r; });
    const double best = candidates[0].r;
    return KeyEstimate{candidates[0].key, confidence(best, candidates[1].r), best};
}

std::optional<KeyEstimate> KeyDetector::detect(const ChromaFrames& chroma) {
    const auto s = chroma.summary();
    return detect(std::span<const float>(s));
}

// A best of 0.8 against 0.7 gives 0.5; against 0.6 it already reaches 1.
double KeyDetector::confidence(double best, double second) {
    if (!(best > 0.0)) return 0.0;
    return std::min(std::max((best - second) / best * double(confidenceGain), 0.0), 1.0);
}

} // namespace qf
