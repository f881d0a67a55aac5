#pragma once
// Tempo from a series of taps (seconds on the monotonic uptime clock). Each
// deck owns one; main thread only.
#include <cstdint>
#include <optional>
#include <vector>

namespace qf {

struct TapTempo {
    std::vector<double> taps;     // the current series, strictly increasing
    double resetInterval = 2.0;   // a longer gap starts a new series
    std::int64_t maxTaps = 16;    // only the most recent taps count
    std::int64_t minimumTaps = 4; // fewest taps that give a tempo

    // Adds a tap and gives the tempo of the series. A tap not later than the
    // last one, or more than resetInterval after it, starts a new series; a
    // time that is not finite is ignored.
    std::optional<double> tap(double t);
    void reset() { taps.clear(); }
    // Least-squares tempo of the series in BPM, to two decimals; absent with
    // fewer than minimumTaps taps.
    std::optional<double> bpm() const;
};

} // namespace qf
