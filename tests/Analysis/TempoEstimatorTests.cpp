/*
 * Checks TempoEstimator against signals whose tempo and beat times are known by construction. Some
 * tests run the whole path, from clickTrack samples through OnsetDetector and KeyDetector to an
 * estimate, while others feed pulseEnvelope curves straight in so that no detector error is mixed
 * with the result. The last two tests call the building blocks directly: downbeat choice, phase
 * alignment, autocorrelation and interpolated reading. Anchors are compared on a circle, because a
 * grid is the same whichever of its repeats serves as the anchor.
 */
#include "Analysis/TempoEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "Analysis/KeyDetector.h"
#include "Analysis/OnsetDetector.h"
#include "TempoTestSignals.h"

using qf::BPMRange;
using qf::ChromaFrames;
using qf::KeyDetector;
using qf::OnsetDetector;
using qf::OnsetEnvelope;
using qf::TempoEstimator;
using namespace qf::testing;

namespace {

// Circular distance of two times on a bar of `bar` seconds.
double barDistance(double a, double b, double bar) {
    // Both ways round the bar are measured and the shorter is taken. With times 1.95 and 0.05 on a
    // 2 s bar, d is 1.9 and the result 0.1, so an anchor just before the bar line counts as close
    // to one just after it.
    const double d = std::fmod(std::abs(a - b), bar);
    return std::min(d, bar - d);
}

} // namespace

TEST(TempoEstimator, ClickTrackTempoInEachWindow) {
    // A click every 0.5 s is 120 BPM. The samples go through the real onset detector, so the rows
    // also cover its timing.
    const OnsetEnvelope env = OnsetDetector::envelope(clickTrack(30, 0.5), analysisRate);
    struct Row {
        const char* name;
        double lower;
        double want;
        double tolerance; // 0: exactly
    };
    // The window runs from its lower bound to twice that, so it spans one octave of tempo. 120
    // lies inside the first two windows but above 58-116, where only its half, 60, fits; a click
    // then falls on every beat and also midway between beats.
    const std::vector<Row> rows = {
        {"78-156 snaps to 120", 78, 120, 0},
        {"98-196 snaps to 120", 98, 120, 0},
        {"58-116 finds the half tempo", 58, 60, 0.06},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto e = TempoEstimator::estimate(env, BPMRange(r.lower), nullptr);
        ASSERT_TRUE(e.has_value());
        // Tolerance 0 selects exact comparison, since a tempo snapped to a whole BPM must be that
        // number and not merely close to it.
        if (r.tolerance == 0)
            EXPECT_EQ(e->bpm(), r.want);
        else
            EXPECT_NEAR(e->bpm(), r.want, r.tolerance);
        EXPECT_GT(e->confidence, 10);
        EXPECT_EQ(e->grid.beatsPerBar, 4);
        // A click at every beat: the grid's beats land on the clicks.
        EXPECT_LT(barDistance(e->grid.anchor, 0.0, 60 / e->bpm()), 0.02);
    }
}

TEST(TempoEstimator, NoEstimate) {
    // 2000 frames at about 86.13 frames a second are some 23 s, long enough for an estimate. The
    // copies below each spoil one property, so a refusal can be put down to that property alone.
    const OnsetEnvelope pulses = pulseEnvelope(2000, 120.0);
    OnsetEnvelope silent = pulses;
    silent.full.assign(silent.full.size(), 0.0f);
    silent.bass = silent.full;
    OnsetEnvelope damaged = pulses;
    // A single bad frame among 2000 has to be enough to refuse the estimate.
    damaged.full[100] = std::numeric_limits<float>::quiet_NaN();
    OnsetEnvelope noRate = pulses;
    noRate.frameRate = 0;
    struct Row {
        const char* name;
        OnsetEnvelope envelope;
        double lower;
    };
    // The length limit lies at 6 s: 516 frames last 5.991 s and 517 last 6.002 s. One beat per
    // frame would be about 5168 BPM (60 × 86.13), which the bound of 1e12 far exceeds.
    const std::vector<Row> rows = {
        {"516 frames (6 s) are too short", pulseEnvelope(516, 120.0), 78},
        {"empty envelope", OnsetEnvelope::empty(), 78},
        {"silence", silent, 78},
        {"a NaN in the curve", damaged, 78},
        {"no frame rate", noRate, 78},
        {"window bound 0", pulses, 0},
        {"negative window bound", pulses, -78},
        {"window bound not a number", pulses, std::numeric_limits<double>::quiet_NaN()},
        {"window beyond one beat per frame", pulses, 1e12},
        {"infinite window", pulses, std::numeric_limits<double>::infinity()},
    };
    for (const auto& r : rows)
        EXPECT_FALSE(TempoEstimator::estimate(r.envelope, BPMRange(r.lower), nullptr).has_value()) << r.name;
    // The counterpart of the first row: the same pulses with one frame more succeed, which shows
    // that length alone decided there.
    EXPECT_TRUE(TempoEstimator::estimate(pulseEnvelope(517, 120.0), BPMRange(78), nullptr).has_value())
        << "517 frames are long enough";
}

