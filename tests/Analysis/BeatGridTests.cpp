/*
 * Pins down the numeric rules of the beat grid and the tempo window: how an anchor folds into the
 * bar, how times and beat numbers convert, how derived grids are made, and which stored texts are
 * read or refused. Times are in seconds; beat n lies at anchor + n * 60 / bpm, and beats before
 * the anchor have negative numbers. The tests share no state, and their tables print a row's name
 * or input on failure. The last test guards a cost instead of a value: the calls made while
 * drawing must not allocate.
 */
#include "Analysis/BeatGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

using qf::BeatGrid;
using qf::BPMRange;
using qf::ClosedRange;

TEST(BeatGrid, ConstructorNormalisesAnchorAndBar) {
    struct Row {
        const char* name;
        double bpm, anchor;
        std::int64_t bars;
        double wantAnchor;
        std::int64_t wantBars;
        double wantBar;
    };
    const std::vector<Row> rows = {
        {"negative anchor wraps into the bar", 120, -0.1, 4, 1.9, 4, 2.0},
        {"bar count 0 becomes 1", 120, 5.3, 0, 0.3, 1, 0.5},
        {"negative bar count becomes 1", 120, 0.7, -3, 0.2, 1, 0.5},
        {"exact multiple of the bar is 0", 120, 6.0, 4, 0.0, 4, 2.0},
        {"negative exact multiple is 0", 120, -4.0, 4, 0.0, 4, 2.0},
        {"inside the bar stays", 128, 0.25, 4, 0.25, 4, 1.875},
        {"tiny negative anchor is the downbeat at 0", 120, -1e-20, 4, 0.0, 4, 2.0},
    };
    for (const auto& r : rows) {
        const BeatGrid g(r.bpm, r.anchor, r.bars);
        EXPECT_EQ(g.bpm, r.bpm) << r.name;
        EXPECT_NEAR(g.anchor, r.wantAnchor, 1e-12) << r.name;
        EXPECT_EQ(g.beatsPerBar, r.wantBars) << r.name;
        EXPECT_DOUBLE_EQ(g.barLength(), r.wantBar) << r.name;
        EXPECT_GE(g.anchor, 0) << r.name;
        // The strict bound matters for the -1e-20 row: adding the 2.0 s bar to it rounds to
        // exactly 2.0, a whole bar too late, so that result has to become 0.
        EXPECT_LT(g.anchor, g.barLength()) << r.name;
    }
}

TEST(BeatGrid, BeatArithmetic) {
    const BeatGrid g(120, 0.25, 4); // beats every 0.5 s from 0.25
    EXPECT_DOUBLE_EQ(g.beatPeriod(), 0.5);
    // A time and its beat position are inverses: 0.25 + 3 * 0.5 = 1.75, and (1.5 - 0.25) / 0.5 =
    // 2.5.
    EXPECT_DOUBLE_EQ(g.time(3), 1.75);
    EXPECT_DOUBLE_EQ(g.time(-2), -0.75);
    EXPECT_DOUBLE_EQ(g.beatPosition(1.5), 2.5);
    EXPECT_DOUBLE_EQ(g.beatPhase(1.5), 0.5);
    // The phase is measured up from the beat below, so it stays positive before the anchor.
    EXPECT_DOUBLE_EQ(g.beatPhase(0.0), 0.5); // beat -0.5
    // Ties round away from zero, on both sides of the anchor.
    EXPECT_EQ(g.nearestBeat(1.5), 3);        // 2.5 → 3
    EXPECT_EQ(g.nearestBeat(-1.0), -3);      // -2.5 → -3
    EXPECT_DOUBLE_EQ(g.nearestBeatTime(1.6), 1.75);
    EXPECT_DOUBLE_EQ(g.nextDownbeat(2.25), 2.25); // exactly a downbeat
    EXPECT_DOUBLE_EQ(g.nextDownbeat(2.26), 4.25);
    // Downbeats lie 2 s apart, so the neighbours of -3.0 are -3.75 and -1.75, and the later one is
    // returned.
    EXPECT_DOUBLE_EQ(g.nextDownbeat(-3.0), -1.75);
    EXPECT_TRUE(g.isDownbeat(-4));
    EXPECT_FALSE(g.isDownbeat(-1));
    EXPECT_TRUE(g.isDownbeat(0));
    EXPECT_TRUE(g.isDownbeat(8));
    EXPECT_FALSE(g.isDownbeat(6));
    EXPECT_TRUE(g.isDownbeat(std::numeric_limits<std::int64_t>::min())); // a multiple of 4
}

