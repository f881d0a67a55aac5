/*
 * Follows the path from samples to a musical key: `chroma` cuts the signal into frames of 12
 * pitch-class values, `summary` folds the frames into 12 numbers, and `detect` correlates those
 * with a major and a minor profile on each tonic. Synthetic tones drive the first step, while
 * hand-made frames and summaries exercise the later ones in isolation. A separate double-precision
 * correlation, built on its own copy of the profiles, serves as the reference for the best key,
 * its correlation and its confidence. Input that is too short, silent or malformed has to end in
 * no key.
 */
#include "Analysis/KeyDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using qf::ChromaFrames;
using qf::KeyDetector;
using qf::KeyEstimate;
using qf::MusicalKey;

namespace {

constexpr double kKeyRate = 11025.0;

// The amplitude applies per tone and the tones add up, so a triad at the default 0.3 peaks at no
// more than 0.9. The sample count is truncated to a whole number.
std::vector<float> tones(std::vector<double> hz, double seconds, float amplitude = 0.3f) {
    std::vector<float> v(std::size_t(seconds * kKeyRate), 0.0f);
    for (double f : hz)
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] += amplitude * float(std::sin(2.0 * std::numbers::pi * f * double(i) / kKeyRate));
    return v;
}

// On a tie the lowest class wins, so an all-zero frame reads as class 0. Callers that need a real
// peak must check its value as well.
std::size_t peakClass(const ChromaFrames& chroma, std::int64_t j) {
    const auto f = chroma.frame(j);
    return std::size_t(std::max_element(f.begin(), f.end()) - f.begin());
}

// The key profiles as written down for this detector, kept apart from its own tables.
constexpr std::array<float, 12> kMajor = {5.0f, 2.0f, 3.5f, 2.0f, 4.5f, 4.0f, 2.0f, 4.5f, 2.0f, 3.5f, 1.5f, 4.0f};
// Index 0 is the tonic and each step is one semitone. The two profiles differ just in the thirds
// (indices 3 and 4) and the sixths (8 and 9), where the 4.5 and 2.0, and the 3.5 and 2.0, trade
// places.
constexpr std::array<float, 12> kMinor = {5.0f, 2.0f, 3.5f, 4.5f, 2.0f, 4.0f, 2.0f, 4.5f, 3.5f, 2.0f, 1.5f, 4.0f};

// Moves the tonic to class `by`: with 7, profile[0] lands on class 7 and profile[5] wraps round to
// class 0.
std::vector<float> rotated(const std::array<float, 12>& profile, std::size_t by) {
    std::vector<float> v(12);
    for (std::size_t k = 0; k < 12; ++k) v[(k + by) % 12] = profile[k];
    return v;
}

} // namespace

