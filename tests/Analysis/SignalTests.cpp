/*
 * Runs the curve helpers of Signal over small tables whose results can be worked out by hand.
 * normalizeToUnitMax and subtractMovingAverage change their argument, so those tests work on a
 * copy of the row's input, while smooth and percentile return their result. The tables also fix
 * what happens with empty, negative, out-of-range and NaN input.
 */
#include "Analysis/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using qf::Signal;

namespace {
struct CurveRow {
    std::string name;
    std::vector<float> input;
    std::vector<float> expected;
};

void expectCurve(const std::vector<float>& actual, const std::vector<float>& expected) {
    // The assertion leaves only this helper, which is enough to stop the loop from reading past
    // the shorter curve.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << "index " << i;
}
} // namespace

// The divisor is the largest signed value, not the largest magnitude. A curve whose maximum is not
// positive stays as it is: dividing {-1, -3} by -1 would flip its signs.
TEST(Signal, NormalizeToUnitMax) {
    const std::vector<CurveRow> rows = {
        {"scales by the largest", {2, 1, -2}, {1, 0.5f, -1}},
        {"all zero unchanged", {0, 0}, {0, 0}},
        {"all negative unchanged", {-1, -3}, {-1, -3}},
        {"empty unchanged", {}, {}},
        {"largest not first", {0.25f, 4, 1}, {0.0625f, 1, 0.25f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = row.input;
        Signal::normalizeToUnitMax(v);
        expectCurve(v, row.expected);
    }
}

TEST(Signal, PercentileTakesTheTruncatedRankWithoutInterpolation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        std::string name;
        std::vector<float> values;
        double p;
        float expected;
    };
    const std::vector<Row> rows = {
        {"odd count median", {3, 1, 2}, 0.5, 2},
        {"even count takes the lower middle", {1, 2, 3, 4}, 0.5, 2},
        {"three quarters", {1, 2, 3, 4}, 0.75, 3},
        {"p = 0 is the smallest", {4, 3, 2, 1}, 0.0, 1},
        {"p = 1 is the largest", {4, 3, 2, 1}, 1.0, 4},
        {"p above 1 clamps", {4, 3, 2, 1}, 7.0, 4},
        {"p below 0 clamps", {4, 3, 2, 1}, -1.0, 1},
        {"empty gives 0", {}, 0.5, 0},
        {"NaN sorts last", {nan, 5, 1}, 0.5, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Signal::percentile(row.values, row.p), row.expected);
    }
}

// Inner values become a quarter, a half and a quarter of the left, own and right value. In {0, 4,
// 0, 0} index 2 gets 4 / 4 = 1.
TEST(Signal, SmoothReadsOnlyTheInput) {
    const std::vector<CurveRow> rows = {
        {"ends kept", {1, 0, 0, 1}, {1, 0.25f, 0.25f, 1}},
        {"two values unchanged", {5, 7}, {5, 7}},
        {"empty", {}, {}},
        // Smoothing in place would give 0.5 at index 2.
        {"never reads a smoothed value", {0, 4, 0, 0}, {0, 2, 1, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectCurve(Signal::smooth(row.input), row.expected);
    }
}

// The mean covers the values actually inside the window, and negative differences become 0. For
// {3, 0, 0} with radius 1, index 0 gives 3 − 1.5 = 1.5, and index 1 gives 0 − 1, so 0. A radius of
// 0 or less skips the step altogether, which is why -2 survives there.
TEST(Signal, SubtractMovingAverage) {
    struct Row {
        std::string name;
        std::vector<float> input;
        std::int64_t radius;
        std::vector<float> expected;
    };
    const std::vector<Row> rows = {
        {"centred window", {0, 0, 3, 0, 0}, 1, {0, 0, 2, 0, 0}},
        {"radius 0 leaves it alone", {1, -2, 3}, 0, {1, -2, 3}},
        {"negative radius leaves it alone", {1, -2, 3}, -4, {1, -2, 3}},
        {"window shortened at the ends", {3, 0, 0}, 1, {1.5f, 0, 0}},
        {"radius past the length uses the whole curve", {1, 2, 3}, 100, {0, 0, 1}},
        {"empty", {}, 3, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = row.input;
        Signal::subtractMovingAverage(v, row.radius);
        expectCurve(v, row.expected);
    }
}

TEST(Signal, SubtractMovingAverageTurnsNaNIntoZero) {
    // With radius 1 the NaN in the middle falls into all three windows, so each difference is NaN
    // before it is turned into 0.
    std::vector<float> v = {1, std::numeric_limits<float>::quiet_NaN(), 1};
    Signal::subtractMovingAverage(v, 1);
    for (float x : v) EXPECT_EQ(x, 0.0f);
}
