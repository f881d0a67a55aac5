#include "Analysis/EnergyAnalyzer.h"

#include "Analysis/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace qf {
namespace {

// Root mean square in one fixed order; the sum runs in double so a half-hour
// track does not lose its quiet samples to rounding, the result is a float.
float rms(const float* x, std::size_t n) {
    if (n == 0) return 0.0f;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += double(x[i]) * double(x[i]);
    return float(std::sqrt(sum / double(n)));
}

// Clamped to 0 … 1, not a number giving 0.
double unit(double x) {
    if (!(x > 0.0)) return 0.0;
    return x < 1.0 ? x : 1.0;
}

double loudness(std::span<const float> samples, double sampleRate) {
    const std::size_t n = samples.size();
    // Computed in double and capped at the sample count so absurd rates stay defined.
    const double wanted = std::floor(sampleRate * EnergyAnalyzer::windowSeconds);
    const std::size_t window = wanted < 1.0 ? 1 : wanted >= double(n) ? n : std::size_t(wanted);

    std::vector<float> levels;
    levels.reserve(n / window + 1);
    for (std::size_t at = 0; at < n; at += window) levels.push_back(rms(samples.data() + at, std::min(window, n - at)));
    // Loudest first; a NaN level (damaged samples) sorts last.
    std::stable_sort(levels.begin(), levels.end(),
                     [](float a, float b) { return a > b || (!std::isnan(a) && std::isnan(b)); });

    const std::size_t louder = std::max<std::size_t>(levels.size(), 2) / 2;
    float sum = 0.0f;
    for (std::size_t i = 0; i < louder; ++i) sum += levels[i];
    const float mean = sum / float(louder);
    const float m = mean > EnergyAnalyzer::levelFloor ? mean : EnergyAnalyzer::levelFloor;
    return unit((20.0 * std::log10(double(m)) - EnergyAnalyzer::quietDB) / EnergyAnalyzer::loudnessSpanDB);
}

double density(const OnsetEnvelope& envelope, std::size_t sampleCount, double sampleRate) {
    const double spacing = std::floor(envelope.frameRate * EnergyAnalyzer::peakSpacingSeconds);
    // A rate that is not a sane positive number counts every qualifying frame.
    const std::int64_t g = spacing > 0.0 ? numeric::saturatingInt64(spacing) : 0;
    const double peaks = double(EnergyAnalyzer::peakCount(envelope.full, g));
    const double seconds = std::max(1.0, double(sampleCount) / sampleRate);
    return unit(peaks / seconds / EnergyAnalyzer::peaksPerSecond);
}

double brightness(std::span<const float> samples) {
    const std::size_t n = samples.size();
    const float level = rms(samples.data(), n);
    if (!(level > 0.0f)) return 0.0;
    float diff = 0.0f;
    if (n >= 2) {
        std::vector<float> d(n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i) d[i] = samples[i + 1] - samples[i];
        diff = rms(d.data(), d.size());
    }
    return unit((double(diff) / double(level)) / EnergyAnalyzer::brightnessScale);
}

} // namespace

std::int64_t EnergyAnalyzer::peakCount(std::span<const float> v, std::int64_t minSpacing) {
    const auto count = std::int64_t(v.size());
    if (count < 3) return 0;
    std::int64_t peaks = 0;
    std::int64_t last = 0;
    bool any = false; // before the first peak every qualifying frame counts
    for (std::int64_t i = 1; i <= count - 2; ++i) {
        const float x = v[std::size_t(i)];
        if (x > peakThreshold && x >= v[std::size_t(i - 1)] && x > v[std::size_t(i + 1)] &&
            (!any || i - last >= minSpacing)) {
            ++peaks;
            last = i;
            any = true;
        }
    }
    return peaks;
}

EnergyAnalyzer::Components EnergyAnalyzer::components(std::span<const float> samples, double sampleRate,
                                                      const OnsetEnvelope& envelope) {
    if (samples.empty() || !(sampleRate > 0.0) || !std::isfinite(sampleRate)) return {};
    return {loudness(samples, sampleRate), density(envelope, samples.size(), sampleRate), brightness(samples)};
}

std::int64_t EnergyAnalyzer::rating(const Components& c) {
    const double weighted = loudnessWeight * c.loudness + densityWeight * c.density + brightnessWeight * c.brightness;
    const double r = numeric::roundHalfAway(weighted * 9.0 + 1.0);
    // Not a number (hand-made components) rates as calm as silence.
    if (!(r > 1.0)) return 1;
    return r > 10.0 ? 10 : std::int64_t(r);
}

} // namespace qf
