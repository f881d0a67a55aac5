/*
 * Checks the arithmetic that brings a follower track into time with a leader, and the tempo worked
 * out from a series of taps. The BeatMatch functions are static and take the grids, times and
 * tempos they need as arguments, so their rows are independent. TapTempo keeps its series between
 * calls, so the order of taps matters and each row starts with a fresh object.
 */
#include "Analysis/BeatMatch.h"
#include "Analysis/TapTempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using qf::BeatGrid;
using qf::BeatMatch;
using qf::TapTempo;

TEST(BeatMatch, TempoRatio) {
    struct Row {
        double source, target, want;
    };
    const std::vector<Row> rows = {
        {128, 120, 0.9375}, {128, 64, 1.0}, {70, 140, 1.0}, {100, 0, 1}, {0, 120, 1}, {-5, 120, 1},
        {std::nan(""), 120, 1}, {120, 120, 1}, {90, 128, 64.0 / 90}, {174, 87, 1.0},
        // 60 against 84.852… : equally far from 42.43 and 84.85 on a log scale; the lower wins.
        {60, 60 * std::sqrt(2.0), 30 * std::sqrt(2.0) / 60},
    };
    // The target may be halved or doubled first, and the candidate nearest to the source on a log
    // scale is divided by the source. For 90 against 128, 64 is a factor of 1.406 away and 128 a
    // factor of 1.422, so the ratio is 64 / 90. A zero, negative or not-a-number tempo gives 1.
    for (const auto& r : rows)
        EXPECT_NEAR(BeatMatch::tempoRatio(r.source, r.target), r.want, 1e-12) << r.source << " to " << r.target;
}

TEST(BeatMatch, PhaseErrorAndAlignment) {
    const BeatGrid leader(120, 0, 4);
    const BeatGrid follower(120, 0.1, 4);
    struct Row {
        const char* name;
        double followerTime, followerBPM, leaderTime, leaderBPM, want;
    };
    const std::vector<Row> rows = {
        {"both on a beat", 2.1, 120, 4.0, 120, 0},
        {"quarter beat ahead", 2.225, 120, 4.0, 120, 0.25},
        {"three quarters ahead", 2.475, 120, 4.0, 120, -0.25},
        {"half a beat", 2.35, 120, 4.0, 120, -0.5},
        {"no leader tempo", 2.225, 120, 4.0, 0, 0},
        {"no follower tempo", 2.225, -1, 4.0, 120, 0},
        // Follower at double tempo: leader beats count twice.
        {"double tempo on the beat", 2.1, 240, 4.25, 120, 0},
        {"double tempo quarter ahead", 2.225, 240, 4.25, 120, 0.25},
    };
    for (const auto& r : rows) {
        // The error is the follower's phase minus the leader's, in beats, wrapped so that half a
        // beat reads as -0.5. At 2.475 the follower is at beat 4.75, which wraps to -0.25. In the
        // double tempo rows the leader's beat 8.5 counts as 17, so its phase is 0.
        const double e = BeatMatch::phaseError(follower, r.followerTime, r.followerBPM, leader, r.leaderTime, r.leaderBPM);
        EXPECT_NEAR(e, r.want, 1e-9) << r.name;
        EXPECT_GE(e, -0.5) << r.name;
        EXPECT_LT(e, 0.5) << r.name;
    }
    // A quarter beat ahead at 0.5 s a beat is 0.125 s, so the follower moves back from 2.225 to
    // 2.1.
    EXPECT_DOUBLE_EQ(BeatMatch::alignedTime(follower, 2.225, 0.25), 2.1);
}

TEST(BeatMatch, CorrectionBend) {
    struct Row {
        double error, bpm, seconds, limit, want;
    };
    const std::vector<Row> rows = {
        {0.1, 120, 2, 0.08, -0.025}, {0.1, 120, 2, 0.01, -0.01}, {-0.1, 120, 2, 0.01, 0.01},
        {0.1, 120, 0, 0.08, 0},      {0.1, 0, 2, 0.08, 0},       {0, 120, 2, 0.08, 0},
    };
    // The bend is the error in seconds spread over the correction time, with its sign turned so
    // that a follower ahead slows down. An error of 0.1 beat at 120 BPM is 0.05 s, which over 2 s
    // gives -0.025; a limit of 0.01 clamps it to -0.01.
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(BeatMatch::correctionBend(r.error, r.bpm, r.seconds, r.limit), r.want)
            << r.error << " " << r.bpm << " " << r.seconds << " " << r.limit;
}