TEST(TempoEstimator, GridPlacement) {
    struct Row {
        const char* name;
        double bpm;
        double firstBeat;
        double timeOffset;
    };
    // First beat and offset share one time axis. In the 7.3 s row the first pulse lies 0.8 s into
    // the envelope, at frame 68.906, so frame 68 gets 0.094 and frame 69 gets 0.906. The estimator
    // has to recover such positions between frames.
    const std::vector<Row> rows = {
        {"on frame 0", 100, 0.0, 0.0},
        {"late first beat", 126, 1.37, 0.0},
        {"envelope starting at 7.3 s", 90, 8.1, 7.3},
        {"envelope starting before 0", 140, -2.9, -3.0},
        {"fractional tempo", 123.4, 0.21, 0.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto e = TempoEstimator::estimate(pulseEnvelope(2600, r.bpm, r.firstBeat, r.timeOffset), BPMRange(78),
                                                nullptr);
        ASSERT_TRUE(e.has_value());
        EXPECT_NEAR(e->bpm(), r.bpm, 0.02);
        // Holds exactly only if the tempo was already rounded to thousandths.
        EXPECT_EQ(e->bpm(), std::round(e->bpm() * 1000) / 1000) << "three decimals";
        EXPECT_EQ(e->grid.beatsPerBar, 4);
        EXPECT_GE(e->grid.anchor, 0);
        // 240 / bpm is the length of a four-beat bar, 2.4 s at 100 BPM. The anchor must be folded
        // into the first bar after 0 even where the first beat is at -2.9 s or 8.1 s.
        EXPECT_LT(e->grid.anchor, 240 / e->bpm());
        // The circle here is one beat, not one bar: these pulses are all alike, so which of them
        // is the downbeat is left open.
        EXPECT_LT(barDistance(e->grid.anchor, r.firstBeat, 60 / r.bpm), 0.02) << "the beats sit on the pulses";
    }
    const auto fractional = TempoEstimator::estimate(pulseEnvelope(2600, 123.4), BPMRange(78), nullptr);
    ASSERT_TRUE(fractional.has_value());
    EXPECT_NE(fractional->bpm(), 123) << "123.4 is too far from a whole BPM to snap";
}

// Clicks on every beat with sustained chords that change once a bar: the
// downbeat is the beat of the chord change.
TEST(TempoEstimator, DownbeatFollowsChordChange) {
    const double seconds = 24;
    const std::vector<std::vector<double>> chords = {
        {261.63, 329.63, 392.00}, // C major
        {185.00, 233.08, 277.18}, // F# major: no shared pitch class
    };
    // At 120 BPM a bar lasts 2 s, so the four values put the change on each beat of the bar in
    // turn; 2.0 is the same place as 0.
    for (double change : {0.5, 1.0, 1.5, 2.0}) {
        SCOPED_TRACE("chord change at " + std::to_string(change) + " s");
        std::vector<float> samples = clickTrack(seconds, 0.5);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double t = double(i) / analysisRate;
            // floor, not truncation, keeps the bars before the first change apart: at t = 0 with a
            // change at 0.5 s it gives -1, where a plain cast of -0.25 would give 0 and the first
            // change would vanish.
            const auto bar = std::int64_t(std::floor((t - change) / 2));
            // The remainder of a negative number is negative in C++, so -1 % 2 is -1; adding 2 and
            // reducing again gives the valid index 1.
            const auto& chord = chords[std::size_t(((bar % 2) + 2) % 2)];
            for (double hz : chord) samples[i] += float(0.1 * std::sin(2 * std::numbers::pi * hz * t));
        }
        const OnsetEnvelope env = OnsetDetector::envelope(samples, analysisRate);
        const ChromaFrames chroma = KeyDetector::chroma(samples, analysisRate);
        const auto e = TempoEstimator::estimate(env, BPMRange(78), &chroma);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->bpm(), 120);
        // Measured over the whole bar of 2 s: an anchor on the wrong beat would be at least 0.5 s
        // off, ten times the tolerance.
        EXPECT_LT(barDistance(e->grid.anchor, change, 2.0), 0.05) << "anchor " << e->grid.anchor;
    }
}

