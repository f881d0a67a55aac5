/*
 * Finds the tempo and first downbeat of a track from its onset curves. The full and bass curves
 * are summed, normalised and smoothed, and the autocorrelation of the result proposes tempos
 * within one octave. Laying a pulse train over the smoothed curve refines these in two passes and
 * picks the winner, which may then snap to a whole number. A bass-weighted curve places the first
 * beat, and the downbeat search moves it on by 0 to 3 beats. Curve positions are in frames, while
 * beat times are in seconds offset by t0.
 */
#include "Analysis/TempoEstimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "Analysis/Numeric.h"
#include "Analysis/Signal.h"

namespace qf {

namespace {

constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

bool positiveFinite(double x) { return x > 0 && std::isfinite(x); }

// Float sums and dot products in eight interleaved lanes combined pairwise:
// one fixed order (so results repeat exactly), and one the compiler can
// vectorise.
constexpr std::size_t lanes = 8;

float combineLanes(const std::array<float, lanes>& a) {
    return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
}

float laneSum(const float* x, std::size_t n) {
    std::array<float, lanes> acc{};
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t l = 0; l < lanes; ++l) acc[l] += x[i + l];
    // Fewer than eight values are left here, so l stays inside acc.
    for (std::size_t l = 0; i < n; ++i, ++l) acc[l] += x[i];
    return combineLanes(acc);
}

float laneDot(const float* a, const float* b, std::size_t n) {
    std::array<float, lanes> acc{};
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t l = 0; l < lanes; ++l) acc[l] += a[i + l] * b[i + l];
    for (std::size_t l = 0; i < n; ++i, ++l) acc[l] += a[i] * b[i];
    return combineLanes(acc);
}

// A: the alignment score of a tempo on the smoothed curve.
double alignmentScore(std::span<const float> curve, double frameRate, double bpm, std::int64_t phases) {
    // Frames per beat: 100 frames a second at 120 BPM give 50.
    const double period = frameRate * 60 / bpm;
    if (!(period > 1)) return 0;
    return TempoEstimator::alignment(curve, period, phases).score;
}

// The tempo of the strictly best alignment in a run of tempo steps around
// `centre`, starting from the centre itself with score −∞.
struct Refined {
    double bpm;
    double score;
};
Refined refine(std::span<const float> curve, double frameRate, double centre, double span, double step) {
    Refined best{centre, minusInfinity};
    const double last = centre + span + step / 2; // allows for drift in the repeated additions
    for (double w = centre - span; w <= last; w += step) {
        if (w <= 0) continue;
        const double s = alignmentScore(curve, frameRate, w, TempoEstimator::refinePhases);
        // Strictly greater, so the lowest of equally good tempos wins and a NaN score never
        // replaces the best.
        if (s > best.score) best = {w, s};
    }
    return best;
}

// Picks which of the first four beats starts the bar. The beat position with the largest summed
// chroma change wins if it leads the runner-up clearly enough; otherwise the first beat with a
// strong enough onset decides.
std::int64_t downbeatIn(double b0, double period, std::size_t n, double f, double t0,
                        std::span<const float> bass, std::span<const float> combined,
                        const ChromaFrames* chroma) {
    const double beats = std::trunc((t0 + double(n) / f - b0) / period);
    if (!(beats >= double(TempoEstimator::downbeatMinBeats))) return 0; // also NaN
    const auto m = static_cast<std::size_t>(beats);

    std::vector<float> strength(m);
    for (std::size_t i = 0; i < m; ++i) {
        const double x = f * (b0 + double(i) * period - t0);
        strength[i] = std::max(TempoEstimator::valueAt(combined, x), TempoEstimator::valueAt(bass, x));
    }

    if (chroma && chroma->count > 4) {
        std::array<double, 4> sums{};
        // The beat before b0 gives beat 0 something to be compared with.
        auto prev = chroma->mean(b0 - period, b0);
        for (std::size_t i = 0; i < m; ++i) {
            const double start = b0 + double(i) * period;
            const auto cur = chroma->mean(start, start + period);
            float dot = 0, prevSquares = 0, curSquares = 0;
            for (std::size_t p = 0; p < ChromaFrames::classes; ++p) {
                dot += prev[p] * cur[p];
                prevSquares += prev[p] * prev[p];
                curSquares += cur[p] * cur[p];
            }
            // One minus the cosine similarity of neighbouring beats, so a change of loudness alone
            // counts as no change. A beat without chroma energy leaves it at 0 instead of dividing
            // by zero.
            float change = 0;
            if (prevSquares > 0 && curSquares > 0)
                change = 1.0f - dot / (std::sqrt(prevSquares) * std::sqrt(curSquares));
            sums[i % 4] += double(change);
            prev = cur;
        }
        // Sorting a copy keeps the beat positions in sums, where the winner is found again by
        // exact equality.
        auto sorted = sums;
        std::stable_sort(sorted.begin(), sorted.end(), [](double a, double b) { return a > b; });
        if (sorted[0] > 0 && sorted[0] > TempoEstimator::harmonicMargin * sorted[1])
            for (std::int64_t j = 0; j < 4; ++j)
                if (sums[std::size_t(j)] == sorted[0]) return j;
    }

    const float q = Signal::percentile(strength, TempoEstimator::onsetPercentile);
    // Weak beats at the start are passed over: a first strong beat at i = 6 gives 2.
    for (std::size_t i = 0; i < m; ++i)
        if (strength[i] >= TempoEstimator::onsetFraction * q) return std::int64_t(i % 4);
    return 0;
}

} // namespace