TEST(BeatMatch, SnapJumpAndLoops) {
    const BeatGrid g(120, 0, 4);
    EXPECT_DOUBLE_EQ(BeatMatch::snap(10.25, g), 10.5); // exactly between: the later beat
    EXPECT_DOUBLE_EQ(BeatMatch::snap(10.2, g), 10.0);
    EXPECT_DOUBLE_EQ(BeatMatch::quantizedJump(10.1, 20.0, g), 20.1);
    // A jump keeps the offset from the nearest beat. 10.25 snaps up to 10.5, so its offset is
    // -0.25 and the landing point lies before 20.0.
    EXPECT_DOUBLE_EQ(BeatMatch::quantizedJump(10.25, 20.0, g), 19.75);

    struct Row {
        const char* name;
        double start, beats;
        bool quantize;
        double lo, hi;
    };
    const std::vector<Row> rows = {
        {"four beats quantised", 10.3, 4, true, 10.0, 12.0},
        {"quarter beat on its own sub-grid", 10.3, 0.25, true, 10.25, 10.375},
        {"four beats free", 10.3, 4, false, 10.3, 12.3},
        {"zero beats is 1/64 beat", 10.3, 0, false, 10.3, 10.3 + 0.5 / 64},
        {"1/64 beat", 10.3, 0.015625, false, 10.3, 10.3 + 0.5 / 64},
        {"half beat quantised", 10.3, 0.5, true, 10.25, 10.5},
    };
    for (const auto& r : rows) {
        // A quantised start of 10.3 goes back to 10.0 for four beats, although 10.5 is the nearer
        // beat. Loops shorter than a beat use their own length as the step: a quarter beat is
        // 0.125 s, so the start is 10.25 and the end 10.375.
        const auto range = BeatMatch::loop(r.start, r.beats, g, r.quantize);
        EXPECT_NEAR(range.lower, r.lo, 1e-12) << r.name;
        EXPECT_NEAR(range.upper, r.hi, 1e-12) << r.name;
    }
}

TEST(TapTempo, SeriesGiveTempos) {
    struct Row {
        const char* name;
        std::vector<double> taps;
        std::optional<double> want; // after the last tap
    };
    const std::vector<Row> rows = {
        {"three taps are not enough", {0, 0.5, 1.0}, std::nullopt},
        {"the fourth gives the tempo", {0, 0.5, 1.0, 1.5}, 120.0},
        {"least squares over uneven taps", {0, 0.5, 1.0, 1.5, 2.1}, 115.38},
        {"a 2.0 s gap continues", {0, 0.5, 1.0, 3.0}, 60 / 0.95},
        {"a 2.0001 s gap restarts", {0, 0.5, 1.0, 1.5, 3.5001}, std::nullopt},
        {"a clock going back restarts", {0, 0.5, 1.0, 1.5, 1.2}, std::nullopt},
        {"the same time twice restarts", {0, 0.5, 1.0, 1.5, 1.5}, std::nullopt},
        {"a restarted series counts again", {0, 0.5, 1.0, 1.5, 5.0, 5.4, 5.8, 6.2}, 150.0},
        {"a time that is not a number is ignored", {0, 0.5, 1.0, std::nan(""), 1.5}, 120.0},
    };
    for (const auto& r : rows) {
        TapTempo t;
        std::optional<double> got;
        // Only the last result is kept, so a row that restarts on its final tap expects nothing
        // even if earlier taps gave a tempo.
        for (double x : r.taps) got = t.tap(x);
        if (r.want) {
            ASSERT_TRUE(got) << r.name;
            // The tempo comes from a line fitted through the taps and is rounded to two decimals.
            // Taps at 0, 0.5, 1.0 and 3.0 fit a period of 0.95 s, hence 63.16, where the plain
            // mean gap of 1.0 s would give 60.
            EXPECT_NEAR(*got, std::round(*r.want * 100) / 100, 1e-9) << r.name;
            EXPECT_EQ(t.bpm(), got) << r.name;
        } else {
            EXPECT_EQ(got, std::nullopt) << r.name;
        }
    }
}

TEST(TapTempo, KeepsTheLatestTapsAndResets) {
    TapTempo t;
    // Four slow taps, then sixteen at 120 BPM: only the last sixteen count.
    double at = 0;
    // The 1.9 s gaps stay under the 2.0 s limit, so these taps belong to the same series and can
    // leave it only by being pushed out.
    for (int i = 0; i < 4; ++i) t.tap(at += 1.9);
    for (int i = 0; i < 16; ++i) t.tap(at += 0.5);
    EXPECT_EQ(t.taps.size(), 16u);
    EXPECT_EQ(t.bpm(), 120.0);

    t.reset();
    EXPECT_TRUE(t.taps.empty());
    EXPECT_EQ(t.tap(100), std::nullopt);
    EXPECT_EQ(t.taps.size(), 1u);

    // Gap restart needs three more taps before a tempo returns.
    TapTempo u;
    for (double x : {0.0, 0.5, 1.0, 1.5}) u.tap(x);
    // The gap of 2.0001 s drops the old series, and this tap becomes the first of the new one.
    EXPECT_EQ(u.tap(3.5001), std::nullopt);
    EXPECT_EQ(u.tap(4.0001), std::nullopt);
    EXPECT_EQ(u.tap(4.5001), std::nullopt);
    EXPECT_EQ(u.tap(5.0001), 120.0);
}
