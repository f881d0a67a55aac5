/*
 * Cuts two channels into fixed-length blocks, takes the mean square of each channel per block and
 * averages the pair into one power. The list of powers then passes two gates, an absolute one and
 * one relative to the mean of what survived, before it becomes a dB value. Averaging happens on
 * powers, and the logarithm is taken once at the end.
 */
#include "Analysis/Loudness.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qf {
namespace {

// Squares in 32-bit; summed in 64-bit so a long block keeps its precision.
double meanSquare(const float* v, std::int64_t n) {
    double sum = 0;
    for (std::int64_t i = 0; i < n; ++i) sum += double(v[i] * v[i]);
    return sum / double(n);
}

} // namespace

std::optional<double> Loudness::measure(const float* left, const float* right, std::int64_t frameCount,
                                        double sampleRate) {
    if (frameCount <= 0 || !(sampleRate > 0) || !std::isfinite(sampleRate)) return std::nullopt;
    // At least one frame, because a rate below 2.5 would floor to 0 and the loop below would never
    // advance.
    const std::int64_t block = std::max<std::int64_t>(1, std::int64_t(std::floor(sampleRate * blockSeconds)));
    std::vector<double> powers;
    powers.reserve(std::size_t((frameCount + block - 1) / block));
    for (std::int64_t start = 0; start < frameCount; start += block) {
        // The last block may be shorter; it is divided by its own length and later weighs as much
        // as a full one.
        const std::int64_t n = std::min(block, frameCount - start);
        const double l = meanSquare(left + start, n);
        const double r = meanSquare(right + start, n);
        powers.push_back((l + r) * 0.5);
    }
    return gated(powers);
}

std::optional<double> Loudness::gated(std::span<const double> powers) {
    std::vector<double> kept;
    kept.reserve(powers.size());
    for (double p : powers)
        if (p > absoluteGate) kept.push_back(p);
    if (kept.empty()) return std::nullopt;
    double sum = 0;
    for (double p : kept) sum += p;
    const double mean = sum / double(kept.size());

    double relativeSum = 0;
    std::size_t relativeCount = 0;
    // Powers 0.1, 0.1 and 0.001 have a mean of 0.067, so the gate is 0.0067, the third is dropped
    // and the result is −10 dB.
    for (double p : kept)
        if (p > relativeGate * mean) {
            relativeSum += p;
            ++relativeCount;
        }
    if (relativeCount == 0) {
        relativeSum = sum;
        relativeCount = kept.size();
    }
    return 10.0 * std::log10(relativeSum / double(std::max<std::size_t>(1, relativeCount)));
}

double Loudness::matchingTrim(double incoming, double outgoing, double outgoingTrim, double limit) {
    // With incoming −8, outgoing −12 and outgoingTrim 1 this is −3: the incoming track is turned
    // down by 3 dB.
    double x = outgoing + outgoingTrim - incoming;
    x = std::max(x, -limit);
    return std::min(x, limit);
}

} // namespace qf