// Linear interpolation: position 2.25 gives three quarters of curve[2] and a quarter of curve[3].
// Positions outside the curve give 0, so callers may ask for lags or beats past its end; between n
// − 1 and n the last value is held.
float TempoEstimator::valueAt(std::span<const float> curve, double position) {
    const std::size_t n = curve.size();
    if (!(position >= 0) || position >= double(n)) return 0; // NaN too
    const auto i = static_cast<std::size_t>(position);
    if (i + 1 < n) return curve[i] + (curve[i + 1] - curve[i]) * float(position - double(i));
    return curve[i];
}

// Removing the mean keeps a constant level from raising every lag, and dividing by the n − k
// overlapping pairs keeps long lags from fading merely because they overlap less. The result can
// be shorter than maxLag + 1, as lags stop at n − 1.
std::vector<float> TempoEstimator::autocorrelation(std::span<const float> curve, std::int64_t maxLag) {
    const std::size_t n = curve.size();
    if (n == 0 || maxLag < 0) return {};
    const float mean = laneSum(curve.data(), n) / float(n);
    std::vector<float> y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = curve[i] - mean;
    const std::size_t lastLag = std::min<std::uint64_t>(std::uint64_t(maxLag), n - 1);
    std::vector<float> r(lastLag + 1);
    for (std::size_t k = 0; k <= lastLag; ++k)
        r[k] = laneDot(y.data(), y.data() + k, n - k) / float(n - k);
    return r;
}

// Tries evenly spaced starting offsets for a pulse train and keeps the one with the highest mean
// under its pulses; period 50 with 10 phases tries 0, 5 … 45 frames. A mean rather than a sum
// keeps trains with different pulse counts comparable.
TempoEstimator::Alignment TempoEstimator::alignment(std::span<const float> curve, double period,
                                                    std::int64_t phases) {
    if (!(period > 1) || !std::isfinite(period)) return {0, 0};
    if (phases <= 0) return {minusInfinity, 0};
    // Pulses stop short of the last sample, so each has a right neighbour to interpolate with.
    // Subtracting as double makes an empty curve give −1 instead of wrapping.
    const double end = double(curve.size()) - 1;
    Alignment best{minusInfinity, 0};
    for (std::int64_t j = 0; j < phases; ++j) {
        const double start = period * double(j) / double(phases);
        float sum = 0;
        std::int64_t visited = 0;
        for (double x = start; x < end; x += period) {
            sum += valueAt(curve, x);
            ++visited;
        }
        const double mean = visited > 0 ? double(sum) / double(visited) : 0.0;
        if (mean > best.score) best = {mean, start};
    }
    return best;
}

std::int64_t TempoEstimator::downbeatIndex(double firstBeat, double period, const OnsetEnvelope& envelope,
                                           std::span<const float> combined, const ChromaFrames* chroma) {
    if (!positiveFinite(envelope.frameRate)) return 0;
    return downbeatIn(firstBeat, period, envelope.full.size(), envelope.frameRate, envelope.timeOffset,
                      envelope.bass, combined, chroma);
}

std::optional<TempoEstimate> TempoEstimator::estimate(const OnsetEnvelope& envelope, BPMRange range,
                                                      const ChromaFrames* chroma) {
    return estimate(envelope.full, envelope.bass, envelope.frameRate, envelope.timeOffset, range, chroma);
}