TEST(BeatGrid, BeatsInRange) {
    const BeatGrid g(120, 0.25, 4);
    struct Row {
        const char* name;
        double lo, hi;
        std::optional<ClosedRange<std::int64_t>> want;
    };
    const std::vector<Row> rows = {
        {"ends on beats include both", 0.25, 1.75, ClosedRange<std::int64_t>{0, 3}},
        {"inside one beat gap holds none", 0.3, 0.7, std::nullopt},
        {"one beat", 0.7, 0.8, ClosedRange<std::int64_t>{1, 1}},
        {"before the anchor", -1.0, 0.0, ClosedRange<std::int64_t>{-2, -1}},
        {"a point on a beat", 1.25, 1.25, ClosedRange<std::int64_t>{2, 2}},
        {"reversed range", 2.0, 1.0, std::nullopt},
    };
    // The result runs from the position of lo rounded up to the position of hi rounded down. For
    // 0.3 to 0.7 the positions 0.1 and 0.9 round to 1 and 0, which leaves no beat; for -1.0 to 0.0
    // they are -2.5 and -0.5, giving beats -2 to -1.
    for (const auto& r : rows) EXPECT_EQ(g.beats({r.lo, r.hi}), r.want) << r.name;
}

TEST(BeatGrid, DerivedGrids) {
    const BeatGrid g(174, 0.3, 4);
    EXPECT_EQ(g.halved(), BeatGrid(87, 0.3, 4));
    EXPECT_EQ(g.halved().doubled().bpm, 174);
    // Both results fold into the 2.0 s bar: 0.5 - 0.75 = -0.25 becomes 1.75, and 9.0 becomes 1.0.
    EXPECT_NEAR(BeatGrid(120, 0.5, 4).nudged(-0.75).anchor, 1.75, 1e-12);
    EXPECT_NEAR(BeatGrid(120, 0.5, 4).reanchored(9.0).anchor, 1.0, 1e-12);

    struct Row {
        const char* name;
        double newBPM;
        std::optional<double> pivot;
        BeatGrid want;
    };
    const BeatGrid base(120, 0.5, 4); // downbeats at 0.5, 2.5, 4.5, …
    const std::vector<Row> rows = {
        {"zero tempo leaves it", 0, 3.0, base},
        {"negative tempo leaves it", -3, 3.0, base},
        {"infinite tempo leaves it", std::numeric_limits<double>::infinity(), 3.0, base},
        {"not-a-number tempo leaves it", std::nan(""), std::nullopt, base},
        {"no pivot keeps the anchor modulo the new bar", 128, std::nullopt, BeatGrid(128, 0.5, 4)},
        {"pivot keeps the downbeat before it", 100, 5.0, BeatGrid(100, 4.5, 4)},
        {"pivot on a downbeat keeps that one", 140, 2.5, BeatGrid(140, 2.5, 4)},
        {"pivot before the anchor", 60, -1.0, BeatGrid(60, -1.5, 4)},
    };
    // The expected grids went through the constructor, so their anchors are already folded by the
    // new bar. At 100 BPM the bar is 2.4 s and the kept downbeat 4.5 is stored as 2.1; at 60 BPM
    // it is 4 s and -1.5 is stored as 2.5.
    for (const auto& r : rows) {
        const BeatGrid got = base.withBPM(r.newBPM, r.pivot);
        EXPECT_EQ(got.bpm, r.want.bpm) << r.name;
        EXPECT_NEAR(got.anchor, r.want.anchor, 1e-12) << r.name;
        EXPECT_EQ(got.beatsPerBar, r.want.beatsPerBar) << r.name;
    }
    // An unchanged grid is returned as it is, without normalising.
    const BeatGrid raw = BeatGrid::unnormalized(120, 7.5, 0);
    // Normalising would raise the bar count from 0 to 1 and fold 7.5 to 0, so this equality fails
    // if the refused tempo still goes through the constructor.
    EXPECT_EQ(raw.withBPM(0, 1.0), raw);
}

TEST(BeatGrid, EqualityAndHash) {
    const BeatGrid a(120, 0.0, 4);
    // 0.0 and -0.0 compare equal but differ in their bits, so a hash taken from the raw bits would
    // break the rule that equal keys hash alike.
    const BeatGrid b = BeatGrid::unnormalized(120, -0.0, 4);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<BeatGrid>{}(a), std::hash<BeatGrid>{}(b));
    std::unordered_set<BeatGrid> set{a, b, BeatGrid(120, 0.0, 3), BeatGrid(121, 0.0, 4)};
    EXPECT_EQ(set.size(), 3u);
}