TEST(KeyDetectorChroma, FrameCountRateAndOffset) {
    struct Row {
        std::string name;
        std::size_t samples;
        double rate;
        std::int64_t frames;
        double frameRate;
        double timeOffset;
    };
    // A frame spans 4096 samples and starts 1024 after the previous one, so 11025 samples give 1 +
    // (11025 - 4096) / 1024 = 7 frames, rounded down. The offset of 2048 samples puts a frame's
    // time at its centre. An unusable rate still yields a finite frame rate of 1 and offset 0, so
    // later time arithmetic does not divide by zero.
    const std::vector<Row> rows = {
        {"4095 samples: no frames", 4095, kKeyRate, 0, kKeyRate / 1024, 2048 / kKeyRate},
        {"4096 samples: one frame", 4096, kKeyRate, 1, kKeyRate / 1024, 2048 / kKeyRate},
        {"one second", 11025, kKeyRate, 7, kKeyRate / 1024, 2048 / kKeyRate},
        {"one hop more", 4096 + 1024, kKeyRate, 2, kKeyRate / 1024, 2048 / kKeyRate},
        {"rate 0: no frames", 8192, 0.0, 0, 1.0, 0.0},
        {"NaN rate: no frames", 8192, std::numeric_limits<double>::quiet_NaN(), 0, 1.0, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto chroma = KeyDetector::chroma(std::vector<float>(row.samples, 0.25f), row.rate);
        EXPECT_EQ(chroma.count, row.frames);
        EXPECT_EQ(chroma.values.size(), std::size_t(row.frames) * 12);
        EXPECT_DOUBLE_EQ(chroma.frameRate, row.frameRate);
        EXPECT_DOUBLE_EQ(chroma.timeOffset, row.timeOffset);
    }
}

TEST(KeyDetectorChroma, PitchMapCoversA1ToA6) {
    const auto map = KeyDetector::pitchMap(kKeyRate);
    // 634 entries rising strictly from bin 20 to bin 653 leave no gap: each bin in between appears
    // exactly once.
    ASSERT_EQ(map.size(), 634u);
    EXPECT_EQ(map.front().bin, 20u);
    EXPECT_EQ(map.back().bin, 653u);
    for (std::size_t i = 0; i < map.size(); ++i) {
        EXPECT_LT(map[i].pitchClass, 12u) << "entry " << i;
        EXPECT_GT(map[i].weight, 0.0f) << "entry " << i;
        EXPECT_LE(map[i].weight, 1.0f) << "entry " << i;
        if (i > 0) {
            EXPECT_GT(map[i].bin, map[i - 1].bin) << "entry " << i;
        }
    }
    // Bin 163 is 438.74 Hz: A, 0.05 semitone flat.
    const auto a = std::find_if(map.begin(), map.end(), [](const auto& e) { return e.bin == 163; });
    ASSERT_NE(a, map.end());
    EXPECT_EQ(a->pitchClass, 9u);
    // The weight falls linearly from 1 on the exact pitch to 0 at half a semitone away, where the
    // next pitch class takes over. Here 1 - 2 * 0.05 gives about 0.9.
    EXPECT_NEAR(a->weight, 1.0 - 2.0 * std::abs(12.0 * std::log2(163 * kKeyRate / 4096 / 440.0)), 1e-6);
    EXPECT_TRUE(KeyDetector::pitchMap(0.0).empty());
}

TEST(KeyDetectorChroma, SteadyTonePeaksAtItsPitchClass) {
    struct Row {
        std::string name;
        double hz;
        std::size_t pitchClass;
    };
    // C2 is the tightest case: bins are 11025 / 4096 = 2.69 Hz apart, while its upper neighbour is
    // just 3.9 Hz away.
    const std::vector<Row> rows = {
        {"A4 440 Hz", 440.0, 9}, {"A2 110 Hz", 110.0, 9},  {"C4", 261.6256, 0},
        {"C2", 65.4064, 0},      {"F#5", 739.9888, 6},     {"B5", 987.7666, 11},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto chroma = KeyDetector::chroma(tones({row.hz}, 2.0), kKeyRate);
        ASSERT_GT(chroma.count, 0);
        for (std::int64_t j = 0; j < chroma.count; ++j) {
            EXPECT_EQ(peakClass(chroma, j), row.pitchClass) << "frame " << j;
            // Exact equality works because a frame is scaled by its own largest value, and that
            // value divided by itself is 1.
            EXPECT_EQ(chroma.frame(j)[row.pitchClass], 1.0f) << "frame " << j;
        }
    }
}

TEST(KeyDetectorChroma, QuietFramesAndSilenceAreAllZero) {
    // Three loud seconds of A, then the track ends in 1.5 s at 1/2000 of the
    // level: those frames fall below a tenth of the median energy, though
    // their spectrum alone would still read as A.
    auto samples = tones({440.0}, 3.0);
    const auto quiet = tones({440.0}, 1.5, 0.3f / 2000.0f);
    samples.insert(samples.end(), quiet.begin(), quiet.end());
    const auto chroma = KeyDetector::chroma(samples, kKeyRate);
    // Rounded up: 33075 / 1024 = 32.3, so frame 33, starting at sample 33792, is the first with no
    // loud sample in it.
    const std::int64_t firstQuiet = (3 * 11025 + 1023) / 1024; // first frame wholly after the loud part
    ASSERT_LT(firstQuiet, chroma.count);
    for (std::int64_t j = 0; j < chroma.count; ++j) {
        const auto f = chroma.frame(j);
        const float largest = *std::max_element(f.begin(), f.end());
        // Frames 20 to 32 go unchecked, since the later ones among them straddle the change of
        // level. The loud frames are the majority of the 45, which keeps the median energy at the
        // loud level.
        if (j < 20) {
            EXPECT_EQ(largest, 1.0f) << "loud frame " << j;
        } else if (j >= firstQuiet) {
            EXPECT_EQ(largest, 0.0f) << "quiet frame " << j;
        }
    }
    // With silence throughout, the median is zero as well, and the frames must still come out as
    // exact zeros, not NaN from scaling by an empty maximum.
    const auto silent = KeyDetector::chroma(std::vector<float>(4 * 11025, 0.0f), kKeyRate);
    ASSERT_GT(silent.count, 0);
    EXPECT_EQ(silent.values, std::vector<float>(silent.values.size(), 0.0f));
    EXPECT_FALSE(KeyDetector::detect(silent).has_value());
}

TEST(ChromaFrames, MeanTakesTheFramesWhoseTimesLieInTheInterval) {
    // Frame times 0.5, 0.625, 0.75 s; frame j holds j + 1 in class 0 and 10 − j in class 5.
    ChromaFrames chroma;
    chroma.count = 3;
    // A rate of 8 and an offset of 0.5 make the frame times exact in binary, so the cases that
    // place an interval end right on a frame time do not depend on rounding.
    chroma.frameRate = 8.0;
    chroma.timeOffset = 0.5;
    chroma.values.assign(36, 0.0f);
    for (std::size_t j = 0; j < 3; ++j) {
        // Values lie frame after frame, 12 to a frame. One class rises while the other falls, so
        // averaging the wrong frames shows: frames 0 and 1 give (1 + 2) / 2 = 1.5 and (10 + 9) / 2
        // = 9.5.
        chroma.values[j * 12 + 0] = float(j + 1);
        chroma.values[j * 12 + 5] = float(10 - j);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        std::string name;
        double from, to;
        float class0, class5;
    };
    const std::vector<Row> rows = {
        {"before the first frame", 0.0, 0.45, 0, 0},
        {"after the last frame", 0.8, 5.0, 0, 0},
        {"between two frame times", 0.52, 0.6, 0, 0},
        {"exactly one frame time", 0.55, 0.7, 2, 9},
        {"closed at both ends", 0.5, 0.625, 1.5f, 9.5f},
        {"the whole track and beyond", -10.0, 10.0, 2, 9},
        {"reversed interval", 0.75, 0.5, 0, 0},
        {"NaN start", nan, 0.75, 0, 0},
        {"NaN end", 0.5, nan, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto m = chroma.mean(row.from, row.to);
        EXPECT_FLOAT_EQ(m[0], row.class0);
        EXPECT_FLOAT_EQ(m[5], row.class5);
        EXPECT_EQ(m[1], 0.0f);
    }
    const auto s = chroma.summary(); // sums 6 and 27, scaled by 1/27
    EXPECT_FLOAT_EQ(s[5], 1.0f);
    EXPECT_FLOAT_EQ(s[0], 6.0f / 27.0f);
    // With no frames the largest sum is zero, and the summary stays all zero instead of dividing
    // by it.
    EXPECT_EQ(ChromaFrames{}.summary(), (std::array<float, 12>{}));
}

TEST(ChromaFramesDeathTest, FrameOutsideTheFramesStopsTheProgram) {
    // The threadsafe style runs the dying statement in a freshly started copy of the test program,
    // which avoids forking while other threads hold locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChromaFrames chroma;
    chroma.count = 1;
    chroma.values.assign(12, 0.0f);
    // Index 1 is the first one past a single frame. The second argument is a pattern that must
    // occur in what the dying process prints to stderr.
    EXPECT_DEATH((void)chroma.frame(1), "outside");
    EXPECT_DEATH((void)chroma.frame(-1), "outside");
}

TEST(KeyDetectorDetect, SummaryTable) {
    struct Row {
        std::string name;
        std::vector<float> summary;
        std::optional<MusicalKey> key;
        double correlation;
        // A negative value means that the exact confidence is not compared, just its range of 0 to
        // 1.
        double confidence;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto& major = kMajor;
    const auto& minor = kMinor;
    // The flat profile has no variance, so its correlation is taken as 0 for all keys and the
    // first candidate, C major, is reported with confidence 0. It still counts as a key, unlike
    // summaries of the wrong length, without a positive value or with a NaN.
    const std::vector<Row> rows = {
        {"major profile is C major", rotated(major, 0), MusicalKey(0, false), 1.0, -1},
        {"major profile up 7 is G major", rotated(major, 7), MusicalKey(7, false), 1.0, -1},
        {"minor profile up 9 is A minor", rotated(minor, 9), MusicalKey(9, true), 1.0, -1},
        {"flat profile: C major, nothing to choose", std::vector<float>(12, 0.5f), MusicalKey(0, false), 0.0, 0.0},
        {"11 values", std::vector<float>(11, 1.0f), std::nullopt, 0, 0},
        {"13 values", std::vector<float>(13, 1.0f), std::nullopt, 0, 0},
        {"all zero", std::vector<float>(12, 0.0f), std::nullopt, 0, 0},
        {"all negative", std::vector<float>(12, -1.0f), std::nullopt, 0, 0},
        {"NaN value", {1, nan, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto estimate = KeyDetector::detect(row.summary);
        ASSERT_EQ(estimate.has_value(), row.key.has_value());
        if (!estimate) continue;
        EXPECT_EQ(estimate->key, *row.key);
        EXPECT_NEAR(estimate->correlation, row.correlation, 1e-6);
        if (row.confidence >= 0) {
            EXPECT_EQ(estimate->confidence, row.confidence);
        }
        EXPECT_GE(estimate->confidence, 0.0);
        EXPECT_LE(estimate->confidence, 1.0);
    }
}

TEST(KeyDetectorDetect, CorrelatesWithTheWrittenProfilesInAllTwentyFourKeys) {
    // Checking the tables first means that a later mismatch points at the correlation arithmetic,
    // not at a changed profile.
    EXPECT_EQ(KeyDetector::majorProfile, kMajor);
    EXPECT_EQ(KeyDetector::minorProfile, kMinor);
    // Pearson correlation of x with each profile rotated to each tonic, in
    // double precision from the written numbers: the best key and its r.
    const auto oracle = [](const std::vector<float>& x) {
        std::vector<std::pair<double, MusicalKey>> all;
        for (int t = 0; t < 12; ++t)
            for (const bool minor : {false, true}) {
                // Class k is compared with the profile entry k - t semitones above tonic t. Adding
                // 12 keeps the index from going negative: for t = 7 and k = 0 it is 5.
                const auto& p = minor ? kMinor : kMajor;
                double mx = 0, my = 0;
                for (int k = 0; k < 12; ++k) {
                    mx += x[std::size_t(k)] / 12.0;
                    my += p[std::size_t((k - t + 12) % 12)] / 12.0;
                }
                double sxy = 0, sxx = 0, syy = 0;
                for (int k = 0; k < 12; ++k) {
                    const double dx = x[std::size_t(k)] - mx, dy = p[std::size_t((k - t + 12) % 12)] - my;
                    sxy += dx * dy;
                    sxx += dx * dx;
                    syy += dy * dy;
                }
                all.emplace_back(sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0, MusicalKey(t, minor));
            }
        // A stable sort keeps equal correlations in the order they were added: lower tonic first,
        // and major before minor.
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        return all;
    };
    const std::vector<std::vector<float>> summaries = {
        {1.0f, 0.1f, 0.6f, 0.1f, 0.9f, 0.5f, 0.1f, 0.8f, 0.1f, 0.4f, 0.2f, 0.3f},   // C major-ish
        {0.2f, 0.9f, 0.1f, 0.3f, 0.1f, 0.7f, 0.2f, 0.1f, 1.0f, 0.1f, 0.6f, 0.1f},   // F minor-ish
        {0.3f, 0.2f, 0.8f, 0.1f, 0.2f, 0.6f, 0.2f, 0.4f, 0.1f, 1.0f, 0.1f, 0.5f},   // near D minor / F major
        {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.95f, 0.05f}, // a ramp
    };
    for (const auto& x : summaries) {
        const auto expected = oracle(x);
        const auto estimate = KeyDetector::detect(x);
        ASSERT_TRUE(estimate);
        EXPECT_EQ(estimate->key, expected[0].second) << expected[0].second.name();
        EXPECT_NEAR(estimate->correlation, expected[0].first, 1e-5);
        const double r1 = expected[0].first, r2 = expected[1].first;
        // The relative lead over the runner-up is multiplied by 4 and clamped, so a lead of a
        // quarter already gives full confidence. The scaling also magnifies small errors in r,
        // hence a wider tolerance than for the correlation.
        EXPECT_NEAR(estimate->confidence, std::clamp((r1 - r2) / r1 * 4.0, 0.0, 1.0), 1e-4);
    }
}

TEST(KeyDetectorDetect, ConfidenceFromTheTwoBestCorrelations) {
    struct Row {
        double best, second, expected;
    };
    // For 0.8 over 0.7 the result is 0.1 / 0.8 * 4 = 0.5, and 0.8 over 0.5 gives 1.5, clamped to
    // 1. A best correlation of zero or less yields 0, which also avoids the division by zero.
    const std::vector<Row> rows = {
        {0.8, 0.7, 0.5}, {0.8, 0.5, 1.0}, {0.5, 0.5, 0.0}, {0.0, -0.1, 0.0}, {-0.2, -0.3, 0.0},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(KeyDetector::confidence(row.best, row.second), row.expected, 1e-12)
            << row.best << " over " << row.second;
}

TEST(KeyDetector, ChordsGiveTheirKey) {
    struct Row {
        std::string name;
        std::vector<double> hz;
        MusicalKey key;
    };
    // C major and A minor share the notes C and E, so G or A alone has to decide between them.
    const std::vector<Row> rows = {
        {"C major triad", {261.6256, 329.6276, 391.9954}, MusicalKey(0, false)},
        {"A minor triad", {220.0, 261.6256, 329.6276}, MusicalKey(9, true)},
        {"G major triad", {195.9977, 246.9417, 293.6648}, MusicalKey(7, false)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto chroma = KeyDetector::chroma(tones(row.hz, 3.0), kKeyRate);
        const auto estimate = KeyDetector::detect(chroma);
        ASSERT_TRUE(estimate.has_value());
        EXPECT_EQ(estimate->key, row.key) << estimate->key.description();
        // Passing the frames must give the same estimate as passing their summary.
        EXPECT_EQ(estimate, KeyDetector::detect(chroma.summary()));
    }
}

TEST(KeyDetector, TooShortGivesNoKey) {
    // 0.3 s is 3307 samples, short of the 4096 that one frame needs.
    const auto chroma = KeyDetector::chroma(tones({440.0}, 0.3), kKeyRate);
    EXPECT_EQ(chroma.count, 0);
    EXPECT_FALSE(KeyDetector::detect(chroma).has_value());
}
