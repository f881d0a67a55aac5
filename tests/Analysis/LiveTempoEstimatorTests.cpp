/*
 * Checks how a tempo is read from overlapping slices of an onset envelope and then condensed into
 * one live tempo with a range. `slices` gives a tempo and a confidence for each window, and
 * `consensus` keeps the confident ones, brings them to a common metrical reading and reports the
 * median with a low and a high end. Hand-written slices cover the rules of the consensus, while
 * generated pulse envelopes and a drifting click track cover slicing and the complete path. Too
 * little agreement has to give no result, not a guess.
 */
#include "Analysis/LiveTempoEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Analysis/OnsetDetector.h"
#include "TempoTestSignals.h"

using qf::BPMRange;
using qf::LiveTempo;
using qf::LiveTempoEstimator;
using qf::OnsetEnvelope;
using qf::TempoStyle;
using Slice = qf::LiveTempoEstimator::Slice;
using namespace qf::testing;

namespace {

// The default of 3.0 lies above the confidence limit of 2.5, so these slices count unless a case
// passes a lower value.
std::vector<Slice> confident(const std::vector<double>& bpms, double confidence = 3.0) {
    std::vector<Slice> s;
    for (double b : bpms) s.push_back({b, confidence});
    return s;
}

std::vector<Slice> concat(std::vector<Slice> a, const std::vector<Slice>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(LiveTempoEstimator, Consensus) {
    // Sorted, these are 149.8, 150.0, 150.2 and 150.5. The median is 150.1; the 10th percentile is
    // 149.86 and the 90th 150.41, which round to the expected 149.9 and 150.4. The salsa case
    // scales the slices by 2/3 before rounding: 150.1 becomes 100.07, reported as 100.1.
    const auto near150 = confident({150.2, 149.8, 150.0, 150.5});
    // Neighbours are 0.5 apart but the ends differ by 4.5, and all ten must still be reported
    // together, with the median 102.25 rounded to 102.3.
    const auto tenSteps = confident({100, 100.5, 101, 101.5, 102, 102.5, 103, 103.5, 104, 104.5});
    const auto weak = confident({100, 100, 100, 100, 100}, 1.0);
    // Slices near 130 (weight 12) and a cluster near 97.5 (weight 6).
    const auto twoClusters = concat(confident({129.8, 130.0, 130.0, 130.2}), confident({97.4, 97.6}));
    struct Row {
        const char* name;
        std::vector<Slice> slices;
        std::optional<double> wholeTrack;
        TempoStyle style;
        std::optional<LiveTempo> want;
    };
    // In the two-cluster cases all six slices support either answer, since 130 * 3/4 = 97.5 and
    // 97.5 * 4/3 = 130; the style decides which reading is reported. Being confident is not enough
    // on its own: at least three such slices are needed, and their share matters too, as 3 of 8
    // (0.375) fails while 3 of 7 (0.43) passes.
    const std::vector<Row> rows = {
        {"near 150, auto", near150, std::nullopt, TempoStyle::automatic, LiveTempo(150.1, 149.9, 150.4, 4)},
        {"near 150, other", near150, std::nullopt, TempoStyle::other, LiveTempo(150.1, 149.9, 150.4, 4)},
        {"near 150, salsa counts two thirds", near150, std::nullopt, TempoStyle::salsa,
         LiveTempo(100.1, 99.9, 100.3, 4)},
        {"whole-track 112.5 supports the 1.5 reading", near150, 112.5, TempoStyle::automatic,
         LiveTempo(112.6, 112.4, 112.8, 4)},
        {"a whole-track tempo matching nothing changes nothing", near150, 170.0, TempoStyle::automatic,
         LiveTempo(150.1, 149.9, 150.4, 4)},
        {"ten slices in 0.5 steps form one cluster", tenSteps, std::nullopt, TempoStyle::automatic,
         LiveTempo(102.3, 100.5, 104.1, 10)},
        {"a supported cluster near 95 wins under auto", twoClusters, std::nullopt, TempoStyle::automatic,
         LiveTempo(97.5, 97.4, 97.6, 6)},
        {"other keeps the dominant 130", twoClusters, std::nullopt, TempoStyle::other,
         LiveTempo(130.0, 129.8, 130.2, 6)},
        {"3 confident of 8 are too few", concat(confident({120, 120, 120}), confident({120, 120, 120, 120, 120}, 1)),
         std::nullopt, TempoStyle::automatic, std::nullopt},
        {"3 confident of 7 are enough", concat(confident({120, 120, 120}), confident({120, 120, 120, 120}, 1)),
         std::nullopt, TempoStyle::automatic, LiveTempo(120, 120, 120, 3)},
        {"2 confident slices", confident({120, 120}), std::nullopt, TempoStyle::automatic, std::nullopt},
        {"no confident slice", weak, std::nullopt, TempoStyle::automatic, std::nullopt},
        {"confidence exactly 2.5 counts", confident({120, 120.2, 119.8}, 2.5), std::nullopt, TempoStyle::automatic,
         LiveTempo(120, 119.8, 120.2, 3)},
        {"fewer than 3 slices match a reading", confident({90, 100, 120}), std::nullopt, TempoStyle::automatic,
         std::nullopt},
        {"no slices", {}, std::nullopt, TempoStyle::automatic, std::nullopt},
    };
    for (const auto& r : rows) {
        const auto got = LiveTempoEstimator::consensus(r.slices, r.wholeTrack, BPMRange(78), r.style);
        ASSERT_EQ(got.has_value(), r.want.has_value()) << r.name;
        if (!got) continue;
        // Comparing almost exactly with one-decimal literals also checks that the results are
        // rounded to tenths.
        EXPECT_DOUBLE_EQ(got->bpm, r.want->bpm) << r.name;
        EXPECT_DOUBLE_EQ(got->low, r.want->low) << r.name;
        EXPECT_DOUBLE_EQ(got->high, r.want->high) << r.name;
        EXPECT_EQ(got->slices, r.want->slices) << r.name;
    }
}

TEST(LiveTempoEstimator, Percentile) {
    struct Row {
        const char* name;
        std::vector<double> values;
        double p;
        double want;
    };
    // The rank is p * (n - 1) in sorted order, with linear interpolation between neighbours. For
    // four values and p = 0.5 it is 1.5, halfway between 2 and 3; for eleven values and p = 0.1 it
    // is exactly 1, the second value. Input may be unsorted, and an empty list gives 0.
    const std::vector<Row> rows = {
        {"empty", {}, 0.5, 0},
        {"one value", {7}, 0.9, 7},
        {"median of an even count interpolates", {4, 1, 3, 2}, 0.5, 2.5},
        {"tenth percentile", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}, 0.1, 20},
        {"between ranks", {0, 10}, 0.25, 2.5},
        {"top", {3, 1, 2}, 1.0, 3},
        {"bottom", {3, 1, 2}, 0.0, 1},
    };
    for (const auto& r : rows) EXPECT_DOUBLE_EQ(LiveTempoEstimator::percentile(r.values, r.p), r.want) << r.name;
}

TEST(LiveTempoEstimator, SliceCount) {
    struct Row {
        std::size_t frames;
        std::size_t want;
    };
    // A slice takes 2583 frames and the next starts 1291 later, so a third one needs 2583 + 2 *
    // 1291 = 5165 frames. An incomplete slice at the end is dropped, as the rows one frame short
    // show.
    const std::vector<Row> rows = {{2582, 0}, {2583, 1}, {5164, 2}, {5165, 3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.frames) + " frames");
        const auto slices = LiveTempoEstimator::slices(pulseEnvelope(r.frames, 120.0, 0.3), BPMRange(78));
        ASSERT_EQ(slices.size(), r.want);
        for (const auto& s : slices) {
            EXPECT_EQ(s.bpm, 120);
            EXPECT_GE(s.confidence, LiveTempoEstimator::sliceConfidence);
        }
    }
    // Both slices are confident here, but the consensus asks for three.
    EXPECT_FALSE(LiveTempoEstimator::consensus(LiveTempoEstimator::slices(pulseEnvelope(5164, 120.0), BPMRange(78)),
                                               std::nullopt, BPMRange(78), TempoStyle::automatic))
        << "two slices never agree enough";

