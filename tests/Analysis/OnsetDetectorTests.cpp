/*
 * Runs OnsetDetector over synthetic signals and checks the two curves it returns, full and bass,
 * along with their frame rate and time offset. Noise serves where only the shape of the result
 * counts, clicks give onsets at known places, and sine bursts probe the frequency limits. A usable
 * signal yields curves scaled to a peak of 1, and input that can't be used yields the empty
 * envelope. The last test also runs KeyDetector, to show that both stages give identical results
 * on several threads.
 */
#include "Analysis/KeyDetector.h"
#include "Analysis/OnsetDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using qf::OnsetDetector;
using qf::OnsetEnvelope;

namespace {

constexpr double kRate = 11025.0;

std::vector<float> noise(std::size_t n) {
    std::vector<float> v(n);
    // The fixed seed makes each call with the same length return the same samples, so results can
    // be compared between calls. The generator relies on unsigned arithmetic wrapping at 32 bits.
    std::uint32_t state = 7;
    for (auto& x : v) {
        state = state * 1664525u + 1013904223u;
        // Keeps the top 24 bits, which a float holds exactly, and maps them to -0.5 up to but not
        // including 0.5.
        x = float(state >> 8) / float(1u << 24) - 0.5f;
    }
    return v;
}

// Single-sample clicks every `period` samples, starting at `first`.
std::vector<float> clicks(std::size_t n, std::size_t period, std::size_t first) {
    std::vector<float> v(n, 0.0f);
    for (std::size_t i = first; i < n; i += period) v[i] = 1.0f;
    return v;
}

// Adds sine bursts of `hz` with raised-cosine ramps, so the spectrum of each
// burst stays within a few bins of its frequency.
void addBursts(std::vector<float>& v, double hz, std::size_t period, std::size_t first, std::size_t length) {
    const std::size_t ramp = 330;
    // Only bursts that fit whole are added, since one cut off at the end would stop abruptly and
    // spread over the spectrum.
    for (std::size_t start = first; start + length <= v.size(); start += period)
        for (std::size_t i = 0; i < length; ++i) {
            // The gain rises from 0 over the first 330 samples and falls back over the last 330,
            // about 30 ms each at kRate. A burst must be at least 660 samples long, or the second
            // ramp would override part of the first.
            double gain = 1.0;
            if (i < ramp) gain = 0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / double(ramp));
            if (length - i < ramp) gain = 0.5 - 0.5 * std::cos(std::numbers::pi * double(length - i) / double(ramp));
            v[start + i] += float(0.5 * gain * std::sin(2.0 * std::numbers::pi * hz * double(i) / kRate));
        }
}

void expectUnitScaled(const std::vector<float>& curve, const char* name) {
    // Stops this helper before an empty curve is dereferenced below; the calling test itself
    // carries on.
    ASSERT_FALSE(curve.empty()) << name;
    EXPECT_NEAR(*std::max_element(curve.begin(), curve.end()), 1.0f, 1e-6f) << name;
    EXPECT_GE(*std::min_element(curve.begin(), curve.end()), 0.0f) << name;
}

// Walks the length of a, so b must be at least as long.
float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float d = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

} // namespace

TEST(OnsetDetector, FrameCountRateAndOffset) {
    struct Row {
        std::string name;
        std::size_t samples;
        double rate;
        std::int64_t frames;
    };
    // The counts follow (samples - 1024) / 128 + 1, rounded down: 2175 gives 1151 / 128 = 8, plus
    // 1 is 9, and one more sample gives 10. The 44100 Hz row uses the same formula, so window and
    // hop are fixed in samples and not in seconds.
    const std::vector<Row> rows = {
        {"2048 at 11025", 2048, kRate, 9},
        {"2175 (one short of the next hop)", 2175, kRate, 9},
        {"2176", 2176, kRate, 10},
        {"one second", 11025, kRate, 79},
        {"44100 Hz", 4096, 44100.0, 25},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto env = OnsetDetector::envelope(noise(row.samples), row.rate);
        EXPECT_EQ(env.count(), row.frames);
        EXPECT_EQ(env.bass.size(), env.full.size());
        EXPECT_DOUBLE_EQ(env.frameRate, row.rate / 128.0);
        EXPECT_DOUBLE_EQ(env.timeOffset, 448.0 / row.rate + 0.034);
    }
    const auto env = OnsetDetector::envelope(noise(2048), kRate);
    // 11025 / 128 has an exact binary form, so plain equality is fine here.
    EXPECT_EQ(env.frameRate, 86.1328125);
    EXPECT_NEAR(env.timeOffset, 0.0746349, 1e-6);
    // frame and time must undo each other, between whole frames as well.
    for (double x : {0.0, 3.25, 8.0}) EXPECT_NEAR(env.frame(env.time(x)), x, 1e-9) << x;
}

