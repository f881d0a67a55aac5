/*
 * Estimates a tempo for each overlapping slice of an onset envelope, then condenses those
 * estimates into a central tempo with a range. slices() does the cutting and keeps weak estimates,
 * because consensus() measures the confident share against the whole list it receives. consensus()
 * groups the confident slices, chooses one of three related readings of the heaviest group,
 * rescales matching slices to it and takes percentiles. percentile() serves both the group centres
 * and the final figures.
 */
#include "Analysis/LiveTempoEstimator.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Analysis/Numeric.h"
#include "Analysis/TempoEstimator.h"

namespace qf {

namespace {

// The distance is relative to the reading: for 100, a tempo of 96 matches and 106 does not.
bool matches(double x, double reading) { return std::abs(x / reading - 1) <= LiveTempoEstimator::matchTolerance; }

double round1(double x) { return numeric::roundTo(x, 1); }

// Members are kept so that the centre can be recomputed as their median whenever one joins; weight
// is the sum of their confidences.
struct Cluster {
    double centre;
    double weight;
    std::vector<double> members;
};

} // namespace

std::vector<LiveTempoEstimator::Slice> LiveTempoEstimator::slices(const OnsetEnvelope& envelope, BPMRange range) {
    std::vector<Slice> result;
    const double f = envelope.frameRate;
    if (!(f > 0) || !std::isfinite(f)) return result;
    const double sliceFrames = std::trunc(f * sliceSeconds);
    const double hopFrames = std::trunc(f * hopSeconds);
    // Below one frame per hop the starts would never advance.
    if (!(hopFrames >= 1) || !(sliceFrames >= 1)) return result;
    const std::size_t n = envelope.full.size();
    if (double(n) < sliceFrames) return result;
    // Converted only after the length check, which bounds both values by n; casting an
    // out-of-range double would be undefined.
    const auto length = static_cast<std::size_t>(sliceFrames);
    const auto hop = static_cast<std::size_t>(hopFrames);
    const std::span<const float> full = envelope.full;
    // Bass frames past its end (a hand-made envelope) count as 0.
    const std::span<const float> bass = envelope.bass;
    // At 100 frames per second a slice is 3000 frames and a hop 1500, so 6000 frames give starts
    // 0, 1500 and 3000. A tail too short for a full slice is dropped.
    for (std::size_t s = 0; s + length <= n; s += hop) {
        const std::span<const float> sliceBass =
            s >= bass.size() ? std::span<const float>() : bass.subspan(s, std::min(length, bass.size() - s));
        const auto e = TempoEstimator::estimate(full.subspan(s, length), sliceBass, f,
                                                envelope.timeOffset + double(s) / f, range, nullptr);
        if (e) result.push_back({e->bpm(), e->confidence});
    }
    return result;
}

double LiveTempoEstimator::percentile(std::span<const double> values, double p) {
    if (values.empty()) return 0;
    std::vector<double> v(values.begin(), values.end());
    // NaN sorts last; a plain less-than would not be a valid ordering with NaN present.
    std::stable_sort(v.begin(), v.end(),
                     [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    // Fractional rank: for 10, 20, 30, 40 and p = 0.5 it is 1.5, giving 25.
    const double pos = p * double(v.size() - 1);
    const double lowRank = std::floor(pos);
    const double lastRank = double(v.size() - 1);
    const std::size_t i = lowRank > 0 ? std::size_t(std::min(lowRank, lastRank)) : 0;
    const std::size_t j = std::min(i + 1, v.size() - 1);
    return v[i] + (pos - double(i)) * (v[j] - v[i]);
}

std::optional<LiveTempo> LiveTempoEstimator::consensus(std::span<const Slice> all, std::optional<double> wholeTrack,
                                                       BPMRange range, TempoStyle style) {
    std::vector<Slice> good;
    for (const Slice& s : all)
        if (s.confidence >= sliceConfidence) good.push_back(s);
    // Both conditions must hold: 4 confident slices out of 12 pass the count but miss the share,
    // which needs 4.8.
    if (good.size() < minimumSlices || double(good.size()) < minimumGoodShare * double(all.size()))
        return std::nullopt;
    std::stable_sort(good.begin(), good.end(), [](const Slice& a, const Slice& b) { return a.bpm < b.bpm; });

    std::vector<Cluster> clusters;
    for (const Slice& s : good) {
        // Ascending order makes the last cluster the only one worth testing. The centre moves as
        // members join: 100 and 102 centre on 101, so 104 still joins although it is 4 % from 100.
        if (!clusters.empty() && std::abs(s.bpm / clusters.back().centre - 1) <= clusterTolerance) {
            Cluster& c = clusters.back();
            c.members.push_back(s.bpm);
            c.weight += s.confidence;
            c.centre = percentile(c.members, 0.5);
        } else {
            clusters.push_back({s.bpm, s.confidence, {s.bpm}});
        }
    }
    // The strict comparison leaves a tie with the slower cluster.
    const Cluster* dominant = &clusters.front();
    for (const Cluster& c : clusters)
        if (c.weight > dominant->weight) dominant = &c;
    const double d = dominant->centre;
    const double w = dominant->weight;

    // The order matters: the dominant tempo comes first, is always supported, and wins ties and
    // first-match searches below.
    const std::array<double, 3> readings = {range.fold(d), range.fold(d * 2 / 3), range.fold(d * 1.5)};
    std::array<bool, 3> supported = {true, false, false};
    auto support = [&](double x) {
        for (std::size_t k = 0; k < readings.size(); ++k)
            if (matches(x, readings[k])) {
                supported[k] = true;
                return;
            }
    };
    // A cluster weighing at least a quarter of the dominant one can support a reading; with a
    // dominant weight of 20 that means 5.
    for (const Cluster& c : clusters)
        if (c.weight >= supportShare * w) support(range.fold(c.centre));
    if (wholeTrack) support(range.fold(*wholeTrack));

    double chosen = readings[0];
    // Distance is a log ratio, so equal factors above and below count the same. Between 120 and a
    // supported 80, 80 is nearer to 95 (0.17 against 0.23).
    if (style != TempoStyle::other) {
        // Readings equally near 95 BPM go to the first in reading order.
        double nearest = std::abs(std::log(readings[0] / preferredBPM));
        for (std::size_t k = 1; k < readings.size(); ++k) {
            const double distance = std::abs(std::log(readings[k] / preferredBPM));
            if (supported[k] && distance < nearest) chosen = readings[k], nearest = distance;
        }
    }
    // This step ignores support: a choice of 150 moves to a reading within 2 % of 100 if there is
    // one, and otherwise stays.
    if (style == TempoStyle::salsa && chosen > salsaFastBPM) {
        const double slower = chosen * 2 / 3;
        for (double r : readings)
            if (std::abs(r / slower - 1) < salsaMatchTolerance) {
                chosen = r;
                break;
            }
    }

    std::vector<double> tempos;
    // All confident slices are reconsidered, not just the dominant cluster. With 100 chosen, a
    // slice at 153 matches reading 150 and enters as 102; one matching no reading is dropped.
    for (const Slice& s : good) {
        const double x = range.fold(s.bpm);
        for (double r : readings)
            if (matches(x, r)) {
                // The slice's tempo carried over from r's reading to the chosen one.
                tempos.push_back(x * (chosen / r));
                break;
            }
    }
    // Checked again because unmatched slices may have reduced the count.
    if (tempos.size() < minimumSlices) return std::nullopt;

    const double bpm = round1(percentile(tempos, 0.5));
    // For tempos 100, 101 and 104 the result is 101 with a range of 100.2 to 103.4; min and max
    // keep bpm inside the range.
    const double low = std::min(bpm, round1(percentile(tempos, 0.1)));
    const double high = std::max(bpm, round1(percentile(tempos, 0.9)));
    return LiveTempo(bpm, low, high, std::int64_t(tempos.size()));
}

} // namespace qf