    // A frame rate so low that a hop is under one frame gives nothing (and
    // must not loop forever).
    OnsetEnvelope slow = pulseEnvelope(400, 120.0);
    // A hop of 15 s at this rate is 0.75 of a frame, which truncates to 0 and would never advance
    // the start.
    slow.frameRate = 0.05;
    EXPECT_TRUE(LiveTempoEstimator::slices(slow, BPMRange(78)).empty());
    slow.frameRate = 0;
    EXPECT_TRUE(LiveTempoEstimator::slices(slow, BPMRange(78)).empty());
}

TEST(LiveTempoEstimator, SliceTimesFollowTheEnvelope) {
    // A tempo that steps from 100 to 110 BPM at 45 s: the slices before the
    // step read 100, those after it 110.
    const auto env = pulseEnvelope(std::size_t(90 * envelopeRate), [](double t) { return t < 45 ? 100.0 : 110.0; });
    const auto slices = LiveTempoEstimator::slices(env, BPMRange(78));
    ASSERT_EQ(slices.size(), 5u); // starts 0, 15, 30, 45, 60 s
    // Slices last 30 s, so slices 0 and 1 end by 45 s and slices 3 and 4 start no earlier. Slice 2
    // covers 30 to 60 s, contains both tempos and is left unchecked.
    EXPECT_NEAR(slices[0].bpm, 100, 0.01);
    EXPECT_NEAR(slices[1].bpm, 100, 0.01);
    EXPECT_NEAR(slices[3].bpm, 110, 0.01);
    EXPECT_NEAR(slices[4].bpm, 110, 0.01);
}

