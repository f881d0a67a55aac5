/*
 * Basic operations on float curves: scaling and detrending work in place, while the percentile and
 * the smoothing work on a copy.
 */
#include "Analysis/Signal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qf {

void Signal::normalizeToUnitMax(std::span<float> values) {
    float largest = -std::numeric_limits<float>::infinity();
    for (float v : values)
        if (v > largest) largest = v;
    // Returning here also avoids dividing by 0. A NaN never passes the comparison above, so it
    // cannot become the maximum.
    if (!(largest > 0.0f)) return;
    const float scale = 1.0f / largest;
    for (float& v : values) v *= scale;
}

float Signal::percentile(std::span<const float> values, double p) {
    if (values.empty()) return 0.0f;
    std::vector<float> sorted(values.begin(), values.end());
    // A strict weak order even with NaN in the data (damaged audio), which
    // plain < is not.
    std::stable_sort(sorted.begin(), sorted.end(), [](float a, float b) {
        return a < b || (!std::isnan(a) && std::isnan(b));
    });
    const double last = double(sorted.size() - 1);
    // Five values with p = 0.5 give rank 2, the middle one.
    double rank = std::trunc(p * last);
    if (!(rank > 0.0)) rank = 0.0; // also NaN
    if (rank > last) rank = last;
    return sorted[static_cast<std::size_t>(rank)];
}

std::vector<float> Signal::smooth(std::span<const float> values) {
    std::vector<float> out(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n < 3) return out;
    // Reads from values rather than out, so neighbours already smoothed do not leak into the next
    // result.
    for (std::size_t i = 1; i + 1 < n; ++i)
        out[i] = 0.25f * values[i - 1] + 0.5f * values[i] + 0.25f * values[i + 1];
    return out;
}

void Signal::subtractMovingAverage(std::span<float> values, std::int64_t radius) {
    const std::size_t n = values.size();
    if (n == 0 || radius <= 0) return;
    // prefix[i] is the sum of the first i values. It is complete before the loop below overwrites
    // anything, so each window still sees the original curve.
    std::vector<double> prefix(n + 1);
    prefix[0] = 0.0;
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + double(values[i]);
    // A radius past the length covers the whole curve for every value.
    const std::size_t r = std::uint64_t(radius) >= n ? n : std::size_t(radius);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i >= r ? i - r : 0;
        // hi is exclusive. With n = 5 and r = 1, value 0 averages indices 0 and 1 and divides by
        // 2, not 3.
        const std::size_t hi = std::min(i + r + 1, n);
        const double mean = (prefix[hi] - prefix[lo]) / double(hi - lo);
        const float excess = float(double(values[i]) - mean);
        values[i] = excess > 0.0f ? excess : 0.0f;
    }
}

} // namespace qf
