// The feature computation, kept apart from the value type and its blob.
#include "Analysis/OnsetEnvelope.h"
#include "Analysis/RealFFT.h"
#include "Analysis/StructureFeatures.h"

#include "Analysis/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace qf {
namespace {

// Root mean square in one fixed order (double sum, float result).
float rms(const float* x, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += double(x[i]) * double(x[i]);
    return float(std::sqrt(sum / double(n)));
}

float sum(const float* x, std::size_t from, std::size_t to) {
    float s = 0.0f;
    for (std::size_t k = from; k < to; ++k) s += x[k];
    return s;
}

std::uint8_t powerByte(float power) {
    constexpr float floor = 1e-12f; // −120 dB
    return StructureFeatures::levelByte(10.0 * std::log10(double(power > floor ? power : floor)));
}

// An index from a position, truncated towards zero and limited to 0 … limit
// (not a number giving 0), so any rate or envelope timing stays defined.
std::size_t truncatedIndex(double position, std::size_t limit) {
    const double t = std::trunc(position);
    if (!(t > 0.0)) return 0;
    return t >= double(limit) ? limit : std::size_t(t);
}

std::uint8_t byteOf(double value) {
    const double r = numeric::roundHalfAway(value);
    if (!(r > 0.0)) return 0;
    return r >= 255.0 ? 255 : std::uint8_t(r);
}

} // namespace

std::uint8_t StructureFeatures::levelByte(double dB) { return byteOf((dB + 90.0) / 90.0 * 255.0); }

StructureFeatures StructureFeatures::compute(std::span<const float> samples, double sampleRate,
                                             const OnsetEnvelope& envelope) {
    StructureFeatures out;
    const double hopExact = std::trunc(sampleRate / double(frameRate));
    const auto total = std::int64_t(samples.size());
    if (total < frameSize || !(hopExact >= 1.0) || !std::isfinite(hopExact)) return out;
    const auto hop = std::int64_t(hopExact);

    RealFFT fft(frameSize);
    const std::size_t bins = std::size_t(fft.binCount());
    const double binWidth = sampleRate / double(frameSize);
    // Kept in order inside the spectrum whatever the rate, so no sum reads
    // past the last bin (the analysis itself always runs at 11025 Hz).
    const std::size_t bassEnd = std::max<std::size_t>(2, truncatedIndex(bassTopHz / binWidth, bins));
    const std::size_t midEnd = std::max(bassEnd, truncatedIndex(midTopHz / binWidth, bins));

    const auto n = std::size_t((total - frameSize) / hop + 1);
    for (auto* plane : {&out.loud, &out.bass, &out.mid, &out.high, &out.onset}) plane->reserve(n);

    std::vector<float> mags(bins);
    std::vector<float> power(bins);
    const std::size_t envelopeLength = envelope.full.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = i * std::size_t(hop);
        const float* frame = samples.data() + at;

        constexpr float levelFloorAmp = 1e-6f; // −120 dB
        const float r = rms(frame, std::size_t(frameSize));
        out.loud.push_back(levelByte(20.0 * std::log10(double(r > levelFloorAmp ? r : levelFloorAmp))));

        fft.magnitudes(frame, mags.data());
        for (std::size_t k = 0; k < bins; ++k) power[k] = mags[k] * mags[k];
        out.bass.push_back(powerByte(sum(power.data(), 1, bassEnd))); // bin 0 (DC) left out
        out.mid.push_back(midEnd == bassEnd ? 0 : powerByte(sum(power.data(), bassEnd, midEnd)));
        out.high.push_back(midEnd >= bins ? 0 : powerByte(sum(power.data(), midEnd, bins)));

        const double from = double(at) / sampleRate - envelope.timeOffset;
        const double to = double(at + std::size_t(frameSize)) / sampleRate - envelope.timeOffset;
        const std::size_t start = truncatedIndex(envelope.frameRate * from, envelopeLength);
        const std::size_t end = truncatedIndex(envelope.frameRate * to, envelopeLength);
        std::uint8_t onset = 0;
        if (start < end) {
            const float mean = sum(envelope.full.data(), start, end) / float(end - start);
            onset = byteOf(double(mean * 255.0f * 2.0f));
        }
        out.onset.push_back(onset);
    }
    return out;
}

} // namespace qf