// A click track drifting from 118 to 124 BPM over 80 s: no single grid, a
// live tempo whose range spans the drift.
TEST(LiveTempoEstimator, DriftingClickTrack) {
    const double seconds = 80;
    std::vector<float> samples(std::size_t(seconds * analysisRate), 0.0f);
    auto tempoAt = [&](double t) { return 118 + 6 * t / seconds; };
    // Each gap follows the tempo at the current beat: about 60 / 118 = 0.508 s at the start and 60
    // / 124 = 0.484 s near the end.
    for (double t = 0.2; t < seconds; t += 60 / tempoAt(t)) {
        const auto start = std::size_t(std::llround(t * analysisRate));
        // A click is ten samples falling from 1.0 to 0.1. The second condition cuts off a click
        // that would run past the end of the buffer.
        for (std::size_t k = 0; k < 10 && start + k < samples.size(); ++k) samples[start + k] = 1.0f - 0.1f * float(k);
    }
    const OnsetEnvelope env = qf::OnsetDetector::envelope(samples, analysisRate);
    const auto slices = LiveTempoEstimator::slices(env, BPMRange(78));
    // Starts at 0, 15, 30 and 45 s fit; one at 60 s would need 90 s of sound.
    ASSERT_EQ(slices.size(), 4u);
    for (std::size_t i = 1; i < slices.size(); ++i) EXPECT_GT(slices[i].bpm, slices[i - 1].bpm) << "slice " << i;
    const auto live = LiveTempoEstimator::consensus(slices, std::nullopt, BPMRange(78), TempoStyle::automatic);
    ASSERT_TRUE(live.has_value());
    // The slice centres, at 15 to 60 s, have tempos from about 119.1 to 122.5 BPM, so the median
    // falls near 120.8, well inside these bounds.
    EXPECT_GT(live->bpm, 119);
    EXPECT_LT(live->bpm, 123);
    EXPECT_LT(live->low, live->high);
    EXPECT_GT(live->drift(), LiveTempoEstimator::steadyDrift);
}
