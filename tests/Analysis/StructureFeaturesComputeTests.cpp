#include "Analysis/OnsetDetector.h"
#include "Analysis/StructureFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using qf::OnsetEnvelope;
using qf::StructureFeatures;

namespace {

constexpr double kFeatureRate = 11025.0;

// A full-scale sine exactly on spectrum bin `bin`: with the periodic Hann
// window all its power lies in bins bin − 1 … bin + 1.
std::vector<float> binSine(std::size_t n, int bin) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = float(std::sin(2.0 * std::numbers::pi * bin * double(i) / 2048.0));
    return v;
}

OnsetEnvelope flatEnvelope(std::size_t frames, float value, double frameRate, double timeOffset) {
    OnsetEnvelope e;
    e.full.assign(frames, value);
    e.bass.assign(frames, 0.0f);
    e.frameRate = frameRate;
    e.timeOffset = timeOffset;
    return e;
}

void expectPlanesOfLength(const StructureFeatures& f, std::size_t n, const std::string& name) {
    for (const auto* plane : {&f.loud, &f.bass, &f.mid, &f.high, &f.onset}) EXPECT_EQ(plane->size(), n) << name;
}

} // namespace

TEST(StructureFeaturesCompute, FrameCounts) {
    struct Row {
        std::string name;
        std::size_t samples;
        double rate;
        std::size_t frames;
    };
    const std::vector<Row> rows = {
        {"11,026 samples", 11026, kFeatureRate, 7}, // hop 1378
        {"2048 samples", 2048, kFeatureRate, 1},
        {"2047 samples", 2047, kFeatureRate, 0},
        {"rate below 8 Hz", 4096, 7.9, 0},
        {"rate NaN", 4096, std::numeric_limits<double>::quiet_NaN(), 0},
        {"rate infinite", 4096, std::numeric_limits<double>::infinity(), 0},
        // Outside 4 kHz … 2.048 MHz the band edges are kept inside the spectrum.
        {"3 kHz", 6000, 3000.0, 11},
        {"2.1 MHz", 2048, 2100000.0, 1},
    };
    for (const Row& r : rows) {
        const auto f = StructureFeatures::compute(std::vector<float>(r.samples, 0.25f), r.rate, {});
        expectPlanesOfLength(f, r.frames, r.name);
    }
}

TEST(StructureFeaturesCompute, LevelScale) {
    struct Row {
        double dB;
        std::uint8_t byte;
    };
    const std::vector<Row> rows = {{-90, 0},   {0, 255},  {-120, 0}, {12, 255}, {-45, 128}, // 127.5 rounds away
                                   {-19, 201}, {-10, 227}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Row& r : rows) EXPECT_EQ(StructureFeatures::levelByte(r.dB), r.byte) << r.dB << " dB";
}

TEST(StructureFeaturesCompute, LevelsAndBands) {
    // A full-scale bin-centred sine: RMS −3.01 dB (byte 246); its band holds
    // 1.5 × 0.40825² = 0.25 of power (−6.02 dB, byte 238), the others nothing.
    struct Row {
        std::string name;
        std::vector<float> samples;
        std::uint8_t loud, bass, mid, high;
    };
    std::vector<float> squareWave(11026);
    for (std::size_t i = 0; i < squareWave.size(); ++i) squareWave[i] = (i / 64) % 2 ? -1.0f : 1.0f;
    const std::vector<Row> rows = {
        {"silence", std::vector<float>(11026, 0.0f), 0, 0, 0, 0},
        {"bin 25 (135 Hz) is bass", binSine(11026, 25), 246, 238, 0, 0},
        {"bin 28 (151 Hz) is mid", binSine(11026, 28), 246, 0, 238, 0},
        {"bin 369 (1986 Hz) is mid", binSine(11026, 369), 246, 0, 238, 0},
        {"bin 372 (2003 Hz) is high", binSine(11026, 372), 246, 0, 0, 238},
        {"bin 1000 is high", binSine(11026, 1000), 246, 0, 0, 238},
    };
    for (const Row& r : rows) {
        const auto f = StructureFeatures::compute(r.samples, kFeatureRate, {});
        ASSERT_EQ(f.count(), 7u) << r.name;
        for (std::size_t i = 0; i < f.count(); ++i) {
            EXPECT_EQ(f.loud[i], r.loud) << r.name << " frame " << i;
            // Off-band leakage is rounding noise only; allow it a few bytes.
            EXPECT_NEAR(f.bass[i], r.bass, r.bass ? 0 : 8) << r.name << " frame " << i;
            EXPECT_NEAR(f.mid[i], r.mid, r.mid ? 0 : 8) << r.name << " frame " << i;
            EXPECT_NEAR(f.high[i], r.high, r.high ? 0 : 8) << r.name << " frame " << i;
            EXPECT_EQ(f.onset[i], 0) << r.name << " frame " << i;
        }
    }
    const auto sq = StructureFeatures::compute(squareWave, kFeatureRate, {});
    for (std::uint8_t b : sq.loud) EXPECT_EQ(b, 255);
}

