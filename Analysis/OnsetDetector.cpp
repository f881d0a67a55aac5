/*
 * Measures how much the spectrum rises from one short frame to the next and returns the result as
 * a full-band and a bass curve. One pass over the samples fills both raw curves. Detrending comes
 * before scaling, because subtracting the local mean changes the peaks and would undo a unit
 * maximum set earlier.
 */
#include "Analysis/OnsetDetector.h"

#include "Analysis/RealFFT.h"
#include "Analysis/Signal.h"

#include "Analysis/Numeric.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace qf {
namespace {

using numeric::truncClamped;

} // namespace

OnsetEnvelope OnsetDetector::envelope(std::span<const float> samples, double sampleRate) {
    const auto n = std::int64_t(samples.size());
    if (n < 2 * frameSize || !(sampleRate > 0.0) || !std::isfinite(sampleRate)) return OnsetEnvelope::empty();

    RealFFT fft(frameSize);
    const std::int64_t bins = fft.binCount();
    const double binWidth = sampleRate / double(frameSize);
    // At 44100 Hz a bin is about 43 Hz wide, so 150 Hz falls in bin 3. The minimum of 2 keeps a
    // usable bass band when high rates make the bins wide.
    const std::int64_t bassLimit = std::max<std::int64_t>(truncClamped(bassLimitHz / binWidth, 0, bins), 2);
    const std::int64_t fullLimit = truncClamped(fullLimitHz / binWidth, 0, bins);
    const std::int64_t bassTop = std::min(bassLimit, fullLimit - 1); // last bass bin, inclusive

    // Counts only frames that fit wholly in the samples: 2048 samples give 1024 / 128 + 1 = 9, the
    // last one ending exactly at 2048.
    const std::int64_t frames = (n - frameSize) / hopSize + 1;
    OnsetEnvelope env;
    env.full.assign(std::size_t(frames), 0.0f);
    env.bass.assign(std::size_t(frames), 0.0f);

    const auto binSlots = static_cast<std::size_t>(bins);
    std::vector<float> mags(binSlots);
    std::vector<float> cur(binSlots);
    std::vector<float> prev(binSlots);
    constexpr float finiteMax = std::numeric_limits<float>::max();
    for (std::int64_t i = 0; i < frames; ++i) {
        fft.magnitudes(samples.data() + i * hopSize, mags.data());
        for (std::int64_t k = 0; k < bins; ++k) cur[std::size_t(k)] = std::log1p(logGain * mags[std::size_t(k)]);
        // The first frame has nothing to compare with and keeps its 0.
        if (i > 0) {
            float full = 0.0f;
            float bass = 0.0f;
            // Bin 0 (DC) never counts. A non-finite rise (damaged samples)
            // is skipped rather than poisoning the detrend of the whole curve.
            for (std::int64_t k = 1; k < fullLimit; ++k) {
                const float d = cur[std::size_t(k)] - prev[std::size_t(k)];
                if (d > 0.0f && d <= finiteMax) {
                    full += d;
                    if (k <= bassTop) bass += d;
                }
            }
            env.full[std::size_t(i)] = full;
            env.bass[std::size_t(i)] = bass;
        }
        // Hands this frame's values to the next pass without copying; the old ones get
        // overwritten.
        std::swap(cur, prev);
    }

    // At 44100 Hz there are about 344.5 frames per second, so the radius is 86 frames on each
    // side.
    const auto radius = truncClamped(sampleRate / double(hopSize) * detrendSeconds, 0, frames);
    Signal::subtractMovingAverage(env.full, radius);
    Signal::subtractMovingAverage(env.bass, radius);
    Signal::normalizeToUnitMax(env.full);
    Signal::normalizeToUnitMax(env.bass);
    env.frameRate = sampleRate / double(hopSize);
    env.timeOffset = 448.0 / sampleRate + timeLatency;
    return env;
}

} // namespace qf