TEST(TempoEstimator, DownbeatIndex) {
    // 40 beats of 0.5 s from 0.25 s; chroma frames every 0.05 s.
    const double period = 0.5, firstBeat = 0.25;
    const OnsetEnvelope even = pulseEnvelope(1800, 120.0, firstBeat);

    // Chroma that holds one of two disjoint chords per beat; the chord
    // switches at the beats where `switches(beat)` is true.
    auto chromaWith = [&](auto switches) {
        ChromaFrames c;
        c.frameRate = 20;
        // 21 s of chroma, a little more than the 20.9 s of the 1800 onset frames.
        c.count = 20 * 21;
        c.values.assign(std::size_t(c.count) * ChromaFrames::classes, 0.0f);
        int chord = 0;
        std::int64_t lastBeat = -1;
        for (std::int64_t j = 0; j < c.count; ++j) {
            // Frame 0 gives floor(-0.5) = -1, before the first beat; frame 5, at 0.25 s, is the
            // first one of beat 0.
            const auto beat = std::int64_t(std::floor((double(j) / c.frameRate - firstBeat) / period));
            // About ten frames share a beat, so lastBeat makes sure that each beat is asked once.
            // Without it the chord would flip on every frame of a switching beat.
            for (std::int64_t b = lastBeat + 1; b <= beat; ++b)
                if (b >= 0 && switches(b)) chord = 1 - chord;
            lastBeat = std::max(lastBeat, beat);
            for (std::size_t p : chord == 0 ? std::vector<std::size_t>{0, 4, 7} : std::vector<std::size_t>{6, 10, 1})
                c.values[std::size_t(j) * ChromaFrames::classes + p] = 1.0f;
        }
        return c;
    };
    // Beats 0 … 5 silent, so the onset rule picks beat 6 (index 2).
    OnsetEnvelope lateStart = even;
    // The cut is at 0.25 + 5.5 × 0.5 = 3.0 s, midway between beat 5 (2.75 s) and beat 6 (3.25 s),
    // so no part of the pulse at beat 6 is erased. Index 2 is then 6 modulo 4.
    for (std::size_t i = 0; i < std::size_t((firstBeat + 5.5 * period) * envelopeRate); ++i)
        lateStart.full[i] = lateStart.bass[i] = 0;

    struct Row {
        const char* name;
        const OnsetEnvelope* envelope;
        std::optional<ChromaFrames> chroma;
        double firstBeat;
        std::int64_t want;
    };
    // Pairing lateStart with chroma sets the two rules against each other: onsets alone give 2, so
    // a result of 3 proves that the chord changes won, and a result of 2 that the chroma was
    // passed over.
    const std::vector<Row> rows = {
        {"even beats, no chroma", &even, std::nullopt, firstBeat, 0},
        {"first strong beat 6, no chroma", &lateStart, std::nullopt, firstBeat, 2},
        {"change every fourth beat from beat 2", &even, chromaWith([](auto b) { return b % 4 == 2; }), firstBeat, 2},
        {"change every fourth beat from beat 3", &lateStart, chromaWith([](auto b) { return b % 4 == 3; }),
         firstBeat, 3},
        {"equal changes at beats 1 and 3 fall back to onsets", &lateStart,
         chromaWith([](auto b) { return b % 2 == 1; }), firstBeat, 2},
        {"steady chord falls back to onsets", &lateStart, chromaWith([](auto) { return false; }), firstBeat, 2},
        {"4 chroma frames are too few", &lateStart,
         [&] {
             // The same switches as in the row that gives 3, so the answer 2 comes from the
             // shortened chroma. Count and values shrink together to keep the frames consistent.
             auto c = chromaWith([](auto b) { return b % 4 == 3; });
             c.count = 4;
             c.values.resize(4 * ChromaFrames::classes);
             return c;
         }(),
         firstBeat, 2},
        {"fewer than 8 beats", &even, chromaWith([](auto b) { return b % 4 == 2; }), 1800 / envelopeRate - 3.6, 0},
    };
    for (const auto& r : rows) {
        const ChromaFrames* chroma = r.chroma ? &*r.chroma : nullptr;
        const std::vector<float>& combined = r.envelope->full;
        EXPECT_EQ(TempoEstimator::downbeatIndex(r.firstBeat, period, *r.envelope, combined, chroma), r.want) << r.name;
    }
}

