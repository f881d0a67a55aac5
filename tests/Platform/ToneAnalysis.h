#pragma once
// Measuring what came out: the frequency of a steady tone, and where a burst
// starts and ends.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>
#include <optional>

namespace qf::test {

// Frequency from the rising zero crossings of x[from, to), each located by
// linear interpolation: (crossings - 1) periods between the first and last.
inline double toneFrequency(const float* x, std::size_t from, std::size_t to, double rate) {
    double first = -1, last = -1;
    long count = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2) return 0;
    return double(count - 1) / (last - first) * rate;
}

// The frequency of the strongest partial between lo and hi Hz in x[from, to):
// the Hann-windowed spectrum scanned in 0.02 Hz steps (a phase vocoder's
// output wobbles in phase, which upsets zero crossings but not the peak).
inline double peakFrequency(const float* x, std::size_t from, std::size_t to, double rate, double lo, double hi) {
    const std::size_t n = to - from;
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = double(x[from + i]) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
    double best = lo, bestPower = -1;
    for (double f = lo; f <= hi; f += 0.02) {
        const double step = 2.0 * std::numbers::pi * f / rate;
        const double cs = std::cos(step), sn = std::sin(step);
        double re = 0, im = 0, c = 1, s = 0;
        for (std::size_t i = 0; i < n; ++i) {
            re += w[i] * c;
            im -= w[i] * s;
            const double c2 = c * cs - s * sn;
            s = s * cs + c * sn;
            c = c2;
        }
        const double power = re * re + im * im;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

// The first and last frame whose magnitude reaches `threshold`.
struct Extent {
    std::size_t first = 0, last = 0;
};
inline std::optional<Extent> extentAbove(const float* x, std::size_t n, float threshold) {
    std::optional<Extent> e;
    for (std::size_t i = 0; i < n; ++i)
        if (std::abs(x[i]) >= threshold) {
            if (!e) e = Extent{i, i};
            e->last = i;
        }
    return e;
}

// The frame of the largest magnitude in x[from, to).
inline std::size_t peakFrame(const float* x, std::size_t from, std::size_t to) {
    std::size_t best = from;
    for (std::size_t i = from; i < to; ++i)
        if (std::abs(x[i]) > std::abs(x[best])) best = i;
    return best;
}

} // namespace qf::test