TEST(StructureFeaturesCompute, OnsetBytes) {
    struct Row {
        std::string name;
        OnsetEnvelope env;
        std::vector<std::uint8_t> onset; // frames 0 … 6
    };
    const std::vector<Row> rows = {
        // 0.25 × 255 × 2 = 127.5, rounding away from zero.
        {"mean 0.25", flatEnvelope(1000, 0.25f, 100, 0), {128, 128, 128, 128, 128, 128, 128}},
        {"mean 0.5 saturates", flatEnvelope(1000, 0.6f, 100, 0), {255, 255, 255, 255, 255, 255, 255}},
        {"zero envelope", flatEnvelope(1000, 0.0f, 100, 0), {0, 0, 0, 0, 0, 0, 0}},
        {"no envelope", OnsetEnvelope{}, {0, 0, 0, 0, 0, 0, 0}},
        // Frames 0 … 4 end before 0.8 s, where the envelope starts (frame 5 ends at 0.81 s).
        {"envelope from 0.8 s", flatEnvelope(1000, 0.25f, 100, 0.8), {0, 0, 0, 0, 0, 128, 128}},
        // An envelope of 30 frames (0.3 s) reaches frames 0 … 2 only (frame 3 starts at 0.375 s).
        {"short envelope", flatEnvelope(30, 0.25f, 100, 0), {128, 128, 128, 0, 0, 0, 0}},
        {"envelope rate NaN", flatEnvelope(1000, 0.25f, std::numeric_limits<double>::quiet_NaN(), 0),
         {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        const auto f = StructureFeatures::compute(std::vector<float>(11026, 0.0f), kFeatureRate, r.env);
        EXPECT_EQ(f.onset, r.onset) << r.name;
    }
}

TEST(StructureFeaturesCompute, FromTheOnsetEnvelopeOfTheSameSamples) {
    // Clicks sixteen times a second over a quiet hum: every frame gets onset strength,
    // and the blob carries the features unchanged.
    std::vector<float> samples = binSine(5 * 11025, 100);
    for (float& s : samples) s *= 0.05f;
    for (std::size_t i = 2000; i < samples.size(); i += 689) samples[i] += 1.0f;
    const auto env = qf::OnsetDetector::envelope(samples, kFeatureRate);
    const auto f = StructureFeatures::compute(samples, kFeatureRate, env);
    ASSERT_EQ(f.count(), (samples.size() - 2048) / 1378 + 1);
    std::size_t withOnset = 0;
    for (std::uint8_t b : f.onset) withOnset += b > 0;
    EXPECT_GE(withOnset, f.count() - 2); // the envelope starts a little after the samples
    EXPECT_EQ(StructureFeatures::decode(f.encoded()), f);
    EXPECT_EQ(f.encoded().size(), 5 * f.count());
}
