#include "Analysis/EnergyAnalyzer.h"
#include "Analysis/OnsetDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using qf::EnergyAnalyzer;
using qf::OnsetEnvelope;

namespace {

constexpr double kRate = 11025.0;

std::vector<float> constant(std::size_t n, float value) { return std::vector<float>(n, value); }

// ±1 with a sign change every `half` samples.
std::vector<float> square(std::size_t n, std::size_t half) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = (i / half) % 2 == 0 ? 1.0f : -1.0f;
    return v;
}

OnsetEnvelope envelope(std::vector<float> full, double frameRate) {
    OnsetEnvelope e;
    e.bass.assign(full.size(), 0.0f);
    e.full = std::move(full);
    e.frameRate = frameRate;
    return e;
}

// `peaks` single-frame spikes of 1, `spacing` frames apart, from frame 5.
OnsetEnvelope spikes(std::size_t peaks, std::size_t spacing, double frameRate) {
    std::vector<float> full(5 + peaks * spacing + 5, 0.0f);
    for (std::size_t p = 0; p < peaks; ++p) full[5 + p * spacing] = 1.0f;
    return envelope(std::move(full), frameRate);
}

} // namespace

TEST(EnergyAnalyzer, ComponentsOfSyntheticSignals) {
    const float minus19dB = float(std::pow(10.0, -19.0 / 20.0));
    struct Row {
        std::string name;
        std::vector<float> samples;
        double rate;
        OnsetEnvelope env;
        EnergyAnalyzer::Components expected;
        double tolerance;
    };
    const std::vector<Row> rows = {
        {"no samples", {}, kRate, spikes(3, 20, 100), {0, 0, 0}, 0},
        {"rate 0", constant(5000, 0.5f), 0.0, spikes(3, 20, 100), {0, 0, 0}, 0},
        {"rate NaN", constant(5000, 0.5f), std::numeric_limits<double>::quiet_NaN(), {}, {0, 0, 0}, 0},
        {"digital silence", constant(22050, 0.0f), kRate, envelope(std::vector<float>(200, 0.0f), 86.1), {0, 0, 0}, 0},
        // RMS 1 (0 dB); a jump of 2 every 50 samples: D = sqrt(4 / 50).
        {"full-scale square", square(22050, 50), kRate, {}, {1, 0, std::sqrt(4.0 / 50.0) / 0.7}, 2e-3},
        {"every window at -19 dB", constant(44100, minus19dB), kRate, {}, {0.5, 0, 0}, 1e-6},
        // Nyquist alternation: D = 2 L, brightness clamped to 1.
        {"alternating samples", square(11025, 1), kRate, {}, {1, 0, 1}, 1e-9},
        // Level −30 dB and below is loudness 0.
        {"-40 dB", constant(11025, 0.01f), kRate, {}, {0, 0, 0}, 1e-9},
        // Five peaks in 2 s: 5 / 2 / 6.
        {"five peaks in two seconds", constant(22050, 0.0f), kRate, spikes(5, 50, 100), {0, 5.0 / 2 / 6, 0}, 1e-12},
        // Under one second the count is divided by 1, not by 0.5 s.
        {"five peaks in half a second", constant(5512, 0.0f), kRate, spikes(5, 50, 100), {0, 5.0 / 6, 0}, 1e-12},
        {"twelve peaks a second saturate", constant(11025, 0.0f), kRate, spikes(12, 11, 100), {0, 1, 0}, 0},
        {"envelope of two values", constant(11025, 0.0f), kRate, envelope({1.0f, 0.0f}, 100), {0, 0, 0}, 0},
    };
    for (const Row& r : rows) {
        const auto c = EnergyAnalyzer::components(r.samples, r.rate, r.env);
        EXPECT_NEAR(c.loudness, r.expected.loudness, r.tolerance) << r.name;
        EXPECT_NEAR(c.density, r.expected.density, r.tolerance) << r.name;
        EXPECT_NEAR(c.brightness, r.expected.brightness, r.tolerance) << r.name;
    }
    EXPECT_EQ(EnergyAnalyzer::energy({}, kRate, {}), 1);
    EXPECT_EQ(EnergyAnalyzer::energy(constant(22050, 0.0f), kRate, {}), 1);
}

