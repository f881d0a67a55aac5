/*
 * Checks Loudness from whole signals down to its arithmetic. Signals of known power go through
 * measure, which has to cut them into blocks and give decibels relative to full scale; block
 * powers are then handed straight to gated, and matchingTrim is tried on plain decibel figures.
 * Where nothing is loud enough to measure, the answer is an empty optional, not a very low number.
 */
#include "Analysis/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

using namespace qf;

namespace {

// One buffer serves as both channels, so the expected result is the power of that one signal.
std::optional<double> measureBoth(const std::vector<float>& v, double rate) {
    return Loudness::measure(v.data(), v.data(), std::int64_t(v.size()), rate);
}

} // namespace

TEST(Loudness, FullScaleSignals) {
    const double rate = 44100;
    std::vector<float> sine(441000), square(441000);
    // 441 Hz at 44.1 kHz repeats every 100 samples, and the square flips every 50. The sine's mean
    // square is 0.5, or -3.0103 dB; the square's is 1, or 0 dB.
    for (std::size_t i = 0; i < sine.size(); ++i) {
        sine[i] = float(std::sin(2 * std::numbers::pi * 441.0 * double(i) / rate));
        square[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
    }
    ASSERT_TRUE(measureBoth(sine, rate));
    EXPECT_NEAR(*measureBoth(sine, rate), -3.0103, 0.0005);
    ASSERT_TRUE(measureBoth(square, rate));
    EXPECT_NEAR(*measureBoth(square, rate), 0.0, 1e-9);
    // One channel silent halves the power.
    const std::vector<float> silence(sine.size(), 0.0f);
    EXPECT_NEAR(*Loudness::measure(square.data(), silence.data(), std::int64_t(square.size()), rate),
                10 * std::log10(0.5), 1e-9);
}

TEST(Loudness, NothingToMeasure) {
    const std::vector<float> silence(44100, 0.0f), one(10, 1.0f);
    // Three ways to have no result: every block under the gate, no frames, and a rate of zero.
    EXPECT_FALSE(measureBoth(silence, 44100));
    EXPECT_FALSE(Loudness::measure(one.data(), one.data(), 0, 44100));
    EXPECT_FALSE(measureBoth(one, 0));
}

TEST(Loudness, BlocksAreFourTenthsOfASecond) {
    // At 44.1 kHz one second is blocks of 17640, 17640 and 8820 frames: only
    // the last is loud, so it alone passes the gates at full power.
    std::vector<float> v(44100, 0.0f);
    // Blocks of half a second would mix silence into the loud part: 8820 of 22050 frames is a
    // power of 0.4, about -4 dB.
    for (std::size_t i = 35280; i < v.size(); ++i) v[i] = 1.0f;
    ASSERT_TRUE(measureBoth(v, 44100));
    EXPECT_NEAR(*measureBoth(v, 44100), 0.0, 1e-9);
}

TEST(Loudness, Gating) {
    struct Row {
        const char* name;
        std::vector<double> powers;
        std::optional<double> dB;
    };
    // The absolute gate is strict, as 0.000001 itself is dropped. In the fourth row the mean is
    // 1.004 / 5 = 0.2008, so blocks of 0.001 fall under 0.02008 and only 1.0 is averaged.
    const std::vector<Row> rows = {
        {"no blocks", {}, std::nullopt},
        {"all at or under the absolute gate", {0.000001, 0.0, 0.0000005}, std::nullopt},
        {"equal powers", {0.01, 0.01, 0.01}, -20.0},
        {"quiet blocks under a tenth of the mean drop out", {1.0, 0.001, 0.001, 0.001, 0.001}, 0.0},
        {"blocks under the absolute gate never count", {0.5, 0.0000001}, 10 * std::log10(0.5)},
        {"a block just above a tenth of the mean stays", {0.1, 0.011}, 10 * std::log10(0.0555)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = Loudness::gated(row.powers);
        ASSERT_EQ(got.has_value(), row.dB.has_value());
        if (row.dB) {
            EXPECT_NEAR(*got, *row.dB, 1e-9);
        }
    }
}

TEST(Loudness, MatchingTrim) {
    struct Row {
        double incoming, outgoing, outgoingTrim, limit, trim;
    };
    // The trim is outgoing + outgoingTrim - incoming, held within ±limit: -8 + 2.5 + 12 = 6.5,
    // while -8 + 30 = 22 is cut to 9.
    for (const Row& r : std::vector<Row>{{-12, -8, 0, 9, 4},
                                         {-30, -8, 0, 9, 9},
                                         {0, -20, 0, 9, -9},
                                         {-12, -8, 2.5, 9, 6.5},
                                         {-10, -10, 0, 9, 0}}) {
        SCOPED_TRACE(testing::Message() << r.incoming << " → " << r.outgoing << " + " << r.outgoingTrim);
        EXPECT_EQ(Loudness::matchingTrim(r.incoming, r.outgoing, r.outgoingTrim, r.limit), r.trim);
    }
}