TEST(TempoEstimator, AlignmentAndAutocorrelation) {
    const std::vector<float> pulses = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    struct Row {
        const char* name;
        double period;
        std::int64_t phases;
        TempoEstimator::Alignment want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // An alignment holds the mean curve value on the beats and the phase that reached it. For
    // period 2, beats at frames 0, 2, 4, 6, 8 meet pulses 0 and 6, and beats at 1, 3, 5, 7, 9 meet
    // 3 and 9: two in five, 0.4, both times. With no phases nothing is scored, hence minus
    // infinity.
    const std::vector<Row> rows = {
        {"period 1 frame", 1, 3, {0, 0}},
        {"period below 1", 0.5, 3, {0, 0}},
        {"no phases", 3, 0, {-inf, 0}},
        {"on the pulses at phase 0", 3, 3, {1, 0}},
        {"half-frame phases interpolate", 3, 6, {1, 0}},
        {"equal means go to the lower phase", 2, 2, {0.4, 0}},
    };
    for (const auto& r : rows) EXPECT_EQ(TempoEstimator::alignment(pulses, r.period, r.phases), r.want) << r.name;
    // The best phase of shifted pulses is their shift.
    const std::vector<float> shifted = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    EXPECT_EQ(TempoEstimator::alignment(shifted, 3, 3), (TempoEstimator::Alignment{1, 2}));

    const std::vector<float> x = {1, 2, 3, 4};
    // The requested lag of 10 is cut to the last one the four values allow.
    const auto r = TempoEstimator::autocorrelation(x, 10);
    ASSERT_EQ(r.size(), 4u) << "lags 0 … n − 1";
    EXPECT_FLOAT_EQ(r[0], 1.25f) << "lag 0 is the variance";
    // The mean 2.5 is removed first, leaving -1.5, -0.5, 0.5, 1.5. Each lag is divided by its own
    // number of pairs, three here and one at lag 3, so long lags are not pulled towards zero.
    EXPECT_FLOAT_EQ(r[1], (-1.5f * -0.5f + -0.5f * 0.5f + 0.5f * 1.5f) / 3);
    EXPECT_FLOAT_EQ(r[3], -1.5f * 1.5f);
    EXPECT_EQ(TempoEstimator::autocorrelation(x, 1).size(), 2u);
    EXPECT_TRUE(TempoEstimator::autocorrelation({}, 5).empty());

    const std::vector<float> c = {1, 3};
    // Linear between frames: 1 + 0.25 × (3 - 1) = 1.5. Frame 1 covers positions up to but not
    // including 2; outside the curve the value is 0.
    EXPECT_FLOAT_EQ(TempoEstimator::valueAt(c, 0.25), 1.5f);
    EXPECT_FLOAT_EQ(TempoEstimator::valueAt(c, 1.0), 3.0f);
    EXPECT_FLOAT_EQ(TempoEstimator::valueAt(c, 1.5), 3.0f) << "the last frame holds its value";
    EXPECT_FLOAT_EQ(TempoEstimator::valueAt(c, 2.0), 0.0f);
    EXPECT_FLOAT_EQ(TempoEstimator::valueAt(c, -0.1), 0.0f);
}