TEST(BeatGrid, JsonFormKeepsValuesAsTheyStand) {
    const BeatGrid g(128, 0.25, 4);
    EXPECT_EQ(g.encoded(), R"({"bpm":128,"anchor":0.25,"beatsPerBar":4})");
    EXPECT_EQ(BeatGrid::decode(g.encoded()), g);
    // An anchor of 7.5 lies far beyond the 2.0 s bar; reading must not fold it.
    const auto read = BeatGrid::decode(R"({"bpm": 120, "anchor": 7.5, "beatsPerBar": 4})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->anchor, 7.5);
    // A missing field or a fractional beat count refuses the whole grid; no default is filled in.
    EXPECT_EQ(BeatGrid::decode(R"({"bpm":120,"anchor":7.5})"), std::nullopt);
    EXPECT_EQ(BeatGrid::decode(R"({"bpm":120,"anchor":7.5,"beatsPerBar":4.5})"), std::nullopt);
    EXPECT_EQ(BeatGrid::decode(std::nullopt), std::nullopt);
    EXPECT_EQ(BeatGrid::decode("not json"), std::nullopt);
    EXPECT_EQ(BeatGrid(120, 0, 4).withBPM(1.0 / 3).encoded(), R"({"bpm":0.3333333333333333,"anchor":0,"beatsPerBar":4})");
}

TEST(BPMRange, FoldContainsAndLabels) {
    const BPMRange r = BPMRange::defaultRange();
    EXPECT_EQ(r.lower, 78);
    EXPECT_EQ(r.upper(), 156);
    EXPECT_EQ(r.id(), 78);
    struct Row {
        double in, out;
    };
    // Folding halves or doubles until the tempo is at least 78 and below 156: 300 halves once,
    // 1248 halves four times and 9.75 doubles three times. Zero and negative tempos can never
    // reach the window and come back unchanged.
    for (const Row& row : std::vector<Row>{{300, 150}, {50, 100}, {156, 78}, {78, 78}, {155.9, 155.9}, {0, 0}, {-5, -5}, {1248, 78}, {9.75, 78}})
        EXPECT_EQ(r.fold(row.in), row.out) << "fold(" << row.in << ")";
    EXPECT_TRUE(std::isinf(r.fold(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(r.fold(std::nan(""))));
    EXPECT_EQ(BPMRange(0).fold(120), 120); // a broken window never loops forever

    EXPECT_TRUE(r.contains(78));
    EXPECT_FALSE(r.contains(156));
    EXPECT_FALSE(r.contains(77.99));
    EXPECT_FALSE(r.contains(std::nan("")));

    std::vector<std::string> labels;
    for (const auto& p : BPMRange::presets()) labels.push_back(p.label());
    EXPECT_EQ(labels, (std::vector<std::string>{"58\u2013116", "68\u2013136", "78\u2013156", "88\u2013176", "98\u2013196"}));
    // Both ends are cut down to whole numbers, not rounded: 70.9 shows as 70 and its double,
    // 141.8, as 141.
    EXPECT_EQ(BPMRange(70.9).label(), "70\u2013141");

    // Only the lower end is stored, because the upper one is derived as twice it; a text that has
    // just the upper end is refused.
    EXPECT_EQ(qf::json::write(r.toJson()), R"({"lower":78})");
    EXPECT_EQ(BPMRange::fromJson(*qf::json::parse(R"({"lower":88.5})")), BPMRange(88.5));
    EXPECT_EQ(BPMRange::fromJson(*qf::json::parse(R"({"upper":88})")), std::nullopt);
}

#include "AllocCounter.h"
#include "Analysis/BeatMatch.h"
#include "Analysis/TempoMap.h"

// Views call these on every drawn frame.
TEST(BeatGrid, FrameOperationsNeverAllocate) {
    QF_SKIP_WITHOUT_ALLOC_COUNTER();
    const BeatGrid g(126, 0.4, 4);
    const qf::TempoMap map(120, 128, 16, 32, 16, 4, 0);
    const BPMRange range = BPMRange::defaultRange();
    double sink = 0;
    // Counting starts after the grid, map and range exist, so only the calls in the loop are
    // measured.
    qf::test::AllocCounter::Scope scope;
    for (int i = 0; i < 1000; ++i) {
        const double t = i * 0.037;
        sink += g.beatPhase(t) + double(g.nearestBeat(t)) + g.nextDownbeat(t) + g.nearestBeatTime(t);
        if (auto b = g.beats({t, t + 3})) sink += double(b->upper - b->lower);
        sink += g.withBPM(128, t).anchor + g.nudged(0.01).anchor + (g.isDownbeat(i) ? 1 : 0);
        sink += range.fold(t * 100 + 1) + map.time(t * 2) + map.beatPosition(t) + map.localGrid(t).anchor;
        sink += qf::BeatMatch::phaseError(g, t, 126, map.localGrid(t), t, 124) + qf::BeatMatch::loop(t, 0.5, g, true).upper;
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}
