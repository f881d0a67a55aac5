/*
 * Reduces stereo audio to per-bin peak levels for the whole signal and three frequency bands.
 * analyze() averages the channels, runs the mono signal block by block through three two-section
 * filter chains, keeps the largest magnitude in each bin and finally scales everything by the
 * loudest whole-signal peak. The chains carry their delay values from block to block, so blocks
 * have to be filtered in time order. The resulting WaveformData can be reduced again by
 * downsampled(), which takes maxima so that short peaks survive.
 */
#include "Analysis/WaveformAnalyzer.h"

#include "Analysis/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace qf {
namespace {

constexpr double kButterworthQDivisor = 1.4142; // α = sin ω / (2Q) with Q = 1/√2

// Returns 0 for an empty run. A NaN sample is skipped, because std::max keeps its first argument
// when the comparison is false.
float peakMagnitude(const float* v, std::int64_t n) {
    float m = 0;
    for (std::int64_t i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

void scaleAndClip(std::vector<float>& values, float scale) {
    for (float& v : values) v = std::clamp(v * scale, 0.0f, 1.0f);
}

} // namespace

WaveformData::WaveformData(double binsPerSecond_, std::vector<float> low_, std::vector<float> mid_,
                           std::vector<float> high_, std::vector<float> peak_)
    : binsPerSecond(binsPerSecond_), low(std::move(low_)), mid(std::move(mid_)), high(std::move(high_)),
      peak(std::move(peak_)) {
    // count() looks only at peak, and downsampled() indexes all four lists up to it, so a shorter
    // band would be read past its end.
    if (low.size() != peak.size() || mid.size() != peak.size() || high.size() != peak.size()) {
        std::fputs("WaveformData: the four bands must have one length\n", stderr);
        std::abort();
    }
}

WaveformData WaveformData::downsampled(std::int64_t target) const {
    const std::int64_t n = count();
    if (target <= 0 || target >= n) return *this;
    const auto t = std::size_t(target);
    std::vector<float> l(t, 0.0f), m(t, 0.0f), h(t, 0.0f), p(t, 0.0f);
    for (std::int64_t i = 0; i < target; ++i) {
        // Multiplying before dividing spreads the remainder over the bins and leaves no gap or
        // overlap: 10 bins to 4 gives the ranges 0–2, 2–5, 5–7 and 7–10, end excluded. Since
        // target is below n, each range holds at least one source bin.
        const std::int64_t s = n * i / target;
        const std::int64_t e = std::max(n * (i + 1) / target, s + 1);
        const auto d = std::size_t(i);
        for (std::int64_t j = s; j < e; ++j) {
            const auto k = std::size_t(j);
            l[d] = std::max(l[d], low[k]);
            m[d] = std::max(m[d], mid[k]);
            h[d] = std::max(h[d], high[k]);
            p[d] = std::max(p[d], peak[k]);
        }
    }
    // The new rate is the bin count over the old duration: 1500 bins at 150 per second last 10 s,
    // so 300 bins get 30 per second.
    return WaveformData(double(target) / (double(n) / binsPerSecond), std::move(l), std::move(m), std::move(h),
                        std::move(p));
}

// Dividing by a0 makes the leading feedback coefficient 1, which process() assumes. The gain is 1
// at 0 Hz and 0 at half the sample rate. fc must lie between 0 and half the rate: above that
// sin(w) turns negative, a2 exceeds 1 and the filter's output grows without bound.
BiquadCoefficients BiquadCoefficients::lowPass(double fc, double sampleRate) {
    const double w = 2.0 * std::numbers::pi * fc / sampleRate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / kButterworthQDivisor;
    const double a0 = 1.0 + alpha;
    return {(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

// Shares its feedback terms with lowPass() at the same corner; only the numerator differs, giving
// gain 0 at 0 Hz and 1 at half the sample rate.
BiquadCoefficients BiquadCoefficients::highPass(double fc, double sampleRate) {
    const double w = 2.0 * std::numbers::pi * fc / sampleRate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / kButterworthQDivisor;
    const double a0 = 1.0 + alpha;
    return {(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

BiquadCoefficients BiquadCoefficients::lowShelf(double fc, double gainDB, double sampleRate) {
    // The square root of the linear gain, hence 40 and not 20: the shelf's gain at 0 Hz works out
    // as a². For +6 dB, a is about 1.413 and a² about 1.995.
    const double a = std::pow(10.0, gainDB / 40.0);
    const double w = 2.0 * std::numbers::pi * fc / sampleRate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / 2.0 * std::sqrt(2.0); // slope 1
    const double root = 2.0 * std::sqrt(a) * alpha;
    const double a0 = (a + 1) + (a - 1) * c + root;
    return {a * ((a + 1) - (a - 1) * c + root) / a0, 2 * a * ((a - 1) - (a + 1) * c) / a0,
            a * ((a + 1) - (a - 1) * c - root) / a0, -2 * ((a - 1) + (a + 1) * c) / a0,
            ((a + 1) + (a - 1) * c - root) / a0};
}

BiquadCoefficients BiquadCoefficients::peak(double fc, double q, double gainDB, double sampleRate) {
    const double a = std::pow(10.0, gainDB / 40.0);
    const double w = 2.0 * std::numbers::pi * fc / sampleRate;
    const double c = std::cos(w);
    // q must be above 0, as it divides here; a larger q narrows the peak. At fc the gain is (alpha
    // · a) / (alpha / a) = a², the full gainDB.
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1 + alpha / a;
    return {(1 + alpha * a) / a0, -2 * c / a0, (1 - alpha * a) / a0, -2 * c / a0, (1 - alpha / a) / a0};
}

// delay_ is sized from sections_, not from the moved-from parameter, so sections_ must stay
// declared first. Two sections need 6 values: input, middle and output history.
BiquadChain::BiquadChain(std::vector<BiquadCoefficients> sections)
    : sections_(std::move(sections)), delay_(2 * sections_.size() + 2, 0.0) {}

void BiquadChain::process(const float* in, float* out, std::int64_t count) {
    const std::size_t sections = sections_.size();
    double* d = delay_.data();
    for (std::int64_t i = 0; i < count; ++i) {
        double x = in[i];
        // d[2s], d[2s+1]: this section's input history; d[2s+2], d[2s+3]: its output's.
        for (std::size_t s = 0; s < sections; ++s) {
            const BiquadCoefficients& c = sections_[s];
            double* h = d + 2 * s;
            // Must run before any history moves: h[2] and h[3] still hold this section's previous
            // outputs, which the next pass of the loop shifts as its own inputs.
            const double y = c.b0 * x + c.b1 * h[0] + c.b2 * h[1] - c.a1 * h[2] - c.a2 * h[3];
            h[1] = h[0];
            h[0] = x;
            x = y;
        }
        // No later section shifts the final output's history, so it is done here. With no sections
        // this is the input itself, passed through unchanged.
        double* last = d + 2 * sections;
        last[1] = last[0];
        last[0] = x;
        out[i] = float(x);
    }
}

std::int64_t WaveformAnalyzer::samplesPerBin(double sampleRate, double binsPerSecond) {
    return std::max<std::int64_t>(1, numeric::saturatingInt64(numeric::roundHalfAway(sampleRate / binsPerSecond)));
}

WaveformData WaveformAnalyzer::analyze(const float* left, const float* right, std::int64_t frameCount,
                                       double sampleRate, double binsPerSecond) {
    // The negated comparisons also reject NaN; infinities need the separate finite checks.
    if (frameCount <= 0 || !(sampleRate > 0) || !(binsPerSecond > 0) || !std::isfinite(sampleRate) ||
        !std::isfinite(binsPerSecond))
        return WaveformData::empty();
    const std::int64_t n = samplesPerBin(sampleRate, binsPerSecond);
    // Rounds up so a partial last bin is kept: 1000 frames at 294 per bin give 4 bins, the last
    // with 118 frames.
    const std::int64_t bins = (frameCount + n - 1) / n;
    const auto binCount = std::size_t(bins);
    std::vector<float> low(binCount, 0.0f), mid(binCount, 0.0f), high(binCount, 0.0f), peak(binCount, 0.0f);

    // Keeps both corners below half the sample rate, where the filter designs hold. At 4000 Hz the
    // upper corner becomes 1960 Hz.
    const double lowFc = std::min(0.49 * sampleRate, lowCrossover);
    const double highFc = std::min(0.49 * sampleRate, highCrossover);
    const auto lp = [&](double fc) { return BiquadCoefficients::lowPass(fc, sampleRate); };
    const auto hp = [&](double fc) { return BiquadCoefficients::highPass(fc, sampleRate); };
    // Low and high use the same section twice for a steeper slope; mid spends one section on each
    // edge.
    BiquadChain lowChain({lp(lowFc), lp(lowFc)});
    BiquadChain midChain({hp(lowFc), lp(highFc)});
    BiquadChain highChain({hp(highFc), hp(highFc)});

    // Blocks end on bin edges, so no bin straddles two blocks.
    const std::int64_t blockFrames = std::min(binsPerBlock * n, bins * n);
    const auto bf = std::size_t(blockFrames);
    std::vector<float> mono(bf), lowBand(bf), midBand(bf), highBand(bf);

    // bin runs on across blocks, and only the last block can be shorter than blockFrames.
    for (std::int64_t start = 0, bin = 0; start < frameCount; start += blockFrames) {
        const std::int64_t frames = std::min(blockFrames, frameCount - start);
        for (std::int64_t i = 0; i < frames; ++i)
            mono[std::size_t(i)] = (left[start + i] + right[start + i]) * 0.5f;
        lowChain.process(mono.data(), lowBand.data(), frames);
        midChain.process(mono.data(), midBand.data(), frames);
        highChain.process(mono.data(), highBand.data(), frames);
        for (std::int64_t at = 0; at < frames; at += n, ++bin) {
            const std::int64_t len = std::min(n, frames - at);
            const auto b = std::size_t(bin);
            const auto o = std::size_t(at);
            peak[b] = peakMagnitude(mono.data() + o, len);
            low[b] = peakMagnitude(lowBand.data() + o, len);
            mid[b] = peakMagnitude(midBand.data() + o, len);
            high[b] = peakMagnitude(highBand.data() + o, len);
        }
    }

    float largest = 0;
    for (float p : peak) largest = std::max(largest, p);
    // Silence keeps its zeros and avoids a division by zero.
    if (largest > 0) {
        scaleAndClip(peak, 1.0f / largest);
        scaleAndClip(low, 1.0f / largest);
        // Bands are scaled by the whole signal's peak, so they keep their relation to it, apart
        // from the extra gain for mid and high. With largest 0.5, a level of 0.3 becomes 0.75 in
        // mid, while in high it reaches 1.08 and is clipped to 1.
        scaleAndClip(mid, 1.25f / largest);
        scaleAndClip(high, 1.8f / largest);
    }
    // Reports the rate after rounding n: at 44100 Hz with 400 bins requested, n is 110 and the
    // rate about 400.9.
    return WaveformData(sampleRate / double(n), std::move(low), std::move(mid), std::move(high), std::move(peak));
}

} // namespace qf
