#pragma once
// Numeric helpers shared by the analysis stages: rounding is to the nearest
// with halves away from zero throughout.
#include <cmath>
#include <cstdint>
#include <limits>

namespace qf::numeric {

// Nearest whole number, halves away from zero (std::round does exactly this,
// whatever the floating-point rounding mode).
inline double roundHalfAway(double x) { return std::round(x); }

// Rounded to `decimals` places, halves away from zero: round(x × 10^d) / 10^d.
inline double roundTo(double x, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(x * scale) / scale;
}

// A whole-valued double as a signed 64-bit integer, saturating at the ends of
// the range; not a number gives 0.
inline std::int64_t saturatingInt64(double whole) {
    if (std::isnan(whole)) return 0;
    if (whole >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (whole < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

// trunc(value) clamped to [lo, hi] before the cast, so extreme rates stay
// defined; not a number gives lo.
inline std::int64_t truncClamped(double value, std::int64_t lo, std::int64_t hi) {
    const double t = std::trunc(value);
    if (!(t > double(lo))) return lo;
    if (t > double(hi)) return hi;
    return std::int64_t(t);
}

} // namespace qf::numeric