TEST(OnsetDetector, TooShortOrBadRateGivesTheEmptyEnvelope) {
    struct Row {
        std::string name;
        std::size_t samples;
        double rate;
    };
    // 2047 is one sample under the shortest input accepted above. The NaN row matters because a
    // test such as rate <= 0 is false for NaN and would let it through.
    const std::vector<Row> rows = {
        {"2047 samples", 2047, kRate},
        {"no samples", 0, kRate},
        {"rate 0", 4096, 0.0},
        {"negative rate", 4096, -11025.0},
        {"NaN rate", 4096, std::numeric_limits<double>::quiet_NaN()},
        {"infinite rate", 4096, std::numeric_limits<double>::infinity()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto env = OnsetDetector::envelope(noise(row.samples), row.rate);
        EXPECT_EQ(env, OnsetEnvelope::empty());
        EXPECT_EQ(env.count(), 0);
        // The empty envelope has a frame rate of 1, not 0, so dividing by it stays finite.
        EXPECT_EQ(env.frameRate, 1.0);
        EXPECT_EQ(env.timeOffset, 0.0);
    }
}

TEST(OnsetDetector, SilenceGivesAllZeroCurves) {
    const auto env = OnsetDetector::envelope(std::vector<float>(22050, 0.0f), kRate);
    ASSERT_EQ(env.count(), (22050 - 1024) / 128 + 1);
    // A silent track has a peak of 0. Scaling by it would give 0 / 0, and the resulting NaN would
    // fail these comparisons.
    for (std::size_t i = 0; i < env.full.size(); ++i) {
        EXPECT_EQ(env.full[i], 0.0f) << i;
        EXPECT_EQ(env.bass[i], 0.0f) << i;
    }
}

TEST(OnsetDetector, ClickTrainPeaksOncePerClickAndScalesToOne) {
    // 120 BPM: a click every 0.5 s, the first at the very first sample.
    const std::size_t period = 5512;
    const auto env = OnsetDetector::envelope(clicks(11025 * 6, period, 0), kRate);
    expectUnitScaled(env.full, "full");
    expectUnitScaled(env.bass, "bass");
    // The first frame has to read 0 even though a click sits on the very first sample.
    EXPECT_EQ(env.full[0], 0.0f);
    EXPECT_EQ(env.bass[0], 0.0f);

    std::vector<std::int64_t> peaks;
    // Both end frames are left out because each test reads its two neighbours. Using >= on the
    // left and > on the right counts two equal top frames once.
    for (std::int64_t i = 1; i + 1 < env.count(); ++i) {
        const float v = env.full[std::size_t(i)];
        if (v > 0.5f && v >= env.full[std::size_t(i - 1)] && v > env.full[std::size_t(i + 1)]) peaks.push_back(i);
    }
    ASSERT_GE(peaks.size(), 10u);
    // Clicks are 5512 / 128 = 43.06 frames apart, so rounding to whole frames gives gaps of 43 or
    // 44.
    for (std::size_t p = 1; p < peaks.size(); ++p) {
        const auto gap = peaks[p] - peaks[p - 1];
        EXPECT_TRUE(gap == 43 || gap == 44) << "gap " << gap << " after frame " << peaks[p - 1];
    }
}

TEST(OnsetDetector, OnlyBinsBelowTheBandLimitsCount) {
    // Clicks carry the rhythm; bursts between them either lie above the full
    // band (5300 Hz, above bin 463 at 11025 Hz) or inside the bass band (80 Hz).
    const std::size_t n = 11025 * 6;
    // Clicks fall at 1000, 6512 and so on, and bursts run from 3700 to 5700, so the two do not
    // overlap in time.
    const auto base = clicks(n, 5512, 1000);
    auto high = base;
    addBursts(high, 5300.0, 5512, 3700, 2000);
    auto low = base;
    addBursts(low, 80.0, 5512, 3700, 2000);

    const auto a = OnsetDetector::envelope(base, kRate);
    const auto h = OnsetDetector::envelope(high, kRate);
    const auto l = OnsetDetector::envelope(low, kRate);
    // The curves are scaled by their peak, so a burst that leaked into a band could also shift the
    // values at the clicks; the whole curve is compared.
    EXPECT_LT(maxDifference(a.full, h.full), 1e-3f);
    EXPECT_LT(maxDifference(a.bass, h.bass), 1e-3f);
    EXPECT_GT(maxDifference(a.full, l.full), 0.01f);
    EXPECT_GT(maxDifference(a.bass, l.bass), 0.3f);
}

TEST(OnsetDetector, DamagedSamplesDoNotSilenceTheRestOfTheTrack) {
    auto samples = clicks(11025 * 6, 5512, 0);
    // One infinity or NaN spreads to every bin of a transform that covers it, and from there could
    // reach the scaling of the whole curve.
    samples[3000] = std::numeric_limits<float>::infinity();
    samples[3001] = std::numeric_limits<float>::quiet_NaN();
    const auto env = OnsetDetector::envelope(samples, kRate);
    expectUnitScaled(env.full, "full");
    // The clicks after the damage still show.
    const auto tail = std::vector<float>(env.full.begin() + env.count() / 2, env.full.end());
    EXPECT_GT(*std::max_element(tail.begin(), tail.end()), 0.5f);
}

TEST(AnalysisStages, ConcurrentCallsRepeatTheSerialResultExactly) {
    // Four tracks are analysed at once; each call owns its transforms.
    auto samples = clicks(11025 * 5, 5512, 300);
    const auto extra = noise(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += 0.1f * extra[i];
    // The serial results come first and are the reference; the threads must match them bit for
    // bit, not just closely.
    const auto envelope = OnsetDetector::envelope(samples, kRate);
    const auto chroma = qf::KeyDetector::chroma(samples, kRate);

    std::vector<OnsetEnvelope> envelopes(4);
    std::vector<qf::ChromaFrames> chromas(4);
    std::vector<std::thread> threads;
    // The result vectors already have their full size and each thread writes only its own element,
    // so no lock is needed. The index t is captured by value because the loop goes on changing it,
    // and the joins come before the first read.
    for (std::size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            envelopes[t] = OnsetDetector::envelope(samples, kRate);
            chromas[t] = qf::KeyDetector::chroma(samples, kRate);
        });
    for (auto& th : threads) th.join();
    for (std::size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(envelopes[t], envelope) << "thread " << t;
        EXPECT_EQ(chromas[t], chroma) << "thread " << t;
    }
}