std::optional<TempoEstimate> TempoEstimator::estimate(std::span<const float> full, std::span<const float> bass,
                                                      double f, double t0, BPMRange range,
                                                      const ChromaFrames* chroma) {
    const std::size_t n = full.size();
    if (!positiveFinite(f) || !std::isfinite(t0)) return std::nullopt;
    if (double(n) <= std::trunc(minimumSeconds * f)) return std::nullopt;

    // A window whose slowest beat is a frame or shorter has nothing to align
    // (and a huge corrupt bound would never let the 0.1 BPM scan finish).
    const double lo = range.lower;
    if (!positiveFinite(lo) || !(f * 60 / lo > 1)) return std::nullopt;
    // Only the lower bound of the range is used; the scan runs one octave up from it.
    const double hi = 2 * lo;

    auto bassAt = [&](std::size_t i) { return i < bass.size() ? bass[i] : 0.0f; };
    std::vector<float> sum(n);
    for (std::size_t i = 0; i < n; ++i) sum[i] = full[i] + bassAt(i);
    Signal::normalizeToUnitMax(sum);
    const std::vector<float> smoothed = Signal::smooth(sum);
    const float mu = laneSum(smoothed.data(), n) / float(n);
    if (!(mu > 0)) return std::nullopt; // silence, or damaged values

    // Long enough for the scan's longest lag, four beats at the slowest tempo: 100 frames a second
    // and 60 BPM give 400, plus 2 to spare for interpolation.
    const auto maxLag = std::int64_t(std::trunc(f * 4 * 60 / lo)) + 2;
    const std::vector<float> r = autocorrelation(smoothed, maxLag);

    // Candidates: the strict local maxima of the scan.
    struct Candidate {
        double bpm;
        double score;
    };
    std::vector<Candidate> candidates;
    double beforePrevious = minusInfinity; // score two steps back
    double previous = minusInfinity;       // score one step back
    bool any = false;
    for (double bpm = lo; bpm < hi; bpm += scanStep) {
        const double lag = f * 60 / bpm;
        // A true beat also repeats after two and four beats. At 100 frames a second, 120 BPM reads
        // lags 50, 100, 200 and 25.
        const double score = double(valueAt(r, lag)) + 0.5 * double(valueAt(r, 2 * lag)) +
                             0.25 * double(valueAt(r, 4 * lag)) + 0.2 * double(valueAt(r, lag / 2));
        // The peak is seen one step late, hence bpm − scanStep. The −∞ start lets the lowest tempo
        // count as a peak if the score falls straight away.
        if (any && previous > beforePrevious && score < previous) candidates.push_back({bpm - scanStep, previous});
        beforePrevious = previous;
        previous = score;
        any = true;
    }
    // A score still rising when the scan ends has no later step to confirm it, so the last step is
    // taken as a peak.
    if (any && previous > beforePrevious) candidates.push_back({hi - scanStep, previous});
    if (candidates.empty()) return std::nullopt;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    if (candidates.size() > maxCandidates) candidates.resize(maxCandidates);

    double h = 0, g = 0;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const Refined coarse = refine(smoothed, f, candidates[k].bpm, coarseSpan, coarseStep);
        const Refined fine = refine(smoothed, f, coarse.bpm, fineSpan, fineStep);
        // The alignment score decides here, not the autocorrelation that proposed the candidates;
        // k == 0 makes sure h and g are set from a real candidate.
        if (k == 0 || fine.score > g) h = fine.bpm, g = fine.score;
    }

    const double whole = numeric::roundHalfAway(h);
    if (std::abs(whole - h) < snapTolerance && lo <= whole && whole < hi) {
        const double s = alignmentScore(smoothed, f, whole, snapPhases);
        // g moves with h, so the ratio returned at the end belongs to the tempo actually chosen.
        if (s >= snapRatio * g) h = whole, g = s;
    }

    const double bpm = numeric::roundTo(h, 3);
    if (!positiveFinite(bpm)) return std::nullopt;

    std::vector<float> phaseCurve(n);
    // The unsmoothed curve places the beat, with bass at double weight instead of the single
    // weight used for the tempo.
    for (std::size_t i = 0; i < n; ++i) phaseCurve[i] = full[i] + 2 * bassAt(i);
    // The phase is in frames, so it is divided by f before t0 is added.
    const double firstBeat = t0 + alignment(phaseCurve, f * 60 / bpm, firstBeatPhases).phase / f;

    const double period = 60 / bpm;
    const std::int64_t index = downbeatIn(firstBeat, period, n, f, t0, bass, smoothed, chroma);
    // The grid starts on the downbeat: at 120 BPM an index of 3 moves it 1.5 s past the first
    // beat. The second value compares the pulses with the curve's mean; 1 means they hit nothing
    // above average.
    return TempoEstimate{BeatGrid(bpm, firstBeat + double(index) * period, beatsPerBar), double(g) / double(mu)};
}

} // namespace qf
