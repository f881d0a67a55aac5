/*
 * Slides a window of `bars` bars along the track in one-bar steps, scores each window from
 * averages over waveform bins, then picks winners greedily from the highest score down. Times
 * become half-open bin ranges first, and the averages are taken over those ranges. No state
 * outlives a call.
 */
#include "Bridge/BreakFinder.h"

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// Half-open: lo is included, hi is not, so neighbouring bars share an edge without counting a bin
// twice.
struct Bins {
    std::int64_t lo = 0, hi = 0;
    bool empty() const { return lo >= hi; }
};

// Maps seconds to bins by truncation: at 100 bins per second, 0.5 to 2.0 s gives bins 50 to 199.
// Negative and NaN positions become 0 and late ones `count`; comparing as double first keeps the
// cast in range.
Bins binsOf(double a, double b, std::int64_t count, double binsPerSecond) {
    auto index = [&](double t) {
        const double x = std::trunc(binsPerSecond * t);
        if (!(x > 0)) return std::int64_t(0);
        return x >= double(count) ? count : std::int64_t(x);
    };
    return {index(a), index(b)};
}

// The sum in single precision, in bin order, divided in double precision.
double mean(const std::vector<float>& band, Bins bins) {
    // The range must not be empty, or this divides by zero; suggest tests for that before each
    // call.
    float sum = 0;
    for (std::int64_t i = bins.lo; i < bins.hi; ++i) sum += band[std::size_t(i)];
    return double(sum) / double(bins.hi - bins.lo);
}

} // namespace

std::vector<BreakSuggestion> BreakFinder::suggest(const WaveformData& waveform, const BeatGrid& grid, double duration,
                                                  std::int64_t bars, std::int64_t limit) {
    const std::int64_t count = waveform.count();
    if (count < 1 || bars < 1 || !(grid.bpm > 0) || !std::isfinite(grid.bpm) || !std::isfinite(duration)) return {};
    const double barLength = 60 / grid.bpm * double(grid.beatsPerBar);
    if (!(barLength > 0) || !std::isfinite(barLength)) return {}; // a hand-made grid without bars
    const double t0 = grid.nextDownbeat(0);
    const double whole = std::floor((duration - t0) / barLength);
    // Written as a negation so that NaN is refused too.
    if (!(whole >= double(bars))) return {};
    const double R = waveform.binsPerSecond;

    std::vector<BreakSuggestion> candidates;
    std::vector<double> v;
    // With 10 whole bars and 4-bar windows this is 6, so windows 0 to 6 are tried.
    const double lastWindow = whole - double(bars);
    for (std::int64_t w = 0; double(w) <= lastWindow; ++w) {
        const double s = t0 + double(w) * barLength;
        const Bins span = binsOf(s, s + double(bars) * barLength, count, R);
        if (span.empty()) {
            // Past the last bin every later window is empty too.
            if (span.lo >= count) break;
            continue;
        }
        const double level = mean(waveform.peak, span);
        if (level <= kQuietLevel) continue;
        const double lowMean = mean(waveform.low, span);
        const double midMean = mean(waveform.mid, span);
        const double highMean = mean(waveform.high, span);
        // Bars past the last bin are empty (0); they are counted, not stored.
        v.clear();
        double sumV = 0;
        for (std::int64_t j = 0; j < bars; ++j) {
            const Bins bar = binsOf(s + double(j) * barLength, s + double(j + 1) * barLength, count, R);
            if (bar.lo >= count) break;
            v.push_back(bar.empty() ? 0.0 : mean(waveform.low, bar));
            sumV += v.back();
        }
        const double mu = sumV / double(bars);
        double squares = 0;
        for (double x : v) squares += (x - mu) * (x - mu);
        // Each bar that was not stored has the value 0, so its squared deviation is mu * mu.
        squares += double(bars - std::int64_t(v.size())) * mu * mu;
        const double sigma = std::sqrt(squares / double(bars));
        // 1 for an even bass, falling as bars differ: sigma at a quarter of mu gives 0.5. A window
        // without bass gets 0.2, the value for sigma equal to mu.
        const double steadiness = mu > 0 ? 1 / (4 * sigma / mu + 1) : 0.2;
        // The 0.05 keeps the quotient finite when the mids are silent.
        const double tone = (lowMean + highMean) * 0.5 / (midMean + 0.05);
        double score = tone * steadiness;
        if (level / kFullLevel < 1) score *= level / kFullLevel;
        candidates.push_back({w, bars, s, score});
    }

    // Stable, so equal scores leave the earlier window first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const BreakSuggestion& a, const BreakSuggestion& b) { return a.score > b.score; });
    std::vector<BreakSuggestion> taken;
    for (const auto& c : candidates) {
        // Windows of 4 bars starting at 3 and 7 only touch and both stay; 3 and 6 overlap, and the
        // lower score goes.
        const bool apart = std::all_of(taken.begin(), taken.end(), [&](const BreakSuggestion& t) {
            return std::abs(t.startBar - c.startBar) >= bars;
        });
        if (apart) taken.push_back(c);
        if (limit > 0 && std::int64_t(taken.size()) == limit) break;
    }
    return taken;
}

} // namespace qf