TEST(EnergyAnalyzer, LoudnessTakesTheLouderHalf) {
    // Two seconds at 0 dB and two in silence: the louder four windows are at 0 dB.
    std::vector<float> samples = constant(22050, 1.0f);
    samples.resize(44100, 0.0f);
    EXPECT_DOUBLE_EQ(EnergyAnalyzer::components(samples, kRate, {}).loudness, 1.0);
    // A single short window is the louder half of itself.
    EXPECT_DOUBLE_EQ(EnergyAnalyzer::components(constant(100, 1.0f), kRate, {}).loudness, 1.0);
    // A damaged (NaN) stretch neither crashes nor poisons the rating.
    samples[3] = std::numeric_limits<float>::quiet_NaN();
    const auto c = EnergyAnalyzer::components(samples, kRate, {});
    EXPECT_FALSE(std::isnan(c.loudness) || std::isnan(c.density) || std::isnan(c.brightness));
    const auto rating = EnergyAnalyzer::energy(samples, kRate, {});
    EXPECT_GE(rating, 1);
    EXPECT_LE(rating, 10);
}

TEST(EnergyAnalyzer, PeakCounting) {
    struct Row {
        std::string name;
        std::vector<float> values;
        std::int64_t spacing;
        std::int64_t peaks;
    };
    const std::vector<Row> rows = {
        {"one peak", {0, 0.5f, 0}, 8, 1},
        {"at the threshold is no peak", {0, 0.15f, 0}, 0, 0},
        {"first and last values never count", {1, 0, 0, 1}, 0, 0},
        {"plateau counts once", {0, 0.5f, 0.5f, 0.5f, 0}, 0, 1},
        {"closer than the spacing counts once", {0, 1, 0, 1, 0}, 8, 1},
        {"exactly the spacing apart counts twice", {0, 1, 0, 1, 0}, 2, 2},
        {"two values", {0, 1}, 0, 0},
        {"empty", {}, 0, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(EnergyAnalyzer::peakCount(r.values, r.spacing), r.peaks) << r.name;

    // The spacing is 100 ms of envelope frames, truncated: 8 frames at 86.13
    // per second. Of peaks at frames 1, 8 and 10 the one at 8 is too close to
    // the counted one at 1; 10 is far enough from it.
    const auto close = envelope({0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0}, kRate / 128);
    EXPECT_NEAR(EnergyAnalyzer::components(constant(11025, 0.0f), kRate, close).density, 2.0 / 6, 1e-12);
}

TEST(EnergyAnalyzer, RatingFromComponents) {
    struct Row {
        EnergyAnalyzer::Components c;
        std::int64_t rating;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Row> rows = {
        {{1, 1, 1}, 10}, {{0, 0, 0}, 1}, {{0.5, 0.5, 0.5}, 6}, {{0.5, 0, 0}, 3}, {{0, 1, 0}, 4}, {{nan, 1, 1}, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(EnergyAnalyzer::rating(r.c), r.rating)
            << r.c.loudness << " " << r.c.density << " " << r.c.brightness;
}

TEST(EnergyAnalyzer, DensityFromTheOnsetEnvelopeOfTheSameSignal) {
    // Short noise bursts four times a second for 8 s: about 4 / 6 of the full density.
    std::vector<float> samples(std::size_t(8 * kRate), 0.0f);
    std::uint32_t state = 11;
    for (std::size_t start = 1000; start + 64 < samples.size(); start += 2756)
        for (std::size_t i = 0; i < 64; ++i) {
            state = state * 1664525u + 1013904223u;
            samples[start + i] = 0.9f * (float(state >> 8) / float(1u << 24) - 0.5f);
        }
    const auto env = qf::OnsetDetector::envelope(samples, kRate);
    const auto c = EnergyAnalyzer::components(samples, kRate, env);
    EXPECT_NEAR(c.density, 4.0 / 6, 0.05);
    EXPECT_GT(c.brightness, 0.5); // white-ish noise is bright
}
