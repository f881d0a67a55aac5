/*
 * Turns a run of tap times into a tempo by fitting a straight line of time against tap index; an
 * accepted tap is stored first, then the tempo is read from the whole kept series.
 */
#include "Analysis/TapTempo.h"

#include <cmath>

#include "Analysis/Numeric.h"

namespace qf {

std::optional<double> TapTempo::tap(double t) {
    // A broken clock value would poison every later slope.
    if (!std::isfinite(t)) return std::nullopt;
    // Clearing before the push keeps the series strictly increasing.
    if (!taps.empty() && (t <= taps.back() || t - taps.back() > resetInterval)) taps.clear();
    taps.push_back(t);
    const std::size_t keep = maxTaps > 0 ? std::size_t(maxTaps) : 0;
    if (taps.size() > keep) taps.erase(taps.begin(), taps.end() - std::ptrdiff_t(keep));
    return bpm();
}

std::optional<double> TapTempo::bpm() const {
    const std::size_t n = taps.size();
    if (n == 0 || std::int64_t(n) < minimumTaps) return std::nullopt;
    const double meanIndex = double(n - 1) / 2;
    double sum = 0;
    for (double t : taps) sum += t;
    const double meanTime = sum / double(n);
    double covariance = 0, variance = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double di = double(i) - meanIndex;
        covariance += di * (taps[i] - meanTime);
        variance += di * di;
    }
    if (!(covariance > 0) || !(variance > 0)) return std::nullopt;
    const double slope = covariance / variance; // seconds per beat
    // Taps at 0, 0.5, 1.0 and 1.5 s give covariance 2.5 and variance 5, so 0.5 s per beat and 120
    // BPM.
    return numeric::roundTo(60 / slope, 2);
}

} // namespace qf
